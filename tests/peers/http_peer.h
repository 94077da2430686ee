// A loopback HTTP server for tests.
//
// Listens on 127.0.0.1 on a free port, serves what the test registered from
// memory, and records every request it received. Each route answers any
// method; a path without a route gets 404 with an empty body. The server
// closes the connection after every response, so no idle connection outlives
// a test. Tests start and stop it themselves (the destructor also stops it).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct HttpPeerRequest {
  std::string method;
  std::string path;    // decoded, without the query
  std::string target;  // as sent: path and query, still escaped
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first value of a header (names compare without case), or "" when absent.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
};

class HttpPeer {
 public:
  HttpPeer();
  ~HttpPeer();
  HttpPeer(const HttpPeer&) = delete;
  HttpPeer& operator=(const HttpPeer&) = delete;

  // Binds a free port on 127.0.0.1 and starts serving. Routes and records kept.
  bool Start();
  // Wakes every slow response, closes the listener and waits for the server's threads.
  void Stop();
  int Port() const;
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string Url(const std::string& path) const;

  // A file: 200 with the whole blob, or 206 with "Content-Range" for a
  // "Range: bytes=N-" or "bytes=N-M" request (416 when N lies past the end).
  // With `honourRange` false the Range header is ignored (always 200, whole blob).
  void ServeFile(const std::string& path, const std::string& blob, bool honourRange = true);
  // Any status with a body and a Content-Length.
  void ServeReply(const std::string& path, int status, const std::string& body,
                  const std::string& contentType = "text/plain");
  // 200 without Content-Length, "Transfer-Encoding: chunked", in chunks of `chunkSize`.
  void ServeChunked(const std::string& path, const std::string& body, size_t chunkSize);
  // 200, chunked, `piece` sent again and again until the client leaves or Stop.
  void ServeEndless(const std::string& path, const std::string& piece);
  // 200 without Content-Length or chunking: the closed connection ends the body.
  void ServeUntilClose(const std::string& path, const std::string& body);
  // 200 with the whole Content-Length, then one byte every `intervalMs`. A
  // long interval makes a server that answers its headers and then stalls.
  void ServeDrip(const std::string& path, const std::string& body, int intervalMs);
  // 200 announcing the whole Content-Length, but the connection closes after
  // the first `sentBytes` bytes of the body.
  void ServeCutOff(const std::string& path, const std::string& body, size_t sentBytes);
  // 200 announcing the whole Content-Length; the first `sentBytes` bytes of the
  // body go out at once, then the connection stays silent until Stop.
  void ServeStall(const std::string& path, const std::string& body, size_t sentBytes);

  // What arrived so far, in arrival order.
  std::vector<HttpPeerRequest> Received() const;
  size_t ReceivedCount() const;
  void ClearReceived();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

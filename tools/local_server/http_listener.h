// The thread an httplib server listens on, started and stopped the same way
// by the local server and by the tests' loopback peers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

class HttpListener {
 public:
  // How long the listening loop may take to come up. Only a fault uses it up;
  // a loaded machine is slow to schedule the new thread, never this slow.
  static constexpr double kStartSeconds = 60.0;

  HttpListener() = default;
  ~HttpListener() { Stop(); }
  HttpListener(const HttpListener&) = delete;
  HttpListener& operator=(const HttpListener&) = delete;

  // Binds `address`:`port` (0 picks a free port), then serves on a thread of
  // its own and returns once the loop runs, so that a Stop right after cannot
  // leave it blocked in accept. False when the port cannot be bound or the
  // loop does not come up; the server is then dropped.
  bool Start(std::unique_ptr<httplib::Server> server, const std::string& address, int port = 0);
  // Start with a server that hands every request, whatever its method, to
  // `handle`, one request a connection.
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  bool Serve(Handler handle, const std::string& address, int port = 0);
  // Ends the loop and waits for its thread; nothing when not started.
  void Stop();
  bool IsStarted() const { return m_server != nullptr; }
  // 0 when not started.
  int Port() const { return m_port; }

 private:
  std::unique_ptr<httplib::Server> m_server;
  std::thread m_thread;
  int m_port = 0;
};

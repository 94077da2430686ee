// A test update for the client's updater (--offer-update VERSION): on a port
// of its own, the update folder of a client binary VERSION, signed with a key
// made at start. Its index names that binary and no packs; its patcher is a
// shell script that only says it ran, so that a client may be led through
// the whole dialog (download, restart) on this machine.
//
// Served files (any number of leading slashes, as the client puts one after
// its URL's own):
//   index.xml                    <content binary_version="VERSION"/>
//   index.xml.sig                64-byte Ed25519 signature of index.xml
//   patch-VERSION-linux.exe      the script
//   patch-VERSION-linux.exe.sig  its signature
// Anything else answers 404.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class HttpListener;

class UpdateOffer {
 public:
  explicit UpdateOffer(uint32_t binaryVersion);
  ~UpdateOffer();  // where the listener's server type is complete
  // False (with `error`) when the key cannot be made or the port bound.
  bool Start(const std::string& address, int port, std::string* error);
  void Stop();

  // "http://<address>:<port>/", for the client's "UpdateURL=".
  std::string BaseURL() const;
  // The public key as 64 hexadecimal digits, for "UpdateSignerKey=".
  const std::string& SignerKey() const { return m_publicHex; }
  const std::map<std::string, std::string>& Files() const { return m_files; }

 private:
  uint32_t m_version;
  std::string m_address;
  std::string m_publicHex;
  std::map<std::string, std::string> m_files;
  std::unique_ptr<HttpListener> m_listener;
};

// The version text of --offer-update: a decimal build number above 0.
bool ParseOfferedVersion(const char* text, uint32_t* version);

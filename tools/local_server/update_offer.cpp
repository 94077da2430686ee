/*
 * Builds a small signed update folder in memory and serves it over HTTP. Start() makes a new key
 * pair, signs the index and the script, fills m_files and gives the listener a handler that looks
 * names up there. BaseURL() and SignerKey() return what Start() has set, so they are read after it
 * succeeds.
 */
#include "tools/local_server/update_offer.h"

#include <httplib.h>
#include <sodium.h>

#include <cstdlib>
#include <vector>

#include "engine/support/rc4.h"
#include "tools/local_server/http_listener.h"

namespace {

std::string Sign(const std::string& message, const unsigned char* secret) {
  std::string signature(crypto_sign_BYTES, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       secret);
  return signature;
}

}  // namespace

bool ParseOfferedVersion(const char* text, uint32_t* version) {
  char* end = nullptr;
  const unsigned long long value = strtoull(text, &end, 10);
  // The number must reach the end of the text: "12a" stops at the a and is refused, as are "", "0"
  // and "4294967296". A number too long for strtoull comes back as its maximum and fails the upper
  // bound.
  if (end == text || *end != '\0' || text[0] == '-' || value == 0 || value > UINT32_MAX) {
    return false;
  }
  *version = static_cast<uint32_t>(value);
  return true;
}

UpdateOffer::UpdateOffer(uint32_t binaryVersion)
    : m_version(binaryVersion), m_listener(std::make_unique<HttpListener>()) {}

UpdateOffer::~UpdateOffer() = default;

void UpdateOffer::Stop() { m_listener->Stop(); }

bool UpdateOffer::Start(const std::string& address, int port, std::string* error) {
  // libsodium returns 1 when it was already set up, so only a negative result is a failure.
  if (sodium_init() < 0) {
    *error = "cannot start libsodium for the update offer";
    return false;
  }
  unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
  unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(publicKey, secretKey);
  m_publicHex = HexEncode(publicKey, sizeof publicKey);
  const std::string version = std::to_string(m_version);
  const std::string index = "<content binary_version=\"" + version + "\"/>\n";
  const std::string patcher = "patch-" + version + "-linux.exe";
  const std::string script =
      "#!/bin/sh\necho \"corveline test update " + version + ": nothing to install\"\n";
  // Each signature covers the exact bytes served, the closing newline included.
  m_files = {{"index.xml", index},
             {"index.xml.sig", Sign(index, secretKey)},
             {patcher, script},
             {patcher + ".sig", Sign(script, secretKey)}};
  sodium_memzero(secretKey, sizeof secretKey);
  m_address = address;
  // The handler reads m_files through this pointer, so the map must not change while the listener
  // serves. m_listener is declared after it and so is destroyed first.
  const std::map<std::string, std::string>* files = &m_files;
  auto serve = [files](const httplib::Request& request, httplib::Response& response) {
    // "//index.xml" is looked up as "index.xml"; a path of slashes alone finds nothing and gets
    // the 404.
    const size_t name = request.path.find_first_not_of('/');
    const auto found =
        name == std::string::npos ? files->end() : files->find(request.path.substr(name));
    if (request.method != "GET" || found == files->end()) {
      response.status = 404;
      return;
    }
    response.set_content(found->second, "application/octet-stream");
  };
  if (!m_listener->Serve(serve, address, port)) {
    *error = "cannot listen for the update offer on " + address + ":" + std::to_string(port);
    return false;
  }
  return true;
}

std::string UpdateOffer::BaseURL() const {
  return "http://" + m_address + ":" + std::to_string(m_listener->Port()) + "/";
}

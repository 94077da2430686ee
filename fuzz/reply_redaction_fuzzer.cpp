// The masked beginning of a web API reply that did not parse: whatever the
// server sends, the log line stays short and printable, and the value of a
// session key never shows in it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client/app/web_api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const std::string prefix = WebApi::RedactedPrefix(text, static_cast<int32_t>(size));
  if (prefix.size() > 64) abort();
  for (char c : prefix) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) abort();
  }

  // The input's letters and digits as a token behind a session key, with the
  // input itself as noise before it (quotes that do not pair up included).
  std::string token;
  for (size_t i = 0; i < size && token.size() < 24; ++i) {
    const char c = text[i];
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) token += c;
  }
  if (token.size() < 6) return 0;
  const std::string noise(text, size > 24 ? 24 : size);
  const std::string head = R"({"x":")" + noise + R"(","session":")";
  // A token that the rest of the text spells out anyway proves nothing.
  if ((head + "\"}").find(token) != std::string::npos) return 0;
  const std::string body = head + token + R"("})";
  const std::string masked =
      WebApi::RedactedPrefix(body.data(), static_cast<int32_t>(body.size()), 64);
  if (masked.find(token) != std::string::npos) abort();
  return 0;
}

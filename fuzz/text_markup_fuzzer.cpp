// Rich text as the layout walks it: codes and characters in turn. Every read
// must stay inside the text, move forward, and hand out views into the text;
// the escape decoder takes the same bytes as a data text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/text_markup.h"
#include "fuzz/fuzz_log.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckInside(std::string_view view, const unsigned char* text, size_t length) {
  if (view.empty()) return;
  const auto* begin = reinterpret_cast<const unsigned char*>(view.data());
  Check(begin >= text && begin + view.size() <= text + length);
}

void Walk(const unsigned char* text, size_t length) {
  size_t position = 0;
  while (position < length) {
    TextEscapeRead read;
    if (ReadTextEscape(text, length, position, &read)) {
      Check(read.last >= position && read.last < length);
      CheckInside(read.family, text, length);
      CheckInside(read.atlas, text, length);
      CheckInside(read.slot, text, length);
      if (read.code == TextEscape_Image && read.complete) Check(!read.slot.empty());
      position = read.last + 1;
    } else {
      uint32_t codePoint = 0;
      const size_t next = DecodeTextCharacter(text, length, position, &codePoint);
      Check(next > position && next <= length);
      position = next;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly the input's bytes, so the sanitizer sees a read past them.
  std::vector<unsigned char> text(data, data + size);
  Walk(text.data(), text.size());

  std::string source(reinterpret_cast<const char*>(data), size);
  std::vector<unsigned char> decoded;
  DecodeTextEscapes(decoded, source.c_str());
  // Each escape is at least as long as the byte it becomes.
  Check(decoded.size() <= source.size());
  Walk(decoded.data(), decoded.size());
  return 0;
}

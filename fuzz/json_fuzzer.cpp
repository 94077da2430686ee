// JSON text: whatever parses must write a text that parses again to the same
// value and writes the same text once more.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/support/json.h"
#include "fuzz/fuzz_log.h"

namespace {

// `b` was parsed from the text of `a`. Floats travel with six decimals, so
// they are compared by their text; an infinity or NaN is written as null.
bool SameValue(const JsonValue& a, const JsonValue& b) {
  if (a.type() == JsonValue::Type_Float) return a.toString() == b.toString();
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case JsonValue::Type_Bool:
      return a.asBool() == b.asBool();
    case JsonValue::Type_Int:
      return a.asInt64() == b.asInt64();
    case JsonValue::Type_String:
      return a.stringValue() == b.stringValue();
    case JsonValue::Type_Array:
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i) {
        if (!SameValue(a.get(i), b.get(i))) return false;
      }
      return true;
    case JsonValue::Type_Object: {
      if (a.size() != b.size()) return false;
      auto other = b.members().begin();
      for (const auto& [key, value] : a.members()) {
        if (key != other->first || !SameValue(value, other->second)) return false;
        ++other;
      }
      return true;
    }
    default:
      return true;
  }
}

[[noreturn]] void Fail(const char* what, const std::string& text) {
  fprintf(stderr, "%s\nwritten text:\n%s\n", what, text.c_str());
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Json first;
  if (!first.parse(reinterpret_cast<const char*>(data), static_cast<ptrdiff_t>(size))) return 0;
  std::string text = first.toString();

  Json second;
  if (!second.parse(text)) Fail("the written text does not parse", text);
  if (!SameValue(first, second)) Fail("the written text parses to another value", text);
  if (second.toString() != text) Fail("the second text differs from the first", text);

  JsonValue copy(first);
  if (copy.toString() != text) Fail("a copy writes another text", text);
  return 0;
}

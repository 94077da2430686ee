// Writing, decoding and reading back the escape codes of rich text.
#include "engine/render/text_markup.h"

#include <algorithm>
#include <cstring>

#include "engine/platform/log.h"

namespace {

// Names and images carry their byte count in one byte.
constexpr size_t kMostNameBytes = 255;

// Low byte first, whatever the host's byte order. Bits above 16 are dropped without a check, so a
// negative int converted to unsigned keeps its two's complement form: -2 is stored as FE FF and
// ReadTextEscape gets it back by casting to int16_t.
void PushU16(std::vector<unsigned char>& text, uint32_t value) {
  text.push_back(static_cast<unsigned char>(value & 0xFF));
  text.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
}

// The low half goes first, so all four bytes end up little-endian: 0x12345678 becomes 78 56 34 12,
// the order ReadU32 expects.
void PushU32(std::vector<unsigned char>& text, uint32_t value) {
  PushU16(text, value & 0xFFFF);
  PushU16(text, value >> 16);
}

// Built byte by byte, so the operand may start at any address. The caller has to make sure that
// both bytes lie inside the text.
uint32_t ReadU16(const unsigned char* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8;
}

uint32_t ReadU32(const unsigned char* bytes) { return ReadU16(bytes) | ReadU16(bytes + 2) << 16; }

// The -1 also covers the terminating zero, which lets DecodeTextEscapes look at the character
// after a backslash without checking for the end of the string first.
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether an image name can be read back as an image: an atlas part, a "/"
// and a slot part that is not empty.
bool IsImageName(std::string_view name) {
  // Only the slot part must not be empty: "/a" passes (0 + 1 < 2), while "ui/" fails (2 + 1 < 3 is
  // false). Writer and reader share this test, so a name that was accepted for writing is also
  // read back as an image.
  size_t slash = name.find('/');
  return slash != std::string_view::npos && slash + 1 < name.size();
}

}  // namespace

void AppendTextEscape(std::vector<unsigned char>& text, int code, ...) {
  va_list arguments;
  va_start(arguments, code);
  AppendTextEscapeV(text, code, arguments);
  va_end(arguments);
}

// Each case reads its arguments and checks them before the first push_back, or has nothing to
// reject. A dropped code therefore leaves `text` exactly as it was, with no code byte lacking its
// operands.
void AppendTextEscapeV(std::vector<unsigned char>& text, int code, va_list arguments) {
  // The codes fill 0x81 to 0x91 without gaps, so this range test lets only TextEscape values reach
  // the switch, and its default case can only be a reset.
  if (code < TextEscape_Color || code > TextEscape_Image) {
    PLOG_ERROR("Invalid text escape code %u, ignoring.", static_cast<unsigned>(code));
    return;
  }
  unsigned char byte = static_cast<unsigned char>(code);
  switch (code) {
    case TextEscape_Color:
    case TextEscape_StrokeColor: {
      unsigned char rgba[4];
      for (unsigned char& component : rgba) {
        // Taken as unsigned so that one comparison catches both ends: -1 turns into 4294967295 and
        // is clamped to 255, not to 0.
        unsigned value = static_cast<unsigned>(va_arg(arguments, int));
        if (value > 255) {
          if (code == TextEscape_Color) {
            PLOG_WARNING("Invalid color value %u, clamping to 255.", value);
          } else {
            PLOG_WARNING("Invalid stroke color value %u, clamping to 255.", value);
          }
          value = 255;
        }
        component = static_cast<unsigned char>(value);
      }
      text.push_back(byte);
      text.insert(text.end(), rgba, rgba + 4);
      return;
    }
    case TextEscape_Style:
    case TextEscape_Size:
    case TextEscape_HorizAlign: {
      unsigned value = static_cast<unsigned>(va_arg(arguments, int));
      // These limits match those in ReadTextEscape, which would mark a larger style or alignment
      // incomplete. A negative argument is a huge unsigned value here and is rejected too.
      if (code == TextEscape_Style && value >= 4) {
        PLOG_ERROR("Invalid style %u, ignoring.", value);
        return;
      }
      if (code == TextEscape_Size && value > 255) {
        PLOG_ERROR("Invalid size %u, ignoring.", value);
        return;
      }
      if (code == TextEscape_HorizAlign && value >= 3) {
        PLOG_ERROR("Invalid horizontal alignment mode %u, ignoring.", value);
        return;
      }
      text.push_back(byte);
      text.push_back(static_cast<unsigned char>(value));
      return;
    }
    case TextEscape_Font: {
      const char* family = va_arg(arguments, const char*);
      // A null family is written as an empty name: the code, a count of 0 and no name bytes.
      if (family == nullptr) family = "";
      size_t length = strlen(family);
      if (length > kMostNameBytes) {
        PLOG_ERROR("Font family name '%s' too long, ignoring.", family);
        return;
      }
      text.push_back(byte);
      text.push_back(static_cast<unsigned char>(length));
      text.insert(text.end(), family, family + length);
      return;
    }
    case TextEscape_MovePen: {
      // Separate statements fix the order in which the two arguments are taken; as operands of a
      // single call their order would be unspecified.
      uint32_t dx = static_cast<uint32_t>(va_arg(arguments, int));
      uint32_t dy = static_cast<uint32_t>(va_arg(arguments, int));
      text.push_back(byte);
      PushU32(text, dx);
      PushU32(text, dy);
      return;
    }
    case TextEscape_LeftMargin:
      text.push_back(byte);
      PushU16(text, static_cast<uint32_t>(va_arg(arguments, int)));
      return;
    case TextEscape_Stroke:
      text.push_back(byte);
      // Only the low byte is kept, so an argument of 256 is stored as 0 and reads back as off.
      text.push_back(static_cast<unsigned char>(va_arg(arguments, int) & 0xFF));
      return;
    case TextEscape_Image: {
      // The arguments must be taken in the order the caller passed them, so height and offsets are
      // read before the name can be checked.
      uint32_t height = static_cast<uint32_t>(va_arg(arguments, int));
      uint32_t x = static_cast<uint32_t>(va_arg(arguments, int));
      uint32_t y = static_cast<uint32_t>(va_arg(arguments, int));
      const char* name = va_arg(arguments, const char*);
      if (name == nullptr) name = "";
      size_t length = strlen(name);
      if (length > kMostNameBytes) {
        PLOG_ERROR("Image name '%s' too long, ignoring.", name);
        return;
      }
      // A record that the reader would not take for an image would show its
      // operand bytes as text.
      if (!IsImageName(std::string_view(name, length))) {
        PLOG_ERROR("Invalid image name '%s', ignoring.", name);
        return;
      }
      text.push_back(byte);
      PushU16(text, height);
      PushU16(text, x);
      PushU16(text, y);
      text.push_back(static_cast<unsigned char>(length));
      text.insert(text.end(), name, name + length);
      return;
    }
    default:
      // The resets carry no operand.
      text.push_back(byte);
      return;
  }
}

void DecodeTextEscapes(std::vector<unsigned char>& text, const char* source) {
  if (source == nullptr) return;
  const char* p = source;
  while (*p != '\0') {
    if (*p != '\\') {
      text.push_back(static_cast<unsigned char>(*p++));
      continue;
    }
    ++p;
    // At the end of the string this sees the terminating zero, gets -1 and does not advance, so a
    // trailing backslash ends the loop cleanly.
    int high = HexDigitValue(*p);
    if (high >= 0) {
      ++p;
      // At most two digits are taken, so "\82add" gives the byte 0x82 and then the text "add".
      // After a single digit, a following letter from a to f would be taken as the second digit;
      // write "\0a" rather than "\a" when such text follows.
      int low = HexDigitValue(*p);
      if (low >= 0) {
        ++p;
        text.push_back(static_cast<unsigned char>(high << 4 | low));
      } else {
        text.push_back(static_cast<unsigned char>(high));
      }
    } else if (*p == 'n') {
      ++p;
      text.push_back('\n');
    }
    // Otherwise the backslash is dropped and what follows is read normally.
  }
}

std::string PlainTextOf(const std::vector<unsigned char>& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    TextEscapeRead read;
    // ReadTextEscape accepts a line feed as a code, so it is tested first; otherwise it would be
    // dropped with the codes.
    if (text[i] != '\n' && ReadTextEscape(text.data(), text.size(), i, &read)) {
      // The loop's own increment then moves on to the byte after the code's operands.
      i = read.last;
      continue;
    }
    plain.push_back(static_cast<char>(text[i]));
  }
  return plain;
}

bool ReadTextEscape(const unsigned char* text, size_t length, size_t position,
                    TextEscapeRead* read) {
  *read = TextEscapeRead();
  const unsigned char code = text[position];
  read->code = code;
  // Stands for codes without operands and for early returns below, where the walk goes on right
  // after the code byte.
  read->last = position;
  // Whether the code's operand bytes 1 to count lie before the end.
  auto present = [&](size_t count) { return position + count < length; };
  // The code's last byte for `count` operand bytes, kept inside the text.
  auto lastOf = [&](size_t count) { return std::min(position + count, length - 1); };
  const unsigned char* operands = text + position + 1;

  switch (code) {
    case '\n':
      read->complete = true;
      return true;
    case '\r':
      read->complete = true;
      // A carriage return with its line feed is one code, so the pair breaks the line once.
      if (present(1) && operands[0] == '\n') read->last = position + 1;
      return true;
    case TextEscape_Color:
    case TextEscape_StrokeColor:
      read->last = lastOf(4);
      if (present(4)) {
        memcpy(read->color, operands, 4);
        read->complete = true;
      }
      return true;
    case TextEscape_Style:
    case TextEscape_Size:
    case TextEscape_HorizAlign:
    case TextEscape_Stroke:
      read->last = lastOf(1);
      if (present(1)) {
        read->value = operands[0];
        read->complete = (code != TextEscape_Style || read->value <= 3) &&
                         (code != TextEscape_HorizAlign || read->value <= 2);
      }
      return true;
    case TextEscape_Font: {
      if (!present(1)) return true;
      size_t count = operands[0];
      // The count byte is itself operand 1, so n name bytes end at operand 1 + n. With the code at
      // 10 and a count of 5, the last byte is 16.
      read->last = lastOf(1 + count);
      if (present(1 + count)) {
        // The view points into `text` and copies nothing; it is valid only as long as those bytes
        // are neither moved nor changed. The same holds for `atlas` and `slot`.
        read->family = std::string_view(reinterpret_cast<const char*>(operands + 1), count);
        read->complete = true;
      }
      return true;
    }
    case TextEscape_MovePen:
      read->last = lastOf(8);
      if (present(8)) {
        read->dx = static_cast<int32_t>(ReadU32(operands));
        read->dy = static_cast<int32_t>(ReadU32(operands + 4));
        read->complete = true;
      }
      return true;
    case TextEscape_LeftMargin:
      read->last = lastOf(2);
      if (present(2)) {
        read->margin = static_cast<int16_t>(ReadU16(operands));
        read->complete = true;
      }
      return true;
    case TextEscape_Image: {
      // Anything but a whole, well-formed record is its code byte alone.
      if (!present(7)) return true;
      size_t count = operands[6];
      if (!present(7 + count)) return true;
      std::string_view name(reinterpret_cast<const char*>(operands + 7), count);
      if (!IsImageName(name)) return true;
      size_t slash = name.find('/');
      read->imageHeight = static_cast<uint16_t>(ReadU16(operands));
      read->imageX = static_cast<int16_t>(ReadU16(operands + 2));
      read->imageY = static_cast<int16_t>(ReadU16(operands + 4));
      read->atlas = name.substr(0, slash);
      // Split at the first slash only, so any further slash belongs to the slot.
      read->slot = name.substr(slash + 1);
      read->last = position + 7 + count;
      read->complete = true;
      return true;
    }
    case TextEscape_ResetColor:
    case TextEscape_ResetStyle:
    case TextEscape_ResetFont:
    case TextEscape_ResetSize:
    case TextEscape_ResetHorizAlign:
    case TextEscape_ResetStroke:
    case TextEscape_ResetStrokeColor:
      read->complete = true;
      return true;
    default:
      return false;
  }
}

// The lead byte gives the number of continuation bytes and the top bits of the value, and each
// continuation adds six bits: C3 A9 gives 0x03, then 0x03 << 6 | 0x29 = 0xE9. The result is always
// greater than `position`, so a loop over the text makes progress.
size_t DecodeTextCharacter(const unsigned char* text, size_t length, size_t position,
                           uint32_t* codePoint) {
  const unsigned char lead = text[position];
  size_t next = position + 1;
  int continuations = 0;
  uint32_t value = lead;
  if ((lead & 0xE0) == 0xC0) {
    continuations = 1;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    continuations = 2;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    continuations = 3;
    value = lead & 0x07;
  }
  // Below 0x80, a stray continuation byte and 0xF8-0xFF stand for themselves.
  for (; continuations > 0 && next < length && (text[next] & 0xC0) == 0x80; --continuations) {
    value = value << 6 | (text[next] & 0x3F);
    ++next;
  }
  *codePoint = value;
  return next;
}

// Nothing is filtered here: a code byte in the text still acts as a code.
void TextAreaBuffer::Append(const char* text) {
  if (text != nullptr) bytes.insert(bytes.end(), text, text + strlen(text));
}

// Copies by size, so zero bytes inside the string are kept.
void TextAreaBuffer::AppendString(const std::string& text) {
  bytes.insert(bytes.end(), text.begin(), text.end());
}

namespace {

// The length of the well-formed UTF-8 character at text[0] (RFC 3629: no
// overlong forms, no surrogates, nothing past U+10FFFF), or 0.
size_t WellFormedCharacterLength(const unsigned char* text, size_t length) {
  // Needs at least one byte. A zero byte counts as a well-formed character of length 1, so a
  // caller that does not want it has to test for it.
  unsigned char lead = text[0];
  if (lead < 0x80) return 1;
  size_t count;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  // C0 and C1 are left out because they could only encode values below 0x80, which take a single
  // byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    count = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    count = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    count = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return 0;
  }
  // The length is compared first, so text[1] is read only when the whole character fits. The
  // narrowed bounds do the rest: ED A0 80 (U+D800) fails because A0 is above 9F.
  if (length < count || text[1] < low || text[1] > high) return 0;
  for (size_t i = 2; i < count; ++i) {
    if ((text[i] & 0xC0) != 0x80) return 0;
  }
  return count;
}

}  // namespace

void TextAreaBuffer::AppendPlainUntrusted(const char* text, size_t length) {
  static const unsigned char kReplacement[] = {0xEF, 0xBF, 0xBD};
  if (text == nullptr) return;
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  // Enough when nothing is replaced; each replaced byte grows to three, and the vector may then
  // grow again.
  bytes.reserve(bytes.size() + length);
  size_t i = 0;
  while (i < length) {
    size_t count = in[i] == 0 ? 0 : WellFormedCharacterLength(in + i, length - i);
    if (count == 0) {
      bytes.insert(bytes.end(), kReplacement, kReplacement + sizeof kReplacement);
      // Advances by one byte only, so a valid character right after a broken one survives: E2 82
      // 41 becomes two replacement characters and then "A".
      ++i;
      continue;
    }
    bytes.insert(bytes.end(), in + i, in + i + count);
    i += count;
  }
}

void TextAreaBuffer::AppendEscaped(const char* text) { DecodeTextEscapes(bytes, text); }

void TextAreaBuffer::AppendImage(const char* atlas, const char* slot, int height, int x, int y) {
  std::string name = atlas != nullptr ? atlas : "";
  name += '/';
  // A null or empty slot leaves a name ending in "/", which AppendTextEscapeV rejects with an
  // error, so nothing is appended.
  name += slot != nullptr ? slot : "";
  AppendTextEscape(bytes, TextEscape_Image, height, x, y, name.c_str());
}

void TextAreaBuffer::AppendCode(int code, ...) {
  va_list arguments;
  va_start(arguments, code);
  // Variable arguments cannot be passed on to another "..." function, hence the va_list form.
  AppendTextEscapeV(bytes, code, arguments);
  va_end(arguments);
}

// Rich text: UTF-8 with embedded one-byte escape codes.
//
// Every text the engine shows is a byte string of UTF-8 text in which the
// bytes 0x81 to 0x91, at a character boundary, are escape codes that switch
// colour, style, font family, size, alignment or outline, move the pen, set
// the left margin or insert an atlas image. In well-formed UTF-8 those bytes
// only occur as continuation bytes, so codes and text concatenate freely.
// Line feed and carriage return (with an optional line feed after it) break
// the line. A reset code returns the property to the text area's default;
// there is no nesting.
//
// Byte format, each code followed by its operand bytes (any value, zero
// included; multi-byte numbers little-endian):
//
//   0x81 colour           R, G, B, A (straight, not premultiplied)
//   0x82 reset colour
//   0x83 style            u8 FontStyle (0 regular, 1 bold, 2 italic, 3 bold italic)
//   0x84 reset style
//   0x85 font family      u8 count n, n bytes of family name (no terminator)
//   0x86 reset family
//   0x87 size             u8 pixel size at scale 1
//   0x88 reset size
//   0x89 alignment        u8 (0 left, 1 centre, 2 right); breaks the line first
//                         when the current line holds quads
//   0x8A reset alignment  same line rule
//   0x8B move pen         i32 dx, i32 dy (logical units)
//   0x8C left margin      i16, used from the next line start on
//   0x8D outline          u8 flag, non-zero is on
//   0x8E reset outline
//   0x8F outline colour   R, G, B, A
//   0x90 reset outline colour
//   0x91 image            u16 height (0: the slot's own size), i16 x offset,
//                         i16 y offset, u8 count n, n bytes of "atlas/slot"
//
// Data texts (XML, program literals) write codes as backslash escapes that
// DecodeTextEscapes turns into bytes: "\81\ff\e0\00\ffgold\82".
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum TextEscape : uint8_t {
  TextEscape_Color = 0x81,
  TextEscape_ResetColor = 0x82,
  TextEscape_Style = 0x83,
  TextEscape_ResetStyle = 0x84,
  TextEscape_Font = 0x85,
  TextEscape_ResetFont = 0x86,
  TextEscape_Size = 0x87,
  TextEscape_ResetSize = 0x88,
  TextEscape_HorizAlign = 0x89,
  TextEscape_ResetHorizAlign = 0x8A,
  TextEscape_MovePen = 0x8B,
  TextEscape_LeftMargin = 0x8C,
  TextEscape_Stroke = 0x8D,
  TextEscape_ResetStroke = 0x8E,
  TextEscape_StrokeColor = 0x8F,
  TextEscape_ResetStrokeColor = 0x90,
  TextEscape_Image = 0x91,
};

// Appends one code with its operands. Arguments by code, each an int unless
// stated: colour and outline colour R, G, B, A; style; size; alignment;
// family (const char*, zero-terminated); pen dx, dy; margin (low 16 bits);
// outline flag (low byte); image height, x offset, y offset (low 16 bits
// each) and name (const char*, "atlas/slot"); resets take none. Invalid
// operands are clamped (colours, with a warning) or drop the code (with an
// error): the text only ever receives complete codes.
void AppendTextEscape(std::vector<unsigned char>& text, int code, ...);
void AppendTextEscapeV(std::vector<unsigned char>& text, int code, va_list arguments);

// Appends `source` with backslash escapes decoded: a backslash and one or two
// hexadecimal digits give that byte, a backslash and "n" a line feed, a
// backslash before anything else is dropped. A null source appends nothing.
void DecodeTextEscapes(std::vector<unsigned char>& text, const char* source);

// One code as the layout reads it back.
struct TextEscapeRead {
  uint8_t code = 0;  // a TextEscape value, '\n' or '\r'
  // The code's operands are all there and valid. Otherwise the code has no
  // effect, except that the alignment codes still break the line.
  bool complete = false;
  // Index of the code's last byte (never past the text); the walk goes on
  // with the byte after it.
  size_t last = 0;
  uint8_t color[4] = {};  // colour, outline colour
  uint8_t value = 0;      // style, size, alignment, outline flag
  int32_t dx = 0, dy = 0;
  int16_t margin = 0;
  std::string_view family;
  uint16_t imageHeight = 0;
  int16_t imageX = 0, imageY = 0;
  std::string_view atlas, slot;  // the image name split at its first "/"
};

// Reads the code at text[position] (position < length). False when the byte
// there is not a code: the layout then decodes a character. Nothing past
// text[length - 1] is read. An image record that is cut off, or whose name
// has no "/" or an empty slot part, is read as its code byte alone
// (incomplete), so that the bytes after it are read as text.
bool ReadTextEscape(const unsigned char* text, size_t length, size_t position,
                    TextEscapeRead* read);

// The characters of a rich text with its codes dropped and its line breaks
// kept: what a reader sees of it, for log lines, copies and checks.
std::string PlainTextOf(const std::vector<unsigned char>& text);

// Decodes the UTF-8 character at text[position] (position < length) into
// `codePoint` and returns the index after it. A sequence stops early at the
// first byte that is not a continuation byte or at the end of the text; a
// stray continuation byte or a lead byte 0xF8-0xFF is its own code point. A
// zero byte decodes to 0 and still advances by one.
size_t DecodeTextCharacter(const unsigned char* text, size_t length, size_t position,
                           uint32_t* codePoint);

// A rich text being built: program code alternates plain appends and codes,
// then hands the bytes to a text area.
struct TextAreaBuffer {
  std::vector<unsigned char> bytes;

  // Appends text verbatim (a backslash stays a backslash): for names, chat
  // lines and numbers made at run time. Null appends nothing.
  void Append(const char* text);
  void AppendString(const std::string& text);
  // Appends text from outside the program (peer names, chat lines, server
  // texts) as plain characters: well-formed UTF-8 is kept, every byte that
  // is not part of a well-formed character (a stray code byte, a cut or
  // overlong sequence, a surrogate) and the zero byte become U+FFFD, so no
  // code and no backslash escape can come out of it.
  void AppendPlainUntrusted(const char* bytes, size_t length);
  // Appends a program literal or data text with its backslash escapes decoded.
  void AppendEscaped(const char* text);
  // Appends an image code for "atlas/slot".
  void AppendImage(const char* atlas, const char* slot, int height, int x, int y);
  // Appends one code; arguments as for AppendTextEscape.
  void AppendCode(int code, ...);

  void Clear() { bytes.clear(); }
  bool Empty() const { return bytes.empty(); }
  operator const std::vector<unsigned char>&() const { return bytes; }
};

// Rich-text escape codes: the writer's operand rules, the backslash decoder,
// and reading codes and UTF-8 characters back as the layout walks a text.
#include "engine/render/text_markup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/log_tail.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Takes ints so that a test can pass a literal such as 0xFC or an int variable without a narrowing
// error inside the braces; the cast keeps the low eight bits of each value.
Bytes B(std::initializer_list<int> values) {
  Bytes bytes;
  for (int value : values) bytes.push_back(static_cast<unsigned char>(value));
  return bytes;
}

// The bytes come from the string's own length. A literal passed here still ends at its first zero
// byte, so expected texts holding a zero are built with B() instead.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes bytes;
  for (const Bytes& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

// The search resumes one byte after each match, so overlapping matches would count too. An empty
// result from find ends the loop at once with a count of 0.
size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// Tests compare these strings rather than the vectors so that a failure prints readable bytes:
// {0x81, 0x0A} becomes "81 0A ", with a space after the last byte too.
std::string Hex(const Bytes& bytes) {
  std::string text;
  // Room for two digits, the space and the terminating zero.
  char digits[4];
  for (unsigned char byte : bytes) {
    snprintf(digits, sizeof digits, "%02X ", byte);
    text += digits;
  }
  return text;
}

// Walks a text the way the layout does and describes each code and character.
std::vector<std::string> Walk(const unsigned char* text, size_t length) {
  std::vector<std::string> events;
  char line[160];
  // The loop has no step of its own: the character branch moves to the index the decoder returns,
  // the code branch to one past the code's last byte.
  for (size_t position = 0; position < length;) {
    TextEscapeRead read;
    // The code reader is asked first at each position. Since the walk stands only where a code or
    // character starts, a byte such as 0x81 in C3 81 is swallowed by the character before it and
    // not taken for a colour code.
    if (!ReadTextEscape(text, length, position, &read)) {
      uint32_t codePoint = 0;
      size_t next = DecodeTextCharacter(text, length, position, &codePoint);
      // A decoder that returned the same position would keep this loop running forever, so
      // progress is checked even for a zero byte or a malformed one.
      EXPECT_GT(next, position);
      snprintf(line, sizeof line, "U+%04X", codePoint);
      events.push_back(line);
      position = next;
      continue;
    }
    // `last` is the index of the code's final byte, not one past it. It has to stay inside the
    // text even when the operands are cut off, because the walk continues from it.
    EXPECT_GE(read.last, position);
    EXPECT_LT(read.last, length);
    std::string name;
    switch (read.code) {
      case TextEscape_Color:
      case TextEscape_StrokeColor:
        snprintf(line, sizeof line, "%s %d %d %d %d",
                 read.code == TextEscape_Color ? "color" : "stroke_color", read.color[0],
                 read.color[1], read.color[2], read.color[3]);
        break;
      case TextEscape_Style:
      case TextEscape_Size:
      case TextEscape_HorizAlign:
      case TextEscape_Stroke:
        snprintf(line, sizeof line, "%s %d",
                 read.code == TextEscape_Style    ? "style"
                 : read.code == TextEscape_Size   ? "size"
                 : read.code == TextEscape_Stroke ? "stroke"
                                                  : "align",
                 read.value);
        break;
      case TextEscape_Font:
        // The copy gives %s a zero-terminated string to print.
        name = std::string(read.family);
        snprintf(line, sizeof line, "font '%s'", name.c_str());
        break;
      case TextEscape_MovePen:
        snprintf(line, sizeof line, "pen %d %d", read.dx, read.dy);
        break;
      case TextEscape_LeftMargin:
        snprintf(line, sizeof line, "margin %d", read.margin);
        break;
      case TextEscape_Image:
        // The bar keeps an empty part visible in the result: an image with no atlas part and slot
        // "slot" prints as "image |slot 0 0 0".
        name = std::string(read.atlas) + "|" + std::string(read.slot);
        snprintf(line, sizeof line, "image %s %u %d %d", name.c_str(), read.imageHeight,
                 read.imageX, read.imageY);
        break;
      // Line breaks come back from the code reader as well, under their own byte value. The number
      // printed is the break's length in bytes, so "\r\n" read as one break gives 2 and a lone
      // "\n" gives 1.
      case '\n':
      case '\r':
        snprintf(line, sizeof line, "break %zu", read.last - position + 1);
        break;
      // Codes without operands land here and are told apart by their byte alone, as in "reset 82".
      default:
        snprintf(line, sizeof line, "reset %02X", read.code);
        break;
    }
    // A code that is cut off or has a refused operand still produces an event, marked so that
    // tests can tell it from one that takes effect.
    events.push_back(std::string(line) + (read.complete ? "" : " (incomplete)"));
    position = read.last + 1;
  }
  return events;
}

// On a heap copy of exactly the text's size, so that the sanitizer sees any
// read past the end.
std::vector<std::string> Walk(const Bytes& text) {
  std::unique_ptr<unsigned char[]> exact(new unsigned char[text.size()]);
  std::copy(text.begin(), text.end(), exact.get());
  return Walk(exact.get(), text.size());
}

// Each row runs one write and compares both the bytes added and the log. Colour parts out of range
// are clamped with a warning, while a bad style, size, alignment, name or code adds nothing and
// logs an error; margin and stroke are cut to their width without a message.
TEST(TextMarkupTest, TheWriterAppendsValidCodesAndDropsOrClampsInvalidOnes) {
  // A name's length is stored in one byte, so 255 is the longest that fits and 256 is the first to
  // be refused.
  const std::string longName(256, 'n');
  const std::string longestName(255, 'n');
  struct Case {
    const char* what;
    // The lambdas that use the long names capture them by reference, which works because the
    // strings above outlive the table.
    std::function<void(Bytes&)> write;
    Bytes expected;
    const char* logged;  // one error or warning line containing this, or null
  };
  const Case cases[] = {
      {"colour", [](Bytes& t) { AppendTextEscape(t, TextEscape_Color, 255, 224, 0, 255); },
       B({0x81, 0xFF, 0xE0, 0x00, 0xFF}), nullptr},
      {"colour clamped", [](Bytes& t) { AppendTextEscape(t, TextEscape_Color, 300, 0, 0, 255); },
       B({0x81, 0xFF, 0x00, 0x00, 0xFF}), "WARNING: Invalid color value 300, clamping to 255."},
      {"stroke colour clamped",
       [](Bytes& t) { AppendTextEscape(t, TextEscape_StrokeColor, 1, 2, 3, -1); },
       B({0x8F, 0x01, 0x02, 0x03, 0xFF}),
       "WARNING: Invalid stroke color value 4294967295, clamping to 255."},
      {"style", [](Bytes& t) { AppendTextEscape(t, TextEscape_Style, 3); }, B({0x83, 0x03}),
       nullptr},
      {"style 4", [](Bytes& t) { AppendTextEscape(t, TextEscape_Style, 4); }, B({}),
       "ERROR: Invalid style 4, ignoring."},
      {"size 0", [](Bytes& t) { AppendTextEscape(t, TextEscape_Size, 0); }, B({0x87, 0x00}),
       nullptr},
      {"size 255", [](Bytes& t) { AppendTextEscape(t, TextEscape_Size, 255); }, B({0x87, 0xFF}),
       nullptr},
      {"size 256", [](Bytes& t) { AppendTextEscape(t, TextEscape_Size, 256); }, B({}),
       "ERROR: Invalid size 256, ignoring."},
      {"alignment", [](Bytes& t) { AppendTextEscape(t, TextEscape_HorizAlign, 2); },
       B({0x89, 0x02}), nullptr},
      {"alignment 3", [](Bytes& t) { AppendTextEscape(t, TextEscape_HorizAlign, 3); }, B({}),
       "ERROR: Invalid horizontal alignment mode 3, ignoring."},
      {"family", [](Bytes& t) { AppendTextEscape(t, TextEscape_Font, "Dazaru"); },
       Join({B({0x85, 6}), Text("Dazaru")}), nullptr},
      {"family of 255 bytes",
       [&](Bytes& t) { AppendTextEscape(t, TextEscape_Font, longestName.c_str()); },
       Join({B({0x85, 255}), Text(longestName)}), nullptr},
      {"family of 256 bytes",
       [&](Bytes& t) { AppendTextEscape(t, TextEscape_Font, longName.c_str()); }, B({}),
       "ERROR: Font family name 'nnnn"},
      {"pen", [](Bytes& t) { AppendTextEscape(t, TextEscape_MovePen, -2, 300); },
       B({0x8B, 0xFE, 0xFF, 0xFF, 0xFF, 0x2C, 0x01, 0x00, 0x00}), nullptr},
      {"margin keeps the low 16 bits",
       [](Bytes& t) { AppendTextEscape(t, TextEscape_LeftMargin, 0x12345); }, B({0x8C, 0x45, 0x23}),
       nullptr},
      {"stroke keeps the low byte", [](Bytes& t) { AppendTextEscape(t, TextEscape_Stroke, 0x101); },
       B({0x8D, 0x01}), nullptr},
      {"image",
       [](Bytes& t) {
         // Height, x and y take two bytes each, low byte first, so 56 is 38 00 and -4 is FC FF.
         // The length byte follows: 17 for the atlas, 1 for the slash and 11 for the slot make 29.
         AppendTextEscape(t, TextEscape_Image, 56, 2, -4, "game_screen_atlas/ap_gem_full");
       },
       Join({B({0x91, 56, 0, 2, 0, 0xFC, 0xFF, 29}), Text("game_screen_atlas/ap_gem_full")}),
       nullptr},
      {"image without a slot part",
       [](Bytes& t) { AppendTextEscape(t, TextEscape_Image, 0, 0, 0, "atlas/"); }, B({}),
       "ERROR: Invalid image name 'atlas/', ignoring."},
      {"image without a slash",
       [](Bytes& t) { AppendTextEscape(t, TextEscape_Image, 0, 0, 0, "atlas"); }, B({}),
       "ERROR: Invalid image name 'atlas', ignoring."},
      {"image name of 256 bytes",
       [&](Bytes& t) {
         // Two bytes of "a/" and the 254 left after substr(2) make 256. The temporary string lives
         // until the call returns, so the pointer from c_str() holds for long enough.
         AppendTextEscape(t, TextEscape_Image, 0, 0, 0, ("a/" + longName.substr(2)).c_str());
       },
       B({}), "ERROR: Image name 'a/nnn"},
      {"code 0x80", [](Bytes& t) { AppendTextEscape(t, 0x80); }, B({}),
       "ERROR: Invalid text escape code 128, ignoring."},
      {"code 0x92", [](Bytes& t) { AppendTextEscape(t, 0x92, 1); }, B({}),
       "ERROR: Invalid text escape code 146, ignoring."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Created anew before each write, so that the lines counted below belong to this row alone.
    LogTail log;
    // The leading "x" shows that codes are appended behind existing text, and that a refused code
    // leaves that text as it was.
    Bytes text = Text("x");
    c.write(text);
    EXPECT_EQ(Hex(text), Hex(Join({Text("x"), c.expected})));
    std::string added = log.Added();
    size_t lines = Count(added, "ERROR: ") + Count(added, "WARNING: ");
    // One line exactly is wanted when a message is expected and none otherwise. The match is on a
    // part of the line, so the rows with over-long names need only the beginning of the message.
    if (c.logged != nullptr) {
      EXPECT_EQ(lines, 1u) << added;
      EXPECT_NE(added.find(c.logged), std::string::npos) << added;
    } else {
      EXPECT_EQ(lines, 0u) << added;
    }
  }
}

// The call passes no operands, and a single byte must come out; an extra one would show up as a
// character when the text is walked.
TEST(TextMarkupTest, EveryResetIsTheCodeByteAlone) {
  for (int code :
       {TextEscape_ResetColor, TextEscape_ResetStyle, TextEscape_ResetFont, TextEscape_ResetSize,
        TextEscape_ResetHorizAlign, TextEscape_ResetStroke, TextEscape_ResetStrokeColor}) {
    Bytes text;
    AppendTextEscape(text, code);
    EXPECT_EQ(text, B({code}));
  }
}

// A backslash takes one or two hex digits in either case, or n for a line feed; before other
// characters it just disappears. In the first row \ff has its two digits already, so the A of
// "Armory" stays text although it is a hex digit too.
TEST(TextMarkupTest, BackslashEscapesDecodeToBytes) {
  struct Case {
    const char* source;
    Bytes expected;
  };
  const Case cases[] = {
      {"In the \\81\\ff\\e0\\00\\ffArmory\\82,",
       Join({Text("In the "), B({0x81, 0xFF, 0xE0, 0x00, 0xFF}), Text("Armory"), B({0x82}),
             Text(",")})},
      {",\\n\\83\\01or\\84\\n", Join({Text(",\n"), B({0x83, 0x01}), Text("or"), B({0x84, '\n'})})},
      {"\\\\n", B({'\n'})},  // the first backslash is dropped, the second escapes n
      {"\\q", Text("q")},
      {"\\5C", Text("\\")},
      {"\\fg", B({0x0F, 'g'})},
      {"\\8", B({0x08})},
      {"\\81", B({0x81})},
      {"\\812", B({0x81, '2'})},
      {"\\AB\\aB", B({0xAB, 0xAB})},
      {"line\none", Text("line\none")},  // real line feeds pass through
      {"end\\", Text("end")},
      {"", B({})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // Decoding adds to what the buffer holds, so the "<" has to survive in front of each result,
    // including the empty one.
    Bytes text = Text("<");
    DecodeTextEscapes(text, c.source);
    EXPECT_EQ(Hex(text), Hex(Join({Text("<"), c.expected})));
  }
  Bytes text = Text("kept");
  // A null source counts as nothing to add, not as a request to clear the text.
  DecodeTextEscapes(text, nullptr);
  EXPECT_EQ(text, Text("kept"));
}

// Writer and reader are checked against each other: codes are placed directly beside one-, two-,
// three- and four-byte characters, so a code read one byte too long or too short would spoil the
// events after it.
TEST(TextMarkupTest, EveryCodeWrittenIsReadBackBetweenCharacters) {
  TextAreaBuffer buffer;
  buffer.Append("H\xC3\xA9 \xC3\x81");  // é and Á: 0x81 as a continuation byte is text
  buffer.AppendCode(TextEscape_Color, 255, 224, 0, 128);
  buffer.AppendCode(TextEscape_Style, 3);
  buffer.AppendCode(TextEscape_Font, "DejaVu Sans");
  buffer.AppendCode(TextEscape_Size, 18);
  buffer.AppendCode(TextEscape_HorizAlign, 1);
  // The value 1 << 20 does not fit in 16 bits, so it comes back as 1048576 only if pen moves keep
  // four bytes per operand.
  buffer.AppendCode(TextEscape_MovePen, -7, 1 << 20);
  // Margins are stored in 16 bits; -12 becomes F4 FF and has to be sign-extended on reading, or it
  // would come back as 65524.
  buffer.AppendCode(TextEscape_LeftMargin, -12);
  buffer.AppendCode(TextEscape_Stroke, 1);
  buffer.AppendCode(TextEscape_StrokeColor, 0, 0, 0, 255);
  buffer.Append("\xE2\x82\xAC");  // €
  buffer.AppendImage("game_screen_atlas", "ap_gem_full", 56, 2, 4);
  buffer.Append("\xF0\x9F\x98\x80");  // an emoji: four bytes
  buffer.AppendCode(TextEscape_Font, "");
  // The resets sit on the even codes from 0x82 to 0x90. The left margin, 0x8C, is even as well but
  // takes an operand, so the loop leaves it out and seven resets remain.
  for (int code = TextEscape_ResetColor; code <= TextEscape_ResetStrokeColor; code += 2) {
    if (code != TextEscape_LeftMargin) buffer.AppendCode(code);
  }
  // This gives three breaks: "\r\n" together, then "\n", then a "\r" that must not join with the
  // code byte behind it.
  buffer.Append("\r\n\n\r");
  buffer.AppendCode(TextEscape_Size, 0);

  const std::vector<std::string> expected = {
      "U+0048",
      "U+00E9",
      "U+0020",
      "U+00C1",
      "color 255 224 0 128",
      "style 3",
      "font 'DejaVu Sans'",
      "size 18",
      "align 1",
      "pen -7 1048576",
      "margin -12",
      "stroke 1",
      "stroke_color 0 0 0 255",
      "U+20AC",
      "image game_screen_atlas|ap_gem_full 56 2 4",
      "U+1F600",
      "font ''",
      "reset 82",
      "reset 84",
      "reset 86",
      "reset 88",
      "reset 8A",
      "reset 8E",
      "reset 90",
      "break 2",
      "break 1",
      "break 1",
      "size 0",
  };
  // The buffer converts to its byte vector here, and that also picks the Walk overload that works
  // on an exact-size copy.
  const std::vector<unsigned char>& bytes = buffer;
  EXPECT_EQ(Walk(bytes), expected);
}

TEST(TextMarkupTest, CodesCutOffByTheEndAreConsumedAndIgnored) {
  // One buffer for each code that takes operands; codes without operands cannot be cut.
  TextAreaBuffer codes[10];
  codes[0].AppendCode(TextEscape_Color, 1, 2, 3, 4);
  codes[1].AppendCode(TextEscape_StrokeColor, 1, 2, 3, 4);
  codes[2].AppendCode(TextEscape_Style, 1);
  codes[3].AppendCode(TextEscape_Size, 30);
  codes[4].AppendCode(TextEscape_HorizAlign, 2);
  codes[5].AppendCode(TextEscape_Font, "Serif");
  codes[6].AppendCode(TextEscape_MovePen, 5, 6);
  codes[7].AppendCode(TextEscape_LeftMargin, 9);
  codes[8].AppendCode(TextEscape_Stroke, 1);
  // Height 10 and name length 10 are both stored as 0x0A, which reads as a line break once the
  // image is refused. It is still one event per byte, as the count below needs.
  codes[9].AppendImage("atlas", "slot", 10, 0, 0);
  for (const TextAreaBuffer& code : codes) {
    const Bytes& whole = code.bytes;
    // Tries each proper beginning of the code, from the code byte alone up to all but the last
    // byte.
    for (size_t cut = 1; cut < whole.size(); ++cut) {
      SCOPED_TRACE(Hex(whole) + "cut to " + std::to_string(cut));
      Bytes text(whole.begin(), whole.begin() + cut);
      std::vector<std::string> events = Walk(text);
      // Stops the test here if nothing was found, because the next check reads events[0].
      ASSERT_FALSE(events.empty());
      EXPECT_NE(events[0].find("(incomplete)"), std::string::npos) << events[0];
      if (whole[0] == TextEscape_Image) {
        // Only the code byte goes; the rest reads as text.
        EXPECT_EQ(events.size(), cut);
      } else {
        // The other codes take whatever is left of their operands with them, so that a
        // half-written colour or family name does not appear as text.
        EXPECT_EQ(events.size(), 1u) << "no stray characters";
      }
    }
  }
  // A colour cut after two operand bytes draws nothing at all.
  EXPECT_EQ(Walk(B({0x81, 0xFF, 0xE0})), std::vector<std::string>{"color 0 0 0 0 (incomplete)"});
  // A carriage return at the very end is one break of one byte.
  EXPECT_EQ(Walk(Text("a\r")), (std::vector<std::string>{"U+0061", "break 1"}));
}

// The writer refuses such operands, but DecodeTextEscapes can produce the same bytes, as
// "\\83\\04" does, so the reader has to cope with them. A bad style or alignment takes its operand
// along and the following 'a' is read normally; a bad image gives up only its code byte.
TEST(TextMarkupTest, OperandsOutOfRangeMakeACodeIncomplete) {
  struct Case {
    Bytes text;
    // Operands are read low byte first and signed: in the image row that is accepted, FF FF is -1
    // and 00 80 is -32768.
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {B({0x83, 4, 'a'}), {"style 4 (incomplete)", "U+0061"}},
      {B({0x89, 3, 'a'}), {"align 3 (incomplete)", "U+0061"}},
      {B({0x8D, 0x80}), {"stroke 128"}},  // any non-zero flag is on
      {B({0x87, 0x00}), {"size 0"}},
      // Image records the reader does not take: the code byte alone goes.
      {Join({B({0x91, 1, 0, 2, 0, 3, 0, 6}), Text("atlas/")}),
       {"image | 0 0 0 (incomplete)", "U+0001", "U+0000", "U+0002", "U+0000", "U+0003", "U+0000",
        "U+0006", "U+0061", "U+0074", "U+006C", "U+0061", "U+0073", "U+002F"}},
      {Join({B({0x91, 0, 0, 0, 0, 0, 0, 4}), Text("abcd")}),
       {"image | 0 0 0 (incomplete)", "U+0000", "U+0000", "U+0000", "U+0000", "U+0000", "U+0000",
        "U+0004", "U+0061", "U+0062", "U+0063", "U+0064"}},
      // An empty atlas part is still an image; the slot is all after the first "/".
      {Join({B({0x91, 5, 0, 0xFF, 0xFF, 0, 0x80, 7}), Text("/a/b/cd")}),
       {"image |a/b/cd 5 -1 -32768"}},
      {Join({B({0x85, 0}), Text("x")}), {"font ''", "U+0078"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.text));
    EXPECT_EQ(Walk(c.text), c.events);
  }
}

// What a reader sees: every code dropped with its operands, an image
// included, the line breaks and the characters kept; a code cut off at the
// end leaves nothing behind.
TEST(TextMarkupTest, ThePlainTextDropsEveryCodeAndKeepsTheLines) {
  TextAreaBuffer text;
  text.AppendCode(TextEscape_Style, 1);
  // The operand 46 is also the character '.', which would turn up in the result if only the code
  // byte were dropped.
  text.AppendCode(TextEscape_Size, 46);
  text.Append("Rating: ");
  // Two of these operands are 10, the value of a line feed. They must go with the colour code and
  // not be kept as line breaks.
  text.AppendCode(TextEscape_Color, 255, 10, 10, 255);
  text.Append("-12");
  text.AppendCode(TextEscape_ResetColor);
  text.Append("\n");
  text.AppendImage("duel_combat_atlas", "rank_badge_01", 30, 0, 0);
  text.AppendCode(TextEscape_MovePen, 0, 20);
  text.Append("Bronze");
  EXPECT_EQ(PlainTextOf(text.bytes), "Rating: -12\nBronze");
  Bytes cut = text.bytes;
  // Adds a colour code with one of its four operands, so the end of the text falls inside the
  // code.
  cut.push_back(TextEscape_Color);
  cut.push_back(0xFF);
  EXPECT_EQ(PlainTextOf(cut), "Rating: -12\nBronze");
}

// A lead byte gives its low bits and each continuation byte six more; decoding stops early at the
// end or at another kind of byte, keeping the bits so far. F0 9F 98 yields 0, then 0x1F, then 0x1F
// * 64 + 0x18 = 0x7D8. Bytes that cannot lead a character stand for their own value.
TEST(TextMarkupTest, CharactersDecodeFromUtf8AndMalformedBytesStandForThemselves) {
  struct Case {
    Bytes text;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {Text("A"), {"U+0041"}},
      {B({0xC3, 0xA9}), {"U+00E9"}},
      {B({0xE2, 0x82, 0xAC}), {"U+20AC"}},
      {B({0xF0, 0x9F, 0x98, 0x80}), {"U+1F600"}},
      {B({0xC3}), {"U+0003"}},                 // cut by the end
      {B({0xF0, 0x9F, 0x98}), {"U+07D8"}},     // cut by the end, groups kept
      {B({0xC3, 'A'}), {"U+0003", "U+0041"}},  // stops at a non-continuation byte
      {B({0xE2, 0x82, 'A'}), {"U+0082", "U+0041"}},
      {B({0xE2, 0x82, 0x89, 1}), {"U+2089", "U+0001"}},  // 0x89 inside a character is text
      {B({0xBF, 0xF8, 0xFF}), {"U+00BF", "U+00F8", "U+00FF"}},
      {B({0x80}), {"U+0080"}},                 // below the codes
      {B({0x92}), {"U+0092"}},                 // above the codes
      {B({0xC0, 0x80}), {"U+0000"}},           // overlong forms are not rejected
      {B({0xED, 0xA0, 0x80}), {"U+D800"}},     // nor surrogates
      {B({0x00, 'z'}), {"U+0000", "U+007A"}},  // a zero byte advances too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.text));
    EXPECT_EQ(Walk(c.text), c.events);
  }
}

TEST(TextMarkupTest, TheBufferAppendsPlainTextVerbatimAndDecodesOnlyOnRequest) {
  TextAreaBuffer buffer;
  buffer.Append("Not enough ");
  buffer.AppendImage("game_screen_atlas", "ap_gem_full", 56, 2, 4);
  buffer.Append("AP!");
  // Eleven characters in "Not enough " with its last space, one image, and three characters in
  // "AP!".
  EXPECT_EQ(Walk(buffer.bytes).size(), 11u + 1u + 3u);

  buffer.Clear();
  EXPECT_TRUE(buffer.Empty());
  buffer.Append("C:\\81\\n");  // a player's text keeps its backslashes
  buffer.Append(nullptr);
  // The explicit length 3 keeps the zero byte and the b, which a plain literal would lose; the
  // buffer in turn has to go by the string's size.
  buffer.AppendString(std::string("a\0b", 3));
  buffer.AppendEscaped("\\81\\01\\02\\03\\04!");
  buffer.AppendEscaped(nullptr);
  EXPECT_EQ(Hex(buffer.bytes),
            Hex(Join({Text("C:\\81\\n"), B({'a', 0, 'b'}), B({0x81, 1, 2, 3, 4}), Text("!")})));

  LogTail log;
  TextAreaBuffer image;
  // An empty slot makes the name "atlas/", which is refused and logged.
  image.AppendImage("atlas", "", 0, 0, 0);
  // A null atlas counts as an empty part, giving "/slot". That is accepted, so the walk below
  // finds exactly one image.
  image.AppendImage(nullptr, "slot", 0, 0, 0);
  EXPECT_TRUE(log.Contains("Invalid image name 'atlas/', ignoring."));
  EXPECT_EQ(Walk(image.bytes), std::vector<std::string>{"image |slot 0 0 0"});
}

// Outside text stays plain characters: whatever bytes arrive, the walk finds
// only characters, well-formed UTF-8 comes through unchanged and every other
// byte becomes one U+FFFD.
TEST(TextMarkupTest, UntrustedTextAppendsAsPlainCharactersOnly) {
  // The UTF-8 form of U+FFFD, the replacement character.
  const Bytes kR = B({0xEF, 0xBF, 0xBD});
  struct Case {
    const char* name;
    // Replacement goes byte by byte, not once per broken sequence. In E2 89 'A' the lead byte
    // wants two continuation bytes and gets one, so E2 and 89 are each replaced and the A stays.
    Bytes in;
    Bytes out;
  };
  const Case cases[] = {
      {"ascii", Text("Ann \\81 {b}"), Text("Ann \\81 {b}")},
      {"well-formed", B({'x', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}),
       B({'x', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80})},
      // Zero operand bytes become U+FFFD too.
      {"colour code", B({0x81, 0xFF, 0, 0, 0xFF, 'r'}), Join({kR, kR, kR, kR, kR, Text("r")})},
      {"image code", B({0x91, 2, 0, 0, 0, 0, 0, 3, 'a', '/', 'b'}),
       Join({kR, B({2}), kR, kR, kR, kR, kR, B({3}), Text("a/b")})},
      {"reset after a lead byte", B({0xC3, 0x82}), B({0xC3, 0x82})},  // U+00C2, a character
      {"cut sequence then a code", B({0xE2, 0x82, 0x89}), B({0xE2, 0x82, 0x89})},
      {"lead byte cut by a code", B({0xE2, 0x89, 'A'}), Join({kR, kR, Text("A")})},
      {"cut at the end", B({'a', 0xF0, 0x9F, 0x98}), Join({Text("a"), kR, kR, kR})},
      {"overlong", B({0xC0, 0x80, 0xE0, 0x80, 0x81}), Join({kR, kR, kR, kR, kR})},
      {"surrogate", B({0xED, 0xA0, 0x80}), Join({kR, kR, kR})},
      {"past U+10FFFF", B({0xF4, 0x90, 0x80, 0x80}), Join({kR, kR, kR, kR})},
      {"bytes that are never UTF-8", B({0xF8, 0xFF, 0xFE}), Join({kR, kR, kR})},
      {"zero byte", B({'a', 0, 'b'}), Join({Text("a"), kR, Text("b")})},
      {"empty", Bytes{}, Bytes{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextAreaBuffer buffer;
    // A code of the program's own comes first, to show that adding outside text leaves earlier
    // codes working.
    buffer.AppendCode(TextEscape_Color, 255, 0, 0, 255);
    // Marks where the outside text begins, so that the byte comparison covers only what this call
    // added.
    size_t start = buffer.bytes.size();
    buffer.AppendPlainUntrusted(reinterpret_cast<const char*>(c.in.data()), c.in.size());
    Bytes appended(buffer.bytes.begin() + static_cast<ptrdiff_t>(start), buffer.bytes.end());
    EXPECT_EQ(Hex(appended), Hex(c.out));
    // The walk of the whole buffer: the program's own code, then characters.
    std::vector<std::string> events = Walk(buffer.bytes);
    ASSERT_FALSE(events.empty());
    // Starts at 1 because event 0 is the colour code written above.
    for (size_t i = 1; i < events.size(); ++i) {
      // With a start position of 0, rfind can match only at the beginning of the event, which
      // makes this a prefix test.
      EXPECT_EQ(events[i].rfind("U+", 0), 0u) << events[i];
    }
  }
  TextAreaBuffer none;
  // A null pointer adds nothing even when the length given is not zero.
  none.AppendPlainUntrusted(nullptr, 5);
  EXPECT_TRUE(none.Empty());
}

}  // namespace

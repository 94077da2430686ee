// The packing tool's own commands: create, list and extract, and the
// premultiplication of straight-alpha art.
#include <openssl/sha.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/support/rc4.h"
#include "tests/engine/render/image_files.h"
#include "tests/support/test_folders.h"

namespace {

// Drives the packing tool through the shell and checks its exit status, its output and the files
// it leaves. The fixture gives each test a temporary folder, where the test fills src, packs it to
// out.pak and usually extracts it again to compare contents. Two tests also edit a finished pack's
// bytes, one of them deciphering it and renewing its digest so that the damage lies only in an
// entry name. The art tests pack generated images and compare the extracted pixels or bytes with
// what went in.
constexpr const char* kKeyHex = "00112233445566778899aabbccddeeff";
// The bytes that kKeyHex spells out. The two must stay equal, since the tool gets the hex form
// while the renaming test builds its RC4 keystream from this one.
constexpr uint8_t kKey[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                              0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison with the expected contents.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `status` is what pclose returned, not an exit code: a tool that exits with 1 gives 256 on Linux.
// Compare it only with 0. It is -1 when the pipe could not be opened.
struct ToolRun {
  int status;
  std::string output;
};

// Runs the tool with `arguments`, capturing standard output and error.
ToolRun Pack(const std::string& arguments) {
  // The shell splits and expands `arguments`, so callers must quote patterns, empty values and
  // values with spaces themselves.
  std::string command = std::string(PELLUX_PACK_TOOL) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ToolRun run{-1, ""};
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  run.status = pclose(pipe);
  return run;
}

class PackTool : public ::testing::Test {
 protected:
  void SetUp() override { m_root = MakeTempFolder(); }
  void TearDown() override { RemoveTree(m_root); }

  // Packs src into out.pak and returns that path even when the tool fails, as EXPECT only records
  // the failure. Each call in a test writes to the same path, so extract or read the first pack
  // before creating a second. Tests that expect a refusal call Pack directly.
  std::string Create(const std::string& options = "") {
    std::string out = m_root + "out.pak";
    ToolRun run = Pack(std::string("create --key ") + kKeyHex + " " + options + " " + out + " " +
                       m_root + "src");
    EXPECT_EQ(run.status, 0) << run.output;
    return out;
  }

  // Must end in a slash, because every path is made by appending to it.
  std::string m_root;
};

TEST_F(PackTool, ExtractGivesBackWhatWasPacked) {
  WriteFile(m_root + "src/pak_version", "12\n");
  WriteFile(m_root + "src/screens/menu.xml", "<screen/>");
  WriteFile(m_root + "src/a.lua", std::string(5000, 'x') + "end");
  WriteFile(m_root + "src/.git/ignored", "hidden folders stay out");
  WriteFile(m_root + "elsewhere.lua", "copied in");
  // The quotes keep the shell from expanding the pattern, so the tool receives it as written.
  // `--add` takes the entry's name, then the file on disk, which here lies outside src under
  // another name.
  std::string out =
      Create("--encipher --plain '*.xml' --add lib/socket.lua=" + m_root + "elsewhere.lua");

  ToolRun list = Pack(std::string("list --key ") + kKeyHex + " " + out);
  ASSERT_EQ(list.status, 0) << list.output;
  // Three entries, in name order: pak_version supplies the version and is not listed, and .git is
  // skipped. The sizes are those of the contents, such as 5000 + 3 = 5003 for a.lua.
  EXPECT_EQ(list.output,
            "version 12 format 1 entries 3\n"
            "a.lua 5003 enciphered\n"
            "lib/socket.lua 9 enciphered\n"
            "screens/menu.xml 9 plain\n");

  ToolRun extract = Pack(std::string("extract --key ") + kKeyHex + " " + out + " " + m_root + "x");
  ASSERT_EQ(extract.status, 0) << extract.output;
  EXPECT_EQ(ReadBytes(m_root + "x/a.lua"), std::string(5000, 'x') + "end");
  EXPECT_EQ(ReadBytes(m_root + "x/screens/menu.xml"), "<screen/>");
  EXPECT_EQ(ReadBytes(m_root + "x/lib/socket.lua"), "copied in");
  EXPECT_EQ(ReadBytes(m_root + "x/pak_version"), "12\n");
  EXPECT_FALSE(std::filesystem::exists(m_root + "x/.git"));

  // A wrong key deciphers the table into nonsense, which is refused.
  ToolRun wrong = Pack("list --key 01 " + out);
  EXPECT_NE(wrong.status, 0);
}

// The update index names each pack with the SHA-256 of its whole file, which
// the updater demands (checked here against OpenSSL's own).
TEST_F(PackTool, IndexNamesEachPackWithItsDigest) {
  WriteFile(m_root + "src/pak_version", "7\n");
  WriteFile(m_root + "src/a.lua", "return 1");
  const std::string pack = Create("--format-version 3");
  const std::string bytes = ReadBytes(pack);
  uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), digest);
  char hex[2 * SHA256_DIGEST_LENGTH + 1];
  // Each call writes two digits and a terminator that the next call overwrites. The last one, at i
  // = 31, puts its terminator in hex[64], the final element.
  for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) snprintf(hex + 2 * i, 3, "%02x", digest[i]);

  ToolRun run = Pack("index --version 42 " + m_root + "index.xml " + pack);
  ASSERT_EQ(run.status, 0) << run.output;
  // The whole text is compared, so any change of layout fails too. The 7 is read from pak_version
  // without its newline, the 3 comes from `--format-version`.
  EXPECT_EQ(ReadBytes(m_root + "index.xml"),
            "<content binary_version=\"42\">\n  <pack name=\"out.pak\" file_version=\"7\" "
            "format_version=\"3\" size=\"" +
                std::to_string(bytes.size()) + "\" sha256=\"" + hex + "\"/>\n</content>\n");

  WriteFile(m_root + "short.pak", "tiny");
  EXPECT_NE(Pack("index --version 1 " + m_root + "i.xml " + m_root + "short.pak").status, 0);
  EXPECT_NE(Pack("index " + m_root + "i.xml " + pack).status, 0);  // no binary version
}

// Entry names come from the file: extraction never writes outside its folder.
TEST_F(PackTool, ExtractRefusesNamesOutsideItsFolder) {
  WriteFile(m_root + "src/pak_version", "1");
  // "ab/evil" is as long as "../evil", so the name can be replaced in place without moving any
  // other byte of the pack.
  WriteFile(m_root + "src/ab/evil", "gotcha");
  WriteFile(m_root + "src/ok", "fine");
  std::string out = Create("--encipher");

  // Rename "ab/evil" to "../evil" in the deciphered table, then re-sign.
  std::string bytes = ReadBytes(out);
  // The first 28 bytes are an unenciphered header, with the SHA-1 digest in bytes 8 to 27.
  // Enciphering zeros yields the bare keystream, since x ^ 0 = x, and its index 0 belongs to file
  // byte 28.
  std::string keystream(bytes.size() - 28, '\0');
  RC4Crypt(reinterpret_cast<const uint8_t*>(keystream.data()), keystream.size(),
           reinterpret_cast<uint8_t*>(keystream.data()), kKey, sizeof kKey);
  std::string plain = bytes.substr(28);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] ^= keystream[i];
  size_t at = plain.find("ab/evil");
  ASSERT_NE(at, std::string::npos);
  // Only the "ab" is replaced. `at` counts from the end of the header, so the same position is 28
  // + at in the file but at in the keystream.
  for (size_t i = 0; i < 2; ++i) bytes[28 + at + i] = '.' ^ keystream[at + i];
  uint8_t digest[SHA_DIGEST_LENGTH];
  // The digest covers the bytes as stored, after enciphering, so it must be taken after the edit.
  // With the old one the tool would stop at the digest and never reach the name.
  SHA1(reinterpret_cast<const uint8_t*>(bytes.data()) + 28, bytes.size() - 28, digest);
  bytes.replace(8, 20, reinterpret_cast<char*>(digest), 20);
  WriteFile(out, bytes);

  // Listing must still succeed: it shows the edited pack is well formed, so the refusal below is
  // due to the name alone.
  ToolRun list = Pack(std::string("list --key ") + kKeyHex + " " + out);
  ASSERT_EQ(list.status, 0) << list.output;
  EXPECT_NE(list.output.find("../evil 6 enciphered"), std::string::npos) << list.output;

  // Extracting one level down makes "../evil" point to x/evil, still inside the temporary folder,
  // where the test can look for it and TearDown removes it.
  std::filesystem::create_directories(m_root + "x/inner");
  ToolRun extract =
      Pack(std::string("extract --key ") + kKeyHex + " " + out + " " + m_root + "x/inner");
  EXPECT_NE(extract.status, 0);
  EXPECT_NE(extract.output.find("refusing entry name '../evil'"), std::string::npos)
      << extract.output;
  EXPECT_FALSE(std::filesystem::exists(m_root + "x/evil"));
  EXPECT_FALSE(std::filesystem::exists(m_root + "x/inner/ok"));  // nothing is half done
}

TEST_F(PackTool, RefusesBadInput) {
  WriteFile(m_root + "src/pak_version", "1");
  WriteFile(m_root + "src/" + std::string(64, 'n'), "name too long");
  ToolRun tooLong =
      Pack(std::string("create --key ") + kKeyHex + " " + m_root + "out.pak " + m_root + "src");
  EXPECT_NE(tooLong.status, 0);
  EXPECT_FALSE(std::filesystem::exists(m_root + "out.pak"));
  EXPECT_FALSE(std::filesystem::exists(m_root + "out.pak.tmp"));

  // With the long name gone the folder can be packed, so the refusals that follow come from the
  // key. Create below confirms it with a good key.
  std::filesystem::remove(m_root + "src/" + std::string(64, 'n'));
  WriteFile(m_root + "src/a", "a");
  // No digits, an odd number of them, letters that are not hex, and good digits with a space after
  // them. The quotes in the command carry the empty key and the space through the shell.
  for (const char* key : {"", "abc", "zz", "0011 "}) {
    SCOPED_TRACE(key);
    ToolRun badKey =
        Pack(std::string("create --key '") + key + "' " + m_root + "out.pak " + m_root + "src");
    EXPECT_NE(badKey.status, 0);
  }

  // A flipped data byte no longer matches the header's digest.
  std::string out = Create();
  std::string bytes = ReadBytes(out);
  // The last byte lies past the header, in the part the digest covers.
  bytes.back() ^= 1;
  WriteFile(out, bytes);
  ToolRun extract = Pack(std::string("extract --key ") + kKeyHex + " " + out + " " + m_root + "x");
  EXPECT_NE(extract.status, 0);
  EXPECT_NE(extract.output.find("does not match its digest"), std::string::npos);
}

// ---- Premultiplied art -----------------------------------------------------

// The RGBA or grey-alpha pixels of a PNG file's bytes.
std::vector<uint8_t> DecodeWith(const std::string& bytes, png_uint_32 format,
                                int* width = nullptr) {
  png_image image;
  // libpng's simplified reader needs the struct zeroed and its version set before the first call.
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
      << image.message;
  // Set after the header is read, which fills in the file's own format, and before PNG_IMAGE_SIZE,
  // which depends on it. libpng then converts the pixels to this format.
  image.format = format;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
  if (width) *width = static_cast<int>(image.width);
  return pixels;
}

// A white disc whose alpha falls off softly to 0 at its rim, on a white
// background of alpha 0: authored art whose transparent colour is bright.
PngImage SoftDisc(int size) {
  PngImage image = SolidRGBA(size, size, 255, 255, 255, 0);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      float dx = x + 0.5f - size / 2.0f, dy = y + 0.5f - size / 2.0f;
      // t is 1 at the centre, 0 at the rim and negative beyond. Doubling it keeps the inner half
      // of the radius opaque: at size 32 the radius is 16, so distance 8 gives t = 0.5 and alpha
      // 255, distance 12 gives t = 0.25 and alpha 128.
      float t = 1.0f - std::sqrt(dx * dx + dy * dy) / (size / 2.0f);
      int alpha = std::clamp(static_cast<int>(t * 2.0f * 255.0f + 0.5f), 0, 255);
      uint8_t* p = &image.pixels[(y * size + x) * 4];
      // Colour is written at every pixel, even where alpha is 0, so a tool that left it unscaled
      // would be caught there. Green changes with the column to try more products in the rounding.
      p[0] = 255, p[1] = static_cast<uint8_t>(200 + x % 56), p[2] = 40,
      p[3] = static_cast<uint8_t>(alpha);
    }
  }
  return image;
}

TEST_F(PackTool, PremultipliesStraightAlphaArtAndLeavesOtherImagesAlone) {
  PngImage disc = SoftDisc(32);
  WriteFile(m_root + "src/pak_version", "1\n");
  WriteFile(m_root + "src/disc.png", EncodePNG(disc));
  PngImage grey;
  grey.width = 2, grey.height = 1, grey.colorType = 4;  // grey and alpha
  grey.pixels = {200, 128, 90, 255};
  WriteFile(m_root + "src/grey.png", EncodePNG(grey));
  PngImage palette;
  palette.width = 2, palette.height = 1, palette.colorType = 3;
  palette.pixels = {0, 1};
  palette.palette = {255, 255, 255, 10, 20, 30};
  palette.transparency = {0, 255};
  // Kept as encoded, to show later that the tool passed the file through byte for byte and did not
  // write it anew.
  const std::string paletteBytes = EncodePNG(palette);
  WriteFile(m_root + "src/palette.png", paletteBytes);
  const std::string opaqueBytes = EncodePNG(SolidRGBA(3, 3, 250, 251, 252));
  WriteFile(m_root + "src/opaque.png", opaqueBytes);
  WriteFile(m_root + "src/notes.txt", "not an image\n");

  std::string out = Create("--premultiply --encipher");
  ASSERT_EQ(Pack(std::string("extract --key ") + kKeyHex + " " + out + " " + m_root + "x").status,
            0);

  // Every colour is scaled by its alpha and rounded; opaque pixels keep theirs.
  std::vector<uint8_t> packed = DecodeWith(ReadBytes(m_root + "x/disc.png"), PNG_FORMAT_RGBA);
  ASSERT_EQ(packed.size(), disc.pixels.size());
  int soft = 0, opaque = 0;
  for (size_t i = 0; i < packed.size(); i += 4) {
    uint32_t a = disc.pixels[i + 3];
    ASSERT_EQ(packed[i + 3], a);
    for (int k = 0; k < 3; ++k) {
      // Integer form of colour * alpha / 255 rounded to nearest. For colour 200 and alpha 128 it
      // is (51200 + 255) / 510 = 100, as in the grey image below.
      ASSERT_EQ(packed[i + k], (2 * disc.pixels[i + k] * a + 255) / 510) << "byte " << i + k;
      ASSERT_LE(packed[i + k], a) << "a bright fringe at byte " << i + k;
    }
    if (a > 0 && a < 255) ++soft;
    if (a == 255) {
      ++opaque;
      EXPECT_EQ(packed[i], 255);
    }
  }
  // Guards the loop above against a disc without partly transparent or opaque pixels, for which
  // its checks would prove little.
  EXPECT_GT(soft, 20);
  EXPECT_GT(opaque, 20);

  EXPECT_EQ(DecodeWith(ReadBytes(m_root + "x/grey.png"), PNG_FORMAT_GA),
            (std::vector<uint8_t>{100, 128, 90, 255}));
  // The loader premultiplies palette images itself; images without alpha
  // need nothing.
  EXPECT_EQ(ReadBytes(m_root + "x/palette.png"), paletteBytes);
  EXPECT_EQ(ReadBytes(m_root + "x/opaque.png"), opaqueBytes);
  EXPECT_EQ(ReadBytes(m_root + "x/notes.txt"), "not an image\n");

  // Without the option every file is packed as it is.
  std::string plain = Create();
  ASSERT_EQ(Pack(std::string("extract --key ") + kKeyHex + " " + plain + " " + m_root + "y").status,
            0);
  EXPECT_EQ(ReadBytes(m_root + "y/disc.png"), EncodePNG(disc));
}

TEST_F(PackTool, RefusesAPngEntryThatIsNoImage) {
  WriteFile(m_root + "src/pak_version", "1\n");
  // A full PNG signature followed by text, so looking at the first eight bytes is not enough to
  // find the fault.
  WriteFile(m_root + "src/broken.png", "\x89PNG\r\n\x1a\n but nothing more of one");
  ToolRun run = Pack(std::string("create --key ") + kKeyHex + " --premultiply " + m_root +
                     "out.pak " + m_root + "src");
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.output.find("broken.png"), std::string::npos) << run.output;
  EXPECT_FALSE(std::filesystem::exists(m_root + "out.pak"));
}

}  // namespace

// The packing tool's own commands: create, list and extract.
#include <openssl/sha.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/support/rc4.h"
#include "tests/support/test_folders.h"

namespace {

constexpr const char* kKeyHex = "00112233445566778899aabbccddeeff";
constexpr uint8_t kKey[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                              0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ToolRun {
  int status;
  std::string output;
};

// Runs the tool with `arguments`, capturing standard output and error.
ToolRun Pack(const std::string& arguments) {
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

  std::string Create(const std::string& options = "") {
    std::string out = m_root + "out.pak";
    ToolRun run = Pack(std::string("create --key ") + kKeyHex + " " + options + " " + out + " " +
                       m_root + "src");
    EXPECT_EQ(run.status, 0) << run.output;
    return out;
  }

  std::string m_root;
};

TEST_F(PackTool, ExtractGivesBackWhatWasPacked) {
  WriteFile(m_root + "src/pak_version", "12\n");
  WriteFile(m_root + "src/screens/menu.xml", "<screen/>");
  WriteFile(m_root + "src/a.lua", std::string(5000, 'x') + "end");
  WriteFile(m_root + "src/.git/ignored", "hidden folders stay out");
  WriteFile(m_root + "elsewhere.lua", "copied in");
  std::string out =
      Create("--encipher --plain '*.xml' --add lib/socket.lua=" + m_root + "elsewhere.lua");

  ToolRun list = Pack(std::string("list --key ") + kKeyHex + " " + out);
  ASSERT_EQ(list.status, 0) << list.output;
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

// Entry names come from the file: extraction never writes outside its folder.
TEST_F(PackTool, ExtractRefusesNamesOutsideItsFolder) {
  WriteFile(m_root + "src/pak_version", "1");
  WriteFile(m_root + "src/ab/evil", "gotcha");
  WriteFile(m_root + "src/ok", "fine");
  std::string out = Create("--encipher");

  // Rename "ab/evil" to "../evil" in the deciphered table, then re-sign.
  std::string bytes = ReadBytes(out);
  std::string keystream(bytes.size() - 28, '\0');
  RC4Crypt(reinterpret_cast<const uint8_t*>(keystream.data()), keystream.size(),
           reinterpret_cast<uint8_t*>(keystream.data()), kKey, sizeof kKey);
  std::string plain = bytes.substr(28);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] ^= keystream[i];
  size_t at = plain.find("ab/evil");
  ASSERT_NE(at, std::string::npos);
  for (size_t i = 0; i < 2; ++i) bytes[28 + at + i] = '.' ^ keystream[at + i];
  uint8_t digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const uint8_t*>(bytes.data()) + 28, bytes.size() - 28, digest);
  bytes.replace(8, 20, reinterpret_cast<char*>(digest), 20);
  WriteFile(out, bytes);

  ToolRun list = Pack(std::string("list --key ") + kKeyHex + " " + out);
  ASSERT_EQ(list.status, 0) << list.output;
  EXPECT_NE(list.output.find("../evil 6 enciphered"), std::string::npos) << list.output;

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

  std::filesystem::remove(m_root + "src/" + std::string(64, 'n'));
  WriteFile(m_root + "src/a", "a");
  for (const char* key : {"", "abc", "zz", "0011 "}) {
    SCOPED_TRACE(key);
    ToolRun badKey =
        Pack(std::string("create --key '") + key + "' " + m_root + "out.pak " + m_root + "src");
    EXPECT_NE(badKey.status, 0);
  }

  // A flipped data byte no longer matches the header's digest.
  std::string out = Create();
  std::string bytes = ReadBytes(out);
  bytes.back() ^= 1;
  WriteFile(out, bytes);
  ToolRun extract = Pack(std::string("extract --key ") + kKeyHex + " " + out + " " + m_root + "x");
  EXPECT_NE(extract.status, 0);
  EXPECT_NE(extract.output.find("does not match its digest"), std::string::npos);
}

}  // namespace

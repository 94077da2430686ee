#include "engine/filesystem/blob_package.h"

#include <openssl/sha.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/filesystem/package.h"
#include "engine/support/rc4.h"
#include "tests/engine/filesystem/package_fixture.h"

namespace {

std::string Encipher(const std::string& plain) {
  std::string out(plain.size(), '\0');
  RC4Crypt(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(),
           reinterpret_cast<uint8_t*>(out.data()), kTestKey, sizeof kTestKey);
  return out;
}

std::string U32(uint32_t value) {
  std::string bytes;
  for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(value >> shift);
  return bytes;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A blob file opened up for surgery on its deciphered entry table.
class BlobBytes {
 public:
  explicit BlobBytes(const std::string& path) : m_bytes(ReadBytes(path)) {
    m_keystream = Encipher(std::string(m_bytes.size() - 28, '\0'));
  }

  uint8_t Plain(size_t at) const { return m_bytes[28 + at] ^ m_keystream[at]; }
  void SetPlain(size_t at, uint8_t value) { m_bytes[28 + at] = value ^ m_keystream[at]; }
  void SetPlainU32(size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) SetPlain(at + i, static_cast<uint8_t>(value >> (8 * i)));
  }
  // Table offset of entry k's record (after the four-byte count).
  size_t Record(size_t k) const {
    size_t at = 4;
    while (k-- > 0) at += 13 + Plain(at + 12);
    return at;
  }
  void Truncate(size_t size) { m_bytes.resize(size); }
  void Save(const std::string& path) const { WriteFile(path, m_bytes); }

 private:
  std::string m_bytes;
  std::string m_keystream;
};

std::string ReadAll(PackageFile* file) {
  std::string bytes(file->GetSize(), '\0');
  if (!file->Read(bytes.data(), file->GetSize())) return "<failed>";
  return bytes;
}

class BlobPackageTest : public PackageTest {
 protected:
  std::string Path(const char* name) { return m_install + name; }
};

// The writer's output, byte for byte, against the layout rebuilt here.
TEST_F(BlobPackageTest, PackWritesTheDocumentedLayout) {
  std::string a = Noise(3000, 1);
  Pack(Path("layout.pak"), {{"b.txt", "hello"}, {"sub/c", ""}, {"a.bin", a}}, 11,
       "--encipher --plain '*.txt' --format-version 3");

  std::string table = U32(3);
  table += U32(3000) + U32(0) + U32(1) + '\x05' + "a.bin";
  table += U32(5) + U32(3000) + U32(0) + '\x05' + "b.txt";
  table += U32(0) + U32(3005) + U32(1) + '\x05' + "sub/c";
  std::string body = Encipher(table) + Encipher(a) + "hello";
  uint8_t digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const uint8_t*>(body.data()), body.size(), digest);
  std::string expected = U32(11) + U32(3) + std::string(reinterpret_cast<char*>(digest), 20) + body;

  std::string written = ReadWholeFile(Path("layout.pak"));
  ASSERT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected);
}

TEST_F(BlobPackageTest, OpensListsSortedAndReadsWhole) {
  FileMap files = {{"zeta.xml", "<z/>"},
                   {"alpha/one.lua", Noise(70000, 2)},
                   {"Beta", "upper case sorts first"},
                   {"plain.txt", Noise(1000, 3)}};
  Pack(Path("base.pak"), files, 42, "--encipher --plain plain.txt");
  Package package;
  ASSERT_TRUE(package.Open("base.pak"));
  EXPECT_EQ(package.GetVersion(), 42u);
  EXPECT_EQ(GetPackageVersion("base.pak"), 42u);
  std::vector<std::string> names;
  package.ListFiles(&names);
  EXPECT_EQ(names, (std::vector<std::string>{"Beta", "alpha/one.lua", "plain.txt", "zeta.xml"}));
  for (const auto& [name, contents] : files) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(package.Exists(name.c_str()));
    uint32_t size = 0;
    uint8_t* data = package.ReadFile(name.c_str(), &size, true);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), contents);
    EXPECT_EQ(data[size], 0);
    free(data);
  }
  EXPECT_FALSE(package.Exists("alpha"));
  EXPECT_FALSE(package.Exists("zeta.xmm"));
  EXPECT_EQ(package.OpenFile("Alpha/one.lua"), nullptr);
}

// Partial reads and skips give the same bytes as one whole read, for plain
// and enciphered entries alike (an enciphered skip keeps the keystream in step).
TEST_F(BlobPackageTest, ReadsInPartsAndAfterSkips) {
  const std::string contents = Noise(5000, 4);
  Pack(Path("parts.pak"), {{"plain", contents}, {"secret", contents}}, 1,
       "--encipher --plain plain");
  BlobPackage blob("parts.pak");
  ASSERT_TRUE(blob.IsUsable());

  struct Step {
    bool skip;
    uint32_t n;
  };
  std::vector<std::vector<Step>> patterns = {
      {{false, 5000}},
      {{false, 3}, {false, 4997}},
      {{true, 3}, {false, 4997}},
      {{true, 1500}, {false, 100}, {true, 2048}, {false, 1352}},
      {{false, 1}, {true, 4998}, {false, 1}},
  };
  for (const char* name : {"plain", "secret"}) {
    for (size_t p = 0; p < patterns.size(); ++p) {
      SCOPED_TRACE(testing::Message() << name << " pattern " << p);
      std::unique_ptr<PackageFile> file(blob.OpenFile(name));
      ASSERT_NE(file, nullptr);
      uint32_t at = 0;
      for (const Step& step : patterns[p]) {
        if (step.skip) {
          ASSERT_TRUE(file->Skip(step.n));
        } else {
          std::string part(step.n, '\0');
          ASSERT_TRUE(file->Read(part.data(), step.n));
          EXPECT_TRUE(part == contents.substr(at, step.n));
        }
        at += step.n;
        EXPECT_EQ(file->Tell(), at);
      }
      char extra;
      EXPECT_FALSE(file->Read(&extra, 1));  // the end is a bound
    }
  }

  // Entries share the blob's file but not their positions.
  std::unique_ptr<PackageFile> first(blob.OpenFile("secret"));
  std::unique_ptr<PackageFile> second(blob.OpenFile("plain"));
  std::string a, b;
  for (uint32_t at = 0; at < 5000; at += 1000) {
    std::string part(1000, '\0');
    ASSERT_TRUE(first->Read(part.data(), 1000));
    a += part;
    ASSERT_TRUE(second->Read(part.data(), 1000));
    b += part;
  }
  EXPECT_TRUE(a == contents);
  EXPECT_TRUE(b == contents);
}

TEST_F(BlobPackageTest, EntryReadFailuresAndDescriptors) {
  Pack(Path("edge.pak"), {{"a.empty", ""}, {"b.eight", "01234567"}, {"c.secret", "xyz"}}, 1,
       "--encipher --plain '*.e*'");
  BlobPackage blob("edge.pak");
  ASSERT_TRUE(blob.IsUsable());

  // Past the end fails, and stays failed.
  std::unique_ptr<PackageFile> eight(blob.OpenFile("b.eight"));
  char buffer[16];
  EXPECT_FALSE(eight->Read(buffer, 10));
  EXPECT_FALSE(eight->Read(buffer, 1));
  EXPECT_TRUE(eight->Failed());

  // A plain entry's descriptor and offset address its bytes in the blob.
  eight.reset(blob.OpenFile("b.eight"));
  int descriptor = -1;
  long offset = -1;
  ASSERT_TRUE(eight->GetOSDescriptor(&descriptor, &offset));
  ASSERT_EQ(pread(descriptor, buffer, 8, offset), 8);
  EXPECT_EQ(std::string(buffer, 8), "01234567");

  std::unique_ptr<PackageFile> secret(blob.OpenFile("c.secret"));
  NewLog();
  EXPECT_FALSE(secret->GetOSDescriptor(&descriptor, &offset));
  EXPECT_NE(NewLog().find("Tried to get OS file descriptor for encrypted blob file"),
            std::string::npos);
  EXPECT_EQ(ReadAll(secret.get()), "xyz");

  // Size 0 means no end bound: a whole read is refused, an explicit read
  // runs on into the following bytes of the blob.
  std::unique_ptr<PackageFile> empty(blob.OpenFile("a.empty"));
  EXPECT_EQ(empty->ReadEntireFile(nullptr, false), nullptr);
  EXPECT_NE(NewLog().find("Attempt to read whole file, but the size is not known."),
            std::string::npos);
  ASSERT_TRUE(empty->Read(buffer, 3));
  EXPECT_EQ(std::string(buffer, 3), "012");
}

TEST_F(BlobPackageTest, EmptyTableOpens) {
  Pack(Path("empty.pak"), {}, 5, "--encipher");
  Package package;
  ASSERT_TRUE(package.Open("empty.pak"));
  EXPECT_EQ(package.GetVersion(), 5u);
  std::vector<std::string> names;
  package.ListFiles(&names);
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(package.Exists("anything"));
}

// A table stored out of order is sorted when read, so lookups still work.
TEST_F(BlobPackageTest, ReaderSortsTheTable) {
  Pack(Path("order.pak"), {{"a1", "first"}, {"b1", "second"}, {"c1", "third"}}, 1, "--encipher");
  BlobBytes bytes(Path("order.pak"));
  bytes.SetPlain(bytes.Record(0) + 13, 'z');  // "a1" becomes "z1": z1, b1, c1
  bytes.Save(Path("order.pak"));
  Package package;
  ASSERT_TRUE(package.Open("order.pak"));
  std::vector<std::string> names;
  package.ListFiles(&names);
  EXPECT_EQ(names, (std::vector<std::string>{"b1", "c1", "z1"}));
  for (const char* name : {"b1", "c1", "z1"}) EXPECT_TRUE(package.Exists(name)) << name;
  std::unique_ptr<PackageFile> file(package.OpenFile("z1"));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ReadAll(file.get()), "first");
}

// Damaged blobs fail to open with their message and never crash.
TEST_F(BlobPackageTest, CorruptBlobsFailToOpen) {
  const std::string entryError = "Unexpected end of file or bad name length in entry ";
  struct Case {
    const char* what;
    void (*damage)(BlobBytes&);
    std::string message;
  } cases[] = {
      {"name length 0", [](BlobBytes& b) { b.SetPlain(b.Record(1) + 12, 0); },
       entryError + "1, package 'bad.pak'."},
      {"name length 64", [](BlobBytes& b) { b.SetPlain(b.Record(0) + 12, 64); },
       entryError + "0, package 'bad.pak'."},
      {"name runs past the file", [](BlobBytes& b) { b.SetPlain(b.Record(2) + 12, 63); },
       entryError + "2, package 'bad.pak'."},
      {"table cut in a record", [](BlobBytes& b) { b.Truncate(28 + b.Record(1) + 6); },
       entryError + "1, package 'bad.pak'."},
      {"table cut in the count", [](BlobBytes& b) { b.Truncate(30); }, "Cannot read manifest."},
      {"no table", [](BlobBytes& b) { b.Truncate(28); }, "Cannot read manifest."},
      {"header cut", [](BlobBytes& b) { b.Truncate(6); },
       "Cannot read format version from package 'bad.pak'."},
      {"count too large to allocate", [](BlobBytes& b) { b.SetPlainU32(0, 0xFFFFFFFFu); },
       entryError},
      {"count past the table", [](BlobBytes& b) { b.SetPlainU32(0, 0x10000000u); }, entryError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pack(Path("bad.pak"), {{"a", "0123456789"}, {"bb", "abcdefghij"}, {"c", "ABCDEFGHIJ"}}, 3,
         "--encipher");
    BlobBytes bytes(Path("bad.pak"));
    c.damage(bytes);
    bytes.Save(Path("bad.pak"));
    NewLog();
    Package package;
    EXPECT_FALSE(package.Open("bad.pak"));
    std::string log = NewLog();
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    EXPECT_NE(log.find("No package named 'bad.pak'."), std::string::npos) << log;
    EXPECT_FALSE(package.Exists("a"));
    BlobPackage blob("bad.pak");
    EXPECT_FALSE(blob.IsUsable());
    EXPECT_EQ(blob.OpenFile("a"), nullptr);
    EXPECT_STREQ(blob.GetPath(), "");
  }
}

TEST_F(BlobPackageTest, TruncatedDataFailsOnlyItsEntries) {
  Pack(Path("cut.pak"), {{"a", "0123456789"}, {"b", "abcdefghij"}}, 3, "--encipher");
  BlobBytes bytes(Path("cut.pak"));
  bytes.Truncate(std::filesystem::file_size(Path("cut.pak")) - 4);
  bytes.Save(Path("cut.pak"));
  Package package;
  ASSERT_TRUE(package.Open("cut.pak"));
  uint32_t size = 99;
  uint8_t* data = package.ReadFile("a", &size, false);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), "0123456789");
  free(data);
  EXPECT_EQ(package.ReadFile("b", &size, false), nullptr);
  EXPECT_EQ(size, 0u);
}

TEST_F(BlobPackageTest, VersionOfShortOrMissingBlob) {
  WriteInstallFile("short.pak", "\x01\x02");
  NewLog();
  EXPECT_EQ(BlobPackage::ReadVer("short.pak"), 0u);
  EXPECT_NE(NewLog().find("Cannot read version from package 'short.pak'."), std::string::npos);
  EXPECT_EQ(BlobPackage::ReadVer("gone.pak"), 0u);
  EXPECT_NE(NewLog().find("Cannot open package 'gone.pak'."), std::string::npos);
}

}  // namespace

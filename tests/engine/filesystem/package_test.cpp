#include "engine/filesystem/package.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "engine/filesystem/directory_package.h"
#include "engine/platform/files.h"
#include "tests/engine/filesystem/package_fixture.h"

namespace {

std::string ReadAll(Package& package, const char* name) {
  uint32_t size = 0;
  uint8_t* data = package.ReadFile(name, &size, false);
  if (data == nullptr) return "<none>";
  std::string text(reinterpret_cast<char*>(data), size);
  free(data);
  return text;
}

using PackageOpen = PackageTest;

// Base and variants mix both slice kinds; the last variant holding a file wins.
TEST_F(PackageOpen, LastVariantWithTheFileWins) {
  WriteFolderPackage("client.pak", {{"x", "base x"}, {"y", "base y"}, {"z", "base z"}}, 3);
  Pack(m_install + "client_hd.pak", {{"y", "hd y"}, {"z", "hd z"}, {"h", "hd only"}}, 9,
       "--encipher");
  WriteFolderPackage("client_pal_hd.pak", {{"z", "pal_hd z"}}, 1);
  // client_pal.pak does not exist and is skipped without a message.

  struct Case {
    const char* name;  // package name
    const char* variants;
  } cases[] = {
      {"client.pak", "hd,pal,pal_hd"},
      {"client.pak", ",hd,,pal,pal_hd,"},  // empty words open nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variants);
    m_app.variants = c.variants;
    Package package;
    NewLog();
    ASSERT_TRUE(package.Open(c.name));
    EXPECT_EQ(NewLog(), "");
    EXPECT_EQ(package.GetVersion(), 3u);  // the base's, not a variant's
    EXPECT_EQ(ReadAll(package, "x"), "base x");
    EXPECT_EQ(ReadAll(package, "y"), "hd y");
    EXPECT_EQ(ReadAll(package, "z"), "pal_hd z");
    EXPECT_EQ(ReadAll(package, "h"), "hd only");
    EXPECT_TRUE(package.Exists("h"));
    EXPECT_FALSE(package.Exists("missing"));
    EXPECT_EQ(ReadAll(package, "missing"), "<none>");
    std::vector<std::string> names{"stale"};
    package.ListFiles(&names);
    EXPECT_EQ(names, (std::vector<std::string>{"h", "x", "y", "z"}));
  }
}

TEST_F(PackageOpen, NameWithoutDotGetsTheVariantAppended) {
  WriteFolderPackage("scripts", {{"a.lua", "base"}}, 1);
  WriteFolderPackage("scripts_hd", {{"a.lua", "hd"}}, 1);
  m_app.variants = "hd";
  Package package;
  ASSERT_TRUE(package.Open("scripts"));
  EXPECT_EQ(ReadAll(package, "a.lua"), "hd");
}

TEST_F(PackageOpen, MissingPackageLeavesItEmpty) {
  WriteFolderPackage("base.pak", {{"a", "a"}}, 2);
  Package package;
  ASSERT_TRUE(package.Open("base.pak"));
  NewLog();
  EXPECT_FALSE(package.Open("nothing.pak"));
  // The line names both folders searched, user folder first.
  EXPECT_NE(NewLog().find(std::string("No package named 'nothing.pak'. Looked in '") +
                          PGetUserFolder() + "' and '" + PGetInstallFolder() + "'."),
            std::string::npos);
  EXPECT_EQ(package.GetVersion(), 0u);
  EXPECT_EQ(package.GetName(), "");
  EXPECT_FALSE(package.Exists("a"));
  EXPECT_EQ(package.OpenFile("a"), nullptr);
  uint32_t size = 123;
  EXPECT_EQ(package.ReadFile("a", &size, true), nullptr);
  EXPECT_EQ(size, 0u);
  std::vector<std::string> names;
  package.ListFiles(&names);
  EXPECT_TRUE(names.empty());
}

// A user-folder copy older than the installed one is a stale download.
TEST_F(PackageOpen, StaleUserCopyIsDeleted) {
  struct Case {
    int installVersion;  // -1: no install copy
    uint32_t userVersion;
    bool userKept;
  } cases[] = {
      {5, 3, false},
      {5, 5, true},
      {5, 6, true},
      {-1, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.installVersion << " vs " << c.userVersion);
    std::filesystem::remove(m_install + "game.pak");
    if (c.installVersion >= 0) {
      Pack(m_install + "game.pak", {{"who", "install"}}, c.installVersion, "--encipher");
    }
    Pack(m_user + "game.pak", {{"who", "user"}}, c.userVersion);
    Package package;
    ASSERT_TRUE(package.Open("game.pak"));
    EXPECT_EQ(std::filesystem::exists(m_user + "game.pak"), c.userKept);
    EXPECT_EQ(ReadAll(package, "who"), c.userKept ? "user" : "install");
    EXPECT_EQ(package.GetVersion(), c.userKept ? c.userVersion : uint32_t(c.installVersion));
  }
}

TEST_F(PackageOpen, VersionsWithoutOpening) {
  Pack(m_install + "blob.pak", {}, 17);
  WriteFolderPackage("folder.pak", {}, 4);
  Pack(m_user + "folder_user.pak", {}, 8);
  WriteFolderPackage("folder_user.pak", {}, 2);  // the user folder's blob is found first
  EXPECT_EQ(GetPackageVersion("blob.pak"), 17u);
  EXPECT_EQ(GetPackageVersion("folder.pak"), 4u);
  EXPECT_EQ(GetPackageVersion("folder_user.pak"), 8u);
  EXPECT_EQ(GetPackageVersion("none.pak"), 0u);

  EXPECT_TRUE(IsInstallFolderPackage("folder.pak"));
  EXPECT_FALSE(IsInstallFolderPackage("blob.pak"));
  WriteUserFile("user_only/pak_version", "1");
  EXPECT_FALSE(IsInstallFolderPackage("user_only"));
  EXPECT_EQ(g_installFolderOnly, 0);
}

// Names from data (package names, file names) cannot reach outside the folders.
TEST_F(PackageOpen, PathsOutsideTheDataFoldersAreRefused) {
  WriteFile(m_root + "outside/pak_version", "1\n");
  WriteFile(m_root + "outside/secret", "secret");
  WriteFile(m_root + "secret", "secret");
  WriteFolderPackage("base.pak", {{"a", "a"}}, 1);
  // Sanity: the outside files are one ".." away from the install folder.
  ASSERT_TRUE(std::filesystem::exists(m_install + "../outside/secret"));

  Package outside;
  EXPECT_FALSE(outside.Open("../outside"));
  EXPECT_EQ(GetPackageVersion("../outside"), 0u);

  m_app.variants = "/../../outside";  // a variant word cannot escape either
  Package package;
  ASSERT_TRUE(package.Open("base.pak"));
  for (const char* name : {"../../secret", "../../outside/secret", "x/../../../secret"}) {
    SCOPED_TRACE(name);
    NewLog();
    EXPECT_FALSE(package.Exists(name));
    EXPECT_EQ(ReadAll(package, name), "<none>");
    EXPECT_NE(NewLog().find("outside the data folders"), std::string::npos);
  }
  EXPECT_EQ(ReadAll(package, "a"), "a");
}

using DirectoryPackageTest = PackageTest;

TEST_F(DirectoryPackageTest, VersionFile) {
  struct Case {
    const char* text;  // nullptr: no version file
    uint32_t version;
    const char* message;
  } cases[] = {
      {"  42\nrest", 42, nullptr},
      {"7 build 3", 7, nullptr},
      {"+9", 9, nullptr},
      {"v1", 0, "Cannot read version data from 'pkg/pak_version'."},
      {"", 0, "Cannot read version data from 'pkg/pak_version'."},
      {nullptr, 0, "Version file not found in package 'pkg'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(none)");
    std::filesystem::remove_all(m_install + "pkg");
    std::filesystem::create_directories(m_install + "pkg");
    if (c.text) WriteInstallFile("pkg/pak_version", c.text);
    NewLog();
    EXPECT_EQ(DirectoryPackage::ReadVer("pkg"), c.version);
    std::string log = NewLog();
    if (c.message) {
      EXPECT_NE(log.find(c.message), std::string::npos) << log;
    } else {
      EXPECT_EQ(log, "");
    }
  }
}

TEST_F(DirectoryPackageTest, ListsFilesAndSubfoldersByName) {
  WriteFolderPackage("pkg", {{"b.xml", "b"}, {".hidden", "h"}, {"sub/inner", "i"}}, 1);
  WriteUserFile("pkg/a.xml", "a (user copy of the folder)");
  DirectoryPackage slice("pkg");
  // The user folder's copy is the one listed; files still come from either.
  std::vector<std::string> names;
  slice.ListFiles(&names);
  EXPECT_EQ(names, std::vector<std::string>{"a.xml"});
  EXPECT_TRUE(slice.Exists("b.xml"));
  EXPECT_TRUE(slice.Exists("sub/inner"));
  EXPECT_FALSE(slice.Exists("sub"));

  std::filesystem::remove_all(m_user + "pkg");
  names.clear();
  slice.ListFiles(&names);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"b.xml", "sub"}));
}

TEST_F(DirectoryPackageTest, PhysicalFileReads) {
  WriteFolderPackage("pkg", {{"eight", "01234567"}, {"empty", ""}}, 1);
  DirectoryPackage slice("pkg");
  std::unique_ptr<PackageFile> file(slice.OpenFile("eight"));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->GetSize(), 8u);
  EXPECT_EQ(file->ReadU8(), '0');
  EXPECT_TRUE(file->Skip(2));
  char buffer[16] = {};
  EXPECT_EQ(file->ReadUpTo(buffer, sizeof buffer), 5u);  // clamped to what is left
  EXPECT_EQ(std::string(buffer, 5), "34567");
  int descriptor = -1;
  long offset = -1;
  EXPECT_TRUE(file->GetOSDescriptor(&descriptor, &offset));
  EXPECT_GE(descriptor, 0);
  EXPECT_EQ(offset, 0);

  // Failure is sticky and leaves nothing to read.
  file.reset(slice.OpenFile("eight"));
  EXPECT_FALSE(file->Read(buffer, 10));
  EXPECT_TRUE(file->Failed());
  EXPECT_FALSE(file->Read(buffer, 1));
  EXPECT_EQ(file->ReadU32(), 0u);
  EXPECT_EQ(file->Tell(), 8u);
  EXPECT_FALSE(file->Skip(1));

  file.reset(slice.OpenFile("empty"));
  ASSERT_NE(file, nullptr);
  NewLog();
  EXPECT_EQ(file->ReadEntireFile(nullptr, true), nullptr);
  EXPECT_NE(NewLog().find("Attempt to read whole file, but the size is not known."),
            std::string::npos);
  EXPECT_EQ(slice.OpenFile("missing"), nullptr);
}

TEST_F(DirectoryPackageTest, ReadFileTerminatesOnRequest) {
  WriteFolderPackage("pkg", {{"doc.xml", "<a/>"}}, 1);
  Package package;
  ASSERT_TRUE(package.Open("pkg"));
  for (bool terminate : {false, true}) {
    uint32_t size = 0;
    uint8_t* data = package.ReadFile("doc.xml", &size, terminate);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), "<a/>");
    if (terminate) {
      EXPECT_EQ(data[4], 0);
    }
    free(data);
  }
}

}  // namespace

#include "engine/platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <thread>

#include "engine/platform/log.h"
#include "tests/support/test_folders.h"

namespace {

std::string ReadAll(FILE* f) {
  std::string text;
  char buffer[256];
  size_t n;
  while ((n = PReadFile(f, buffer, sizeof buffer)) > 0) text.append(buffer, n);
  return text;
}

class Files : public TestFolders {};

}  // namespace

TEST_F(Files, UserFolderWinsUnlessInstallFolderOnly) {
  WriteInstallFile("a.txt", "install");
  WriteUserFile("a.txt", "user");
  WriteInstallFile("only_install.txt", "shipped");

  FILE* f = POpenFile("a.txt");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ReadAll(f), "user");
  fclose(f);

  g_installFolderOnly = 1;
  f = POpenFile("a.txt");
  g_installFolderOnly = 0;
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ReadAll(f), "install");
  fclose(f);

  f = POpenFile("only_install.txt");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ReadAll(f), "shipped");
  fclose(f);
  EXPECT_EQ(POpenFile("missing.txt"), nullptr);
}

TEST_F(Files, InstallFolderOnlyBelongsToTheCallingThread) {
  WriteInstallFile("a.txt", "install");
  WriteUserFile("a.txt", "user");
  g_installFolderOnly = 1;
  std::string seen;
  std::thread other([&] {
    FILE* f = POpenFile("a.txt");
    if (f) {
      seen = ReadAll(f);
      fclose(f);
    }
  });
  other.join();
  g_installFolderOnly = 0;
  EXPECT_EQ(seen, "user");
}

TEST_F(Files, ExistsReportsTheFirstFolderThatHasThePath) {
  WriteUserFile("thing", "file in user");
  WriteInstallFile("thing/inner", "folder in install");
  WriteInstallFile("dir/x", "");
  EXPECT_EQ(PFileExists("thing"), 1);
  EXPECT_EQ(PFileExists("dir"), 2);
  EXPECT_EQ(PFileExists("nothing"), 0);
}

TEST_F(Files, WritesGoOnlyToTheUserFolder) {
  FILE* f = POpenUserFile("out.bin", "wb");
  ASSERT_NE(f, nullptr);
  fputs("data", f);
  fclose(f);
  EXPECT_EQ(ReadWholeFile(m_user + "out.bin"), "data");
  EXPECT_NE(access((m_install + "out.bin").c_str(), F_OK), 0);
  EXPECT_EQ(PGetUserFileSize("out.bin"), 4u);
  EXPECT_EQ(PGetUserFileSize("absent.bin"), 0u);
  EXPECT_TRUE(PDeleteFile("out.bin"));
  EXPECT_FALSE(PDeleteFile("out.bin"));
}

TEST_F(Files, ReplaceSwapsInOneRenameAndKeepsTheDestinationOnFailure) {
  WriteUserFile("dest", "old");
  WriteUserFile("src", "new");
  EXPECT_TRUE(PReplaceFile("dest", "src"));
  EXPECT_EQ(ReadWholeFile(m_user + "dest"), "new");
  EXPECT_NE(access((m_user + "src").c_str(), F_OK), 0);

  // Destination missing: a plain rename.
  WriteUserFile("src2", "fresh");
  EXPECT_TRUE(PReplaceFile("dest2", "src2"));
  EXPECT_EQ(ReadWholeFile(m_user + "dest2"), "fresh");

  // A failing move leaves the destination as it was.
  std::string before = PGetLogText();
  EXPECT_FALSE(PReplaceFile("dest", "no_such_source"));
  EXPECT_EQ(ReadWholeFile(m_user + "dest"), "new");
  EXPECT_NE(PGetLogText().find("Cannot replace '", before.size()), std::string::npos);
}

TEST_F(Files, PathsOutsideTheFoldersAreRefused) {
  WriteFile(m_root + "secret.txt", "outside");
  WriteUserFile("sub/ok.txt", "inside");
  const char* refused[] = {"../secret.txt", "sub/../../secret.txt", "/etc/passwd", "..", "a/.."};
  for (const char* path : refused) {
    size_t before = PGetLogText().size();
    EXPECT_EQ(POpenFile(path), nullptr) << path;
    EXPECT_EQ(PFileExists(path), 0) << path;
    EXPECT_EQ(POpenUserFile(path, "wb"), nullptr) << path;
    EXPECT_FALSE(PDeleteFile(path)) << path;
    EXPECT_NE(PGetLogText().find("ERROR: Refusing path", before), std::string::npos) << path;
  }
  EXPECT_EQ(ReadWholeFile(m_root + "secret.txt"), "outside");
  // Names that merely contain dots are fine.
  WriteUserFile("..hidden/a..b", "dots");
  EXPECT_EQ(PFileExists("..hidden/a..b"), 1);
  EXPECT_EQ(PFileExists("sub/./ok.txt"), 1);
}

TEST_F(Files, ListingUsesTheUserFolderWhenItHasTheFolder) {
  WriteInstallFile("both/install_only", "");
  WriteUserFile("both/user_only", "");
  WriteInstallFile("shipped/one", "");
  WriteInstallFile("shipped/two", "");

  auto list = [](const char* folder) {
    std::set<std::string> names;
    char name[64];
    PFindHandle* handle = PFindFirstFile(folder, name, sizeof name);
    if (handle == nullptr) return names;
    do names.insert(name);
    while (PFindNextFile(handle, name, sizeof name));
    PFindClose(handle);
    return names;
  };
  EXPECT_EQ(list("both"), (std::set<std::string>{".", "..", "user_only"}));
  EXPECT_EQ(list("shipped"), (std::set<std::string>{".", "..", "one", "two"}));
  EXPECT_TRUE(list("absent").empty());
}

TEST_F(Files, StreamHelpers) {
  WriteUserFile("s.bin", "0123456789");
  FILE* f = POpenFile("s.bin");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(PSeekFile(f, 4, SEEK_SET));
  EXPECT_EQ(PGetFileSize(f), 10);
  EXPECT_EQ(PTellFile(f), 4);  // the size query seeks back
  char c;
  EXPECT_EQ(PReadFile(f, &c, 1), 1u);
  EXPECT_EQ(c, '4');
  int64_t start = -1;
  EXPECT_EQ(PGetFileDescriptor(f, &start), fileno(f));
  EXPECT_EQ(start, 0);
  fclose(f);
}

TEST(FilesSetup, UserFolderIsCreatedPrivateWithParents) {
  std::string root = MakeTempFolder();
  std::string folder = root + "a/b/corveline";
  ASSERT_TRUE(PSetUserFolder(folder.c_str()));
  EXPECT_STREQ(PGetUserFolder(), (folder + "/").c_str());
  struct stat info {};
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  char path[256];
  EXPECT_GT(PGetUserFilePath(path, sizeof path, "prefs.xml"), 0);
  EXPECT_EQ(std::string(path), folder + "/prefs.xml");
  RemoveTree(root);
}

TEST(FilesSetup, DefaultUserFolderFollowsXdgDataHome) {
  setenv("XDG_DATA_HOME", "/xdg/data", 1);
  EXPECT_EQ(PDefaultUserFolder("corveline"), "/xdg/data/corveline/");
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(PDefaultUserFolder("corveline"), "/home/someone/.local/share/corveline/");
}

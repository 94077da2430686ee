#include "tests/support/test_folders.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/platform/files.h"

namespace {

const char kRootVariable[] = "PELLUX_TEST_ROOT";

std::string MakeUniqueFolder(const std::string& pattern) {
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  char* made = mkdtemp(buffer.data());
  return made ? std::string(made) : std::string();
}

// Every temporary folder of a test program lies in one folder of its own,
// removed when the program ends. A test's own TearDown cannot be relied on
// alone: a death test's child runs the test's SetUp again and dies before
// its TearDown, and each such child used to leave a copy of the packages
// behind (a few thousand of them filled the disk). The children inherit
// the root through the environment, so their folders go with the parent's.
class TestRoot {
 public:
  TestRoot() {
    const char* inherited = getenv(kRootVariable);
    if (inherited != nullptr && std::filesystem::is_directory(inherited)) {
      m_path = inherited;
      return;
    }
    m_path = MakeUniqueFolder((std::filesystem::temp_directory_path() / "pellux-test-XXXXXX").string());
    if (m_path.empty()) return;
    m_owned = true;
    setenv(kRootVariable, m_path.c_str(), 1);
  }
  ~TestRoot() {
    if (m_owned) RemoveTree(m_path);
  }
  TestRoot(const TestRoot&) = delete;
  TestRoot& operator=(const TestRoot&) = delete;

  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
  bool m_owned = false;
};

}  // namespace

std::string MakeTempFolder() {
  static TestRoot root;
  const std::string parent =
      root.path().empty() ? std::filesystem::temp_directory_path().string() : root.path();
  std::string made = MakeUniqueFolder(parent + "/pellux-test-XXXXXX");
  EXPECT_FALSE(made.empty()) << "no temporary folder under " << parent;
  return (made.empty() ? std::string("/tmp") : made) + "/";
}

void RemoveTree(const std::string& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

void WriteFile(const std::string& absolutePath, const std::string& contents) {
  std::filesystem::create_directories(std::filesystem::path(absolutePath).parent_path());
  std::ofstream out(absolutePath, std::ios::binary);
  out << contents;
}

void TestFolders::SetUp() {
  m_root = MakeTempFolder();
  m_install = m_root + "install/";
  m_user = m_root + "user/";
  std::filesystem::create_directories(m_install);
  PSetInstallFolder(m_install.c_str());
  ASSERT_TRUE(PSetUserFolder(m_user.c_str()));
}

void TestFolders::TearDown() { RemoveTree(m_root); }

void TestFolders::WriteInstallFile(const std::string& relative, const std::string& contents) {
  WriteFile(m_install + relative, contents);
}

void TestFolders::WriteUserFile(const std::string& relative, const std::string& contents) {
  WriteFile(m_user + relative, contents);
}

std::string TestFolders::ReadWholeFile(const std::string& absolutePath) {
  std::ifstream in(absolutePath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string SourceFolder() { return PELLUX_SOURCE_DIR; }

std::string ReadSourceFile(const std::string& relative) {
  std::ifstream in(SourceFolder() + "/" + relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string TestDataFolder() {
  const char* folder = getenv("PELLUX_TESTDATA");
  if (folder == nullptr || access(folder, R_OK) != 0) return std::string();
  return folder;
}

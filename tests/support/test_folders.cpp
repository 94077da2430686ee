#include "tests/support/test_folders.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/platform/files.h"

std::string MakeTempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pellux-test-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  char* made = mkdtemp(buffer.data());
  EXPECT_NE(made, nullptr);
  return std::string(made ? made : "/tmp") + "/";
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

// Shared test helpers: temporary data folders and the public test vectors.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/install_check.h"

// Points the install and user folders at fresh temporary folders for one test
// and removes them afterwards.
class TestFolders : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes `contents` to `relative` under the install or user folder.
  void WriteInstallFile(const std::string& relative, const std::string& contents);
  void WriteUserFile(const std::string& relative, const std::string& contents);
  static std::string ReadWholeFile(const std::string& absolutePath);

  std::string m_root;
  std::string m_install;  // ends with '/'
  std::string m_user;     // ends with '/'
};

// A fresh temporary folder (ends with '/'), removed by RemoveTree.
std::string MakeTempFolder();
void RemoveTree(const std::string& folder);
void WriteFile(const std::string& absolutePath, const std::string& contents);

// The source tree this program was built from (no final '/'): the tests read
// data, shaders and scripts from it however they are started.
std::string SourceFolder();
// A file of the source tree, read whole; "" when it is missing.
std::string ReadSourceFile(const std::string& relative);

// The folder of the shared public test vectors, or empty when it is absent.
std::string TestDataFolder();

// Skips the calling test when the named test-vector file is absent (fails on CI).
#define REQUIRE_TESTDATA(path_var, relative)                                                \
  std::string path_var = TestDataFolder().empty() ? "" : TestDataFolder() + "/" + relative; \
  PELLUX_SKIP_UNLESS_INSTALLED(!path_var.empty() && access(path_var.c_str(), R_OK) == 0)    \
      << "test vectors not found: " << relative

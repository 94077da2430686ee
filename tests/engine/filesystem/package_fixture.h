// Shared fixture of the package tests: temporary data folders, an application
// that supplies the package key and variants, and blobs written by tools/pack.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "engine/app/pellux_app.h"
#include "engine/platform/log.h"
#include "tests/support/minimal_app.h"
#include "tests/support/test_folders.h"

// Any key works as long as the tool and the application agree; this one is
// deliberately not the build's.
inline constexpr uint8_t kTestKey[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe,
                                         0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
inline constexpr const char* kTestKeyHex = "1032547698badcfe0123456789abcdef";

class PackageTestApp : public MinimalApp {
 public:
  PackageTestApp() : MinimalApp("package-test", kTestKey, sizeof kTestKey) {}
};

using FileMap = std::map<std::string, std::string>;

class PackageTest : public TestFolders {
 protected:
  void SetUp() override {
    TestFolders::SetUp();
    m_previousApp = g_app;
    UseApp(&m_app);
  }
  void TearDown() override {
    UseApp(m_previousApp);
    TestFolders::TearDown();
  }

  // Writes `files` into a fresh source folder (with "pak_version" holding
  // `version`) and packs it into `output` (an absolute path) with `options`.
  void Pack(const std::string& output, const FileMap& files, uint32_t version,
            const std::string& options = "") {
    std::string source = m_root + "source-" + std::to_string(m_sources++) + "/";
    WriteFile(source + "pak_version", std::to_string(version) + "\n");
    for (const auto& [name, contents] : files) WriteFile(source + name, contents);
    std::string command = std::string(PELLUX_PACK_TOOL) + " create --key " + kTestKeyHex + " " +
                          options + " '" + output + "' '" + source + "'";
    ASSERT_EQ(system(command.c_str()), 0) << command;
  }

  // Writes a folder package into the install folder.
  void WriteFolderPackage(const std::string& folder, const FileMap& files, uint32_t version) {
    WriteInstallFile(folder + "/pak_version", std::to_string(version) + "\n");
    for (const auto& [name, contents] : files) WriteInstallFile(folder + "/" + name, contents);
  }

  // The log text written since the last call.
  std::string NewLog() {
    std::string text = PGetLogText();
    std::string added = text.size() >= m_logSeen ? text.substr(m_logSeen) : text;
    m_logSeen = text.size();
    return added;
  }

  // Bytes that compress badly and differ at every position.
  static std::string Noise(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
      seed = seed * 1664525u + 1013904223u;
      bytes[i] = static_cast<char>(seed >> 24);
    }
    return bytes;
  }

  PackageTestApp m_app;
  PelluxApp* m_previousApp = nullptr;
  size_t m_logSeen = PGetLogText().size();
  int m_sources = 0;
};

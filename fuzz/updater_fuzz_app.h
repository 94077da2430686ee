// The application of the updater fuzzers: the updater's steps made callable,
// with a fixed binary version and the blob fuzzer's package key.
#pragma once

#include <cstdint>

#include "tests/support/minimal_app.h"

namespace fuzz {

// The key of the blob seeds (fuzz/corpus/blob_package, written by tools/pack).
inline constexpr uint8_t kBlobSeedKey[16] = {0xf0, 0x0d, 0xfa, 0xce, 0x01, 0x02, 0x03, 0x04,
                                             0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c};

class UpdaterFuzzApp : public MinimalApp {
 public:
  static constexpr uint32_t kBinaryVersion = 40;

  UpdaterFuzzApp() : MinimalApp("updater-fuzz", kBlobSeedKey, sizeof kBlobSeedKey) {}
  uint32_t GetVersion() override { return kBinaryVersion; }

  using PelluxApp::DownloadDataAvailable;
  using PelluxApp::DownloadFinished;
  using PelluxApp::HashPartialDownload;
  using PelluxApp::UpdateIndexReqFinished;
  using PelluxApp::m_downloadFile;
  using PelluxApp::m_downloadFilePos;
  using PelluxApp::m_downloadHash;
  using PelluxApp::m_resumed;
  using PelluxApp::m_updatePackIndex;
  using PelluxApp::m_updatePacks;
  using PelluxApp::m_updateProcessState;
};

}  // namespace fuzz

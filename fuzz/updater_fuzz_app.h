// The application of the updater fuzzers: the updater's steps made callable,
// with a fixed binary version and the blob fuzzer's package key.
#pragma once

#include <cstdint>

#include "engine/app/updater.h"
#include "tests/support/minimal_app.h"

namespace fuzz {

// The key of the blob seeds (fuzz/corpus/blob_package, written by tools/pack).
inline constexpr uint8_t kBlobSeedKey[16] = {0xf0, 0x0d, 0xfa, 0xce, 0x01, 0x02, 0x03, 0x04,
                                             0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c};

// An updater whose steps are callable one at a time.
class StepUpdater : public Updater {
 public:
  using Updater::Updater;

  using Updater::DownloadDataAvailable;
  using Updater::DownloadFinished;
  using Updater::HashPartialDownload;
  using Updater::m_downloadFile;
  using Updater::m_downloadFilePos;
  using Updater::m_downloadHash;
  using Updater::m_resumed;
  using Updater::m_updatePackIndex;
  using Updater::m_updatePacks;
  using Updater::m_updateProcessState;
  using Updater::UpdateIndexReqFinished;
};

class UpdaterFuzzApp : public MinimalApp {
 public:
  static constexpr uint32_t kBinaryVersion = 40;

  UpdaterFuzzApp() : MinimalApp("updater-fuzz", kBlobSeedKey, sizeof kBlobSeedKey) {}
  uint32_t GetVersion() override { return kBinaryVersion; }

  // Asks this application for its version, URL and pack choice, as the
  // application's own updater does.
  StepUpdater updater{this};
};

}  // namespace fuzz

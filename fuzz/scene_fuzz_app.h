// The setting of the description fuzzers: the sample packages installed
// (with a small atlas page "fuzz_atlas" in base.pak), the engine's entity and
// process types started, and an application whose base package the scenes'
// script states use. The fuzzing thread is not the main thread, so atlas
// pages are decoded but never reach OpenGL (there is no window).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/entity/engine_types.h"
#include "engine/entity/entity.h"
#include "engine/entity/state_process.h"
#include "engine/filesystem/package.h"
#include "engine/platform/clock.h"
#include "engine/platform/threads.h"
#include "engine/render/scene.h"
#include "fuzz/fuzz_data.h"
#include "fuzz/fuzz_folders.h"
#include "fuzz/fuzz_log.h"
#include "tests/support/minimal_app.h"

namespace fuzz {

class SceneFuzzApp : public MinimalApp {
 public:
  explicit SceneFuzzApp(Package* base) : MinimalApp("description-fuzz") { m_basePackage = base; }
};

// Returns the base package's folder (ends with '/').
inline std::string StartDescriptionFuzzing(const char* name) {
  QuietLog();
  const std::string root = MakeFuzzFolders(name);
  InstallSampleData(root);
  const std::string base = root + "install/base.pak/";
  std::error_code error;
  std::filesystem::copy_file(PELLUX_SOURCE_DIR "/fuzz/corpus/atlas_images/rgba.png",
                             base + "fuzz_atlas.png", error);
  if (error) abort();
  PSetMainThreadID(PGetCurrentThreadID() + 1);
  auto* package = new Package;
  if (!package->Open("base.pak")) abort();
  g_app = new SceneFuzzApp(package);
  RegisterEngineEntityTypes();
  RegisterEngineStateProcessTypes();
  Entity::InitSubclasses();
  StateProcess::InitSubclasses();
  return base;
}

inline void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* out = fopen(path.c_str(), "wb");
  if (out == nullptr) abort();
  fwrite(data, 1, size, out);
  fclose(out);
}

// Loads the scene file of base.pak on the scene's loading thread and waits
// for the outcome: whether it loaded.
inline bool LoadScene(Scene* scene, const char* fileName) {
  if (!scene->StartLoading("base.pak", fileName)) return false;
  for (;;) {
    const SceneServices::LoadState state = scene->GetLoadState();
    if (state == SceneServices::LoadState_Loaded) return true;
    if (state == SceneServices::LoadState_Failed) return false;
    PSleep(0);
  }
}

}  // namespace fuzz

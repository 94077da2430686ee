// Scene descriptions as a screen loads them: the bytes as a scene file of
// base.pak, built on the scene's loading thread into layers of entities
// (sprites, particle systems, widgets, references to other entity files).
// A scene that loads is started (its script's init function runs); frames
// need a window, so none is drawn.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/scene_fuzz_app.h"

namespace {

std::string g_scenePath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_scenePath = fuzz::StartDescriptionFuzzing("scene-fuzz") + "fuzz_scene.xml";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteFile(g_scenePath, data, size);
  auto* scene = new Scene;
  if (fuzz::LoadScene(scene, "fuzz_scene.xml")) scene->Start();
  delete scene;
  return 0;
}

// Entity descriptions as a reference loads them: the bytes as an entity file
// of base.pak whose root names the type (entity, sprite, particles, button,
// slider, scroll bar, nine patch, text area...), loaded into a scene that is
// up and running, then updated for a few frames and deleted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/filesystem/package.h"
#include "fuzz/scene_fuzz_app.h"

namespace {

Scene* g_scene = nullptr;
Package* g_package = nullptr;
std::string g_entityPath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string base = fuzz::StartDescriptionFuzzing("entity-fuzz");
  g_entityPath = base + "fuzz_entity.xml";
  static const char kScene[] =
      "<scene><layer type=\"2d\" name=\"main\"><entity name=\"root\"/>"
      "</layer></scene>";
  fuzz::WriteFile(base + "fuzz_host.xml", reinterpret_cast<const uint8_t*>(kScene),
                  sizeof kScene - 1);
  g_scene = new Scene;
  if (!fuzz::LoadScene(g_scene, "fuzz_host.xml")) abort();
  g_scene->Start();
  g_package = new Package;
  if (!g_package->Open("base.pak")) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteFile(g_entityPath, data, size);
  Entity* entity = Entity::LoadFromFile(g_package, "fuzz_entity.xml", g_scene);
  if (entity != nullptr) {
    entity->Start();
    for (int frame = 0; frame < 3; ++frame) entity->Update(1.0f / 30.0f);
    delete entity;
  }
  return 0;
}

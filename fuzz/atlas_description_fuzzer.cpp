// Atlas descriptions and tips files: the bytes as the description of an atlas
// of base.pak (pages 0 to 3 and the single page are small PNG images) and as
// a tips file. Whatever the text holds, reading never stops the program; an
// atlas that loads has every slot on one of its pages and finds each named
// slot by its name.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "client/app/corveline_app.h"
#include "engine/render/atlas.h"
#include "fuzz/scene_fuzz_app.h"

namespace {

std::string g_folder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_folder = fuzz::StartDescriptionFuzzing("atlas-description-fuzz");
  const char* image = PELLUX_SOURCE_DIR "/fuzz/corpus/atlas_images/rgba.png";
  for (const char* page : {"fuzz_desc.png", "fuzz_desc_0.png", "fuzz_desc_1.png", "fuzz_desc_2.png",
                           "fuzz_desc_3.png"}) {
    std::error_code error;
    std::filesystem::copy_file(image, g_folder + page, error);
    if (error) abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteFile(g_folder + "fuzz_desc.xml", data, size);
  if (Atlas* atlas = Atlas::Get(g_app->GetBasePackage(), "fuzz_desc")) {
    const auto& slots = atlas->GetSlots();
    const auto pages = static_cast<int32_t>(atlas->GetPages().size());
    for (size_t i = 0; i < slots.size(); ++i) {
      fuzz::Check(slots[i].page >= 0 && slots[i].page < pages, "slot off its pages");
      if (!slots[i].name.empty()) {
        const int32_t found = atlas->FindSlot(slots[i].name.c_str());
        fuzz::Check(found >= 0 && slots[static_cast<size_t>(found)].name == slots[i].name,
                    "named slot not found");
      }
      atlas->GetAlpha(static_cast<int32_t>(i), Vector2{0.5f, 0.5f});
    }
    atlas->Release();
  }

  fuzz::WriteFile(g_folder + "fuzz_tips.xml", data, size);
  std::vector<std::string> tips{"kept"};
  if (!CorvelineApp::ReadTips(g_app->GetBasePackage(), "fuzz_tips.xml", &tips)) {
    fuzz::Check(tips.size() == 1 && tips[0] == "kept", "a refused file changed the tips");
  }
  return 0;
}

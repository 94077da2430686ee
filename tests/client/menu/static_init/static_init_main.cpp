// The process-wide objects of the engine, the menu and the play material,
// checked as main finds them: nothing has run yet but the static
// initialisation. Objects in different files are built in no defined order,
// and none reads another while it is built, so only their values are checked
// here, never their order.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "client/app/item_frame.h"
#include "client/app/store.h"
#include "client/menu/arena_menu.h"
#include "client/menu/inventory.h"
#include "client/menu/menu_globals.h"
#include "client/menu/menu_quests.h"
#include "engine/entity/entity.h"
#include "engine/entity/state_process.h"
#include "engine/entity/ui/scroll_view.h"
#include "engine/platform/files.h"
#include "engine/platform/log.h"
#include "engine/platform/system.h"
#include "engine/render/atlas.h"
#include "engine/render/font.h"
#include "engine/render/opengl.h"
#include "engine/render/particle_system.h"
#include "engine/render/premultiply.h"
#include "engine/render/render_program.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "engine/sound/sound.h"
#include "engine/support/http_request.h"
#include "game/play_material_db.h"

namespace {

int g_failures = 0;

void Expect(bool holds, const std::string& what) {
  if (holds) return;
  fprintf(stderr, "static initialisation: %s\n", what.c_str());
  ++g_failures;
}

void CheckSortModes() {
  const std::vector<std::vector<int32_t>> forge = {
      {2, 1, 5, 0, 7}, {2, 1, 6, 5, 0, 7}, {2, 1, 5, 0, 7}, {4, 1, 0, 7},
      {1, 0, 7},       {1, 0, 7},          {1, 0, 7}};
  for (int filter = 0; filter < InventoryFilter_NUM; ++filter) {
    const std::string at = " of filter " + std::to_string(filter);
    Expect(g_forgeSortModes[filter] == forge[filter], "the forge's sort modes" + at);
    std::vector<int32_t> armory = forge[filter];
    armory.pop_back();
    Expect(g_armorySortModes[filter] == armory,
           "the armory's sort modes are the forge's without Owned" + at);
    for (int32_t mode : g_forgeSortModes[filter]) Expect(mode != 3, "no list holds New" + at);
  }
}

void CheckHints() {
  struct Row {
    const char* apply;
    const char* dismiss;
    const char* image;
    float scale;
    int size;
  };
  const Row rows[MenuOptions::kHints] = {{"Create Account", "Dismiss", "", 1, 64},
                                         {"Show Me", "Dismiss", "", 1, 64},
                                         {"Show Me", "Dismiss", "", 1, 64},
                                         {"Try Now", "Dismiss", "", 1, 64},
                                         {"Practice First", "Play Anyway", "", 1, 64},
                                         {"Yes", "No", "", 1, 64},
                                         {"Continue", "", "common_box", 2, 72},
                                         {"Continue", "", "armory_hint", 1, 52},
                                         {"OK", "", "forge_hint", 1, 60},
                                         {"Continue", "", "customize_hint", 1, 64},
                                         {"OK", "", "", 1, 42},
                                         {"OK", "", "", 1, 48},
                                         {"OK", "", "", 1, 56},
                                         {"OK", "", "", 1, 56}};
  for (int i = 0; i < MenuOptions::kHints; ++i) {
    const MenuOptions::Hint& hint = g_newPlayerHints[i];
    const std::string at = " of hint " + std::to_string(i);
    Expect(std::string(hint.firstButton) == rows[i].apply, "the apply label" + at);
    Expect(std::string(hint.secondButton) == rows[i].dismiss, "the dismiss label" + at);
    Expect(std::string(hint.icon) == rows[i].image, "the image" + at);
    Expect(hint.scale == rows[i].scale, "the image scale" + at);
    Expect(hint.size == rows[i].size, "the text size" + at);
    Expect(hint.text != nullptr && hint.text[0] != '\0', "the text" + at);
  }
  Expect(std::string(g_newPlayerHints[5].text).find("%s") != std::string::npos,
         "the perk hint takes the perk's name");
  Expect(std::string(g_newPlayerHints[0].text).rfind("Create an account using your email", 0) == 0,
         "the first hint's text");
}

void CheckProgram(const RenderProgram& program, const std::string& name,
                  const std::vector<std::string>& defines, const std::string& what) {
  Expect(program.GetName() == name, what + " is program " + name);
  Expect(program.GetOptionalDefines() == defines, what + "'s optional defines in order");
  Expect(program.GetVariantCount() == 0, what + " has compiled nothing");
}

void CheckEngine() {
  // First, before anything below can log.
  Expect(PGetLogText().empty(), "the log text is empty");
  CheckProgram(ItemIconRenderProgram(), "item_icon", {}, "the item icons' program");
  Expect(TextArea::GetDefaultFontFamily() == "Arial", "the default font family is Arial");
  CheckProgram(TextAreaRenderProgram(), "text", {"FULL_COLOR"}, "the text areas' program");
  // The sprites batch runs of plain quads, hence the fourth define; a batch
  // of one texture reads one unit, hence the fifth, one of none reads none,
  // hence the sixth, one of three reads a third unit, and round cut quads
  // (item icons) join batches, hence the last two.
  CheckProgram(SpriteRenderProgram(), "sprite",
               {"TEXTURED", "TRANSFORM_COLOR", "NORMALMAP", "BATCHED", "ONE_TEXTURE",
                "NO_TEXTURE", "THREE_TEXTURES", "ROUND_CUT"},
               "the sprites' program");
  CheckProgram(ParticleRenderProgram(), "particles", {}, "the particles' program");
  CheckProgram(ScrollViewSpriteProgram(), "sprite", {}, "the scroll view's plain program");
  CheckProgram(ScrollViewMaskProgram(), "masked_quad", {}, "the scroll view's masking program");
  Expect(&ScrollViewSpriteProgram() != &SpriteRenderProgram(),
         "the scroll view has its own sprite program");
  Expect(std::string(PGetInstallFolder()).empty(), "the install folder is empty");
  Expect(std::string(PGetUserFolder()).empty(), "the user folder is empty");
  Expect(PGetArgCount() == 0, "the argument list is empty");
  char osName[128] = "unset";
  PGetOSName(osName, sizeof osName);
  Expect(osName[0] == '\0', "the operating-system name is empty");
  Expect(GLExtensionCount() == 0, "the OpenGL extension set is empty");
  Expect(HTTPRequest::ActiveCount() == 0 && HTTPRequest::FinishedCount() == 0,
         "the HTTP active and finished lists are empty");
  Expect(Store::StoreItems().empty(), "the store's item cache is empty");
#if defined(__x86_64__) || defined(__i386__)
  Expect(PremultiplyUsesSSSE3() == (__builtin_cpu_supports("ssse3") != 0),
         "the SSSE3 flag is what the processor reports");
#else
  Expect(!PremultiplyUsesSSSE3(), "no SSSE3 off x86");
#endif
  Expect(Atlas::GetRegisteredCount() == 0, "the atlas registry is empty");
  Expect(Atlas::GetQueuedPageCount() == 0, "the atlas upload queue is empty");
  Expect(Sound::GetCachedCount() == 0, "the sound cache is empty");
  // The type maps are empty until start-up enters what was registered; no
  // file of ours registers a type from a constructor.
  Expect(Entity::GetRegisteredSubclasses().empty(), "no entity type registered yet");
  PSetLogQuiet(true);  // a missing type is logged
  Expect(Entity::CreateSubclass("entity", nullptr) == nullptr, "the entity type map is empty");
  Expect(StateProcess::CreateSubclass("state_process", nullptr) == nullptr,
         "the state-process type map is empty");
  PSetLogQuiet(false);
}

}  // namespace

int main() {
  CheckEngine();

  // The engine's and the play material's objects: empty until used.
  Expect(g_playMaterialDB.decks.empty() && g_playMaterialDB.heroIndex.empty() &&
             g_playMaterialDB.items.empty(),
         "the play material holds nothing");
  Expect(g_fontFaces.empty() && g_glyphPages.empty(), "no font face or glyph page");

  // The menu's.
  CheckSortModes();
  CheckHints();
  for (const DailyQuestSlot& slot : g_dailyQuestSlots) {
    Expect(slot.questID.empty() && slot.givenTime == 0, "the daily-quest slots are empty");
  }
  Expect(g_arenaTickets.empty(), "there are no arena tickets");

  if (g_failures == 0) printf("static initialisation: every object holds its start value\n");
  return g_failures == 0 ? 0 : 1;
}

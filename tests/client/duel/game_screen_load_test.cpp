// The duel screen's description loads with every binding, both player areas
// follow the session's players (swapped when the local player is second),
// and broken data stops the client or sends it back to the menu.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <lua.hpp>
#include <sstream>

#include "client/app/item_frame.h"
#include "client/duel/card_visual.h"
#include "client/duel/effect_icon.h"
#include "engine/entity/entity_state.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "game/deck.h"
#include "game/item.h"
#include "game/play_material_db.h"
#include "tests/client/duel/duel_screen_fixture.h"

namespace duel_test {
namespace {

using GameScreenLoadTest = DuelScreenTest;

// Copies the raw bytes into a string so that find() and failure messages can work on them. The
// bytes are taken as they are, with no decoding.
std::string TextOf(const TextArea* area) {
  const std::vector<unsigned char>& bytes = area->GetTextBytes();
  return std::string(bytes.begin(), bytes.end());
}

// An entity without a current state gives an empty string, so a comparison fails with a readable
// mismatch. The entity itself must not be null.
std::string StateOf(const Entity* entity) {
  EntityState* state = entity->GetCurrentState();
  return state ? state->GetName() : "";
}

// Area 0 is always the local side: with the local player second, it shows
// the session's second player and every session call uses the swapped index.
TEST_F(GameScreenLoadTest, AreasFollowTheLocalPlayersOfTheSession) {
  // Bit 1 of localMask makes the session's first player local and bit 2 the second. Only mask 2
  // swaps the sides: with mask 3 both are local, so area 0 keeps the first player and area 1 is
  // not turned round.
  struct Case {
    int localMask;
    bool localIsSecond;
    bool bothLocal;
    const char* area0Hero;
    const char* area0Name;
    float area1Rotation;
  } cases[] = {
      {1, false, false, "crusader", "Alba", 180.0f},
      {2, true, false, "witch", "Brand", 180.0f},
      {3, false, true, "crusader", "Alba", 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.localMask);
    ScriptedGameSession* session = MakeSession("crusader", "witch", c.localMask);
    // One real item and both spellings of an empty slot. They are set on the session's first
    // player, so with mask 2 they must turn up in area 1.
    session->m_players[0].items[0] = "rusted_blade";
    session->m_players[0].items[1] = "none";
    session->m_players[0].items[2] = "";
    session->m_players[0].perk = "steadfast";
    session->m_players[0].perkLevel = 2;
    // The level is above zero here, so the name "none" alone has to hide the perk.
    session->m_players[1].perk = "none";
    session->m_players[1].perkLevel = 3;
    ASSERT_TRUE(StartDuel(session)) << m_log.Added();
    GameScreen* screen = Screen();
    EXPECT_FALSE(m_log.Contains("Assertion failed"));
    EXPECT_EQ(screen->IsLocalSecond(), c.localIsSecond);
    EXPECT_EQ(screen->AreBothPlayersLocal(), c.bothLocal);
    EXPECT_EQ(screen->ToSessionPlayer(0), c.localIsSecond ? 1 : 0);
    EXPECT_EQ(screen->ToSessionPlayer(1), c.localIsSecond ? 0 : 1);
    // An index that is neither player passes through unchanged, even when the sides are swapped. A
    // plain 1 - index would turn 2 into -1.
    EXPECT_EQ(screen->ToSessionPlayer(2), 2);
    const GameScreen::PlayerArea& area0 = screen->GetPlayer(0);
    const GameScreen::PlayerArea& area1 = screen->GetPlayer(1);
    EXPECT_EQ(area0.deck->id, c.area0Hero);
    EXPECT_TRUE(area0.isLocal);
    EXPECT_EQ(area1.isLocal, c.bothLocal);
    // The cast gives null for a child of another type as well as for a null child, so the next
    // check covers both.
    auto* name = dynamic_cast<TextArea*>(area0.blazon.GetRoot()->FindChild("display_name"));
    ASSERT_NE(name, nullptr);
    EXPECT_NE(TextOf(name).find(c.area0Name), std::string::npos) << TextOf(name);
    // Item "none" and "" are empty slots; the first player's perk shows
    // only where its area is, and "none" hides the other's.
    const GameScreen::PlayerArea& first = c.localIsSecond ? area1 : area0;
    // first and second go by the session's order, area0 and area1 by the side of the screen. With
    // mask 2, first is area1.
    const GameScreen::PlayerArea& second = c.localIsSecond ? area0 : area1;
    ASSERT_NE(first.items[0], nullptr);
    EXPECT_EQ(first.items[0]->id, "rusted_blade");
    EXPECT_EQ(first.items[1], nullptr);
    EXPECT_EQ(first.items[2], nullptr);
    EXPECT_EQ(first.perkIcon.GetPerkId(), "steadfast");
    EXPECT_EQ(second.perkIcon.GetPerkId(), "");
    // Both hands hold seven hidden slots turned for their side.
    for (int p = 0; p < 2; ++p) {
      const GameScreen::PlayerArea& area = screen->GetPlayer(p);
      for (CardVisual* card : area.hand) {
        ASSERT_NE(card, nullptr);
        EXPECT_FALSE(card->IsVisible());
      }
      // Area 0 is upright in every case. Area 1 is at 180 degrees when one player is local and at
      // 0 when both are.
      EXPECT_FLOAT_EQ(area.hand[0]->GetRotation2D(), p == 0 ? 0.0f : c.area1Rotation);
      EXPECT_EQ(area.effectIcons.size(), 10u);
      EXPECT_EQ(area.apGems.size(), 15u);
      EXPECT_EQ(area.turnTimeLimit, 70.0f);
    }
    // The board and the music follow the session's first player.
    EXPECT_EQ(StateOf(screen->GetMusic()), "enabled_crusader");
    // Ends this case's client before the next pass starts its own duel. The screen and the area
    // references taken above must not be used after this.
    m_app.reset();
  }
}

TEST_F(GameScreenLoadTest, TheScreenScriptSeesItsOwnClassOnTopOfTheScenes) {
  ASSERT_TRUE(StartDuel(MakeSession())) << m_log.Added();
  lua_State* L = Screen()->GetLuaState();
  lua_getglobal(L, "g_scene");
  // Without a metatable Lua pushes nothing and returns 0, so the test has to stop here: the stack
  // indexes below count on the metatable being there.
  ASSERT_TRUE(lua_getmetatable(L, -1));
  lua_getfield(L, LUA_REGISTRYINDEX, "corveline.GameScreen");
  // Raw equality asks whether both are the very same table and runs no metamethod.
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  // Drops the registry's table, the metatable and g_scene, leaving the stack as it was.
  lua_pop(L, 3);
  // The scene's own methods still answer through the derived class.
  ASSERT_EQ(luaL_dostring(L, "return g_scene:GetName() == 'game_screen.xml'"), LUA_OK)
      << lua_tostring(L, -1);
  // The chunk's single result is on top of the stack. Had the chunk failed, its error message
  // would be there instead, which the assertion above prints.
  EXPECT_TRUE(lua_toboolean(L, -1));
  lua_pop(L, 1);
}

TEST_F(GameScreenLoadTest, ThePerkMovesTheEffectRowOnlyWhenItIsSet) {
  ScriptedGameSession* session = MakeSession("crusader", "witch", 1);
  session->m_players[0].perk = "steadfast";
  session->m_players[0].perkLevel = 1;
  session->m_players[1].perk = "steadfast";
  // Same perk name, but level 0 counts as not set: the icon's id stays empty and the effect row is
  // not shifted.
  session->m_players[1].perkLevel = 0;
  ASSERT_TRUE(StartDuel(session)) << m_log.Added();
  GameScreen* screen = Screen();
  Entity* board = screen->GetLayer(GameScreen::SceneLayer_Board)->root;
  const float x0 = board->FindChild("align0.p0_perk_icon")->GetPosition().x;
  const float x1 = board->FindChild("align1.p1_perk_icon")->GetPosition().x;
  // Measured from the icon's own place, so the layout may move without breaking the test. With the
  // icon at x = 200 the first effect would be at 325; for the other player it sits exactly at the
  // icon's x.
  EXPECT_FLOAT_EQ(screen->GetPlayer(0).firstEffectAnchor->GetPosition().x, x0 + 125.0f);
  EXPECT_FLOAT_EQ(screen->GetPlayer(1).firstEffectAnchor->GetPosition().x, x1);
  EXPECT_EQ(screen->GetPlayer(1).perkIcon.GetPerkId(), "");
}

TEST_F(GameScreenLoadTest, TheVersusEntryHoldsTheReaderUntilItsAnimationEnds) {
  ScriptedGameSession* session = MakeSession();
  // Has to be set before the duel starts, because the very first checks expect the banner to be
  // showing already.
  session->versusBanner = true;
  ASSERT_TRUE(StartDuel(session)) << m_log.Added();
  GameScreen* screen = Screen();
  EXPECT_TRUE(screen->IsLayerOn(GameScreen::SceneLayer_ModalEvents));
  Entity* anchor = screen->GetPlayer(0).blazon.GetAnchor();
  // While the banner plays, the blazon's anchor hangs under the modal layer's root instead of its
  // group on the board.
  EXPECT_EQ(anchor->GetParent(), screen->GetLayer(GameScreen::SceneLayer_ModalEvents)->root);
  // World position of the group the anchor will return to, used below as the base for its x.
  const Vector3 home = screen->GetLayer(GameScreen::SceneLayer_Board)
                           ->root->FindChild("align0")
                           ->GetLogicalWorldPos({0, 0, 0});
  // The banner's own animation ends the wait; the anchors go home.
  ASSERT_TRUE(RunUntil([&] { return !screen->IsWaitingForFeedback(); })) << m_log.Added();
  EXPECT_EQ(anchor->GetParent()->GetName(), "align0");
  // Back at its own place in the group, where the slide ended.
  Frame();
  const Vector3 at = anchor->GetLogicalWorldPos({0, 0, 0});
  // The x is checked relative to the group and the y as a fixed world value, each within one unit.
  // With home.x at 100, anything from 139 to 141 passes.
  EXPECT_NEAR(at.x, home.x + 40.0f, 1.0f);
  EXPECT_NEAR(at.y, 1200.0f, 1.0f);
  EXPECT_TRUE(screen->GetLayer(GameScreen::SceneLayer_ModalEvents)
                  ->root->FindChild("continue_button")
                  ->IsVisible());
}

// A folder package with the screen's files, of which the test may drop or
// change some.
class BrokenPackageTest : public DuelScreenTest {
 protected:
  // Writes a folder under the install path. Files whose names begin with skip are left out, and a
  // non-empty description replaces game_screen.xml. An empty string turns either option off.
  void WritePackage(const std::string& name, const std::string& skip,
                    const std::string& description) {
    namespace fs = std::filesystem;
    const std::string folder = m_install + name + "/";
    fs::create_directories(folder);
    // Both directories end up flat in one folder, without their subdirectories. If a name occurs
    // in both, the art directory's file wins, as it is copied last.
    for (const char* source : {PELLUX_CLIENT_SOURCE, PELLUX_CLIENT_ART}) {
      for (const auto& entry : fs::directory_iterator(source)) {
        if (!entry.is_regular_file()) continue;
        const std::string file = entry.path().filename().string();
        // rfind at position 0 is a prefix test. An empty prefix matches every name, so without the
        // second condition an empty skip would leave the package with no copied files.
        if (file.rfind(skip, 0) == 0 && !skip.empty()) continue;
        fs::copy_file(entry.path(), folder + file, fs::copy_options::overwrite_existing);
      }
    }
    if (!description.empty()) {
      // Comes after the copying, so it overwrites the copied description. The temporary stream
      // closes at the end of the statement, so the file is complete when the method returns.
      std::ofstream(folder + "game_screen.xml", std::ios::binary) << description;
    }
  }
  // Returns the source description whole, as the text for the cases to edit. A file that cannot be
  // opened gives an empty string.
  static std::string Description() {
    std::ifstream in(std::string(PELLUX_CLIENT_SOURCE) + "/game_screen.xml", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(BrokenPackageTest, AHeroWithoutItsCardAtlasFailsTheLoadAndReturnsToTheMenu) {
  WritePackage("duel.pak", "crusader_cards", "");
  StartApp();
  ReachFirstScreen();
  // Must be in place before StartGame, so that the duel is built from the package that lacks the
  // atlas.
  m_app->makeDuel = [](GameSession* session) {
    return new GameScreen(session, "duel.pak", "game_screen.xml");
  };
  m_app->StartGame(MakeSession("crusader", "witch", 1));
  // The test delivers the end of the fade itself instead of waiting for the fader.
  m_app->ProcessMessage("fade_out_done", "", "fader");
  // Both conditions matter: the loading screen has to be gone and the menu has to be the current
  // scene again.
  ASSERT_TRUE(RunUntil([&] {
    return m_app->GetLoadingScreen() == nullptr && m_app->GetScene() == m_app->GetMenuScreen();
  })) << m_log.Added();
  EXPECT_TRUE(m_log.Contains("Cannot load cards atlas for deck 'crusader'.")) << m_log.Added();
  EXPECT_EQ(m_app->GetGameScreen(), nullptr);
  EXPECT_TRUE(m_app->stops.empty());
}

TEST_F(BrokenPackageTest, AnUnknownHeroFailsTheLoadSayingTheClientNeedsAnUpdate) {
  StartApp();
  ReachFirstScreen();
  // No package is written for this test; the data is whole and only the hero's name is unknown.
  m_app->realDuel = true;
  m_app->StartGame(MakeSession("crusader", "necromancer", 1));
  m_app->ProcessMessage("fade_out_done", "", "fader");
  ASSERT_TRUE(RunUntil([&] {
    return m_app->GetLoadingScreen() == nullptr && m_app->GetScene() == m_app->GetMenuScreen();
  })) << m_log.Added();
  EXPECT_TRUE(m_log.Contains("Unknown hero 'necromancer'")) << m_log.Added();
  EXPECT_TRUE(m_log.Contains("needs an update")) << m_log.Added();
}

// edit receives the source description and returns the broken one. death is a regular expression
// looked for in the dying process's error output, and name becomes the test's suffix.
struct BrokenCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  std::string (*edit)(std::string);
  const char* death;
};

// Builds a scene of empty layers and nothing else: Layers(2) holds just layer0 and layer1. Such a
// description can only serve to test the layer count.
std::string Layers(int count) {
  std::string description = "<scene>";
  for (int i = 0; i < count; ++i) {
    description += "<layer type=\"2d\" name=\"layer" + std::to_string(i) + "\"/>";
  }
  return description + "</scene>";
}

class BrokenDescriptionTest : public BrokenPackageTest,
                              public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenDescriptionTest, StopsNamingWhatIsWrong) {
  // In this style the child process runs the test again from its start, so the package is written
  // a second time. That works because existing folders and files are accepted and overwritten.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const BrokenCase& c = GetParam();
  WritePackage("broken.pak", "", c.edit(Description()));
  // The whole client is started inside the statement, so it lives in the child process only. The
  // last RunUntil has a condition that never holds: it keeps the client running until it dies, and
  // if it returns instead, the test fails.
  EXPECT_DEATH(
      {
        StartApp();
        ReachFirstScreen();
        m_app->makeDuel = [](GameSession* session) {
          return new GameScreen(session, "broken.pak", "game_screen.xml");
        };
        m_app->StartGame(MakeSession());
        m_app->ProcessMessage("fade_out_done", "", "fader");
        RunUntil([] { return false; });
      },
      c.death);
}

// Ten and twelve layers try the count from both sides, so a check for a minimum alone would not
// pass. The parentheses in the pattern are escaped because it is a regular expression.
INSTANTIATE_TEST_SUITE_P(
    Data, BrokenDescriptionTest,
    ::testing::Values(BrokenCase{"TenLayers", [](std::string) { return Layers(10); },
                                 "m_layers.size\\(\\) == SceneLayer_NUM"},
                      BrokenCase{"TwelveLayers", [](std::string) { return Layers(12); },
                                 "m_layers.size\\(\\) == SceneLayer_NUM"},
                      BrokenCase{"NoTurnTimerWheel",
                                 [](std::string text) {
                                   const std::string from = "name=\"timer_wheel\"";
                                   // Renames the first match only, leaving the element in place
                                   // under a name the screen does not look for. If the text is not
                                   // found, replace throws, so the attribute must stay spelled
                                   // this way in the description.
                                   text.replace(text.find(from), from.size(), "name=\"wheel\"");
                                   return text;
                                 },
                                 "m_timerWheel"},
                      BrokenCase{"NoMulliganBanner",
                                 [](std::string text) {
                                   const std::string from = "name=\"mulligan_banner\"";
                                   // Same method as for the timer wheel: the element stays, and
                                   // only the name it is bound by is gone.
                                   text.replace(text.find(from), from.size(), "name=\"banner\"");
                                   return text;
                                 },
                                 "m_mulliganBanner"}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace duel_test

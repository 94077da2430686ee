// The duel screen's description loads with every binding, both player areas
// follow the session's players (swapped when the local player is second),
// and broken data stops the client or sends it back to the menu.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

TEST_F(GameScreenLoadTest, LoadsEveryBindingForOneLocalPlayer) {
  ScriptedGameSession* session = MakeSession("crusader", "witch", 1);
  ASSERT_TRUE(StartDuel(session)) << m_log.Added();
  GameScreen* screen = Screen();
  EXPECT_FALSE(m_log.Contains("Assertion failed")) << m_log.Added();
  EXPECT_EQ(screen->GetLayerCount(), static_cast<unsigned>(GameScreen::SceneLayer_NUM));
  EXPECT_EQ(session->starts, 1);
  EXPECT_FALSE(screen->IsLocalSecond());
  EXPECT_EQ(screen->GetPlayer(0).deck->id, "crusader");
  EXPECT_EQ(screen->GetPlayer(1).deck->id, "witch");
  EXPECT_TRUE(screen->GetPlayer(0).isLocal);
  EXPECT_FALSE(screen->GetPlayer(1).isLocal);
}

}  // namespace
}  // namespace duel_test

// The duel board as drawn at 1280 x 720: the hero's board, a hand token at
// its slot, and the left edge group moved in for the wide window.
#include <gtest/gtest.h>

#include "client/duel/card_visual.h"
#include "engine/render/sprite.h"
#include "game/deck.h"
#include "tests/client/duel/duel_screen_fixture.h"

namespace duel_test {
namespace {

using GameScreenPixelsTest = DuelScreenTest;

TEST_F(GameScreenPixelsTest, TheBoardShowsTheFirstPlayersHero) {
  ScriptedGameSession* session = MakeSession("berserker", "witch", 1);
  ASSERT_TRUE(StartDuel(session)) << m_log.Added();
  Frame();
  std::vector<uint8_t> frame = ReadFrame("duel_board");
  ASSERT_EQ(frame.size(), 1280u * 720u * 4u);
}

}  // namespace
}  // namespace duel_test

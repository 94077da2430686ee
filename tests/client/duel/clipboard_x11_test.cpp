// The combat log's copy reaches the desktop's clipboard: the duel runs on a
// real X display (Xvfb) and the text is read back through SDL, as another
// program would paste it. It runs alone, as its own CTest entry under
// xvfb-run, because the other tests' window lives on SDL's offscreen driver,
// which keeps the clipboard to itself.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "client/duel/game_screen.h"
#include "game/card.h"
#include "game/deck.h"
#include "tests/client/duel/hand_log_fixture.h"

namespace duel_test {
namespace {

class ClipboardUnderX11Test : public HandLogTest {};

TEST_F(ClipboardUnderX11Test, CopyAllPutsTheLogOnTheDesktopClipboard) {
  if (getenv("PELLUX_X11_CLIPBOARD") == nullptr) {
    GTEST_SKIP() << "runs on its own under xvfb-run (CTest entry DuelClipboardUnderXvfb)";
  }
  ASSERT_NE(getenv("DISPLAY"), nullptr) << "no X display";
  setenv("SDL_VIDEODRIVER", "x11", 1);
  OpenDuel();
  ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11");

  GameScreen::LogEntryDesc turn;
  turn.type = GameScreen::LogEntryType_StartTurn;
  turn.player = 0;
  turn.turn = 1;
  Screen()->AppendLogEntry(turn);
  const Card* card = &Area(0).deck->cards[0];
  Screen()->AddSpentToken(0, card, Area(0).cardsAtlas, "", 2, 0);
  GameScreen::LogEntryDesc end;
  end.type = GameScreen::LogEntryType_EndTurn;
  end.player = 0;
  Screen()->AppendLogEntry(end);

  SDL_SetClipboardText("stale");
  Post("log_copy_all");
  char* text = SDL_GetClipboardText();
  ASSERT_NE(text, nullptr);
  const std::string pasted = text;
  SDL_free(text);
  EXPECT_EQ(pasted,
            "START TURN 1 - Alba\nPlaying token: " + card->name + ".\nTURN 1 ENDED - Alba.\n\n");
}

}  // namespace
}  // namespace duel_test

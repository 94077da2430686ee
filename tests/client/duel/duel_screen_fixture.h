// The duel screen in the client application over the built packages, on a
// scripted session: the switch from the first screen to the duel, frames,
// and interface events posted as the description's widgets post them.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "client/duel/game_screen.h"
#include "engine/render/sprite.h"
#include "tests/client/app/screens/app_fixture.h"
#include "tests/client/duel/scripted_game_session.h"

namespace duel_test {

// Where a sprite's box lies in window pixels: (left, top, right, bottom).
inline Vector4 WindowBox(Sprite* sprite) {
  const Matrix3x4& world = sprite->GetWorldMatrix(true);
  const Vector3 a = world.TransformPoint({0.0f, 0.0f, 0.0f});
  const Vector3 b = world.TransformPoint({sprite->GetSize().x, sprite->GetSize().y, 0.0f});
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

class DuelScreenTest : public client_test::ClientAppTest {
 protected:
  // A session of these heroes, local mask and options; owned by the screen
  // once StartDuel has run.
  ScriptedGameSession* MakeSession(const std::string& hero0 = "crusader",
                                   const std::string& hero1 = "witch", int localMask = 1);
  // Starts the application, reaches the first screen and switches to the
  // duel of `session`; true once the duel screen runs (its fade-in over).
  bool StartDuel(ScriptedGameSession* session);
  GameScreen* Screen() const { return dynamic_cast<GameScreen*>(m_app->GetGameScreen()); }
  // Posts an interface event to the screen and delivers it in a frame.
  void Post(const char* name, const char* sender = "", const char* args = "");
  // A SyncHand of `cards` own cards 1..n (the second playable), health
  // 40 of 50, 3 action points and the shield raised or not.
  static FeedbackBuilder SyncHand(int player, int cards, bool shield = false) {
    FeedbackBuilder message(GameMessage_SyncHand, player);
    for (int i = 0; i < GameScreen::PlayerValue_NUM; ++i) {
      const int value = i == GameScreen::PlayerValue_Health         ? 40
                        : i == GameScreen::PlayerValue_HealthMax    ? 50
                        : i == GameScreen::PlayerValue_ActionPoints ? 3
                        : i == GameScreen::PlayerValue_ShieldActive ? (shield ? 1 : 0)
                                                                    : 0;
      message.U16(value);
    }
    for (int i = 0; i < 4; ++i) message.U8(1).U8(100).U8(2).U16(6).U8(0);
    message.U8(cards).U8(20);
    for (int i = 0; i < cards; ++i) message.HandCard(1, i + 1, i == 1 ? 1 : 0, 1);
    return message;
  }
  // Runs frames until the session has no message left and the screen waits
  // for no animation (false after 10 s).
  bool DrainMessages();

  ScriptedGameSession* m_session = nullptr;
  // Options StartDuel hands to the application ("NoSteam=0" with m_steam).
  std::vector<std::string> m_appOptions;
};

}  // namespace duel_test

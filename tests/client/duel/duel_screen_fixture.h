// The duel screen in the client application over the built packages, on a
// scripted session: the switch from the first screen to the duel, frames,
// and interface events posted as the description's widgets post them.
#pragma once

#include <string>
#include <vector>

#include "client/duel/game_screen.h"
#include "tests/client/app/screens/app_fixture.h"
#include "tests/client/duel/scripted_game_session.h"

namespace duel_test {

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
  // The window point at the middle of a sprite, as the player sees it, and
  // a click there through the window's input (two frames each way).
  static Vector3 CentreOf(Sprite* sprite);
  void ClickAt(const Vector3& at);
  // Runs frames until the session has no message left and the screen waits
  // for no animation (false after 10 s).
  bool DrainMessages();

  ScriptedGameSession* m_session = nullptr;
  // Options StartDuel hands to the application ("NoSteam=0" with m_steam).
  std::vector<std::string> m_appOptions;
};

}  // namespace duel_test

/*
 * Takes the client from launch to a duel on a scripted session, then posts events and steps frames
 * until it settles. StartDuel gives up once loading ends without a loaded duel screen.
 */
#include "tests/client/duel/duel_screen_fixture.h"

#include "client/app/loading_screen.h"
#include "engine/render/sprite.h"

namespace duel_test {

ScriptedGameSession* DuelScreenTest::MakeSession(const std::string& hero0, const std::string& hero1,
                                                 int localMask) {
  m_session = new ScriptedGameSession(hero0, hero1, localMask);
  return m_session;
}

bool DuelScreenTest::StartDuel(ScriptedGameSession* session) {
  StartApp(m_appOptions);
  ReachFirstScreen();
  m_app->realDuel = true;
  m_app->StartGame(session);
  m_app->ProcessMessage("fade_out_done", "", "fader");
  if (!RunUntil([&] { return m_app->GetLoadingScreen() == nullptr; })) return false;
  GameScreen* screen = Screen();
  if (!screen || screen->GetLoadState() != Scene::LoadState_Loaded) return false;
  return RunUntil([&] { return !screen->IsLayerOn(GameScreen::SceneLayer_Fader); });
}

void DuelScreenTest::Post(const char* name, const char* sender, const char* args) {
  Screen()->EnqueueMessage("SCENE", name, args, sender);
  Frame();
}

bool DuelScreenTest::DrainMessages() {
  // An empty queue is not enough, since the screen may still be waiting on the last message.
  // MakeSession must run first, as it alone sets m_session.
  return RunUntil([&] { return m_session->Pending() == 0 && !Screen()->IsWaitingForFeedback(); });
}

}  // namespace duel_test

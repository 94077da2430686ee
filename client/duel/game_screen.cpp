// The duel screen's construction, loading, player set-up and layout.
#include "client/duel/game_screen.h"

#include <cstdarg>
#include <cstdio>

#include "client/sessions/game_session.h"
#include "engine/platform/log.h"

GameScreen::GameScreen(GameSession* session) : m_session(session) {
  m_emoteRandom.SeedRandom();
  const bool ok = StartLoading("client.pak", "game_screen.xml");
  PCHECK(ok);
}

// STUB: the rest is built next.
GameScreen::~GameScreen() { delete m_session; }
void GameScreen::OnKeyUp(int32_t key) { Scene::OnKeyUp(key); }
void GameScreen::OnBack() {}
void GameScreen::UpdateLogicalSpace() { Scene::UpdateLogicalSpace(); }
bool GameScreen::LoadFromXML(XMLNode* element) { return Scene::LoadFromXML(element); }
void GameScreen::Start() { Scene::Start(); }
const char* GameScreen::RegisterScriptClass(lua_State* luaState) {
  return Scene::RegisterScriptClass(luaState);
}
bool GameScreen::InitPlayer(unsigned, bool, const Vector2&) { return false; }
int GameScreen::ToSessionPlayer(int screenIndex) const {
  if (m_localIsSecond && (screenIndex == 0 || screenIndex == 1)) return 1 - screenIndex;
  return screenIndex;
}
float GameScreen::GetCardRotation(int screenIndex) const {
  if (m_bothPlayersLocal) return 0.0f;
  return screenIndex == 1 ? 180.0f : 0.0f;
}
void GameScreen::BindTokenEntities(SpentToken&, Entity*) {}
void GameScreen::AddLogTurnBlock(Entity*) {}
void GameScreen::SetLogTurnBlockHeight(float) {}
void GameScreen::ShowLog() {}
void GameScreen::OnAppActivated() {}
void GameScreen::UpdateGameMusic() {}
CardVisual* GameScreen::FindEntityInLayers(const char*) { return nullptr; }
void GameScreen::LayoutEffectRow(PlayerArea&) {}
EffectIcon* GameScreen::FindEffectIcon(uint32_t, int*) { return nullptr; }
void GameScreen::StartAnimDelay(float, const char*) {}
bool GameScreen::IsMaleHero(const std::string&, int) { return true; }
int GameScreen::FormatBounded(char* buffer, size_t size, const char* format, ...) {
  if (size == 0) return 0;
  va_list args;
  va_start(args, format);
  int result = vsnprintf(buffer, size, format, args);
  va_end(args);
  buffer[size - 1] = '\0';
  return result;
}
void GameScreen::SplitString(const std::string&, std::vector<std::string>& out, char) {
  out.clear();
}

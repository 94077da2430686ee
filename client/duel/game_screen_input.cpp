// The duel screen's interface events.
#include "client/duel/game_screen.h"

// STUB: built next.
void GameScreen::ProcessMessage(const char* name, const char* args, const char* sender) {
  Scene::ProcessMessage(name, args, sender);
}
void GameScreen::ProcessCardPressed(CardVisual*) {}
void GameScreen::ProcessCardPlayed(CardVisual*) {}
void GameScreen::ShowCardChoice(CardVisual*) {}
void GameScreen::CloseCardChoice(bool) {}
void GameScreen::ProcessItemPressed(const char*) {}
void GameScreen::ShowItemQueued(const char*) {}
void GameScreen::AcceptHand() {}
void GameScreen::EndTurn(bool) {}
void GameScreen::SpendActionPoints(int, int) {}
void GameScreen::ShowBugReport(bool) {}
void GameScreen::CloseOptions() {}
bool GameScreen::ReplayStep() { return false; }
void GameScreen::ShowTapEffect() {}
void GameScreen::ProcessCardArrived(CardVisual*) {}
void GameScreen::SetEffectShown(const char*, bool) {}
void GameScreen::HideEmoteChoices() {}
void GameScreen::AutoPlayStep() {}
void GameScreen::LeaveDuel(bool) {}

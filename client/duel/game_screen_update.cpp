// The duel screen's frame step.
#include "client/duel/game_screen.h"

// STUB: built next.
void GameScreen::Update(float seconds) { Scene::Update(seconds); }
void GameScreen::UpdateTimers(float) {}
void GameScreen::ShowReconnectPopup() {}
void GameScreen::FinishReconnect() {}

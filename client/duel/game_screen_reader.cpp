// The duel screen's feedback reader: one checked message a frame.
#include "client/duel/game_screen.h"

// STUB: built next.
void GameScreen::ReadGameMessage() {}
FeedbackReadContext GameScreen::ReadContext() const { return {}; }
bool GameScreen::DispatchMessage(const FeedbackMessage&) { return false; }

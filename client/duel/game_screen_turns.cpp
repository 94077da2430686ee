// The duel screen's turns: start and end of a turn, action-point gems.
#include "client/duel/game_screen.h"

// STUB: built next.
void GameScreen::ProcessStartTurn(int, const StartTurnPayload&) {}
void GameScreen::ProcessEndTurn(int, const EndTurnPayload&) {}
void GameScreen::UpdateActionPoints(int) {}
void GameScreen::StraightenPlayerArea(int) {}

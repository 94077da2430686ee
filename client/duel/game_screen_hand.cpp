// The duel screen's hands: the opening hand and mulligan, hand sync, reveal,
// card choice and the opponent's mulligan marks.
#include "client/duel/game_screen.h"

// STUB until the hand handlers are built: these keep the screen linking.
void GameScreen::ProcessOpeningHand(int, const OpeningHandPayload&) {}
void GameScreen::ProcessHandReplaced(int, const HandReplacedPayload&) {}
void GameScreen::ProcessSyncHand(int, const SyncHandPayload&) {}
void GameScreen::ProcessRevealHand(int, const RevealHandPayload&) {}
void GameScreen::ProcessCardChoice(int, const CardChoicePayload&) {}
void GameScreen::ProcessMulliganMark(int, const MulliganMarkPayload&) {}
void GameScreen::RefreshHandCards(int, const std::vector<HandCardRecord>&) {}
bool GameScreen::HandFacesShown(int) const { return false; }
void GameScreen::ShowMulligan(int) {}
void GameScreen::ResetHandCards() {}
CardVisual* GameScreen::FindHandCard(int, int) { return nullptr; }

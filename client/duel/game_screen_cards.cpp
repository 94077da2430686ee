// The duel screen's single cards: drawn, played, hidden, sent back to the
// deck, put into a deck and copied into a hand.
#include "client/duel/game_screen.h"

// STUB until the card handlers are built: these keep the screen linking.
void GameScreen::ProcessDrawCard(int, const DrawCardPayload&) {}
void GameScreen::ProcessPlayCard(int, const PlayCardPayload&) {}
void GameScreen::ProcessHideCard(int, const HandSlotPayload&) {}
void GameScreen::ProcessReturnCardToDeck(int, const HandSlotPayload&) {}
void GameScreen::ProcessMoveCardInDeck(int, const DeckCardPayload&) {}
void GameScreen::ProcessCopyCard(int, const DeckCardPayload&) {}
CardVisual* GameScreen::RemoveHandCard(int, int) { return nullptr; }

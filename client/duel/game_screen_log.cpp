// The combat log and the spent-token pile of the duel screen.
#include "client/duel/game_screen.h"

// STUB until the combat log is built: these keep the screen linking.
void GameScreen::ProcessLogValue(int, const LogValuePayload&) {}
void GameScreen::ProcessLogEntry(int, const LogEntryPayload&) {}
void GameScreen::AppendLogEntry(const LogEntryDesc&) {}
void GameScreen::AddSpentToken(int, const Card*, Atlas*, const std::string&, int, int) {}
void GameScreen::CopySpentToken(SpentToken&, const SpentToken&, bool) {}

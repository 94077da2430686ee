// The action log: the compact record of a local duel from which a replay
// rebuilds it (Game::writeLog, Game::initFromLog, Game::replayNextAction).
//
// A duel is decided by its seed, the two loadouts and the player actions,
// so that is all the log holds. Little-endian:
//
//   u32   format version (kActionLogFormatVersion; older versions read alike)
//   u32   play material data version of the duel
//   u64   match seed
//   u32   sequence word, low; u32 sequence word, high
//   u8    game mode
//   per player (1, then 2):
//     u16 length + bytes   loadout text (PlayerConfig::toString)
//     block                account statistics (serializeAccountStats)
//   action records, each:
//     u8    player index (0 or 1)
//     u16   turn number
//     u8    type: 0 accept cards, 1 play card, 2 use item, 3 end turn
//     type 0:      u8 reject mask
//     types 1, 2:  u16 length + bytes of the card or item name, u8 slot
//                  (from 0), u8 argument
//     type 3:      nothing
//   u8    0xFF, the end marker (a reader also stops at the end of the data)
//
// The text form that game logs and bug reports carry: a header line such as
// "--- AI GAME LOG ---", the log in standard base64 on one line, and
// "---END GAME LOG---", each line ended by "\n".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "game/byte_io.h"

constexpr uint32_t kActionLogFormatVersion = 2017022101;
constexpr uint8_t kActionLogEndMarker = 0xFF;

enum GameActionType : uint8_t {
  GameAction_AcceptCards = 0,
  GameAction_PlayCard = 1,
  GameAction_UseItem = 2,
  GameAction_EndTurn = 3,
};

// One recorded action. Slot and argument are 0 where the record has none;
// accepting cards keeps its reject mask as the argument.
struct GameAction {
  uint8_t player = 0;
  uint16_t turn = 0;
  uint8_t type = GameAction_EndTurn;
  std::string name;
  uint8_t slot = 0;
  uint8_t argument = 0;

  bool operator==(const GameAction&) const = default;
};

inline constexpr const char kAiGameLogHeader[] = "--- AI GAME LOG ---";
inline constexpr const char kTavernGameLogHeader[] = "--- TAVERN GAME LOG ---";
inline constexpr const char kGameLogFooter[] = "---END GAME LOG---";

// `headerLine`, "\n", the log in base64, "\n", kGameLogFooter, "\n".
std::string FormatGameLogText(const char* headerLine, const ByteList& actionLog);

// The action log held by a log file's contents: a file that begins with "-"
// is the text form (its second line decoded from base64; lines may end in
// "\n" or "\r\n", and the last may have no end), any other is the binary log
// itself. False after an error line.
bool ReadGameLogFile(const uint8_t* data, size_t size, ByteList* actionLog);

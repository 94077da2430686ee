// A player's loadout for one duel, and the account statistics that the rules
// scripts consult.
//
// A loadout travels as this record, as a one-line key=value text (the action
// log, the matchmaker's requests, the game server's start packet, test-game
// options) and, for its statistics, as a binary block (the action log).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/byte_io.h"

class JsonValue;

struct AccountStat {
  enum Type : uint32_t {
    Type_Bool = 0,
    Type_Int = 1,
    Type_String = 2,
  };

  std::string name;
  uint32_t type = Type_Bool;
  // Only the value of the type means anything.
  bool boolValue = false;
  int32_t intValue = 0;
  std::string stringValue;
};

class PlayerConfig {
 public:
  static constexpr int kItemSlots = 4;

  std::string hero;               // hero (deck) id
  std::string items[kItemSlots];  // main hand, off hand, trinket 1, trinket 2; "" or "none" = empty
  std::string perk;               // "" or "none" = no perk
  std::string cosmetic;
  std::vector<AccountStat> accountStats;
  int32_t healthMaxOverride = 0;  // replaces the hero's maximum health when above 0
  uint32_t portraitIndex = 0;

  // "hero=h item0=a item1=b item2=c item3=d perk=p cosmetic=c portraitIndex=3"
  // and " healthMaxOverride=n" when the override is set. The statistics are
  // not part of the text.
  std::string toString() const;

  // Reads pairs separated by exactly one blank into the fields; keys that the
  // text does not name keep their values. False (with an error line) for an
  // unknown key, and when the hero or the main hand is empty afterwards.
  bool loadFromString(std::string_view text);
};

// The statistics block, little-endian:
//   u16 count, then per statistic:
//     u16 name length, name bytes
//     u8 type (0 bool, 1 int, 2 string)
//     value: bool u8 (non-zero is true); int i32; string u16 length, bytes
//
// The writers append to `out`; on failure whatever was appended before the
// fault stays. The readers move (data, size) past what they read.
bool serializeAccountStats(ByteList& out, const std::vector<AccountStat>& stats);
bool serializeOneStat(ByteList& out, const AccountStat& stat);
bool deserializeAccountStats(std::vector<AccountStat>& stats, const uint8_t*& data, size_t& size);
bool deserializeOneStat(AccountStat& stat, const uint8_t*& data, size_t& size);

// A statistics block made of the members of a JSON object, in key order:
// bools as bools, numbers as 32-bit integers, strings as strings.
bool serializeJsonStats(ByteList& out, const JsonValue& json);
bool serializeOneJsonStat(ByteList& out, std::string_view name, const JsonValue& value);

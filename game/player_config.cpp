#include "game/player_config.h"

#include <limits>

#include "engine/platform/log.h"
#include "engine/support/json.h"

namespace {

// The leading decimal digits of a value; none gives 0. Saturates at `most`
// instead of wrapping, so a long digit run cannot turn into a small number.
uint64_t LeadingDigits(std::string_view value, uint64_t most) {
  uint64_t result = 0;
  for (char c : value) {
    if (!IsDigit(c)) break;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (result > (most - digit) / 10) return most;
    result = result * 10 + digit;
  }
  return result;
}

int Length(std::string_view text) { return static_cast<int>(text.size()); }

bool AppendStatName(ByteList& out, std::string_view name) {
  if (AppendText16(out, name)) return true;
  const std::string_view start = name.substr(0, 64);
  PLOG_ERROR("Cannot serialize stat '%.*s...': its name has %zu bytes, at most %zu fit.",
             Length(start), start.data(), name.size(), kMaxText16Length);
  return false;
}

bool AppendStatText(ByteList& out, std::string_view name, std::string_view text) {
  if (AppendText16(out, text)) return true;
  PLOG_ERROR("Cannot serialize stat '%.*s': its text has %zu bytes, at most %zu fit.", Length(name),
             name.data(), text.size(), kMaxText16Length);
  return false;
}

}  // namespace

std::string PlayerConfig::toString() const {
  std::string text;
  text.reserve(128);
  text += "hero=";
  text += hero;
  for (int slot = 0; slot < kItemSlots; ++slot) {
    text += " item";
    text += static_cast<char>('0' + slot);
    text += '=';
    text += items[slot];
  }
  text += " perk=";
  text += perk;
  text += " cosmetic=";
  text += cosmetic;
  text += " portraitIndex=";
  text += std::to_string(portraitIndex);
  if (healthMaxOverride > 0) {
    text += " healthMaxOverride=";
    text += std::to_string(healthMaxOverride);
  }
  return text;
}

bool PlayerConfig::loadFromString(std::string_view text) {
  size_t position = 0;
  for (;;) {
    const size_t equals = text.find('=', position);
    if (equals == std::string_view::npos) break;
    const std::string_view key = text.substr(position, equals - position);
    const size_t space = text.find(' ', equals + 1);
    const size_t valueEnd = space == std::string_view::npos ? text.size() : space;
    const std::string_view value = text.substr(equals + 1, valueEnd - equals - 1);

    if (key == "hero") {
      hero = value;
    } else if (key == "perk") {
      perk = value;
    } else if (key == "cosmetic") {
      cosmetic = value;
    } else if (key == "portraitIndex") {
      portraitIndex =
          static_cast<uint32_t>(LeadingDigits(value, std::numeric_limits<uint32_t>::max()));
    } else if (key == "healthMaxOverride") {
      healthMaxOverride =
          static_cast<int32_t>(LeadingDigits(value, std::numeric_limits<int32_t>::max()));
    } else if (key.size() == 5 && key.substr(0, 4) == "item") {
      const char last = key[4];
      if (last < '0' || last > '3') {
        PLOG_ERROR("Invalid item key '%.*s' in player configuration.", Length(key), key.data());
        return false;
      }
      items[last - '0'] = value;
    } else {
      PLOG_ERROR("Invalid key '%.*s' in player configuration.", Length(key), key.data());
      return false;
    }

    if (space == std::string_view::npos) break;
    position = space + 1;
    if (position >= text.size()) break;
  }

  if (hero.empty()) {
    PLOG_ERROR("Invalid player configuration: empty hero ID.");
    return false;
  }
  if (items[0].empty()) {
    PLOG_ERROR("Invalid player configuration: empty main hand slot.");
    return false;
  }
  return true;
}

bool serializeAccountStats(ByteList& out, const std::vector<AccountStat>& stats) {
  // The count field has 16 bits; a cut count would leave statistics that the
  // reader takes for whatever follows the block.
  if (stats.size() > 0xFFFF) {
    PLOG_ERROR("Cannot serialize %zu account stats: at most %u fit in a block.", stats.size(),
               0xFFFFu);
    return false;
  }
  out.reserve(out.size() + 2 + 20 * stats.size());
  AppendU16(out, static_cast<uint16_t>(stats.size()));
  for (const AccountStat& stat : stats) {
    if (!serializeOneStat(out, stat)) return false;
  }
  return true;
}

bool serializeOneStat(ByteList& out, const AccountStat& stat) {
  if (!AppendStatName(out, stat.name)) return false;
  AppendU8(out, static_cast<uint8_t>(stat.type));
  switch (stat.type) {
    case AccountStat::Type_Bool:
      AppendU8(out, stat.boolValue ? 1 : 0);
      return true;
    case AccountStat::Type_Int:
      AppendU32(out, static_cast<uint32_t>(stat.intValue));
      return true;
    case AccountStat::Type_String:
      return AppendStatText(out, stat.name, stat.stringValue);
    default:
      PLOG_ERROR("Invalid value type %d for stat '%s'.", static_cast<int>(stat.type),
                 stat.name.c_str());
      return false;
  }
}

bool deserializeAccountStats(std::vector<AccountStat>& stats, const uint8_t*& data, size_t& size) {
  uint16_t count = 0;
  if (!ReadU16(data, size, &count)) {
    PLOG_ERROR("Cannot read number of account stats.");
    return false;
  }
  // The count comes from outside: the list grows with what was actually read
  // (a statistic takes at least 4 bytes) rather than by the announced count.
  stats.clear();
  stats.reserve(count < size / 4 ? count : size / 4);
  for (uint32_t index = 0; index < count; ++index) {
    stats.emplace_back();
    if (!deserializeOneStat(stats.back(), data, size)) {
      PLOG_ERROR("Cannot read stat %u.", index);
      return false;
    }
  }
  return true;
}

bool deserializeOneStat(AccountStat& stat, const uint8_t*& data, size_t& size) {
  AccountStat read;
  uint8_t type = 0;
  if (!ReadText16(data, size, &read.name) || !ReadU8(data, size, &type)) return false;
  read.type = type;
  switch (type) {
    case AccountStat::Type_Bool: {
      uint8_t value = 0;
      if (!ReadU8(data, size, &value)) return false;
      read.boolValue = value != 0;
      break;
    }
    case AccountStat::Type_Int: {
      uint32_t value = 0;
      if (!ReadU32(data, size, &value)) return false;
      read.intValue = static_cast<int32_t>(value);
      break;
    }
    case AccountStat::Type_String:
      if (!ReadText16(data, size, &read.stringValue)) return false;
      break;
    default:
      return false;
  }
  stat = std::move(read);
  return true;
}

bool serializeJsonStats(ByteList& out, const JsonValue& json) {
  if (json.type() != JsonValue::Type_Object) {
    PLOG_ERROR("Cannot serialize stats from JSON object type '%d'.", static_cast<int>(json.type()));
    return false;
  }
  const JsonObject& members = json.members();
  if (members.size() > 0xFFFF) {
    PLOG_ERROR("Cannot serialize %zu account stats: at most %u fit in a block.", members.size(),
               0xFFFFu);
    return false;
  }
  out.reserve(out.size() + 2 + 20 * members.size());
  AppendU16(out, static_cast<uint16_t>(members.size()));
  for (const auto& [name, value] : members) {
    if (!serializeOneJsonStat(out, name, value)) return false;
  }
  return true;
}

bool serializeOneJsonStat(ByteList& out, std::string_view name, const JsonValue& value) {
  if (!AppendStatName(out, name)) return false;
  switch (value.type()) {
    case JsonValue::Type_Bool:
      AppendU8(out, AccountStat::Type_Bool);
      AppendU8(out, value.asBool() ? 1 : 0);
      return true;
    case JsonValue::Type_Int:
    case JsonValue::Type_Float:
      // The low 32 bits; asInt64 has already truncated and clamped a float.
      AppendU8(out, AccountStat::Type_Int);
      AppendU32(out, static_cast<uint32_t>(value.asInt64()));
      return true;
    case JsonValue::Type_String:
      AppendU8(out, AccountStat::Type_String);
      return AppendStatText(out, name, value.stringValue());
    default:
      PLOG_ERROR("Invalid stat value type %d for stat '%.*s'.", static_cast<int>(value.type()),
                 Length(name), name.data());
      return false;
  }
}

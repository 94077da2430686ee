// Writing and reading the action log, and replaying it. The format is
// described in action_log.h.
#include "game/action_log.h"

#include <cmath>
#include <string>
#include <vector>

#include "engine/platform/log.h"
#include "engine/support/base64.h"
#include "engine/support/lua_host.h"
#include "game/action.h"
#include "game/game.h"
#include "game/play_material_db.h"
#include "game/player_config.h"

namespace {

// The low bits of a script number, as the log's fixed-width fields keep them.
uint64_t NumberBits(lua_Number number) {
  if (std::isnan(number)) return 0;
  if (number >= 9223372036854775807.0) return static_cast<uint64_t>(INT64_MAX);
  if (number <= -9223372036854775808.0) return static_cast<uint64_t>(INT64_MIN);
  return static_cast<uint64_t>(static_cast<int64_t>(number));
}

// A field of the table at `table`, read raw so that no script code runs and
// nothing can raise here: pushed.
void RawField(lua_State* luaState, int table, const char* key) {
  lua_pushstring(luaState, key);
  lua_rawget(luaState, table);
}

// A number field as its low bits, or `fallback` when it is not a number.
uint64_t NumberField(lua_State* luaState, int table, const char* key, uint64_t fallback) {
  RawField(luaState, table, key);
  uint64_t value =
      lua_type(luaState, -1) == LUA_TNUMBER ? NumberBits(lua_tonumber(luaState, -1)) : fallback;
  lua_pop(luaState, 1);
  return value;
}

void AppendCutText16(ByteList& out, const std::string& text) {
  AppendText16(out, std::string_view(text).substr(0, kMaxText16Length));
}

// The statistics the rules were given: a statistic of an unknown type was
// left out of the players table, and writing it would leave a block that
// announces more statistics than it frames.
std::vector<AccountStat> LoggableStats(const std::vector<AccountStat>& stats) {
  std::vector<AccountStat> loggable;
  loggable.reserve(stats.size());
  for (const AccountStat& stat : stats) {
    if (stat.type <= AccountStat::Type_String) loggable.push_back(stat);
  }
  return loggable;
}

// One entry of "actionLog" (the table on top of the stack).
void WriteActionEntry(lua_State* luaState, ByteList& out, int entryNumber) {
  int entry = lua_gettop(luaState);
  uint8_t player = static_cast<uint8_t>(NumberField(luaState, entry, "playerIndex", 0) - 1);
  uint16_t turn = static_cast<uint16_t>(NumberField(luaState, entry, "turnNr", 0));
  uint8_t slot = static_cast<uint8_t>(NumberField(luaState, entry, "actionSlot", 0) - 1);
  uint8_t argument = static_cast<uint8_t>(NumberField(luaState, entry, "actionArg", 0));

  RawField(luaState, entry, "action");
  if (lua_isnil(luaState, -1)) {
    lua_pop(luaState, 1);
    AppendU8(out, player);
    if (turn == 0) {
      AppendU16(out, 0);
      AppendU8(out, GameAction_AcceptCards);
      AppendU8(out, argument);
    } else {
      AppendU16(out, turn);
      AppendU8(out, GameAction_EndTurn);
    }
    return;
  }

  auto* object = static_cast<LuaWrappable*>(LuaToWrapper(luaState, -1, "corveline.Action"));
  lua_pop(luaState, 1);
  auto* action = static_cast<Action*>(object);
  ActionType type = action ? action->GetActionType() : ActionType_Perk;
  if (type != ActionType_Card && type != ActionType_Item) {
    // A fault of the rules scripts; the entry cannot be replayed.
    PLOG_ERROR("Invalid action type in entry %d of the action log; entry left out.", entryNumber);
    return;
  }
  AppendU8(out, player);
  AppendU16(out, turn);
  AppendU8(out, type == ActionType_Card ? GameAction_PlayCard : GameAction_UseItem);
  AppendCutText16(out, action->name);
  AppendU8(out, slot);
  AppendU8(out, argument);
}

}  // namespace

void Game::writeLog(ByteList& out) {
  int top = lua_gettop(m_lua);
  lua_rawgeti(m_lua, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  RawField(m_lua, lua_gettop(m_lua), "g_game");
  int game = lua_gettop(m_lua);
  bool isTable = lua_istable(m_lua, game);
  out.reserve(out.size() + 1024);

  AppendU32(out, kActionLogFormatVersion);
  AppendU32(out, m_dataVersion);
  AppendU64(out, m_seed);
  AppendU32(out, m_seqLo);
  AppendU32(out, m_seqHi);
  const uint64_t localMode = GameMode_Local;
  uint64_t mode = isTable ? NumberField(m_lua, game, "gameMode", localMode) : localMode;
  AppendU8(out, static_cast<uint8_t>(mode));

  for (const PlayerConfig& config : m_playerConfigs) {
    AppendCutText16(out, config.toString());
    serializeAccountStats(out, LoggableStats(config.accountStats));
  }

  if (isTable) {
    RawField(m_lua, game, "actionLog");
    int actions = lua_gettop(m_lua);
    if (lua_istable(m_lua, actions)) {
      int entryNumber = 0;
      lua_pushnil(m_lua);
      while (lua_next(m_lua, actions)) {
        if (lua_istable(m_lua, -1)) WriteActionEntry(m_lua, out, entryNumber);
        ++entryNumber;
        lua_pop(m_lua, 1);
      }
    }
  }
  AppendU8(out, kActionLogEndMarker);
  lua_settop(m_lua, top);
}

bool Game::initFromLog(PlayMaterialDB& db, const uint8_t* data, size_t size) {
  const uint8_t* at = data;
  size_t remaining = size;

  uint32_t formatVersion = 0;
  if (!ReadU32(at, remaining, &formatVersion) || formatVersion > kActionLogFormatVersion) {
    PLOG_ERROR("Unsupported log format version: %u.", formatVersion);
    return false;
  }

  uint32_t dataVersion = 0;
  uint64_t seed = 0;
  uint32_t seqLo = 0;
  uint32_t seqHi = 0;
  uint8_t mode = 0;
  if (!ReadU32(at, remaining, &dataVersion) || !ReadU64(at, remaining, &seed) ||
      !ReadU32(at, remaining, &seqLo) || !ReadU32(at, remaining, &seqHi) ||
      !ReadU8(at, remaining, &mode)) {
    PLOG_ERROR("Cannot read game parameters");
    return false;
  }
  if (dataVersion != db.dataVersion) {
    PLOG_WARNING("Data version for the log is %u, current play material version is %u.",
                 dataVersion, db.dataVersion);
  }
  if (mode > GameMode_MaxLogged) {
    PLOG_ERROR("Invalid game mode %u.", mode);
    return false;
  }
  seedMatchGenerator(seed, seqLo, seqHi);

  for (int player = 0; player < 2; ++player) {
    std::string text;
    if (!ReadText16(at, remaining, &text)) {
      PLOG_ERROR("Cannot read config string for player %d.", player);
      return false;
    }
    PlayerConfig& config = m_playerConfigs[player];
    if (!config.loadFromString(text)) {
      PLOG_ERROR("Cannot parse config string for player %d.", player);
      return false;
    }
    if (config.hero.empty() || IsEmptyId(config.items[0])) {
      PLOG_ERROR("Invalid configuration for player %d: the hero and main weapon must be specified.",
                 player);
      return false;
    }
    if (!deserializeAccountStats(config.accountStats, at, remaining)) {
      PLOG_ERROR("Cannot read account stats for player %d.", player);
      return false;
    }
  }

  if (!createLuaGame(db, static_cast<GameMode>(mode), true)) return false;

  m_replayActions.clear();
  m_replayActions.reserve(128);
  while (remaining > 0) {
    int number = static_cast<int>(m_replayActions.size());
    GameAction action;
    ReadU8(at, remaining, &action.player);
    if (action.player == kActionLogEndMarker) break;
    if (!ReadU16(at, remaining, &action.turn) || !ReadU8(at, remaining, &action.type)) {
      PLOG_ERROR("Cannot read game action %d.", number);
      return false;
    }
    bool complete = true;
    switch (action.type) {
      case GameAction_AcceptCards:
        complete = ReadU8(at, remaining, &action.argument);
        break;
      case GameAction_PlayCard:
      case GameAction_UseItem:
        complete = ReadText16(at, remaining, &action.name) && ReadU8(at, remaining, &action.slot) &&
                   ReadU8(at, remaining, &action.argument);
        break;
      case GameAction_EndTurn:
        break;
      default:
        PLOG_ERROR("Log specifies invalid type %u for action %d.", action.type, number);
        return false;
    }
    if (!complete) {
      PLOG_ERROR("Cannot read game action %d.", number);
      return false;
    }
    m_replayActions.push_back(std::move(action));
  }
  m_replayStep = 0;
  return true;
}

bool Game::hasReplayStep() const {
  return m_replayStep >= 0 && m_replayStep < static_cast<int>(m_replayActions.size());
}

ActionResult Game::replayNextAction() {
  if (!hasReplayStep()) return ActionResult_Refused;
  int step = m_replayStep++;
  const GameAction& action = m_replayActions[step];
  switch (action.type) {
    case GameAction_AcceptCards:
      PLog("[REPLAY] Step %3d: ACCEPT CARDS for player %u, turn %u, reject mask %u.", step,
           action.player, action.turn, action.argument);
      return acceptCards(action.player, action.argument);
    case GameAction_PlayCard:
      PLog(
          "[REPLAY] Step %3d: USE CARD for player %u, turn %u, card name '%s', slot %u, "
          "argument %u.",
          step, action.player, action.turn, action.name.c_str(), action.slot, action.argument);
      return playCard(action.player, action.slot, action.argument);
    case GameAction_UseItem:
      PLog("[REPLAY] Step %3d: USE ITEM for player %u, turn %u, item name '%s', slot %u.", step,
           action.player, action.turn, action.name.c_str(), action.slot);
      return useItem(action.player, action.slot);
    case GameAction_EndTurn:
      PLog("[REPLAY] Step %3d: END TURN for player %u, turn %u.", step, action.player, action.turn);
      return endTurn(action.player, 0);
    default:
      PLOG_ERROR("Invalid game action type %u in step %d of action log.", action.type, step);
      return ActionResult_Error;
  }
}

// --- Text form -------------------------------------------------------------------

std::string FormatGameLogText(const char* headerLine, const ByteList& actionLog) {
  std::string text = headerLine;
  text += '\n';
  Base64Encode(text, actionLog.data(), static_cast<int>(actionLog.size()));
  text += '\n';
  text += kGameLogFooter;
  text += '\n';
  return text;
}

bool ReadGameLogFile(const uint8_t* data, size_t size, ByteList* actionLog) {
  if (size == 0 || data[0] != '-') {
    actionLog->assign(data, data + size);
    return true;
  }
  auto isLineEnd = [](uint8_t c) { return c == '\n' || c == '\r'; };
  size_t at = 0;
  while (at < size && !isLineEnd(data[at])) ++at;
  while (at < size && isLineEnd(data[at])) ++at;
  if (at >= size) {
    PLOG_ERROR("Cannot find second line in text log file.");
    return false;
  }
  size_t end = at;
  while (end < size && !isLineEnd(data[end])) ++end;
  std::vector<uint8_t> decoded;
  if (!Base64Decode(decoded, reinterpret_cast<const char*>(data + at), end - at)) {
    PLOG_ERROR("Cannot decode base64 log.");
    return false;
  }
  *actionLog = std::move(decoded);
  return true;
}

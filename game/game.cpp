// The game object: preparing the rules state, checking loadouts, creating
// the duel and handing actions to the rules.
#include "game/game.h"

#include <cstdarg>
#include <string>
#include <vector>

#include "engine/filesystem/lua_scripts.h"
#include "engine/filesystem/package.h"
#include "engine/platform/log.h"
#include "engine/platform/text.h"
#include "engine/support/lua_call.h"
#include "engine/support/lua_host.h"
#include "game/play_material_db.h"
#include "game/play_material_lua.h"

namespace {

// Usable trinket slots of a loadout before main and off hand close any.
constexpr int kTrinketSlots = 2;

void LogInvalidConfig(int player, const char* format, ...) PELLUX_PRINTF(2, 3);
void LogInvalidConfig(int player, const char* format, ...) {
  char reason[512];
  va_list args;
  va_start(args, format);
  FormatTextV(reason, sizeof(reason), format, args);
  va_end(args);
  PLOG_ERROR("Invalid configuration for player %d: %s", player, reason);
}

void SetStringField(lua_State* luaState, const char* key, const std::string& value) {
  lua_pushlstring(luaState, value.data(), value.size());
  lua_setfield(luaState, -2, key);
}

// The rules' view of one loadout: deckID, itemIDList, perkID,
// healthMaxOverride and accountStats.
void PushPlayerTable(lua_State* luaState, const PlayerConfig& config) {
  lua_createtable(luaState, 0, 5);
  SetStringField(luaState, "deckID", config.hero);
  lua_createtable(luaState, PlayerConfig::kItemSlots, 0);
  for (int slot = 0; slot < PlayerConfig::kItemSlots; ++slot) {
    lua_pushlstring(luaState, config.items[slot].data(), config.items[slot].size());
    lua_rawseti(luaState, -2, slot + 1);
  }
  lua_setfield(luaState, -2, "itemIDList");
  SetStringField(luaState, "perkID", config.perk);
  lua_pushnumber(luaState, config.healthMaxOverride);
  lua_setfield(luaState, -2, "healthMaxOverride");

  lua_createtable(luaState, 0, static_cast<int>(config.accountStats.size()));
  for (const AccountStat& stat : config.accountStats) {
    switch (stat.type) {
      case AccountStat::Type_Bool:
        lua_pushboolean(luaState, stat.boolValue);
        break;
      case AccountStat::Type_Int:
        lua_pushnumber(luaState, stat.intValue);
        break;
      case AccountStat::Type_String:
        lua_pushlstring(luaState, stat.stringValue.data(), stat.stringValue.size());
        break;
      default:
        PLOG_ERROR("Invalid value type %d for stat '%s'.", static_cast<int>(stat.type),
                   stat.name.c_str());
        continue;
    }
    lua_pushlstring(luaState, stat.name.data(), stat.name.size());
    lua_insert(luaState, -2);
    lua_rawset(luaState, -3);
  }
  lua_setfield(luaState, -2, "accountStats");
}

// The answer of an action function: its boolean, or an error when the call
// failed.
ActionResult ActionAnswer(bool called, int accepted) {
  if (!called) return ActionResult_Error;
  return accepted ? ActionResult_Ok : ActionResult_Refused;
}

bool LoadScriptDiscardingResults(lua_State* luaState, Package* package, const char* name) {
  int top = lua_gettop(luaState);
  bool loaded = LoadLuaScript(luaState, package, name);
  lua_settop(luaState, top);
  return loaded;
}

bool LoadRulesScripts(lua_State* luaState, PlayMaterialDB& db, Package* package) {
  if (!package->Open("game.pak")) {
    PLOG_ERROR("Cannot load main game functions.");
    return false;
  }
  for (const char* name : {"game.lua", "cards_common.lua", "perks.lua", "daily_quests.lua"}) {
    if (!LoadScriptDiscardingResults(luaState, package, name)) {
      PLOG_ERROR("Cannot load main game functions.");
      return false;
    }
  }

  std::vector<std::string> files;
  package->ListFiles(&files);
  for (const std::string& file : files) {
    if (file.size() < 5 || file.compare(0, 5, "items") != 0 ||
        file.compare(file.size() - 4, 4, ".lua") != 0) {
      continue;
    }
    if (!LoadScriptDiscardingResults(luaState, package, file.c_str())) {
      PLOG_ERROR("Cannot load script: %s.", file.c_str());
      return false;
    }
  }

  for (const auto& deck : db.decks) {
    std::string file = deck->id + ".lua";
    if (!package->Exists(file.c_str())) continue;
    if (!LoadScriptDiscardingResults(luaState, package, file.c_str())) {
      PLOG_ERROR("Cannot load script for hero deck '%s'.", deck->id.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

size_t Game::NameHash::operator()(const std::string& name) const {
  uint32_t hash = 0;
  for (unsigned char byte : name) {
    hash += byte;
    hash += hash << 10;
    hash ^= hash >> 6;
  }
  hash += hash << 3;
  hash ^= hash >> 11;
  hash += hash << 15;
  return hash;
}

Game::Game(lua_State* luaState, uint64_t seed, uint32_t seqLo, uint32_t seqHi)
    : m_lua(luaState), m_seed(seed), m_seqLo(seqLo), m_seqHi(seqHi) {
  seedMatchGenerator(seed, seqLo, seqHi);
}

void Game::seedMatchGenerator(uint64_t seed, uint32_t seqLo, uint32_t seqHi) {
  m_seed = seed;
  m_seqLo = seqLo;
  m_seqHi = seqHi;
  m_random.Seed(seed, static_cast<uint64_t>(seqHi) << 32 | seqLo);
}

bool Game::initLua(lua_State* luaState, PlayMaterialDB& db) {
  LuaCollectorPause pause(luaState);
  RegisterPlayMaterialLuaClasses(luaState);
  registerLuaClass(luaState);
  Package package;
  bool loaded = LoadRulesScripts(luaState, db, &package);
  package.Close();
  return loaded;
}

bool Game::init(const PlayerConfig configs[2], PlayMaterialDB& db, GameMode mode, bool runInit) {
  m_playerConfigs[0] = configs[0];
  m_playerConfigs[1] = configs[1];
  for (int player = 0; player < 2; ++player) {
    if (!validatePlayerConfig(db, player)) return false;
  }
  return createLuaGame(db, mode, runInit);
}

bool Game::validatePlayerConfig(PlayMaterialDB& db, int player) {
  const PlayerConfig& config = m_playerConfigs[player];
  const Deck* deck = db.findHero(config.hero);
  if (!deck) {
    LogInvalidConfig(player, "deck '%s' does not exist.", config.hero.c_str());
    return false;
  }

  const Item* items[PlayerConfig::kItemSlots] = {};
  int enabled = kTrinketSlots;
  for (int slot = 0; slot < PlayerConfig::kItemSlots; ++slot) {
    const std::string& id = config.items[slot];
    if (IsEmptyId(id)) {
      if (slot == 0) {
        LogInvalidConfig(player, "no weapon.");
        return false;
      }
      continue;
    }
    const Item* item = db.findItem(id);
    if (!item) {
      LogInvalidConfig(player, "slot %d contains invalid item ID '%s'.", slot, id.c_str());
      return false;
    }
    bool fits;
    switch (slot) {
      case 0:
        fits = item->type == ItemType_Weapon1h || item->type == ItemType_Weapon2h;
        break;
      case 1:
        fits = item->type == ItemType_WeaponOffhand || item->type == ItemType_Shield;
        break;
      default:
        fits = item->type == ItemType_Trinket;
        break;
    }
    if (!fits) {
      LogInvalidConfig(player, "slot %d contains item ID '%s' of invalid type %d.", slot,
                       id.c_str(), static_cast<int>(item->type));
      return false;
    }
    if (!matchesRestriction(item->heroes, deck->itemRestrictionCode, false)) {
      LogInvalidConfig(player,
                       "slot %d contains item ID '%s' which is not valid for hero '%s' (valid "
                       "heroes: '%s', deck restriction code: '%s').",
                       slot, id.c_str(), config.hero.c_str(), item->heroes.c_str(),
                       deck->itemRestrictionCode.c_str());
      return false;
    }
    if (slot < 2) enabled -= item->disableSlots;
    items[slot] = item;
  }

  if (items[0]->type == ItemType_Weapon2h && !IsEmptyId(config.items[1])) {
    LogInvalidConfig(player, "found offhand item '%s' in combination with two-hand weapon '%s'.",
                     config.items[1].c_str(), config.items[0].c_str());
    return false;
  }

  const Item* trinket1 = items[2];
  const Item* trinket2 = items[3];
  if (trinket2) {
    if (!trinket1) {
      LogInvalidConfig(player, "found item '%s' in trinket slot 2, while slot 1 is empty.",
                       config.items[3].c_str());
      return false;
    }
    if (enabled < 2 || trinket1->disableSlots > 0 || trinket2->disableSlots > 0) {
      LogInvalidConfig(player,
                       "found item '%s' in trinket slot 2, which is not enabled. Main hand '%s', "
                       "off-hand '%s', trinket 1 '%s'.",
                       config.items[3].c_str(), config.items[0].c_str(), config.items[1].c_str(),
                       config.items[2].c_str());
      return false;
    }
  }
  if (trinket1 && enabled < 1 + (trinket1->disableSlots > 0 ? 1 : 0)) {
    LogInvalidConfig(player,
                     "found item '%s' in trinket slot 1, which cannot be used. Main hand '%s', "
                     "off-hand '%s', enabled slots %d, trinket disable slots %d.",
                     config.items[2].c_str(), config.items[0].c_str(), config.items[1].c_str(),
                     enabled, trinket1->disableSlots);
    return false;
  }
  if (!IsEmptyId(config.items[2]) && config.items[2] == config.items[3]) {
    LogInvalidConfig(player, "trinket '%s' used in both trinket slots.", config.items[2].c_str());
    return false;
  }
  if (!IsEmptyId(config.perk) && !db.findPerk(config.perk)) {
    LogInvalidConfig(player, "perk '%s' does not exist.", config.perk.c_str());
    return false;
  }
  return true;
}

bool Game::createLuaGame(PlayMaterialDB& db, GameMode mode, bool runInit) {
  m_dataVersion = db.dataVersion;

  lua_createtable(m_lua, 2, 0);
  for (int player = 0; player < 2; ++player) {
    PushPlayerTable(m_lua, m_playerConfigs[player]);
    lua_rawseti(m_lua, -2, player + 1);
  }
  int results = LuaCallFuncKeepResults(m_lua, "Game", "wwdr>1", static_cast<LuaWrappable*>(this),
                                       static_cast<LuaWrappable*>(&db), static_cast<int>(mode), -1);
  if (results < 0) {
    lua_pop(m_lua, 1);
    return false;
  }
  lua_setglobal(m_lua, "g_game");
  lua_pop(m_lua, 1);

  if (!runInit) return true;
  int initialised = 0;
  return LuaCallFunc(m_lua, "GameInit", ">b", &initialised) && initialised;
}

ActionResult Game::acceptCards(int player, uint32_t rejectMask) {
  // t[i] tells whether card i of the offered hand goes back.
  lua_createtable(m_lua, 7, 0);
  for (int i = 1; i <= 7; ++i) {
    lua_pushboolean(m_lua, (rejectMask >> (i - 1)) & 1);
    lua_rawseti(m_lua, -2, i);
  }
  int accepted = 0;
  bool called = LuaCallFunc(m_lua, "GameAcceptCards", "dr>b", player + 1, -1, &accepted);
  lua_pop(m_lua, 1);
  return ActionAnswer(called, accepted);
}

ActionResult Game::playCard(int player, int handSlot, int argument) {
  int accepted = 0;
  bool called =
      LuaCallFunc(m_lua, "GamePlayCard", "ddd>b", player + 1, handSlot + 1, argument, &accepted);
  return ActionAnswer(called, accepted);
}

ActionResult Game::useItem(int player, int itemSlot) {
  int accepted = 0;
  bool called = LuaCallFunc(m_lua, "GameUseItem", "dd>b", player + 1, itemSlot + 1, &accepted);
  return ActionAnswer(called, accepted);
}

ActionResult Game::endTurn(int player, uint8_t flag) {
  int accepted = 0;
  bool called =
      LuaCallFunc(m_lua, "GameEndTurn", "db>b", player + 1, static_cast<int>(flag), &accepted);
  return ActionAnswer(called, accepted);
}

ActionResult Game::chatEmote(int player, int emote) {
  LuaCallFunc(m_lua, "GameChatEmote", "dd", player + 1, emote);
  return ActionResult_Ok;
}

ActionResult Game::hoverItem(int player, int item, uint8_t value) {
  LuaCallFunc(m_lua, "GameHoverItem", "ddd", player + 1, item, static_cast<int>(value));
  return ActionResult_Ok;
}

bool Game::resign(int player, int reason) {
  return LuaCallFunc(m_lua, "GameResign", "dd", player + 1, reason);
}

int Game::genRand(int a, int b, std::string_view name, int index) {
  PCG32* generator = &m_random;
  if (!name.empty()) {
    std::string key(name);
    auto found = m_namedRandom.find(key);
    if (found == m_namedRandom.end()) {
      // Each generator of the pair takes four draws, in this order.
      StreamPair pair;
      for (PCG32* stream : {&pair.first, &pair.second}) {
        uint64_t r0 = m_random.Next();
        uint64_t r1 = m_random.Next();
        uint64_t r2 = m_random.Next();
        uint64_t r3 = m_random.Next();
        stream->Seed(r0 | r1 << 32, r2 | r3 << 32);
      }
      found = m_namedRandom.emplace(std::move(key), pair).first;
    }
    generator = index <= 1 ? &found->second.first : &found->second.second;
  }
  return generator->Range(a, b);
}

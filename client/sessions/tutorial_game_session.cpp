#include "client/sessions/tutorial_game_session.h"

#include <algorithm>
#include <string>

#include "engine/app/pellux_app.h"
#include "engine/filesystem/lua_scripts.h"
#include "engine/filesystem/package.h"
#include "engine/platform/clock.h"
#include "engine/platform/log.h"
#include "engine/support/json.h"
#include "engine/support/lua_call.h"
#include "engine/support/lua_host.h"
#include "engine/support/pcg32.h"
#include "game/action_log.h"
#include "game/deck.h"
#include "game/play_material_db.h"

int g_completedTutorialChallenge = -1;

namespace {

// Element `n` of the table at `index` as a 32-bit word; 0 when it is not a
// number from 0 to 2^32 - 1.
uint32_t WordAt(lua_State* luaState, int index, int n) {
  lua_rawgeti(luaState, index, n);
  const lua_Number value = lua_isnumber(luaState, -1) ? lua_tonumber(luaState, -1) : 0;
  lua_pop(luaState, 1);
  if (!(value >= 0 && value < 4294967296.0)) return 0;
  return static_cast<uint32_t>(value);
}

std::string StringAt(lua_State* luaState, int index, int n) {
  lua_rawgeti(luaState, index, n);
  std::string text;
  if (lua_type(luaState, -1) == LUA_TSTRING) text = lua_tostring(luaState, -1);
  lua_pop(luaState, 1);
  return text;
}

// A hook's answer as an ActionResult; anything else is a script fault.
ActionResult HookResult(int result) {
  if (result == ActionResult_Ok || result == ActionResult_Refused) {
    return static_cast<ActionResult>(result);
  }
  return ActionResult_Error;
}

}  // namespace

TutorialGameSession::TutorialGameSession(SessionServices* services) : m_services(services) {}

TutorialGameSession::~TutorialGameSession() {
  // The Game refers to the state: it goes first.
  m_game.reset();
  if (m_lua) lua_close(m_lua);
}

bool TutorialGameSession::init(int challengeIdx, const std::string& session) {
  g_completedTutorialChallenge = -1;
  m_challengeIdx = challengeIdx;
  m_session = session;

  m_lua = LuaCreateState(g_app->GetBasePackage());
  if (!m_lua || !Game::initLua(m_lua, g_playMaterialDB)) return false;
  {
    Package gamePackage;
    const int top = lua_gettop(m_lua);
    const bool loaded = gamePackage.Open("game.pak") &&
                        LoadLuaScript(m_lua, &gamePackage, "ai.lua") &&
                        LoadLuaScript(m_lua, &gamePackage, "tutorial.lua");
    lua_settop(m_lua, top);
    if (!loaded) {
      PLOG_ERROR("Cannot load tutorial functions.");
      return false;
    }
  }

  // The challenge's description is data of "game.pak": what does not fit
  // fails the start with a line saying why.
  const int top = lua_gettop(m_lua);
  lua_getglobal(m_lua, "g_tutorialConfigs");
  if (!lua_istable(m_lua, -1)) {
    PLOG_ERROR("Tutorial script has no table g_tutorialConfigs.");
    lua_settop(m_lua, top);
    return false;
  }
  lua_rawgeti(m_lua, -1, challengeIdx + 1);
  if (!lua_istable(m_lua, -1)) {
    PLOG_ERROR("Tutorial script describes no challenge %d.", challengeIdx + 1);
    lua_settop(m_lua, top);
    return false;
  }
  const int config = lua_gettop(m_lua);

  lua_getfield(m_lua, config, "skipMulligan");
  m_hasMulligan = !lua_toboolean(m_lua, -1);
  lua_pop(m_lua, 1);

  uint64_t seed = 0;
  uint32_t seqLo = 0, seqHi = 0;
  lua_getfield(m_lua, config, "seed");
  if (lua_istable(m_lua, -1)) {
    const int seedTable = lua_gettop(m_lua);
    seed = WordAt(m_lua, seedTable, 1) | static_cast<uint64_t>(WordAt(m_lua, seedTable, 2)) << 32;
    seqLo = WordAt(m_lua, seedTable, 3);
    seqHi = WordAt(m_lua, seedTable, 4);
  } else {
    uint64_t seeds[2];
    GenerateRandomSeeds(seeds);
    seed = seeds[0];
    seqLo = static_cast<uint32_t>(seeds[1]);
    seqHi = static_cast<uint32_t>(seeds[1] >> 32);
  }
  lua_pop(m_lua, 1);

  PlayerConfig configs[2];
  const bool read = readPlayerConfig(configs[0], "humanPlayer", config) &&
                    readPlayerConfig(configs[1], "aiPlayer", config);
  lua_settop(m_lua, top);
  if (!read) return false;

  m_game = std::make_unique<Game>(m_lua, seed, seqLo, seqHi);
  m_messages = GameMessageCursor(m_game.get());
  if (!m_game->init(configs, g_playMaterialDB, GameMode_Solo, false)) return false;

  int reward = 0;
  std::string box;
  const auto& challenges = g_playMaterialDB.tutorialChallenges;
  if (!m_session.empty() && challengeIdx >= 0 &&
      challengeIdx < static_cast<int>(challenges.size())) {
    reward = challenges[challengeIdx].reward;
    box = challenges[challengeIdx].box;
  }
  if (!LuaCallFunc(m_lua, "TutorialInit", "dds", challengeIdx + 1, reward, box.c_str())) {
    return false;
  }

  for (int i = 0; i < 2; ++i) m_players[i].assignConfig(configs[i]);
  m_players[0].name = "Player";
  const Deck* opponent = g_playMaterialDB.findHero(configs[1].hero);
  m_players[1].name = opponent ? opponent->name : configs[1].hero;
  return true;
}

bool TutorialGameSession::readPlayerConfig(PlayerConfig& config, const char* key, int index) {
  if (!lua_istable(m_lua, index)) return false;
  lua_getfield(m_lua, index, key);
  const int table = lua_gettop(m_lua);
  bool ok = lua_istable(m_lua, table);
  if (ok) {
    lua_getfield(m_lua, table, "startHP");
    if (lua_type(m_lua, -1) == LUA_TNUMBER) {
      config.healthMaxOverride = LuaToInt(m_lua, -1);
    }
    lua_pop(m_lua, 1);
    lua_getfield(m_lua, table, "equipment");
    const int equipment = lua_gettop(m_lua);
    ok = lua_istable(m_lua, equipment);
    if (ok) {
      config.hero = StringAt(m_lua, equipment, 1);
      for (int i = 0; i < PlayerConfig::kItemSlots; ++i) {
        config.items[i] = StringAt(m_lua, equipment, i + 2);
      }
    }
    lua_pop(m_lua, 1);
  }
  lua_pop(m_lua, 1);
  if (!ok) {
    PLOG_ERROR("Tutorial challenge %d has no loadout table '%s' with its equipment.",
               m_challengeIdx + 1, key);
  }
  return ok;
}

void TutorialGameSession::nextPressed() { LuaCallFunc(m_lua, "TutorialNextPressed", ""); }

ActionResult TutorialGameSession::acceptCards(int player, uint32_t rejectMask) {
  // Only the later challenges offer the opening hand to the player.
  if (player != 0 || m_challengeIdx < 3) {
    PLOG_ERROR("Tutorial challenge %d takes no opening-hand decision of player %d.",
               m_challengeIdx + 1, player + 1);
    return ActionResult_Error;
  }
  return m_game->acceptCards(player, rejectMask);
}

bool TutorialGameSession::isLocalPlayer(int player) const {
  if (player == 0) return true;
  PLOG_ERROR("Tutorial action of player %d refused: only player 1 plays here.", player + 1);
  return false;
}

ActionResult TutorialGameSession::playCard(int player, int handSlot, int argument) {
  int result = ActionResult_Error;
  if (!isLocalPlayer(player) ||
      !LuaCallFunc(m_lua, "TutorialPlayCard", "dd>d", handSlot + 1, argument, &result)) {
    return ActionResult_Error;
  }
  return HookResult(result);
}

ActionResult TutorialGameSession::useItem(int player, int itemSlot) {
  int result = ActionResult_Error;
  if (!isLocalPlayer(player) ||
      !LuaCallFunc(m_lua, "TutorialUseItem", "d>d", itemSlot + 1, &result)) {
    return ActionResult_Error;
  }
  return HookResult(result);
}

ActionResult TutorialGameSession::endTurn(int player, uint8_t) {
  // The flag of a timed-out turn does not reach the script: tutorial turns
  // are not timed.
  int result = ActionResult_Error;
  if (!isLocalPlayer(player) || !LuaCallFunc(m_lua, "TutorialEndTurn", ">d", &result)) {
    return ActionResult_Error;
  }
  return HookResult(result);
}

void TutorialGameSession::start(GameScreen* screen) {
  m_startTime = PGetTimeNs();
  // The screen has made itself the script state's "g_scene" by now (the
  // duel screen binds a tutorial session's state before starting it).
  m_screen = screen;
  LuaCallFunc(m_lua, "TutorialStart", "");
}

int TutorialGameSession::update(float seconds) {
  if (!LuaCallFunc(m_lua, "TutorialUpdate", "f", static_cast<double>(seconds))) {
    return GameSessionUpdate_Broken;
  }
  if (m_gameOverHandled) return GameSessionUpdate_Continue;
  // The end counts when the screen reaches the message, not when the rules
  // write it.
  const uint8_t* message = peekMessage();
  if (!message) return GameSessionUpdate_Continue;
  const GameMessageHeader header = ReadGameMessageHeader(message);
  if (header.kind != GameMessage_GameOver) return GameSessionUpdate_Continue;
  const bool won = header.payloadLength > 0 && message[msgHdrSize] == 0;
  handleGameOver(won);
  return GameSessionUpdate_Continue;
}

void TutorialGameSession::handleGameOver(bool won) {
  m_gameOverHandled = true;
  const std::string failKey = "tutorial_fail_count_" + std::to_string(m_challengeIdx);
  int failCount = g_app->GetPrefInt(failKey.c_str(), 0);
  if (!won) {
    ++failCount;
    g_app->SetPrefInt(failKey.c_str(), failCount);
  }
  if (m_challengeIdx == 0 || won) {
    g_completedTutorialChallenge = m_challengeIdx;
    const int state = g_app->GetPrefInt("tutorial_state", 0);
    g_app->SetPrefInt("tutorial_state", std::max(state, m_challengeIdx + 1));
    if (!m_session.empty() && m_services) {
      JsonValue body(JsonValue::Type_Object);
      body.member("session").setString(m_session);
      body.member("challengeIdx").setInt64(m_challengeIdx);
      m_services->LobbyRequest("claimTutorialReward", body, nullptr);
    }
  }
  g_app->SavePrefs();

  JsonValue parameters(JsonValue::Type_Object);
  parameters.member("gameResult").setString(won ? "VICTORY" : "DEFEAT");
  parameters.member("missionIndex").setInt64(m_challengeIdx);
  parameters.member("missionFailCount").setInt64(failCount);
  parameters.member("gameDuration").setInt64(static_cast<int64_t>(PGetTimeSince(m_startTime)));
  if (m_services) m_services->TrackingRecordEvent("tutorialMission", parameters);
}

const uint8_t* TutorialGameSession::peekMessage() { return m_messages.peek(); }

void TutorialGameSession::popMessage() { m_messages.pop(); }

std::string TutorialGameSession::gameLog() {
  ByteList log;
  if (m_game) m_game->writeLog(log);
  return FormatGameLogText(kTavernGameLogHeader, log);
}

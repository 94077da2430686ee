#include "client/sessions/ai_game_session.h"

#include <string>

#include "engine/app/pellux_app.h"
#include "engine/filesystem/lua_scripts.h"
#include "engine/filesystem/package.h"
#include "engine/platform/clock.h"
#include "engine/platform/log.h"
#include "engine/support/base64.h"
#include "engine/support/json.h"
#include "engine/support/lua_call.h"
#include "game/action_log.h"
#include "game/play_material_db.h"

namespace {

AccountStat IntStat(std::string name, int32_t value) {
  AccountStat stat;
  stat.name = std::move(name);
  stat.type = AccountStat::Type_Int;
  stat.intValue = value;
  return stat;
}

// A field of "g_game" as a number; false when it is not one.
bool DuelNumber(lua_State* luaState, const char* field, lua_Number* value) {
  lua_getglobal(luaState, "g_game");
  bool found = false;
  if (lua_istable(luaState, -1)) {
    lua_getfield(luaState, -1, field);
    if (lua_type(luaState, -1) == LUA_TNUMBER) {
      *value = lua_tonumber(luaState, -1);
      found = true;
    }
    lua_pop(luaState, 1);
  }
  lua_pop(luaState, 1);
  return found;
}

}  // namespace

AiGameSession::AiGameSession(SessionServices* services) : m_services(services) {}

AiGameSession::~AiGameSession() {
  // The Game refers to the state: it goes first.
  m_game.reset();
  if (m_lua) lua_close(m_lua);
}

bool AiGameSession::init(const PlayerConfig& config, const std::string& name, const BotConfig& bot,
                         const std::string& botName, bool humanFirst, const uint64_t seeds[2],
                         const SoloChallengeContext& challenge) {
  m_challenge = challenge;
  GameMode mode = m_challenge.session.empty() ? GameMode_Local : GameMode_Solo;
  m_humanPlayerIndex = humanFirst ? 0 : 1;
  m_aiPlayerIndex = 1 - m_humanPlayerIndex;

  PlayerConfig configs[2];
  configs[m_humanPlayerIndex] = config;
  PlayerConfig& aiConfig = configs[m_aiPlayerIndex];
  aiConfig.hero = bot.deck;
  for (int i = 0; i < PlayerConfig::kItemSlots; ++i) aiConfig.items[i] = bot.inventory[i];
  aiConfig.perk = bot.perk;
  aiConfig.healthMaxOverride = bot.hp;
  aiConfig.accountStats.push_back(IntStat(bot.deck + "_level", bot.level));
  if (!bot.perk.empty() && bot.perk != "none") {
    aiConfig.accountStats.push_back(IntStat("perk_" + bot.perk, bot.perkLevel));
  }

  m_lua = LuaCreateState(g_app->GetBasePackage());
  if (!m_lua || !Game::initLua(m_lua, g_playMaterialDB)) return false;
  {
    Package gamePackage;
    int top = lua_gettop(m_lua);
    bool loaded = gamePackage.Open("game.pak") && LoadLuaScript(m_lua, &gamePackage, "ai.lua");
    lua_settop(m_lua, top);
    if (!loaded) {
      PLOG_ERROR("Cannot load AI functions.");
      return false;
    }
  }

  m_game = std::make_unique<Game>(m_lua, seeds[0], static_cast<uint32_t>(seeds[1]),
                                  static_cast<uint32_t>(seeds[1] >> 32));
  m_messages = GameMessageCursor(m_game.get());
  if (!m_game->init(configs, g_playMaterialDB, mode, false)) return false;
  if (!LuaCallFunc(m_lua, "AiGameInit", "ddd", m_aiPlayerIndex + 1, m_challenge.goldReward,
                   m_challenge.shardReward)) {
    return false;
  }

  GamePlayerInfo& human = m_players[m_humanPlayerIndex];
  human.assignConfig(config);
  human.name = name.empty() ? "Player" : name;
  human.heroLevel = static_cast<uint32_t>(IntAccountStat(config, config.hero + "_level", 1));
  human.perkLevel = static_cast<uint32_t>(IntAccountStat(config, "perk_" + config.perk, 1));

  GamePlayerInfo& ai = m_players[m_aiPlayerIndex];
  ai.assignConfig(aiConfig);
  ai.name = botName;
  ai.heroLevel = static_cast<uint32_t>(bot.level);
  ai.perkLevel = static_cast<uint32_t>(bot.perkLevel);
  return true;
}

ActionResult AiGameSession::acceptCards(int player, uint32_t rejectMask) {
  PCHECK((int)player == m_humanPlayerIndex);
  return m_game->acceptCards(player, rejectMask);
}

ActionResult AiGameSession::playCard(int player, int handSlot, int argument) {
  PCHECK((int)player == m_humanPlayerIndex);
  return m_game->playCard(player, handSlot, argument);
}

ActionResult AiGameSession::useItem(int player, int itemSlot) {
  PCHECK((int)player == m_humanPlayerIndex);
  return m_game->useItem(player, itemSlot);
}

ActionResult AiGameSession::endTurn(int player, uint8_t flag) {
  PCHECK((int)player == m_humanPlayerIndex);
  return m_game->endTurn(player, flag);
}

void AiGameSession::start(GameScreen*) { m_startTime = PGetTimeNs(); }

int AiGameSession::update(float seconds) {
  if (!LuaCallFunc(m_lua, "AiUpdate", "df", m_aiPlayerIndex + 1, static_cast<double>(seconds))) {
    return GameSessionUpdate_Broken;
  }
  if (m_gameOverHandled) return GameSessionUpdate_Continue;
  lua_Number turns = 0;
  if (!DuelNumber(m_lua, "turnNr", &turns)) turns = 0;
  lua_Number gameResult = 0;
  if (!DuelNumber(m_lua, "gameResult", &gameResult)) return GameSessionUpdate_Continue;
  handleGameOver(static_cast<int>(gameResult), static_cast<int>(turns));
  return GameSessionUpdate_Continue;
}

void AiGameSession::handleGameOver(int gameResult, int turns) {
  m_gameOverHandled = true;
  g_app->SetPrefInt("sp_games_played", g_app->GetPrefInt("sp_games_played", 0) + 1);
  g_app->SavePrefs();

  const GamePlayerInfo& human = m_players[m_humanPlayerIndex];
  JsonValue parameters(JsonValue::Type_Object);
  parameters.member("missionIndex").setInt64(m_challenge.missionIndex);
  parameters.member("missionDifficulty").setInt64(m_challenge.stage);
  parameters.member("missionAlreadyDefeated").setBool(m_challenge.session.empty());
  parameters.member("playerHero").setString(human.hero);
  parameters.member("playerLevel").setInt64(human.heroLevel);
  parameters.member("gameDuration").setInt64(static_cast<int64_t>(PGetTimeSince(m_startTime)));
  parameters.member("gameTurns").setInt64(turns);

  if (gameResult == m_humanPlayerIndex) {
    m_result = GameSessionResult_Victory;
    parameters.member("gameResult").setString("VICTORY");
    if (!m_challenge.session.empty() && m_services) {
      ByteList log;
      m_game->writeLog(log);
      std::string logText;
      Base64Encode(logText, log.data(), static_cast<int>(log.size()));
      JsonValue body(JsonValue::Type_Object);
      body.member("session").setString(m_challenge.session);
      body.member("playerHero").setString(human.hero);
      body.member("mission").setInt64(m_challenge.missionIndex);
      body.member("stage").setInt64(m_challenge.stage);
      body.member("log").setString(logText);
      m_services->LobbyRequest("claimSoloReward", body, nullptr);
    }
  } else if (gameResult == 2) {
    m_result = GameSessionResult_Draw;
    parameters.member("gameResult").setString("DRAW");
  } else {
    m_result = GameSessionResult_Defeat;
    parameters.member("gameResult").setString("DEFEAT");
  }
  if (m_services) m_services->TrackingRecordEvent("singlePlayerMission", parameters);
}

bool AiGameSession::localReward(int winner, int* gold, int* shards) const {
  // The claim (handleGameOver) goes out for a won mission with a session.
  if (winner != m_humanPlayerIndex || m_challenge.session.empty()) return false;
  *gold = m_challenge.goldReward;
  *shards = m_challenge.shardReward;
  return *gold > 0 || *shards > 0;
}

const uint8_t* AiGameSession::peekMessage() { return m_messages.peek(); }

void AiGameSession::popMessage() { m_messages.pop(); }

std::string AiGameSession::gameLog() {
  ByteList log;
  m_game->writeLog(log);
  return FormatGameLogText(kAiGameLogHeader, log);
}

#include "client/sessions/tavern_game_session.h"

#include <cstdio>
#include <string>

#include "engine/app/pellux_app.h"
#include "engine/filesystem/lua_scripts.h"
#include "engine/platform/log.h"
#include "engine/support/pcg32.h"
#include "game/action_log.h"
#include "game/play_material_db.h"

TavernGameSession::TavernGameSession() = default;

TavernGameSession::~TavernGameSession() {
  // The Game refers to the state: it goes first.
  m_game.reset();
  if (m_lua) lua_close(m_lua);
}

bool TavernGameSession::createRulesState() {
  m_lua = LuaCreateState(g_app->GetBasePackage());
  if (!m_lua) return false;
  return Game::initLua(m_lua, g_playMaterialDB);
}

bool TavernGameSession::init(const PlayerConfig& player1, const PlayerConfig& player2) {
  uint64_t seeds[2];
  GenerateRandomSeeds(seeds);
  if (!createRulesState()) return false;
  m_game = std::make_unique<Game>(m_lua, seeds[0], static_cast<uint32_t>(seeds[1]),
                                  static_cast<uint32_t>(seeds[1] >> 32));
  m_messages = GameMessageCursor(m_game.get());
  const PlayerConfig configs[2] = {player1, player2};
  if (!m_game->init(configs, g_playMaterialDB, GameMode_Local, true)) return false;
  setupPlayers();
  return true;
}

bool TavernGameSession::initFromLog(const char* path) {
  // The path comes from the command line of whoever starts the program, so
  // it may name any file, as a file dialog would.
  FILE* file = fopen(path, "rb");
  if (!file) {
    PLOG_ERROR("Cannot open log file '%s'.", path);
    return false;
  }
  // Read to the end rather than trust the size the stream reports: a
  // folder opens too, and reports a size no buffer can hold.
  ByteList contents;
  uint8_t chunk[16384];
  size_t count;
  while ((count = fread(chunk, 1, sizeof(chunk), file)) > 0) {
    contents.insert(contents.end(), chunk, chunk + count);
  }
  bool failed = ferror(file) != 0;
  fclose(file);
  if (failed) {
    PLOG_ERROR("Cannot read log file '%s'.", path);
    return false;
  }
  if (contents.empty()) {
    PLOG_ERROR("Empty log file '%s'.", path);
    return false;
  }
  ByteList actionLog;
  if (!ReadGameLogFile(contents.data(), contents.size(), &actionLog)) return false;

  if (!createRulesState()) return false;
  // The log brings its own seed and sequence words.
  m_game = std::make_unique<Game>(m_lua, 0, 0, 0);
  m_messages = GameMessageCursor(m_game.get());
  if (!m_game->initFromLog(g_playMaterialDB, actionLog.data(), actionLog.size())) return false;
  setupPlayers();
  return true;
}

void TavernGameSession::setupPlayers() {
  for (int i = 0; i < 2; ++i) {
    const PlayerConfig& config = m_game->playerConfig(i);
    GamePlayerInfo& info = m_players[i];
    info.assignConfig(config);
    info.name = "Player " + std::to_string(i + 1);
    info.heroLevel = static_cast<uint32_t>(IntAccountStat(config, config.hero + "_level", 1));
    info.perkLevel = static_cast<uint32_t>(IntAccountStat(config, "perk_" + config.perk, 0));
  }
}

ActionResult TavernGameSession::acceptCards(int player, uint32_t rejectMask) {
  m_game->stopReplay();
  return m_game->acceptCards(player, rejectMask);
}

ActionResult TavernGameSession::playCard(int player, int handSlot, int argument) {
  m_game->stopReplay();
  return m_game->playCard(player, handSlot, argument);
}

ActionResult TavernGameSession::useItem(int player, int itemSlot) {
  m_game->stopReplay();
  return m_game->useItem(player, itemSlot);
}

ActionResult TavernGameSession::endTurn(int player, uint8_t flag) {
  m_game->stopReplay();
  return m_game->endTurn(player, flag);
}

const uint8_t* TavernGameSession::peekMessage() { return m_messages.peek(); }

void TavernGameSession::popMessage() { m_messages.pop(); }

std::string TavernGameSession::gameLog() {
  ByteList log;
  m_game->writeLog(log);
  return FormatGameLogText(kTavernGameLogHeader, log);
}

bool TavernGameSession::hasReplayStep() { return m_game->hasReplayStep(); }

bool TavernGameSession::replayNextAction() { return m_game->replayNextAction() == ActionResult_Ok; }

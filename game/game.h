// The native side of one local duel.
//
// The rules are Lua scripts of "game.pak". A Game prepares nothing itself:
// the session makes a script state, runs Game::initLua in it and constructs
// the Game over it. The Game then checks both loadouts, asks the script
// constructor "Game" for the duel object (the global "g_game"), hands every
// player action to the rules as a call of a global function, gives the
// scripts their random numbers and keeps the feedback messages they write
// (feedback_messages.h) and the recorded actions a replay steps through
// (action_log.h).
//
// Randomness: the match generator is seeded from the seed and sequence words
// that the action log records; every named stream is seeded from it on first
// use. As long as the scripts draw only through GenRand, the seed, the two
// loadouts and the actions decide the whole duel, which is what makes a
// replay repeat it exactly.
//
// Players are 0 and 1 here and 1 and 2 in the scripts; hand and item slots
// count from 0 here and from 1 there. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <lua.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/support/lua_host.h"
#include "engine/support/pcg32.h"
#include "game/action_log.h"
#include "game/byte_io.h"
#include "game/player_config.h"

class PlayMaterialDB;

// The answer to a player action.
enum ActionResult : int32_t {
  ActionResult_Ok = 0,       // the rules accepted it
  ActionResult_Refused = 1,  // the rules refused it; nothing happened
  ActionResult_Error = 2,    // the script call failed; the duel cannot go on
};

// The kind of duel, as the rules, the action log and the network see it.
enum GameMode : int32_t {
  GameMode_Ranked = 0,
  GameMode_Unranked = 1,
  GameMode_Solo = 2,
  GameMode_RankedAlt = 3,
  GameMode_Arena = 5,
  GameMode_ArenaAlt = 6,
  GameMode_Local = 7,
  GameMode_PrivateLobby = 8,
  // The highest value an action log may carry (9 itself is unused).
  GameMode_MaxLogged = 9,
};

class Game : public LuaWrappable {
 public:
  static constexpr const char* kLuaClassName = "corveline.Game";

  // `luaState` is not owned: the session closes it after deleting the Game.
  Game(lua_State* luaState, uint64_t seed, uint32_t seqLo, uint32_t seqHi);
  ~Game() override = default;
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  const char* GetLuaClassName() const override { return kLuaClassName; }

  // Prepares a fresh script state for the rules: the script classes, then
  // the rules scripts of "game.pak" (the four main scripts, every "items*.lua"
  // and one script per hero deck that has one). False after an error line.
  static bool initLua(lua_State* luaState, PlayMaterialDB& db);
  // Registers the script class "corveline.Game" (game_lua.cpp).
  static void registerLuaClass(lua_State* luaState);

  // A new duel: copies and checks both loadouts (player 0 first), then lets
  // the rules create it. `runInit` also calls "GameInit".
  bool init(const PlayerConfig configs[2], PlayMaterialDB& db, GameMode mode, bool runInit);
  // Checks loadout `player` against the play material; the first fault is
  // logged as "Invalid configuration for player <n>: ...".
  bool validatePlayerConfig(PlayMaterialDB& db, int player);
  // Builds the players table and calls the script constructor "Game"; its
  // result becomes the global "g_game".
  bool createLuaGame(PlayMaterialDB& db, GameMode mode, bool runInit);

  // --- Player actions (player 0 or 1) --------------------------------------
  ActionResult acceptCards(int player, uint32_t rejectMask);
  ActionResult playCard(int player, int handSlot, int argument);
  ActionResult useItem(int player, int itemSlot);
  ActionResult endTurn(int player, uint8_t flag);
  // Network-duel actions; the local sessions never call them. The first two
  // answer ActionResult_Ok whatever the script does.
  ActionResult chatEmote(int player, int emote);
  ActionResult hoverItem(int player, int item, uint8_t value);
  // Whether the script call succeeded.
  bool resign(int player, int reason);

  // A draw in [min(a, b), max(a, b)) from the match generator, or from
  // element `index` - 1 (clamped to 0..1) of the named stream pair, which is
  // seeded from the match generator the first time the name is used. An
  // empty name means none.
  int genRand(int a, int b, std::string_view name, int index);

  // --- Feedback messages (feedback_messages.cpp) ---------------------------
  // The committed messages: readers never look past messageBufferSize().
  const uint8_t* messageBuffer() const { return m_msgBuffer.data(); }
  uint32_t messageBufferSize() const { return m_msgBufferSize; }
  bool isMessageOpen() const { return m_openMsgOffset >= 0; }
  // Opens a message of `kind` for `player` (1 or 2, 0 for none). The caller
  // makes sure none is open.
  void beginMessage(uint8_t kind, uint8_t player);
  // Payload bytes written so far to the open message.
  size_t openPayloadSize() const;
  // Appends payload bytes to the open message. False, with nothing appended,
  // when no message is open or the payload would pass what its u16 length
  // can frame.
  bool appendMessageBytes(const void* bytes, size_t count);
  // Closes the open message and makes it visible; false when none is open.
  bool endMessage();

  // --- Action log and replay (action_log.cpp) ------------------------------
  // Appends the action log of the running duel.
  void writeLog(ByteList& out);
  // Rebuilds the duel from a log and prepares the replay of its actions.
  // The Game must be fresh, over a state that Game::initLua prepared; the
  // seed and sequence words come from the log.
  bool initFromLog(PlayMaterialDB& db, const uint8_t* data, size_t size);
  ActionResult replayNextAction();
  bool hasReplayStep() const;
  void stopReplay() { m_replayStep = -1; }

  // --- Read access -----------------------------------------------------
  lua_State* luaState() const { return m_lua; }
  uint32_t dataVersion() const { return m_dataVersion; }
  uint64_t seed() const { return m_seed; }
  uint32_t seqLo() const { return m_seqLo; }
  uint32_t seqHi() const { return m_seqHi; }
  const PlayerConfig& playerConfig(int player) const { return m_playerConfigs[player]; }
  const std::vector<GameAction>& replayActions() const { return m_replayActions; }
  int replayStep() const { return m_replayStep; }

 private:
  // The one-at-a-time hash of the stream names.
  struct NameHash {
    size_t operator()(const std::string& name) const;
  };
  using StreamPair = std::pair<PCG32, PCG32>;

  void seedMatchGenerator(uint64_t seed, uint32_t seqLo, uint32_t seqHi);

  uint32_t m_dataVersion = 0;
  lua_State* m_lua;
  uint64_t m_seed;
  uint32_t m_seqLo;
  uint32_t m_seqHi;
  PCG32 m_random;
  std::unordered_map<std::string, StreamPair, NameHash> m_namedRandom;
  PlayerConfig m_playerConfigs[2];

  // Every message written in the duel, in order; never trimmed.
  std::vector<uint8_t> m_msgBuffer;
  // The buffer size when the last message was closed.
  uint32_t m_msgBufferSize = 0;
  // Offset of the open message's length field, or -1.
  int64_t m_openMsgOffset = -1;

  std::vector<GameAction> m_replayActions;
  // The next action to replay; -1 when no replay runs.
  int m_replayStep = -1;
};

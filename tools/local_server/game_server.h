// The game server of the local server: runs each matched duel with the
// game's own rules (game/ over the play material and "game.pak", the code
// the practice duels run) and streams every player the feedback messages
// meant for them. Loading the rules costs more than many a duel, so the
// duels lease their rules states from a pool (RulesStatePool) that puts each
// back for the next duel.
//
// The matchmaker hands it a game (MatchedGame) before it tells the two
// clients; each client then connects and joins with the game id and its own
// match key, which also says which seat it takes. Its actions go to the
// rules as that seat's; the rules decide what is allowed. A client that
// drops may rejoin with its key within kRejoinSeconds, and is sent what it
// missed; after that the absent player resigns. While the duel runs, each
// account's player data names it ("currentSession"), so that a restarted
// client rejoins too. The server keeps the clock of the turns as well: a
// turn (or an opening hand) left alone past its time and kGraceSeconds more
// ends as if its player had let the time run out; the rules count such turns,
// like any ended without play, towards the passive-play limit of online
// duels, at which that player loses. At the end of the duel the
// result goes to both accounts in one write (rating and ranked counts for
// ranked games, gold for ranked and unranked ones, the arena ticket's reward
// for arena games, daily quests for ranked and arena games, a coffer every
// kWinsPerCoffer wins) and the reward records into each player's game-over
// message.
//
// Every frame from a client is outside input: one of the wrong size or type,
// an action of a player whose turn it is not or a join with a wrong key is
// refused with a log line ("[GAMESERVER] ..."), and touches no other duel or
// player. One thread polls it (OnlineServer).
#pragma once

#include <cstdint>
#include <lua.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/rules_state_pool.h"
#include "tools/local_server/server_channel.h"

class Package;
class PlayMaterialDB;
class WebApiPeer;

// One matched player, as the matchmaker checked them.
struct MatchedPlayer {
  std::string ticket;  // the web API session of the account
  std::string name;
  PlayerConfig config;  // the loadout, with the account's statistics
  uint16_t rating = 0;
  uint8_t heroLevel = 1;
  uint8_t perkLevel = 1;
  uint8_t key[8] = {};      // this seat's match key
  uint32_t serverIPv4 = 0;  // where this client finds the game server
  // Arena games: the ticket the account held when matched.
  int64_t arenaTicket = 0;
};

struct MatchedGame {
  uint64_t id = 0;
  GameMode mode = GameMode_Ranked;
  MatchedPlayer players[2];
};

class GameServer {
 public:
  using Clock = uint64_t (*)();  // nanoseconds
  static constexpr double kJoinSeconds = 30.0;
  static constexpr double kRejoinSeconds = 60.0;
  static constexpr double kTurnSeconds = 70.0;
  static constexpr double kMulliganSeconds = 30.0;
  // The clients end timed-out turns themselves; this is for one that does not.
  static constexpr double kGraceSeconds = 10.0;
  // How long a finished duel stays for a player who missed its end.
  static constexpr double kKeepEndedSeconds = 60.0;
  // Gold for a public game's winner and loser (a draw pays the loser's).
  static constexpr int kWinGold = 30;
  static constexpr int kLoseGold = 10;
  static constexpr int kRatingFactor = 32;
  // Every this many wins of public games (ranked, unranked, arena) an
  // account is given a coffer.
  static constexpr int64_t kWinsPerCoffer = 3;

  GameServer(PlayMaterialDB& db, Package* basePackage, WebApiPeer& accounts, Clock clock);
  ~GameServer();
  GameServer(const GameServer&) = delete;
  GameServer& operator=(const GameServer&) = delete;

  // Sets the duel up with the rules; false (and a log line) when the rules
  // refuse a loadout or a script fails.
  bool createGame(const MatchedGame& game);
  void accept(std::unique_ptr<ServerChannel> channel);
  // Reads every connection, runs what came and the timers.
  void poll();
  // The sockets worth waiting on.
  void sockets(std::vector<PSocket>* out) const;
  // Whether the account has a duel running.
  bool isPlaying(const std::string& ticket) const;
  size_t runningGames() const { return m_duels.size(); }
  // Rules states made so far; the duels take turns with them.
  size_t rulesStatesOpened() const { return m_rules.opened(); }

 private:
  struct Seat;
  struct Duel;

  void handleNewcomer(std::unique_ptr<ServerChannel>& channel);
  void handleFrame(Duel& duel, int seat, const ServerChannel::Frame& frame);
  void startDuel(Duel& duel, int seat, uint8_t type, size_t from);
  // Hands the rules' new messages to the players' streams and sends them.
  void distribute(Duel& duel);
  void sendStream(Duel& duel, int seat, size_t from);
  // Stores the result in both accounts (gold, rating, daily quests, the arena
  // ticket, coffers) and builds each player's reward records.
  void recordResult(Duel& duel, int winner);
  // What the finished duel adds to each daily quest for the seat, by the
  // quests' functions in the rules.
  std::map<std::string, int64_t> questProgress(Duel& duel, int seat) const;
  void endDuel(Duel& duel, uint8_t error);
  // Names the running duel in both accounts' player data, or clears it.
  void publishSessions(Duel& duel, bool running);
  void runClock(Duel& duel);
  double secondsSince(uint64_t time) const;

  PlayMaterialDB& m_db;
  WebApiPeer& m_accounts;
  Clock m_clock;
  // Before the duels: each duel's lease ends before the pool does.
  RulesStatePool m_rules;
  std::map<uint64_t, std::unique_ptr<Duel>> m_duels;
  // Connected, waiting for their join frame; with the time they came.
  std::vector<std::pair<std::unique_ptr<ServerChannel>, uint64_t>> m_newcomers;
};

// Online duels against the local server's matchmaker and game server, played
// by two of the client's own network sessions: signed in through the web
// API, matched, the duel played through the rules to its end, the result in
// both accounts and on the ladder, also after the server restarts. And what
// a client may not do: frames the server refuses without harm.
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "client/duel/feedback_payloads.h"
#include "client/sessions/network_game_session.h"
#include "client/sessions/protocol.h"
#include "engine/platform/log.h"
#include "engine/platform/socket.h"
#include "game/play_material_db.h"
#include "tests/client/sessions/sessions_fixture.h"
#include "tests/support/waiting.h"
#include "tools/local_server/online_server.h"
#include "tools/local_server/web_api_peer.h"

namespace sessions_test {
namespace {

struct Player {
  const char* email;
  const char* name;
};
constexpr Player kPlayers[2] = {{"ada@example.org", "Ada"}, {"bo@example.org", "Bo"}};
constexpr const char* kPassword = "secret";

// One reward record of a game-over message: its type and fields.
struct Reward {
  uint8_t type = 0;
  std::string text;  // the quest id or icon slot
  std::vector<int> values;
};

// The records after a game over's fixed fields (winner, turns, both healths).
// The layouts are the duel screen's; a type it would not read fails the test.
std::vector<Reward> ReadRewards(const std::vector<uint8_t>& message) {
  std::vector<Reward> rewards;
  size_t at = msgHdrSize + 11;
  auto u8 = [&] { return at < message.size() ? message[at++] : 0; };
  auto u16 = [&] {
    const int value = at + 2 <= message.size() ? message[at] | message[at + 1] << 8 : 0;
    at += 2;
    return value;
  };
  while (at < message.size()) {
    Reward reward;
    reward.type = u8();
    const std::map<uint8_t, std::string> layouts = {
        {0, "21"}, {1, "221"}, {4, "s22"}, {5, "12"}, {7, "s1"}};
    auto layout = layouts.find(reward.type);
    if (layout == layouts.end()) {
      ADD_FAILURE() << "reward type " << int(reward.type);
      break;
    }
    for (char field : layout->second) {
      if (field == 's') {
        const int length = u16();
        if (at + static_cast<size_t>(length) > message.size()) break;
        reward.text.assign(message.begin() + static_cast<ptrdiff_t>(at),
                           message.begin() + static_cast<ptrdiff_t>(at) + length);
        at += static_cast<size_t>(length);
      } else {
        reward.values.push_back(field == '1' ? u8() : u16());
      }
    }
    rewards.push_back(reward);
  }
  EXPECT_EQ(at, message.size()) << "records that do not end with the message";
  return rewards;
}

const Reward* FindReward(const std::vector<Reward>& rewards, uint8_t type,
                         const std::string& text = "") {
  for (const Reward& reward : rewards) {
    if (reward.type == type && reward.text == text) return &reward;
  }
  return nullptr;
}

// One client: its session and what it has seen of the duel.
struct Client {
  FakeServices services;
  std::unique_ptr<NetworkGameSession> session;
  int active = -1;     // whose turn the messages last announced
  int turn = -1;       // the turn that announcement started
  int actedTurn = -2;  // the last turn this client acted in
  bool accepted = false;
  bool over = false;
  int winner = -1;
  // The passive-play messages seen: the player index and the state.
  std::vector<std::pair<int, int>> passivePlay;
  std::string logBytes;  // every combat-log entry's payload, one after another
};

class OnlineDuelTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    m_database = m_root + "/accounts.sqlite";
    StartServer(true);
  }
  void TearDown() override {
    for (Client& client : clients) client.session.reset();
    StopServer();
    SessionTest::TearDown();
  }

  void StartServer(bool addAccounts) {
    web = std::make_unique<WebApiPeer>();
    std::string error;
    ASSERT_TRUE(web->OpenDatabase(m_database, &error)) << error;
    if (addAccounts) {
      for (int i = 0; i < 2; ++i) {
        WebApiAccount account;
        account.email = kPlayers[i].email;
        account.password = kPassword;
        account.displayName = kPlayers[i].name;
        account.trackingID = kPlayers[i].name;
        account.inventory = {"rusted_blade", "pine_buckler", "ashwood_staff", "lucky_bone"};
        account.stats = {{"multiplayer_rating", 1000}};
        web->AddAccount(account);
      }
    }
    ASSERT_TRUE(web->Start(0));
    online = std::make_unique<OnlineServer>(g_playMaterialDB, m_sessionApp.GetBasePackage(), *web);
    OnlineServerOptions options;
    options.matchmakerPort = 0;
    options.gamePort = 0;
    ASSERT_TRUE(online->start(options, &error)) << error;
  }
  void StopServer() {
    if (online) online->stop();
    online.reset();
    if (web) web->Stop();
    web.reset();
  }

  nlohmann::json Call(const std::string& method, const nlohmann::json& body) {
    httplib::Client http("127.0.0.1", web->Port());
    auto reply = http.Post(("/api/corveline/" + method).c_str(), body.dump(), "application/json");
    if (!reply) return nullptr;
    return nlohmann::json::parse(reply->body, nullptr, false);
  }
  std::string SignIn(int player) {
    nlohmann::json reply =
        Call("login", {{"email", kPlayers[player].email}, {"password", kPassword}});
    EXPECT_EQ(reply.value("status", ""), "success") << reply.dump();
    return reply.value("session", "");
  }

  // Both signed in and asking for a duel of the mode, by default a ranked
  // one with the fixture's loadouts.
  // `whileFirstWaits` runs once the first is queued, before the second asks.
  void Matchmake(GameMode mode = GameMode_Ranked, const PlayerConfig* configs = nullptr,
                 const std::function<void()>& whileFirstWaits = nullptr) {
    for (int i = 0; i < 2; ++i) {
      tickets[i] = SignIn(i);
      clients[i].session = std::make_unique<NetworkGameSession>(&clients[i].services);
      clients[i].session->setServerPorts(online->matchmakerPort(), online->gamePort());
      const PlayerConfig& config = configs ? configs[i] : players[i];
      ASSERT_TRUE(clients[i].session->init(mode, config, tickets[i], "127.0.0.1"));
      // The first waits before the second asks.
      if (i == 0) {
        ASSERT_TRUE(WaitUntil([&] { return online->waitingPlayers() == 1; },
                              [&] { clients[0].session->update(0.0f); }));
        if (whileFirstWaits) whileFirstWaits();
      }
    }
    ASSERT_TRUE(WaitUntil(
        [&] {
          return clients[0].session->state() == NetworkGameSession::State_Playing &&
                 clients[1].session->state() == NetworkGameSession::State_Playing;
        },
        [&] { UpdateBoth(); }));
  }

  void UpdateBoth() {
    for (Client& client : clients) {
      if (!client.session) continue;
      client.session->update(0.0f);
      while (const uint8_t* message = client.session->peekMessage()) {
        const GameMessageHeader header = ReadGameMessageHeader(message);
        const uint8_t* payload = message + msgHdrSize;
        if (header.kind == GameMessage_StartTurn && header.payloadLength >= 2) {
          client.active = header.player - 1;
          client.turn = payload[0] | payload[1] << 8;
        }
        if (header.kind == GameMessage_PassivePlay && header.payloadLength == 2) {
          client.passivePlay.emplace_back(header.player - 1, payload[0]);
        }
        if (header.kind == GameMessage_LogEntry) {
          client.logBytes.append(payload, payload + header.payloadLength);
        }
        if (header.kind == GameMessage_GameOver) {
          client.over = true;
          client.winner = payload[0];
          gameOvers.push_back(
              std::vector<uint8_t>(message, message + msgHdrSize + header.payloadLength));
        }
        client.session->popMessage();
      }
    }
  }

  // Each player accepts the opening hand, then on each own turn tries the
  // first cards of the hand and ends the turn.
  void Act() {
    for (Client& client : clients) {
      NetworkGameSession& session = *client.session;
      const int me = session.localPlayerIndex();
      if (client.over) continue;
      if (!client.accepted) {
        EXPECT_EQ(session.acceptCards(me, 0), ActionResult_Ok);
        client.accepted = true;
      }
      if (client.active != me || client.actedTurn == client.turn) continue;
      client.actedTurn = client.turn;
      for (int slot = 0; slot < 3; ++slot)
        EXPECT_EQ(session.playCard(me, slot, 0), ActionResult_Ok);
      EXPECT_EQ(session.endTurn(me, 0), ActionResult_Ok);
    }
  }

  // Plays the matched duel to its end; the winner's client index, or -1 for
  // a draw (which leaves results to chance, so the callers refuse it).
  int PlayToTheEnd() {
    EXPECT_TRUE(WaitUntil([&] { return clients[0].over && clients[1].over; },
                          [&] {
                            UpdateBoth();
                            Act();
                          }));
    EXPECT_TRUE(WaitUntil(
        [&] {
          return clients[0].session->state() == NetworkGameSession::State_GameEnded &&
                 clients[1].session->state() == NetworkGameSession::State_GameEnded;
        },
        [&] { UpdateBoth(); }));
    EXPECT_EQ(clients[0].winner, clients[1].winner);
    const int winner = clients[0].winner;
    if (winner != 0 && winner != 1) return -1;
    return clients[0].session->localPlayerIndex() == winner ? 0 : 1;
  }

  // Both clients leave, and the server forgets their duel (which gives its
  // rules state back); the next duel starts from nothing.
  void LeaveBoth() {
    for (Client& client : clients) {
      client.session.reset();
      client.active = client.turn = -1;
      client.actedTurn = -2;
      client.accepted = client.over = false;
      client.winner = -1;
    }
    gameOvers.clear();
    EXPECT_TRUE(WaitUntil([&] { return online->runningGames() == 0; }));
  }

  // The reward records of the client's own game-over message.
  std::vector<Reward> RewardsOf(int client) {
    const uint8_t seat = static_cast<uint8_t>(clients[client].session->localPlayerIndex() + 1);
    for (const std::vector<uint8_t>& message : gameOvers) {
      if (message[1] == seat) return ReadRewards(message);
    }
    ADD_FAILURE() << "no game over for client " << client;
    return {};
  }

  WebApiAccount AccountOf(int player) {
    WebApiAccount account;
    EXPECT_TRUE(web->FindSession(tickets[player], &account));
    return account;
  }

  // Gives the account `gold` and buys the arena ticket with it.
  void BuyTicket(const std::string& session, int64_t gold, int64_t ticketId) {
    ASSERT_TRUE(web->UpdateAccount(session, [&](WebApiAccount& account) { account.gold = gold; }));
    const int64_t price = WebApiPeer::ArenaOffers()[static_cast<size_t>(ticketId - 1)].goldPrice;
    const nlohmann::json bought = Call(
        "buyArenaTicket", {{"session", session}, {"ticketID", ticketId}, {"expectedPrice", price}});
    ASSERT_EQ(bought.value("status", ""), "success") << bought.dump();
  }

  nlohmann::json LadderRow(const nlohmann::json& ladder, const std::string& name) {
    for (const nlohmann::json& row : ladder["ladder"]) {
      if (row.value("displayName", "") == name) return row;
    }
    ADD_FAILURE() << name << " is not on the ladder: " << ladder.dump();
    return nlohmann::json::object();
  }

  // The server's join and rejoin timers and the channels' keep-alive stand still.
  FrozenClock clock;
  std::string m_database;
  std::unique_ptr<WebApiPeer> web;
  std::unique_ptr<OnlineServer> online;
  std::string tickets[2];
  Client clients[2];
  std::vector<std::vector<uint8_t>> gameOvers;
};

TEST_F(OnlineDuelTest, ARankedDuelIsPlayedToItsEndAndTheLadderKeepsIt) {
  Matchmake();
  ASSERT_FALSE(HasFatalFailure());
  // One seat each, and each sees the other's name and hero.
  NetworkGameSession& first = *clients[0].session;
  NetworkGameSession& second = *clients[1].session;
  EXPECT_NE(first.localPlayerIndex(), second.localPlayerIndex());
  EXPECT_EQ(first.playerInfo(1 - first.localPlayerIndex()).name, "Bo");
  EXPECT_EQ(second.playerInfo(1 - second.localPlayerIndex()).hero, "crusader");
  EXPECT_EQ(first.playerInfo(first.localPlayerIndex()).rating, 1000u);
  // While it runs, the player data names the duel, for a restarted client.
  nlohmann::json data = Call("getPlayerData", {{"session", tickets[1]}});
  const nlohmann::json running = data["playerData"]["currentSession"];
  EXPECT_EQ(running.value("gameID", uint64_t{0}), second.gameId()) << data.dump();
  EXPECT_EQ(running.value("playerIndex", -1), second.localPlayerIndex());
  EXPECT_EQ(running.value("serverIP", ""), "127.0.0.1");

  const int winnerAccount = PlayToTheEnd();
  ASSERT_GE(winnerAccount, 0) << "a draw leaves the ladder's order to chance";
  // Both saw the same end, each only their own game-over message.
  ASSERT_EQ(gameOvers.size(), 2u);
  EXPECT_NE(gameOvers[0][1], gameOvers[1][1]);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(clients[i].session->m_result,
              i == winnerAccount ? GameSessionResult_Victory : GameSessionResult_Defeat);
  }

  data = Call("getPlayerData", {{"session", tickets[1]}});
  EXPECT_TRUE(data["playerData"]["currentSession"].is_null()) << data.dump();

  // The winner's account rose, the loser's fell; the ladder says so after a restart.
  const std::string names[2] = {"Ada", "Bo"};
  StopServer();
  StartServer(false);
  nlohmann::json ladder = Call("getLadder", {{"session", SignIn(0)}});
  ASSERT_EQ(ladder.value("status", ""), "success") << ladder.dump();
  const nlohmann::json top = LadderRow(ladder, names[winnerAccount]);
  const nlohmann::json bottom = LadderRow(ladder, names[1 - winnerAccount]);
  EXPECT_EQ(top.value("position", 0), 1);
  EXPECT_EQ(top.value("rating", 0), 1016);
  EXPECT_EQ(bottom.value("rating", 0), 984);
  EXPECT_EQ(top.value("winRatio", 0), 1);
  WebApiAccount account;
  ASSERT_TRUE(web->FindSession(SignIn(1 - winnerAccount), &account));
  EXPECT_EQ(account.gold, GameServer::kLoseGold);
  EXPECT_EQ(account.stats.value("ranked_losses", 0), 1);
  EXPECT_EQ(account.stats.value("ranked_last_result", -1), 0);
}

// Fresh accounts (no rating yet) start at the starting rating. The one who
// surrenders their first ranked duel stays there: their game over carries
// the rating unchanged, which shows no box. The winner's rises by what its
// game over says.
TEST_F(OnlineDuelTest, AFreshAccountThatLosesStaysAtTheStartingRating) {
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(web->UpdateAccount(
        SignIn(i), [](WebApiAccount& account) { account.stats.erase("multiplayer_rating"); }));
  }
  Matchmake();
  ASSERT_FALSE(HasFatalFailure());
  for (Client& client : clients) {
    EXPECT_EQ(client.session->playerInfo(client.session->localPlayerIndex()).rating,
              static_cast<uint32_t>(kWebApiStartingRating));
    EXPECT_EQ(client.session->acceptCards(client.session->localPlayerIndex(), 0), ActionResult_Ok);
    client.accepted = true;
  }
  ASSERT_TRUE(WaitUntil([&] { return clients[0].active >= 0 && clients[1].active >= 0; },
                        [&] { UpdateBoth(); }));
  clients[1].session->resign(clients[1].session->localPlayerIndex());
  ASSERT_EQ(PlayToTheEnd(), 0);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(kPlayers[i].name);
    const std::vector<Reward> rewards = RewardsOf(i);
    const Reward* rating = FindReward(rewards, RewardType_Rating);
    ASSERT_NE(rating, nullptr);
    ASSERT_EQ(rating->values.size(), 3u);
    EXPECT_EQ(rating->values[0], kWebApiStartingRating);
    const int change = static_cast<int16_t>(rating->values[1]);
    if (i == 0) {
      EXPECT_GT(change, 0);
    } else {
      EXPECT_EQ(change, 0);
    }
    EXPECT_EQ(AccountOf(i).stats.value("multiplayer_rating", int64_t{0}),
              kWebApiStartingRating + change);
  }
}

// An arena duel: each player buys a ticket and enters with one of a hero's
// arena sets (the loadout and levels are the set's, not the account's). The
// decided duel spends both tickets and pays the winner the ticket's win
// reward and the loser its lose reward, and the player data says so after a
// restart. A ticket in a running duel cannot be cashed in.
TEST_F(OnlineDuelTest, AnArenaDuelSpendsBothTicketsAndPaysTheirRewards) {
  constexpr int64_t kStartGold = 500;
  const int64_t ticketIds[2] = {2, 3};
  const WebApiArenaOffer offers[2] = {WebApiPeer::ArenaOffers()[1], WebApiPeer::ArenaOffers()[2]};
  for (int i = 0; i < 2; ++i) {
    const std::string session = SignIn(i);
    ASSERT_NO_FATAL_FAILURE(BuyTicket(session, kStartGold, ticketIds[i]));
    // The arena menu reads the owned ticket from the player data.
    const nlohmann::json stats =
        Call("getPlayerData", {{"session", session}})["playerData"]["stats"];
    EXPECT_EQ(stats.value("arena_ticket_id", 0), ticketIds[i]) << stats.dump();
    EXPECT_EQ(stats.value("arena_ticket_price", 0), offers[i].goldPrice);
    EXPECT_EQ(stats.value("arena_reward_win", 0), offers[i].goldWinReward);
  }
  const std::pair<const char*, size_t> chosen[2] = {{"witch", 1}, {"crusader", 2}};
  PlayerConfig arena[2];
  for (int i = 0; i < 2; ++i)
    arena[i].hero = chosen[i].first + (":" + std::to_string(chosen[i].second));
  Matchmake(GameMode_Arena, arena);
  ASSERT_FALSE(HasFatalFailure());
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(arena[i].hero);
    NetworkGameSession& session = *clients[i].session;
    const GamePlayerInfo& own = session.playerInfo(session.localPlayerIndex());
    const std::vector<ArenaSet>* sets = g_playMaterialDB.findArenaSets(chosen[i].first);
    ASSERT_NE(sets, nullptr);
    const ArenaSet& set = (*sets)[chosen[i].second];
    EXPECT_EQ(session.gameMode(), GameMode_Arena);
    EXPECT_EQ(own.hero, chosen[i].first);
    for (int slot = 0; slot < PlayerConfig::kItemSlots; ++slot) {
      const std::string& item = own.items[slot];
      EXPECT_EQ(IsEmptyId(item) ? "none" : item, set.inventory[static_cast<size_t>(slot)]);
    }
    EXPECT_EQ(own.perk, set.perk);
    EXPECT_EQ(own.heroLevel, static_cast<uint32_t>(set.heroLevel));
  }
  const nlohmann::json cancel = Call("cancelArenaTicket", {{"session", tickets[0]}});
  EXPECT_EQ(cancel.value("status", ""), "ticketInUse") << cancel.dump();

  const int winner = PlayToTheEnd();
  ASSERT_GE(winner, 0) << "a drawn arena game keeps the tickets";
  for (int i = 0; i < 2; ++i) {
    const bool won = i == winner;
    const int64_t paid = won ? offers[i].goldWinReward : offers[i].goldLoseReward;
    const std::vector<Reward> rewards = RewardsOf(i);
    const Reward* result = FindReward(rewards, RewardType_Arena);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->values, (std::vector<int>{won ? 1 : 0, static_cast<int>(paid)}));
    // Arena games pay no gold of their own and leave the rating alone.
    EXPECT_EQ(FindReward(rewards, RewardType_Gold), nullptr);
    EXPECT_EQ(FindReward(rewards, RewardType_Rating), nullptr);
  }

  StopServer();
  StartServer(false);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(kPlayers[i].name);
    tickets[i] = SignIn(i);
    const bool won = i == winner;
    const WebApiAccount account = AccountOf(i);
    EXPECT_EQ(account.gold, kStartGold - offers[i].goldPrice +
                                (won ? offers[i].goldWinReward : offers[i].goldLoseReward));
    EXPECT_EQ(account.stats.value(won ? "arena_wins" : "arena_losses", 0), 1);
    EXPECT_EQ(account.stats.value("multiplayer_rating", 0), 1000);
    const nlohmann::json stats =
        Call("getPlayerData", {{"session", tickets[i]}})["playerData"]["stats"];
    EXPECT_EQ(stats.value("arena_ticket_id", 0), 0) << stats.dump();
    EXPECT_EQ(stats.value("arena_reward_win", 0), 0);
  }
}

// A ticket cashed in while its holder waits for an opponent is not spent
// again by the game that follows: the result pays that player nothing and
// says why, and the opponent's ticket counts as ever.
TEST_F(OnlineDuelTest, AnArenaTicketCashedInWhileWaitingPaysNothingAfterwards) {
  constexpr int64_t kStartGold = 300;
  for (int i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(BuyTicket(SignIn(i), kStartGold, 1));
  const WebApiArenaOffer& offer = WebApiPeer::ArenaOffers()[0];
  PlayerConfig arena[2];
  arena[0].hero = "crusader:0";
  arena[1].hero = "witch:0";
  const uint64_t logStart = PGetLogLength();
  Matchmake(GameMode_Arena, arena, [&] {
    const nlohmann::json cancel = Call("cancelArenaTicket", {{"session", tickets[0]}});
    EXPECT_EQ(cancel.value("status", ""), "success") << cancel.dump();
  });
  ASSERT_FALSE(HasFatalFailure());
  const int winner = PlayToTheEnd();
  ASSERT_GE(winner, 0) << "a drawn arena game keeps the tickets";
  EXPECT_EQ(FindReward(RewardsOf(0), RewardType_Arena), nullptr);
  EXPECT_NE(PGetLogTextFrom(logStart).find("'Ada' no longer holds the arena ticket; nothing paid"),
            std::string::npos);
  EXPECT_EQ(AccountOf(0).gold, kStartGold);
  const WebApiAccount bo = AccountOf(1);
  EXPECT_EQ(bo.arenaTicket, 0);
  EXPECT_EQ(bo.gold, kStartGold - offer.goldPrice +
                         (winner == 1 ? offer.goldWinReward : offer.goldLoseReward));
}

// Arena requests the matchmaker refuses with the loadout error and a log
// line: one without a ticket, and ones naming a set the rules do not have.
// The ticket stays, and the holder's good request is then admitted.
TEST_F(OnlineDuelTest, TheMatchmakerRefusesArenaRequestsWithoutATicketOrWithAForgedSet) {
  tickets[0] = SignIn(0);
  const std::string& ticket = tickets[0];
  struct Case {
    const char* what;
    const char* config;
    const char* log;
  };
  const Case cases[] = {
      {"no ticket", "witch:0", "an arena request without a ticket"},
      {"a set past the hero's three", "witch:3", "an arena set the rules do not know: witch:3"},
      {"a negative set", "witch:-1", "an arena set the rules do not know: witch:-1"},
      {"a hero with no arena sets", "dummy:0", "an arena set the rules do not know: dummy:0"},
      {"a loadout of its own", "witch:0 item0=grave_maul",
       "an arena set the rules do not know: witch:0 item0=grave_maul"},
  };
  auto request = [&](const std::string& config) {
    ByteList frame;
    BuildMatchmakingRequest(frame, g_playMaterialDB.dataVersion, GameMode_Arena, config, 0, ticket);
    auto channel = std::make_unique<NetworkChannel>();
    EXPECT_EQ(channel->connect(NetworkChannel::resolve("127.0.0.1"), online->matchmakerPort(),
                               kMatchmakerProtocolVersion, frame.data()),
              NetworkChannel::Connect_Ok);
    return channel;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (&c == &cases[1]) {
      ASSERT_NO_FATAL_FAILURE(BuyTicket(ticket, 1000, 1));
    }
    const uint64_t logStart = PGetLogLength();
    std::unique_ptr<NetworkChannel> channel = request(c.config);
    const uint8_t* reply = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (reply = channel->packet()) != nullptr; },
                          [&] { channel->poll(); }));
    EXPECT_EQ(FrameType(reply), 6);
    EXPECT_EQ(online->waitingPlayers(), 0u);
    EXPECT_NE(PGetLogTextFrom(logStart).find(
                  std::string("[MATCHMAKER] Refused a request (error 6): ") + c.log),
              std::string::npos);
  }
  EXPECT_EQ(AccountOf(0).arenaTicket, 1);
  // The bare hero stands for its first set.
  std::unique_ptr<NetworkChannel> good = request("witch");
  ASSERT_TRUE(WaitUntil([&] { return online->waitingPlayers() == 1; }, [&] { good->poll(); }));
}

// An online win moves the daily quests the duel's statistics count (a win,
// the cards played; not a quest already completed, and none of the loser's
// win quests), pays a completed quest's gold, and every third win gives a
// coffer. The game-over records say what was stored, and it lasts a restart.
TEST_F(OnlineDuelTest, AnOnlineWinMovesDailyQuestsAndFillsACoffer) {
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(web->UpdateAccount(SignIn(i), [](WebApiAccount& account) {
      nlohmann::json& stats = account.stats;
      stats["daily_quest_id_1"] = "win_games";
      stats["daily_quest_val_1"] = 2;
      stats["daily_quest_completed_1"] = 0;
      stats["daily_quest_id_2"] = "play_cards";
      stats["daily_quest_val_2"] = 0;
      stats["daily_quest_completed_2"] = 0;
      stats["daily_quest_id_3"] = "deal_damage";
      stats["daily_quest_val_3"] = 150;
      stats["daily_quest_completed_3"] = 1;
      stats["coffer_progress"] = GameServer::kWinsPerCoffer - 1;
    }));
  }
  Matchmake();
  ASSERT_FALSE(HasFatalFailure());
  const int winner = PlayToTheEnd();
  ASSERT_GE(winner, 0) << "a draw moves no win quest";
  const DailyQuest* winGames = g_playMaterialDB.findDailyQuest("win_games");
  const DailyQuest* playCards = g_playMaterialDB.findDailyQuest("play_cards");
  ASSERT_TRUE(winGames && playCards);
  std::vector<Reward> rewards[2] = {RewardsOf(0), RewardsOf(1)};

  StopServer();
  StartServer(false);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(kPlayers[i].name);
    tickets[i] = SignIn(i);
    const bool won = i == winner;
    const WebApiAccount account = AccountOf(i);
    const nlohmann::json& stats = account.stats;
    const Reward* win = FindReward(rewards[i], RewardType_DailyQuest, "win_games");
    const Reward* cards = FindReward(rewards[i], RewardType_DailyQuest, "play_cards");
    const Reward* coffer = FindReward(rewards[i], RewardType_Icon, "reward_icon_generic");
    EXPECT_EQ(FindReward(rewards[i], RewardType_DailyQuest, "deal_damage"), nullptr);
    EXPECT_EQ(stats.value("daily_quest_val_3", 0), 150);
    ASSERT_NE(cards, nullptr);
    const int played = stats.value("daily_quest_val_2", 0);
    EXPECT_GT(played, 0);
    EXPECT_EQ(cards->values, (std::vector<int>{played, playCards->reward}));
    const bool cardsDone = played >= playCards->completionValue;
    EXPECT_EQ(stats.value("daily_quest_completed_2", 0), cardsDone ? 1 : 0);
    const int64_t questGold = (won ? winGames->reward : 0) + (cardsDone ? playCards->reward : 0);
    EXPECT_EQ(account.gold, (won ? GameServer::kWinGold : GameServer::kLoseGold) + questGold);
    if (won) {
      ASSERT_NE(win, nullptr);
      EXPECT_EQ(win->values, (std::vector<int>{winGames->completionValue, winGames->reward}));
      EXPECT_EQ(stats.value("daily_quest_completed_1", 0), 1);
      ASSERT_NE(coffer, nullptr);
      EXPECT_EQ(coffer->values, std::vector<int>{1});
      EXPECT_EQ(stats.value("common_box", 0), 1);
      EXPECT_EQ(stats.value("coffer_progress", -1), 0);
    } else {
      EXPECT_EQ(win, nullptr);
      EXPECT_EQ(stats.value("daily_quest_val_1", 0), 2);
      EXPECT_EQ(coffer, nullptr);
      EXPECT_EQ(stats.value("common_box", 0), 0);
      EXPECT_EQ(stats.value("coffer_progress", -1), GameServer::kWinsPerCoffer - 1);
    }
    // The client sees it in its player data.
    const nlohmann::json data =
        Call("getPlayerData", {{"session", tickets[i]}})["playerData"]["stats"];
    EXPECT_EQ(data.value("daily_quest_val_2", -1), played);
    EXPECT_EQ(data.value("gold", -1), account.gold);
  }
}

// Requests the matchmaker must refuse, each on a connection of its own; the
// server goes on serving, and a good request afterwards is still matched.
TEST_F(OnlineDuelTest, TheMatchmakerRefusesBadRequests) {
  const std::string ticket = SignIn(0);
  const std::string loadout = players[0].toString();
  struct Case {
    const char* what;
    std::function<void(ByteList&)> build;
    uint8_t reply;  // the error the client gets
  };
  const uint32_t version = g_playMaterialDB.dataVersion;
  const Case cases[] = {
      {"no account holds the ticket",
       [&](ByteList& f) {
         BuildMatchmakingRequest(f, version, GameMode_Ranked, loadout, 0, "forged");
       },
       3},
      {"another data version",
       [&](ByteList& f) {
         BuildMatchmakingRequest(f, version + 1, GameMode_Ranked, loadout, 0, ticket);
       },
       8},
      {"an item the account does not own",
       [&](ByteList& f) {
         BuildMatchmakingRequest(f, version, GameMode_Ranked, loadout + " item2=salt_charm", 0,
                                 ticket);
       },
       6},
      {"a health of its own choosing",
       [&](ByteList& f) {
         BuildMatchmakingRequest(f, version, GameMode_Ranked, loadout + " healthMaxOverride=999", 0,
                                 ticket);
       },
       6},
      {"a hero the rules do not know",
       [&](ByteList& f) {
         BuildMatchmakingRequest(f, version, GameMode_Ranked, "hero=dragon item0=rusted_blade", 0,
                                 ticket);
       },
       6},
      {"a game start for a lobby it is not in",
       [&](ByteList& f) {
         BuildMatchmakingRequest(f, version, GameMode_PrivateLobby, loadout, 42, ticket);
       },
       10},
      {"texts longer than the frame",
       [&](ByteList& f) {
         BuildCreateLobby(f, version, "Lobby", "", loadout, ticket);
         f[9] = 0xFF;  // the config length
         f.resize(12);
         StoreU16(f.data(), static_cast<uint16_t>(f.size()));
       },
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ByteList frame;
    c.build(frame);
    NetworkChannel channel;
    ASSERT_EQ(channel.connect(NetworkChannel::resolve("127.0.0.1"), online->matchmakerPort(),
                              kMatchmakerProtocolVersion, frame.data()),
              NetworkChannel::Connect_Ok);
    const uint8_t* reply = nullptr;
    ASSERT_TRUE(
        WaitUntil([&] { return (reply = channel.packet()) != nullptr; }, [&] { channel.poll(); }));
    EXPECT_EQ(FrameType(reply), c.reply);
    EXPECT_EQ(online->waitingPlayers(), 0u);
  }
  EXPECT_NE(
      PGetLogText().find("[MATCHMAKER] Refused a request (error 6): an item not owned: salt_charm"),
      std::string::npos);
  Matchmake();
}

// A connection that breaks the protocol before its first frame is dropped
// with the reason in the log; the next client is served as ever.
TEST_F(OnlineDuelTest, ABrokenHandshakeOrFramingEndsOnlyItsConnection) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;  // sent after the server's hello
    const char* reason;
  };
  std::vector<uint8_t> zeroKey(34, 0);
  zeroKey[0] = 34;
  std::vector<uint8_t> shortReply(34, 7);
  shortReply[0] = 33;
  const Case cases[] = {
      {"a reply of the wrong length", shortReply, "a key exchange reply of a wrong length"},
      {"a public key of small order", zeroKey, "a public key of small order"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t logStart = PGetLogLength();
    PResolvedAddress address;
    ASSERT_EQ(PResolveHost("127.0.0.1", &address), 0);
    const PSocket socket = PSocketOpenTcp(address.family);
    ASSERT_EQ(PSocketConnect(socket, address.family, address.address, online->gamePort(), 10000),
              0);
    uint8_t hello[46];
    ASSERT_EQ(PSocketReceiveAll(socket, hello, sizeof hello, 10000), sizeof hello);
    ASSERT_EQ(PSocketSendAll(socket, c.bytes.data(), c.bytes.size(), 10000), c.bytes.size());
    uint8_t rest[16];
    EXPECT_EQ(PSocketReceiveAll(socket, rest, sizeof rest, 60000), 0u) << "the server kept it";
    PSocketClose(socket);
    ASSERT_TRUE(WaitUntil([&] {
      return PGetLogTextFrom(logStart).find(std::string("before it joined: ") + c.reason) !=
             std::string::npos;
    }));
  }
  // A connection that asks for nothing is let go once its time is up.
  uint64_t logStart = PGetLogLength();
  NetworkChannel silent;
  ASSERT_EQ(silent.connect(NetworkChannel::resolve("127.0.0.1"), online->matchmakerPort(),
                           kMatchmakerProtocolVersion, nullptr),
            NetworkChannel::Connect_Ok);
  ASSERT_TRUE(WaitUntil([&] { return online->matchmakerConnections() == 1; }));
  clock.Advance(Matchmaker::kRequestSeconds + 1);
  ASSERT_TRUE(WaitUntil([&] {
    return PGetLogTextFrom(logStart).find("A connection ended: no request in time") !=
           std::string::npos;
  }));
  EXPECT_FALSE(silent.poll());

  // A frame whose length passes what a channel holds breaks the framing.
  logStart = PGetLogLength();
  NetworkChannel channel;
  ASSERT_EQ(channel.connect(NetworkChannel::resolve("127.0.0.1"), online->matchmakerPort(),
                            kMatchmakerProtocolVersion, nullptr),
            NetworkChannel::Connect_Ok);
  std::vector<uint8_t> oversized(0xFFFF, 0);
  StoreU16(oversized.data(), 0xFFFF);
  channel.send(oversized.data());
  ASSERT_TRUE(WaitUntil([&] {
    return PGetLogTextFrom(logStart).find("A connection ended: a frame length of 65535") !=
           std::string::npos;
  }));
  Matchmake();
}

// Passive play, as the server's rules count it: Ada only ends her turns;
// Bo lets turns pass until he is warned, then plays again (and leaves
// passive play), then lets them pass again. Ada is warned each turn from
// her second, is told before her last, and loses when her sixth ends; both
// clients get the game over with Bo the winner, and the accounts keep it.
TEST_F(OnlineDuelTest, APlayerWhoLetsSixTurnsPassWithoutPlayLoses) {
  Matchmake();
  ASSERT_FALSE(HasFatalFailure());
  Client& ada = clients[0];
  Client& bo = clients[1];
  const int adaSeat = ada.session->localPlayerIndex();
  const int boSeat = bo.session->localPlayerIndex();
  auto statesOf = [](const Client& client, int seat) {
    std::vector<int> states;
    for (const auto& [player, state] : client.passivePlay) {
      if (player == seat) states.push_back(state);
    }
    return states;
  };
  const uint64_t logStart = PGetLogLength();
  ASSERT_TRUE(WaitUntil([&] { return ada.over && bo.over; },
                        [&] {
                          UpdateBoth();
                          for (Client& client : clients) {
                            const int me = client.session->localPlayerIndex();
                            if (!client.accepted) {
                              EXPECT_EQ(client.session->acceptCards(me, 0), ActionResult_Ok);
                              client.accepted = true;
                            }
                            if (client.over || client.active != me ||
                                client.actedTurn == client.turn)
                              continue;
                            client.actedTurn = client.turn;
                            if (&client == &bo) {
                              const std::vector<int> own = statesOf(bo, boSeat);
                              const bool warned = !own.empty();
                              const bool left = std::find(own.begin(), own.end(), 0) != own.end();
                              if (warned && !left) {
                                // A weapon blow, or the first token if the weapon is not ready.
                                EXPECT_EQ(bo.session->useItem(me, 0), ActionResult_Ok);
                                EXPECT_EQ(bo.session->playCard(me, 0, 0), ActionResult_Ok);
                              }
                              EXPECT_EQ(bo.session->endTurn(me, 0), ActionResult_Ok);
                            } else {
                              EXPECT_EQ(ada.session->endTurn(me, 0), ActionResult_Ok);
                            }
                          }
                        }));
  ASSERT_TRUE(WaitUntil(
      [&] {
        return ada.session->state() == NetworkGameSession::State_GameEnded &&
               bo.session->state() == NetworkGameSession::State_GameEnded;
      },
      [&] { UpdateBoth(); }));

  for (Client* client : {&ada, &bo}) {
    SCOPED_TRACE(client == &ada ? "Ada's client" : "Bo's client");
    EXPECT_EQ(client->winner, boSeat);
    // Ada's counts rise one a turn to the limit, the warning of the last
    // turn just before it.
    std::vector<int> states = statesOf(*client, adaSeat);
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states[states.size() - 2], 11);
    std::vector<int> counts;
    for (int state : states) {
      if (state % 2 == 0) counts.push_back(state);
    }
    EXPECT_EQ(counts, (std::vector<int>{4, 6, 8, 10, 12}));
    // Bo was warned, left passive play when he played, and was never near the limit.
    states = statesOf(*client, boSeat);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front(), 4);
    auto left = std::find(states.begin(), states.end(), 0);
    EXPECT_NE(left, states.end());
    EXPECT_LT(*std::max_element(states.begin(), states.end()), 10);
    EXPECT_NE(client->logBytes.find("Passive play: 6 turns without play; the duel is lost."), std::string::npos);
  }
  EXPECT_EQ(ada.session->m_result, GameSessionResult_Defeat);
  EXPECT_EQ(bo.session->m_result, GameSessionResult_Victory);
  const std::string log = PGetLogTextFrom(logStart);
  EXPECT_NE(log.find("over: Bo."), std::string::npos) << log;
  EXPECT_EQ(AccountOf(0).stats.value("ranked_losses", 0), 1);
  EXPECT_EQ(AccountOf(1).stats.value("ranked_wins", 0), 1);
}

// During the duel: an action out of turn and a frame of the wrong size are
// refused with a log line; the duel goes on as if they had not come.
TEST_F(OnlineDuelTest, TheGameServerRefusesActionsThatAreNotTheSenders) {
  Matchmake();
  ASSERT_FALSE(HasFatalFailure());
  for (Client& client : clients) {
    client.session->acceptCards(client.session->localPlayerIndex(), 0);
    client.accepted = true;
  }
  ASSERT_TRUE(WaitUntil([&] { return clients[0].active >= 0 && clients[1].active >= 0; },
                        [&] { UpdateBoth(); }));
  const int active = clients[0].active;
  Client& waiting = clients[0].session->localPlayerIndex() == active ? clients[1] : clients[0];
  Client& acting = &waiting == &clients[0] ? clients[1] : clients[0];
  const uint64_t logStart = PGetLogLength();
  // The waiting player ends a turn that is not theirs, and sends a play of three bytes too many.
  EXPECT_EQ(waiting.session->endTurn(waiting.session->localPlayerIndex(), 0), ActionResult_Ok);
  uint8_t bad[8] = {8, 0, GameServerRequest_PlayCard, 0, 0, 0, 0, 0};
  ASSERT_GT(waiting.session->channel().send(bad), 0);
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::string log = PGetLogTextFrom(logStart);
        return log.find("the rules refused action 4") != std::string::npos &&
               log.find("sent a frame of type 2, length 8; refused") != std::string::npos;
      },
      [&] { UpdateBoth(); }));
  EXPECT_EQ(acting.active, active);
  // The player whose turn it is ends it, and both see the next turn begin.
  const int turn = acting.turn;
  EXPECT_EQ(acting.session->endTurn(active, 0), ActionResult_Ok);
  ASSERT_TRUE(WaitUntil([&] { return clients[0].turn == turn + 1 && clients[1].turn == turn + 1; },
                        [&] { UpdateBoth(); }));
  EXPECT_EQ(clients[0].active, 1 - active);

  // A rejoin with the seat's own key but a byte count inside a message is
  // refused; the seat's connection stays.
  const int seat = waiting.session->localPlayerIndex();
  const nlohmann::json running =
      Call("getPlayerData",
           {{"session", tickets[&waiting == &clients[0] ? 0 : 1]}})["playerData"]["currentSession"];
  uint8_t key[GAME_KEY_LEN] = {};
  for (size_t i = 0; i < GAME_KEY_LEN; ++i) key[i] = running["matchKey"][i].get<uint8_t>();
  ByteList rejoin;
  BuildRejoinGame(rejoin, g_playMaterialDB.dataVersion, running.value("gameID", uint64_t{0}), key,
                  3, static_cast<uint8_t>(seat));
  NetworkChannel channel;
  ASSERT_EQ(channel.connect(NetworkChannel::resolve("127.0.0.1"), online->gamePort(),
                            kGameServerProtocolVersion, rejoin.data()),
            NetworkChannel::Connect_Ok);
  const uint8_t* reply = nullptr;
  ASSERT_TRUE(
      WaitUntil([&] { return (reply = channel.packet()) != nullptr; }, [&] { channel.poll(); }));
  EXPECT_EQ(FrameType(reply), 204);
  const int next = clients[0].turn;
  const int now = clients[0].active;
  Client& turnHolder = clients[0].session->localPlayerIndex() == now ? clients[0] : clients[1];
  EXPECT_EQ(turnHolder.session->endTurn(now, 0), ActionResult_Ok);
  ASSERT_TRUE(WaitUntil([&] { return clients[0].turn == next + 1 && clients[1].turn == next + 1; },
                        [&] { UpdateBoth(); }));
  EXPECT_EQ(waiting.session->state(), NetworkGameSession::State_Playing);
}

// A client whose connection drops comes back within the time allowed and
// is sent what it missed; one that stays away loses the duel.
TEST_F(OnlineDuelTest, ADroppedClientRejoinsAndAnAbsentOneResigns) {
  Matchmake();
  ASSERT_FALSE(HasFatalFailure());
  for (Client& client : clients) {
    client.session->acceptCards(client.session->localPlayerIndex(), 0);
    client.accepted = true;
  }
  ASSERT_TRUE(WaitUntil([&] { return clients[0].active >= 0 && clients[1].active >= 0; },
                        [&] { UpdateBoth(); }));
  Client& dropped = clients[1];
  const int me = dropped.session->localPlayerIndex();
  const int turn = clients[0].turn;
  // The connection goes from under the session; meanwhile the opponent acts.
  dropped.session->channel().disconnect();
  ASSERT_TRUE(WaitUntil(
      [&] { return dropped.session->isReconnecting() || dropped.session->isReplayingReconnect(); },
      [&] { dropped.session->update(0.0f); }));
  ASSERT_TRUE(WaitUntil(
      [&] { return dropped.session->state() == NetworkGameSession::State_ReplayingReconnect; },
      [&] { dropped.session->update(0.0f); }));
  dropped.session->reconnectReplayDone();
  if (clients[0].active != me) {
    EXPECT_EQ(clients[0].session->endTurn(clients[0].active, 0), ActionResult_Ok);
  } else {
    EXPECT_EQ(dropped.session->endTurn(me, 0), ActionResult_Ok);
  }
  ASSERT_TRUE(WaitUntil([&] { return clients[0].turn == turn + 1 && clients[1].turn == turn + 1; },
                        [&] { UpdateBoth(); }));

  // The client restarts: from what the player data says, it rejoins with
  // no messages and is sent the whole duel.
  dropped.session.reset();
  const nlohmann::json running =
      Call("getPlayerData", {{"session", tickets[1]}})["playerData"]["currentSession"];
  uint8_t key[GAME_KEY_LEN] = {};
  for (size_t i = 0; i < GAME_KEY_LEN; ++i) key[i] = running["matchKey"][i].get<uint8_t>();
  dropped.session = std::make_unique<NetworkGameSession>(&dropped.services);
  dropped.session->setServerPorts(online->matchmakerPort(), online->gamePort());
  ASSERT_TRUE(dropped.session->initReconnect(running.value("gameID", uint64_t{0}), 0x7F000001, key,
                                             running.value("playerIndex", -1), GameMode_Ranked));
  const int seen = dropped.turn;
  dropped.turn = -1;
  ASSERT_TRUE(WaitUntil(
      [&] {
        return dropped.session->state() == NetworkGameSession::State_ReplayingReconnect &&
               dropped.turn == seen;
      },
      [&] { UpdateBoth(); }));
  EXPECT_EQ(dropped.session->localPlayerIndex(), me);
  dropped.session->reconnectReplayDone();

  // Now it goes for good: past the time allowed, it has resigned.
  const uint64_t logStart = PGetLogLength();
  dropped.session.reset();
  ASSERT_TRUE(WaitUntil(
      [&] { return PGetLogTextFrom(logStart).find("lost its connection") != std::string::npos; }));
  clock.Advance(GameServer::kRejoinSeconds + 1);
  ASSERT_TRUE(WaitUntil([&] { return clients[0].over; }, [&] { UpdateBoth(); }));
  EXPECT_EQ(clients[0].winner, clients[0].session->localPlayerIndex());
}

// Duel after duel on one rules state: the server gives a finished duel's
// state to the next, however the first ended, and the next plays to its end.
TEST_F(OnlineDuelTest, TheNextDuelPlaysOnTheStateTheLastOneLeft) {
  const struct {
    const char* name;
    std::function<void()> end;
  } cases[] = {
      {"surrender", [this] { clients[1].session->resign(clients[1].session->localPlayerIndex()); }},
      {"disconnect",
       [this] {
         const uint64_t logStart = PGetLogLength();
         clients[1].session.reset();
         ASSERT_TRUE(WaitUntil([&] {
           return PGetLogTextFrom(logStart).find("lost its connection") != std::string::npos;
         }));
         clock.Advance(GameServer::kRejoinSeconds + 1);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Matchmake();
    ASSERT_FALSE(HasFatalFailure());
    for (Client& client : clients) {
      EXPECT_EQ(client.session->acceptCards(client.session->localPlayerIndex(), 0),
                ActionResult_Ok);
      client.accepted = true;
    }
    ASSERT_TRUE(WaitUntil([&] { return clients[0].active >= 0 && clients[1].active >= 0; },
                          [&] { UpdateBoth(); }));
    c.end();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitUntil([&] { return clients[0].over; }, [&] { UpdateBoth(); }));
    EXPECT_EQ(clients[0].winner, clients[0].session->localPlayerIndex());
    LeaveBoth();

    Matchmake();
    ASSERT_FALSE(HasFatalFailure());
    PlayToTheEnd();
    EXPECT_EQ(gameOvers.size(), 2u);
    LeaveBoth();
    EXPECT_EQ(online->rulesStatesOpened(), 1u);
  }
}

// The server keeps the time too: opening hands nobody chose are taken as
// dealt, and a turn its player leaves alone ends when its time is up.
TEST_F(OnlineDuelTest, TheServersClockMovesADuelLeftAlone) {
  Matchmake();
  ASSERT_FALSE(HasFatalFailure());
  clock.Advance(GameServer::kMulliganSeconds + GameServer::kGraceSeconds + 1);
  ASSERT_TRUE(WaitUntil([&] { return clients[0].active >= 0 && clients[1].active >= 0; },
                        [&] { UpdateBoth(); }));
  const int active = clients[0].active;
  const int turn = clients[0].turn;
  clock.Advance(GameServer::kTurnSeconds + GameServer::kGraceSeconds + 1);
  ASSERT_TRUE(WaitUntil([&] { return clients[0].turn == turn + 1 && clients[1].turn == turn + 1; },
                        [&] { UpdateBoth(); }));
  EXPECT_EQ(clients[1].active, 1 - active);
}

// A private lobby between the two: the web API lists it, a wrong password is
// refused, the guest joins, both chat and get ready, and the game both
// start is a duel of its own mode.
TEST_F(OnlineDuelTest, APrivateLobbyWithChatLeadsToItsDuel) {
  for (int i = 0; i < 2; ++i) {
    tickets[i] = SignIn(i);
    clients[i].session = std::make_unique<NetworkGameSession>(&clients[i].services);
    clients[i].session->setServerPorts(online->matchmakerPort(), online->gamePort());
  }
  NetworkGameSession& host = *clients[0].session;
  NetworkGameSession& guest = *clients[1].session;
  ASSERT_TRUE(host.createLobby("Ada's table", "oak", players[0], tickets[0], "127.0.0.1"));
  ASSERT_TRUE(WaitUntil([&] { return host.state() == NetworkGameSession::State_Lobby; },
                        [&] { UpdateBoth(); }));
  const uint64_t lobbyId = host.lobbyInfo().lobbyId;
  nlohmann::json list = Call("getLobbyList", {{"session", tickets[1]}});
  ASSERT_EQ(list["lobbyList"].size(), 1u) << list.dump();
  EXPECT_EQ(list["lobbyList"][0].value("lobbyID", uint64_t{0}), lobbyId);
  EXPECT_EQ(list["lobbyList"][0].value("hasPassword", false), true);

  NetworkGameSession intruder;
  intruder.setServerPorts(online->matchmakerPort(), online->gamePort());
  ASSERT_TRUE(intruder.joinLobby(lobbyId, "pine", "Bo", players[1], tickets[1], "127.0.0.1"));
  ASSERT_TRUE(WaitUntil([&] { return intruder.state() == NetworkGameSession::State_Error; },
                        [&] { intruder.update(0.0f); }));
  EXPECT_EQ(intruder.m_errorText, "Invalid password.");

  ASSERT_TRUE(guest.joinLobby(lobbyId, "oak", "Bo", players[1], tickets[1], "127.0.0.1"));
  ASSERT_TRUE(WaitUntil(
      [&] {
        return !host.lobbyInfo().playerConfigs[1].empty() &&
               guest.state() == NetworkGameSession::State_Lobby;
      },
      [&] { UpdateBoth(); }));
  EXPECT_EQ(guest.lobbyInfo().localIndex, 1u);
  EXPECT_EQ(host.lobbyInfo().playerNames[1], "Bo");
  ASSERT_TRUE(host.sendLobbyChat(host.lobbyInfo(), "ready when you are", "127.0.0.1"));
  ASSERT_TRUE(guest.sendLobbyChat(guest.lobbyInfo(), "go", "127.0.0.1"));
  auto saidBy = [](NetworkGameSession& session, uint32_t sender, const std::string& text) {
    for (const ChatMessage& line : session.lobbyInfo().chat) {
      if (line.sender == sender && line.text == text + "\n") return true;
    }
    return false;
  };
  ASSERT_TRUE(WaitUntil(
      [&] {
        return saidBy(guest, 0, "ready when you are") && saidBy(host, 1, "go") &&
               saidBy(host, 0, "ready when you are");
      },
      [&] { UpdateBoth(); }));

  for (int i = 0; i < 2; ++i) {
    NetworkGameSession& session = *clients[i].session;
    ASSERT_TRUE(session.setLobbyReady(true, lobbyId, players[i], tickets[i], "127.0.0.1"));
  }
  ASSERT_TRUE(WaitUntil(
      [&] {
        return host.lobbyInfo().ready[0] && host.lobbyInfo().ready[1] &&
               guest.lobbyInfo().ready[0] && guest.lobbyInfo().ready[1];
      },
      [&] { UpdateBoth(); }));
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(clients[i].session->startPrivateGame(players[i], tickets[i], "127.0.0.1"));
  }
  ASSERT_TRUE(WaitUntil(
      [&] {
        return host.state() == NetworkGameSession::State_Playing &&
               guest.state() == NetworkGameSession::State_Playing;
      },
      [&] { UpdateBoth(); }));
  EXPECT_EQ(host.localPlayerIndex(), 0);
  EXPECT_EQ(guest.localPlayerIndex(), 1);
  EXPECT_EQ(online->runningGames(), 1u);
  list = Call("getLobbyList", {{"session", tickets[1]}});
  EXPECT_TRUE(list["lobbyList"].empty()) << list.dump();
}

}  // namespace
}  // namespace sessions_test

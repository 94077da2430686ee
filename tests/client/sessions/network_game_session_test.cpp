// The online session against two loopback servers: one playing the
// matchmaker, one the game server.
#include "client/sessions/network_game_session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/platform/log.h"
#include "tests/client/sessions/sessions_fixture.h"
#include "tests/peers/matchmaking_peers.h"
#include "tests/support/log_tail.h"
#include "tests/support/waiting.h"

namespace {

using Bytes = std::vector<uint8_t>;
using sessions_test::FakeServices;

constexpr uint32_t kLoopback = 0x7F000001;
// The last byte is above 127 on purpose: the session request must show it as 250, so key bytes
// have to be written as unsigned numbers.
const uint8_t kKey[GAME_KEY_LEN] = {1, 2, 3, 4, 5, 6, 7, 250};

using server_feedback::PutText;
using server_feedback::PutU16;
using server_feedback::PutU32;
using server_feedback::PutU64;

using server_feedback::Message;
using server_feedback::StartTurn;

// `first` is taken by value, so the caller's bytes stay as they were and the extended copy is
// returned.
Bytes Join(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Writes 8 bytes of game id, 4 of address, 1 of mode and 8 of key: 21 bytes. With the 3-byte frame
// header that makes the 24 which the session logs as the packet length and demands in its size
// check.
Bytes MatchFoundPayload(uint64_t gameId, uint8_t mode) {
  Bytes out;
  PutU64(out, gameId);
  PutU32(out, kLoopback);
  out.push_back(mode);
  out.insert(out.end(), kKey, kKey + GAME_KEY_LEN);
  return out;
}

// One player as the start packet describes it. `config` is the loadout in its wire form,
// space-separated key=value pairs, which the session must parse back into hero, items and perk.
struct Seat {
  std::string name, config, reward;
  uint16_t rating;
  uint8_t heroLevel, perkLevel;
};

// Builds the start packet in two passes: fixed-size fields first, with the length of each text,
// then the texts in the same seat order, then the raw messages. The receiver's own seat comes
// first whichever index it plays; the flag after the seat blocks decides that index. The fixed
// part is 35 bytes, or 38 with the frame header.
Bytes StartPayload(uint64_t gameId, const Seat& own, const Seat& other, bool receiverIsPlayer1,
                   const Bytes& messages, uint64_t turnMs) {
  Bytes out;
  PutU64(out, gameId);
  for (const Seat* seat : {&own, &other}) {
    // Text lengths travel as single bytes, so a name, config or reward over 255 bytes would be
    // announced with a wrapped length.
    out.push_back(static_cast<uint8_t>(seat->name.size()));
    out.push_back(static_cast<uint8_t>(seat->config.size()));
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(seat->reward.size()));
    PutU16(out, seat->rating);
    out.push_back(seat->heroLevel);
    out.push_back(seat->perkLevel);
  }
  // Lands at byte 27 of the frame: 3 of header, 8 of game id and two seat blocks of 8 bytes each.
  // A 0 here seats the receiver at index 1.
  out.push_back(receiverIsPlayer1 ? 1 : 0);
  PutU16(out, static_cast<uint16_t>(messages.size()));
  PutU64(out, turnMs);
  for (const Seat* seat : {&own, &other}) {
    PutText(out, seat->name);
    PutText(out, seat->config);
    PutText(out, seat->reward);
  }
  out.insert(out.end(), messages.begin(), messages.end());
  return out;
}

// Builds a lobby update: an 8-byte id and eight single-byte fields, 16 bytes, or 19 with the frame
// header, which is the minimum the session names in its size error. `localIndex` goes out
// unchecked so that a test can name a seat that does not exist.
Bytes LobbyUpdatePayload(uint64_t id, const std::string& name, uint8_t localIndex,
                         const std::string names[2], const std::string configs[2], bool ready0,
                         bool ready1) {
  Bytes out;
  PutU64(out, id);
  out.push_back(static_cast<uint8_t>(name.size()));
  out.push_back(localIndex);
  // The lengths are grouped by kind, both names and then both configs, while the texts below are
  // grouped by seat. Keep the two orders apart when adding a field.
  out.push_back(static_cast<uint8_t>(names[0].size()));
  out.push_back(static_cast<uint8_t>(names[1].size()));
  out.push_back(static_cast<uint8_t>(configs[0].size()));
  out.push_back(static_cast<uint8_t>(configs[1].size()));
  out.push_back(ready0 ? 1 : 0);
  out.push_back(ready1 ? 1 : 0);
  PutText(out, name);
  PutText(out, names[0]);
  PutText(out, configs[0]);
  PutText(out, names[1]);
  PutText(out, configs[1]);
  return out;
}

// JSON text without its layout (no value here holds a space).
std::string Compact(const std::string& json) {
  std::string out;
  for (char c : json) {
    if (c != ' ' && c != '\n' && c != '\t') out += c;
  }
  return out;
}

// Searches the whole log text, so it cannot tell which step wrote a line. Checks that depend on
// when a line was written use LogTail or an offset into the log instead.
bool LogHas(const std::string& line) { return PGetLogText().find(line) != std::string::npos; }

// Joins one session to the two loopback peers. A test alternates between making a peer send
// something and calling update() until the session shows the effect, since the session handles
// replies inside update().
class NetworkGameSessionTest : public ::testing::Test, protected MatchmakingPeers {
 protected:
  // A fatal failure here makes the test framework skip the test body, so the tests can count on
  // both peers listening. The started flag is a global and is reset because an earlier test may
  // have left it set.
  void SetUp() override {
    ASSERT_TRUE(StartPeers(kMatchmakerProtocolVersion));
    session.setServerPorts(matchmaker.Port(), gameServer.Port());
    session.channel().setBlockingTimeout(2000);
    config.hero = "warrior";
    config.items[0] = "sword";
    g_networkGameStarted = false;
  }
  // The peers' seeds are printed just for a failed test, to keep passing runs quiet.
  void TearDown() override {
    if (HasFailure()) PrintPeerSeeds();
  }

  // Updates until the condition holds; the last update's answer in `answer`.
  bool UpdateUntil(const std::function<bool()>& done, int* answer = nullptr) {
    // The update runs inside the condition, before `done` is asked, so `answer` belongs to the
    // very update that met the condition. A later update could answer differently and hide what
    // the transition itself returned.
    return WaitUntil(
        [&] {
          const int result = session.update(0.01f);
          if (answer) *answer = result;
          return done();
        },
        {}, kEventWaitSeconds, 2);
  }
  bool UpdateUntilState(NetworkGameSession::State state, int* answer = nullptr) {
    return UpdateUntil([&] { return session.state() == state; }, answer);
  }

  std::vector<uint8_t> ReceivedTypes(GameServerPeer& peer) {
    std::vector<uint8_t> types;
    // A frame starts with its length in two bytes, low byte first, so the packet type is at index
    // 2.
    for (const GameServerPeer::Frame& frame : peer.Received()) types.push_back(frame[2]);
    return types;
  }

  // Matchmaking up to the running duel, with `messages` in the start packet.
  void PlayUntilDuel(const Bytes& messages) {
    // Each send waits until the peer has seen the session's own request, which keeps the exchange
    // in protocol order. The ASSERT macros leave just this helper when they fail; the calling test
    // goes on.
    ASSERT_TRUE(session.init(GameMode_Ranked, config, "ticket-1", "127.0.0.1"));
    ASSERT_EQ(session.state(), NetworkGameSession::State_Matchmaking);
    ASSERT_TRUE(matchmaker.WaitForFrames(1));
    ASSERT_TRUE(matchmaker.SendFrame(MatchmakerReply_MatchFound, MatchFoundPayload(77, 0)));
    ASSERT_TRUE(UpdateUntilState(NetworkGameSession::State_WaitStart));
    ASSERT_TRUE(gameServer.WaitForFrames(1));
    // The false flag seats the local player at index 1. The turn time of 25500 is in milliseconds
    // and shows up in the session as 25.5 seconds.
    ASSERT_TRUE(gameServer.SendFrame(GameServerReply_StartGame,
                                     StartPayload(77, own, other, false, messages, 25500)));
    ASSERT_TRUE(UpdateUntilState(NetworkGameSession::State_Playing));
  }

  // Declared before `session`, which keeps its address: members are destroyed in reverse order, so
  // the services outlive the session.
  FakeServices services;
  NetworkGameSession session{&services};
  PlayerConfig config;
  // The two seats differ in each field, so a mix-up of own and other data shows up in the checks.
  // The second seat's empty reward also covers a text of length zero.
  Seat own{"Alice", "hero=warrior item0=sword", "crown", 1500, 7, 2};
  Seat other{"Bob", "hero=mage perk=focus", "", 1420, 5, 1};
};

// Follows one ranked game through its whole life: matchmaking request, match found, join, start
// packet, actions, game over and the closing packet. The bytes each peer received are checked next
// to the session's own view of the game.
TEST_F(NetworkGameSessionTest, MatchmakingLeadsToTheDuelAndItsEnd) {
  const Bytes opening = StartTurn(2, 1);
  PlayUntilDuel(opening);

  // What the matchmaker and the game server were told.
  GameServerPeer::Frame request = matchmaker.Received()[0];
  EXPECT_EQ(request[2], MatchmakerRequest_Matchmaking);
  std::string requestText(request.begin(), request.end());
  EXPECT_NE(requestText.find("ticket-1"), std::string::npos);
  GameServerPeer::Frame join = gameServer.Received()[0];
  ASSERT_EQ(join.size(), kJoinGameLength);
  EXPECT_EQ(join[2], GameServerRequest_JoinGame);
  // The game id starts at byte 7 of the join frame. 77 fits in its low byte, which comes first;
  // the key follows the 8-byte id at byte 15.
  EXPECT_EQ(join[7], 77);
  EXPECT_TRUE(std::equal(kKey, kKey + GAME_KEY_LEN, join.begin() + 15));

  // The start packet: seat 1 is the receiver unless byte 27 says otherwise.
  EXPECT_TRUE(g_networkGameStarted);
  EXPECT_EQ(session.localPlayerIndex(), 1);
  EXPECT_EQ(session.localPlayers(), 2);
  EXPECT_EQ(session.gameId(), 77u);
  EXPECT_FLOAT_EQ(session.reconnectTurnTimer(), 25.5f);
  // The packet's first seat block is the receiver's own, so it must land at index 1 and the
  // opponent's at index 0. Storing the blocks in packet order would swap the two players.
  const GamePlayerInfo& me = session.playerInfo(1);
  EXPECT_EQ(me.name, "Alice");
  EXPECT_EQ(me.rating, 1500u);
  EXPECT_EQ(me.heroLevel, 7u);
  EXPECT_EQ(me.perkLevel, 2u);
  EXPECT_EQ(me.seasonRewardItem, "crown");
  EXPECT_EQ(me.hero, "warrior");
  EXPECT_EQ(me.items[0], "sword");
  EXPECT_EQ(session.playerInfo(0).name, "Bob");
  // Hero and perk are not fields of the packet: they come from parsing the config text "hero=mage
  // perk=focus".
  EXPECT_EQ(session.playerInfo(0).hero, "mage");
  EXPECT_EQ(session.playerInfo(0).perk, "focus");
  // The start of the game is announced to the services once, without asking for a reply.
  ASSERT_EQ(services.requests.size(), 1u);
  EXPECT_EQ(services.requests[0].method, "startGameSession");
  EXPECT_FALSE(services.requests[0].withReply);
  // Searched in the compacted body, so the JSON writer may change its layout without breaking the
  // test.
  for (const char* field : {"\"matchKey\"", "[1,2,3,4,5,6,7,250]", "\"ticket-1\"", "\"gameID\"",
                            "2130706433", "\"gameLocalIndex\""}) {
    EXPECT_NE(Compact(services.requests[0].body).find(field), std::string::npos) << field;
  }

  // The opening message, then nothing until more arrives.
  const uint8_t* message = session.peekMessage();
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message[0], GameMessage_StartTurn);
  // Peeking leaves the message in place; popping moves on to the next one, and here there is none.
  session.popMessage();
  EXPECT_EQ(session.peekMessage(), nullptr);

  // Actions go to the server as their frames; the outcome comes as messages.
  gameServer.ClearReceived();
  EXPECT_EQ(session.acceptCards(1, 5), ActionResult_Ok);
  EXPECT_EQ(session.playCard(1, 3, 1), ActionResult_Ok);
  EXPECT_EQ(session.useItem(1, 2), ActionResult_Ok);
  EXPECT_EQ(session.endTurn(1, 0), ActionResult_Ok);
  session.chatEmote(1, 4);
  session.hoverItem(1, 1, 1);
  session.resign(1);
  ASSERT_TRUE(gameServer.WaitForFrames(7));
  // The types stand in the order of the calls, because one connection keeps that order: accept 1,
  // play 2, use 3, end turn 4, emote 9, hover 8, resign 5.
  EXPECT_EQ(ReceivedTypes(gameServer), (std::vector<uint8_t>{1, 2, 3, 4, 9, 8, 5}));
  EXPECT_EQ(gameServer.Received()[1][3], 3);

  // A ping is answered; the game over is reported once, when popped.
  gameServer.ClearReceived();
  session.start(nullptr);
  ASSERT_TRUE(gameServer.SendFrame(NetworkChannel::kPacketPing));
  // The end as the server writes it: a game over for each player, with
  // that player's rewards.
  Bytes more = StartTurn(1, 2);
  const Bytes rewards[2] = {
      server_feedback::RatingReward(1420, -12, 3),
      Join(server_feedback::GoldReward(25, 1), server_feedback::RatingReward(1500, 12, 4))};
  // Seat 1 wins in turn 9. The two lists are given per value but written per seat: 0 of 30 for
  // seat 0, then 28 of 30 for seat 1.
  Bytes over = server_feedback::GameOver(1, 9, {0, 28}, {30, 30}, rewards);
  // Each message is type 31, the player, a two-byte payload length and the payload. The shared
  // part takes 11 bytes. The first player adds a 6-byte rating reward, making 17; the second adds
  // 4 bytes of gold and 6 of rating, making 21. Numbers go low byte first: 1420 is 0x058C, written
  // 0x8C, 5, and -12 is 0xFFF4, written 0xF4, 0xFF.
  EXPECT_EQ(over, (Bytes{31,   1, 17,   0,    1, 9,  0, 0,  0, 30,   0, 28, 0, 30, 0,  1,
                         0x8C, 5, 0xF4, 0xFF, 3, 31, 2, 21, 0, 1,    9, 0,  0, 0,  30, 0,
                         28,   0, 30,   0,    0, 25, 0, 1,  1, 0xDC, 5, 12, 0, 4}));
  more.insert(more.end(), over.begin(), over.end());
  ASSERT_TRUE(gameServer.SendFrame(GameServerReply_MoreMessages, more));
  // The received count is a running total: the opening message was popped long ago and still
  // counts. 6 bytes from the start packet and 52 from this frame make 58.
  ASSERT_TRUE(
      UpdateUntil([&] { return session.receivedMessageBytes() == opening.size() + more.size(); }));
  ASSERT_TRUE(gameServer.WaitForFrames(1));
  EXPECT_EQ(gameServer.Received()[0][2], NetworkChannel::kPacketPong);
  // Pops the start turn. The game over messages are already in the buffer by now, and still no
  // event has gone out.
  session.popMessage();
  EXPECT_TRUE(services.events.empty());
  ASSERT_EQ(session.peekMessage()[0], GameMessage_GameOver);
  session.popMessage();
  // Pops the second game over. Both players' messages pass through here, yet one event must come
  // of them.
  session.popMessage();
  ASSERT_EQ(services.events.size(), 1u);
  EXPECT_EQ(services.events[0].name, "clientMultiplayerGame");
  EXPECT_EQ(session.m_result, GameSessionResult_Victory);
  for (const char* field : {"\"VICTORY\"", "\"ranked\"", "\"playerHero\":\"warrior\"",
                            "\"opponentRating\":1420", "\"gameTurns\":9", "\"gameID\":\"77\""}) {
    EXPECT_NE(Compact(services.events[0].parameters).find(field), std::string::npos) << field;
  }

  ASSERT_TRUE(gameServer.SendFrame(GameServerReply_GameEnded));
  // Starts at -1 so that the check below proves update() really answered. A regular end is not an
  // error: the session answers Continue and closes the channel itself.
  int answer = -1;
  ASSERT_TRUE(UpdateUntilState(NetworkGameSession::State_GameEnded, &answer));
  EXPECT_EQ(answer, GameSessionUpdate_Continue);
  EXPECT_FALSE(session.channel().isConnected());
  EXPECT_EQ(session.gameLog(),
            "--- NETWORK GAME DATA ---\nGame ID: 77\nGame Server IP: 127.0.0.1\n---END GAME "
            "DATA---\n");

  // The sizes follow from the packets built above: 24 is the match found frame, 6 the opening
  // start turn, and 52 a second start turn of 6 bytes plus the 46 bytes of game over.
  for (const char* line : {
           "[NETSESS] Initializing network game session, mode 0.",
           "[NETSESS] Matchmaker request sent, waiting for reply.",
           "[NETSESS] Got packet type 0 from matchmaker, length 24 bytes.",
           "[NETSESS] Got match: game ID 77, game server address 127.0.0.1. Disconnecting from "
           "matchmaker.",
           "[NETSESS] Connected to game server, waiting for start message.",
           "start game message, local player index 1, remote player index 0 ",
           "[NETSESS] Got start game packet, opponent name 'Bob', opponent config 'hero=mage "
           "perk=focus', initial message buffer size 6.",
           "[NETSESS] Ping request from game server, sending reply.",
           "[NETSESS] Game server sent 52 more bytes for action stream.",
           "[NETSESS] Got game ended packet, disconnecting game server channel.",
       }) {
    EXPECT_TRUE(LogHas(line)) << line;
  }
}

// The screen's idea of whose turn it is follows the game server: an action
// for the other seat is refused here, logged, and never sent.
TEST_F(NetworkGameSessionTest, ActionsForTheOtherSeatAreRefusedAndNotSent) {
  PlayUntilDuel(StartTurn(2, 1));
  ASSERT_EQ(session.localPlayerIndex(), 1);
  gameServer.ClearReceived();
  // Taken after the duel has started, so the refusal has to be logged by the calls below.
  LogTail log;
  EXPECT_EQ(session.acceptCards(0, 5), ActionResult_Refused);
  EXPECT_EQ(session.playCard(0, 3, 1), ActionResult_Refused);
  EXPECT_EQ(session.useItem(0, 2), ActionResult_Refused);
  EXPECT_EQ(session.endTurn(0, 0), ActionResult_Refused);
  // resign() returns nothing to check; that it was held back shows in the frame list at the end.
  session.resign(0);
  EXPECT_TRUE(log.Contains("Not sending a card for player 0: the local player is 1."))
      << log.Added();
  // The local seat's action after them is the one frame the server gets.
  EXPECT_EQ(session.endTurn(1, 0), ActionResult_Ok);
  ASSERT_TRUE(gameServer.WaitForFrames(1));
  // A refused action that had been sent would stand before the end turn, as the connection keeps
  // the order.
  EXPECT_EQ(ReceivedTypes(gameServer), (std::vector<uint8_t>{4}));
}

// The matchmaker's address may carry its port; without one the session's
// setting holds. A port out of range is refused before any connection.
TEST_F(NetworkGameSessionTest, TheMatchmakerAddressMayCarryItsPort) {
  const std::string port = std::to_string(matchmaker.Port());
  // The first two cases set port 1 in the session, so they connect just when the port in the
  // address wins. The failing cases set the right port, so a session that fell back to its setting
  // after a bad address would connect and be caught.
  struct Case {
    std::string address;
    uint16_t settingPort;
    bool connects;
  } cases[] = {
      {"127.0.0.1:" + port, 1, true},
      {"[127.0.0.1]:" + port, 1, true},
      {"127.0.0.1", matchmaker.Port(), true},
      {"[127.0.0.1]", matchmaker.Port(), true},
      {"127.0.0.1:0", matchmaker.Port(), false},
      {"127.0.0.1:65536", matchmaker.Port(), false},
      {"127.0.0.1:" + port + "x", matchmaker.Port(), false},
      {"127.0.0.1:", matchmaker.Port(), false},
      {"[127.0.0.1" + port, matchmaker.Port(), false},
  };
  size_t handshakes = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    NetworkGameSession local(&services);
    local.setServerPorts(c.settingPort, gameServer.Port());
    local.channel().setBlockingTimeout(2000);
    LogTail log;
    EXPECT_EQ(local.init(GameMode_Ranked, config, "ticket-1", c.address), c.connects);
    if (c.connects) {
      // The expected count grows for connecting cases alone, so it also serves as the total
      // checked after the loop.
      ASSERT_TRUE(matchmaker.WaitForHandshakes(++handshakes));
    } else {
      // The first 33 characters are exactly this sentence; the rest of the message is left open.
      EXPECT_EQ(local.m_errorText.substr(0, 33), "Cannot resolve matchmaker address");
      EXPECT_TRUE(log.Contains("[NETSESS] Refusing matchmaker address '" + c.address + "'"))
          << log.Added();
    }
    local.cancel();
  }
  // The refused addresses must not have added a handshake.
  EXPECT_EQ(matchmaker.Handshakes(), handshakes);
}

// Takes a running duel through a dropped connection, a successful rejoin with replay, and then a
// rejoin that fails because the server is gone. The opening message is left unpopped, so the
// replay has to hand out held and missed messages together.
TEST_F(NetworkGameSessionTest, LostConnectionRejoinsAndReplays) {
  const Bytes opening = StartTurn(1, 1);
  PlayUntilDuel(opening);
  gameServer.ClearReceived();

  gameServer.CloseClient();
  int answer = -1;
  // Waits for the session to leave Playing rather than for one particular state, because the
  // rejoin may or may not have happened by the time the wait ends.
  ASSERT_TRUE(
      UpdateUntil([&] { return session.state() != NetworkGameSession::State_Playing; }, &answer));
  // A lost game connection is not yet an error for the caller: the session goes on by itself.
  EXPECT_EQ(answer, GameSessionUpdate_Continue);
  EXPECT_TRUE(LogHas("[NETSESS] Network channel failed in state 4."));
  // The rejoin comes at the next update and tells the server what we hold.
  if (session.state() == NetworkGameSession::State_ReconnectWait) session.update(0.01f);
  ASSERT_EQ(session.state(), NetworkGameSession::State_Reconnected);
  EXPECT_TRUE(session.isReconnecting());
  EXPECT_EQ(session.m_errorText, "Lost connection to server, reconnecting.");
  ASSERT_TRUE(gameServer.WaitForFrames(1));
  GameServerPeer::Frame rejoin = gameServer.Received()[0];
  ASSERT_EQ(rejoin.size(), kRejoinGameLength);
  EXPECT_EQ(rejoin[2], GameServerRequest_RejoinGame);
  // Tells the server how many message bytes have arrived, 6 here, so that it can send what comes
  // after them. Byte 31 matches the local seat's index.
  EXPECT_EQ(rejoin[23], opening.size());
  EXPECT_EQ(rejoin[31], 1);

  // No emotes or hovering while rejoining.
  session.chatEmote(1, 2);
  session.hoverItem(1, 0, 1);

  // What the server sends on a rejoin is the part after those 6 bytes. The session must append it
  // to its buffer, not replace the buffer with it.
  Bytes missed = StartTurn(2, 2);
  ASSERT_TRUE(gameServer.SendFrame(GameServerReply_StartGameRejoin,
                                   StartPayload(77, own, other, false, missed, 4000)));
  ASSERT_TRUE(UpdateUntilState(NetworkGameSession::State_ReplayingReconnect));
  EXPECT_TRUE(session.isReplayingReconnect());
  session.chatEmote(1, 2);
  EXPECT_EQ(services.requests.size(), 1u) << "a rejoin is not announced again";
  // The time left starts at 4000 ms, so one second of updates leaves 3.0. The update that took in
  // the packet must not count against it.
  session.update(1.0f);
  EXPECT_FLOAT_EQ(session.reconnectTurnTimer(), 3.0f);
  // Both messages, the old one first.
  std::vector<uint8_t> players;
  // Byte 1 of a message is its player. The held turn was for player 1 and the missed one for
  // player 2, so the list shows the order as well as the count.
  while (const uint8_t* message = session.peekMessage()) {
    players.push_back(message[1]);
    session.popMessage();
  }
  EXPECT_EQ(players, (std::vector<uint8_t>{1, 2}));
  // The caller tells the session when the replay has been shown. From then on emotes are sent
  // again.
  session.reconnectReplayDone();
  EXPECT_EQ(session.state(), NetworkGameSession::State_Playing);
  session.chatEmote(1, 3);
  ASSERT_TRUE(gameServer.WaitForFrames(2));
  // The rejoin frame, type 10, was not cleared. One emote follows it, so those tried during the
  // rejoin and the replay were dropped, not queued for later.
  EXPECT_EQ(ReceivedTypes(gameServer), (std::vector<uint8_t>{10, 9}));

  // With the server gone the rejoin fails and waits for the player.
  gameServer.Stop();
  ASSERT_TRUE(UpdateUntilState(NetworkGameSession::State_ReconnectFailed));
  EXPECT_TRUE(session.reconnectFailed());
  // Even a long update starts no new attempt here; it takes retryReconnect() to leave this state.
  EXPECT_EQ(session.update(10.0f), GameSessionUpdate_Continue);
  EXPECT_EQ(session.state(), NetworkGameSession::State_ReconnectFailed);
  session.retryReconnect();
  EXPECT_EQ(session.state(), NetworkGameSession::State_ReconnectWait);
  // A retry asked for by the player waits first, unlike the one right after the loss. After 2.0
  // and then 3.5 seconds in total the session is still waiting; the short update after that makes
  // the attempt, which fails at once as the server is stopped.
  session.update(2.0f);
  EXPECT_EQ(session.state(), NetworkGameSession::State_ReconnectWait);
  session.update(1.5f);
  EXPECT_EQ(session.state(), NetworkGameSession::State_ReconnectWait);
  session.update(0.01f);
  EXPECT_EQ(session.state(), NetworkGameSession::State_ReconnectFailed);
  EXPECT_TRUE(LogHas("[Reconnect] retrying to reconnect to server."));
  EXPECT_TRUE(LogHas("[Reconnect] start playing reconnect actions"));
}

// Messages may be split across frames at any byte, so the session has to hold back an incomplete
// one until the rest arrives.
TEST_F(NetworkGameSessionTest, AMessageIsHandedOutOnlyWhenWhole) {
  PlayUntilDuel({});
  EXPECT_EQ(session.peekMessage(), nullptr);
  // Ten bytes: a 4-byte header and a payload of 6, in which 4, 0 is the length of the text. The
  // cut after 6 bytes leaves the header complete and the payload short, so finding a header is not
  // enough to hand the message out.
  Bytes whole = Message(GameMessage_PerkTriggered, 1, {4, 0, 'g', 'r', 'i', 't'});
  ASSERT_TRUE(
      gameServer.SendFrame(GameServerReply_MoreMessages, Bytes(whole.begin(), whole.begin() + 6)));
  ASSERT_TRUE(UpdateUntil([&] { return session.receivedMessageBytes() == 6; }));
  EXPECT_EQ(session.peekMessage(), nullptr);
  // Popping while no whole message is there must change nothing. Had it thrown away the partial
  // bytes, the comparison with `whole` below would fail.
  session.popMessage();
  ASSERT_TRUE(
      gameServer.SendFrame(GameServerReply_MoreMessages, Bytes(whole.begin() + 6, whole.end())));
  ASSERT_TRUE(UpdateUntil([&] { return session.receivedMessageBytes() == whole.size(); }));
  const uint8_t* message = session.peekMessage();
  ASSERT_NE(message, nullptr);
  EXPECT_TRUE(std::equal(whole.begin(), whole.end(), message));
  session.popMessage();
  EXPECT_EQ(session.peekMessage(), nullptr);
}

TEST_F(NetworkGameSessionTest, InitReconnectRejoinsAtTheFirstUpdate) {
  // Stores the game's data and waits: the state is ReconnectWait, and the connection is opened by
  // the first update.
  ASSERT_TRUE(session.initReconnect(91, kLoopback, kKey, 0, GameMode_Arena));
  EXPECT_EQ(session.state(), NetworkGameSession::State_ReconnectWait);
  EXPECT_EQ(session.gameMode(), GameMode_Arena);
  session.update(0.01f);
  ASSERT_EQ(session.state(), NetworkGameSession::State_Reconnected);
  ASSERT_TRUE(gameServer.WaitForFrames(1));
  GameServerPeer::Frame rejoin = gameServer.Received()[0];
  EXPECT_EQ(rejoin[7], 91);
  // Nothing has been received in this session, so the server is told 0 bytes and can send the
  // messages from the start.
  EXPECT_EQ(rejoin[23], 0);
  EXPECT_EQ(rejoin[31], 0);
}

// One row per reply: what update() must answer, the state it must leave behind, and the texts for
// player and log. The session is brought to the point where it waits for the rejoin reply, which
// is where the packets are handled.
TEST_F(NetworkGameSessionTest, GameServerRepliesThatEndTheSession) {
  struct Case {
    uint8_t type;
    Bytes payload;
    int answer;
    NetworkGameSession::State state;
    const char* text;
    const char* logLine;
  };
  // An empty payload still makes a 3-byte frame, the length logged for 203. The last row sends 30
  // zero bytes, 33 with the header, which is less than the 38 bytes the fixed part of a start
  // packet takes.
  const std::vector<Case> cases = {
      {200,
       {},
       GameSessionUpdate_Broken,
       NetworkGameSession::State_Bugged,
       "",
       "[NETSESS] Game server error: session bugged."},
      {203,
       {},
       GameSessionUpdate_ShowError,
       NetworkGameSession::State_Error,
       "Timed out while waiting for your opponent to connect. Please try again.",
       "[NETSESS] Got packet type 203 from game server, length 3 bytes."},
      {207,
       {},
       GameSessionUpdate_ShowError,
       NetworkGameSession::State_Error,
       "You logged-in on another device.",
       "[NETSESS] Got packet type 207"},
      {99,
       {},
       GameSessionUpdate_ShowError,
       NetworkGameSession::State_Error,
       "An unknown error has occurred (code 99",
       "[NETSESS] Game server error: unknown packet type 99."},
      {0, Bytes(30, 0), GameSessionUpdate_ShowError, NetworkGameSession::State_Error,
       "Error in game server reply, please try again.",
       "[NETSESS] Invalid size 33 for start packet, opponent name len 0, opponent config len 0."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    NetworkGameSession local(&services);
    local.setServerPorts(matchmaker.Port(), gameServer.Port());
    local.channel().setBlockingTimeout(2000);
    // Set by hand, so that the reply which clears it can be told from those which leave it alone:
    // just 207 does.
    g_networkGameStarted = true;
    // The game server peer is shared by the rows and its handshake count keeps growing, so each
    // row waits for one more than before.
    size_t handshakes = gameServer.Handshakes();
    ASSERT_TRUE(local.initReconnect(5, kLoopback, kKey, 0, GameMode_Ranked));
    local.update(0.01f);
    ASSERT_EQ(local.state(), NetworkGameSession::State_Reconnected);
    ASSERT_TRUE(gameServer.WaitForHandshakes(handshakes + 1));
    ASSERT_TRUE(gameServer.SendFrame(c.type, c.payload));
    int answer = -1;
    // The update is the step and the state is the condition. The wait's own result is not used,
    // since the state check below fails anyway if nothing happened.
    WaitUntil([&] { return local.state() != NetworkGameSession::State_Reconnected; },
              [&] { answer = local.update(0.01f); }, kEventWaitSeconds, 2);
    EXPECT_EQ(local.state(), c.state);
    EXPECT_EQ(answer, c.answer);
    // A second update with no new packet must repeat the answer, so a caller that missed the first
    // one still learns of the end.
    EXPECT_EQ(local.update(0.01f), c.answer) << "final";
    // Compared as a prefix, because the text for an unknown code goes on after the number.
    EXPECT_EQ(local.m_errorText.substr(0, std::string(c.text).size()), c.text);
    EXPECT_TRUE(LogHas(c.logLine)) << c.logLine;
    EXPECT_EQ(g_networkGameStarted, c.type != 207);
    local.cancel();
    // Waits until the server has seen the connections made so far close, so that the next row does
    // not start while an old one is open.
    ASSERT_TRUE(gameServer.WaitForClosedConnections(gameServer.Handshakes()));
  }
}

// The resolver refuses a name with a space before it asks any name server, so the
// failure needs no network and sends no query.
constexpr const char* kUnresolvableHost = "no such host";

// Works from the earliest failure to the latest: arguments refused before connecting, a host that
// does not resolve, a handshake with the wrong version, then replies and losses while waiting for
// an opponent.
TEST_F(NetworkGameSessionTest, MatchmakingFailures) {
  // Refused before connecting.
  EXPECT_FALSE(session.init(GameMode_Solo, config, "t", "127.0.0.1"));
  EXPECT_TRUE(LogHas("Invalid game mode."));
  // An empty ticket is reported to the player as an expired login.
  EXPECT_FALSE(session.init(GameMode_Ranked, config, "", "127.0.0.1"));
  EXPECT_EQ(session.m_errorText,
            "Invalid or expired login session. Please try restarting the game.");
  EXPECT_FALSE(session.init(GameMode_Ranked, config, "t", kUnresolvableHost));
  EXPECT_EQ(session.m_errorText,
            "Cannot resolve matchmaker address.\nPlease check your internet connection and try "
            "again.");
  EXPECT_TRUE(LogHas("[NETSESS] Cannot resolve matchmaker host no such host."));

  // A server of the wrong protocol version.
  NetworkGameSession wrongVersion(&services);
  // The game server peer plays the matchmaker here: it completes a handshake, but with a protocol
  // version the matchmaker does not use.
  wrongVersion.setServerPorts(gameServer.Port(), gameServer.Port());
  EXPECT_FALSE(wrongVersion.init(GameMode_Ranked, config, "t", "127.0.0.1"));
  EXPECT_EQ(wrongVersion.m_errorText,
            "Matchmaker protocol version mismatch. An update is being deployed, please wait a few "
            "minutes and try again.");

  // Replies that fail the session, and the lost connection.
  struct Case {
    uint8_t type;
    Bytes payload;
    bool closeInstead;
    const char* text;
    const char* logLine;
    Bytes raw = {};                // sent as it is in place of a frame
    const char* absent = nullptr;  // a line that must not be logged
  };
  const std::string names[2] = {"Ann", "Bob"};
  const std::string configs[2] = {"hero=warrior", "hero=mage"};
  const char* kInvalidReply =
      "Invalid reply from matchmaker. Please wait a few minutes and try again.";
  // The sizes in the log lines count the 3-byte header: 10 payload bytes give 13 against 24
  // expected, and 5 give 8 against the 19 a lobby update needs at least.
  const std::vector<Case> cases = {
      {7,
       {},
       false,
       "Try again later!\nWe cannot find an opponent for you at this time!",
       "[NETSESS] Matchmaker error: no opponent found."},
      {9,
       {},
       false,
       "An unknown error has occurred (code 9",
       "[NETSESS] Matchmaker error: unknown packet type 9."},
      {0, Bytes(10, 0), false,
       "Invalid reply from matchmaker. Please wait a few minutes and try again.",
       "[NETSESS] Invalid size for start game packet: expected 24, actual 13."},
      {2, Bytes(5, 0), false,
       "Invalid reply from matchmaker. Please wait a few minutes and try again.",
       "[NETSESS] Invalid size for lobby created packet: expected 19, actual 8."},
      {0,
       {},
       true,
       "Lost connection to matchmaker, please try again.",
       "[NETSESS] Network channel failed while waiting for matchmaker to find an opponent."},
      // Frames whose length field cannot hold a type byte: a broken reply,
      // not a lost connection.
      {0,
       {},
       false,
       kInvalidReply,
       "[NETSESS] Matchmaker sent a truncated packet: length 0, minimum expected 3.",
       Bytes{0, 0},
       "Network channel failed while waiting for matchmaker"},
      {0,
       {},
       false,
       kInvalidReply,
       "[NETSESS] Matchmaker sent a truncated packet: length 1, minimum expected 3.",
       Bytes{1, 0},
       "Network channel failed while waiting for matchmaker"},
      {0,
       {},
       false,
       kInvalidReply,
       "[NETSESS] Matchmaker sent a truncated packet: length 2, minimum expected 3.",
       Bytes{2, 0},
       "Network channel failed while waiting for matchmaker"},
      // A well-sized lobby update naming a seat that does not exist.
      {2,
       LobbyUpdatePayload(5, "Ann", 7, names, configs, false, false),
       false,
       kInvalidReply,
       "[NETSESS] Invalid receiver index 7 in lobby update packet, expected 0 or 1.",
       {},
       "Invalid size for lobby created packet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logLine);
    // An error is final for a session, so each row needs a fresh one.
    NetworkGameSession local(&services);
    local.setServerPorts(matchmaker.Port(), gameServer.Port());
    size_t handshakes = matchmaker.Handshakes();
    ASSERT_TRUE(local.init(GameMode_Arena, config, "t", "127.0.0.1"));
    ASSERT_TRUE(matchmaker.WaitForHandshakes(handshakes + 1));
    // The `absent` lines are looked for from here on. Earlier rows log those very lines on
    // purpose, the lost connection among them, so a search of the whole log would find them and
    // fail.
    const size_t logStart = PGetLogText().size();
    if (c.closeInstead) {
      matchmaker.CloseClient();
    } else if (!c.raw.empty()) {
      ASSERT_TRUE(matchmaker.SendRaw(c.raw));
    } else {
      ASSERT_TRUE(matchmaker.SendFrame(c.type, c.payload));
    }
    int answer = -1;
    WaitUntil([&] { return local.state() != NetworkGameSession::State_Matchmaking; },
              [&] { answer = local.update(0.01f); }, kEventWaitSeconds, 2);
    EXPECT_EQ(local.state(), NetworkGameSession::State_Error);
    EXPECT_EQ(answer, GameSessionUpdate_ShowError);
    EXPECT_EQ(local.m_errorText.substr(0, std::string(c.text).size()), c.text);
    EXPECT_TRUE(LogHas(c.logLine));
    if (c.absent != nullptr) {
      EXPECT_EQ(PGetLogText().find(c.absent, logStart), std::string::npos) << c.absent;
    }
    local.cancel();
    EXPECT_EQ(local.state(), NetworkGameSession::State_Cancelled);
    // Cancelling changes the state, but update() still answers ShowError.
    EXPECT_EQ(local.update(0.01f), GameSessionUpdate_ShowError);
  }
}

// The failure comes after a good match: the matchmaker has done its part, and the error must name
// the game server's address and port.
TEST_F(NetworkGameSessionTest, MatchFoundButGameServerUnreachable) {
  gameServer.Stop();
  ASSERT_TRUE(session.init(GameMode_Ranked, config, "t", "127.0.0.1"));
  ASSERT_TRUE(matchmaker.WaitForFrames(1));
  ASSERT_TRUE(matchmaker.SendFrame(MatchmakerReply_MatchFound, MatchFoundPayload(3, 0)));
  ASSERT_TRUE(UpdateUntilState(NetworkGameSession::State_Error));
  EXPECT_EQ(session.m_errorText,
            "Cannot connect to the game server at 127.0.0.1:" + std::to_string(gameServer.Port()) +
                ". Please check your internet connection and try again.");
}

// Needs no servers: LobbyInfo compares each update with what it holds and writes chat lines for
// the differences. The steps build on each other, since one lobby takes them in turn, so their
// order matters.
TEST(LobbyInfoTest, UpdatesWriteTheSystemLines) {
  struct Step {
    std::string guestName, guestConfig;
    bool ready0, ready1;
    std::vector<std::string> lines;
  };
  // The first step fills seat 0 and writes no line, so the owner's arrival is not announced.
  // Repeating the fourth step's state writes nothing either, which shows that the lines come from
  // changes and not from the state itself.
  const std::vector<Step> steps = {
      {"", "", false, false, {}},
      {"Bob", "hero=mage", false, false, {"Bob has joined the lobby.\n"}},
      {"Bob", "hero=mage", true, false, {"Ann is ready.\n"}},
      {"Bob",
       "hero=mage",
       true,
       true,
       {"Bob is ready.\n", "Both players are ready, starting the game countdown.\n"}},
      {"Bob", "hero=mage", true, true, {}},
      // The ready line names the seat's new holder: nobody, once the guest left.
      {"", "", true, false, {"Bob has left the lobby.\n", " is not ready.\n"}},
  };
  LobbyInfo lobby;
  for (const Step& step : steps) {
    SCOPED_TRACE(lobby.chat.size());
    LobbyUpdate update;
    update.lobbyId = 12;
    update.lobbyName = "Ann";
    update.playerNames[0] = "Ann";
    update.playerConfigs[0] = "hero=warrior";
    update.playerNames[1] = step.guestName;
    update.playerConfigs[1] = step.guestConfig;
    update.ready[0] = step.ready0;
    update.ready[1] = step.ready1;
    size_t before = lobby.chat.size();
    // Cleared before each update so that the check below shows whether this one set it: it must be
    // set exactly when lines were added.
    lobby.unread = false;
    lobby.ApplyUpdate(update);
    std::vector<std::string> lines;
    for (size_t i = before; i < lobby.chat.size(); ++i) {
      // Seats are 0 and 1; sender 2 with an empty name marks a line the lobby wrote itself.
      EXPECT_EQ(lobby.chat[i].sender, 2u);
      EXPECT_TRUE(lobby.chat[i].name.empty());
      lines.push_back(lobby.chat[i].text);
    }
    EXPECT_EQ(lines, step.lines);
    EXPECT_EQ(lobby.unread, !step.lines.empty());
    EXPECT_EQ(lobby.playerNames[1], step.guestName);
    EXPECT_EQ(lobby.lobbyId, 12u);
  }
}

// The owner's path: create a lobby, see the guest arrive, chat, get ready and start the game,
// which goes back to the ordinary match found handling.
TEST_F(NetworkGameSessionTest, PrivateLobbyFromCreationToTheGame) {
  ASSERT_TRUE(session.createLobby("Ann", "pw", config, "ticket-2", "127.0.0.1"));
  ASSERT_TRUE(matchmaker.WaitForFrames(1));
  EXPECT_EQ(matchmaker.Received()[0][2], MatchmakerRequest_CreateLobby);

  const std::string names[2] = {"Ann", "Bob"};
  const std::string configs[2] = {"hero=warrior", "hero=mage"};
  // The first update already carries a guest who is ready, so it must give both the joined and the
  // ready line at once.
  ASSERT_TRUE(
      matchmaker.SendFrame(MatchmakerReply_LobbyUpdated,
                           LobbyUpdatePayload(4242, "Ann", 0, names, configs, false, true)));
  ASSERT_TRUE(UpdateUntilState(NetworkGameSession::State_Lobby));
  // A reference to the session's own lobby, so later updates show through it without fetching it
  // again.
  LobbyInfo& lobby = session.lobbyInfo();
  EXPECT_EQ(lobby.lobbyId, 4242u);
  EXPECT_EQ(lobby.playerConfigs[1], "hero=mage");
  ASSERT_EQ(lobby.chat.size(), 2u);
  EXPECT_EQ(lobby.chat[0].text, "Bob has joined the lobby.\n");
  EXPECT_EQ(lobby.chat[1].text, "Bob is ready.\n");

  // Chat from the owner carries the owner's name; a bad length is dropped.
  Bytes chat(8, 0);
  chat.push_back(0);
  chat.push_back(5);
  PutText(chat, "hello");
  ASSERT_TRUE(matchmaker.SendFrame(MatchmakerReply_LobbyChat, chat));
  Bytes badChat = chat;
  // Announces nine bytes where five follow. The session must drop the message and stay in the
  // lobby.
  badChat[9] = 9;
  ASSERT_TRUE(matchmaker.SendFrame(MatchmakerReply_LobbyChat, badChat));
  // Sent last as a marker: frames are handled in order, so once the ping is logged both chat
  // frames have been dealt with. The two frames then received are the create request and the
  // ping's reply.
  ASSERT_TRUE(matchmaker.SendFrame(NetworkChannel::kPacketPing));
  // Both chat frames handled and the ping answered.
  ASSERT_TRUE(UpdateUntil([&] {
    return LogHas("[NETSESS] Ping request from matchmaker, sending reply.") &&
           matchmaker.Received().size() == 2;
  }));
  ASSERT_EQ(lobby.chat.size(), 3u);
  EXPECT_EQ(lobby.chat[2].sender, 0u);
  EXPECT_EQ(lobby.chat[2].name, "Ann");
  // The session adds the line break and takes the sender's name from its seat; the frame carries
  // neither.
  EXPECT_EQ(lobby.chat[2].text, "hello\n");
  EXPECT_EQ(session.state(), NetworkGameSession::State_Lobby);

  matchmaker.ClearReceived();
  EXPECT_TRUE(session.setLobbyReady(true, 4242, config, "ticket-2", "127.0.0.1"));
  EXPECT_TRUE(session.sendLobbyChat(lobby, "hi", "127.0.0.1"));
  // Fails on the address even though the lobby connection is up, and must not add a frame: three
  // are expected below.
  EXPECT_FALSE(session.sendLobbyChat(lobby, "hi", kUnresolvableHost));
  EXPECT_TRUE(session.startPrivateGame(config, "ticket-2", "127.0.0.1"));
  // Starting the game empties the lobby, yet the request still has to carry its id, as checked
  // below. The id must therefore be used before the lobby is cleared.
  EXPECT_EQ(session.lobbyInfo().lobbyId, 0u);
  EXPECT_TRUE(session.lobbyInfo().chat.empty());
  EXPECT_EQ(session.gameMode(), GameMode_PrivateLobby);
  ASSERT_TRUE(matchmaker.WaitForFrames(3));
  std::vector<GameServerPeer::Frame> sent = matchmaker.Received();
  EXPECT_EQ(ReceivedTypes(matchmaker), (std::vector<uint8_t>{4, 6, 0}));
  EXPECT_EQ(sent[0][18], 1) << "ready flag";
  // Joins the id's two low bytes, low byte first: 4242 is 0x1092, sent as 0x92, 0x10. The chat
  // frame holds the id right after the type, the matchmaking request further back.
  EXPECT_EQ(sent[1][3] | sent[1][4] << 8, 4242);
  EXPECT_EQ(sent[2][7], GameMode_PrivateLobby);
  EXPECT_EQ(sent[2][9] | sent[2][10] << 8, 4242) << "the lobby's id";

  // The match found then runs as for matchmaking.
  ASSERT_TRUE(matchmaker.SendFrame(MatchmakerReply_MatchFound, MatchFoundPayload(8, 8)));
  ASSERT_TRUE(UpdateUntilState(NetworkGameSession::State_WaitStart));
  for (const char* line : {"[NETSESS]Lobby updated.", "[NETSESS]Lobby chat message.",
                           "[NETSESS] Starting private game, matchmaker address '127.0.0.1'"}) {
    EXPECT_TRUE(LogHas(line)) << line;
  }
}

// Lobby requests that did not go answer false, and the lobby's chat says why.
TEST_F(NetworkGameSessionTest, LobbyRequestsThatDoNotGoSayWhy) {
  const std::string notConnected = "Not connected to the game lobby server, please try again.";
  // Stands apart from the session's own lobby, which is where the reasons are written, as the
  // checks on lobbyInfo() show.
  LobbyInfo lobby;
  lobby.lobbyId = 31;
  struct Request {
    const char* what;
    std::function<bool()> send;
  };
  const Request requests[] = {
      {"ready", [&] { return session.setLobbyReady(true, 31, config, "t", "127.0.0.1"); }},
      {"cancel", [&] { return session.cancelLobby(31, "t", "127.0.0.1"); }},
      {"chat", [&] { return session.sendLobbyChat(lobby, "hi", "127.0.0.1"); }},
  };
  for (const Request& r : requests) {
    SCOPED_TRACE(r.what);
    // Cleared for each request, so that the text left by the one before cannot satisfy the check.
    session.m_errorText.clear();
    size_t lines = session.lobbyInfo().chat.size();
    EXPECT_FALSE(r.send());
    EXPECT_EQ(session.m_errorText, notConnected);
    // One line per failed request: the count also catches a reason written twice.
    ASSERT_EQ(session.lobbyInfo().chat.size(), lines + 1);
    EXPECT_EQ(session.lobbyInfo().chat.back().sender, ChatMessage::kSystemSender);
    EXPECT_EQ(session.lobbyInfo().chat.back().text, notConnected + "\n");
  }

  // Connected: a text its length byte cannot announce is not sent at all.
  ASSERT_TRUE(session.joinLobby(31, "", "Bob", config, "t", "127.0.0.1"));
  ASSERT_TRUE(matchmaker.WaitForFrames(1));
  matchmaker.ClearReceived();
  // The length travels in one byte, so 255 is the longest text; 256 would wrap to 0. The limit is
  // tried from both sides.
  EXPECT_FALSE(session.sendLobbyChat(lobby, std::string(256, 'a'), "127.0.0.1"));
  EXPECT_EQ(session.m_errorText, "Your message is too long: 256 bytes, at most 255.");
  EXPECT_EQ(session.lobbyInfo().chat.back().text, session.m_errorText + "\n");
  EXPECT_TRUE(session.sendLobbyChat(lobby, std::string(255, 'b'), "127.0.0.1"));
  // One connection, in order: a frame of the long text would have come first.
  ASSERT_TRUE(matchmaker.WaitForFrames(1));
  ASSERT_EQ(matchmaker.Received().size(), 1u);
  // 3 bytes of header, 8 of lobby id, the sender and the length byte make 13, followed by the
  // text.
  EXPECT_EQ(matchmaker.Received()[0].size(), 13u + 255u);
}

// A loadout id holding a pair separator never reaches the matchmaker.
TEST_F(NetworkGameSessionTest, LoadoutWithUnfitIdsIsRefusedBeforeSending) {
  PlayerConfig bad = config;
  // The config text is built of key=value pairs split by blanks, so this id would arrive as an
  // item named shield and a perk the player never chose.
  bad.items[1] = "shield perk=cheat";
  const std::string refused = "Invalid player configuration. Please try logging out and back in.";
  struct Request {
    const char* what;
    std::function<bool()> send;
  };
  // Covers the five requests that carry a loadout. The session is not connected when "ready" is
  // tried, so the loadout has to be checked before the connection for this error to appear.
  const Request requests[] = {
      {"matchmaking", [&] { return session.init(GameMode_Ranked, bad, "t", "127.0.0.1"); }},
      {"create lobby", [&] { return session.createLobby("Ann", "", bad, "t", "127.0.0.1"); }},
      {"join lobby", [&] { return session.joinLobby(4, "", "Ann", bad, "t", "127.0.0.1"); }},
      {"ready", [&] { return session.setLobbyReady(true, 4, bad, "t", "127.0.0.1"); }},
      {"private game", [&] { return session.startPrivateGame(bad, "t", "127.0.0.1"); }},
  };
  for (const Request& r : requests) {
    SCOPED_TRACE(r.what);
    session.m_errorText.clear();
    EXPECT_FALSE(r.send());
    EXPECT_EQ(session.m_errorText, refused);
    EXPECT_TRUE(
        LogHas("Refusing the player configuration: the item 1 id holds a blank, '=' or a "
               "control byte."));
  }
  // A sound request after them is the first the matchmaker sees.
  ASSERT_TRUE(session.init(GameMode_Ranked, config, "t", "127.0.0.1"));
  ASSERT_TRUE(matchmaker.WaitForFrames(1));
  // A single handshake shows that the refused requests did not even connect.
  EXPECT_EQ(matchmaker.Handshakes(), 1u);
  ASSERT_EQ(matchmaker.Received().size(), 1u);
  EXPECT_EQ(matchmaker.Received()[0][2], MatchmakerRequest_Matchmaking);
}

// The guest's side of a lobby, up to losing the connection. A duel would try to rejoin at this
// point; a lobby must not.
TEST_F(NetworkGameSessionTest, LostLobbyStaysLost) {
  ASSERT_TRUE(session.joinLobby(9, "", "Bob", config, "t", "127.0.0.1"));
  ASSERT_TRUE(matchmaker.WaitForFrames(1));
  EXPECT_EQ(matchmaker.Received()[0][2], MatchmakerRequest_JoinLobby);
  const std::string names[2] = {"Ann", "Bob"};
  const std::string configs[2] = {"hero=warrior", "hero=mage"};
  ASSERT_TRUE(matchmaker.SendFrame(MatchmakerReply_LobbyUpdated,
                                   LobbyUpdatePayload(9, "Ann", 1, names, configs, false, false)));
  ASSERT_TRUE(UpdateUntilState(NetworkGameSession::State_Lobby));
  EXPECT_EQ(session.lobbyInfo().localIndex, 1u);
  // Unlike in the unconnected case, the request goes out over the open connection and answers
  // true.
  EXPECT_TRUE(session.cancelLobby(9, "t", "127.0.0.1"));
  ASSERT_TRUE(matchmaker.WaitForFrames(2));
  EXPECT_EQ(matchmaker.Received()[1][2], MatchmakerRequest_CancelLobby);
  matchmaker.CloseClient();
  int answer = -1;
  ASSERT_TRUE(UpdateUntilState(NetworkGameSession::State_LobbyLost, &answer));
  EXPECT_EQ(answer, GameSessionUpdate_ShowError);
  EXPECT_EQ(session.m_errorText, "Lost connection to the game lobby server, please try again.");
  // Final: no rejoin of a lobby.
  EXPECT_EQ(session.update(0.01f), GameSessionUpdate_ShowError);
  EXPECT_EQ(session.state(), NetworkGameSession::State_LobbyLost);
}

}  // namespace

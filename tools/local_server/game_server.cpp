/*
 * Runs the duels: createGame builds a Game for a match, accept queues connections, and each poll
 * moves everything on. A connection's first frame claims a seat by its match key; later frames go
 * through handleFrame to the Game, and distribute copies the messages the rules produced into both
 * seats' streams and sends them. A stream keeps everything from the start of the duel, so a
 * rejoining client can continue from the byte it reached. recordResult pays the players when the
 * rules report the end, while endDuel breaks a duel off without a result.
 */
#include "tools/local_server/game_server.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "client/duel/feedback_payloads.h"
#include "client/sessions/protocol.h"
#include "engine/platform/log.h"
#include "engine/platform/secure_random.h"
#include "engine/support/lua_call.h"
#include "game/byte_io.h"
#include "game/feedback_messages.h"
#include "game/play_material_db.h"
#include "tools/local_server/web_api_peer.h"

namespace {

// Feedback bytes per frame: the client's channel holds 32 KB at most.
constexpr size_t kStreamChunk = 16000;

// Whether `offset` is where one of the stream's first `size` bytes' messages
// begins (or their end): what a client holds always ends there.
bool IsMessageBoundary(const std::vector<uint8_t>& stream, size_t size, size_t offset) {
  // Walks from header to header by the payload length stored at byte 2 of each. With a header of H
  // bytes and payloads of 3 and 5, the boundaries are 0, H+3 and 2H+8; any other offset is stepped
  // over and gives false.
  size_t at = 0;
  while (at < offset && at + msgHdrSize <= size) at += msgHdrSize + LoadU16(stream.data() + at + 2);
  return at == offset;
}

}  // namespace

// One player's side of a duel. It outlives the connection: the channel is null while the player is
// away, but the stream and `joined` stay, which is what makes a rejoin possible.
struct GameServer::Seat {
  MatchedPlayer player;
  std::unique_ptr<ServerChannel> channel;
  bool joined = false;
  // Everything this player has been sent or will be, from the duel's start.
  std::vector<uint8_t> stream;
  // How much of the stream counts as released to the client. distribute moves it to the stream's
  // end even while the player is away, so it bounds what a rejoin may claim and does not prove
  // receipt.
  size_t sent = 0;
  uint64_t leftAt = 0;  // when the connection was lost; 0 while connected
};

struct GameServer::Duel {
  MatchedGame match;
  uint64_t createdAt = 0;
  RulesStatePool::Lease rules;
  lua_State* lua = nullptr;  // the lease's
  std::unique_ptr<Game> game;
  Seat seats[2];
  bool started = false;
  uint32_t consumed = 0;  // bytes of the rules' buffer handed to the streams
  // Also times the choice of opening hands, while activeSeat is still -1.
  uint64_t turnStartedAt = 0;
  int activeSeat = -1;  // whose turn it is; -1 while the opening hands are chosen
  bool over = false;
  // Set by recordResult to keep the finished duel around for a while; 0 together with `over` means
  // poll may erase it at once.
  uint64_t endedAt = 0;
  // The reward records of each player's game-over message.
  ByteList rewards[2];

  // The state goes back to the pool once the Game is gone, however the duel ended.
  ~Duel() {
    game.reset();
    rules.release();
  }
};

GameServer::GameServer(PlayMaterialDB& db, Package* basePackage, WebApiPeer& accounts, Clock clock)
    : m_db(db), m_accounts(accounts), m_clock(clock), m_rules(basePackage, db) {}

GameServer::~GameServer() = default;

// The clock counts nanoseconds: a difference of 2,500,000,000 gives 2.5. A time at or after now
// gives 0, so the unsigned subtraction cannot wrap.
double GameServer::secondsSince(uint64_t time) const {
  const uint64_t now = m_clock();
  return now > time ? static_cast<double>(now - time) / 1e9 : 0.0;
}

// The duel is registered and shown on the accounts only once everything has worked. On an early
// return the local pointer destroys it, which hands the rules state back to the pool.
bool GameServer::createGame(const MatchedGame& match) {
  auto duel = std::make_unique<Duel>();
  duel->match = match;
  duel->createdAt = m_clock();
  for (int i = 0; i < 2; ++i) duel->seats[i].player = match.players[i];
  duel->rules = m_rules.acquire();
  duel->lua = duel->rules.luaState();
  if (!duel->lua) {
    PLog("[GAMESERVER] Game %llu: the rules could not be loaded.",
         static_cast<unsigned long long>(match.id));
    return false;
  }
  uint64_t seeds[2] = {};
  if (!PGetSecureRandomBytes(seeds, sizeof seeds)) return false;
  // The 128 random bits are split in three: the first number whole, the second as its low and high
  // 32 bits.
  duel->game = std::make_unique<Game>(duel->lua, seeds[0], static_cast<uint32_t>(seeds[1]),
                                      static_cast<uint32_t>(seeds[1] >> 32));
  const PlayerConfig configs[2] = {match.players[0].config, match.players[1].config};
  if (!duel->game->init(configs, m_db, match.mode, true)) {
    PLog("[GAMESERVER] Game %llu: the rules refused the loadouts.",
         static_cast<unsigned long long>(match.id));
    return false;
  }
  PLog("[GAMESERVER] Game %llu created, mode %d: '%s' against '%s'.",
       static_cast<unsigned long long>(match.id), static_cast<int>(match.mode),
       match.players[0].name.c_str(), match.players[1].name.c_str());
  // Nobody has joined yet, so this only moves the messages from init into the streams; startDuel
  // delivers them later.
  distribute(*duel);
  publishSessions(*duel, true);
  m_duels[match.id] = std::move(duel);
  return true;
}

void GameServer::accept(std::unique_ptr<ServerChannel> channel) {
  // The time stored beside the channel starts the join limit that poll enforces.
  m_newcomers.emplace_back(std::move(channel), m_clock());
}

bool GameServer::isPlaying(const std::string& ticket) const {
  for (const auto& [id, duel] : m_duels) {
    // A finished duel may stay in the map for late rejoins, but it no longer counts as playing. A
    // player who is merely disconnected still does.
    if (duel->over) continue;
    for (const Seat& seat : duel->seats) {
      if (seat.player.ticket == ticket) return true;
    }
  }
  return false;
}

void GameServer::sockets(std::vector<PSocket>* out) const {
  for (const auto& [channel, since] : m_newcomers) {
    if (channel->isOpen()) out->push_back(channel->socket());
  }
  for (const auto& [id, duel] : m_duels) {
    for (const Seat& seat : duel->seats) {
      if (seat.channel && seat.channel->isOpen()) out->push_back(seat.channel->socket());
    }
  }
}

// The first frame of a connection: 0 join, exactly 23 bytes: [3] u32 data
// version, [7] u64 game id, [15] 8-byte match key; or 10 rejoin, exactly 32
// bytes: the same, [23] u64 feedback bytes the client holds, [31] u8 its
// seat (not trusted: the key names the seat).
void GameServer::handleNewcomer(std::unique_ptr<ServerChannel>& channel) {
  // The channel comes by reference because a successful claim moves it into the seat, leaving a
  // null entry that poll removes. Without a whole frame yet, nothing changes and the next poll
  // tries again.
  ServerChannel::Frame frame;
  if (!channel->nextFrame(&frame)) return;
  const uint8_t type = frame[2];
  // The exact length is part of the test, so the fixed offsets read below lie within the frame.
  const bool join = type == GameServerRequest_JoinGame && frame.size() == kJoinGameLength;
  const bool rejoin = type == GameServerRequest_RejoinGame && frame.size() == kRejoinGameLength;
  if (!join && !rejoin) {
    PLog("[GAMESERVER] Refused a first frame of type %d, length %zu.", type, frame.size());
    channel->send(204);
    channel->close();
    return;
  }
  if (LoadU32(frame.data() + 3) != m_db.dataVersion) {
    PLog("[GAMESERVER] Refused a join with data version %u (ours %u).", LoadU32(frame.data() + 3),
         m_db.dataVersion);
    channel->send(202);
    channel->close();
    return;
  }
  const uint64_t gameId = LoadU64(frame.data() + 7);
  const uint8_t* key = frame.data() + 15;
  auto found = m_duels.find(gameId);
  // Stays -1 both for an unknown game and for a key that fits neither seat, so the two cases are
  // refused alike.
  int seat = -1;
  if (found != m_duels.end()) {
    for (int i = 0; i < 2; ++i) {
      if (std::memcmp(found->second->seats[i].player.key, key, GAME_KEY_LEN) == 0) seat = i;
    }
  }
  if (seat < 0) {
    PLog("[GAMESERVER] Refused a %s to game %llu: no such game or a wrong key.",
         join ? "join" : "rejoin", static_cast<unsigned long long>(gameId));
    channel->send(rejoin ? 206 : 204);
    channel->close();
    return;
  }
  Duel& duel = *found->second;
  Seat& taken = duel.seats[seat];
  size_t from = 0;
  if (rejoin) {
    // The bytes it holds must end where one of our messages ended.
    const uint64_t held = LoadU64(frame.data() + 23);
    // With 120 bytes sent, a claim of 121 is refused, and one of 120 is accepted and leaves
    // nothing to replay. A claim that ends inside a message is refused too, since resuming there
    // would make the client read payload bytes as a header.
    if (held > taken.sent || !IsMessageBoundary(taken.stream, taken.sent, held)) {
      PLog("[GAMESERVER] Game %llu: a rejoin claims %llu bytes of %zu sent.",
           static_cast<unsigned long long>(gameId), static_cast<unsigned long long>(held),
           taken.sent);
      channel->send(204);
      channel->close();
      return;
    }
    from = static_cast<size_t>(held);
  } else if (taken.joined) {
    // A join is the first of a seat only; a lost client comes back by rejoining.
    PLog("[GAMESERVER] Game %llu: seat %d joined again; refused.",
         static_cast<unsigned long long>(gameId), seat);
    channel->send(204);
    channel->close();
    return;
  }
  // Only a rejoin gets here with a channel in place, because a second join was refused above. The
  // client may notice a lost connection before the server does, so the newer one wins.
  if (taken.channel && taken.channel->isOpen()) {
    PLog("[GAMESERVER] Game %llu: seat %d came back on a new connection; the old one goes.",
         static_cast<unsigned long long>(gameId), seat);
    taken.channel->send(207);
    taken.channel->close();
  }
  taken.channel = std::move(channel);
  taken.joined = true;
  // Stops the countdown after which poll would resign for this seat.
  taken.leftAt = 0;
  PLog("[GAMESERVER] Game %llu: seat %d (%s) %s.", static_cast<unsigned long long>(gameId), seat,
       taken.player.name.c_str(), rejoin ? "rejoined" : "joined");
  // A rejoin before the start falls through and counts as the seat's arrival, so it can also be
  // what starts the duel.
  if (rejoin && duel.started) {
    startDuel(duel, seat, GameServerReply_StartGameRejoin, from);
    return;
  }
  if (duel.seats[0].joined && duel.seats[1].joined && !duel.started) {
    duel.started = true;
    // The clock restarts here, so time spent waiting for the second player is not taken from the
    // choice of opening hands.
    duel.turnStartedAt = m_clock();
    for (int i = 0; i < 2; ++i) {
      // The first to join may have dropped out again. The duel starts anyway, and that seat gets
      // its start frame when it rejoins.
      if (duel.seats[i].channel && duel.seats[i].channel->isOpen()) {
        startDuel(duel, i, GameServerReply_StartGame, 0);
      }
    }
  }
}

// Start game, from the receiver's point of view:
//   [3] u64 game id; [11] own name length, [12] own config length, [13] 0,
//   [14] own season reward item length, [15] u16 rating, [17] hero level,
//   [18] perk level; [19] .. [26] the same for the other player; [27] 1 when
//   the receiver is seat 0; [28] u16 message bytes M; [30] u64 turn time left
//   (ms); [38] own name, config, season item, other name, config, season
//   item, M message bytes.
void GameServer::startDuel(Duel& duel, int seat, uint8_t type, size_t from) {
  Seat& own = duel.seats[seat];
  const Seat& other = duel.seats[1 - seat];
  std::string configs[2];
  for (int i = 0; i < 2; ++i) configs[i] = duel.seats[i].player.config.toString();
  const std::string& ownConfig = configs[seat];
  const std::string& otherConfig = configs[1 - seat];

  // The first piece of the stream rides in the start frame, the rest follows.
  size_t end = from;
  // Takes whole messages while they fit the chunk: lengths of 9000, 6000 and 3000 give a piece of
  // 15000, as 18000 would exceed 16000. If the first message alone is too long, the piece stays
  // empty and sendStream carries it instead.
  for (size_t at = from; at + msgHdrSize <= own.sent;) {
    const size_t next = at + msgHdrSize + LoadU16(own.stream.data() + at + 2);
    if (next > own.sent || next - from > kStreamChunk) break;
    end = at = next;
  }
  ByteList payload;
  AppendU64(payload, duel.match.id);
  // Writes the fixed 8 bytes for one player; the receiver's block goes first, then the opponent's.
  auto header = [&](const MatchedPlayer& player, const std::string& config) {
    // Capped at 255 just as the names appended below are cut, so the length byte and the bytes
    // that follow agree.
    AppendU8(payload, static_cast<uint8_t>(std::min<size_t>(player.name.size(), 255)));
    AppendU8(payload, static_cast<uint8_t>(config.size()));
    AppendU8(payload, 0);
    AppendU8(payload, 0);  // no season reward item here
    AppendU16(payload, player.rating);
    AppendU8(payload, player.heroLevel);
    AppendU8(payload, player.perkLevel);
  };
  header(own.player, ownConfig);
  header(other.player, otherConfig);
  AppendU8(payload, seat == 0 ? 1 : 0);
  // Fits 16 bits because the loop above never lets the piece exceed kStreamChunk.
  AppendU16(payload, static_cast<uint16_t>(end - from));
  const double used = secondsSince(duel.turnStartedAt);
  // Never negative: once the turn is past its limit the client is told 0. 12.5 seconds left are
  // sent as 12500.
  const double left = std::max(0.0, kTurnSeconds - used);
  AppendU64(payload, static_cast<uint64_t>(left * 1000.0));
  AppendBytes(payload, own.player.name.substr(0, 255));
  AppendBytes(payload, ownConfig);
  AppendBytes(payload, other.player.name.substr(0, 255));
  AppendBytes(payload, otherConfig);
  AppendBytes(payload, own.stream.data() + from, end - from);
  if (!own.channel->send(type, payload)) return;
  sendStream(duel, seat, end);
  // Applies to a player who rejoins after the end: they get the rest of the stream, including the
  // game-over message, and then the closing reply.
  if (duel.over && own.sent == own.stream.size()) {
    own.channel->send(GameServerReply_GameEnded);
    own.channel->close();
  }
}

// Sends the stream from `from` up to `sent`, cut into frames that hold whole messages only. `from`
// has to be a message boundary, because the bytes found there are read as a header.
void GameServer::sendStream(Duel& duel, int seat, size_t from) {
  Seat& seatRef = duel.seats[seat];
  const size_t total = seatRef.sent;
  size_t at = from;
  while (at < total && seatRef.channel && seatRef.channel->isOpen()) {
    size_t end = at;
    while (end + msgHdrSize <= total) {
      const size_t next = end + msgHdrSize + LoadU16(seatRef.stream.data() + end + 2);
      // The limit counts only once the frame holds a message, so one of 20000 bytes travels alone
      // instead of blocking the stream, while 10000 and 7000 go in two frames.
      if (next > total || (next - at > kStreamChunk && end > at)) break;
      end = next;
    }
    if (end == at) return;  // the stream holds no whole message here
    // On a failed send `sent` is not moved back: a client that rejoins names the bytes it holds,
    // and the replay starts there.
    if (!seatRef.channel->send(GameServerReply_MoreMessages, seatRef.stream.data() + at,
                               end - at)) {
      return;
    }
    at = end;
  }
}

// Has to run after each call that lets the Game produce messages. It continues in the rules'
// buffer where the last call stopped, so no message is copied twice.
void GameServer::distribute(Duel& duel) {
  const uint8_t* buffer = duel.game->messageBuffer();
  const uint32_t size = duel.game->messageBufferSize();
  // Where the new part of each stream begins, so that connected players are sent just what this
  // call adds.
  size_t before[2] = {duel.seats[0].stream.size(), duel.seats[1].stream.size()};
  while (duel.consumed + msgHdrSize <= size) {
    const uint8_t* message = buffer + duel.consumed;
    const GameMessageHeader header = ReadGameMessageHeader(message);
    const uint32_t length = msgHdrSize + header.payloadLength;
    // An incomplete message is left unconsumed, and the next call reads it from its header again.
    if (duel.consumed + length > size) break;
    duel.consumed += length;
    // Messages number the players 1 and 2, seats are 0 and 1. Another number restarts the clock
    // but leaves activeSeat as it was.
    if (header.kind == GameMessage_StartTurn) {
      duel.turnStartedAt = m_clock();
      if (header.player == 1 || header.player == 2) duel.activeSeat = header.player - 1;
    }
    if (header.kind != GameMessage_GameOver) {
      for (Seat& seat : duel.seats)
        seat.stream.insert(seat.stream.end(), message, message + length);
      continue;
    }
    // Each player gets their own game-over message, with their rewards.
    if (!duel.over) recordResult(duel, header.payloadLength > 0 ? message[msgHdrSize] : 2);
    // By now recordResult has filled duel.rewards; the check on `over` makes it run once, although
    // each player has a game-over message of their own.
    const int player = header.player - 1;
    if (player < 0 || player > 1) continue;
    ByteList rewritten(message, message + length);
    rewritten.insert(rewritten.end(), duel.rewards[player].begin(), duel.rewards[player].end());
    // The appended rewards make the payload longer, so its length field has to follow: a 1-byte
    // payload with a 4-byte gold record becomes 5. Left as it was, the next header would be looked
    // for inside the rewards.
    StoreU16(rewritten.data() + 2, static_cast<uint16_t>(rewritten.size() - msgHdrSize));
    Seat& seat = duel.seats[player];
    seat.stream.insert(seat.stream.end(), rewritten.begin(), rewritten.end());
  }
  for (int i = 0; i < 2; ++i) {
    Seat& seat = duel.seats[i];
    seat.sent = seat.stream.size();
    // Seats that have not started or are away get nothing now; startDuel sends them the stream
    // later.
    if (!duel.started || !seat.channel || !seat.channel->isOpen()) continue;
    sendStream(duel, i, before[i]);
    if (duel.over) {
      seat.channel->send(GameServerReply_GameEnded);
      seat.channel->close();
    }
  }
}

// Sets "currentSession" on both players' accounts while the duel runs and erases it when `running`
// is false. The entry carries the game id and match key that a rejoin frame needs.
void GameServer::publishSessions(Duel& duel, bool running) {
  for (int i = 0; i < 2; ++i) {
    const MatchedPlayer& player = duel.seats[i].player;
    nlohmann::json key = nlohmann::json::array();
    for (uint8_t byte : player.key) key.push_back(byte);
    const uint32_t ip = player.serverIPv4;
    // The address is built from the highest byte down; the shifts bind tighter than the &, so each
    // part is one byte.
    const std::string address = std::to_string(ip >> 24) + "." + std::to_string(ip >> 16 & 255) +
                                "." + std::to_string(ip >> 8 & 255) + "." +
                                std::to_string(ip & 255);
    m_accounts.UpdateAccount(player.ticket, [&](WebApiAccount& account) {
      if (!running) {
        account.extraPlayerData.erase("currentSession");
        return;
      }
      account.extraPlayerData["currentSession"] = {{"gameID", duel.match.id},
                                                   {"matchKey", key},
                                                   {"serverIP", address},
                                                   {"playerIndex", i},
                                                   {"gameMode", static_cast<int>(duel.match.mode)}};
    });
  }
}

namespace {

// A missing or non-integer value reads as 0, so a counter needs no setup before its first
// increment.
int64_t Stat(const nlohmann::json& stats, const std::string& key) {
  auto found = stats.find(key);
  return found != stats.end() && found->is_number_integer() ? found->get<int64_t>() : 0;
}

}  // namespace

// Asks each daily quest's Lua function how much this duel adds for one seat. It runs in the duel's
// own Lua state, so the Game must still be alive.
std::map<std::string, int64_t> GameServer::questProgress(Duel& duel, int seat) const {
  std::map<std::string, int64_t> progress;
  for (const auto& [id, quest] : m_db.dailyQuests) {
    int value = 0;
    lua_getglobal(duel.lua, "g_game");
    // A quest whose function fails counts nothing; the call logs why.
    if (!quest.initFunc.empty() &&
        LuaCallFunc(duel.lua, quest.initFunc.c_str(), "rd>d", -1, seat + 1, &value)) {
      // Negative results count as 0. A quest that fails gets no entry, and looking it up in
      // recordResult yields 0 as well.
      progress[id] = std::max(0, value);
    }
    // Removes g_game again even when the quest has no function or the call failed; otherwise each
    // round of the loop would leave a value on the Lua stack.
    lua_pop(duel.lua, 1);
  }
  return progress;
}

// Ends the duel with a result: updates both accounts and fills duel.rewards for the game-over
// messages. `winner` is a seat, 0 or 1; other values are a draw, and distribute passes 2 when the
// message has no payload.
void GameServer::recordResult(Duel& duel, int winner) {
  duel.over = true;
  duel.endedAt = m_clock();
  publishSessions(duel, false);
  const GameMode mode = duel.match.mode;
  const bool ranked = mode == GameMode_Ranked || mode == GameMode_RankedAlt;
  const bool arena = mode == GameMode_Arena || mode == GameMode_ArenaAlt;
  const bool paid = ranked || mode == GameMode_Unranked;
  // Daily quests move in ranked and arena games only; coffers fill with the
  // wins of every public game.
  const bool quests = ranked || arena;
  const bool coffers = paid || arena;
  const unsigned long long id = duel.match.id;
  PLog("[GAMESERVER] Game %llu over: %s.", id,
       winner == 0 || winner == 1 ? duel.seats[winner].player.name.c_str() : "a draw");
  // The remaining modes pay nothing, but their duel has been marked over and its sessions cleared
  // above.
  if (!paid && !arena) return;
  std::map<std::string, int64_t> progress[2];
  if (quests) {
    for (int i = 0; i < 2; ++i) progress[i] = questProgress(duel, i);
  }
  // Elo: the expected score from the ratings the duel started with.
  const double ratings[2] = {static_cast<double>(duel.seats[0].player.rating),
                             static_cast<double>(duel.seats[1].player.rating)};
  const std::vector<WebApiArenaOffer>& offers = WebApiPeer::ArenaOffers();
  // Both accounts change in one write: a kill never leaves one result without the other.
  const std::vector<bool> stored = m_accounts.UpdateAccounts(
      {duel.seats[0].player.ticket, duel.seats[1].player.ticket},
      [&](size_t index, WebApiAccount& account) {
        // The tickets are passed in seat order, so the index is also the seat.
        const int i = static_cast<int>(index);
        const MatchedPlayer& player = duel.seats[i].player;
        const bool won = winner == i;
        const bool lost = winner == 1 - i;
        nlohmann::json& stats = account.stats;
        ByteList& rewards = duel.rewards[i];
        if (paid) {
          // A draw pays the same as a loss.
          const int gold = won ? kWinGold : kLoseGold;
          account.gold += gold;
          AppendU8(rewards, RewardType_Gold);
          AppendU16(rewards, static_cast<uint16_t>(gold));
          AppendU8(rewards, 0);
        }
        if (ranked) {
          // Equal ratings give 0.5; a player 400 points ahead expects 1 / (1 + 0.1), about 0.91,
          // and the opponent about 0.09. Both sides use the ratings from the match, so the first
          // account's update does not shift the second's result.
          const double expected =
              1.0 / (1.0 + std::pow(10.0, (ratings[1 - i] - ratings[i]) / 400.0));
          const double score = won ? 1.0 : lost ? 0.0 : 0.5;
          const int change = static_cast<int>(std::lround(kRatingFactor * (score - expected)));
          const int previous = static_cast<int>(ratings[i]);
          // Never below where every account starts, as the client shows it.
          const int rating =
              std::max(static_cast<int>(kWebApiStartingRating), previous + change);
          // Ends at the last rank whose threshold the rating reaches: thresholds of 0, 100 and 200
          // with a rating of 150 give index 1. This is the highest rank reached only while
          // m_db.ranks is sorted upwards.
          uint8_t rankIndex = 0;
          for (size_t r = 0; r < m_db.ranks.size(); ++r) {
            if (static_cast<uint32_t>(rating) >= m_db.ranks[r].rating) {
              rankIndex = static_cast<uint8_t>(r);
            }
          }
          AppendU8(rewards, RewardType_Rating);
          AppendU16(rewards, static_cast<uint16_t>(previous));
          // The change after the floor was applied, not the raw Elo change. A loss travels as
          // two's complement: -12 is sent as 65524.
          AppendU16(rewards, static_cast<uint16_t>(static_cast<int16_t>(rating - previous)));
          AppendU8(rewards, rankIndex);
          stats["multiplayer_rating"] = rating;
          stats["multiplayer_max_rating"] =
              std::max<int64_t>(Stat(stats, "multiplayer_max_rating"), rating);
          stats["multiplayer_rank"] = rankIndex;
          const char* outcome = won ? "ranked_wins" : lost ? "ranked_losses" : "ranked_draws";
          stats[outcome] = Stat(stats, outcome) + 1;
          // What the online menu shows of the last match: 1 won, 0 lost, 2 a draw.
          stats["ranked_last_result"] = won ? 1 : lost ? 0 : 2;
        }
        for (int n = 1; quests && n <= 3; ++n) {
          const std::string slot = std::to_string(n);
          // Asking contains first matters, because [] on a missing key would add a null entry to
          // the stats.
          const nlohmann::json& held = stats.contains("daily_quest_id_" + slot)
                                           ? stats["daily_quest_id_" + slot]
                                           : nlohmann::json();
          const DailyQuest* quest =
              held.is_string() ? m_db.findDailyQuest(held.get<std::string>()) : nullptr;
          // A completed slot is passed over, so its reward cannot be paid a second time.
          if (!quest || Stat(stats, "daily_quest_completed_" + slot) > 0) continue;
          const int64_t added = progress[i][quest->id];
          if (added <= 0) continue;
          const int64_t target = std::max<int64_t>(1, quest->completionValue);
          // Progress stops at the target: 8 of 10 plus 5 is stored as 10, which completes the
          // quest and pays it.
          const int64_t value = std::min(target, Stat(stats, "daily_quest_val_" + slot) + added);
          stats["daily_quest_val_" + slot] = value;
          if (value >= target) {
            stats["daily_quest_completed_" + slot] = 1;
            account.gold += quest->reward;
          }
          // The record is sent for any progress, whereas the gold is added to the account only on
          // completion.
          AppendU8(rewards, RewardType_DailyQuest);
          AppendText16(rewards, quest->id);
          AppendU16(rewards, static_cast<uint16_t>(value));
          AppendU16(rewards, static_cast<uint16_t>(std::clamp<int32_t>(quest->reward, 0, 65535)));
        }
        // A drawn arena game keeps the ticket; a decided one spends it.
        if (arena && (won || lost)) {
          // The account has to hold the same ticket the duel began with, and the ticket has to
          // name an existing offer; otherwise neither gold nor arena stats change.
          if (player.arenaTicket <= 0 || account.arenaTicket != player.arenaTicket ||
              player.arenaTicket > static_cast<int64_t>(offers.size())) {
            PLog("[GAMESERVER] Game %llu: '%s' no longer holds the arena ticket; nothing paid.", id,
                 player.name.c_str());
          } else {
            // Tickets count from 1 and offers from 0, so ticket 1 reads offers[0]. 0 means no
            // ticket, which is also what a spent one is set to.
            const WebApiArenaOffer& offer = offers[static_cast<size_t>(player.arenaTicket - 1)];
            const int64_t gold = won ? offer.goldWinReward : offer.goldLoseReward;
            account.gold += gold;
            account.arenaTicket = 0;
            account.arenaTicketPrice = 0;
            const char* outcome = won ? "arena_wins" : "arena_losses";
            stats[outcome] = Stat(stats, outcome) + 1;
            AppendU8(rewards, RewardType_Arena);
            AppendU8(rewards, won ? 1 : 0);
            // Only the figure shown to the client is clamped to 16 bits; the account received the
            // full amount.
            AppendU16(rewards, static_cast<uint16_t>(std::clamp<int64_t>(gold, 0, 65535)));
          }
        }
        // The stored progress wraps: when it is one short of kWinsPerCoffer, the next win sets it
        // to 0, adds a "common_box" and announces it with an icon record.
        if (coffers && won) {
          const int64_t wins = Stat(stats, "coffer_progress") + 1;
          stats["coffer_progress"] = wins % kWinsPerCoffer;
          if (wins >= kWinsPerCoffer) {
            stats["common_box"] = Stat(stats, "common_box") + 1;
            AppendU8(rewards, RewardType_Icon);
            AppendText16(rewards, "reward_icon_generic");
            AppendU8(rewards, 1);
          }
        }
      });
  for (int i = 0; i < 2; ++i) {
    if (!stored[i]) {
      PLog("[GAMESERVER] Game %llu: the result of '%s' was not stored: the session ended.", id,
           duel.seats[i].player.name.c_str());
    }
  }
}

// Breaks a duel off without going through recordResult, so gold, ratings, quests and arena tickets
// stay as they are. Both connected players get the error code and are disconnected.
void GameServer::endDuel(Duel& duel, uint8_t error) {
  publishSessions(duel, false);
  for (Seat& seat : duel.seats) {
    if (seat.channel && seat.channel->isOpen()) {
      seat.channel->send(error);
      seat.channel->close();
    }
  }
  duel.over = true;
  duel.endedAt = 0;  // gone at the next poll
}

// The actions, as the client builds them (client/sessions/protocol.h): 1
// accept [3] reject mask; 2 play [3] hand slot, [4] argument; 3 item [3]
// slot; 4 end turn [3] flag; 5 resign; 8 hover [3] item, [4] value; 9 emote
// [3] emote. The player is the connection's seat, never a field.
void GameServer::handleFrame(Duel& duel, int seat, const ServerChannel::Frame& frame) {
  const uint8_t type = frame[2];
  // Each action frame has one size; anything else is refused.
  static const std::map<uint8_t, size_t> kSizes = {
      {GameServerRequest_AcceptCards, 4}, {GameServerRequest_PlayCard, 5},
      {GameServerRequest_UseItem, 4},     {GameServerRequest_EndTurn, 4},
      {GameServerRequest_Resign, 3},      {GameServerRequest_HoverItem, 5},
      {GameServerRequest_Emote, 4},
  };
  const auto size = kSizes.find(type);
  const unsigned long long id = duel.match.id;
  // The match of type and size also guards the reads of frame[3] and frame[4] below. A refused
  // frame is dropped, while the connection and the duel go on.
  if (size == kSizes.end() || size->second != frame.size()) {
    PLog("[GAMESERVER] Game %llu: seat %d sent a frame of type %d, length %zu; refused.", id, seat,
         type, frame.size());
    return;
  }
  if (duel.over || !duel.started) {
    PLog("[GAMESERVER] Game %llu: seat %d acted outside the duel; refused.", id, seat);
    return;
  }
  Game& game = *duel.game;
  ActionResult result = ActionResult_Ok;
  switch (type) {
    case GameServerRequest_AcceptCards:
      result = game.acceptCards(seat, frame[3]);
      break;
    case GameServerRequest_PlayCard:
      result = game.playCard(seat, frame[3], frame[4]);
      break;
    case GameServerRequest_UseItem:
      result = game.useItem(seat, frame[3]);
      break;
    case GameServerRequest_EndTurn:
      result = game.endTurn(seat, frame[3]);
      break;
    case GameServerRequest_Resign:
      // resign answers with a bool, unlike the other actions, so a false is mapped to a script
      // error.
      result = game.resign(seat, 0) ? ActionResult_Ok : ActionResult_Error;
      break;
    case GameServerRequest_HoverItem:
      result = game.hoverItem(seat, frame[3], frame[4]);
      break;
    case GameServerRequest_Emote:
      result = game.chatEmote(seat, frame[3]);
      break;
    // Not reached: the size table admits just the types that have a case here.
    default:
      break;
  }
  // A refusal is the rules' normal answer to an illegal action and the duel goes on. An error
  // means a script failed, and the duel ends for both players.
  if (result == ActionResult_Refused) {
    PLog("[GAMESERVER] Game %llu: the rules refused action %d of seat %d.", id, type, seat);
  } else if (result == ActionResult_Error) {
    PLog("[GAMESERVER] Game %llu: a rules script failed on action %d of seat %d.", id, type, seat);
    endDuel(duel, GameServerReply_ErrorBugged);
    return;
  }
  distribute(duel);
}

// Enforces the time limits on the server side, with kGraceSeconds on top, so an action sent in the
// last moment can still arrive. activeSeat tells which limit applies.
void GameServer::runClock(Duel& duel) {
  if (!duel.started || duel.over) return;
  const double used = secondsSince(duel.turnStartedAt);
  const unsigned long long id = duel.match.id;
  if (duel.activeSeat < 0) {
    if (used <= kMulliganSeconds + kGraceSeconds) return;
    // Whoever has not chosen keeps the hand dealt; the other's accept is refused.
    PLog("[GAMESERVER] Game %llu: the opening hands are taken as dealt.", id);
    for (int i = 0; i < 2 && !duel.over; ++i) {
      if (duel.game->acceptCards(i, 0) == ActionResult_Error)
        return endDuel(duel, GameServerReply_ErrorBugged);
    }
    // Without a restart the limit would remain exceeded and fire again at the next poll, unless a
    // start-turn message reset it.
    duel.turnStartedAt = m_clock();
  } else {
    if (used <= kTurnSeconds + kGraceSeconds) return;
    PLog("[GAMESERVER] Game %llu: the turn of seat %d ran out.", id, duel.activeSeat);
    // Restarted before the turn is ended; when distribute below meets the next start-turn message,
    // it sets the time again.
    duel.turnStartedAt = m_clock();
    if (duel.game->endTurn(duel.activeSeat, 1) == ActionResult_Error)
      return endDuel(duel, GameServerReply_ErrorBugged);
  }
  distribute(duel);
}

// One round of all work. Newcomers come first, so a player who rejoins just in time has leftAt
// cleared before the duel loop checks it.
void GameServer::poll() {
  for (auto& [channel, since] : m_newcomers) {
    channel->poll();
    if (channel->isOpen()) handleNewcomer(channel);
    // The pointer is tested again because handleNewcomer may have moved the channel into a seat.
    if (channel && channel->isOpen() && secondsSince(since) > kJoinSeconds) {
      channel->close("no join in time");
    }
  }
  // Drops the entries that were seated (now null) or closed; only closed ones with a reason are
  // logged.
  std::erase_if(m_newcomers, [](const auto& entry) {
    if (entry.first && !entry.first->isOpen() && !entry.first->closeReason().empty()) {
      PLog("[GAMESERVER] A connection ended before it joined: %s.",
           entry.first->closeReason().c_str());
    }
    return !entry.first || !entry.first->isOpen();
  });

  for (auto it = m_duels.begin(); it != m_duels.end();) {
    Duel& duel = *it->second;
    const unsigned long long id = duel.match.id;
    for (int i = 0; i < 2; ++i) {
      Seat& seat = duel.seats[i];
      if (!seat.channel) continue;
      seat.channel->poll();
      ServerChannel::Frame frame;
      // All received frames are handled before the connection is checked, so actions that arrived
      // ahead of a disconnect still count.
      while (seat.channel && seat.channel->nextFrame(&frame)) {
        handleFrame(duel, i, frame);
      }
      // leftAt is set only while the duel runs. A channel closed because the duel ended leaves it
      // at 0, which the erase test below relies on.
      if (!seat.channel->isOpen()) {
        if (!duel.over) {
          // The time first: whoever reads the line may move the clock on.
          seat.leftAt = m_clock();
          PLog("[GAMESERVER] Game %llu: seat %d lost its connection (%s).", id, i,
               seat.channel->closeReason().c_str());
        }
        seat.channel.reset();
      }
    }
    // Counted from the duel's creation, not from the first player's arrival.
    if (!duel.over && !duel.started && secondsSince(duel.createdAt) > kJoinSeconds) {
      PLog("[GAMESERVER] Game %llu: a player did not join in time.", id);
      endDuel(duel, 203);
    }
    // The test on `over` in the loop matters when both are away: once seat 0's resignation has
    // ended the duel, seat 1 does not resign as well.
    for (int i = 0; i < 2 && !duel.over && duel.started; ++i) {
      Seat& seat = duel.seats[i];
      if (seat.leftAt != 0 && secondsSince(seat.leftAt) > kRejoinSeconds) {
        PLog("[GAMESERVER] Game %llu: seat %d did not come back in time and resigns.", id, i);
        seat.leftAt = 0;
        if (!duel.game->resign(i, 1)) {
          endDuel(duel, GameServerReply_ErrorBugged);
          break;
        }
        distribute(duel);
      }
    }
    runClock(duel);
    // A duel goes when endDuel broke it off, when kKeepEndedSeconds have passed since its result,
    // or when both channels are gone and neither seat has a leftAt. A seat that lost its
    // connection before the end keeps its leftAt, so the duel waits for it to rejoin and see the
    // result.
    const bool gone =
        duel.over && (duel.endedAt == 0 || secondsSince(duel.endedAt) > kKeepEndedSeconds ||
                      (!duel.seats[0].channel && !duel.seats[1].channel &&
                       duel.seats[0].leftAt == 0 && duel.seats[1].leftAt == 0));
    // Erasing destroys the Duel, which returns its rules state to the pool; erase also yields the
    // next valid iterator.
    it = gone ? m_duels.erase(it) : std::next(it);
  }
}

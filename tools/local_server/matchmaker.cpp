/*
 * Pairs connected clients into two-player games and runs the lobbies where two players meet first.
 * poll() reads each connection's frames into handleFrame(), which checks the lengths, has the
 * account and loadout admitted, and then changes a lobby or passes the client to matchmake(); a
 * found pair goes to startGame(), which registers the game and sends both clients its id and key.
 * Clients belong to m_clients, while a Lobby holds plain pointers to them and each Client holds
 * its lobby's id, so both sides must change together. A client has to leave its lobby before it is
 * erased, which is why poll() removes connections in a pass of its own.
 */
#include "tools/local_server/matchmaker.h"

#include <algorithm>
#include <cstring>

#include "client/sessions/protocol.h"
#include "engine/platform/log.h"
#include "engine/platform/secure_random.h"
#include "game/byte_io.h"
#include "game/play_material_db.h"
#include "tools/local_server/web_api_peer.h"

namespace {

// Matchmaker errors (the reply types 3 to 13).
enum : uint8_t {
  kInvalidSession = 3,
  // Covers an account in a running game or waiting on another connection, and a client that is
  // already queued or seated in a lobby.
  kAlreadyPlaying = 4,
  // Also the answer to a malformed frame, sent just before the connection is closed.
  kInternalError = 5,
  kInvalidConfig = 6,
  kNoOpponent = 7,
  kVersionMismatch = 8,
  kLobbyNotFound = 10,
  kLobbyFull = 11,
  kLobbyClosed = 12,
  kWrongPassword = 13,
};

// Counted in bytes; a longer name is cut to this length, not refused.
constexpr size_t kMaxLobbyName = 19;

// Reads the texts that follow a request's fixed fields, in order, and the
// ticket that runs to the end; false when a length passes the frame's end.
bool SplitTexts(const ServerChannel::Frame& frame, size_t at, std::initializer_list<size_t> lengths,
                std::vector<std::string>* texts, std::string* ticket) {
  for (size_t length : lengths) {
    // The first test keeps the unsigned subtraction from wrapping. With a 60-byte frame, at 17 and
    // one length of 40, the text is bytes 17 to 56 and the ticket bytes 57 to 59.
    if (at > frame.size() || frame.size() - at < length) return false;
    texts->emplace_back(frame.begin() + static_cast<ptrdiff_t>(at),
                        frame.begin() + static_cast<ptrdiff_t>(at + length));
    at += length;
  }
  if (at > frame.size()) return false;
  ticket->assign(frame.begin() + static_cast<ptrdiff_t>(at), frame.end());
  return true;
}

// Expects a boolean, integer or string, which admit() checks before calling; any other value would
// leave the stat with its default type. Integers are clamped to 32 bits, so 3000000000 becomes
// 2147483647.
AccountStat StatOf(const std::string& name, const nlohmann::json& value) {
  AccountStat stat;
  stat.name = name;
  if (value.is_boolean()) {
    stat.type = AccountStat::Type_Bool;
    stat.boolValue = value.get<bool>();
  } else if (value.is_number_integer()) {
    stat.type = AccountStat::Type_Int;
    stat.intValue =
        static_cast<int32_t>(std::clamp<int64_t>(value.get<int64_t>(), INT32_MIN, INT32_MAX));
  } else if (value.is_string()) {
    stat.type = AccountStat::Type_String;
    stat.stringValue = value.get<std::string>();
  }
  return stat;
}

// A missing or non-integer statistic counts as level 1, and the rest is clamped to fit the byte: 0
// gives 1, 300 gives 255.
uint8_t Level(const nlohmann::json& stats, const std::string& key) {
  // contains() has to come first, because reading a missing key from a const JSON object is
  // undefined.
  const nlohmann::json& value = stats.contains(key) ? stats[key] : nlohmann::json();
  const int64_t level = value.is_number_integer() ? value.get<int64_t>() : 1;
  return static_cast<uint8_t>(std::clamp<int64_t>(level, 1, 255));
}

}  // namespace

// One connection and what it waits for. Its address must stay stable while it sits in a lobby,
// since the lobby points at it; the list holds it through a unique_ptr for that.
struct Matchmaker::Client {
  std::unique_ptr<ServerChannel> channel;
  std::string ticket;  // once a request was admitted
  bool queued = false;
  uint8_t mode = 0;
  // 0 while it waits in the public queue, otherwise the lobby whose other member it waits for.
  uint64_t queuedLobby = 0;
  // The player of the last admitted request that was acted on; startGame() copies it into the
  // game.
  MatchedPlayer player;
  uint64_t lobby = 0;  // the lobby it sits in, 0 for none
  uint32_t localIPv4 = 0;
  uint64_t connectedAt = 0;
};

// Seat 0 is the owner and seat 1 the guest; members, names, configs and ready all use that index.
// The member pointers are not owned.
struct Matchmaker::Lobby {
  uint64_t id = 0;
  std::string name;
  std::string password;
  Client* members[2] = {};
  std::string names[2];
  std::string configs[2];
  bool ready[2] = {};
};

Matchmaker::Matchmaker(PlayMaterialDB& db, WebApiPeer& accounts, GameServer& games,
                       GameServer::Clock clock)
    : m_db(db), m_accounts(accounts), m_games(games), m_clock(clock) {
  // Ids of one run differ from those of the last, whose games are gone.
  m_nextId = 0;
  PGetSecureRandomBytes(&m_nextId, sizeof m_nextId);
  // The shift leaves 48 random bits, so counting up has ample room before it could wrap, and the
  // added 1 keeps 0 free to mean "no lobby". Games and lobbies draw from this same counter.
  m_nextId = (m_nextId >> 16) + 1;
}

Matchmaker::~Matchmaker() = default;

// Takes over the channel and starts the time limit within which poll() expects an admitted
// request.
void Matchmaker::accept(std::unique_ptr<ServerChannel> channel, uint32_t localIPv4) {
  auto client = std::make_unique<Client>();
  client->channel = std::move(channel);
  client->localIPv4 = localIPv4;
  client->connectedAt = m_clock();
  m_clients.push_back(std::move(client));
}

void Matchmaker::sockets(std::vector<PSocket>* out) const {
  for (const auto& client : m_clients) {
    if (client->channel->isOpen()) out->push_back(client->channel->socket());
  }
}

// Includes lobby members who have asked for their game to start and wait for the other one.
size_t Matchmaker::waitingPlayers() const {
  return static_cast<size_t>(std::count_if(m_clients.begin(), m_clients.end(),
                                           [](const auto& client) { return client->queued; }));
}

// Leaves out lobbies whose guest seat is taken, and tells only whether there is a password, not
// what it is.
nlohmann::json Matchmaker::lobbyList() const {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [id, lobby] : m_lobbies) {
    if (lobby->members[1]) continue;
    list.push_back(
        {{"name", lobby->name}, {"lobbyID", id}, {"hasPassword", !lobby->password.empty()}});
  }
  return list;
}

// The error is sent as the reply type itself, with no payload. The connection stays open, so the
// client may try again.
void Matchmaker::refuse(Client& client, uint8_t error, const char* why) {
  PLog("[MATCHMAKER] Refused a request (error %d): %s.", error, why);
  client.channel->send(error);
}

// The checks every admission shares: data version, session, and that the account is not busy
// elsewhere. A failed check has already sent its refusal, so callers just return.
bool Matchmaker::admitAccount(Client& client, uint32_t dataVersion, const std::string& ticket,
                              WebApiAccount* account) {
  if (dataVersion != m_db.dataVersion) {
    refuse(client, kVersionMismatch, "another data version");
    return false;
  }
  if (!m_accounts.FindSession(ticket, account)) {
    refuse(client, kInvalidSession, "no account holds the session");
    return false;
  }
  if (m_games.isPlaying(ticket)) {
    refuse(client, kAlreadyPlaying, "the account is in a game");
    return false;
  }
  for (const auto& other : m_clients) {
    // The client's own entry is skipped, so a lobby member can send its ready and start requests
    // on the connection that holds its seat. A connection that was admitted but no longer waits
    // does not block the account.
    if (other.get() != &client && other->ticket == ticket && (other->queued || other->lobby != 0)) {
      refuse(client, kAlreadyPlaying, "the account waits on another connection");
      return false;
    }
  }
  return true;
}

// Called only after the admission checks have passed: setting client.ticket exempts the connection
// from the idle limit in poll(), and later lobby requests are compared with it.
void Matchmaker::seat(Client& client, const std::string& ticket, const WebApiAccount& account,
                      const PlayerConfig& config, MatchedPlayer* player) {
  client.ticket = ticket;
  player->ticket = ticket;
  player->name = account.displayName.empty() ? "Player" : account.displayName;
  player->config = config;
  const int64_t rating = WebApiRating(account.stats);
  // The rating travels as 16 bits, so -5 becomes 0 and 70000 becomes 65535.
  player->rating = static_cast<uint16_t>(std::clamp<int64_t>(rating, 0, 65535));
}

bool Matchmaker::admit(Client& client, uint32_t dataVersion, const std::string& ticket,
                       const std::string& configText, MatchedPlayer* player) {
  WebApiAccount account;
  if (!admitAccount(client, dataVersion, ticket, &account)) return false;
  PlayerConfig config;
  if (!config.loadFromString(configText) || !m_db.findHero(config.hero) ||
      config.healthMaxOverride != 0) {
    refuse(client, kInvalidConfig, "a loadout the rules do not know");
    return false;
  }
  for (const std::string& item : config.items) {
    if (IsEmptyId(item)) continue;
    const Item* known = m_db.findItem(item);
    const bool owned = std::find(account.inventory.begin(), account.inventory.end(), item) !=
                       account.inventory.end();
    // Items with a price must be in the account's inventory; free ones only have to exist in the
    // rules.
    if (!known || (known->price > 0 && !owned)) {
      refuse(client, kInvalidConfig, ("an item not owned: " + item).c_str());
      return false;
    }
  }
  if (!IsEmptyId(config.perk) && !m_db.findPerk(config.perk)) {
    refuse(client, kInvalidConfig, "an unknown perk");
    return false;
  }
  if (!config.cosmetic.empty() && !m_db.findCosmeticItem(config.cosmetic)) {
    refuse(client, kInvalidConfig, "an unknown cosmetic");
    return false;
  }
  // The statistics the rules read are the account's, never the client's.
  config.accountStats.clear();
  for (const auto& [name, value] : account.stats.items()) {
    // Statistics of other types, such as fractions, lists and null, are left out.
    if (value.is_boolean() || value.is_number_integer() || value.is_string()) {
      config.accountStats.push_back(StatOf(name, value));
    }
  }
  seat(client, ticket, account, config, player);
  player->heroLevel = Level(account.stats, config.hero + "_level");
  player->perkLevel = Level(account.stats, "perk_" + config.perk);
  return true;
}

// An arena request names a hero and one of its arena sets ("hero:set", or
// the bare hero for its first set); the loadout, levels and perk are the
// set's, whatever the account owns, and the account must hold a ticket.
bool Matchmaker::admitArena(Client& client, uint32_t dataVersion, const std::string& ticket,
                            const std::string& configText, MatchedPlayer* player) {
  WebApiAccount account;
  if (!admitAccount(client, dataVersion, ticket, &account)) return false;
  // Tickets count from 1 up to the number of arena offers; 0 or less means the account has none.
  if (account.arenaTicket <= 0 ||
      account.arenaTicket > static_cast<int64_t>(WebApiPeer::ArenaOffers().size())) {
    refuse(client, kInvalidConfig, "an arena request without a ticket");
    return false;
  }
  // "hero:2" gives the hero "hero" and index "2". Without a colon, substr() keeps the whole text
  // and the index is "0".
  const size_t colon = configText.find(':');
  const std::string hero = configText.substr(0, colon);
  const std::string index = colon == std::string::npos ? "0" : configText.substr(colon + 1);
  const std::vector<ArenaSet>* sets = m_db.findArenaSets(hero);
  // At most two digits keeps stoi() within 0 to 99, so it cannot throw. An empty index, as in
  // "hero:", or one with other characters becomes SIZE_MAX and fails the range check below.
  const bool digits =
      !index.empty() && index.size() <= 2 &&
      std::all_of(index.begin(), index.end(), [](char c) { return c >= '0' && c <= '9'; });
  const size_t setIndex = digits ? static_cast<size_t>(std::stoi(index)) : SIZE_MAX;
  if (!m_db.findHero(hero) || !sets || setIndex >= sets->size()) {
    refuse(client, kInvalidConfig, ("an arena set the rules do not know: " + configText).c_str());
    return false;
  }
  const ArenaSet& set = (*sets)[setIndex];
  seat(client, ticket, account, ArenaLoadout(hero, set), player);
  player->heroLevel = static_cast<uint8_t>(std::clamp(set.heroLevel, 1, 255));
  player->perkLevel = static_cast<uint8_t>(std::clamp(set.perkLevel, 1, 255));
  player->arenaTicket = account.arenaTicket;
  return true;
}

// Expects two clients whose player fields are filled in; clients[0] takes the first seat. On
// success both leave the queue and their lobby and are disconnected.
void Matchmaker::startGame(Client* clients[2], GameMode mode) {
  MatchedGame game;
  game.id = m_nextId++;
  game.mode = mode;
  for (int i = 0; i < 2; ++i) {
    game.players[i] = clients[i]->player;
    // Each player gets the address its own connection was accepted with, so the two may differ.
    game.players[i].serverIPv4 = clients[i]->localIPv4;
    PGetSecureRandomBytes(game.players[i].key, GAME_KEY_LEN);
  }
  // The game has to exist before either client hears of it, because the reply gives them the id
  // and key to use there. On failure both leave the queue but keep their connection and any lobby,
  // so they can ask again.
  if (!m_games.createGame(game)) {
    for (int i = 0; i < 2; ++i) {
      clients[i]->queued = false;
      refuse(*clients[i], kInternalError, "the game server could not set the duel up");
    }
    return;
  }
  PLog("[MATCHMAKER] Matched '%s' and '%s' in game %llu, mode %d.", game.players[0].name.c_str(),
       game.players[1].name.c_str(), static_cast<unsigned long long>(game.id), mode);
  for (int i = 0; i < 2; ++i) {
    // The payload is 8 bytes of game id, 4 of address, 1 of mode, then this player's own key.
    ByteList payload;
    AppendU64(payload, game.id);
    AppendU32(payload, clients[i]->localIPv4);
    AppendU8(payload, static_cast<uint8_t>(mode));
    AppendBytes(payload, game.players[i].key, GAME_KEY_LEN);
    clients[i]->channel->send(MatchmakerReply_MatchFound, payload);
    clients[i]->queued = false;
    if (clients[i]->lobby != 0) {
      // Two lobby members hold the same id, so the second erase finds nothing. Clearing the id
      // also keeps poll() from calling leaveLobby() for a lobby that is gone.
      m_lobbies.erase(clients[i]->lobby);
      clients[i]->lobby = 0;
    }
    clients[i]->channel->close();
  }
}

void Matchmaker::matchmake(Client& client, uint8_t mode, const MatchedPlayer& player,
                           uint64_t lobbyId) {
  // The client is queued before the search, so when nobody fits it simply stays queued until a
  // later request finds it.
  client.queued = true;
  client.mode = mode;
  client.queuedLobby = lobbyId;
  client.player = player;
  for (const auto& other : m_clients) {
    if (other.get() == &client || !other->queued || !other->channel->isOpen()) continue;
    // Mode and lobby must both match: public players (lobby 0) meet only each other, and lobby
    // members only their partner. Clients are tried in the order they connected, and the first fit
    // is taken.
    if (other->mode != mode || other->queuedLobby != lobbyId) continue;
    // The one who waited longer takes the first seat.
    Client* pair[2] = {other.get(), &client};
    // In a lobby the seats follow the lobby, so the owner is first even when the guest asked
    // first. The pointers are copied out because startGame() erases the lobby.
    if (lobbyId != 0) {
      const Lobby& lobby = *m_lobbies[lobbyId];
      pair[0] = lobby.members[0];
      pair[1] = lobby.members[1];
    }
    startGame(pair, static_cast<GameMode>(mode));
    return;
  }
  PLog("[MATCHMAKER] '%s' waits for an opponent, mode %d.", player.name.c_str(), mode);
}

// Sends the whole lobby state to each member present. A 16-byte head holds the id, the lobby
// name's length, the receiver's seat, both name lengths, both config lengths and both ready flags;
// the texts follow.
void Matchmaker::sendLobby(Lobby& lobby) {
  for (uint8_t receiver = 0; receiver < 2; ++receiver) {
    Client* member = lobby.members[receiver];
    if (!member) continue;
    ByteList payload;
    AppendU64(payload, lobby.id);
    AppendU8(payload, static_cast<uint8_t>(lobby.name.size()));
    AppendU8(payload, receiver);
    for (const std::string& name : lobby.names)
      AppendU8(payload, static_cast<uint8_t>(name.size()));
    for (const std::string& config : lobby.configs) {
      // Each config arrived with a one-byte length, so its size fits here; an empty seat sends 0.
      AppendU8(payload, static_cast<uint8_t>(config.size()));
    }
    AppendU8(payload, lobby.ready[0] ? 1 : 0);
    AppendU8(payload, lobby.ready[1] ? 1 : 0);
    AppendBytes(payload, lobby.name);
    // The lengths above are grouped by kind, but the texts are grouped by seat: name 0, config 0,
    // name 1, config 1. A reader has to follow both orders.
    for (int i = 0; i < 2; ++i) {
      AppendBytes(payload, lobby.names[i]);
      AppendBytes(payload, lobby.configs[i]);
    }
    member->channel->send(MatchmakerReply_LobbyUpdated, payload);
  }
}

// Frees the client's seat, after a cancel or when its connection has ended; closed only affects
// the log text. The client's own fields are reset even if the lobby no longer exists.
void Matchmaker::leaveLobby(Client& client, bool closed) {
  auto found = m_lobbies.find(client.lobby);
  client.lobby = 0;
  client.queued = false;
  if (found == m_lobbies.end()) return;
  Lobby& lobby = *found->second;
  if (lobby.members[0] == &client) {
    // The owner's lobby ends with them.
    if (Client* guest = lobby.members[1]) {
      // The guest keeps its connection and, with its lobby id cleared, can create or join another
      // lobby.
      guest->lobby = 0;
      guest->queued = false;
      guest->channel->send(kLobbyClosed);
    }
    PLog("[MATCHMAKER] Lobby %llu closed%s.", static_cast<unsigned long long>(lobby.id),
         closed ? " (its owner left)" : "");
    // Comes after the log line, since lobby refers into the entry being erased.
    m_lobbies.erase(found);
    return;
  }
  lobby.members[1] = nullptr;
  lobby.names[1].clear();
  lobby.configs[1].clear();
  // Both flags are cleared, so the owner has to confirm again before playing a new guest.
  lobby.ready[0] = lobby.ready[1] = false;
  // An owner who had already asked to start would otherwise stay queued for a partner who left,
  // and its next start request would be refused as already waiting.
  if (lobby.members[0]) lobby.members[0]->queued = false;
  sendLobby(lobby);
}

// The requests, as the client builds them (client/sessions/protocol.h):
//   0 matchmaking  [3] u32 data version, [7] u8 mode, [8] u8 config length C,
//                  [9] u64 lobby id (0: public), [17] config, ticket
//   2 create lobby [3] version, [7] u8 name length N, [8] u8 password length
//                  P, [9] u8 C, [10] name, password, config, ticket
//   3 join lobby   [3] version, [7] u64 lobby, [15] u8 P, [16] u8 N, [17] u8
//                  C, [18] name, password, config, ticket
//   4 lobby ready  [3] version, [7] u64 lobby, [17] u8 C, [18] u8 ready,
//                  [19] config, ticket
//   5 cancel lobby [3] version, [7] u64 lobby, [15] ticket
//   6 lobby chat   [3] u64 lobby, [12] u8 length L, [13] text; total 13 + L
// The ticket runs to the end of the frame; every length is checked against it.
void Matchmaker::handleFrame(Client& client, const ServerChannel::Frame& frame) {
  // Offsets count from the start of the frame, header included, so the frame must have at least 3
  // bytes.
  const uint8_t type = frame[2];
  // A malformed frame ends the connection, unlike refuse(), which leaves it open.
  auto bad = [&](const char* what) {
    PLog("[MATCHMAKER] A malformed %s frame (length %zu); the connection ends.", what,
         frame.size());
    client.channel->send(kInternalError);
    client.channel->close();
  };
  std::vector<std::string> texts;
  std::string ticket;
  switch (type) {
    case MatchmakerRequest_Matchmaking: {
      // The size test comes first, so the length byte is read only when the fixed fields are
      // there; the other requests do the same.
      if (frame.size() < 17 || !SplitTexts(frame, 17, {frame[8]}, &texts, &ticket)) {
        return bad("matchmaking");
      }
      const uint8_t mode = frame[7];
      const uint64_t lobbyId = LoadU64(frame.data() + 9);
      if (client.queued) return refuse(client, kAlreadyPlaying, "already waiting");
      const bool arena = mode == GameMode_Arena || mode == GameMode_ArenaAlt;
      const bool publicMode = arena || mode == GameMode_Ranked || mode == GameMode_Unranked ||
                              mode == GameMode_RankedAlt;
      // A private mode without a lobby id is turned away here, before it could wait in the public
      // queue.
      if (lobbyId == 0 && !publicMode) {
        return refuse(client, kNoOpponent, "no public matchmaking for this mode here");
      }
      if (lobbyId != 0) {
        auto found = m_lobbies.find(lobbyId);
        if (mode != GameMode_PrivateLobby || found == m_lobbies.end() || client.lobby != lobbyId) {
          return refuse(client, kLobbyNotFound, "a game start for a lobby it is not in");
        }
        const Lobby& lobby = *found->second;
        // Both members send their own start request once both are ready; the first one waits in
        // matchmake() and the second completes the pair.
        if (!lobby.members[0] || !lobby.members[1] || !lobby.ready[0] || !lobby.ready[1]) {
          return refuse(client, kLobbyNotFound, "a game start before both were ready");
        }
      }
      // The start request carries its own loadout, which is admitted again and is the one played,
      // not the one stored when the member became ready.
      MatchedPlayer player;
      // A lobby member may keep the lobby's seat across its admission.
      const uint64_t lobby = client.lobby;
      const uint32_t version = LoadU32(frame.data() + 3);
      const bool admitted = arena && lobbyId == 0
                                ? admitArena(client, version, ticket, texts[0], &player)
                                : admit(client, version, ticket, texts[0], &player);
      if (!admitted) return;
      client.lobby = lobby;
      return matchmake(client, mode, player, lobbyId);
    }
    case MatchmakerRequest_CreateLobby: {
      if (frame.size() < 10 ||
          !SplitTexts(frame, 10, {frame[7], frame[8], frame[9]}, &texts, &ticket)) {
        return bad("create-lobby");
      }
      if (client.lobby != 0 || client.queued) return refuse(client, kAlreadyPlaying, "in a lobby");
      MatchedPlayer player;
      if (!admit(client, LoadU32(frame.data() + 3), ticket, texts[2], &player)) return;
      auto lobby = std::make_unique<Lobby>();
      lobby->id = m_nextId++;
      lobby->name = texts[0].substr(0, kMaxLobbyName);
      lobby->password = texts[1];
      lobby->members[0] = &client;
      lobby->names[0] = player.name;
      lobby->configs[0] = texts[2];
      client.lobby = lobby->id;
      client.player = player;
      PLog("[MATCHMAKER] Lobby %llu '%s' created by '%s'.",
           static_cast<unsigned long long>(lobby->id), lobby->name.c_str(), player.name.c_str());
      // Moving the unique_ptr does not move the Lobby itself, so this reference stays valid after
      // the map takes ownership.
      Lobby& created = *lobby;
      m_lobbies[created.id] = std::move(lobby);
      return sendLobby(created);
    }
    case MatchmakerRequest_JoinLobby: {
      // The password length comes before the name length in the frame, but the name text comes
      // before the password, hence the order 16, 15, 17. The lobby is found by id alone; the name
      // in texts[0] is not used.
      if (frame.size() < 18 ||
          !SplitTexts(frame, 18, {frame[16], frame[15], frame[17]}, &texts, &ticket)) {
        return bad("join-lobby");
      }
      if (client.lobby != 0 || client.queued) return refuse(client, kAlreadyPlaying, "in a lobby");
      auto found = m_lobbies.find(LoadU64(frame.data() + 7));
      if (found == m_lobbies.end()) return refuse(client, kLobbyNotFound, "no such lobby");
      Lobby& lobby = *found->second;
      if (lobby.members[1]) return refuse(client, kLobbyFull, "the lobby is full");
      if (lobby.password != texts[1]) return refuse(client, kWrongPassword, "a wrong password");
      MatchedPlayer player;
      // The seat is taken only after this succeeds, so a refused player leaves the lobby as it
      // was.
      if (!admit(client, LoadU32(frame.data() + 3), ticket, texts[2], &player)) return;
      if (lobby.members[0] && lobby.members[0]->ticket == ticket) {
        return refuse(client, kAlreadyPlaying, "the owner's own account");
      }
      lobby.members[1] = &client;
      lobby.names[1] = player.name;
      lobby.configs[1] = texts[2];
      client.lobby = lobby.id;
      client.player = player;
      PLog("[MATCHMAKER] '%s' joined lobby %llu.", player.name.c_str(),
           static_cast<unsigned long long>(lobby.id));
      return sendLobby(lobby);
    }
    case MatchmakerRequest_LobbyReady: {
      if (frame.size() < 19 || !SplitTexts(frame, 19, {frame[17]}, &texts, &ticket)) {
        return bad("lobby-ready");
      }
      auto found = m_lobbies.find(LoadU64(frame.data() + 7));
      // The ticket must be the one that took the seat, so a member cannot switch accounts inside a
      // lobby.
      if (found == m_lobbies.end() || client.lobby != found->first || ticket != client.ticket) {
        return refuse(client, kLobbyNotFound, "ready for a lobby it is not in");
      }
      Lobby& lobby = *found->second;
      const int seat = lobby.members[0] == &client ? 0 : 1;
      // A changed loadout is checked like the first.
      MatchedPlayer player;
      const uint64_t lobbyId = client.lobby;
      client.lobby = 0;  // its own seat does not count as waiting elsewhere
      const bool admitted = admit(client, LoadU32(frame.data() + 3), ticket, texts[0], &player);
      client.lobby = lobbyId;
      // A refused loadout changes nothing: the lobby keeps the member's earlier config and ready
      // flag.
      if (!admitted) return;
      client.player = player;
      lobby.configs[seat] = texts[0];
      // Any value other than 1 withdraws readiness.
      lobby.ready[seat] = frame[18] == 1;
      return sendLobby(lobby);
    }
    case MatchmakerRequest_CancelLobby: {
      if (frame.size() < 15) return bad("cancel-lobby");
      ticket.assign(frame.begin() + 15, frame.end());
      // The test for 0 stops a client without a lobby from matching a request that names lobby 0.
      if (client.lobby == 0 || client.lobby != LoadU64(frame.data() + 7) ||
          ticket != client.ticket) {
        return refuse(client, kLobbyNotFound, "a cancel for a lobby it is not in");
      }
      return leaveLobby(client, false);
    }
    case MatchmakerRequest_LobbyChat: {
      // Chat has no ticket, so the length must match exactly: a text of 5 bytes makes an 18-byte
      // frame. The sender is known by its connection.
      if (frame.size() < 13 || frame.size() != 13u + frame[12]) return bad("lobby-chat");
      auto found = m_lobbies.find(LoadU64(frame.data() + 3));
      if (found == m_lobbies.end() || client.lobby != found->first) {
        PLog("[MATCHMAKER] Dropped a chat line for a lobby the sender is not in.");
        return;
      }
      Lobby& lobby = *found->second;
      ByteList payload;
      AppendU64(payload, lobby.id);
      AppendU8(payload, lobby.members[0] == &client ? 0 : 1);
      AppendU8(payload, frame[12]);
      AppendBytes(payload, frame.data() + 13, frame[12]);
      // The sender receives its own line too; the seat number in the payload tells who wrote it.
      for (Client* member : lobby.members) {
        if (member) member->channel->send(MatchmakerReply_LobbyChat, payload);
      }
      return;
    }
    default:
      return bad("unknown");
  }
}

// Does all the work that is not a direct call, so it must be called regularly. Frames of all
// clients are handled first and ended connections removed afterwards, because handling one
// client's frame can close another's channel.
void Matchmaker::poll() {
  for (auto& client : m_clients) {
    client->channel->poll();
    ServerChannel::Frame frame;
    // Checked again before each frame, since handleFrame() may close the channel; frames still
    // waiting after that are not handled.
    while (client->channel->isOpen() && client->channel->nextFrame(&frame)) {
      handleFrame(*client, frame);
    }
  }
  const uint64_t now = m_clock();
  for (auto it = m_clients.begin(); it != m_clients.end();) {
    Client& client = **it;
    const bool idle = client.ticket.empty() && !client.queued && client.lobby == 0;
    // The clock counts nanoseconds: a difference of 5000000000 is 5 seconds. Testing now >
    // connectedAt first keeps the unsigned subtraction from wrapping.
    if (idle && client.channel->isOpen() && now > client.connectedAt &&
        static_cast<double>(now - client.connectedAt) / 1e9 > kRequestSeconds) {
      client.channel->close("no request in time");
    }
    if (client.channel->isOpen()) {
      ++it;
      continue;
    }
    if (!client.channel->closeReason().empty()) {
      PLog("[MATCHMAKER] A connection ended: %s.", client.channel->closeReason().c_str());
    }
    // Must come before the erase, which destroys the Client the lobby still points at.
    if (client.lobby != 0) leaveLobby(client, true);
    it = m_clients.erase(it);
  }
}

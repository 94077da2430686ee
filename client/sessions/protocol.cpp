/*
 * Builds the frames that the client sends to the matchmaker and the game server, and takes apart
 * the ones they send back. A frame opens with two length bytes, which count the whole frame, and a
 * type byte; integers and texts follow. A builder writes a placeholder length, appends its fields
 * and patches the real length in last, while a reader checks the length against the bytes at hand
 * before it touches a field. The functions share no changing state: a frame lives in the caller's
 * buffer, and the tables that turn error codes into texts are constant.
 */
#include "client/sessions/protocol.h"

#include <cstring>

#include "client/sessions/network_channel.h"
#include "engine/platform/log.h"
#include "game/player_config.h"

namespace {

// The largest value that the two length bytes at the front of a frame can hold.
constexpr size_t kMaxFrameLength = 0xFFFF;

// Game modes whose matchmaking requests carry a config text.
constexpr uint8_t kModeRanked = 0;
constexpr uint8_t kModeUnranked = 1;
constexpr uint8_t kModeArena = 5;
constexpr uint8_t kModePrivateLobby = 8;

// Starts a frame: a length to be patched by Finish, and the type.
void Begin(ByteList& frame, uint8_t type, size_t expected) {
  // Dropping the old content lets a caller reuse one buffer for many frames. The expected size
  // merely saves reallocations; the length sent comes from the real size, so a wrong estimate does
  // no harm to the frame.
  frame.clear();
  frame.reserve(expected);
  AppendU16(frame, 0);
  AppendU8(frame, type);
}

// Patches the total length in; refuses a frame that it cannot describe.
bool Finish(ByteList& frame, const char* packet) {
  // The check has to come before the cast below: a frame of 65536 bytes would otherwise announce a
  // length of 0.
  if (frame.size() > kMaxFrameLength) {
    PLOG_ERROR("Cannot build the %s packet: %zu bytes, at most %zu fit in a frame.", packet,
               frame.size(), kMaxFrameLength);
    // An empty frame makes sure that a refused packet leaves no half-built bytes behind for the
    // caller to send.
    frame.clear();
    return false;
  }
  StoreU16(frame.data(), static_cast<uint16_t>(frame.size()));
  return true;
}

// For frames made of fixed fields alone. Their size does not depend on a caller's text, so there
// is no limit to check and no failure to report.
void FinishFixed(ByteList& frame) { StoreU16(frame.data(), static_cast<uint16_t>(frame.size())); }

// Checks that each text fits its one-byte length field.
bool ShortTextFits(ByteList& frame, const char* packet, const char* field, std::string_view text) {
  if (text.size() <= kMaxShortTextLength) return true;
  PLOG_ERROR("Cannot build the %s packet: the %s has %zu bytes, at most %zu fit.", packet, field,
             text.size(), kMaxShortTextLength);
  // The builders call this before Begin, so the buffer may still hold an earlier frame; clearing
  // it keeps that one from going out in place of the refused one.
  frame.clear();
  return false;
}

// The frame's total, checked against the bytes available and the minimum
// that its fixed fields need. 0 when the frame does not hold them.
size_t CheckedTotal(const uint8_t* frame, size_t size, size_t minimum) {
  // Three bytes, the length and the type, are the smallest frame, and the length may be read only
  // once they are known to be there.
  if (frame == nullptr || size < 3) return 0;
  const size_t total = FrameLength(frame);
  // Bytes beyond the total are accepted and ignored: with 40 bytes available and a total of 22,
  // the answer is 22. Readers must therefore measure against the result and not against size.
  if (total > size || total < minimum) return 0;
  return total;
}

std::string Text(const uint8_t* at, size_t length) {
  return std::string(reinterpret_cast<const char*>(at), length);
}

// Each row holds a code, a text in the style of a log line and a text worded for the player. A
// code without a row, such as 9, is treated as unknown.
constexpr ServerError kMatchmakerErrors[] = {
    {3, "[NETSESS] Matchmaker error: invalid session key.",
     "Cannot authenticate user account. Please try logging out and back in."},
    {4, "[NETSESS] Matchmaker error: already logged in.",
     "This player account is currently used in an online game."},
    {5, "[NETSESS] Matchmaker error: internal server error.",
     "The server has encountered an internal error. Please try again after a short while."},
    {6, "Matchmaker error: invalid player configuration.",
     "Invalid player configuration. Please try logging out and back in."},
    {7, "[NETSESS] Matchmaker error: no opponent found.",
     "Try again later!\nWe cannot find an opponent for you at this time!"},
    {8, "[NETSESS] Matchmaker error: game data version mismatch.",
     "Game version mismatch. An update is being deployed, please wait a few minutes and try "
     "again."},
    {10, "[NETSESS] Matchmaker error: game lobby not found.",
     "Could not connect to the game lobby."},
    {11, "[NETSESS] Matchmaker error: game lobby is full.", "Game lobby is full"},
    {12, "[NETSESS] Matchmaker error: game lobby was closed.",
     "Game lobby was closed by the owner."},
    {13, "[NETSESS] Matchmaker error: wrong lobby password.", "Invalid password."},
};

// Either text can be null here: 200 has none for the player, 206 and 207 have none for the log.
// Code that uses a row must test both pointers.
constexpr ServerError kGameServerErrors[] = {
    {200, "[NETSESS] Game server error: session bugged.", nullptr},
    {201, "[NETSESS] Game server error: invalid player configuration.",
     "Invalid player configuration. Please try logging out and back in."},
    {202, "[NETSESS] Game server error: game data version mismatch.",
     "Game version mismatch. An update is being deployed, please wait a few minutes and try "
     "again."},
    {203, "[NETSESS] Game server error: timed out while waiting for the opponent to connect.",
     "Timed out while waiting for your opponent to connect. Please try again."},
    {204, "[NETSESS] Game server error: invalid request.", "Error in game server connection."},
    {205, "[NETSESS] Game server error: internal server error.",
     "The server has encountered an internal error."},
    {206, nullptr, "Game not found, could not reconnect."},
    {207, nullptr, "You logged-in on another device."},
};

// Taking the table by reference lets the compiler deduce its size, so a new row needs no count to
// be updated. The result points into the constant table and is not to be freed.
template <size_t N>
const ServerError* FindError(const ServerError (&table)[N], uint8_t type) {
  for (const ServerError& error : table) {
    if (error.code == type) return &error;
  }
  return nullptr;
}

std::string UnknownPacketText(int type) {
  return "An unknown error has occurred (code " + std::to_string(type) +
         "). Please report this incident to our support team.";
}

}  // namespace

// Ranked, unranked and private lobby duels send the whole configuration, the arena only the hero's
// id. For other modes the text is emptied and the answer is false, so an old value in the caller's
// string cannot be mistaken for a result.
bool MatchmakingConfigText(uint8_t gameMode, const PlayerConfig& config, std::string* text) {
  switch (gameMode) {
    case kModeRanked:
    case kModeUnranked:
    case kModePrivateLobby:
      *text = config.toString();
      return true;
    case kModeArena:
      *text = config.hero;
      return true;
    default:
      text->clear();
      return false;
  }
}

// Checks the ids before they are written into a config text. An empty id passes, since it holds no
// forbidden byte.
bool LoadoutIdsFitText(const PlayerConfig& config, bool heroOnly) {
  auto fits = [](const std::string& id) {
    for (char c : id) {
      // Where char is signed, a byte such as 0xC3 would be negative and count as below the blank;
      // the cast keeps ids with non-ASCII letters acceptable.
      const unsigned char byte = static_cast<unsigned char>(c);
      if (byte <= ' ' || byte == '=' || byte == 0x7F) return false;
    }
    return true;
  };
  struct Field {
    const char* name;
    const std::string* id;
  };
  // The hero must stay first: with heroOnly set, the loop below stops after this entry.
  const Field fields[] = {{"hero", &config.hero},        {"item 0", &config.items[0]},
                          {"item 1", &config.items[1]},  {"item 2", &config.items[2]},
                          {"item 3", &config.items[3]},  {"perk", &config.perk},
                          {"cosmetic", &config.cosmetic}};
  for (const Field& field : fields) {
    if (!fits(*field.id)) {
      // The id itself is not echoed: it holds the very bytes that break lines.
      PLOG_ERROR(
          "Refusing the player configuration: the %s id holds a blank, '=' or a control "
          "byte.",
          field.name);
      return false;
    }
    if (heroOnly) break;
  }
  return true;
}

// The 17 fixed bytes are 3 of header, 4 of data version, 1 of mode, 1 of config length and 8 of
// lobby id. The ticket has no length field and must stay last, since it is whatever remains of the
// frame: with a config of 40 bytes and a frame of 157, the ticket has 100.
bool BuildMatchmakingRequest(ByteList& frame, uint32_t dataVersion, uint8_t gameMode,
                             std::string_view config, uint64_t lobbyId, std::string_view ticket) {
  const char* packet = "matchmaking request";
  if (!ShortTextFits(frame, packet, "config text", config)) return false;
  Begin(frame, MatchmakerRequest_Matchmaking, 17 + config.size() + ticket.size());
  AppendU32(frame, dataVersion);
  AppendU8(frame, gameMode);
  AppendU8(frame, static_cast<uint8_t>(config.size()));
  AppendU64(frame, lobbyId);
  AppendBytes(frame, config);
  AppendBytes(frame, ticket);
  return Finish(frame, packet);
}

bool BuildCreateLobby(ByteList& frame, uint32_t dataVersion, std::string_view lobbyName,
                      std::string_view password, std::string_view config, std::string_view ticket) {
  const char* packet = "create lobby";
  // The first text that is too long ends the check, so the log names one field even if several are
  // too long.
  if (!ShortTextFits(frame, packet, "lobby name", lobbyName) ||
      !ShortTextFits(frame, packet, "password", password) ||
      !ShortTextFits(frame, packet, "config text", config)) {
    return false;
  }
  Begin(frame, MatchmakerRequest_CreateLobby,
        10 + lobbyName.size() + password.size() + config.size() + ticket.size());
  // The three lengths stand together and their texts follow in the same order; the ticket takes
  // the rest of the frame.
  AppendU32(frame, dataVersion);
  AppendU8(frame, static_cast<uint8_t>(lobbyName.size()));
  AppendU8(frame, static_cast<uint8_t>(password.size()));
  AppendU8(frame, static_cast<uint8_t>(config.size()));
  AppendBytes(frame, lobbyName);
  AppendBytes(frame, password);
  AppendBytes(frame, config);
  AppendBytes(frame, ticket);
  return Finish(frame, packet);
}

bool BuildJoinLobby(ByteList& frame, uint32_t dataVersion, uint64_t lobbyId,
                    std::string_view password, std::string_view playerName, std::string_view config,
                    std::string_view ticket) {
  const char* packet = "join lobby";
  if (!ShortTextFits(frame, packet, "password", password) ||
      !ShortTextFits(frame, packet, "player name", playerName) ||
      !ShortTextFits(frame, packet, "config text", config)) {
    return false;
  }
  Begin(frame, MatchmakerRequest_JoinLobby,
        18 + playerName.size() + password.size() + config.size() + ticket.size());
  AppendU32(frame, dataVersion);
  AppendU64(frame, lobbyId);
  // The lengths name the password first, the texts the player name first.
  AppendU8(frame, static_cast<uint8_t>(password.size()));
  // With a password of 4 bytes and a name of 6, the lengths read 4, 6 and the texts are the 6
  // bytes of the name, then the 4 of the password.
  AppendU8(frame, static_cast<uint8_t>(playerName.size()));
  AppendU8(frame, static_cast<uint8_t>(config.size()));
  AppendBytes(frame, playerName);
  AppendBytes(frame, password);
  AppendBytes(frame, config);
  AppendBytes(frame, ticket);
  return Finish(frame, packet);
}

bool BuildLobbyReady(ByteList& frame, uint32_t dataVersion, uint64_t lobbyId, bool ready,
                     std::string_view config, std::string_view ticket) {
  const char* packet = "lobby ready";
  if (!ShortTextFits(frame, packet, "config text", config)) return false;
  Begin(frame, MatchmakerRequest_LobbyReady, 19 + config.size() + ticket.size());
  AppendU32(frame, dataVersion);
  AppendU64(frame, lobbyId);
  // These two zeros stand where the join request has its password and name lengths, which puts the
  // config length at offset 17 in both frames.
  AppendU8(frame, 0);
  AppendU8(frame, 0);
  AppendU8(frame, static_cast<uint8_t>(config.size()));
  AppendU8(frame, ready ? 1 : 0);
  AppendBytes(frame, config);
  AppendBytes(frame, ticket);
  return Finish(frame, packet);
}

bool BuildCancelLobby(ByteList& frame, uint32_t dataVersion, uint64_t lobbyId,
                      std::string_view ticket) {
  // The ticket is the one part of variable size and has no one-byte length, so the frame limit in
  // Finish is the only check needed.
  Begin(frame, MatchmakerRequest_CancelLobby, 15 + ticket.size());
  AppendU32(frame, dataVersion);
  AppendU64(frame, lobbyId);
  AppendBytes(frame, ticket);
  return Finish(frame, "cancel lobby");
}

bool BuildLobbyChat(ByteList& frame, uint64_t lobbyId, std::string_view text) {
  const char* packet = "lobby chat";
  if (!ShortTextFits(frame, packet, "text", text)) return false;
  Begin(frame, MatchmakerRequest_LobbyChat, 13 + text.size());
  AppendU64(frame, lobbyId);
  // This zero takes the place at offset 11 where ReadLobbyChat finds the sender in an incoming
  // line; the text length follows at offset 12 in both directions.
  AppendU8(frame, 0);
  AppendU8(frame, static_cast<uint8_t>(text.size()));
  AppendBytes(frame, text);
  return Finish(frame, packet);
}

// The key must point to GAME_KEY_LEN readable bytes, as no length comes with it.
void BuildJoinGame(ByteList& frame, uint32_t dataVersion, uint64_t gameId,
                   const uint8_t key[GAME_KEY_LEN]) {
  Begin(frame, GameServerRequest_JoinGame, kJoinGameLength);
  AppendU32(frame, dataVersion);
  AppendU64(frame, gameId);
  AppendBytes(frame, key, GAME_KEY_LEN);
  FinishFixed(frame);
}

// Repeats the fields of the join request and adds how many message bytes the client already holds,
// so that the server can continue from there, and the player's index.
void BuildRejoinGame(ByteList& frame, uint32_t dataVersion, uint64_t gameId,
                     const uint8_t key[GAME_KEY_LEN], uint64_t messageBytesHeld,
                     uint8_t playerIndex) {
  Begin(frame, GameServerRequest_RejoinGame, kRejoinGameLength);
  AppendU32(frame, dataVersion);
  AppendU64(frame, gameId);
  AppendBytes(frame, key, GAME_KEY_LEN);
  AppendU64(frame, messageBytesHeld);
  AppendU8(frame, playerIndex);
  FinishFixed(frame);
}

// The mask travels as one byte, so a caller with a wider mask can pass on its low eight bits at
// most.
void BuildAcceptCards(ByteList& frame, uint8_t rejectMask) {
  Begin(frame, GameServerRequest_AcceptCards, 4);
  AppendU8(frame, rejectMask);
  FinishFixed(frame);
}

void BuildPlayCard(ByteList& frame, uint8_t handSlot, uint8_t argument) {
  Begin(frame, GameServerRequest_PlayCard, 5);
  AppendU8(frame, handSlot);
  AppendU8(frame, argument);
  FinishFixed(frame);
}

void BuildUseItem(ByteList& frame, uint8_t itemSlot) {
  Begin(frame, GameServerRequest_UseItem, 4);
  AppendU8(frame, itemSlot);
  FinishFixed(frame);
}

void BuildEndTurn(ByteList& frame, uint8_t flag) {
  Begin(frame, GameServerRequest_EndTurn, 4);
  AppendU8(frame, flag);
  FinishFixed(frame);
}

// The type byte says it all, so the frame is the bare three-byte header.
void BuildResign(ByteList& frame) {
  Begin(frame, GameServerRequest_Resign, 3);
  FinishFixed(frame);
}

void BuildHoverItem(ByteList& frame, uint8_t item, uint8_t value) {
  Begin(frame, GameServerRequest_HoverItem, 5);
  AppendU8(frame, item);
  AppendU8(frame, value);
  FinishFixed(frame);
}

void BuildEmote(ByteList& frame, uint8_t emote) {
  Begin(frame, GameServerRequest_Emote, 4);
  AppendU8(frame, emote);
  FinishFixed(frame);
}

// Ping and pong take their type from NetworkChannel, which keeps the frames built here in step
// with the values the channel knows.
void BuildPing(ByteList& frame) {
  Begin(frame, NetworkChannel::kPacketPing, 3);
  FinishFixed(frame);
}

void BuildPong(ByteList& frame) {
  Begin(frame, NetworkChannel::kPacketPong, 3);
  FinishFixed(frame);
}

bool ReadMatchFound(const uint8_t* frame, size_t size, MatchFound* out) {
  // This one comparison covers every bad case: CheckedTotal answers 0 for a truncated frame, and a
  // longer one differs from the fixed length. On failure the output stays untouched.
  if (CheckedTotal(frame, size, kMatchFoundLength) != kMatchFoundLength) return false;
  out->gameId = LoadU64(frame + 3);
  out->serverIPv4 = LoadU32(frame + 11);
  out->gameMode = frame[15];
  std::memcpy(out->key, frame + 16, GAME_KEY_LEN);
  return true;
}

bool ReadLobbyUpdate(const uint8_t* frame, size_t size, LobbyUpdate* out, LobbyUpdateFault* fault) {
  LobbyUpdateFault ignored;
  // A caller that does not want the reason passes null; pointing at a local spares the later
  // writes a test.
  if (fault == nullptr) fault = &ignored;
  *fault = LobbyUpdateFault_Size;
  const size_t total = CheckedTotal(frame, size, kLobbyUpdateHeaderLength);
  if (total == 0) return false;
  const size_t nameLength = frame[11];
  const uint8_t localIndex = frame[12];
  const size_t playerNameLength[2] = {frame[13], frame[14]};
  const size_t configLength[2] = {frame[15], frame[16]};
  // The five lengths come from the frame itself, so their sum has to match the total exactly
  // before a text is read. Lengths of 5, 4, 6, 30 and 0 require 45 bytes after the header.
  if (total != kLobbyUpdateHeaderLength + nameLength + playerNameLength[0] + playerNameLength[1] +
                   configLength[0] + configLength[1]) {
    return false;
  }
  // The index selects one of two players, so anything above 1 is refused, with a fault of its own
  // because the sizes were right.
  if (localIndex > 1) {
    *fault = LobbyUpdateFault_ReceiverIndex;
    return false;
  }
  *fault = LobbyUpdateFault_None;

  out->lobbyId = LoadU64(frame + 3);
  out->localIndex = localIndex;
  const uint8_t* at = frame + kLobbyUpdateHeaderLength;
  out->lobbyName = Text(at, nameLength);
  at += nameLength;
  // The lengths list both names and then both configs, but the texts go player by player: name 0,
  // config 0, name 1, config 1.
  for (int player = 0; player < 2; ++player) {
    out->playerNames[player] = Text(at, playerNameLength[player]);
    at += playerNameLength[player];
    out->playerConfigs[player] = Text(at, configLength[player]);
    at += configLength[player];
    // Only the value 1 means ready; any other byte reads as not ready.
    out->ready[player] = frame[17 + player] == 1;
  }
  return true;
}

bool ReadLobbyChat(const uint8_t* frame, size_t size, LobbyChatLine* out) {
  const size_t total = CheckedTotal(frame, size, kLobbyChatHeaderLength);
  // The order of the tests matters: the bytes at 11 and 12 may be read only after a nonzero total
  // has shown that the header is there. An empty text is valid.
  if (total == 0 || total != kLobbyChatHeaderLength + frame[12] || frame[11] > 1) return false;
  out->sender = frame[11];
  out->text = Text(frame + kLobbyChatHeaderLength, frame[12]);
  return true;
}

bool ReadStartGame(const uint8_t* frame, size_t size, StartGame* out) {
  const size_t total = CheckedTotal(frame, size, kStartGameHeaderLength);
  if (total == 0) return false;
  // Each player has a block of 8 bytes, at offsets 11 and 19: name and config lengths, a byte that
  // is not read here, the reward item's length, the rating and two levels.
  const size_t ownLengths[3] = {frame[11], frame[12], frame[14]};
  const size_t otherLengths[3] = {frame[19], frame[20], frame[22]};
  const size_t messageLength = LoadU16(frame + 28);
  // The sum is kept in size_t because it can exceed 16 bits: 65535 message bytes plus six texts of
  // 255 would wrap and might then match a small total.
  size_t expected = kStartGameHeaderLength + messageLength;
  for (int i = 0; i < 3; ++i) expected += ownLengths[i] + otherLengths[i];
  if (total != expected) return false;

  out->gameId = LoadU64(frame + 3);
  out->own.rating = LoadU16(frame + 15);
  out->own.heroLevel = frame[17];
  out->own.perkLevel = frame[18];
  out->other.rating = LoadU16(frame + 23);
  out->other.heroLevel = frame[25];
  out->other.perkLevel = frame[26];
  out->receiverIsPlayer1 = frame[27] != 0;
  out->turnTimeLeftMs = LoadU64(frame + 30);

  const uint8_t* at = frame + kStartGameHeaderLength;
  // The lambda moves the shared cursor forward, so the order of the calls below is the order of
  // the texts in the frame and must not change.
  auto take = [&at](std::string& text, size_t length) {
    text = Text(at, length);
    at += length;
  };
  take(out->own.name, ownLengths[0]);
  take(out->own.config, ownLengths[1]);
  take(out->own.seasonRewardItem, ownLengths[2]);
  take(out->other.name, otherLengths[0]);
  take(out->other.config, otherLengths[1]);
  take(out->other.seasonRewardItem, otherLengths[2]);
  // The messages are not copied. The pointer leads into the frame, so the caller has to use or
  // copy them before that buffer is changed or freed.
  out->messages = at;
  out->messageLength = messageLength;
  return true;
}

// Hands out everything after the type byte, again as a pointer into the frame. A bare header is
// valid and gives a length of 0; where one message ends and the next begins is not examined here.
bool ReadMoreMessages(const uint8_t* frame, size_t size, const uint8_t** messages, size_t* length) {
  const size_t total = CheckedTotal(frame, size, 3);
  if (total == 0) return false;
  *messages = frame + 3;
  *length = total - 3;
  return true;
}

// Null means that the code has no row; ReportUnknownMatchmakerPacket supplies a text for that
// case.
const ServerError* FindMatchmakerError(uint8_t type) { return FindError(kMatchmakerErrors, type); }

const ServerError* FindGameServerError(uint8_t type) { return FindError(kGameServerErrors, type); }

// Logs the type and returns the text for the player with the number in it, for instance "(code
// 9)", so that a support request can name it. Ending the session is left to the caller.
std::string ReportUnknownMatchmakerPacket(int type) {
  PLog("[NETSESS] Matchmaker error: unknown packet type %d.", type);
  return UnknownPacketText(type);
}

std::string ReportUnknownGameServerPacket(int type) {
  PLog("[NETSESS] Game server error: unknown packet type %d.", type);
  return UnknownPacketText(type);
}

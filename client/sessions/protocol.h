// The packets of the matchmaker and the game servers.
//
// Both servers speak the framed, enciphered protocol of NetworkChannel. The
// builders here make whole plain frames (the channel enciphers them when
// sending); the readers take a deciphered frame from the channel and check
// every length in it against the frame before they copy anything out.
//
// All values are little-endian; [n] is the byte offset in the frame, whose
// u16 total length is at [0] and u8 type at [2]. Texts carry no terminator.
//
// Client to matchmaker:
//   0 matchmaking  [3] u32 data version, [7] u8 game mode, [8] u8 config
//                  length C, [9] u64 lobby id (0: public), [17] config, ticket
//   2 create lobby [3] u32 data version, [7] u8 name length N, [8] u8
//                  password length P, [9] u8 C, [10] name, password, config,
//                  ticket
//   3 join lobby   [3] u32 data version, [7] u64 lobby id, [15] u8 P, [16] u8
//                  N, [17] u8 C, [18] player name, password, config, ticket
//   4 lobby ready  [3] u32 data version, [7] u64 lobby id, [15] u8 0, [16] u8
//                  0, [17] u8 C, [18] u8 ready, [19] config, ticket
//   5 cancel lobby [3] u32 data version, [7] u64 lobby id, [15] ticket
//   6 lobby chat   [3] u64 lobby id, [11] u8 0, [12] u8 length L, [13] text
// Matchmaker to client:
//   0 match found  exactly 24 bytes: [3] u64 game id, [11] u32 game server
//                  IPv4 (most significant byte first in dotted form), [15] u8
//                  game mode, [16] 8-byte match key
//   2 lobby update [3] u64 lobby id, [11] u8 lobby name length, [12] u8 the
//                  receiver's index, [13] [14] u8 name lengths, [15] [16] u8
//                  config lengths, [17] [18] u8 ready flags (1 = ready), [19]
//                  lobby name, name 1, config 1, name 2, config 2
//   14 lobby chat  [3] 8 bytes not read, [11] u8 sender index, [12] u8 L,
//                  [13] text
//   3 to 13        errors, no payload
// Client to game server:
//   0 join game    exactly 23 bytes: [3] u32 data version, [7] u64 game id,
//                  [15] 8-byte match key; the connection's initial frame
//   10 rejoin      exactly 32 bytes: the join fields, [23] u64 feedback bytes
//                  already held, [31] u8 player index
//   1 accept cards [3] u8 reject mask             2 play card [3] slot, [4] arg
//   3 use item     [3] u8 slot                    4 end turn  [3] u8 flag
//   5 resign                                      8 hover     [3] item, [4] value
//   9 emote        [3] u8 emote
// Game server to client:
//   0, 3 start game (3: after a rejoin), see StartGame below
//   1 more messages [3] feedback message bytes, the rest of the frame
//   2 game ended
//   200 to 207      errors, no payload
// Either way: 254 ping, 255 pong, no payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/byte_io.h"

class PlayerConfig;

constexpr uint16_t kMatchmakerPort = 21467;
constexpr uint16_t kGameServerPort = 21468;
constexpr uint32_t kMatchmakerProtocolVersion = 2017061201;
constexpr uint32_t kGameServerProtocolVersion = 2019120301;
constexpr size_t GAME_KEY_LEN = 8;

// Fields with a one-byte length hold texts of at most this many bytes.
constexpr size_t kMaxShortTextLength = 0xFF;

enum MatchmakerRequest : uint8_t {
  MatchmakerRequest_Matchmaking = 0,
  MatchmakerRequest_CreateLobby = 2,
  MatchmakerRequest_JoinLobby = 3,
  MatchmakerRequest_LobbyReady = 4,
  MatchmakerRequest_CancelLobby = 5,
  MatchmakerRequest_LobbyChat = 6,
};

enum MatchmakerReply : uint8_t {
  MatchmakerReply_MatchFound = 0,
  MatchmakerReply_LobbyUpdated = 2,
  MatchmakerReply_FirstError = 3,
  MatchmakerReply_LastError = 13,
  MatchmakerReply_LobbyChat = 14,
};

enum GameServerRequest : uint8_t {
  GameServerRequest_JoinGame = 0,
  GameServerRequest_AcceptCards = 1,
  GameServerRequest_PlayCard = 2,
  GameServerRequest_UseItem = 3,
  GameServerRequest_EndTurn = 4,
  GameServerRequest_Resign = 5,
  GameServerRequest_HoverItem = 8,
  GameServerRequest_Emote = 9,
  GameServerRequest_RejoinGame = 10,
};

enum GameServerReply : uint8_t {
  GameServerReply_StartGame = 0,
  GameServerReply_MoreMessages = 1,
  GameServerReply_GameEnded = 2,
  GameServerReply_StartGameRejoin = 3,
  GameServerReply_ErrorBugged = 200,
  GameServerReply_LastError = 207,
};

constexpr size_t kMatchFoundLength = 24;
constexpr size_t kJoinGameLength = 23;
constexpr size_t kRejoinGameLength = 32;
constexpr size_t kLobbyUpdateHeaderLength = 19;
constexpr size_t kLobbyChatHeaderLength = 13;
constexpr size_t kStartGameHeaderLength = 38;

// The frame's total length and type; the frame must hold at least 3 bytes.
inline uint16_t FrameLength(const uint8_t* frame) { return LoadU16(frame); }
inline uint8_t FrameType(const uint8_t* frame) { return frame[2]; }

// The config text of a matchmaking request: the loadout text for ranked,
// unranked and private games (modes 0, 1 and 8), only the hero id for arena
// games (mode 5). False for any other mode.
bool MatchmakingConfigText(uint8_t gameMode, const PlayerConfig& config, std::string* text);

// Whether the ids of a loadout can travel in its key=value text: an id with
// a blank, "=" or a control byte would change what the server reads (an
// item id "x perk=y" would set the perk). Logs the first bad field. With
// `heroOnly` only the hero is checked, as arena requests send nothing else.
bool LoadoutIdsFitText(const PlayerConfig& config, bool heroOnly = false);

// Builders. Each replaces `frame` with a whole plain frame. A text longer
// than its length field can announce, or a frame over 65,535 bytes, is
// refused with an error line and an empty frame: a cut length would make the
// server read the fields after it from the wrong place.
bool BuildMatchmakingRequest(ByteList& frame, uint32_t dataVersion, uint8_t gameMode,
                             std::string_view config, uint64_t lobbyId, std::string_view ticket);
bool BuildCreateLobby(ByteList& frame, uint32_t dataVersion, std::string_view lobbyName,
                      std::string_view password, std::string_view config, std::string_view ticket);
bool BuildJoinLobby(ByteList& frame, uint32_t dataVersion, uint64_t lobbyId,
                    std::string_view password, std::string_view playerName, std::string_view config,
                    std::string_view ticket);
bool BuildLobbyReady(ByteList& frame, uint32_t dataVersion, uint64_t lobbyId, bool ready,
                     std::string_view config, std::string_view ticket);
bool BuildCancelLobby(ByteList& frame, uint32_t dataVersion, uint64_t lobbyId,
                      std::string_view ticket);
bool BuildLobbyChat(ByteList& frame, uint64_t lobbyId, std::string_view text);

void BuildJoinGame(ByteList& frame, uint32_t dataVersion, uint64_t gameId,
                   const uint8_t key[GAME_KEY_LEN]);
void BuildRejoinGame(ByteList& frame, uint32_t dataVersion, uint64_t gameId,
                     const uint8_t key[GAME_KEY_LEN], uint64_t messageBytesHeld,
                     uint8_t playerIndex);
void BuildAcceptCards(ByteList& frame, uint8_t rejectMask);
void BuildPlayCard(ByteList& frame, uint8_t handSlot, uint8_t argument);
void BuildUseItem(ByteList& frame, uint8_t itemSlot);
void BuildEndTurn(ByteList& frame, uint8_t flag);
void BuildResign(ByteList& frame);
void BuildHoverItem(ByteList& frame, uint8_t item, uint8_t value);
void BuildEmote(ByteList& frame, uint8_t emote);
void BuildPing(ByteList& frame);
void BuildPong(ByteList& frame);

// Readers. Each takes a frame and the bytes available from its start
// (`size`, at least its total length) and fills `out` only when every field
// lies inside the frame and the total matches what the lengths announce.

struct MatchFound {
  uint64_t gameId = 0;
  uint32_t serverIPv4 = 0;
  uint8_t gameMode = 0;
  uint8_t key[GAME_KEY_LEN] = {};
};
bool ReadMatchFound(const uint8_t* frame, size_t size, MatchFound* out);

struct LobbyUpdate {
  uint64_t lobbyId = 0;
  std::string lobbyName;
  uint32_t localIndex = 0;  // 0 owner, 1 guest
  std::string playerNames[2];
  std::string playerConfigs[2];
  bool ready[2] = {};
};
// Why a lobby update was refused.
enum LobbyUpdateFault {
  LobbyUpdateFault_None,
  LobbyUpdateFault_Size,           // the total does not match the lengths
  LobbyUpdateFault_ReceiverIndex,  // a well-sized frame naming a seat other than 0 or 1
};
// Also refuses a receiver index other than 0 or 1; `fault`, when given, says
// which check failed.
bool ReadLobbyUpdate(const uint8_t* frame, size_t size, LobbyUpdate* out,
                     LobbyUpdateFault* fault = nullptr);

struct LobbyChatLine {
  uint32_t sender = 0;  // lobby index, 0 or 1
  std::string text;
};
// Also refuses a sender index other than 0 or 1: it picks a player's name.
bool ReadLobbyChat(const uint8_t* frame, size_t size, LobbyChatLine* out);

struct StartGamePlayer {
  std::string name;
  std::string config;  // loadout text
  std::string seasonRewardItem;
  uint16_t rating = 0;
  uint8_t heroLevel = 0;
  uint8_t perkLevel = 0;
};

// Start game (types 0 and 3), from the receiver's point of view:
//   [3] u64 game id
//   [11] own name length, [12] own config length, [13] not read,
//   [14] own season reward item length, [15] u16 own rating, [17] own hero
//   level, [18] own perk level
//   [19] .. [26] the same for the other player
//   [27] u8 non-zero when the receiver is player 1 (index 0)
//   [28] u16 length M of the initial feedback messages
//   [30] u64 time left in the current turn, milliseconds
//   [38] own name, own config, own season reward item, other name, other
//        config, other season reward item, then M message bytes
// The total must be 38 plus the six text lengths plus M.
struct StartGame {
  uint64_t gameId = 0;
  StartGamePlayer own;
  StartGamePlayer other;
  bool receiverIsPlayer1 = false;
  uint64_t turnTimeLeftMs = 0;
  const uint8_t* messages = nullptr;  // inside the frame
  size_t messageLength = 0;
};
bool ReadStartGame(const uint8_t* frame, size_t size, StartGame* out);

// The feedback message bytes of a more-messages frame (possibly none).
bool ReadMoreMessages(const uint8_t* frame, size_t size, const uint8_t** messages, size_t* length);

// An error reply: the line to log and the text to show (either may be null).
struct ServerError {
  uint8_t code;
  const char* logLine;
  const char* userText;
};
// The error of a matchmaker reply of type 3 to 13, or null for any other
// type (9 is not an error the matchmaker sends).
const ServerError* FindMatchmakerError(uint8_t type);
// The error of a game server reply of type 200 to 207, or null.
const ServerError* FindGameServerError(uint8_t type);

// Log the unknown-packet line for the server and return the text to show.
std::string ReportUnknownMatchmakerPacket(int type);
std::string ReportUnknownGameServerPacket(int type);

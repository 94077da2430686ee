/*
 * Runs one online match from the client side over a single encrypted channel, first talking to the
 * matchmaker and then to the game server. An entry method (quick match, lobby or reconnect)
 * validates its input and sets m_state. After that, update() drives everything: it polls the
 * channel, hands frames to the matchmaker or game server handler according to m_state, and tells
 * the caller whether to continue or show m_errorText. Game messages collect in m_msgBuffer, which
 * the screen drains with peekMessage() and popMessage(), while player actions go straight out as
 * frames. If the connection drops during play, rejoin() uses m_match and the size of m_msgBuffer
 * to resume.
 */
#include "client/sessions/network_game_session.h"

#include "engine/platform/clock.h"
#include "engine/platform/log.h"
#include "engine/support/json.h"
#include "game/feedback_messages.h"
#include "game/play_material_db.h"

// Shared by all sessions in the process. It becomes true when a start message has been read and is
// cleared when the game server sends GameServerReply_LastError; ending, cancelling or destroying a
// session leaves it as it is.
bool g_networkGameStarted = false;

namespace {

constexpr size_t kInitialMessageBufferBytes = 4096;
const char kCannotResolveText[] =
    "Cannot resolve matchmaker address.\nPlease check your internet connection and try again.";
const char kInvalidMatchmakerReplyText[] =
    "Invalid reply from matchmaker. Please wait a few minutes and try again.";
const char kInvalidTicketText[] =
    "Invalid or expired login session. Please try restarting the game.";
const char kInvalidConfigText[] =
    "Invalid player configuration. Please try logging out and back in.";
const char kLobbyNotConnectedText[] = "Not connected to the game lobby server, please try again.";

// The name used in the game-end tracking event. Private lobby games fall into the default case and
// count as "unranked".
const char* MultiplayerGameType(GameMode mode) {
  switch (mode) {
    case GameMode_Ranked:
    case GameMode_RankedAlt:
      return "ranked";
    case GameMode_Arena:
    case GameMode_ArenaAlt:
      return "arena";
    default:
      return "unranked";
  }
}

void AssignStartPlayer(GamePlayerInfo& info, const StartGamePlayer& player) {
  info.name = player.name;
  info.rating = player.rating;
  info.heroLevel = player.heroLevel;
  info.perkLevel = player.perkLevel;
  info.seasonRewardItem = player.seasonRewardItem;
  // A config that fails to parse still shows what was read of it.
  PlayerConfig config;
  config.loadFromString(player.config);
  info.assignConfig(config);
}

// "host", "host:port", "[v6]:port" or a bare IPv6 address; `port` is left
// alone without one. False for a port that is not 1-65535.
bool SplitMatchmakerAddress(const std::string& address, std::string* host, uint16_t* port) {
  *host = address;
  // Stays npos until a port separator is found. The paths without a port return before it is used,
  // so the substr below starts just after a real colon.
  size_t colon = std::string::npos;
  if (!address.empty() && address[0] == '[') {
    const size_t close = address.find(']');
    if (close == std::string::npos) return false;
    *host = address.substr(1, close - 1);
    // "[v6]" ends here with the port untouched. For "[v6]:7000" the bracket is at index 3, so the
    // colon must be at 4 and the digits start at 5. Anything else after the bracket is refused.
    if (close + 1 == address.size()) return true;
    if (address[close + 1] != ':') return false;
    colon = close + 1;
  } else {
    colon = address.find(':');
    // More than one colon and no brackets: a bare IPv6 address.
    if (colon == std::string::npos || address.find(':', colon + 1) != std::string::npos) {
      return true;
    }
    *host = address.substr(0, colon);
  }
  const std::string digits = address.substr(colon + 1);
  // The five-digit limit keeps std::stoul from throwing on a number too large for it. The
  // digits-only test is needed because stoul would accept a sign or leading blanks and ignore
  // trailing text. "host:" fails here because its digits are empty.
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const unsigned long value = std::stoul(digits);
  // Five digits can still exceed a port: "99999" parses and is refused here, as is "0". "00080"
  // passes as 80. The caller's port is written only after this test, though the host has already
  // been set by then.
  if (value == 0 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

NetworkGameSession::NetworkGameSession(SessionServices* services) : m_services(services) {
  // Only avoids early reallocations; the buffer grows past this as stream bytes are appended.
  m_msgBuffer.reserve(kInitialMessageBufferBytes);
}

NetworkGameSession::~NetworkGameSession() { m_channel.disconnect(); }

// Splits and resolves the address, leaving the port in m_connectPort. On failure it sets
// m_errorText, so callers can simply return false. The lookup blocks.
bool NetworkGameSession::resolveMatchmaker(const std::string& matchmaker, NetAddress* address) {
  std::string host;
  // The default has to be set first, because SplitMatchmakerAddress leaves the port alone when the
  // address names none.
  m_connectPort = m_matchmakerPort;
  if (!SplitMatchmakerAddress(matchmaker, &host, &m_connectPort)) {
    m_errorText = kCannotResolveText;
    PLog("[NETSESS] Refusing matchmaker address '%s': not a host with an optional port.",
         matchmaker.c_str());
    return false;
  }
  *address = NetworkChannel::resolve(host.c_str());
  if (address->kind == NetAddress::Kind_None) {
    m_errorText = kCannotResolveText;
    PLog("[NETSESS] Cannot resolve matchmaker host %s.", host.c_str());
    return false;
  }
  return true;
}

// Shared last step of init(), createLobby() and joinLobby(): resolves the host, connects and sends
// the request as the channel's initial frame. The frame is enciphered in place, so it can't be
// sent a second time. On failure m_errorText is set and m_state is unchanged.
bool NetworkGameSession::openMatchmaker(const std::string& host, ByteList& frame,
                                        const std::string& configText) {
  NetAddress address;
  if (!resolveMatchmaker(host, &address)) return false;
  std::string addressText = NetworkChannel::addressText(address);
  // Built before the frame is checked because both an unusable frame and a failed connection show
  // this text.
  std::string connectFailedText = "Cannot connect to the matchmaker at " + addressText + ":" +
                                  std::to_string(m_connectPort) +
                                  ". Please check your internet connection and try again.";
  if (frame.empty()) {
    // The builder refused a field too long for the packet and said why.
    m_errorText = connectFailedText;
    return false;
  }
  PLog(
      "[NETSESS] Connecting to matchmaker, address '%s', port %d, protocol version %d, data "
      "version %d, player config '%s'.",
      addressText.c_str(), m_connectPort, static_cast<int>(kMatchmakerProtocolVersion),
      static_cast<int>(g_playMaterialDB.dataVersion), configText.c_str());
  int result =
      m_channel.connect(address, m_connectPort, kMatchmakerProtocolVersion, frame.data());
  if (result == NetworkChannel::Connect_VersionMismatch) {
    PLog("[NETSESS] Matchmaker protocol version mismatch, notifying user.");
    m_errorText =
        "Matchmaker protocol version mismatch. An update is being deployed, please wait a few "
        "minutes and try again.";
    return false;
  }
  if (result != NetworkChannel::Connect_Ok) {
    PLog("[NETSESS] Got error %d from matchmaker network channel, showing error dialog.", result);
    m_errorText = connectFailedText;
    return false;
  }
  PLog("[NETSESS] Matchmaker request sent, waiting for reply.");
  // Lobby requests start in this state too. They move to State_Lobby when the first lobby update
  // arrives, so a connection lost before then is reported as a lost matchmaker.
  m_state = State_Matchmaking;
  return true;
}

// An empty frame means the builder refused its input. It must not reach the channel, which reads
// the length from the first two bytes. False therefore means either that nothing was sent or that
// the send failed and closed the connection.
bool NetworkGameSession::sendFrame(ByteList& frame) {
  if (frame.empty()) return false;
  return m_channel.send(frame.data()) != 0;
}

// Starts a quick match. All checks run before any network access, and the ticket is stored only
// once they pass. True means the request was sent, not that an opponent was found; that arrives
// later through update().
bool NetworkGameSession::init(GameMode mode, const PlayerConfig& config, const std::string& ticket,
                              const std::string& matchmakerHost) {
  m_mode = mode;
  PLog("[NETSESS] Initializing network game session, mode %d.", static_cast<int>(mode));
  std::string configText;
  if (!MatchmakingConfigText(static_cast<uint8_t>(mode), config, &configText)) {
    PLOG_ERROR("Invalid game mode.");
    return false;
  }
  if (!LoadoutIdsFitText(config, mode == GameMode_Arena)) {
    m_errorText = kInvalidConfigText;
    return false;
  }
  if (ticket.empty()) {
    m_errorText = kInvalidTicketText;
    PLog("[NETSESS] Tried to start network game without a valid session ticket.");
    return false;
  }
  m_ticket = ticket;
  ByteList frame;
  // The 0 is the lobby id: this request belongs to no lobby. startPrivateGame() passes the real id
  // in the same place.
  BuildMatchmakingRequest(frame, g_playMaterialDB.dataVersion, static_cast<uint8_t>(mode),
                          configText, 0, ticket);
  return openMatchmaker(matchmakerHost, frame, configText);
}

// Prepares to resume a running game without touching the network. It fills in the parts of m_match
// that a match-found reply would have supplied, and update() makes the connection once
// m_retryTimer has run out. The index must be the one the server assigned, since rejoin() sends it
// back.
bool NetworkGameSession::initReconnect(uint64_t gameId, uint32_t serverIPv4,
                                       const uint8_t matchKey[GAME_KEY_LEN], int localIndex,
                                       GameMode mode) {
  m_match.gameId = gameId;
  m_match.serverIPv4 = serverIPv4;
  m_match.gameMode = static_cast<uint8_t>(mode);
  for (size_t i = 0; i < GAME_KEY_LEN; ++i) m_match.key[i] = matchKey[i];
  m_localPlayerIdx = localIndex;
  m_mode = mode;
  m_state = State_ReconnectWait;
  return true;
}

// Ends the session from any state. update() returns GameSessionUpdate_ShowError from then on, and
// m_errorText keeps whatever it held.
void NetworkGameSession::cancel() {
  m_channel.disconnect();
  m_state = State_Cancelled;
}

// Opens a new matchmaker connection for the lobby. The same connection must then stay open,
// because ready, chat and cancel requests are sent over it.
bool NetworkGameSession::createLobby(const std::string& lobbyName, const std::string& password,
                                     const PlayerConfig& config, const std::string& ticket,
                                     const std::string& matchmakerHost) {
  if (!LoadoutIdsFitText(config)) {
    m_errorText = kInvalidConfigText;
    return false;
  }
  m_ticket = ticket;
  std::string configText = config.toString();
  ByteList frame;
  BuildCreateLobby(frame, g_playMaterialDB.dataVersion, lobbyName, password, configText, ticket);
  return openMatchmaker(matchmakerHost, frame, configText);
}

bool NetworkGameSession::joinLobby(uint64_t lobbyId, const std::string& password,
                                   const std::string& playerName, const PlayerConfig& config,
                                   const std::string& ticket, const std::string& matchmakerHost) {
  if (!LoadoutIdsFitText(config)) {
    m_errorText = kInvalidConfigText;
    return false;
  }
  m_ticket = ticket;
  std::string configText = config.toString();
  ByteList frame;
  BuildJoinLobby(frame, g_playMaterialDB.dataVersion, lobbyId, password, playerName, configText,
                 ticket);
  return openMatchmaker(matchmakerHost, frame, configText);
}

// Unlike createLobby() and joinLobby(), this doesn't connect: the frame goes out on the connection
// the lobby already uses. The host must still resolve, or the request stops before anything is
// built. The other lobby requests below work the same way.
bool NetworkGameSession::setLobbyReady(bool ready, uint64_t lobbyId, const PlayerConfig& config,
                                       const std::string& ticket,
                                       const std::string& matchmakerHost) {
  NetAddress address;
  if (!resolveMatchmaker(matchmakerHost, &address)) return false;
  if (!LoadoutIdsFitText(config)) return lobbyRequestFailed(kInvalidConfigText);
  ByteList frame;
  if (!BuildLobbyReady(frame, g_playMaterialDB.dataVersion, lobbyId, ready, config.toString(),
                       ticket)) {
    return lobbyRequestFailed(kInvalidConfigText);
  }
  return sendLobbyFrame(frame);
}

// Only asks the matchmaker to cancel. The connection and m_state stay as they are, so the answer
// is still read by update().
bool NetworkGameSession::cancelLobby(uint64_t lobbyId, const std::string& ticket,
                                     const std::string& matchmakerHost) {
  NetAddress address;
  if (!resolveMatchmaker(matchmakerHost, &address)) return false;
  ByteList frame;
  if (!BuildCancelLobby(frame, g_playMaterialDB.dataVersion, lobbyId, ticket)) {
    return lobbyRequestFailed(kInvalidTicketText);
  }
  return sendLobbyFrame(frame);
}

bool NetworkGameSession::sendLobbyChat(const LobbyInfo& lobby, const std::string& text,
                                       const std::string& matchmakerHost) {
  NetAddress address;
  if (!resolveMatchmaker(matchmakerHost, &address)) return false;
  ByteList frame;
  // The builder refuses text over kMaxShortTextLength. The limit is in bytes, not characters, so
  // the message quotes text.size(): accented letters in UTF-8 count more than once.
  if (!BuildLobbyChat(frame, lobby.lobbyId, text)) {
    return lobbyRequestFailed("Your message is too long: " + std::to_string(text.size()) +
                              " bytes, at most " + std::to_string(kMaxShortTextLength) + ".");
  }
  return sendLobbyFrame(frame);
}

bool NetworkGameSession::sendLobbyFrame(ByteList& frame) {
  if (!sendFrame(frame)) return lobbyRequestFailed(kLobbyNotConnectedText);
  return true;
}

// Reports a refused request both as m_errorText and as a line in the lobby's chat. It returns
// false so that callers can return its result directly. m_state is untouched, so a refused request
// doesn't end the lobby.
bool NetworkGameSession::lobbyRequestFailed(const std::string& why) {
  PLog("[NETSESS] Lobby request not sent: %s", why.c_str());
  m_errorText = why;
  m_lobby.AddSystemMessage(why);
  return false;
}

// Asks the matchmaker to start the match for the current lobby, over the lobby's open connection.
// m_state is not changed here: the match-found reply is handled by the same branch of update()
// that serves the lobby.
bool NetworkGameSession::startPrivateGame(const PlayerConfig& config, const std::string& ticket,
                                          const std::string& matchmakerHost) {
  m_mode = GameMode_PrivateLobby;
  PLog("[NETSESS] Initializing network game session, mode %d.", static_cast<int>(m_mode));
  if (ticket.empty()) {
    m_errorText = kInvalidTicketText;
    PLog("[NETSESS] Tried to start network game without a valid session ticket.");
    return false;
  }
  if (!LoadoutIdsFitText(config)) {
    m_errorText = kInvalidConfigText;
    return false;
  }
  m_ticket = ticket;
  NetAddress address;
  if (!resolveMatchmaker(matchmakerHost, &address)) return false;
  std::string configText = config.toString();
  ByteList frame;
  BuildMatchmakingRequest(frame, g_playMaterialDB.dataVersion, GameMode_PrivateLobby, configText,
                          m_lobby.lobbyId, ticket);
  PLog(
      "[NETSESS] Starting private game, matchmaker address '%s', port %d, protocol version %d, "
      "data version %d, player config '%s'.",
      NetworkChannel::addressText(address).c_str(), m_connectPort,
      static_cast<int>(kMatchmakerProtocolVersion), static_cast<int>(g_playMaterialDB.dataVersion),
      configText.c_str());
  sendFrame(frame);
  // Must follow the building of the frame, which reads m_lobby.lobbyId. The lobby's members and
  // chat are gone from here on, even though m_state may still be State_Lobby.
  m_lobby = LobbyInfo();
  return true;
}

// Advances the session by one step; `seconds` is the time since the last call and feeds the
// timers. States that need no network return from the first switch, and only the others reach
// poll(). Once an error state is reached, each later call gives the same answer until another
// method changes m_state.
int NetworkGameSession::update(float seconds) {
  switch (m_state) {
    case State_None:
    case State_Error:
    case State_Cancelled:
    case State_LobbyLost:
      return GameSessionUpdate_ShowError;
    case State_Bugged:
      return GameSessionUpdate_Broken;
    case State_GameEnded:
    case State_ReconnectFailed:
      return GameSessionUpdate_Continue;
    // Not polling keeps new stream bytes from arriving while the screen replays what it missed.
    // reconnectReplayDone() ends this state, and the next update reads again.
    case State_ReplayingReconnect:
      // The screen is catching up; the server's frames wait in the socket.
      m_turnTimer -= seconds;
      return GameSessionUpdate_Continue;
    case State_ReconnectWait:
      // The time is taken off first and tested on the next call. With 0.5 s left and steps of 0.25
      // s, two calls count down to 0 and the third rejoins. A timer that starts at 0 rejoins at
      // once.
      if (m_retryTimer > 0) {
        m_retryTimer -= seconds;
        return GameSessionUpdate_Continue;
      }
      // Blocks while it connects. The outcome is left in m_state, so the return value is the same
      // for success and failure.
      rejoin();
      return GameSessionUpdate_Continue;
    default:
      break;
  }

  if (!m_channel.poll()) {
    // badFrameLength() is -1 unless the framing itself was broken, so this separates a malformed
    // reply from an ordinary disconnect. Only matchmaker traffic is treated this way; a bad frame
    // from the game server goes through the switch below like any other lost connection.
    if ((m_state == State_Matchmaking || m_state == State_Lobby) &&
        m_channel.badFrameLength() >= 0) {
      // The matchmaker's reply itself was broken, not the connection.
      const int length = m_channel.badFrameLength();
      if (length < static_cast<int>(NetworkChannel::kMinFrameLength)) {
        PLog("[NETSESS] Matchmaker sent a truncated packet: length %d, minimum expected %d.",
             length, static_cast<int>(NetworkChannel::kMinFrameLength));
      } else {
        PLog(
            "[NETSESS] Matchmaker sent a packet of length %d, more than the %d bytes a packet may "
            "hold.",
            length, static_cast<int>(NetworkChannel::kBufferSize));
      }
      m_errorText = kInvalidMatchmakerReplyText;
      m_state = State_Error;
      return GameSessionUpdate_ShowError;
    }
    switch (m_state) {
      case State_Matchmaking:
        PLog("[NETSESS] Network channel failed while waiting for matchmaker to find an opponent.");
        m_errorText = "Lost connection to matchmaker, please try again.";
        m_state = State_Error;
        return GameSessionUpdate_ShowError;
      // Treated as final rather than retried: the start message has not yet given the player index
      // that rejoin() has to send.
      case State_WaitStart:
        PLog(
            "[NETSESS] Network channel failed while waiting for the start message from the game "
            "server.");
        m_errorText = "Lost connection to game server, please try again.";
        m_state = State_Error;
        return GameSessionUpdate_ShowError;
      case State_Lobby:
        PLog("[NETSESS] Network channel failed while in a game lobby.");
        m_errorText = "Lost connection to the game lobby server, please try again.";
        m_state = State_LobbyLost;
        return GameSessionUpdate_ShowError;
      // A game in progress is resumed rather than ended. m_retryTimer is not set here, so unless
      // an earlier delay is still running, the next update rejoins immediately.
      default:
        PLog("[NETSESS] Network channel failed in state %d.", static_cast<int>(m_state));
        m_state = State_ReconnectWait;
        return GameSessionUpdate_Continue;
    }
  }

  if (m_state == State_Matchmaking || m_state == State_Lobby) {
    // Handles all whole frames that have arrived, in order. A frame stays at the front until
    // nextPacket() removes it, so the handler may keep pointers into it only until it returns.
    while (const uint8_t* frame = m_channel.packet()) {
      bool switched = false;
      if (!handleMatchmakerFrame(frame, &switched)) {
        m_state = State_Error;
        return GameSessionUpdate_ShowError;
      }
      // The channel now belongs to the game server; its frames wait for
      // the next update.
      if (switched) return GameSessionUpdate_Continue;
      // Must be skipped after a switch: the match-found frame went when the old connection closed,
      // and this call could remove the game server's first frame instead.
      m_channel.nextPacket();
    }
    return GameSessionUpdate_Continue;
  }
  return handleGameServerFrames();
}

// Handles one matchmaker frame. False means the session can't go on; m_errorText has then been
// set, and update() moves to State_Error. `switchedToGameServer` is written only when the channel
// has been reconnected, so the caller must initialise it to false.
bool NetworkGameSession::handleMatchmakerFrame(const uint8_t* frame, bool* switchedToGameServer) {
  size_t length = FrameLength(frame);
  uint8_t type = FrameType(frame);
  PLog("[NETSESS] Got packet type %d from matchmaker, length %d bytes.", type,
       static_cast<int>(length));
  if (length < NetworkChannel::kMinFrameLength) {
    PLog("[NETSESS] Matchmaker sent a truncated packet: length %d, minimum expected %d.",
         static_cast<int>(length), static_cast<int>(NetworkChannel::kMinFrameLength));
    m_errorText = kInvalidMatchmakerReplyText;
    return false;
  }
  switch (type) {
    case MatchmakerReply_MatchFound:
      if (!handleMatchFound(frame, length)) return false;
      *switchedToGameServer = true;
      return true;
    case MatchmakerReply_LobbyUpdated: {
      PLog("[NETSESS]Lobby updated.");
      LobbyUpdate update;
      LobbyUpdateFault fault = LobbyUpdateFault_None;
      // A malformed update ends the session, because the lobby's contents could no longer be
      // relied on. The fault only selects the log line.
      if (!ReadLobbyUpdate(frame, length, &update, &fault)) {
        if (fault == LobbyUpdateFault_ReceiverIndex) {
          PLog("[NETSESS] Invalid receiver index %d in lobby update packet, expected 0 or 1.",
               static_cast<int>(frame[12]));
        } else {
          PLog("[NETSESS] Invalid size for lobby created packet: expected %d, actual %d.",
               static_cast<int>(kLobbyUpdateHeaderLength), static_cast<int>(length));
        }
        m_errorText = kInvalidMatchmakerReplyText;
        return false;
      }
      m_lobby.ApplyUpdate(update);
      // From now on a lost connection gives State_LobbyLost instead of State_Error.
      m_state = State_Lobby;
      return true;
    }
    case MatchmakerReply_LobbyChat: {
      PLog("[NETSESS]Lobby chat message.");
      LobbyChatLine line;
      // A chat frame that can't be read is dropped without ending the session, since no state
      // depends on it.
      if (ReadLobbyChat(frame, length, &line)) m_lobby.AddPlayerMessage(line.sender, line.text);
      return true;
    }
    case NetworkChannel::kPacketPing: {
      PLog("[NETSESS] Ping request from matchmaker, sending reply.");
      ByteList pong;
      BuildPong(pong);
      // The result can be ignored: a failed send closes the socket but keeps the received frames,
      // so this loop can finish and the next poll() reports the loss.
      sendFrame(pong);
      return true;
    }
    case NetworkChannel::kPacketPong:
      PLog("[NETSESS] Got pong reply from matchmaker.");
      return true;
    default:
      break;
  }
  // Types not handled above are looked up as server errors. An entry without user text leaves
  // m_errorText empty, which also clears any older message.
  if (const ServerError* error = FindMatchmakerError(type)) {
    if (error->logLine) PLog("%s", error->logLine);
    m_errorText = error->userText ? error->userText : "";
    return false;
  }
  m_errorText = ReportUnknownMatchmakerPacket(type);
  return false;
}

// Moves the channel from the matchmaker to the game server. False leaves m_errorText set, and by
// then the matchmaker connection may already be closed, so the request has to be made afresh.
bool NetworkGameSession::handleMatchFound(const uint8_t* frame, size_t length) {
  MatchFound match;
  if (length != kMatchFoundLength || !ReadMatchFound(frame, length, &match)) {
    PLog("[NETSESS] Invalid size for start game packet: expected %d, actual %d.",
         static_cast<int>(kMatchFoundLength), static_cast<int>(length));
    m_errorText = kInvalidMatchmakerReplyText;
    return false;
  }
  // Kept for the whole session: rejoin() needs the game id, key and server address again after a
  // disconnect.
  m_match = match;
  m_serverAddress = NetworkChannel::resolveIPv4(m_match.serverIPv4);
  std::string addressText = NetworkChannel::addressText(m_serverAddress);
  PLog("[NETSESS] Got match: game ID %s, game server address %s. Disconnecting from matchmaker.",
       std::to_string(m_match.gameId).c_str(), addressText.c_str());
  // Everything needed must have been copied out of `frame` by now, because disconnecting empties
  // the buffer it points into.
  m_channel.disconnect();
  PLog("[NETSESS] Connecting to game server, protocol version %d, data version %d.",
       static_cast<int>(kGameServerProtocolVersion),
       static_cast<int>(g_playMaterialDB.dataVersion));
  ByteList join;
  BuildJoinGame(join, g_playMaterialDB.dataVersion, m_match.gameId, m_match.key);
  int result =
      m_channel.connect(m_serverAddress, m_gameServerPort, kGameServerProtocolVersion, join.data());
  if (result == NetworkChannel::Connect_Ok) {
    PLog("[NETSESS] Connected to game server, waiting for start message.");
    m_state = State_WaitStart;
    return true;
  }
  if (result == NetworkChannel::Connect_VersionMismatch) {
    PLog("[NETSESS] Game server protocol version mismatch, notifying user.");
    m_errorText =
        "Game protocol version mismatch. An update is being deployed, please wait a few minutes "
        "and try again.";
    return false;
  }
  PLog("[NETSESS] Got error %d from game server network channel, showing error dialog.", result);
  m_errorText = "Cannot connect to the game server at " + addressText + ":" +
                std::to_string(m_gameServerPort) +
                ". Please check your internet connection and try again.";
  return false;
}

// Handles the frames buffered from the game server, in order. Returning early leaves the current
// frame unremoved, which does no harm because those paths end in a state that no longer polls.
int NetworkGameSession::handleGameServerFrames() {
  while (const uint8_t* frame = m_channel.packet()) {
    size_t length = FrameLength(frame);
    uint8_t type = FrameType(frame);
    PLog("[NETSESS] Got packet type %d from game server, length %d bytes.", type,
         static_cast<int>(length));
    switch (type) {
      case GameServerReply_StartGame:
      case GameServerReply_StartGameRejoin:
        if (!handleStartGame(frame, length)) {
          m_state = State_Error;
          return GameSessionUpdate_ShowError;
        }
        break;
      // The payload is a slice of one continuous byte stream. A game message may be split across
      // several frames, so the bytes are appended as they come and divided into messages only by
      // wholeMessageAtCursor().
      case GameServerReply_MoreMessages: {
        const uint8_t* messages = nullptr;
        size_t messageLength = 0;
        if (ReadMoreMessages(frame, length, &messages, &messageLength)) {
          // Copies before nextPacket() runs, as `messages` points into the channel's buffer.
          // Growing the vector can move its storage, so a pointer from peekMessage() must not be
          // kept across an update.
          m_msgBuffer.insert(m_msgBuffer.end(), messages, messages + messageLength);
        }
        PLog("[NETSESS] Game server sent %d more bytes for action stream.",
             static_cast<int>(messageLength));
        break;
      }
      // Must return rather than break, because the channel is emptied here and has no front frame
      // to remove. Messages already in m_msgBuffer stay available, so the screen can still play
      // out the end.
      case GameServerReply_GameEnded:
        PLog("[NETSESS] Got game ended packet, disconnecting game server channel.");
        m_state = State_GameEnded;
        m_channel.disconnect();
        return GameSessionUpdate_Continue;
      case NetworkChannel::kPacketPing: {
        PLog("[NETSESS] Ping request from game server, sending reply.");
        ByteList pong;
        BuildPong(pong);
        sendFrame(pong);
        break;
      }
      case NetworkChannel::kPacketPong:
        PLog("[NETSESS] Got pong reply from game server.");
        break;
      default:
        if (const ServerError* error = FindGameServerError(type)) {
          if (error->logLine) PLog("%s", error->logLine);
          // Reported as GameSessionUpdate_Broken instead of an error dialog, so m_errorText is not
          // set.
          if (type == GameServerReply_ErrorBugged) {
            m_state = State_Bugged;
            return GameSessionUpdate_Broken;
          }
          m_errorText = error->userText ? error->userText : "";
          if (type == GameServerReply_LastError) g_networkGameStarted = false;
          m_state = State_Error;
          return GameSessionUpdate_ShowError;
        }
        m_errorText = ReportUnknownGameServerPacket(type);
        m_state = State_Error;
        return GameSessionUpdate_ShowError;
    }
    m_channel.nextPacket();
  }
  return GameSessionUpdate_Continue;
}

// Handles the start message of both a new game and a rejoined one. Both refresh the players, the
// turn timer and the local index; they differ in the state that follows and in whether the
// services are told.
bool NetworkGameSession::handleStartGame(const uint8_t* frame, size_t length) {
  StartGame start;
  if (!ReadStartGame(frame, length, &start)) {
    m_errorText = "Error in game server reply, please try again.";
    // The opponent's lengths only where the frame holds them.
    int nameLength = length > 19 ? frame[19] : 0;
    int configLength = length > 20 ? frame[20] : 0;
    PLog(
        "[NETSESS] Invalid size %d for start packet, opponent name len %d, opponent config len %d.",
        static_cast<int>(length), nameLength, configLength);
    return false;
  }
  g_networkGameStarted = true;
  m_gameId = start.gameId;
  // Milliseconds to seconds: 45000 becomes 45.0.
  m_turnTimer = static_cast<float>(start.turnTimeLeftMs) / 1000.0f;
  // Player 1 has index 0, so the other player is always 1 minus the local index: 0 gives 1, and 1
  // gives 0.
  m_localPlayerIdx = start.receiverIsPlayer1 ? 0 : 1;
  const int remote = 1 - m_localPlayerIdx;
  PLog("start game message, local player index %d, remote player index %d ", m_localPlayerIdx,
       remote);
  AssignStartPlayer(m_players[m_localPlayerIdx], start.own);
  AssignStartPlayer(m_players[remote], start.other);
  // Appended rather than replaced. After a rejoin the buffer still holds the earlier stream, whose
  // size was sent to the server, and m_msgBufferCursor still points into it.
  m_msgBuffer.insert(m_msgBuffer.end(), start.messages, start.messages + start.messageLength);
  PLog(
      "[NETSESS] Got start game packet, opponent name '%s', opponent config '%.*s', initial "
      "message buffer size %d.",
      start.other.name.c_str(), static_cast<int>(start.other.config.size()),
      start.other.config.data(), static_cast<int>(start.messageLength));

  // Only a new game is registered with the services; a rejoined one skips this. The id, address,
  // key, index and mode sent here are the values initReconnect() takes.
  if (FrameType(frame) == GameServerReply_StartGame) {
    if (m_services) {
      JsonValue body(JsonValue::Type_Object);
      JsonValue& key = body.member("matchKey");
      for (size_t i = 0; i < GAME_KEY_LEN; ++i) {
        key.append(JsonValue::Type_Int).setInt64(m_match.key[i]);
      }
      body.member("session").setString(m_ticket);
      body.member("gameID").setInt64(static_cast<int64_t>(m_gameId));
      body.member("gameIP").setInt64(m_match.serverIPv4);
      body.member("gameMode").setInt64(m_match.gameMode);
      body.member("gameLocalIndex").setInt64(m_localPlayerIdx);
      m_services->LobbyRequest("startGameSession", body, nullptr);
    }
    m_state = State_Playing;
  } else {
    // The screen has to catch up before play resumes. Frames already in the channel's buffer are
    // still handled by the running loop; later ones wait until the replay is done.
    PLog("[Reconnect] start playing reconnect actions");
    m_state = State_ReplayingReconnect;
  }
  return true;
}

// Reconnects to the game server with the id and key of the current match. The size of m_msgBuffer
// tells the server how much of the stream is already held. It counts popped messages and an
// incomplete one at the end, so bytes must not be erased from the front of the buffer.
void NetworkGameSession::rejoin() {
  ByteList frame;
  BuildRejoinGame(frame, g_playMaterialDB.dataVersion, m_match.gameId, m_match.key,
                  m_msgBuffer.size(), static_cast<uint8_t>(m_localPlayerIdx));
  m_serverAddress = NetworkChannel::resolveIPv4(m_match.serverIPv4);
  m_errorText = "Lost connection to server, reconnecting.";
  int result = m_channel.connect(m_serverAddress, m_gameServerPort, kGameServerProtocolVersion,
                                 frame.data());
  // A version mismatch counts as a failure like any other. State_ReconnectFailed is not retried by
  // update(); retryReconnect() has to be called.
  m_state = result == NetworkChannel::Connect_Ok ? State_Reconnected : State_ReconnectFailed;
}

// Finds the message at the cursor, or returns null if its header or payload is still incomplete.
// With 10 bytes left and a message 12 bytes long, it stays null until two more arrive. The cursor
// moves only by lengths that passed this test, so it can't exceed the buffer size and the
// subtraction can't wrap.
const uint8_t* NetworkGameSession::wholeMessageAtCursor(size_t* messageLength) const {
  size_t available = m_msgBuffer.size() - m_msgBufferCursor;
  if (available < msgHdrSize) return nullptr;
  const uint8_t* message = m_msgBuffer.data() + m_msgBufferCursor;
  size_t length = msgHdrSize + ReadGameMessageHeader(message).payloadLength;
  if (length > available) return nullptr;
  *messageLength = length;
  return message;
}

const uint8_t* NetworkGameSession::peekMessage() {
  // A message is handed out only once all of it has arrived: the screen
  // reads the whole payload.
  size_t length = 0;
  return wholeMessageAtCursor(&length);
}

// Steps past the message peekMessage() returned; does nothing when no whole message is there. The
// bytes stay in the buffer.
void NetworkGameSession::popMessage() {
  size_t length = 0;
  const uint8_t* message = wholeMessageAtCursor(&length);
  if (!message) return;
  GameMessageHeader header = ReadGameMessageHeader(message);
  // The result is recorded when the screen consumes the message, not when it arrives, so it can't
  // get ahead of what the player has seen. The flag limits the report to once per session.
  if (!m_gameEndTracked && header.kind == GameMessage_GameOver) {
    reportGameEnd(message + msgHdrSize, header.payloadLength);
  }
  m_msgBufferCursor += length;
}

// Sets m_result and sends the tracking event. The payload's first byte is the winner's index, the
// second the number of turns. For local index 0, the bytes 1 and 12 mean a defeat after 12 turns.
void NetworkGameSession::reportGameEnd(const uint8_t* payload, size_t payloadLength) {
  m_gameEndTracked = true;
  // A missing winner becomes -1, which matches neither index 0 nor 1 and so counts as a draw.
  int winner = payloadLength > 0 ? payload[0] : -1;
  int turns = payloadLength > 1 ? payload[1] : 0;
  const char* resultText;
  if (winner == m_localPlayerIdx) {
    m_result = GameSessionResult_Victory;
    resultText = "VICTORY";
  } else if (winner == 1 - m_localPlayerIdx) {
    m_result = GameSessionResult_Defeat;
    resultText = "DEFEAT";
  } else {
    m_result = GameSessionResult_Draw;
    resultText = "DRAW";
  }
  // Without services the event is skipped, but m_result has already been set.
  if (!m_services) return;
  const GamePlayerInfo& player = m_players[m_localPlayerIdx];
  const GamePlayerInfo& opponent = m_players[1 - m_localPlayerIdx];
  JsonValue parameters(JsonValue::Type_Object);
  parameters.member("gameResult").setString(resultText);
  parameters.member("multiplayerGameType").setString(MultiplayerGameType(m_mode));
  parameters.member("playerHero").setString(player.hero);
  parameters.member("playerLevel").setInt64(player.heroLevel);
  parameters.member("playerRating").setInt64(player.rating);
  parameters.member("opponentHero").setString(opponent.hero);
  parameters.member("opponentLevel").setInt64(opponent.heroLevel);
  parameters.member("opponentRating").setInt64(opponent.rating);
  parameters.member("gameDuration").setInt64(static_cast<int64_t>(PGetTimeSince(m_startTime)));
  parameters.member("gameTurns").setInt64(turns);
  parameters.member("gameID").setString(std::to_string(m_gameId));
  m_services->TrackingRecordEvent("clientMultiplayerGame", parameters);
}

// Guards the game actions: one for another player is logged and not sent, because the frames carry
// no player index.
bool NetworkGameSession::actsForLocalPlayer(int playerIdx, const char* action) const {
  if (playerIdx == m_localPlayerIdx) return true;
  // The screen's idea of whose turn it is follows the game server's messages.
  PLOG_ERROR("Not sending %s for player %d: the local player is %d.", action, playerIdx,
             m_localPlayerIdx);
  return false;
}

// Each bit of the mask marks a card; only the low eight bits are sent. As in the actions below,
// ActionResult_Ok means the action was issued, not that the server received or accepted it. A
// failed send closes the connection, and the next update notices that.
ActionResult NetworkGameSession::acceptCards(int playerIdx, uint32_t rejectMask) {
  if (!actsForLocalPlayer(playerIdx, "accept cards")) return ActionResult_Refused;
  ByteList frame;
  BuildAcceptCards(frame, static_cast<uint8_t>(rejectMask));
  sendFrame(frame);
  return ActionResult_Ok;
}

// Slot and argument are each cut to one byte, so both must lie in 0 to 255: 256 would be sent as
// 0.
ActionResult NetworkGameSession::playCard(int playerIdx, int handSlot, int argument) {
  if (!actsForLocalPlayer(playerIdx, "a card")) return ActionResult_Refused;
  ByteList frame;
  BuildPlayCard(frame, static_cast<uint8_t>(handSlot), static_cast<uint8_t>(argument));
  sendFrame(frame);
  return ActionResult_Ok;
}

ActionResult NetworkGameSession::useItem(int playerIdx, int itemSlot) {
  if (!actsForLocalPlayer(playerIdx, "an item")) return ActionResult_Refused;
  ByteList frame;
  BuildUseItem(frame, static_cast<uint8_t>(itemSlot));
  sendFrame(frame);
  return ActionResult_Ok;
}

ActionResult NetworkGameSession::endTurn(int playerIdx, uint8_t flag) {
  if (!actsForLocalPlayer(playerIdx, "an end of turn")) return ActionResult_Refused;
  ByteList frame;
  BuildEndTurn(frame, flag);
  sendFrame(frame);
  return ActionResult_Ok;
}

// Only sends the request. The session stays in its state, and the result comes from the server's
// game-over message like any other ending.
void NetworkGameSession::resign(int playerIdx) {
  if (!actsForLocalPlayer(playerIdx, "a resignation")) return;
  ByteList frame;
  BuildResign(frame);
  sendFrame(frame);
}

// Dropped silently during a reconnect or replay, as an emote has no effect on the game and needn't
// be sent late. Hover updates follow the same rule.
void NetworkGameSession::chatEmote(int playerIdx, int emote) {
  (void)playerIdx;
  if (isReplayingReconnect() || isReconnecting()) return;
  ByteList frame;
  BuildEmote(frame, static_cast<uint8_t>(emote));
  sendFrame(frame);
}

void NetworkGameSession::hoverItem(int playerIdx, int item, uint8_t value) {
  (void)playerIdx;
  if (isReplayingReconnect() || isReconnecting()) return;
  ByteList frame;
  BuildHoverItem(frame, static_cast<uint8_t>(item), value);
  sendFrame(frame);
}

// Marks the point from which reportGameEnd() measures gameDuration, so it must run before the
// game-over message is popped.
void NetworkGameSession::start(GameScreen* screen) {
  (void)screen;
  m_startTime = PGetTimeNs();
}

// Call this only when the replay has finished: update() starts polling again and new messages join
// the stream.
void NetworkGameSession::reconnectReplayDone() {
  PLog("[Reconnect] all reconnect actions played by client, we are done, entering play phase");
  m_state = State_Playing;
}

// Schedules another attempt after kRetryDelaySeconds. update() counts the delay down and then
// calls rejoin(), so nothing blocks here.
void NetworkGameSession::retryReconnect() {
  PLog("[Reconnect] retrying to reconnect to server.");
  m_retryTimer = kRetryDelaySeconds;
  m_state = State_ReconnectWait;
}

// Describes the match for a log. The id comes from the start message and the address from the last
// game server connection attempt, so before a match the address reads "<invalid>". The ticket and
// match key are left out.
std::string NetworkGameSession::gameLog() {
  return "--- NETWORK GAME DATA ---\nGame ID: " + std::to_string(m_gameId) +
         "\nGame Server IP: " + NetworkChannel::addressText(m_serverAddress) +
         "\n---END GAME DATA---\n";
}

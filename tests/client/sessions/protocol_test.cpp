/*
 * Checks the binary frames exchanged with the matchmaker and the game server, byte by byte.
 * Builder tests compare each produced frame with one written by hand through Wire; reader tests
 * feed hand-written, damaged and random frames to the readers and look at the fields or the
 * refusal. The start-game frame from HandBuiltStartGame serves twice, once read straight from
 * memory and once after travelling enciphered through a real channel on the local machine. The
 * remaining tests cover the limits on texts and ids and the tables that turn server codes into log
 * lines and user texts.
 */
#include "client/sessions/protocol.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "client/sessions/network_channel.h"
#include "game/player_config.h"
#include "tests/peers/game_server_peer.h"
#include "tests/support/log_tail.h"
#include "tests/support/waiting.h"

namespace {

// Bytes written out by hand: hexadecimal digit pairs (blanks ignored), and
// texts quoted with single quotes taken as they are.
ByteList Wire(const std::string& text) {
  // A digit waits in high until its partner arrives, so "4d" first stores 4 and then pushes 0x4d.
  // Any other character outside quotes is skipped, capital A to F included, so hex must be written
  // in lower case. A last digit without a partner adds nothing.
  ByteList out;
  int high = -1;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'') {
      const size_t end = text.find('\'', i + 1);
      out.insert(out.end(), text.begin() + static_cast<ptrdiff_t>(i + 1),
                 text.begin() + static_cast<ptrdiff_t>(end));
      // Leaves i on the closing quote, which the loop's increment then steps over. An empty pair
      // of quotes adds no bytes and only shows where an empty text belongs.
      i = end;
      continue;
    }
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    if (value < 0) continue;
    if (high < 0) {
      high = value;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | value));
      high = -1;
    }
  }
  return out;
}

// The bytes within each of these values all differ, so a swapped or shifted byte shows up in the
// comparison.
constexpr uint32_t kDataVersion = 0x01020304;                     // 04 03 02 01
constexpr uint64_t kLobbyId = 0x1122334455667788ull;              // 88 77 66 55 44 33 22 11
constexpr uint64_t kGameId = 0xA1A2A3A4A5A6A7A8ull;               // a8 a7 a6 a5 a4 a3 a2 a1
constexpr uint8_t kKey[GAME_KEY_LEN] = {1, 2, 3, 4, 5, 6, 7, 8};  // 01 .. 08
// These are macros because adjacent string literals join into one, which lets a single Wire
// argument mix them with other digits. Each holds its constant in wire order, lowest byte first
// for the three numbers.
#define DV "04030201"
#define LOBBY "8877665544332211"
#define GAME "a8a7a6a5a4a3a2a1"
#define KEY "0102030405060708"

// Starts from a frame that already holds a byte: a builder that appended instead of replacing
// would leave ee in front and fail the comparison.
ByteList Built(const std::function<void(ByteList&)>& build) {
  ByteList frame = {0xEE};  // builders replace what is there
  build(frame);
  return frame;
}

// A start-game frame as the server lays it out, with the receiver as player 2.
ByteList HandBuiltStartGame() {
  // The fixed part takes 38 bytes: length 2, type 1, game id 8, two player blocks of 8, the
  // receiver byte, M in 2 and the time in 8. The texts add 2 + 14 + 2 + 3 + 14 + 0 = 35 and the
  // messages 4, which gives 77, or 0x4d. Changing a text means changing its length byte and this
  // total as well.
  return Wire("4d00 00" GAME
              " 02 0e 99 02 dc05 07 02"    // own: name, config, (unread), season item; rating 1500
              " 03 0e 77 00 b004 05 01"    // other: rating 1200, hero level 5, perk level 1
              " 00 0400 c8af000000000000"  // receiver is player 2; M = 4; 45,000 ms left
              " 'Me' 'hero=h item0=a' 's1' 'You' 'hero=g item0=b' ''"
              " 01 02 0000");
}

// ------------------------------------------------------------------ builders

TEST(ProtocolFrames, BuildersWriteTheDocumentedBytes) {
  struct Case {
    const char* what;
    std::function<void(ByteList&)> build;
    ByteList expected;
  };
  // The leading length counts the whole frame, itself included, with the low byte first. For
  // public matchmaking that is 2 + 1 + 4 + 1 + 1 + 8 + 3 + 2 = 22, written 1600. Names, passwords
  // and configs have a length byte ahead of the texts, while the ticket has none and simply fills
  // the frame to its end.
  const Case cases[] = {
      {"public matchmaking",
       [](ByteList& f) { BuildMatchmakingRequest(f, kDataVersion, 1, "cfg", 0, "tk"); },
       Wire("1600 00" DV "01 03 0000000000000000 'cfg' 'tk'")},
      {"private game start",
       [](ByteList& f) { BuildMatchmakingRequest(f, kDataVersion, 8, "cfg", kLobbyId, "tk"); },
       Wire("1600 00" DV "08 03" LOBBY "'cfg' 'tk'")},
      {"create lobby",
       [](ByteList& f) { BuildCreateLobby(f, kDataVersion, "nm", "pw1", "c", "t"); },
       Wire("1100 02" DV "02 03 01 'nm' 'pw1' 'c' 't'")},
      {"join lobby: password length first, name first",
       [](ByteList& f) { BuildJoinLobby(f, kDataVersion, kLobbyId, "pw1", "nm", "c", "t"); },
       Wire("1900 03" DV LOBBY "03 02 01 'nm' 'pw1' 'c' 't'")},
      {"lobby ready",
       [](ByteList& f) { BuildLobbyReady(f, kDataVersion, kLobbyId, true, "c", "t"); },
       Wire("1500 04" DV LOBBY "00 00 01 01 'c' 't'")},
      {"lobby not ready",
       [](ByteList& f) { BuildLobbyReady(f, kDataVersion, kLobbyId, false, "", "t"); },
       Wire("1400 04" DV LOBBY "00 00 00 00 't'")},
      {"cancel lobby", [](ByteList& f) { BuildCancelLobby(f, kDataVersion, kLobbyId, "t"); },
       Wire("1000 05" DV LOBBY "'t'")},
      {"lobby chat", [](ByteList& f) { BuildLobbyChat(f, kLobbyId, "hi"); },
       Wire("0f00 06" LOBBY "00 02 'hi'")},
      {"join game", [](ByteList& f) { BuildJoinGame(f, kDataVersion, kGameId, kKey); },
       Wire("1700 00" DV GAME KEY)},
      {"rejoin game",
       [](ByteList& f) { BuildRejoinGame(f, kDataVersion, kGameId, kKey, 0x1234, 1); },
       Wire("2000 0a" DV GAME KEY "3412000000000000 01")},
      {"accept cards", [](ByteList& f) { BuildAcceptCards(f, 5); }, Wire("0400 01 05")},
      {"play card", [](ByteList& f) { BuildPlayCard(f, 2, 9); }, Wire("0500 02 02 09")},
      {"use item", [](ByteList& f) { BuildUseItem(f, 3); }, Wire("0400 03 03")},
      {"end turn", [](ByteList& f) { BuildEndTurn(f, 1); }, Wire("0400 04 01")},
      {"resign", [](ByteList& f) { BuildResign(f); }, Wire("0300 05")},
      {"hover item", [](ByteList& f) { BuildHoverItem(f, 4, 1); }, Wire("0500 08 04 01")},
      {"emote", [](ByteList& f) { BuildEmote(f, 6); }, Wire("0400 09 06")},
      {"ping", [](ByteList& f) { BuildPing(f); }, Wire("0300 fe")},
      {"pong", [](ByteList& f) { BuildPong(f); }, Wire("0300 ff")},
  };
  // The builders' return values are not looked at here, only the bytes; a builder that refused
  // would show up as a mismatch under the case's name.
  for (const Case& c : cases) EXPECT_EQ(Built(c.build), c.expected) << c.what;
}

TEST(ProtocolFrames, ConfigTextDependsOnTheMode) {
  PlayerConfig config;
  ASSERT_TRUE(config.loadFromString("hero=knight item0=sword item1=shield perk=p"));
  std::string text;
  // These modes send the full loadout text, the same one that toString gives.
  for (uint8_t mode : {0, 1, 8}) {
    ASSERT_TRUE(MatchmakingConfigText(mode, config, &text)) << int(mode);
    EXPECT_EQ(text, config.toString());
  }
  // Mode 5 sends the bare hero id, without the "hero=" in front.
  ASSERT_TRUE(MatchmakingConfigText(5, config, &text));
  EXPECT_EQ(text, "knight");
  // Every other mode tried is refused, including 7 and 9 on either side of the accepted 8.
  for (uint8_t mode : {2, 3, 6, 7, 9}) EXPECT_FALSE(MatchmakingConfigText(mode, config, &text));
}

// An id that holds a pair separator would let one field set another: the
// item "x perk=y" would read back as a perk.
TEST(ProtocolFrames, LoadoutIdsMustFitTheirText) {
  // The good loadout already contains "none" and an empty perk, so neither of these counts as a
  // bad id.
  PlayerConfig good;
  ASSERT_TRUE(good.loadFromString("hero=knight item0=sword item1=none perk= cosmetic=hat"));
  // The literal is split before the last e because a hex escape takes every hex digit that follows
  // it; joined, \xA9e would be one escape that is too large. The p needs no split, as it is not a
  // hex digit.
  good.items[2] =
      "\xC3\xA9p\xC3\xA9"
      "e";  // UTF-8 is fine
  EXPECT_TRUE(LoadoutIdsFitText(good));

  struct Case {
    const char* what;
    // A pointer to the string member to spoil. Null means that the id goes into items[item]
    // instead, since an array slot cannot be named by this kind of pointer.
    std::string PlayerConfig::*field;
    int item;  // for the item slots
    std::string id;
  };
  // The trinket id is built with an explicit length of 6, because a plain C string would end at
  // its zero byte and arrive as the harmless "ring".
  const Case bad[] = {
      {"blank in an item", nullptr, 1, "x perk=y"},
      {"'=' in the perk", &PlayerConfig::perk, 0, "a=b"},
      {"tab in the hero", &PlayerConfig::hero, 0, "war\trior"},
      {"line feed in the cosmetic", &PlayerConfig::cosmetic, 0, "hat\n"},
      {"zero byte in a trinket", nullptr, 3, std::string("ring\0x", 6)},
      {"delete in the hero", &PlayerConfig::hero, 0, "k\x7F"},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case, so that exactly one id is bad at a time.
    PlayerConfig config = good;
    (c.field != nullptr ? config.*c.field : config.items[c.item]) = c.id;
    EXPECT_FALSE(LoadoutIdsFitText(config));
    // Arena requests carry the hero alone.
    EXPECT_EQ(LoadoutIdsFitText(config, true), c.field != &PlayerConfig::hero);
  }
}

TEST(ProtocolFrames, RefusesTextsTheirLengthFieldsCannotAnnounce) {
  // A length byte holds at most 255, so this is the longest text that can be announced and tooLong
  // is the first that cannot.
  const std::string longest(255, 'x');
  const std::string tooLong(256, 'x');
  ByteList frame;
  EXPECT_TRUE(BuildMatchmakingRequest(frame, 1, 0, longest, 0, "t"));
  // 17 fixed bytes (length 2, type 1, version 4, mode 1, config length 1, lobby id 8), then the
  // config and the one-byte ticket: 273 in all.
  EXPECT_EQ(frame.size(), 17u + 255 + 1);
  // The config length sits at index 8, behind the length, the type, the version and the mode.
  EXPECT_EQ(frame[8], 255);

  struct Case {
    const char* what;
    std::function<bool(ByteList&)> build;
    const char* error;
  };
  // The ticket has no length byte of its own, so only the two-byte frame length limits it. With
  // the 15 bytes in front of it this frame would need 65551, more than the 65535 that can be
  // announced.
  const std::string hugeTicket(65536, 't');
  // The lambdas refer to the strings above instead of copying them, so those strings must stay
  // alive until the loop below has run.
  const Case cases[] = {
      {"config", [&](ByteList& f) { return BuildMatchmakingRequest(f, 1, 0, tooLong, 0, "t"); },
       "the config text has 256 bytes, at most 255 fit."},
      {"lobby name", [&](ByteList& f) { return BuildCreateLobby(f, 1, tooLong, "", "c", "t"); },
       "the lobby name has 256 bytes"},
      {"password", [&](ByteList& f) { return BuildJoinLobby(f, 1, 2, tooLong, "n", "c", "t"); },
       "the password has 256 bytes"},
      {"player name", [&](ByteList& f) { return BuildJoinLobby(f, 1, 2, "", tooLong, "c", "t"); },
       "the player name has 256 bytes"},
      {"ready config", [&](ByteList& f) { return BuildLobbyReady(f, 1, 2, true, tooLong, "t"); },
       "the config text has 256 bytes"},
      {"chat", [&](ByteList& f) { return BuildLobbyChat(f, 2, tooLong); },
       "the text has 256 bytes"},
      {"frame over 64 KiB", [&](ByteList& f) { return BuildCancelLobby(f, 1, 2, hugeTicket); },
       "at most 65535 fit in a frame."},
  };
  for (const Case& c : cases) {
    // Each case has its own tail because two of them expect the same text about the config.
    LogTail log;
    // Starts with bytes in it, so that the check for an empty frame proves the refusing builder
    // cleared it. A caller therefore never keeps a half-built or old frame after a false.
    ByteList refused = {1, 2, 3};
    EXPECT_FALSE(c.build(refused)) << c.what;
    EXPECT_TRUE(refused.empty()) << c.what;
    EXPECT_TRUE(log.Contains(c.error)) << c.what << "\n" << log.Added();
  }
}

// ------------------------------------------------------------------- readers

TEST(ProtocolReplies, ReadsMatchFound) {
  // 0x18 is 24: 3 bytes of length and type, the game id in 8, the address in 4, the mode in 1 and
  // the key in 8.
  const ByteList frame = Wire("1800 00" GAME "010aa8c0 05" KEY);
  MatchFound match;
  ASSERT_TRUE(ReadMatchFound(frame.data(), frame.size(), &match));
  EXPECT_EQ(match.gameId, kGameId);
  // The bytes 01 0a a8 c0 are read lowest first, which puts 192 (c0) in the top byte.
  EXPECT_EQ(match.serverIPv4, 0xC0A80A01u);
  EXPECT_EQ(match.gameMode, 5);
  // Both keys are copied into lists because comparing the arrays directly would compare their
  // addresses.
  EXPECT_EQ(ByteList(match.key, match.key + GAME_KEY_LEN), ByteList(kKey, kKey + GAME_KEY_LEN));
  // Most significant byte first in the dotted form.
  EXPECT_EQ(NetworkChannel::addressText(NetworkChannel::resolveIPv4(match.serverIPv4)),
            "192.168.10.1");

  ByteList longer = frame;
  longer.push_back(0);
  // The length is adjusted to the new size here and for the shorter frame, so both are refused for
  // not being 24 bytes long and not for disagreeing with their buffer.
  longer[0] = 25;
  ByteList shorter(frame.begin(), frame.end() - 1);
  shorter[0] = 23;
  EXPECT_FALSE(ReadMatchFound(longer.data(), longer.size(), &match));
  EXPECT_FALSE(ReadMatchFound(shorter.data(), shorter.size(), &match));
  // The frame says 24 but fewer bytes are there.
  EXPECT_FALSE(ReadMatchFound(frame.data(), frame.size() - 1, &match));
}

TEST(ProtocolReplies, ReadsLobbyUpdates) {
  // After the lobby id come the lobby name's length, the receiver's index, both player name
  // lengths, both config lengths and both ready bytes. That makes 19 fixed bytes, and 3 + 3 + 3 +
  // 2 + 0 bytes of text bring the total to 30, or 0x1e. The texts themselves go player by player,
  // each name followed by its config.
  const ByteList frame = Wire("1e00 02" LOBBY "03 01 03 02 03 00 01 02 'Lob' 'Ann' 'x=1' 'Bo' ''");
  LobbyUpdate update;
  ASSERT_TRUE(ReadLobbyUpdate(frame.data(), frame.size(), &update));
  EXPECT_EQ(update.lobbyId, kLobbyId);
  EXPECT_EQ(update.lobbyName, "Lob");
  EXPECT_EQ(update.localIndex, 1u);
  EXPECT_EQ(update.playerNames[0], "Ann");
  EXPECT_EQ(update.playerConfigs[0], "x=1");
  EXPECT_EQ(update.playerNames[1], "Bo");
  EXPECT_EQ(update.playerConfigs[1], "");
  EXPECT_TRUE(update.ready[0]);
  EXPECT_FALSE(update.ready[1]);  // only 1 means ready

  // Set to a fault beforehand, so the check below passes only if the reader writes None on
  // success.
  LobbyUpdateFault fault = LobbyUpdateFault_Size;
  ASSERT_TRUE(ReadLobbyUpdate(frame.data(), frame.size(), &update, &fault));
  EXPECT_EQ(fault, LobbyUpdateFault_None);

  struct Case {
    const char* what;
    ByteList frame;
    LobbyUpdateFault fault;
  };
  // The 19 fixed bytes and the announced texts must add up to the frame length exactly, neither
  // more nor less. The case with receiver index 2 is consistent in size, so the index alone causes
  // its fault. The last case has 18 bytes, one fewer than the fixed part.
  const Case refused[] = {
      {"total one short of the lengths",
       Wire("1d00 02" LOBBY "03 01 03 02 03 00 01 02 'Lob' 'Ann' 'x=1' 'Bo'") /* 29 */,
       LobbyUpdateFault_Size},
      {"total one past the lengths",
       Wire("1f00 02" LOBBY "03 01 03 02 03 00 01 02 'Lob' 'Ann' 'x=1' 'Bo' '!'"),
       LobbyUpdateFault_Size},
      {"receiver index 2", Wire("1e00 02" LOBBY "03 02 03 02 03 00 01 02 'Lob' 'Ann' 'x=1' 'Bo'"),
       LobbyUpdateFault_ReceiverIndex},
      {"no room for the header", Wire("1200 02" LOBBY "00 00 00 00 00 00 00"),
       LobbyUpdateFault_Size},
  };
  for (const Case& c : refused) {
    // Cleared before each call, so a fault left over from the previous case cannot satisfy the
    // check.
    fault = LobbyUpdateFault_None;
    EXPECT_FALSE(ReadLobbyUpdate(c.frame.data(), c.frame.size(), &update, &fault)) << c.what;
    EXPECT_EQ(fault, c.fault) << c.what;
  }
}

TEST(ProtocolReplies, ReadsLobbyChat) {
  // 13 fixed bytes (length 2, type 1, eight more, sender, text length) and 3 of text make 16, or
  // 0x10.
  const ByteList frame = Wire("1000 0e ffffffffffffffff 01 03 'hey'");
  LobbyChatLine line;
  ASSERT_TRUE(ReadLobbyChat(frame.data(), frame.size(), &line));
  EXPECT_EQ(line.sender, 1u);
  EXPECT_EQ(line.text, "hey");

  // The first two frames keep their 16 bytes while the text length asks for 17 or 15. The last one
  // has 12 bytes and ends before the text length.
  for (const ByteList& bad : {Wire("1000 0e 0000000000000000 01 04 'hey'"),  // length too long
                              Wire("1000 0e 0000000000000000 01 02 'hey'"),  // too short
                              Wire("1000 0e 0000000000000000 02 03 'hey'"),  // no such sender
                              Wire("0c00 0e 0000000000000000 01")}) {        // no header
    EXPECT_FALSE(ReadLobbyChat(bad.data(), bad.size(), &line));
  }
}

TEST(ProtocolReplies, ReadsStartGame) {
  const ByteList frame = HandBuiltStartGame();
  // Checks the hand-counted length against the bytes Wire really made, so a slip in the frame is
  // not mistaken for a fault of the reader.
  ASSERT_EQ(frame.size(), 0x4du);
  StartGame start;
  ASSERT_TRUE(ReadStartGame(frame.data(), frame.size(), &start));
  EXPECT_EQ(start.gameId, kGameId);
  EXPECT_EQ(start.own.name, "Me");
  EXPECT_EQ(start.own.config, "hero=h item0=a");
  EXPECT_EQ(start.own.seasonRewardItem, "s1");
  EXPECT_EQ(start.own.rating, 1500);
  EXPECT_EQ(start.own.heroLevel, 7);
  EXPECT_EQ(start.own.perkLevel, 2);
  EXPECT_EQ(start.other.name, "You");
  EXPECT_EQ(start.other.config, "hero=g item0=b");
  EXPECT_EQ(start.other.seasonRewardItem, "");
  EXPECT_EQ(start.other.rating, 1200);
  EXPECT_EQ(start.other.heroLevel, 5);
  EXPECT_EQ(start.other.perkLevel, 1);
  EXPECT_FALSE(start.receiverIsPlayer1);
  EXPECT_EQ(start.turnTimeLeftMs, 45000u);
  ASSERT_EQ(start.messageLength, 4u);
  // The messages are not copied: the pointer leads into the frame, to its last four bytes, and is
  // valid only as long as that buffer is.
  EXPECT_EQ(start.messages, frame.data() + frame.size() - 4);

  // No messages at all is a start too.
  const ByteList bare = Wire("2600 03" GAME
                             "00 00 00 00 0000 00 00 00 00 00 00 0000 00 00 01"
                             "0000 0000000000000000");
  // This frame is the 38 fixed bytes alone (0x26), with all text lengths and M at zero. Its type
  // byte is 3 where the hand-built frame has 0, and the reader takes both.
  ASSERT_TRUE(ReadStartGame(bare.data(), bare.size(), &start));
  EXPECT_TRUE(start.receiverIsPlayer1);
  EXPECT_EQ(start.messageLength, 0u);

  ByteList longer = frame;
  longer.push_back(0);
  // Raises the announced length along with the buffer, so the only thing wrong is one byte that
  // belongs to no text and no message.
  longer[0] += 1;
  ByteList moreMessages = frame;
  // Index 28 is the low byte of M. With 5 the parts add up to 78, while the frame has 77.
  moreMessages[28] = 5;  // announces one message byte more than sent
  // 37 bytes, one short of the fixed part, so the time field is cut off.
  const ByteList header = Wire("2500 00" GAME
                               "00 00 00 00 0000 00 00 00 00 00 00 0000 00 00 00"
                               "0000 00000000000000");
  for (const ByteList& bad : {longer, moreMessages, header}) {
    EXPECT_FALSE(ReadStartGame(bad.data(), bad.size(), &start));
  }
  EXPECT_FALSE(ReadStartGame(frame.data(), frame.size() - 1, &start));
}

TEST(ProtocolReplies, ReadsMoreMessages) {
  const ByteList frame = Wire("0700 01 01020304");
  const uint8_t* messages = nullptr;
  size_t length = 0;
  ASSERT_TRUE(ReadMoreMessages(frame.data(), frame.size(), &messages, &length));
  // Everything behind the three bytes of length and type is message data, again handed out as a
  // pointer into the frame.
  EXPECT_EQ(messages, frame.data() + 3);
  EXPECT_EQ(length, 4u);
  const ByteList empty = Wire("0300 01");
  ASSERT_TRUE(ReadMoreMessages(empty.data(), empty.size(), &messages, &length));
  EXPECT_EQ(length, 0u);
  // Announces 2 bytes, fewer than the length and type take. Subtracting 3 from that without a
  // check would wrap around to a huge size.
  const ByteList broken = Wire("0200 01");
  EXPECT_FALSE(ReadMoreMessages(broken.data(), broken.size(), &messages, &length));
}

TEST(ProtocolReplies, ReadersStayInsideAnyFrame) {
  // Random frames whose lengths agree with their buffers (allocated to the
  // byte, so the sanitizer sees any read past the end).
  std::mt19937 random(99);
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    // Sizes run from 3, the smallest frame with a type, to 82.
    const size_t size = 3 + random() % 80;
    std::vector<uint8_t> frame(size);
    // Bytes stay below 12 so that the text lengths are small and sometimes add up to the frame
    // size; with full-range bytes almost every frame would be refused early.
    for (uint8_t& byte : frame) byte = static_cast<uint8_t>(random() % 12);
    StoreU16(frame.data(), static_cast<uint16_t>(size));
    // In half of the rounds the low byte of the start-game M becomes 0 to 3, which helps frames to
    // match. A frame too short to have index 28 gets the value in its type byte, which always
    // exists.
    if (random() % 2 == 0) frame[28 < size ? 28 : 2] = static_cast<uint8_t>(random() % 4);
    // This is the high byte of M. Left random, it would mostly announce hundreds of message bytes
    // or more, and hardly any start-game frame would be accepted.
    if (size > 29) frame[29] = 0;

    MatchFound match;
    LobbyUpdate update;
    LobbyChatLine chat;
    StartGame start;
    const uint8_t* messages = nullptr;
    size_t length = 0;
    ReadMatchFound(frame.data(), size, &match);
    if (ReadLobbyUpdate(frame.data(), size, &update)) {
      ++accepted;
      // An accepted update must account for the whole frame: 19 fixed bytes and its five texts.
      EXPECT_EQ(19 + update.lobbyName.size() + update.playerNames[0].size() +
                    update.playerNames[1].size() + update.playerConfigs[0].size() +
                    update.playerConfigs[1].size(),
                size);
    }
    if (ReadLobbyChat(frame.data(), size, &chat)) {
      ++accepted;
      EXPECT_EQ(13 + chat.text.size(), size);
    }
    if (ReadStartGame(frame.data(), size, &start)) {
      ++accepted;
      EXPECT_EQ(start.messages + start.messageLength, frame.data() + size);
    }
    // Any frame of 3 bytes or more is a valid message frame whatever its type byte says, so this
    // one must succeed in every round.
    ASSERT_TRUE(ReadMoreMessages(frame.data(), size, &messages, &length));
    EXPECT_EQ(length, size - 3);
    // A frame that claims more than is there is never read.
    EXPECT_FALSE(ReadStartGame(frame.data(), size - 1, &start));
    EXPECT_FALSE(ReadLobbyUpdate(frame.data(), size - 1, &update));
  }
  // Makes sure the checks inside the accepted branches really ran; if every frame were refused,
  // the loop would otherwise pass without testing them.
  EXPECT_GT(accepted, 50);
}

TEST(ProtocolReplies, ErrorTablesCoverTheServersCodes) {
  for (int code = 3; code <= 13; ++code) {
    const ServerError* error = FindMatchmakerError(static_cast<uint8_t>(code));
    // Code 9 is a gap inside the range and has no entry, so a caller must expect null even between
    // 3 and 13.
    if (code == 9) {
      EXPECT_EQ(error, nullptr);
      continue;
    }
    ASSERT_NE(error, nullptr) << code;
    EXPECT_EQ(error->code, code);
    EXPECT_NE(error->logLine, nullptr);
    EXPECT_NE(error->userText, nullptr);
  }
  for (int code : {0, 2, 14, 200, 254}) {
    EXPECT_EQ(FindMatchmakerError(static_cast<uint8_t>(code)), nullptr) << code;
  }
  EXPECT_STREQ(FindMatchmakerError(7)->userText,
               "Try again later!\nWe cannot find an opponent for you at this time!");
  EXPECT_STREQ(FindMatchmakerError(6)->logLine, "Matchmaker error: invalid player configuration.");

  for (int code = 200; code <= 207; ++code) {
    const ServerError* error = FindGameServerError(static_cast<uint8_t>(code));
    ASSERT_NE(error, nullptr) << code;
    EXPECT_EQ(error->code, code);
  }
  // Either text of a found entry can be null: code 200 has no user text and code 207 no log line.
  // Code that uses an entry has to test each one before printing it.
  EXPECT_EQ(FindGameServerError(200)->userText, nullptr);  // the duel ends with a bug report
  EXPECT_EQ(FindGameServerError(207)->logLine, nullptr);
  EXPECT_STREQ(FindGameServerError(207)->userText, "You logged-in on another device.");
  EXPECT_EQ(FindGameServerError(199), nullptr);
  EXPECT_EQ(FindGameServerError(208), nullptr);

  LogTail log;
  EXPECT_EQ(ReportUnknownGameServerPacket(99),
            "An unknown error has occurred (code 99). Please report this incident to our support "
            "team.");
  EXPECT_TRUE(log.Contains("[NETSESS] Game server error: unknown packet type 99."));
  ReportUnknownMatchmakerPacket(1);
  EXPECT_TRUE(log.Contains("[NETSESS] Matchmaker error: unknown packet type 1."));
}

// ---------------------------------------------------------------- on the wire

TEST(ProtocolOnTheWire, RequestAndStartCrossTheChannel) {
  GameServerPeer matchmaker;
  GameServerPeerOptions options;
  // The peer plays the matchmaker here, so it must use the same protocol version that is passed to
  // connect below.
  options.protocolVersion = kMatchmakerProtocolVersion;
  ASSERT_TRUE(matchmaker.Start(options));

  ByteList request;
  ASSERT_TRUE(BuildMatchmakingRequest(request, kDataVersion, 0, "hero=h item0=a", 0, "ticket"));
  // Copied before connect is given a pointer to the request, so the comparison below holds against
  // the bytes as built, whatever the channel does with its buffer.
  const ByteList sent = request;
  NetworkChannel channel;
  channel.setBlockingTimeout(2000);
  ASSERT_EQ(channel.connect(NetworkChannel::resolve("127.0.0.1"), matchmaker.Port(),
                            kMatchmakerProtocolVersion, request.data()),
            NetworkChannel::Connect_Ok);
  // The frame arrives at the peer on its own time; Received()[0] may be read only once one is
  // there.
  ASSERT_TRUE(matchmaker.WaitForFrames(1));
  EXPECT_EQ(matchmaker.Received()[0], sent);

  const ByteList start = HandBuiltStartGame();
  ASSERT_TRUE(matchmaker.SendRaw(matchmaker.Encipher(start)));
  const uint8_t* packet = nullptr;
  bool failed = false;
  // Polls until a packet is complete or the channel fails. Stopping on failure too avoids sitting
  // out the wait on a dead connection, and the two checks below tell a failed channel from a
  // packet that never came.
  WaitUntil([&] {
    failed = !channel.poll();
    packet = channel.packet();
    return failed || packet != nullptr;
  });
  ASSERT_FALSE(failed);
  ASSERT_NE(packet, nullptr);
  EXPECT_EQ(FrameType(packet), GameServerReply_StartGame);
  StartGame read;
  ASSERT_TRUE(ReadStartGame(packet, FrameLength(packet), &read));
  EXPECT_EQ(read.other.name, "You");
  PlayerConfig opponent;
  // The config text in the frame is itself a loadout text, so it goes through the same parser that
  // reads a local loadout.
  EXPECT_TRUE(opponent.loadFromString(read.other.config));
  EXPECT_EQ(opponent.hero, "g");
}

}  // namespace

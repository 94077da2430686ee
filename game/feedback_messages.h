// Feedback messages: everything the player sees happen in a duel, as a
// stream of small binary records in the order the rules produced them.
//
// In a local duel the rules scripts write them through the "corveline.Game"
// methods BeginMessage, AppendMessage and EndMessage into the Game's buffer;
// in a network duel the game server sends the same records. A record,
// little-endian, with no gaps or alignment between records:
//
//   u8   kind (GameMessage)
//   u8   player the event concerns: 1 or 2, 0 for none
//   u16  payload length, not counting these four bytes
//   ...  payload: u8, u16 and u32 values (the low bits of the script's
//        integer), 32-bit floats and strings (u16 byte count, then the
//        bytes, no terminator), in the layout of its kind that the duel
//        screen reads (client/duel/feedback_payloads.h)
//
// A message becomes visible when EndMessage closes it; readers never look
// past the committed size, so a half-written message is never read.
#pragma once

#include <cstdint>
#include <lua.hpp>

class Game;

enum GameMessage : uint8_t {
  GameMessage_OpeningHand = 1,
  GameMessage_HandReplaced = 2,
  GameMessage_SyncHand = 3,
  GameMessage_DrawCard = 4,
  GameMessage_StartTurn = 5,
  GameMessage_EndTurn = 6,
  GameMessage_PlayCard = 7,
  GameMessage_WeaponDamage = 8,
  GameMessage_Damage = 9,
  GameMessage_Heal = 10,
  GameMessage_CriticalHit = 11,
  GameMessage_Miss = 12,
  GameMessage_ShieldBlock = 13,
  GameMessage_Parry = 14,
  GameMessage_Evade = 15,
  GameMessage_HideCard = 16,
  GameMessage_ReturnCardToDeck = 17,
  GameMessage_MoveCardInDeck = 18,
  GameMessage_RevealHand = 19,
  GameMessage_CopyCard = 20,
  GameMessage_EffectAdded = 21,
  GameMessage_EffectRemoved = 22,
  GameMessage_EffectTriggered = 23,
  GameMessage_EffectPulse = 24,
  GameMessage_EffectDuration = 25,
  GameMessage_EffectValue = 26,
  // 27 and 28 are not used.
  GameMessage_OutOfTokens = 29,
  GameMessage_Health = 30,
  // Addressed to one player, with that player's rewards. Payload: u8 winner
  // (player index 0 or 1; anything else is a draw), u16 turns played (so its
  // low byte is the second byte), i16 health and maximum health of player 1,
  // then of player 2, then the reward records to the end.
  GameMessage_GameOver = 31,
  GameMessage_LogValue = 32,
  GameMessage_Resign = 33,
  GameMessage_PassivePlay = 34,
  GameMessage_LogEntry = 35,
  // Closes the combat log's current action box. No payload.
  GameMessage_EndLogAction = 36,
  GameMessage_CardChoice = 37,
  GameMessage_PlayerValues = 38,
  GameMessage_TurnsRemaining = 39,
  GameMessage_ClassAchievement = 40,
  GameMessage_PerkActivated = 41,
  GameMessage_ItemActivated = 42,
  GameMessage_PerkTriggered = 43,
  GameMessage_Emote = 44,
  GameMessage_Drinks = 45,
  GameMessage_Retaliate = 46,
  GameMessage_MulliganMark = 47,
};

struct GameMessageHeader {
  uint8_t kind;
  uint8_t player;
  uint16_t payloadLength;
};

constexpr uint32_t msgHdrSize = 4;

// The reading cursor of the local sessions over their Game's buffer. The
// reader gets a pointer into the buffer; nothing is copied.
class GameMessageCursor {
 public:
  explicit GameMessageCursor(const Game* game) : m_game(game) {}

  // The next committed message, or null when none is waiting. Peeking twice
  // gives the same message.
  const uint8_t* peek() const;
  // Steps past the message that peek returned; there must be one.
  void pop();

  // Offset into the Game's buffer.
  uint32_t m_msgBufferCursor = 0;

 private:
  const Game* m_game;
};

// The header of the message at `message`.
GameMessageHeader ReadGameMessageHeader(const uint8_t* message);

// The Lua methods of "corveline.Game" that write messages:
//   BeginMessage(self, kind, player), AppendMessage(self, format, ...),
//   EndMessage(self): a message piece by piece, the format one letter a
//   value (B u8, b i8, H u16, h i16, I u32, i i32, f float, s string);
//   WriteMessage(self, layout, kind, player, ...): a whole message in one
//   call, the payload laid out by `layout`: format letters, where "#" marks
//   the letter whose value counts how often the following "[...]" repeats
//   and a closing "(...)" repeats for the values left. A layout that takes
//   another number of values than given is an error, and nothing is written;
//   CheckMessage(self, layout, kind, player, ...) makes the same check only.
int LuaGameBeginMessage(lua_State* luaState);
int LuaGameAppendMessage(lua_State* luaState);
int LuaGameEndMessage(lua_State* luaState);
int LuaGameWriteMessage(lua_State* luaState);
int LuaGameCheckMessage(lua_State* luaState);

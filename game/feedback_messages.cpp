// The feedback buffer of a Game, the script methods that write it and the
// local sessions' reading cursor.
#include "game/feedback_messages.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/platform/log.h"
#include "engine/platform/text.h"
#include "engine/support/lua_host.h"
#include "game/byte_io.h"
#include "game/game.h"

namespace {

// The most a payload can be: its length field has 16 bits.
constexpr size_t kMaxPayload = 0xFFFF;

Game* Self(lua_State* luaState) { return LuaCheckSelf<Game>(luaState, Game::kLuaClassName); }

// A script number as a 64-bit integer, like Lua's own conversion for every
// value that fits; NaN gives 0 and the rest saturates instead of being
// undefined.
int64_t NumberToInt64(lua_Number number) {
  if (std::isnan(number)) return 0;
  if (number >= 9223372036854775807.0) return INT64_MAX;
  if (number <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(number);
}

float NumberToFloat(lua_Number number) {
  if (number > FLT_MAX) return INFINITY;
  if (number < -FLT_MAX) return -INFINITY;
  return static_cast<float>(number);
}

// An integer value of a format letter: a number or a boolean.
int64_t CheckIntegerValue(lua_State* luaState, int index, char letter) {
  switch (lua_type(luaState, index)) {
    case LUA_TNUMBER:
      return NumberToInt64(lua_tonumber(luaState, index));
    case LUA_TBOOLEAN:
      return lua_toboolean(luaState, index) ? 1 : 0;
    default: {
      char message[64];
      FormatText(message, sizeof(message), "Invalid integer value for format specifier '%c'",
                 letter);
      LuaRaiseError(luaState, message);
    }
  }
}

void Append(lua_State* luaState, Game* game, const void* bytes, size_t count) {
  if (!game->appendMessageBytes(bytes, count)) {
    LuaRaiseError(luaState, "Feedback message payload exceeds 65535 bytes.");
  }
}

}  // namespace

// --- The buffer --------------------------------------------------------------

void Game::beginMessage(uint8_t kind, uint8_t player) {
  m_msgBuffer.push_back(kind);
  m_msgBuffer.push_back(player);
  m_openMsgOffset = static_cast<int64_t>(m_msgBuffer.size());
  m_msgBuffer.push_back(0);
  m_msgBuffer.push_back(0);
}

size_t Game::openPayloadSize() const {
  if (m_openMsgOffset < 0) return 0;
  return m_msgBuffer.size() - static_cast<size_t>(m_openMsgOffset) - 2;
}

bool Game::appendMessageBytes(const void* bytes, size_t count) {
  // A longer payload would get a cut length, and every record after it
  // would be read from the wrong place.
  if (!isMessageOpen() || count > kMaxPayload - openPayloadSize()) return false;
  AppendBytes(m_msgBuffer, bytes, count);
  return true;
}

bool Game::endMessage() {
  if (!isMessageOpen()) return false;
  StoreU16(m_msgBuffer.data() + m_openMsgOffset, static_cast<uint16_t>(openPayloadSize()));
  m_openMsgOffset = -1;
  m_msgBufferSize = static_cast<uint32_t>(m_msgBuffer.size());
  return true;
}

// --- Script methods ------------------------------------------------------------

int LuaGameBeginMessage(lua_State* luaState) {
  Game* game = Self(luaState);
  int64_t kind = NumberToInt64(luaL_checknumber(luaState, 2));
  int64_t player = NumberToInt64(luaL_checknumber(luaState, 3));
  if (game->isMessageOpen()) {
    LuaRaiseError(luaState, "BeginMessage called while another message is open.");
  }
  game->beginMessage(static_cast<uint8_t>(kind), static_cast<uint8_t>(player));
  return 0;
}

int LuaGameAppendMessage(lua_State* luaState) {
  Game* game = Self(luaState);
  const char* format = luaL_checkstring(luaState, 2);
  if (!game->isMessageOpen()) {
    LuaRaiseError(luaState, "AppendMessage called without BeginMessage.");
  }
  // Letter n takes argument n + 3: the values follow self and the format.
  int argument = 3;
  for (const char* letter = format; *letter; ++letter, ++argument) {
    uint8_t bytes[4];
    switch (*letter) {
      case 'B':
      case 'b':
        bytes[0] = static_cast<uint8_t>(CheckIntegerValue(luaState, argument, *letter));
        Append(luaState, game, bytes, 1);
        break;
      case 'H':
      case 'h':
        StoreU16(bytes, static_cast<uint16_t>(CheckIntegerValue(luaState, argument, *letter)));
        Append(luaState, game, bytes, 2);
        break;
      case 'I':
      case 'i': {
        uint32_t value = static_cast<uint32_t>(CheckIntegerValue(luaState, argument, *letter));
        for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
        Append(luaState, game, bytes, 4);
        break;
      }
      case 'f': {
        float value = NumberToFloat(luaL_checknumber(luaState, argument));
        uint32_t bits;
        memcpy(&bits, &value, sizeof(bits));
        for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
        Append(luaState, game, bytes, 4);
        break;
      }
      case 's': {
        size_t length = 0;
        const char* text = luaL_checklstring(luaState, argument, &length);
        // The count and the bytes that follow agree, whatever the length.
        uint16_t count = static_cast<uint16_t>(length);
        if (2 + static_cast<size_t>(count) > kMaxPayload - game->openPayloadSize()) {
          LuaRaiseError(luaState, "Feedback message payload exceeds 65535 bytes.");
        }
        StoreU16(bytes, count);
        Append(luaState, game, bytes, 2);
        Append(luaState, game, text, count);
        break;
      }
      default:
        PLOG_ERROR("Unknown format specifier '%c' in feedback format string.", *letter);
        break;
    }
  }
  return 0;
}

int LuaGameEndMessage(lua_State* luaState) {
  Game* game = Self(luaState);
  if (!game->endMessage()) LuaRaiseError(luaState, "EndMessage called without BeginMessage.");
  return 0;
}

// --- Reading -------------------------------------------------------------------

GameMessageHeader ReadGameMessageHeader(const uint8_t* message) {
  return {message[0], message[1], LoadU16(message + 2)};
}

const uint8_t* GameMessageCursor::peek() const {
  if (m_msgBufferCursor >= m_game->messageBufferSize()) return nullptr;
  return m_game->messageBuffer() + m_msgBufferCursor;
}

void GameMessageCursor::pop() {
  PCHECK(m_msgBufferCursor + msgHdrSize <= m_game->messageBufferSize());
  const uint8_t* message = m_game->messageBuffer() + m_msgBufferCursor;
  m_msgBufferCursor += msgHdrSize + LoadU16(message + 2);
}

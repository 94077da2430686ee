// The feedback buffer of a Game, the script methods that write it and the
// local sessions' reading cursor.
#include "game/feedback_messages.h"

#include <algorithm>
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

// Self for a method whose first upvalue is the class metatable (see
// Game::registerLuaClass): a wrapper of the class itself, the rules' every
// message, is told by one comparison; anything else by LuaCheckSelf.
Game* SelfOfClass(lua_State* luaState) {
  if (lua_type(luaState, 1) == LUA_TUSERDATA && lua_rawlen(luaState, 1) == sizeof(LuaWrapper) &&
      lua_getmetatable(luaState, 1)) {
    const bool same = lua_rawequal(luaState, -1, lua_upvalueindex(1));
    lua_pop(luaState, 1);
    auto* wrapper = static_cast<LuaWrapper*>(lua_touserdata(luaState, 1));
    if (same && wrapper->object) {
      return static_cast<Game*>(static_cast<LuaWrappable*>(wrapper->object));
    }
  }
  return Self(luaState);
}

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

// CheckIntegerValue with the common case, a number, decided in line.
inline int64_t IntegerValue(lua_State* luaState, int index, char letter) {
  if (lua_type(luaState, index) == LUA_TNUMBER) return NumberToInt64(lua_tonumber(luaState, index));
  return CheckIntegerValue(luaState, index, letter);
}

void Append(lua_State* luaState, Game* game, const void* bytes, size_t count) {
  if (!game->appendMessageBytes(bytes, count)) {
    LuaRaiseError(luaState, "Feedback message payload exceeds 65535 bytes.");
  }
}

// Encodes script values into the open message by format letters, one value
// a letter from stack slot `argument` on. The bytes gather in a local chunk
// that goes into the message in one append, not one append a value.
class ValueEncoder {
 public:
  ValueEncoder(lua_State* luaState, Game* game, int argument)
      : m_lua(luaState), m_game(game), m_argument(argument) {}

  void put(const char* letters, size_t count) {
    for (size_t i = 0; i < count; ++i, ++m_argument) {
      if (m_used > sizeof(m_chunk) - 4) flush();
      uint8_t* at = m_chunk + m_used;
      const char letter = letters[i];
      switch (letter) {
        case 'B':
        case 'b':
          at[0] = static_cast<uint8_t>(IntegerValue(m_lua, m_argument, letter));
          m_used += 1;
          break;
        case 'H':
        case 'h':
          StoreU16(at, static_cast<uint16_t>(IntegerValue(m_lua, m_argument, letter)));
          m_used += 2;
          break;
        case 'I':
        case 'i':
          StoreU32(at, static_cast<uint32_t>(IntegerValue(m_lua, m_argument, letter)));
          m_used += 4;
          break;
        case 'f': {
          float value = NumberToFloat(luaL_checknumber(m_lua, m_argument));
          uint32_t bits;
          memcpy(&bits, &value, sizeof(bits));
          StoreU32(at, bits);
          m_used += 4;
          break;
        }
        case 's': {
          size_t length = 0;
          const char* text = luaL_checklstring(m_lua, m_argument, &length);
          flush();
          // The count and the bytes that follow agree, whatever the length.
          uint16_t count16 = static_cast<uint16_t>(length);
          if (2 + static_cast<size_t>(count16) > kMaxPayload - m_game->openPayloadSize()) {
            LuaRaiseError(m_lua, "Feedback message payload exceeds 65535 bytes.");
          }
          uint8_t prefix[2];
          StoreU16(prefix, count16);
          Append(m_lua, m_game, prefix, 2);
          Append(m_lua, m_game, text, count16);
          break;
        }
        default:
          PLOG_ERROR("Unknown format specifier '%c' in feedback format string.", letter);
          break;
      }
    }
  }

  void flush() {
    if (m_used == 0) return;
    Append(m_lua, m_game, m_chunk, m_used);
    m_used = 0;
  }

 private:
  lua_State* m_lua;
  Game* m_game;
  int m_argument;
  uint8_t m_chunk[256];
  size_t m_used = 0;
};

// Raises `message` with the position of the script function `level` calls
// up (1 the one that called the method), as the script function error()
// does.
[[noreturn]] void RaiseAtLevel(lua_State* luaState, int level, const std::string& message) {
  luaL_where(luaState, level);
  std::string text = lua_tostring(luaState, -1) + message;
  lua_pop(luaState, 1);
  LuaRaiseError(luaState, text.c_str());
}

// A repeat count as string.rep reads it: the nearest whole number, none for
// what is not a number.
int64_t RepeatCount(lua_Number count) {
  if (!(count >= 0.5)) return 0;
  if (count > 1e9) return 1000000000;
  return static_cast<int64_t>(std::nearbyint(count));
}

// Walks a payload layout (feedback_messages.h) over the `count` values from
// stack slot `first` on: calls run(letters, n) for its letters in order,
// each group repeated, and answers how many values the layout takes, or NaN
// for a group that is never closed. The count of a "[...]" is the value of
// the letter marked by "#" before it (a number or a numeric text; 0 when it
// is neither or missing); a "(...)" repeats as often as the values left fill it.
template <class Run>
lua_Number WalkLayout(lua_State* luaState, const char* layout, size_t length, int first, int count,
                      Run&& run) {
  lua_Number used = 0;
  lua_Number repeat = 0;
  bool marked = false;
  size_t at = 0;
  while (at < length) {
    const char letter = layout[at];
    if (letter == '[' || letter == '(') {
      const void* found = memchr(layout + at + 1, letter == '[' ? ']' : ')', length - at - 1);
      if (!found) return NAN;
      const char* group = layout + at + 1;
      const size_t size = static_cast<size_t>(static_cast<const char*>(found) - group);
      lua_Number times;
      int64_t runs;
      if (letter == '[') {
        times = repeat;
        runs = RepeatCount(repeat);
      } else {
        times = size == 0 ? 0 : std::max<lua_Number>(0, std::floor((count - used) / size));
        runs = static_cast<int64_t>(times);
      }
      // A count beyond the values is an error of the caller's, not work.
      if (used + static_cast<lua_Number>(size) * static_cast<lua_Number>(runs) <= count) {
        for (int64_t i = 0; i < runs; ++i) run(group, size);
      }
      used += static_cast<lua_Number>(size) * times;
      at += size + 2;
    } else if (letter == '#') {
      marked = true;
      ++at;
    } else if (marked) {
      run(layout + at, 1);
      used += 1;
      int isNumber = 0;
      lua_Number value = 0;
      if (used <= count)
        value = lua_tonumberx(luaState, first + static_cast<int>(used) - 1, &isNumber);
      repeat = isNumber ? value : 0;
      marked = false;
      ++at;
    } else {
      size_t end = at + 1;
      while (end < length && !marked && layout[end] != '[' && layout[end] != '(' &&
             layout[end] != '#') {
        ++end;
      }
      run(layout + at, end - at);
      used += static_cast<lua_Number>(end - at);
      at = end;
    }
  }
  return used;
}

// WriteMessage and CheckMessage: (self, layout, kind, player, ...), the
// values in the layout's letters with every group repeated. A layout that is
// not a text, or takes another number of values, is the error of the script
// line that asked for the message.
int WriteLaidOutMessage(lua_State* luaState, bool write) {
  Game* game = SelfOfClass(luaState);
  constexpr int kFirstValue = 5;
  const int count = std::max(0, lua_gettop(luaState) - (kFirstValue - 1));
  size_t length = 0;
  const char* layout =
      lua_type(luaState, 2) == LUA_TSTRING ? lua_tolstring(luaState, 2, &length) : nullptr;
  if (!layout) {
    lua_settop(luaState, std::max(lua_gettop(luaState), 3));
    std::string kind = luaL_tolstring(luaState, 3, nullptr);
    RaiseAtLevel(luaState, 2, "no layout for feedback message kind " + kind);
  }
  const lua_Number taken =
      WalkLayout(luaState, layout, length, kFirstValue, count, [](const char*, size_t) {});
  if (taken != count) {
    if (std::isnan(taken)) RaiseAtLevel(luaState, 2, "feedback message layout with an open group");
    char message[96];
    FormatText(message, sizeof(message), "feedback message %lld takes %lld values, not %d",
               static_cast<long long>(NumberToInt64(lua_tonumber(luaState, 3))),
               static_cast<long long>(NumberToInt64(taken)), count);
    RaiseAtLevel(luaState, 2, message);
  }
  if (!write) return 0;
  const int64_t kind = NumberToInt64(luaL_checknumber(luaState, 3));
  const int64_t player = NumberToInt64(luaL_checknumber(luaState, 4));
  if (game->isMessageOpen()) {
    LuaRaiseError(luaState, "BeginMessage called while another message is open.");
  }
  game->beginMessage(static_cast<uint8_t>(kind), static_cast<uint8_t>(player));
  ValueEncoder encoder(luaState, game, kFirstValue);
  WalkLayout(luaState, layout, length, kFirstValue, count,
             [&encoder](const char* letters, size_t n) { encoder.put(letters, n); });
  encoder.flush();
  game->endMessage();
  return 0;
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
  ValueEncoder encoder(luaState, game, 3);
  encoder.put(format, strlen(format));
  encoder.flush();
  return 0;
}

int LuaGameWriteMessage(lua_State* luaState) { return WriteLaidOutMessage(luaState, true); }

int LuaGameCheckMessage(lua_State* luaState) { return WriteLaidOutMessage(luaState, false); }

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

// Shared fixture of the duel tests: the sample packages of data/ installed
// as folders ("base.pak" with Debian's socket.lua, "game.pak" with the play
// material and the rules scripts), the play material loaded, and helpers to
// make rules states, duels and to read the feedback messages back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <lua.hpp>
#include <memory>
#include <string>
#include <vector>

#include "engine/filesystem/lua_scripts.h"
#include "engine/filesystem/package.h"
#include "engine/support/lua_call.h"
#include "engine/support/lua_host.h"
#include "game/byte_io.h"
#include "game/feedback_messages.h"
#include "game/game.h"
#include "game/play_material_db.h"
#include "tests/game/ai_duel.h"
#include "tests/support/log_tail.h"
#include "tests/support/minimal_app.h"
#include "tests/support/test_folders.h"

namespace game_test {

using ai_duel::kSocketScript;

// One decoded payload value: an integer (u8, u16, u32) or a string.
struct PayloadValue {
  PayloadValue(int64_t value) : number(value) {}
  PayloadValue(std::string value) : isText(true), text(std::move(value)) {}
  bool isText = false;
  int64_t number = 0;
  std::string text;
};

struct Message {
  uint8_t kind = 0;
  uint8_t player = 0;
  std::vector<uint8_t> payload;
};

// The committed messages of a buffer, in order. Fails the test when the
// records do not tile the buffer exactly.
inline std::vector<Message> SplitMessages(const uint8_t* buffer, uint32_t size) {
  std::vector<Message> messages;
  uint32_t at = 0;
  while (at < size) {
    EXPECT_LE(at + msgHdrSize, size) << "header cut at " << at;
    if (at + msgHdrSize > size) break;
    GameMessageHeader header = ReadGameMessageHeader(buffer + at);
    EXPECT_LE(at + msgHdrSize + header.payloadLength, size) << "payload cut at " << at;
    if (at + msgHdrSize + header.payloadLength > size) break;
    const uint8_t* payload = buffer + at + msgHdrSize;
    messages.push_back({header.kind, header.player,
                        std::vector<uint8_t>(payload, payload + header.payloadLength)});
    at += msgHdrSize + header.payloadLength;
  }
  return messages;
}

inline std::vector<Message> Messages(const Game& game) {
  return SplitMessages(game.messageBuffer(), game.messageBufferSize());
}

// Decodes a payload by a layout of the rules: letters B b H h I i s (u8,
// i8, u16, i16, u32, i32, string); "#" marks the count that a following
// "[...]" repeats by; a closing "(...)" repeats to the end of the payload.
// False when the layout does not consume the payload exactly.
inline bool DecodePayload(const std::string& layout, const std::vector<uint8_t>& payload,
                          std::vector<PayloadValue>* values) {
  const uint8_t* at = payload.data();
  size_t remaining = payload.size();
  int64_t count = 0;
  bool marked = false;
  auto readLetter = [&](char letter) -> bool {
    int64_t value = 0;
    switch (letter) {
      case 'B':
      case 'b': {
        uint8_t v;
        if (!ReadU8(at, remaining, &v)) return false;
        value = letter == 'b' ? static_cast<int8_t>(v) : v;
        break;
      }
      case 'H':
      case 'h': {
        uint16_t v;
        if (!ReadU16(at, remaining, &v)) return false;
        value = letter == 'h' ? static_cast<int16_t>(v) : v;
        break;
      }
      case 'i':
      case 'I': {
        uint32_t v;
        if (!ReadU32(at, remaining, &v)) return false;
        value = letter == 'i' ? static_cast<int32_t>(v) : v;
        break;
      }
      case 's': {
        std::string text;
        if (!ReadText16(at, remaining, &text)) return false;
        values->push_back(PayloadValue(std::move(text)));
        return true;
      }
      default:
        ADD_FAILURE() << "layout letter " << letter;
        return false;
    }
    values->push_back(PayloadValue(value));
    if (marked) count = value;
    marked = false;
    return true;
  };
  for (size_t i = 0; i < layout.size(); ++i) {
    if (layout[i] == '#') {
      marked = true;
    } else if (layout[i] == '[' || layout[i] == '(') {
      const bool toEnd = layout[i] == '(';
      size_t close = layout.find(toEnd ? ')' : ']', i);
      std::string group = layout.substr(i + 1, close - i - 1);
      for (int64_t n = 0; toEnd ? remaining > 0 : n < count; ++n) {
        for (char letter : group) {
          if (!readLetter(letter)) return false;
        }
      }
      i = close;
    } else if (!readLetter(layout[i])) {
      return false;
    }
  }
  return remaining == 0;
}

inline int64_t IntAt(const std::vector<PayloadValue>& values, size_t index) {
  EXPECT_LT(index, values.size());
  return index < values.size() ? values[index].number : -1;
}
inline std::string TextAt(const std::vector<PayloadValue>& values, size_t index) {
  EXPECT_LT(index, values.size());
  return index < values.size() ? values[index].text : std::string();
}

class GameTest : public TestFolders {
 protected:
  void SetUp() override {
    TestFolders::SetUp();
    m_previousApp = g_app;
    UseApp(&m_app);
    PELLUX_SKIP_UNLESS_INSTALLED(std::filesystem::exists(kSocketScript))
        << "Debian's socket.lua is missing";
    std::error_code error;
    ASSERT_TRUE(ai_duel::InstallSamplePackages(PELLUX_GAME_SOURCE, m_install, error))
        << error.message();
    ASSERT_TRUE(db.load(false, ""));
    ASSERT_TRUE(m_base.Open("base.pak"));
    ai_duel::SetUpSampleLoadouts(players);
  }
  void TearDown() override {
    games.clear();
    for (lua_State* state : m_states) lua_close(state);
    m_states.clear();
    UseApp(m_previousApp);
    TestFolders::TearDown();
  }

  static AccountStat IntStat(const char* name, int32_t value) {
    return ai_duel::IntStat(name, value);
  }
  static AccountStat BoolStat(const char* name, bool value) {
    return ai_duel::BoolStat(name, value);
  }

  // A script state as the sessions make it, closed by the fixture.
  lua_State* NewEngineState() {
    lua_State* state = LuaCreateState(&m_base);
    EXPECT_NE(state, nullptr);
    if (state) m_states.push_back(state);
    return state;
  }
  // The same with Game::initLua run on it (null when that failed).
  lua_State* NewRulesState() {
    lua_State* state = NewEngineState();
    if (!state || !Game::initLua(state, db)) return nullptr;
    return state;
  }
  Game* NewGame(lua_State* state, uint64_t seed = 1234567, uint32_t seqLo = 89,
                uint32_t seqHi = 10) {
    games.push_back(std::make_unique<Game>(state, seed, seqLo, seqHi));
    return games.back().get();
  }
  // A created duel over a new rules state; null (after a test failure) when
  // something on the way failed.
  Game* NewDuel(bool runInit = true, uint64_t seed = 1234567, GameMode mode = GameMode_Local) {
    lua_State* state = NewRulesState();
    if (!state) {
      ADD_FAILURE() << "no rules state";
      return nullptr;
    }
    Game* game = NewGame(state, seed);
    if (!game->init(players, db, mode, runInit)) {
      ADD_FAILURE() << "duel not created";
      return nullptr;
    }
    return game;
  }

  // Loads a script of the installed "game.pak" into `state`.
  bool LoadGameScript(lua_State* state, const char* name) {
    Package package;
    if (!package.Open("game.pak")) return false;
    int top = lua_gettop(state);
    bool loaded = LoadLuaScript(state, &package, name);
    lua_settop(state, top);
    return loaded;
  }

  // A field of "g_game" as a number, or -1 when it is not one.
  static double DuelNumber(lua_State* state, const char* field) {
    return ai_duel::DuelNumber(state, field);
  }

  // The rules' payload layout of a message kind ("" for an unknown kind).
  static std::string Layout(lua_State* state, int kind) {
    lua_getglobal(state, "MessageLayouts");
    std::string layout = "?";
    if (lua_istable(state, -1)) {
      lua_rawgeti(state, -1, kind);
      if (lua_isstring(state, -1)) layout = lua_tostring(state, -1);
      lua_pop(state, 1);
    }
    lua_pop(state, 1);
    return layout;
  }

  // Decodes every message of the game by the rules' own layouts, failing
  // the test for a message that does not match its layout.
  std::vector<std::vector<PayloadValue>> DecodeAll(const Game& game) {
    std::vector<std::vector<PayloadValue>> decoded;
    for (const Message& message : Messages(game)) {
      std::string layout = Layout(game.luaState(), message.kind);
      std::vector<PayloadValue> values;
      EXPECT_TRUE(DecodePayload(layout, message.payload, &values))
          << "kind " << int(message.kind) << " layout '" << layout << "' payload "
          << message.payload.size() << " bytes";
      decoded.push_back(std::move(values));
    }
    return decoded;
  }

  // Plays an AI-against-AI duel to its end; the number of actions taken.
  int PlayOut(Game* game, int maxUpdates = 20000) {
    lua_State* state = game->luaState();
    if (!LoadGameScript(state, "ai.lua")) {
      ADD_FAILURE() << "ai.lua does not load";
      return 0;
    }
    EXPECT_TRUE(ai_duel::PlayAiDuel(state, maxUpdates)) << "a script call failed or the duel did not end";
    return static_cast<int>(ActionCount(state));
  }

  static size_t ActionCount(lua_State* state) {
    lua_getglobal(state, "g_game");
    lua_getfield(state, -1, "actionLog");
    size_t count = lua_rawlen(state, -1);
    lua_pop(state, 2);
    return count;
  }

  MinimalApp m_app;
  PelluxApp* m_previousApp = nullptr;
  Package m_base;
  PlayMaterialDB db;
  PlayerConfig players[2];
  std::vector<std::unique_ptr<Game>> games;

 private:
  std::vector<lua_State*> m_states;
};

}  // namespace game_test

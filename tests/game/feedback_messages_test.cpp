// Feedback messages: the record the script methods write, their errors, and
// the reading cursor of the local sessions.
#include "game/feedback_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/support/lua_test_helpers.h"
#include "tests/game/game_fixture.h"

namespace game_test {
namespace {

using lua_test::RunChunk;
using Bytes = std::vector<uint8_t>;

// A bare Game (no duel) as the global "G" of a rules state.
class FeedbackTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    L = NewRulesState();
    ASSERT_NE(L, nullptr);
    game = NewGame(L);
    game->Push(L);
    lua_setglobal(L, "G");
  }
  Bytes Committed() const {
    return Bytes(game->messageBuffer(), game->messageBuffer() + game->messageBufferSize());
  }

  lua_State* L = nullptr;
  Game* game = nullptr;
};

TEST_F(FeedbackTest, MessagesAreWrittenAsRecords) {
  struct Case {
    const char* name;
    const char* code;
    Bytes bytes;
    const char* logged = nullptr;
  };
  const Case cases[] = {
      {"one u16",
       "G:BeginMessage(30, 2) G:AppendMessage('H', 57) G:EndMessage()",
       {0x1E, 0x02, 0x02, 0x00, 0x39, 0x00}},
      {"no payload", "G:BeginMessage(36, 0) G:EndMessage()", {0x24, 0x00, 0x00, 0x00}},
      {"boolean and string",
       "G:BeginMessage(35, 1) G:AppendMessage('Bs', true, 'ab') G:EndMessage()",
       {0x23, 0x01, 0x05, 0x00, 0x01, 0x02, 0x00, 0x61, 0x62}},
      {"unknown letter",
       "G:BeginMessage(1, 1) G:AppendMessage('Xb', 1, 2) G:EndMessage()",
       {0x01, 0x01, 0x01, 0x00, 0x02},
       "Unknown format specifier 'X' in feedback format string."},
      {"low bits",
       "G:BeginMessage(9, 1) G:AppendMessage('BhIi', 300, -1, 4294967295, -2) "
       "G:EndMessage()",
       {0x09, 0x01, 0x0B, 0x00, 0x2C, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF}},
      {"kind and player bytes",
       "G:BeginMessage(257, 258) G:EndMessage()",
       {0x01, 0x02, 0x00, 0x00}},
      {"float, false and a number as text",
       "G:BeginMessage(32, 2) G:AppendMessage('fbs', 1.5, false, 12) G:EndMessage()",
       {0x20, 0x02, 0x09, 0x00, 0x00, 0x00, 0xC0, 0x3F, 0x00, 0x02, 0x00, 0x31, 0x32}},
      {"fractions go toward zero",
       "G:BeginMessage(8, 1) G:AppendMessage('BB', 2.9, -2.9) "
       "G:EndMessage()",
       {0x08, 0x01, 0x02, 0x00, 0x02, 0xFE}},
      {"two messages",
       "G:BeginMessage(5, 1) G:EndMessage() G:BeginMessage(6, 2) G:EndMessage()",
       {0x05, 0x01, 0x00, 0x00, 0x06, 0x02, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Game fresh(L, 1, 2, 3);
    fresh.Push(L);
    lua_setglobal(L, "G");
    LogTail tail;
    EXPECT_EQ(RunChunk(L, c.code), "");
    EXPECT_EQ(Bytes(fresh.messageBuffer(), fresh.messageBuffer() + fresh.messageBufferSize()),
              c.bytes);
    if (c.logged) {
      EXPECT_TRUE(tail.Contains(c.logged)) << tail.Added();
    }
    EXPECT_FALSE(fresh.isMessageOpen());
  }
}

// A whole message in one call: the values by the layout, every group
// repeated, under the same header as BeginMessage writes.
TEST_F(FeedbackTest, WriteMessageLaysTheValuesOut) {
  struct Case {
    const char* name;
    const char* code;
    Bytes bytes;
  };
  const Case cases[] = {
      {"plain letters",
       "G:WriteMessage('BHs', 9, 1, 5, 300, 'ab')",
       {0x09, 0x01, 0x07, 0x00, 0x05, 0x2C, 0x01, 0x02, 0x00, 0x61, 0x62}},
      {"no values", "G:WriteMessage('', 36, 0)", {0x24, 0x00, 0x00, 0x00}},
      {"a mark without a group counts as a letter",
       "G:WriteMessage('#BB', 4, 2, 7, 8)",
       {0x04, 0x02, 0x02, 0x00, 0x07, 0x08}},
      {"a counted group",
       "G:WriteMessage('#B[BH]', 19, 1, 2, 3, 4, 5, 6)",
       {0x13, 0x01, 0x07, 0x00, 0x02, 0x03, 0x04, 0x00, 0x05, 0x06, 0x00}},
      {"a group counted zero",
       "G:WriteMessage('H#B[BH]', 19, 1, 1, 0)",
       {0x13, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00}},
      {"two counted groups",
       "G:WriteMessage('#B[B]#B[H]', 3, 2, 1, 7, 2, 8, 9)",
       {0x03, 0x02, 0x07, 0x00, 0x01, 0x07, 0x02, 0x08, 0x00, 0x09, 0x00}},
      {"a count given as text",
       "G:WriteMessage('#s[B]', 1, 1, '2', 4, 5)",
       {0x01, 0x01, 0x05, 0x00, 0x01, 0x00, 0x32, 0x04, 0x05}},
      {"a closing group repeats to the last value",
       "G:WriteMessage('B(BB)', 2, 1, 9, 1, 2, 3, 4)",
       {0x02, 0x01, 0x05, 0x00, 0x09, 0x01, 0x02, 0x03, 0x04}},
      {"a closing group with nothing left",
       "G:WriteMessage('(si)', 38, 2)",
       {0x26, 0x02, 0x00, 0x00}},
      {"checking writes nothing", "G:CheckMessage('BB', 8, 1, 1, 2)", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Game fresh(L, 1, 2, 3);
    fresh.Push(L);
    lua_setglobal(L, "G");
    EXPECT_EQ(RunChunk(L, c.code), "");
    EXPECT_EQ(Bytes(fresh.messageBuffer(), fresh.messageBuffer() + fresh.messageBufferSize()),
              c.bytes);
    EXPECT_FALSE(fresh.isMessageOpen());
  }
}

// A layout that does not fit its values is an error of the script, raised
// before anything is written, whether the message is written or checked.
TEST_F(FeedbackTest, AMessageThatDoesNotFitItsLayoutIsRefused) {
  struct Case {
    const char* name;
    const char* call;
    const char* error;
  };
  const Case cases[] = {
      {"too few values", "('BBB', 9, 1, 1, 2)", "feedback message 9 takes 3 values, not 2"},
      {"too many values", "('B', 9, 1, 1, 2)", "feedback message 9 takes 1 values, not 2"},
      {"a count beyond the values", "('#B[BB]', 19, 1, 3, 1, 2)",
       "feedback message 19 takes 7 values, not 3"},
      {"values left over by a closing group", "('(BB)', 2, 1, 1, 2, 3)",
       "feedback message 2 takes 2 values, not 3"},
      {"no layout", "(nil, 99, 1)", "no layout for feedback message kind 99"},
      {"a group never closed", "('#B[B', 1, 1, 1, 1)", "open group"},
      {"not a wrapper", "", "expected wrapped engine object"},
  };
  for (const char* method : {"WriteMessage", "CheckMessage"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(method) + ": " + c.name);
      Game fresh(L, 1, 2, 3);
      fresh.Push(L);
      lua_setglobal(L, "G");
      const std::string code = *c.call ? std::string("G:") + method + c.call
                                       : std::string("G.") + method + "({}, 'B', 1, 1, 1)";
      std::string error = RunChunk(L, code);
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      EXPECT_EQ(fresh.messageBufferSize(), 0u) << "nothing committed";
      EXPECT_FALSE(fresh.isMessageOpen());
    }
  }
}

TEST_F(FeedbackTest, AMessageIsCommittedWhenItIsClosed) {
  GameMessageCursor cursor(game);
  EXPECT_EQ(cursor.peek(), nullptr);
  ASSERT_EQ(RunChunk(L, "G:BeginMessage(30, 2) G:AppendMessage('H', 57)"), "");
  EXPECT_EQ(game->messageBufferSize(), 0u);
  EXPECT_EQ(cursor.peek(), nullptr) << "an open message is invisible";
  ASSERT_EQ(RunChunk(L, "G:EndMessage()"), "");
  EXPECT_EQ(game->messageBufferSize(), 6u);

  ASSERT_EQ(RunChunk(L, "G:BeginMessage(4, 1) G:AppendMessage('BH', 3, 70) G:EndMessage()"), "");
  const uint8_t* first = cursor.peek();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(cursor.peek(), first) << "peeking does not move";
  EXPECT_EQ(first, game->messageBuffer()) << "read in place";
  GameMessageHeader header = ReadGameMessageHeader(first);
  EXPECT_EQ(header.kind, GameMessage_Health);
  EXPECT_EQ(header.player, 2);
  EXPECT_EQ(header.payloadLength, 2);
  cursor.pop();
  const uint8_t* second = cursor.peek();
  ASSERT_EQ(second, game->messageBuffer() + 6);
  EXPECT_EQ(ReadGameMessageHeader(second).kind, GameMessage_DrawCard);
  cursor.pop();
  EXPECT_EQ(cursor.peek(), nullptr);
  EXPECT_EQ(cursor.m_msgBufferCursor, 13u);
}

TEST_F(FeedbackTest, ScriptFaultsRaiseLuaErrors) {
  struct Case {
    const char* name;
    const char* code;
    const char* error;
  };
  const Case cases[] = {
      {"append without begin", "G:AppendMessage('B', 1)",
       "AppendMessage called without BeginMessage."},
      {"end without begin", "G:EndMessage()", "EndMessage called without BeginMessage."},
      {"begin while open", "G:BeginMessage(1, 1) G:BeginMessage(2, 1)",
       "BeginMessage called while another message is open."},
      {"text for an integer", "G:BeginMessage(1, 1) G:AppendMessage('h', 'x')",
       "Invalid integer value for format specifier 'h'"},
      {"nil for an integer", "G:BeginMessage(1, 1) G:AppendMessage('BI', 1)",
       "Invalid integer value for format specifier 'I'"},
      {"missing string", "G:BeginMessage(1, 1) G:AppendMessage('s')", "bad argument"},
      {"table for a float", "G:BeginMessage(1, 1) G:AppendMessage('f', {})", "number expected"},
      {"missing format", "G:BeginMessage(1, 1) G:AppendMessage()", "bad argument"},
      {"missing player", "G:BeginMessage(1)", "bad argument"},
      {"no self", "G.EndMessage(nil)", "self is NULL"},
      {"not a wrapper", "G.BeginMessage({}, 1, 1)", "expected wrapped engine object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Game fresh(L, 1, 2, 3);
    fresh.Push(L);
    lua_setglobal(L, "G");
    std::string error = RunChunk(L, c.code);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(fresh.messageBufferSize(), 0u) << "nothing committed";
  }
}

// A message that an error left open stays open: nothing more is committed
// in the duel, and each later message is an error of its own.
TEST_F(FeedbackTest, AnErrorLeavesTheMessageOpen) {
  Game* duel = NewDuel();
  ASSERT_NE(duel, nullptr);
  lua_State* D = duel->luaState();
  ASSERT_EQ(RunChunk(D, R"(
    local play = GamePlayCard
    function GamePlayCard(number, slot, argument)
      if argument == 9 then
        g_game.native:BeginMessage(7, number)
        g_game.native:AppendMessage('B', 'oops')
      end
      return play(number, slot, argument)
    end
  )"),
            "");
  uint32_t size = duel->messageBufferSize();
  LogTail tail;
  EXPECT_EQ(duel->playCard(0, 0, 9), ActionResult_Error);
  EXPECT_TRUE(tail.Contains("Invalid integer value for format specifier 'B'")) << tail.Added();
  EXPECT_TRUE(duel->isMessageOpen());
  EXPECT_EQ(duel->acceptCards(0, 0), ActionResult_Error);
  EXPECT_TRUE(tail.Contains("BeginMessage called while another message is open."));
  EXPECT_EQ(duel->messageBufferSize(), size);
}

// A payload is framed by a u16 length; what would not fit is refused
// rather than written with a cut length.
TEST_F(FeedbackTest, PayloadsStayWithinTheirLength) {
  ASSERT_EQ(RunChunk(L,
                     "G:BeginMessage(35, 1) G:AppendMessage('s', string.rep('x', 65533)) "
                     "G:EndMessage()"),
            "");
  std::vector<Message> messages = Messages(*game);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].payload.size(), 65535u);

  uint32_t size = game->messageBufferSize();
  std::string error =
      RunChunk(L, "G:BeginMessage(35, 1) G:AppendMessage('s', string.rep('x', 65534))");
  EXPECT_NE(error.find("Feedback message payload exceeds 65535 bytes."), std::string::npos)
      << error;
  EXPECT_EQ(game->openPayloadSize(), 0u) << "nothing of the refused value was written";
  error = RunChunk(L, "for i = 1, 70000 do G:AppendMessage('B', 1) end");
  EXPECT_NE(error.find("exceeds 65535"), std::string::npos) << error;
  EXPECT_EQ(game->openPayloadSize(), 65535u);
  ASSERT_EQ(RunChunk(L, "G:EndMessage()"), "");
  messages = Messages(*game);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(game->messageBufferSize(), size + 4 + 65535);

  // A string of 65536 bytes or more is written with the low 16 bits of its
  // length as count and exactly that many bytes.
  Game other(L, 1, 2, 3);
  other.Push(L);
  lua_setglobal(L, "G");
  ASSERT_EQ(RunChunk(L,
                     "G:BeginMessage(35, 1) G:AppendMessage('s', string.rep('y', 65536 + 3)) "
                     "G:EndMessage()"),
            "");
  EXPECT_EQ(Bytes(other.messageBuffer(), other.messageBuffer() + other.messageBufferSize()),
            (Bytes{0x23, 0x01, 0x05, 0x00, 0x03, 0x00, 'y', 'y', 'y'}));
}

TEST_F(FeedbackTest, PoppingPastTheLastMessageIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  GameMessageCursor cursor(game);
  EXPECT_DEATH(cursor.pop(), "m_msgBufferCursor \\+ msgHdrSize <= m_game->messageBufferSize\\(\\)");
}

}  // namespace
}  // namespace game_test

#include "game/rules_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/rules_state_pool.h"
#include "tests/engine/support/lua_test_helpers.h"
#include "tests/game/game_fixture.h"

namespace {

using game_test::GameTest;
using lua_test::Eval;

class RulesStateTest : public GameTest {
 protected:
  // The messages of a computer duel over `state` with `seed`; empty (after
  // a test failure) when it does not play to its end.
  std::vector<uint8_t> Duel(lua_State* state, uint64_t seed) {
    Game game(state, seed, 89, 10);
    if (!game.init(players, db, GameMode_Local, false) || !ai_duel::PlayAiDuel(state)) {
      ADD_FAILURE() << "the duel with seed " << seed << " did not play out";
      return {};
    }
    return std::vector<uint8_t>(game.messageBuffer(), game.messageBuffer() + game.messageBufferSize());
  }
  // The same over a new state, loaded as RulesState loads it.
  std::vector<uint8_t> FreshDuel(uint64_t seed) {
    lua_State* state = NewRulesState();
    if (!state || !LoadGameScript(state, "ai.lua")) {
      ADD_FAILURE() << "no fresh rules state";
      return {};
    }
    return Duel(state, seed);
  }
};

using RulesStatePoolTest = RulesStateTest;

// Duels one after another over one state, put back before each, write what
// the same duels write over fresh states, whatever came before them.
TEST_F(RulesStateTest, ResetDuelsMatchFreshStates) {
  RulesState rules;
  ASSERT_TRUE(rules.open(&m_base, db, {"ai.lua"}));
  EXPECT_GT(rules.tableCount(), 10);
  const uint64_t seeds[] = {5, 6, 5, 7};
  std::vector<std::vector<uint8_t>> reused;
  for (uint64_t seed : seeds) {
    rules.reset();
    reused.push_back(Duel(rules.luaState(), seed));
  }
  for (size_t i = 0; i < reused.size(); ++i) {
    SCOPED_TRACE("seed " + std::to_string(seeds[i]));
    ASSERT_FALSE(reused[i].empty());
    EXPECT_EQ(reused[i], FreshDuel(seeds[i]));
  }
  EXPECT_EQ(reused[0], reused[2]);
  EXPECT_NE(reused[0], reused[1]);
}

// What a duel's scripts change in the globals, the libraries, the loaded
// modules and the metatables is gone after a reset; what the scripts loaded
// is back.
TEST_F(RulesStateTest, ResetPutsBackWhatADuelChanged) {
  RulesState rules;
  ASSERT_TRUE(rules.open(&m_base, db, {"ai.lua"}));
  lua_State* L = rules.luaState();
  const std::string before = Eval(L, "GameMessage.SyncHand .. ' ' .. MessageLayouts[5]");
  Duel(L, 9);
  ASSERT_TRUE(RunLuaCode(L, R"(
    LeftOver = { 1, 2 }
    GameMessage.SyncHand = 99
    GameMessage.Invented = 100
    Stacks = nil
    string.shout = function(s) return s:upper() end
    getmetatable("").__index = {}
    setmetatable(MessageLayouts, { __index = function() return "B" end })
    package.loaded.extra = {}
    debug.getregistry()["corveline.Card"].Extra = function() return 1 end
    assert(g_game.players[1].deck:GetCard(1):Extra() == 1)
  )"));
  rules.reset();
  const struct {
    const char* expression;
    std::string expected;
  } cases[] = {
      {"LeftOver", "nil"},
      {"g_game", "nil"},
      {"GameMessage.SyncHand .. ' ' .. MessageLayouts[5]", before},
      {"GameMessage.Invented", "nil"},
      {"type(Stacks)", "function"},
      {"string.shout", "nil"},
      {"('abc'):upper()", "ABC"},
      {"getmetatable(MessageLayouts)", "nil"},
      {"package.loaded.extra", "nil"},
      {"debug.getregistry()['corveline.Card'].Extra", "nil"},
      {"type(AiUpdate)", "function"},
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(L, c.expression), c.expected) << c.expression;
  EXPECT_EQ(Duel(L, 9), FreshDuel(9));
  EXPECT_EQ(Eval(L, "g_game.players[1].deck:GetCard(1).Extra"), "nil");
}

TEST_F(RulesStateTest, OpenFailsWithoutItsScripts) {
  LogTail tail;
  RulesState rules;
  EXPECT_FALSE(rules.open(&m_base, db, {"ai.lua", "missing.lua"}));
  EXPECT_EQ(rules.luaState(), nullptr);
  EXPECT_NE(tail.Added().find("Cannot load script: missing.lua."), std::string::npos) << tail.Added();
  rules.reset();  // nothing to put back
  ASSERT_TRUE(rules.open(&m_base, db, {}));
  EXPECT_EQ(Eval(rules.luaState(), "type(AiUpdate)"), "nil");
}

// A pool lends the state a finished duel gave back, put back as loaded,
// whether that duel played out or was cut short: by a surrender, or by a
// failing script call that left values on the stack and a global behind.
TEST_F(RulesStatePoolTest, TheNextDuelGetsTheLastOnesStateClean) {
  const struct {
    const char* name;
    std::function<void(lua_State*)> firstDuel;
  } cases[] = {
      {"played out", [&](lua_State* L) { Duel(L, 5); }},
      {"surrendered",
       [&](lua_State* L) {
         Game game(L, 5, 89, 10);
         ASSERT_TRUE(game.init(players, db, GameMode_Local, false));
         ASSERT_TRUE(LuaCallFunc(L, "AiGameInit", "ddd", 1, 0, 0));
         ASSERT_TRUE(LuaCallFunc(L, "AiUpdate", "df", 1, 1.0));
         EXPECT_TRUE(game.resign(0, 1));
       }},
      {"failed",
       [&](lua_State* L) {
         Game game(L, 5, 89, 10);
         ASSERT_TRUE(game.init(players, db, GameMode_Local, false));
         lua_pushinteger(L, 7);
         lua_newtable(L);
         EXPECT_FALSE(RunLuaCode(L, "LeftOver = 1; error('broken')"));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RulesStatePool pool(&m_base, db, {"ai.lua"});
    lua_State* first = nullptr;
    {
      RulesStatePool::Lease lease = pool.acquire();
      ASSERT_TRUE(lease);
      first = lease.luaState();
      c.firstDuel(first);
    }
    EXPECT_EQ(pool.idle(), 1u);
    RulesStatePool::Lease lease = pool.acquire();
    ASSERT_EQ(lease.luaState(), first);
    EXPECT_EQ(pool.opened(), 1u);
    EXPECT_EQ(lua_gettop(first), 0);
    EXPECT_NE(lua_gc(first, LUA_GCISRUNNING, 0), 0);
    EXPECT_EQ(Eval(first, "tostring(LeftOver) .. ' ' .. tostring(g_game)"), "nil nil");
    EXPECT_EQ(Duel(first, 6), FreshDuel(6));
  }
}

// Duels at the same time each have a state of their own; what they give
// back waits for later duels, up to kMaxIdle states.
TEST_F(RulesStatePoolTest, DuelsAtOnceNeverShareAState) {
  RulesStatePool pool(&m_base, db);
  const size_t count = RulesStatePool::kMaxIdle + 2;
  std::vector<RulesStatePool::Lease> leases;
  std::set<lua_State*> states;
  for (size_t i = 0; i < count; ++i) {
    leases.push_back(pool.acquire());
    ASSERT_TRUE(leases.back());
    states.insert(leases.back().luaState());
  }
  EXPECT_EQ(states.size(), count);
  EXPECT_EQ(pool.opened(), count);
  EXPECT_EQ(pool.idle(), 0u);
  // Without "ai.lua" unless asked for.
  EXPECT_EQ(Eval(leases[0].luaState(), "type(AiUpdate)"), "nil");
  leases.clear();
  EXPECT_EQ(pool.idle(), RulesStatePool::kMaxIdle);
  RulesStatePool::Lease again = pool.acquire();
  EXPECT_EQ(states.count(again.luaState()), 1u);
  EXPECT_EQ(pool.opened(), count);
  EXPECT_EQ(pool.idle(), RulesStatePool::kMaxIdle - 1);
  // A lease moved on is still one lease: the state goes back once.
  RulesStatePool::Lease moved = std::move(again);
  EXPECT_FALSE(again);  // NOLINT(bugprone-use-after-move)
  moved.release();
  moved.release();
  EXPECT_EQ(pool.idle(), RulesStatePool::kMaxIdle);
}

// A pool over rules that do not load lends nothing and says why.
TEST_F(RulesStatePoolTest, ALeaseIsEmptyWhenTheRulesDoNotLoad) {
  LogTail tail;
  RulesStatePool pool(&m_base, db, {"missing.lua"});
  RulesStatePool::Lease lease = pool.acquire();
  EXPECT_FALSE(lease);
  EXPECT_EQ(lease.luaState(), nullptr);
  EXPECT_EQ(pool.opened(), 0u);
  EXPECT_NE(tail.Added().find("Cannot load script: missing.lua."), std::string::npos) << tail.Added();
}

}  // namespace

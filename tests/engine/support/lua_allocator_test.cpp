#include "engine/support/lua_allocator.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/engine/support/lua_test_helpers.h"

namespace {

using lua_test::RunChunk;

// Blocks that move between the pool's size classes, and between the pool and
// the C library, keep what they hold; blocks freed are used again; closing
// the state gives everything back (the leak check of the sanitizer build).
TEST(LuaPooledState, BlocksKeepTheirContentsAcrossSizes) {
  lua_State* L = LuaNewPooledState();
  ASSERT_NE(L, nullptr);
  luaL_openlibs(L);
  EXPECT_EQ(RunChunk(L, R"(
    -- Both parts of a table grow through every class and past the pool.
    local t = {}
    for i = 1, 3000 do t[i] = i; t["k" .. i] = -i end
    local sum = 0
    for i = 1, 3000 do sum = sum + t[i] - t["k" .. i] end
    assert(sum == 3000 * 3001, sum)
    -- Then shrink back into the pool on a rehash.
    for i = 1, 2990 do t[i] = nil; t["k" .. i] = nil end
    collectgarbage("collect")
    t.rehash = true
    for i = 2991, 3000 do assert(t[i] == i and t["k" .. i] == -i, i) end
    -- Strings of every length up to past the pool, made twice: the second
    -- round takes the blocks the first one freed.
    for round = 1, 2 do
      local parts = {}
      for n = 1, 1100 do parts[n] = string.rep(string.char(65 + n % 26), n) end
      for n = 1, 1100 do assert(#parts[n] == n and parts[n]:byte(n) == 65 + n % 26, n) end
      parts = nil
      collectgarbage("collect")
    end
    -- Coroutines have stacks of their own that grow.
    local co = coroutine.wrap(function(depth)
      local function dive(n) if n == 0 then return 0 end return 1 + dive(n - 1) end
      coroutine.yield(dive(depth))
    end)
    assert(co(5000) == 5000)
  )"),
            "");
  const int kilobytes = lua_gc(L, LUA_GCCOUNT, 0);
  EXPECT_GT(kilobytes, 0);
  lua_close(L);
}

// States have pools of their own: closing one leaves the other whole.
TEST(LuaPooledState, StatesHavePoolsOfTheirOwn) {
  lua_State* first = LuaNewPooledState();
  lua_State* second = LuaNewPooledState();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  for (lua_State* L : {first, second}) {
    luaL_openlibs(L);
    ASSERT_EQ(RunChunk(L, "kept = {} for i = 1, 500 do kept[i] = ('x'):rep(i) end"), "");
  }
  lua_close(first);
  EXPECT_EQ(RunChunk(second, "for i = 1, 500 do assert(#kept[i] == i) end"), "");
  lua_close(second);
}

}  // namespace

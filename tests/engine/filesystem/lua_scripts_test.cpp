#include "engine/filesystem/lua_scripts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/filesystem/package.h"
#include "engine/support/lua_host.h"
#include "tests/engine/filesystem/package_fixture.h"
#include "tests/support/install_check.h"
#include "tests/support/test_folders.h"

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// How many error lines a piece of log holds.
int CountErrors(const std::string& log) {
  int count = 0;
  for (size_t at = log.find("ERROR: "); at != std::string::npos; at = log.find("ERROR: ", at + 1))
    ++count;
  return count;
}

class LuaScriptsTest : public PackageTest {
 protected:
  void SetUp() override {
    PackageTest::SetUp();
    // The same two scripts that base.pak carries.
    m_socket = ReadText("/usr/share/lua/5.2/socket.lua");
    m_pelluxLib = ReadSourceFile("data/base/pelluxlib.lua");
    PELLUX_SKIP_UNLESS_INSTALLED(!m_socket.empty()) << "Debian's socket.lua is not installed";
    ASSERT_FALSE(m_pelluxLib.empty());
  }
  void TearDown() override {
    if (L) lua_close(L);
    PackageTest::TearDown();
  }
  // Opens "scripts.pak", a folder of `files`.
  void OpenScripts(const FileMap& files) {
    WriteFolderPackage("scripts.pak", files, 1);
    ASSERT_TRUE(m_package.Open("scripts.pak"));
    NewLog();
  }

  std::string m_socket;
  std::string m_pelluxLib;
  Package m_package;
  lua_State* L = nullptr;
};

TEST_F(LuaScriptsTest, CreateStateLoadsSocketAndPelluxLib) {
  OpenScripts({{"socket.lua", m_socket}, {"pelluxlib.lua", m_pelluxLib}});
  L = LuaCreateState(&m_package);
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(lua_gettop(L), 0);
  EXPECT_EQ(CountErrors(NewLog()), 0);
  ASSERT_TRUE(RunLuaCode(L, R"(
    local socket = require("socket")
    assert(socket == package.loaded.socket and socket == package.loaded["socket.core"])
    assert(type(socket.gettime()) == "number" and socket.connect4)  -- core and helper parts
    assert(package.loaded.mobdebug == nil)  -- the remote debugger is not loaded
    assert(type(ClassIndexFunction) == "function" and type(ClassNewIndexFunction) == "function")
    local v = Vector(2, 3, 4)
    assert(v[1] == 3 and v.y == 4 and #v == 2)
  )"));
}

// Reads through ClassIndexFunction stay right when repeated: each object
// gets its own value, a key the class's getter does not know goes on to the
// base's, the class's own method shadows the base's, and keys of any type
// work.
TEST_F(LuaScriptsTest, ClassIndexAnswersEachObjectAgain) {
  OpenScripts({{"socket.lua", m_socket}, {"pelluxlib.lua", m_pelluxLib}});
  L = LuaCreateState(&m_package);
  ASSERT_NE(L, nullptr);
  ASSERT_TRUE(RunLuaCode(L, R"(
    local base = { __index = ClassIndexFunction }
    base.Kind = function() return "base" end
    base.Base = function() return "base only" end
    base.__getter = function(object, key)
      if key == "name" or key == 7 or key == true then return true, "base " .. tostring(key) end
      if key == "cost" then return true, "base cost" end
      return false, nil
    end
    local derived = { __index = ClassIndexFunction, __baseclass = base }
    derived.Kind = function() return "derived" end
    derived.__getter = function(object, key)
      if key == "cost" then return true, object.cost_ end
      return false, nil
    end
    local one = setmetatable({ cost_ = 1 }, derived)
    local two = setmetatable({ cost_ = 2 }, derived)
    local plain = setmetatable({}, base)
    for _ = 1, 3 do
      assert(one.cost == 1 and two.cost == 2 and plain.cost == "base cost")
      assert(one.name == "base name" and plain.name == "base name")
      assert(one:Kind() == "derived" and plain:Kind() == "base" and two:Base() == "base only")
      assert(one[7] == "base 7" and one[true] == "base true" and one[8] == nil)
      assert(one.missing == nil and one[0 / 0] == nil)
      assert(one.__baseclass == nil)  -- only functions are methods
    end
    two.cost_ = nil
    assert(two.cost == nil)  -- the getter's own value, not the base's
  )"));
}

// A class marked "__fixedvalues" asks its getters once per wrapper and key;
// a table answer is made anew for every read, as for any other class, and a
// class without the mark asks on every read.
TEST_F(LuaScriptsTest, FixedClassesKeepTheirGettersAnswers) {
  OpenScripts({{"socket.lua", m_socket}, {"pelluxlib.lua", m_pelluxLib}});
  L = LuaCreateState(&m_package);
  ASSERT_NE(L, nullptr);
  ASSERT_TRUE(RunLuaCode(L, R"(
    local asked = 0
    local function getter(object, key)
      asked = asked + 1
      if key == "cost" then return true, object.cost_ end
      if key == "tags" then return true, {} end
      if key == "nothing" then return true, nil end
      return false, nil
    end
    local fixed = { __index = ClassIndexFunction, __getter = getter, __fixedvalues = true }
    fixed.Kind = function() return "fixed" end
    local live = { __index = ClassIndexFunction, __getter = getter }
    local one = setmetatable({ cost_ = 1 }, fixed)
    local two = setmetatable({ cost_ = 2 }, fixed)
    local changing = setmetatable({ cost_ = 1 }, live)

    assert(one.cost == 1 and one.cost == 1 and asked == 1)
    one.cost_ = 5
    assert(one.cost == 1 and asked == 1)  -- the promise: the answer does not change
    assert(two.cost == 2 and asked == 2)  -- each wrapper its own
    assert(one:Kind() == "fixed" and one:Kind() == "fixed" and asked == 2)

    local tags = one.tags
    assert(type(tags) == "table" and one.tags ~= tags and asked == 4)
    assert(one.nothing == nil and one.nothing == nil and asked == 6)
    assert(one.unknown == nil and one.unknown == nil and asked == 8)

    assert(changing.cost == 1 and asked == 9)
    changing.cost_ = 5
    assert(changing.cost == 5 and asked == 10)
  )"));
}

// Creation fails on the first script that cannot be read, run or exported,
// with only that script's own message (none for a missing one).
TEST_F(LuaScriptsTest, CreateStateFailsOnTheFirstBrokenScript) {
  struct Case {
    const char* name;
    FileMap files;
    const char* logged;  // null: nothing logged
  } cases[] = {
      {"no socket.lua", {{"pelluxlib.lua", m_pelluxLib}}, nullptr},
      {"no pelluxlib.lua", {{"socket.lua", m_socket}}, nullptr},
      {"broken socket.lua",
       {{"socket.lua", "return {"}, {"pelluxlib.lua", "error('never run')"}},
       "Error parsing script file scripts.pak/socket.lua: [string \"socket.lua\"]:1:"},
      {"socket.lua without a table",
       {{"socket.lua", "return 42"}, {"pelluxlib.lua", m_pelluxLib}},
       "Cannot setup module export table for 'scripts.pak/socket.lua."},
      {"failing pelluxlib.lua",
       {{"socket.lua", m_socket}, {"pelluxlib.lua", "\n\nerror('bad library')"}},
       "Error parsing script file scripts.pak/pelluxlib.lua: [string \"pelluxlib.lua\"]:3: bad "
       "library."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveTree(m_install + "scripts.pak");
    OpenScripts(c.files);
    EXPECT_EQ(LuaCreateState(&m_package), nullptr);
    std::string log = NewLog();
    if (c.logged) {
      EXPECT_EQ(CountErrors(log), 1) << log;
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    } else {
      EXPECT_EQ(log, "");
    }
  }
}

TEST_F(LuaScriptsTest, LoadAndRequireScripts) {
  OpenScripts({{"values.lua", "return 1, 2"},
               {"tools.lua", "return { twice = function(x) return 2 * x end }"},
               {"empty.lua", "local unused = 1"},
               {"broken.lua", "return +"}});
  L = LuaCreateEngineState();
  ASSERT_NE(L, nullptr);

  EXPECT_TRUE(LoadLuaScript(L, &m_package, "values.lua"));
  EXPECT_EQ(lua_gettop(L), 2);
  lua_settop(L, 0);

  EXPECT_TRUE(RequireLuaScript(L, &m_package, "tools.lua"));
  EXPECT_EQ(lua_gettop(L), 0);
  ASSERT_TRUE(RunLuaCode(L, "assert(require('tools').twice(4) == 8)"));

  EXPECT_FALSE(LoadLuaScript(L, &m_package, "missing.lua"));
  EXPECT_FALSE(RequireLuaScript(L, &m_package, "missing.lua"));
  EXPECT_EQ(NewLog(), "");

  EXPECT_FALSE(RequireLuaScript(L, &m_package, "empty.lua"));
  EXPECT_NE(NewLog().find("ERROR: Cannot setup module export table for 'scripts.pak/empty.lua. ["),
            std::string::npos);
  EXPECT_FALSE(LoadLuaScript(L, &m_package, "broken.lua"));
  EXPECT_NE(NewLog().find("ERROR: Error parsing script file scripts.pak/broken.lua: [string "
                          "\"broken.lua\"]:1: unexpected symbol near '+'. ["),
            std::string::npos);
  EXPECT_EQ(lua_gettop(L), 0);
}

}  // namespace

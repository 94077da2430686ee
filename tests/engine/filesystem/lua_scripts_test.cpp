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

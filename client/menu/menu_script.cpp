// The menu's script class "corveline.MenuScreen", on top of the scene's: each
// area of the menu brings its functions as a table of its own.
#include <lua.hpp>
#include <vector>

#include "client/menu/menu_screen.h"
#include "engine/support/lua_host.h"

const char* MenuScreen::RegisterScriptClass(lua_State* luaState) {
  const char* base = Scene::RegisterScriptClass(luaState);
  static const std::vector<luaL_Reg> kMethods = [] {
    std::vector<luaL_Reg> methods;
    for (const luaL_Reg* block : {ArenaMenu::GetScriptMethods(), Inventory::GetScriptMethods()}) {
      for (const luaL_Reg* method = block; method->name; ++method) methods.push_back(*method);
    }
    methods.push_back({nullptr, nullptr});
    return methods;
  }();
  LuaRegisterClass(luaState, GetLuaClassName(), kMethods.data(), base);
  return GetLuaClassName();
}

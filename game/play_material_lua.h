// The script classes through which the rules read the play material:
// "corveline.Action" with "corveline.Card", "corveline.Item" and
// "corveline.Perk" on it, "corveline.Deck" and "corveline.PlayMaterialDB".
//
// The wrappers point at the records of the database in place and never
// change them; the database outlives every script state.
#pragma once

#include <lua.hpp>

// Registers the six classes in that order (a base before the classes on it).
void RegisterPlayMaterialLuaClasses(lua_State* luaState);

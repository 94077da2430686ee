// The key lookup of wrapped engine objects, written in C: every read of a
// card, an item or a deck field in the rules goes through it, and as a
// script function it was most of a duel's time.
//
// pelluxlib.lua makes it the global "ClassIndexFunction", which
// LuaRegisterClass (lua_host.h) puts as "__index" on every class registered
// after that. obj.key then answers:
//   - a function of that name in the class metatable or a metatable reached
//     through "__baseclass" (the nearest one);
//   - otherwise the second result of the first "__getter" up that chain
//     (the class's own first) whose first result is true; nil when none is.
// Class tables are complete once registered and a getter knows a key
// whatever the object, so each class keeps per key the method or the getter
// that answered. A class whose metatable has "__fixedvalues" set promises
// that a getter answers the same for the same object every time: each
// object of it keeps its methods and the answers that are not tables (a
// table is made anew per read, since a script may change the one it got).
// A wrapper keeps them in its user value, any other object in a weak table.
#pragma once

#include <lua.hpp>

// Pushes the lookup function, a new closure with its own caches.
void LuaPushClassIndexFunction(lua_State* luaState);

// Empties the caches of the lookup function at `index`, for a state whose
// classes were changed back (see RulesState): what they kept described the
// classes as they were.
void LuaClearClassIndexCaches(lua_State* luaState, int index);

// The memory of the engine's script states.
//
// Nearly all that Lua allocates is small (strings, tables, closures, the
// prototypes and vectors of a loaded chunk) and a state makes thousands of
// such blocks while it loads its scripts. Each state therefore has a pool of
// its own: blocks of up to kLuaPoolLargest bytes come out of 64 KB slabs in
// 16-byte size classes, and a freed block waits on its class's free list for
// the next block of that class. Lua says how big a block is when it frees or
// resizes it, so the blocks carry no header. Larger blocks are the C
// library's. The slabs go back when the state closes (the pool goes with the
// state's last block). A state and its pool are used by one thread at a time.
#pragma once

#include <cstddef>
#include <lua.hpp>

// Blocks up to this size come from the state's pool.
constexpr size_t kLuaPoolLargest = 512;

// lua_newstate over a pool of its own, with a panic function that logs the
// error; null when out of memory.
lua_State* LuaNewPooledState();

// Calling global script functions from engine code.
//
// A call names a global function and a signature text: the argument letters,
// then optionally ">" and either a decimal result count or result letters,
// such as "ddd>b", "wwdr>1" or "esf>sf". The values follow as variable
// arguments, inputs first, then one destination per result letter.
//
//   input   takes                          pushes
//   b       int                            boolean, true when non-zero
//   d       int                            number
//   f       double (floats are promoted)   number
//   s       const char*                    string (nil for a null pointer)
//   e       Entity*                        the entity's script object
//   w       LuaWrappable*                  a wrapper under its class name
//                                          (pass the base pointer: variable
//                                          arguments are not converted)
//   r       int stack index                a copy of that value; a negative
//                                          index counts from the top as it was
//                                          before the call
//   a       int count, const float*        count numbers
//   v       int count, const float*        one vector (LuaPushVector)
//
//   result  takes            stores
//   b       int*             1 unless nil or false
//   d       int*             the number truncated toward zero and saturated
//                            (0 when it is not a number)
//   f       float*           the number (0 when it is not one)
//   s       const char**     its text (numbers become strings in place; null
//                            otherwise), valid while the result is on the stack
//   e       void**           the object of a wrapper (null otherwise)
//   v       int count, float*  elements 1 to count of a table
//
// Unknown letters are logged and skipped. The results stay on the stack, the
// first one deepest. A script error is logged as "Error running Lua function
// '<name>' with <n> input arguments: <error>." and leaves the stack as it was.
#pragma once

#include <cstdarg>
#include <lua.hpp>

class Entity;

// Returns the number of results left on the stack, or -1 after an error.
int LuaCallFuncV(lua_State* luaState, const char* functionName, const char* signature,
                 va_list args);
// Pops the results after storing them. False after an error.
bool LuaCallFunc(lua_State* luaState, const char* functionName, const char* signature, ...);
// Leaves the results on the stack for the caller to read (string results in
// particular) and pop; returns their number or -1.
int LuaCallFuncKeepResults(lua_State* luaState, const char* functionName, const char* signature,
                           ...);

// Pushes the result of the script function "Vector" (count, components...):
// one table whose elements 1 to count are the components. Returns 1, or -1
// after an error (nothing pushed then).
int LuaPushVector(lua_State* luaState, int count, const float* values);
// A quaternion as scripts see it: the vector of its four components in the
// order x, y, z, w. Returns 1 or -1 like LuaPushVector.
int LuaPushQuaternion(lua_State* luaState, const float* xyzw);
// Elements 1 to count of the table at `index`, read without metamethods;
// elements that are not numbers, or a value that is not a table, give 0.
void LuaReadVector(lua_State* luaState, int index, int count, float* destination);

// How the letter "e" pushes an entity. The entity code installs it in each
// state where it registers its script classes; a state without one gets nil
// (with an error line) for every entity.
using LuaEntityPushFunction = void (*)(lua_State* luaState, Entity* entity);
void LuaSetEntityPushFunction(lua_State* luaState, LuaEntityPushFunction push);
// Pushes `entity` as the letter "e" does.
void LuaPushEntity(lua_State* luaState, Entity* entity);

// Script methods of "pellux.state_processes.input", on top of those every
// process inherits from "pellux.state_processes.trigger".
#include "engine/entity/input_process.h"
#include "engine/support/lua_call.h"
#include "engine/support/lua_host.h"

namespace {

const char kInputClass[] = "pellux.state_processes.input";

void PushPosition(lua_State* L, const Vector2& position) {
  const float components[2] = {position.x, position.y};
  if (LuaPushVector(L, 2, components) < 0) lua_pushnil(L);
}

// GetCursorState() -> last cursor position, cursor start position, entity
// start position (two-component vectors) and this frame's wheel value.
int InputGetCursorState(lua_State* L) {
  InputProcess* self = LuaCheckSelf<InputProcess>(L, kInputClass);
  PushPosition(L, self->GetLastCursorPos());
  PushPosition(L, self->GetCursorStartPos());
  PushPosition(L, self->GetEntityStartPos());
  lua_pushnumber(L, self->GetWheelValue());
  return 4;
}

const luaL_Reg kInputMethods[] = {
    {"GetCursorState", InputGetCursorState},
    {nullptr, nullptr},
};

}  // namespace

const luaL_Reg* InputProcess::GetScriptMethods() { return kInputMethods; }

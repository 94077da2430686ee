// Script methods of "pellux.entities.scroll_view".
#include "engine/entity/ui/scroll_view.h"
#include "engine/support/lua_call.h"
#include "engine/support/lua_host.h"

namespace {

int LuaGetOffsetPercentage(lua_State* luaState) {
  ScrollView* self = LuaCheckSelf<ScrollView>(luaState, "pellux.entities.scroll_view");
  Vector2 fraction = self->GetOffsetPercentage();
  const float values[2] = {fraction.x, fraction.y};
  return LuaPushVector(luaState, 2, values);
}

}  // namespace

const luaL_Reg* ScrollView::GetScriptMethods() {
  static const luaL_Reg kMethods[] = {{"GetOffsetPercentage", LuaGetOffsetPercentage},
                                      {nullptr, nullptr}};
  return kMethods;
}

// The inventory's functions of the script class "corveline.MenuScreen".
#include <lua.hpp>

#include "client/menu/inventory.h"
#include "client/menu/menu_screen.h"
#include "engine/entity/entity.h"
#include "engine/support/lua_host.h"

namespace {

// StartDraggingItem(self, entity): an Armory cell starts a drag.
int StartDraggingItem(lua_State* L) {
  MenuScreen* self = LuaCheckSelf<MenuScreen>(L, "corveline.MenuScreen");
  Entity* entity = LuaCheckObject<Entity>(L, lua_gettop(L), nullptr);
  self->GetInventory().StartDragging(entity);
  return 0;
}

const luaL_Reg kMethods[] = {
    {"StartDraggingItem", StartDraggingItem},
    {nullptr, nullptr},
};

}  // namespace

const luaL_Reg* Inventory::GetScriptMethods() { return kMethods; }

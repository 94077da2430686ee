// The script class "pellux.entities.sprite", on "pellux.entities.entity".
//
// Every method takes the sprite as its first argument and raises "self is
// NULL" without one. Methods that can fail return whether they worked.
#include "engine/filesystem/package.h"
#include "engine/render/sprite.h"
#include "engine/support/lua_host.h"

namespace {

const char kSpriteClass[] = "pellux.entities.sprite";

Sprite* CheckSprite(lua_State* L) { return LuaCheckSelf<Sprite>(L, kSpriteClass); }

int GetAtlasName(lua_State* L) {
  Sprite* self = CheckSprite(L);
  const Atlas* atlas = self->GetVisual().atlas;
  lua_pushstring(L, atlas ? atlas->GetName().c_str() : "");
  return 1;
}

// (atlas), (atlas, base slot) or (pack, atlas, base slot); always slot 0.
int SetVisual(lua_State* L) {
  Sprite* self = CheckSprite(L);
  int arguments = lua_gettop(L) - 1;
  const char* packName = nullptr;
  const char* atlasName = nullptr;
  const char* baseSlot = nullptr;
  if (arguments == 1) {
    atlasName = luaL_checkstring(L, 2);
  } else if (arguments == 2) {
    atlasName = luaL_checkstring(L, 2);
    baseSlot = luaL_checkstring(L, 3);
  } else if (arguments == 3) {
    packName = luaL_checkstring(L, 2);
    atlasName = luaL_checkstring(L, 3);
    baseSlot = luaL_checkstring(L, 4);
  } else {
    LuaRaiseError(L, "Wrong number of arguments passed to Sprite:SetVisual()");
  }
  if (baseSlot && !*baseSlot) baseSlot = nullptr;
  // Lua errors unwind as exceptions, so the package closes on every way out.
  Package package;
  Package* source = nullptr;
  if (packName && *packName) {
    if (!package.Open(packName)) {
      lua_pushfstring(L, "Cannot open package '%s' in Sprite:SetVisual()", packName);
      LuaRaiseError(L, lua_tostring(L, -1));
    }
    source = &package;
  }
  lua_pushboolean(L, self->SetVisual(source, atlasName, baseSlot, 0));
  return 1;
}

int GetSlot(lua_State* L) {
  lua_pushinteger(L, CheckSprite(L)->GetSlot());
  return 1;
}

int SetSlot(lua_State* L) {
  Sprite* self = CheckSprite(L);
  lua_pushboolean(L, self->ChangeSlot(static_cast<unsigned>(LuaCheckInt(L, 2))));
  return 1;
}

int SetBaseSlot(lua_State* L) {
  Sprite* self = CheckSprite(L);
  lua_pushboolean(L, self->SetBaseSlot(luaL_checkstring(L, 2)));
  return 1;
}

int SetAlphaHitTest(lua_State* L) {
  Sprite* self = CheckSprite(L);
  self->SetFlag(Sprite::Flag_AlphaHitTest, lua_toboolean(L, 2) != 0);
  return 0;
}

// The pivot flags take effect through a new selection of the current slot.
int SetUseAtlasPivot(lua_State* L) {
  Sprite* self = CheckSprite(L);
  self->SetFlag(Sprite::Flag_UseAtlasPivot, lua_toboolean(L, 2) != 0);
  self->ChangeSlot(static_cast<unsigned>(self->GetSlot()));
  return 0;
}

int SetCenterPivot(lua_State* L) {
  Sprite* self = CheckSprite(L);
  self->SetFlag(Sprite::Flag_CenterPivot, lua_toboolean(L, 2) != 0);
  self->ChangeSlot(static_cast<unsigned>(self->GetSlot()));
  return 0;
}

const luaL_Reg kSpriteMethods[] = {
    {"GetAtlasName", GetAtlasName},
    {"SetVisual", SetVisual},
    {"GetSlot", GetSlot},
    {"SetSlot", SetSlot},
    {"SetBaseSlot", SetBaseSlot},
    {"SetAlphaHitTest", SetAlphaHitTest},
    {"SetUseAtlasPivot", SetUseAtlasPivot},
    {"SetCenterPivot", SetCenterPivot},
    {nullptr, nullptr},
};

}  // namespace

const luaL_Reg* Sprite::GetScriptMethods() { return kSpriteMethods; }

// The script class "pellux.Scene": what a scene's scripts (and the scripts of
// its entities and processes) may ask of their scene through "g_scene".
//
// Every function except Log, WorldToLogicalPos and Get2DLogicalSpace takes the
// scene as its first argument and raises "self is NULL" without it. A layer
// argument is a 1-based layer number or a layer name; a number past the
// layers only logs a warning and names no layer. Texts and numbers are checked
// with the Lua library's checks (numbers pass as texts).
//
// The functions run on the thread that runs the calling script: the loading
// thread while the scene script and the descriptions are read, the main
// thread afterwards.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/entity/entity.h"
#include "engine/filesystem/lua_scripts.h"
#include "engine/filesystem/package.h"
#include "engine/platform/log.h"
#include "engine/render/scene.h"
#include "engine/render/scene_host.h"
#include "engine/support/lua_call.h"
#include "engine/support/lua_host.h"

namespace {

const char kSceneClass[] = "pellux.Scene";
const char kEntityClass[] = "pellux.entities.entity";

Scene* Self(lua_State* L) { return LuaCheckSelf<Scene>(L, kSceneClass); }

void PushEntityOrNil(lua_State* L, Entity* entity) {
  if (entity) {
    entity->PushToLua(L);
  } else {
    lua_pushnil(L);
  }
}

// Always pushes exactly one value: nil when the script's Vector failed.
void PushVectorOrNil(lua_State* L, int count, const float* components) {
  if (LuaPushVector(L, count, components) < 0) lua_pushnil(L);
}

// A 1-based layer number as a zero-based index; wide enough for every int.
int64_t LayerIndexArgument(lua_State* L, int arg) {
  return static_cast<int64_t>(LuaToInt(L, arg)) - 1;
}

int ClampToInt(int64_t value) {
  if (value < INT32_MIN) return INT32_MIN;
  if (value > INT32_MAX) return INT32_MAX;
  return static_cast<int>(value);
}

// The layer named by argument `arg` (a number or a name), or null. An index
// out of range logs `rangeWarning` (a format with one %d) with the index.
Scene::Layer* CheckLayer(lua_State* L, Scene* scene, int arg, const char* rangeWarning) {
  int type = lua_type(L, arg);
  if (type == LUA_TNUMBER) {
    int64_t index = LayerIndexArgument(L, arg);
    if (index < 0 || index >= static_cast<int64_t>(scene->GetLayerCount())) {
      PLOG_WARNING(rangeWarning, ClampToInt(index));
      return nullptr;
    }
    return scene->GetLayer(static_cast<unsigned int>(index));
  }
  if (type == LUA_TSTRING) return scene->FindLayer(lua_tostring(L, arg));
  LuaRaiseError(L, "expected first argument to be layer index or layer name.");
}

const char kFindEntityRange[] = "Layer index %d out of range in Lua Scene:FindEntity().";
const char kFindEntitiesRange[] = "Layer index %d out of range in Lua Scene:FindEntities().";

// The root of the layer named by argument 2, or null.
Entity* CheckLayerRoot(lua_State* L, Scene* scene, const char* rangeWarning) {
  Scene::Layer* layer = CheckLayer(L, scene, 2, rangeWarning);
  return layer ? layer->root : nullptr;
}

// The layer-flag functions take a number only. `function` names the caller in
// the warning about a number past the layers.
Scene::Layer* CheckFlagLayer(lua_State* L, Scene* scene, const char* function) {
  int64_t index = static_cast<int64_t>(LuaCheckInt(L, 2)) - 1;
  if (index < 0 || index >= static_cast<int64_t>(scene->GetLayerCount())) {
    PLOG_WARNING("Layer index %d out of range in Lua Scene:%s().", ClampToInt(index), function);
    return nullptr;
  }
  return scene->GetLayer(static_cast<unsigned int>(index));
}

// ---- The functions, in the order of the method table ---------------------------

int Log(lua_State* L) {
  PLog("[LUA] %s", luaL_checkstring(L, 1));
  return 0;
}

int FindEntity(lua_State* L) {
  Scene* scene = Self(L);
  Entity* root = CheckLayerRoot(L, scene, kFindEntityRange);
  const char* path = luaL_checkstring(L, 3);
  PushEntityOrNil(L, root ? root->FindChild(path) : nullptr);
  return 1;
}

// Nil without a layer, like FindEntity.
int FindEntities(lua_State* L) {
  Scene* scene = Self(L);
  Entity* root = CheckLayerRoot(L, scene, kFindEntitiesRange);
  if (!root) {
    lua_pushnil(L);
    return 1;
  }
  const std::vector<Entity*>& children = root->GetChildren();
  lua_createtable(L, static_cast<int>(children.size()), 0);
  for (size_t i = 0; i < children.size(); ++i) {
    children[i]->PushToLua(L);
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  return 1;
}

int GetRootEntity(lua_State* L) {
  Scene* scene = Self(L);
  PushEntityOrNil(L, CheckLayerRoot(L, scene, kFindEntityRange));
  return 1;
}

// (entity [, state mask [, button]]): the cursor as a table of id, pos,
// prevPos and state.
int FindCursorForEntity(lua_State* L) {
  Scene* scene = Self(L);
  int count = lua_gettop(L);
  if (count < 2 || count > 4) {
    lua_pushnil(L);
    return 1;
  }
  Entity* entity = LuaCheckObject<Entity>(L, 2, kEntityClass);
  uint32_t mask = count >= 3 ? static_cast<uint32_t>(luaL_checkunsigned(L, 3)) : 2u;
  int button = count >= 4 ? LuaCheckInt(L, 4) : 0;
  const AppCursor* cursor = scene->FindCursorForEntity(entity, mask, button);
  if (!cursor) {
    lua_pushnil(L);
    return 1;
  }
  // A copy: the script's Vector may run anything.
  AppCursor found = *cursor;
  lua_createtable(L, 0, 4);
  lua_pushnumber(L, static_cast<lua_Number>(found.id));
  lua_setfield(L, -2, "id");
  const float pos[2] = {found.x, found.y};
  PushVectorOrNil(L, 2, pos);
  lua_setfield(L, -2, "pos");
  const float previous[2] = {found.previousX, found.previousY};
  PushVectorOrNil(L, 2, previous);
  lua_setfield(L, -2, "prevPos");
  lua_pushnumber(L, static_cast<lua_Number>(found.state));
  lua_setfield(L, -2, "state");
  return 1;
}

// (target, name [, arguments [, sender]]).
int PostMessage(lua_State* L) {
  Scene* scene = Self(L);
  int count = lua_gettop(L) - 1;
  if (count < 2 || count > 4) {
    PLOG_WARNING("Invalid number of arguments for PostMessage");
    return 0;
  }
  const char* target = luaL_checkstring(L, 2);
  const char* name = luaL_checkstring(L, 3);
  const char* arguments = count >= 3 ? luaL_checkstring(L, 4) : "";
  const char* sender = count >= 4 ? luaL_checkstring(L, 5) : "script";
  scene->EnqueueMessage(target, name, arguments, sender);
  return 0;
}

int GetName(lua_State* L) {
  lua_pushstring(L, Self(L)->GetName().c_str());
  return 1;
}

// (layer, class name, entity name): the new last child of the layer root, or
// nil without a layer (nothing is created then) or for a class that cannot
// be created.
int AddEntity(lua_State* L) {
  Scene* scene = Self(L);
  Entity* root = CheckLayerRoot(L, scene, kFindEntityRange);
  const char* className = luaL_checkstring(L, 3);
  const char* name = luaL_checkstring(L, 4);
  Entity* entity = root ? Entity::CreateSubclass(className, scene) : nullptr;
  if (entity) {
    entity->SetName(name);
    root->AddChild(entity);
  }
  PushEntityOrNil(L, entity);
  return 1;
}

// ([package name,] file name): runs the file in the calling script state,
// from the named package (opened for this call) or the scene's.
int IncludeScript(lua_State* L) {
  Scene* scene = Self(L);
  int top = lua_gettop(L);
  const char* fileName = luaL_checkstring(L, top);
  std::unique_ptr<Package> ownPackage;
  Package* package = scene->GetPackage();
  if (top - 1 == 2) {
    const char* packageName = luaL_checkstring(L, 2);
    ownPackage = std::make_unique<Package>();
    if (!ownPackage->Open(packageName)) {
      PLOG_ERROR("Cannot open package '%s' in IncludeScript()", packageName);
      ownPackage.reset();
      LuaRaiseError(L, "cannot open package in IncludeScript()");
    }
    package = ownPackage.get();
  }
  bool loaded = package && LoadLuaScript(L, package, fileName);
  // The script's results are of no use here.
  lua_settop(L, top);
  if (!loaded) {
    PLOG_ERROR("Cannot load script '%s/%s' in IncludeScript().",
               package ? package->GetName().c_str() : "", fileName);
    ownPackage.reset();
    LuaRaiseError(L, "cannot open script file in IncludeScript()");
  }
  return 0;
}

int GetValue(lua_State* L) {
  Self(L);
  const char* key = luaL_checkstring(L, 2);
  std::string value;
  if (SceneHost::Get()->GetScriptValue(key, &value)) {
    lua_pushlstring(L, value.data(), value.size());
  } else {
    lua_pushnil(L);
  }
  return 1;
}

int SetValue(lua_State* L) {
  Self(L);
  const char* key = luaL_checkstring(L, 2);
  const char* value = luaL_checkstring(L, 3);
  SceneHost::Get()->SetScriptValue(key, value);
  return 0;
}

int RemoveValue(lua_State* L) {
  Self(L);
  SceneHost::Get()->RemoveScriptValue(luaL_checkstring(L, 2));
  return 0;
}

int GetDeltaTime(lua_State* L) {
  lua_pushnumber(L, Self(L)->GetDeltaTime());
  return 1;
}

// (a, b): an integer in [min(a, b), max(a, b)), or a when they are equal.
int GenFXRand(lua_State* L) {
  Scene* scene = Self(L);
  int a = LuaCheckInt(L, 2);
  int b = LuaCheckInt(L, 3);
  lua_pushinteger(L, scene->GetEffectsRandom().Range(a, b));
  return 1;
}

// Without a layer: nil.
int GetLayerFlags(lua_State* L) {
  Scene* scene = Self(L);
  Scene::Layer* layer = CheckFlagLayer(L, scene, "GetLayerFlags");
  if (layer) {
    lua_pushinteger(L, static_cast<lua_Integer>(layer->flags));
  } else {
    lua_pushnil(L);
  }
  return 1;
}

// The mask wraps into 32 bits like any unsigned conversion (-1 is every bit).
uint32_t CheckMask(lua_State* L) { return static_cast<uint32_t>(luaL_checkunsigned(L, 3)); }

int SetLayerFlags(lua_State* L) {
  Scene* scene = Self(L);
  Scene::Layer* layer = CheckFlagLayer(L, scene, "SetLayerFlags");
  uint32_t mask = CheckMask(L);
  if (layer) layer->flags |= mask;
  return 0;
}

// Without a layer: false.
int CheckLayerFlags(lua_State* L) {
  Scene* scene = Self(L);
  Scene::Layer* layer = CheckFlagLayer(L, scene, "CheckLayerFlags");
  uint32_t mask = CheckMask(L);
  lua_pushboolean(L, layer && (layer->flags & mask) != 0);
  return 1;
}

int ClearLayerFlags(lua_State* L) {
  Scene* scene = Self(L);
  Scene::Layer* layer = CheckFlagLayer(L, scene, "ClearLayerFlags");
  uint32_t mask = CheckMask(L);
  if (layer) layer->flags &= ~mask;
  return 0;
}

// (vector): its x and y in the application's logical 2D space. The vector is
// the last argument, so the scene may be given or not.
int WorldToLogicalPos(lua_State* L) {
  int top = lua_gettop(L);
  if (top < 1) return luaL_argerror(L, 1, "vector expected");
  float world[2];
  LuaReadVector(L, top, 2, world);
  LogicalSpace2D space = SceneHost::Get()->Get2DLogicalSpace();
  const float logical[2] = {(world[0] - space.xOffset) / space.scale,
                            (world[1] - space.yOffset) / space.scale};
  PushVectorOrNil(L, 2, logical);
  return 1;
}

int Get2DLogicalSpace(lua_State* L) {
  LogicalSpace2D space = SceneHost::Get()->Get2DLogicalSpace();
  const float components[3] = {space.xOffset, space.yOffset, space.scale};
  PushVectorOrNil(L, 3, components);
  return 1;
}

// The methods of "pellux.Scene".
const luaL_Reg kMethods[] = {
    {"Log", Log},
    {"FindEntity", FindEntity},
    {"FindEntities", FindEntities},
    {"GetRootEntity", GetRootEntity},
    {"FindCursorForEntity", FindCursorForEntity},
    {"PostMessage", PostMessage},
    {"GetName", GetName},
    {"AddEntity", AddEntity},
    {"IncludeScript", IncludeScript},
    {"GetValue", GetValue},
    {"SetValue", SetValue},
    {"RemoveValue", RemoveValue},
    {"GetDeltaTime", GetDeltaTime},
    {"GenFXRand", GenFXRand},
    {"GetLayerFlags", GetLayerFlags},
    {"SetLayerFlags", SetLayerFlags},
    {"CheckLayerFlags", CheckLayerFlags},
    {"ClearLayerFlags", ClearLayerFlags},
    {"WorldToLogicalPos", WorldToLogicalPos},
    {"Get2DLogicalSpace", Get2DLogicalSpace},
    {nullptr, nullptr},
};

}  // namespace

const luaL_Reg* Scene::GetScriptMethods() { return kMethods; }

const char* Scene::RegisterScriptClass(lua_State* luaState) {
  LuaRegisterClass(luaState, kSceneClass, GetScriptMethods(), nullptr);
  return kSceneClass;
}

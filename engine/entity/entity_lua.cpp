// The script classes common to every entity, state and process:
// "pellux.entities.entity" (inherited by every entity class),
// "pellux.EntityState" and "pellux.state_processes.state_process".
//
// Every method takes its object as the first argument and raises "self is
// NULL" without one. Vectors travel as the script's Vector tables (elements 1
// to n); quaternions as four-component vectors x, y, z, w.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/entity/animation_channel.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/scene_services.h"
#include "engine/entity/state_process.h"
#include "engine/platform/log.h"
#include "engine/platform/text.h"
#include "engine/support/lua_call.h"
#include "engine/support/lua_host.h"

namespace {

// Exposes native entities, states and state processes to Lua through thin C functions that check
// self, call the native object and push the result. Objects go out through helpers that turn a
// null pointer into nil, so a script can walk from an entity to its current state, on to that
// state's processes and back to the owner. Property reads and writes pass through getter and
// setter functions that also report whether they knew the key. A luaL_Reg table closes each
// section; registration takes the entity and process tables from GetScriptMethods and is handed
// the state table directly.
const char kEntityClass[] = "pellux.entities.entity";
const char kStateClass[] = "pellux.EntityState";
const char kProcessClass[] = "pellux.state_processes.state_process";

// ---- Conversions ------------------------------------------------------------------

// Always pushes exactly one value: nil when the script's Vector failed.
void PushVector3(lua_State* L, const Vector3& v) {
  const float components[3] = {v.x, v.y, v.z};
  if (LuaPushVector(L, 3, components) < 0) lua_pushnil(L);
}

// The component order must match the "rot" branch of EntitySetter, or a rotation read by a script
// and written back would change. A failed push becomes nil here too, so callers can return 1
// without checking.
void PushQuaternion(lua_State* L, const Quaternion& q) {
  const float components[4] = {q.x, q.y, q.z, q.w};
  if (LuaPushQuaternion(L, components) < 0) lua_pushnil(L);
}

Vector3 ReadVector3(lua_State* L, int index) {
  // The array starts without values, so the count passed to LuaReadVector must equal its size.
  float c[3];
  LuaReadVector(L, index, 3, c);
  return {c[0], c[1], c[2]};
}

// A script number as a float, saturated: out of the float range the plain
// conversion is undefined.
float CheckFloat(lua_State* L, int index) {
  // Raises a Lua error for anything that is not a number or a string convertible to one.
  double number = luaL_checknumber(L, index);
  // For example, 1e39 lies above FLT_MAX (about 3.4e38) and becomes infinity. NaN fails both
  // comparisons and goes through the cast as NaN.
  if (number > FLT_MAX) return INFINITY;
  if (number < -FLT_MAX) return -INFINITY;
  return static_cast<float>(number);
}

// Pushes exactly one value even for null, which lets callers such as EntityFindChild return 1
// whether or not anything was found.
void PushEntity(lua_State* L, Entity* entity) {
  if (entity) {
    entity->PushToLua(L);
  } else {
    lua_pushnil(L);
  }
}

void PushState(lua_State* L, EntityState* state) {
  if (state) {
    state->PushToLua(L);
  } else {
    lua_pushnil(L);
  }
}

void PushProcess(lua_State* L, StateProcess* process) {
  if (process) {
    process->Push(L);
  } else {
    lua_pushnil(L);
  }
}

// The scene as its own wrapped object, under the class it names.
void PushScene(lua_State* L, SceneServices* scene) {
  if (scene) {
    scene->PushToLua(L);
  } else {
    lua_pushnil(L);
  }
}

// ---- Entities ----------------------------------------------------------------------

Entity* SelfEntity(lua_State* L) { return LuaCheckSelf<Entity>(L, kEntityClass); }

// Pushes the property `key` and returns true, or pushes nothing.
bool PushEntityProperty(lua_State* L, Entity* self, const char* key) {
  // Keys answered here but absent from EntitySetter are read-only: name, fullName, className,
  // worldPos, pivot, parent, children, state and scene. A new branch must push exactly one value,
  // because EntityGetter places its flag relative to it.
  if (strcmp(key, "name") == 0) {
    lua_pushstring(L, self->GetName().c_str());
  } else if (strcmp(key, "fullName") == 0) {
    lua_pushstring(L, self->GetFullName().c_str());
  } else if (strcmp(key, "className") == 0) {
    lua_pushstring(L, self->GetClassName());
  } else if (strcmp(key, "pos") == 0) {
    PushVector3(L, self->GetPosition());
  } else if (strcmp(key, "worldPos") == 0) {
    PushVector3(L, self->GetWorldPos());
  } else if (strcmp(key, "rot") == 0) {
    PushQuaternion(L, self->GetRotation());
  } else if (strcmp(key, "rot2d") == 0) {
    lua_pushnumber(L, self->GetRotation2D());
  } else if (strcmp(key, "scale") == 0) {
    PushVector3(L, self->GetScale());
  } else if (strcmp(key, "pivot") == 0) {
    PushVector3(L, self->GetPivot());
  } else if (strcmp(key, "visible") == 0) {
    lua_pushboolean(L, self->IsVisible());
  } else if (strcmp(key, "renderOnTop") == 0) {
    lua_pushboolean(L, self->GetRenderOnTop());
  } else if (strcmp(key, "parent") == 0) {
    PushEntity(L, self->GetParent());
  } else if (strcmp(key, "children") == 0) {
    // By name; of children with equal names the last one stays.
    lua_newtable(L);
    // With two children named "lamp", the table holds just the later one; GetChildArray keeps
    // both. lua_setfield pops the child, so the table is back on top for the next round.
    for (Entity* child : self->GetChildren()) {
      child->PushToLua(L);
      lua_setfield(L, -2, child->GetName().c_str());
    }
  } else if (strcmp(key, "state") == 0) {
    PushState(L, self->GetCurrentState());
  } else if (strcmp(key, "scene") == 0) {
    PushScene(L, self->GetScene());
  } else {
    return false;
  }
  return true;
}

// Returns two values, a "known key" flag and the property. The flag lets the caller tell a known
// property that is nil, such as the parent of a root entity, from an unknown key.
int EntityGetter(lua_State* L) {
  Entity* self = SelfEntity(L);
  // The type is tested first because lua_tostring would also accept a number and convert it in
  // place on the stack.
  const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
  if (key && PushEntityProperty(L, self, key)) {
    // The property is already on the stack, so the flag is pushed above it and then moved below:
    // value, true becomes true, value.
    lua_pushboolean(L, 1);
    lua_insert(L, -2);
  } else {
    lua_pushboolean(L, 0);
    lua_pushnil(L);
  }
  return 2;
}

// The new value is at index 3, after self and the key. The only result is a flag telling whether
// the key was handled.
int EntitySetter(lua_State* L) {
  Entity* self = SelfEntity(L);
  const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "";
  if (strcmp(key, "pos") == 0) {
    self->SetPosition(ReadVector3(L, 3));
  } else if (strcmp(key, "rot") == 0) {
    float c[4];
    LuaReadVector(L, 3, 4, c);
    Quaternion rotation;
    rotation.x = c[0];
    rotation.y = c[1];
    rotation.z = c[2];
    rotation.w = c[3];
    self->SetRotation(rotation);
  } else if (strcmp(key, "rot2d") == 0) {
    self->SetRotation2D(CheckFloat(L, 3));
  } else if (strcmp(key, "scale") == 0) {
    self->SetScale(ReadVector3(L, 3));
  } else if (strcmp(key, "visible") == 0) {
    // Lua truth applies, with no type check: nil and false hide the entity, while 0 and "" show
    // it.
    self->SetVisible(lua_toboolean(L, 3));
  } else if (strcmp(key, "renderOnTop") == 0) {
    self->SetRenderOnTop(lua_toboolean(L, 3));
  } else {
    // Keys that match no branch end here, including read-only ones such as "worldPos"; the entity
    // has not been touched.
    lua_pushboolean(L, 0);
    return 1;
  }
  lua_pushboolean(L, 1);
  return 1;
}

int EntityGetName(lua_State* L) {
  lua_pushstring(L, SelfEntity(L)->GetName().c_str());
  return 1;
}

int EntitySetName(lua_State* L) {
  Entity* self = SelfEntity(L);
  // luaL_checkstring raises an error before SetName runs, so a bad argument leaves the old name in
  // place. Numbers are accepted and converted to text.
  self->SetName(luaL_checkstring(L, 2));
  return 0;
}

int EntityGetFullName(lua_State* L) {
  lua_pushstring(L, SelfEntity(L)->GetFullName().c_str());
  return 1;
}

int EntityGetClassName(lua_State* L) {
  lua_pushstring(L, SelfEntity(L)->GetClassName());
  return 1;
}

int EntityGetPos(lua_State* L) {
  PushVector3(L, SelfEntity(L)->GetPosition());
  return 1;
}

int EntitySetPos(lua_State* L) {
  Entity* self = SelfEntity(L);
  self->SetPosition(ReadVector3(L, 2));
  return 0;
}

int EntityGetWorldPos(lua_State* L) {
  PushVector3(L, SelfEntity(L)->GetWorldPos());
  return 1;
}

int EntitySetWorldPos(lua_State* L) {
  Entity* self = SelfEntity(L);
  // A missing third argument reads as false, unlike in SetParent, where leaving out the flag is an
  // error.
  self->SetWorldPos(ReadVector3(L, 2), lua_toboolean(L, 3));
  return 0;
}

int EntityGetLogicalWorldPos(lua_State* L) {
  Entity* self = SelfEntity(L);
  // The offset is optional, and an explicit nil counts as left out.
  Vector3 offset = lua_isnoneornil(L, 2) ? Vector3{} : ReadVector3(L, 2);
  PushVector3(L, self->GetLogicalWorldPos(offset));
  return 1;
}

int EntityFromLogicalWorldPos(lua_State* L) {
  Entity* self = SelfEntity(L);
  PushVector3(L, self->FromLogicalWorldPos(ReadVector3(L, 2)));
  return 1;
}

int EntityGetCurrentState(lua_State* L) {
  PushState(L, SelfEntity(L)->GetCurrentState());
  return 1;
}

int EntityFindState(lua_State* L) {
  Entity* self = SelfEntity(L);
  PushState(L, self->FindState(luaL_checkstring(L, 2)));
  return 1;
}

int EntityEnterState(lua_State* L) {
  Entity* self = SelfEntity(L);
  // EntityState::Update passes the same true for its own transitions; EnterStateSafe differs only
  // in passing false. The result is dropped, so the script is not told when the switch fails.
  self->EnterState(luaL_checkstring(L, 2), true);
  return 0;
}

int EntityEnterStateSafe(lua_State* L) {
  Entity* self = SelfEntity(L);
  self->EnterState(luaL_checkstring(L, 2), false);
  return 0;
}

int EntityReadChannel(lua_State* L) {
  Entity* self = SelfEntity(L);
  AnimationChannel channel = self->FindChannel(luaL_checkstring(L, 2));
  // An unknown channel reads as nil without a log entry, so scripts can probe for one;
  // WriteChannel logs an error instead.
  if (channel.IsValid()) {
    channel.PushToLua(L, channel.value);
  } else {
    lua_pushnil(L);
  }
  return 1;
}

int EntityWriteChannel(lua_State* L) {
  Entity* self = SelfEntity(L);
  const char* name = luaL_checkstring(L, 2);
  AnimationChannel channel = self->FindChannel(name);
  if (!channel.IsValid()) {
    PLOG_ERROR("Cannot set channel '%s' on entity '%s' from Lua: channel not found.", name,
               self->GetFullName().c_str());
    return 0;
  }
  // The value's type depends on the channel, so it travels as raw bytes in an aligned buffer large
  // enough for one channel value. Zeroing it means that bytes ReadFromLua does not fill reach Set
  // as zero.
  alignas(16) uint8_t value[kChannelValueSize] = {};
  channel.ReadFromLua(L, 3, value);
  // Through the handle, so that rotation2d rebuilds the rotation.
  channel.Set(value);
  return 0;
}

int EntityPointToLocal(lua_State* L) {
  Entity* self = SelfEntity(L);
  Vector3 point = ReadVector3(L, 2);
  // Local means the parent's space, not the entity's own. With an unrotated, unscaled parent at
  // (10, 0, 0), the world point (12, 3, 0) becomes (2, 3, 0). Without a parent the point is
  // returned unchanged.
  if (Entity* parent = self->GetParent()) {
    point = parent->GetWorldMatrix(false).Inverse().TransformPoint(point);
  }
  PushVector3(L, point);
  return 1;
}

int EntityPointToWorld(lua_State* L) {
  Entity* self = SelfEntity(L);
  Vector3 point = ReadVector3(L, 2);
  // The inverse of PointToLocal: under the same parent, (2, 3, 0) becomes (12, 3, 0). Both must
  // pass the same flag to GetWorldMatrix to stay inverses.
  if (Entity* parent = self->GetParent())
    point = parent->GetWorldMatrix(false).TransformPoint(point);
  PushVector3(L, point);
  return 1;
}

int EntityGetParent(lua_State* L) {
  PushEntity(L, SelfEntity(L)->GetParent());
  return 1;
}

int EntityGetChildArray(lua_State* L) {
  Entity* self = SelfEntity(L);
  // This is a reference to the entity's own list, so nothing inside the loop may add or remove
  // children.
  const std::vector<Entity*>& children = self->GetChildren();
  lua_createtable(L, static_cast<int>(children.size()), 0);
  for (size_t i = 0; i < children.size(); ++i) {
    children[i]->PushToLua(L);
    // Lua arrays start at 1, so child 0 is stored at index 1. The call also pops the child.
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  return 1;
}

int EntitySetParent(lua_State* L) {
  Entity* self = SelfEntity(L);
  // Both arguments by position and both required: a call that leaves out the
  // flag is an error rather than a move below some other argument.
  luaL_checkany(L, 2);
  // luaL_checkany only demands that the argument is present: an explicit nil passes and then reads
  // as false.
  luaL_checkany(L, 3);
  Entity* parent = LuaCheckObject<Entity>(L, 2, kEntityClass);
  // Entity::SetParent refuses a parent inside the entity's own subtree.
  self->SetParent(parent, lua_toboolean(L, 3));
  return 0;
}

int EntityFindChild(lua_State* L) {
  Entity* self = SelfEntity(L);
  PushEntity(L, self->FindChild(luaL_checkstring(L, 2)));
  return 1;
}

int EntityIgnoreCursorEvents(lua_State* L) {
  Entity* self = SelfEntity(L);
  // Called without a flag, this turns ignoring off, since an absent argument reads as false.
  self->SetIgnoreCursorEvents(lua_toboolean(L, 2));
  return 0;
}

int EntityToString(lua_State* L) {
  Entity* self = SelfEntity(L);
  char text[128];
  // The pointer tells apart entities that share a full name and class.
  FormatText(text, sizeof(text), "pellux entity '%s' of class '%s', ptr %p",
             self->GetFullName().c_str(), self->GetClassName(), static_cast<void*>(self));
  lua_pushstring(L, text);
  return 1;
}

// Scripts call these functions by the names given here, so renaming an entry breaks them. The null
// pair must stay last, as it marks the end of the table.
const luaL_Reg kEntityMethods[] = {
    {"__getter", EntityGetter},
    {"__setter", EntitySetter},
    {"GetName", EntityGetName},
    {"SetName", EntitySetName},
    {"GetFullName", EntityGetFullName},
    {"GetClassName", EntityGetClassName},
    {"GetPos", EntityGetPos},
    {"SetPos", EntitySetPos},
    {"GetWorldPos", EntityGetWorldPos},
    {"SetWorldPos", EntitySetWorldPos},
    {"GetLogicalWorldPos", EntityGetLogicalWorldPos},
    {"FromLogicalWorldPos", EntityFromLogicalWorldPos},
    {"GetCurrentState", EntityGetCurrentState},
    {"FindState", EntityFindState},
    {"EnterState", EntityEnterState},
    {"EnterStateSafe", EntityEnterStateSafe},
    {"ReadChannel", EntityReadChannel},
    {"WriteChannel", EntityWriteChannel},
    {"PointToLocal", EntityPointToLocal},
    {"PointToWorld", EntityPointToWorld},
    {"GetParent", EntityGetParent},
    {"GetChildArray", EntityGetChildArray},
    {"SetParent", EntitySetParent},
    {"FindChild", EntityFindChild},
    {"IgnoreCursorEvents", EntityIgnoreCursorEvents},
    {"__tostring", EntityToString},
    {nullptr, nullptr},
};

// ---- States --------------------------------------------------------------------------

EntityState* SelfState(lua_State* L) { return LuaCheckSelf<EntityState>(L, kStateClass); }

// Follows the two-value contract of EntityGetter, but pushes the flag first, so nothing has to be
// reordered.
int StateGetter(lua_State* L) {
  EntityState* self = SelfState(L);
  const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "";
  if (strcmp(key, "name") == 0) {
    lua_pushboolean(L, 1);
    lua_pushstring(L, self->GetName().c_str());
  } else if (strcmp(key, "fullName") == 0) {
    lua_pushboolean(L, 1);
    lua_pushstring(L, self->GetFullName().c_str());
  } else {
    lua_pushboolean(L, 0);
    lua_pushnil(L);
  }
  return 2;
}

int StateGetName(lua_State* L) {
  lua_pushstring(L, SelfState(L)->GetName().c_str());
  return 1;
}

int StateGetFullName(lua_State* L) {
  lua_pushstring(L, SelfState(L)->GetFullName().c_str());
  return 1;
}

int StateGetEntity(lua_State* L) {
  PushEntity(L, SelfState(L)->GetOwner());
  return 1;
}

int StateGetProcesses(lua_State* L) {
  EntityState* self = SelfState(L);
  // The script's array keeps the order in which the state starts, updates and stops its processes.
  const std::vector<StateProcess*>& processes = self->GetProcesses();
  lua_createtable(L, static_cast<int>(processes.size()), 0);
  for (size_t i = 0; i < processes.size(); ++i) {
    processes[i]->Push(L);
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  return 1;
}

int StateFindProcess(lua_State* L) {
  EntityState* self = SelfState(L);
  // Of processes with equal names the first is found. An input process loaded without a name takes
  // its type word, so "tap" can find one.
  PushProcess(L, self->FindProcess(luaL_checkstring(L, 2)));
  return 1;
}

int StateGetCurrentProcess(lua_State* L) {
  // Gives nil unless a process of this state is being updated. EntityState::Update clears it
  // before an immediate transition, so code run by that switch gets nil as well.
  PushProcess(L, SelfState(L)->GetCurrentProcess());
  return 1;
}

const luaL_Reg kStateMethods[] = {
    {"__getter", StateGetter},
    {"GetName", StateGetName},
    {"GetFullName", StateGetFullName},
    {"GetEntity", StateGetEntity},
    {"GetProcesses", StateGetProcesses},
    {"FindProcess", StateFindProcess},
    {"GetCurrentProcess", StateGetCurrentProcess},
    {nullptr, nullptr},
};

// ---- Processes -------------------------------------------------------------------------

StateProcess* SelfProcess(lua_State* L) { return LuaCheckSelf<StateProcess>(L, kProcessClass); }

int ProcessGetClassName(lua_State* L) {
  // This is the short type name, such as "input", not the Lua class name
  // "pellux.state_processes.input".
  lua_pushstring(L, SelfProcess(L)->GetTypeName());
  return 1;
}

int ProcessGetName(lua_State* L) {
  lua_pushstring(L, SelfProcess(L)->GetName().c_str());
  return 1;
}

int ProcessGetFullName(lua_State* L) {
  lua_pushstring(L, SelfProcess(L)->GetFullName().c_str());
  return 1;
}

int ProcessGetParentState(lua_State* L) {
  PushState(L, SelfProcess(L)->GetOwnerState());
  return 1;
}

int ProcessToString(lua_State* L) {
  StateProcess* self = SelfProcess(L);
  char text[128];
  FormatText(text, sizeof(text), "pellux state process '%s' of class '%s', ptr %p",
             self->GetFullName().c_str(), self->GetTypeName(), static_cast<void*>(self));
  lua_pushstring(L, text);
  return 1;
}

const luaL_Reg kProcessMethods[] = {
    {"GetClassName", ProcessGetClassName}, {"GetName", ProcessGetName},
    {"GetFullName", ProcessGetFullName},   {"GetParentState", ProcessGetParentState},
    {"__tostring", ProcessToString},       {nullptr, nullptr},
};

}  // namespace

// The table has static storage, so the registry can keep the bare pointer in its record.
const luaL_Reg* Entity::GetScriptMethods() { return kEntityMethods; }
const luaL_Reg* StateProcess::GetScriptMethods() { return kProcessMethods; }

void EntityState::RegisterScriptClass(lua_State* luaState) {
  // The null base makes this a root class, whereas entity classes are registered with their
  // superclass's name.
  LuaRegisterClass(luaState, kStateClass, kStateMethods, nullptr);
  StateProcess::RegisterScriptClasses(luaState);
}

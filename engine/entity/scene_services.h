// What entities, their states and their processes ask of the scene they
// belong to. `Scene` (engine/render/scene.h) derives from this and answers
// from its layers, its message queue, its render stacks and its script state;
// the entity code sees nothing else of it.
#pragma once

#include <cstdint>
#include <lua.hpp>
#include <string>
#include <vector>

#include "engine/support/pcg32.h"
#include "engine/support/vector_math.h"

struct AppCursor;
class Entity;
class Package;

class SceneServices {
 public:
  enum LoadState : int32_t {
    LoadState_Idle = 0,
    LoadState_Loading = 1,
    LoadState_Loaded = 2,
    LoadState_Failed = 3,
  };

  virtual ~SceneServices() = default;

  virtual LoadState GetLoadState() const = 0;
  // The scene's own script state; null until the scene has made it.
  virtual lua_State* GetLuaState() = 0;
  // Where the scene and its entities read their files; null before loading.
  virtual Package* GetPackage() = 0;
  // The generator of the scene's effects: transition targets, timers, particles.
  virtual PCG32& GetEffectsRandom() = 0;
  // The top of the render-list stack: updating entities queue themselves here.
  virtual std::vector<Entity*>* GetCurrentRenderList() = 0;
  // The parent transform of every layer root.
  virtual const Matrix3x4& GetRootMatrix() const = 0;
  // The first layer's entity at this dotted path below its root, or null.
  virtual Entity* FindEntity(const char* path) = 0;
  // A message target relative to its sender ("$self", "$parent(n)", ...) as
  // a plain path; "" when it names nothing.
  virtual std::string ResolveTarget(const char* target, const char* sender) = 0;
  // Queues a message for delivery at the end of the scene's update.
  virtual void EnqueueMessage(const char* target, const char* name, const char* arguments,
                              const char* sender) = 0;
  // Pushes the scene's own wrapped object (entities' "scene" property).
  virtual void PushToLua(lua_State* L) = 0;
  // While loading: the children of an entity hidden by its own values are
  // being built (true), or are built (false). Calls nest. What they hold is
  // not drawn in the scene's first frame, so it may load afterwards.
  virtual void LoadingHiddenChildren(bool begin) { (void)begin; }

  // Cursors, as the application tracks them. While the layer being updated
  // has its input blocked by a modal layer, these see no cursors at all.
  virtual const AppCursor* FindCursor(uint64_t id) const = 0;
  // The first cursor whose two-bit state of `button` shares a bit with
  // `stateMask` (2: down now, 1: down last frame) and that hits the entity.
  virtual const AppCursor* FindCursorForEntity(Entity* entity, uint32_t stateMask,
                                               int button) const = 0;
  // The first cursor whose two-bit state of `button` shares a bit with `stateMask`.
  virtual const AppCursor* FindCursorByState(uint32_t stateMask, int button) const = 0;
};

// Binding a screen's entities: descriptions ship with the client and are
// trusted, so a missing or mistyped entity is a fault of the build and stops
// the program with the name of what the code wanted.
#pragma once

#include "engine/entity/entity.h"
#include "engine/platform/log.h"

// The entity at `path` below `parent` as a T; stops with `what` as the failed
// check when there is none or it is of another type.
template <typename T = Entity>
T* RequireChild(Entity* parent, const char* path, const char* what) {
  T* child = parent ? dynamic_cast<T*>(parent->FindChild(path)) : nullptr;
  if (!child) PFailedCheck(what, __FILE__, __LINE__);
  return child;
}

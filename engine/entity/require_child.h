// Binding a screen's entities: descriptions ship with the client and are
// trusted, so a missing or mistyped entity is a fault of the build and stops
// the program with the name of what the code wanted.
#pragma once

#include "engine/entity/entity.h"
#include "engine/platform/log.h"

// The entity at `path` below `parent` as a T; null when there is none, it is
// of another type or there is no parent.
template <typename T = Entity>
T* FindChildAs(Entity* parent, const char* path) {
  return parent ? dynamic_cast<T*>(parent->FindChild(path)) : nullptr;
}

// The entity at `path` below `parent` as a T; stops with `what` as the failed
// check when there is none or it is of another type.
template <typename T = Entity>
T* RequireChild(Entity* parent, const char* path, const char* what) {
  T* child = FindChildAs<T>(parent, path);
  if (!child) PFailedCheck(what, __FILE__, __LINE__);
  return child;
}

// Stops with `what` as the failed check unless `bound`: for entities found
// together and checked as one, `what` naming them all.
inline void RequireBound(bool bound, const char* what) {
  if (!bound) PFailedCheck(what, __FILE__, __LINE__);
}

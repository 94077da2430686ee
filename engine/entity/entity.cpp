#include "engine/entity/entity.h"

// No type is registered yet: the registry has nothing to resolve or release.
void Entity::InitSubclasses() {}
void Entity::ShutdownSubclasses() {}

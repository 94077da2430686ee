#include "engine/entity/state_process.h"

// No type is registered yet: the registry has nothing to resolve or release.
void StateProcess::InitSubclasses() {}
void StateProcess::ShutdownSubclasses() {}

// The parts of an entity that its description and its messages drive.
#include "engine/entity/entity.h"
#include "engine/platform/log.h"

// Entity descriptions are not read yet: every load fails, so no half-built
// entity reaches a scene.
bool Entity::LoadFromXML(XMLNode* element, Package* package) {
  PLOG_ERROR("Cannot load entity '%s': entity descriptions are not supported yet.",
             GetFullName().c_str());
  return false;
}

// No message is understood yet.
void Entity::ProcessMessage(const char* name, const char* arguments, const char* sender) {
  PLOG_ERROR("Unknown message '%s' sent by '%s' to '%s'.", name, sender, GetFullName().c_str());
}

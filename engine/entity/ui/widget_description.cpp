#include "engine/entity/ui/widget_description.h"

#include <cstdlib>

#include "engine/entity/entity.h"
#include "engine/entity/ui/description_check.h"
#include "engine/filesystem/package.h"
#include "engine/platform/text.h"

namespace {
constexpr char kPackage[] = "base.pak";
}

Entity* LoadWidgetDescription(const char* fileName, SceneServices* scene) {
  Package package;
  PCHECK_DESCRIPTION(package.Open(kPackage), "package '%s' opens", kPackage);
  Entity* root = Entity::LoadFromFile(&package, fileName, scene);
  PCHECK_DESCRIPTION(root != nullptr, "'%s' loads", fileName);
  return root;
}

Entity* RequireWidgetPart(Entity* root, const char* fileName, const char* path) {
  Entity* part = root->FindChild(path);
  PCHECK_DESCRIPTION(part != nullptr, "'%s' has the part '%s'", fileName, path);
  return part;
}

float RequireFloatChannel(Entity* entity, const char* fileName, const char* name) {
  AnimationChannel channel = entity->FindChannel(name);
  PCHECK_DESCRIPTION(channel.IsValid() && channel.type == ChannelType_Float,
                     "the root of '%s' has the float channel '%s'", fileName, name);
  return *static_cast<const float*>(channel.value);
}

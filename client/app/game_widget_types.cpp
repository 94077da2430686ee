/*
 * Registers two entity types by name, "item_frame" over "entity" and "item_icon" over "sprite",
 * each with its own hooks.
 */
#include "client/app/item_frame.h"
#include "engine/entity/entity.h"

void RegisterGameWidgetTypes() {
  Entity::RegisterSubclass("item_frame", "entity", ItemFrame::InitType, ItemFrame::ShutdownType,
                           ItemFrame::Create, nullptr);
  Entity::RegisterSubclass("item_icon", "sprite", ItemIcon::InitType, ItemIcon::ShutdownType,
                           ItemIcon::Create, nullptr);
}

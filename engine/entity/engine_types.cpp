// The one list of the engine's built-in types. A new engine entity class or
// process type registers here, in the order below; the superclass only
// decides the chain of script classes (a "timer" is a trigger in code but
// registers under "state_process").
#include "engine/entity/engine_types.h"

#include "engine/entity/entity.h"
#include "engine/entity/input_process.h"
#include "engine/entity/state_process.h"
#include "engine/entity/ui/nine_patch.h"
#include "engine/render/particle_system.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"

namespace {

bool InitEntityType() { return true; }
void ShutdownEntityType() {}
Entity* CreateEntity(Scene* scene) { return new Entity(scene); }

}  // namespace

void RegisterEngineEntityTypes() {
  Entity::RegisterSubclass("entity", "", InitEntityType, ShutdownEntityType, CreateEntity,
                           Entity::GetScriptMethods());
  Entity::RegisterSubclass("sprite", "entity", Sprite::InitType, Sprite::ShutdownType,
                           Sprite::Create, Sprite::GetScriptMethods());
  Entity::RegisterSubclass("particles", "entity", ParticleSystem::InitType,
                           ParticleSystem::ShutdownType, ParticleSystem::Create, nullptr);
  Entity::RegisterSubclass("nine_patch", "entity", NinePatch::InitType, NinePatch::ShutdownType,
                           NinePatch::Create, NinePatch::GetScriptMethods());
  // Still to come before "text_area", each with its own init, shutdown,
  // factory and methods, in this order, all below "entity": "scroll_view",
  // "button".
  Entity::RegisterSubclass("text_area", "entity", TextArea::InitClass, TextArea::ShutdownClass,
                           TextArea::Create, nullptr);
  // Still to come after it, in this order: "radio_group", "input_field",
  // "scroll_bar", "slider".
}

void RegisterEngineStateProcessTypes() {
  // Abstract: neither can be created, but every process class inherits their
  // script classes.
  StateProcess::RegisterSubclass("state_process", "", nullptr, StateProcess::GetScriptMethods());
  StateProcess::RegisterSubclass("trigger", "state_process", nullptr, nullptr);
  // Still to come before "input", in this order: "channel_value" (trigger),
  // "animation" (trigger, GetAnimCurve), "auto_orient" (state_process),
  // "dragged_over" (trigger), "script" (state_process).
  StateProcess::RegisterSubclass(
      "input", "trigger",
      [](EntityState* state) -> StateProcess* { return new InputProcess(state); },
      InputProcess::GetScriptMethods());
  // Still to come after it, in this order: "sound" (trigger), "timer"
  // (state_process, SetInterval), "state_entered" (state_process).
}

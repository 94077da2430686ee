// The one list of the engine's built-in types. A new engine entity class or
// process type registers here, in the order below; the superclass only
// decides the chain of script classes (a "timer" is a trigger in code but
// registers under "state_process").
#include "engine/app/engine_types.h"

#include "engine/entity/entity.h"
#include "engine/entity/input_process.h"
#include "engine/entity/state_process.h"
#include "engine/entity/state_processes.h"
#include "engine/entity/ui/button.h"
#include "engine/entity/ui/input_field.h"
#include "engine/entity/ui/nine_patch.h"
#include "engine/entity/ui/radio_group.h"
#include "engine/entity/ui/scroll_bar.h"
#include "engine/entity/ui/scroll_view.h"
#include "engine/entity/ui/slider.h"
#include "engine/render/particle_system.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"

namespace {

bool InitEntityType() { return true; }
void ShutdownEntityType() {}
Entity* CreateEntity(SceneServices* scene) { return new Entity(scene); }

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
  Entity::RegisterSubclass("scroll_view", "entity", ScrollView::InitType, ScrollView::ShutdownType,
                           ScrollView::Create, ScrollView::GetScriptMethods());
  Entity::RegisterSubclass("button", "entity", Button::InitType, Button::ShutdownType,
                           Button::Create, Button::GetScriptMethods());
  Entity::RegisterSubclass("text_area", "entity", TextArea::InitClass, TextArea::ShutdownClass,
                           TextArea::Create, nullptr);
  Entity::RegisterSubclass("radio_group", "entity", RadioGroup::InitType, RadioGroup::ShutdownType,
                           RadioGroup::Create, RadioGroup::GetScriptMethods());
  Entity::RegisterSubclass("input_field", "entity", InputField::InitType, InputField::ShutdownType,
                           InputField::Create, InputField::GetScriptMethods());
  Entity::RegisterSubclass("scroll_bar", "entity", ScrollBar::InitType, ScrollBar::ShutdownType,
                           ScrollBar::Create, ScrollBar::GetScriptMethods());
  Entity::RegisterSubclass("slider", "entity", Slider::InitType, Slider::ShutdownType,
                           Slider::Create, Slider::GetScriptMethods());
}

void RegisterEngineStateProcessTypes() {
  // Abstract: neither can be created, but every process class inherits their
  // script classes.
  StateProcess::RegisterSubclass("state_process", "", nullptr, StateProcess::GetScriptMethods());
  StateProcess::RegisterSubclass("trigger", "state_process", nullptr, nullptr);
  StateProcess::RegisterSubclass(
      "channel_value", "trigger",
      [](EntityState* state) -> StateProcess* { return new ChannelValueProcess(state); },
      GetNoScriptMethods());
  StateProcess::RegisterSubclass(
      "animation", "trigger",
      [](EntityState* state) -> StateProcess* { return new AnimationProcess(state); },
      AnimationProcess::GetScriptMethods());
  StateProcess::RegisterSubclass(
      "auto_orient", "state_process",
      [](EntityState* state) -> StateProcess* { return new AutoOrientProcess(state); },
      GetNoScriptMethods());
  StateProcess::RegisterSubclass(
      "dragged_over", "trigger",
      [](EntityState* state) -> StateProcess* { return new DraggedOverProcess(state); },
      GetNoScriptMethods());
  StateProcess::RegisterSubclass(
      "script", "state_process",
      [](EntityState* state) -> StateProcess* { return new ScriptProcess(state); },
      GetNoScriptMethods());
  StateProcess::RegisterSubclass(
      "input", "trigger",
      [](EntityState* state) -> StateProcess* { return new InputProcess(state); },
      InputProcess::GetScriptMethods());
  StateProcess::RegisterSubclass(
      "sound", "trigger",
      [](EntityState* state) -> StateProcess* { return new SoundProcess(state); },
      GetNoScriptMethods());
  StateProcess::RegisterSubclass(
      "timer", "state_process",
      [](EntityState* state) -> StateProcess* { return new TimerProcess(state); },
      TimerProcess::GetScriptMethods());
  StateProcess::RegisterSubclass(
      "state_entered", "state_process",
      [](EntityState* state) -> StateProcess* { return new StateEnteredProcess(state); },
      GetNoScriptMethods());
}

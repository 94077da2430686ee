#include "engine/entity/ui/button.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/entity/entity_state.h"
#include "engine/entity/state_process.h"
#include "engine/entity/state_processes.h"
#include "engine/entity/ui/description_check.h"
#include "engine/entity/ui/widget_description.h"
#include "engine/filesystem/package.h"
#include "engine/platform/log.h"
#include "engine/platform/text.h"
#include "engine/render/sprite.h"

namespace {

constexpr char kDescriptionFile[] = "button.xml";
// How much brighter the optional "hovered" state draws than "normal".
constexpr float kHoverLight = 1.2f;

}  // namespace

Button::Button(SceneServices* scene) : Entity(scene) {
  Entity* root = LoadWidgetDescription(kDescriptionFile, scene);
  PCHECK_DESCRIPTION(!root->GetChildren().empty(), "the root of '%s' has a child",
                     kDescriptionFile);
  m_sprite = dynamic_cast<Sprite*>(root);
  PCHECK_DESCRIPTION(m_sprite != nullptr, "the root of '%s' is a sprite", kDescriptionFile);
  m_text = dynamic_cast<TextArea*>(root->GetChildren()[0]);
  PCHECK_DESCRIPTION(m_text != nullptr, "the first child of '%s' is a text area", kDescriptionFile);
  m_sound = root->GetChildren().size() >= 2 ? root->GetChildren()[1] : nullptr;
  AddChild(m_sprite);
}

std::string Button::FormatColor(const Vector4& color) {
  char text[128];
  snprintf(text, sizeof(text), "%f %f %f %f", color.x, color.y, color.z, color.w);
  return text;
}

Vector4 Button::ParseColor(const char* text) {
  float values[4] = {};
  const char* p = text ? text : "";
  for (float& value : values) {
    char* end = nullptr;
    float number = strtof(p, &end);
    if (end == p) break;
    value = number;
    p = end;
  }
  return {values[0], values[1], values[2], values[3]};
}

TriggerAction* Button::FindAction(Entity* entity, const char* stateName, const char* channel) {
  EntityState* state = entity->FindState(stateName);
  PCHECK_DESCRIPTION(state != nullptr, "'%s' has a state '%s'", entity->GetName().c_str(),
                     stateName);
  auto* process = dynamic_cast<TriggerProcess*>(state->FindProcess("state_entered"));
  PCHECK_DESCRIPTION(process != nullptr, "state '%s' of '%s' has a process 'state_entered'",
                     stateName, entity->GetName().c_str());
  for (TriggerAction& action : process->GetMutableActions()) {
    if (action.type == TriggerAction::Type_SetChannel && action.channel == channel) return &action;
  }
  return nullptr;
}

TriggerAction* Button::RequireAction(Entity* entity, const char* stateName, const char* channel) {
  TriggerAction* action = FindAction(entity, stateName, channel);
  PCHECK_DESCRIPTION(action != nullptr,
                     "'state_entered' of state '%s' of '%s' sets the channel '%s'", stateName,
                     entity->GetName().c_str(), channel);
  return action;
}

bool Button::LoadFromXML(XMLNode* element, Package* package) {
  if (!Entity::LoadFromXML(element, package)) return false;
  m_enabled = true;

  const char* atlas = nullptr;
  const char* pack = nullptr;
  const char* baseSlot = nullptr;
  int32_t normalSlot = 0, pressedSlot = 0;
  const char* colorAttributes[4] = {};  // image normal, image pressed, text normal, text pressed
  const char* text = "";
  const char* font = nullptr;
  FontStyle style = FontStyle_Regular;
  uint32_t fontSize = 0;
  bool hasSize = false;
  Vector2 size;
  TextArea::HorizontalAlign horizontal = TextArea::HorizontalAlign_Center;
  TextArea::VerticalAlign vertical = TextArea::VerticalAlign_Center;
  const char* centerPivot = nullptr;
  const char* msgTarget = "SCENE";
  const char* msgName = "button_pressed";
  const char* msgParams = "";
  const char* sound = nullptr;

  for (XMLAttr attribute : XMLAttributes(element)) {
    const char* value = attribute.value;
    if (attribute.Is("atlas")) {
      atlas = value;
    } else if (attribute.Is("pack")) {
      pack = value;
    } else if (attribute.Is("base_slot")) {
      baseSlot = value;
    } else if (attribute.Is("normal_slot")) {
      normalSlot = ParseIntegerPrefix(value);
    } else if (attribute.Is("pressed_slot")) {
      pressedSlot = ParseIntegerPrefix(value);
    } else if (attribute.Is("img_color_normal")) {
      colorAttributes[0] = value;
    } else if (attribute.Is("img_color_pressed")) {
      colorAttributes[1] = value;
    } else if (attribute.Is("text_color_normal")) {
      colorAttributes[2] = value;
    } else if (attribute.Is("text_color_pressed")) {
      colorAttributes[3] = value;
    } else if (attribute.Is("text")) {
      text = value;
    } else if (attribute.Is("font")) {
      font = value;
    } else if (attribute.Is("font_style")) {
      if (!ParseFontStyle(value, &style)) {
        PLOG_ERROR("Invalid style value '%s' for '%s'.", value, GetFullName().c_str());
        return false;
      }
    } else if (attribute.Is("font_size")) {
      int32_t number = ParseIntegerPrefix(value);
      fontSize = number > 0 ? static_cast<uint32_t>(number) : 0;
    } else if (attribute.Is("size")) {
      Vector4 numbers = ParseColor(value);
      size = {numbers.x, numbers.y};
      hasSize = true;
    } else if (attribute.Is("horiz_align")) {
      if (!TextArea::ParseHorizontalAlign(value, &horizontal)) {
        PLOG_ERROR("Invalid horizontal align value '%s' for '%s'.", value, GetFullName().c_str());
        return false;
      }
    } else if (attribute.Is("vert_align")) {
      if (!TextArea::ParseVerticalAlign(value, &vertical)) {
        PLOG_ERROR("Invalid vertical align value '%s' for '%s'.", value, GetFullName().c_str());
        return false;
      }
    } else if (attribute.Is("center_pivot")) {
      centerPivot = value;
    } else if (attribute.Is("msg_target")) {
      msgTarget = value;
    } else if (attribute.Is("msg_name")) {
      msgName = value;
    } else if (attribute.Is("msg_params")) {
      msgParams = value;
    } else if (attribute.Is("sound")) {
      sound = value;
    }
  }

  if (centerPivot) m_sprite->SetFlag(Sprite::Flag_CenterPivot, ParseFlag(centerPivot));

  // The image.
  if (atlas) {
    Package ownPackage;
    Package* source = nullptr;
    if (pack) {
      if (!ownPackage.Open(pack)) {
        PLOG_ERROR("Cannot open package '%s' for button '%s'.", pack, GetFullName().c_str());
        return false;
      }
      source = &ownPackage;
    }
    if (!m_sprite->SetVisual(source, atlas, baseSlot, 0)) return false;
    SetSlots(normalSlot, pressedSlot);
  } else if (baseSlot) {
    m_sprite->SetBaseSlot(baseSlot);
    SetSlots(normalSlot, pressedSlot);
  }

  // Colours given here replace the description's.
  if (colorAttributes[0])
    RequireAction(m_sprite, "normal", "color")->value = FormatColor(ParseColor(colorAttributes[0]));
  if (colorAttributes[1])
    RequireAction(m_sprite, "pressed", "color")->value =
        FormatColor(ParseColor(colorAttributes[1]));
  if (colorAttributes[2])
    RequireAction(m_text, "normal", "color")->value = FormatColor(ParseColor(colorAttributes[2]));
  if (colorAttributes[3])
    RequireAction(m_text, "pressed", "color")->value = FormatColor(ParseColor(colorAttributes[3]));
  FollowNormalWhenHovered();

  if (hasSize && size.x >= 0.0f) {
    m_sprite->SetSize(size);
    m_sprite->SetFlag(Sprite::Flag_UseAtlasSize, false);
    m_text->SetWindowSize(size);
  }

  // The label.
  m_text->SetFont(font, style, fontSize);
  m_text->SetText(text);
  m_text->SetWindowSize(m_sprite->GetSize());
  m_text->SetHorizontalAlign(horizontal);
  m_text->SetVerticalAlign(vertical);

  SetMessage(msgTarget, msgName, msgParams);
  if (sound) SetSound(pack, sound);
  return true;
}

AnimationChannel Button::FindChannel(const char* name) {
  if (strcmp(name, "size") == 0) return m_sprite->FindChannel(name);
  return Entity::FindChannel(name);
}

bool Button::HitTest(const Vector3& origin, const Vector3& direction, int* out) {
  return m_sprite->HitTest(origin, direction, out);
}

void Button::SetEnabled(bool enabled) {
  if (enabled == m_enabled) return;
  m_enabled = enabled;
  m_sprite->EnterState(enabled ? "normal" : "disabled", true);
}

void Button::FollowNormalWhenHovered() {
  if (m_sprite->FindState("hovered") == nullptr) return;
  TriggerAction* slot = FindAction(m_sprite, "hovered", "slot");
  if (slot) slot->value = RequireAction(m_sprite, "normal", "slot")->value;
  TriggerAction* color = FindAction(m_sprite, "hovered", "color");
  if (color) {
    Vector4 normal = ParseColor(RequireAction(m_sprite, "normal", "color")->value.c_str());
    color->value = FormatColor(
        {normal.x * kHoverLight, normal.y * kHoverLight, normal.z * kHoverLight, normal.w});
  }
}

void Button::SetSlots(int32_t normal, int32_t pressed) {
  RequireAction(m_sprite, "normal", "slot")->value = std::to_string(normal);
  RequireAction(m_sprite, "pressed", "slot")->value = std::to_string(pressed);
  FollowNormalWhenHovered();
  m_sprite->RestartState();
  m_text->RestartState();
}

void Button::GetSlots(int32_t* normal, int32_t* pressed) {
  *normal = ParseIntegerPrefix(RequireAction(m_sprite, "normal", "slot")->value.c_str());
  *pressed = ParseIntegerPrefix(RequireAction(m_sprite, "pressed", "slot")->value.c_str());
}

bool Button::SetImage(Package* package, const char* atlasName, const char* baseSlot,
                      int32_t normalSlot, int32_t pressedSlot) {
  if (!atlasName) {
    m_sprite->SetBaseSlot(baseSlot);
  } else if (!m_sprite->SetVisual(package, atlasName, baseSlot, 0)) {
    return false;
  }
  SetSlots(normalSlot, pressedSlot);
  return true;
}

void Button::SetImageColors(const Vector4& normal, const Vector4& pressed) {
  RequireAction(m_sprite, "normal", "color")->value = FormatColor(normal);
  RequireAction(m_sprite, "pressed", "color")->value = FormatColor(pressed);
  FollowNormalWhenHovered();
  m_sprite->RestartState();
}

void Button::GetTextColors(Vector4* normal, Vector4* pressed) {
  *normal = ParseColor(RequireAction(m_text, "normal", "color")->value.c_str());
  *pressed = ParseColor(RequireAction(m_text, "pressed", "color")->value.c_str());
}

void Button::SetTextColors(const Vector4& normal, const Vector4& pressed) {
  RequireAction(m_text, "normal", "color")->value = FormatColor(normal);
  RequireAction(m_text, "pressed", "color")->value = FormatColor(pressed);
  m_text->RestartState();
}

void Button::SetText(const char* text) { m_text->SetText(text); }

void Button::SetText(const std::vector<unsigned char>& text) { m_text->SetText(text); }

void Button::SetTextStroke(bool stroke, const Vector4& color) { m_text->SetStroke(stroke, color); }

void Button::SetLabel(const char* text, const char* font, FontStyle style, uint32_t size) {
  m_text->SetFont(font, style, size);
  m_text->SetText(text);
  m_text->SetWindowSize(m_sprite->GetSize());
}

void Button::SetTextAlign(TextArea::HorizontalAlign horizontal, TextArea::VerticalAlign vertical) {
  m_text->SetHorizontalAlign(horizontal);
  m_text->SetVerticalAlign(vertical);
}

void Button::SetSize(float width, float height) {
  m_sprite->SetSize({width, height});
  m_sprite->SetFlag(Sprite::Flag_UseAtlasSize, false);
  m_text->SetWindowSize({width, height});
}

void Button::SetSlot(unsigned slot) { m_sprite->ChangeSlot(slot); }

void Button::SetBaseSlot(const char* name) { m_sprite->SetBaseSlot(name); }

void Button::SetMessage(const char* target, const char* name, const char* argument) {
  EntityState* pressed = m_sprite->FindState("pressed");
  PCHECK_DESCRIPTION(pressed != nullptr, "'%s' has a state 'pressed'", m_sprite->GetName().c_str());
  auto* trigger = dynamic_cast<TriggerProcess*>(pressed->FindProcess("tap_trigger"));
  PCHECK_DESCRIPTION(trigger != nullptr, "state 'pressed' of '%s' has a process 'tap_trigger'",
                     m_sprite->GetName().c_str());
  for (TriggerAction& action : trigger->GetMutableActions()) {
    if (action.type != TriggerAction::Type_Message) continue;
    action.target = target ? target : "";
    action.messageName = name ? name : "";
    action.argument = argument ? argument : "";
    return;
  }
}

bool Button::GetMessage(std::string* target, std::string* name, std::string* argument) const {
  EntityState* pressed = m_sprite->FindState("pressed");
  auto* trigger =
      pressed ? dynamic_cast<TriggerProcess*>(pressed->FindProcess("tap_trigger")) : nullptr;
  if (!trigger) return false;
  for (const TriggerAction& action : trigger->GetActions()) {
    if (action.type != TriggerAction::Type_Message || action.messageName.empty()) continue;
    *target = action.target;
    *name = action.messageName;
    *argument = action.argument;
    return true;
  }
  return false;
}

void Button::SetSound(const char* pack, const char* file) {
  if (!file || !*file) return;
  if (!m_sound) {
    PLOG_ERROR("Cannot assign sound to button without sound entity.");
    return;
  }
  EntityState* play = m_sound->FindState("play");
  PCHECK_DESCRIPTION(play != nullptr, "the sound entity '%s' has a state 'play'",
                     m_sound->GetName().c_str());
  if (!play->GetProcesses().empty()) {
    auto* process = dynamic_cast<SoundProcess*>(play->GetProcesses()[0]);
    PCHECK_DESCRIPTION(process != nullptr,
                       "the first process of state 'play' of '%s' is a sound process",
                       m_sound->GetName().c_str());
    // A sound that does not load leaves the process silent; it still
    // returns the entity to "idle".
    process->LoadSound(pack, file);
    return;
  }
  // The new process joins the state only once its sound has loaded.
  auto* process = new SoundProcess(play);
  TriggerAction back;
  back.type = TriggerAction::Type_Transition;
  back.transition.states.push_back("idle");
  back.transition.delay = 0.0f;
  process->GetMutableActions().push_back(back);
  if (!process->LoadSound(pack, file)) {
    delete process;
    return;
  }
  play->AddProcess(process);
}

bool Button::InitType() { return true; }

void Button::ShutdownType() {}

Entity* Button::Create(SceneServices* scene) { return new Button(scene); }

const luaL_Reg* Button::GetScriptMethods() {
  static const luaL_Reg kMethods[] = {{nullptr, nullptr}};
  return kMethods;
}

/*
 * Makes a set of button and sprite children behave as one choice. Loading numbers those children
 * in order and makes each report its number in a message; ProcessMessage turns that number into
 * the selection and posts the group's own message onward. SetSelection repaints the children,
 * counting them by the same rule as the loader, so the two loops have to stay in step. Other kinds
 * of children take no number.
 */
#include "engine/entity/ui/radio_group.h"

#include <cstring>
#include <string>

#include "engine/entity/entity_state.h"
#include "engine/entity/state_process.h"
#include "engine/entity/ui/button.h"
#include "engine/entity/ui/widget_description.h"
#include "engine/platform/text.h"
#include "engine/render/scene.h"

bool RadioGroup::LoadFromXML(XMLNode* element, Package* package) {
  // The children have to exist before they can be numbered, so the entity's part loads first.
  if (!Entity::LoadFromXML(element, package)) return false;
  m_normal = Look{};
  m_normalPressed = Look{};

  int32_t n = 0;
  bool first = true;
  for (Entity* child : m_children) {
    const char* type = child->GetClassName();
    if (strcmp(type, "button") == 0) {
      auto* button = static_cast<Button*>(child);
      // Seen from the button's image, "$parent(1)" is this group.
      button->SetMessage("$parent(1)", "btn_clicked", std::to_string(n).c_str());
      // The first button supplies the group's default looks; without a button they stay as a plain
      // Look.
      if (first) {
        button->GetTextColors(&m_normal.color, &m_normalPressed.color);
        button->GetSlots(&m_normal.slot, &m_normalPressed.slot);
        first = false;
      }
      ++n;
    } else if (strcmp(type, "sprite") == 0) {
      for (EntityState* state : child->GetStates()) {
        auto* trigger = dynamic_cast<TriggerProcess*>(state->FindProcess("tap_trigger"));
        if (!trigger) continue;
        // Only the first message action of each state's trigger gets the number. Its message name
        // is left alone, so the description itself has to send "btn_clicked" for the group to
        // react.
        for (TriggerAction& action : trigger->GetMutableActions()) {
          if (action.type != TriggerAction::Type_Message) continue;
          action.argument = std::to_string(n);
          break;
        }
      }
      ++n;
    }
  }
  // Copied before the attributes are read, so normal_slot does not carry over to the selected
  // look. With a first button on slot 3 and normal_slot 5, normal becomes 5 and selected stays 3
  // unless selected_slot is given.
  m_selected = m_normal;
  m_selectedPressed = m_normalPressed;

  int32_t selection = 0;
  for (XMLAttr attribute : XMLAttributes(element)) {
    const char* value = attribute.value;
    if (attribute.Is("msg_target")) {
      m_msgTarget = value;
    } else if (attribute.Is("msg_name")) {
      m_msgName = value;
    } else if (attribute.Is("normal_slot")) {
      m_normal.slot = ParseIntegerPrefix(value);
    } else if (attribute.Is("normal_pressed_slot")) {
      m_normalPressed.slot = ParseIntegerPrefix(value);
    } else if (attribute.Is("selected_slot")) {
      m_selected.slot = ParseIntegerPrefix(value);
    } else if (attribute.Is("selected_pressed_slot")) {
      m_selectedPressed.slot = ParseIntegerPrefix(value);
    } else if (attribute.Is("normal_color")) {
      m_normal.color = Button::ParseColor(value);
    } else if (attribute.Is("normal_pressed_color")) {
      m_normalPressed.color = Button::ParseColor(value);
    } else if (attribute.Is("selected_color")) {
      m_selected.color = Button::ParseColor(value);
    } else if (attribute.Is("selected_pressed_color")) {
      m_selectedPressed.color = Button::ParseColor(value);
    } else if (attribute.Is("default_selection")) {
      selection = ParseIntegerPrefix(value);
    }
  }
  // Comes after the attribute loop because it paints the children with the final looks. No message
  // is posted for this initial choice.
  SetSelection(selection);
  return true;
}

void RadioGroup::ProcessMessage(const char* name, const char* arguments, const char* sender) {
  if (strcmp(name, "btn_clicked") != 0) {
    Entity::ProcessMessage(name, arguments, sender);
    return;
  }
  // The children are repainted before the message is posted, and choosing the current entry again
  // posts it again.
  SetSelection(ParseIntegerPrefix(arguments));
  m_scene->EnqueueMessage(m_msgTarget.c_str(), m_msgName.c_str(), arguments ? arguments : "",
                          GetFullName().c_str());
}

// An index that matches no child, such as -1, is still stored and leaves them all in the normal
// look.
void RadioGroup::SetSelection(int32_t index) {
  m_selection = index;
  int32_t j = 0;
  for (Entity* child : m_children) {
    const char* type = child->GetClassName();
    bool selected = j == m_selection;
    if (strcmp(type, "button") == 0) {
      auto* button = static_cast<Button*>(child);
      const Look& look = selected ? m_selected : m_normal;
      const Look& pressed = selected ? m_selectedPressed : m_normalPressed;
      button->SetSlots(look.slot, pressed.slot);
      button->SetTextColors(look.color, pressed.color);
      ++j;
    } else if (strcmp(type, "sprite") == 0) {
      // A sprite shows its choice through its own states, so it needs ones named "selected" and
      // "normal".
      child->EnterState(selected ? "selected" : "normal", true);
      ++j;
    }
  }
}

void RadioGroup::SetMessage(const char* target, const char* name) {
  m_msgTarget = target ? target : "";
  m_msgName = name ? name : "";
}

bool RadioGroup::InitType() { return true; }

void RadioGroup::ShutdownType() {}

Entity* RadioGroup::Create(SceneServices* scene) { return new RadioGroup(scene); }

const luaL_Reg* RadioGroup::GetScriptMethods() {
  static const luaL_Reg kMethods[] = {{nullptr, nullptr}};
  return kMethods;
}

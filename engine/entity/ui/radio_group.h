// Radio groups: a container whose button and sprite children form a
// one-of-many choice. Each button's press is redirected to the group as
// "btn_clicked" with the button's index; sprites post it from their own
// "tap_trigger" processes. The group marks the selected child (buttons get
// the selected slots and label colours, sprites enter "selected", the others
// "normal") and reports the clicked index to msg_target / msg_name, also
// when that child was already selected. Buttons and sprites are counted
// together; other children do not count.
#pragma once

#include <cstdint>
#include <lua.hpp>
#include <string>

#include "engine/entity/entity.h"

class RadioGroup : public Entity {
 public:
  // A slot offset and a label colour of one look.
  struct Look {
    int32_t slot = 0;
    Vector4 color{1.0f, 1.0f, 1.0f, 1.0f};
  };

  explicit RadioGroup(SceneServices* scene) : Entity(scene) {}

  bool LoadFromXML(XMLNode* element, Package* package) override;
  void ProcessMessage(const char* name, const char* arguments, const char* sender) override;
  const char* GetClassName() const override { return "radio_group"; }
  const char* GetSuperclassName() const override { return "entity"; }

  void SetSelection(int32_t index);
  void SetMessage(const char* target, const char* name);
  int32_t GetSelection() const { return m_selection; }
  const Look& GetNormal() const { return m_normal; }
  const Look& GetNormalPressed() const { return m_normalPressed; }
  const Look& GetSelected() const { return m_selected; }
  const Look& GetSelectedPressed() const { return m_selectedPressed; }

  static bool InitType();
  static void ShutdownType();
  static Entity* Create(SceneServices* scene);
  static const luaL_Reg* GetScriptMethods();

 private:
  std::string m_msgTarget;
  std::string m_msgName;
  Look m_normal, m_normalPressed, m_selected, m_selectedPressed;
  int32_t m_selection = 0;
};

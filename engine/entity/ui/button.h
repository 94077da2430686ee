// Buttons: a clickable image with a label whose whole look and press
// behaviour come from the shared description "button.xml" in "base.pak".
//
// The description's root is a sprite with the states "normal", "pressed"
// and "disabled" (and optionally "hovered", whose slot and colour follow
// "normal"'s, brightened); its first child is the label (a text area) and an optional
// second child plays the click sound. The states' processes take the input;
// this class only rewrites values inside the loaded description: the
// set_channel actions of the "state_entered" processes ("slot" as decimal
// text, "color" as four numbers with six decimals) and the first message
// action of the pressed state's "tap_trigger" (by default "button_pressed"
// to "SCENE", sent with the image's full name as sender, so "$parent(1)"
// names the button's parent).
//
// Whatever the code relies on in the description is checked where it is
// used: a description without it stops the program.
#pragma once

#include <lua.hpp>
#include <string>
#include <vector>

#include "engine/entity/entity.h"
#include "engine/render/font.h"
#include "engine/render/text_area.h"

class Sprite;
struct TriggerAction;

class Button : public Entity {
 public:
  // Loads "button.xml" from "base.pak" as the button's only child.
  explicit Button(SceneServices* scene);

  bool LoadFromXML(XMLNode* element, Package* package) override;
  // "size" is the image's; everything else is the button's own.
  AnimationChannel FindChannel(const char* name) override;
  bool HitTest(const Vector3& origin, const Vector3& direction, int* out) override;
  const char* GetClassName() const override { return "button"; }
  const char* GetSuperclassName() const override { return "entity"; }

  // Switches the image to "normal" or "disabled" when the flag changes.
  void SetEnabled(bool enabled);
  bool IsEnabled() const { return m_enabled; }
  void SetSlots(int32_t normal, int32_t pressed);
  void GetSlots(int32_t* normal, int32_t* pressed);
  // Without an atlas name only the base slot changes; false when the atlas
  // cannot be set.
  bool SetImage(Package* package, const char* atlasName, const char* baseSlot, int32_t normalSlot,
                int32_t pressedSlot);
  void SetImageColors(const Vector4& normal, const Vector4& pressed);
  void GetTextColors(Vector4* normal, Vector4* pressed);
  void SetTextColors(const Vector4& normal, const Vector4& pressed);
  void SetText(const char* text);
  void SetText(const std::vector<unsigned char>& text);
  void SetTextStroke(bool stroke, const Vector4& color);
  // Font, then text, then the label box takes the image's size.
  void SetLabel(const char* text, const char* font, FontStyle style, uint32_t size);
  void SetTextAlign(TextArea::HorizontalAlign horizontal, TextArea::VerticalAlign vertical);
  // A fixed size for the image (no longer its slot's) and the label box.
  void SetSize(float width, float height);
  void SetSlot(unsigned slot);
  void SetBaseSlot(const char* name);
  void SetMessage(const char* target, const char* name, const char* argument);
  // The message a click sends (as SetMessage left it); false when the
  // button sends none.
  bool GetMessage(std::string* target, std::string* name, std::string* argument) const;
  // The click sound, played by the description's sound entity.
  void SetSound(const char* pack, const char* file);

  Sprite* GetSprite() const { return m_sprite; }
  TextArea* GetLabel() const { return m_text; }
  Entity* GetSoundEntity() const { return m_sound; }

  // ---- The type ("button" below "entity", no methods of its own) ----------

  static bool InitType();
  static void ShutdownType();
  static Entity* Create(SceneServices* scene);
  static const luaL_Reg* GetScriptMethods();

  // The texts of the set_channel values the description holds.
  static std::string FormatColor(const Vector4& color);
  // Up to four blank-separated numbers; missing components are 0.
  static Vector4 ParseColor(const char* text);

 private:
  // The set_channel action for `channel` in the "state_entered" process of
  // the entity's state `stateName`; null when the process has none.
  static TriggerAction* FindAction(Entity* entity, const char* stateName, const char* channel);
  static TriggerAction* RequireAction(Entity* entity, const char* stateName, const char* channel);
  // Copies "normal"'s slot and brightened colour to "hovered", if any.
  void FollowNormalWhenHovered();

  // Owned as the only child; the label and the sound entity are its children.
  Sprite* m_sprite = nullptr;
  TextArea* m_text = nullptr;
  Entity* m_sound = nullptr;
  bool m_enabled = true;
};

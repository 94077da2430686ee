// Scroll bars: a vertical bar with an up button, a down button and a thumb
// that selects an integer position 0 .. largest position. The look and the
// input come from the shared description "scroll_bar.xml" in "base.pak":
// its processes move the thumb and post "scroll_up", "scroll_down" and
// "thumb_released" to the bar; the bar keeps the thumb on its track and
// reports the position as decimal text to message_target / message_name.
//
// The description has the descendants "up_button", "down_button" and
// "thumb" and the float channels "button_height" and "thumb_height" on its
// root (checked).
#pragma once

#include <cstdint>
#include <lua.hpp>
#include <string>

#include "engine/entity/entity.h"

class ScrollBar : public Entity {
 public:
  explicit ScrollBar(SceneServices* scene);

  void Update(float seconds) override;
  bool LoadFromXML(XMLNode* element, Package* package) override;
  void ProcessMessage(const char* name, const char* arguments, const char* sender) override;
  const char* GetClassName() const override { return "scroll_bar"; }
  const char* GetSuperclassName() const override { return "entity"; }

  // A negative count means 0; without `reset` the position is kept within
  // the new range. No message.
  void SetMaxPosition(int32_t count, bool reset);
  // Limited to the largest position. No message.
  void SetPosition(int32_t position);
  // Moves by a (fractional) number of steps; the part of a step not yet
  // applied carries over to the next call. Reports a change.
  void ScrollBy(float steps);

  int32_t GetPosition() const { return m_position; }
  int32_t GetMaxPosition() const { return m_maxPosition; }
  float GetFraction() const { return m_fraction; }
  float GetThumbTop() const { return m_thumbTop; }
  float GetThumbBottom() const { return m_thumbBottom; }
  Entity* GetThumb() const { return m_thumb; }
  Entity* GetUpButton() const { return m_upBtn; }
  Entity* GetDownButton() const { return m_downBtn; }

  static bool InitType();
  static void ShutdownType();
  static Entity* Create(SceneServices* scene);
  static const luaL_Reg* GetScriptMethods();

 private:
  // The position the thumb's y stands for, rounded half up.
  int32_t PositionFromThumb() const;
  void PlaceThumb();
  void Report();

  Entity* m_root = nullptr;  // owned as the only child
  Entity* m_upBtn = nullptr;
  Entity* m_downBtn = nullptr;
  Entity* m_thumb = nullptr;
  float m_buttonHeight = 0.0f;
  float m_thumbX = 0.0f;
  float m_thumbHeight = 0.0f;
  float m_barHeight = 0.0f;
  int32_t m_position = 0;
  int32_t m_maxPosition = 0;
  float m_thumbTop = 0.0f;
  float m_thumbBottom = 0.0f;
  float m_fraction = 0.0f;
  float m_scrollButtonDistance = 1.0f;
  std::string m_messageTarget;
  std::string m_messageName;
};

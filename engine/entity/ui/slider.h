// Sliders: a horizontal thumb on a fixed-length track selecting an integer
// value in min .. max, with a value label and a value bar. The look and the
// input come from the shared description "slider.xml" in "base.pak": its
// processes drag the thumb and post "thumb_released" to the slider, which
// keeps the thumb on its track, snaps it to the value and reports the value
// as decimal text to message_target / message_name. A press elsewhere on
// the track moves the thumb there first.
//
// The description has the descendants "thumb", "value_bar" (a sprite whose
// "subrect" shows the filled part) and "value_label" (a text area), checked.
#pragma once

#include <cstdint>
#include <lua.hpp>
#include <string>

#include "engine/entity/entity.h"

class Sprite;
class TextArea;

class Slider : public Entity {
 public:
  // The track's length in the description's units, from the thumb's x.
  static constexpr float kTrackLength = 577.0f;
  // How far above and below the thumb's row a press still lands on the track.
  static constexpr float kTrackPressReach = 16.0f;

  explicit Slider(SceneServices* scene);

  void Update(float seconds) override;
  bool LoadFromXML(XMLNode* element, Package* package) override;
  void ProcessMessage(const char* name, const char* arguments, const char* sender) override;
  // A press on the track, or near enough above or below it, brings the thumb
  // under the cursor and goes on as a drag of the thumb, as desktop sliders do.
  bool ProcessCursor(const AppCursor& cursor) override;
  const char* GetClassName() const override { return "slider"; }
  const char* GetSuperclassName() const override { return "entity"; }

  // Limited to min .. max; places the thumb and updates the label. No message.
  void SetValue(int32_t value);
  // min := at least 0; max := at least the given min + 1. No message.
  void SetRange(int32_t min, int32_t max, bool reset);

  int32_t GetValue() const { return m_value; }
  int32_t GetMin() const { return m_min; }
  int32_t GetMax() const { return m_max; }
  float GetTrackLeft() const { return m_trackLeft; }
  float GetTrackRight() const { return m_trackRight; }
  Entity* GetThumb() const { return m_thumb; }
  Sprite* GetValueBar() const { return m_valueBar; }
  TextArea* GetValueLabel() const { return m_valueLabel; }

  static bool InitType();
  static void ShutdownType();
  static Entity* Create(SceneServices* scene);
  static const luaL_Reg* GetScriptMethods();

 private:
  int32_t ValueFromThumb() const;
  void PlaceThumb();
  void UpdateLabel();
  void Report();

  Entity* m_root = nullptr;  // owned as the only child
  Entity* m_thumb = nullptr;
  Sprite* m_valueBar = nullptr;
  TextArea* m_valueLabel = nullptr;
  std::string m_messageTarget;
  std::string m_messageName;
  bool m_percentage = false;
  float m_thumbY = 0.0f;
  float m_trackLeft = 0.0f;
  float m_trackRight = 0.0f;
  int32_t m_min = 0;
  int32_t m_max = 1;
  int32_t m_value = 0;
};

#include "engine/entity/ui/slider.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/entity/cursor.h"
#include "engine/entity/ui/description_check.h"
#include "engine/entity/ui/widget_description.h"
#include "engine/platform/text.h"
#include "engine/render/scene.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "engine/support/vector_math.h"

namespace {
constexpr char kDescriptionFile[] = "slider.xml";
}

Slider::Slider(SceneServices* scene) : Entity(scene) {
  m_root = LoadWidgetDescription(kDescriptionFile, scene);
  m_thumb = RequireWidgetPart(m_root, kDescriptionFile, "thumb");
  m_valueBar = dynamic_cast<Sprite*>(RequireWidgetPart(m_root, kDescriptionFile, "value_bar"));
  PCHECK_DESCRIPTION(m_valueBar != nullptr, "'value_bar' of '%s' is a sprite", kDescriptionFile);
  m_valueLabel =
      dynamic_cast<TextArea*>(RequireWidgetPart(m_root, kDescriptionFile, "value_label"));
  PCHECK_DESCRIPTION(m_valueLabel != nullptr, "'value_label' of '%s' is a text area",
                     kDescriptionFile);
  AddChild(m_root);
  m_trackLeft = m_thumb->GetPosition().x;
  m_trackRight = m_trackLeft + kTrackLength;
  m_thumbY = m_thumb->GetPosition().y;
}

bool Slider::LoadFromXML(XMLNode* element, Package* package) {
  if (!Entity::LoadFromXML(element, package)) return false;
  int32_t min = 0, max = 1, value = 0;
  for (XMLAttr attribute : XMLAttributes(element)) {
    const char* text = attribute.value;
    if (attribute.Is("message_target")) {
      m_messageTarget = text;
    } else if (attribute.Is("message_name")) {
      m_messageName = text;
    } else if (attribute.Is("value_visible")) {
      m_valueLabel->SetVisible(ParseFlag(text));
    } else if (attribute.Is("percentage")) {
      m_percentage = ParseFlag(text);
    } else if (attribute.Is("min")) {
      min = ParseIntegerPrefix(text);
    } else if (attribute.Is("max")) {
      max = ParseIntegerPrefix(text);
    } else if (attribute.Is("value")) {
      value = ParseIntegerPrefix(text);
    }
  }
  SetRange(min, max, true);
  SetValue(value);
  return true;
}

void Slider::Update(float seconds) {
  Entity::Update(seconds);
  Vector3 thumb = m_thumb->GetPosition();
  thumb.x = std::fmin(std::fmax(thumb.x, m_trackLeft), m_trackRight);
  thumb.y = m_thumbY;
  m_thumb->SetPosition(thumb);
  m_thumb->UpdateTransforms();
  int32_t value = ValueFromThumb();
  if (value != m_value) {
    m_value = value;
    UpdateLabel();
    Report();
  }
}

int32_t Slider::ValueFromThumb() const {
  float x = std::fmin(std::fmax(m_thumb->GetPosition().x, m_trackLeft), m_trackRight);
  float along = (x - m_trackLeft) / (m_trackRight - m_trackLeft);
  return static_cast<int32_t>(std::floor(float(m_max - m_min) * along + float(m_min) + 0.5f));
}

void Slider::PlaceThumb() {
  Vector3 thumb = m_thumb->GetPosition();
  thumb.x = m_trackLeft;
  if (m_max > m_min) {
    thumb.x += std::floor(
        float(m_value - m_min) / float(m_max - m_min) * (m_trackRight - m_trackLeft) + 0.5f);
  }
  m_thumb->SetPosition(thumb);
  m_thumb->UpdateTransforms();
}

void Slider::UpdateLabel() {
  std::string text = std::to_string(m_value);
  if (m_percentage) text += "%";
  m_valueLabel->SetText(text.c_str());
  Vector4 subrect = m_valueBar->GetSubrect();
  subrect.z = m_max > m_min ? float(m_value - m_min) / float(m_max - m_min) : 0.0f;
  m_valueBar->SetSubrect(subrect);
}

void Slider::Report() {
  if (m_messageTarget.empty() || m_messageName.empty()) return;
  m_scene->EnqueueMessage(m_messageTarget.c_str(), m_messageName.c_str(),
                          std::to_string(m_value).c_str(), GetFullName().c_str());
}

void Slider::ProcessMessage(const char* name, const char* arguments, const char* sender) {
  if (std::string(name) == "thumb_released") {
    int32_t value = ValueFromThumb();
    if (value != m_value) {
      m_value = value;
      UpdateLabel();
      Report();
    }
    PlaceThumb();
  } else {
    Entity::ProcessMessage(name, arguments, sender);
  }
}

bool Slider::ProcessCursor(const AppCursor& cursor) {
  if (!IsVisible() || m_ignoreCursorEvents) return false;
  if (Entity::ProcessCursor(cursor)) return true;
  if (cursor.IsHover() || cursor.ButtonBits(0) != 2) return false;
  auto* thumb = dynamic_cast<Sprite*>(m_thumb);
  const Vector2 thumbSize = thumb ? thumb->GetSize() : Vector2{0.0f, 0.0f};
  const Vector4 reach = {m_trackLeft - kTrackPressReach, m_thumbY - kTrackPressReach,
                         kTrackLength + thumbSize.x + 2.0f * kTrackPressReach,
                         thumbSize.y + 2.0f * kTrackPressReach};
  Vector2 local;
  if (!IsPointInRectLocal(reach, {cursor.x, cursor.y},
                          Matrix2x3::From(m_root->GetWorldMatrix(true)), 0, &local)) {
    return false;
  }
  Vector3 position = m_thumb->GetPosition();
  // local is measured from the reach's corner.
  const float x = reach.x + local.x - thumbSize.x / 2.0f;
  position.x = std::fmin(std::fmax(x, m_trackLeft), m_trackRight);
  m_thumb->SetPosition(position);
  m_thumb->UpdateTransforms();
  const int32_t value = ValueFromThumb();
  if (value != m_value) {
    m_value = value;
    UpdateLabel();
    Report();
  }
  // The same press starts the thumb's drag, offered at the thumb's middle
  // (a press beside the thumb's row would miss it), so the drag follows the
  // cursor from here.
  AppCursor atThumb = cursor;
  const Vector2 middle = Matrix2x3::From(m_root->GetWorldMatrix(true))
                             .TransformPoint({position.x + thumbSize.x / 2.0f,
                                              m_thumbY + thumbSize.y / 2.0f});
  atThumb.x = middle.x;
  atThumb.y = middle.y;
  m_thumb->ProcessCursor(atThumb);
  return true;
}

void Slider::SetValue(int32_t value) {
  m_value = std::clamp(value, m_min, m_max);
  PlaceThumb();
  UpdateLabel();
}

void Slider::SetRange(int32_t min, int32_t max, bool reset) {
  m_min = std::max(min, 0);
  m_max = std::max(max, min + 1);
  // A negative min with a max of its own below 0 would leave max under min.
  if (m_max < m_min) m_max = m_min;
  m_value = std::clamp(reset ? 0 : m_value, m_min, m_max);
  PlaceThumb();
  UpdateLabel();
}

bool Slider::InitType() { return true; }

void Slider::ShutdownType() {}

Entity* Slider::Create(SceneServices* scene) { return new Slider(scene); }

const luaL_Reg* Slider::GetScriptMethods() {
  static const luaL_Reg kMethods[] = {{nullptr, nullptr}};
  return kMethods;
}

/*
 * Turns the thumb's height on its track into a whole position and back, and tells a target when
 * the position changes. LoadFromXML must succeed first, since it sets the thumb's range from the
 * three heights. From then on Update reads the position off a dragged thumb, while ScrollBy and
 * the setters go the other way and move the thumb to fit the position. Both directions share
 * m_position, and Report sends whatever it holds, so it is assigned before each report.
 */
#include "engine/entity/ui/scroll_bar.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/entity/ui/widget_description.h"
#include "engine/platform/log.h"
#include "engine/platform/text.h"
#include "engine/render/scene.h"
#include "engine/render/sprite.h"

namespace {
constexpr char kDescriptionFile[] = "scroll_bar.xml";
}

// The bar height starts with no room for travel. With buttons of 16 and a thumb of 20 it is 52,
// which LoadFromXML refuses, so the element has to give a larger bar_height or smaller parts.
ScrollBar::ScrollBar(SceneServices* scene) : Entity(scene) {
  m_root = LoadWidgetDescription(kDescriptionFile, scene);
  m_upBtn = RequireWidgetPart(m_root, kDescriptionFile, "up_button");
  m_downBtn = RequireWidgetPart(m_root, kDescriptionFile, "down_button");
  m_thumb = RequireWidgetPart(m_root, kDescriptionFile, "thumb");
  AddChild(m_root);
  m_buttonHeight = RequireFloatChannel(m_root, kDescriptionFile, "button_height");
  m_thumbHeight = RequireFloatChannel(m_root, kDescriptionFile, "thumb_height");
  m_barHeight = m_thumbHeight + 2.0f * m_buttonHeight;
  m_thumbX = m_thumb->GetPosition().x;
}

bool ScrollBar::LoadFromXML(XMLNode* element, Package* package) {
  if (!Entity::LoadFromXML(element, package)) return false;
  for (XMLAttr attribute : XMLAttributes(element)) {
    const char* value = attribute.value;
    if (attribute.Is("bar_height")) {
      m_barHeight = ParseFloatPrefix(value);
    } else if (attribute.Is("button_height")) {
      m_buttonHeight = ParseFloatPrefix(value);
    } else if (attribute.Is("thumb_height")) {
      m_thumbHeight = ParseFloatPrefix(value);
    } else if (attribute.Is("message_target")) {
      m_messageTarget = value;
    } else if (attribute.Is("message_name")) {
      m_messageName = value;
    } else if (attribute.Is("scroll_btn_dist")) {
      m_scrollButtonDistance = ParseFloatPrefix(value);
    }
  }
  // Without room below the thumb every drag reads back the first position,
  // and a list that follows its end would be pulled back to its start.
  if (!(m_barHeight - 2.0f * m_buttonHeight - m_thumbHeight > 0.0f)) {
    // The negated comparison also refuses a NaN height, which a plain "<= 0" would let through.
    PLOG_ERROR("Scroll bar '%s' has no track for its thumb: bar_height %.1f is not above %.1f.",
               GetFullName().c_str(), m_barHeight, 2.0f * m_buttonHeight + m_thumbHeight);
    return false;
  }
  // The track runs the bar's whole length.
  if (auto* track = dynamic_cast<Sprite*>(m_root->FindChild("track"))) {
    // The track is optional: without a sprite of that name the cast gives null and nothing is
    // resized.
    track->SetSize({track->GetSize().x, m_barHeight});
  }
  Vector3 thumb = m_thumb->GetPosition();
  thumb.y = m_buttonHeight;
  m_thumb->SetPosition(thumb);
  Vector3 down = m_downBtn->GetPosition();
  down.y = m_barHeight - m_buttonHeight;
  m_downBtn->SetPosition(down);
  m_thumbTop = m_buttonHeight;
  // Both limits are for the thumb's top edge. A bar of 300 with buttons of 20 and a thumb of 40
  // gives 20 to 240, and at 240 the thumb's lower edge meets the down button at 280.
  m_thumbBottom = m_barHeight - m_buttonHeight - m_thumbHeight;
  return true;
}

void ScrollBar::Update(float seconds) {
  Entity::Update(seconds);
  Vector3 thumb = m_thumb->GetPosition();
  // A drag may pull the thumb sideways or off its track, so x is put back and y limited before the
  // position is read.
  thumb.x = m_thumbX;
  thumb.y = std::fmin(std::fmax(thumb.y, m_thumbTop), m_thumbBottom);
  m_thumb->SetPosition(thumb);
  m_thumb->UpdateTransforms();
  int32_t position = PositionFromThumb();
  if (position != m_position) {
    m_position = position;
    Report();
  }
}

int32_t ScrollBar::PositionFromThumb() const {
  // A track of no length stands for the first position.
  float range = m_thumbBottom - m_thumbTop;
  if (!(range > 0.0f)) return 0;
  float y = std::fmin(std::fmax(m_thumb->GetPosition().y, m_thumbTop), m_thumbBottom);
  // With a range of 200 and a largest position of 4, a thumb 75 below the top gives 1.5 + 0.5, so
  // position 2; at 74 it is still 1.
  return static_cast<int32_t>(std::floor((y - m_thumbTop) / range * m_maxPosition + 0.5f));
}

void ScrollBar::PlaceThumb() {
  Vector3 thumb = m_thumb->GetPosition();
  thumb.y = m_thumbTop;
  if (m_maxPosition > 0) {
    // The offset is cut to a whole unit. Position 1 of 3 on a range of 100 lands at 33, which
    // PositionFromThumb reads back as 1.
    thumb.y += std::floor(float(m_position) / float(m_maxPosition) * (m_thumbBottom - m_thumbTop));
  }
  m_thumb->SetPosition(thumb);
  m_thumb->UpdateTransforms();
}

void ScrollBar::Report() {
  if (m_messageTarget.empty() || m_messageName.empty()) return;
  m_scene->EnqueueMessage(m_messageTarget.c_str(), m_messageName.c_str(),
                          std::to_string(m_position).c_str(), GetFullName().c_str());
}

void ScrollBar::ProcessMessage(const char* name, const char* arguments, const char* sender) {
  std::string message = name;
  if (message == "scroll_up") {
    ScrollBy(-m_scrollButtonDistance);
  } else if (message == "scroll_down") {
    ScrollBy(m_scrollButtonDistance);
  } else if (message == "scroll_by") {
    ScrollBy(ParseFloatPrefix(arguments));
  } else if (message == "thumb_released") {
    int32_t position = PositionFromThumb();
    if (position != m_position) {
      m_position = position;
      Report();
    }
    // The thumb may rest between two positions when let go; this snaps it to the reported one.
    PlaceThumb();
    m_fraction = 0.0f;
  } else {
    Entity::ProcessMessage(name, arguments, sender);
  }
}

void ScrollBar::SetMaxPosition(int32_t count, bool reset) {
  m_maxPosition = count < 0 ? 0 : count;
  m_position = reset ? 0 : std::min(m_position, m_maxPosition);
  PlaceThumb();
}

void ScrollBar::SetPosition(int32_t position) {
  // A negative position would put the thumb above its track.
  m_position = position > m_maxPosition ? m_maxPosition : (position < 0 ? 0 : position);
  PlaceThumb();
}

void ScrollBar::ScrollBy(float steps) {
  float target = float(m_position) + m_fraction + steps;
  int32_t position;
  if (target < 0.0f) {
    position = 0;
    m_fraction = 0.0f;
  } else if (target > float(m_maxPosition)) {
    position = m_maxPosition;
    m_fraction = 0.0f;
  } else {
    // From position 3 with 0.25 carried, a step of -0.5 gives 2.75: position 2, carrying 0.75.
    // Rounding down keeps the carried part from 0 up to 1 in both directions.
    float whole = std::floor(target);
    position = static_cast<int32_t>(whole);
    m_fraction = target - whole;
  }
  if (position != m_position) {
    m_position = position;
    PlaceThumb();
    Report();
  }
}

bool ScrollBar::InitType() { return true; }

void ScrollBar::ShutdownType() {}

Entity* ScrollBar::Create(SceneServices* scene) { return new ScrollBar(scene); }

const luaL_Reg* ScrollBar::GetScriptMethods() {
  static const luaL_Reg kMethods[] = {{nullptr, nullptr}};
  return kMethods;
}

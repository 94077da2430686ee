/*
 * Fills a lasting-effect icon and keeps its label and tooltip in step with the stored numbers.
 * Loading finds the child entities once, and the later methods use those pointers without testing
 * them. Setting an effect stores its fields, chooses picture and ring, then builds label and
 * description; later changes of duration or value store the field and run the same rebuild. The
 * wording itself comes from the effect text functions.
 */
#include "client/duel/effect_icon.h"

#include <cstring>

#include "client/app/popup.h"
#include "client/duel/card_visual.h"
#include "client/duel/effect_text.h"
#include "engine/platform/log.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "game/card.h"
#include "game/deck.h"
#include "game/item.h"
#include "game/perk.h"

bool EffectIcon::LoadFromXML(XMLNode* element, Package* package) {
  if (!Entity::LoadFromXML(element, package)) return false;
  // A child of another class casts to null just as an absent one does, so the one check below
  // covers both.
  m_icon = dynamic_cast<Sprite*>(FindChild("icon"));
  m_ring = dynamic_cast<Sprite*>(FindChild("ring"));
  m_ringEffect = dynamic_cast<Sprite*>(FindChild("ring_effect"));
  m_activateEffect1 = FindChild("activate_effect1");
  m_activateEffect2 = FindChild("activate_effect2");
  m_valueLabel = dynamic_cast<TextArea*>(FindChild("value"));
  m_delayedIcon = FindChild("delayed_icon");
  PCHECK(m_icon && m_ring && m_valueLabel && m_delayedIcon && m_ringEffect && m_activateEffect1 &&
         m_activateEffect2);
  return true;
}

AnimationChannel EffectIcon::FindChannel(const char* name) {
  if (strcmp(name, "size") == 0) return {this, &m_size, ChannelType_Vector2, false};
  return Entity::FindChannel(name);
}

// Only the origin counts: it is brought into the icon's own plane, and neither the direction nor
// the local z is looked at. Points on the border are hits.
bool EffectIcon::HitTest(const Vector3& origin, const Vector3& direction, int* out) {
  Vector3 local = GetWorldMatrix(false).Inverse().TransformPoint(origin);
  if (out != nullptr) *out = 0;
  return local.x >= 0.0f && local.y >= 0.0f && local.x <= m_size.x && local.y <= m_size.y;
}

// `action` is read at once, so it must not be null. The pointer is kept and later rebuilds read it
// again, so the action has to live as long as the icon shows it.
void EffectIcon::SetEffect(int effectId, const Action* action, int duration, int value,
                           int polarity, bool delayed, int descriptionIndex) {
  m_effectId = effectId;
  m_action = action;
  m_duration = duration;
  m_value = value;
  m_descriptionIndex = descriptionIndex;

  // A card takes its deck's atlas: deck id "fire" gives "fire_cards". A card without a deck, a
  // perk and an item stay in "items".
  std::string atlas = "items";
  std::string slot = action->visual;
  if (action->GetActionType() == ActionType_Card) {
    const Card* card = static_cast<const Card*>(action);
    if (card->deck != nullptr) atlas = card->deck->id + "_cards";
    slot = card->artSlot;
  } else if (action->GetActionType() == ActionType_Perk) {
    slot = static_cast<const Perk*>(action)->id + "_aura";
  }
  if (!m_icon->SetVisual(nullptr, atlas.c_str(), slot.c_str(), 0)) {
    m_icon->SetVisual(nullptr, "items", "missing_icon", 0);
  }
  bool harmful = polarity == 2;
  m_ring->SetBaseSlot(harmful ? "effect_ring_negative" : "effect_ring_positive");
  m_ringEffect->SetBaseSlot(harmful ? "effect_ring_negative_activate"
                                    : "effect_ring_positive_activate");
  ShowValue();
  m_delayedIcon->SetVisible(delayed);
  RebuildDescription();
  SetVisible(true);
  // Ends a ring animation that an earlier effect on this icon may have left playing.
  m_ringEffect->EnterState("hidden", false);
  EnterState("show", false);
}

void EffectIcon::SetDuration(int duration) {
  m_duration = duration;
  RebuildDescription();
}

void EffectIcon::SetValue(int value) {
  m_value = value;
  ShowValue();
  RebuildDescription();
}

void EffectIcon::ShowValue() {
  // Zero hides the label and leaves its old text in place; a negative value shows with its minus
  // sign.
  m_valueLabel->SetVisible(m_value != 0);
  if (m_value != 0) m_valueLabel->SetText(std::to_string(m_value).c_str());
}

void EffectIcon::HideDelayedIcon() { m_delayedIcon->SetVisible(false); }

void EffectIcon::PlayActivateEffect() {
  m_activateEffect1->EnterState("play", false);
  m_activateEffect2->EnterState("play", false);
}

void EffectIcon::PlayRingEffect(bool play) {
  m_ringEffect->EnterState(play ? "play" : "hidden", false);
}

std::string EffectIcon::BuildEffectDescription(int value) const {
  if (m_action == nullptr) return "";
  return BuildEffectText(*m_action, m_critical ? kCriticalDescriptionIndex : m_descriptionIndex,
                         value);
}

void EffectIcon::RebuildDescription() {
  // BuildEffectTooltip appends, so without the clear a rebuild would add a second copy below the
  // first.
  m_description.Clear();
  if (m_action == nullptr) return;
  // Set before the text is built, because BuildEffectDescription chooses its index by this flag.
  m_critical = m_descriptionIndex == kCriticalDescriptionIndex;
  m_effectText = BuildEffectDescription(m_value);
  m_durationText = EffectDurationText(m_duration);
  BuildEffectTooltip(m_description, *m_action, m_effectText, m_durationText);
}

Entity* EffectIcon::ShowTooltip(Popup& popup, float rotation, const TextAreaBuffer* text) {
  popup.SetRichText(text ? *text : m_description);
  popup.SetSize(450, 90, true);
  Vector2 size = m_icon->GetSize();
  Vector3 point = m_icon->GetWorldMatrix(true).TransformPoint({size.x * 0.5f, size.y * 0.5f, 0.0f});
  return popup.ShowTooltip({point.x, point.y}, rotation, {60.0f, 60.0f});
}

void RegisterDuelWidgetTypes() {
  Entity::RegisterSubclass("effect_icon", "entity", EffectIcon::InitType, EffectIcon::ShutdownType,
                           EffectIcon::Create, nullptr);
  Entity::RegisterSubclass("card_visual", "entity", CardVisual::InitType, CardVisual::ShutdownType,
                           CardVisual::Create, CardVisual::GetScriptMethods());
}

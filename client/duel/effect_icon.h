// A lasting effect on the board: the picture of the card, item or perk that
// caused it in a ring that tells good from bad, with its value and a delayed
// marker, and the description its tooltip and the combat log show. Entity
// type "effect_icon", loaded from "effect.xml".
#pragma once

#include <string>

#include "engine/entity/entity.h"
#include "engine/render/text_markup.h"

class Action;
class Popup;
class Sprite;
class TextArea;

class EffectIcon : public Entity {
 public:
  explicit EffectIcon(SceneServices* scene) : Entity(scene) {}
  ~EffectIcon() override = default;

  bool LoadFromXML(XMLNode* element, Package* package) override;
  // "size" on top of the entity's channels.
  AnimationChannel FindChannel(const char* name) override;
  // The point in the rectangle (0, 0)-(size) of the icon's own plane.
  bool HitTest(const Vector3& origin, const Vector3& direction, int* out) override;
  const char* GetClassName() const override { return "effect_icon"; }
  // The widget draws through its children only.
  const char* GetRenderBatchName() const override { return nullptr; }

  static bool InitType() { return true; }
  static void ShutdownType() {}
  static Entity* Create(SceneServices* scene) { return new EffectIcon(scene); }

  // Polarity 2 is harmful, anything else helpful.
  void SetEffect(int effectId, const Action* action, int duration, int value, int polarity,
                 bool delayed, int descriptionIndex);
  void SetDuration(int duration);
  void SetValue(int value);
  void HideDelayedIcon();
  void PlayActivateEffect();
  void PlayRingEffect(bool play);
  // The effect text at `value` (the combat log's too).
  std::string BuildEffectDescription(int value) const;
  // `text` in place of the icon's own description, when given.
  Entity* ShowTooltip(Popup& popup, float rotation, const TextAreaBuffer* text = nullptr);

  Sprite* GetIcon() const { return m_icon; }
  Sprite* GetRing() const { return m_ring; }
  Sprite* GetRingEffect() const { return m_ringEffect; }
  TextArea* GetValueLabel() const { return m_valueLabel; }
  Entity* GetDelayedIcon() const { return m_delayedIcon; }
  const TextAreaBuffer& GetDescription() const { return m_description; }
  int GetEffectId() const { return m_effectId; }
  int GetValue() const { return m_value; }
  int GetDuration() const { return m_duration; }
  // The card, item or perk that caused the effect; null before SetEffect.
  const Action* GetAction() const { return m_action; }

 private:
  void RebuildDescription();
  void ShowValue();

  int m_effectId = 0;
  const Action* m_action = nullptr;
  int m_duration = 0;
  int m_value = 0;
  int m_descriptionIndex = 0;
  Vector2 m_size;
  Sprite* m_icon = nullptr;
  Sprite* m_ring = nullptr;
  Sprite* m_ringEffect = nullptr;
  Entity* m_activateEffect1 = nullptr;
  Entity* m_activateEffect2 = nullptr;
  TextArea* m_valueLabel = nullptr;
  Entity* m_delayedIcon = nullptr;
  TextAreaBuffer m_description;
  bool m_critical = false;
  std::string m_effectText;
  std::string m_durationText;
};

// Registers the duel screen's entity types ("effect_icon", "card_visual").
void RegisterDuelWidgetTypes();

// A player's emblem in a duel: the hero's portrait, the health bar and
// number, the name, the four item frames, the hero's special-state look (the
// pirate counts drinks), a glow, season stars and short feedback texts. Built
// from "blazon.xml"; the duel screen places the root under its anchor.
#pragma once

#include <string>

#include "engine/support/vector_math.h"

class AnimationCurve;
class Entity;
class ItemFrame;
class SceneServices;
class Sprite;
class TextArea;

class Blazon {
 public:
  static constexpr int kItems = 4;
  static constexpr int kStars = 3;
  static constexpr int kDrinkStates = 6;

  Entity* Init(SceneServices* scene, const std::string& heroId, unsigned portraitIndex,
               const std::string& cosmeticId, const std::string& seasonRewardItemId,
               const char* displayName, int side);

  // The bar fills from the bottom; a current value above the maximum fills it.
  void SetHealth(int current, int maximum);
  void AnimateHealth(int from, int to, int maximum);
  void ShowHealth(bool show);
  void ShowName(bool show);
  void SetSpecialStateActive(bool active);
  // Pirate only.
  void SetDrinks(int count);
  // 0 not enough action points, 1 item already used.
  void ShowActionFeedback(int kind);
  void Shake(bool small);
  void ShowGlow(bool show);
  void PlayDeath();
  void SetRotation(float degrees);
  Vector3 GetItemLogicalPos(int index);
  Vector3 GetPortraitLogicalPos();
  Vector3 GetPortraitWorldPos();
  Vector3 GetSpecialStateWorldPos();
  Entity* GetAnchor() const;

  Entity* GetRoot() const { return m_root; }
  Sprite* GetHpBar() const { return m_hpBar; }
  TextArea* GetHpValue() const { return m_hpValue; }
  Entity* GetSpecialState() const { return m_specialState; }
  Entity* GetDrinkState(int i) const { return m_drinkStates[i]; }
  TextArea* GetRum() const { return m_rum; }
  ItemFrame* GetItem(int i) const { return m_items[i]; }
  Entity* GetStateFeedback() const;
  int GetDrinks() const { return m_drinks; }

 private:
  std::string m_deckId;
  Entity* m_root = nullptr;
  Entity* m_shakeGroup = nullptr;
  Sprite* m_portrait = nullptr;
  TextArea* m_displayName = nullptr;
  Entity* m_deathSound = nullptr;
  Entity* m_death = nullptr;
  Entity* m_specialState = nullptr;
  Sprite* m_hpBar = nullptr;
  Sprite* m_blazonGlow = nullptr;
  AnimationCurve* m_hpBarCurve = nullptr;
  Sprite* m_barBackground = nullptr;
  Sprite* m_seasonStars[kStars] = {};
  TextArea* m_hpValue = nullptr;
  ItemFrame* m_items[kItems] = {};
  TextArea* m_feedbackText = nullptr;
  Sprite* m_stateFeedback = nullptr;
  TextArea* m_rum = nullptr;
  Entity* m_drinkStates[kDrinkStates] = {};
  Entity* m_activateEffect1 = nullptr;
  Entity* m_activateEffect2 = nullptr;
  Entity* m_drinkSoundPlayer = nullptr;
  int m_side = 0;
  int m_drinks = 0;
  bool m_female = false;
};

/*
 * Binds the entity tree of "blazon.xml" to member pointers once, in Init, and afterwards drives
 * the emblem by changing text, visibility, sub-rectangles and named states on them. Init has to
 * come first, because the other methods use those pointers without testing them. Health reaches
 * the bar in two ways: SetHealth places it at once, while AnimateHealth rewrites the keys of a
 * curve Init took from the bar's "change" state and then enters that state. The drink members are
 * filled for the pirate alone, and m_rum being null is what turns SetDrinks off for other heroes.
 */
#include "client/duel/blazon.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "client/app/item_frame.h"
#include "engine/entity/animation_curve.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/state_processes.h"
#include "engine/platform/log.h"
#include "engine/render/scene.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "engine/render/text_markup.h"
#include "game/play_material_db.h"

namespace {

// Gives null for a null parent, a missing child and a child of another type alike, so one PCHECK
// on the result covers all three.
template <class T>
T* FindIn(Entity* parent, const char* name) {
  return parent != nullptr ? dynamic_cast<T*>(parent->FindChild(name)) : nullptr;
}

// An entity that is no Sprite keeps size zero, so its "centre" is its own origin.
Vector3 CentreOf(Entity* entity) {
  Vector2 size{0.0f, 0.0f};
  if (auto* sprite = dynamic_cast<Sprite*>(entity)) size = sprite->GetSize();
  return {size.x * 0.5f, size.y * 0.5f, 0.0f};
}

}  // namespace

Entity* Blazon::Init(SceneServices* scene, const std::string& heroId, unsigned portraitIndex,
                     const std::string& cosmeticId, const std::string& seasonRewardItemId,
                     const char* displayName, int side) {
  m_deckId = heroId;
  m_root = Entity::LoadFromFile(scene->GetPackage(), "blazon.xml", scene);
  PCHECK(m_root);
  Entity* dirt = m_root->FindChild("dirt");
  m_shakeGroup = m_root->FindChild("shake_group");
  m_deathSound = m_root->FindChild("death_sound");
  m_death = m_root->FindChild("death");
  m_displayName = FindIn<TextArea>(m_root, "display_name");
  m_feedbackText = FindIn<TextArea>(m_root, "item_feedback");
  m_stateFeedback = FindIn<Sprite>(m_root, "state_feedback");
  PCHECK(dirt && m_shakeGroup && m_deathSound && m_death && m_displayName && m_feedbackText &&
         m_stateFeedback);
  m_portrait = FindIn<Sprite>(m_shakeGroup, "portrait");
  Entity* blazon = m_shakeGroup->FindChild("blazon");
  m_hpBar = FindIn<Sprite>(m_shakeGroup, "hp_bar");
  m_hpValue = FindIn<TextArea>(m_shakeGroup, "hp_value");
  PCHECK(m_portrait && blazon && m_hpBar && m_hpValue);
  m_blazonGlow = FindIn<Sprite>(m_shakeGroup, "blazon_glow");
  m_barBackground = FindIn<Sprite>(m_shakeGroup, "bar_background");
  PCHECK(m_blazonGlow && m_barBackground);
  for (int starIdx = 0; starIdx < kStars; ++starIdx) {
    char name[16];
    snprintf(name, sizeof(name), "star_%d", starIdx);
    m_seasonStars[starIdx] = FindIn<Sprite>(m_shakeGroup, name);
    PCHECK(m_seasonStars[starIdx]);
  }
  // AnimateHealth writes keys 0 and 1 of this curve before each run, so one state in the layout
  // serves every pair of health values. The checks make sure the state and its "subrect" process
  // exist before the curve is kept.
  EntityState* changeState = m_hpBar->FindState("change");
  PCHECK(changeState);
  auto* hpBarAnimProc = dynamic_cast<AnimationProcess*>(changeState->FindProcess("subrect"));
  PCHECK(hpBarAnimProc);
  m_hpBarCurve = hpBarAnimProc->GetCurve();

  // The child's name is built from the hero id, so a new hero needs a matching "special_state_"
  // entity in the layout or the check below fails.
  std::string special = "special_state_" + heroId;
  m_specialState = m_shakeGroup->FindChild(special.c_str());
  PCHECK(m_specialState);
  m_specialState->SetVisible(true);
  for (unsigned i = 0; i < kItems; ++i) {
    char name[16];
    snprintf(name, sizeof(name), "item%u", i);
    m_items[i] = FindIn<ItemFrame>(m_shakeGroup, name);
    PCHECK(m_items[i]);
  }
  // Picks between "active" and "active_female" in SetSpecialStateActive; every other hero and
  // portrait uses "active".
  m_female = heroId == "berserker" && portraitIndex == 1;
  m_stateFeedback->SetBaseSlot((heroId + "_state").c_str());

  // For other heroes these pointers stay null, so callers of GetRum and GetDrinkState must expect
  // null.
  if (heroId == "pirate") {
    m_drinks = 0;
    m_rum = FindIn<TextArea>(m_specialState, "rum");
    m_drinkSoundPlayer = m_specialState->FindChild("sound_player");
    for (unsigned i = 0; i < kDrinkStates; ++i) {
      char name[16];
      snprintf(name, sizeof(name), "state_%u", i);
      m_drinkStates[i] = m_specialState->FindChild(name);
      PCHECK(m_drinkStates[i]);
      // Only the base look shows at the start, which matches m_drinks being 0.
      m_drinkStates[i]->SetVisible(i == 0);
    }
    m_activateEffect1 = m_specialState->FindChild("activate_effect1");
    m_activateEffect2 = m_specialState->FindChild("activate_effect2");
    PCHECK(m_rum && m_drinkSoundPlayer && m_activateEffect1 && m_activateEffect2);
  }
  m_death->SetVisible(false);

  char portrait[128];
  // The index is padded to two digits: "pirate" with index 3 gives "pirate_blazon_portrait_03".
  snprintf(portrait, sizeof(portrait), "%s_blazon_portrait_%02u", heroId.c_str(), portraitIndex);
  m_portrait->SetVisual(scene->GetPackage(), portrait, nullptr, 0);

  auto* dirtSprite = dynamic_cast<Sprite*>(dirt);
  auto* blazonSprite = dynamic_cast<Sprite*>(blazon);
  PCHECK(dirtSprite && blazonSprite);
  // A known cosmetic replaces both sprites, its dirt name used as it stands and its blazon name
  // with "_blazon" added. An unknown id falls back to names built from the hero id.
  if (const CosmeticItem* cosmetic = g_playMaterialDB.findCosmeticItem(cosmeticId)) {
    dirtSprite->SetBaseSlot(cosmetic->dirt.c_str());
    blazonSprite->SetBaseSlot((cosmetic->blazon + "_blazon").c_str());
  } else {
    dirtSprite->SetBaseSlot(("blazon_" + heroId + "_dirt").c_str());
    blazonSprite->SetBaseSlot(("blazon_" + heroId).c_str());
  }
  // Without a known reward the bar background and stars keep what the layout gave them.
  if (const SeasonRewardItem* reward = g_playMaterialDB.findSeasonRewardItem(seasonRewardItemId)) {
    m_barBackground->SetBaseSlot(reward->barSprite.c_str());
    for (Sprite* star : m_seasonStars) {
      star->SetBaseSlot(reward->starSprite.c_str());
      star->EnterState(reward->starsState.c_str(), false);
    }
  }
  m_blazonGlow->SetBaseSlot(("blazon_" + heroId + "_glow").c_str());
  m_blazonGlow->EnterState("hide", false);
  // The name comes from the account server: shown as it is, never read as
  // escapes or markup.
  TextAreaBuffer name;
  if (displayName != nullptr) name.AppendPlainUntrusted(displayName, strlen(displayName));
  m_displayName->SetText(name.bytes);
  m_side = side;
  return m_root;
}

void Blazon::SetHealth(int current, int maximum) {
  // Dividing by the larger of the two keeps the fraction at 1 when health exceeds the maximum.
  // With 30 of 40 the fraction is 0.75 and the visible part starts at y 0.25; when both are 0 the
  // bar is empty instead of dividing by zero.
  float m = static_cast<float>(std::max(current, maximum));
  float fraction = m > 0.0f ? static_cast<float>(current) / m : 0.0f;
  Vector4 subrect = m_hpBar->GetSubrect();
  subrect.y = 1.0f - fraction;
  subrect.w = 1.0f;
  m_hpBar->SetSubrect(subrect);
  m_hpValue->SetText(std::to_string(current).c_str());
}

// Both ends are measured on one scale, so going from 40 to 30 with a maximum of 40 moves the top
// edge from 0 to 0.25. The keys must be set before "change" is entered, since that state plays
// them. The number does not count along: it shows the final value at once.
void Blazon::AnimateHealth(int from, int to, int maximum) {
  float m = static_cast<float>(std::max(maximum, to));
  auto level = [m](int v) { return m > 0.0f ? 1.0f - static_cast<float>(v) / m : 1.0f; };
  Vector4 first{0.0f, level(from), 1.0f, 1.0f};
  Vector4 second{0.0f, level(to), 1.0f, 1.0f};
  m_hpBarCurve->SetKeyValue(0, &first);
  m_hpBarCurve->SetKeyValue(1, &second);
  m_hpBar->EnterState("change", true);
  m_hpValue->SetText(std::to_string(to).c_str());
}

void Blazon::ShowHealth(bool show) {
  m_hpValue->SetVisible(show);
}

void Blazon::ShowName(bool show) { m_displayName->SetVisible(show); }

void Blazon::SetSpecialStateActive(bool active) {
  const char* wanted = !active ? "inactive" : (m_female ? "active_female" : "active");
  EntityState* current = m_specialState->GetCurrentState();
  // Repeated calls with the same value stop here, so the feedback below plays on a change of state
  // and not on every refresh.
  if (current != nullptr && current->GetName() == wanted) return;
  m_specialState->EnterState(wanted, false);
  if (active) m_stateFeedback->EnterState(("show_" + std::to_string(m_side)).c_str(), true);
}

// The looks add up instead of replacing each other: a count of 3 shows state_0 to state_3, and
// from 5 upwards all six are visible.
void Blazon::SetDrinks(int count) {
  if (m_rum == nullptr) return;  // not the pirate
  m_drinkStates[0]->SetVisible(true);
  for (int n = 1; n < kDrinkStates; ++n) m_drinkStates[n]->SetVisible(count >= n);
  m_rum->SetVisible(count != 0);
  // A rise plays the particle, the sound and both activation effects; a fall, such as back to 0,
  // plays just the activation effects. m_drinks is updated after this test because it holds the
  // previous count.
  if (count != m_drinks) {
    if (count > m_drinks) {
      if (Entity* particle = m_specialState->FindChild("drink_particle")) {
        particle->EnterState("show", true);
      }
      m_drinkSoundPlayer->EnterState("play_drink", true);
    }
    m_activateEffect1->EnterState("play", true);
    m_activateEffect2->EnterState("play", true);
  }
  m_drinks = count;
  m_rum->SetText(std::to_string(static_cast<unsigned>(count)).c_str());
}

// Any other kind still enters "show", but with no text appended.
void Blazon::ShowActionFeedback(int kind) {
  TextAreaBuffer text;
  if (kind == 0) {
    text.Append("Not enough ");
    text.AppendImage("game_screen_atlas", "ap_gem_full", 56, 2, 4);
    text.Append("AP!");
  } else if (kind == 1) {
    text.Append("Item already used!");
  }
  m_feedbackText->SetText(text.bytes);
  m_feedbackText->EnterState("show", true);
}

void Blazon::Shake(bool small) { m_shakeGroup->EnterState(small ? "shake" : "shake_big", true); }

void Blazon::ShowGlow(bool show) { m_blazonGlow->EnterState(show ? "show" : "hide", false); }

// The special state is switched off first so that its active look does not stay on a dead hero.
// Init hid m_death, so it must be made visible before its state can be seen.
void Blazon::PlayDeath() {
  SetSpecialStateActive(false);
  m_portrait->EnterState("fade", true);
  m_death->SetVisible(true);
  m_death->EnterState("show", true);
  m_deathSound->EnterState("play", true);
}

void Blazon::SetRotation(float degrees) { m_root->SetRotation2D(degrees); }

// The index is not checked and must be from 0 to kItems - 1.
Vector3 Blazon::GetItemLogicalPos(int index) {
  // The centre of the frame's icon, which fills the frame's ring.
  ItemIcon* icon = m_items[index]->GetIcon();
  return icon->GetLogicalWorldPos(CentreOf(icon));
}

Vector3 Blazon::GetPortraitLogicalPos() {
  return m_portrait->GetLogicalWorldPos(CentreOf(m_portrait));
}

Vector3 Blazon::GetPortraitWorldPos() {
  return m_portrait->GetWorldMatrix(true).TransformPoint(CentreOf(m_portrait));
}

// Uses the entity's own pivot, because the special state is held as a plain Entity and CentreOf
// would give the origin for anything but a Sprite.
Vector3 Blazon::GetSpecialStateWorldPos() {
  return m_specialState->GetWorldMatrix(true).TransformPoint(m_specialState->GetPivot());
}

// Read from the tree on each call, so it follows the root if that is placed under another parent.
Entity* Blazon::GetAnchor() const { return m_root->GetParent(); }

Entity* Blazon::GetStateFeedback() const { return m_stateFeedback; }

// The duel screen's combat: weapon attacks flying from one blazon to the
// other, damage and healing with their splashes, sounds and health bars,
// critical hits, misses, blocks, parries, evasions and retaliation. Most
// handlers also write a combat-log line and count the duel statistics the
// game-over screen shows.
#include <cmath>
#include <string>

#include "client/app/corveline_app.h"
#include "client/app/item_frame.h"
#include "client/duel/game_screen.h"
#include "client/sessions/game_session.h"
#include "engine/entity/animation_curve.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/state_processes.h"
#include "engine/platform/log.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "game/deck.h"
#include "game/game.h"
#include "game/item.h"

namespace {

// Turns combat messages into animation, sound, log lines and statistics. Handlers take a player
// index of 0 or 1, and 1 minus that index is the opponent. BlazonCentre and ItemCentre supply
// screen points; the two launchers then bend shared entities to fit those points before entering a
// state. Magic damage to the other side is split: ProcessDamage stores the target and health
// values in the m_damage fields and returns before the splash and health bar start. Health bars
// animate from values worked out of the message, except in ProcessHealth, which uses and updates
// the stored health.
constexpr float kPi = 3.14159265358979f;

// Index of a duel statistic in PlayerArea::stats.
enum Stat : int {
  // These indexes fix the row order of the game-over statistics: that screen prints stats and its
  // own name list in parallel, so a changed order here needs the same change there.
  Stat_Healing = 0,
  Stat_DamageDealt = 1,
  Stat_WeaponAttacks = 2,
  Stat_CriticalHits = 3,
  Stat_TokensPlayed = 4,
  Stat_Avoided = 5,
  Stat_Blocked = 6,
};

// Drops z. Handlers that place a splash put the entity's own z back, so its depth stays as it was.
Vector2 To2D(const Vector3& v) { return {v.x, v.y}; }

// The prefix ends in an underscore so that ProcessDamage can add the strength digit: an axe hit
// for 12 becomes "axe_2". Null, for no item or a class not listed, means that no hit sound is
// chosen.
const char* HitSoundPrefix(const Item* item) {
  if (!item) return nullptr;
  switch (item->itemClass) {
    case ItemClass_Axe:
      return "axe_";
    case ItemClass_Hammer:
      return "hammer_";
    case ItemClass_Dagger:
      return "dagger_";
    case ItemClass_Sword:
      return "sword_";
    case ItemClass_Staff:
      return "staff_";
    case ItemClass_Orb:
      return "orb_";
    case ItemClass_Gun:
      return "gun_";
    default:
      return nullptr;
  }
}

// A position2d animation of `state`, or null.
AnimationCurve* Position2DCurve(EntityState* state) {
  if (!state) return nullptr;
  // The cast gives null when the process is of another kind, so callers test the curve before they
  // write keys into it.
  auto* animation = dynamic_cast<AnimationProcess*>(state->FindProcess("position2d"));
  return animation ? animation->GetCurve() : nullptr;
}

}  // namespace

// Two-handedness changes the state for axes, hammers and swords alone. No item, or a class not
// listed, falls back to the magic animation, so the result is never null.
const char* GameScreen::AttackStateFor(const Item* item) {
  if (!item) return "magic_damage";
  const bool twoHanded = item->type == ItemType_Weapon2h;
  switch (item->itemClass) {
    case ItemClass_Axe:
      return twoHanded ? "great_axe_damage" : "axe_damage";
    case ItemClass_Hammer:
      return twoHanded ? "great_hammer_damage" : "mace_damage";
    case ItemClass_Dagger:
      return "dagger_damage";
    case ItemClass_Sword:
      return twoHanded ? "great_sword_damage" : "sword_damage";
    case ItemClass_Staff:
      return "staff_damage";
    case ItemClass_Orb:
      return "orb_damage";
    case ItemClass_Gun:
      return "gun_damage";
    default:
      return "magic_damage";
  }
}

// Achievement progress is withheld in such a duel.
bool GameScreen::IsLocalGame() const { return m_session->gameMode() == GameMode_Local; }

void GameScreen::LaunchAttackAnimation(const Vector2& start, const Vector2& end,
                                       const char* state) {
  SetWaiting();
  // Passing through idle first means that a state name the entity lacks leaves it idle, not
  // halfway through the previous attack.
  m_attackAnimations->EnterState("idle", true);
  m_attackAnimations->SetRenderOnTop(true);
  if (m_attackAnimations->FindState(state)) m_attackAnimations->EnterState(state, true);
  const float dx = end.x - start.x;
  const float dy = end.y - start.y;
  const float distance = std::sqrt(dx * dx + dy * dy);
  float defaultScale = 1.0f;
  AnimationChannel channel = m_attackAnimations->FindChannel("default_scale");
  // The channel's value is an untyped pointer, so its type is checked before it is read as a
  // float; otherwise the scale stays 1.
  if (channel.IsValid() && channel.type == ChannelType_Float) {
    defaultScale = *static_cast<const float*>(channel.value);
  }
  const float sign = dx < 0.0f ? -1.0f : 1.0f;
  // The animation has its default scale at a distance of 1560: at 780 it is half as large. An
  // attack to the left gets a negative scale, which on x and y together amounts to half a turn.
  const float scale = defaultScale * distance / 1560.0f * sign;
  m_attackAnimations->SetScale({scale, scale, scale});
  // Shorter flights are tilted more: 0 degrees at a distance of 2160, -10 at 1560 and -20 at 960.
  // Beyond 2160 the tilt changes sign.
  m_attackAnimations->SetRotation2D(-(2160.0f - distance) * 10.0f / 600.0f);
}

void GameScreen::LaunchDamageBolt(const Vector2& start, const Vector2& end, const char* state) {
  SetWaiting();
  m_damageBolt->SetVisible(true);
  m_damageBolt->SetRenderOnTop(true);
  const float dx = end.x - start.x;
  const float dy = end.y - start.y;
  // SetRotation2D takes degrees while atan2 gives radians. A target straight along positive y (dx
  // 0, dy 100) gives 90.
  m_damageBolt->SetRotation2D(std::atan2(dy, dx) * 180.0f / kPi);
  EntityState* target = m_damageBolt->FindState(state);
  // Compared as a std::string because == on two char pointers would compare addresses. The sword
  // state keeps the position keys it already has.
  if (std::string(state) != "sword_damage") {
    if (AnimationCurve* curve = Position2DCurve(target); curve && curve->GetKeyCount() >= 2) {
      const float length = std::sqrt(dx * dx + dy * dy);
      float pivot = 0.0f;
      pivot = m_damageBolt->GetPivot().x;
      Vector2 step{0.0f, 0.0f};
      // Both ends are pulled in by the pivot's x along the flight line. From (0,0) to (300,400)
      // with a pivot of 50 the step is (30,40), so the bolt flies from (30,40) to (270,360). With
      // equal points the step stays zero, which avoids dividing by zero.
      if (length > 0.0f) step = {dx / length * pivot, dy / length * pivot};
      const Vector2 first{start.x + step.x, start.y + step.y};
      const Vector2 last{end.x - step.x, end.y - step.y};
      curve->SetKeyValue(0, &first);
      curve->SetKeyValue(1, &last);
    }
  }
  // Entered after the keys are written, so that the flight starts with the new end points.
  m_damageBolt->EnterState(state, true);
}

void GameScreen::ShowFloatingSplash(const Vector2& position, const char* name) {
  // One splash root serves misses, parries, evasions, critical hits and retaliation, so a new
  // splash takes over the one still showing.
  m_floatingSplashRoot->SetPosition(
      {position.x, position.y, m_floatingSplashRoot->GetPosition().z});
  m_floatingSplashRoot->SetRotation2D(0.0f);
  m_floatingSplashRoot->SetVisible(true);
  m_floatingSplashImg->SetBaseSlot(name);
  m_floatingSplashImg->EnterState("go_up", true);
  // The image slot and the sound state share one name; a name without a sound state shows a silent
  // splash.
  if (m_floatingSplashSound->FindState(name)) m_floatingSplashSound->EnterState(name, true);
}

// Gives the origin when the player has no area or the blazon has no root yet. ItemCentre follows
// the same rule.
Vector2 GameScreen::BlazonCentre(int player) {
  PlayerArea* area = AreaOf(player);
  if (!area || !area->blazon.GetRoot()) return {0.0f, 0.0f};
  return To2D(area->blazon.GetPortraitLogicalPos());
}

Vector2 GameScreen::ItemCentre(int player, int slot) {
  PlayerArea* area = AreaOf(player);
  if (!area || !area->blazon.GetRoot()) return {0.0f, 0.0f};
  return To2D(area->blazon.GetItemLogicalPos(slot));
}

void GameScreen::ProcessWeaponDamage(int a, const ItemSlotPayload& payload) {
  // The message counts item slots from 1 and the items array from 0, so message slot 1 is index 0,
  // the main weapon.
  const int slot = payload.itemSlot - 1;
  const int d = 1 - a;
  LogEntryDesc entry;
  entry.type = LogEntryType_UseItem;
  entry.player = a;
  entry.itemSlot = slot;
  AppendLogEntry(entry);

  PlayerArea& attacker = m_players[a];
  const Item* item = attacker.items[slot];
  // The second slot attacks just when it holds an off-hand weapon. Other items are still logged
  // and still reset slowTurnCount below, but launch nothing and count no attack.
  const bool attacks = item && (slot == 0 || (slot == 1 && item->type == ItemType_WeaponOffhand));
  if (attacks) {
    ++attacker.stats[Stat_WeaponAttacks];
    const Vector2 start = BlazonCentre(a);
    const Vector2 end = BlazonCentre(d);
    if (item->itemClass == ItemClass_Gun) {
      LaunchDamageBolt(start, end, "gun_damage");
      m_soundPlayer->EnterState("gun_1", true);
    } else {
      LaunchAttackAnimation(start, end, AttackStateFor(item));
    }
  }
  attacker.slowTurnCount = -1;
}

void GameScreen::ProcessDamage(int p, const HitPayload& payload) {
  // The target may be the acting player itself; the statistics and the magic branch below depend
  // on that difference.
  const int t = payload.targetPlayer;
  LogEntryDesc entry;
  entry.type = LogEntryType_EffectFeedback;
  entry.player = p;
  entry.feedbackKind = FeedbackType_Damage;
  entry.amount = payload.amount;
  entry.damageType = payload.damageType;
  entry.sourceKind = payload.sourceType;
  entry.sourceId = payload.sourceId;
  entry.targetPlayer = t;
  entry.effectId = payload.effectId;
  AppendLogEntry(entry);

  // This stands before the test for zero, so a weapon hit that did no damage also shows its 0 on
  // the frame.
  if (payload.damageType == 1 && !m_logActionEntries.empty()) {
    // The weapon's frame in its action box shows the damage it did.
    ItemFrame* frame = m_logActionEntries.back().usedItem;
    if (frame && frame->GetItem()) {
      frame->SetItem(frame->GetItem(), 1, -1, payload.amount, -1, false, 100, true, true);
    }
  }

  if (payload.amount == 0) {
    // ProcessShieldBlock uses this same sound player. Entering "failed_action" over a running
    // "shield_block" would cut the block sound short.
    EntityState* current = m_soundPlayer->GetCurrentState();
    if (!current || current->GetName() != "shield_block") {
      m_soundPlayer->EnterState("failed_action", true);
    }
    return;
  }
  if (payload.amount > 49 && !IsLocalGame() && g_clientApp) {
    g_clientApp->AchievementsAddProgress("ach_brute", 1, 10);
  }

  PlayerArea& target = m_players[t];
  const Vector2 centre = BlazonCentre(t);
  m_dmgSplashRoot->SetPosition({centre.x, centre.y, m_dmgSplashRoot->GetPosition().z});
  m_dmgSplashRoot->SetRotation2D(0.0f);
  m_dmgSplashText->SetText(std::to_string(payload.amount).c_str());

  // The bar's starting point is rebuilt from the message: 12 health left after 8 damage animates
  // from 20 to 12.
  const int before = payload.healthAfter + payload.amount;
  const int healthMax = target.values[PlayerValue_HealthMax];
  if (p != t) {
    m_players[p].stats[Stat_DamageDealt] += payload.amount;
    if (payload.damageType == 2) {
      LaunchAttackAnimation(BlazonCentre(p), centre, "magic_damage");
      // Everything the health bar needs is kept here, since the payload is gone once this handler
      // returns. The dealt damage has already been counted above, so whoever finishes the hit must
      // not count it again.
      m_damageTarget = t;
      m_damageHealthAfter = payload.healthAfter;
      m_damageHealthBefore = before;
      m_damageHealthMax = healthMax;
      return;
    }
  } else if (payload.damageType == 3) {
    // Damage over time is told from the side that takes it, but every
    // wound and hex is put on a hero by the other side: it is theirs.
    m_players[1 - t].stats[Stat_DamageDealt] += payload.amount;
  }

  SetWaiting();
  m_dmgSplashRoot->EnterState("show", true);
  target.blazon.AnimateHealth(before, payload.healthAfter, healthMax);
  // From 20 damage up, the shake gets false and the hero cries out; 19 gives the other shake and
  // no cry.
  if (payload.damageType == 1 || payload.damageType == 2) target.blazon.Shake(payload.amount < 20);
  if (payload.amount >= 20 && target.deck) {
    m_soundPlayer->EnterState(
        IsMaleHero(target.deck->id, target.portraitIndex) ? "male_hurt" : "female_hurt", true);
  }

  std::string sound;
  // Picks the sound's strength: 9 damage uses "1" and 10 uses "2".
  const char* level = payload.amount <= 9 ? "1" : "2";
  if (payload.damageType == 1 && payload.sourceType == 1) {
    const Item* source = nullptr;
    // The source id is matched against the attacker's equipped items. If none matches, source
    // stays null and the hit makes no weapon sound.
    for (const Item* item : m_players[p].items) {
      if (item && item->id == payload.sourceId) source = item;
    }
    if (const char* prefix = HitSoundPrefix(source)) sound = std::string(prefix) + level;
  } else if (payload.damageType == 6) {
    // Damage type 6 borrows the gun sounds, whatever the source.
    sound = std::string("gun_") + level;
  } else if (payload.damageType == 2 || payload.damageType == 4 || payload.damageType == 5) {
    sound = "magic";
  } else if (payload.damageType == 3) {
    sound = "over_time";
  }
  // Played on its own entity, so a hurt cry started above on m_soundPlayer is not replaced.
  if (!sound.empty() && m_dmgSound) m_dmgSound->EnterState(sound.c_str(), true);
}

void GameScreen::ProcessHeal(int p, const HitPayload& payload) {
  const int t = payload.targetPlayer;
  LogEntryDesc entry;
  entry.type = LogEntryType_EffectFeedback;
  entry.player = p;
  entry.feedbackKind = FeedbackType_Heal;
  entry.amount = payload.amount;
  entry.sourceKind = payload.sourceType;
  entry.sourceId = payload.sourceId;
  entry.targetPlayer = t;
  entry.effectId = payload.effectId;
  AppendLogEntry(entry);

  if (payload.amount == 0) {
    m_soundPlayer->EnterState("failed_action", true);
    return;
  }
  // Healing the opponent is shown and logged but not counted.
  if (p == t) m_players[p].stats[Stat_Healing] += payload.amount;
  SetWaiting();
  const Vector2 centre = BlazonCentre(t);
  m_healSplashBg->SetPosition({centre.x, centre.y, m_healSplashBg->GetPosition().z});
  m_healSplashBg->SetRotation2D(0.0f);
  m_healSplashText->SetText(std::to_string(payload.amount).c_str());
  m_healSplashBg->EnterState("show", true);
  m_healSplashText->EnterState("show", true);
  PlayerArea& target = m_players[t];
  // The same reckoning as for damage, reversed: 20 health after healing 5 animates from 15.
  target.blazon.AnimateHealth(payload.healthAfter - payload.amount, payload.healthAfter,
                              target.values[PlayerValue_HealthMax]);
}

void GameScreen::ProcessCriticalHit(int a, const CriticalHitPayload& payload) {
  const int slot = payload.itemSlot - 1;
  const int o = 1 - a;
  ++m_players[a].stats[Stat_CriticalHits];
  // Shown over the attacker's item, while the blood and the second splash below go to the
  // opponent's blazon.
  ShowFloatingSplash(ItemCentre(a, slot), "critical_hit");

  const Vector2 target = BlazonCentre(o);
  m_critTargetBlood->SetRotation2D(0.0f);
  m_critTargetBlood->EnterState("show", true);
  m_critTargetBlood->SetPosition({target.x, target.y, m_critTargetBlood->GetPosition().z});
  m_critTargetSplash->SetRotation2D(0.0f);
  EntityState* show = m_critTargetSplash->FindState("show");
  if (!show) PFailedCheck("critTargetSplashShow", __FILE__, __LINE__);
  if (AnimationCurve* curve = Position2DCurve(show); curve && curve->GetKeyCount() >= 2) {
    // The splash travels 150 units from the blazon's centre: from (1500,400) to (1500,250). The
    // keys have to be set before "show" is entered below.
    const Vector2 up{target.x, target.y - 150.0f};
    curve->SetKeyValue(0, &target);
    curve->SetKeyValue(1, &up);
  }
  m_critTargetSplash->EnterState("show", true);

  LogEntryDesc entry;
  entry.type = LogEntryType_EffectFeedback;
  entry.player = a;
  entry.feedbackKind = FeedbackType_CriticalHit;
  entry.itemSlot = slot;
  entry.text = payload.text;
  AppendLogEntry(entry);
}

// A miss leaves no log line and no statistic.
void GameScreen::ProcessMiss(int p, const ItemSlotPayload& payload) {
  ShowFloatingSplash(ItemCentre(p, payload.itemSlot - 1), "miss");
}

void GameScreen::ProcessShieldBlock(int p, const ShieldBlockPayload& payload) {
  LogEntryDesc entry;
  entry.type = LogEntryType_EffectFeedback;
  entry.player = p;
  entry.feedbackKind = FeedbackType_Blocked;
  entry.amount = payload.amount;
  AppendLogEntry(entry);
  // The quiet flag mutes the sound alone; the log line, the statistic and the sparks still follow.
  if (payload.quiet == 0) m_soundPlayer->EnterState("shield_block", true);
  PlayerArea& area = m_players[p];
  area.stats[Stat_Blocked] += payload.amount;
  // The indicator can be null, and the block is then counted without sparks. A spent shield uses
  // the state that also hides it.
  if (area.shieldIndicatorRoot) {
    area.shieldIndicatorRoot->EnterState(
        payload.shieldSpent != 0 ? "show_sparks_hide" : "show_sparks", true);
  }
}

void GameScreen::ProcessParry(int p, const AmountPayload& payload) {
  LogEntryDesc entry;
  entry.type = LogEntryType_EffectFeedback;
  entry.player = p;
  entry.feedbackKind = FeedbackType_Parried;
  entry.amount = payload.amount;
  AppendLogEntry(entry);
  ShowFloatingSplash(ItemCentre(p, 0), "parry");
  PlayerArea& area = m_players[p];
  if (area.shieldIndicatorRoot) area.shieldIndicatorRoot->EnterState("show_sparks", true);
  // Parries and evasions add to the same avoided-damage total.
  area.stats[Stat_Avoided] += payload.amount;
}

void GameScreen::ProcessEvade(int p, const AmountPayload& payload) {
  ShowFloatingSplash(BlazonCentre(p), "evade");
  m_players[p].stats[Stat_Avoided] += payload.amount;
  LogEntryDesc entry;
  entry.type = LogEntryType_EffectFeedback;
  entry.player = p;
  entry.feedbackKind = FeedbackType_Evaded;
  entry.amount = payload.amount;
  AppendLogEntry(entry);
  // Progress grows by the damage avoided, not by one per evasion, so an evasion of 0 adds nothing.
  if (payload.amount > 0 && !IsLocalGame() && g_clientApp) {
    g_clientApp->AchievementsAddProgress("ach_now_you_see_me", payload.amount, 100);
  }
}

void GameScreen::ProcessHealth(int p, const AmountPayload& payload) {
  PlayerArea& area = m_players[p];
  // Animated before the store below: once the new health is written, the old starting point is
  // lost.
  area.blazon.AnimateHealth(area.values[PlayerValue_Health], payload.amount,
                            area.values[PlayerValue_HealthMax]);
  area.values[PlayerValue_Health] = static_cast<int16_t>(payload.amount);
}

void GameScreen::ProcessRetaliate(int p, const BytePayload&) {
  ShowFloatingSplash(ItemCentre(p, 1), "retaliate");
}

#include "client/duel/autoplay.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "client/duel/feedback_payloads.h"
#include "game/card.h"
#include "game/deck.h"
#include "game/feedback_messages.h"
#include "game/item.h"

namespace {

// The effects the model follows; the rest of the board's effects are
// left out of it.
enum Fx {
  Bulwark, Riposte, StandFast, Momentum, Rage, Plunder, Hexed, Evade, Ward, Feinted, Stunned,
  Hamstrung, Taunted, BlackCandle, kFxCount
};
constexpr const char* kFxNames[kFxCount] = {
    "Bulwark", "Riposte", "StandFast", "Momentum", "Rage", "Plunder", "Hexed",
    "Evade", "Ward", "Feinted", "Stunned", "Hamstrung", "Taunted", "BlackCandle"};

// The rules functions of the tokens that the model plays out.
enum Fn {
  Fn_None,
  Fn_ShieldWall,
  Fn_Riposte,
  Fn_Rally,
  Fn_HoldTheLine,
  Fn_ShieldBash,
  Fn_Brace,
  Fn_Taunt,
  Fn_Howl,
  Fn_StandFast,
  Fn_OathOfIron,
  Fn_Counterweight,
  Fn_Flurry,
  Fn_Lunge,
  Fn_Sidestep,
  Fn_SmokeBomb,
  Fn_Feint,
  Fn_Hamstring,
  Fn_Keelhaul,
  Fn_AssassinSecondWind,
  Fn_ThrowingKnife,
  Fn_DanceOfBlades,
  Fn_Quickstep,
  Fn_WindrunnerRelic,
  Fn_Cleave,
  Fn_BloodOath,
  Fn_WarCry,
  Fn_RecklessSwing,
  Fn_Bloodlust,
  Fn_Shatter,
  Fn_Frenzy,
  Fn_BerserkerSecondWind,
  Fn_Headbutt,
  Fn_Broadside,
  Fn_Boneflare,
  Fn_Pillage,
  Fn_GrogRation,
  Fn_Cutthroat,
  Fn_Parley,
  Fn_Cannonade,
  Fn_Swashbuckle,
  Fn_BuriedTreasure,
  Fn_Wither,
  Fn_GraveWhisper,
  Fn_SoulTithe,
  Fn_WardOfAsh,
  Fn_CrookedMirror,
  Fn_EmberDrain,
  Fn_HollowGaze,
  Fn_BlackCandle,
  Fn_CovenRelic,
};
constexpr const char* kFnNames[] = {
    "",
    "ShieldWall",
    "Riposte",
    "Rally",
    "HoldTheLine",
    "ShieldBash",
    "Brace",
    "Taunt",
    "Howl",
    "StandFast",
    "OathOfIron",
    "Counterweight",
    "Flurry",
    "Lunge",
    "Sidestep",
    "SmokeBomb",
    "Feint",
    "Hamstring",
    "Keelhaul",
    "AssassinSecondWind",
    "ThrowingKnife",
    "DanceOfBlades",
    "Quickstep",
    "WindrunnerRelic",
    "Cleave",
    "BloodOath",
    "WarCry",
    "RecklessSwing",
    "Bloodlust",
    "Shatter",
    "Frenzy",
    "BerserkerSecondWind",
    "Headbutt",
    "Broadside",
    "Boneflare",
    "Pillage",
    "GrogRation",
    "Cutthroat",
    "Parley",
    "Cannonade",
    "Swashbuckle",
    "BuriedTreasure",
    "Wither",
    "GraveWhisper",
    "SoulTithe",
    "WardOfAsh",
    "CrookedMirror",
    "EmberDrain",
    "HollowGaze",
    "BlackCandle",
    "CovenRelic",
};

int FnOf(const std::string& func) {
  for (int n = 1; n < static_cast<int>(std::size(kFnNames)); ++n) {
    if (func == kFnNames[n]) return n;
  }
  return Fn_None;
}

struct Fighter {
  int health = 0;
  std::array<int, kFxCount> fx{};
  bool hit = false;
};

enum Kind { Melee, Weapon, Ranged, Spell };

// One side's standing numbers, the same all turn.
struct Gear {
  const AutoPlayView::Side* side = nullptr;
  int defense = 0;
  bool offHandWeapon = false;
  int weaponDamage[4] = {};
};

// The board as a plan leaves it. Damage is expected damage: a chance to
// evade counts for its share.
struct Board {
  Fighter own;
  Fighter other;
  int ap = 0;
  int draws = 0;
  int hand = 0;  // tokens in hand at the turn's start, the drawn ones left out
  int extra = 0;  // known, unmodelled effects (a discard, a revealed hand)
  bool tauntPaid = false;
  // What the strikes that grow with the stacks fell short of a full blow.
  float shortfall = 0.0f;
};

struct Model {
  const AutoPlayView& view;
  Gear own;
  Gear other;
  int maxHealth = 0;
  int taunt = 0;

  // Each token's function reads one value, so a token's is kept once read.
  mutable std::unordered_map<const Card*, int> known;

  int Value(const Card& card, const char* name) const {
    auto kept = known.find(&card);
    if (kept != known.end()) return kept->second;
    int value = 0;
    auto found = view.values.find(card.name + ":" + name);
    if (found != view.values.end()) {
      value = found->second;
    } else if (card.deck) {
      // Before the numbers arrive: the deck's own at the first level.
      std::map<std::string, int32_t> values;
      if (card.deck->computeValues(&values, 1)) {
        auto base = values.find(card.func + ":" + name);
        if (base != values.end()) value = base->second;
      }
    }
    known.emplace(&card, value);
    return value;
  }

  static float Chance(int percent) { return std::clamp(percent, 0, 100) / 100.0f; }

  // The rules' damage: misses into a feint, evades, the shield's block,
  // wards against spells, bulwark's soak, then health; an answered attack
  // hurts back. `outgoing` from the local side.
  float Deal(Board& b, bool outgoing, int amount, Kind kind) const {
    Fighter& source = outgoing ? b.own : b.other;
    Fighter& target = outgoing ? b.other : b.own;
    const Gear& gear = outgoing ? other : own;
    if (amount <= 0 || b.other.health <= 0 || b.own.health <= 0) return 0.0f;
    const bool attack = kind == Melee || kind == Weapon;
    if (attack && source.fx[Feinted] > 0) {
      source.fx[Feinted] = 0;
      return 0.0f;
    }
    if (attack && target.fx[Evade] > 0) {
      target.fx[Evade] = 0;
      return 0.0f;
    }
    float odds = attack ? 1.0f - Chance(gear.side->evadeChance) : 1.0f;
    if (kind == Weapon) amount -= std::min(amount - 1, gear.defense);
    if (kind == Spell && target.fx[Ward] > 0) {
      target.fx[Ward] = 0;
      return 0.0f;
    }
    const int soak = std::min(target.fx[Bulwark], amount);
    target.fx[Bulwark] -= soak;
    amount -= soak;
    if (amount <= 0) return 0.0f;
    // A sure hit takes the health; a chancy one counts its share.
    const float expected = odds * amount;
    target.health -= odds >= 0.99f ? amount : static_cast<int>(expected + 0.5f);
    target.hit = true;
    if (attack && target.health > 0) {
      int answer = target.fx[Riposte];
      target.fx[Riposte] = 0;
      source.health -= answer;
    }
    return expected;
  }

  void Heal(Board& b, int amount) const {
    b.own.health = std::min(maxHealth, b.own.health + std::max(0, amount));
  }

  // The blow a bash waits for; longer for the side that began second,
  // which has the duel's last turn to spend what it held.
  float FullBash() const { return view.second ? 24.0f : 14.0f; }

  float WeaponHit(Board& b, int slot, int extra) const {
    const Item* item = own.side->items[slot];
    if (!item || item->type > ItemType_WeaponOffhand) return 0.0f;
    return Deal(b, true, item->damage + b.own.fx[Momentum] + extra, Melee);
  }

  // What the token's function does (each hero's rules script).
  void PlayCard(Board& b, const Card& card, int f, int option) const {
    Fighter& me = b.own;
    Fighter& foe = b.other;
    if (f == Fn_ShieldWall) {
      me.fx[Bulwark] += Value(card, "stacks");
    } else if (f == Fn_Riposte) {
      me.fx[Riposte] += Value(card, "damage");
    } else if (f == Fn_Rally) {
      if (option == 0) {
        Heal(b, Value(card, "heal"));
      } else {
        me.fx[Bulwark] += 2;
        ++b.draws;
      }
    } else if (f == Fn_HoldTheLine) {
      me.fx[Bulwark] += 2;
    } else if (f == Fn_ShieldBash) {
      const int guard = foe.fx[Bulwark];
      const float dealt = Deal(b, true, me.fx[Bulwark], Melee);
      if (dealt > 0) foe.fx[Stunned] += 1;
      // The bash keeps the stacks it strikes with: struck while they are
      // low, it wastes what they would still grow to. What it knocks off
      // the opponent's stacks counts as struck.
      const float struck = dealt + static_cast<float>(guard - foe.fx[Bulwark]);
      if (foe.health > 0) b.shortfall += std::max(0.0f, FullBash() - struck);
    } else if (f == Fn_Brace) {
      me.fx[Bulwark] += 1;
    } else if (f == Fn_Taunt || f == Fn_Howl) {
      foe.fx[Taunted] += 1;
    } else if (f == Fn_StandFast) {
      me.fx[StandFast] += 1;
    } else if (f == Fn_OathOfIron) {
      me.fx[Bulwark] *= 2;
    } else if (f == Fn_Counterweight) {
      Deal(b, true, me.hit ? 6 : 3, Melee);
    } else if (f == Fn_Flurry) {
      for (int n = Value(card, "hits"); n > 0; --n) WeaponHit(b, 0, 0);
    } else if (f == Fn_Lunge) {
      Deal(b, true, Value(card, "damage") + me.fx[Momentum], Melee);
      me.fx[Momentum] += 1;
    } else if (f == Fn_Sidestep || f == Fn_SmokeBomb) {
      me.fx[Evade] += 1;
    } else if (f == Fn_Feint) {
      if (option == 0) {
        foe.fx[Feinted] += 1;
      } else {
        me.fx[Momentum] += 2;
      }
    } else if (f == Fn_Hamstring || f == Fn_Keelhaul) {
      foe.fx[Hamstrung] += 1;
    } else if (f == Fn_AssassinSecondWind) {
      Heal(b, 2 * me.fx[Momentum]);
    } else if (f == Fn_ThrowingKnife) {
      Deal(b, true, 2, Ranged);
    } else if (f == Fn_DanceOfBlades) {
      WeaponHit(b, 0, 0);
      if (own.offHandWeapon) WeaponHit(b, 1, 0);
    } else if (f == Fn_Quickstep) {
      ++b.draws;
    } else if (f == Fn_WindrunnerRelic) {
      me.fx[Momentum] += 4;
    } else if (f == Fn_Cleave) {
      Deal(b, true, Value(card, "damage") + me.fx[Rage], Melee);
    } else if (f == Fn_BloodOath) {
      me.health = std::max(1, me.health - 2);
      me.fx[Rage] += Value(card, "rage");
    } else if (f == Fn_WarCry) {
      me.fx[Rage] += Value(card, "rage");
      ++b.draws;
    } else if (f == Fn_RecklessSwing) {
      Deal(b, true, 7 + me.fx[Rage], Melee);
      me.health = std::max(1, me.health - 2);
    } else if (f == Fn_Bloodlust) {
      Heal(b, me.fx[Rage]);
    } else if (f == Fn_Shatter) {
      if (Deal(b, true, 5 + me.fx[Rage], Melee) > 0) foe.fx[Stunned] += 1;
    } else if (f == Fn_Frenzy) {
      for (int n = 0; n < 3; ++n) WeaponHit(b, 0, me.fx[Rage]);
    } else if (f == Fn_BerserkerSecondWind) {
      const int stacks = me.fx[Rage];
      me.fx[Rage] = 0;
      Heal(b, 2 * stacks);
    } else if (f == Fn_Headbutt) {
      Deal(b, true, 2 + me.fx[Rage], Melee);
    } else if (f == Fn_Broadside || f == Fn_Boneflare) {
      Deal(b, true, Value(card, "damage"), Spell);
    } else if (f == Fn_Pillage) {
      me.fx[Plunder] += Value(card, "plunder");
    } else if (f == Fn_GrogRation) {
      Heal(b, Value(card, "heal"));
    } else if (f == Fn_Cutthroat) {
      const int spent = me.fx[Plunder];
      me.fx[Plunder] = 0;
      Deal(b, true, 2 + spent, Melee);
    } else if (f == Fn_Parley) {
      if (option == 0) {
        ++b.draws;
      } else {
        me.fx[Plunder] += 1;
      }
    } else if (f == Fn_Cannonade) {
      Deal(b, true, 2 * me.fx[Plunder], Spell);
    } else if (f == Fn_Swashbuckle) {
      WeaponHit(b, 0, 0);
    } else if (f == Fn_BuriedTreasure) {
      me.fx[Plunder] += 2;
      ++b.draws;
    } else if (f == Fn_Wither) {
      foe.fx[Hexed] += Value(card, "stacks");
    } else if (f == Fn_GraveWhisper) {
      if (option == 0) {
        b.draws += 2;
      } else {
        ++b.extra;
      }
    } else if (f == Fn_SoulTithe) {
      const float taken = Deal(b, true, foe.fx[Hexed], Spell);
      Heal(b, static_cast<int>(taken));
    } else if (f == Fn_WardOfAsh) {
      me.fx[Ward] += 1;
    } else if (f == Fn_CrookedMirror) {
      foe.fx[Hexed] += me.fx[Hexed];
      me.fx[Hexed] = 0;
    } else if (f == Fn_EmberDrain) {
      Deal(b, true, Value(card, "damage"), Spell);
      b.ap = std::min(view.own.actionPointsCap, b.ap + 1);
    } else if (f == Fn_HollowGaze) {
      b.extra += 2;
    } else if (f == Fn_BlackCandle) {
      me.fx[BlackCandle] += 1;
    } else if (f == Fn_CovenRelic) {
      foe.fx[Hexed] *= 2;
    }
  }

  // The standard uses of weapons and shields, and the items' own.
  void UseItem(Board& b, int slot) const {
    const Item* item = own.side->items[slot];
    if (!item) return;
    if (item->func == "UseMoonOrb") {
      b.other.fx[Hexed] += 1;
    } else if (item->func == "UseSaltCharm") {
      b.own.fx[Hexed] = 0;
    } else if (item->type <= ItemType_WeaponOffhand) {
      const int bonus = slot == 0 ? item->mainhandDamageBonus : item->offhandDamageBonus;
      const int before = b.other.health;
      Deal(b, true, item->damage + b.own.fx[Momentum] + bonus, Weapon);
      if (item->func == "UseGraveMaul" && b.other.health < before) b.other.fx[Stunned] += 1;
    } else if (item->type == ItemType_Shield) {
      b.own.fx[Bulwark] += item->defense + item->defenseBonus;
    }
  }
};

Gear GearOf(const AutoPlayView::Side& side) {
  Gear gear;
  gear.side = &side;
  for (int k = 0; k < 4; ++k) {
    const Item* item = side.items[k];
    if (!item) continue;
    gear.defense += item->defense + item->defenseBonus;
    if (item->type <= ItemType_WeaponOffhand) gear.weaponDamage[k] = item->damage;
    if (k == 1 && item->type == ItemType_WeaponOffhand) gear.offHandWeapon = true;
  }
  return gear;
}

Fighter FighterOf(const AutoPlayView::Side& side, bool local) {
  Fighter fighter;
  fighter.health = side.health;
  for (int n = 0; n < kFxCount; ++n) {
    auto found = side.effects.find(kFxNames[n]);
    if (found != side.effects.end()) fighter.fx[n] = std::max(0, found->second);
  }
  // The hero's own stacks and parry as the values show them, should the
  // effects not have been read. The other side's values are those of its
  // last sync, before this turn's hits: its effects alone are current.
  if (!local) return fighter;
  if (side.deck) {
    const std::string& own =
        side.deck->stateKeyword.empty() ? side.deck->stateName : side.deck->stateKeyword;
    for (int n = 0; n < kFxCount; ++n) {
      if (own == kFxNames[n] && fighter.fx[n] == 0) fighter.fx[n] = side.state;
    }
  }
  if (side.parry && fighter.fx[Riposte] == 0) fighter.fx[Riposte] = 1;
  return fighter;
}

// One action on offer.
struct Offer {
  AutoPlayMove move;
  int cost = 0;
  int slot = 0;  // bit of the used mask
  const Card* card = nullptr;
  int fn = Fn_None;
};

std::vector<Offer> Offers(const AutoPlayView& view, bool all) {
  std::vector<Offer> actions;
  int slot = 0;
  for (size_t n = 0; n < view.hand.size(); ++n, ++slot) {
    const AutoPlayView::HandCard& held = view.hand[n];
    if (!held.card || (!held.playable && !all)) continue;
    for (int option = 0; option < (held.card->hasOption ? 2 : 1); ++option) {
      Offer action;
      action.move = {AutoPlayMove::PlayCard, static_cast<int>(n), option};
      action.cost = held.cost;
      action.slot = slot;
      action.card = held.card;
      action.fn = FnOf(held.card->func);
      actions.push_back(action);
    }
  }
  for (int k = 0; k < 4; ++k, ++slot) {
    const AutoPlayView::ItemUse& use = view.items[k];
    if (!view.own.items[k] || use.cost < 0) continue;
    // Next turn (`all`) every item can be pressed again.
    if ((!use.usable || use.tried) && !all) continue;
    Offer action;
    action.move = {AutoPlayMove::UseItem, k, 0};
    action.cost = use.cost;
    action.slot = slot;
    actions.push_back(action);
  }
  return actions;
}

// What a board is worth to the local side; plans are told apart by the
// difference their boards make. Stacks count for what they will still do
// in the turns left, a draw for a token unless the pile has run out.
struct Scale {
  int ownTurns = 20;  // the local side's turns still to come after this one
  bool finalTurn = false;
};

float Potential(const Model& model, const Board& b, const Scale& scale) {
  if (b.other.health <= 0 && b.own.health > 0) return 10000.0f;
  if (b.own.health <= 0) return -10000.0f;
  if (scale.finalTurn) return -0.01f * b.other.health;
  const int later = std::max(0, scale.ownTurns);
  const float span = static_cast<float>(std::min(later, 6));
  const Fighter& me = b.own;
  const Fighter& foe = b.other;
  // Health counts in full up to seven tenths of the maximum and less above
  // it, so a plan is never worse for leaving more of it.
  const float whole = 0.7f * static_cast<float>(model.maxHealth);
  const float health = static_cast<float>(me.health);
  float worth = -static_cast<float>(foe.health) + std::min(health, whole) +
                0.3f * std::max(0.0f, health - whole);
  // The hex burns at each of the opponent's turns to come.
  worth += foe.fx[Hexed] * std::min(static_cast<float>(later) + 1.0f, 8.0f) * 0.8f;
  worth -= me.fx[Hexed] * std::min(static_cast<float>(later), 8.0f) * 0.8f;
  worth += me.fx[Bulwark] * (later > 0 ? 0.5f : 0.2f);
  worth -= foe.fx[Bulwark] * 0.9f;
  worth += me.fx[Momentum] * std::min(span, 4.0f) * 0.7f;
  worth += me.fx[Rage] * std::min(span, 4.0f) * 0.6f;
  // Plunder is only worth what a token will still spend it on.
  worth += me.fx[Plunder] * (later > 0 ? 0.6f : 0.0f);
  // The computer strikes into a raised parry more often than not.
  worth += me.fx[Riposte] * 0.8f + me.fx[StandFast] * 0.8f;
  worth += (me.fx[Evade] > 0 ? 2.5f : 0.0f) + (me.fx[Ward] > 0 ? 2.0f : 0.0f);
  worth += foe.fx[Stunned] * 2.0f + foe.fx[Hamstrung] * 2.0f + foe.fx[Taunted] * 1.5f;
  worth += (foe.fx[Feinted] > 0 ? 2.0f : 0.0f) + me.fx[BlackCandle] * 1.0f;
  worth += b.extra * 0.5f - b.shortfall;
  // A token drawn: worth one while the pile lasts, an out-of-tokens hit
  // after it.
  const int pile = model.view.own.pile;
  for (int d = 0; d < b.draws; ++d) {
    // A token drawn is worth most to a hand that began its turn thin (not
    // one thinned by what the plan plays); drawn near the end, it brings
    // the out-of-tokens hits a turn nearer.
    if (d < pile) {
      worth += b.hand + d < 4 ? 2.0f : 0.5f;
      if (model.view.turnsLeft >= 0 && pile - d <= later) worth -= 1.0f;
    } else {
      worth -= static_cast<float>(model.view.own.fatigue + 1 + d - pile);
    }
  }
  return worth;
}

// Whether a play left both sides as they were (the points aside).
bool Unchanged(const Board& before, const Board& after) {
  return before.own.health == after.own.health && before.own.fx == after.own.fx &&
         before.other.health == after.other.health && before.other.fx == after.other.fx &&
         before.draws == after.draws && before.extra == after.extra &&
         before.shortfall == after.shortfall;
}

// A hand this full loses the next token drawn.
constexpr int kHandLimit = 7;

struct Search {
  const Model& model;
  const std::vector<Offer>& actions;
  Scale scale;
  bool ahead = false;
  std::unordered_set<uint64_t> seen;
  std::vector<int> plan;
  std::vector<int> best;
  float bestWorth = -1e9f;
  float base = 0.0f;
  int start = 0;  // the points at the plan's start
  // What the next turn may play: the hand and the items, at their own prices.
  const std::vector<Offer>* afterwards = nullptr;
  // Plans looked at, each scored by a search of the next turn: a held-back
  // hand grows the plans fast, and more than this chooses no better.
  int budget = 800;

  Search(const Model& model, const std::vector<Offer>& actions, Scale scale, bool ahead)
      : model(model), actions(actions), scale(scale), ahead(ahead) {}

  static uint64_t Key(uint32_t used, const Board& b) {
    uint64_t key = used * 1000003ull + static_cast<uint64_t>(b.ap) * 7919u;
    auto mix = [&key](int64_t v) { key = (key ^ static_cast<uint64_t>(v)) * 1099511628211ull; };
    mix(b.own.health);
    mix(b.other.health);
    for (int n = 0; n < kFxCount; ++n) {
      mix(b.own.fx[n]);
      mix(b.other.fx[n] + 97);
    }
    mix(b.draws);
    mix(b.extra);
    mix(b.own.hit);
    return key;
  }

  float Score(const Board& b, uint32_t used) const;

  void Visit(const Board& b, uint32_t used) {
    if (--budget < 0) return;
    // Of two plans worth the same, the shorter.
    const float worth = Score(b, used) - 0.001f * static_cast<float>(plan.size());
    if (worth > bestWorth) {
      bestWorth = worth;
      best = plan;
    }
    if (b.other.health <= 0 || b.own.health <= 0) return;
    for (size_t n = 0; n < actions.size(); ++n) {
      const Offer& action = actions[n];
      if (used & (1u << action.slot)) continue;
      int cost = action.cost;
      if (action.card) {
        // The first token played pays off a taunt; the crusader's cost
        // function drops with the bulwark.
        if (b.tauntPaid) cost = std::max(0, cost - model.taunt);
        if (action.card->costFunction == "HoldTheLineCost") {
          cost = std::max(0, action.card->cost - b.own.fx[Bulwark] / 2 +
                                 (b.tauntPaid ? 0 : model.taunt));
        }
      }
      if (cost > b.ap) continue;
      Board next = b;
      next.ap -= cost;
      if (action.card) {
        next.tauntPaid = true;
        model.PlayCard(next, *action.card, action.fn, action.move.option);
        // A token whose function changes nothing here (a heal at full
        // health) is kept for when it does; one the model does not know,
        // or one that pays off a taunt, may still be played.
        const bool paysTaunt = !b.tauntPaid && model.taunt > 0;
        if (action.fn != Fn_None && !paysTaunt && Unchanged(b, next)) continue;
      } else {
        model.UseItem(next, action.move.index);
      }
      const uint32_t nextUsed = used | (1u << action.slot);
      if (!seen.insert(Key(nextUsed, next)).second) continue;
      plan.push_back(static_cast<int>(n));
      Visit(next, nextUsed);
      plan.pop_back();
    }
  }
};

// The board at the local side's next turn, roughly: the opponent's turn
// starts (its hex burns, its bulwark crumbles, a stun or hamstring costs
// it points, an empty pile hurts), its tokens build its stacks and its
// weapon strikes; then the local turn starts the same way.
float NextTurnWorth(const Model& model, const Board& after, uint32_t used, Scale scale,
                    const std::vector<Offer>& all) {
  Board b = after;
  // The opponent's turn.
  b.other.health -= b.other.fx[Hexed];
  if (model.view.other.pile <= 0) b.other.health -= model.view.other.fatigue + 1;
  if (b.other.fx[StandFast] == 0) b.other.fx[Bulwark] = std::max(0, b.other.fx[Bulwark] - 1);
  b.other.fx[StandFast] = 0;
  const int lost = b.other.fx[Stunned] + b.other.fx[Hamstrung];
  b.other.fx[Stunned] = b.other.fx[Hamstrung] = 0;
  if (b.other.health <= 0) return Potential(model, b, scale);
  const AutoPlayView::Side& foe = model.view.other;
  if (foe.deck && foe.deck->stateName == "Bulwark") b.other.fx[Bulwark] += 2;
  if (lost < 2) {
    int strongest = 0;
    for (int damage : model.other.weaponDamage) strongest = std::max(strongest, damage);
    if (strongest > 0) {
      Board hit = b;
      model.Deal(hit, false, strongest + (lost ? 0 : 2), Weapon);
      b.own = hit.own;
      b.other.health = hit.other.health;
    }
  }
  b.other.fx[Taunted] = 0;
  b.own.fx[Feinted] = 0;
  // The local turn starts.
  b.own.health -= b.own.fx[Hexed];
  if (b.own.fx[StandFast] == 0) b.own.fx[Bulwark] = std::max(0, b.own.fx[Bulwark] - 1);
  b.own.fx[StandFast] = 0;
  b.own.hit = false;
  const int points =
      std::min(std::max(model.view.own.actionPointsCap, 1), model.view.own.actionPointsMax + 1) -
      b.own.fx[Stunned] - b.own.fx[Hamstrung];
  b.own.fx[Stunned] = b.own.fx[Hamstrung] = 0;
  b.ap = std::max(0, points);
  b.hand += b.draws + 1;
  b.draws = 0;
  b.extra = 0;
  b.tauntPaid = false;
  if (b.own.health <= 0 || b.other.health <= 0) return Potential(model, b, scale);
  // What is left in hand, each at its own price, and the items again.
  std::vector<Offer> kept;
  kept.reserve(all.size());
  for (const Offer& a : all) {
    if (!a.card || !((used >> a.slot) & 1u)) kept.push_back(a);
  }
  Search following(model, kept, scale, false);
  following.start = b.ap;
  following.budget = 250;
  following.Visit(b, 0);
  return following.bestWorth;
}

float Search::Score(const Board& b, uint32_t used) const {
  // Points left unspent are lost, and a token kept back is one more that a
  // full hand may have to drop.
  if (b.other.health <= 0 || b.own.health <= 0) return Potential(model, b, scale) - base;
  const int spent = std::max(0, start - b.ap);
  int kept = 0;
  for (const Offer& offer : actions) kept += offer.card && offer.move.option == 0 && !((used >> offer.slot) & 1u);
  const float now = Potential(model, b, scale) - base + 0.2f * spent -
                    (kept + 1 >= kHandLimit ? 1.5f : 0.0f);
  if (!ahead || b.other.health <= 0 || b.own.health <= 0) return now;
  Scale later = scale;
  later.ownTurns = std::max(0, scale.ownTurns - 1);
  later.finalTurn = scale.ownTurns <= 1 && scale.ownTurns >= 0 && model.view.turnsLeft >= 0;
  // What this turn does counts a little by itself; mostly by what the
  // next can make of it.
  return 0.2f * now + 0.8f * (NextTurnWorth(model, b, used, later, *afterwards) - base);
}

}  // namespace

AutoPlayMove ChooseAutoPlayMove(const AutoPlayView& view) {
  Model model{view, GearOf(view.own), GearOf(view.other), std::max(1, view.own.healthMax), 0, {}};
  Board start;
  start.own = FighterOf(view.own, true);
  model.taunt = start.own.fx[Taunted];
  start.other = FighterOf(view.other, false);
  start.ap = view.own.actionPoints;
  start.hand = static_cast<int>(view.hand.size());
  Scale scale;
  // Each side's turn takes one off the count: the local side has about
  // half of what is left.
  if (view.turnsLeft >= 0) scale.ownTurns = view.turnsLeft / 2;
  scale.finalTurn = view.lastTurn;
  const std::vector<Offer> actions = Offers(view, false);
  std::vector<Offer> afterwards = Offers(view, true);
  for (Offer& offer : afterwards) {
    if (offer.card) offer.cost = std::max(0, offer.card->cost);
  }
  Search search(model, actions, scale, !view.lastTurn);
  search.afterwards = &afterwards;
  search.base = Potential(model, start, scale);
  search.start = start.ap;
  search.Visit(start, 0);
  if (search.best.empty()) return {};
  return actions[search.best.front()].move;
}

void AutoPlayBoard::Read(const FeedbackMessage& message) {
  if (message.status != FeedbackStatus::Ok || message.player > 1) return;
  const int side = message.player;
  if (const auto* added = std::get_if<EffectAddedPayload>(&message.payload)) {
    // The log text names the effect: "<name> <stacks>."
    std::string name = added->logText;
    const size_t space = name.rfind(' ');
    if (space != std::string::npos) name.resize(space);
    m_known[added->effectId] = {side, name};
    m_effects[side][name] = added->value;
    return;
  }
  if (const auto* changed = std::get_if<EffectValuePayload>(&message.payload)) {
    auto found = m_known.find(changed->effectId);
    if (found != m_known.end()) m_effects[found->second.side][found->second.name] = changed->value;
    return;
  }
  if (message.kind == GameMessage_EffectRemoved) {
    const auto* removed = std::get_if<EffectIdPayload>(&message.payload);
    auto found = removed ? m_known.find(removed->effectId) : m_known.end();
    if (found != m_known.end()) {
      m_effects[found->second.side].erase(found->second.name);
      m_known.erase(found);
    }
    return;
  }
  if (message.kind == GameMessage_OutOfTokens) {
    if (const auto* penalty = std::get_if<BytePayload>(&message.payload)) {
      m_fatigue[side] = penalty->value;
    }
  }
}

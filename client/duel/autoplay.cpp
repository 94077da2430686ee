#include "client/duel/autoplay.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

#include "game/card.h"
#include "game/deck.h"
#include "game/item.h"

namespace {

// What one action is worth, read off the token's text and the item's
// numbers: the rules are the server's, the screen only has what a player
// reads on the board.
struct Effect {
  int damage = 0;
  // Deals damage equal to the own state's stacks (the crusader's bash).
  bool scales = false;
  // Hits with a weapon: the opponent's shield blocks part of it.
  bool weapon = false;
  int gain = 0;
  int heal = 0;
  int answer = 0;
  bool draws = false;
  float other = 0.0f;
};

struct Option {
  AutoPlayMove move;
  int cost = 0;
  Effect effect;
  // Order within a turn: answers and build-ups first, so that what scales
  // with the stacks strikes last.
  int order = 0;
};

// The number after the first `word` (lower case) in `text`, or -1.
int NumberAfter(std::string_view text, std::string_view word) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (size_t at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1)) {
    size_t digit = at + word.size();
    while (digit < lower.size() && lower[digit] == ' ') ++digit;
    if (digit < lower.size() && std::isdigit(static_cast<unsigned char>(lower[digit]))) {
      return std::atoi(lower.c_str() + digit);
    }
  }
  return -1;
}

bool Says(std::string_view text, std::string_view words) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find(words) != std::string::npos;
}

Effect ReadEffect(const Card& card, std::string_view text) {
  Effect effect;
  effect.damage = std::max(0, NumberAfter(text, "deal "));
  effect.scales = Says(text, "equal to your");
  effect.gain = std::max(0, NumberAfter(text, "gain "));
  effect.heal = std::max(0, NumberAfter(text, "heal "));
  effect.answer = std::max(0, NumberAfter(text, "answered with "));
  if (card.hasTag("retaliate", true) && effect.answer == 0) effect.answer = 3;
  const bool reads = effect.damage || effect.scales || effect.gain || effect.heal || effect.answer;
  if (!reads && card.hasTag("buff", true)) effect.gain = 2;
  if (!reads && !card.hasTag("buff", true)) effect.other = 0.5f;
  effect.draws = Says(text, "draw a token");
  return effect;
}

int OrderOf(const Effect& effect) {
  if (effect.answer > 0) return 0;
  if (effect.gain > 0) return 1;
  if (effect.heal > 0 || effect.draws || effect.other > 0.0f) return 2;
  if (effect.weapon) return 3;
  return effect.scales ? 5 : 4;
}

bool AbsorbsHits(const AutoPlayView::Side& side) {
  return side.deck && side.deck->stateName == "Bulwark";
}

int ShieldDefense(const AutoPlayView::Side& side) {
  int defense = 0;
  for (const Item* item : side.items) {
    if (item) defense += item->defense + item->defenseBonus;
  }
  return defense;
}

bool IsWeapon(const Item& item) {
  return item.type == ItemType_Weapon1h || item.type == ItemType_Weapon2h ||
         item.type == ItemType_WeaponOffhand;
}

// Every action the hand and the items offer now; a token with two choices
// gives two options of one slot.
std::vector<std::vector<Option>> Offers(const AutoPlayView& view) {
  std::vector<std::vector<Option>> slots;
  const int points = view.own.actionPoints;
  for (size_t n = 0; n < view.hand.size(); ++n) {
    const AutoPlayView::HandCard& held = view.hand[n];
    if (!held.card || !held.playable || held.cost > points) continue;
    const std::string& text = held.text.empty() ? held.card->description : held.text;
    std::vector<Option> choices;
    // The text parts the two choices with the escapes \nor\n; the hand's
    // filled text has them as a bold "or" on a line of its own.
    size_t split = held.card->hasOption ? text.find("\\nor\\n") : std::string::npos;
    if (held.card->hasOption && split == std::string::npos) split = text.find("\\83\\01or\\84");
    for (int option = 0; option < (split == std::string::npos ? 1 : 2); ++option) {
      Option offer;
      offer.move = {AutoPlayMove::PlayCard, static_cast<int>(n), option};
      offer.cost = held.cost;
      const std::string_view part = split == std::string::npos ? std::string_view(text)
                                    : option == 0 ? std::string_view(text).substr(0, split)
                                                  : std::string_view(text).substr(split);
      offer.effect = ReadEffect(*held.card, part);
      offer.order = OrderOf(offer.effect);
      choices.push_back(offer);
    }
    slots.push_back(choices);
  }
  for (int k = 0; k < 4; ++k) {
    const AutoPlayView::ItemUse& use = view.items[k];
    const Item* item = view.own.items[k];
    if (!item || !use.usable || use.tried || use.cost < 0 || use.cost > points) continue;
    Option offer;
    offer.move = {AutoPlayMove::UseItem, k, 0};
    offer.cost = use.cost;
    if (IsWeapon(*item) && item->damage > 0) {
      offer.effect.damage = item->damage;
      offer.effect.weapon = true;
    } else if (item->type == ItemType_Shield) {
      offer.effect.gain = item->defense + item->defenseBonus;
    } else {
      offer.effect.other = 0.5f;
    }
    offer.order = OrderOf(offer.effect);
    slots.push_back({offer});
  }
  return slots;
}

// What a plan's parts are worth against a point of damage dealt, found by
// playing practice duels on the rules alone.
constexpr float kPointWorth = 0.1f;   // every action point spent
constexpr float kGainWorth = 0.5f;    // a stack gained
constexpr float kSoakWorth = 0.5f;    // a stack knocked off the opponent
constexpr float kWeaponWorth = 4.0f;  // a weapon hit: it also wears the stacks down
constexpr float kHealWorth = 1.2f;    // a point of health won back while hurt
constexpr float kEarlyDraw = 1.0f;    // an extra token drawn
constexpr float kLateDraw = 3.0f;     // ... with fewer than kNearEnd left to draw
constexpr int kNearEnd = 8;
// A raised parry answers the first hit that gets through with about this
// much (the crusader's Riposte at the practice opponents' levels).
constexpr float kParryAnswer = 5.0f;
// The next turn's best plan counts this much of its worth: the draw and
// the opponent's turn may spoil it.
constexpr float kNextTurn = 0.9f;
// Stacks the opponent's tokens add over its turn, besides its shield.
constexpr int kOtherGrowth = 2;
// A hand this full loses the next token drawn.
constexpr size_t kFullHand = 7;
constexpr float kLostDraw = 2.0f;

// The board a plan leaves behind.
struct After {
  int ownState = 0;
  int otherState = 0;
  int otherHealth = 0;
  int ownHealth = 0;
  bool finishes = false;
};

// What a turn's plan is worth: the damage it gets through (a finishing blow
// above everything), the stacks it builds, the answers it sets up, the
// health it wins back while hurt, and every point spent.
float Worth(const AutoPlayView& view, std::vector<const Option*> plan, After* after = nullptr) {
  std::stable_sort(plan.begin(), plan.end(),
                   [](const Option* a, const Option* b) { return a->order < b->order; });
  const bool hurt = view.own.health * 10 <= view.own.healthMax * 7;
  const int missing = view.own.healthMax - view.own.health;
  int state = view.own.state;
  int absorb = AbsorbsHits(view.other) ? view.other.state : 0;
  const int defense = ShieldDefense(view.other);
  int dealt = 0;
  int healed = 0;
  float worth = 0.0f;
  for (const Option* step : plan) {
    const Effect& effect = step->effect;
    state += effect.gain;
    worth += kPointWorth * step->cost + effect.other + kGainWorth * effect.gain;
    if (effect.answer > 0) worth += view.own.parry ? 0.4f * effect.answer : 0.8f * effect.answer;
    // Every token drawn early is one more out-of-tokens hit at the end, and
    // a harder one the nearer the pile is to its end.
    if (effect.draws) worth -= view.own.pile < kNearEnd ? kLateDraw : kEarlyDraw;
    if (effect.heal > 0) {
      const int healing = std::min(effect.heal, std::max(0, missing - healed));
      healed += healing;
      worth += hurt || healing >= effect.heal ? kHealWorth * healing : -1.0f;
    }
    if (effect.weapon) worth += kWeaponWorth;
    int hit = effect.scales ? state : effect.damage;
    if (effect.weapon) hit -= std::min(hit - 1, defense);
    const int soaked = std::min(absorb, std::max(0, hit));
    absorb -= soaked;
    dealt += std::max(0, hit - soaked);
    // Stacks knocked off the opponent are worth what own stacks are.
    worth += kSoakWorth * soaked;
  }
  worth += dealt;
  // A hit that gets through into a raised parry is answered.
  if (view.other.parry && dealt > 0 && dealt < view.other.health) worth -= kParryAnswer;
  if (dealt >= view.other.health) worth += 1000.0f;
  if (after) {
    after->ownState = state;
    after->otherState = AbsorbsHits(view.other) ? absorb : view.other.state;
    after->otherHealth = view.other.health - dealt;
    after->ownHealth = std::min(view.own.healthMax, view.own.health + healed);
    after->finishes = dealt >= view.other.health;
  }
  return worth;
}

int WeaponDamage(const AutoPlayView::Side& side) {
  int damage = 0;
  for (const Item* item : side.items) {
    if (item && IsWeapon(*item)) damage = std::max(damage, item->damage);
  }
  return damage;
}

// The board at the start of the local side's next turn, roughly: own
// stacks lose one and what the opponent's weapon gets through the shield,
// the opponent's lose one and gain its shield's; the points grow by one.
AutoPlayView NextTurn(const AutoPlayView& view, const After& after,
                      const std::vector<const Option*>& plan) {
  AutoPlayView next = view;
  const int hit = std::max(0, WeaponDamage(view.other) - ShieldDefense(view.own));
  next.own.state = std::max(0, after.ownState - 1 - hit);
  next.own.health = after.ownHealth;
  next.own.parry = false;
  next.other.health = after.otherHealth;
  next.other.state = std::max(0, after.otherState - 1) + ShieldDefense(view.other) + kOtherGrowth;
  next.other.parry = false;
  next.own.actionPoints =
      std::min(std::max(view.own.actionPointsCap, 1), view.own.actionPointsMax + 1);
  next.hand.clear();
  for (size_t n = 0; n < view.hand.size(); ++n) {
    bool played = false;
    for (const Option* step : plan) {
      played |=
          step->move.kind == AutoPlayMove::PlayCard && step->move.index == static_cast<int>(n);
    }
    if (!played) next.hand.push_back(view.hand[n]);
  }
  for (AutoPlayView::HandCard& held : next.hand) held.playable = true;
  for (AutoPlayView::ItemUse& use : next.items) use.tried = false;
  // The turn before the last plans for the last: what it keeps back is
  // spent there.
  next.lastTurn = view.turnsLeft >= 2 && view.turnsLeft <= 3;
  next.own.pile = std::max(0, view.own.pile - 1);
  return next;
}

// Every plan the points pay for; with `ahead`, each is scored with the
// best plan of the next turn from what it leaves in the hand, so a token
// is kept back when it is worth more then (a strike after the build-ups).
struct Search {
  Search(const AutoPlayView& view, const std::vector<std::vector<Option>>& slots, bool ahead)
      : view(view), slots(slots), ahead(ahead) {}

  const AutoPlayView& view;
  const std::vector<std::vector<Option>>& slots;
  const bool ahead;
  std::vector<const Option*> plan;
  std::vector<const Option*> best;
  // Ending the turn at once is worth nothing this turn.
  float bestWorth = -1e9f;
  bool bestFinishes = false;

  void Visit(size_t slot, int points) {
    if (slot == slots.size()) {
      After after;
      float worth = Worth(view, plan, &after);
      if (ahead && !after.finishes) {
        const AutoPlayView next = NextTurn(view, after, plan);
        const std::vector<std::vector<Option>> later = Offers(next);
        Search following(next, later, false);
        following.Visit(0, next.own.actionPoints);
        worth += kNextTurn * following.bestWorth;
        if (next.hand.size() >= kFullHand) worth -= kLostDraw;
      }
      if (worth > bestWorth) {
        bestWorth = worth;
        best = plan;
        bestFinishes = after.finishes;
      }
      return;
    }
    Visit(slot + 1, points);
    for (const Option& option : slots[slot]) {
      if (option.cost > points) continue;
      plan.push_back(&option);
      Visit(slot + 1, points - option.cost);
      plan.pop_back();
    }
  }
};

}  // namespace

AutoPlayMove ChooseAutoPlayMove(const AutoPlayView& view) {
  const std::vector<std::vector<Option>> slots = Offers(view);
  Search search(view, slots, !view.lastTurn);
  search.Visit(0, view.own.actionPoints);
  if (search.best.empty()) return {};
  // A plan that finishes the opponent strikes at once with what does not
  // need the stacks built first.
  const bool finishes = search.bestFinishes;
  auto rank = [finishes](const Option* option) {
    const Effect& effect = option->effect;
    return finishes && effect.damage > 0 && !effect.scales ? -1 : option->order;
  };
  const Option* first =
      *std::min_element(search.best.begin(), search.best.end(),
                        [&](const Option* a, const Option* b) { return rank(a) < rank(b); });
  return first->move;
}

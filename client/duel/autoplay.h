// How the development hook (PELLUX_AUTOPLAY) picks the local side's next
// action from what the duel's messages told the screen: each side's health,
// action points and effects, the hand's tokens and costs, the items and the
// hand's filled-in numbers. Each token and item is played out on a model of
// the board that follows the rules' own functions (what a token's function
// does to stacks, damage, shields, evades and wards, hero by hero), so no
// token is read by its name or text. It plans the whole turn's spending in
// order, scores each plan with the best the next turn can do with what it
// keeps back (the duel's last turns count only a finishing blow), and
// answers the first action of that plan; the screen asks again after every
// action, because a played token changes costs and stacks.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class Card;
class Deck;
class Item;
struct FeedbackMessage;

struct AutoPlayView {
  struct Side {
    const Deck* deck = nullptr;
    int health = 0;
    int healthMax = 0;
    int actionPoints = 0;
    // This turn's points before any were spent, and their ceiling.
    int actionPointsMax = 0;
    int actionPointsCap = 10;
    // The hero's own stacks (the crusader's Bulwark, the berserker's Rage).
    int state = 0;
    // A parry stance (the crusader's Riposte) is up.
    bool parry = false;
    // Tokens left to draw: once none are, every draw costs health.
    int pile = 0;
    const Item* items[4] = {};
    // The board's effects on this side by name, with their stacks.
    std::map<std::string, int> effects;
    // The chance in percent to evade an attack, as the values show it.
    int evadeChance = 0;
    // Out-of-tokens hits taken so far (the next costs one more).
    int fatigue = 0;
  };
  struct HandCard {
    const Card* card = nullptr;
    int cost = 0;
    bool playable = false;
  };
  struct ItemUse {
    int cost = -1;
    bool usable = false;
    // Pressed this turn already (a refused item is not pressed again).
    bool tried = false;
  };
  Side own;
  Side other;
  std::vector<HandCard> hand;
  ItemUse items[4];
  // The numbers the local hand fills into its texts ("<token>:<name>").
  std::map<std::string, int32_t> values;
  // The duel ends in a draw after this turn: only a finishing blow counts.
  bool lastTurn = false;
  // Turns the duel has left, counted at each turn's start (-1 while the
  // duel does not say).
  int turnsLeft = -1;
  // The local side began second.
  bool second = false;
};

struct AutoPlayMove {
  enum Kind { EndTurn, PlayCard, UseItem };
  Kind kind = EndTurn;
  // Hand slot or item slot.
  int index = -1;
  // For a token with two choices: 0 the first, 1 the second.
  int option = 0;
};

AutoPlayMove ChooseAutoPlayMove(const AutoPlayView& view);

// The effects on each side and the out-of-tokens hits, kept from the
// duel's messages as the board shows them (side 0 the local one).
class AutoPlayBoard {
 public:
  void Read(const FeedbackMessage& message);
  const std::map<std::string, int>& Effects(int side) const { return m_effects[side & 1]; }
  int Fatigue(int side) const { return m_fatigue[side & 1]; }

 private:
  struct Known {
    int side = 0;
    std::string name;
  };
  std::map<uint32_t, Known> m_known;
  std::map<std::string, int> m_effects[2];
  int m_fatigue[2] = {};
};

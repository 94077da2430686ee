// How the development hook (PELLUX_AUTOPLAY) picks the local side's next
// action from what the duel's messages told the screen: each side's health,
// action points and state stacks, the hand's tokens and costs, and the
// items. It plans the whole turn's spending (the set of actions worth most
// that the points pay for, a finishing blow above all, each set scored with
// the best the next turn can do with what it keeps back) and answers the
// first action of that plan; the screen asks again after every action,
// because a played token changes costs and stacks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Card;
class Deck;
class Item;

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
  };
  struct HandCard {
    const Card* card = nullptr;
    int cost = 0;
    bool playable = false;
    // The token's text as the hand shows it, the rules' values filled in
    // (empty: the card's own text).
    std::string text;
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

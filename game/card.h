// A card of a hero's deck (the interface calls them tokens).
#pragma once

#include <cstdint>
#include <string>

#include "game/action.h"

class Deck;

// The slot of the card's type art on the duel screen.
enum CardKind : int32_t {
  CardKind_Buff = 0,
  CardKind_SpellDamage = 1,
  CardKind_Debuff = 2,
  CardKind_Other = 3,
};

class Card : public Action {
 public:
  const char* GetLuaClassName() const override { return "corveline.Card"; }
  ActionType GetActionType() const override { return ActionType_Card; }

  // The deck that holds the card; not owned.
  Deck* deck = nullptr;
  // Copies of the card in the deck.
  int32_t count = 1;
  // Position in the deck's card list.
  int32_t index = 0;
  // Slot of the card's art in the hero's card atlas.
  std::string artSlot;
  CardKind kind = CardKind_Other;
  // The description offers the player a choice.
  bool hasOption = false;
  // 1 for an expansion ("Relic") card, else 0.
  int32_t expansion = 0;
};

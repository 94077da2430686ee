// A hero: its duel values, colours, texts, default equipment, progression
// levels and cards. Each hero is one file of the play material, named after
// its id.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/support/lua_host.h"
#include "game/card.h"

// A named value of one of the hero's actions, such as the damage of a card:
// a default, or what a progression level adds to it.
struct ValueModifier {
  std::string action;
  std::string name;
  int32_t value = 0;
};

struct DeckLevel {
  // Compared as unsigned.
  int32_t hp = 0;
  int32_t cost = 0;
  std::string upgradedCard;
  std::string cardUpgradeDescr;
  std::vector<ValueModifier> modifiers;
};

// Owned by the play material database through a pointer; cards point back at
// their deck, so a deck is never copied.
class Deck : public LuaWrappable {
 public:
  // Starts with the placeholder level 0 in `levels`.
  Deck();
  Deck(const Deck&) = delete;
  Deck& operator=(const Deck&) = delete;

  const char* GetLuaClassName() const override { return "corveline.Deck"; }

  // Fills `values` with the hero's values at `level` (1 to numLevels()), keyed
  // "action:name": the defaults, plus the modifiers of levels 1 to `level`.
  // The map is not emptied first. False, with the map unchanged, for a level
  // out of range.
  bool computeValues(std::map<std::string, int32_t>* values, int32_t level) const;

  // Cards that are not expansion cards.
  int32_t numCards() const { return static_cast<int32_t>(cards.size()) - expansionCardsCount; }
  // Progression levels, the placeholder not counted.
  int32_t numLevels() const { return static_cast<int32_t>(levels.size()) - 1; }

  std::string id;
  // Position in the database's deck list.
  int32_t index = 0;
  std::string name;
  std::string playerInitFunction;
  std::vector<Card> cards;
  int32_t expansionCardsCount = 0;
  int32_t actionPoints = 1;
  int32_t actionPointsCap = 10;
  int32_t evadeChance = 0;
  int32_t retaliateChance = 0;
  int32_t focusedMindChance = 0;
  // Item ids for main hand, off hand and the two trinkets; "" for none.
  std::vector<std::string> defaultItems;
  // Matched against the items' hero lists.
  std::string itemRestrictionCode;
  std::array<float, 3> classTitleColor = {1.0f, 1.0f, 1.0f};
  std::array<float, 3> cardTitleColor = {1.0f, 1.0f, 1.0f};
  std::array<float, 3> cardTextColor = {1.0f, 1.0f, 1.0f};
  std::string stateName;
  // Highlighted in the card descriptions; the state name when not given.
  std::string stateKeyword;
  std::array<float, 3> keywordColor = {1.0f, 1.0f, 1.0f};
  std::array<float, 4> menuParticleColor = {0.0f, 0.0f, 0.0f, 0.0f};
  // Bit t is set when some item of ItemType t fits the hero.
  uint32_t itemTypeMask = 0;
  std::string classDescription;
  std::string stateDescription;
  std::string tooltipStateDescription;
  std::vector<ValueModifier> defaultValues;
  // levels[0] is a placeholder; the real levels are 1 to numLevels().
  std::vector<DeckLevel> levels;
};

// Equipment of the heroes: weapons, off-hand weapons, shields and trinkets.
#pragma once

#include <cstdint>
#include <string>

#include "game/action.h"

// Values of the attribute "type"; ItemType_NUM marks an item without one.
enum ItemType : int32_t {
  ItemType_Weapon1h = 0,
  ItemType_Weapon2h = 1,
  ItemType_WeaponOffhand = 2,
  ItemType_Shield = 3,
  ItemType_Trinket = 4,
  ItemType_NUM = 5,
};

// Values of the attribute "item_class"; an unknown word gives ItemClass_None.
enum ItemClass : int32_t {
  ItemClass_None = 0,
  ItemClass_Axe = 1,
  ItemClass_Hammer = 2,
  ItemClass_Dagger = 3,
  ItemClass_Sword = 4,
  ItemClass_Staff = 5,
  ItemClass_Orb = 6,
  ItemClass_Shield = 7,
  ItemClass_Tower = 8,
  ItemClass_Gun = 9,
};

// Values of the attribute "rarity"; an unknown word gives ItemRarity_None.
enum ItemRarity : int32_t {
  ItemRarity_None = 0,
  ItemRarity_Common = 1,
  ItemRarity_Rare = 2,
  ItemRarity_Epic = 3,
  ItemRarity_Legendary = 4,
  ItemRarity_Relic = 5,
};

class Item : public Action {
 public:
  const char* GetLuaClassName() const override { return "corveline.Item"; }
  ActionType GetActionType() const override { return ActionType_Item; }

  std::string id;
  // Position in the database's item list.
  int32_t numericID = 0;
  ItemType type = ItemType_NUM;
  ItemClass itemClass = ItemClass_None;
  int32_t price = 0;
  int32_t resellPrice = 0;
  int32_t shardPrice = 0;
  int32_t shardSell = 0;
  // Kept for the shop; not interpreted by the play material.
  std::string restriction;
  // Blank-separated words matched against the decks' item restriction codes.
  std::string heroes;
  ItemRarity rarity = ItemRarity_None;
  int32_t damage = 0;
  int32_t mainhandDamageBonus = 0;
  int32_t offhandDamageBonus = 0;
  int32_t magicDamageBonus = 0;
  int32_t dotBonus = 0;
  int32_t defense = 0;
  int32_t defenseBonus = 0;
  int32_t critChance = 0;
  int32_t critValue = 0;
  int32_t critValue2 = 0;
  int32_t critBonus = 0;
  int32_t parryChance = 0;
  int32_t parryBonus = 0;
  int32_t evadeBonus = 0;
  int32_t healthBonus = 0;
  int32_t actionPointsCapBonus = 0;
  int32_t initialActionPointsBonus = 0;
  int32_t charges = 0;
  std::string readyFunction;
  std::string initFunction;
  std::string valueFunction;
  std::string icon;
  int32_t disableSlots = 0;
  // Not yet seen by the player (a badge in the menus).
  bool isNew = false;
};

// Whether a hero list admits a hero's restriction code. Exact: the whole list
// equals the code. Otherwise some blank-separated word of the list begins with
// the code; an empty list or code admits nothing.
bool matchesRestriction(const std::string& heroes, const std::string& code, bool exact);

// Perks: passive abilities whose level follows an account statistic.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/action.h"

struct PerkLevel {
  // The statistic value that reaches the level; rises from level to level.
  uint32_t statVal = 0;
  // The perk's value at the level.
  int32_t perkVal = 0;
};

// A text of the perk keyed by the name of its element (a hero id, for one).
struct PerkDescription {
  std::string key;
  std::string text;
};

// Of the Action members only `name` is used.
class Perk : public Action {
 public:
  const char* GetLuaClassName() const override { return "corveline.Perk"; }
  ActionType GetActionType() const override { return ActionType_Perk; }

  std::string id;
  // Position in the database's perk list.
  int32_t numericID = 0;
  // The account statistic that drives the level, and its display name.
  std::string stat;
  std::string statName;
  // The rules-script function that applies the perk.
  std::string initFunc;
  std::string unlockDescription;
  // Level n is levels[n - 1].
  std::vector<PerkLevel> levels;
  std::vector<PerkDescription> descriptions;
};

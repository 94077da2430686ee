// The small tables of the game modes around the duel: ladder ranks, tutorial
// challenges, solo-mission bots, daily quests and arena sets.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "game/player_config.h"

struct RankInfo {
  // The rating at which the rank begins.
  uint32_t rating = 0;
  std::string title;
  // The rank's reward box and gold.
  std::string box;
  int32_t gold = 0;
};

struct TutorialChallenge {
  std::string opponent;
  int32_t reward = 0;
  std::string box;
};

// A computer opponent of the solo missions.
struct BotConfig {
  // The hero the bot plays: the hero element that holds it unless overridden.
  std::string deck;
  int32_t level = 1;
  // -1: the hero's own health.
  int32_t hp = -1;
  // Item ids or "none", as written.
  std::array<std::string, 4> inventory;
  std::string perk;
  int32_t perkLevel = 0;
  // Position among the bots of its hero.
  int32_t index = 0;
  int32_t goldReward = 0;
  int32_t shardReward = 0;
};

struct DailyQuest {
  std::string id;
  int32_t reward = 0;
  int32_t completionValue = 0;
  // The quest's function in the quest script.
  std::string initFunc;
  std::string description;
};

// A fixed hero setup of the arena.
struct ArenaSet {
  std::string name;
  std::string icon;
  int32_t heroLevel = 0;
  // Four words as written; not looked up.
  std::array<std::string, 4> inventory;
  std::string perk;
  int32_t perkLevel = 0;
};

// The loadout an arena set stands for: the hero, the set's items and perk,
// and its hero and perk levels as the statistics the rules read them from
// ("<hero>_level", "perk_<perk>"), in place of any account's.
PlayerConfig ArenaLoadout(const std::string& hero, const ArenaSet& set);

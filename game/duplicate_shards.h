// What a coffer's duplicate is worth: an item the account owns already is
// turned into shards by its rarity. The server pays it; a client shows it
// for a duplicate whose reply does not say what it paid.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/item.h"

inline int32_t DuplicateShards(int32_t rarity) {
  constexpr int32_t kByRarity[] = {0, 20, 100, 150, 300, 400};
  return rarity >= ItemRarity_None && rarity <= ItemRarity_Relic ? kByRarity[rarity] : 0;
}

// Every item's worth as a duplicate, by id: what a server is given to pay.
inline std::map<std::string, int64_t> DuplicateShardsByItem(const std::vector<Item>& items) {
  std::map<std::string, int64_t> worth;
  for (const Item& item : items) worth[item.id] = DuplicateShards(item.rarity);
  return worth;
}

// What a coffer's duplicate is worth: an item the account owns already is
// turned into shards by its rarity. The server pays it; a client shows it
// for a duplicate whose reply does not say what it paid.
#pragma once

#include <cstdint>

#include "game/item.h"

inline int32_t DuplicateShards(int32_t rarity) {
  constexpr int32_t kByRarity[] = {0, 20, 100, 150, 300, 400};
  return rarity >= ItemRarity_None && rarity <= ItemRarity_Relic ? kByRarity[rarity] : 0;
}

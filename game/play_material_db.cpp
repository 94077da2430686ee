// The database object, the load sequence and the finders. The loaders of the
// single files live in play_material_*.cpp beside this one.
#include "game/play_material_db.h"

#include "engine/filesystem/package.h"

PlayMaterialDB g_playMaterialDB;

void PlayMaterialDB::clear() {
  decks.clear();
  heroIndex.clear();
  items.clear();
  itemIndex.clear();
  perks.clear();
  ranks.clear();
  soloBots.clear();
  dailyQuests.clear();
  arenaSets.clear();
  cosmeticItems.clear();
  storeBoxes.clear();
}

bool PlayMaterialDB::load(bool devModeFlag, const std::string& seenItemsText) {
  clear();
  devMode = devModeFlag;

  Package package;
  if (!package.Open("game.pak")) return false;

  // Later tables refer to earlier ones; see the header.
  if (!loadDecks(&package)) return false;
  if (!loadPerks(&package)) return false;
  if (!loadItems(&package, seenItemsText)) return false;
  if (!loadRanks(&package)) return false;
  if (!loadTutorial(&package)) return false;
  if (!loadSoloBots(&package)) return false;
  if (!loadDailyQuests(&package)) return false;
  if (!loadArenaSets(&package)) return false;
  if (!loadCosmeticItems(&package)) return false;
  if (!loadEmotes(&package)) return false;
  if (!loadSeasonRewardeItems(&package)) return false;
  if (!loadStoreBoxes(&package)) return false;

  dataVersion = package.GetVersion();
  return true;
}

const Deck* PlayMaterialDB::findHero(const std::string& id) const {
  auto found = heroIndex.find(id);
  return found == heroIndex.end() ? nullptr : decks[found->second].get();
}

const Item* PlayMaterialDB::findItem(const std::string& id) const {
  if (id.empty()) return nullptr;
  auto found = itemIndex.find(id);
  return found == itemIndex.end() ? nullptr : &items[found->second];
}

const Perk* PlayMaterialDB::findPerk(const std::string& id) const {
  for (const Perk& perk : perks) {
    if (perk.id == id) return &perk;
  }
  return nullptr;
}

const CosmeticItem* PlayMaterialDB::findCosmeticItem(const std::string& id) const {
  if (id.empty()) return nullptr;
  for (const CosmeticItem& item : cosmeticItems) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

const SeasonRewardItem* PlayMaterialDB::findSeasonRewardItem(const std::string& id) const {
  if (id.empty()) return nullptr;
  for (const SeasonRewardItem& item : seasonRewardItems) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

std::vector<Emote> PlayMaterialDB::findEmotes(const std::string& deck, int32_t type) const {
  std::vector<Emote> found;
  for (const Emote& emote : emotes) {
    if (emote.deck == deck && emote.type == type) found.push_back(emote);
  }
  return found;
}

const DailyQuest* PlayMaterialDB::findDailyQuest(const std::string& id) const {
  auto found = dailyQuests.find(id);
  return found == dailyQuests.end() ? nullptr : &found->second;
}

const std::vector<ArenaSet>* PlayMaterialDB::findArenaSets(const std::string& deck) const {
  auto found = arenaSets.find(deck);
  return found == arenaSets.end() ? nullptr : &found->second;
}

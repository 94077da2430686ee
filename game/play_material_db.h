// The play material: the game's fixed content, read once at start-up from the
// XML files of "game.pak" and kept for the whole run.
//
// Loading reads the files in a fixed order, because later tables refer to
// earlier ones: the decks, the perks, the items (new-item counts and type
// masks need the decks), then ranks, tutorial, solo bots (the bots need the
// decks and the items), daily quests and arena sets, and last the cosmetic
// items, emotes, season reward items and store boxes. The first file that
// fails ends the load; nothing is rolled back.
//
// The tables are public and read directly; finders answer pointers into them,
// valid until the next load. After loading, only the new-item badges change,
// on the main thread; everything else is read without locks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/support/lua_host.h"
#include "engine/support/xml.h"
#include "game/cosmetics.h"
#include "game/deck.h"
#include "game/item.h"
#include "game/mode_tables.h"
#include "game/perk.h"

class Package;

class PlayMaterialDB : public LuaWrappable {
 public:
  PlayMaterialDB() = default;
  ~PlayMaterialDB() override = default;
  PlayMaterialDB(const PlayMaterialDB&) = delete;
  PlayMaterialDB& operator=(const PlayMaterialDB&) = delete;

  const char* GetLuaClassName() const override { return "corveline.PlayMaterialDB"; }

  // Reads everything from "game.pak". `seenItems` is the comma-separated
  // "seenItems" preference; `devMode` admits the decks marked dev_only.
  bool load(bool devMode, const std::string& seenItems);
  // Empties the tables that a load rebuilds (the emotes, season reward items
  // and tutorial challenges, the seen items and new-item counts are emptied by
  // their own loaders).
  void clear();

  // --- Finders: pointers into the tables, or null -------------------------
  const Deck* findHero(const std::string& id) const;
  const Item* findItem(const std::string& id) const;
  // The first perk with that id in file order.
  const Perk* findPerk(const std::string& id) const;
  const CosmeticItem* findCosmeticItem(const std::string& id) const;
  const SeasonRewardItem* findSeasonRewardItem(const std::string& id) const;
  // Copies of the emotes of that hero and type, in file order.
  std::vector<Emote> findEmotes(const std::string& deck, int32_t type) const;
  const DailyQuest* findDailyQuest(const std::string& id) const;
  const std::vector<ArenaSet>* findArenaSets(const std::string& deck) const;
  // The same for callers that hand records on (scripts take non-const ones).
  Deck* findHero(const std::string& id) { return Mutable(std::as_const(*this).findHero(id)); }
  Item* findItem(const std::string& id) { return Mutable(std::as_const(*this).findItem(id)); }
  Perk* findPerk(const std::string& id) { return Mutable(std::as_const(*this).findPerk(id)); }
  CosmeticItem* findCosmeticItem(const std::string& id) {
    return Mutable(std::as_const(*this).findCosmeticItem(id));
  }
  SeasonRewardItem* findSeasonRewardItem(const std::string& id) {
    return Mutable(std::as_const(*this).findSeasonRewardItem(id));
  }
  DailyQuest* findDailyQuest(const std::string& id) {
    return Mutable(std::as_const(*this).findDailyQuest(id));
  }
  std::vector<ArenaSet>* findArenaSets(const std::string& deck) {
    return Mutable(std::as_const(*this).findArenaSets(deck));
  }

  // --- Items and new-item badges -------------------------------------------
  // "Common" for rarity 1 and for anything unnamed, else the rarity's name.
  static const char* rarityName(const Item& item);
  // The player has looked at the item: it loses its badge.
  void markItemSeen(const std::string& id);
  // What the menus store in the "seenItems" preference.
  std::string seenItemsString() const;
  // Whether the hero has unseen items that fit it.
  bool hasNewItems(const std::string& deck) const;

  // --- Loaders, in load order; each returns false on its first error -------
  bool loadDecks(Package* package);
  bool loadDeck(Package* package, const std::string& id);
  bool loadProgression(XMLNode* progression, Deck* deck);
  bool loadDefaultValues(XMLNode* defaultValues, Deck* deck);
  bool parseValueModifier(XMLNode* element, ValueModifier* modifier);
  bool parseCard(XMLNode* element, Card* card);

  bool loadPerks(Package* package);
  bool parsePerk(XMLNode* element, Perk* perk);

  bool loadItems(Package* package, const std::string& seenItems);
  bool parseItem(XMLNode* element, Item* item);
  static bool parseItemType(const char* text, ItemType* type);
  static bool parseItemClass(const char* text, ItemClass* itemClass);
  static bool parseRarity(const char* text, ItemRarity* rarity);
  bool parseItemVisual(XMLNode* element, Item* item);
  void parseSeenItems(const std::string& text);

  bool loadRanks(Package* package);
  bool loadTutorial(Package* package);
  bool loadSoloBots(Package* package);
  bool loadBotConfig(BotConfig* bot, XMLNode* element);
  bool loadBotInventory(BotConfig* bot, XMLNode* inventory);
  bool loadDailyQuests(Package* package);
  bool loadArenaSets(Package* package);
  bool loadOneSet(XMLNode* element, ArenaSet* set);

  bool loadCosmeticItems(Package* package);
  bool loadEmotes(Package* package);
  bool loadSeasonRewardeItems(Package* package);
  bool loadStoreBoxes(Package* package);
  bool parseCosmeticItem(XMLNode* element, CosmeticItem* item);
  bool parseEmote(XMLNode* element, Emote* emote);
  bool parseSeasonRewardItem(XMLNode* element, SeasonRewardItem* item);
  bool parseStoreBox(XMLNode* element, StoreBox* box);

  // --- Tables --------------------------------------------------------------
  // The base slice's version of "game.pak" at the last successful load.
  uint32_t dataVersion = 0;
  bool devMode = false;
  // Heroes in the order of "decks.xml"; the position is the deck's index.
  std::vector<std::unique_ptr<Deck>> decks;
  std::map<std::string, int32_t> heroIndex;
  std::vector<StoreBox> storeBoxes;
  // In file order; the position is the item's numeric id.
  std::vector<Item> items;
  std::map<std::string, int32_t> itemIndex;
  std::set<std::string> seenItems;
  // Deck id to the number of unseen items that fit the hero.
  std::map<std::string, int32_t> newItemCounts;
  std::vector<CosmeticItem> cosmeticItems;
  std::vector<SeasonRewardItem> seasonRewardItems;
  std::vector<Emote> emotes;
  // In file order; the position is the perk's numeric id.
  std::vector<Perk> perks;
  // In file order, ratings not decreasing.
  std::vector<RankInfo> ranks;
  std::vector<TutorialChallenge> tutorialChallenges;
  // One list per deck, at the deck's index.
  std::vector<std::vector<BotConfig>> soloBots;
  std::map<std::string, DailyQuest> dailyQuests;
  // Deck id to its arena sets in file order.
  std::map<std::string, std::vector<ArenaSet>> arenaSets;

 private:
  template <class T>
  static T* Mutable(const T* record) {
    return const_cast<T*>(record);
  }
  // Applies `visit` to the decks an item fits.
  template <class Visit>
  void forEachFittingDeck(const Item& item, Visit visit);
};

// The one play material of the program.
extern PlayMaterialDB g_playMaterialDB;

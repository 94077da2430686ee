// The sample play material of data/game: it loads whole, in both package
// forms, and its tables refer only to things that exist.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "game/play_material_db.h"
#include "pellux_config.h"
#include "tests/game/material_fixture.h"
#include "tests/support/install_check.h"
#include "tests/support/log_tail.h"
#include "tests/support/minimal_app.h"

namespace {

class SampleDataTest : public MaterialTest {
 protected:
  // Installs data/game as the folder package "game.pak".
  void InstallSourceFolder() {
    std::filesystem::copy(PELLUX_GAME_SOURCE, m_install + "game.pak",
                          std::filesystem::copy_options::recursive);
  }
  bool LoadInstalled(bool devMode) {
    LogTail tail;
    bool loaded = db.load(devMode, "");
    log = tail.Added();
    return loaded;
  }
  bool IsItemOrNone(const std::string& id) const {
    return id == "none" || db.findItem(id) != nullptr;
  }
};

TEST_F(SampleDataTest, SourceFolderLoadsWholeAndConsistent) {
  InstallSourceFolder();
  ASSERT_TRUE(LoadInstalled(false)) << log;
  EXPECT_EQ(CountLogged("ERROR"), 0) << log;
  EXPECT_EQ(CountLogged("WARNING"), 0) << log;
  EXPECT_EQ(db.dataVersion, 1u);

  // Heroes in list order; the dev-only one joins in development mode.
  // The client names these five heroes in its own code (the default duel
  // hero "berserker" with "steel_sword", loading-screen art and achievements).
  ASSERT_EQ(db.decks.size(), 5u);
  const char* const kHeroes[] = {"crusader", "witch", "assassin", "berserker", "pirate"};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(db.decks[i]->id, kHeroes[i]);
  ASSERT_NE(db.findItem("steel_sword"), nullptr);
  EXPECT_TRUE(matchesRestriction(db.findItem("steel_sword")->heroes, "berserker", false));
  for (const auto& deck : db.decks) {
    SCOPED_TRACE(deck->id);
    EXPECT_FALSE(deck->name.empty());
    EXPECT_GE(deck->cards.size(), 10u);
    EXPECT_EQ(deck->expansionCardsCount, 1);
    EXPECT_GE(deck->numLevels(), 3);
    EXPECT_FALSE(deck->defaultValues.empty());
    // The sheet and the duel's tooltip put the state's name before its
    // description: the text does not name it again.
    EXPECT_FALSE(deck->stateDescription.empty());
    EXPECT_NE(deck->stateDescription.rfind(deck->stateName, 0), 0u) << deck->stateDescription;
    // The default main hand exists, is a weapon and fits the hero; the other
    // default slots are empty or fitting items.
    const Item* weapon = db.findItem(deck->defaultItems[0]);
    ASSERT_NE(weapon, nullptr);
    EXPECT_TRUE(weapon->type == ItemType_Weapon1h || weapon->type == ItemType_Weapon2h);
    for (const std::string& id : deck->defaultItems) {
      if (id.empty()) continue;
      const Item* item = db.findItem(id);
      ASSERT_NE(item, nullptr) << id;
      EXPECT_TRUE(matchesRestriction(item->heroes, deck->itemRestrictionCode, false)) << id;
    }
    // Every value a level modifies has a default.
    std::map<std::string, int32_t> base;
    std::map<std::string, int32_t> top;
    ASSERT_TRUE(deck->computeValues(&base, 1));
    ASSERT_TRUE(deck->computeValues(&top, deck->numLevels()));
    EXPECT_EQ(base.size(), top.size());
    // Each hero has its keyword in some card, its cosmetic default, emotes
    // of every type, bots and arena sets.
    bool highlighted = false;
    for (const Card& card : deck->cards) {
      highlighted |= card.description.find("\\83\\01\\81") != std::string::npos;
    }
    EXPECT_TRUE(highlighted);
    int defaults = 0;
    for (const CosmeticItem& cosmetic : db.cosmeticItems) {
      if (cosmetic.deck == deck->id && cosmetic.isDefault) ++defaults;
    }
    EXPECT_EQ(defaults, 1);
    for (int type = 0; type < 5; ++type) EXPECT_FALSE(db.findEmotes(deck->id, type).empty());
    ASSERT_NE(db.findArenaSets(deck->id), nullptr);
  }

  // Every item type occurs, and every item but the keepsake fits a hero.
  std::set<int> types;
  for (const Item& item : db.items) {
    types.insert(item.type);
    uint32_t fits = 0;
    for (const auto& deck : db.decks) {
      fits += matchesRestriction(item.heroes, deck->itemRestrictionCode, false);
    }
    EXPECT_EQ(fits == 0, item.type == ItemType_NUM) << item.id;
  }
  EXPECT_EQ(types.size(), 6u);

  EXPECT_EQ(db.perks.size(), 3u);
  EXPECT_EQ(db.ranks.size(), 5u);
  for (const TutorialChallenge& challenge : db.tutorialChallenges) {
    EXPECT_NE(db.findHero(challenge.opponent), nullptr) << challenge.opponent;
  }
  // Four solo missions of five stages: the first four heroes' opponents.
  for (size_t deck = 0; deck < db.soloBots.size(); ++deck) {
    EXPECT_EQ(db.soloBots[deck].size(), deck < 4 ? 5u : 0u) << db.decks[deck]->id;
  }
  for (const auto& bots : db.soloBots) {
    for (const BotConfig& bot : bots) {
      EXPECT_NE(db.findHero(bot.deck), nullptr) << bot.deck;
      EXPECT_TRUE(bot.perk.empty() || db.findPerk(bot.perk) != nullptr) << bot.perk;
    }
  }
  for (const auto& [deck, sets] : db.arenaSets) {
    EXPECT_NE(db.findHero(deck), nullptr) << deck;
    for (const ArenaSet& set : sets) {
      for (const std::string& id : set.inventory) EXPECT_TRUE(IsItemOrNone(id)) << id;
      EXPECT_NE(db.findPerk(set.perk), nullptr) << set.perk;
    }
  }
  for (const CosmeticItem& cosmetic : db.cosmeticItems) {
    EXPECT_NE(db.findHero(cosmetic.deck), nullptr) << cosmetic.id;
  }
  for (const Emote& emote : db.emotes) EXPECT_NE(db.findHero(emote.deck), nullptr);
  EXPECT_EQ(db.dailyQuests.size(), 5u);
  EXPECT_EQ(db.seasonRewardItems.size(), 3u);
  EXPECT_EQ(db.storeBoxes.size(), 5u);

  ASSERT_TRUE(LoadInstalled(true)) << log;
  ASSERT_EQ(db.decks.size(), 6u);
  EXPECT_EQ(db.decks[5]->id, "dummy");
  EXPECT_TRUE(db.soloBots[5].empty());
}

// The blob that the data build packs with the build's key holds the same.
TEST_F(SampleDataTest, BuiltBlobLoadsLikeTheSourceFolder) {
  PELLUX_SKIP_UNLESS_INSTALLED(std::filesystem::exists(PELLUX_GAME_PAK)) << "game.pak not built";
  InstallSourceFolder();
  ASSERT_TRUE(LoadInstalled(false)) << log;
  size_t cards = 0;
  for (const auto& deck : db.decks) cards += deck->cards.size();
  size_t items = db.items.size();
  std::string seen = db.seenItemsString();

  RemoveTree(m_install + "game.pak");
  std::filesystem::copy_file(PELLUX_GAME_PAK, m_install + "game.pak");
  MinimalApp keyed("sample-test", kPelluxPackageKey, kPelluxPackageKeyLength);
  UseApp(&keyed);
  PlayMaterialDB blob;
  LogTail tail;
  bool loaded = blob.load(false, "");
  UseApp(&m_app);
  ASSERT_TRUE(loaded) << tail.Added();
  EXPECT_EQ(blob.dataVersion, 1u);
  size_t blobCards = 0;
  for (const auto& deck : blob.decks) blobCards += deck->cards.size();
  EXPECT_EQ(blobCards, cards);
  EXPECT_EQ(blob.items.size(), items);
  EXPECT_EQ(blob.seenItemsString(), seen);
  EXPECT_EQ(blob.storeBoxes.size(), db.storeBoxes.size());
}

}  // namespace

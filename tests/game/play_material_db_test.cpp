#include "game/play_material_db.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "tests/game/material_fixture.h"

namespace {

// Whether each loader's table holds anything, in load order.
struct Table {
  const char* file;
  std::function<bool(const PlayMaterialDB&)> filled;
};

const std::vector<Table>& TablesInLoadOrder() {
  static const std::vector<Table> tables = {
      {"decks.xml", [](const PlayMaterialDB& db) { return !db.decks.empty(); }},
      {"perks.xml", [](const PlayMaterialDB& db) { return !db.perks.empty(); }},
      {"items.xml", [](const PlayMaterialDB& db) { return !db.items.empty(); }},
      {"ranks.xml", [](const PlayMaterialDB& db) { return !db.ranks.empty(); }},
      {"tutorial.xml", [](const PlayMaterialDB& db) { return !db.tutorialChallenges.empty(); }},
      {"bots_solo.xml", [](const PlayMaterialDB& db) { return !db.soloBots.empty(); }},
      {"daily_quests.xml", [](const PlayMaterialDB& db) { return !db.dailyQuests.empty(); }},
      {"arena_sets.xml", [](const PlayMaterialDB& db) { return !db.arenaSets.empty(); }},
      {"cosmetic_items.xml", [](const PlayMaterialDB& db) { return !db.cosmeticItems.empty(); }},
      {"emotes.xml", [](const PlayMaterialDB& db) { return !db.emotes.empty(); }},
      {"season_cosmetic_rewards.xml",
       [](const PlayMaterialDB& db) { return !db.seasonRewardItems.empty(); }},
      {"store_boxes.xml", [](const PlayMaterialDB& db) { return !db.storeBoxes.empty(); }},
  };
  return tables;
}

using PlayMaterialDBTest = MaterialTest;

TEST_F(PlayMaterialDBTest, LoadsEveryTableAndTakesThePackageVersion) {
  ASSERT_TRUE(Load()) << log;
  EXPECT_EQ(db.dataVersion, 7u);
  EXPECT_FALSE(db.devMode);
  EXPECT_EQ(CountLogged("ERROR"), 0) << log;
  for (const Table& table : TablesInLoadOrder()) EXPECT_TRUE(table.filled(db)) << table.file;

  ASSERT_EQ(db.decks.size(), 2u);
  EXPECT_EQ(db.decks[1]->id, "witch");
  EXPECT_EQ(db.decks[1]->index, 1);
  EXPECT_EQ(db.heroIndex.at("witch"), 1);
  EXPECT_EQ(db.items[2].numericID, 2);
  EXPECT_EQ(db.itemIndex.at("charm"), 2);
  ASSERT_EQ(db.soloBots.size(), 2u);
  EXPECT_EQ(db.soloBots[0].size(), 1u);
  EXPECT_TRUE(db.soloBots[1].empty());
  EXPECT_TRUE(db.load(true, ""));
  EXPECT_TRUE(db.devMode);
}

// The loaders run in a fixed order and the first failure ends the load: the
// tables before the broken file are filled, the ones after it are never read
// (they are broken too, yet only one error is logged).
TEST_F(PlayMaterialDBTest, FirstMissingFileEndsTheLoadInLoadOrder) {
  const std::vector<Table>& tables = TablesInLoadOrder();
  for (size_t broken = 0; broken < tables.size(); ++broken) {
    SCOPED_TRACE(tables[broken].file);
    files = MinimalMaterial();
    files.erase(tables[broken].file);
    for (size_t later = broken + 1; later < tables.size(); ++later) {
      files[tables[later].file] = "<broken";
    }
    PlayMaterialDB fresh;
    WritePackage();
    LogTail tail;
    EXPECT_FALSE(fresh.load(false, ""));
    log = tail.Added();
    EXPECT_EQ(fresh.dataVersion, 0u);
    EXPECT_EQ(CountLogged("ERROR"), 1) << log;
    for (size_t i = 0; i < tables.size(); ++i) {
      EXPECT_EQ(tables[i].filled(fresh), i < broken) << tables[i].file;
    }
  }
}

// A missing file is reported by name; the five game-mode loaders say it in
// their own words.
TEST_F(PlayMaterialDBTest, MissingFilesAreNamed) {
  struct Case {
    const char* file;
    const char* message;
  };
  const Case cases[] = {
      {"decks.xml", "File 'decks.xml' not found in package 'game.pak'."},
      {"witch.xml", "File 'witch.xml' not found in package 'game.pak'."},
      {"perks.xml", "File 'perks.xml' not found in package 'game.pak'."},
      {"items.xml", "File 'items.xml' not found in package 'game.pak'."},
      {"ranks.xml", "Cannot parse ranks.xml."},
      {"tutorial.xml", "Cannot parse tutorial.xml."},
      {"bots_solo.xml", "Cannot parse bots_solo.xml."},
      {"daily_quests.xml", "Cannot parse daily_quests.xml."},
      {"arena_sets.xml", "Cannot parse arena_sets.xml."},
      {"cosmetic_items.xml", "File 'cosmetic_items.xml' not found in package 'game.pak'."},
      {"emotes.xml", "File 'emotes.xml' not found in package 'game.pak'."},
      {"season_cosmetic_rewards.xml",
       "File 'season_cosmetic_rewards.xml' not found in package 'game.pak'."},
      {"store_boxes.xml", "File 'store_boxes.xml' not found in package 'game.pak'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    files = MinimalMaterial();
    files.erase(c.file);
    EXPECT_FALSE(Load());
    EXPECT_TRUE(Logged(std::string("ERROR: ") + c.message)) << log;
  }
  // A deck that fails leaves the decks before it in place.
  EXPECT_EQ(db.decks.size(), 2u);
}

TEST_F(PlayMaterialDBTest, UnparsableAndWrongRootFilesFail) {
  struct Case {
    const char* file;
    const char* root;     // a root element of the wrong name
    const char* message;  // for the wrong root
    const char* ownParseMessage;
  };
  const Case cases[] = {
      {"decks.xml", "deck", "Root node is not <decks> in decks.xml.", nullptr},
      {"knight.xml", "decks", "Root node is not <deck> in knight.xml.", nullptr},
      {"perks.xml", "perk", "Root node is not <perks> in perks.xml.", nullptr},
      {"items.xml", "item", "Root node is not <items> in items.xml.", nullptr},
      {"ranks.xml", "rank", "Root node is not <ranks> in ranks.xml.", "Cannot parse ranks.xml."},
      {"tutorial.xml", "tutorials", "Root node is not <tutorial> in tutorial.",
       "Cannot parse tutorial.xml."},
      {"bots_solo.xml", "bots", "Root node is not <bots_solo> in bots_solo.xml.",
       "Cannot parse bots_solo.xml."},
      {"daily_quests.xml", "quests", "Root node is not <daily_quests> in daily_quests.xml.",
       "Cannot parse daily_quests.xml."},
      {"arena_sets.xml", "arena", "Root node is not <arena_sets> in arena_sets.xml.",
       "Cannot parse arena_sets.xml."},
      {"cosmetic_items.xml", "items", "Root node is not <cosmetic_items> in cosmetic_items.xml.",
       nullptr},
      {"emotes.xml", "emote", "Root node is not <emotes> in emotes.xml.", nullptr},
      {"season_cosmetic_rewards.xml", "season_rewards",
       "Root node is not <season_reward_items> in season_cosmetic_rewards.xml.", nullptr},
      {"store_boxes.xml", "boxes", "Root node is not <store_boxes> in store_boxes.xml.", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    files = MinimalMaterial();
    files[c.file] = std::string("<") + c.root + "/>";
    EXPECT_FALSE(Load());
    EXPECT_TRUE(Logged(std::string("ERROR: ") + c.message)) << log;
    EXPECT_EQ(CountLogged("ERROR"), 1) << log;

    // A document without any element has no root either; text that does not
    // parse fails in the XML reader, plus the loader's own words where it
    // has them.
    files[c.file] = "<?xml version=\"1.0\"?><!-- nothing -->";
    EXPECT_FALSE(Load());
    EXPECT_TRUE(Logged(std::string("ERROR: ") + c.message)) << log;
    files[c.file] = "<open><unclosed></open>";
    EXPECT_FALSE(Load());
    EXPECT_TRUE(Logged("ERROR: Cannot parse XML: ")) << log;
    if (c.ownParseMessage) {
      EXPECT_TRUE(Logged(c.ownParseMessage)) << log;
    }
    EXPECT_EQ(CountLogged("ERROR"), c.ownParseMessage ? 2 : 1) << log;
  }
}

TEST_F(PlayMaterialDBTest, MissingPackageFails) {
  LogTail tail;
  EXPECT_FALSE(db.load(false, ""));
  EXPECT_TRUE(tail.Contains("ERROR: No package named 'game.pak'.")) << tail.Added();
  EXPECT_EQ(db.dataVersion, 0u);
}

// A new load starts from empty tables; a failed one keeps the version of the
// last good one.
TEST_F(PlayMaterialDBTest, ReloadReplacesTheTables) {
  ASSERT_TRUE(Load()) << log;
  const Deck* oldKnight = db.findHero("knight");
  ASSERT_NE(oldKnight, nullptr);

  files["decks.xml"] = R"(<decks><deck id="witch"/></decks>)";
  files["items.xml"] = R"(<items><item id="staff" name="Staff" type="weapon_2h"/>
                          <item id="wand" name="Wand" type="weapon_offhand"/></items>)";
  files["perks.xml"] = R"(<perks><perk id="luck" name="Luck"/></perks>)";
  files["bots_solo.xml"] = "<bots_solo/>";
  files["arena_sets.xml"] = "<arena_sets/>";
  files["tutorial.xml"] = "<tutorial/>";
  version = 9;
  ASSERT_TRUE(Load()) << log;
  EXPECT_EQ(db.dataVersion, 9u);
  ASSERT_EQ(db.decks.size(), 1u);
  EXPECT_EQ(db.decks[0]->index, 0);
  EXPECT_EQ(db.findHero("knight"), nullptr);
  EXPECT_EQ(db.heroIndex.at("witch"), 0);
  ASSERT_EQ(db.items.size(), 2u);
  EXPECT_EQ(db.findItem("sword"), nullptr);
  EXPECT_EQ(db.findItem("wand")->numericID, 1);
  ASSERT_EQ(db.perks.size(), 1u);
  EXPECT_EQ(db.perks[0].id, "luck");
  EXPECT_TRUE(db.arenaSets.empty());
  EXPECT_TRUE(db.tutorialChallenges.empty());
  EXPECT_EQ(db.soloBots.size(), 1u);
  EXPECT_EQ(db.ranks.size(), 1u);
  EXPECT_EQ(db.dailyQuests.size(), 1u);
  EXPECT_EQ(db.cosmeticItems.size(), 1u);
  EXPECT_EQ(db.emotes.size(), 1u);
  EXPECT_EQ(db.seasonRewardItems.size(), 1u);
  EXPECT_EQ(db.storeBoxes.size(), 1u);

  files.erase("perks.xml");
  version = 11;
  EXPECT_FALSE(Load());
  EXPECT_EQ(db.dataVersion, 9u);
  EXPECT_EQ(db.decks.size(), 1u);
  EXPECT_TRUE(db.items.empty());
}

TEST_F(PlayMaterialDBTest, FindersAnswerPointersIntoTheTablesOrNull) {
  files["perks.xml"] = R"(<perks>
      <perk id="grit" name="Grit first"/><perk id="luck" name="Luck"/>
      <perk id="grit" name="Grit again"/></perks>)";
  files["cosmetic_items.xml"] = R"(<cosmetic_items><item id="skin" name="First"/>
      <item id="skin" name="Second"/></cosmetic_items>)";
  files["season_cosmetic_rewards.xml"] = R"(<season_reward_items><item id="crest" barSprite="one"/>
      <item id="crest" barSprite="two"/></season_reward_items>)";
  files["emotes.xml"] = R"(<emotes>
      <emote deck="knight" type="1" short="a"/><emote deck="witch" type="1" short="b"/>
      <emote deck="knight" type="2" short="c"/><emote deck="knight" type="1" short="d"/></emotes>)";
  files["arena_sets.xml"] = R"(<arena_sets><deck_sets deck="ghost">
      <set name="G"><inventory>a b c d</inventory></set></deck_sets></arena_sets>)";
  ASSERT_TRUE(Load()) << log;

  EXPECT_EQ(db.findHero("witch"), db.decks[1].get());
  EXPECT_EQ(db.findHero("Witch"), nullptr);
  EXPECT_EQ(db.findItem("charm"), &db.items[2]);
  EXPECT_EQ(db.findItem(""), nullptr);
  EXPECT_EQ(db.findItem("char"), nullptr);
  ASSERT_NE(db.findPerk("grit"), nullptr);
  EXPECT_EQ(db.findPerk("grit")->name, "Grit first");
  EXPECT_EQ(db.findPerk("grit")->numericID, 0);
  EXPECT_EQ(db.findPerk("luck"), &db.perks[1]);
  EXPECT_EQ(db.findPerk("none"), nullptr);
  EXPECT_EQ(db.findCosmeticItem("skin"), &db.cosmeticItems[0]);
  EXPECT_EQ(db.findCosmeticItem(""), nullptr);
  EXPECT_EQ(db.findSeasonRewardItem("crest"), &db.seasonRewardItems[0]);
  EXPECT_EQ(db.findSeasonRewardItem(""), nullptr);
  EXPECT_EQ(db.findSeasonRewardItem("crown"), nullptr);
  EXPECT_EQ(db.findDailyQuest("win"), &db.dailyQuests.at("win"));
  EXPECT_EQ(db.findDailyQuest("lose"), nullptr);
  ASSERT_NE(db.findArenaSets("ghost"), nullptr);
  EXPECT_EQ(db.findArenaSets("ghost")->at(0).name, "G");
  EXPECT_EQ(db.findArenaSets("witch"), nullptr);

  std::vector<Emote> knightThanks = db.findEmotes("knight", 1);
  ASSERT_EQ(knightThanks.size(), 2u);
  EXPECT_EQ(knightThanks[0].shortText, "a");
  EXPECT_EQ(knightThanks[1].shortText, "d");
  EXPECT_EQ(db.findEmotes("witch", 1).size(), 1u);
  EXPECT_TRUE(db.findEmotes("witch", 2).empty());
  EXPECT_TRUE(db.findEmotes("ghost", 1).empty());

  // The copies are the caller's.
  knightThanks[0].shortText = "changed";
  EXPECT_EQ(db.emotes[0].shortText, "a");
}

TEST(ActionTagsTest, NamesMatchWholeTagsOrTheirNamePart) {
  Card card;
  card.tags = {"buff:1", "melee", "stun:", "mark:a:b"};
  struct Case {
    const char* name;
    bool exact;         // hasTag without ignoreValue
    bool byName;        // hasTag with ignoreValue
    const char* value;  // tagValue; null for none
  };
  const Case cases[] = {
      {"buff", false, true, "1"},      {"buff:1", true, false, nullptr},
      {"melee", true, true, ""},       {"mele", false, false, nullptr},
      {"stun", false, true, ""},       {"mark", false, true, "a:b"},
      {"fire", false, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(card.hasTag(c.name, false), c.exact);
    EXPECT_EQ(card.hasTag(c.name, true), c.byName);
    const char* value = card.tagValue(c.name);
    if (c.value == nullptr) {
      EXPECT_EQ(value, nullptr);
    } else {
      ASSERT_NE(value, nullptr);
      EXPECT_STREQ(value, c.value);
    }
  }
  EXPECT_EQ(card.tagValue(""), nullptr);
  EXPECT_EQ(card.tagValue(nullptr), nullptr);
  EXPECT_FALSE(card.hasTag(nullptr, true));
  // The value points into the tag itself.
  EXPECT_EQ(card.tagValue("buff"), card.tags[0].c_str() + 5);
}

TEST(ActionTypesTest, EachRecordNamesItsTypeAndScriptClass) {
  Card card;
  Item item;
  Perk perk;
  Deck deck;
  PlayMaterialDB db;
  const Action* actions[] = {&card, &item, &perk};
  const char* names[] = {"corveline.Card", "corveline.Item", "corveline.Perk"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(actions[i]->GetActionType(), static_cast<ActionType>(i));
    EXPECT_STREQ(actions[i]->GetLuaClassName(), names[i]);
  }
  EXPECT_STREQ(deck.GetLuaClassName(), "corveline.Deck");
  EXPECT_STREQ(db.GetLuaClassName(), "corveline.PlayMaterialDB");
  EXPECT_EQ(db.dataVersion, 0u);
  EXPECT_FALSE(db.devMode);
}

// Numbers, colours, lists, repeated attributes and device prefixes read the
// same way in every file; the knight's attributes show them.
TEST_F(PlayMaterialDBTest, AttributeTextsFollowTheSharedConventions) {
  struct Number {
    const char* text;
    int32_t value;
  };
  const Number numbers[] = {{"12", 12},
                            {"  -3", -3},
                            {"+4", 4},
                            {"7 apples", 7},
                            {"abc", 0},
                            {"", 0},
                            {"0x10", 0},
                            {"99999999999", INT_MAX},
                            {"-99999999999", INT_MIN}};
  for (const Number& n : numbers) {
    SCOPED_TRACE(n.text);
    SetKnight(std::string(kKnightItems) + " action_points=\"" + n.text + "\"", "");
    ASSERT_TRUE(Load()) << log;
    EXPECT_EQ(Knight().actionPoints, n.value);
  }

  struct Color {
    const char* text;
    float expected[3];
  };
  // A short colour zeroes its first missing component; the rest keep the
  // default 1 and are still scaled by 1/255.
  const Color colors[] = {
      {"255 0 51", {1.0f, 0.0f, 0.2f}},        {"255 128", {1.0f, 0.502f, 0.0f}},
      {"\t64\n128 ", {0.251f, 0.502f, 0.0f}},  {"255", {1.0f, 0.0f, 1.0f / 255}},
      {"red", {0.0f, 1.0f / 255, 1.0f / 255}}, {"1.5e2 25.5 0", {150.0f / 255, 0.1f, 0.0f}},
  };
  for (const Color& c : colors) {
    SCOPED_TRACE(c.text);
    SetKnight(std::string(kKnightItems) + " card_text_color=\"" + c.text + "\"", "");
    ASSERT_TRUE(Load()) << log;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(Knight().cardTextColor[i], c.expected[i], 0.001f);
  }

  // The last of two equal attributes wins; a device prefix that does not
  // count on a pc hides its attribute.
  SetKnight(std::string(kKnightItems) +
                R"( name="First" name="Second" pc:evade_chance="5" phone:retaliate_chance="9")",
            "");
  ASSERT_TRUE(Load()) << log;
  EXPECT_EQ(Knight().name, "Second");
  EXPECT_EQ(Knight().evadeChance, 5);
  EXPECT_EQ(Knight().retaliateChance, 0);

  // Whitespace lists drop empty entries.
  SetKnight(kKnightItems,
            "<card name=\"A\"><tags>\r\n  a\t\tb  c:1 \n</tags></card>"
            "<card name=\"B\"><tags> \n </tags></card>");
  ASSERT_TRUE(Load()) << log;
  EXPECT_EQ(Knight().cards[0].tags, (std::vector<std::string>{"a", "b", "c:1"}));
  EXPECT_TRUE(Knight().cards[1].tags.empty());
}

}  // namespace

/*
 * Runs hero loadouts through loading, validation, editing and saving, against a small set of play
 * material with two heroes, the knight and the witch. JSON comes in from a numbered user file
 * through Load or from a parsed object through LoadFromJson; Validate then drops what the owned
 * items, the perk statistics or the portrait check do not allow, and Save, ToJsonText and ToJson
 * give the result back. The entries and their defaults come from the global g_playMaterialDB, so
 * the fixture loads it before a test touches HeroConfigs and empties it afterwards.
 */
#include "client/app/hero_configs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <string>

#include "engine/support/json.h"
#include "tests/game/material_fixture.h"

namespace {

using Slots = std::array<std::string, 4>;

// Puts play material on disk and loads it into the global database. The knight is defined here;
// the witch, whose defaults are a staff and a charm, comes with the base fixture.
class HeroConfigsTest : public MaterialTest {
 protected:
  // The order matters: the base fixture first, then the entries of files, then WritePackage, which
  // has to see them before the database loads. The word none in default_items stands for an empty
  // slot, so the knight's defaults become sword and three empty strings.
  void SetUp() override {
    MaterialTest::SetUp();
    files["knight.xml"] = R"(<deck name="Knight" default_items="sword none none none"
                               item_restriction_code="knight" state_name="Guard">
                               <progression><level hp="30"/></progression>
                               <card name="Strike" function="Strike"><tags>melee</tags></card>
                             </deck>)";
    // The items differ in what the loadout rules look at. The axe names knight_old, of which the
    // knight's code is just the beginning; the staff is the witch's alone; the bulwark and the
    // idol carry disable_slots, one as a shield and one as a trinket.
    files["items.xml"] = R"(<items>
        <item id="sword" name="Sword" type="weapon_1h" heroes="knight"/>
        <item id="axe" name="Axe" type="weapon_1h" heroes="knight_old"/>
        <item id="staff" name="Staff" type="weapon_2h" heroes="witch"/>
        <item id="bulwark" name="Bulwark" type="shield" heroes="knight" disable_slots="1"/>
        <item id="buckler" name="Buckler" type="shield" heroes="knight"/>
        <item id="charm" name="Charm" type="trinket" heroes="knight witch"/>
        <item id="ring" name="Ring" type="trinket" heroes="knight witch"/>
        <item id="idol" name="Idol" type="trinket" heroes="knight" disable_slots="1"/>
      </items>)";
    // One cosmetic for each of the two heroes, so that a test can give the knight one that exists
    // but belongs to the witch.
    files["cosmetic_items.xml"] = R"(<cosmetic_items>
        <item id="knight_gold" name="Gold" deck="knight"/>
        <item id="witch_dusk" name="Dusk" deck="witch"/>
      </cosmetic_items>)";
    // The first level of grit needs a statistic of 1 and its last a 5, which sets the bounds for
    // the perk cases below. A perk without levels, hollow, can't be reached by any statistic.
    files["perks.xml"] = R"(<perks>
        <perk id="grit" name="Grit" stat="wins"><levels>
          <level statVal="1" perkVal="1"/><level statVal="5" perkVal="2"/></levels></perk>
        <perk id="hollow" name="Hollow" stat="wins"/>
      </perks>)";
    WritePackage();
    ASSERT_TRUE(g_playMaterialDB.load(false, ""));
  }
  // The database is a global that outlives the test. The decks and the hero index are emptied by
  // hand beside clear(), so that the next load does not start with the heroes of this one.
  void TearDown() override {
    g_playMaterialDB.clear();
    g_playMaterialDB.decks.clear();
    g_playMaterialDB.heroIndex.clear();
    MaterialTest::TearDown();
  }

  // Copies the four slots into an array, so that one comparison covers the whole loadout: main
  // hand, second hand, trinket 1, trinket 2. A hero without an entry gives a marker text, which
  // makes the check fail readably instead of following a null pointer.
  static Slots ItemsOf(HeroConfigs& configs, const std::string& hero) {
    HeroConfig* config = configs.Find(hero);
    if (config == nullptr) return {"<no entry>", "", "", ""};
    return {config->items[0], config->items[1], config->items[2], config->items[3]};
  }
};

// The staff is left out on purpose of the witch's check in the loadout test: her own default
// weapon counts as not owned there.
const std::set<std::string> kOwned = {"sword", "axe",  "bulwark", "buckler",
                                      "charm", "ring", "idol"};

// Sends a loadout through a file, Load and Validate, and compares what is left. A wrong count or
// kind of items is settled with the defaults for all four slots, while single items that break a
// rule are taken out one by one.
TEST_F(HeroConfigsTest, FilesLoadAndValidateToTheseLoadouts) {
  struct Case {
    const char* name;
    const char* knight;  // the knight's member, or null for none
    // JSON text of the statistics; a perk's entry is keyed by perk_ and its id, as in perk_grit.
    const char* stats;
    Slots items;
    const char* perk;
  };
  // Two cases show the slot rules. With the bulwark one trinket slot is left, so of charm and ring
  // the charm stays, but the idol needs both slots and goes. An unowned main hand is harsher than
  // a dropped trinket: without "gone" the hand is empty, so the defaults replace the whole
  // loadout, the owned buckler and charm included, and the perk is cleared although its statistic
  // of 2 would allow it.
  const Case cases[] = {
      {"items not an array gives defaults, other members still read",
       R"({"items": "sword", "perk": "grit", "cosmetic": "c", "portraitIndex": 2})",
       R"({"perk_grit": 1})",
       {"sword", "", "", ""},
       "grit"},
      {"three items give defaults",
       R"({"items": ["sword", "buckler", "charm"], "perk": ""})",
       "{}",
       {"sword", "", "", ""},
       ""},
      {"five items give defaults",
       R"({"items": ["sword", "buckler", "charm", "ring", "ring"], "perk": ""})",
       "{}",
       {"sword", "", "", ""},
       ""},
      {"trinket 2 alone moves to trinket 1",
       R"({"items": ["sword", "buckler", "", "ring"], "perk": ""})",
       "{}",
       {"sword", "buckler", "ring", ""},
       ""},
      {"the same trinket twice",
       R"({"items": ["sword", "", "charm", "charm"], "perk": ""})",
       "{}",
       {"sword", "", "charm", ""},
       ""},
      {"a double-slot trinket forces trinket 2 empty",
       R"({"items": ["sword", "buckler", "idol", "ring"], "perk": ""})",
       "{}",
       {"sword", "buckler", "idol", ""},
       ""},
      {"a shield taking a trinket slot drops a double-slot trinket",
       R"({"items": ["sword", "bulwark", "idol", ""], "perk": ""})",
       "{}",
       {"sword", "bulwark", "", ""},
       ""},
      {"a shield taking a trinket slot leaves one trinket",
       R"({"items": ["sword", "bulwark", "charm", "ring"], "perk": ""})",
       "{}",
       {"sword", "bulwark", "charm", ""},
       ""},
      {"an unowned main hand brings the defaults back and clears the perk",
       R"({"items": ["gone", "buckler", "charm", ""], "perk": "grit"})",
       R"({"perk_grit": 2})",
       {"sword", "", "", ""},
       ""},
      {"an item the hero may not use is removed",
       R"({"items": ["sword", "", "charm", ""], "perk": "grit"})",
       R"({"perk_grit": 2})",
       {"sword", "", "charm", ""},
       "grit"},
      {"a restriction code matching only a word's start keeps the item",
       R"({"items": ["axe", "", "", ""], "perk": ""})",
       "{}",
       {"axe", "", "", ""},
       ""},
      {"perk statistic 0",
       R"({"items": ["sword", "", "", ""], "perk": "grit"})",
       R"({"perk_grit": 0})",
       {"sword", "", "", ""},
       ""},
      {"perk statistic negative",
       R"({"items": ["sword", "", "", ""], "perk": "grit"})",
       R"({"perk_grit": -3})",
       {"sword", "", "", ""},
       ""},
      {"perk statistic missing",
       R"({"items": ["sword", "", "", ""], "perk": "grit"})",
       "{}",
       {"sword", "", "", ""},
       ""},
      {"perk statistic above the levels is clamped and kept",
       R"({"items": ["sword", "", "", ""], "perk": "grit"})",
       R"({"perk_grit": 99})",
       {"sword", "", "", ""},
       "grit"},
      {"a perk without levels",
       R"({"items": ["sword", "", "", ""], "perk": "hollow"})",
       R"({"perk_hollow": 4})",
       {"sword", "", "", ""},
       ""},
      {"an unknown perk",
       R"({"items": ["sword", "", "", ""], "perk": "nope"})",
       R"({"perk_nope": 4})",
       {"sword", "", "", ""},
       ""},
      {"a hero the file leaves out gets defaults", nullptr, "{}", {"sword", "", "", ""}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The witch is selected in each case, so the check further down also shows that repairing the
    // knight leaves the selection alone.
    std::string text = R"({"__selected": "witch")";
    if (c.knight != nullptr) text += std::string(R"(, "knight": )") + c.knight;
    text += "}";
    WriteUserFile(HeroConfigs::FileName(0), text);
    HeroConfigs configs;
    configs.Load(0);
    Json stats;
    ASSERT_TRUE(stats.parse(c.stats));
    // No portrait check is passed here; the test of out-of-range fields supplies one.
    configs.Validate(kOwned, stats, {});
    EXPECT_EQ(ItemsOf(configs, "knight"), c.items);
    EXPECT_EQ(configs.Find("knight")->perk, c.perk);
    EXPECT_EQ(configs.GetSelectedHeroId(), "witch");
    // The witch is in no file and does not own her staff: clearing it empties the
    // main hand, so her defaults come back as they are, charm included.
    EXPECT_EQ(ItemsOf(configs, "witch"), (Slots{"staff", "", "charm", ""}));
  }
}

// Stops after Load, without Validate, so the values are those of reading alone: the cosmetic
// "gold" is kept although no such id exists in the play material, and grit stays without any
// statistic. A member of the wrong kind costs that member and not its neighbours.
TEST_F(HeroConfigsTest, OtherMembersOfAHeroAreReadBesideBadItems) {
  WriteUserFile(HeroConfigs::FileName(1),
                R"({"knight": {"items": 7, "perk": "grit", "cosmetic": "gold", "portraitIndex": 3},
                    "witch": {"items": ["staff", "", "", ""], "perk": 5, "portraitIndex": "x"}})");
  HeroConfigs configs;
  configs.Load(1);
  const HeroConfig& knight = *configs.Find("knight");
  EXPECT_EQ(knight.items[0], "sword");
  EXPECT_EQ(knight.perk, "grit");
  EXPECT_EQ(knight.cosmetic, "gold");
  EXPECT_EQ(knight.portraitIndex, 3u);
  const HeroConfig& witch = *configs.Find("witch");
  EXPECT_EQ(witch.perk, "");
  EXPECT_EQ(witch.cosmetic, "");
  EXPECT_EQ(witch.portraitIndex, 0u);
}

// A loadout from the server or a file that names a field of the wrong kind or
// out of range gets that field's default, logged; nothing of it reaches the
// screens (a portrait past the hero's stopped every later sign-in).
TEST_F(HeroConfigsTest, FieldsOutOfRangeTakeTheirDefaultsAndAreLogged) {
  // Long enough to be refused as an item id; one such id makes the whole items member fall back to
  // the defaults.
  const std::string longId(200, 'x');
  struct Case {
    const char* name;
    std::string knight;
    uint32_t portrait;
    const char* mainHand;
    const char* perk;
    const char* cosmetic;
    // Text the log has to contain, or null when the loadout is fine and no warning may appear.
    const char* logged;
  } cases[] = {
      {"negative portrait", R"({"portraitIndex": -1})", 0, "sword", "", "",
       "Refusing the 'portraitIndex' of the loadout of hero 'knight': '-1'"},
      {"portrait past 32 bits", R"({"portraitIndex": 4294967296})", 0, "sword", "", "",
       "'4294967296'"},
      {"portrait past 64 bits", R"({"portraitIndex": 1e30})", 0, "sword", "", "",
       "Refusing the 'portraitIndex'"},
      {"fractional portrait", R"({"portraitIndex": 2.5})", 0, "sword", "", "",
       "Refusing the 'portraitIndex'"},
      {"portrait of another kind", R"({"portraitIndex": "2"})", 0, "sword", "", "",
       "Refusing the 'portraitIndex'"},
      {"portrait the install lacks", R"({"portraitIndex": 7})", 0, "sword", "", "",
       "Hero 'knight' has no portrait 7; showing its first."},
      {"portrait that exists", R"({"portraitIndex": 2})", 2, "sword", "", "", nullptr},
      {"whole portrait written as a fraction", R"({"portraitIndex": 2.0})", 2, "sword", "", "",
       nullptr},
      {"items of another kind", R"({"items": [1, 2, 3, 4], "portraitIndex": 1})", 1, "sword", "",
       "", "Refusing the 'items' of the loadout of hero 'knight'"},
      {"overlong item id", R"({"items": [")" + longId + R"(", "", "", ""]})", 0, "sword", "", "",
       "Refusing the 'items'"},
      {"perk of another kind", R"({"perk": 5})", 0, "sword", "", "", "Refusing the 'perk'"},
      {"cosmetic of another kind", R"({"cosmetic": {}})", 0, "sword", "", "",
       "Refusing the 'cosmetic'"},
      {"another hero's cosmetic", R"({"cosmetic": "witch_dusk"})", 0, "sword", "", "",
       "Dropping cosmetic 'witch_dusk' from hero 'knight'"},
      {"unknown cosmetic", R"({"cosmetic": "nothing"})", 0, "sword", "", "",
       "Dropping cosmetic 'nothing'"},
      {"own cosmetic", R"({"cosmetic": "knight_gold", "perk": "grit"})", 0, "sword", "grit",
       "knight_gold", nullptr},
  };
  // The knight ships portraits 0 to 2.
  const HeroConfigs::PortraitCheck portraits = [](const HeroConfig& config) {
    // Stands in for the lookup of installed portraits: 2 passes, 7 is turned down and becomes 0.
    return config.portraitIndex <= 2;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Created before the load, so that it covers the messages of both reading and validating. The
    // log is what tells a refusal from an accident: 4294967296 cut down to 32 bits would also give
    // the expected portrait 0.
    LogTail tail;
    Json server;
    ASSERT_TRUE(server.parse(R"({"__selected": "knight", "knight": )" + c.knight + "}"));
    HeroConfigs configs;
    ASSERT_TRUE(configs.LoadFromJson(server));
    Json stats;
    // A statistic of 1 just reaches the first level of grit, so the case that equips it keeps it.
    ASSERT_TRUE(stats.parse(R"({"perk_grit": 1})"));
    configs.Validate(kOwned, stats, portraits);
    const HeroConfig& knight = configs.GetSelected();
    EXPECT_EQ(knight.portraitIndex, c.portrait);
    EXPECT_EQ(knight.items[0], c.mainHand);
    EXPECT_EQ(knight.perk, c.perk);
    EXPECT_EQ(knight.cosmetic, c.cosmetic);
    if (c.logged != nullptr) {
      EXPECT_TRUE(tail.Contains(c.logged)) << tail.Added();
    } else {
      EXPECT_FALSE(tail.Contains("WARNING")) << tail.Added();
    }
    // What is kept reads back the same from its file.
    ASSERT_TRUE(configs.Save(0));
    // Read back without Validate, so the file itself has to hold the repaired values.
    HeroConfigs again;
    again.Load(0);
    EXPECT_EQ(again.ToJsonText(true), configs.ToJsonText(true));
  }
}

// The files name an unknown hero, name none, name one by a number, hold an array, or are no JSON.
// Each still leaves two entries, since heroes missing from a file get their defaults.
TEST_F(HeroConfigsTest, SelectionFallsBackToTheFirstHero) {
  const char* files[] = {
      R"({"__selected": "dragon", "witch": {"items": ["staff", "", "", ""]}})",
      R"({"witch": {"items": ["staff", "", "", ""]}})",
      R"({"__selected": 4})",
      R"([1, 2])",
      "not json at all",
  };
  for (const char* text : files) {
    SCOPED_TRACE(text);
    WriteUserFile(HeroConfigs::FileName(0), text);
    HeroConfigs configs;
    configs.Load(0);
    EXPECT_EQ(configs.GetSelectedHeroId(), "knight");
    EXPECT_EQ(configs.GetSelected().heroId, "knight");
    EXPECT_EQ(configs.GetConfigs().size(), 2u);
  }
}

// The witch is selected first because the knight is the fallback; had the refused array reset
// anything, the selection would show it.
TEST_F(HeroConfigsTest, LoadFromJsonRefusesANonObjectAndKeepsTheContent) {
  HeroConfigs configs;
  configs.Reset();
  configs.SelectHero("witch");
  Json array;
  ASSERT_TRUE(array.parse("[]"));
  EXPECT_FALSE(configs.LoadFromJson(array));
  EXPECT_EQ(configs.GetSelectedHeroId(), "witch");
  EXPECT_EQ(configs.GetConfigs().size(), 2u);
}

// Entries exist for heroes of the play material, so the dragon is dropped on loading and the next
// Save writes the file without it. Finding the knight rules out that the file is merely empty.
TEST_F(HeroConfigsTest, UnknownHeroVanishesOnSave) {
  WriteUserFile(HeroConfigs::FileName(0),
                R"({"__selected": "knight", "dragon": {"items": ["a", "b", "c", "d"]}})");
  HeroConfigs configs;
  configs.Load(0);
  configs.Save(0);
  std::string written = ReadWholeFile(m_user + HeroConfigs::FileName(0));
  EXPECT_EQ(written.find("dragon"), std::string::npos) << written;
  EXPECT_NE(written.find("\"knight\""), std::string::npos);
}

// Compares the file byte for byte, the mix of tabs and spaces included, so any change to the
// writer's whitespace shows up here.
TEST_F(HeroConfigsTest, WrittenFileHasTheExactLayout) {
  HeroConfigs configs;
  configs.Reset();
  configs.SelectHero("witch");
  HeroConfig& knight = *configs.Find("knight");
  knight.items[1] = "buckler";
  knight.items[2] = "charm";
  knight.perk = "grit";
  knight.cosmetic = "gold";
  knight.portraitIndex = 2;
  configs.Save(0);
  std::string expected =
      "{\n"
      "    \"__selected\" : \"witch\",\n"
      "    \"knight\" : {\n"
      "        \"items\": [ \"sword\", \"buckler\", \"charm\", \"\" ],\n"
      "        \"perk\": \"grit\",\n"
      "    \t\"cosmetic\": \"gold\",\n"
      "\t\"portraitIndex\": 2\n"
      "    },\n"
      "    \"witch\" : {\n"
      "        \"items\": [ \"staff\", \"\", \"charm\", \"\" ],\n"
      "        \"perk\": \"\",\n"
      "    \t\"cosmetic\": \"\",\n"
      "\t\"portraitIndex\": 0\n"
      "    }\n"
      "}\n";
  std::string path = m_user + HeroConfigs::FileName(0);
  EXPECT_EQ(ReadWholeFile(path), expected);
  // The mask leaves the permission bits: 0600 lets the owner read and write and nobody else.
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Without the selection the same entries follow the opening line.
  std::string selectedLine = "    \"__selected\" : \"witch\",\n";
  // Taking out the one line gives the text expected without the selection, so the flag must not
  // alter the hero entries.
  expected.erase(expected.find(selectedLine), selectedLine.size());
  EXPECT_EQ(configs.ToJsonText(false), expected);
}

// The id holds a double quote and a backslash. Both have to be escaped when written; a bare quote
// would end the string early and spoil the file for the reader.
TEST_F(HeroConfigsTest, IdsWithQuoteAndBackslashRoundTrip) {
  HeroConfigs configs;
  configs.Reset();
  configs.Find("knight")->cosmetic = "odd\"id\\x";
  configs.Save(0);
  HeroConfigs again;
  again.Load(0);
  EXPECT_EQ(again.Find("knight")->cosmetic, "odd\"id\\x");
  EXPECT_EQ(again.Find("knight")->items[0], "sword");
}

// Save writes to a file with .tmp appended before it touches the real one. When that cannot be
// opened, the old content "{}" has to survive, and so does the edit in memory.
TEST_F(HeroConfigsTest, UnwritableFileIsLoggedAndMemoryKept) {
  HeroConfigs configs;
  configs.Reset();
  configs.Find("knight")->cosmetic = "gold";
  WriteUserFile(HeroConfigs::FileName(0), "{}");
  // A folder in place of the temporary file makes the open fail.
  ASSERT_EQ(mkdir((m_user + HeroConfigs::FileName(0) + ".tmp").c_str(), 0700), 0);
  LogTail tail;
  configs.Save(0);
  EXPECT_TRUE(tail.Contains("Cannot open file 'hero_config_0.json' for writing.")) << tail.Added();
  EXPECT_EQ(configs.Find("knight")->cosmetic, "gold");
  EXPECT_EQ(ReadWholeFile(m_user + HeroConfigs::FileName(0)), "{}");
}

TEST_F(HeroConfigsTest, ToJsonBuildsTheUploadBody) {
  HeroConfigs configs;
  configs.Reset();
  configs.Find("knight")->portraitIndex = 4;
  JsonValue body(JsonValue::Type_Object);
  configs.ToJson(body, false);
  // Asking for an absent member gives a value of type null, which here means the selection was
  // left out.
  EXPECT_EQ(body.get("__selected").type(), JsonValue::Type_Null);
  const JsonValue& knight = body.get("knight");
  ASSERT_EQ(knight.get("items").size(), 4u);
  // size_t{0} picks the lookup by index outright, as a plain 0 also converts to a null pointer. An
  // empty slot is sent as an empty string, which keeps the array at the four entries that loading
  // asks for.
  EXPECT_STREQ(knight.get("items").get(size_t{0}).asString(), "sword");
  EXPECT_EQ(knight.get("items").get(size_t{3}).type(), JsonValue::Type_String);
  EXPECT_EQ(knight.get("portraitIndex").asInt64(), 4);
  // What ToJson gives reads back the same.
  configs.ToJson(body, true);
  HeroConfigs again;
  ASSERT_TRUE(again.LoadFromJson(body));
  EXPECT_EQ(again.ToJsonText(true), configs.ToJsonText(true));
}

// The slots are collected as a set, so the knight's three empty ones become a single "" member
// that callers have to expect. An unknown hero gives a set without even that.
TEST_F(HeroConfigsTest, EquippedItemSets) {
  HeroConfigs configs;
  configs.Reset();
  EXPECT_EQ(configs.GetHeroItems("knight"), (std::set<std::string>{"sword", ""}));
  EXPECT_EQ(configs.GetAllEquippedItems(), (std::set<std::string>{"sword", "staff", "charm", ""}));
  EXPECT_TRUE(configs.GetHeroItems("dragon").empty());
}

TEST_F(HeroConfigsTest, AHeroNamingMoreThanFourDefaultItemsWearsTheFirstFour) {
  // SetUp has already loaded the usual knight, so the database is emptied the same way as in
  // TearDown before the changed package is loaded.
  g_playMaterialDB.clear();
  g_playMaterialDB.decks.clear();
  g_playMaterialDB.heroIndex.clear();
  files["knight.xml"] = R"(<deck name="Knight" default_items="sword buckler charm ring idol"
                             item_restriction_code="knight" state_name="Guard">
                             <progression><level hp="30"/></progression>
                             <card name="Strike" function="Strike"><tags>melee</tags></card>
                           </deck>)";
  WritePackage();
  ASSERT_TRUE(g_playMaterialDB.load(false, ""));
  HeroConfigs configs;
  configs.Reset();
  // The idol is fifth in the list and has no slot left.
  EXPECT_EQ(ItemsOf(configs, "knight"), (Slots{"sword", "buckler", "charm", "ring"}));
}

// SelectHero requires a known hero and ends the process otherwise, unlike loading, which falls
// back to the first hero. EXPECT_DEATH runs the call in a child process and matches its error
// output as a regular expression, hence the escaped parentheses.
TEST_F(HeroConfigsTest, SelectingAnUnknownHeroDies) {
  HeroConfigs configs;
  configs.Reset();
  EXPECT_DEATH(configs.SelectHero("dragon"), "findHero\\(heroId\\) != nullptr");
}

}  // namespace

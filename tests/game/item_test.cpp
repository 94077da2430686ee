#include "game/item.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/play_material_db.h"
#include "tests/game/material_fixture.h"
#include "tests/support/minimal_app.h"

namespace {

// The bots refer to item ids; these tests bring their own items.
class ItemTest : public MaterialTest {
 protected:
  void SetUp() override {
    MaterialTest::SetUp();
    files["bots_solo.xml"] = "<bots_solo/>";
  }
};

std::string ItemsFile(const std::string& items) { return "<items>" + items + "</items>"; }

// Every integer attribute lands in its own member: each gets a distinct value.
TEST_F(ItemTest, EveryAttributeLandsInItsMember) {
  struct Number {
    const char* attribute;
    int32_t Item::*member;
  };
  const Number numbers[] = {
      {"price", &Item::price},
      {"resell_price", &Item::resellPrice},
      {"shard_cost", &Item::shardPrice},
      {"shard_sell", &Item::shardSell},
      {"damage", &Item::damage},
      {"mainhand_dmg_bonus", &Item::mainhandDamageBonus},
      {"offhand_dmg_bonus", &Item::offhandDamageBonus},
      {"magic_dmg_bonus", &Item::magicDamageBonus},
      {"dot_bonus", &Item::dotBonus},
      {"defense", &Item::defense},
      {"defense_bonus", &Item::defenseBonus},
      {"crit_chance", &Item::critChance},
      {"crit_value", &Item::critValue},
      {"crit_value2", &Item::critValue2},
      {"crit_bonus", &Item::critBonus},
      {"parry_chance", &Item::parryChance},
      {"parry_bonus", &Item::parryBonus},
      {"evade_bonus", &Item::evadeBonus},
      {"health_bonus", &Item::healthBonus},
      {"action_points_cap_bonus", &Item::actionPointsCapBonus},
      {"initial_action_points_bonus", &Item::initialActionPointsBonus},
      {"charges", &Item::charges},
      {"disable_slots", &Item::disableSlots},
      {"cost", nullptr},
  };
  std::string attributes;
  for (size_t i = 0; i < std::size(numbers); ++i) {
    attributes += std::string(" ") + numbers[i].attribute + "=\"" + std::to_string(100 + i) + "\"";
  }
  files["items.xml"] =
      ItemsFile(R"(<item id="sword" name="Sword" type="weapon_1h" heroes="knight")" + attributes +
                R"( item_class="axe" rarity="legendary" function="Chop" cost_function="ChopCost"
          restriction="level:3" ready_function="Ready" init_function="Init"
          value_function="Value" unknown="x">
        <visual icon="sword_icon"/>
        <description>Sharp.</description>
        <effect_description>Cut.</effect_description>
        <tags>edge weapon_dmg</tags>
      </item>)");
  ASSERT_TRUE(Load()) << log;
  const Item& item = db.items[0];
  for (size_t i = 0; i < std::size(numbers); ++i) {
    int32_t value = numbers[i].member ? item.*numbers[i].member : item.cost;
    EXPECT_EQ(value, static_cast<int32_t>(100 + i)) << numbers[i].attribute;
  }
  EXPECT_EQ(item.id, "sword");
  EXPECT_EQ(item.name, "Sword");
  EXPECT_EQ(item.numericID, 0);
  EXPECT_EQ(item.type, ItemType_Weapon1h);
  EXPECT_EQ(item.itemClass, ItemClass_Axe);
  EXPECT_EQ(item.rarity, ItemRarity_Legendary);
  EXPECT_EQ(item.func, "Chop");
  EXPECT_EQ(item.costFunction, "ChopCost");
  EXPECT_EQ(item.restriction, "level:3");
  EXPECT_EQ(item.heroes, "knight");
  EXPECT_EQ(item.readyFunction, "Ready");
  EXPECT_EQ(item.initFunction, "Init");
  EXPECT_EQ(item.valueFunction, "Value");
  EXPECT_EQ(item.icon, "sword_icon");
  EXPECT_EQ(item.visual, "sword_icon");
  EXPECT_EQ(item.description, "Sharp.");
  EXPECT_EQ(item.effectDescription, "Cut.");
  EXPECT_EQ(item.tags, (std::vector<std::string>{"edge", "weapon_dmg"}));
  EXPECT_FALSE(item.isNew);

  // Defaults of an item that gives nothing but its id and name.
  files["items.xml"] = ItemsFile(R"(<item id="coin" name="Coin"/>)");
  ASSERT_TRUE(Load()) << log;
  EXPECT_EQ(db.items[0].type, ItemType_NUM);
  EXPECT_EQ(db.items[0].itemClass, ItemClass_None);
  EXPECT_EQ(db.items[0].rarity, ItemRarity_None);
  EXPECT_EQ(db.items[0].damage, 0);
  EXPECT_EQ(db.items[0].func, "");
  EXPECT_TRUE(db.items[0].tags.empty());
}

TEST_F(ItemTest, TypeClassAndRarityWords) {
  const char* types[] = {"weapon_1h", "weapon_2h", "weapon_offhand", "shield", "trinket"};
  const char* classes[] = {"",      "axe", "hammer", "dagger", "sword",
                           "staff", "orb", "shield", "tower",  "gun"};
  const char* rarities[] = {"", "common", "rare", "epic", "legendary", "relic"};
  std::string items;
  for (int i = 0; i < 10; ++i) {
    items += "<item id=\"i" + std::to_string(i) + "\" name=\"n\" type=\"" + types[i % 5] +
             "\" item_class=\"" + classes[i] + "\" rarity=\"" + rarities[i % 6] + "\"/>";
  }
  // Case matters: these read as no class and no rarity.
  items += R"(<item id="odd" name="n" item_class="Axe" rarity="Epic"/>)";
  files["items.xml"] = ItemsFile(items);
  ASSERT_TRUE(Load()) << log;
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(db.items[i].type, static_cast<ItemType>(i % 5));
    EXPECT_EQ(db.items[i].itemClass, static_cast<ItemClass>(i));
    EXPECT_EQ(db.items[i].rarity, static_cast<ItemRarity>(i % 6));
  }
  const Item& odd = db.items[10];
  EXPECT_EQ(odd.itemClass, ItemClass_None);
  EXPECT_EQ(odd.rarity, ItemRarity_None);

  const char* names[] = {"Common", "Common", "Rare", "Epic", "Legendary", "Relic"};
  Item item;
  for (int r = 0; r < 6; ++r) {
    item.rarity = static_cast<ItemRarity>(r);
    EXPECT_STREQ(PlayMaterialDB::rarityName(item), names[r]);
  }
  item.rarity = static_cast<ItemRarity>(42);
  EXPECT_STREQ(PlayMaterialDB::rarityName(item), "Common");

  files["items.xml"] = ItemsFile(R"(<item id="a" name="A"/><item id="b" name="B" type="Shield"/>)");
  EXPECT_FALSE(Load());
  EXPECT_TRUE(Logged("ERROR: Unknown item type 'Shield'.")) << log;
  EXPECT_EQ(db.items.size(), 1u);
}

TEST_F(ItemTest, WeaponsAndShieldsGetDefaultFunctionsAndTags) {
  struct Case {
    const char* attributes;
    const char* tags;
    const char* func;
    std::vector<std::string> expectedTags;
  };
  const Case cases[] = {
      {R"(type="weapon_1h")", "", "UseMainWeapon", {"weapon_dmg"}},
      {R"(type="weapon_2h" function="Smash")", "heavy", "Smash", {"heavy", "weapon_dmg"}},
      {R"(type="weapon_2h")", "weapon_dmg heavy", "UseMainWeapon", {"weapon_dmg", "heavy"}},
      {R"(type="weapon_1h")", "weapon_dmg:2", "UseMainWeapon", {"weapon_dmg:2", "weapon_dmg"}},
      {R"(type="weapon_offhand")", "", "UseOffHandWeapon", {"offhand_dmg"}},
      {R"(type="weapon_offhand" function="Zap")", "offhand_dmg", "Zap", {"offhand_dmg"}},
      {R"(type="shield")", "", "UseShield", {}},
      {R"(type="trinket")", "", "", {}},
      {"", "", "", {}},
  };
  std::string items;
  for (size_t i = 0; i < std::size(cases); ++i) {
    items += "<item id=\"i" + std::to_string(i) + "\" name=\"n\" " + cases[i].attributes +
             "><tags>" + cases[i].tags + "</tags></item>";
  }
  files["items.xml"] = ItemsFile(items);
  ASSERT_TRUE(Load()) << log;
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].attributes);
    EXPECT_EQ(db.items[i].func, cases[i].func);
    EXPECT_EQ(db.items[i].tags, cases[i].expectedTags);
  }
}

TEST_F(ItemTest, SwordsCritTwiceByDefault) {
  files["items.xml"] = ItemsFile(R"(
      <item id="a" name="A" item_class="sword"/>
      <item id="b" name="B" item_class="sword" crit_value2="3"/>
      <item id="c" name="C" item_class="axe" crit_value2="0"/>)");
  ASSERT_TRUE(Load()) << log;
  EXPECT_EQ(db.items[0].critValue2, 2);
  EXPECT_EQ(db.items[1].critValue2, 3);
  EXPECT_EQ(db.items[2].critValue2, 0);
}

// An item that names no cost (or none above 0) costs what the rules charge
// for its use, so that its tooltip says what a use takes.
TEST_F(ItemTest, ItemsWithoutACostCostWhatTheRulesCharge) {
  struct Case {
    const char* attributes;
    int32_t cost;
  };
  const Case cases[] = {
      {R"(type="weapon_1h")", 2},           {R"(type="weapon_2h" cost="0")", 2},
      {R"(type="weapon_offhand")", 1},      {R"(type="shield")", 1},
      {R"(type="trinket" charges="2")", 1}, {"", 1},
      {R"(type="weapon_1h" cost="3")", 3},  {R"(type="shield" cost="-4")", 1},
  };
  std::string items;
  for (size_t i = 0; i < std::size(cases); ++i) {
    items += "<item id=\"i" + std::to_string(i) + "\" name=\"n\" " + cases[i].attributes + "/>";
  }
  files["items.xml"] = ItemsFile(items);
  ASSERT_TRUE(Load()) << log;
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].attributes);
    EXPECT_EQ(db.items[i].cost, cases[i].cost);
  }
}

TEST_F(ItemTest, IncompleteAndDuplicateItemsFail) {
  struct Case {
    const char* items;
    const char* message;
  };
  const Case cases[] = {
      {R"(<item name="No id"/>)", "Incomplete item definition."},
      {R"(<item id="x" name=""/>)", "Incomplete item definition."},
      {R"(<item id="x" name="X"/><item id="x" name="Again"/>)", "Duplicate item id 'x'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.items);
    files["items.xml"] = ItemsFile(c.items);
    EXPECT_FALSE(Load());
    EXPECT_TRUE(Logged(std::string("ERROR: ") + c.message)) << log;
  }
}

TEST(MatchesRestrictionTest, WordsBeginWithTheCode) {
  struct Case {
    const char* heroes;
    const char* code;
    bool matches;
    bool exact;
  };
  const Case cases[] = {
      {"warrior mage", "war", true, false},
      {"warrior mage", "mage", true, false},
      {"warrior mage", "arr", false, false},
      {"warrior mage", "warrior mage", false, true},
      {"warrior mage", "warrior", true, false},
      {"warrior", "warriors", false, false},
      {"warrior\tmage", "mage", false, false},
      {"warrior  mage", "mage", true, false},
      {"", "", false, true},
      {"mage", "", false, false},
      {"", "mage", false, false},
      {" mage", "mage", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.heroes) + " / " + c.code);
    EXPECT_EQ(matchesRestriction(c.heroes, c.code, false), c.matches);
    EXPECT_EQ(matchesRestriction(c.heroes, c.code, true), c.exact);
  }
}

// Knight fits sword and charm, witch fits staff and charm; the coin fits
// no hero and has no type.
class BadgeTest : public MaterialTest {
 protected:
  void SetUp() override {
    MaterialTest::SetUp();
    files["items.xml"] = ItemsFile(R"(
        <item id="sword" name="Sword" type="weapon_1h" heroes="knight"/>
        <item id="staff" name="Staff" type="weapon_2h" heroes="witch"/>
        <item id="charm" name="Charm" type="trinket" heroes="knight witch"/>
        <item id="coin" name="Coin" heroes="merchant"/>
        <item id="relic" name="Relic" heroes="knight"/>)");
  }
  int32_t Count(const std::string& deck) const { return db.newItemCounts.at(deck); }
};

TEST_F(BadgeTest, FirstStartSeesEverything) {
  ASSERT_TRUE(Load(false, "")) << log;
  for (const Item& item : db.items) EXPECT_FALSE(item.isNew) << item.id;
  EXPECT_EQ(Count("knight"), 0);
  EXPECT_EQ(Count("witch"), 0);
  EXPECT_FALSE(db.hasNewItems("knight"));
  EXPECT_EQ(db.seenItemsString(), "charm,coin,relic,staff,sword");
  // Bit t of a hero's mask: some item of type t fits it; no type is bit 5.
  EXPECT_EQ(db.findHero("knight")->itemTypeMask,
            (1u << ItemType_Weapon1h) | (1u << ItemType_Trinket) | (1u << ItemType_NUM));
  EXPECT_EQ(db.findHero("witch")->itemTypeMask,
            (1u << ItemType_Weapon2h) | (1u << ItemType_Trinket));
}

TEST_F(BadgeTest, UnseenItemsCountForEveryHeroTheyFit) {
  ASSERT_TRUE(Load(false, "sword")) << log;
  EXPECT_FALSE(db.findItem("sword")->isNew);
  EXPECT_TRUE(db.findItem("staff")->isNew);
  EXPECT_TRUE(db.findItem("coin")->isNew);
  EXPECT_EQ(Count("knight"), 2);           // charm, relic
  EXPECT_EQ(Count("witch"), 2);            // staff, charm
  EXPECT_EQ(db.newItemCounts.size(), 2u);  // the coin counts nowhere
  EXPECT_TRUE(db.hasNewItems("witch"));
  EXPECT_FALSE(db.hasNewItems("merchant"));
  EXPECT_EQ(db.seenItemsString(), "sword");

  db.markItemSeen("charm");
  db.markItemSeen("charm");
  EXPECT_FALSE(db.findItem("charm")->isNew);
  EXPECT_EQ(Count("knight"), 1);
  EXPECT_EQ(Count("witch"), 1);
  db.markItemSeen("staff");
  EXPECT_FALSE(db.hasNewItems("witch"));
  EXPECT_TRUE(db.hasNewItems("knight"));
  db.markItemSeen("unknown");
  EXPECT_EQ(db.seenItemsString(), "charm,staff,sword");
  db.markItemSeen("relic");
  EXPECT_FALSE(db.hasNewItems("knight"));
  EXPECT_EQ(Count("knight"), 0);
}

TEST_F(BadgeTest, SeenListIsCutAtCommasAsWritten) {
  ASSERT_TRUE(Load(false, "sword,,staff, charm,")) << log;
  // " charm" is not "charm"; the doubled comma gives an empty id.
  EXPECT_TRUE(db.findItem("charm")->isNew);
  EXPECT_FALSE(db.findItem("staff")->isNew);
  EXPECT_EQ(db.seenItems.size(), 4u);
  EXPECT_EQ(db.seenItems.count(""), 1u);
  EXPECT_EQ(db.seenItemsString(), ", charm,staff,sword");

  // The written list reads back as the same set.
  std::set<std::string> before = db.seenItems;
  db.parseSeenItems(db.seenItemsString());
  EXPECT_EQ(db.seenItems, before);
}

// The menus keep the seen list in the "seenItems" preference; a new item in
// the package shows up as new after the next start.
TEST_F(BadgeTest, SeenItemsSurviveARestartThroughThePreference) {
  ASSERT_TRUE(Load(false, m_app.GetPref("seenItems", ""))) << log;
  m_app.SetPref("seenItems", db.seenItemsString().c_str());
  m_app.SavePrefs();

  files["items.xml"].insert(files["items.xml"].rfind("</items>"),
                            R"(<item id="axe" name="Axe" type="weapon_1h" heroes="knight"/>)");
  {
    MinimalApp restarted;
    restarted.LoadPrefs();
    PlayMaterialDB next;
    WritePackage();
    ASSERT_TRUE(next.load(false, restarted.GetPref("seenItems", "")));
    EXPECT_TRUE(next.findItem("axe")->isNew);
    EXPECT_FALSE(next.findItem("sword")->isNew);
    EXPECT_TRUE(next.hasNewItems("knight"));
    EXPECT_FALSE(next.hasNewItems("witch"));
    next.markItemSeen("axe");
    restarted.SetPref("seenItems", next.seenItemsString().c_str());
    restarted.SavePrefs();
  }
  MinimalApp again;
  again.LoadPrefs();
  ASSERT_TRUE(db.load(false, again.GetPref("seenItems", "")));
  EXPECT_FALSE(db.hasNewItems("knight"));
  EXPECT_EQ(again.GetPref("seenItems", ""), "axe,charm,coin,relic,staff,sword");
}

}  // namespace

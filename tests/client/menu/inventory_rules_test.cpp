// The inventory's rules without a screen: the sort orders each filter offers,
// the item order, the equipment slots, the page gems and the duration text.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "client/app/hero_configs.h"
#include "client/menu/dropdown.h"
#include "client/menu/inventory.h"
#include "game/play_material_db.h"

namespace {

// Items installed in the play material for one test, then taken out again.
class EquipmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The list and the index are saved and restored together, because the index holds positions in
    // that list.
    m_savedItems = g_playMaterialDB.items;
    m_savedIndex = g_playMaterialDB.itemIndex;
    g_playMaterialDB.items.clear();
    g_playMaterialDB.itemIndex.clear();
    Add("sword", ItemType_Weapon1h);
    Add("greatsword", ItemType_Weapon2h);
    // The 1 is disableSlots: wearing this item costs one trinket slot. tower and anchor do the
    // same from the off hand and from a trinket slot.
    Add("heavy_sword", ItemType_Weapon1h, 1);
    Add("dirk", ItemType_WeaponOffhand);
    Add("buckler", ItemType_Shield);
    Add("tower", ItemType_Shield, 1);
    Add("ring", ItemType_Trinket);
    Add("bone", ItemType_Trinket);
    Add("anchor", ItemType_Trinket, 1);
    // Two different items that share one restriction, for the rule that they cannot be worn
    // together.
    Add("moon_a", ItemType_Trinket, 0, "moon");
    Add("moon_b", ItemType_Trinket, 0, "moon");
    // A valuable: play material without a type.
    Add("coin", ItemType_NUM);
  }
  void TearDown() override {
    g_playMaterialDB.items = m_savedItems;
    g_playMaterialDB.itemIndex = m_savedIndex;
  }
  void Add(const char* id, ItemType type, int disableSlots = 0, const char* restriction = "") {
    Item item;
    item.id = id;
    item.name = id;
    item.type = type;
    item.disableSlots = disableSlots;
    item.restriction = restriction;
    // The size is read before push_back, so it is the new item's position: sword gets 0,
    // greatsword 1. In the other order each entry would point one past its item.
    g_playMaterialDB.itemIndex[id] = static_cast<int32_t>(g_playMaterialDB.items.size());
    g_playMaterialDB.items.push_back(item);
  }
  // The ID must be one that SetUp() added, since the result is dereferenced unchecked. The
  // reference points into the item list, so a later Add() may invalidate it.
  static const Item& I(const char* id) { return *g_playMaterialDB.findItem(id); }
  // Slot 0 is the main hand, 1 the off hand, 2 and 3 the trinkets; an empty text is an empty slot.
  static HeroConfig Config(const char* a, const char* b, const char* c, const char* d) {
    HeroConfig config;
    config.heroId = "crusader";
    config.items[0] = a;
    config.items[1] = b;
    config.items[2] = c;
    config.items[3] = d;
    return config;
  }
  // As a vector the four slots can be compared at once, and a failure prints them together.
  static std::vector<std::string> Items(const HeroConfig& config) {
    return {config.items[0], config.items[1], config.items[2], config.items[3]};
  }

  std::vector<Item> m_savedItems;
  std::map<std::string, int32_t> m_savedIndex;
};

TEST(InventoryTablesTest, EachFilterOffersItsSortOrdersAndTheArmoryNeverOffersOwned) {
  auto labels = [](const std::vector<int32_t>& modes) {
    std::vector<std::string> texts;
    for (int32_t mode : modes) texts.push_back(SortModeLabel(mode));
    return texts;
  };
  using L = std::vector<std::string>;
  // The rows stand in the order of the filter values, which index them. "Owned" closes every row,
  // and the armory check below relies on that.
  const L forge[InventoryFilter_NUM] = {
      {"Damage", "Rarity", "Critical Chance", "Name", "Owned"},
      {"Damage", "Rarity", "Parry Chance", "Critical Chance", "Name", "Owned"},
      {"Damage", "Rarity", "Critical Chance", "Name", "Owned"},
      {"Defense", "Rarity", "Name", "Owned"},
      {"Rarity", "Name", "Owned"},
      {"Rarity", "Name", "Owned"},
      {"Rarity", "Name", "Owned"},
  };
  for (int32_t filter = 0; filter < InventoryFilter_NUM; ++filter) {
    SCOPED_TRACE(InventoryFilterLabel(filter));
    EXPECT_EQ(labels(SortModesFor(InventoryMode_Forge, filter)), forge[filter]);
    L armory = forge[filter];
    // Drops "Owned", so the armory must offer the same orders in the same sequence without it.
    armory.pop_back();
    EXPECT_EQ(labels(SortModesFor(InventoryMode_Armory, filter)), armory);
  }
  const char* filters[] = {"Main-Hand Weapons", "Two-Hand Weapons", "Off-Hand Weapons",
                           "Shields",           "Trinkets",         "All",
                           "Class Only"};
  for (int32_t filter = 0; filter < InventoryFilter_NUM; ++filter) {
    EXPECT_STREQ(InventoryFilterLabel(filter), filters[filter]);
  }
  // None of the filters above offers this order, so its label is checked on its own.
  EXPECT_STREQ(SortModeLabel(SortMode_New), "New");
}

TEST(InventoryTablesTest, TheFilterListHoldsTheHerosItemTypesThenAllAndClassOnly) {
  // Main-hand weapons and trinkets only: option 1 is the trinket filter.
  const uint32_t mask = (1u << ItemType_Weapon1h) | (1u << ItemType_Trinket);
  // The place in the list is not the filter's value: with these two types option 1 is
  // InventoryFilter_Trinkets, so a choice has to be looked up in the list.
  EXPECT_EQ(MenuDropdown::FilterOptions(mask),
            (std::vector<int32_t>{InventoryFilter_MainHand, InventoryFilter_Trinkets,
                                  InventoryFilter_All, InventoryFilter_ClassOnly}));
  // 0x1f sets five bits, so five type filters plus All and Class Only make seven.
  EXPECT_EQ(MenuDropdown::FilterOptions(0x1f).size(), 7u);
}

TEST(InventoryOrderTest, EveryOrderIsTheMirrorOfItsDescentAndTiesGoByName) {
  // The size is fixed up front and the vector does not grow later, so the pointers gathered in
  // list stay valid.
  std::vector<Item> items(6);
  const char* names[] = {"Bow", "axe", "Axe", "Club", "Dart", "Bow"};
  // The values are chosen to collide: prices run 0, 10, 20, 0, 10, 20, the parry chance is always
  // 3 and "Bow" occurs twice. The orders must therefore fall back on the name, and two items can
  // be fully equal by name.
  for (size_t i = 0; i < items.size(); ++i) {
    items[i].id = "item_" + std::to_string(i);
    items[i].name = names[i];
    items[i].shardPrice = static_cast<int32_t>(i % 3) * 10;
    items[i].damage = static_cast<int32_t>(5 - i);
    items[i].defense = static_cast<int32_t>(i % 2);
    items[i].critChance = static_cast<int32_t>(i * 7 % 4);
    items[i].parryChance = 3;
    items[i].isNew = i % 2 == 0;
  }
  const std::set<std::string> owned = {"item_1", "item_4"};
  for (int32_t mode = 0; mode < SortMode_NUM; ++mode) {
    SCOPED_TRACE(SortModeLabel(mode));
    for (const Item& a : items) {
      for (const Item& b : items) {
        // Ascending (a, b) must equal descending (b, a) for all 36 pairs, each item with itself
        // included. This makes the descending list the exact reverse, with the order of names
        // among ties turned round as well.
        const bool up = InventorySortPredicate{mode, true, &owned}(&a, &b);
        const bool down = InventorySortPredicate{mode, false, &owned}(&b, &a);
        EXPECT_EQ(up, down) << a.id << " " << b.id;
      }
    }
  }
  std::vector<const Item*> list;
  for (const Item& item : items) list.push_back(&item);
  auto order = [&](int32_t mode, bool ascending) {
    std::vector<const Item*> sorted = list;
    // The two Bows tie in these orders; a stable sort keeps them as they were in list.
    std::stable_sort(sorted.begin(), sorted.end(), InventorySortPredicate{mode, ascending, &owned});
    std::string text;
    // The star marks an owned item, which makes the two groups visible in the text.
    for (const Item* item : sorted) text += item->name + (owned.count(item->id) ? "*" : "") + " ";
    return text;
  };
  // Byte-wise: capitals first.
  EXPECT_EQ(order(SortMode_Name, true), "Axe Bow Bow Club Dart* axe* ");
  // Owned first, then by name; descending puts the others first.
  EXPECT_EQ(order(SortMode_Owned, true), "Dart* axe* Axe Bow Bow Club ");
  // The whole list is mirrored, not just the two groups: the names run backwards inside each group
  // too, from Club to Axe and from axe to Dart.
  EXPECT_EQ(order(SortMode_Owned, false), "Club Bow Bow Axe axe* Dart* ");
  // Larger parry chances first; all equal, so by name.
  EXPECT_EQ(order(SortMode_ParryChance, true), "Axe Bow Bow Club Dart* axe* ");
}

TEST_F(EquipmentTest, SlotsFollowTheTwoHandAndDisabledTrinketRules) {
  // Lost trinket slots add up and are taken from the end: heavy_sword alone closes slot 3,
  // heavy_sword with tower closes 3 and 2. greatsword closes the off hand, slot 1.
  struct Case {
    HeroConfig config;
    bool available[4];
  } cases[] = {
      {Config("", "", "", ""), {true, true, true, true}},
      {Config("sword", "dirk", "ring", "bone"), {true, true, true, true}},
      {Config("greatsword", "", "", ""), {true, false, true, true}},
      {Config("heavy_sword", "", "", ""), {true, true, true, false}},
      {Config("heavy_sword", "tower", "", ""), {true, true, false, false}},
      {Config("sword", "", "anchor", ""), {true, true, true, false}},
      // An id that names no item takes no slot away.
      {Config("no_such_item", "", "", ""), {true, true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config.items[0] + "/" + c.config.items[1] + "/" + c.config.items[2]);
    for (int slot = 0; slot < 4; ++slot) {
      EXPECT_EQ(IsItemSlotAvailable(c.config, slot), c.available[slot]) << slot;
    }
  }
  // Slots run from 0 to 3, and 4 must end the process with this message. The death test runs the
  // call in a child process, so the tests after it still run.
  EXPECT_DEATH(IsItemSlotAvailable(Config("", "", "", ""), 4), "Invalid item slot");
}

TEST_F(EquipmentTest, TheEquipButtonPicksTheSlotTheRulesLeave) {
  // A slot of -1 means that the item cannot be equipped by the button, be it worn already or
  // without a usable slot. Trinkets take the first free slot, so bone goes to 2 when ring sits in
  // 3; with both taken, moon_a replaces the one in 2.
  struct Case {
    HeroConfig config;
    const char* item;
    int slot;
  } cases[] = {
      {Config("sword", "", "", ""), "buckler", 1},
      {Config("sword", "buckler", "", ""), "buckler", -1},
      {Config("greatsword", "", "", ""), "dirk", -1},
      {Config("sword", "", "", ""), "greatsword", 0},
      {Config("sword", "", "", ""), "sword", -1},
      {Config("sword", "", "", ""), "ring", 2},
      {Config("sword", "", "ring", ""), "bone", 3},
      {Config("sword", "", "ring", "bone"), "moon_a", 2},
      {Config("sword", "", "ring", ""), "ring", -1},
      {Config("sword", "", "", "ring"), "ring", -1},
      {Config("sword", "", "", "ring"), "bone", 2},
      // One trinket slot left: a trinket that takes a slot away does not fit.
      {Config("heavy_sword", "", "", ""), "anchor", -1},
      {Config("heavy_sword", "", "", ""), "bone", 2},
      {Config("heavy_sword", "tower", "", ""), "bone", -1},
      // An item without a type fits no slot, whatever is worn.
      {Config("", "", "", ""), "coin", -1},
      {Config("sword", "buckler", "ring", "bone"), "coin", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.item) + " on " + c.config.items[0] + "/" + c.config.items[1] + "/" +
                 c.config.items[2] + "/" + c.config.items[3]);
    // The config is only read here; the test after this one covers the change itself.
    EXPECT_EQ(TargetSlotForItem(c.config, I(c.item)), c.slot);
  }
}

TEST_F(EquipmentTest, EquippingChecksTypesRestrictionsAndEmptiesWhatBecomesUnusable) {
  using V = std::vector<std::string>;
  // equipped is the expected return value and after the four slots afterwards. In the refused rows
  // after repeats the starting slots, so a refusal must leave the config untouched. moon_b may
  // replace moon_a in slot 2, because the item being replaced does not count against the
  // restriction, but it may not join it from slot 3.
  struct Case {
    HeroConfig config;
    const char* item;
    int slot;
    bool equipped;
    V after;
  } cases[] = {
      // A two-hand weapon empties the off hand.
      {Config("sword", "dirk", "", ""), "greatsword", 0, true, {"greatsword", "", "", ""}},
      {Config("greatsword", "", "", ""), "dirk", 1, false, {"greatsword", "", "", ""}},
      // A main-hand item that takes a trinket slot empties slot 3.
      {Config("sword", "", "ring", "bone"),
       "heavy_sword",
       0,
       true,
       {"heavy_sword", "", "ring", ""}},
      // A trinket that takes a slot goes into slot 2 only, and only when none is taken yet.
      {Config("sword", "", "", ""), "anchor", 2, true, {"sword", "", "anchor", ""}},
      {Config("sword", "", "", ""), "anchor", 3, false, {"sword", "", "", ""}},
      {Config("heavy_sword", "", "", ""), "anchor", 2, false, {"heavy_sword", "", "", ""}},
      {Config("sword", "", "ring", "bone"), "anchor", 2, true, {"sword", "", "anchor", ""}},
      // Types belong to their slots.
      {Config("sword", "", "", ""), "ring", 0, false, {"sword", "", "", ""}},
      {Config("sword", "", "", ""), "sword", 1, false, {"sword", "", "", ""}},
      {Config("sword", "", "", ""), "buckler", 2, false, {"sword", "", "", ""}},
      {Config("", "", "", ""), "coin", 0, false, {"", "", "", ""}},
      {Config("sword", "", "", ""), "coin", 2, false, {"sword", "", "", ""}},
      // The same item twice, and two items of one restriction, never.
      {Config("sword", "", "ring", ""), "ring", 3, false, {"sword", "", "ring", ""}},
      {Config("sword", "", "moon_a", ""), "moon_b", 3, false, {"sword", "", "moon_a", ""}},
      {Config("sword", "", "moon_a", ""), "moon_b", 2, true, {"sword", "", "moon_b", ""}},
      {Config("sword", "", "ring", ""), "bone", 3, true, {"sword", "", "ring", "bone"}},
  };
  // Not const, because EquipItemInConfig() changes the config in place.
  for (Case& c : cases) {
    SCOPED_TRACE(std::string(c.item) + " into " + std::to_string(c.slot));
    EXPECT_EQ(EquipItemInConfig(c.config, I(c.item), c.slot), c.equipped);
    EXPECT_EQ(Items(c.config), c.after);
  }
}

TEST_F(EquipmentTest, UnequippingMovesTheSecondTrinketUpAndKeepsTheMainHand) {
  using V = std::vector<std::string>;
  // The steps below build on one another, so each expected list starts from the one before.
  HeroConfig config = Config("sword", "dirk", "ring", "bone");
  // The main hand cannot be emptied, so this call must change nothing.
  UnequipConfigSlot(config, 0);
  EXPECT_EQ(Items(config), (V{"sword", "dirk", "ring", "bone"}));
  // bone moves from slot 3 to slot 2, so a single trinket sits in the first trinket slot.
  UnequipConfigSlot(config, 2);
  EXPECT_EQ(Items(config), (V{"sword", "dirk", "bone", ""}));
  // The off hand is simply emptied; nothing moves into it.
  UnequipConfigSlot(config, 1);
  EXPECT_EQ(Items(config), (V{"sword", "", "bone", ""}));
}

TEST(PageGemsTest, FewPagesShowOneGemEachAndManyPagesAWindowAroundTheCurrentOne) {
  // The same six gems go through all the calls, so a flag left from an earlier layout would show:
  // gems 0 and 1, visible for two pages, must be hidden again for seven.
  PageGem gems[6];
  float x = 0.0f;
  // No item: no gem, the container right of its usual place.
  LayOutPageGems(0, 0, 0, gems, &x);
  for (const PageGem& gem : gems) EXPECT_FALSE(gem.visible);
  EXPECT_FLOAT_EQ(x, 408.0f + 25.0f);
  // Page 1 of two: with few pages gem i stands for page i, so gem 1 is the active one.
  LayOutPageGems(1, 2, 0, gems, &x);
  EXPECT_TRUE(gems[0].visible && gems[1].visible && !gems[2].visible);
  EXPECT_TRUE(gems[1].active && !gems[0].active);
  EXPECT_FLOAT_EQ(gems[1].to.x, 50.0f);
  // The container moves left by 25 for each gem: 433 - 2 * 25 = 383. With gems 50 apart the pair
  // lies at 383 and 433, centred on 408.
  EXPECT_FLOAT_EQ(x, 383.0f);
  // Seven pages on page 0: gems 3 to 5 stand for pages 0 to 2.
  LayOutPageGems(0, 7, 0, gems, &x);
  // The current page has gem 3. Gems 0 to 2 would stand for pages -3 to -1, which do not exist, so
  // they are hidden.
  const bool shown[6] = {false, false, false, true, true, true};
  // The scales belong to the places in the window, not to the pages, so the hidden gems 1 and 2
  // have theirs as well.
  const float scales[6] = {0.0f, 0.5f, 1.0f, 1.0f, 1.0f, 0.5f};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(gems[i].visible, shown[i]) << i;
    EXPECT_EQ(gems[i].active, i == 3) << i;
    EXPECT_FLOAT_EQ(gems[i].scaleTo, scales[i]) << i;
    // Without a page change the gems start where they end, so nothing slides.
    EXPECT_FLOAT_EQ(gems[i].from.x, gems[i].to.x) << i;
  }
  // At 50 per gem, gem 3 lies 150 into the container: 258 + 150 = 408, so the active gem stands on
  // the usual place.
  EXPECT_FLOAT_EQ(x, 258.0f);
  // Paging forward the window slides in from the right.
  LayOutPageGems(1, 7, 2, gems, &x);
  // The gems start with the place and scale of their right neighbour: gem 0 from x 50 at scale
  // 0.5, which are gem 1's. Gem 5 has no neighbour there and grows from 0.
  EXPECT_FLOAT_EQ(gems[0].from.x, 50.0f);
  EXPECT_FLOAT_EQ(gems[0].scaleFrom, 0.5f);
  EXPECT_FLOAT_EQ(gems[5].scaleFrom, 0.0f);
  // On page 1 gem 2 stands for page 0, while gem 1 would be page -1 and stays hidden.
  EXPECT_TRUE(gems[2].visible && !gems[1].visible);
  // Back to the first page: from the left.
  LayOutPageGems(2, 7, 1, gems, &x);
  // The mirror case: gem 4 starts at gem 3's x of 150, and gem 2 at gem 1's scale of 0.5.
  EXPECT_FLOAT_EQ(gems[4].from.x, 150.0f);
  EXPECT_FLOAT_EQ(gems[2].scaleFrom, 0.5f);
}

TEST(FormatDurationTest, MinutesUpToAnHourThenHoursRoundedHalfUp) {
  // The rows agree with adding half a unit and cutting toward zero: 5399 + 1800 is 7199, one whole
  // hour, and 5400 + 1800 is 7200, two. Cutting toward zero also turns -90 into -1 minute and -29
  // into 0. An hour exactly is still given in minutes, and the plural starts above 1, so 0 and -1
  // read "minute".
  const struct {
    int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "0 minute"},      {29, "0 minute"},   {30, "1 minute"},  {90, "2 minutes"},
      {3600, "60 minutes"}, {3601, "1 hour"},   {5399, "1 hour"},  {5400, "2 hours"},
      {86399, "24 hours"},  {-90, "-1 minute"}, {-29, "0 minute"}, {59, "1 minute"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.seconds), c.text) << c.seconds;
}

}  // namespace

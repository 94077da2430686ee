/*
 * Checks the description text and the badge numbers made from an Item. Items are built by hand,
 * BuildItemDescription appends its bytes to a TextAreaBuffer, and MarkupText turns those into
 * readable tags for colour, size, weight, pen moves and images, so that strings can be compared
 * exactly. ComputeItemBadge is tested apart from that, by its texts and colours. The hero line
 * depends on the decks in the global g_playMaterialDB: the texts here expect it bare, except in
 * the one test that adds decks and removes them again.
 */
#include "client/app/item_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/play_material_db.h"
#include "tests/client/markup_text.h"
#include "tests/support/log_tail.h"

namespace {

// A fresh buffer for each call, so the text belongs to this item alone.
std::string Describe(const Item& item) {
  TextAreaBuffer buffer;
  BuildItemDescription(&item, buffer);
  return MarkupText(buffer.bytes);
}

// The text from the stats block on (after the hero line), where the items differ.
std::string Stats(const Item& item) {
  // The same pen move also stands before the hero line, so the search starts at "Equip on: " and
  // finds the one after it. If either is missing the whole text is returned, and the failed
  // comparison then shows what was built.
  std::string text = Describe(item);
  size_t at = text.find("Equip on: ");
  at = text.find("[pen 0,24]", at);
  return at == std::string::npos ? text : text.substr(at);
}

// Fills in what the descriptions need and leaves the rest to Item's own defaults, which is where
// values such as "0%" and a damage of 0 in the expected texts come from. The id is what log
// messages name, the name is what the text shows.
Item MakeItem(ItemType type, ItemClass itemClass) {
  Item item;
  item.id = "thing";
  item.name = "Thing";
  item.type = type;
  item.itemClass = itemClass;
  item.rarity = ItemRarity_Epic;
  item.cost = 3;
  return item;
}

// Opening tag of the colour given to stat values and positive bonuses; a negative bonus gets a red
// one instead.
const char* const kGreen = "[c 80,255,80,255]";

// Pins the complete text once, title and type line included; the table test below looks just at
// the part after the hero line. The five numbers differ from each other, so a mix-up would show:
// critValue 3 is the HP lost per turn, critValue2 2 the number of turns.
TEST(ItemDescription, WholeTextOfATwoHandSword) {
  Item sword = MakeItem(ItemType_Weapon2h, ItemClass_Sword);
  sword.name = "Greatblade";
  sword.damage = 7;
  sword.parryChance = 15;
  sword.critChance = 20;
  sword.critValue = 3;
  sword.critValue2 = 2;
  std::string expected =
      "[c 255,255,255,255][s 36][b 1]Greatblade[s 26][/b][/c]\n"
      "[c 255,255,255,255][s 28][b 0]Epic Two-Hand Sword\n[s 26][/b][/c][s 28]"
      "[pen 0,24][c 255,180,0,255]Equip on: \n[/c]"
      "[pen 0,24][s 28][b 1]Damage: [c 80,255,80,255]7[/c]\nCost: [c 80,255,80,255]3 AP\n[/c]"
      "Parry Chance: [c 80,255,80,255]15%\n[/c]"
      "Critical Hit: [c 80,255,80,255]20%[/c][/b] chance to leave enemy bleeding "
      "[c 80,255,80,255]3[/c] HP per turn for [c 80,255,80,255]2[/c] turns.\n"
      "[/b][pen 0,16][pen 0,16]\n";
  EXPECT_EQ(Describe(sword), expected);
}

TEST(ItemDescription, TableOfItemsToText) {
  struct Case {
    const char* name;
    Item item;
    std::string expected;  // the text from the stats block on
  };
  // What the crit values mean depends on the weapon class. For a gun critValue is the added cost
  // and critValue2 the turns, so the copy with 3 differs from this one by "turns" instead of
  // "turn".
  Item gun = MakeItem(ItemType_Weapon1h, ItemClass_Gun);
  gun.damage = 4;
  gun.critChance = 10;
  gun.critValue = 1;
  gun.critValue2 = 1;
  Item guns = gun;
  guns.critValue2 = 3;
  // A staff counts enemy tokens in critValue and has no use for critValue2 in its sentence. As a
  // two-hand weapon it lists its parry chance even at 0%, which the one-hand and off-hand weapons
  // here leave out.
  Item staff = MakeItem(ItemType_Weapon2h, ItemClass_Staff);
  staff.damage = 2;
  staff.critValue = 1;
  Item staves = staff;
  staves.critValue = 2;
  Item sword = MakeItem(ItemType_Weapon1h, ItemClass_Sword);
  sword.damage = 3;
  sword.critValue = 2;
  sword.critValue2 = 1;
  Item axe = MakeItem(ItemType_WeaponOffhand, ItemClass_Axe);
  axe.damage = 2;
  axe.critValue = 5;
  // Having charges is what makes a trinket active: its cost and charges are listed and the effect
  // is headed "Active effect". The description brings its own colour codes as backslash text,
  // which must come out as real tags around the 3.
  Item active = MakeItem(ItemType_Trinket, ItemClass_None);
  active.charges = 2;
  active.description = "Heal \\81\\ff\\00\\00\\ff3\\82 HP.";
  Item passive = MakeItem(ItemType_Trinket, ItemClass_None);
  passive.description = "Thorns.";
  // Neither charges nor a description, so the effect heading has to go as well.
  Item bare = MakeItem(ItemType_Trinket, ItemClass_None);
  // One bonus of each sign and one of zero: +4% in green, -5 in red, and no line for the crit
  // bonus.
  Item cursed = MakeItem(ItemType_Shield, ItemClass_Tower);
  cursed.defense = 6;
  cursed.healthBonus = -5;
  cursed.critBonus = 0;
  cursed.evadeBonus = 4;
  // On a weapon disableSlots is the number of trinket slots lost, with "slots" or "slot" to match.
  Item heavy = MakeItem(ItemType_Weapon1h, ItemClass_Hammer);
  heavy.disableSlots = 2;
  Item light = heavy;
  light.disableSlots = 1;
  // A trinket takes a slot itself, so its text adds that one: disableSlots 1 reads as using 2
  // slots.
  Item idol = MakeItem(ItemType_Trinket, ItemClass_None);
  idol.disableSlots = 1;
  Item unique = MakeItem(ItemType_Shield, ItemClass_Shield);
  unique.restriction = "Crest";

  const Case cases[] = {
      {"a gun's one turn", gun,
       std::string("[pen 0,24][s 28][b 1]Damage: ") + kGreen + "4[/c]\nCost: " + kGreen +
           "3 AP\n[/c]Critical Hit: " + kGreen +
           "10%[/c][/b] chance to increase the cost of a "
           "random enemy token by " +
           kGreen + "1[/c] for " + kGreen +
           "1[/c] turn.\n"
           "[/b][pen 0,16][pen 0,16]\n"},
      {"a gun's turns", guns,
       std::string("[pen 0,24][s 28][b 1]Damage: ") + kGreen + "4[/c]\nCost: " + kGreen +
           "3 AP\n[/c]Critical Hit: " + kGreen +
           "10%[/c][/b] chance to increase the cost of a "
           "random enemy token by " +
           kGreen + "1[/c] for " + kGreen +
           "3[/c] turns.\n"
           "[/b][pen 0,16][pen 0,16]\n"},
      {"a staff's one token", staff,
       std::string("[pen 0,24][s 28][b 1]Damage: ") + kGreen + "2[/c]\nCost: " + kGreen +
           "3 AP\n[/c]Parry Chance: " + kGreen + "0%\n[/c]Critical Hit: " + kGreen +
           "0%[/c][/b] chance to disable " + kGreen + "1[/c] enemy token during the next turn.\n[/b][pen 0,16][pen 0,16]\n"},
      {"a staff's tokens", staves,
       std::string("[pen 0,24][s 28][b 1]Damage: ") + kGreen + "2[/c]\nCost: " + kGreen +
           "3 AP\n[/c]Parry Chance: " + kGreen + "0%\n[/c]Critical Hit: " + kGreen +
           "0%[/c][/b] chance to disable " + kGreen + "2[/c] enemy tokens during the next turn.\n[/b][pen 0,16][pen 0,16]\n"},
      {"a sword's one turn of bleeding", sword,
       std::string("[pen 0,24][s 28][b 1]Damage: ") + kGreen + "3[/c]\nCost: " + kGreen +
           "3 AP\n[/c]Critical Hit: " + kGreen + "0%[/c][/b] chance to leave enemy bleeding " +
           kGreen + "2[/c] HP per turn for " + kGreen +
           "1[/c] turn.\n[/b][pen 0,16][pen 0,16]\n"},
      {"an off-hand axe", axe,
       std::string("[pen 0,24][s 28][b 1]Damage: ") + kGreen + "2[/c]\nCost: " + kGreen +
           "3 AP\n[/c]Critical Hit: " + kGreen + "0%[/c][/b] chance to gain " + kGreen +
           "5[/c] damage.\n[/b][pen 0,16][pen 0,16]\n"},
      {"an active trinket", active,
       std::string("[pen 0,24][s 28][b 1]Cost: ") + kGreen + "3 AP\n[/c]Charges: " + kGreen +
           "2\n[/c][/b][pen 0,16][c 255,180,0,255][b 1]Active effect: [/b]Heal "
           "[c 255,0,0,255]3[/c] HP.\n[/c][pen 0,16]\n"},
      {"a passive trinket: no stats, no pen before the effect", passive,
       "[pen 0,24][s 28][b 1][/b][c 255,180,0,255][b 1]Passive effect: [/b]Thorns.\n[/c]"
       "[pen 0,16]\n"},
      {"a trinket with nothing to say", bare, "[pen 0,24][s 28][b 1][/b]\n"},
      {"bonuses: negative in red, zero left out, heading once", cursed,
       std::string("[pen 0,24][s 28][b 1]Defense: ") + kGreen + "6[/c]\nCost: " + kGreen +
           "3 AP\n[/c][/b][pen 0,16][pen 0,16][b 1]Bonuses:\n[/b]    Evade Chance: " + kGreen +
           "+4%[/c]\n    Health: [c 255,80,80,255]-5[/c]\n\n"},
      {"disables two slots", heavy,
       std::string("[pen 0,24][s 28][b 1]Damage: ") + kGreen + "0[/c]\nCost: " + kGreen +
           "3 AP\n[/c]Critical Hit: " + kGreen + "0%[/c][/b] chance to consume " + kGreen +
           "0[/c] enemy AP.\n[/b][pen 0,16][pen 0,16][c 255,40,40,255]Disables 2 trinket "
           "slots.\n[/c][pen 0,16]\n"},
      {"disables one slot", light,
       std::string("[pen 0,24][s 28][b 1]Damage: ") + kGreen + "0[/c]\nCost: " + kGreen +
           "3 AP\n[/c]Critical Hit: " + kGreen + "0%[/c][/b] chance to consume " + kGreen +
           "0[/c] enemy AP.\n[/b][pen 0,16][pen 0,16][c 255,40,40,255]Disables 1 trinket "
           "slot.\n[/c][pen 0,16]\n"},
      {"a trinket using both slots", idol,
       "[pen 0,24][s 28][b 1][/b][c 255,40,40,255]Uses 2 trinket slots.\n[/c][pen 0,16]\n"},
      {"a restricted shield", unique,
       std::string("[pen 0,24][s 28][b 1]Defense: ") + kGreen + "0[/c]\nCost: " + kGreen +
           "3 AP\n[/c][/b][pen 0,16][pen 0,16][b 2][c 128,128,128,255]\nYou can equip only one "
           "[c 255,168,0,255]Crest\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Stats(c.item), c.expected);
  }
}

// The line is made of rarity, type and class. A shield of the plain shield class is not named
// twice, a tower shield puts its class first, and an item without a rarity reads as Common.
TEST(ItemDescription, TypeLines) {
  struct Case {
    ItemType type;
    ItemClass itemClass;
    ItemRarity rarity;
    const char* line;
  };
  const Case cases[] = {
      {ItemType_Weapon2h, ItemClass_Axe, ItemRarity_Epic, "Epic Two-Hand Axe"},
      {ItemType_Weapon1h, ItemClass_Dagger, ItemRarity_Common, "Common Main-Hand Dagger"},
      {ItemType_WeaponOffhand, ItemClass_Orb, ItemRarity_Relic, "Relic Off-Hand Orb"},
      {ItemType_Shield, ItemClass_Tower, ItemRarity_Rare, "Rare Tower Shield"},
      {ItemType_Shield, ItemClass_Shield, ItemRarity_Legendary, "Legendary Shield"},
      {ItemType_Trinket, ItemClass_None, ItemRarity_None, "Common Trinket"},
  };
  for (const Case& c : cases) {
    Item item = MakeItem(c.type, c.itemClass);
    item.rarity = c.rarity;
    std::string text = Describe(item);
    // The tag before and the line break after hold both ends, so extra words around the line would
    // fail too.
    EXPECT_NE(text.find(std::string("[b 0]") + c.line + "\n"), std::string::npos)
        << c.line << " in " << text;
  }
}

// A hero matches when the item's heroes text contains the hero's restriction code, even as part of
// a longer word: knight is found in "pirate knight_old", witch is not. The pictures follow the
// order of the decks, not that of the item's text, so the knight comes first.
TEST(ItemDescription, EquipOnShowsEveryHeroWhoseCodeMatches) {
  auto addDeck = [](const char* id, const char* code) {
    auto deck = std::make_unique<Deck>();
    deck->id = id;
    deck->itemRestrictionCode = code;
    g_playMaterialDB.decks.push_back(std::move(deck));
  };
  addDeck("knight", "knight");
  addDeck("witch", "witch");
  addDeck("pirate", "pirate");
  Item item = MakeItem(ItemType_Trinket, ItemClass_None);
  item.heroes = "pirate knight_old";
  std::string text = Describe(item);
  // Emptied as soon as the text is built, because the decks are global and the exact texts of
  // other tests expect no heroes.
  g_playMaterialDB.decks.clear();
  EXPECT_NE(
      text.find("Equip on: [img 42,4,-2,popup_atlas/knight][img 42,4,-2,popup_atlas/pirate]\n[/c]"),
      std::string::npos)
      << text;
}

TEST(ItemDescription, NullItemAppendsNothing) {
  TextAreaBuffer buffer;
  BuildItemDescription(nullptr, buffer);
  EXPECT_TRUE(buffer.Empty());
}

// Valuables without a type are play material of their own: a type line of
// their rarity, no stats, and nothing logged.
TEST(ItemDescription, AnItemWithoutATypeHasARarityLineAndNoStats) {
  // ItemType_NUM serves as the mark for no type. The type line then ends right after the rarity,
  // without a trailing space, and the description is still shown, as a passive effect since there
  // are no charges.
  Item coin = MakeItem(ItemType_NUM, ItemClass_None);
  coin.rarity = ItemRarity_Common;
  coin.description = "Shiny.";
  LogTail tail;
  std::string text = Describe(coin);
  EXPECT_STREQ(ItemTypeName(coin), "");
  EXPECT_EQ(tail.Added(), "");
  EXPECT_NE(text.find("[b 0]Common\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Cost:"), std::string::npos) << text;
  EXPECT_NE(text.find("Passive effect: "), std::string::npos) << text;

  // A type beyond the known ones is still a fault of the play material.
  Item broken = MakeItem(static_cast<ItemType>(7), ItemClass_None);
  // A second tail, started after the coin was described, to look at the messages of the broken
  // item.
  LogTail brokenTail;
  Describe(broken);
  EXPECT_TRUE(brokenTail.Contains("Invalid item type 7 of item 'thing'.")) << brokenTail.Added();
}

// The description goes on with an empty class name and an empty effect, which is why the expected
// pieces have a space before the line break and nothing between "chance to" and the full stop.
TEST(ItemDescription, AWeaponWithoutAClassIsLoggedAndStillDescribed) {
  Item odd = MakeItem(ItemType_Weapon1h, ItemClass_None);
  LogTail tail;
  std::string text = Describe(odd);
  EXPECT_TRUE(tail.Contains("Invalid weapon class 0 of item 'thing'.")) << tail.Added();
  EXPECT_NE(text.find("Epic Main-Hand \n"), std::string::npos) << text;
  EXPECT_NE(text.find(" chance to .\n"), std::string::npos) << text;
}

// A value or cost of -1 stands for the item's own number, shown in white. Otherwise green marks
// the better side: a higher damage, 12 against 10, but a lower cost, 2 against 3. Trinkets show
// charges and stay white: value 0 with 1 charge gives a white "1" although the item has 2.
TEST(ItemBadge, ValueAndCostColours) {
  const Vector4 white{1, 1, 1, 1}, green{0, 1, 0, 1}, red{1, 0, 0, 1};
  struct Case {
    const char* name;
    ItemType type;
    int value, apCost, charges;
    std::string valueText;
    Vector4 valueColor;
    std::string costText;
    Vector4 costColor;
  };
  // The weapon does 10 damage and costs 3; the shield defends 5; the trinket has 2 charges.
  const Case cases[] = {
      {"damage raised", ItemType_Weapon1h, 12, -1, 0, "12", green, "3", white},
      {"damage lowered", ItemType_Weapon1h, 8, -1, 0, "8", red, "3", white},
      {"item's own damage", ItemType_Weapon2h, -1, -1, 0, "10", white, "3", white},
      {"cheaper", ItemType_Weapon1h, -1, 2, 0, "10", white, "2", green},
      {"dearer", ItemType_Weapon1h, -1, 4, 0, "10", white, "4", red},
      {"shield defense raised", ItemType_Shield, 7, 3, 0, "7", green, "3", white},
      {"trinket's own charges", ItemType_Trinket, -1, -1, 0, "2", white, "3", white},
      {"trinket charges left", ItemType_Trinket, 0, -1, 1, "1", white, "3", white},
  };
  // Comparing floats exactly is fine here, as the expected colours consist of plain zeros and
  // ones.
  auto same = [](const Vector4& a, const Vector4& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Item item = MakeItem(c.type, ItemClass_Sword);
    // Three different numbers, so the badge text tells which field was read for the item's type;
    // all cases share the sword class, shields and trinkets too.
    item.damage = 10;
    item.defense = 5;
    item.charges = 2;
    ItemBadge badge = ComputeItemBadge(item, c.value, c.apCost, c.charges);
    EXPECT_EQ(badge.value.text, c.valueText);
    EXPECT_TRUE(same(badge.value.color, c.valueColor));
    EXPECT_EQ(badge.cost.text, c.costText);
    EXPECT_TRUE(same(badge.cost.color, c.costColor));
  }
}

}  // namespace

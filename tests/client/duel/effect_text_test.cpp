/*
 * Pins the exact wording of effect texts, durations and tooltips. Small tables pair an action,
 * part index and value, or a duration, with the expected string, and SCOPED_TRACE names the
 * failing row. The tooltip test passes in ready-made effect and duration strings, so it checks
 * layout and markup apart from how those strings are built.
 */
#include "client/duel/effect_text.h"

#include <gtest/gtest.h>

#include "game/card.h"
#include "game/item.h"
#include "game/perk.h"
#include "tests/client/markup_text.h"
#include "tests/support/log_tail.h"

namespace {

Item Weapon(ItemClass itemClass) {
  Item item;
  item.name = "Blade";
  item.type = ItemType_Weapon1h;
  item.itemClass = itemClass;
  return item;
}

TEST(EffectText, PartsAndValues) {
  Item item = Weapon(ItemClass_Axe);
  item.description = "Unused;text";
  // Semicolons separate the parts that the index picks from zero. AVAL drops the value's sign and
  // SVAL always writes one, so part 2 with -3 gives "Last part 3 -3". Index 5 is past the end and
  // falls back to part 2.
  item.effectDescription = "Burn AVAL;Shift SVAL AP;Last part AVAL SVAL";
  Card card;
  card.name = "Hex";
  card.description = "Lose AVAL HP;Then SVAL";
  struct Case {
    const char* name;
    const Action* action;
    int index;
    int value;
    const char* expected;
  };
  const Case cases[] = {
      {"part 0", &item, 0, 4, "Burn 4"},
      {"middle part, signed", &item, 1, 2, "Shift +2 AP"},
      {"middle part, negative", &item, 1, -1, "Shift -1 AP"},
      {"signed zero", &item, 1, 0, "Shift +0 AP"},
      {"last part", &item, 2, -3, "Last part 3 -3"},
      {"past the last part", &item, 5, 7, "Last part 7 +7"},
      {"a card without effect text uses its description", &card, 0, -6, "Lose 6 HP"},
      {"a card's second part", &card, 1, 5, "Then +5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BuildEffectText(*c.action, c.index, c.value), c.expected);
  }
  Perk perk;
  EXPECT_EQ(BuildEffectText(perk, 0, 3), "Bonus damage.");
}

TEST(EffectText, CriticalHitsByWeaponClass) {
  struct Case {
    ItemClass itemClass;
    int value;
    const char* expected;
  };
  // The sign matters only for the orb here: -1 stays "-1" and 2 becomes "+2", while the sword's -3
  // reads as 3 damage.
  const Case cases[] = {
      {ItemClass_Sword, -3, "Critical Hit: 3 damage per turn."},
      {ItemClass_Staff, 2, "Critical Hit: disable 2 tokens."},
      {ItemClass_Orb, -1, "Critical Hit: your next token costs -1 AP."},
      {ItemClass_Orb, 2, "Critical Hit: your next token costs +2 AP."},
      {ItemClass_Gun, 1,
       "Critical Hit: random tokens cost 1 AP more in all, until the last wears off."},
      {ItemClass_Gun, 3,
       "Critical Hit: random tokens cost 3 AP more in all, until the last wears off."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(BuildEffectText(Weapon(c.itemClass), kCriticalDescriptionIndex, c.value), c.expected);
  }
}

// Unusable critical data must give an empty string and a log line naming the action, both for an
// item class without a critical text and for an action that is no item.
TEST(EffectText, WrongCriticalDataIsLoggedAndEmpty) {
  LogTail tail;
  EXPECT_EQ(BuildEffectText(Weapon(ItemClass_Axe), kCriticalDescriptionIndex, 1), "");
  EXPECT_TRUE(
      tail.Contains("Got critical hit description index for item 'Blade' of unsupported class 1."));
  Card card;
  card.name = "Hex";
  EXPECT_EQ(BuildEffectText(card, kCriticalDescriptionIndex, 1), "");
  EXPECT_TRUE(
      tail.Contains("Got critical hit description index for non-item action 'Hex' (type 0)."));
}

TEST(EffectText, Durations) {
  struct Case {
    int duration;
    const char* text;
  };
  // Values from 1 to 99 count turns. From 100 on they count attacks as the duration less 99, so
  // 101 gives 2 attacks, and a count of one has its own singular wording.
  const Case cases[] = {
      {0, ""},
      {1, "Expires in 1 turn."},
      {3, "Expires in 3 turns."},
      {99, "Expires in 99 turns."},
      {100, "Expires after the next attack."},
      {101, "Expires after 2 attacks."},
      {-1, "Persistent, can be dispelled."},
      {-2, "Permanent."},
      {-3, "Permanent."},
      {-4, "Expires at the end of the turn."},
      {-5, "Expires at the beginning of next turn."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.duration);
    EXPECT_EQ(EffectDurationText(c.duration), c.text);
  }
}

TEST(EffectText, Tooltip) {
  Item item = Weapon(ItemClass_Sword);
  TextAreaBuffer buffer;
  BuildEffectTooltip(buffer, item, "Burn 4", "Expires in 2 turns.");
  EXPECT_EQ(MarkupText(buffer.bytes),
            "[c 255,168,0,255][s 32][b 1]Blade\n[/b][/c][s 26]Burn 4\nExpires in 2 turns.\n");
  // A hero's keyword in the text is highlighted, not shown as its escapes.
  TextAreaBuffer keyword;
  BuildEffectTooltip(keyword, item, "Gain 3 \\83\\01Bulwark:\\84 stacks.", "");
  // The empty duration still ends its line, hence the two closing newlines.
  EXPECT_EQ(MarkupText(keyword.bytes),
            "[c 255,168,0,255][s 32][b 1]Blade\n[/b][/c][s 26]Gain 3 [b 1]Bulwark:[/b] stacks.\n\n");
}

}  // namespace

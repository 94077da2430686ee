/*
 * Compares card texts built from templates with whole expected strings, and checks a cost's look
 * against a base cost. BuildCardText takes a template, an owner name and a value map; both option
 * offsets stay -1 unless the text holds two options.
 */
#include "client/duel/card_text.h"

#include <gtest/gtest.h>

namespace {

TEST(CardText, TemplatesExpandWithTheDuelValues) {
  struct Case {
    const char* description;
    CardValues values;
    const char* expected;
  };
  // Values are looked up under the owner's name plus the key, so "Slash" finds Slash:dmg while the
  // Other:dmg row shows 0. Zero takes the plural, and an unknown directive or an unclosed brace
  // expands to nothing.
  const Case cases[] = {
      {"Deal {key:dmg} damage{plural:dmg}.", {{"Slash:dmg", 1}}, "Deal 1 damage."},
      {"Deal {key:dmg} damage{plural:dmg}.", {{"Slash:dmg", 3}}, "Deal 3 damages."},
      {"Deal {key:dmg} damage{plural:dmg}.", {}, "Deal 0 damages."},
      {"Deal {key:dmg}.", {{"Other:dmg", 4}}, "Deal 0."},
      {"Stun {turn_counter:dur}.", {{"Slash:dur", 1}}, "Stun this turn."},
      {"Stun {turn_counter:dur}.", {{"Slash:dur", 2}}, "Stun for 2 turns."},
      {"Stun {turn_counter_next:dur}.", {{"Slash:dur", 1}}, "Stun next turn."},
      {"Stun {turn_counter_next:dur}.", {{"Slash:dur", 3}}, "Stun for 3 turns."},
      {"A{dmg}B", {{"Slash:dmg", 3}}, "AB"},
      {"A{bogus:dmg}B", {{"Slash:dmg", 3}}, "AB"},
      {"Deal {key:dmg", {{"Slash:dmg", 3}}, "Deal "},
      {"Plain text.", {}, "Plain text."},
      {"{key:a}{key:b}", {{"Slash:a", 1}, {"Slash:b", 2}}, "12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    CardText text = BuildCardText(c.description, "Slash", c.values);
    EXPECT_EQ(text.text, c.expected);
    EXPECT_EQ(text.firstOptionEnd, -1);
    EXPECT_EQ(text.secondOptionStart, -1);
  }
}

TEST(CardText, TwoOptionsAreJoinedAndSplit) {
  CardText text = BuildCardText("Deal {key:dmg} damage, \\nor\\n  heal {key:hp} HP", "Slash",
                                {{"Slash:dmg", 4}, {"Slash:hp", 2}});
  EXPECT_EQ(text.text, "Deal 4 damage,\\n\\83\\01or\\84\\nheal 2 HP");
  // Index 13 is the comma, which FirstOption() shows as a full stop. The separator fills 14 to 28,
  // each \n in it being two characters, a backslash and an n, so "heal" starts at 29.
  EXPECT_EQ(text.firstOptionEnd, 13);
  EXPECT_EQ(text.secondOptionStart, 29);
  EXPECT_EQ(text.FirstOption(), "Deal 4 damage.");
  EXPECT_EQ(text.SecondOption(), "Heal 2 HP");
  // A second option that starts with something other than a-z stays as it is.
  EXPECT_EQ(BuildCardText("Draw\\nor\\n2 cards", "Slash", {}).SecondOption(), "2 cards");
}

TEST(CardText, CostColoursAndBrackets) {
  struct Case {
    int cost;
    Vector4 color;
    const char* bracket;
  };
  // Against the base of 3, a cheaper cost is green and a dearer one red, both with the base in
  // brackets.
  const Case cases[] = {
      {2, {0, 1, 0, 1}, "(3)"},
      {4, {1, 0, 0, 1}, "(3)"},
      {3, {1, 1, 1, 1}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cost);
    CardCostLook look = ComputeCardCost(c.cost, 3);
    EXPECT_EQ(look.bracket, c.bracket);
    EXPECT_EQ(look.color.x, c.color.x);
    EXPECT_EQ(look.color.y, c.color.y);
    EXPECT_EQ(look.color.z, c.color.z);
    EXPECT_EQ(look.color.w, c.color.w);
  }
}

}  // namespace

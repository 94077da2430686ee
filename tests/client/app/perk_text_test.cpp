/*
 * Checks the marked-up text built for a perk: a description with the level's value in place of
 * VAL, and a tooltip that sets a title above it. The text goes into a fresh TextAreaBuffer and is
 * compared in the readable form MarkupText gives, so a changed colour, size or pen code fails just
 * as changed wording does. Tests of bad input also look for the logged message, through a LogTail
 * made before the call.
 */
#include "client/app/perk_text.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "game/perk.h"
#include "tests/client/markup_text.h"
#include "tests/support/log_tail.h"

namespace {

Perk MakePerk(const std::string& knightText) {
  Perk perk;
  perk.id = "fury";
  perk.name = "Fury";
  perk.unlockDescription = "Win 5 duels.";
  // The second number of each level is the one that replaces VAL: 10, 20 and 35 for levels 1 to 3.
  // They differ so that reading the wrong level shows in the text.
  perk.levels = {{1, 10}, {5, 20}, {9, 35}};
  perk.descriptions = {{"knight", knightText}, {"witch", "Hexes last VAL turns."}};
  return perk;
}

std::string Description(const Perk& perk, const std::string& hero, int level) {
  TextAreaBuffer buffer;
  BuildPerkDescription(buffer, perk, hero, level);
  return MarkupText(buffer.bytes);
}

TEST(PerkText, ValueTakesItsSignAndPercent) {
  struct Case {
    const char* text;
    int level;
    const char* expected;
  };
  // A sign or percent touching VAL goes inside the colour, while the detached "+ " stays outside.
  // Only the first VAL is replaced, and level 0 shows level 1's value.
  const Case cases[] = {
      {"Deal +VAL% more damage.", 1, "Deal [c 80,255,80,255]+10%[/c] more damage."},
      {"Deal +VAL% more damage.", 0, "Deal [c 80,255,80,255]+10%[/c] more damage."},
      {"Gain VAL armour", 3, "Gain [c 80,255,80,255]35[/c] armour"},
      {"VAL%", 2, "[c 80,255,80,255]20%[/c]"},
      {"+ VAL and VAL", 2, "+ [c 80,255,80,255]20[/c] and VAL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Description(MakePerk(c.text), "knight", c.level), c.expected);
  }
}

TEST(PerkText, TooltipTitleByLevel) {
  Perk perk = MakePerk("Deal +VAL% more damage.");
  TextAreaBuffer locked;
  // Level 0 is a perk not yet unlocked: the title names no level, the unlock text follows it, and
  // the body previews the first value, 10.
  BuildPerkTooltip(locked, perk, "witch", 0);
  EXPECT_EQ(MarkupText(locked.bytes),
            "[s 32][b 1][c 255,168,0,255]Fury\n[/c][/b][/s]"
            "[b 1][s 22]Win 5 duels.\n[/b][/s]"
            "[pen 0,15]Hexes last [c 80,255,80,255]10[/c] turns.");
  TextAreaBuffer unlocked;
  BuildPerkTooltip(unlocked, perk, "knight", 2);
  EXPECT_EQ(MarkupText(unlocked.bytes),
            "[s 32][b 1][c 255,168,0,255]Fury - level 2\n[/c][/b][/s]"
            "[pen 0,15]Deal [c 80,255,80,255]+20%[/c] more damage.");
}

TEST(PerkText, HeroWithoutDescriptionLeavesTheBodyEmpty) {
  Perk perk = MakePerk("Deal +VAL% more damage.");
  LogTail tail;
  TextAreaBuffer buffer;
  BuildPerkTooltip(buffer, perk, "pirate", 1);
  EXPECT_TRUE(tail.Contains("Cannot find description for perk 'Fury', deck ID 'pirate'."));
  EXPECT_EQ(MarkupText(buffer.bytes),
            "[s 32][b 1][c 255,168,0,255]Fury - level 1\n[/c][/b][/s][pen 0,15]");
}

TEST(PerkText, PerkWithoutLevelsIsLoggedNotRead) {
  Perk perk = MakePerk("Deal VAL.");
  // With no levels there is no value even for level 0 to borrow, so the whole description stays
  // empty, "Deal" included.
  perk.levels.clear();
  LogTail tail;
  EXPECT_EQ(Description(perk, "knight", 0), "");
  EXPECT_TRUE(tail.Contains("Perk 'Fury' has no levels."));
}

// A level from the server past the perk's levels, and a description without
// its marker, are shown as well as they can be and logged.
TEST(PerkText, LevelOutOfRangeAndMissingMarkerAreRefused) {
  struct Case {
    int level;
    const char* expected;
    const char* logged;
  } cases[] = {
      {4, "Deal [c 80,255,80,255]35[/c].", "Perk 'Fury' has no level '4'; showing level 3."},
      {INT32_MAX, "Deal [c 80,255,80,255]35[/c].", "has no level '2147483647'"},
      {-5, "Deal [c 80,255,80,255]10[/c].", "Perk 'Fury' has no level '-5'; showing level 0."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    // A new tail for each case keeps a message logged by an earlier one from satisfying this one.
    LogTail tail;
    EXPECT_EQ(Description(MakePerk("Deal VAL."), "knight", c.level), c.expected);
    EXPECT_TRUE(tail.Contains(c.logged)) << tail.Added();
  }

  TextAreaBuffer title;
  // The title must name the level actually shown, 3, and not the 1073741824 asked for.
  BuildPerkTooltip(title, MakePerk("Deal VAL."), "knight", 1 << 30);
  EXPECT_EQ(MarkupText(title.bytes),
            "[s 32][b 1][c 255,168,0,255]Fury - level 3\n[/c][/b][/s]"
            "[pen 0,15]Deal [c 80,255,80,255]35[/c].");

  LogTail tail;
  EXPECT_EQ(Description(MakePerk("Deal more."), "knight", 1), "Deal more.");
  EXPECT_TRUE(tail.Contains("The description of perk 'Fury' has no value."));
}

}  // namespace

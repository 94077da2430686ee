// The combat log's line texts: both forms of each kind of line, and player
// names that cannot carry text codes or line breaks into the log.
#include "client/duel/combat_log_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Each colour value is told apart by its red component.
Vector4 ColorOf(const char* channel) {
  // Copied into a string so that == compares characters, not pointers. A channel not listed here
  // gets grey, which no expected rich text contains, so asking for the wrong channel shows up as a
  // mismatch.
  std::string name = channel;
  if (name == "weapon_damage_color") return {1.0f, 0.0f, 0.0f, 1.0f};
  if (name == "magic_damage_color") return {0.2f, 0.0f, 1.0f, 1.0f};
  if (name == "heal_color") return {0.0f, 1.0f, 0.0f, 1.0f};
  if (name == "crit_color") return {1.0f, 1.0f, 0.0f, 1.0f};
  return {0.5f, 0.5f, 0.5f, 1.0f};
}

std::string ColorCode(int r, int g, int b) {
  // Five bytes: the escape, then red, green, blue and an opaque alpha. The braced list keeps zero
  // components such as the green and blue of (255, 0, 0), where a C string would end at the first
  // one.
  return std::string{char(TextEscape_Color), char(r), char(g), char(b), char(255)};
}
const std::string kReset(1, char(TextEscape_ResetColor));

std::string Rich(const LogLineText& line) {
  return std::string(line.rich.bytes.begin(), line.rich.bytes.end());
}

// Player 0 is Ann and player 1 is Bo in every line. The self flag follows from the indices, so
// Line(kHeal, 0, 0) is a heal on oneself, while the neutral line's actor -1 never equals its
// target 0.
FeedbackLineInput Line(uint32_t kind, int actor, int target) {
  FeedbackLineInput line;
  line.kind = kind;
  line.actor = actor;
  line.target = target;
  line.selfTarget = actor == target;
  line.names[0] = "Ann";
  line.names[1] = "Bo";
  return line;
}

TEST(CombatLogTextTest, EachKindOfLineInBothForms) {
  using namespace log_feedback;
  struct Case {
    const char* name;
    FeedbackLineInput line;
    std::string plain, rich;
    std::string channel;
  };
  // Takes the line by value and returns the filled copy, so each table row can be written as one
  // expression.
  auto with = [](FeedbackLineInput line, int damageType, int amount, const char* text = "") {
    line.damageType = damageType;
    line.amount = amount;
    line.text = text;
    return line;
  };
  // Components are the ColorOf values times 255: violet's red is 0.2 * 255 = 51.
  const std::string red = ColorCode(255, 0, 0), violet = ColorCode(51, 0, 255),
                    green = ColorCode(0, 255, 0), yellow = ColorCode(255, 255, 0);
  // The channel names the player whose line it is, usually the actor; damage over time from 0 to 1
  // is Bo's line and so uses p2_color. An unknown damage type or kind leaves both texts empty but
  // still sets a channel.
  const Case cases[] = {
      {"weapon hit", with(Line(kDamage, 0, 1), 1, 7), "Ann: damage 7 to Bo.",
       "Ann: damage " + red + "7" + kReset + " to Bo.", "p1_color"},
      {"magic on oneself", with(Line(kDamage, 1, 1), 2, 3), "Bo: damage 3 to self.",
       "Bo: damage " + violet + "3" + kReset + " to self.", "p2_color"},
      {"firearm", with(Line(kDamage, 1, 0), 6, 12), "Bo: damage 12 to Ann.",
       "Bo: damage " + red + "12" + kReset + " to Ann.", "p2_color"},
      // Damage over time is the receiver's line, in the receiver's colour.
      {"over time", with(Line(kDamage, 0, 1), 3, 4), "Bo: received 4 damage over time.",
       "Bo: received " + violet + "4" + kReset + " damage over time.", "p2_color"},
      {"other damage", with(Line(kDamage, 1, 0), 5, 2), "Ann: received 2 damage.",
       "Ann: received " + violet + "2" + kReset + " damage.", "p1_color"},
      {"unknown damage type", with(Line(kDamage, 0, 1), 9, 2), "", "", "p1_color"},
      {"heal on oneself", with(Line(kHeal, 0, 0), 0, 5), "Ann: heal 5.",
       "Ann: heal " + green + "5" + kReset + ".", "p1_color"},
      {"heal on the other", with(Line(kHeal, 0, 1), 0, 5), "Ann: heal 5 on Bo.",
       "Ann: heal " + green + "5" + kReset + " on Bo.", "p1_color"},
      {"critical hit", with(Line(kCriticalHit, 1, 0), 0, 0, "Double damage."),
       "Bo: CRITICAL HIT! Double damage.",
       "Bo: " + yellow + "CRITICAL HIT! " + kReset + "Double damage.", "p2_color"},
      {"blocked", with(Line(kBlocked, 0, 1), 0, 6), "Ann: BLOCKED 6 damage.",
       "Ann: BLOCKED 6 damage.", "p1_color"},
      {"parried", with(Line(kParried, 1, 0), 0, 6), "Bo: PARRIED 6 damage.",
       "Bo: PARRIED 6 damage.", "p2_color"},
      {"evaded", with(Line(kEvaded, 1, 0), 0, 1), "Bo: EVADED 1 damage.", "Bo: EVADED 1 damage.",
       "p2_color"},
      {"neutral text", with(Line(kText, -1, 0), 0, 0, "The duel is a draw."), "The duel is a draw.",
       "The duel is a draw.", "neutral_color"},
      {"warning", with(Line(kWarning, 0, 0), 0, 0, "Play faster."), "Ann: Play faster.",
       "Ann: Play faster.", "p1_color"},
      {"unknown kind", with(Line(8, 0, 0), 0, 0, "x"), "", "", "p1_color"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ColorOf stands in for the screen's colour channels, so the rich text can be checked without
    // loading a scene.
    LogLineText line = BuildFeedbackLine(c.line, ColorOf);
    EXPECT_EQ(line.plain, c.plain);
    EXPECT_EQ(Rich(line), c.rich);
    EXPECT_EQ(line.colorChannel, c.channel);
  }
}

TEST(CombatLogTextTest, PeerNamesCarryNoCodesOrLineBreaks) {
  // A colour code, a cut UTF-8 sequence and a line break that would start a
  // forged program log line.
  static const char kName[] = "Eve\x81\xff\x00\x00\xff\nX\xc3";
  // The name holds zero bytes, so its length comes from the array, less the terminator: 11 bytes.
  // Built from the pointer alone, it would stop after "Eve" and two more bytes.
  const std::string name(kName, sizeof kName - 1);
  // U+FFFD, the replacement character, as its three UTF-8 bytes.
  const std::string kFffd = "\xEF\xBF\xBD";
  FeedbackLineInput line = Line(log_feedback::kHeal, 1, 0);
  line.names[1] = name;
  line.amount = 2;
  LogLineText text = BuildFeedbackLine(line, ColorOf);
  // One replacement for each of the five bytes 81 ff 00 00 ff. The line break is handled by form:
  // a space in plain text, kept in rich text. The cut sequence at the end becomes one more
  // replacement.
  const std::string shown = "Eve" + kFffd + kFffd + kFffd + kFffd + kFffd;
  EXPECT_EQ(text.plain, shown + " X" + kFffd + ": heal 2 on Ann.");
  // Only the heal amount's colour code is left in the rich text.
  std::string rich = Rich(text);
  // Both searches return the first match, so equal positions mean that no colour escape comes
  // before the amount's own.
  EXPECT_EQ(rich.find(char(TextEscape_Color)), rich.find(ColorCode(0, 255, 0)));
  // The 5 extra bytes are the line break, the X and the three bytes of the last replacement.
  EXPECT_EQ(rich.substr(0, shown.size() + 5), shown + "\nX" + kFffd);

  // The start line is a plain log line, so the name's break becomes a space; the title below is a
  // rich buffer and keeps it.
  EXPECT_EQ(TurnStartLine(3, name), "START TURN 3 - " + shown + " X" + kFffd);
  EXPECT_EQ(TurnEndLine(3, "Bo"), "TURN 3 ENDED - Bo.");
  TextAreaBuffer title = TurnTitle(3, name);
  EXPECT_EQ(std::string(title.bytes.begin(), title.bytes.end()),
            "TURN 3 - " + shown + "\nX" + kFffd);
}

TEST(CombatLogTextTest, ActionTitleColoursTheName) {
  TextAreaBuffer title = ActionTitle("Playing Token: ", "Quick Strike", {1.0f, 0.5f, 0.0f, 1.0f});
  // Half intensity rounds up: 0.5 * 255 = 127.5 gives 128. The reset after the name ends the
  // colour there.
  const std::string orange{char(TextEscape_Color), char(255), char(128), char(0), char(255)};
  EXPECT_EQ(std::string(title.bytes.begin(), title.bytes.end()),
            "Playing Token: " + orange + "Quick Strike" + kReset);
}

}  // namespace

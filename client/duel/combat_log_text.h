// The combat log's texts, apart from the screen that shows them: for each
// entry the rich text of its line (with the colour codes of its amounts) and
// the plain copy that the log keeps for the clipboard and writes to the
// program log.
//
// Player names come from the peers (the server, the other player), so they
// enter the rich text only as plain characters (AppendPlainUntrusted), and
// the plain copies get the same characters with line breaks turned into
// blanks, so that a name cannot start a line of its own in the program log.
// Card and item names come from the play material and are used as they are.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/render/text_markup.h"
#include "engine/support/vector_math.h"

// The kinds of feedback line (`LogEntryDesc::feedbackKind`).
namespace log_feedback {
constexpr uint32_t kDamage = 0;
constexpr uint32_t kHeal = 1;
constexpr uint32_t kCriticalHit = 2;
constexpr uint32_t kBlocked = 3;
constexpr uint32_t kParried = 4;
constexpr uint32_t kEvaded = 5;
constexpr uint32_t kText = 6;
// Shown exactly like kText (the passive-play lines).
constexpr uint32_t kWarning = 7;
}  // namespace log_feedback

// The colour of a named colour value of the line's text area ("p1_color",
// "heal_color", ...), components 0..1.
using LogColorLookup = std::function<Vector4(const char* channel)>;

struct LogLineText {
  TextAreaBuffer rich;
  std::string plain;
  // The colour value of the text area the line is shown in: "p1_color",
  // "p2_color" or "neutral_color".
  const char* colorChannel = "neutral_color";
};

// One feedback line. Players are game indices (0 the game's first player, 1
// the second); `actor` is -1 for a neutral line.
struct FeedbackLineInput {
  uint32_t kind = log_feedback::kText;
  int damageType = 0;
  int amount = 0;
  int actor = -1;
  int target = 0;
  // The acting and the receiving player are the same.
  bool selfTarget = false;
  std::string_view names[2];
  std::string_view text;
};

// The line without its trailing line break or source name.
LogLineText BuildFeedbackLine(const FeedbackLineInput& line, const LogColorLookup& color);

// `name` as it may appear in a plain copy.
std::string PlainPlayerName(std::string_view name);
// Appends `name` to a rich text as plain characters.
void AppendPlayerName(TextAreaBuffer& text, std::string_view name);
// Appends a colour code for `color` (components 0..1, clamped).
void AppendColor(TextAreaBuffer& text, const Vector4& color);

// "TURN n - name", the turn block's title.
TextAreaBuffer TurnTitle(int turn, std::string_view name);
// "START TURN n - name", the plain start of a turn (no line break).
std::string TurnStartLine(int turn, std::string_view name);
// "TURN n ENDED - name.", the plain end of a turn (no line break).
std::string TurnEndLine(int turn, std::string_view name);

// An action box's title: `prefix` and then `name` in `nameColor`.
TextAreaBuffer ActionTitle(std::string_view prefix, std::string_view name,
                           const Vector4& nameColor);

/*
 * Turns an effect's numbers into sentences and joins them into a tooltip, keeping nothing between
 * calls. The text builder first picks a template, by weapon class for a critical hit, fixed for a
 * perk, otherwise from the action's own description, and then puts the value into its markers. The
 * duration sentence is chosen separately from a code, and the caller passes both strings to the
 * tooltip function.
 */
#include "client/duel/effect_text.h"

#include <cstdlib>

#include "engine/platform/log.h"
#include "game/item.h"
#include "game/perk.h"

namespace {

constexpr int kTitleSize = 32;
constexpr int kBodySize = 26;

// The replaced length is fixed at 4, so a marker must have exactly four characters. A text without
// the marker stays as it is.
void ReplaceFirst(std::string& text, const char* marker, const std::string& with) {
  size_t at = text.find(marker);
  if (at != std::string::npos) text.replace(at, 4, with);
}

// Part `index` of a ";"-separated text; an index past the last part gives
// the last one.
std::string Part(const std::string& text, int index) {
  size_t start = 0;
  // For "a;b;c", index 1 moves start to 2 and gives "b"; index 5 stops at start 4 and gives "c". A
  // text without ";" comes back whole.
  for (int i = 0; i < index; ++i) {
    size_t next = text.find(';', start);
    if (next == std::string::npos) break;
    start = next + 1;
  }
  size_t end = text.find(';', start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string CriticalText(const Action& action) {
  if (action.GetActionType() != ActionType_Item) {
    PLOG_ERROR("Got critical hit description index for non-item action '%s' (type %d).",
               action.name.c_str(), static_cast<int>(action.GetActionType()));
    return "";
  }
  const Item& item = static_cast<const Item&>(action);
  switch (item.itemClass) {
    case ItemClass_Sword:
      return "Critical Hit: AVAL damage per turn.";
    case ItemClass_Staff:
      return "Critical Hit: disable AVAL tokens.";
    case ItemClass_Orb:
      return "Critical Hit: your next token costs SVAL AP.";
    case ItemClass_Gun:
      // Two hits stack: the value is what the tokens cost more together,
      // the duration that of the one lasting longest.
      return "Critical Hit: random tokens cost AVAL AP more in all, until the last wears off.";
    default:
      PLOG_ERROR("Got critical hit description index for item '%s' of unsupported class %d.",
                 item.name.c_str(), static_cast<int>(item.itemClass));
      return "";
  }
}

}  // namespace

std::string BuildEffectText(const Action& action, int descriptionIndex, int value) {
  std::string text;
  if (descriptionIndex == kCriticalDescriptionIndex) {
    // An empty text means CriticalText has already logged the reason, so there is nothing to fill
    // in.
    text = CriticalText(action);
    if (text.empty()) return text;
  } else if (action.GetActionType() == ActionType_Perk) {
    // Perks ignore the description index, and this sentence has no marker, so the value does not
    // show.
    text = "Bonus damage.";
  } else {
    text = Part(action.effectDescription.empty() ? action.description : action.effectDescription,
                descriptionIndex);
  }
  // Widened before abs because the lowest int has no positive counterpart in int. A value of -3
  // gives "3" for AVAL and "-3" for SVAL; 2 gives "2" and "+2", and 0 counts as positive.
  ReplaceFirst(text, "AVAL", std::to_string(std::abs(static_cast<long long>(value))));
  ReplaceFirst(text, "SVAL", (value >= 0 ? "+" : "") + std::to_string(value));
  return text;
}

std::string EffectDurationText(int duration) {
  switch (duration) {
    case 0:
      return "";
    case 100:
      return "Expires after the next attack.";
    case -5:
      return "Expires at the beginning of next turn.";
    case -4:
      return "Expires at the end of the turn.";
    case -3:
    case -2:
      return "Permanent.";
    case -1:
      return "Persistent, can be dispelled.";
    default:
      // Code 100 already means one attack, so 101 gives 2 attacks and 103 gives 4.
      if (duration > 100) return "Expires after " + std::to_string(duration - 99) + " attacks.";
      return "Expires in " + std::to_string(duration) + (duration == 1 ? " turn." : " turns.");
  }
}

void BuildEffectTooltip(TextAreaBuffer& b, const Action& action, const std::string& effectText,
                        const std::string& durationText) {
  b.AppendCode(TextEscape_Color, 255, 168, 0, 255);
  b.AppendCode(TextEscape_Size, kTitleSize);
  b.AppendCode(TextEscape_Style, 1);
  b.AppendString(action.name + "\n");
  b.AppendCode(TextEscape_ResetStyle);
  b.AppendCode(TextEscape_ResetColor);
  b.AppendCode(TextEscape_Size, kBodySize);
  // The effect's text is the play material's, whose keywords carry markup
  // as backslash escapes.
  b.AppendEscaped((effectText + "\n").c_str());
  // A duration of 0 has an empty sentence, but its line break is still appended.
  b.AppendString(durationText + "\n");
}

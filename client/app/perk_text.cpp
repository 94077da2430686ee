/*
 * Writes a perk's texts, as markup codes and strings, into a buffer the caller owns. The tooltip
 * builder adds the title and, for a locked perk, the unlock line, then hands over to the
 * description builder, which can also be called alone. Levels are brought into the perk's range
 * before they index its level list. Missing data is logged and shortens the text instead of
 * stopping the program.
 */
#include "client/app/perk_text.h"

#include "engine/platform/log.h"
#include "game/perk.h"

namespace {

constexpr int kTitleSize = 32;
constexpr int kUnlockSize = 22;

// Levels come from the server (a lobby opponent, the account statistics): one
// past the perk's levels shows its top level, one below 0 shows none.
int ClampPerkLevel(const Perk& perk, int level) {
  const int topLevel = static_cast<int>(perk.levels.size());
  if (level >= 0 && level <= topLevel) return level;
  const int shown = level < 0 ? 0 : topLevel;
  PLOG_WARNING("Perk '%s' has no level '%d'; showing level %d.", perk.name.c_str(), level, shown);
  return shown;
}

}  // namespace

// A positive level is clamped before the title is written, so title and description agree. With
// three levels, 5 becomes 3; with none it becomes 0 and the unlock text appears.
void BuildPerkTooltip(TextAreaBuffer& b, const Perk& perk, const std::string& heroId, int level) {
  // -1 is the caller's "locked" and shows the unlock text.
  if (level > 0) level = ClampPerkLevel(perk, level);
  b.AppendCode(TextEscape_Size, kTitleSize);
  b.AppendCode(TextEscape_Style, 1);
  b.AppendCode(TextEscape_Color, 255, 168, 0, 255);
  b.AppendString(perk.name);
  if (level > 0) {
    b.Append(" - level ");
    b.AppendString(std::to_string(level));
  }
  b.Append("\n");
  b.AppendCode(TextEscape_ResetColor);
  b.AppendCode(TextEscape_ResetStyle);
  b.AppendCode(TextEscape_ResetSize);
  if (level <= 0) {
    b.AppendCode(TextEscape_Style, 1);
    b.AppendCode(TextEscape_Size, kUnlockSize);
    b.AppendString(perk.unlockDescription);
    b.Append("\n");
    b.AppendCode(TextEscape_ResetStyle);
    b.AppendCode(TextEscape_ResetSize);
  }
  b.AppendCode(TextEscape_MovePen, 0, 15);
  // A negative level is raised to 0 here because ClampPerkLevel would log a warning for it.
  BuildPerkDescription(b, perk, heroId, level < 0 ? 0 : level);
}

void BuildPerkDescription(TextAreaBuffer& b, const Perk& perk, const std::string& heroId,
                          int level) {
  level = ClampPerkLevel(perk, level);
  const PerkDescription* found = nullptr;
  for (const PerkDescription& description : perk.descriptions) {
    if (description.key == heroId) {
      found = &description;
      break;
    }
  }
  if (found == nullptr) {
    PLOG_ERROR("Cannot find description for perk '%s', deck ID '%s'.", perk.name.c_str(),
               heroId.c_str());
    return;
  }
  // Level 0 shows the first level's value, which a perk without levels lacks.
  if (perk.levels.empty()) {
    PLOG_ERROR("Perk '%s' has no levels.", perk.name.c_str());
    return;
  }
  // Levels count from 1, the list from 0: level 3 reads index 2.
  int32_t value = perk.levels[level == 0 ? 0 : level - 1].perkVal;
  const std::string& text = found->text;
  size_t valStart = text.find("VAL");
  if (valStart == std::string::npos) {
    PLOG_WARNING("The description of perk '%s' has no value.", perk.name.c_str());
    b.AppendString(text);
    return;
  }
  // A plus before and a percent sign after join the green part: "Gain +VAL% health" with value 15
  // gives "Gain ", a green "+15%", then " health". Only the first VAL is replaced.
  bool plus = valStart > 0 && text[valStart - 1] == '+';
  size_t after = valStart + 3;
  bool percent = after < text.size() && text[after] == '%';
  if (percent) ++after;
  b.AppendString(text.substr(0, plus ? valStart - 1 : valStart));
  b.AppendCode(TextEscape_Color, 80, 255, 80, 255);
  if (plus) b.Append("+");
  b.AppendString(std::to_string(value));
  if (percent) b.Append("%");
  b.AppendCode(TextEscape_ResetColor);
  b.AppendString(text.substr(after));
}

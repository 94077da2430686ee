/*
 * Turns a token's description into display text in two passes: templates are expanded first, then
 * the "or" between two options is swapped for a styled one. The option offsets are taken in the
 * finished text, and FirstOption and SecondOption cut by them, so text must not be edited
 * afterwards.
 */
#include "client/duel/card_text.h"

#include <cstring>

namespace {

// Comma, line break, bold "or", style reset, line break, in escaped form.
constexpr const char kOptionJoin[] = ",\\n\\83\\01or\\84\\n";
// A backslash followed by "n", as the escaped text spells it, not a real line break.
constexpr const char kOptionMarker[] = "\\nor\\n";

// A value not yet known reads as 0, so "key" prints "0" and "plural" adds its "s".
int32_t LookUp(const CardValues& values, const std::string& cardName, const std::string& name) {
  auto found = values.find(cardName + ":" + name);
  return found != values.end() ? found->second : 0;
}

void ExpandTemplate(const std::string& inside, const std::string& cardName,
                    const CardValues& values, std::string& out) {
  // Splits at the first colon; later ones belong to the value's name.
  size_t colon = inside.find(':');
  if (colon == std::string::npos) return;
  std::string kind = inside.substr(0, colon);
  int32_t v = LookUp(values, cardName, inside.substr(colon + 1));
  if (kind == "key") {
    out += std::to_string(v);
  } else if (kind == "plural") {
    if (v != 1) out += "s";
  } else if (kind == "turn_counter") {
    // 1 gives "this turn", 3 gives "for 3 turns".
    out += v == 1 ? "this turn" : "for " + std::to_string(v) + " turns";
  } else if (kind == "turn_counter_next") {
    out += v == 1 ? "next turn" : "for " + std::to_string(v) + " turns";
  }
}

}  // namespace

static_assert(sizeof(kOptionJoin) - 1 == 16);

CardText BuildCardText(const std::string& description, const std::string& cardName,
                       const CardValues& values) {
  CardText result;
  std::string& out = result.text;
  // Expanded values go straight to the output and are not scanned for templates again.
  size_t p = 0;
  while (p < description.size()) {
    size_t open = description.find('{', p);
    if (open == std::string::npos) {
      out.append(description, p, std::string::npos);
      break;
    }
    out.append(description, p, open - p);
    size_t close = description.find('}', open + 1);
    if (close == std::string::npos) break;
    ExpandTemplate(description.substr(open + 1, close - open - 1), cardName, values, out);
    p = close + 1;
  }

  size_t marker = out.find(kOptionMarker);
  if (marker == std::string::npos) return result;
  // Blanks and commas before the marker go, since the join brings its own comma. If "Deal 2"
  // remains, firstOptionEnd is 6 and secondOptionStart is 6 + 16 = 22.
  size_t end = marker;
  while (end > 0 && strchr(" \t\n\r,", out[end - 1]) != nullptr) --end;
  size_t start = marker + strlen(kOptionMarker);
  while (start < out.size() && strchr(" \t\n\r", out[start]) != nullptr) ++start;
  out = out.substr(0, end) + kOptionJoin + out.substr(start);
  result.firstOptionEnd = static_cast<int>(end);
  result.secondOptionStart = static_cast<int>(end + strlen(kOptionJoin));
  return result;
}

std::string CardText::FirstOption() const {
  if (firstOptionEnd < 0) return text;
  return text.substr(0, static_cast<size_t>(firstOptionEnd)) + ".";
}

std::string CardText::SecondOption() const {
  if (secondOptionStart < 0) return text;
  std::string second = text.substr(static_cast<size_t>(secondOptionStart));
  // Only a to z is raised; an option starting with a digit or an escape stays as it is.
  if (!second.empty() && second[0] >= 'a' && second[0] <= 'z')
    second[0] = static_cast<char>(second[0] - 'a' + 'A');
  return second;
}

CardCostLook ComputeCardCost(int cost, int baseCost) {
  if (cost == baseCost) return {{1.0f, 1.0f, 1.0f, 1.0f}, ""};
  Vector4 color =
      cost > baseCost ? Vector4{1.0f, 0.0f, 0.0f, 1.0f} : Vector4{0.0f, 1.0f, 0.0f, 1.0f};
  return {color, "(" + std::to_string(baseCost) + ")"};
}

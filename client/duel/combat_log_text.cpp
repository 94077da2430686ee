/*
 * Composes the combat log's wording. BuildFeedbackLine picks a sentence by kind and damage type
 * and feeds it piece by piece to a small builder, which adds each piece to a rich and a plain form
 * together, so the two cannot drift apart in wording. Colours are asked for by name through the
 * caller's lookup and become codes in the rich form only. The remaining functions compose turn and
 * action titles from the same name and colour helpers and keep no state.
 */
#include "client/duel/combat_log_text.h"

#include <algorithm>
#include <cmath>

namespace {

const char* PlayerColorChannel(int player) {
  if (player == 0) return "p1_color";
  if (player == 1) return "p2_color";
  return "neutral_color";
}

std::string_view NameOf(const FeedbackLineInput& line, int player) {
  // Guards the two-element array: an index such as -1 gives an empty name instead of a read
  // outside it.
  return player == 0 || player == 1 ? line.names[player] : std::string_view();
}

// A line being built in both forms at once.
struct Both {
  // Pieces are only ever appended, so the calls have to be made in reading order.
  LogLineText out;

  void Literal(const char* text) {
    out.rich.Append(text);
    out.plain += text;
  }
  void Name(std::string_view name) {
    AppendPlayerName(out.rich, name);
    out.plain += PlainPlayerName(name);
  }
  void Number(int value) {
    std::string text = std::to_string(value);
    out.rich.AppendString(text);
    out.plain += text;
  }
  // The codes around the number go to the rich form alone: for 12 it gets a colour code, "12" and
  // a reset, while the plain form gets just "12".
  void Colored(const Vector4& color, int value) {
    AppendColor(out.rich, color);
    Number(value);
    out.rich.AppendCode(TextEscape_ResetColor);
  }
  void Colored(const Vector4& color, const char* text) {
    AppendColor(out.rich, color);
    Literal(text);
    out.rich.AppendCode(TextEscape_ResetColor);
  }
  // Free text of the rules or the server: shown as it was written.
  void Text(std::string_view text) {
    out.rich.bytes.insert(out.rich.bytes.end(), text.begin(), text.end());
    out.plain.append(text);
  }
  // "name: " for a player, nothing for a neutral line; picks the colour.
  void Prefix(const FeedbackLineInput& line, int player) {
    out.colorChannel = PlayerColorChannel(player);
    // The colour channel is set before this test, so a neutral line gets its colour although it
    // has no prefix.
    if (player != 0 && player != 1) return;
    Name(NameOf(line, player));
    Literal(": ");
  }
};

}  // namespace

std::string PlainPlayerName(std::string_view name) {
  // Passing the name through the same call as the rich text makes both forms drop or keep the same
  // characters.
  TextAreaBuffer buffer;
  buffer.AppendPlainUntrusted(name.data(), name.size());
  std::string plain(buffer.bytes.begin(), buffer.bytes.end());
  // Each break becomes one blank, so a carriage return and line feed that reach this point leave
  // two.
  std::replace(plain.begin(), plain.end(), '\n', ' ');
  std::replace(plain.begin(), plain.end(), '\r', ' ');
  return plain;
}

void AppendPlayerName(TextAreaBuffer& text, std::string_view name) {
  text.AppendPlainUntrusted(name.data(), name.size());
}

void AppendColor(TextAreaBuffer& text, const Vector4& color) {
  auto byte = [](float v) {
    // Clamping comes first so that the result stays within 0 to 255. Rounding is to the nearest
    // step: 0.4 gives 102, and 0.5 gives 127.5 and so 128.
    return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
  };
  text.AppendCode(TextEscape_Color, byte(color.x), byte(color.y), byte(color.z), byte(color.w));
}

LogLineText BuildFeedbackLine(const FeedbackLineInput& line, const LogColorLookup& color) {
  using namespace log_feedback;
  Both b;
  switch (line.kind) {
    case kDamage: {
      // Two separate choices hang on the damage type: 1 and 6 take the weapon colour and all
      // others the magic one, while 1, 2 and 6 are told by the dealer. Type 2 is thus a dealer's
      // line in the magic colour.
      const Vector4 amountColor =
          color(line.damageType == 1 || line.damageType == 6 ? "weapon_damage_color"
                                                             : "magic_damage_color");
      // With type 1, amount 12, actor Ann and target Bob, the line reads "Ann: damage 12 to Bob."
      if (line.damageType == 1 || line.damageType == 2 || line.damageType == 6) {
        // Told from the dealer's side.
        b.Prefix(line, line.actor);
        b.Literal("damage ");
        b.Colored(amountColor, line.amount);
        b.Literal(" to ");
        // The flag decides, not a comparison of the indices, so `target` is not read for a self
        // hit.
        if (line.selfTarget) {
          b.Literal("self");
        } else {
          b.Name(NameOf(line, line.target));
        }
        // Types 3 to 5 name only the receiver. Type 3 with amount 5 on Bob reads "Bob: received 5
        // damage over time."; 4 and 5 end after "damage".
        b.Literal(".");
      } else if (line.damageType >= 3 && line.damageType <= 5) {
        // Told from the receiver's side.
        b.Prefix(line, line.target);
        b.Literal("received ");
        b.Colored(amountColor, line.amount);
        b.Literal(" damage");
        if (line.damageType == 3) b.Literal(" over time");
        b.Literal(".");
      } else {
        // An unlisted damage type yields a line with a colour channel but no text.
        b.out.colorChannel = PlayerColorChannel(line.actor);
      }
      break;
    }
    case kHeal:
      b.Prefix(line, line.actor);
      b.Literal("heal ");
      b.Colored(color("heal_color"), line.amount);
      // Healing oneself names nobody after the amount: "Ann: heal 7." as against "Ann: heal 7 on
      // Bob."
      if (!line.selfTarget) {
        b.Literal(" on ");
        b.Name(NameOf(line, line.target));
      }
      b.Literal(".");
      break;
    case kCriticalHit:
      b.Prefix(line, line.actor);
      b.Colored(color("crit_color"), "CRITICAL HIT! ");
      b.Text(line.text);
      break;
    case kBlocked:
    case kParried:
    case kEvaded:
      b.Prefix(line, line.actor);
      // The three kinds differ only in this word, and the amount after it is left uncoloured.
      b.Literal(line.kind == kBlocked   ? "BLOCKED "
                : line.kind == kParried ? "PARRIED "
                                        : "EVADED ");
      b.Number(line.amount);
      b.Literal(" damage.");
      break;
    case kText:
    case kWarning:
      b.Prefix(line, line.actor);
      b.Text(line.text);
      break;
    default:
      // An unknown kind gives empty texts and still sets the colour, so the caller always receives
      // a usable result.
      b.out.colorChannel = PlayerColorChannel(line.actor);
      break;
  }
  // The explicit move is needed because `out` is a member of a local, not a local itself, and
  // would otherwise be copied.
  return std::move(b.out);
}

TextAreaBuffer TurnTitle(int turn, std::string_view name) {
  TextAreaBuffer title;
  // Only the fixed start and the number go through AppendString; the name is added by the helper
  // for player names.
  title.AppendString("TURN " + std::to_string(turn) + " - ");
  AppendPlayerName(title, name);
  return title;
}

std::string TurnStartLine(int turn, std::string_view name) {
  return "START TURN " + std::to_string(turn) + " - " + PlainPlayerName(name);
}

std::string TurnEndLine(int turn, std::string_view name) {
  return "TURN " + std::to_string(turn) + " ENDED - " + PlainPlayerName(name) + ".";
}

TextAreaBuffer ActionTitle(std::string_view prefix, std::string_view name,
                           const Vector4& nameColor) {
  TextAreaBuffer title;
  title.AppendString(std::string(prefix));
  // The prefix stays in the text area's own colour. The reset after the name keeps its colour from
  // running into text appended later.
  AppendColor(title, nameColor);
  title.AppendString(std::string(name));
  title.AppendCode(TextEscape_ResetColor);
  return title;
}

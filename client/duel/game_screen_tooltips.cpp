// The duel screen's tooltips, the combat log's interaction and the enlarged
// view of a spent token.
//
// The board's entities post "show_..._tooltip" while they are held and
// "hide_..._tooltip" when let go; every tooltip fills the one popup of the
// tooltip layer, so a new one replaces the last. Senders carry the player
// area's digit at character 8 (the description's naming, which is trusted:
// a digit out of range stops the program). Player names come from the peers
// and enter the rich text only as plain characters.
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/app/item_frame.h"
#include "client/duel/card_visual.h"
#include "client/duel/combat_log_text.h"
#include "client/duel/effect_icon.h"
#include "client/duel/effect_text.h"
#include "client/duel/card_text.h"
#include "client/duel/game_screen.h"
#include "client/sessions/game_session.h"
#include "engine/entity/entity.h"
#include "engine/entity/ui/scroll_view.h"
#include "engine/platform/log.h"
#include "engine/platform/system.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "engine/render/text_markup.h"
#include "game/card.h"
#include "game/cosmetics.h"
#include "game/deck.h"
#include "game/item.h"

namespace {

// Entity messages enter through ProcessTooltipMessage, which hides the shared popup or passes the
// sender's name to a show method. That method works out from the name which player, entity or log
// entry is meant, builds rich text in a TextAreaBuffer, and gives the popup its text, then its
// size, then an anchor point; item, effect and perk tooltips are left to their own frames and
// icons. Spent tokens bypass the popup and use the one enlarged token instance, which is shown on
// press and hidden on release. The helpers in the unnamed namespace parse names, choose sizes by
// device and write the markup.
constexpr size_t kPlayerDigit = 8;
// "spent_token_" is 12 characters: the pile slot's digit follows.
constexpr size_t kSpentTokenDigit = 12;
constexpr char kLogPrefix[] = "log_root.";
constexpr char kLogActionPrefix[] = "combat_log_action_";
constexpr char kLogFeedbackPrefix[] = "combat_log_effect_feedback_";

// The names of the player values in their order, as the rules name them;
// a tooltip's "[stat name]" token is replaced by the value of that name.
constexpr const char* kPlayerValueNames[] = {
    "health",          "actionPoints",    "specialState",    "shieldActive",
    "healthMax",       "actionPointsMax", "actionPointsCap", "mainhandDmgBonus",
    "offhandDmgBonus", "magicDmgBonus",   "dotBonus",        "defenseBonus",
    "criticalBonus",   "parryBonus",      "evadeChance",     "focusedMindChance",
    "parryActive",     "retaliateChance"};
// This catches a missing or extra name but not a wrong order: SubstituteStat uses a name's
// position here as the index into the values, so the two orders have to be kept in step by hand.
static_assert(sizeof(kPlayerValueNames) / sizeof(kPlayerValueNames[0]) == kNumPlayerValues);

bool Is(const char* name, const char* expected) { return strcmp(name, expected) == 0; }

bool StartsWith(const char* text, const char* prefix) {
  return strncmp(text, prefix, strlen(prefix)) == 0;
}

int PlayerDigit(const char* sender) {
  // A name of eight characters or fewer has no digit to read and gives -1, which fails the check
  // below just as a digit above 1 does.
  const int playerIdx = strlen(sender) > kPlayerDigit ? sender[kPlayerDigit] - '0' : -1;
  if (!((playerIdx == 0) || (playerIdx == 1))) {
    PFailedCheck("(playerIdx == 0) || (playerIdx == 1)", __FILE__, __LINE__);
  }
  return playerIdx;
}

// The number that makes up all of `text`, or -1.
int WholeNumber(const char* text) {
  // strtol would accept leading spaces and a sign; requiring a digit first rules out both, and the
  // empty text as well.
  if (*text < '0' || *text > '9') return -1;
  char* end = nullptr;
  const long value = strtol(text, &end, 10);
  // The end test refuses trailing characters: "12" gives 12, "12a" gives -1.
  return *end == '\0' && value <= 0x7fffffff ? static_cast<int>(value) : -1;
}

// The index after `prefix` in an entity's name, or -1 when it does not fit.
int IndexAfter(const Entity* entity, const char* prefix) {
  const std::string& name = entity->GetName();
  // With the prefix "combat_log_action_", the name "combat_log_action_7" gives 7, while a name
  // that has the prefix but no plain number after it gives -1.
  if (name.compare(0, strlen(prefix), prefix) != 0) return -1;
  return WholeNumber(name.c_str() + strlen(prefix));
}

// Sizes of the tooltips: the first value on pc and tablet, the second on a
// phone.
int Sized(int pc, int phone) { return PGetDeviceType() == 2 ? phone : pc; }

void Bold(TextAreaBuffer& text) { text.AppendCode(TextEscape_Style, 1); }
void BoldOff(TextAreaBuffer& text) { text.AppendCode(TextEscape_ResetStyle); }
void Colour(TextAreaBuffer& text, int r, int g, int b, int a) {
  text.AppendCode(TextEscape_Color, r, g, b, a);
}
void ColourOff(TextAreaBuffer& text) { text.AppendCode(TextEscape_ResetColor); }
void Size(TextAreaBuffer& text, int size) { text.AppendCode(TextEscape_Size, size); }
void Pen(TextAreaBuffer& text, int dx, int dy) { text.AppendCode(TextEscape_MovePen, dx, dy); }
void Number(TextAreaBuffer& text, int value) { text.AppendString(std::to_string(value)); }
void Colour(TextAreaBuffer& text, const std::array<float, 3>& rgb) {
  AppendColor(text, {rgb[0], rgb[1], rgb[2], 1.0f});
}

// A point of an entity in window pixels: its origin, or the centre of its
// sprite.
Vector2 WindowPoint(Entity* entity, bool centre) {
  Vector3 local{0.0f, 0.0f, 0.0f};
  // An entity that is not a sprite has no size to halve, so its origin is used even when the
  // centre was asked for.
  if (auto* sprite = dynamic_cast<Sprite*>(entity); sprite && centre) {
    local = {sprite->GetSize().x * 0.5f, sprite->GetSize().y * 0.5f, 0.0f};
  }
  // The point is local until here; the world matrix brings in the placement of the entity's
  // parents.
  const Vector3 point = entity->GetWorldMatrix(true).TransformPoint(local);
  return {point.x, point.y};
}

Vector2 Flat(const Vector3& point) { return {point.x, point.y}; }

// The number an item frame's badge shows (its damage or defense after the
// rules' changes), or `base` when it shows none.
int FrameShownValue(ItemFrame* frame, int base) {
  TextArea* label = frame ? frame->GetValueLabel() : nullptr;
  if (!label) return base;
  const std::string text = label->GetText();
  char* end = nullptr;
  const long value = strtol(text.c_str(), &end, 10);
  // If strtol read no digits, end still points at the start, so an empty or purely textual label
  // falls back to base. Characters after the number are ignored.
  return end != text.c_str() ? static_cast<int>(value) : base;
}

// `description` with its first "[stat name]" token replaced by the area's
// value of that name; a name that is no player value leaves it as written.
std::string SubstituteStat(const std::string& description,
                           const std::array<int16_t, kNumPlayerValues>& values) {
  const size_t start = description.find("[stat ");
  if (start == std::string::npos) return description;
  // Six is the length of "[stat " with its space. If evadeChance is 25, "[stat evadeChance]% to
  // evade" becomes "25% to evade". The name must match exactly, including case, and the text after
  // the first token is copied unread, so a second token stays as written.
  const size_t nameStart = start + 6;
  const size_t end = description.find(']', nameStart);
  if (end == std::string::npos) return description;
  const std::string name = description.substr(nameStart, end - nameStart);
  for (int i = 0; i < kNumPlayerValues; ++i) {
    if (name == kPlayerValueNames[i]) {
      return description.substr(0, start) + std::to_string(values[i]) + description.substr(end + 1);
    }
  }
  return description;
}

// A bonus line's value: bold, with a plus before a positive one.
void AppendBonus(TextAreaBuffer& text, int value) {
  Bold(text);
  // A negative number brings its own minus sign, so only the plus has to be added.
  if (value > 0) text.Append("+");
  Number(text, value);
  BoldOff(text);
}

}  // namespace

// ---- Dispatch ------------------------------------------------------------------------

bool GameScreen::ProcessTooltipMessage(const char* name, const char* args, const char* sender) {
  // The result tells whether the message was one of those handled here, not whether something was
  // shown: a show method may return early and the message still counts as handled.
  switch (FindHandledMessage(name)) {
    case Msg_HideAvatarTooltip:
    case Msg_HideSpecialStateTooltip:
    case Msg_HideDeckTooltip:
    case Msg_HideItemTooltip:
    case Msg_HideEffectTooltip:
    case Msg_HideShieldTooltip:
    case Msg_HidePerkTooltip:
    case Msg_HideEffectFeedbackTooltip: {
      m_tooltipPopup.Hide();
      return true;
    }
    case Msg_ShowAvatarTooltip: {
      ShowAvatarTooltip(sender);
      return true;
    }
    case Msg_ShowSpecialStateTooltip: {
      ShowSpecialStateTooltip(sender);
      return true;
    }
    case Msg_ShowDeckTooltip: {
      ShowDeckTooltip(sender);
      return true;
    }
    case Msg_ShowItemTooltip: {
      ShowItemTooltip(sender);
      return true;
    }
    case Msg_ShowEffectTooltip: {
      ShowEffectTooltip(sender);
      return true;
    }
    case Msg_ShowShieldTooltip: {
      ShowShieldTooltip(sender);
      return true;
    }
    case Msg_ShowEffectFeedbackTooltip: {
      ShowEffectFeedbackTooltip(sender);
      return true;
    }
    case Msg_ShowPerkTooltip: {
      ShowPerkTooltip(sender);
      return true;
    }
    case Msg_ShowLog: {
      // The layer is switched on before ShowLog runs.
      SetLayerOn(SceneLayer_CombatLog, true);
      ShowLog();
      return true;
    }
    case Msg_CloseLog: {
      SetLayerOn(SceneLayer_CombatLog, false);
      return true;
    }
    case Msg_LogScroll: {
      // The scroll position arrives as text and replaces the vertical offset alone. atoi turns
      // text without a number into 0, which is the start of the log.
      m_logScroll->SetOffset({m_logScroll->GetOffset().x, static_cast<float>(atoi(args))});
      return true;
    }
    case Msg_LogActionClicked: {
      SelectLogAction(sender);
      return true;
    }
    case Msg_LogCopyAction: {
      // A negative index means that no action is selected. The action and turn copies need a
      // selection to know what to copy, whereas copying the whole log works without one.
      if (m_logSelectedAction >= 0) CopyLogAction();
      return true;
    }
    case Msg_LogCopyTurn: {
      if (m_logSelectedAction >= 0) CopyLogTurn();
      return true;
    }
    case Msg_LogCopyAll: {
      CopyLogAll();
      return true;
    }
    case Msg_SpentTokenPressed: {
      ShowSpentToken(sender);
      return true;
    }
    case Msg_SpentTokenReleased: {
      // This is the counterpart of the "played_token_show" state entered by ShowPlayedToken.
      m_playedTokenInstance->EnterState("played_token_hide", true);
      return true;
    }
    default:
      return false;
  }
}

// ---- Tooltips -------------------------------------------------------------------------

void GameScreen::AppendStatValue(TextAreaBuffer& text, int shown, int base, const char* suffix) {
  Bold(text);
  // A changed value is followed by its base in brackets, and the suffix goes after both. With "%"
  // as suffix, 15 over a base of 10 gives a green "15% (10%)", 5 gives a red "5% (10%)", and an
  // unchanged 10 gives plain "10%".
  if (shown != base) {
    if (shown > base) {
      Colour(text, 0, 255, 0, 255);
    } else {
      Colour(text, 255, 0, 0, 255);
    }
    Number(text, shown);
    text.Append(suffix);
    ColourOff(text);
    text.Append(" (");
    Number(text, base);
    text.Append(suffix);
    text.Append(")");
  } else {
    Number(text, shown);
    text.Append(suffix);
  }
  BoldOff(text);
}

void GameScreen::ShowAvatarTooltip(const char* sender) {
  // The values are shown during the play phase alone; in any other phase the message is taken but
  // opens nothing.
  if (m_gamePhase != GamePhase_Play) return;
  const int p = PlayerDigit(sender);
  PlayerArea& area = m_players[p];
  if (!area.deck) return;
  const GamePlayerInfo& info = m_session->playerInfo(ToSessionPlayer(p));
  const auto& values = area.values;

  TextAreaBuffer text;
  Bold(text);
  Colour(text, 255, 224, 0, 255);
  Size(text, Sized(38, 64));
  AppendPlayerName(text, info.name);
  BoldOff(text);
  Size(text, Sized(24, 40));
  text.Append("\n");
  // A rating of 0 leaves out the whole line.
  if (info.rating != 0) {
    Colour(text, 255, 168, 0, 255);
    text.Append("Rating: ");
    text.AppendString(std::to_string(info.rating));
    text.Append("\n");
  }
  // This ends the name's colour too: it was left on above, and without a rating line nothing else
  // has replaced it.
  ColourOff(text);
  Pen(text, 0, 20);

  if (values[PlayerValue_SpecialState] != 0) {
    Colour(text, area.deck->classTitleColor);
    Bold(text);
    text.AppendString(area.deck->stateName);
    text.Append(": ");
    BoldOff(text);
    ColourOff(text);
    // The description can name one player value, which is filled in from the current values each
    // time the tooltip opens.
    text.AppendString(SubstituteStat(area.deck->tooltipStateDescription, values));
    text.Append("\n");
    Pen(text, 0, 16);
  }

  const Item* main = area.items[0];
  const Item* off = area.items[1];
  // Slot 1 can hold a second weapon or a shield. This flag splits the damage and critical lines
  // into main-hand and off-hand parts, while a shield gets its own defense line further down.
  const bool offWeapon = off && off->type == ItemType_WeaponOffhand;
  if (main) {
    text.Append("Weapon Damage: ");
    // The current damage is read back from the frame's badge and compared with the item's own
    // damage, so the tooltip agrees with the number on the board. Without a badge both are equal
    // and no base is added in brackets.
    AppendStatValue(text, FrameShownValue(area.blazon.GetItem(0), main->damage), main->damage, "");
    if (offWeapon) {
      text.Append(" main-hand, ");
      AppendStatValue(text, FrameShownValue(area.blazon.GetItem(1), off->damage), off->damage, "");
      text.Append(" off-hand");
    }
    text.Append("\n");
    text.Append("Critical Hit Chance: ");
    // Critical chance has no badge to read, so it is the item's chance plus the player's bonus.
    // The same bonus is added for each hand: with a bonus of 5, items of 10 and 20 show 15% and
    // 25%.
    AppendStatValue(text, main->critChance + values[PlayerValue_CriticalBonus], main->critChance,
                    "%");
    if (offWeapon) {
      text.Append(" main-hand, ");
      AppendStatValue(text, off->critChance + values[PlayerValue_CriticalBonus], off->critChance,
                      "%");
      text.Append(" off-hand");
    }
    text.Append("\n");
    // Parry chance is listed for a two-handed main weapon and no other type.
    if (main->type == ItemType_Weapon2h) {
      text.Append("Parry Chance: ");
      AppendStatValue(text, main->parryChance + values[PlayerValue_ParryBonus], main->parryChance,
                      "%");
      text.Append("\n");
    }
  }
  // This stands outside the main-hand block, so a shield's defense is listed even when slot 0 is
  // empty.
  if (off && off->type == ItemType_Shield) {
    text.Append("Defense: ");
    AppendStatValue(text, FrameShownValue(area.blazon.GetItem(1), off->defense), off->defense, "");
    text.Append("\n");
  }
  text.Append("\n");
  text.Append("Health: ");
  Bold(text);
  Number(text, values[PlayerValue_Health]);
  BoldOff(text);
  text.Append(" / ");
  Bold(text);
  Number(text, values[PlayerValue_HealthMax]);
  BoldOff(text);
  text.Append("\n");
  text.Append("Max Action Points: ");
  // The current cap is measured against the deck's own, so a change during the duel shows in
  // colour.
  AppendStatValue(text, values[PlayerValue_ActionPointsCap], area.deck->actionPointsCap, "");
  text.Append("\n");
  // Bonuses have no base to compare with; a zero one is left out rather than shown as 0.
  if (values[PlayerValue_MagicDmgBonus] != 0) {
    text.Append("Magic Damage: ");
    AppendBonus(text, values[PlayerValue_MagicDmgBonus]);
    text.Append("\n");
  }
  if (values[PlayerValue_DotBonus] != 0) {
    text.Append("Damage Over Time: ");
    AppendBonus(text, values[PlayerValue_DotBonus]);
    text.Append("\n");
  }
  // Three heroes have a chance of their own, and the deck's id decides which line is added; the
  // deck also supplies the base value. Other heroes get no extra line.
  const std::string& hero = area.deck->id;
  if (hero == "assassin") {
    text.Append("Evade Chance: ");
    AppendStatValue(text, values[PlayerValue_EvadeChance], area.deck->evadeChance, "%");
    text.Append("\n");
  } else if (hero == "witch") {
    text.Append("Steal Token Chance: ");
    AppendStatValue(text, values[PlayerValue_FocusedMindChance], area.deck->focusedMindChance, "%");
    text.Append("\n");
  } else if (hero == "pirate") {
    text.Append("Retaliate Chance: ");
    AppendStatValue(text, values[PlayerValue_RetaliateChance], area.deck->retaliateChance, "%");
    text.Append("\n");
  }
  text.Append("\n");

  m_tooltipPopup.SetRichText(text);
  m_tooltipPopup.SetTextFont(nullptr, 0, Sized(22, 38));
  m_tooltipPopup.SetSize(Sized(600, 990), Sized(200, 330), true);
  m_tooltipPopup.ShowTooltip(Flat(area.blazon.GetPortraitWorldPos()), 0.0f, {0.0f, 0.0f});
}

void GameScreen::ShowSpecialStateTooltip(const char* sender) {
  if (m_gamePhase != GamePhase_Play) return;
  PlayerArea& area = m_players[PlayerDigit(sender)];
  const Deck* deck = area.deck;
  // A missing deck fails a check here, whereas the avatar tooltip quietly returns: the name,
  // colour and description below are read from it unconditionally.
  PCHECK(deck);
  TextAreaBuffer text;
  Size(text, Sized(32, 48));
  Bold(text);
  Colour(text, deck->keywordColor);
  text.AppendString(deck->stateName);
  BoldOff(text);
  ColourOff(text);
  text.Append(" (");
  // The wording is the only part that depends on the state; the description follows either way, so
  // it can be read before the state has been reached.
  if (area.values[PlayerValue_SpecialState] != 0) {
    Bold(text);
    text.Append("active");
    BoldOff(text);
  } else {
    text.Append("inactive");
  }
  text.Append(")\n");
  Size(text, Sized(24, 36));
  Pen(text, 0, 10);
  text.AppendString(deck->stateDescription);
  text.Append("\n");
  m_tooltipPopup.SetRichText(text);
  m_tooltipPopup.SetSize(Sized(550, 825), Sized(100, 150), true);
  m_tooltipPopup.ShowTooltip(Flat(area.blazon.GetSpecialStateWorldPos()), 0.0f, {50.0f, 50.0f});
}

void GameScreen::ShowDeckTooltip(const char* sender) {
  PlayerArea& area = m_players[PlayerDigit(sender)];
  Entity* entity = LayerRoot(SceneLayer_Board)->FindChild(sender);
  // The popup is anchored to the sender's own entity, so without it there is nowhere to place the
  // tooltip.
  if (!entity) return;
  TextAreaBuffer text;
  text.AppendCode(TextEscape_HorizAlign, 1);
  Colour(text, 0, 255, 0, 255);
  Bold(text);
  Size(text, Sized(32, 48));
  text.Append("Tokens");
  ColourOff(text);
  BoldOff(text);
  Size(text, Sized(24, 36));
  text.Append("\n\n");
  // Cards in hand are taken off the total: 30 tokens with 5 in hand read as 25 remaining.
  Number(text, area.tokenTotal - area.numCardsInHand);
  text.Append(" tokens remaining.");
  m_tooltipPopup.SetRichText(text);
  m_tooltipPopup.SetSize(Sized(300, 450), Sized(100, 150), true);
  m_tooltipPopup.ShowTooltip(WindowPoint(entity, false), 0.0f, {50.0f, 50.0f});
}

void GameScreen::ShowItemTooltip(const char* sender) {
  if (m_gamePhase != GamePhase_Play) return;
  // A tutorial hint that waits to be read stays on top: the mouse resting
  // on the item just used would otherwise open its tooltip over the hint.
  if (IsLayerOn(SceneLayer_Tutorial) && m_tutorialPopup.m_nextBtn->IsVisible()) return;
  // Item frames exist on the board and in the combat log, and a name is looked up in one tree
  // alone. The "log_root." prefix of the sender tells which tree to search.
  Entity* root =
      LayerRoot(StartsWith(sender, kLogPrefix) ? SceneLayer_CombatLog : SceneLayer_Board);
  Entity* senderEntity = root->FindChild(sender);
  PCHECK(senderEntity);
  // The sender is a child of the frame, so the frame is its parent; a parent of another type shows
  // nothing.
  if (auto* frame = dynamic_cast<ItemFrame*>(senderEntity->GetParent())) {
    frame->ShowTooltip(m_tooltipPopup, 0.0f);
  }
}

void GameScreen::ShowEffectTooltip(const char* sender) {
  auto* icon = dynamic_cast<EffectIcon*>(LayerRoot(SceneLayer_Board)->FindChild(sender));
  if (!icon) return;
  // A token's effect text may name the values the rules sent, as its text
  // in the hand does: the icon knows no duel, so they are filled in here
  // from the values of the side whose deck holds the token.
  const Action* action = icon->GetAction();
  // A description is built here for token effects only. For other actions the text stays empty,
  // which sends them down the plain path below.
  const std::string text =
      action && action->GetActionType() == ActionType_Card
          ? icon->BuildEffectDescription(icon->GetValue())
          : std::string();
  // A brace marks a value still to be filled in. Without one the icon's own tooltip is already
  // complete.
  if (text.find('{') == std::string::npos) {
    icon->ShowTooltip(m_tooltipPopup, 0.0f);
    return;
  }
  // The cast relies on the tests above: a brace can only be found in a text built when the action
  // is of type card.
  const Card& card = *static_cast<const Card*>(action);
  static const CardValues kNoValues;
  const CardValues* values = &kNoValues;
  for (const PlayerArea& area : m_players) {
    // Decks are compared by pointer, and the second condition keeps the first match should both
    // areas share one deck. If neither owns the card, the empty values remain in use.
    if (area.deck == card.deck && values == &kNoValues) values = &area.namedValues;
  }
  TextAreaBuffer filled;
  BuildEffectTooltip(filled, card, BuildCardText(text, card.name, *values).text,
                     EffectDurationText(icon->GetDuration()));
  icon->ShowTooltip(m_tooltipPopup, 0.0f, &filled);
}

void GameScreen::ShowShieldTooltip(const char* sender) {
  PlayerArea& area = m_players[PlayerDigit(sender)];
  // An item in slot 1 takes precedence over the main weapon. The sentence further down tests the
  // same slot, so a change to this choice has to be made in both places.
  const Item* item = area.items[1] ? area.items[1] : area.items[0];
  // The indicator icon is needed as well as the item, since its centre is the popup's anchor.
  if (!item || !area.shieldIndicatorIcon) return;
  TextAreaBuffer text;
  Colour(text, 0, 255, 0, 255);
  Size(text, Sized(32, 58));
  Bold(text);
  text.AppendString(item->name);
  text.Append("\n");
  BoldOff(text);
  ColourOff(text);
  Size(text, Sized(26, 40));
  text.Append(area.items[1] ? "Shield is active." : "Parry is active.");
  text.Append("\n");
  m_tooltipPopup.SetRichText(text);
  m_tooltipPopup.SetSize(Sized(450, 675), Sized(90, 150), true);
  m_tooltipPopup.ShowTooltip(WindowPoint(area.shieldIndicatorIcon, true), 0.0f, {65.0f, 65.0f});
}

void GameScreen::ShowEffectFeedbackTooltip(const char* sender) {
  Entity* icon = LayerRoot(SceneLayer_CombatLog)->FindChild(sender);
  // The number is in the name of the entity two levels above the icon, so both parents must exist
  // before it is read.
  if (!(icon && icon->GetParent() && icon->GetParent()->GetParent())) {
    PFailedCheck("icon && icon->m_parent && icon->m_parent->m_parent", __FILE__, __LINE__);
  }
  const int index = IndexAfter(icon->GetParent()->GetParent(), kLogFeedbackPrefix);
  // The index is -1 when the name does not fit, so this check covers a wrong name as well as an
  // entry that is not in the list.
  PCHECK(index >= 0 && index < static_cast<int>(m_logFeedbackEntries.size()));
  const LogEffectFeedbackEntry& entry = m_logFeedbackEntries[index];
  // An entry without a source name has no title to show and opens no tooltip.
  if (entry.sourceName.empty()) return;
  TextAreaBuffer text;
  Colour(text, 255, 168, 0, 255);
  Size(text, Sized(32, 58));
  Bold(text);
  // With no description to follow, the title is moved by 20 to sit differently in the popup's
  // minimum height.
  if (entry.description.empty()) Pen(text, 0, 20);
  text.AppendString(entry.sourceName);
  text.Append("\n");
  BoldOff(text);
  ColourOff(text);
  Size(text, Sized(26, 40));
  if (!entry.description.empty()) {
    text.AppendString(entry.description);
    text.Append("\n");
  }
  m_tooltipPopup.SetRichText(text);
  m_tooltipPopup.SetSize(Sized(450, 675), Sized(70, 120), true);
  const float offset = static_cast<float>(Sized(50, 70));
  m_tooltipPopup.ShowTooltip(WindowPoint(icon, true), 0.0f, {offset, offset});
}

void GameScreen::ShowPerkTooltip(const char* sender) {
  const char* dot = strrchr(sender, '.');
  // The player is read from the last part of the dotted name, not from character 8. A last part of
  // "p1_extra_perk_icon" gives player 1 and leaves "_extra_perk_icon" to select the icon; a sender
  // without a dot is used whole.
  const char* last = dot ? dot + 1 : sender;
  // The order of the tests keeps the reads inside the string: an empty part stops at the first,
  // and a lone "p" stops when its terminator fails the digit test. A name of another form is
  // ignored, but a digit from 2 to 9 fails the check below.
  if (last[0] != 'p' || last[1] < '0' || last[1] > '9') return;
  const int p = last[1] - '0';
  if (!((p == 0) || (p == 1))) {
    PFailedCheck("(playerIdx == 0) || (playerIdx == 1)", __FILE__, __LINE__);
  }
  PlayerArea& area = m_players[p];
  const std::string heroId = area.deck ? area.deck->id : std::string();
  if (Is(last + 2, "_perk_icon")) {
    area.perkIcon.ShowTooltip(m_tooltipPopup, heroId, 0.0f);
  } else if (Is(last + 2, "_extra_perk_icon")) {
    area.extraPerkIcon.ShowTooltip(m_tooltipPopup, heroId, 0.0f);
  }
}

// ---- The enlarged spent token ---------------------------------------------------------

void GameScreen::ShowSpentToken(const char* sender) {
  const SpentToken* token = nullptr;
  // The prefix later picks the position channel, so a token enlarged from the table and one from
  // the log can appear in different places.
  const char* prefix = "table";
  if (StartsWith(sender, kLogPrefix)) {
    Entity* senderEntity = LayerRoot(SceneLayer_CombatLog)->FindChild(sender);
    PCHECK(senderEntity);
    // In the log the pressed entity is two levels below its action box, and the number in the
    // box's name is the index into the action entries.
    Entity* box = senderEntity->GetParent() ? senderEntity->GetParent()->GetParent() : nullptr;
    const int index = box ? IndexAfter(box, kLogActionPrefix) : -1;
    PCHECK(index >= 0 && index < static_cast<int>(m_logActionEntries.size()));
    const SpentToken* spentToken = &m_logActionEntries[index].token;
    // An action box can exist without a token of its own; a press must come from one that has it.
    PCHECK(spentToken->root);
    token = spentToken;
    prefix = "log";
  } else {
    // One character is read as the slot, so "spent_token_3" gives 3. A name too short to hold it
    // gives -1 and fails the check.
    const int spentTokenIdx =
        strlen(sender) > kSpentTokenDigit ? sender[kSpentTokenDigit] - '0' : -1;
    PCHECK((spentTokenIdx >= 0) && (spentTokenIdx < NUM_SPENT_TOKENS));
    token = &m_spentTokens[spentTokenIdx];
  }
  // The same instance is reused for each enlarged token, so a rotation left on it is cleared
  // first.
  m_playedTokenInstance->SetRotation2D(0.0f);
  Entity* anchor = LayerRoot(SceneLayer_Tooltips)->FindChild("spent_token_anchor");
  PCHECK(anchor);
  const std::string channelName = std::string(prefix) + "_p1";
  AnimationChannel channel = anchor->FindChannel(channelName.c_str());
  // The anchor's own position is the fallback. A channel named "table_p1" or "log_p1" replaces it,
  // but only if it holds a Vector2, because its value is an untyped pointer.
  Vector2 at{anchor->GetPosition().x, anchor->GetPosition().y};
  if (channel.IsValid() && channel.type == ChannelType_Vector2) {
    at = *static_cast<const Vector2*>(channel.value);
  }
  m_playedTokenInstance->SetPosition({at.x, at.y, m_playedTokenInstance->GetPosition().z});
  ShowPlayedToken(*token);
}

void GameScreen::ShowPlayedToken(const SpentToken& token) {
  // A slot of the pile that never held a token has nothing to show.
  if (!token.card) return;
  CardVisual* instance = m_playedTokenInstance;
  static const CardValues kNoValues;
  // The named values come from the player who played the token, not from the viewer; if no area
  // fits that player, the text is built with empty values.
  const PlayerArea* area = AreaOf(token.player);
  const CardValues& values = area ? area->namedValues : kNoValues;
  instance->SetCard(token.card, token.atlas, 2, token.playValue1, nullptr, values,
                    token.cosmetic ? token.cosmetic->id : std::string());
  // For a card with options, a second play value of 0 shows option 0 and any other value option 1.
  if (token.card->hasOption) instance->ShowOption(token.playValue2 == 0 ? 0 : 1);
  instance->ShowPlayableIndicator(false);
  // The card, its option and the indicator are set before the instance becomes visible, so the
  // previous token is not seen when the show state starts.
  instance->SetVisible(true);
  instance->EnterState("played_token_show", true);
}

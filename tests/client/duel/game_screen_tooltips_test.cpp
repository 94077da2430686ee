// The duel screen's tooltips, the combat log's selection and copy, and the
// enlarged spent token, driven by the events the description's entities post.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "client/app/item_frame.h"
#include "client/duel/card_visual.h"
#include "client/duel/effect_icon.h"
#include "client/duel/game_screen.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/input_process.h"
#include "engine/entity/ui/button.h"
#include "engine/platform/window.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "game/card.h"
#include "game/deck.h"
#include "game/item.h"
#include "tests/client/duel/hand_log_fixture.h"
#include "tests/engine/support/lua_test_helpers.h"

namespace duel_test {
namespace {

using Desc = GameScreen::LogEntryDesc;

void RecordClipboard(const char* text, void* user) {
  static_cast<std::vector<std::string>*>(user)->push_back(text);
}

class TooltipsTest : public HandLogTest {
 protected:
  void SetUp() override {
    HandLogTest::SetUp();
    PSetClipboardRecorder(RecordClipboard, &m_clipboard);
  }
  void TearDown() override {
    PSetClipboardRecorder(nullptr, nullptr);
    HandLogTest::TearDown();
  }

  const Card* CardOf(int p, int index) { return &Area(p).deck->cards[index]; }
  void PlayToken(int p, int index, int option = 0) {
    Screen()->SetActivePlayer(p);
    Screen()->AddSpentToken(p, CardOf(p, index), Area(p).cardsAtlas, "", 2, option);
  }
  // The sender of a log action box, as its tap posts it.
  std::string BoxSender(int action) {
    return Screen()->GetLogActionEntries()[action].selBorder->GetParent()->GetFullName();
  }
  bool BorderShown(int action) {
    return Screen()->GetLogActionEntries()[action].selBorder->IsVisible();
  }
  Vector4 CopyButtonColor(const char* name) {
    auto* button = dynamic_cast<Button*>(Screen()->FindEntity(name));
    Vector4 normal, pressed;
    if (button) button->GetTextColors(&normal, &pressed);
    return normal;
  }
  bool TooltipShown() { return Screen()->GetTooltipPopup().IsVisible(); }
  std::string TooltipText() { return Screen()->GetTooltipPopup().GetPlainText(); }
  void HideTooltip() { Post("hide_avatar_tooltip"); }

  // Alba (crusader) with a blade and a buckler, Brand (berserker) with a
  // sword only.
  void OpenArmed() {
    m_session = MakeSession("crusader", "berserker", 1);
    m_session->m_players[0].items[0] = "rusted_blade";
    m_session->m_players[0].items[1] = "pine_buckler";
    m_session->m_players[1].items[0] = "steel_sword";
    ASSERT_TRUE(StartDuel(m_session)) << m_log.Added();
  }

  // Turn 1 of the local player with two tokens and a line after them, turn 2
  // of the other with none.
  void TwoTurns() {
    StartTurn(0, 1);
    PlayToken(0, 0);
    PlayToken(0, 1);
    EndTurn(0);
    StartTurn(1, 2);
    Line(1, "Nothing happens");
    EndTurn(1);
  }

  std::vector<std::string> m_clipboard;
};

void ExpectGrey(const Vector4& color, bool grey) {
  EXPECT_FLOAT_EQ(color.x, grey ? 0.6f : 1.0f);
  EXPECT_FLOAT_EQ(color.y, grey ? 0.6f : 0.66f);
  EXPECT_FLOAT_EQ(color.z, grey ? 0.6f : 0.0f);
}

TEST_F(TooltipsTest, SelectingTheSelectedEntryDeselectsItAndGreysBothCopyButtons) {
  OpenDuel();
  TwoTurns();
  ExpectGrey(CopyButtonColor("log_root.copy_action_btn"), true);

  Post("log_action_clicked", BoxSender(1).c_str());
  EXPECT_EQ(Screen()->GetLogSelectedAction(), 1);
  EXPECT_TRUE(BorderShown(1));
  ExpectGrey(CopyButtonColor("log_root.copy_action_btn"), false);
  ExpectGrey(CopyButtonColor("log_root.copy_turn_btn"), false);

  // Another entry moves the selection.
  Post("log_action_clicked", BoxSender(0).c_str());
  EXPECT_EQ(Screen()->GetLogSelectedAction(), 0);
  EXPECT_TRUE(BorderShown(0));
  EXPECT_FALSE(BorderShown(1));

  Post("log_action_clicked", BoxSender(0).c_str());
  EXPECT_EQ(Screen()->GetLogSelectedAction(), -1);
  EXPECT_FALSE(BorderShown(0));
  ExpectGrey(CopyButtonColor("log_root.copy_action_btn"), true);
  ExpectGrey(CopyButtonColor("log_root.copy_turn_btn"), true);
}

TEST_F(TooltipsTest, SendersThatNameNoEntryChangeNothing) {
  OpenDuel();
  TwoTurns();
  Post("log_action_clicked", BoxSender(1).c_str());
  for (const char* sender :
       {"nounderscore", "log_root.combat_log_action_2", "log_root.combat_log_action_-1",
        "log_root.combat_log_action_x", "log_root.combat_log_action_"}) {
    SCOPED_TRACE(sender);
    Post("log_action_clicked", sender);
    EXPECT_EQ(Screen()->GetLogSelectedAction(), 1);
    EXPECT_TRUE(BorderShown(1));
  }
}

TEST_F(TooltipsTest, CopiesPutTheLogsPlainTextOnTheClipboard) {
  OpenDuel();
  // Copying with an empty log: the action and turn copies need a selection,
  // the whole log is the empty text.
  Post("log_copy_action");
  Post("log_copy_turn");
  EXPECT_TRUE(m_clipboard.empty());
  Post("log_copy_all");
  ASSERT_EQ(m_clipboard.size(), 1u);
  EXPECT_EQ(m_clipboard[0], "");

  TwoTurns();
  m_clipboard.clear();
  Post("log_copy_action");
  Post("log_copy_turn");
  EXPECT_TRUE(m_clipboard.empty());

  const std::string first = "Playing token: " + CardOf(0, 0)->name + ".\n";
  const std::string second = "Playing token: " + CardOf(0, 1)->name + ".\n";
  const std::string turn1 = "START TURN 1 - Alba\n" + first + second + "TURN 1 ENDED - Alba.\n";
  const std::string turn2 = "START TURN 2 - Brand\nBrand: Nothing happens\nTURN 2 ENDED - Brand.\n";
  Post("log_action_clicked", BoxSender(1).c_str());
  Post("log_copy_action");
  Post("log_copy_turn");
  Post("log_copy_all");
  ASSERT_EQ(m_clipboard.size(), 3u);
  EXPECT_EQ(m_clipboard[0], second);
  EXPECT_EQ(m_clipboard[1], turn1);
  EXPECT_EQ(m_clipboard[2], turn1 + "\n" + turn2 + "\n");
}

TEST_F(TooltipsTest, ThePerkTooltipFollowsItsSendersLastSegment) {
  OpenDuel();
  Screen()->SetGamePhase(GameScreen::GamePhase_Play);
  Area(0).perkIcon.SetPerk("steadfast", 2);
  Area(1).perkIcon.SetPerk("hoarder", 1);
  Area(1).extraPerkIcon.SetPerk("quick_study", 1);
  struct Case {
    const char* sender;
    const char* shows;  // a perk name, or null for no tooltip
  };
  const Case cases[] = {
      {"align0.p0_perk_icon", "Steadfast"},
      {"align1.p1_perk_icon", "Hoarder"},
      {"p1_perk_icon", "Hoarder"},
      {"align1.p1_extra_perk_icon", "Quick Study"},
      // The area's extra perk icon without a perk: nothing to show.
      {"align0.p0_extra_perk_icon", nullptr},
      {"align0.q0_perk_icon", nullptr},
      {"align0.p0_perk_icons", nullptr},
      {"align0.p0_perk", nullptr},
      {"align0.p", nullptr},
      {"align0.pirate_perk_icon", nullptr},
      {"align0.p0_perk_icon.icon", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sender);
    Post("show_perk_tooltip", c.sender);
    EXPECT_EQ(TooltipShown(), c.shows != nullptr);
    if (c.shows) {
      EXPECT_NE(TooltipText().find(c.shows), std::string::npos) << TooltipText();
    }
    Post("hide_perk_tooltip", c.sender);
    EXPECT_FALSE(TooltipShown());
  }
}

TEST_F(TooltipsTest, TheAvatarTooltipReplacesOnlyTheFirstKnownStatToken) {
  OpenDuel();
  Screen()->SetGamePhase(GameScreen::GamePhase_Play);
  GameScreen::PlayerArea& area = Area(0);
  area.values[GameScreen::PlayerValue_SpecialState] = 3;
  area.values[GameScreen::PlayerValue_Health] = 27;
  area.values[GameScreen::PlayerValue_HealthMax] = 40;
  // The play material is shared by the whole client: the description is
  // put back when the case is over.
  auto& description = const_cast<Deck*>(area.deck)->tooltipStateDescription;
  const std::string saved = description;
  struct Case {
    const char* description;
    const char* shown;
  };
  const Case cases[] = {
      {"Absorbs [stat specialState] damage.", "Absorbs 3 damage."},
      {"[stat health] of [stat healthMax]", "27 of [stat healthMax]"},
      {"Left [stat bogus] as [stat health]", "Left [stat bogus] as [stat health]"},
      {"Cut [stat health", "Cut [stat health"},
      {"No token here.", "No token here."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    description = c.description;
    Post("show_avatar_tooltip", "align0.p0_blazon_anchor.blazon.shake_group.portrait");
    ASSERT_TRUE(TooltipShown());
    EXPECT_NE(TooltipText().find(area.deck->stateName + ": " + c.shown + "\n"), std::string::npos)
        << TooltipText();
    EXPECT_NE(TooltipText().find("Health: 27 / 40\n"), std::string::npos) << TooltipText();
    HideTooltip();
  }
  // With the state off the paragraph goes.
  area.values[GameScreen::PlayerValue_SpecialState] = 0;
  Post("show_avatar_tooltip", "align0.p0_blazon_anchor.blazon.shake_group.portrait");
  EXPECT_EQ(TooltipText().find(area.deck->stateName + ": "), std::string::npos) << TooltipText();
  description = saved;
}

TEST_F(TooltipsTest, TheAvatarTooltipShowsThePlayersNameAsPlainCharacters) {
  OpenDuel();
  Screen()->SetGamePhase(GameScreen::GamePhase_Play);
  GamePlayerInfo& info = m_session->m_players[1];
  info.name = std::string(
      "Br\x81\xff\x00\x00\xff"
      "and\\82",
      13);
  info.rating = 1510;
  Post("show_avatar_tooltip", "align1.p1_blazon_anchor.blazon.shake_group.portrait");
  ASSERT_TRUE(TooltipShown());
  const std::string text = TooltipText();
  EXPECT_EQ(text.rfind("Br\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
                       "and\\82\n",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("Rating: 1510\n"), std::string::npos) << text;
}

TEST_F(TooltipsTest, TheAvatarTooltipListsTheStatsOfTheHeroAndItsItems) {
  OpenArmed();
  Screen()->SetGamePhase(GameScreen::GamePhase_Play);
  GameScreen::PlayerArea& area = Area(0);
  const Item* blade = area.items[0];
  const Item* buckler = area.items[1];
  area.values[GameScreen::PlayerValue_Health] = 30;
  area.values[GameScreen::PlayerValue_HealthMax] = 44;
  area.values[GameScreen::PlayerValue_CriticalBonus] = 5;
  area.values[GameScreen::PlayerValue_ActionPointsCap] =
      static_cast<int16_t>(area.deck->actionPointsCap);
  area.values[GameScreen::PlayerValue_DotBonus] = -1;
  Post("show_avatar_tooltip", "align0.p0_blazon_anchor.blazon.shake_group.portrait");
  const std::string text = TooltipText();
  const std::string crit = std::to_string(blade->critChance);
  const std::string expected =
      "Weapon Damage: " + std::to_string(blade->damage) + "\n" +
      "Critical Hit Chance: " + std::to_string(blade->critChance + 5) + "% (" + crit + "%)\n" +
      "Defense: " + std::to_string(buckler->defense) + "\n\n" + "Health: 30 / 44\n" +
      "Max Action Points: " + std::to_string(area.deck->actionPointsCap) + "\n" +
      "Damage Over Time: -1\n\n";
  EXPECT_NE(text.find(expected), std::string::npos) << text;
  // Neither a two-handed weapon nor a magic bonus: no such lines.
  EXPECT_EQ(text.find("Parry Chance"), std::string::npos);
  EXPECT_EQ(text.find("Magic Damage"), std::string::npos);
}

TEST_F(TooltipsTest, StatValuesShowTheirBaseWhenTheyDiffer) {
  struct Case {
    int shown, base;
    const char* suffix;
    std::vector<unsigned char> bytes;
  };
  const unsigned char kBold[] = {0x83, 1}, kOff = 0x84, kReset = 0x82;
  auto bytes = [](std::initializer_list<std::vector<unsigned char>> parts) {
    std::vector<unsigned char> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  auto text = [](const char* s) { return std::vector<unsigned char>(s, s + strlen(s)); };
  const std::vector<unsigned char> bold(kBold, kBold + 2);
  const Case cases[] = {
      {12, 10, "",
       bytes({bold, {0x81, 0, 255, 0, 255}, text("12"), {kReset}, text(" (10)"), {kOff}})},
      {5, 8, "%",
       bytes({bold, {0x81, 255, 0, 0, 255}, text("5%"), {kReset}, text(" (8%)"), {kOff}})},
      {7, 7, "%", bytes({bold, text("7%"), {kOff}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    TextAreaBuffer buffer;
    GameScreen::AppendStatValue(buffer, c.shown, c.base, c.suffix);
    EXPECT_EQ(buffer.bytes, c.bytes);
  }
}

TEST_F(TooltipsTest, TheDeckTooltipCountsTheTokensLeftInTheDeck) {
  OpenDuel();
  Area(1).tokenTotal = 21;
  Area(1).numCardsInHand = 4;
  // The deck tooltip shows in any phase.
  Post("show_deck_tooltip", "align0.p1_deck_cover");
  ASSERT_TRUE(TooltipShown());
  EXPECT_EQ(TooltipText(), "Tokens\n\n17 tokens remaining.");
  Post("hide_deck_tooltip", "align0.p1_deck_cover");
  EXPECT_FALSE(TooltipShown());
}

TEST_F(TooltipsTest, NoAvatarStateOrItemTooltipOutsideThePlayPhase) {
  OpenArmed();
  GameScreen::PlayerArea& area = Area(0);
  ASSERT_NE(area.items[0], nullptr);
  const std::string item = area.blazon.GetItem(0)->FindChild("tooltip_area")->GetFullName();
  const char* kShows[] = {"show_avatar_tooltip", "show_special_state_tooltip", "show_item_tooltip"};
  const std::string senders[] = {"align0.p0_blazon_anchor.blazon.shake_group.portrait",
                                 "align0.p0_blazon_anchor.blazon.shake_group.state_tooltip_area",
                                 item};
  for (int phase : {GameScreen::GamePhase_Mulligan, GameScreen::GamePhase_GameOver,
                    GameScreen::GamePhase_Play}) {
    Screen()->SetGamePhase(phase);
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(std::string(kShows[i]) + " in phase " + std::to_string(phase));
      Post(kShows[i], senders[i].c_str());
      EXPECT_EQ(TooltipShown(), phase == GameScreen::GamePhase_Play);
      HideTooltip();
    }
  }
  // In the play phase the item's own tooltip shows, with the item.
  Post("show_item_tooltip", item.c_str());
  EXPECT_NE(TooltipText().find(area.items[0]->name), std::string::npos) << TooltipText();
  Post("show_special_state_tooltip", senders[1].c_str());
  EXPECT_EQ(TooltipText().rfind(area.deck->stateName + " (inactive)\n", 0), 0u) << TooltipText();
}

TEST_F(TooltipsTest, TheShieldTooltipNamesTheItemThatIsActive) {
  OpenArmed();
  ASSERT_NE(Area(0).items[1], nullptr);
  ASSERT_NE(Area(1).items[0], nullptr);
  Post("show_shield_tooltip", "align0.p0_shield_indicator.icon");
  EXPECT_EQ(TooltipText(), Area(0).items[1]->name + "\nShield is active.\n");
  Post("show_shield_tooltip", "align1.p1_shield_indicator.icon");
  EXPECT_EQ(TooltipText(), Area(1).items[0]->name + "\nParry is active.\n");
  Post("hide_shield_tooltip");
  EXPECT_FALSE(TooltipShown());
}

TEST_F(TooltipsTest, TheLogsLinesAndItemsShowTheirSourcesTooltips) {
  OpenArmed();
  Screen()->SetGamePhase(GameScreen::GamePhase_Play);
  StartTurn(0, 1);
  Line(0, "Plain words");
  Desc hit;
  hit.type = GameScreen::LogEntryType_EffectFeedback;
  hit.feedbackKind = GameScreen::FeedbackType_Text;
  hit.player = 0;
  hit.sourceKind = 1;
  hit.sourceId = "rusted_blade";
  hit.text = "Bleeds";
  Screen()->AppendLogEntry(hit);
  Desc use;
  use.type = GameScreen::LogEntryType_UseItem;
  use.player = 0;
  use.itemSlot = 1;
  Screen()->AppendLogEntry(use);

  Entity* turn = Screen()->FindEntity("log_root.log_frame.scroll.combat_log_turn_1_0");
  ASSERT_NE(turn, nullptr);
  auto sender = [&](const char* path) {
    Entity* entity = turn->FindChild(path);
    return entity ? entity->GetFullName() : std::string();
  };
  // A line without a source has nothing to show.
  Post("show_effect_feedback_tooltip", sender("combat_log_effect_feedback_0.icon.action").c_str());
  EXPECT_FALSE(TooltipShown());
  Post("show_effect_feedback_tooltip", sender("combat_log_effect_feedback_1.icon.action").c_str());
  EXPECT_TRUE(TooltipShown());
  EXPECT_EQ(TooltipText(), Area(0).items[0]->name + "\n");
  Post("hide_effect_feedback_tooltip");
  EXPECT_FALSE(TooltipShown());
  // The item of an item's box, found under the log's root.
  Post("show_item_tooltip", sender("combat_log_action_0.used_item.tooltip_area").c_str());
  EXPECT_TRUE(TooltipShown());
  EXPECT_NE(TooltipText().find(Area(0).items[1]->name), std::string::npos) << TooltipText();
}

// The board of an armed duel in the play phase with a perk and an effect
// shown: each entity that shows a tooltip, by where the description puts it,
// with the text the tooltip starts with.
struct BoardTooltip {
  std::string path;
  std::string starts;
  // A point on the entity, from its middle in pixels, for the mouse to rest
  // on once the tooltip shows (the avatar's tooltip lies over the portrait).
  Vector2 rest{4.0f, -4.0f};
};

class BoardTooltipsTest : public TooltipsTest {
 protected:
  std::vector<BoardTooltip> OpenBoard() {
    OpenArmed();
    Screen()->SetGamePhase(GameScreen::GamePhase_Play);
    Area(0).perkIcon.SetPerk("steadfast", 2);
    Area(0).perkIcon.SetVisible(true);
    GameScreen::PlayerArea& top = Area(1);
    EffectIcon* effect = top.effectIcons[0];
    effect->SetEffect(7, GameScreen::FindEffectAction(1, "steel_sword"), 2, 3, 1, false, 0);
    effect->SetVisible(true);
    effect->EnterState("show", true);
    Screen()->LayoutEffectRow(top);
    Frame();
    const std::string blazon = "align0.p0_blazon_anchor.blazon.shake_group.";
    return {
        {blazon + "portrait", "Alba\n", {40.0f, -40.0f}},
        {blazon + "state_tooltip_area", Area(0).deck->stateName + " (inactive)\n"},
        {blazon + "item0.tooltip_area", Area(0).items[0]->name},
        {blazon + "item1.tooltip_area", Area(0).items[1]->name},
        {"align0.p0_perk_icon.icon", "Steadfast"},
        {"align0.p1_deck_cover", "Tokens\n"},
        {effect->GetFullName() + ".icon", ""},
    };
  }
  Vector3 WindowPointOf(const std::string& path) {
    auto* sprite = dynamic_cast<Sprite*>(Screen()->FindEntity(path.c_str()));
    EXPECT_NE(sprite, nullptr) << path;
    return sprite ? CentreOf(sprite) : Vector3{};
  }
  // The mouse moved there through the window's input, then resting for
  // `seconds` of frame time.
  void RestAt(const Vector3& at, float seconds) {
    m_app->CursorMoved(1, at.x, at.y, false);
    Frame();
    for (long step = std::lround(seconds / 0.1f); step > 0; --step) Frame(0.1f);
  }
};

TEST_F(BoardTooltipsTest, HoldingTheBoardsEntitiesShowsTheirTooltipsUntilLetGo) {
  for (const BoardTooltip& c : OpenBoard()) {
    SCOPED_TRACE(c.path);
    const Vector3 at = WindowPointOf(c.path);
    m_app->CursorButtonPressed(1, at.x, at.y, 0);
    Frame();
    Frame();
    EXPECT_TRUE(TooltipShown());
    EXPECT_EQ(TooltipText().rfind(c.starts, 0), 0u) << TooltipText();
    m_app->CursorButtonReleased(1, at.x, at.y, 0);
    Frame();
    Frame();
    EXPECT_FALSE(TooltipShown());
    // Away from the board's entities before the next, so that the mouse
    // resting on this one shows nothing while the press is tried.
    m_app->CursorLeft(1);
  }
}

// A token's effect text may name values the rules send, as its text in the
// hand does: pressed on the board, every such effect shows the numbers of
// the side whose deck holds the token, never a raw field.
TEST_F(BoardTooltipsTest, EffectTooltipsFillTheFieldsTheirTokensName) {
  OpenBoard();
  GameScreen::PlayerArea& top = Area(1);
  EffectIcon* effect = top.effectIcons[0];
  const std::regex field(R"(\{key:(\w+)\})");
  int withFields = 0;
  for (int p = 0; p < 2; ++p) {
    for (const Card& card : Area(p).deck->cards) {
      const std::string& text =
          card.effectDescription.empty() ? card.description : card.effectDescription;
      std::smatch match;
      if (!std::regex_search(text, match, field)) continue;
      SCOPED_TRACE(card.name);
      ++withFields;
      // The value arrives as the rules send it, a number no text holds.
      const uint32_t value = 41 + withFields;
      Play({FeedbackBuilder(GameMessage_PlayerValues, p + 1)
                .Str(card.name + ":" + match[1].str())
                .U32(value)});
      effect->SetEffect(7, &card, 2, 3, 1, false, 0);
      Screen()->LayoutEffectRow(top);
      Frame();
      const Vector3 at = WindowPointOf(effect->GetFullName() + ".icon");
      m_app->CursorButtonPressed(1, at.x, at.y, 0);
      Frame();
      Frame();
      ASSERT_TRUE(TooltipShown());
      const std::string shown = TooltipText();
      EXPECT_EQ(shown.find("{key:"), std::string::npos) << shown;
      EXPECT_EQ(shown.rfind(card.name + "\n", 0), 0u) << shown;
      EXPECT_NE(shown.find(" " + std::to_string(value) + " "), std::string::npos) << shown;
      m_app->CursorButtonReleased(1, at.x, at.y, 0);
      Frame();
      Frame();
      m_app->CursorLeft(1);
    }
  }
  EXPECT_GT(withFields, 0) << "no effect text names a value";
}

// A tutorial hint that comes while an item's tooltip is open (the sword
// just pressed, the mouse still on it) is not covered by it.
TEST_F(BoardTooltipsTest, ATutorialHintClosesTheTooltipOverIt) {
  const std::vector<BoardTooltip> cases = OpenBoard();
  const Vector3 sword = WindowPointOf(cases[2].path);
  RestAt(sword, 1.0f);
  ASSERT_TRUE(TooltipShown());
  ASSERT_EQ(lua_test::RunChunk(Screen()->GetLuaState(),
                               "g_scene:ShowTutorialTooltip('A hit!', 'Your sword dealt 3"
                               " damage.', nil, nil, nil, nil, 0, nil, true, false)"),
            "");
  Frame();
  EXPECT_TRUE(Screen()->GetTutorialPopup().m_frame->IsVisible());
  EXPECT_FALSE(TooltipShown());
  RestAt(sword, 1.0f);
  EXPECT_FALSE(TooltipShown()) << "the mouse resting where it was brings it back";
}

// Where the mouse rests on the board the tooltip of what is under it shows
// after the hover delay, stays while the mouse does, and goes when it
// leaves; a popup above keeps it from everything beneath.
TEST_F(BoardTooltipsTest, TheMouseRestingOnTheBoardsEntitiesShowsTheirTooltipsUntilItLeaves) {
  const std::vector<BoardTooltip> cases = OpenBoard();
  // A spot of the board between the blazons that shows nothing.
  const Vector3 away{640.0f, 330.0f, 0.0f};
  RestAt(away, 1.0f);
  ASSERT_FALSE(TooltipShown()) << TooltipText();
  for (const BoardTooltip& c : cases) {
    SCOPED_TRACE(c.path);
    const Vector3 at = WindowPointOf(c.path);
    RestAt(at, InputProcess::kDefaultHoverDelay - 0.2f);
    EXPECT_FALSE(TooltipShown()) << "before the delay";
    RestAt(at, 0.3f);
    ASSERT_TRUE(TooltipShown());
    EXPECT_EQ(TooltipText().rfind(c.starts, 0), 0u) << TooltipText();
    // Where the tooltip lies over what it talks about, the mouse there still
    // hovers the entity: the tooltip neither goes nor flickers.
    const Vector3 inside{at.x + c.rest.x, at.y + c.rest.y, 0.0f};
    RestAt(inside, 1.0f);
    EXPECT_TRUE(TooltipShown());
    m_app->CursorMoved(1, away.x, away.y, false);
    Frame();
    EXPECT_FALSE(TooltipShown());
  }

  // The in-game menu (a modal layer over the whole board): nothing beneath
  // is hovered, and a tooltip that was showing goes.
  const Vector3 portrait = WindowPointOf(cases[0].path);
  RestAt(portrait, 1.0f);
  ASSERT_TRUE(TooltipShown());
  Post("show_options");
  Frame();
  EXPECT_FALSE(TooltipShown());
  for (const BoardTooltip& c : cases) {
    SCOPED_TRACE(c.path);
    RestAt(WindowPointOf(c.path), 1.0f);
    EXPECT_FALSE(TooltipShown()) << TooltipText();
  }
  // Closed again, the board hovers as before.
  Post("close_options");
  RestAt(portrait, 1.0f);
  EXPECT_TRUE(TooltipShown());
}

// A pressed spent token shows enlarged; the mouse resting on it does too.
TEST_F(TooltipsTest, TheMouseRestingOnASpentTokenShowsItEnlargedUntilItLeaves) {
  OpenDuel();
  StartTurn(0, 1);
  PlayToken(0, 2);
  Settle();
  CardVisual* instance = Screen()->GetPlayedTokenInstance();
  ASSERT_NE(instance, nullptr);
  auto* icon = dynamic_cast<Sprite*>(Screen()->FindEntity("spent_token_0.token_icon"));
  ASSERT_NE(icon, nullptr);
  const Vector3 at = CentreOf(icon);
  m_app->CursorMoved(1, at.x, at.y, false);
  for (int i = 0; i < 8; ++i) Frame(0.1f);
  ASSERT_TRUE(instance->IsVisible());
  EXPECT_EQ(instance->GetCard(), CardOf(0, 2));
  EXPECT_EQ(instance->GetCurrentState()->GetName(), "played_token_show");
  m_app->CursorMoved(1, at.x + 300.0f, at.y + 200.0f, false);
  Frame();
  EXPECT_EQ(instance->GetCurrentState()->GetName(), "played_token_hide");
}

TEST_F(TooltipsTest, APressedSpentTokenShowsEnlargedAtItsAnchorUntilLetGo) {
  OpenDuel();
  StartTurn(0, 1);
  PlayToken(0, 2);
  PlayToken(0, 3);
  CardVisual* instance = Screen()->GetPlayedTokenInstance();
  ASSERT_NE(instance, nullptr);
  struct Case {
    std::string sender;
    const Card* card;
    Vector2 at;
  };
  const Entity* logToken = Screen()->GetLogActionEntries()[0].token.root->FindChild("token_icon");
  ASSERT_NE(logToken, nullptr);
  // The anchor's "table_p1" and "log_p1" values of the description.
  const Case cases[] = {
      {"spent_token_1.token_icon", CardOf(0, 3), {1200.0f, 420.0f}},
      {"spent_token_0.token_icon", CardOf(0, 2), {1200.0f, 420.0f}},
      {logToken->GetFullName(), CardOf(0, 2), {1400.0f, 240.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sender);
    Post("spent_token_pressed", c.sender.c_str());
    EXPECT_TRUE(instance->IsVisible());
    EXPECT_EQ(instance->GetCard(), c.card);
    EXPECT_EQ(instance->GetCurrentState()->GetName(), "played_token_show");
    EXPECT_FLOAT_EQ(instance->GetPosition().x, c.at.x);
    EXPECT_FLOAT_EQ(instance->GetPosition().y, c.at.y);
    EXPECT_FALSE(instance->GetPlayableIndicator()->IsVisible());
    Post("spent_token_released", c.sender.c_str());
    EXPECT_EQ(instance->GetCurrentState()->GetName(), "played_token_hide");
    Frame();
    EXPECT_FALSE(instance->IsVisible());
  }
}

}  // namespace
}  // namespace duel_test

// The duel screen's interface events, injected as the description's widgets
// post them: playing cards (and their alternatives), held-back turn ends and
// items, the mulligan marks, surrender, and a script error's way out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/app/item_frame.h"
#include "client/app/popup.h"
#include "client/duel/card_visual.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/ui/button.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "game/card.h"
#include "game/deck.h"
#include "game/feedback_messages.h"
#include "tests/client/duel/duel_screen_fixture.h"
#include "tests/engine/support/lua_test_helpers.h"

namespace duel_test {
namespace {

class GameScreenInputTest : public DuelScreenTest {
 protected:
  // Starts a duel whose local player is `localMask` and, unless `mulligan`,
  // starts turn 1 of screen area 0.
  void Begin(int localMask = 1, bool mulligan = false) {
    ScriptedGameSession* session = MakeSession("crusader", "witch", localMask);
    ASSERT_TRUE(StartDuel(session)) << m_log.Added();
    if (!mulligan) {
      session->Queue(FeedbackBuilder(GameMessage_StartTurn, localMask == 2 ? 2 : 1).U16(1));
      Frame();
      ASSERT_EQ(Screen()->GetGamePhase(), GameScreen::GamePhase_Play);
      ASSERT_EQ(Screen()->GetActivePlayer(), 0);
    }
  }
  // The sprite of a button of the duel's `layer`.
  Sprite* ButtonSprite(uint32_t layer, const std::string& path) {
    auto* b = dynamic_cast<Button*>(Screen()->GetLayer(layer)->root->FindChild(path.c_str()));
    EXPECT_NE(b, nullptr) << path;
    return b ? b->GetSprite() : nullptr;
  }
  // Clicks MENU, then the options' `button` (btn1 Quit, btn2 Surrender),
  // then YES on the question that follows.
  void LeaveByClicks(const char* button) {
    const uint32_t options = GameScreen::SceneLayer_Options;
    Sprite* menu = ButtonSprite(GameScreen::SceneLayer_Board, "align1.options_button");
    Sprite* leave = ButtonSprite(options, std::string("options_dialog.") + button);
    Sprite* yes = ButtonSprite(options, "leave_confirm.yes_button");
    ASSERT_TRUE(menu && leave && yes);
    Click(menu);
    Frame();
    Click(leave);
    Frame();
    Click(yes);
  }
  // Puts card `deckIndex` of the area's deck into hand slot `slot`.
  CardVisual* PutCard(int area, int slot, int deckIndex, bool playable, int cost) {
    GameScreen::PlayerArea& player = Screen()->GetPlayer(area);
    CardVisual* card = player.hand[slot];
    card->SetCard(&player.deck->cards[deckIndex], player.cardsAtlas, playable ? 2 : 1, cost,
                  nullptr, player.namedValues, player.cosmetic);
    card->SetPlayable(playable);
    card->SetVisible(true);
    player.numCardsInHand = std::max(player.numCardsInHand, slot + 1);
    player.values[GameScreen::PlayerValue_ActionPoints] = 5;
    player.values[GameScreen::PlayerValue_ActionPointsMax] = 5;
    return card;
  }
  static std::string StateOf(const Entity* entity) {
    EntityState* state = entity->GetCurrentState();
    return state ? state->GetName() : "";
  }
  Vector3 Centre(const char* path) {
    return CentreOf(dynamic_cast<Sprite*>(Screen()->FindEntity(path)));
  }
  static std::string Text(Entity* entity) {
    auto* text = dynamic_cast<TextArea*>(entity);
    if (!text) return "";
    const std::vector<unsigned char>& bytes = text->GetTextBytes();
    return std::string(bytes.begin(), bytes.end());
  }
  int Count(const char* kind) const {
    int count = 0;
    for (const auto& action : m_session->actions) count += action.kind == kind;
    return count;
  }
};

TEST_F(GameScreenInputTest, APlayedCardGoesToTheSessionAndSpendsItsCost) {
  Begin();
  CardVisual* card = PutCard(0, 2, 0, true, 2);
  card->SetHandIndex(2);
  Post("card_played", card->GetFullName().c_str());
  ASSERT_EQ(Count("play"), 1);
  EXPECT_EQ(m_session->actions.back().player, 0);
  EXPECT_EQ(m_session->actions.back().a, 2);
  EXPECT_EQ(m_session->actions.back().b, 0);
  EXPECT_EQ(Screen()->GetPlayer(0).values[GameScreen::PlayerValue_ActionPoints], 3);
}

TEST_F(GameScreenInputTest, CardsThatMayNotBePlayedFlyBackWithoutASessionCall) {
  Begin();
  struct Case {
    const char* name;
    int area;
    bool playable;
    bool waiting;
  } cases[] = {
      {"during an animation", 0, true, true},
      {"another player's card", 1, true, false},
      {"not playable", 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CardVisual* card = PutCard(c.area, 0, 0, c.playable, 1);
    Screen()->SetWaitingForFeedback(c.waiting);
    Screen()->ProcessMessage("card_played", "", card->GetFullName().c_str());
    EXPECT_EQ(StateOf(card), "game_go_back");
    EXPECT_EQ(Count("play"), 0);
    Screen()->SetWaitingForFeedback(false);
  }
  // A refusal of the rules sends it back too.
  m_session->results.push_back(ActionResult_Refused);
  CardVisual* card = PutCard(0, 0, 0, true, 1);
  Screen()->ProcessMessage("card_played", "", card->GetFullName().c_str());
  EXPECT_EQ(Count("play"), 1);
  EXPECT_EQ(StateOf(card), "game_go_back");
  EXPECT_EQ(Screen()->GetPlayer(0).values[GameScreen::PlayerValue_ActionPoints], 5);
}

TEST_F(GameScreenInputTest, TheAlternativeOfACardPlaysArgumentOne) {
  Begin();
  // "Rally" offers a choice.
  CardVisual* card = PutCard(0, 1, 2, true, 3);
  ASSERT_TRUE(card->GetCard()->hasOption);
  card->SetHandIndex(1);
  Screen()->ProcessMessage("card_played", "", card->GetFullName().c_str());
  EXPECT_EQ(Count("play"), 0);
  EXPECT_EQ(Screen()->GetCardShowingChoice(), card);
  EXPECT_TRUE(Screen()->IsLayerOn(GameScreen::SceneLayer_ModalEvents));
  CardVisual* alternative = Screen()->GetCardAlternative();
  EXPECT_TRUE(alternative->IsVisible());
  Screen()->ProcessMessage("card_pressed", "", alternative->GetFullName().c_str());
  ASSERT_EQ(Count("play"), 1);
  EXPECT_EQ(m_session->actions.back().a, 1);
  EXPECT_EQ(m_session->actions.back().b, 1);
  EXPECT_EQ(Screen()->GetCardShowingChoice(), nullptr);
  EXPECT_FALSE(alternative->IsVisible());

  // The card itself plays its first option.
  PutCard(0, 1, 2, true, 3);
  Screen()->ProcessMessage("card_played", "", card->GetFullName().c_str());
  Screen()->ProcessMessage("card_pressed", "", card->GetFullName().c_str());
  ASSERT_EQ(Count("play"), 2);
  EXPECT_EQ(m_session->actions.back().b, 0);
}

TEST_F(GameScreenInputTest, TurnEndsAndItemsDuringAnAnimationAreReplayedOnePerFrame) {
  Begin();
  GameScreen* screen = Screen();
  screen->SetWaitingForFeedback(true);
  GameScreen::PlayerArea& player = screen->GetPlayer(0);
  player.itemUse[0] = {true, false, 2, 4, -1, 100};
  player.values[GameScreen::PlayerValue_ActionPoints] = 4;
  const char* itemSender = "align0.p0_blazon_anchor.blazon.shake_group.item0";
  screen->ProcessMessage("item_pressed", "", itemSender);
  screen->ProcessMessage("end_turn", "", "align1.turn_timer.timer_glow_1");
  screen->ProcessMessage("end_turn", "", "align1.turn_timer.timer_glow_1");
  EXPECT_EQ(screen->GetDeferredMessages().size(), 3u);
  EXPECT_TRUE(m_session->actions.empty());
  EXPECT_TRUE(player.blazon.GetItem(0)->GetQueueGlow()->IsVisible());
  screen->SetWaitingForFeedback(false);
  Frame();
  ASSERT_EQ(m_session->actions.size(), 1u);
  EXPECT_EQ(m_session->actions[0].kind, "item");
  Frame();
  ASSERT_EQ(m_session->actions.size(), 2u);
  EXPECT_EQ(m_session->actions[1].kind, "end");
  EXPECT_EQ(m_session->actions[1].a, 0);  // the button, not the timer
  // The second press is dropped: the turn's end is already on its way.
  Frame();
  EXPECT_EQ(m_session->actions.size(), 2u);
  EXPECT_TRUE(screen->GetDeferredMessages().empty());
  // The used item spent its cost and cannot be used again this turn.
  EXPECT_EQ(player.values[GameScreen::PlayerValue_ActionPoints], 2);
  EXPECT_TRUE(player.itemUse[0].usedThisTurn);
  EXPECT_FALSE(player.itemUse[0].usable);
}

// A double click on END TURN, or a press while the turn's end travels to the
// server, must not send a second end: the rules refuse it as out of turn.
TEST_F(GameScreenInputTest, EndTurnPressedAgainBeforeTheNextTurnSendsOneEnd) {
  Begin();
  GameScreen* screen = Screen();
  // The turn's banner and the timer's slide-in come first, as for a player.
  const auto settle = [&] {
    ASSERT_TRUE(DrainMessages()) << m_log.Added();
    ASSERT_TRUE(RunUntil([&] { return !screen->IsLayerOn(GameScreen::SceneLayer_ModalEvents); }));
    for (int i = 0; i < 5; ++i) Frame(0.1f);
  };
  m_session->Queue(SyncHand(1, 0));
  m_session->Queue(SyncHand(2, 0));
  ASSERT_NO_FATAL_FAILURE(settle());
  const Vector3 button = Centre("align1.turn_timer.timer_glow_1");
  ClickAt(button);
  ASSERT_EQ(Count("end"), 1) << m_log.Added();
  ClickAt(button);
  ClickAt(button);
  EXPECT_EQ(Count("end"), 1);
  // The opponent's turn, then the local player's next one: its end is sent.
  m_session->Queue(FeedbackBuilder(GameMessage_EndTurn, 1).U16(1).U8(0));
  m_session->Queue(FeedbackBuilder(GameMessage_StartTurn, 2).U16(2));
  m_session->Queue(FeedbackBuilder(GameMessage_EndTurn, 2).U16(2).U8(0));
  m_session->Queue(FeedbackBuilder(GameMessage_StartTurn, 1).U16(3));
  ASSERT_NO_FATAL_FAILURE(settle());
  ASSERT_EQ(screen->GetActivePlayer(), 0);
  ClickAt(button);
  EXPECT_EQ(Count("end"), 2) << m_log.Added();
}

TEST_F(GameScreenInputTest, TappingTheBoardDropsHeldMessages) {
  Begin();
  Screen()->SetWaitingForFeedback(true);
  Screen()->ProcessMessage("end_turn", "", "x");
  Screen()->ProcessMessage("replay_log", "", "background");
  EXPECT_TRUE(Screen()->GetDeferredMessages().empty());
}

TEST_F(GameScreenInputTest, TheSameMulliganCardTwiceClearsItsBit) {
  Begin(1, true);
  CardVisual* first = PutCard(0, 0, 0, false, 1);
  CardVisual* third = PutCard(0, 2, 1, false, 1);
  first->SetHandIndex(0);
  third->SetHandIndex(2);
  Screen()->ProcessMessage("card_pressed", "", third->GetFullName().c_str());
  EXPECT_EQ(Screen()->GetMulliganRejectMask(), 4u);
  Screen()->ProcessMessage("card_pressed", "", first->GetFullName().c_str());
  EXPECT_EQ(Screen()->GetMulliganRejectMask(), 5u);
  Screen()->ProcessMessage("card_pressed", "", third->GetFullName().c_str());
  EXPECT_EQ(Screen()->GetMulliganRejectMask(), 1u);
  Post("accept_hand");
  ASSERT_EQ(Count("accept"), 1);
  EXPECT_EQ(m_session->actions.back().a, 1);
}

// The game server ends the mulligan when it starts the first turn; a press
// of the accept button that comes later sends nothing.
TEST_F(GameScreenInputTest, AcceptingTheHandAfterTheMulliganSendsNothing) {
  Begin();
  Post("accept_hand");
  EXPECT_EQ(Count("accept"), 0);
  EXPECT_TRUE(m_log.Contains("Accepting the hand outside the mulligan; ignored.")) << m_log.Added();
  EXPECT_EQ(Screen()->GetGamePhase(), GameScreen::GamePhase_Play);
}

TEST_F(GameScreenInputTest, SurrenderNamesTheSessionsIndexOfTheLocalPlayer) {
  for (int localMask : {1, 2}) {
    SCOPED_TRACE(localMask);
    Begin(localMask);
    ASSERT_NO_FATAL_FAILURE(LeaveByClicks("btn2"));
    ASSERT_EQ(Count("resign"), 1);
    EXPECT_EQ(m_session->actions.back().player, localMask == 2 ? 1 : 0);
    if (localMask == 2) {
      // Everything else of the local player goes to session index 1 too.
      Post("end_turn");
      ASSERT_EQ(Count("end"), 1);
      EXPECT_EQ(m_session->actions.back().player, 1);
    }
    m_app.reset();
  }
}

TEST_F(GameScreenInputTest, AScriptErrorShowsTheBugReportWhoseExitLeadsToTheMenu) {
  Begin();
  m_session->results.push_back(ActionResult_Error);
  CardVisual* card = PutCard(0, 0, 0, true, 1);
  Post("card_played", card->GetFullName().c_str());
  GameScreen* screen = Screen();
  EXPECT_TRUE(screen->IsLeaving());
  EXPECT_TRUE(screen->IsLayerOn(GameScreen::SceneLayer_Options));
  Button* close = screen->GetOptionsDialog().bugReportCloseBtn;
  const auto& label = close->GetLabel()->GetTextBytes();
  EXPECT_EQ(std::string(label.begin(), label.end()), "EXIT");
  // The duel is frozen: no more session updates.
  const int updates = m_session->updates;
  Frame();
  EXPECT_EQ(m_session->updates, updates);
  Post("close_bug_report");
  EXPECT_TRUE(screen->IsLayerOn(GameScreen::SceneLayer_Fader));
  m_app->ProcessMessage("fade_out_done", "", "fader");
  ASSERT_TRUE(RunUntil([&] { return m_app->GetScene() == m_app->GetMenuScreen(); }));
  EXPECT_EQ(m_app->GetGameScreen(), nullptr);
}

TEST_F(GameScreenInputTest, ExitFromTheOptionsRecordsNoResult) {
  m_session = MakeSession("crusader", "witch", 1);
  m_session->muteEmotes = false;
  ASSERT_TRUE(StartDuel(m_session)) << m_log.Added();
  m_session->Queue(FeedbackBuilder(GameMessage_StartTurn, 1).U16(1));
  Frame();
  m_session->m_result = GameSessionResult_Victory;
  ASSERT_NO_FATAL_FAILURE(LeaveByClicks("btn1"));
  Entity* fader = Screen()->GetLayer(GameScreen::SceneLayer_Fader)->root->FindChild("fader");
  ASSERT_NE(fader, nullptr);
  EXPECT_EQ(StateOf(fader), "fade_out");
  EXPECT_EQ(m_app->GetLastGame().result, 0);
}

// Surrender (a duel with an opponent to mute) and Quit (one without) ask
// first, by clicks: NO and Esc go back to the duel with nothing sent, YES
// surrenders or leaves.
TEST_F(GameScreenInputTest, SurrenderAndQuitAskBeforeTheyAct) {
  const struct {
    bool online;
    const char* button;
    const char* title;
    const char* text;
  } cases[] = {{true, "btn2", "Surrender?", "The duel counts as a loss."},
               {false, "btn1", "Quit?", "The duel ends here, unfinished."}};
  auto textOf = [](Entity* entity) {
    const auto& bytes = dynamic_cast<TextArea*>(entity)->GetTextBytes();
    std::string out(bytes.begin(), bytes.end());
    while (!out.empty() && out.back() == '\0') out.pop_back();
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    m_session = MakeSession("crusader", "witch", 1);
    m_session->muteEmotes = c.online;
    ASSERT_TRUE(StartDuel(m_session)) << m_log.Added();
    m_session->Queue(FeedbackBuilder(GameMessage_StartTurn, 1).U16(1));
    Frame();
    GameScreen* screen = Screen();
    const uint32_t options = GameScreen::SceneLayer_Options;
    Sprite* menu = ButtonSprite(GameScreen::SceneLayer_Board, "align1.options_button");
    Sprite* leave = ButtonSprite(options, std::string("options_dialog.") + c.button);
    Sprite* yes = ButtonSprite(options, "leave_confirm.yes_button");
    Sprite* no = ButtonSprite(options, "leave_confirm.no_button");
    Entity* question = screen->GetLayer(options)->root->FindChild("leave_confirm");
    Entity* fader = screen->GetLayer(GameScreen::SceneLayer_Fader)->root->FindChild("fader");
    ASSERT_TRUE(menu && leave && yes && no && question && fader);
    auto leaving = [&] { return StateOf(fader) == "fade_out"; };
    for (const char* answer : {"NO", "Esc", "YES"}) {
      SCOPED_TRACE(answer);
      Click(menu);
      Frame();
      Click(leave);
      Frame();
      ASSERT_TRUE(question->IsVisible()) << m_log.Added();
      EXPECT_FALSE(screen->GetOptionsDialog().optionsRoot->IsVisible());
      EXPECT_EQ(textOf(question->FindChild("title")), c.title);
      EXPECT_EQ(textOf(question->FindChild("text")), c.text);
      EXPECT_EQ(Count("resign"), 0);
      EXPECT_FALSE(leaving());
      if (answer[0] == 'Y') break;
      if (answer[0] == 'N') {
        Click(no);
      } else {
        PressEscape();
      }
      EXPECT_FALSE(screen->IsLayerOn(options));
      EXPECT_FALSE(question->IsVisible());
    }
    Click(yes);
    EXPECT_EQ(Count("resign"), c.online ? 1 : 0);
    EXPECT_EQ(leaving(), !c.online);
    m_app.reset();
  }
}

// A duel whose options have one button above Settings (no emotes to mute,
// no challenge to restart): clicked open with MENU, the panel shows its
// title above the buttons, leaves no empty row where the second button
// would be, every button lies inside it, and Settings, clicked, opens the
// settings.
TEST_F(GameScreenInputTest, OptionsWithoutASecondButtonLeaveNoEmptyRow) {
  m_session = MakeSession("crusader", "witch", 1);
  m_session->muteEmotes = false;
  ASSERT_TRUE(StartDuel(m_session)) << m_log.Added();
  Entity* board = Screen()->GetLayer(GameScreen::SceneLayer_Board)->root;
  auto* menu = dynamic_cast<Button*>(board->FindChild("align1.options_button"));
  ASSERT_NE(menu, nullptr);
  Click(menu->GetSprite());
  Frame();
  ASSERT_TRUE(Screen()->IsLayerOn(GameScreen::SceneLayer_Options));
  Entity* options = Screen()->GetLayer(GameScreen::SceneLayer_Options)->root;
  auto* panel = dynamic_cast<Sprite*>(options->FindChild("options_dialog"));
  ASSERT_NE(panel, nullptr);
  // Window boxes (top, bottom) of the panel and of its shown buttons, top down.
  auto box = [](Sprite* sprite) {
    const Matrix3x4& world = sprite->GetWorldMatrix(true);
    const float top = world.TransformPoint({0.0f, 0.0f, 0.0f}).y;
    return Vector2{top, world.TransformPoint({0.0f, sprite->GetSize().y, 0.0f}).y};
  };
  const Vector2 frame = box(panel);
  std::vector<Vector2> rows;
  for (const char* name : {"btn1", "btn2", "settings_button", "report_button"}) {
    auto* button = dynamic_cast<Button*>(panel->FindChild(name));
    ASSERT_NE(button, nullptr) << name;
    if (button->IsVisible()) rows.push_back(box(button->GetSprite()));
  }
  ASSERT_EQ(rows.size(), 3u) << "Quit, Settings and the bottom row";
  auto* title = dynamic_cast<TextArea*>(panel->FindChild("title"));
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(title->IsVisible());
  const std::vector<unsigned char>& bytes = title->GetTextBytes();
  std::string text(bytes.begin(), bytes.end());
  while (!text.empty() && text.back() == '\0') text.pop_back();
  EXPECT_EQ(text, "Duel Menu");
  const Matrix3x4& world = title->GetWorldMatrix(true);
  EXPECT_GT(world.TransformPoint({0.0f, 0.0f, 0.0f}).y, frame.x);
  EXPECT_LE(world.TransformPoint({0.0f, title->GetWindowSize().y, 0.0f}).y, rows.front().x);
  EXPECT_GT(rows.front().x, frame.x);
  EXPECT_LT(rows.back().y, frame.y);
  // The design's gaps: 20 units between the wide buttons, 50 above the
  // bottom row; an empty row would add 110 units.
  const float unit = (frame.y - frame.x) / panel->GetSize().y;
  EXPECT_LE(rows[1].x - rows[0].y, 21.0f * unit);
  EXPECT_LE(rows[2].x - rows[1].y, 51.0f * unit);
  EXPECT_LE(frame.y - rows[2].y, 51.0f * unit);

  auto* settings = dynamic_cast<Button*>(panel->FindChild("settings_button"));
  Click(settings->GetSprite());
  Frame();
  Entity* dialog = options->FindChild("settings_dialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->IsVisible());
  EXPECT_FALSE(panel->IsVisible());
}

// Esc on the duel's dialogs, as a player backs out of them: from the bug
// report it is the report's OK (it does not come back when MENU opens
// again, and MENU's buttons take their clicks), from the settings their
// Cancel, from MENU it closes MENU, and on the board it opens MENU.
TEST_F(GameScreenInputTest, EscClosesTheOpenDialogForGood) {
  auto esc = [&] {
    PressEscape();
    Frame();
  };
  Begin();
  Entity* board = Screen()->GetLayer(GameScreen::SceneLayer_Board)->root;
  Entity* options = Screen()->GetLayer(GameScreen::SceneLayer_Options)->root;
  auto button = [](Entity* root, const char* path) {
    auto* b = dynamic_cast<Button*>(root->FindChild(path));
    EXPECT_NE(b, nullptr) << path;
    return b ? b->GetSprite() : nullptr;
  };
  Sprite* menu = button(board, "align1.options_button");
  ASSERT_NE(menu, nullptr);
  Entity* panel = options->FindChild("options_dialog");
  Entity* bug = options->FindChild("bug_popup");
  Entity* settings = options->FindChild("settings_dialog");
  ASSERT_TRUE(panel && bug && settings);

  Click(menu);
  Frame();
  Click(button(panel, "report_button"));
  Frame();
  ASSERT_TRUE(bug->IsVisible());
  esc();
  EXPECT_FALSE(bug->IsVisible());
  EXPECT_FALSE(Screen()->IsLayerOn(GameScreen::SceneLayer_Options));
  Click(menu);
  Frame();
  EXPECT_TRUE(panel->IsVisible());
  EXPECT_FALSE(bug->IsVisible()) << "the closed report came back with MENU";

  Click(button(panel, "settings_button"));
  Frame();
  ASSERT_TRUE(settings->IsVisible());
  esc();
  EXPECT_FALSE(settings->IsVisible());
  EXPECT_FALSE(Screen()->IsLayerOn(GameScreen::SceneLayer_Options));

  esc();
  EXPECT_TRUE(Screen()->IsLayerOn(GameScreen::SceneLayer_Options));
  EXPECT_TRUE(panel->IsVisible());
  esc();
  EXPECT_FALSE(Screen()->IsLayerOn(GameScreen::SceneLayer_Options));
  EXPECT_TRUE(m_session->actions.empty()) << "backing out sends nothing";
}

// MENU, then Report a bug, clicked as a player would, at the window sizes
// players use: the notice's frame holds its text and, below the text, both
// buttons; the saved path stands on its own lines, broken only after a
// "/"; OK, clicked, closes the report, and so does Enter, which has no
// field to go to.
TEST_F(GameScreenInputTest, TheBugReportsFrameHoldsItsTextAndButtons) {
  for (const auto& window : {std::pair{1280, 720}, std::pair{1024, 768}}) {
    SCOPED_TRACE(testing::Message() << window.first << "x" << window.second);
    Begin();
    ResizeWindow(window.first, window.second);
    Frame();
    Entity* board = Screen()->GetLayer(GameScreen::SceneLayer_Board)->root;
    Entity* options = Screen()->GetLayer(GameScreen::SceneLayer_Options)->root;
    auto* menu = dynamic_cast<Button*>(board->FindChild("align1.options_button"));
    auto* report = dynamic_cast<Button*>(options->FindChild("options_dialog.report_button"));
    ASSERT_TRUE(menu && report);
    Click(menu->GetSprite());
    Frame();
    Click(report->GetSprite());
    Frame();
    const Popup& popup = Screen()->GetOptionsDialog().bugReportPopup;
    ASSERT_TRUE(popup.IsVisible()) << m_log.Added();
    ReadFrame(("duel_bug_report_" + std::to_string(window.first)).c_str());

    const Vector4 frame = WindowBox(popup.GetBackground());
    EXPECT_GE(frame.x, 0.0f);
    EXPECT_GE(frame.y, 0.0f);
    EXPECT_LE(frame.z, static_cast<float>(window.first));
    EXPECT_LE(frame.w, static_cast<float>(window.second));
    TextArea* text = popup.GetTextArea();
    text->UpdateLayout(true);
    const float textBottom =
        text->GetWorldMatrix(true).TransformPoint({0.0f, text->GetLayoutBounds().y, 0.0f}).y;
    EXPECT_LE(text->GetLayoutBounds().x, text->GetWindowSize().x);
    Button* buttons[2] = {Screen()->GetOptionsDialog().bugReportCloseBtn,
                          Screen()->GetOptionsDialog().bugReportForumBtn};
    for (Button* button : buttons) {
      ASSERT_NE(button, nullptr);
      const Vector4 b = WindowBox(button->GetSprite());
      EXPECT_TRUE(button->IsVisible());
      EXPECT_GE(b.x, frame.x);
      EXPECT_LE(b.z, frame.z);
      EXPECT_GE(b.y, textBottom) << "a button over the text";
      EXPECT_LE(b.w, frame.w) << "a button on or below the frame's edge";
    }
    EXPECT_LE(WindowBox(buttons[0]->GetSprite()).z, WindowBox(buttons[1]->GetSprite()).x);

    // Each line of the saved path ends at a "/", but for the file's name.
    const std::string plain = popup.GetPlainText();
    const size_t from = plain.find("saved at:\n\n");
    ASSERT_NE(from, std::string::npos) << plain;
    const size_t to = plain.find("\n\n", from + 11);
    std::vector<std::string> lines;
    for (size_t at = from + 11; at < to;) {
      const size_t end = plain.find('\n', at);
      lines.push_back(plain.substr(at, end - at));
      at = end + 1;
    }
    ASSERT_FALSE(lines.empty());
    for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].back(), '/') << lines[i];
    EXPECT_NE(lines.back().find("report_"), std::string::npos) << lines.back();
    EXPECT_EQ(lines.back().substr(lines.back().size() - 5), ".txt.") << lines.back();

    if (window.first == 1280) {
      Click(buttons[0]->GetSprite());
    } else {
      m_app->KeyPressed(13);
      m_app->KeyReleased(13);
    }
    Frame();
    EXPECT_FALSE(popup.IsVisible());
    EXPECT_FALSE(Screen()->IsLayerOn(GameScreen::SceneLayer_Options));
    m_app.reset();
  }
}

// The player clicks a weapon on the own blazon: the session uses it. Held
// back during an animation, it glows as queued; an item shown in the combat
// log, or a sender naming no area, is never used and never stops the duel.
TEST_F(GameScreenInputTest, AClickedBlazonItemIsUsedAndOthersAreRefused) {
  ScriptedGameSession* session = MakeSession("crusader", "witch", 1);
  session->Player(0).items[0] = "ember_axe";
  ASSERT_TRUE(StartDuel(session)) << m_log.Added();
  session->Queue(FeedbackBuilder(GameMessage_StartTurn, 1).U16(1));
  ASSERT_TRUE(DrainMessages()) << m_log.Added();
  GameScreen::PlayerArea& player = Screen()->GetPlayer(0);
  player.values[GameScreen::PlayerValue_ActionPoints] = 4;
  player.itemUse[0] = {true, false, 2, 4, -1, 100};
  const char* item0 = "align0.p0_blazon_anchor.blazon.shake_group.item0.tooltip_area";
  // The start-turn banner holds the modal layer while it shows.
  ASSERT_TRUE(RunUntil([&] { return !Screen()->IsLayerOn(GameScreen::SceneLayer_ModalEvents); }));

  ClickAt(Centre(item0));
  ASSERT_EQ(Count("item"), 1) << m_log.Added();
  EXPECT_EQ(m_session->actions.back().a, 0);
  EXPECT_EQ(player.values[GameScreen::PlayerValue_ActionPoints], 2);

  player.itemUse[0] = {true, false, 2, 4, -1, 100};
  Screen()->SetWaitingForFeedback(true);
  for (Entity* e = Screen()->FindEntity(item0); e; e = e->GetParent()) fprintf(stderr, "DBG %s vis %d ign %d state %s\n", e->GetName().c_str(), (int)e->IsVisible(), (int)e->GetIgnoreCursorEvents(), StateOf(e).c_str());
  ClickAt(Centre(item0));
  EXPECT_EQ(Count("item"), 1);
  EXPECT_EQ(Screen()->GetDeferredMessages().size(), 1u);
  EXPECT_TRUE(player.blazon.GetItem(0)->GetQueueGlow()->IsVisible());

  // While waiting too: the log's items and broken senders are refused.
  LogTail tail;
  Screen()->ProcessMessage("item_pressed", "",
                           "log_root.log_frame.scroll.combat_log_action_0.used_item.tooltip_area");
  Screen()->ProcessMessage("item_pressed", "", "popup");
  Screen()->SetWaitingForFeedback(false);
  for (int i = 0; i < 4; ++i) Frame();
  EXPECT_EQ(Count("item"), 2) << "the held-back press, and only that";
  EXPECT_TRUE(tail.Contains("Item press from 'popup' names no player area and item slot"))
      << tail.Added();
  EXPECT_FALSE(tail.Contains("log_root.log_frame")) << tail.Added();
}

// A token whose cost is above the points, dragged onto the board, says so on
// the blazon and flies back; with the points it is played.
TEST_F(GameScreenInputTest, ADroppedTokenWithoutEnoughPointsSaysSo) {
  Begin();
  CardVisual* card = PutCard(0, 0, 0, false, 3);
  card->SetHandIndex(0);
  card->SnapToPlace(CardVisual::Place_Hand);
  card->EndMove(true);
  card->EnterState("game_idle", true);
  GameScreen::PlayerArea& player = Screen()->GetPlayer(0);
  player.values[GameScreen::PlayerValue_ActionPoints] = 1;
  Screen()->UpdateActionPoints(0);
  Frame();
  EXPECT_EQ(StateOf(card), "game_idle_no_ap");

  auto drag = [&] { DragUp(dynamic_cast<Sprite*>(card->FindChild("token_bg"))); };
  drag();
  Entity* feedback = player.blazon.GetRoot()->FindChild("item_feedback");
  ASSERT_NE(feedback, nullptr);
  EXPECT_NE(Text(feedback).find("Not enough "), std::string::npos) << Text(feedback);
  EXPECT_NE(Text(feedback).find("AP!"), std::string::npos);
  EXPECT_EQ(Count("play"), 0);
  ASSERT_TRUE(RunUntil([&] { return StateOf(card) == "game_idle_no_ap"; })) << StateOf(card);

  // Points enough: the same drag plays it.
  player.values[GameScreen::PlayerValue_ActionPoints] = 3;
  card->SetPlayable(true);
  Screen()->UpdateActionPoints(0);
  Frame();
  EXPECT_EQ(StateOf(card), "game_idle");
  drag();
  EXPECT_EQ(Count("play"), 1) << m_log.Added();
}

// Taps on the bare board spark where the player tapped, each tap with the
// next of the board's tap effects.
TEST_F(GameScreenInputTest, TapsOnTheBoardSparkWhereThePlayerTapped) {
  Begin();
  ASSERT_TRUE(RunUntil([&] { return !Screen()->IsLayerOn(GameScreen::SceneLayer_ModalEvents); }));
  const Vector3 taps[] = {{640.0f, 300.0f, 0.0f}, {500.0f, 420.0f, 0.0f}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    Entity* effect = Screen()->FindEntity(("tap_effect" + std::to_string(i)).c_str());
    ASSERT_NE(effect, nullptr);
    ClickAt(taps[i]);
    EXPECT_EQ(StateOf(effect), "show_sparks_hide");
    EXPECT_NEAR(effect->GetWorldPos().x, taps[i].x, 1.0f);
    EXPECT_NEAR(effect->GetWorldPos().y, taps[i].y, 1.0f);
  }
}

// The tutorial's tooltip may lie over the hand (the opening-hand step puts
// it low). A press on the tooltip stays on it: no token under it is picked
// up; the tokens beside it still play, and its own Next button still works.
TEST_F(GameScreenInputTest, TheTutorialTooltipKeepsPressesFromTheHandBeneathIt) {
  Begin();
  ASSERT_TRUE(RunUntil([&] { return !Screen()->IsLayerOn(GameScreen::SceneLayer_ModalEvents); }));
  std::vector<CardVisual*> cards;
  for (int slot = 0; slot < GameScreen::MAX_CARDS_IN_HAND; ++slot) {
    CardVisual* card = PutCard(0, slot, slot, true, 1);
    card->SetHandIndex(slot);
    card->SnapToPlace(CardVisual::Place_Hand);
    card->EndMove(true);
    card->EnterState("game_idle", true);
    cards.push_back(card);
  }
  Frame();
  ASSERT_EQ(lua_test::RunChunk(Screen()->GetLuaState(),
                               "g_scene:ShowTutorialTooltip('Your opening hand', 'Pick tokens.',"
                               " 'tutorial_tooltip_low', nil, nil, nil, 0, nil, false, false)"),
            "");
  for (int i = 0; i < 10; ++i) Frame(0.05f);
  auto* frame = dynamic_cast<Sprite*>(Screen()->GetTutorialPopup().m_frame);
  ASSERT_NE(frame, nullptr);
  const Vector3 topLeft = frame->GetWorldMatrix(true).TransformPoint({0.0f, 0.0f, 0.0f});
  const Vector3 bottomRight = frame->GetWorldMatrix(true).TransformPoint(
      {frame->GetSize().x, frame->GetSize().y, 0.0f});
  // Where the tooltip lies over a token's middle column: a press there.
  auto pressUnder = [&](CardVisual* card, Vector3* at) {
    const Vector4 box = WindowBox(dynamic_cast<Sprite*>(card->FindChild("token_bg")));
    *at = {(box.x + box.z) * 0.5f,
           (std::max(box.y, topLeft.y) + std::min(box.w, bottomRight.y)) * 0.5f, 0.0f};
    return at->x > topLeft.x && at->x < bottomRight.x && box.y < bottomRight.y - 2.0f &&
           box.w > topLeft.y + 2.0f;
  };
  CardVisual* under = nullptr;
  CardVisual* beside = nullptr;
  Vector3 press;
  for (CardVisual* card : cards) {
    Vector3 at;
    if (pressUnder(card, &at)) {
      under = card;
      press = at;
    } else {
      beside = card;
    }
  }
  ASSERT_NE(under, nullptr) << "no token lies under the tooltip";
  ASSERT_NE(beside, nullptr) << "every token lies under the tooltip";

  DragUpFrom(press);
  EXPECT_EQ(Count("play"), 0) << "a token under the tooltip was played";
  DragUp(dynamic_cast<Sprite*>(beside->FindChild("token_bg")));
  EXPECT_EQ(Count("play"), 1) << m_log.Added();

  // A step to be read first: its Next button takes the click.
  ASSERT_EQ(lua_test::RunChunk(Screen()->GetLuaState(),
                               "g_scene:ShowTutorialTooltip('Read me', 'Then press Next.',"
                               " 'tutorial_tooltip_low', nil, nil, nil, 0, nil, true, false)"),
            "");
  for (int i = 0; i < 10; ++i) Frame(0.05f);
  auto* next = dynamic_cast<Button*>(Screen()->GetTutorialPopup().m_nextBtn);
  ASSERT_NE(next, nullptr);
  ClickAt(CentreOf(next->GetSprite()));
  EXPECT_EQ(StateOf(Screen()->GetTutorialPopup().m_frame), "hide");
}

}  // namespace
}  // namespace duel_test

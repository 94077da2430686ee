// The daily quests and season reward popups against the web API peer.
#include "client/menu/menu_quests.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "client/app/popup.h"
#include "client/menu/menu_inbox.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/ui/button.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "tests/client/menu/menu_fixture.h"

namespace menu_test {
namespace {

// Runs a whole menu against a web API peer and checks the daily quest and season reward popups
// through what they show. A test signs in an account whose stats and extra player data decide the
// popups' content, then posts messages, clicks or presses Esc, lets the requests settle, and reads
// texts, visibility and animation states from the entities. The season tests build on the same
// fixture and walk the popup from panel to panel. Quest slots live in a global, so they are
// cleared before each test.
class MenuQuestsTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    for (DailyQuestSlot& slot : g_dailyQuestSlots) slot = DailyQuestSlot();
  }
  // The account and its keyring secret have to be in place before StartMenu is given the email,
  // since the menu signs in by itself as it starts. The tutorial value is filled in only if the
  // test gave none. The ASSERT ends this helper alone, not the test that called it.
  void SignIn(nlohmann::json stats, nlohmann::json extra = nlohmann::json::object()) {
    WebApiAccount ada;
    ada.email = "ada@example.org";
    ada.password = "pw-ada-1";
    ada.displayName = "Ada";
    ada.trackingID = "track-ada";
    ada.stats = std::move(stats);
    // A returning player, past the tutorial (which would come before the
    // season's rewards).
    if (!ada.stats.contains("tutorial_claimed_rewards")) {
      ada.stats["tutorial_claimed_rewards"] = 0x7fffffff;
    }
    ada.extraPlayerData = std::move(extra);
    m_peer.AddAccount(ada);
    m_keyring.secrets["ada@example.org"] = "pw-ada-1";
    StartMenu({{"email", "ada@example.org"}});
    ASSERT_TRUE(Settle());
  }
  MenuQuests& Quests() { return Menu()->Quests(); }
  // An entity with no current state gives "", so a RunUntil condition can poll it before an
  // animation has begun.
  std::string State(Entity* entity) {
    EntityState* state = entity->GetCurrentState();
    return state ? state->GetName() : "";
  }
  // Queues the message and runs the one frame that handles it; a test that needs the peer's answer
  // still has to call Settle.
  void PostArgs(const char* name, const char* arguments) {
    Menu()->EnqueueMessage("SCENE", name, arguments, "test");
    Frame();
  }
  // A list of pairs that each start with a string becomes a JSON object, so a test can overwrite
  // single keys of it. The values are progress, not goals: the 12 of "play_cards" shows as "12 /
  // 40".
  static nlohmann::json ThreeQuests() {
    return {{"daily_quest_id_1", "win_games"},   {"daily_quest_val_1", 1},
            {"daily_quest_id_2", "play_cards"},  {"daily_quest_val_2", 12},
            {"daily_quest_id_3", "deal_damage"}, {"daily_quest_val_3", 0}};
  }
};

TEST_F(MenuQuestsTest, AQuestCompletedAndReplacedShowsCompletedThenTheNewOne) {
  // Overnight "win_games" (completed in the last duel) became "use_items".
  nlohmann::json stats = ThreeQuests();
  // The account already holds the new quest at sign-in; the old one exists only in the slot set
  // below.
  stats["daily_quest_id_1"] = "use_items";
  stats["daily_quest_val_1"] = 2;
  SignIn(stats);
  // Written after signing in, so that Refresh finds "win_games" in the slot while the stats say
  // "use_items". The row then has both to show: the finished quest first, the new one at 2 of 15
  // after it.
  g_dailyQuestSlots[0] = {"win_games", 1};
  const std::vector<std::string> completed = {"win_games"};
  Quests().Refresh(false, &completed, -1);
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_DailyQuests));
  const MenuQuests::QuestItem& item = Quests().GetItem(0);
  EXPECT_EQ(TextOf(item.description), "Win 3 games.");
  EXPECT_EQ(TextOf(item.progress), "Completed");
  EXPECT_TRUE(item.checkMark->IsVisible());
  // The check's end lets the old quest disappear; then the new one appears.
  ASSERT_TRUE(RunUntil([&] { return State(item.root) == "disappear"; }));
  // Waiting for "disappear" beforehand keeps this wait from matching an "appear" that still
  // belongs to the old quest.
  ASSERT_TRUE(RunUntil([&] { return State(item.root) == "appear"; }));
  EXPECT_EQ(TextOf(item.description), "Use your items 15 times.");
  EXPECT_EQ(TextOf(item.progress), "2 / 15");
  EXPECT_FALSE(item.checkMark->IsVisible());
  // The others show their progress.
  EXPECT_EQ(TextOf(Quests().GetItem(1).progress), "12 / 40");
}

TEST_F(MenuQuestsTest, ARerollShowsTheOldQuestAtZeroAndHidesItsButtonWhenNoneIsLeft) {
  SignIn(ThreeQuests());
  Post("show_daily_quests");
  ASSERT_TRUE(Settle());
  Frame();
  ASSERT_TRUE(Layer(MenuScreen::SceneLayer_DailyQuests));
  // The second row's own CHANGE changes the second quest, not the first.
  const MenuQuests::QuestItem& item = Quests().GetItem(1);
  ASSERT_TRUE(item.actionButton->IsVisible());
  ClickButtonEntity(item.actionButton);
  ASSERT_TRUE(Settle());
  Frame();
  // The reply is in, but the row still shows the old quest while it changes: its 12 of 40 has
  // dropped to 0 and its button is gone. The Witch quest may be read only once the row reaches
  // "appear".
  EXPECT_EQ(TextOf(item.description), "Play 40 tokens.");
  EXPECT_EQ(TextOf(item.progress), "0 / 40");
  EXPECT_FALSE(item.actionButton->IsVisible());
  ASSERT_TRUE(RunUntil([&] { return State(item.root) == "appear"; }));
  EXPECT_EQ(TextOf(item.description), "Win 2 games as the Witch.");
  EXPECT_EQ(TextOf(item.progress), "0 / 2");
  // The neighbours keep both their quests and their buttons, as using one slot's change does not
  // spend the others'.
  EXPECT_EQ(TextOf(Quests().GetItem(0).description), "Win 3 games.");
  EXPECT_EQ(TextOf(Quests().GetItem(2).description), "Deal 150 damage.");
  EXPECT_TRUE(Quests().GetItem(0).actionButton->IsVisible());
  EXPECT_TRUE(Quests().GetItem(2).actionButton->IsVisible());
  // A refused reroll is the error popup.
  PostArgs("daily_quest_reroll", "1");
  // The second row's button is hidden by now, so the reroll went out as a message instead of a
  // click. Settling lets the refusal arrive before the popup is read.
  ASSERT_TRUE(Settle());
  EXPECT_NE(Menu()->GetConnectionPopup().GetPlainText().find(
                "Cannot change the daily quests at this time."),
            std::string::npos);
}

TEST_F(MenuQuestsTest, EachRowsChangeButtonChangesItsOwnQuest) {
  SignIn(ThreeQuests());
  Post("show_daily_quests");
  ASSERT_TRUE(Settle());
  Frame();
  // Each slot has its own change a day: the last row first, then the first.
  for (int row : {2, 0}) {
    SCOPED_TRACE(row);
    // Texts and buttons are noted afresh on each pass. On the second pass the last row already
    // shows its new quest with a hidden button, and it must stay that way while the first row
    // changes.
    std::vector<std::string> before;
    std::vector<bool> buttons;
    for (int i = 0; i < 3; ++i) {
      before.push_back(TextOf(Quests().GetItem(i).description));
      buttons.push_back(Quests().GetItem(i).actionButton->IsVisible());
    }
    ASSERT_TRUE(buttons[row]);
    ClickButtonEntity(Quests().GetItem(row).actionButton);
    ASSERT_TRUE(Settle());
    Frame();
    // Until the row appears again it shows the old text, and the comparison with the text noted
    // before would fail.
    ASSERT_TRUE(RunUntil([&] { return State(Quests().GetItem(row).root) == "appear"; }));
    for (int other = 0; other < 3; ++other) {
      const MenuQuests::QuestItem& item = Quests().GetItem(other);
      if (other == row) {
        EXPECT_NE(TextOf(item.description), before[other]);
        EXPECT_FALSE(item.actionButton->IsVisible());
      } else {
        EXPECT_EQ(TextOf(item.description), before[other]) << other;
        EXPECT_EQ(item.actionButton->IsVisible(), buttons[other]) << other;
      }
    }
  }
}

TEST_F(MenuQuestsTest, APremiumClaimMadeTodayShowsTheCountdown) {
  nlohmann::json stats = ThreeQuests();
  // With -1 here the claim button is enabled and the upgrade button hidden; without the field, as
  // in the free account's test, it is the other way round.
  stats["gold_booster_until"] = -1;
  SignIn(stats);
  Post("show_daily_quests");
  ASSERT_TRUE(Settle());
  Frame();
  const MenuQuests::QuestItem& premium = Quests().GetPremium();
  EXPECT_TRUE(premium.claimButton->IsEnabled());
  EXPECT_FALSE(premium.upgradeButton->IsVisible());
  Post("premium_reward_claim");
  ASSERT_TRUE(Settle());
  Frame();
  EXPECT_TRUE(premium.checkMark->IsVisible());
  EXPECT_FALSE(premium.claimButton->IsEnabled());
  ReadFrame("daily_quests");
  // The peer's day ends in an hour.
  const std::string countdown = TextOf(premium.progress);
  // One hour exactly reads "60 minutes", not "1 hour". Minutes are rounded to the nearest, so 3570
  // to 3600 seconds give the same text and the few seconds the test itself takes do no harm.
  EXPECT_NE(countdown.find("60 minutes"), std::string::npos) << countdown;
  // The pay reaches the menu's own stats without a new sign-in.
  EXPECT_EQ(Menu()->GetStats().get("shards").asInt64(), 100);
}

TEST_F(MenuQuestsTest, AFreeAccountsClaimIsRefused) {
  SignIn(ThreeQuests());
  Post("show_daily_quests");
  ASSERT_TRUE(Settle());
  EXPECT_FALSE(Quests().GetPremium().claimButton->IsEnabled());
  EXPECT_TRUE(Quests().GetPremium().upgradeButton->IsVisible());
  // The claim button is disabled for this account, so a click could not get as far as the peer;
  // calling the method directly brings out its refusal.
  Quests().ClaimPremiumReward();
  ASSERT_TRUE(Settle());
  EXPECT_NE(Menu()->GetConnectionPopup().GetPlainText().find("Account is not premium."),
            std::string::npos);
}

// The three arguments are what decides the panels: rank 0 shows no popup at all, an empty overlay
// leaves out the overlay panel, and 0 gold leaves out the gold panel.
nlohmann::json Season(int rank, const char* overlay, int gold) {
  return {{"previousSeason",
           {{"hasReward", true},
            {"name", "Season 7"},
            {"boxName", "Epic"},
            {"overlay", overlay},
            {"goldReward", gold},
            {"rankAchieved", rank},
            {"nextRank", 1}}}};
}

// The panels shown for a season, each left by its button once it has appeared.
class MenuSeasonTest : public MenuQuestsTest {
 protected:
  // A rank below 0: the account is signed in already.
  std::vector<int> Panels(int rank, const char* overlay, int gold) {
    // With a negative rank the other two arguments go unused, and the walk goes on from the popup
    // already open.
    if (rank >= 0) SignIn(ThreeQuests(), Season(rank, overlay, gold));
    // Indexed by the season state. The states shown run from 1 to 5, so entry 0 only fills the
    // place.
    const char* next[] = {"",
                          "season_oldrank_next",
                          "season_overlay_next",
                          "season_items_next",
                          "season_gold_next",
                          "season_thanks"};
    std::vector<int> shown;
    // There are at most five panels, so a popup that does not close ends the loop after six steps
    // and fails the check below instead of hanging the test.
    for (int step = 0; step < 6 && Layer(MenuScreen::SceneLayer_SeasonReward); ++step) {
      const int state = Quests().GetSeasonState();
      shown.push_back(state);
      // EXPECT rather than ASSERT, because a function that returns a value cannot use gtest's
      // fatal checks.
      EXPECT_TRUE(RunUntil([&] { return Quests().GetSeasonButton(state)->IsVisible(); }));
      Post(next[state]);
      EXPECT_TRUE(Settle());
    }
    EXPECT_TRUE(Settle());
    EXPECT_FALSE(Layer(MenuScreen::SceneLayer_SeasonReward));
    const std::vector<std::string> methods = Methods();
    // The reward is claimed exactly once however many panels were shown, even when there were
    // none.
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "claimSeasonRewards"), 1);
    return shown;
  }
};

TEST_F(MenuSeasonTest, NoRankAchievedClaimsWithoutThePopup) {
  // The loop is never entered, so the list stays empty, yet the claim counted inside Panels must
  // still have been sent.
  EXPECT_EQ(Panels(0, "season_crest", 100), std::vector<int>{});
}

TEST_F(MenuSeasonTest, EveryPanelOfAFullSeason) {
  SignIn(ThreeQuests(), Season(2, "season_crest", 100));
  // The picture below would show the fader over the panel if it were taken earlier.
  ASSERT_TRUE(RunUntil([&] { return !Layer(MenuScreen::SceneLayer_Fader); }));
  ASSERT_TRUE(RunUntil([&] { return Quests().GetSeasonButton(1)->IsVisible(); }));
  Frame();
  ReadFrame("season_rank");
  // Signing in was done above so that the first panel could be pictured; -1 only walks on from
  // there. The order is rank, overlay, items, gold, new rank.
  EXPECT_EQ(Panels(-1, "", 0), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(TextOf(dynamic_cast<TextArea*>(
                Quests().GetSeasonPanel(MenuQuests::Season_Rank)->FindChild("rank_value"))),
            "1400");
}

TEST_F(MenuSeasonTest, NoOverlaySkipsItsPanel) {
  // State 2, the overlay, is missing, and the rank panel's button leads straight to the items.
  EXPECT_EQ(Panels(2, "", 100), (std::vector<int>{1, 3, 4, 5}));
}

TEST_F(MenuSeasonTest, NoGoldSkipsTheGoldPanel) {
  EXPECT_EQ(Panels(2, "season_crest", 0), (std::vector<int>{1, 2, 3, 5}));
}

// Each panel's NEXT clicked in turn: the ended season titles its panels, the
// new season its starting rank; the coffers sit in the middle of their panel;
// the frame holds its rows without an empty band below.
TEST_F(MenuSeasonTest, TheStartingRankIsTitledWithTheNewSeason) {
  nlohmann::json data = Season(2, "season_crest", 100);
  data["currentSeason"] = {{"name", "Season 8"}};
  SignIn(ThreeQuests(), data);
  // World positions are in window pixels but sprite sizes and text extents in logical units, so
  // each size below is multiplied by this before it is added to a position.
  const float scale = m_app->Get2DLogicalSpace().scale;
  std::vector<std::pair<int, std::string>> titles;
  for (int step = 0; step < 6 && Layer(MenuScreen::SceneLayer_SeasonReward); ++step) {
    const int state = Quests().GetSeasonState();
    auto* button = dynamic_cast<Button*>(Quests().GetSeasonButton(state));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(RunUntil([&] { return button->IsVisible(); }));
    Frame();
    titles.emplace_back(state, TextOf(Quests().GetSeasonTitle()));
    // The frame ends a little below the button, under a gold edge.
    Entity* frame = Quests().GetSeasonPanel(state)->GetParent();
    auto* back = dynamic_cast<Sprite*>(frame->FindChild("panel"));
    auto* edge = dynamic_cast<Sprite*>(frame->FindChild("edge"));
    ASSERT_TRUE(back && edge);
    EXPECT_TRUE(edge->IsVisible());
    // Frame and edge start at the same height, give or take a pixel.
    EXPECT_NEAR(edge->GetWorldPos().y, back->GetWorldPos().y, 1.0f);
    const float buttonBottom = button->GetWorldPos().y + button->GetSprite()->GetSize().y * scale;
    const float frameBottom = back->GetWorldPos().y + back->GetSize().y * scale;
    // The margin is given in logical units: at a scale of 0.5 the frame must end 20 to 60 pixels
    // below the button.
    EXPECT_GE(frameBottom - buttonBottom, 40.0f * scale) << state;
    EXPECT_LE(frameBottom - buttonBottom, 120.0f * scale) << state;
    if (state == MenuQuests::Season_Items) {
      Entity* panel = Quests().GetSeasonPanel(state);
      auto* description = dynamic_cast<TextArea*>(panel->FindChild("description"));
      auto* coffer = dynamic_cast<Sprite*>(panel->FindChild("item_1"));
      ASSERT_TRUE(description && coffer);
      // The line extent read next depends on the layout, so the text is laid out first.
      description->UpdateLayout(false);
      const float textBottom =
          description->GetWorldPos().y + description->GetLineExtent(0).y * scale;
      const float buttonTop = button->GetWorldPos().y;
      const float cofferMiddle = MiddleOf(coffer).y;
      // The middle coffer stands on the panel's middle.
      EXPECT_NEAR(MiddleOf(coffer).x, panel->GetWorldPos().x, 1.0f);
      const float room = buttonTop - textBottom;
      // With 200 pixels between text and button, the coffer's middle must lie 100 below the text,
      // at most 20 off, and the coffer must be at least 100 high.
      EXPECT_NEAR(cofferMiddle, textBottom + room / 2.0f, room * 0.1f);
      // The coffers take at least half the room between the text and NEXT.
      EXPECT_GE(coffer->GetSize().y * scale, room / 2.0f);
    }
    // A real click on the sprite, where Panels posts the message, so the button's own wiring is
    // covered too.
    ClickAt(MiddleOf(button->GetSprite()));
    ASSERT_TRUE(Settle());
  }
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_SeasonReward));
  const std::vector<std::pair<int, std::string>> expected = {
      {MenuQuests::Season_Rank, "Season 7"},
      {MenuQuests::Season_Overlay, "Season 7"},
      {MenuQuests::Season_Items, "Season 7"},
      {MenuQuests::Season_Gold, "Season 7"},
      {MenuQuests::Season_NewRank, "Season 8"}};
  // Compares the order of the panels and their titles together; only the last panel may carry the
  // new season's name.
  EXPECT_EQ(titles, expected);
}

// Esc as the keyboard sends it walks the season popup as its buttons do, and
// the inbox waiting beneath keeps its first message until the popup is gone.
TEST_F(MenuSeasonTest, EscPressesTheSeasonButtonsAndLeavesTheInboxBeneathUnread) {
  // The empty overlay makes this the short walk of four panels: 1, 3, 4, 5.
  nlohmann::json extra = Season(2, "", 100);
  extra["messages"] = {{{"msgID", 7}, {"subject", "Welcome"}, {"body", "The first letter."}},
                       {{"msgID", 8}, {"subject", "Later"}, {"body", "The second letter."}}};
  SignIn(ThreeQuests(), extra);
  ASSERT_TRUE(RunUntil([&] { return !Layer(MenuScreen::SceneLayer_Fader); }));
  ASSERT_TRUE(Layer(MenuScreen::SceneLayer_SeasonReward));
  std::vector<int> shown;
  for (int step = 0; step < 6 && Layer(MenuScreen::SceneLayer_SeasonReward); ++step) {
    const int state = Quests().GetSeasonState();
    shown.push_back(state);
    // Before its button has appeared Esc does nothing (Esc is handled as it
    // is pressed, before the frame that follows).
    if (!Quests().GetSeasonButton(state)->IsVisible()) {
      // Skipped for a panel whose button is already up by the time the loop reaches it.
      PressEscape();
      EXPECT_EQ(Quests().GetSeasonState(), state);
    }
    ASSERT_TRUE(RunUntil([&] { return Quests().GetSeasonButton(state)->IsVisible(); }));
    EscapeAndSettle();
  }
  EXPECT_EQ(shown, (std::vector<int>{1, 3, 4, 5}));
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_SeasonReward));
  const std::vector<std::string> methods = Methods();
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "claimSeasonRewards"), 1);
  // No letter may count as read yet: an Esc meant for the season popup must not have reached the
  // inbox.
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "setLastReadMessage"), 0);
  // The daily quests may come first; the inbox then opens on its first letter.
  if (Layer(MenuScreen::SceneLayer_DailyQuests)) EscapeAndSettle();
  ASSERT_TRUE(RunUntil([&] { return Layer(MenuScreen::SceneLayer_Messages); }));
  EXPECT_NE(Menu()->Inbox().GetPopup().GetPlainText().find("The first letter."), std::string::npos);
}

// Rounds to the nearest unit with halves going up: 89 seconds is 1 minute, 90 is 2. Minutes are
// used up to and including 3600 seconds, hours from 3601 on, where 5399 is still 1 hour and 5400
// is 2.
TEST(MenuQuestsTextTest, DurationTexts) {
  const std::pair<int64_t, const char*> cases[] = {
      {60, "1 minute"}, {89, "1 minute"}, {90, "2 minutes"}, {3600, "60 minutes"},
      {3601, "1 hour"}, {5399, "1 hour"}, {5400, "2 hours"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(MenuQuests::DurationText(seconds), text);
}

}  // namespace
}  // namespace menu_test

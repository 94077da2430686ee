// The player data, navigation, the dispatcher's guards and fallbacks, the
// layout and the version label.
#include <gtest/gtest.h>

#include "client/app/corveline_app.h"
#include "client/sessions/network_game_session.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/ui/input_field.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "engine/support/json.h"
#include "game/play_material_db.h"
#include "pellux_config.h"
#include "tests/client/menu/menu_fixture.h"
#include "tests/peers/game_server_peer.h"

namespace menu_test {
namespace {

// The base for most tests here, with values chosen to sit on edges: an empty item name, a message
// with ID 0, an offer that ends exactly at serverTS and an account created at the very second the
// threshold test probes.
const char kReply[] = R"({
  "status": "success", "session": "s", "displayName": "Ada", "fullAccount": true,
  "serverTS": 1700000000, "storeSpecialOfferUntil": 1700000000, "accountCreationDate": 1554670800,
  "currentDay": "d2", "daySecondsRemaining": 100, "trackingID": "t",
  "broadcastMsgs": [{"msgID": 9, "subject": "News", "body": "Hello", "date": "2024-01-02T03:04:05"}],
  "playerData": {
    "inventory": ["sword", "", "shield"], "ownedExpansions": ["exp1"],
    "stats": {"gold": 5, "daily_quest_last_reroll_0": "d2", "premium_reward_last_claim": "d1"},
    "heroConfigs": {}, "matchHistory": [1, 2], "lastReadMessageID": 5,
    "currentSession": null,
    "messages": [{"msgID": 5, "subject": "A", "body": "a"}, {"msgID": 3, "subject": "B", "body": "b"},
                 {"msgID": 0, "subject": "dropped", "body": "x"}]
  }
})";

// The tests feed replies straight into UpdatePlayerData, so no account or request is needed.
// StartMenu is called only to have a menu to feed.
class MenuStateTest : public MenuTest {
 protected:
  // kReply with one value replaced (a JSON path of members, then the value).
  Json Reply(const std::vector<std::string>& path = {}, const char* value = nullptr) {
    Json reply;
    EXPECT_TRUE(reply.parse(kReply));
    if (!path.empty()) {
      JsonValue* at = &reply;
      // Walks down by pointer, so the assignment below changes the tree inside reply and not a
      // copy. The path may end in a key that kReply lacks, as updateURL does; member() has to
      // supply it.
      for (const std::string& key : path) at = &at->member(key);
      Json replacement;
      // The value is JSON text, so a string needs its own quotes inside the raw literal:
      // R"("text")" and not "text".
      EXPECT_TRUE(replacement.parse(value));
      *at = replacement;
    }
    return reply;
  }
};

// Each case breaks one value. The steps run in a fixed order, and the flags tell how far the
// update got: a wrong inventory stops it before the owned items change, wrong stats only after
// they did. The numbers in the log are the JSON types: 1 for a bool, 2 for a number, 4 for a
// string, 5 for an array and 6 for an object.
TEST_F(MenuStateTest, AReplyOfTheWrongKindStopsWhereItIsFound) {
  struct Case {
    std::vector<std::string> path;
    const char* value;
    const char* logged;
    bool itemsApplied;    // the owned items come from this reply
    bool historyApplied;  // a later step ran
  } cases[] = {
      {{"playerData"}, R"("text")", "Invalid type 4 for player data.", false, false},
      {{"playerData", "inventory"}, "{}", "Invalid type 6 for inventory.", false, false},
      {{"playerData", "ownedExpansions"},
       "7",
       "Invalid type 2 for owned expansions.",
       false,
       false},
      {{"playerData", "stats"}, "[]", "Invalid type 5 for stats.", true, false},
      {{"playerData", "heroConfigs"}, "true", "Invalid type 1 for hero configs.", true, false},
  };
  StartMenu();
  MenuScreen* menu = Menu();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    Json before;
    ASSERT_TRUE(before.parse(R"({"playerData": {"inventory": ["old"], "stats": {},
                                 "heroConfigs": {}, "matchHistory": "old"}})"));
    // Sets a known state for each case. Without it the sets applied by the previous case would
    // still be there and could pass for the result of this one. It has no messages, so the inbox
    // starts empty too.
    menu->UpdatePlayerData(before, false);
    LogTail log;
    menu->UpdatePlayerData(Reply(c.path, c.value), false);
    EXPECT_TRUE(log.Contains(c.logged)) << log.Added();
    // The owned sets are readable again: the lock was released.
    const std::set<std::string> items = menu->GetOwnedItems();
    // The empty name in the list is kept as an item like the others.
    if (c.itemsApplied) {
      EXPECT_EQ(items, (std::set<std::string>{"sword", "", "shield"}));
    } else if (c.path.back() == "ownedExpansions") {
      // Wrong expansions are found later than a wrong inventory: the old items are gone by then,
      // but the new ones are not in yet, so both sets end up empty.
      EXPECT_TRUE(items.empty());
      EXPECT_TRUE(menu->GetOwnedExpansions().empty());
    } else {
      EXPECT_EQ(items, std::set<std::string>{"old"});
    }
    // No case gets as far as the messages, so the inbox stays at the seed's zero, though the reply
    // carries four of them.
    EXPECT_EQ(menu->GetInbox().size(), c.historyApplied ? 3u : 0u);
    // The values before the failing step are applied all the same.
    EXPECT_EQ(menu->GetAccountDisplayName(), "Ada");
  }
}

TEST_F(MenuStateTest, AWholeReplySetsEveryMemberOnce) {
  StartMenu();
  MenuScreen* menu = Menu();
  menu->UpdatePlayerData(Reply(), false);
  // Two player messages and one broadcast remain, since the message with ID 0 is dropped. They are
  // sorted by ID, so the order is 3, 5, 9 although the reply lists 5 before 3 and the broadcast
  // apart from both.
  ASSERT_EQ(menu->GetInbox().size(), 3u);
  EXPECT_EQ(menu->GetInbox()[0].msgID, 3u);
  EXPECT_EQ(menu->GetInbox()[1].msgID, 5u);
  EXPECT_EQ(menu->GetInbox()[2].msgID, 9u);
  // The last message read is 5, so the first unread one is ID 9 at index 2.
  EXPECT_EQ(menu->GetFirstUnreadMessageIndex(), 2);
  // Message 3 came without a date; only the broadcast has one.
  EXPECT_EQ(menu->GetInbox()[0].date, "N/A");
  EXPECT_NE(menu->GetInbox()[2].date, "N/A");
  menu->UpdatePlayerData(Reply({"playerData", "lastReadMessageID"}, "9"), false);
  // With everything read the index equals the inbox size, 3, one past the last message. Whoever
  // uses it must not take it for a valid index.
  EXPECT_EQ(menu->GetFirstUnreadMessageIndex(), 3);
  EXPECT_EQ(menu->GetOwnedExpansions(), std::set<std::string>{"exp1"});
  // Quest 0 was last rerolled on "d2", which is the current day, so it has to wait. Quest 1 has no
  // such entry and is free. The premium reward was last claimed on "d1", another day, so it can be
  // claimed again.
  EXPECT_FALSE(menu->IsQuestRerollAvailable(0));
  EXPECT_TRUE(menu->IsQuestRerollAvailable(1));
  EXPECT_TRUE(menu->IsPremiumRewardClaimable());
  EXPECT_EQ(menu->GetServerTime(), 1700000000);
  // The reply names no terms address, so the built-in one stays.
  EXPECT_EQ(menu->GetTermsURL(), kBuiltInTermsURL);

  struct Threshold {
    const char* created;
    bool after;
  } thresholds[] = {{"1554670800", true}, {"1554670799", false}, {"1554670801", true}};
  // The threshold second itself counts as after: 1554670800 is true and one second less is false.
  for (const Threshold& t : thresholds) {
    menu->UpdatePlayerData(Reply({"accountCreationDate"}, t.created), false);
    EXPECT_EQ(menu->AccountCreatedAfterTutorialRewards(), t.after) << t.created;
  }
  // An offer that ends when the server's clock stands is none.
  EXPECT_EQ(menu->GetStoreSpecialOfferUntil(), 0u);
  menu->UpdatePlayerData(Reply({"storeSpecialOfferUntil"}, "1700000060"), false);
  EXPECT_GT(menu->GetStoreSpecialOfferUntil(), 0u);
}

// A loadout from the server is checked against the inventory of the same reply. The pirate keeps
// the flint_pistol when it is owned; with the cutlass alone that slot comes back empty while the
// rest of the loadout stays. The entry "nobody" is dropped altogether.
TEST_F(MenuStateTest, TheServersLoadoutsReplaceThePlayersAndBothSetsAreSaved) {
  StartMenu();
  MenuScreen* menu = Menu();
  const char* configs = R"({"__selected": "pirate",
      "pirate": {"items": ["cutlass", "flint_pistol", "", ""], "perk": "", "cosmetic": "pirate_plain",
                 "portraitIndex": 1},
      "nobody": {"items": ["", "", "", ""], "perk": "", "cosmetic": "", "portraitIndex": 0}})";
  struct Case {
    const char* inventory;
    const char* offHand;  // what the pirate keeps there
  } cases[] = {{R"(["cutlass", "flint_pistol"])", "flint_pistol"}, {R"(["cutlass"])", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inventory);
    Json reply = Reply({"playerData", "heroConfigs"}, configs);
    Json inventory;
    ASSERT_TRUE(inventory.parse(c.inventory));
    // Reply() replaces only one value, so the inventory is put in by hand. It has to be in the
    // same reply as the loadouts, or kReply's sword and shield would be the owned items and both
    // of the pirate's weapons would go.
    reply.member("playerData").member("inventory") = inventory;
    menu->UpdatePlayerData(reply, false);
    HeroConfigs& player = menu->GetHeroConfigs(0);
    EXPECT_EQ(player.GetSelectedHeroId(), "pirate");
    HeroConfig* pirate = player.Find("pirate");
    ASSERT_NE(pirate, nullptr);
    EXPECT_EQ(pirate->items[0], "cutlass");
    EXPECT_EQ(pirate->items[1], c.offHand);
    EXPECT_EQ(pirate->cosmetic, "pirate_plain");
    EXPECT_EQ(pirate->portraitIndex, 1u);
    EXPECT_EQ(player.Find("nobody"), nullptr);
    // What the files hold is what the menu holds.
    for (int index = 0; index < 2; ++index) {
      // A fresh object that knows only what Load finds in the file. Comparing the JSON texts
      // covers all that ToJsonText writes, for both sets.
      HeroConfigs read;
      read.Load(static_cast<uint32_t>(index));
      EXPECT_EQ(read.ToJsonText(true), menu->GetHeroConfigs(index).ToJsonText(true)) << index;
    }
  }
  // A reply whose loadouts are of the wrong kind leaves the last ones.
  menu->UpdatePlayerData(Reply({"playerData", "heroConfigs"}, "[]"), false);
  EXPECT_EQ(menu->GetHeroConfigs(0).Find("pirate")->cosmetic, "pirate_plain");
}

// The signed-in entry after the player data: the stack, the hints the last
// duel asks for, the season's rewards and the way into the tutorial.
TEST_F(MenuStateTest, TheSignedInEntryFollowsTheLastDuelTheTutorialAndTheSeason) {
  StartMenu();
  MenuScreen* menu = Menu();
  // The index of the last challenge is this count less one, so the check below must stop an empty
  // table before the unsigned subtraction wraps.
  const size_t challenges = g_playMaterialDB.tutorialChallenges.size();
  ASSERT_GT(challenges, 0u);
  // Only the last challenge's bit is set: three challenges give 1 << 2, so "4". That alone counts
  // as a finished tutorial. The shift is done in 64 bits, so it also holds for more than 32
  // challenges.
  const std::string finished = std::to_string(1ull << (challenges - 1));
  // One call of the hint hook. The comparison operator lets whole vectors be compared, so the
  // number of hints and their order count as well.
  struct Hint {
    int32_t hint;
    bool showAgain;
    std::string argument;
    bool operator==(const Hint& other) const {
      return hint == other.hint && showAgain == other.showAgain && argument == other.argument;
    }
  };
  // One visit to the menu. Mode 2 is a practice duel, and result 1 is won and 2 lost. A lost one
  // brings hint 0 to an anonymous player and hint 3 to one with an e-mail account. An upgraded
  // perk brings hint 5 with the perk's display name, unless it is equipped already or unknown. The
  // season's rewards give way to a game to rejoin and to a submenu the player returns to.
  struct Case {
    const char* name;
    bool fullAccount;
    bool newAccount;  // created after the tutorial rewards came
    bool tutorialFinished;
    bool seasonReward;
    bool rejoinPending;
    int32_t gameMode, result;
    const char* upgradedPerk;  // "steadfast" is the pirate's equipped perk
    int32_t returnSubmenu;
    std::vector<int32_t> stack;
    std::vector<Hint> hints;
    bool seasonShown;
  } cases[] = {
      {"a lost practice duel, anonymous",
       false,
       false,
       true,
       false,
       false,
       2,
       2,
       "",
       0,
       {0},
       {{0, true, ""}},
       false},
      {"a lost practice duel, e-mail",
       true,
       false,
       true,
       false,
       false,
       2,
       2,
       "",
       0,
       {0},
       {{3, false, ""}},
       false},
      {"a won practice duel", true, false, true, false, false, 2, 1, "", 0, {0}, {}, false},
      {"another perk upgraded",
       true,
       false,
       true,
       false,
       false,
       0,
       1,
       "quick_study",
       0,
       {0},
       {{5, true, "Quick Study"}},
       false},
      {"the equipped perk upgraded",
       true,
       false,
       true,
       false,
       false,
       0,
       1,
       "steadfast",
       0,
       {0},
       {},
       false},
      {"an unknown perk upgraded",
       true,
       false,
       true,
       false,
       false,
       0,
       1,
       "no_such_perk",
       0,
       {0},
       {},
       false},
      {"a new account before the tutorial",
       false,
       true,
       false,
       false,
       false,
       9,
       0,
       "",
       0,
       {0, 6},
       {},
       false},
      {"an old account before the tutorial",
       false,
       false,
       false,
       true,
       false,
       9,
       0,
       "",
       0,
       {0},
       {},
       false},
      {"the season's rewards", true, true, true, true, false, 9, 0, "", 0, {0}, {}, true},
      {"a game to rejoin first", true, true, true, true, true, 9, 0, "", 0, {0}, {}, false},
      {"back from the tutorial", true, true, true, true, false, 9, 0, "", 6, {0, 6}, {}, false},
      {"back from practice", true, true, true, false, false, 2, 1, "", 1, {0, 1}, {}, false},
  };
  std::vector<Hint> hints;
  int seasons = 0, practice = 0;
  // The hooks take the place of the real dialogs and only record. They hold references to the
  // locals above, so the menu must not enter again once this test body has ended.
  MenuScreen::SignedInEntryHooks& hooks = menu->GetSignedInEntryHooks();
  hooks.showNewPlayerHint = [&](int32_t hint, bool again, const std::string& argument) {
    hints.push_back({hint, again, argument});
  };
  hooks.showSeasonRewards = [&] { ++seasons; };
  hooks.selectPracticeStage = [&] { ++practice; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json reply = Reply();
    reply.member("fullAccount").setBool(c.fullAccount);
    // The two dates lie on either side of the threshold, one second apart. Only a new account is
    // led into the tutorial, which pushes submenu 6.
    reply.member("accountCreationDate").setInt64(c.newAccount ? 1554670800 : 1554670799);
    Json data;
    ASSERT_TRUE(data.parse(std::string(R"({"tutorial_claimed_rewards": )") +
                           (c.tutorialFinished ? finished : "0") + R"(, "perk_steadfast": 1})"));
    // Replaces kReply's whole stats object, so its gold and reroll entries are gone here. The perk
    // entry is there for the loadout below, which equips that perk.
    reply.member("playerData").member("stats") = data;
    ASSERT_TRUE(
        data.parse(std::string(R"({"hasReward": )") + (c.seasonReward ? "true" : "false") + "}"));
    reply.member("playerData").member("previousSeason") = data;
    ASSERT_TRUE(data.parse(R"({"__selected": "pirate", "pirate": {"items": ["cutlass", "", "", ""],
        "perk": "steadfast", "cosmetic": "", "portraitIndex": 0}})"));
    reply.member("playerData").member("heroConfigs") = data;
    // The loadout's cutlass must be owned, or the slot would be emptied when the reply is applied.
    ASSERT_TRUE(data.parse(R"(["cutlass"])"));
    reply.member("playerData").member("inventory") = data;
    menu->UpdatePlayerData(reply, false);
    // Guards the perk cases: if the loadout had lost its perk, "steadfast" would be just another
    // upgraded perk and the expected hints would be wrong for a reason unrelated to the entry.
    ASSERT_EQ(menu->GetHeroConfigs(0).GetSelected().perk, "steadfast");
    if (c.rejoinPending) {
      ASSERT_TRUE(data.parse(R"({"matchKey": "k"})"));
      // Comes after UpdatePlayerData, because the reply has a null currentSession of its own. No
      // frame runs before the entry, so the session is still pending when the entry looks at it.
      menu->SetCurrentSession(data);
    }
    LastGameRecord& last = m_app->GetLastGame();
    // The record has to be filled anew in each round, since the entry resets it.
    last.gameMode = c.gameMode;
    last.result = c.result;
    last.upgradedPerkId = c.upgradedPerk;
    g_returnSubmenu = c.returnSubmenu;
    hints.clear();
    seasons = 0;
    practice = 0;
    menu->EnterSignedInMenu();
    // A global that outlives the test. Left set, it would send the next test's signed-in menu into
    // a submenu.
    g_returnSubmenu = 0;
    EXPECT_EQ(menu->GetSubmenuStack(), c.stack);
    EXPECT_TRUE(hints == c.hints) << hints.size() << " hints";
    EXPECT_EQ(seasons, c.seasonShown ? 1 : 0);
    // The practice stage is selected once on each entry, whatever else the case shows.
    EXPECT_EQ(practice, 1);
    // The record is read once.
    EXPECT_EQ(m_app->GetLastGame().gameMode, LastGameRecord::kNoGame);
    EXPECT_TRUE(m_app->GetLastGame().upgradedPerkId.empty());
  }
}

// The order of the cases matters: the first sets an address, and the two after it must leave that
// one in place. Plain http is taken only for the loopback address in the fourth case. A missing
// slash at the end is added, and "disable" empties the address.
TEST_F(MenuStateTest, OnlySafeUpdateAddressesAreTaken) {
  struct Case {
    const char* value;
    const char* url;  // the application's afterwards
  } cases[] = {
      {R"("https://patch.example/corveline")", "https://patch.example/corveline/"},
      {R"("http://patch.example/evil")", "https://patch.example/corveline/"},
      {R"("file:///etc/passwd")", "https://patch.example/corveline/"},
      {R"("http://127.0.0.1:8080/p")", "http://127.0.0.1:8080/p/"},
      {R"("disable")", ""},
  };
  StartMenu();
  for (const Case& c : cases) {
    Menu()->UpdatePlayerData(Reply({"updateURL"}, c.value), false);
    EXPECT_STREQ(m_app->GetUpdateURL(), c.url) << c.value;
  }
}

// The refused addresses each fail in their own way: another scheme, a space, a control character,
// something before the scheme, or nothing after it.
TEST_F(MenuStateTest, TheTermsPageOpensOnlyForAPlainHttpsAddress) {
  struct Case {
    const char* url;
    bool safe;
  } cases[] = {{"https://corveline.example/terms", true},
               {"http://corveline.example/terms", false},
               {"https://corveline.example/a b", false},
               {"https://corveline.example/\x01", false},
               {"-https://x", false},
               {"https://", false},
               {"javascript:alert(1)", false}};
  for (const Case& c : cases) EXPECT_EQ(MenuScreen::IsSafeExternalURL(c.url), c.safe) << c.url;
}

// Signed in anonymously, at the main menu.
class MenuNavigationTest : public MenuTest {
 protected:
  // Creates an anonymous account through the same event the welcome screen's button would send,
  // waits for the reply and then leaves the tutorial. A failed ASSERT in here ends only this
  // helper, and the calling test goes on.
  void SignIn() {
    StartMenu();
    Post("new_player_begin");
    ASSERT_TRUE(Settle());
    Frame();
    // A new account is led into the tutorial, over the main menu.
    ASSERT_EQ(Menu()->GetSubmenuStack(), (std::vector<int32_t>{0, MenuScreen::Submenu_Tutorial}));
    Menu()->PopSubmenu();
    ASSERT_EQ(Menu()->GetSubmenuStack(), std::vector<int32_t>{0});
  }
};

TEST_F(MenuNavigationTest, BackFromASubmenuRestoresTheMainMenu) {
  SignIn();
  MenuScreen* menu = Menu();
  Entity* main = menu->GetMainMenuGroup();
  menu->PushSubmenu(MenuScreen::Submenu_Practice);
  EXPECT_FALSE(main->IsVisible());
  EXPECT_TRUE(menu->FindEntity("solo_play_screen")->IsVisible());
  EXPECT_TRUE(menu->FindEntity("back_button")->IsVisible());
  Post("back");
  EXPECT_EQ(menu->GetSubmenuStack(), std::vector<int32_t>{0});
  EXPECT_TRUE(main->IsVisible());
  // Being visible is not enough: the group must also be back in its "in" state, or it could be
  // shown in the pose it was left in.
  EXPECT_EQ(main->GetCurrentState(), main->FindState("in"));
  EXPECT_FALSE(menu->FindEntity("solo_play_screen")->IsVisible());
  // At the bottom BACK changes nothing and Esc offers to quit; nor does a
  // late cancel that goes back after a server error went back already.
  Post("back");
  // The "back" event and OnBack differ here: at the bottom of the stack the event does nothing,
  // while OnBack opens the quit prompt.
  EXPECT_FALSE(menu->GetQuitPrompt().IsVisible());
  menu->OnBack();
  EXPECT_TRUE(menu->GetQuitPrompt().IsVisible());
  menu->CloseQuitPrompt();
  EXPECT_EQ(menu->GetSubmenuStack(), std::vector<int32_t>{0});
  Post("cancel_join");
  EXPECT_EQ(menu->GetSubmenuStack(), std::vector<int32_t>{0});
  EXPECT_TRUE(main->IsVisible());
}

TEST_F(MenuNavigationTest, TheBackRequestClosesTheTopmostOnly) {
  SignIn();
  MenuScreen* menu = Menu();
  menu->SetLayerEnabled(MenuScreen::SceneLayer_Dropdown, true);
  menu->ShowQuitPrompt();
  // The dropdown lies over the prompt, so the first request closes it and leaves the prompt; the
  // second closes the prompt.
  menu->OnBack();
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_Dropdown));
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_ModalDialogs));
  menu->OnBack();
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_ModalDialogs));
  EXPECT_FALSE(menu->GetQuitPrompt().IsVisible());
}

TEST_F(MenuNavigationTest, BackWithAnEmptyStackAndTheGuardedEventsInFlightDoNothing) {
  StartMenu();
  MenuScreen* menu = Menu();
  ASSERT_TRUE(menu->GetSubmenuStack().empty());
  Post("back");
  EXPECT_TRUE(menu->GetSubmenuStack().empty());
  // A held reply keeps the menu in flight, however slow the frames.
  WebApiScript slow;
  // The reply waits until ReleaseHeld, so the transaction is still open for every event posted
  // below.
  slow.held = true;
  m_peer.Script("createAnonymousAccount", slow);
  Post("new_player_begin");
  ASSERT_TRUE(menu->IsTransactionInFlight());
  menu->ShowLoginGroup();
  // The form is filled in, so "login" and "register" can't be turned away for empty fields. What
  // stops them has to be the request in flight.
  menu->GetAccountBox().loginEmailField->SetText("ada@example.org");
  menu->GetAccountBox().loginPassField->SetText("password");
  for (const char* event : {"login", "register", "back", "show_forgot_pass", "reset_pass"}) {
    Post(event);
  }
  // Waits until the request has arrived, so that there is a held reply to release.
  ASSERT_TRUE(m_peer.WaitForRequests("createAnonymousAccount", 1));
  m_peer.ReleaseHeld();
  ASSERT_TRUE(Settle());
  // None of the five events sent anything, nor was one kept and sent after the reply.
  EXPECT_EQ(Methods(), std::vector<std::string>{"createAnonymousAccount"});
}

TEST_F(MenuNavigationTest, CancellingTheAccountBoxReturnsToTheWelcomeOnlyWithoutASession) {
  StartMenu();
  MenuScreen* menu = Menu();
  menu->ShowLoginGroup();
  Post("cancel_account_box");
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_AccountBox));
  EXPECT_TRUE(menu->GetAccountBox().welcomeGrp->IsVisible());
  // A token is all that makes the difference: the same event now closes the whole account box
  // instead of going back to the welcome group.
  m_app->SetSession("token");
  menu->ShowLoginGroup();
  Post("cancel_account_box");
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_AccountBox));
  EXPECT_FALSE(menu->GetAccountBox().welcomeGrp->IsVisible());
}

// Info buttons on the main layer: the box opens beside its button with the
// text of its kind, and a closed box stops its button glowing for good.
TEST_F(MenuNavigationTest, AnInfoBoxGlowsUntilItWasOnceClosed) {
  SignIn();
  MenuScreen* menu = Menu();
  Entity* main = menu->GetLayer(MenuScreen::SceneLayer_Main)->root;
  auto addButton = [&](const char* name, const char* type) {
    auto* button = new Sprite(menu);
    button->SetName(name);
    button->SetSize({60.0f, 40.0f});
    button->SetPosition({300.0f, 200.0f, 0.0f});
    // The menu picks these states by name, so a button needs both for the checks on its current
    // state to mean something.
    for (const char* state : {"idle", "glow"}) {
      auto* entry = new EntityState(button);
      entry->SetName(state);
      button->AddState(entry);
    }
    // A null type leaves the channel out, which makes the button for the last of the odd cases.
    if (type)
      button->AddUserChannel("info_tooltip_type", ChannelType_String).SetFromString(type, false);
    main->AddChild(button);
    return button;
  };
  Sprite* inventory = addButton("inventory_info", "inventory");
  Sprite* arena = addButton("arena_info", "arena");
  addButton("odd_info", "shop");
  addButton("bare_info", nullptr);
  // Calls ProcessMessage directly because the sender's name matters: it is how the menu finds the
  // button that was meant.
  auto post = [&](const char* name, const char* sender) { menu->ProcessMessage(name, "", sender); };
  const Popup& box = menu->GetInfoBox();
  for (Sprite* button : {inventory, arena}) {
    post("update_info_button", button->GetName().c_str());
    EXPECT_EQ(button->GetCurrentState(), button->FindState("glow")) << button->GetName();
  }
  post("show_info_box", "inventory_info");
  ASSERT_TRUE(box.IsVisible());
  EXPECT_EQ(menu->GetInfoBoxButton(), inventory);
  const std::string text = box.GetPlainText();
  // rfind with position 0 can match only at the start, so this tests how the text begins.
  EXPECT_EQ(text.rfind("The inventory and gold are shared", 0), 0u) << text;
  EXPECT_NE(text.find("Items which cost 1000 gold or less can be sold back at full price. This"),
            std::string::npos);
  // The OK button sits below the text, which is at least 200 units high.
  Entity* close = box.GetRoot()->FindChild("close_button");
  ASSERT_NE(close, nullptr);
  // At least 200 units of text and a gap of 24, with half a unit allowed for rounding: with the
  // scroll origin at y 100 the button must be at 323.5 or lower.
  EXPECT_GE(close->GetPosition().y, box.GetScrollOrigin().y + 200.0f + 24.0f - 0.5f);
  post("close_info_box", "");
  EXPECT_FALSE(box.IsVisible());
  EXPECT_EQ(menu->GetInfoBoxButton(), nullptr);
  // Closing the inventory's box alone brings the preference to 2. The arena's kind is not recorded
  // yet, so its button still glows below.
  EXPECT_EQ(m_app->GetPrefInt("seen_info_tooltips", 0), 2);
  EXPECT_EQ(inventory->GetCurrentState(), inventory->FindState("idle"));
  post("update_info_button", "arena_info");
  post("update_info_button", "inventory_info");
  EXPECT_EQ(arena->GetCurrentState(), arena->FindState("glow"));
  EXPECT_EQ(inventory->GetCurrentState(), inventory->FindState("idle"));
  // Unknown kinds and buttons without the channel show nothing and are logged.
  struct Odd {
    const char* sender;
    const char* logged;
  } odds[] = {{"odd_info", "Unknown info button type 'shop'."},
              {"bare_info", "Info button 'bare_info' doesn't have an info_tooltip_type channel."}};
  for (const Odd& o : odds) {
    LogTail log;
    post("show_info_box", o.sender);
    EXPECT_FALSE(box.IsVisible()) << o.sender;
    EXPECT_TRUE(log.Contains(o.logged)) << log.Added();
  }
  // The back request hides an open box and keeps its button.
  post("show_info_box", "arena_info");
  ASSERT_TRUE(box.IsVisible());
  menu->OnBack();
  EXPECT_FALSE(box.IsVisible());
  EXPECT_EQ(menu->GetInfoBoxButton(), arena);
  // Hiding the arena's box with the back request does not count as having closed it, so the
  // preference is still 2.
  EXPECT_EQ(m_app->GetPrefInt("seen_info_tooltips", 0), 2);
}

// Event names are matched exactly: a capital letter or a space at the end is enough to miss
// "back".
TEST_F(MenuNavigationTest, NamesOutsideTheTableReachTheFallbacks) {
  StartMenu();
  for (const char* name : {"Back", "back ", "no_such_event"}) {
    LogTail log;
    Post(name);
    EXPECT_TRUE(log.Contains(std::string("Unknown message '") + name + "' sent to scene"))
        << log.Added();
  }
}

// A window of 1920 by 1080 puts the left edge at -341.33, just short of the limit of -341.5 that
// the wider one reaches; the two narrower shapes keep it at 0. Each entity then has a fixed inset,
// so the version label goes to -341.33 + 25 = -316.33 in the first case.
TEST_F(MenuNavigationTest, TheLeftEdgeFollowsTheWindowUpToItsLimit) {
  struct Case {
    uint32_t width, height;
    float left;
  } cases[] = {{1920, 1080, -341.33f}, {2520, 1080, -341.5f}, {1024, 768, 0.0f},
               {1024, 1024, 0.0f}};
  StartMenu();
  MenuScreen* menu = Menu();
  for (const Case& c : cases) {
    m_app->SetWindowSize(c.width, c.height, 0);
    menu->UpdateLogicalSpace();
    EXPECT_NEAR(menu->GetVersionLabel()->GetPosition().x, c.left + 25.0f, 0.01f) << c.width;
    EXPECT_NEAR(menu->FindEntity("submenu_title")->GetPosition().x, c.left + 50.0f, 0.01f);
    EXPECT_NEAR(menu->FindEntity("logo_small")->GetPosition().x, c.left + 41.5f, 0.01f);
    EXPECT_NEAR(menu->FindEntity("back_button")->GetPosition().x, c.left + kLeftEdgeInset, 0.01f);
  }
}

TEST(MenuVersionTest, TheShortVersionNamesTheStartUpFlags) {
  EXPECT_EQ(
      MenuScreen::FormatShortVersion(
          "1.2.3", CorvelineApp::EnvFlag_DevMode | CorvelineApp::EnvFlag_MatchmakerFromCmdline),
      "1.2.3-DEV-FM");
  EXPECT_EQ(MenuScreen::FormatShortVersion("1.2.3", 0), "1.2.3");
  // 31 sets the five lowest bits and gives four suffixes, which come in a fixed order.
  EXPECT_EQ(MenuScreen::FormatShortVersion("1.2.3", 31), "1.2.3-DEV-FL-FM-FU");
  EXPECT_EQ(MenuScreen::MaskEmail("ada@example.org"), "a***@example.org");
  // The first letter and the domain are kept. Without an @ there is no domain, so only the letter
  // and the stars remain.
  EXPECT_EQ(MenuScreen::MaskEmail("nobody"), "n***");
}

TEST_F(MenuNavigationTest, TheVersionLabelTogglesItsDetails) {
  SignIn();
  MenuScreen* menu = Menu();
  const std::string shortText = TextOf(menu->GetVersionLabel());
  EXPECT_EQ(shortText.rfind(kCorvelineVersionText, 0), 0u) << shortText;
  // The application under test runs in dev mode, so the short text has the suffix after the
  // version.
  EXPECT_NE(shortText.find("-DEV"), std::string::npos);
  Post("version_toggle_details");
  EXPECT_EQ(TextOf(menu->GetVersionLabel()).rfind("b: 2020031700 c:", 0), 0u);
  EXPECT_NE(TextOf(menu->GetVersionLabel()).find(" p:2019120301"), std::string::npos);
  Post("version_toggle_details");
  EXPECT_EQ(TextOf(menu->GetVersionLabel()), shortText);
}

TEST_F(MenuNavigationTest, ARunningGameOfTheLastHourIsRejoined) {
  GameServerPeer server;
  ASSERT_TRUE(server.Start());
  StartApp({"LobbyURL=" + m_peer.BaseURL()});
  const uint16_t port = server.Port();
  // makeMenu must be set after the application exists and before its first screen is made, which
  // is why StartMenu isn't used here. The port is captured by value, since the function is kept by
  // the application.
  m_app->makeMenu = [port] { return new TestMenuScreen("client.pak", "menu_screen.xml", port); };
  ReachFirstScreen();
  Frame();
  Post("new_player_begin");
  ASSERT_TRUE(Settle());
  Frame();
  MenuScreen* menu = Menu();
  // Builds a session that started age seconds before the server time set below. The key is pasted
  // in as raw JSON, so a test can pass a list of any length.
  auto session = [&](int64_t age, const char* key, const char* ip = "127.0.0.1") {
    Json value;
    const std::string text =
        "{\"gameID\": 77, \"serverIP\": \"" + std::string(ip) +
        "\", \"playerIndex\": 0,"
        " \"gameMode\": 1, \"ts\": " +
        std::to_string(1700000000 - age) + ", \"matchKey\": " + key + "}";
    EXPECT_TRUE(value.parse(text.c_str()));
    return value;
  };
  menu->SetServerTime(1700000000);
  LogTail log;
  // Exactly an hour is already too old: the session is dropped and no game is joined. The session
  // is looked at during the frame, so each check needs a Frame() first.
  menu->SetCurrentSession(session(3600, "[1,2,3,4,5,6,7,8]"));
  Frame();
  EXPECT_EQ(menu->GetCurrentSession().type(), JsonValue::Type_Null);
  EXPECT_EQ(menu->GetPendingOnlineSession(), nullptr);
  // Young enough, but with three numbers for a key where the accepted sessions have eight. The log
  // has to name the key as the reason.
  menu->SetCurrentSession(session(10, "[1,2,3]"));
  Frame();
  EXPECT_EQ(menu->GetPendingOnlineSession(), nullptr);
  EXPECT_TRUE(log.Contains("match key")) << log.Added();
  // A server address that is not dotted IPv4 is said, not passed over.
  for (const char* ip : {"game.example", "300.1.1.1", "1.2.3", "1.2.3.4x"}) {
    SCOPED_TRACE(ip);
    // Age and key are good here, so only the address can be at fault: a host name, a part above
    // 255, a part too few and a letter after the last part.
    menu->SetCurrentSession(session(10, "[1,2,3,4,5,6,7,8]", ip));
    Frame();
    EXPECT_EQ(menu->GetPendingOnlineSession(), nullptr);
    EXPECT_EQ(menu->GetCurrentSession().type(), JsonValue::Type_Null);
    EXPECT_TRUE(Layer(MenuScreen::SceneLayer_Connection));
    EXPECT_NE(menu->GetConnectionPopup().GetPlainText().find("invalid address"),
              std::string::npos);
    // Closes the popup, so that the next round's check of the connection layer can't be met by
    // this round's message.
    Post("dismiss_connection_error");
  }
  // One second younger than an hour: the menu goes to the matchmaking layer.
  menu->SetCurrentSession(session(3599, "[1,2,3,4,5,6,7,8]"));
  Frame();
  ASSERT_NE(menu->GetPendingOnlineSession(), nullptr) << log.Added();
  // The session is cleared once it has been taken up, so a later frame doesn't join it a second
  // time.
  EXPECT_EQ(menu->GetCurrentSession().type(), JsonValue::Type_Null);
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_Matchmaking));
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_Main));
  // The session reaches the peer.
  EXPECT_TRUE(RunUntil([&] { return server.Handshakes() > 0; })) << log.Added();
}

}  // namespace
}  // namespace menu_test

// The options dialog against the web API peer: logout and what it forgets,
// the account changes and every status they answer, the new-player hints and
// the gold booster indicator.
#include "client/menu/menu_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/app/corveline_app.h"
#include "client/app/hero_configs.h"
#include "client/app/popup.h"
#include "client/menu/character_sheet.h"
#include "client/menu/menu_fullscreen.h"
#include "client/menu/menu_quests.h"
#include "client/menu/solo_play_menu.h"
#include "engine/entity/ui/button.h"
#include "engine/entity/ui/input_field.h"
#include "engine/render/particle_system.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "tests/client/menu/menu_fixture.h"
#include "tests/support/log_tail.h"

namespace menu_test {
namespace {

// Signs the menu in through a scripted peer, then drives the options dialog mostly by posting
// event names and judges the outcome from layers, labels, preferences, the keyring and the
// requests the peer recorded. A test starts with one of the sign-in helpers or builds its own
// account when it needs other data or preferences. Posting an event that talks to the peer is
// followed by Settle, and often by a Frame, before the result is read. ExpectSignedOut holds the
// state that the logout tests share.
class MenuOptionsTest : public MenuTest {
 protected:
  // The same address has to stand in the peer's accounts, the keyring and the "email" preference,
  // because the start signs in from these with nothing typed. The fail count of 3 gives
  // ExpectSignedOut a value that logout really has to clear. A failing ASSERT here leaves only
  // this helper, and the calling test runs on.
  void SignInEmail(nlohmann::json stats = nlohmann::json::object()) {
    WebApiAccount ada;
    ada.email = "ada@example.org";
    ada.password = "pw-ada-1";
    ada.displayName = "Ada";
    ada.trackingID = "track-ada";
    ada.stats = std::move(stats);
    m_peer.AddAccount(ada);
    m_keyring.secrets["ada@example.org"] = "pw-ada-1";
    StartMenu({{"email", "ada@example.org"}, {"tutorial_fail_count_2", "3"}});
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(Menu()->HasEmailAccount());
  }
  // Starts with a remembered address but puts neither an account nor a keyring secret behind it,
  // then backs out of the login and begins as a new player. The result is a session token without
  // an email account, the state in which logout asks first.
  void SignInAnonymous() {
    StartMenu({{"email", "old@example.org"}});
    Post("login_back");
    Post("new_player_begin");
    ASSERT_TRUE(Settle());
    ASSERT_FALSE(g_clientApp->GetSessionToken().empty());
    ASSERT_FALSE(Menu()->HasEmailAccount());
  }
  MenuOptions& Options() { return Menu()->Options(); }
  void Type(InputField* field, const char* text) { field->SetText(text); }
  // A hidden label reads as empty, so comparing with a message demands both the right text and
  // that the player can see it.
  std::string Shown(TextArea* label) { return label->IsVisible() ? TextOf(label) : ""; }
  // The fallbacks "x" and 9 differ from the expected values, so the preferences must really hold
  // an empty string or 0; one that is just absent does not pass. The remembered address is left to
  // the callers.
  void ExpectSignedOut() {
    EXPECT_TRUE(g_clientApp->GetSessionToken().empty());
    EXPECT_EQ(m_app->GetPref("anonymous_session", "x"), "");
    EXPECT_EQ(m_app->GetPref("password", "x"), "");
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(m_app->GetPrefInt(("tutorial_fail_count_" + std::to_string(i)).c_str(), 9), 0);
    }
    EXPECT_TRUE(Layer(MenuScreen::SceneLayer_AccountBox));
    EXPECT_TRUE(Menu()->GetSubmenuStack().empty());
  }
};

TEST_F(MenuOptionsTest, AnEmailAccountLogsOutAtOnceAndForgetsTheKeyringPassword) {
  SignInEmail();
  int steps = 0;
  // Counting the calls, instead of setting a flag, also catches a logout that runs its steps
  // twice.
  Options().logoutSteps.push_back([&] { ++steps; });
  Post("show_options");
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_ModalDialogs));
  // The frame is read only once the fader layer is gone, so the fade is not part of the picture.
  ASSERT_TRUE(RunUntil([&] { return !Layer(MenuScreen::SceneLayer_Fader); }));
  ReadFrame("options_dialog");
  Post("logout");
  EXPECT_EQ(steps, 1);
  ExpectSignedOut();
  // The address outlives the logout while the secret stored under it does not.
  EXPECT_EQ(m_app->GetPref("email", ""), "ada@example.org");
  EXPECT_EQ(m_keyring.secrets.count("ada@example.org"), 0u);
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_ModalDialogs));
}

// What belonged to the account leaves with it: its loadouts, practice
// selection, quest slots and inbox message, and a reply still on its way.
TEST_F(MenuOptionsTest, LogoutLeavesNothingOfTheAccountBehind) {
  WebApiAccount ada;
  ada.email = "ada@example.org";
  ada.password = "pw-ada-1";
  ada.displayName = "Ada";
  // The doubled braces matter: the inner list of pairs becomes one object and the list around it
  // an array, so "messages" holds a single message. Its ID of 100 lies above the last read ID of
  // 0, so the inbox has something to open with after sign-in.
  ada.extraPlayerData = {{"messages",
                          {{{"msgID", 100},
                            {"subject", "News"},
                            {"body", "Hello"},
                            {"date", "2026-12-20T10:00:00"}}}},
                         {"lastReadMessageID", 0}};
  m_peer.AddAccount(ada);
  m_keyring.secrets["ada@example.org"] = "pw-ada-1";
  StartMenu({{"email", "ada@example.org"}});
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(RunUntil([&] { return Layer(MenuScreen::SceneLayer_Messages); }));
  // A reset configuration gives the hero to expect after logout. The ASSERT_NE below proves that
  // "witch" is not that hero already, otherwise the later comparison would pass without any reset.
  HeroConfigs fresh;
  fresh.Reset();
  Menu()->GetHeroConfigs(1).SelectHero("witch");
  ASSERT_NE(Menu()->GetHeroConfigs(1).GetSelectedHeroId(), fresh.GetSelectedHeroId());
  // These are globals, so they would outlive the account if logout did not reset them. The values
  // 2, 3 and "win_3" differ from the 0, -1 and empty ID expected afterwards.
  g_lastSoloBotClass = 2;
  g_lastSoloStage = 3;
  g_dailyQuestSlots[0].questID = "win_3";
  // The ladder is asked for and the player signs out before it comes.
  WebApiScript slow;
  // A held reply stays with the peer until ReleaseHeld, which puts the logout between request and
  // answer every time and not by chance of timing.
  slow.held = true;
  slow.body = R"({"status":"success","ladder":[{"displayName":"Ada","rating":1}]})";
  m_peer.Script("getLadder", slow);
  const std::vector<std::string> before = Methods();
  // The ladder may have been asked for before, so the count so far is kept and the wait below is
  // for one request more. With 1 earlier request it waits for 2.
  const int asked = static_cast<int>(std::count(before.begin(), before.end(), "getLadder"));
  Post("online_details");
  ASSERT_TRUE(Menu()->IsTransactionInFlight());
  // The log is followed from before the logout, so the line about the dropped reply cannot slip by
  // unseen.
  LogTail log;
  Post("logout");
  ExpectSignedOut();
  EXPECT_FALSE(Menu()->IsTransactionInFlight());
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_Messages));
  EXPECT_TRUE(Menu()->GetInbox().empty());
  EXPECT_FALSE(Menu()->Fullscreen().GetRoot()->IsVisible());
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Menu()->GetHeroConfigs(i).GetSelectedHeroId(), fresh.GetSelectedHeroId()) << i;
  }
  EXPECT_EQ(g_lastSoloBotClass, 0);
  EXPECT_EQ(g_lastSoloStage, -1);
  for (const DailyQuestSlot& slot : g_dailyQuestSlots) EXPECT_TRUE(slot.questID.empty());
  // The late reply finds no account to show its ladder to.
  ASSERT_TRUE(m_peer.WaitForRequests("getLadder", asked + 1));
  m_peer.ReleaseHeld();
  ASSERT_TRUE(RunUntil([&] { return log.Contains("Dropping the reply of 'getLadder'"); }));
  // One more frame gives a wrongly accepted reply the chance to show itself before the screen is
  // checked.
  Frame();
  EXPECT_FALSE(Menu()->Fullscreen().GetRoot()->IsVisible());
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_AccountBox));
  EXPECT_TRUE(Menu()->GetAccountBox().welcomeGrp->IsVisible());
}

TEST_F(MenuOptionsTest, AnAnonymousAccountLogsOutOnlyAfterThePrompt) {
  SignInAnonymous();
  const std::string email = m_app->GetPref("email", "");
  // The first event only raises the prompt. The session token has to survive it, since the player
  // can still decline; the confirming event does the actual logout.
  Post("logout");
  EXPECT_TRUE(Menu()->GetLogoutPrompt().IsVisible());
  EXPECT_FALSE(g_clientApp->GetSessionToken().empty());
  Post("logout_prompt_yes");
  ExpectSignedOut();
  EXPECT_EQ(m_app->GetPref("email", ""), email);
}

TEST_F(MenuOptionsTest, TheAnonymousResetTakesTheCodeInAnyCaseAndTrimmed) {
  SignInAnonymous();
  Post("show_reset_progress");
  Frame();
  ReadFrame("reset_progress");
  const std::string code = Options().GetResetCode();
  ASSERT_EQ(code.size(), 6u);
  for (char c : code) EXPECT_TRUE(c >= 'A' && c <= 'Z') << code;
  EXPECT_FALSE(Options().GetResetField()->IsPassword());
  // A wrong code sends nothing.
  m_peer.ClearRecords();
  // The digit makes this a sure mismatch, as the code was just checked to hold capital letters
  // only.
  Type(Options().GetResetField(), "WRONG1");
  Post("reset_progress");
  EXPECT_EQ(Shown(Options().GetResetError()), "The confirmation code does not match.");
  // Spaces alone count as no entry: the text is trimmed before it is tested for being empty, hence
  // a different message from that of a wrong code.
  Type(Options().GetResetField(), "  ");
  Post("reset_progress");
  EXPECT_EQ(Shown(Options().GetResetError()), "Please enter the code above to confirm.");
  EXPECT_TRUE(Methods().empty());

  std::string typed = code;
  // Shifts each letter to lower case, 'B' (66) becoming 66 - 65 + 97 = 98, 'b'. This holds only
  // for 'A' to 'Z', which the loop over the code has checked.
  for (char& c : typed) c = static_cast<char>(c - 'A' + 'a');
  Type(Options().GetResetField(), (typed + " ").c_str());
  Post("reset_progress");
  ASSERT_TRUE(Settle());
  // The reset is followed by a second request that reloads the player data. The frame between the
  // two waits lets the menu take the first reply and send it.
  Frame();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Methods(),
            (std::vector<std::string>{"resetAnonymousAccountProgress", "getPlayerData"}));
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_ModalDialogs));
}

TEST_F(MenuOptionsTest, EveryStatusOfTheAccountChangesGivesItsMessage) {
  SignInEmail();
  struct Case {
    const char* method;
    const char* status;  // the peer's reply status
    const char* open;    // the event that opens the popup
    const char* confirm;
    // The password popup has several error lines: index 0 takes the refused current password,
    // index 2 the general errors.
    int label;  // which error label shows it (password popup), else -1
    const char* message;
  } cases[] = {
      {"resetEmailAccountProgress", "invalidPassword", "show_reset_progress", "reset_progress", -1,
       "Incorrect password, please try again."},
      {"resetEmailAccountProgress", "noSuchThing", "show_reset_progress", "reset_progress", -1,
       "A server error has occurred, please try again later."},
      {"changePassword", "loginFailed", "show_change_password", "change_password", 0,
       "Incorrect current password, please try again."},
      {"changePassword", "noSuchThing", "show_change_password", "change_password", 2,
       "A server error has occurred, please try again later."},
      {"changeUserName", "invalidUserName", "show_change_displayName", "change_username", -1,
       "Invalid Name."},
      {"changeUserName", "noSuchThing", "show_change_displayName", "change_username", -1,
       "A server error has occurred, please try again later."},
  };
  // Each round fills the fields of all three popups, so one body serves every case. The entries
  // are acceptable ones, which lets the request go out and leaves the outcome to the scripted
  // status.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.status);
    // Builds the whole reply body from the status, for the first case
    // {"status":"invalidPassword"}.
    m_peer.Script(c.method, {200, std::string(R"({"status":")") + c.status + "\"}", 0});
    Post(c.open);
    Type(Options().GetResetField(), "pw-ada-1");
    Type(Options().GetPasswordField(0), "pw-ada-1");
    Type(Options().GetPasswordField(1), "a-new-password-9");
    Type(Options().GetPasswordField(2), "a-new-password-9");
    Type(Options().GetNewNameField(), "Adelaide");
    Post(c.confirm);
    ASSERT_TRUE(Settle());
    Frame();
    // A label index of 0 or more decides first; only the cases with -1 are told apart by their
    // method.
    TextArea* label = c.label >= 0 ? Options().GetPasswordError(c.label)
                      : std::string(c.method) == "changeUserName" ? Options().GetNameError()
                                                                  : Options().GetResetError();
    EXPECT_EQ(Shown(label), c.message);
    EXPECT_TRUE(Layer(MenuScreen::SceneLayer_ModalDialogs));
    // Without this the scripted failure would go on answering, and the successful changes further
    // down could not happen.
    m_peer.ClearScript(c.method);
  }
  // The empty entries are the dialog's own.
  Post("show_change_password");
  Post("change_password");
  EXPECT_EQ(Shown(Options().GetPasswordError(2)), "Please enter your current password.");
  Post("show_reset_progress");
  Post("reset_progress");
  EXPECT_EQ(Shown(Options().GetResetError()), "Please enter your password to confirm.");

  // The successes: a new name, a reset, a new password.
  Post("show_change_displayName");
  Type(Options().GetNewNameField(), "Adelaide");
  Post("change_username");
  ASSERT_TRUE(Settle());
  Frame();
  EXPECT_EQ(Menu()->GetAccountDisplayName(), "Adelaide");
  EXPECT_EQ(TextOf(Options().GetNameInfo()), "Your name is now Adelaide.");
  Post("close_options");
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_ModalDialogs));
  Post("show_reset_progress");
  EXPECT_TRUE(Options().GetResetField()->IsPassword());
  // The password is trimmed like the anonymous code, so the spaces around it do no harm.
  Type(Options().GetResetField(), " pw-ada-1 ");
  Post("reset_progress");
  ASSERT_TRUE(Settle());
  Frame();
  ASSERT_TRUE(Settle());
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_ModalDialogs));

  // Plants a stored password so that clearing it can be seen. This change comes last because its
  // success signs the player out.
  m_app->SetPref("password", "A1B2");
  Post("show_change_password");
  Type(Options().GetPasswordField(0), "pw-ada-1");
  Type(Options().GetPasswordField(1), "a-new-password-9");
  Type(Options().GetPasswordField(2), "a-new-password-9");
  Post("change_password");
  ASSERT_TRUE(Settle());
  Frame();
  EXPECT_EQ(m_app->GetPref("password", "x"), "");
  EXPECT_EQ(m_keyring.secrets.count("ada@example.org"), 0u);
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_AccountBox));
  // The login form's error label also carries this good news, so the colour is checked too: green
  // at full strength with red at 0.4 sets it apart from a failure.
  TextArea* loginLabel = Menu()->GetAccountBox().loginErrorLabel;
  EXPECT_EQ(Shown(loginLabel), "Password changed. Please log back in.");
  EXPECT_EQ(loginLabel->GetColor().x, 0.4f);
  EXPECT_EQ(loginLabel->GetColor().y, 1.0f);
}

// The account popups' fields, texts and buttons stand in the middle of their
// frames, framed by four like corners; a changed name is said in the popup,
// whose CLOSE, alone in the middle, then puts it away.
TEST_F(MenuOptionsTest, TheAccountPopupsAreCentredAndAChangedNameIsSaid) {
  SignInEmail();
  const float scale = m_app->Get2DLogicalSpace().scale;
  // The position is the left edge in world units while the window size is logical, so only the
  // width is scaled: x 100, width 200 and scale 1.5 give 100 + 150 = 250. An ASSERT cannot stand
  // in a lambda that returns a value, so a missing area is recorded as a failure and yields 0.
  auto middleOfArea = [&](const char* path) {
    auto* area = dynamic_cast<TextArea*>(Menu()->FindEntity(path));
    EXPECT_NE(area, nullptr) << path;
    return area ? area->GetWorldPos().x + area->GetWindowSize().x * scale * 0.5f : 0.0f;
  };
  // Finds the sprite that stands for an entity's extent: a button's own, a field's background, or
  // the entity itself. An unknown path gives null, because casting a null pointer yields null.
  auto sprite = [&](const std::string& path) {
    Entity* entity = Menu()->FindEntity(path.c_str());
    if (auto* button = dynamic_cast<Button*>(entity)) return button->GetSprite();
    if (auto* field = dynamic_cast<InputField*>(entity)) return field->GetBackground();
    return dynamic_cast<Sprite*>(entity);
  };
  struct Case {
    const char* open;
    const char* popup;
    const char* field;
    const char* text;  // a centred text of the popup's own, or null
    Popup& shown;
  };
  const Case cases[] = {
      {"show_reset_progress", "reset_progress_popup", "confirm_field", nullptr,
       Options().GetResetPopup()},
      {"show_change_password", "change_password_popup", "new_pass_1", "heading",
       Options().GetChangePasswordPopup()},
      {"show_change_displayName", "change_username_popup", "new_name", "info",
       Options().GetChangeUserNamePopup()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.popup);
    Post(c.open);
    Frame();
    const std::string root = std::string(c.popup) + ".";
    Sprite* frame = sprite(root + "background");
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->IsVisible());
    const float middle = MiddleOf(frame).x;
    EXPECT_NEAR(MiddleOf(sprite(root + c.field)).x, middle, 2.0f);
    // Neither button is centred by itself; the pair is. Middles at 300 and 500 average to 400,
    // which must be the frame's middle.
    const float buttons =
        (MiddleOf(sprite(root + "ok_button")).x + MiddleOf(sprite(root + "cancel_button")).x) / 2;
    EXPECT_NEAR(buttons, middle, 2.0f);
    if (c.text) {
      EXPECT_NEAR(middleOfArea((root + c.text).c_str()), middle, 2.0f);
    }
    // Every error line starts where the fields start.
    int errorLines = 0;
    for (Entity* child : Menu()->FindEntity(c.popup)->GetChildren()) {
      // rfind with position 0 can match only at the start, so this keeps the children whose names
      // begin with "error_label".
      if (child->GetName().rfind("error_label", 0) != 0) continue;
      ++errorLines;
      EXPECT_NEAR(child->GetWorldPos().x, sprite(root + c.field)->GetWorldPos().x, 1.0f)
          << child->GetName();
    }
    // Guards against a loop that found no error line and so checked nothing.
    EXPECT_GE(errorLines, 1);
    // Centred, it points at nothing: no corner is drawn large.
    EXPECT_EQ(c.shown.GetLargeCorner(), -1);
    Post("close_options");
    ASSERT_FALSE(Layer(MenuScreen::SceneLayer_ModalDialogs));
  }

  auto* ok = dynamic_cast<Button*>(Menu()->FindEntity("change_username_popup.ok_button"));
  auto* cancel = dynamic_cast<Button*>(Menu()->FindEntity("change_username_popup.cancel_button"));
  ASSERT_NE(ok, nullptr);
  ASSERT_NE(cancel, nullptr);
  // The second name is the point of the loop: the first success hides the field and the OK button
  // and relabels CANCEL, and reopening the popup has to undo all of that.
  for (const char* name : {"Adelaide", "Countess"}) {
    SCOPED_TRACE(name);
    Post("show_change_displayName");
    Frame();
    ASSERT_TRUE(Options().GetNewNameField()->IsVisible());
    ASSERT_TRUE(ok->IsVisible());
    EXPECT_EQ(TextOf(cancel->GetLabel()), "CANCEL");
    Type(Options().GetNewNameField(), name);
    // A real click at the button's middle, unlike a posted event, also depends on where the button
    // stands and whether it can be hit.
    ClickAt(MiddleOf(ok->GetSprite()));
    ASSERT_TRUE(Settle());
    Frame();
    EXPECT_EQ(Menu()->GetAccountDisplayName(), name);
    ASSERT_TRUE(Layer(MenuScreen::SceneLayer_ModalDialogs));
    EXPECT_EQ(TextOf(Options().GetNameInfo()), std::string("Your name is now ") + name + ".");
    EXPECT_FALSE(Options().GetNewNameField()->IsVisible());
    EXPECT_FALSE(ok->IsVisible());
    EXPECT_EQ(TextOf(cancel->GetLabel()), "CLOSE");
    EXPECT_NEAR(MiddleOf(cancel->GetSprite()).x,
                MiddleOf(Options().GetChangeUserNamePopup().GetBackground()).x, 2.0f);
    ClickAt(MiddleOf(cancel->GetSprite()));
    ASSERT_TRUE(Settle());
    Frame();
    EXPECT_FALSE(Layer(MenuScreen::SceneLayer_ModalDialogs));
  }
}

TEST_F(MenuOptionsTest, AHintShowsOnceUntilLogout) {
  SignInEmail();
  // The second argument forces the hint. Without it a hint already seen is refused with false, as
  // the repeated call shows; with it the same hint opens again.
  EXPECT_TRUE(Options().ShowNewPlayerHint(3, false));
  EXPECT_TRUE(Options().GetHintRoot()->IsVisible());
  EXPECT_EQ(TextOf(Options().GetHintButton(0)->GetLabel()), "Try Now");
  EXPECT_TRUE(Options().GetHintButton(1)->IsVisible());
  EXPECT_FALSE(Options().ShowNewPlayerHint(3, false));
  EXPECT_TRUE(Options().ShowNewPlayerHint(3, true));
  // A one-button hint; its text's escapes are decoded.
  EXPECT_TRUE(Options().ShowNewPlayerHint(8, false));
  EXPECT_FALSE(Options().GetHintButton(1)->IsVisible());
  const std::string text = TextOf(Options().GetHintDescription());
  // The expected text holds a real line break and a single byte 0x82, so escapes left undecoded
  // would not match. The comma ends the hex escape in this literal.
  EXPECT_NE(text.find("Forge\x82,\ny"), std::string::npos);
  // Hint 6 leads to 7 and marks the customize screen as visited.
  Post("new_player_hint_apply");  // argument "" is hint 0: the registration form
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_AccountBox));
  Post("cancel_account_box");
  Options().ApplyNewPlayerHint(6);
  EXPECT_EQ(m_app->GetPrefInt("visited_customize", 0), 1);
  // Seen hints are a bit mask with hint n at bit n, so hint 7 is 1 << 7 = 128. Logout sets the
  // whole mask back to 0, which lets the hints show again.
  EXPECT_NE(Options().GetSeenHints() & (1u << 7), 0u);

  Post("logout");
  EXPECT_EQ(Options().GetSeenHints(), 0u);
}

// The hints the "?" of a submenu opens, clicked through as a player does:
// the one-button ones answer "OK" in capitals, as every OK button of the game.
TEST_F(MenuOptionsTest, ScreenHintsClickedThroughSayOKInCapitals) {
  const char kScreenInfo[] = "screen_info_button";
  SignInWith(ReturningAda());
  ASSERT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Main);
  const struct {
    const char* entry;
    std::vector<std::string> labels;  // the hints one after the other
  } visits[] = {
      {"main_menu_grp.practice_button", {"OK"}},
      {"customize", {"Continue", "Continue", "OK"}},
  };
  for (const auto& visit : visits) {
    SCOPED_TRACE(visit.entry);
    // The customize button is reached through the character sheet, the other entry by its path in
    // the menu.
    Entity* entry = std::string(visit.entry) == "customize"
                        ? Menu()->GetCharacterSheet().GetCustomizeButton()
                        : Menu()->FindEntity(visit.entry);
    // A fatal failure inside a helper returns only from that helper; this wrapper ends the test as
    // well, so it does not click on through the wrong screen.
    ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(entry));
    // Twenty steps of 0.05 make one second, time for the change of screen to finish before the
    // next click.
    for (int i = 0; i < 20; ++i) Frame(0.05f);
    // A hint of the first visit would cover the screen and be taken for the one that the "?"
    // opens, so it goes first.
    DismissFirstVisitHint();
    ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(Menu()->FindEntity(kScreenInfo)));
    for (const std::string& label : visit.labels) {
      ASSERT_TRUE(RunUntil([&] { return Options().GetHintRoot()->IsVisible(); })) << label;
      Button* button = Options().GetHintButton(0);
      EXPECT_EQ(TextOf(button->GetLabel()), label);
      EXPECT_FALSE(Options().GetHintButton(1)->IsVisible());
      ClickAt(MiddleOf(button->GetSprite()));
      // Half a second passes between hints, so the next round does not read the button of the hint
      // just clicked.
      for (int i = 0; i < 10; ++i) Frame(0.05f);
    }
    EXPECT_FALSE(Options().GetHintRoot()->IsVisible());
    ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(Menu()->FindEntity("back_button.button")));
    ASSERT_TRUE(
        RunUntil([&] { return Menu()->GetSubmenuStack().back() == MenuScreen::Submenu_Main; }));
    for (int i = 0; i < 20; ++i) Frame(0.05f);
  }
}

TEST_F(MenuOptionsTest, TheGoldBoosterIndicatorComparesWithTheServerTime) {
  // Covers the kinds of end time: -1 is on without a limit, 0 is off, and any other value is on
  // only while it lies ahead of the server time.
  struct Case {
    int64_t until;
    int64_t offset;  // from the server time, when `until` is 0
    bool on;
  } cases[] = {{-1, 0, true}, {0, 0, false}, {0, 100, true}, {0, -100, false}};
  SignInEmail();
  for (const Case& c : cases) {
    // Relative cases are worked out when they run, since the server time moves on. At a server
    // time of 1000, an offset of 100 gives 1100, still on, and -100 gives 900, run out; an offset
    // of 0 leaves 0.
    const int64_t until =
        c.until != 0 ? c.until : (c.offset ? Menu()->GetServerTime() + c.offset : 0);
    SCOPED_TRACE(until);
    Json reply;
    ASSERT_TRUE(reply.parse(R"({"playerData":{"inventory":[],"heroConfigs":{},"stats":{}}})"));
    // The reply carries the menu's own server time, so applying it does not move the clock that
    // the end time is compared with.
    reply.member("serverTS").setInt64(Menu()->GetServerTime());
    reply.member("playerData").member("stats").member("gold_booster_until").setInt64(until);
    Menu()->UpdatePlayerData(reply, false);
    Options().UpdateGoldBoosterIndicator();
    EXPECT_EQ(Options().IsGoldBoosterOn(), c.on);
    // The indicator stays on screen in both states; only its on or off state changes.
    EXPECT_TRUE(Options().GetGoldBoosterIndicator()->IsVisible());
  }
}

TEST_F(MenuOptionsTest, TheMistsFadeOutThenInToANewColour) {
  SignInEmail();
  const Vector4 red{1, 0, 0, 0.8f};
  Options().SetMistColor(red, true);
  float lowest = 1.0f;
  bool switched = false;
  for (int i = 0; i < 200; ++i) {
    Frame();
    const Vector4 now = Options().GetMistColor();
    // Keeps the smallest opacity over the whole run. It has to touch exactly 0, or the mist would
    // be seen jumping from the old colour to red.
    lowest = std::min(lowest, now.w);
    switched = switched || now.x == 1.0f;
  }
  const Vector4 end = Options().GetMistColor();
  EXPECT_TRUE(switched);
  EXPECT_EQ(lowest, 0.0f);
  EXPECT_EQ(end.x, 1.0f);
  EXPECT_GE(end.w, 0.7f);
  // The colour held by the dialog is not enough: the particle system must get it as well, as new
  // particles take their initial colour from there.
  auto* mist = dynamic_cast<ParticleSystem*>(Menu()->GetBackground()->FindChild("mist_2"));
  ASSERT_NE(mist, nullptr);
  EXPECT_EQ(mist->GetInitColor().x, 1.0f);
  // At once without the fade.
  const Vector4 blue{0, 0, 1, 0.5f};
  Options().SetMistColor(blue, false);
  EXPECT_EQ(Options().GetMistColor().z, 1.0f);
  EXPECT_EQ(mist->GetInitColor().z, 1.0f);
}

TEST_F(MenuOptionsTest, WithoutMenuParticlesTheMistsAreHiddenAndNotFaded) {
  // The account is set up by hand because SignInEmail passes a fixed list of preferences and this
  // test needs "menu_particles" off from the start.
  WebApiAccount ada;
  ada.email = "ada@example.org";
  ada.password = "pw-ada-1";
  m_peer.AddAccount(ada);
  m_keyring.secrets["ada@example.org"] = "pw-ada-1";
  StartMenu({{"email", "ada@example.org"}, {"menu_particles", "0"}});
  ASSERT_TRUE(Settle());
  EXPECT_FALSE(Menu()->GetBackground()->FindChild("mist_1")->IsVisible());
  Options().SetMistColor({1, 0, 0, 0.8f}, true);
  // Thirty frames would be enough for a fade to show some change. Opacity and red both staying at
  // 0 shows that the requested colour was not taken up at all.
  for (int i = 0; i < 30; ++i) Frame();
  EXPECT_EQ(Options().GetMistColor().w, 0.0f);
  EXPECT_EQ(Options().GetMistColor().x, 0.0f);
}

}  // namespace
}  // namespace menu_test

/*
 * Drives the options dialog and its account popups (logout, progress reset, password and
 * display-name change), the new-player hints, and the menu's gold booster, music and mist
 * displays. Bind looks up the widgets once, and the other methods use those pointers. Each account
 * change runs in steps: a Show method opens the popup, a Confirm method checks the input and sends
 * one request, and a Finished method shows an error in the open popup or applies the result. Hints
 * are marked in a bit set held by the client app, and the mist colour moves a little on each call
 * of its update.
 */
#include "client/menu/menu_options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/app/corveline_app.h"
#include "client/menu/credential_store.h"
#include "client/menu/menu_fullscreen.h"
#include "client/menu/menu_globals.h"
#include "client/menu/menu_inbox.h"
#include "client/menu/menu_quests.h"
#include "client/menu/menu_screen.h"
#include "client/menu/online_menu.h"
#include "client/menu/solo_play_menu.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/require_child.h"
#include "engine/entity/ui/button.h"
#include "engine/entity/ui/input_field.h"
#include "engine/platform/log.h"
#include "engine/render/particle_system.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "engine/render/text_markup.h"

namespace {

const char kServerError[] = "A server error has occurred, please try again later.";

// Text made only of blanks gives an empty string, which callers treat as nothing entered. For "
// ab \n" the first kept position is 2 and the last 3, so two characters are taken.
std::string Trimmed(const std::string& text) {
  const char* blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A hint button's x is its middle; the description places a button by its
// left edge.
void SetMiddleX(Button* button, float x) {
  // A button 400 wide with its middle at -320 gets its left edge at -520. The button's current
  // sprite width is used.
  Vector3 position = button->GetPosition();
  position.x = x - button->GetSprite()->GetSize().x * 0.5f;
  button->SetPosition(position);
}

}  // namespace

// The index is not checked here, so the caller must pass 0 to kHints - 1.
const MenuOptions::Hint& MenuOptions::HintRow(int index) { return g_newPlayerHints[index]; }

// Stops through the Require calls if a widget the later methods use unchecked is absent from the
// scene, so those methods need no null checks of their own for them.
void MenuOptions::Bind() {
  Entity* modal = m_menu.LayerRoot(MenuScreen::SceneLayer_ModalDialogs);
  Entity* options = m_menu.m_optionsDlgRoot;
  m_createAccountButton = options->FindChild("create_account_button");
  m_changePassButton = options->FindChild("change_pass_button");
  m_exitButton = options->FindChild("exit_button");
  RequireBound(m_createAccountButton && m_changePassButton && m_exitButton,
               "createAccountBtn && changePassButton && exitButton");

  Entity* reset = RequireChild(modal, "reset_progress_popup", "resetProgressPopup");
  m_resetPopup.Init(reset, false);
  m_resetField = FindChildAs<InputField>(reset, "confirm_field");
  m_resetError = FindChildAs<TextArea>(reset, "error_label");
  RequireBound(m_resetField && m_resetError, "confirmField && errorLabel");

  Entity* password = RequireChild(modal, "change_password_popup", "changePasswordPopup");
  m_changePasswordPopup.Init(password, false);
  const char* fields[3] = {"current_pass", "new_pass_1", "new_pass_2"};
  for (int i = 0; i < 3; ++i) {
    m_passFields[i] = FindChildAs<InputField>(password, fields[i]);
    // The labels are numbered from 1 in the scene and from 0 here: error_label_1 is
    // m_passErrors[0].
    m_passErrors[i] =
        FindChildAs<TextArea>(password, ("error_label_" + std::to_string(i + 1)).c_str());
  }
  RequireBound(
      m_passFields[0] && m_passFields[1] && m_passFields[2] && m_passErrors[0] && m_passErrors[1] &&
          m_passErrors[2],
      "currentPassField && newPass1Field && newPass2Field && errorLabel1 && errorLabel2 && "
      "errorLabel3");

  Entity* name = RequireChild(modal, "change_username_popup", "changeUserNamePopup");
  m_changeUserNamePopup.Init(name, false);
  m_nameInfo = RequireChild<TextArea>(name, "info", "infoField");
  m_newNameField = RequireChild<InputField>(name, "new_name", "newNameField");
  m_nameError = RequireChild<TextArea>(name, "error_label", "errorField");
  m_nameOkButton = RequireChild<Button>(name, "ok_button", "okButton");
  m_nameCancelButton = RequireChild<Button>(name, "cancel_button", "cancelButton");
  // Remembered while the button still stands where the scene put it. A successful name change
  // moves the button, and the next opening of the popup puts it back to this x.
  m_nameCancelX = m_nameCancelButton->GetPosition().x;
  for (Popup* popup : {&m_resetPopup, &m_changePasswordPopup, &m_changeUserNamePopup}) {
    popup->Hide();
  }

  m_hintRoot = m_menu.m_hintPopupRoot;
  m_hintDescription = FindChildAs<TextArea>(m_hintRoot, "description");
  m_hintIcon = FindChildAs<Sprite>(m_hintRoot, "icon");
  m_hintButtons[0] = FindChildAs<Button>(m_hintRoot, "button_1");
  m_hintButtons[1] = FindChildAs<Button>(m_hintRoot, "button_2");
  RequireBound(m_hintDescription && m_hintIcon && m_hintButtons[0] && m_hintButtons[1],
               "m_hintPopup.description && m_hintPopup.icon && m_hintPopup.buttons");
  m_goldBooster = m_menu.m_goldMultiplierIcon;
}

// ---- Options dialog --------------------------------------------------------

void MenuOptions::OpenModal() {
  // Closing comes first, so the caller's popup opens on the modal layer with no earlier dialog
  // beside it. The caller then shows its own popup.
  m_menu.CloseModalDialogs();
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_ModalDialogs, true);
  m_menu.m_modalDialogsBg->SetVisible(true);
}

void MenuOptions::ShowOptionsDialog() {
  // Exactly one of the two buttons shows: an account without an email can create one, and an
  // account with an email can change its password.
  m_createAccountButton->SetVisible(!m_menu.m_hasEmailAccount);
  m_changePassButton->SetVisible(m_menu.m_hasEmailAccount);
  // A desktop always offers to quit.
  m_exitButton->SetVisible(true);
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_ModalDialogs, true);
  m_menu.m_modalDialogsBg->SetVisible(true);
  m_menu.m_optionsDlgRoot->SetVisible(true);
  if (m_menu.m_settingsDialog.root) m_menu.m_settingsDialog.root->SetVisible(false);
  m_menu.UpdateAccountEmailLabel();
}

void MenuOptions::HidePopups() {
  // A null field means Bind has not run yet; there is then nothing to hide.
  if (m_resetField) {
    m_resetPopup.Hide();
    m_changePasswordPopup.Hide();
    m_changeUserNamePopup.Hide();
  }
}

// ---- Logout ----------------------------------------------------------------

void MenuOptions::RequestLogout() {
  // Logout erases the stored anonymous session, which is how an account without an email is
  // remembered on this machine. Such a player therefore gets a prompt first, while one with an
  // email is logged out at once.
  if (m_menu.m_hasEmailAccount) {
    m_menu.CloseModalDialogs();
    Logout();
  } else {
    m_menu.ShowLogoutPrompt();
  }
}

// Clears what belongs to the account in memory, in the preferences and in the credential store,
// then shows the welcome screen. Any new state kept per account needs to be cleared here as well,
// or through a function in logoutSteps, or the next account will start with it.
void MenuOptions::Logout() {
  g_returnSubmenu = 0;
  // The store, the arena, the hero configurations and the practice
  // selection forget theirs.
  for (const auto& step : logoutSteps) step();
  m_menu.m_stats = JsonValue();
  {
    // The lock covers only the clearing of the owned items and is released before the steps that
    // follow.
    std::lock_guard<std::mutex> lock(m_menu.m_ownedItemsLock);
    m_menu.m_ownedItems.clear();
  }
  // The next account starts from its own loadouts, practice selection and
  // quests, and no reply of this one's requests reaches it.
  for (HeroConfigs& configs : m_menu.m_heroConfigs) configs.Reset();
  g_lastSoloBotClass = 0;
  g_lastSoloStage = -1;
  g_lastSoloHero.clear();
  g_lastSoloProgress = -1;
  m_menu.CancelTransactions();
  g_app->SetPrefInt("tutorial_state", 0);
  g_clientApp->SetSession("");
  g_app->SetPref("anonymous_session", "");
  g_app->SetPref("password", "");
  // The keyring's copy of the password goes too: the next start must not
  // sign in on its own.
  const std::string email = g_app->GetPref("email", "");
  // The credential store files passwords by email, so without one there is nothing to remove. The
  // store pointer may also be null, and then only the preference copy is cleared.
  if (!email.empty()) {
    if (CredentialStore* keyring = MenuScreen::GetCredentialStore()) keyring->Remove(email);
  }
  g_app->SetPrefInt("sp_games_played", 0);
  g_app->SetPrefInt("last_multiplayer_mode", 0);
  for (int i = 0; i < 4; ++i) {
    g_app->SetPrefInt(("tutorial_fail_count_" + std::to_string(i)).c_str(), 0);
  }
  m_menu.m_matchHistory = JsonValue();
  m_menu.Fullscreen().Forget();
  m_menu.Inbox().Forget();
  for (DailyQuestSlot& slot : g_dailyQuestSlots) slot.questID.clear();
  g_clientApp->SeenHints() = 0;
  // One save after all the changes above writes them together; a preference changed below this
  // line would not be part of it.
  g_app->SavePrefs();
  g_clientApp->TrackingEndSession();
  m_menu.ShowWelcomeScreen();
  m_menu.m_submenuStack.clear();
}

// ---- Reset progress --------------------------------------------------------

void MenuOptions::ShowError(TextArea* label, const char* text) {
  label->SetText(text);
  label->SetVisible(true);
}

// Builds the popup for one of two proofs: an email account gives its password, which the server
// checks, and an anonymous one retypes a code, which ConfirmResetProgress compares on this side.
void MenuOptions::ShowResetProgressPopup() {
  OpenModal();
  const bool email = m_menu.m_hasEmailAccount;
  TextAreaBuffer text;
  text.AppendCode(TextEscape_HorizAlign, 1);
  text.AppendCode(TextEscape_Color, 255, 168, 0, 255);
  text.AppendCode(TextEscape_Size, 50);
  text.AppendCode(TextEscape_Style, 1);
  text.Append("Reset Progress\n");
  text.AppendCode(TextEscape_ResetStyle);
  text.AppendCode(TextEscape_ResetSize);
  text.AppendCode(TextEscape_ResetColor);
  text.AppendCode(TextEscape_ResetHorizAlign);
  text.AppendCode(TextEscape_MovePen, 0, 20);
  if (email) {
    text.Append(
        "This option allows you to reset your inventory, gold, character upgrades, perks, "
        "multiplayer rating, match history and practice missions. Any purchases that are "
        "currently active for your account will be added back automatically after the reset. "
        "To confirm, please enter your password in the box below.\n");
  } else {
    m_resetCode.clear();
    PCG32& random = m_menu.GetEffectsRandom();
    // The code is six characters long, and 65 is the letter A while 91 is one past Z. A new code
    // is drawn at each opening, so one noted from an earlier popup no longer matches.
    for (int i = 0; i < 6; ++i) m_resetCode += static_cast<char>(random.Range(65, 91));
    text.Append(
        "This option allows you to reset your inventory, gold, character upgrades and practice "
        "missions. To confirm, please enter the following code in the box below: ");
    text.AppendCode(TextEscape_Style, 1);
    text.AppendString(m_resetCode);
    text.AppendCode(TextEscape_ResetStyle);
    text.Append(".\n");
  }
  m_resetPopup.SetTextFont("DejaVu Sans", 0, 26);
  m_resetPopup.SetRichText(text);
  m_resetPopup.SetSize(800, 450, false);
  m_resetPopup.ShowAt({1024, 600}, 0.0f, -1);
  // Only a password is masked; the code is typed in the clear.
  m_resetField->SetPassword(email);
  m_resetField->SetText("");
  m_menu.SetFocus(m_resetField);
  m_resetError->SetVisible(false);
}

void MenuOptions::ConfirmResetProgress() {
  // This test comes before anything is changed, so a second press during a request neither clears
  // the error label nor sends the reset again.
  if (m_menu.IsTransactionInFlight()) return;
  m_menu.ClearFocus();
  m_resetError->SetVisible(false);
  std::string entered = Trimmed(m_resetField->GetText());
  const bool email = m_menu.m_hasEmailAccount;
  if (entered.empty()) {
    ShowError(m_resetError, email ? "Please enter your password to confirm."
                                  : "Please enter the code above to confirm.");
    return;
  }
  JsonValue body(JsonValue::Type_Object);
  if (email) {
    body.member("email").setString(m_menu.m_accountEmail);
    body.member("password").setString(entered);
    m_menu.BeginLobbyTransaction("resetEmailAccountProgress", body,
                                 [this](JsonValue& reply) { ResetProgressReqFinished(reply); });
    return;
  }
  // The code is compared in capitals, so typing it in small letters works too: abcdef is taken as
  // ABCDEF. The email branch has returned by now, so a password is never altered in this way.
  for (char& c : entered) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (m_resetCode.empty() || entered != m_resetCode) {
    ShowError(m_resetError, "The confirmation code does not match.");
    return;
  }
  body.member("session").setString(g_clientApp->GetSessionToken());
  m_menu.BeginLobbyTransaction("resetAnonymousAccountProgress", body,
                               [this](JsonValue& reply) { ResetProgressReqFinished(reply); });
}

void MenuOptions::ResetProgressReqFinished(JsonValue& reply) {
  // Replies to lobby requests must pass EndLobbyTransaction first; when it returns false the reply
  // is not looked at further. Session requests hand their status to the callback instead.
  if (!m_menu.EndLobbyTransaction(reply)) return;
  const std::string status = reply.get("status").stringValue();
  if (status == "invalidPassword") {
    ShowError(m_resetError, "Incorrect password, please try again.");
    return;
  }
  if (status != "success") {
    ShowError(m_resetError, kServerError);
    return;
  }
  // The reset is done on the server, but the menu still holds the old data. A second request
  // fetches the new data, and the popup stays open until that has arrived, so it can still show an
  // error.
  JsonValue body(JsonValue::Type_Object);
  m_menu.BeginSessionTransaction("getPlayerData", body,
                                 [this](JsonValue& reply, const std::string& status) {
                                   ResetProgressPlayerDataFinished(reply, status);
                                 });
}

void MenuOptions::ResetProgressPlayerDataFinished(JsonValue& reply, const std::string& status) {
  if (status != "success") {
    // The progress is already reset at this point, so the message asks for a restart instead of
    // another try.
    ShowError(m_resetError, "Error downloading player data, please restart the game.");
    return;
  }
  // The new data goes in before the main menu is entered, so the menu opens on the state after the
  // reset.
  m_menu.UpdatePlayerData(reply, false);
  m_menu.CloseModalDialogs();
  m_menu.EnterMainMenu();
}

// ---- Change password -------------------------------------------------------

void MenuOptions::ShowChangePasswordPopup() {
  OpenModal();
  m_changePasswordPopup.SetSize(800, 580, false);
  m_changePasswordPopup.ShowAt({1024, 768}, 0.0f, -1);
  for (InputField* field : m_passFields) field->SetText("");
  m_menu.SetFocus(m_passFields[0]);
  for (TextArea* label : m_passErrors) label->SetVisible(false);
}

void MenuOptions::ConfirmChangePassword() {
  if (m_menu.IsTransactionInFlight() || !m_menu.m_hasEmailAccount) return;
  m_menu.ClearFocus();
  for (TextArea* label : m_passErrors) label->SetVisible(false);
  const std::string current = Trimmed(m_passFields[0]->GetText());
  const std::string new1 = m_passFields[1]->GetText();
  const std::string new2 = m_passFields[2]->GetText();
  if (current.empty()) {
    // The three labels have their own uses: the first for a wrong current password, the second for
    // a new one that fails validation, the third for an empty current password and for server
    // errors.
    ShowError(m_passErrors[2], "Please enter your current password.");
    return;
  }
  std::string message;
  if (!m_menu.ValidatePassword(new1, new2, &message)) {
    ShowError(m_passErrors[1], message.c_str());
    return;
  }
  JsonValue body(JsonValue::Type_Object);
  body.member("email").setString(m_menu.m_accountEmail);
  body.member("currentPassword").setString(current);
  body.member("newPassword").setString(new1);
  m_menu.BeginLobbyTransaction("changePassword", body,
                               [this](JsonValue& reply) { ChangePasswordReqFinished(reply); });
}

void MenuOptions::ChangePasswordReqFinished(JsonValue& reply) {
  if (!m_menu.EndLobbyTransaction(reply)) return;
  const std::string status = reply.get("status").stringValue();
  if (status == "loginFailed") {
    ShowError(m_passErrors[0], "Incorrect current password, please try again.");
    return;
  }
  if (status != "success") {
    ShowError(m_passErrors[2], kServerError);
    return;
  }
  // The remembered password is the old one: both copies go.
  g_app->SetPref("password", "");
  if (CredentialStore* keyring = MenuScreen::GetCredentialStore()) {
    keyring->Remove(m_menu.m_accountEmail);
  }
  g_app->SavePrefs();
  // The player is sent back to the login screen: the main layer goes off, the login group comes
  // up, and its error label carries the notice.
  m_menu.CloseModalDialogs();
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_Main, false);
  m_menu.ShowLoginGroup();
  m_menu.SetLabel(m_menu.m_accountBox.loginErrorLabel, "Password changed. Please log back in.",
                  false);
}

// ---- Change display name ---------------------------------------------------

void MenuOptions::ShowChangeUserNamePopup(const char* text) {
  // A successful change leaves the popup with its field and OK button hidden and the cancel button
  // renamed and moved. Each opening puts all of that back before the current name is filled in.
  OpenModal();
  m_changeUserNamePopup.SetSize(800, 480, false);
  m_changeUserNamePopup.ShowAt({1024, 768}, 0.0f, -1);
  m_nameInfo->SetText(text);
  m_newNameField->SetVisible(true);
  m_nameOkButton->SetVisible(true);
  m_nameCancelButton->SetText("CANCEL");
  Vector3 at = m_nameCancelButton->GetPosition();
  m_nameCancelButton->SetPosition({m_nameCancelX, at.y, at.z});
  m_newNameField->SetText(m_menu.m_accountDisplayName.c_str());
  m_menu.SetFocus(m_newNameField);
  m_nameError->SetText("");
}

void MenuOptions::ConfirmChangeUserName() {
  m_menu.ClearFocus();
  const std::string name = m_newNameField->GetText();
  std::string message;
  if (!m_menu.ValidateDisplayName(name, &message)) {
    ShowError(m_nameError, message.c_str());
    return;
  }
  // This comes before the pending name is stored: while a request is under way,
  // m_pendingDisplayName must stay the name that was sent, because the reply handler takes it as
  // the new display name.
  if (m_menu.IsTransactionInFlight()) return;
  m_pendingDisplayName = name;
  m_nameError->SetText("");
  JsonValue body(JsonValue::Type_Object);
  body.member("newUserName").setString(name);
  m_menu.BeginSessionTransaction("changeUserName", body,
                                 [this](JsonValue& reply, const std::string& status) {
                                   ChangeUserNameReqFinished(reply, status);
                                 });
}

void MenuOptions::ChangeUserNameReqFinished(JsonValue& reply, const std::string& status) {
  if (status == "invalidUserName") {
    ShowError(m_nameError, "Invalid Name.");
    return;
  }
  if (status != "success") {
    ShowError(m_nameError, kServerError);
    return;
  }
  m_menu.m_accountDisplayName = m_pendingDisplayName;
  m_menu.GetOnlineMenu().ShowDisplayName();
  // The popup stays to say the change took; CLOSE or Esc puts it away.
  TextAreaBuffer said;
  said.Append("Your name is now ");
  said.AppendPlainUntrusted(m_pendingDisplayName.data(), m_pendingDisplayName.size());
  said.Append(".");
  m_nameInfo->SetText(said.bytes);
  m_newNameField->SetVisible(false);
  m_nameOkButton->SetVisible(false);
  m_nameCancelButton->SetText("CLOSE");
  // Alone in its row, midway between where the two buttons stood.
  Vector3 at = m_nameCancelButton->GetPosition();
  // The midpoint uses the remembered x and not the button's present one. With OK at 100 and cancel
  // at 500, the button goes to 300, and running this again gives 300 again.
  m_nameCancelButton->SetPosition(
      {(m_nameOkButton->GetPosition().x + m_nameCancelX) / 2, at.y, at.z});
}

// ---- New-player hints ------------------------------------------------------

uint32_t MenuOptions::GetSeenHints() const { return g_clientApp->SeenHints(); }

// Returns true only when the hint was put up. With force, the seen bit and the connection layer
// are ignored, which lets one hint lead on to another the player has already seen; an index out of
// range is refused either way.
bool MenuOptions::ShowNewPlayerHint(int index, bool force, const char* argument) {
  if (index < 0 || index >= kHints) return false;
  const uint32_t bit = 1u << index;
  uint32_t& seen = g_clientApp->SeenHints();
  if (!force && (seen & bit)) return false;
  // Never over an error the player has still to read; asked again later.
  if (!force && m_menu.IsLayerEnabled(MenuScreen::SceneLayer_Connection)) return false;
  // The bit is set only after the refusals above, so a hint held back by the connection layer
  // still counts as unseen. Hint 5 has the bit 32.
  seen |= bit;
  const Hint& row = g_newPlayerHints[index];
  char formatted[1024];
  // Only hint 5 takes an argument (the perk's name).
  if (strstr(row.text, "%s")) {
    snprintf(formatted, sizeof formatted, row.text, argument ? argument : "");
  } else {
    snprintf(formatted, sizeof formatted, "%s", row.text);
  }
  // The escapes are decoded once, and the result is reused for each font size tried below.
  std::vector<unsigned char> decoded;
  TextArea::DecodeEscapes(decoded, formatted);
  auto describe = [&](int size) {
    TextAreaBuffer text;
    text.AppendCode(TextEscape_MovePen, 0, 20);
    text.AppendCode(TextEscape_ResetStyle);
    text.AppendCode(TextEscape_Size, size);
    text.AppendCode(TextEscape_Color, 255, 254, 213, 255);
    text.AppendCode(TextEscape_ResetHorizAlign);
    std::vector<unsigned char> bytes = text;
    bytes.insert(bytes.end(), decoded.begin(), decoded.end());
    bytes.push_back('\n');
    bytes.push_back('\n');
    m_hintDescription->SetText(bytes);
    // The layout is brought up to date at once because textBottom reads the glyph and line extents
    // right after.
    m_hintDescription->UpdateLayout(true);
  };
  // The bottom of the last line that shows something (the closing breaks
  // show nothing).
  auto textBottom = [&] {
    int32_t last = -1;
    for (const TextArea::GlyphExtent& glyph : m_hintDescription->GetGlyphExtents()) {
      if (glyph.right > glyph.left) last = std::max(last, glyph.line);
    }
    return last < 0 ? 0.0f : m_hintDescription->GetLineExtent(last).y;
  };
  // The row's size unless the text would run past its box onto the buttons;
  // then smaller, until it fits.
  int size = row.size;
  describe(size);
  const float room = m_hintDescription->GetWindowSize().y;
  // Each round shrinks the font in proportion to the overflow, by at least 2 and never below 20.
  // At size 64 with room for 300 and a text height of 400, the next size is 48. Text that shows
  // nothing has height 0 and leaves the loop before the division.
  for (int tries = 0; tries < 8 && size > 20; ++tries) {
    const float height = textBottom();
    if (height <= room) break;
    size = std::max(20, std::min(size - 2, static_cast<int>(size * room / height)));
    describe(size);
  }

  const std::string number = std::to_string(index);
  Button* first = m_hintButtons[0];
  first->SetText(row.firstButton);
  // Both buttons send the hint's index as text, under separate messages for applying and
  // dismissing.
  first->SetMessage("SCENE", "new_player_hint_apply", number.c_str());
  SetMiddleX(first, 0.0f);
  first->SetVisible(true);
  m_hintRoot->SetRenderOnTop(true);
  Button* second = m_hintButtons[1];
  // A lone button sits in the middle at 0; with a second one they stand at -320 and 320. The
  // second is hidden explicitly because the widgets are shared by all hints and may still show the
  // one before.
  if (*row.secondButton) {
    SetMiddleX(first, -320.0f);
    second->SetText(row.secondButton);
    second->SetMessage("SCENE", "new_player_hint_dismiss", number.c_str());
    SetMiddleX(second, 320.0f);
    second->SetVisible(true);
  } else {
    second->SetVisible(false);
  }
  m_hintIcon->SetVisible(*row.icon != 0);
  if (*row.icon) {
    m_hintIcon->SetBaseSlot(row.icon);
    m_hintIcon->SetScale({row.scale, row.scale, row.scale});
  }
  m_hintRoot->SetVisible(true);
  return true;
}

void MenuOptions::CloseNewPlayerHint() {
  m_hintRoot->SetVisible(false);
  if (Entity* popup =
          m_menu.LayerRoot(MenuScreen::SceneLayer_NewPlayerHint)->FindChild("new_player_hint")) {
    popup->SetVisible(false);
  }
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_NewPlayerHint, false);
}

void MenuOptions::DismissNewPlayerHint(int index) {
  // Hint 4 is the advice to practise first, and its second button reads "Play Anyway", so
  // dismissing it starts the online game if a starter has been set.
  if (index == 4 && startOnlineGame) startOnlineGame();
  CloseNewPlayerHint();
}

// Carries out the first button of each hint. Hints 6, 7 and 9 lead on to others: 6 and 9 open 7,
// and 7 opens 8, where the chain ends. Hints 6, 10, 11 and 12 also record in the preferences that
// their screen was visited.
void MenuOptions::ApplyNewPlayerHint(int index) {
  auto visited = [](const char* pref) {
    g_app->SetPrefInt(pref, 1);
    g_app->SavePrefs();
  };
  switch (index) {
    case 0:
      m_menu.ShowRegisterGroup();
      break;
    case 1:
      // The Forge's main-hand weapons by rarity: where better ones are made.
      m_menu.m_inventory.SetMode(InventoryMode_Forge);
      m_menu.m_inventory.SetFilter(InventoryFilter_MainHand);
      m_menu.m_inventory.SetSortMode(SortMode_Rarity);
      m_menu.m_characterSheet.CustomizePlayer(0);
      break;
    case 2:
      m_menu.m_characterSheet.CustomizePlayer(0);
      break;
    case 5:
      m_menu.m_characterSheet.CustomizePlayer(0);
      m_menu.m_characterSheet.SelectMode(1);
      break;
    case 3:
      // An open submenu is replaced, not stacked on: the top entry goes only when another remains
      // below it, so the bottom of the stack is kept.
      if (m_menu.m_submenuStack.size() > 1) m_menu.PopSubmenu();
      m_menu.PushSubmenu(MenuScreen::Submenu_Multiplayer);
      break;
    case 4:
      if (m_menu.m_submenuStack.size() > 1) m_menu.PopSubmenu();
      m_menu.PushSubmenu(MenuScreen::Submenu_Practice);
      break;
    case 6:
      ShowNewPlayerHint(7, true);
      visited("visited_customize");
      break;
    case 7:
    case 9:
      ShowNewPlayerHint(index == 7 ? 8 : 7, true);
      break;
    case 10:
      visited("visited_practice");
      break;
    case 11:
      visited("visited_arena");
      break;
    case 12:
      visited("visited_online");
      break;
    default:
      break;
  }
}

// ---- Indicators ------------------------------------------------------------

void MenuOptions::UpdateGoldBoosterIndicator() {
  auto* sprite = dynamic_cast<Sprite*>(m_goldBooster);
  // The display is set to off first and switched on below if the booster still runs, so repeated
  // calls always end in the state that matches the stats.
  if (sprite) sprite->SetBaseSlot("menu_gold_booster_off");
  Entity* glow = m_menu.m_premiumGlow;
  if (glow->FindState("show")) glow->EnterState("show", false);
  m_goldBooster->SetVisible(true);
  m_goldBoosterOn = false;
  // A negative value marks a lasting booster: as unsigned it outlasts any time.
  const int32_t until = static_cast<int32_t>(m_menu.m_stats.get("gold_booster_until").asInt64());
  const uint64_t widened = static_cast<uint64_t>(static_cast<int64_t>(until));
  // Compared as unsigned: -1 becomes 18446744073709551615 and is later than any server time, while
  // 0 is never later and leaves the booster off. An end time equal to the server time also counts
  // as over.
  if (widened > static_cast<uint64_t>(m_menu.m_serverTime)) {
    m_goldBoosterOn = true;
    if (sprite) sprite->SetBaseSlot("menu_gold_booster_on");
    if (glow->FindState("idle")) glow->EnterState("idle", false);
  }
}

void MenuOptions::UpdateMusicIndicator() {
  const char* music = g_app->GetPrefBool("music", true) ? "enabled" : "disabled";
  EntityState* current = m_menu.m_music->GetCurrentState();
  // The state is entered only when it differs from the current one, so a call without a change
  // leaves the entity alone.
  if (!current || current->GetName() != music) m_menu.m_music->EnterState(music, false);
}

void MenuOptions::UpdateMenuParticles() {
  m_menu.m_menuParticles = g_app->GetPrefBool("menu_particles", true);
  for (Entity* mist : m_menu.m_mists) {
    if (mist) mist->SetVisible(m_menu.m_menuParticles);
  }
}

// ---- Mist colour -----------------------------------------------------------

void MenuOptions::ApplyMistColor() {
  for (Entity* mist : m_menu.m_mists) {
    // The cast gives null for an empty slot as well as for an entity that is not a particle
    // system, so both are skipped.
    if (auto* particles = dynamic_cast<ParticleSystem*>(mist)) {
      particles->SetInitColor(m_mistColor, true);
    }
  }
}

void MenuOptions::SetMistColor(const Vector4& color, bool fade) {
  m_mistTarget = color;
  // A fade only records the target here; UpdateMistColor does the moving. Clearing the flag makes
  // its next call begin a new fade-out, even when an earlier fade was still running.
  if (fade) {
    m_mistFading = false;
    return;
  }
  m_mistColor = color;
  ApplyMistColor();
}

// Fades in two halves, one step per call: alpha falls to 0 in the old colour, the colour is
// exchanged, and alpha rises towards the target's. With both alphas at 0.5, the way out takes
// about 60 calls, and the way in ends after about 48, once the distance is within 0.1.
void MenuOptions::UpdateMistColor() {
  constexpr float kStep = 0.5f / 60.0f;
  const float dr = m_mistColor.x - m_mistTarget.x, dg = m_mistColor.y - m_mistTarget.y;
  const float db = m_mistColor.z - m_mistTarget.z, da = m_mistColor.w - m_mistTarget.w;
  // The distance covers all four components. A target this close to the present colour therefore
  // starts no fade, and a running one ends here without jumping the last bit.
  if (std::sqrt(dr * dr + dg * dg + db * db + da * da) <= 0.1f) {
    m_mistFading = false;
    m_mistFadingIn = false;
    return;
  }
  if (!m_mistFading) {
    m_mistFading = true;
    m_mistFadingIn = false;
    ApplyMistColor();
    return;
  }
  float alpha = m_mistColor.w + (m_mistFadingIn ? kStep : -kStep);
  // The upper limit is the target's alpha, even on the way out, so a brighter mist drops to that
  // level at the first step. With a target alpha of 0 the colour is exchanged at once.
  alpha = std::min(std::max(alpha, 0.0f), m_mistTarget.w);
  m_mistColor.w = alpha;
  if (!m_mistFadingIn && alpha <= 0.0f) {
    // Out: switch to the new colour unseen, then bring it in.
    m_mistFadingIn = true;
    m_mistColor = {m_mistTarget.x, m_mistTarget.y, m_mistTarget.z, 0.0f};
  }
  ApplyMistColor();
}

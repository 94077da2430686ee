// Sign-in: the stored credentials, the automatic sign-in, the account box's
// forms and requests, the anonymous account and the signed-in entry.
#include <cstring>
#include <memory>

#include "client/app/corveline_app.h"
#include "client/menu/credential_store.h"
#include "client/menu/menu_quests.h"
#include "client/menu/menu_screen.h"
#include "client/menu/menu_text.h"
#include "engine/entity/entity.h"
#include "engine/entity/ui/button.h"
#include "engine/entity/ui/input_field.h"
#include "engine/filesystem/package.h"
#include "engine/platform/log.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "engine/render/text_markup.h"
#include "engine/support/rc4.h"
#include "game/game.h"
#include "game/perk.h"
#include "game/play_material_db.h"

namespace {

const Vector4 kErrorColor{1.0f, 0.5f, 0.5f, 1.0f};
const Vector4 kInfoColor{0.4f, 1.0f, 0.4f, 1.0f};
const Vector4 kGrey{0.6f, 0.6f, 0.6f, 1.0f};

const char kConnectionError[] =
    "Connection error. Please check your internet connection and try again.";
const char kMaintenance[] =
    "The server is undergoing maintenance. Please try again in a few moments.";
const char kServerErrorShort[] = "Server error. Please try again after a short while.";

// A store set from outside is only borrowed: whoever sets it must keep it alive while the menu
// uses it. The secret service store is owned here. The lock covers both pointers, not the use of
// the store that GetCredentialStore returns.
CredentialStore* g_credentialStore = nullptr;
std::unique_ptr<CredentialStore> g_secretService;
std::mutex g_credentialStoreLock;

// A reply without a string status gives an empty string, which the form handlers below report as a
// connection error.
std::string StatusOf(const JsonValue& reply) {
  const JsonValue& status = reply.get("status");
  return status.type() == JsonValue::Type_String ? status.stringValue() : "";
}

std::string FieldText(InputField* field) { return field ? field->GetText() : ""; }

}  // namespace

void MenuScreen::SetCredentialStore(CredentialStore* store) {
  std::lock_guard<std::mutex> lock(g_credentialStoreLock);
  g_credentialStore = store;
}

// A store given to SetCredentialStore comes first; setting null brings back the secret service
// store. That one is made on the first call that needs it, under the lock, so two threads cannot
// both create it.
CredentialStore* MenuScreen::GetCredentialStore() {
  std::lock_guard<std::mutex> lock(g_credentialStoreLock);
  if (g_credentialStore) return g_credentialStore;
  if (!g_secretService) g_secretService = MakeSecretServiceStore();
  return g_secretService.get();
}

// For the log: keeps the first byte, three stars and everything from the last @ on. Without an @
// only the first byte and the stars remain, so a mistyped address is not written out either.
std::string MenuScreen::MaskEmail(const std::string& address) {
  if (address.empty()) return "";
  const size_t at = address.rfind('@');
  std::string masked(1, address[0]);
  masked += "***";
  if (at != std::string::npos) masked += address.substr(at);
  return masked;
}

// A check of shape only; whether the address exists is for the server to say. The shortest form
// that passes is one character, the @, one character, a dot and one character: at is 1, dot is 3
// and the size 5. A dot right after the @ fails, since 2 is less than at + 2, and so does a dot at
// the end.
bool MenuScreen::IsPlausibleEmail(const std::string& address) {
  const size_t at = address.find('@');
  if (address.size() < 5 || at == 0 || at == std::string::npos) return false;
  if (address.find('@', at + 1) != std::string::npos) return false;
  const size_t dot = address.rfind('.');
  if (dot == std::string::npos || dot < at + 2 || dot + 1 == address.size()) return false;
  // Spaces, control characters and DEL are refused. The unsigned type matters: with a signed char
  // the bytes of non-ASCII letters would be negative and fail the first test.
  for (unsigned char c : address) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

// rfind with position 0 is a prefix test, so the scheme must stand at the very start and in lower
// case. The prefix is 8 characters long, so a bare scheme with nothing after it is refused too.
bool MenuScreen::IsSafeExternalURL(const std::string& url) {
  if (url.rfind("https://", 0) != 0 || url.size() <= 8) return false;
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

// ---- Stored credentials ----------------------------------------------------

void MenuScreen::ReadStoredCredentials(std::string* email, std::string* password) {
  *email = g_app->GetPref("email", "");
  // Cleared before the first return, so an empty password tells the caller that none is
  // remembered, whatever the string held before.
  password->clear();
  if (email->empty()) return;
  CredentialStore* store = GetCredentialStore();
  // A password of an older client, enciphered under the package key in the
  // preferences: moved into the keyring once and blanked.
  const std::string legacy = g_app->GetPref("password", "");
  // An old password wins over the keyring's entry: it is handed to the caller from here and the
  // keyring is not read. The preference is blank afterwards, so later calls go past this branch.
  if (!legacy.empty()) {
    int32_t keyLength = 0;
    const uint8_t* key = g_app->GetPackageKey(&keyLength);
    std::vector<uint8_t> bytes =
        RC4DecryptFromHex(legacy.c_str(), key, static_cast<size_t>(keyLength));
    password->assign(bytes.begin(), bytes.end());
    if (store->IsAvailable() && !password->empty()) store->Store(*email, *password);
    g_app->SetPref("password", "");
    g_app->SavePrefs();
    PLog("[AUTOLOGIN] Moved the remembered password out of the preferences.");
    return;
  }
  // Without a keyring the address comes back alone. StartAutoLogin then leaves the sign-in to the
  // player, and ShowLoginGroup puts the cursor in the password field.
  if (store->IsAvailable()) store->Read(*email, password);
}

void MenuScreen::RememberPassword(const std::string& email, const std::string& password) {
  CredentialStore* store = GetCredentialStore();
  if (store->IsAvailable()) store->Store(email, password);
}

// Adds to the request body in place: ids is a reference into body, so the members set on it land
// in the request. The display name goes along even when Steam is off.
void MenuScreen::AddPlatformIDs(JsonValue& body) {
  JsonValue& ids = body.member("platformIDs");
  ids = JsonValue(JsonValue::Type_Object);
  if (g_clientApp->IsSteamEnabled()) {
    // Sent as text, so that a reader which holds JSON numbers as doubles, exact only up to 2^53,
    // does not round the 64-bit ID.
    ids.member("steamID").setString(std::to_string(g_clientApp->GetSteamID()));
  }
  ids.member("platfromDisplayName").setString(g_clientApp->GetSteamPersonaName());
}

// ---- Automatic sign-in -----------------------------------------------------

void MenuScreen::StartAutoLogin() {
  // Tries the ways in from best to last. A session token already held goes straight to the player
  // data request; otherwise a stored address with its password logs in, and a stored guest session
  // is tried only when no address is stored. If none applies, no request is sent and the player
  // has to choose.
  m_hasEmailAccount = false;
  if (g_clientApp->GetSessionToken().empty()) {
    std::string email, password;
    ReadStoredCredentials(&email, &password);
    if (!email.empty() && !password.empty()) {
      JsonValue body(JsonValue::Type_Object);
      body.member("email").setString(email);
      body.member("password").setString(password);
      AddPlatformIDs(body);
      m_accountEmail = email;
      PLog("[AUTOLOGIN] Using stored email '%s' and corresponding password.",
           MaskEmail(email).c_str());
      SendAccountRequest("login", body, &MenuScreen::AutoLoginReqFinished);
      return;
    }
    // An address without a password ends the attempt even if a guest session is stored, so a
    // player with an e-mail account does not land in a guest account unasked.
    if (!email.empty()) {
      PLog("[AUTOLOGIN] Found stored email '%s' but no password, showing login dialog.",
           MaskEmail(email).c_str());
      return;
    }
    const std::string anonymous = g_app->GetPref("anonymous_session", "");
    if (anonymous.empty()) {
      PLog(
          "[AUTOLOGIN] No stored credentials and no anonymous session, showing new player "
          "screen.");
      return;
    }
    // From here the guest session is treated like a token that was already set: both go on to
    // getPlayerData below.
    g_clientApp->SetSession(anonymous);
    PLog("[AUTOLOGIN] Found anonymous session.");
  }
  JsonValue body(JsonValue::Type_Object);
  body.member("session").setString(g_clientApp->GetSessionToken());
  PLog("[AUTOLOGIN] Fetching player data.");
  m_accountEmail = g_app->GetPref("email", "");
  SendAccountRequest("getPlayerData", body, &MenuScreen::AutoLoginPlayerDataReqFinished);
}

void MenuScreen::AutoLoginReqFinished(JsonValue& reply) {
  const std::string status = StatusOf(reply);
  const std::string session = reply.get("session").stringValue();
  PLog("[AUTOLOGIN] Email login request finished, status: '%s'.", status.c_str());
  if (status == "success" && !session.empty()) {
    // The e-mail account takes over, so the guest session is forgotten, but only once the login
    // has succeeded with a session.
    g_app->SetPref("anonymous_session", "");
    g_app->SavePrefs();
    g_clientApp->SetSession(session);
    UpdatePlayerData(reply, false);
  } else {
    // After a failed sign-in the submenu to return to is dropped, so the next signed-in entry
    // opens on the main menu.
    g_returnSubmenu = 0;
  }
  // Cleared last and with release order: a thread that reads false with acquire order also sees
  // the session and player data written above.
  m_transactionInFlight.store(false, std::memory_order_release);
}

void MenuScreen::AutoLoginPlayerDataReqFinished(JsonValue& reply) {
  const std::string status = StatusOf(reply);
  PLog("[AUTOLOGIN] Player data request finished, status: '%s'.", status.c_str());
  if (status == "success") {
    UpdatePlayerData(reply, false);
  } else {
    g_returnSubmenu = 0;
    // The token did not bring player data, so it is dropped and a later StartAutoLogin begins with
    // the stored credentials again. The anonymous_session preference stays, so a guest account can
    // still be tried another time.
    g_clientApp->SetSession("");
  }
  m_transactionInFlight.store(false, std::memory_order_release);
}

// ---- Account box -----------------------------------------------------------

namespace {
constexpr float kRegisterBoxHeight = 830.0f;
}  // namespace

// Has to run before the other account box methods, which use these pointers without testing them.
// The paths are relative to the background entity, so the layer must be loaded with its group and
// child names unchanged.
void MenuScreen::BindAccountBox() {
  AccountBox& box = m_accountBox;
  Entity* layer = LayerRoot(SceneLayer_AccountBox);
  box.background = Require(layer, "background", "m_accountBox.background");
  Entity* bg = box.background;
  box.welcomeGrp = Require(bg, "welcome_grp", "m_accountBox.welcomeGrp");
  box.newPlayerButton = RequireAs<Button>(bg, "welcome_grp.new_player_btn", "newPlayerButton");
  box.loginButton = RequireAs<Button>(bg, "welcome_grp.login_btn", "loginButton");
  box.loginGrp = Require(bg, "login_grp", "m_accountBox.loginGrp");
  box.loginEmailField = RequireAs<InputField>(bg, "login_grp.email_field", "loginEmailField");
  box.loginPassField = RequireAs<InputField>(bg, "login_grp.pass_field", "loginPassField");
  box.loginErrorLabel = RequireAs<TextArea>(bg, "login_grp.error_label", "loginErrorLabel");
  // The one optional widget: where the layer has no such button the pointer is null, and each use
  // of it tests for that.
  box.rememberPassButton = dynamic_cast<Button*>(bg->FindChild("login_grp.remember_pass_button"));
  box.registerGrp = Require(bg, "register_grp", "m_accountBox.registerGrp");
  box.registerEmailField =
      RequireAs<InputField>(bg, "register_grp.email_field", "registerEmailField");
  box.registerEmailErrorLabel =
      RequireAs<TextArea>(bg, "register_grp.email_error_label", "registerEmailErrorLabel");
  box.registerPassField = RequireAs<InputField>(bg, "register_grp.pass_field", "registerPassField");
  box.registerPassErrorLabel =
      RequireAs<TextArea>(bg, "register_grp.pass_error_label", "registerPassErrorLabel");
  box.registerRepeatPassField =
      RequireAs<InputField>(bg, "register_grp.repeat_pass_field", "registerRepeatPassField");
  box.registerDisplayNameField =
      RequireAs<InputField>(bg, "register_grp.display_name_field", "registerDisplayNameField");
  box.registerDisplayNameErrorLabel = RequireAs<TextArea>(
      bg, "register_grp.display_name_error_label", "registerDisplayNameErrorLabel");
  box.confirmEmailGrp = Require(bg, "confirm_email_grp", "m_accountBox.confirmEmailGrp");
  box.confirmCloseButton = RequireAs<Button>(bg, "confirm_email_grp.close_btn", "closeButton");
  box.confirmEmailMsg = RequireAs<TextArea>(bg, "confirm_email_grp.message", "confirmEmailMsg");
  box.confirmEmailCode =
      RequireAs<InputField>(bg, "confirm_email_grp.code_field", "confirmEmailCode");
  box.confirmEmailError =
      RequireAs<TextArea>(bg, "confirm_email_grp.error_label", "confirmEmailError");
  box.confirmEmailButtons[0] =
      RequireAs<Button>(bg, "confirm_email_grp.confirm_button", "confirmEmailButtons[0]");
  box.confirmEmailButtons[1] =
      RequireAs<Button>(bg, "confirm_email_grp.resend_button", "confirmEmailButtons[1]");
  // Greyed while a request is out, then given back the look they were drawn with.
  box.confirmEmailButtons[0]->GetTextColors(&box.confirmLabelNormal, &box.confirmLabelPressed);
  box.resetPassGrp1 = Require(bg, "reset_pass_grp_1", "m_accountBox.resetPassGrp1");
  box.resetEmailField =
      RequireAs<InputField>(bg, "reset_pass_grp_1.email_field", "resetEmailField");
  box.resetErrorLabel = RequireAs<TextArea>(bg, "reset_pass_grp_1.error_label", "resetErrorLabel");
  box.resetGrp1Buttons =
      RequireAs<Button>(bg, "reset_pass_grp_1.reset_pass_button", "resetGrp1Buttons");
  box.resetPassGrp2 = Require(bg, "reset_pass_grp_2", "m_accountBox.resetPassGrp2");
  box.resetMessage = RequireAs<TextArea>(bg, "reset_pass_grp_2.message", "resetMessage");
  box.resetCode = RequireAs<InputField>(bg, "reset_pass_grp_2.code_field", "resetCode");
  box.resetPass1 = RequireAs<InputField>(bg, "reset_pass_grp_2.pass_field", "resetPass1");
  box.resetPass2 = RequireAs<InputField>(bg, "reset_pass_grp_2.repeat_pass_field", "resetPass2");
  box.resetCodeErrorLabel =
      RequireAs<TextArea>(bg, "reset_pass_grp_2.code_error_label", "resetCodeErrorLabel");
  box.resetPassErrorLabel =
      RequireAs<TextArea>(bg, "reset_pass_grp_2.pass_error_label", "resetPassErrorLabel");
}

// Shows one of the six forms and hides the other five by comparing pointers, so group must be one
// of those listed; anything else leaves the box empty.
void MenuScreen::ShowAccountGroup(Entity* group) {
  SetLayerEnabled(SceneLayer_AccountBox, true);
  for (Entity* candidate :
       {m_accountBox.welcomeGrp, m_accountBox.loginGrp, m_accountBox.registerGrp,
        m_accountBox.confirmEmailGrp, m_accountBox.resetPassGrp1, m_accountBox.resetPassGrp2}) {
    candidate->SetVisible(candidate == group);
  }
  // The registration form's four rows, each with room for its error, need a
  // taller box; it grows downwards so the other forms keep their places.
  auto* background = dynamic_cast<Sprite*>(m_accountBox.background);
  Entity* bottom = m_accountBox.background->FindChild("frame_bottom");
  if (background && bottom) {
    // The drawn height is taken once, on the first call, while the box still has it. Read again
    // after the registration form it would give 830, and the box would never shrink back.
    if (m_accountBox.baseHeight <= 0.0f) m_accountBox.baseHeight = background->GetSize().y;
    const float height =
        group == m_accountBox.registerGrp ? kRegisterBoxHeight : m_accountBox.baseHeight;
    background->SetSize({background->GetSize().x, height});
    const Vector3 at = bottom->GetPosition();
    // The lower frame edge sits 6 units above the box's end: for the registration form it moves to
    // 830 - 6 = 824.
    bottom->SetPosition({at.x, height - 6.0f, at.z});
  }
  // The mists stay hidden while the account box is up; EnterSignedInMenu shows them again if the
  // particle setting allows it.
  for (Entity* mist : m_mists) {
    if (mist) mist->SetVisible(false);
  }
}

// Sends the message that leads back from whichever form is showing, so the back key runs through
// ProcessMessage as well. It does nothing while a request is out, because the reply handlers still
// read the fields of the form that sent it. The welcome form is not in the table, so there the key
// has no effect.
void MenuScreen::BackOutOfAccountBox() {
  if (IsTransactionInFlight()) return;
  const AccountBox& box = m_accountBox;
  const std::pair<Entity*, const char*> backs[] = {
      {box.loginGrp, "login_back"},
      {box.registerGrp, "register_back"},
      {box.confirmEmailGrp, box.confirmCloseMessage},
      {box.resetPassGrp1, "forgot_pass_cancel_link"},
      {box.resetPassGrp2, "reset_pass_back_2"},
  };
  for (const auto& [group, message] : backs) {
    if (group->IsVisible()) {
      ProcessMessage(message, "", "");
      return;
    }
  }
}

void MenuScreen::Shake() {
  if (m_accountBox.background->FindState("shake")) {
    m_accountBox.background->EnterState("shake", true);
  }
}

// The colour is more than decoration: OnFieldEdited recognises an error by it. A line set with
// another red would stay on screen while the player corrects the field.
void MenuScreen::SetLabel(TextArea* label, const char* text, bool error) {
  label->SetVisible(true);
  label->SetColor(error ? kErrorColor : kInfoColor);
  label->SetText(text);
}

void MenuScreen::OnFieldEdited(Entity* field) {
  const AccountBox& box = m_accountBox;
  // Each field and the line that speaks of it; the green notes stay.
  const std::pair<InputField*, TextArea*> errors[] = {
      {box.loginEmailField, box.loginErrorLabel},
      {box.loginPassField, box.loginErrorLabel},
      {box.registerEmailField, box.registerEmailErrorLabel},
      {box.registerPassField, box.registerPassErrorLabel},
      {box.registerRepeatPassField, box.registerPassErrorLabel},
      {box.registerDisplayNameField, box.registerDisplayNameErrorLabel},
      {box.confirmEmailCode, box.confirmEmailError},
      {box.resetEmailField, box.resetErrorLabel},
      {box.resetCode, box.resetCodeErrorLabel},
      {box.resetPass1, box.resetPassErrorLabel},
      {box.resetPass2, box.resetPassErrorLabel},
  };
  // Several fields may share one line: editing either the password or its repetition clears the
  // password error. Fields outside the table match nothing and change nothing.
  for (const auto& [input, label] : errors) {
    if (input != field || !label || !label->IsVisible()) continue;
    const Vector4 color = label->GetColor();
    // Exact float comparison works because SetLabel writes this same constant. Alpha is left out,
    // so it has no say in whether the line counts as an error.
    if (color.x == kErrorColor.x && color.y == kErrorColor.y && color.z == kErrorColor.z) {
      label->SetVisible(false);
    }
  }
}

void MenuScreen::ShowRememberPassword() {
  // The box carries a check mark while the password is kept.
  if (m_accountBox.rememberPassButton) {
    m_accountBox.rememberPassButton->SetText(m_rememberPassword ? "\u2713" : "");
  }
}

// Opens the login form afresh: the fields are filled from the stored credentials again and
// enabled, since Login disables them. The message line ends up hidden, so a caller with something
// to say must call SetLoginMessage after this, not before.
void MenuScreen::ShowLoginGroup() {
  AccountBox& box = m_accountBox;
  SetLayerEnabled(SceneLayer_Main, false);
  ShowAccountGroup(box.loginGrp);
  std::string email, password;
  ReadStoredCredentials(&email, &password);
  box.loginEmailField->SetText(email.c_str());
  box.loginPassField->SetText(password.c_str());
  box.loginEmailField->SetEnabled(true);
  box.loginPassField->SetEnabled(true);
  // Without a keyring nothing is remembered, so the switch is not offered.
  const bool keyring = GetCredentialStore()->IsAvailable();
  // The switch starts on each time the form opens with a keyring present; a choice to turn it off
  // does not outlast the form.
  m_rememberPassword = keyring;
  if (box.rememberPassButton) {
    box.rememberPassButton->SetVisible(keyring);
  }
  ShowRememberPassword();
  // From the login form the confirmation step leads back by confirm_back. This also undoes the
  // register_back that an earlier registration left on the button.
  box.confirmCloseMessage = "confirm_back";
  box.confirmCloseButton->SetMessage("SCENE", box.confirmCloseMessage, "");
  box.loginErrorLabel->SetVisible(false);
  // A remembered address leaves only the password to type.
  SetFocus(!email.empty() && password.empty() ? box.loginPassField : box.loginEmailField);
}

void MenuScreen::ShowRegisterGroup() {
  AccountBox& box = m_accountBox;
  CloseModalDialogs();
  SetLayerEnabled(SceneLayer_Main, false);
  ShowAccountGroup(box.registerGrp);
  // The fields are emptied on each entry, so a player who leaves the form and comes back types
  // everything again.
  for (InputField* field : {box.registerEmailField, box.registerPassField,
                            box.registerRepeatPassField, box.registerDisplayNameField}) {
    field->SetEnabled(true);
    field->SetText("");
  }
  box.registerEmailErrorLabel->SetVisible(false);
  box.registerPassErrorLabel->SetVisible(false);
  box.registerDisplayNameErrorLabel->SetVisible(false);
  SetFocus(box.registerEmailField);
}

void MenuScreen::ShowResetEmailGroup() {
  AccountBox& box = m_accountBox;
  ShowAccountGroup(box.resetPassGrp1);
  box.resetEmailField->SetEnabled(true);
  // Carries over the address typed in the login form. The field keeps it through the code form as
  // well, where UsePasswordResetCode reads it again.
  box.resetEmailField->SetText(FieldText(box.loginEmailField).c_str());
  SetFocus(box.resetEmailField);
  box.resetErrorLabel->SetVisible(false);
}

// The address typed by the player goes in through AppendPlainUntrusted with its length, while the
// fixed sentences use Append. Only the three fields of this form are emptied: clearing
// resetEmailField here would leave UsePasswordResetCode without an address.
void MenuScreen::ShowResetCodeGroup(const std::string& address) {
  AccountBox& box = m_accountBox;
  TextAreaBuffer text;
  text.Append("We have sent a reset password code to ");
  text.AppendCode(TextEscape_Style, 1);
  text.AppendPlainUntrusted(address.data(), address.size());
  text.AppendCode(TextEscape_ResetStyle);
  text.Append(". Use it below to change your password.");
  box.resetMessage->SetText(text);
  ShowAccountGroup(box.resetPassGrp2);
  for (InputField* field : {box.resetCode, box.resetPass1, box.resetPass2}) {
    field->SetEnabled(true);
    field->SetText("");
  }
  SetFocus(box.resetCode);
  box.resetCodeErrorLabel->SetVisible(false);
  box.resetPassErrorLabel->SetVisible(false);
}

void MenuScreen::ShowConfirmEmail(const std::string& address) {
  AccountBox& box = m_accountBox;
  ShowAccountGroup(box.confirmEmailGrp);
  // The form has no address field, so VerifyEmail and ResendVerificationEmail both send the
  // address kept here.
  m_pendingVerifyEmail = address;
  box.confirmEmailCode->SetText("");
  SetFocus(box.confirmEmailCode);
  box.confirmEmailError->SetVisible(false);
  // The group's own title heads the form, as on the other forms.
  TextAreaBuffer text;
  text.Append("We have sent a confirmation code to ");
  text.AppendCode(TextEscape_Style, 1);
  text.AppendPlainUntrusted(address.data(), address.size());
  text.AppendCode(TextEscape_ResetStyle);
  text.Append(" to verify that the address is correct. Please enter the code in the box below:");
  box.confirmEmailMsg->SetText(text);
}

void MenuScreen::SetLoginMessage(const char* text, bool error) {
  SetLabel(m_accountBox.loginErrorLabel, text, error);
  if (error) Shake();
}

// The field numbers are 0 for the address, 1 for the password and 2 for the display name, the same
// as in Register's messages and the status table of CreateFullAccountReqFinished. A new field has
// to be added to both arrays and to the range check. Each call moves the cursor, so the last of
// several calls decides where it ends up.
void MenuScreen::ShowRegisterError(int field, const char* message) {
  AccountBox& box = m_accountBox;
  InputField* fields[3] = {box.registerEmailField, box.registerPassField,
                           box.registerDisplayNameField};
  TextArea* labels[3] = {box.registerEmailErrorLabel, box.registerPassErrorLabel,
                         box.registerDisplayNameErrorLabel};
  if (field < 0 || field > 2) PFailedCheck("field >= 0 && field <= 2", __FILE__, __LINE__);
  SetFocus(fields[field]);
  SetLabel(labels[field], message, true);
  Shake();
}

void MenuScreen::ShowResetError(const char* message) {
  SetLabel(m_accountBox.resetErrorLabel, message, true);
  SetFocus(m_accountBox.resetEmailField);
  Shake();
}

// Shown when the server answers a login with accountHasCVData. The register prompt is hidden
// first, so the two are not up together.
void MenuScreen::ShowExistingAccountWarning() {
  SetLayerEnabled(SceneLayer_AccountPrompts, true);
  m_registerPrompt.Hide();
  TextAreaBuffer text;
  text.AppendCode(TextEscape_Size, 38);
  text.AppendCode(TextEscape_Style, 1);
  text.AppendCode(TextEscape_HorizAlign, 1);
  text.AppendCode(TextEscape_Color, 255, 224, 0, 255);
  text.Append("WARNING\n\n");
  // Closes the four codes opened for the heading. Without these the two sentences below would keep
  // the heading's size, style, alignment and yellow colour.
  text.AppendCode(TextEscape_ResetSize);
  text.AppendCode(TextEscape_ResetStyle);
  text.AppendCode(TextEscape_ResetHorizAlign);
  text.AppendCode(TextEscape_ResetColor);
  text.Append("If you log into an existing account, your current progress will be lost. ");
  text.Append(
      "If you register with an email first, the progress is saved and you can freely switch "
      "accounts afterwards.\n");
  m_loginWarning.GetTextArea()->SetFontSize(28);
  m_loginWarning.SetRichText(text);
  m_loginWarning.SetSize(650, 280, true);
  m_loginWarning.ShowAt({1024, 650}, 0.0f, 0);
}

// ---- Rules -------------------------------------------------------------------

bool MenuScreen::ValidatePassword(const std::string& password, const std::string& repeat,
                                  std::string* message) const {
  // The first broken rule is the one reported: length, then spaces, then the repetition. The size
  // counts bytes, so a letter that takes two bytes in UTF-8 counts twice. The message is written
  // only on failure, which Register relies on.
  if (password.size() < 6) {
    *message = "The password must have at least " + std::to_string(6) + " characters.";
    return false;
  }
  if (password.find(' ') != std::string::npos) {
    *message = "The password cannot contain spaces.";
    return false;
  }
  if (password != repeat) {
    *message = "The passwords do not match.";
    return false;
  }
  return true;
}

bool MenuScreen::ValidateDisplayName(const std::string& name, std::string* message) const {
  if (name.size() < 3) {
    *message = "The name must have at least " + std::to_string(3) + " characters.";
    return false;
  }
  for (unsigned char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
      *message = "Names can only contain letters.";
      return false;
    }
  }
  // The lowered name is compared with whole words of the list: a listed word inside a longer name
  // does not match, and a list entry with capitals never could. With an empty list no name is
  // refused here, so LoadMatureWords has to run first.
  const std::string lower = LowerCaseASCII(name);
  for (const std::string& word : m_matureWords) {
    if (word == lower) {
      *message = "The name contains mature language.";
      return false;
    }
  }
  return true;
}

void MenuScreen::LoadMatureWords() { m_matureWords = ReadMatureWords(GetPackage()); }

// ---- Login -------------------------------------------------------------------

void MenuScreen::Login(bool skipAnonSession) {
  // Both texts are checked before anything is locked, so a refused attempt leaves the form ready
  // for typing. The cursor goes to the field that is missing.
  AccountBox& box = m_accountBox;
  ClearFocus();
  const std::string email = SkipSpaces(FieldText(box.loginEmailField));
  const std::string password = SkipSpaces(FieldText(box.loginPassField));
  if (email.empty()) {
    SetLoginMessage("Please enter your email address.", true);
    SetFocus(box.loginEmailField);
    return;
  }
  if (password.empty()) {
    SetLoginMessage("You didn't enter a password.", true);
    SetFocus(box.loginPassField);
    return;
  }
  // The fields stay disabled until the reply, because LoginReqFinished reads the password from its
  // field again to remember it. What is stored is then what was sent.
  box.loginEmailField->SetEnabled(false);
  box.loginPassField->SetEnabled(false);
  box.loginErrorLabel->SetVisible(false);
  JsonValue body(JsonValue::Type_Object);
  body.member("email").setString(email);
  body.member("password").setString(password);
  AddPlatformIDs(body);
  // A guest's session goes along so the server can tell that there is progress at stake. It is
  // left out when the caller asks for that, when the player already has an e-mail account and when
  // there is no session at all.
  if (!skipAnonSession && !m_hasEmailAccount && !g_clientApp->GetSessionToken().empty()) {
    body.member("anonSession").setString(g_clientApp->GetSessionToken());
  }
  // Kept for the reply, which writes this address to the preferences after a successful login.
  m_accountEmail = email;
  PLog("[LOGIN] Starting login with email '%s'.", MaskEmail(email).c_str());
  SendAccountRequest("login", body, &MenuScreen::LoginReqFinished);
}

void MenuScreen::LoginReqFinished(JsonValue& reply) {
  AccountBox& box = m_accountBox;
  m_transactionInFlight.store(false, std::memory_order_release);
  const std::string status = StatusOf(reply);
  const std::string session = reply.get("session").stringValue();
  PLog("[LOGIN] Login request finished, status '%s'.", status.c_str());
  if (status == "emailNotVerified") {
    ShowConfirmEmail(SkipSpaces(FieldText(box.loginEmailField)));
    return;
  }
  if (status == "accountHasCVData") {
    ShowExistingAccountWarning();
    return;
  }
  // A success without a session is not enough to go on: it falls through to the general server
  // error below.
  if (status == "success" && !session.empty()) {
    g_clientApp->SetSession(session);
    g_app->SetPref("email", m_accountEmail.c_str());
    if (m_rememberPassword) {
      RememberPassword(m_accountEmail, SkipSpaces(FieldText(box.loginPassField)));
    }
    g_app->SetPref("anonymous_session", "");
    // Saved after the address and the blanked guest session are both set, so one write holds the
    // whole change of account.
    g_app->SavePrefs();
    g_clientApp->TrackingEndSession();
    // The player data goes in before EnterSignedInMenu, which reads the statistics, the hero
    // configurations and the season reward flag.
    UpdatePlayerData(reply, false);
    // A tutorial left from the previous account is not reopened; other submenus to return to are
    // kept.
    if (g_returnSubmenu == Submenu_Tutorial) g_returnSubmenu = 0;
    EnterSignedInMenu();
    return;
  }
  box.loginEmailField->SetEnabled(true);
  box.loginPassField->SetEnabled(true);
  SetFocus(box.loginEmailField);
  // Stands for every status not named below, so an unknown answer still gives the player a
  // message.
  const char* message = kServerErrorShort;
  if (status == "loginFailed") {
    message = "Invalid email or password.";
  } else if (status == "serverMaintenance") {
    message = kMaintenance;
  } else if (status.empty()) {
    message = kConnectionError;
  }
  SetLoginMessage(message, true);
}

// ---- Registration ------------------------------------------------------------

void MenuScreen::Register() {
  // Checks all fields locally and sends the request only if none fails. The name is trimmed and
  // the address trimmed and lowered, but the passwords are taken as typed, so that a space in them
  // is reported instead of silently removed.
  AccountBox& box = m_accountBox;
  ClearFocus();
  box.registerEmailErrorLabel->SetVisible(false);
  box.registerPassErrorLabel->SetVisible(false);
  box.registerDisplayNameErrorLabel->SetVisible(false);
  const std::string email = LowerCaseASCII(TrimText(FieldText(box.registerEmailField)));
  const std::string password = FieldText(box.registerPassField);
  const std::string repeat = FieldText(box.registerRepeatPassField);
  const std::string name = TrimText(FieldText(box.registerDisplayNameField));
  // Every wrong field shows its error at once, read top-down; the cursor goes
  // to the first of them.
  std::string messages[3];
  if (!IsPlausibleEmail(email)) messages[0] = "Invalid email address.";
  ValidatePassword(password, repeat, &messages[1]);
  ValidateDisplayName(name, &messages[2]);
  int first = -1;
  // Runs from the last field to the first because each ShowRegisterError call takes the cursor.
  // With a bad address and a bad name, i = 2 is shown, then i = 0, and the cursor rests in the
  // address field with first = 0.
  for (int i = 2; i >= 0; --i) {
    if (messages[i].empty()) continue;
    ShowRegisterError(i, messages[i].c_str());
    first = i;
  }
  if (first >= 0) return;
  for (InputField* field : {box.registerEmailField, box.registerPassField,
                            box.registerRepeatPassField, box.registerDisplayNameField}) {
    field->SetEnabled(false);
  }
  // If the server wants the address confirmed, the confirmation form's close button and the back
  // key now lead to registration instead of login.
  box.confirmCloseMessage = "register_back";
  box.confirmCloseButton->SetMessage("SCENE", box.confirmCloseMessage, "");
  JsonValue body(JsonValue::Type_Object);
  body.member("session").setString(g_clientApp->GetSessionToken());
  body.member("email").setString(email);
  body.member("password").setString(password);
  body.member("displayName").setString(name);
  AddPlatformIDs(body);
  SendAccountRequest("createFullAccount", body, &MenuScreen::CreateFullAccountReqFinished);
}

void MenuScreen::CreateFullAccountReqFinished(JsonValue& reply) {
  AccountBox& box = m_accountBox;
  m_transactionInFlight.store(false, std::memory_order_release);
  const std::string status = StatusOf(reply);
  PLog("Create full account request finished, status '%s'.", status.c_str());
  if (status == "success" || status == "successNoVerifyEmail") {
    const std::string typed = SkipSpaces(FieldText(box.registerEmailField));
    const std::string previous = g_app->GetPref("email", "");
    // Passwords in the store go by address, so the old one must be removed while the previous
    // address is still known, before the preference is overwritten.
    if (!previous.empty()) GetCredentialStore()->Remove(previous);
    g_app->SetPref("email", typed.c_str());
    g_app->SetPref("password", "");
    g_app->SetPref("anonymous_session", "");
    // Registration does not sign the player in. The old session ends here, and both outcomes below
    // lead to the login form, one of them by way of the confirmation code.
    g_clientApp->SetSession("");
    g_app->SavePrefs();
    JsonValue parameters(JsonValue::Type_Object);
    parameters.member("gold").setInt64(m_stats.get("gold").asInt64());
    parameters.member("spGamesPlayed").setInt64(g_app->GetPrefInt("sp_games_played", 0));
    g_clientApp->TrackingRecordEvent("fullAccountCreated", parameters);
    if (status == "success") {
      ShowConfirmEmail(typed);
    } else {
      // This order matters: ShowLoginGroup hides the message line, so the note has to be set after
      // it.
      ShowLoginGroup();
      SetLoginMessage("Please login to continue.", false);
    }
    return;
  }
  SetFocus(box.registerEmailField);
  for (InputField* field : {box.registerEmailField, box.registerPassField,
                            box.registerRepeatPassField, box.registerDisplayNameField}) {
    field->SetEnabled(true);
  }
  // Maps a status to the field whose line shows the message. The first row's empty status is a
  // reply without one. Failures that belong to no field, such as maintenance, appear under the
  // display name, as does the fallback after the loop for statuses not listed.
  struct Row {
    const char* status;
    int field;
    const char* message;
  };
  static const Row kRows[] = {
      {"", 2, kConnectionError},
      {"accountExists", 0,
       "The address is already registered with a Quillfen account, you can use it to log in."},
      {"duplicateDisplayName", 2, "The display name is already used."},
      {"invalidEmail", 0, "Invalid email address."},
      {"invalidPassword", 1, "Invalid password."},
      {"invalidDisplayName", 2, "Invalid display name."},
      {"invalidSession", 2, "Invalid session. Please contact support."},
      {"serverMaintenance", 2, kMaintenance},
  };
  for (const Row& row : kRows) {
    if (status == row.status) {
      ShowRegisterError(row.field, row.message);
      return;
    }
  }
  ShowRegisterError(2, "Server error, please try again later.");
}

// ---- E-mail confirmation -----------------------------------------------------

void MenuScreen::VerifyEmail() {
  AccountBox& box = m_accountBox;
  ClearFocus();
  box.confirmEmailError->SetVisible(false);
  // The grey only shows that a request is out. Both reply handlers call RestoreConfirmEmailButtons
  // first, so the buttons get their colours back whatever the answer.
  for (Button* button : box.confirmEmailButtons) button->SetTextColors(kGrey, kGrey);
  JsonValue body(JsonValue::Type_Object);
  body.member("email").setString(m_pendingVerifyEmail);
  // Raised to capitals, so a code typed in small letters is sent in the same form.
  body.member("code").setString(UpperCaseASCII(SkipSpaces(FieldText(box.confirmEmailCode))));
  SendAccountRequest("verifyEmail", body, &MenuScreen::VerifyEmailReqFinished);
}

void MenuScreen::VerifyEmailReqFinished(JsonValue& reply) {
  AccountBox& box = m_accountBox;
  RestoreConfirmEmailButtons();
  m_transactionInFlight.store(false, std::memory_order_release);
  const std::string status = StatusOf(reply);
  if (status == "success") {
    g_app->SetPref("email", m_pendingVerifyEmail.c_str());
    g_app->SetPref("password", "");
    // With no password stored for it, the address comes back alone from ReadStoredCredentials. The
    // login form then opens with the address filled in and the cursor in the empty password field.
    GetCredentialStore()->Remove(m_pendingVerifyEmail);
    g_app->SavePrefs();
    JsonValue parameters(JsonValue::Type_Object);
    g_clientApp->TrackingRecordEvent("emailConfirmed", parameters);
    ShowLoginGroup();
    SetLoginMessage("Email verified. Please login to continue.", false);
    return;
  }
  const char* message = kServerErrorShort;
  if (status.empty()) {
    message = kConnectionError;
  } else if (status == "serverMaintenance") {
    message = kMaintenance;
  } else if (status == "invalidParameters") {
    message = "Invalid code. Please try again.";
  }
  SetLabel(box.confirmEmailError, message, true);
  SetFocus(box.confirmEmailCode);
}

void MenuScreen::ResendVerificationEmail() {
  AccountBox& box = m_accountBox;
  ClearFocus();
  box.confirmEmailError->SetVisible(false);
  for (Button* button : box.confirmEmailButtons) button->SetTextColors(kGrey, kGrey);
  JsonValue body(JsonValue::Type_Object);
  body.member("email").setString(m_pendingVerifyEmail);
  SendAccountRequest("resendVerificationEmail", body,
                     &MenuScreen::ResendVerificationEmailReqFinished);
}

void MenuScreen::RestoreConfirmEmailButtons() {
  AccountBox& box = m_accountBox;
  for (Button* button : box.confirmEmailButtons) {
    button->SetTextColors(box.confirmLabelNormal, box.confirmLabelPressed);
  }
}

void MenuScreen::ResendVerificationEmailReqFinished(JsonValue& reply) {
  AccountBox& box = m_accountBox;
  RestoreConfirmEmailButtons();
  const std::string status = StatusOf(reply);
  if (status == "success") {
    // A success note on the line normally used for errors. Being green, it stays while the player
    // types the new code, since OnFieldEdited hides only red lines.
    SetLabel(box.confirmEmailError, "Email sent. Please check your inbox for a new code.", false);
  } else {
    const char* message = kServerErrorShort;
    if (status.empty()) {
      message = kConnectionError;
    } else if (status == "serverMaintenance") {
      message = kMaintenance;
    } else if (status == "invalidParameters") {
      message = "Invalid email address. Please contact support.";
    }
    SetLabel(box.confirmEmailError, message, true);
  }
  SetFocus(box.confirmEmailCode);
  m_transactionInFlight.store(false, std::memory_order_release);
}

// ---- Password reset ----------------------------------------------------------

void MenuScreen::SendPasswordResetCode() {
  // Only an empty address is refused here; one that is malformed goes to the server, which answers
  // invalidParameters.
  AccountBox& box = m_accountBox;
  const std::string email = SkipSpaces(FieldText(box.resetEmailField));
  if (email.empty()) {
    ShowResetError("Please enter your email address.");
    return;
  }
  ClearFocus();
  box.resetEmailField->SetEnabled(false);
  box.resetErrorLabel->SetVisible(false);
  JsonValue body(JsonValue::Type_Object);
  body.member("email").setString(email);
  SendAccountRequest("sendPasswordResetCode", body, &MenuScreen::SendPasswordResetCodeReqFinished);
}

void MenuScreen::SendPasswordResetCodeReqFinished(JsonValue& reply) {
  AccountBox& box = m_accountBox;
  m_transactionInFlight.store(false, std::memory_order_release);
  const std::string status = StatusOf(reply);
  const std::string email = SkipSpaces(FieldText(box.resetEmailField));
  if (status == "success") {
    // The remembered password is dropped as soon as a code has been sent, not when the new
    // password is set. A player who gives up the reset has to type the old password at the next
    // login.
    g_app->SetPref("password", "");
    GetCredentialStore()->Remove(email);
    g_app->SavePrefs();
    ShowResetCodeGroup(email);
    return;
  }
  box.resetEmailField->SetEnabled(true);
  const char* message = kServerErrorShort;
  if (status.empty()) {
    message = kConnectionError;
  } else if (status == "invalidParameters") {
    message = "Invalid email. Please check the address and try again.";
  } else if (status == "serverMaintenance") {
    message = kMaintenance;
  }
  ShowResetError(message);
}

void MenuScreen::UsePasswordResetCode() {
  AccountBox& box = m_accountBox;
  // Read from the previous form's field, which is hidden by now but still holds the address the
  // code was sent to.
  const std::string email = TrimText(FieldText(box.resetEmailField));
  const std::string code = TrimText(FieldText(box.resetCode));
  const std::string password = FieldText(box.resetPass1);
  const std::string repeat = FieldText(box.resetPass2);
  // The code is tested only for being empty; its length and content are judged by the server. A
  // fault in the code is reported before one in the password, one at a time.
  if (code.empty()) {
    SetLabel(box.resetCodeErrorLabel, "The code is too short.", true);
    SetFocus(box.resetCode);
    Shake();
    return;
  }
  std::string message;
  if (!ValidatePassword(password, repeat, &message)) {
    SetLabel(box.resetPassErrorLabel, message.c_str(), true);
    SetFocus(box.resetPass1);
    Shake();
    return;
  }
  ClearFocus();
  for (InputField* field : {box.resetCode, box.resetPass1, box.resetPass2}) {
    field->SetEnabled(false);
  }
  box.resetCodeErrorLabel->SetVisible(false);
  box.resetPassErrorLabel->SetVisible(false);
  JsonValue body(JsonValue::Type_Object);
  body.member("email").setString(email);
  body.member("code").setString(UpperCaseASCII(code));
  body.member("password").setString(password);
  SendAccountRequest("usePasswordResetCode", body, &MenuScreen::UsePasswordResetCodeReqFinished);
}

void MenuScreen::UsePasswordResetCodeReqFinished(JsonValue& reply) {
  AccountBox& box = m_accountBox;
  m_transactionInFlight.store(false, std::memory_order_release);
  const std::string status = StatusOf(reply);
  if (status == "success") {
    ShowLoginGroup();
    SetLoginMessage("Password changed. Use the new password to log in.", false);
    return;
  }
  // The typed texts are left as they are, so after a connection error the player can send the same
  // code again.
  for (InputField* field : {box.resetCode, box.resetPass1, box.resetPass2}) {
    field->SetEnabled(true);
  }
  // Messages go to the code's line unless the server names the password as the cause; label and
  // cursor are switched together for that case.
  TextArea* label = box.resetCodeErrorLabel;
  InputField* focus = box.resetCode;
  const char* message = kServerErrorShort;
  if (status.empty()) {
    message = kConnectionError;
  } else if (status == "invalidCode") {
    message = "Invalid code. Please check it and try again.";
  } else if (status == "invalidPassword") {
    message = "Invalid password.";
    label = box.resetPassErrorLabel;
    focus = box.resetPass1;
  } else if (status == "serverMaintenance") {
    message = kMaintenance;
  }
  SetLabel(label, message, true);
  SetFocus(focus);
  Shake();
}

// ---- Anonymous account and the signed-in entry ------------------------------

void MenuScreen::CreateAnonymousAccount() {
  // The address must be blank and saved for the guest account to be found again: StartAutoLogin
  // stops at a stored address without a password and would not reach the anonymous session.
  g_app->SetPref("email", "");
  g_app->SetPrefInt("tutorial_state", 0);
  g_app->SavePrefs();
  PLog("Creating anonymous user...");
  JsonValue body(JsonValue::Type_Object);
  AddPlatformIDs(body);
  BeginLobbyTransaction("createAnonymousAccount", body, &MenuScreen::AnonymousAccountReqFinished);
  m_transactionStart = 1;
}

void MenuScreen::AnonymousAccountReqFinished(JsonValue& reply) {
  // This request was begun with BeginLobbyTransaction, so it ends here and not by clearing
  // m_transactionInFlight as in the other handlers. When false comes back, the reply is not used.
  if (!EndLobbyTransaction(reply)) return;
  const std::string status = StatusOf(reply);
  const std::string session = reply.get("session").stringValue();
  PLog("Anonymous account creation request finished, status: '%s'.", status.c_str());
  if (status != "success" || session.empty()) {
    ShowErrorPopup("Invalid reply from server, please try again after a short while.");
    return;
  }
  g_clientApp->SetSession(session);
  g_app->SetPref("anonymous_session", session.c_str());
  // The result is kept and reported only after the menu has been entered. The player can go on
  // with the guest account in either case, because the session is already set in memory.
  const bool kept = g_app->SavePrefs();
  UpdatePlayerData(reply, true);
  EnterSignedInMenu();
  if (!kept) {
    // The session is this account's only key: the player must not think it
    // safe. This notice stands for the general one.
    g_app->GetPreferences().TakeSaveFailure();
    ShowErrorPopup(
        "Your guest account cannot be saved on this computer: the game's folder cannot be "
        "written. It is lost when the game closes, unless you add an e-mail address to it.");
  }
}

bool MenuScreen::IsTutorialFinished() const {
  const size_t challenges = g_playMaterialDB.tutorialChallenges.size();
  // Without challenges there is no tutorial ahead.
  if (challenges == 0) return true;
  // The rewards are bits of one 64-bit number, so there is no room for longer lists; those count
  // as unfinished.
  if (challenges > 63) return false;
  const uint64_t claimed = static_cast<uint64_t>(m_stats.get("tutorial_claimed_rewards").asInt64());
  // Only the last challenge's bit decides. With 5 challenges bit 4 is tested: a value of 16 is
  // finished, while 15, the first four claimed, is not.
  return (claimed >> (challenges - 1)) & 1u;
}

// Builds the menu after a sign-in in a fixed order: layers and labels, the submenu stack, hints
// from the last duel, then season rewards or tutorial. Hooks are optional and each is tested
// before its call, so a missing one just skips its step.
void MenuScreen::EnterSignedInMenu() {
  PLog("Entering the signed-in menu.");
  SetLayerEnabled(SceneLayer_Main, true);
  SetLayerEnabled(SceneLayer_AccountBox, false);
  SetLayerEnabled(SceneLayer_Unused8, false);
  UpdateAccountEmailLabel();
  UpdateVersionLabel(false);
  if (!(g_clientApp->GetEnvFlags() & CorvelineApp::EnvFlag_NoAutoUpdate)) {
    g_app->ResetUpdateCheckResult();
    g_app->StartUpdateCheck();
  }
  SignedInEntryHooks& hooks = m_signedInEntryHooks;
  if (hooks.selectPracticeStage) hooks.selectPracticeStage();

  m_submenuStack.clear();
  // The main menu goes in first, so that it lies beneath whatever submenu is reopened and the
  // stack is not empty when back() is read further down.
  PushSubmenu(Submenu_Main);
  if (g_returnSubmenu == Submenu_Arena && hooks.openArena) {
    hooks.openArena();
  } else if (g_returnSubmenu > 0 && g_returnSubmenu < Submenu_NUM) {
    PushSubmenu(g_returnSubmenu);
  }

  // What the last duel left to say, read before the record is emptied.
  LastGameRecord& last = g_clientApp->GetLastGame();
  const int32_t gameMode = last.gameMode;
  const int32_t result = last.result;
  // A copy, not a reference: ClearLastGameResult empties the record on the next line, and clearing
  // it keeps the same hints from coming up at the next entry.
  const std::string upgradedPerk = last.upgradedPerkId;
  g_clientApp->ClearLastGameResult();

  if (gameMode == GameMode_Solo && result == 2 && hooks.showNewPlayerHint) {
    // A lost practice duel: e-mail accounts hear of the harder bots, new
    // players again of how to win.
    if (m_hasEmailAccount) {
      hooks.showNewPlayerHint(3, false, "");
    } else {
      hooks.showNewPlayerHint(0, true, "");
    }
  }
  const HeroConfig* selected = m_heroConfigs[0].Find(m_heroConfigs[0].GetSelectedHeroId());
  // Speaks of an upgraded perk only if the selected hero does not already use it; with no hero
  // selected it is always worth a hint. The layer test keeps it from replacing a hint that is
  // already showing.
  if (!upgradedPerk.empty() && (selected == nullptr || upgradedPerk != selected->perk) &&
      !IsLayerEnabled(SceneLayer_NewPlayerHint) && hooks.showNewPlayerHint) {
    if (const Perk* perk = g_playMaterialDB.findPerk(upgradedPerk)) {
      hooks.showNewPlayerHint(5, true, perk->name);
    }
  }

  // A game waiting to be rejoined comes before the season's rewards.
  const bool rejoinPending = g_reconnectAllowed && m_currentSession.type() != JsonValue::Type_Null;
  const bool tutorialFinished = IsTutorialFinished();
  // Rewards wait for a finished tutorial and for a moment when no game can be rejoined, and they
  // are not shown on the way back from the tutorial. The other branch is also taken while a rejoin
  // is pending, so an unfinished tutorial still opens then.
  if (!rejoinPending && tutorialFinished && g_returnSubmenu != Submenu_Tutorial) {
    if (m_previousSeasonHasReward && hooks.showSeasonRewards) hooks.showSeasonRewards();
  } else if (m_accountCreatedAfterTutorialRewards && !tutorialFinished &&
             m_submenuStack.back() != Submenu_Tutorial) {
    // Back from a tutorial duel the tutorial is on top already, with the
    // finished challenge's mark animating; a second entry would stop it.
    PushSubmenu(Submenu_Tutorial);
  }
  for (Entity* mist : m_mists) {
    if (mist) mist->SetVisible(m_menuParticles);
  }
}

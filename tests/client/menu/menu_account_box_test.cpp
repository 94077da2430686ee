// The account box's forms: what each check and each reply status shows, on
// which label and in which colour.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "client/menu/menu_text.h"
#include "engine/entity/ui/button.h"
#include "engine/entity/ui/input_field.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "tests/client/menu/menu_fixture.h"

namespace menu_test {
namespace {

// Run compares the red, green and blue parts of a label's colour with these by exact equality and
// leaves alpha out, so the values have to be the very ones the menu sets.
const Vector4 kRed{1.0f, 0.5f, 0.5f, 1.0f};
const Vector4 kGreen{0.4f, 1.0f, 0.4f, 1.0f};

// These three texts are each expected on several forms. This one goes with an empty status in the
// case table, which Run turns into an HTTP 500 reply.
const char kConnection[] = "Connection error. Please check your internet connection and try again.";
const char kMaintenance[] =
    "The server is undergoing maintenance. Please try again in a few moments.";
const char kServerShort[] = "Server error. Please try again after a short while.";

using Box = MenuScreen::AccountBox;

// The values are used as indexes into the arrays in Method and Event, so a new form needs its
// entry at the same place in both. Confirm and Resend are the same form on screen with the same
// single field, and differ in the request they send.
enum Form { Login, Register, Confirm, Resend, ResetEmail, ResetCode };

// One row of the table that Run plays. The rows are brace-initialised by position, so the order of
// the members matters.
struct Case {
  // Goes into the failure trace, and is how a failing row is told from its neighbours.
  const char* what;
  Form form;
  // Field texts of the form, in its order (login: e-mail, password; register:
  // e-mail, password, repeat, display name; confirm: code; reset e-mail:
  // e-mail; reset code: code, password, repeat).
  std::vector<const char*> fields;
  // Besides null there are two meanings: a text such as "loginFailed" is sent back as
  // {"status":"loginFailed"}, and an empty text makes the peer answer with HTTP 500 and no status
  // at all.
  const char* status;  // the peer's answer; null: the client refuses first
  // A pointer to member, because the table is built before StartMenu has made an account box. Run
  // applies it to the current box once the reply has been handled.
  TextArea* Box::*label;
  const char* message;
  // Chooses the expected colour: true for kRed, false for kGreen.
  bool error;
};

// Holds the steps that the tests share, and is also the base of the registration tests. The
// helpers use Menu() without a null check, so StartMenu has to come first.
class MenuAccountBoxTest : public MenuTest {
 protected:
  // Brings a form up by calling the menu directly, without the clicks a player would need. A test
  // about those clicks has to make them itself.
  void Open(Form form) {
    MenuScreen* menu = Menu();
    switch (form) {
      case Login:
        menu->ShowLoginGroup();
        break;
      case Register:
        menu->ShowRegisterGroup();
        break;
      case Confirm:
      // A resend is asked for from the confirmation form, so both values open it with the same
      // address.
      case Resend:
        menu->ShowConfirmEmail("ada@example.org");
        break;
      case ResetEmail:
        menu->ShowResetEmailGroup();
        break;
      case ResetCode:
        // The code step follows on from the address step, so that one is shown and filled in
        // first, with the same address that is then handed to the code step.
        menu->ShowResetEmailGroup();
        menu->GetAccountBox().resetEmailField->SetText("ada@example.org");
        menu->ShowResetCodeGroup("ada@example.org");
        break;
    }
  }
  // Returns the fields in the order in which Case lists its texts. Run pairs the two by index, so
  // a case may give fewer texts than the form has fields but not more.
  std::vector<InputField*> Fields(Form form) {
    const Box& b = Menu()->GetAccountBox();
    switch (form) {
      case Login:
        return {b.loginEmailField, b.loginPassField};
      case Register:
        return {b.registerEmailField, b.registerPassField, b.registerRepeatPassField,
                b.registerDisplayNameField};
      case Confirm:
      case Resend:
        return {b.confirmEmailCode};
      case ResetEmail:
        return {b.resetEmailField};
      case ResetCode:
        return {b.resetCode, b.resetPass1, b.resetPass2};
    }
    // Not reached for any of the six forms; it gives the function a result after the switch.
    return {};
  }
  // The web API method that a form's request calls, used both to script the peer's answer and to
  // find the request. The entries follow the order of Form: Resend is 3 and gives
  // "resendVerificationEmail".
  static const char* Method(Form form) {
    const char* methods[] = {"login",
                             "createFullAccount",
                             "verifyEmail",
                             "resendVerificationEmail",
                             "sendPasswordResetCode",
                             "usePasswordResetCode"};
    return methods[form];
  }
  // The interface event that sends the form, in the order of Form as well: ResetEmail is 4 and
  // gives "reset_pass".
  static const char* Event(Form form) {
    const char* events[] = {"login",       "register",   "confirm_code",
                            "resend_code", "reset_pass", "forgot_pass_change"};
    return events[form];
  }
  // The body the peer got for the form's request, or null.
  nlohmann::json LastBody(const char* method) {
    nlohmann::json body;
    // The loop does not stop at the first match, so of several requests to one method the latest
    // body wins. A test that logs in twice relies on this. With no match the JSON value stays
    // null.
    for (const WebApiPeerRequest& request : m_peer.Requests()) {
      if (request.method == method) body = nlohmann::json::parse(request.body);
    }
    return body;
  }
  // Plays one case from opening the form to checking the label. A failed ASSERT in here returns
  // from Run alone, so the caller's loop still goes on to the next case.
  void Run(const Case& c) {
    SCOPED_TRACE(c.what);
    Open(c.form);
    std::vector<InputField*> fields = Fields(c.form);
    // Fills as many fields as the case has texts. The resend cases give none and leave the code
    // field as it was.
    for (size_t i = 0; i < c.fields.size(); ++i) fields[i]->SetText(c.fields[i]);
    // Dropping the records of earlier cases lets the check on Methods() below speak for this case
    // alone.
    m_peer.ClearRecords();
    // With a null status nothing is scripted, as no request is expected to reach the peer.
    if (c.status) {
      WebApiScript script;
      // Tells an empty status from a named one; null has been dealt with above.
      if (*c.status) {
        script.body = std::string(R"({"status":")") + c.status + "\"}";
      } else {
        // A failed HTTP request carries no status for the menu to read, and the table expects the
        // connection message for it.
        script.status = 500;
      }
      m_peer.Script(Method(c.form), script);
    }
    // Sends the form by its event, so the place and the look of its button play no part here.
    Post(Event(c.form));
    ASSERT_TRUE(Settle());
    Frame();
    // The script is taken away again because the next case may use the same method with another
    // answer, or expect no request at all.
    m_peer.ClearScript(Method(c.form));
    // Checks both directions: a case the client refuses must send nothing, and a case with a
    // status, even an empty one, must have sent something.
    EXPECT_EQ(!Methods().empty(), c.status != nullptr);
    const TextArea* label = Menu()->GetAccountBox().*c.label;
    EXPECT_TRUE(label->IsVisible());
    EXPECT_EQ(TextOf(label), c.message);
    // The message alone would not tell a note from an error, so the colour is checked as well.
    // Resend with "success" is the table's one case that expects green.
    const Vector4 color = label->GetColor();
    const Vector4 expected = c.error ? kRed : kGreen;
    EXPECT_TRUE(color.x == expected.x && color.y == expected.y && color.z == expected.z)
        << color.x << " " << color.y << " " << color.z;
    // Every field read for the request can be typed in again.
    if (c.form != Resend) {
      // The resend reads nothing from the code field, so its state is not checked there. For the
      // other forms this catches a field left disabled after the reply, or after a refusal by the
      // client.
      for (InputField* field : fields) EXPECT_TRUE(field->IsEnabled()) << field->GetName();
    }
  }
};

// The built-in list as the menu reads it from its package: 399 entries of
// three or more lower-case letters, and the last of them refuses a name too.
TEST_F(MenuAccountBoxTest, TheMatureWordListIsWholeAndEveryEntryCounts) {
  // The list is read from the menu's package, so a menu has to be running first.
  StartMenu();
  MenuScreen* menu = Menu();
  const std::vector<std::string> words = ReadMatureWords(menu->GetPackage());
  // The exact count notices a list that was cut short, and has to change along with the list. It
  // is an ASSERT because words.back() below needs a list that is not empty.
  ASSERT_EQ(words.size(), 399u);
  for (const std::string& word : words) {
    EXPECT_GE(word.size(), 3u) << word;
    // find_first_not_of gives npos when no character lies outside a to z, so a stray space, line
    // end or capital in an entry fails here.
    EXPECT_EQ(word.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << word;
  }
  std::string message;
  std::string last = words.back();
  // Turns the first letter into a capital, for example 'b' - 'a' + 'A' = 'B'. This holds because
  // the entries were just checked to be lower case, and it shows that the name check ignores case.
  last[0] = static_cast<char>(last[0] - 'a' + 'A');
  EXPECT_FALSE(menu->ValidateDisplayName(last, &message)) << last;
  EXPECT_EQ(message, "The name contains mature language.");
  // The same word inside a longer name is accepted: the rule looks at the name as a whole and does
  // not search within it.
  EXPECT_TRUE(menu->ValidateDisplayName("Ada" + words.back() + "son", &message)) << message;
}

// Plays the table below against a single menu. A row with a null status tests a rule of the
// client, and the other rows test what the menu makes of the peer's answer.
TEST_F(MenuAccountBoxTest, EveryCheckAndStatusShowsItsMessage) {
  const char* okLogin[] = {"ada@example.org", "first-password"};
  const std::vector<const char*> login(std::begin(okLogin), std::end(okLogin));
  // A registration that passes the client's own rules. The rows start from it and spoil one thing
  // at a time, so that the error can have only one cause.
  const std::vector<const char*> reg = {"ada@example.org", "secret1", "secret1", "Ada"};
  const std::vector<const char*> code = {"abc123"};
  const std::vector<const char*> resetCode = {"rc5678", "secret2", "secret2"};
  // Copies the valid registration and replaces index 3, the display name.
  auto withName = [&](const char* name) {
    std::vector<const char*> fields = reg;
    fields[3] = name;
    return fields;
  };
  // Sets the password and its repeat alike. If they differed, the row could fail on the match rule
  // and not on the one it is meant for.
  auto withPassword = [&](const char* password) {
    std::vector<const char*> fields = reg;
    fields[1] = fields[2] = password;
    return fields;
  };
  // "whatever" stands for a status the menu does not know, and expects each form's general
  // message; registration words that one in its own way. "six spaces" is long enough for the
  // length rule, so it is the rule on spaces that refuses it. A login answered "success" with no
  // session in the reply counts as a server error.
  const Case cases[] = {
      // Login: the client's checks, then every status.
      {"login without address",
       Login,
       {"   ", "pw"},
       nullptr,
       &Box::loginErrorLabel,
       "Please enter your email address.",
       true},
      {"login without password",
       Login,
       {"ada@example.org", ""},
       nullptr,
       &Box::loginErrorLabel,
       "You didn't enter a password.",
       true},
      {"loginFailed", Login, login, "loginFailed", &Box::loginErrorLabel,
       "Invalid email or password.", true},
      {"login maintenance", Login, login, "serverMaintenance", &Box::loginErrorLabel, kMaintenance,
       true},
      {"login no connection", Login, login, "", &Box::loginErrorLabel, kConnection, true},
      {"login other", Login, login, "whatever", &Box::loginErrorLabel, kServerShort, true},
      {"login success without session", Login, login, "success", &Box::loginErrorLabel,
       kServerShort, true},
      // Registration: the rules in their order, then every status.
      {"short address",
       Register,
       {" a@b ", "secret1", "secret1", "Ada"},
       nullptr,
       &Box::registerEmailErrorLabel,
       "Invalid email address.",
       true},
      {"no at sign", Register, {"ada.at.example.org", "secret1", "secret1", "Ada"}, nullptr,
       &Box::registerEmailErrorLabel, "Invalid email address.", true},
      {"undotted domain", Register, {"ada@example", "secret1", "secret1", "Ada"}, nullptr,
       &Box::registerEmailErrorLabel, "Invalid email address.", true},
      {"two at signs", Register, {"ada@b@example.org", "secret1", "secret1", "Ada"}, nullptr,
       &Box::registerEmailErrorLabel, "Invalid email address.", true},
      {"five characters", Register, withPassword("abcde"), nullptr, &Box::registerPassErrorLabel,
       "The password must have at least 6 characters.", true},
      {"six spaces", Register, withPassword("      "), nullptr, &Box::registerPassErrorLabel,
       "The password cannot contain spaces.", true},
      {"no match",
       Register,
       {"ada@example.org", "secret1", "secret2", "Ada"},
       nullptr,
       &Box::registerPassErrorLabel,
       "The passwords do not match.",
       true},
      {"two letters", Register, withName("Ad"), nullptr, &Box::registerDisplayNameErrorLabel,
       "The name must have at least 3 characters.", true},
      {"underscore", Register, withName("Ada_1"), nullptr, &Box::registerDisplayNameErrorLabel,
       "Names can only contain letters.", true},
      {"listed word", Register, withName("ShIt"), nullptr, &Box::registerDisplayNameErrorLabel,
       "The name contains mature language.", true},
      {"no connection", Register, reg, "", &Box::registerDisplayNameErrorLabel, kConnection, true},
      {"accountExists", Register, reg, "accountExists", &Box::registerEmailErrorLabel,
       "The address is already registered with a Quillfen account, you can use it to log in.",
       true},
      {"duplicateDisplayName", Register, reg, "duplicateDisplayName",
       &Box::registerDisplayNameErrorLabel, "The display name is already used.", true},
      {"invalidEmail", Register, reg, "invalidEmail", &Box::registerEmailErrorLabel,
       "Invalid email address.", true},
      {"invalidPassword", Register, reg, "invalidPassword", &Box::registerPassErrorLabel,
       "Invalid password.", true},
      {"invalidDisplayName", Register, reg, "invalidDisplayName",
       &Box::registerDisplayNameErrorLabel, "Invalid display name.", true},
      {"invalidSession", Register, reg, "invalidSession", &Box::registerDisplayNameErrorLabel,
       "Invalid session. Please contact support.", true},
      {"register maintenance", Register, reg, "serverMaintenance",
       &Box::registerDisplayNameErrorLabel, kMaintenance, true},
      {"register other", Register, reg, "whatever", &Box::registerDisplayNameErrorLabel,
       "Server error, please try again later.", true},
      // A listed word inside a longer name passes the rule (the peer answers).
      {"word inside a name", Register, withName("Bassist"), "duplicateDisplayName",
       &Box::registerDisplayNameErrorLabel, "The display name is already used.", true},
      // Confirmation and its resend.
      {"verify no connection", Confirm, code, "", &Box::confirmEmailError, kConnection, true},
      {"verify maintenance", Confirm, code, "serverMaintenance", &Box::confirmEmailError,
       kMaintenance, true},
      {"verify invalid", Confirm, code, "invalidParameters", &Box::confirmEmailError,
       "Invalid code. Please try again.", true},
      {"verify other", Confirm, code, "whatever", &Box::confirmEmailError, kServerShort, true},
      {"resend success",
       Resend,
       {},
       "success",
       &Box::confirmEmailError,
       "Email sent. Please check your inbox for a new code.",
       false},
      {"resend no connection", Resend, {}, "", &Box::confirmEmailError, kConnection, true},
      {"resend maintenance",
       Resend,
       {},
       "serverMaintenance",
       &Box::confirmEmailError,
       kMaintenance,
       true},
      {"resend invalid",
       Resend,
       {},
       "invalidParameters",
       &Box::confirmEmailError,
       "Invalid email address. Please contact support.",
       true},
      {"resend other", Resend, {}, "whatever", &Box::confirmEmailError, kServerShort, true},
      // Password reset, both steps.
      {"reset without address",
       ResetEmail,
       {" "},
       nullptr,
       &Box::resetErrorLabel,
       "Please enter your email address.",
       true},
      {"reset no connection",
       ResetEmail,
       {"ada@example.org"},
       "",
       &Box::resetErrorLabel,
       kConnection,
       true},
      {"reset invalid",
       ResetEmail,
       {"ada@example.org"},
       "invalidParameters",
       &Box::resetErrorLabel,
       "Invalid email. Please check the address and try again.",
       true},
      {"reset maintenance",
       ResetEmail,
       {"ada@example.org"},
       "serverMaintenance",
       &Box::resetErrorLabel,
       kMaintenance,
       true},
      {"reset other",
       ResetEmail,
       {"ada@example.org"},
       "whatever",
       &Box::resetErrorLabel,
       kServerShort,
       true},
      {"empty code",
       ResetCode,
       {"  ", "secret2", "secret2"},
       nullptr,
       &Box::resetCodeErrorLabel,
       "The code is too short.",
       true},
      {"reset short password",
       ResetCode,
       {"rc5678", "abc", "abc"},
       nullptr,
       &Box::resetPassErrorLabel,
       "The password must have at least 6 characters.",
       true},
      {"use no connection", ResetCode, resetCode, "", &Box::resetCodeErrorLabel, kConnection, true},
      {"invalidCode", ResetCode, resetCode, "invalidCode", &Box::resetCodeErrorLabel,
       "Invalid code. Please check it and try again.", true},
      {"use invalidPassword", ResetCode, resetCode, "invalidPassword", &Box::resetPassErrorLabel,
       "Invalid password.", true},
      {"use maintenance", ResetCode, resetCode, "serverMaintenance", &Box::resetCodeErrorLabel,
       kMaintenance, true},
      {"use other", ResetCode, resetCode, "whatever", &Box::resetCodeErrorLabel, kServerShort,
       true},
  };
  // One menu serves the whole table, which is why Run reopens the form, clears the records and
  // removes its script for every case.
  StartMenu();
  for (const Case& c : cases) Run(c);
}

// A refused form's error starts where its fields start and ends above the
// form's buttons, however many lines it takes; the log-in and the reset
// forms' "Email" captions are one size. The form is sent by a click on its
// button.
TEST_F(MenuAccountBoxTest, AFormsErrorLinesUpWithItsFieldsAboveItsButtons) {
  // A smaller relative of Case. It carries no message, since this test is about where the error
  // stands and not what it says.
  struct Look {
    Form form;
    // A dotted path from the box's background down to the button, as FindEntity takes it.
    const char* button;  // the form's send button
    const char* status;
    TextArea* Box::*label;
  };
  // An empty status: the server is not reached, which says the most.
  const Look looks[] = {
      {Login, "background.login_grp.login_button", "loginFailed", &Box::loginErrorLabel},
      {Login, "background.login_grp.login_button", "", &Box::loginErrorLabel},
      {ResetEmail, "background.reset_pass_grp_1.reset_pass_button", "invalidParameters",
       &Box::resetErrorLabel},
      {ResetEmail, "background.reset_pass_grp_1.reset_pass_button", "", &Box::resetErrorLabel},
  };
  StartMenu();
  // World positions are in window pixels, while text heights and sprite sizes are in logical
  // units. A size has to be multiplied by this before it is added to a position.
  const float scale = m_app->Get2DLogicalSpace().scale;
  for (const Look& look : looks) {
    SCOPED_TRACE(Method(look.form));
    Open(look.form);
    Frame();
    std::vector<InputField*> fields = Fields(look.form);
    fields[0]->SetText("nobody@example.org");
    // The reset form has only the address, so the password is filled in for the log-in form alone.
    if (fields.size() > 1) fields[1]->SetText("not-the-password");
    WebApiScript script;
    if (*look.status) {
      script.body = std::string(R"({"status":")") + look.status + "\"}";
    } else {
      script.status = 500;
    }
    m_peer.Script(Method(look.form), script);
    // The result is null both when the path finds nothing and when it finds something that is not
    // a button.
    auto* button = dynamic_cast<Button*>(Menu()->FindEntity(look.button));
    ASSERT_NE(button, nullptr);
    // The click is given as a point in the window, so the button has to be where it is drawn.
    ClickAt(MiddleOf(button->GetSprite()));
    ASSERT_TRUE(Settle());
    Frame();
    m_peer.ClearScript(Method(look.form));
    TextArea* label = Menu()->GetAccountBox().*look.label;
    ASSERT_TRUE(label->IsVisible());
    // The height and the glyph extents read below come from the text's layout, so it is brought up
    // to date before measuring.
    label->UpdateLayout(false);
    EXPECT_NEAR(label->GetWorldPos().x, fields[0]->GetWorldPos().x, 1.0f);
    // For example, a label at 300 with a text height of 40 and a scale of 0.5 ends at 300 + 40 *
    // 0.5 = 320.
    const float bottom =
        label->GetWorldPos().y + static_cast<float>(label->GetTextHeight()) * scale;
    EXPECT_LT(bottom, button->GetWorldPos().y) << TextOf(label);
    // Inside the fields' width, however it breaks.
    for (const TextArea::GlyphExtent& glyph : label->GetGlyphExtents()) {
      // The extents count from the label's left edge in logical units, so they compare with the
      // field's width without scaling. That stands for the field's right edge because both were
      // just found to start at the same place. One unit is allowed for rounding.
      EXPECT_LE(glyph.right, fields[0]->GetBackground()->GetSize().x + 1.0f) << TextOf(label);
    }
  }
  // Every caption of the three forms in one size.
  std::vector<std::string> captions;
  // Runs parallel to captions: the size at an index belongs to the name at the same index.
  std::vector<uint32_t> sizes;
  // Each form's group with the rows that have a caption. "login_grp" and "email" become
  // "background.login_grp.email_caption" below.
  const std::pair<const char*, std::vector<const char*>> forms[] = {
      {"login_grp", {"email", "pass"}},
      {"register_grp", {"email", "pass", "repeat_pass", "display_name"}},
      {"reset_pass_grp_1", {"email"}}};
  for (const auto& [form, rows] : forms) {
    for (const char* row : rows) {
      const std::string name = std::string("background.") + form + "." + row + "_caption";
      auto* caption = dynamic_cast<TextArea*>(Menu()->FindEntity(name.c_str()));
      // Stops at a missing caption, so the comparison at the end never runs on an incomplete list.
      ASSERT_NE(caption, nullptr) << name;
      captions.push_back(name);
      sizes.push_back(caption->GetFontSize());
    }
  }
  // Each size is held against the first one, and a failure names the caption that differs.
  for (size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(sizes[i], sizes.front()) << captions[i];
}

// The log-in form reached by its welcome button, and the confirmation form:
// each row a clear gap from the next, the last one well inside the box's
// bottom rule, the confirmation's text in its field's column and above it.
TEST_F(MenuAccountBoxTest, TheLogInAndConfirmFormsKeepTheirRowsApartInsideTheRules) {
  StartMenu();
  Frame();
  const float scale = m_app->Get2DLogicalSpace().scale;
  const Box& box = Menu()->GetAccountBox();
  auto top = [](Entity* e) { return e->GetWorldPos().y; };
  // A button's position is its top edge in pixels; the height of its sprite is in logical units
  // and is scaled before being added.
  auto bottom = [&](Button* b) { return top(b) + b->GetSprite()->GetSize().y * scale; };
  // This lambda returns a value, and ASSERT_NE works only in functions that return void. It
  // therefore reports with EXPECT and may hand back null, which the callers check.
  auto button = [&](const char* name) {
    auto* found = dynamic_cast<Button*>(Menu()->FindEntity(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  };
  Button* welcomeLogin = button("background.welcome_grp.login_btn");
  ASSERT_NE(welcomeLogin, nullptr);
  // The log-in form is reached by a real click, so the rows are measured as a player meets them.
  ClickAt(MiddleOf(welcomeLogin->GetSprite()));
  ASSERT_TRUE(box.loginGrp->IsVisible());
  Entity* frameBottom = box.background->FindChild("frame_bottom");
  ASSERT_NE(frameBottom, nullptr);
  // 8 units between rows, 20 above the rule: 4 and 9 pixels in a 720 window.
  const std::pair<const char*, const char*> rows[] = {
      {"background.login_grp.login_button", "background.login_grp.forgot_button"},
      {"background.login_grp.back_button", "background.login_grp.register_link"}};
  // Each pair is two buttons standing one above the other. The gap between them is checked, and
  // then the distance from the lower one to the rule.
  for (const auto& [upper, lower] : rows) {
    Button* above = button(upper);
    Button* below = button(lower);
    ASSERT_TRUE(above && below);
    EXPECT_GE(top(below), bottom(above) + 8.0f * scale) << lower;
    EXPECT_LE(bottom(below) + 20.0f * scale, top(frameBottom)) << lower;
  }

  // The same box now shows the confirmation form, so scale, frameBottom and the lambdas stay valid
  // for what follows.
  Open(Confirm);
  Frame();
  ASSERT_TRUE(box.confirmEmailGrp->IsVisible());
  TextArea* message = box.confirmEmailMsg;
  message->UpdateLayout(false);
  // The text and the code field have to start at the same left edge, to within a pixel.
  EXPECT_NEAR(message->GetWorldPos().x, box.confirmEmailCode->GetWorldPos().x, 1.0f);
  // The end of the text plus a gap of 8 logical units may reach the field's top but not pass it,
  // so a message that wraps onto more lines fails here once it uses up the gap.
  EXPECT_LE(top(message) + static_cast<float>(message->GetTextHeight()) * scale + 8.0f * scale,
            top(box.confirmEmailCode));
  // The centred title may stand a little wider than the column, never
  // near the box's sides.
  auto* panel = dynamic_cast<Sprite*>(box.background);
  ASSERT_NE(panel, nullptr);
  const float left = panel->GetWorldPos().x;
  // The panel's width is in logical units and its left edge in pixels, hence the scaling.
  const float right = left + panel->GetSize().x * scale;
  // The limits here are the panel's sides in pixels, so each glyph's extent is scaled and added to
  // the message's own position.
  for (const TextArea::GlyphExtent& glyph : message->GetGlyphExtents()) {
    EXPECT_GE(message->GetWorldPos().x + glyph.left * scale, left + 20.0f * scale);
    EXPECT_LE(message->GetWorldPos().x + glyph.right * scale, right - 20.0f * scale);
  }
  for (Button* b : {box.confirmEmailButtons[0], box.confirmEmailButtons[1], box.confirmCloseButton}) {
    EXPECT_LE(bottom(b) + 20.0f * scale, top(frameBottom)) << b->GetName();
  }
}

// Signs in anonymously and opens the registration form.
class MenuRegistrationTest : public MenuAccountBoxTest {
 protected:
  // An ASSERT that fails in here returns from this helper only, and the calling test goes on. It
  // ends with the registration form open, where the tests start typing.
  void SignInAnonymously() {
    StartMenu();
    Post("new_player_begin");
    ASSERT_TRUE(Settle());
    Frame();
    ASSERT_TRUE(Layer(MenuScreen::SceneLayer_Main));
    // With an anonymous account signed in, the account button leads straight to registration, as
    // the next check confirms.
    Post("account_button");
    ASSERT_TRUE(Menu()->GetAccountBox().registerGrp->IsVisible());
  }
};

// Each caption stands the same distance above its field, and each field the
// same distance above the next caption, as drawn in the window.
TEST_F(MenuRegistrationTest, TheFormsCaptionsAndFieldsAreEvenlySpaced) {
  SignInAnonymously();
  Frame();
  const char* rows[] = {"email", "pass", "repeat_pass", "display_name"};
  // Four rows give four gaps from caption to field but only three from a field to the next
  // caption.
  std::vector<float> captionToField, fieldToCaption;
  // A negative value means that there is no field above yet, which keeps the first row out of
  // fieldToCaption.
  float lastFieldBottom = -1.0f;
  for (const char* row : rows) {
    SCOPED_TRACE(row);
    Entity* form = Menu()->GetAccountBox().registerGrp;
    auto* caption = dynamic_cast<TextArea*>(form->FindChild((std::string(row) + "_caption").c_str()));
    auto* field = dynamic_cast<InputField*>(form->FindChild((std::string(row) + "_field").c_str()));
    ASSERT_TRUE(caption && field);
    ASSERT_TRUE(caption->IsVisible() && field->IsVisible());
    const float captionTop = caption->GetWorldPos().y;
    const float fieldTop = field->GetWorldPos().y;
    // Measured from the top of the caption to the top of the field, so it includes the caption's
    // own height.
    captionToField.push_back(fieldTop - captionTop);
    if (lastFieldBottom >= 0.0f) fieldToCaption.push_back(captionTop - lastFieldBottom);
    lastFieldBottom =
        fieldTop + field->GetBackground()->GetSize().y * m_app->Get2DLogicalSpace().scale;
  }
  // Each gap is compared with the first and not with its neighbour, so small differences cannot
  // add up down the form. Half a pixel is allowed for rounding.
  for (float gap : captionToField) EXPECT_NEAR(gap, captionToField.front(), 0.5f);
  for (float gap : fieldToCaption) {
    EXPECT_NEAR(gap, fieldToCaption.front(), 0.5f);
    // Equal gaps could still be equally negative; this rules out captions that overlap the field
    // above.
    EXPECT_GT(gap, 0.0f);
  }
}

// Three wrong fields, REGISTER clicked: all three errors at once, the cursor
// in the first wrong field, each error in its own row between its field and
// the next caption, the whole form inside the box's two rules.
TEST_F(MenuAccountBoxTest, AWrongRegistrationShowsEveryErrorTopDownEachInItsRow) {
  StartMenu();
  Open(Register);
  Frame();
  const Box& box = Menu()->GetAccountBox();
  const std::vector<InputField*> fields = Fields(Register);
  // An address without an at sign, two passwords that differ and a name of two letters. "secret1"
  // is a valid password in itself, so the second error has to be the one about the match.
  const char* typed[] = {"newbie.at.example.com", "secret1", "secret2", "Ad"};
  for (size_t i = 0; i < fields.size(); ++i) fields[i]->SetText(typed[i]);
  m_peer.ClearRecords();
  Entity* form = box.registerGrp;
  auto* registerButton = dynamic_cast<Button*>(form->FindChild("register_button"));
  ASSERT_NE(registerButton, nullptr);
  ClickAt(MiddleOf(registerButton->GetSprite()));
  Frame();
  // The client refuses the form by itself, so nothing may have reached the peer.
  EXPECT_TRUE(Methods().empty());
  EXPECT_EQ(Menu()->GetFocus(), box.registerEmailField);

  const float scale = m_app->Get2DLogicalSpace().scale;
  auto top = [](Entity* e) { return e->GetWorldPos().y; };
  // The field's visible edge is that of its background sprite, whose height is in logical units.
  auto fieldBottom = [&](InputField* f) {
    return top(f) + f->GetBackground()->GetSize().y * scale;
  };
  auto caption = [&](const char* name) {
    auto* text = dynamic_cast<TextArea*>(form->FindChild(name));
    EXPECT_NE(text, nullptr) << name;
    return text;
  };
  // One error with the field above it and the edge below it. The field can be a plain pointer
  // here, unlike the label in Case, because the box already exists.
  struct Row {
    TextArea* Box::*label;
    InputField* field;
    const char* message;
    float below;  // where the next row (or the buttons) starts
  };
  // The mismatch is reported at the first password field and not at its repeat, so its text has to
  // fit in before the caption of the repeat. The last row has no caption after it and is bounded
  // by the button.
  const Row rows[] = {
      {&Box::registerEmailErrorLabel, box.registerEmailField, "Invalid email address.",
       top(caption("pass_caption"))},
      {&Box::registerPassErrorLabel, box.registerPassField, "The passwords do not match.",
       top(caption("repeat_pass_caption"))},
      {&Box::registerDisplayNameErrorLabel, box.registerDisplayNameField,
       "The name must have at least 3 characters.", top(registerButton)},
  };
  for (const Row& row : rows) {
    TextArea* label = box.*row.label;
    SCOPED_TRACE(row.message);
    ASSERT_TRUE(label->IsVisible());
    EXPECT_EQ(TextOf(label), row.message);
    label->UpdateLayout(false);
    const float bottom = top(label) + static_cast<float>(label->GetTextHeight()) * scale;
    // The error may touch the lower edge of its field but not cover it.
    EXPECT_GE(top(label), fieldBottom(row.field));
    // A clear gap of at least 4 logical units to what follows.
    EXPECT_LE(bottom + 4.0f * scale, row.below);
  }
  // The title and the buttons keep off the box's gold rules.
  Entity* frameTop = box.background->FindChild("frame_top");
  Entity* frameBottom = box.background->FindChild("frame_bottom");
  ASSERT_TRUE(frameTop && frameBottom);
  auto* title = caption("title");
  title->UpdateLayout(false);
  // The title's top has to be at least 12 logical units below the upper rule; the loop below asks
  // the same distance of both buttons from the lower one.
  EXPECT_GE(top(title), top(frameTop) + 12.0f * scale);
  for (const char* name : {"register_button", "cancel_button"}) {
    auto* button = dynamic_cast<Button*>(form->FindChild(name));
    ASSERT_NE(button, nullptr);
    EXPECT_LE(top(button) + button->GetSprite()->GetSize().y * scale + 12.0f * scale,
              top(frameBottom))
        << name;
  }
}

// Follows one registration through the request, the stored preferences and the confirmation form,
// then tries that form's two buttons.
TEST_F(MenuRegistrationTest, TheAddressIsSentTrimmedInLowerCaseAndStoredAsTyped) {
  SignInAnonymously();
  // Read before registering, because the request has to carry this token and the client has
  // dropped it by the time the reply is handled.
  const std::string token = m_app->GetSessionToken();
  const Box& box = Menu()->GetAccountBox();
  box.registerEmailField->SetText("  New.Player@Example.ORG ");
  box.registerPassField->SetText("secret1");
  box.registerRepeatPassField->SetText("secret1");
  box.registerDisplayNameField->SetText(" Newbie ");
  m_peer.ClearRecords();
  Post("register");
  ASSERT_TRUE(Settle());
  Frame();
  const nlohmann::json body = LastBody("createFullAccount");
  // The request has both ends trimmed and the capitals lowered, while the capitals in the display
  // name are kept.
  EXPECT_EQ(body["email"], "new.player@example.org");
  EXPECT_EQ(body["displayName"], "Newbie");
  EXPECT_EQ(body["session"], token);
  EXPECT_EQ(body["platformIDs"], nlohmann::json({{"platfromDisplayName", ""}}));
  // The stored address keeps its capitals and its trailing space and loses only the two leading
  // spaces. The address awaiting verification, checked below, is the same text.
  EXPECT_EQ(m_app->GetPref("email", ""), "New.Player@Example.ORG ");
  // The fallback "x" makes the difference: a preference that was never written would give "x", so
  // an empty result shows that it was stored as empty.
  EXPECT_EQ(m_app->GetPref("anonymous_session", "x"), "");
  // Registering does not sign the player in. The old session is gone, and a new one takes a
  // log-in.
  EXPECT_TRUE(m_app->GetSessionToken().empty());
  // On to the code. A resend and a wrong code, each clicked, give both
  // buttons back the label colours they were drawn with.
  ASSERT_TRUE(box.confirmEmailGrp->IsVisible());
  EXPECT_EQ(Menu()->GetPendingVerifyEmail(), "New.Player@Example.ORG ");
  // Looks for the report among all recorded events, as its place among them is not fixed here.
  bool created = false;
  for (const auto& [url, text] : m_events)
    created |= text.find("fullAccountCreated") != std::string::npos;
  EXPECT_TRUE(created);
  // The colours are taken from the first button before either one is clicked, and serve as the
  // measure for both.
  Vector4 drawn, drawnPressed;
  box.confirmEmailButtons[0]->GetTextColors(&drawn, &drawnPressed);
  // Makes sure that the reference itself is the normal bright label and not one already dimmed.
  EXPECT_GT(drawn.z, 0.9f) << "the labels are drawn white";
  // Compares some channels of each colour, which is enough to notice a label left in another
  // colour after the reply.
  auto expectDrawn = [&] {
    for (Button* button : box.confirmEmailButtons) {
      Vector4 normal, pressed;
      button->GetTextColors(&normal, &pressed);
      EXPECT_FLOAT_EQ(normal.x, drawn.x);
      EXPECT_FLOAT_EQ(normal.z, drawn.z);
      EXPECT_FLOAT_EQ(pressed.y, drawnPressed.y);
      EXPECT_FLOAT_EQ(pressed.z, drawnPressed.z);
    }
  };
  // One click on the confirmation form with the answer the peer gives to it.
  struct Step {
    const char* method;
    const char* status;
    Button* button;
    const char* message;
  };
  // The resend comes first, then the refused code. Neither answer leaves the form, so the second
  // step can go on where the first one ended.
  const Step steps[] = {
      {"resendVerificationEmail", "success", box.confirmEmailButtons[1],
       "Email sent. Please check your inbox for a new code."},
      {"verifyEmail", "invalidParameters", box.confirmEmailButtons[0],
       "Invalid code. Please try again."},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.method);
    WebApiScript reply;
    reply.body = std::string(R"({"status":")") + step.status + "\"}";
    m_peer.Script(step.method, reply);
    // The click helper has ASSERTs of its own, which would end only the helper; the wrapper makes
    // such a failure end this test too.
    ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(step.button));
    ASSERT_TRUE(Settle());
    Frame();
    EXPECT_EQ(TextOf(box.confirmEmailError), step.message);
    expectDrawn();
  }
}

// The code form a registration leads to, reached by clicks, looks like the
// other forms: a title in the same gold capitals, and its text starting at
// the field's left edge and ending above it.
TEST_F(MenuRegistrationTest, TheCodeFormsTitleAndTextLineUpWithTheOtherForms) {
  // The code form is reached by registering and not through Open, so it is measured as the reply
  // leaves it.
  SignInAnonymously();
  const Box& box = Menu()->GetAccountBox();
  box.registerEmailField->SetText("new.player@example.org");
  box.registerPassField->SetText("secret1");
  box.registerRepeatPassField->SetText("secret1");
  box.registerDisplayNameField->SetText("Newbie");
  // The box has slid in.
  for (int i = 0; i < 30; ++i) Frame(0.05f);
  ASSERT_NO_FATAL_FAILURE(
      ClickButtonEntity(Menu()->FindEntity("background.register_grp.register_button")));
  ASSERT_TRUE(Settle());
  Frame();
  ASSERT_TRUE(box.confirmEmailGrp->IsVisible()) << Methods().size();
  auto* title = dynamic_cast<TextArea*>(box.confirmEmailGrp->FindChild("title"));
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(title->IsVisible());
  EXPECT_EQ(TextOf(title), "CONFIRM EMAIL ADDRESS");
  // The confirmation's title is held against the title of each of the other three forms.
  for (const char* form : {"login_grp", "register_grp", "reset_pass_grp_1"}) {
    SCOPED_TRACE(form);
    auto* other = dynamic_cast<TextArea*>(Menu()->FindEntity(
        (std::string("background.") + form + ".title").c_str()));
    ASSERT_NE(other, nullptr);
    const std::string text = TextOf(other);
    // Capitals are checked as the absence of lower-case letters, so spaces and other signs are
    // allowed.
    EXPECT_EQ(text.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << text;
    const Vector4 a = title->GetColor(), b = other->GetColor();
    // All four parts have to be equal here, alpha included, unlike the check in Run.
    EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w);
    EXPECT_EQ(title->GetFontStyle(), other->GetFontStyle());
  }
  // The text is the message alone, from the field's left edge down to above it.
  TextArea* message = box.confirmEmailMsg;
  message->UpdateLayout(false);
  std::string text;
  // Keeps the bytes from 0x20 to 0x7F and drops the rest, line feeds included. The cast matters
  // because a plain char may be negative for bytes from 0x80 up.
  for (char c : TextOf(message)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x80) text += c;  // markup codes left out
  }
  // rfind from position 0 can match only at the very start, so this asks whether the text begins
  // with the sentence.
  EXPECT_EQ(text.rfind("We have sent a confirmation code to ", 0), 0u) << text;
  EXPECT_NE(text.find("new.player@example.org"), std::string::npos) << text;
  const float scale = m_app->Get2DLogicalSpace().scale;
  EXPECT_NEAR(message->GetWorldPos().x, box.confirmEmailCode->GetWorldPos().x, 1.0f);
  // The text has to start below the middle of the title's area. With a title at 100, a height of
  // 60 and a scale of 0.5, that is below 100 + 60 * 0.5 * 0.5 = 115.
  EXPECT_GT(message->GetWorldPos().y, title->GetWorldPos().y + title->GetWindowSize().y * scale * 0.5f);
  const float bottom = message->GetWorldPos().y + static_cast<float>(message->GetTextHeight()) * scale;
  EXPECT_LT(bottom, box.confirmEmailCode->GetWorldPos().y);
  // Both limits are in the message's own logical units: nothing left of its edge, and nothing
  // wider than the code field by more than one unit.
  for (const TextArea::GlyphExtent& glyph : message->GetGlyphExtents()) {
    EXPECT_GE(glyph.left, 0.0f);
    EXPECT_LE(glyph.right, box.confirmEmailCode->GetBackground()->GetSize().x + 1.0f);
  }
}

// The right code typed and CONFIRM clicked: the log-in form with the address
// and its green note, and the cursor in the empty password, so that the
// password typed at once and Enter log in.
TEST_F(MenuRegistrationTest, AConfirmedCodeLeavesTheCursorInTheLogInPassword) {
  SignInAnonymously();
  const Box& box = Menu()->GetAccountBox();
  // Thirty frames of 0.05 make 1.5 seconds. The click below takes the field's position at that
  // moment, so the box must have come to rest.
  for (int i = 0; i < 30; ++i) Frame(0.05f);  // the box has slid in
  ClickAt(MiddleOf(box.registerEmailField->GetBackground()));
  // Text goes to whichever field has the cursor. The click puts it in the address, and the key
  // pressed after each text moves it on, so the four texts follow the order of the form.
  for (const char* text : {"new.player@example.org", "secret1", "secret1", "Newbie"}) {
    m_app->TextEntered(text);
    PressKey(9);
  }
  ASSERT_NO_FATAL_FAILURE(
      ClickButtonEntity(Menu()->FindEntity("background.register_grp.register_button")));
  ASSERT_TRUE(Settle());
  Frame();
  ASSERT_TRUE(box.confirmEmailGrp->IsVisible());
  WebApiScript verified;
  verified.body = R"({"status":"success"})";
  m_peer.Script("verifyEmail", verified);
  // The code is typed below without clicking into its field, so the form has to have put the
  // cursor there by itself.
  ASSERT_EQ(Menu()->GetFocus(), box.confirmEmailCode);
  m_app->TextEntered("ABCDEF");
  ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(box.confirmEmailButtons[0]));
  ASSERT_TRUE(Settle());
  Frame();
  ASSERT_TRUE(box.loginGrp->IsVisible());
  // The address is carried over from the registration; nothing was typed into this form.
  EXPECT_EQ(box.loginEmailField->GetText(), "new.player@example.org");
  EXPECT_EQ(TextOf(box.loginErrorLabel), "Email verified. Please login to continue.");
  EXPECT_EQ(Menu()->GetFocus(), box.loginPassField);
  // Typed with no click in between, so it reaches the password only if the cursor is really there.
  // The request checked at the end confirms it.
  m_app->TextEntered("secret1");
  Frame();
  EXPECT_TRUE(box.loginErrorLabel->IsVisible()) << "the green note stays while typing";
  // Leaves the coming log-in as the one request on record.
  m_peer.ClearRecords();
  PressKey(13);
  ASSERT_TRUE(Settle());
  const nlohmann::json body = LastBody("login");
  EXPECT_EQ(body["email"], "new.player@example.org");
  EXPECT_EQ(body["password"], "secret1");
}

// The peer can answer a registration with a status that needs no verification. The menu then
// passes over the code form and opens the log-in form with the address filled in.
TEST_F(MenuRegistrationTest, NoVerificationGoesToTheLoginWithAGreenNote) {
  SignInAnonymously();
  const Box& box = Menu()->GetAccountBox();
  box.registerEmailField->SetText("new@example.org");
  box.registerPassField->SetText("secret1");
  box.registerRepeatPassField->SetText("secret1");
  box.registerDisplayNameField->SetText("Newbie");
  WebApiScript noVerify;
  noVerify.body = R"({"status":"successNoVerifyEmail"})";
  m_peer.Script("createFullAccount", noVerify);
  Post("register");
  ASSERT_TRUE(Settle());
  Frame();
  ASSERT_TRUE(box.loginGrp->IsVisible());
  EXPECT_EQ(TextOf(box.loginErrorLabel), "Please login to continue.");
  // The green part alone tells the two colours apart: it is 1.0 in kGreen and 0.5 in kRed.
  EXPECT_FLOAT_EQ(box.loginErrorLabel->GetColor().y, 1.0f);
  EXPECT_EQ(box.loginEmailField->GetText(), "new@example.org");
}

// Two log-ins to the same account: the first is sent with the anonymous session and brings up a
// warning, and the second, sent from that warning, leaves the session out and goes through.
TEST_F(MenuRegistrationTest, LeavingAnAnonymousAccountWarnsAndLoggingInAnywaySkipsTheToken) {
  WebApiAccount ada;
  ada.email = "ada@example.org";
  ada.password = "first-password";
  ada.displayName = "Ada";
  // The peer has to know the account before the log-in, or the address and password would not
  // match anything.
  m_peer.AddAccount(ada);
  SignInAnonymously();
  Menu()->ShowLoginGroup();
  const Box& box = Menu()->GetAccountBox();
  // The leading spaces show that the log-in form trims the address too; the request is expected
  // without them.
  box.loginEmailField->SetText("   ada@example.org");
  box.loginPassField->SetText("first-password");
  m_peer.ClearRecords();
  Post("login");
  ASSERT_TRUE(Settle());
  Frame();
  EXPECT_EQ(LastBody("login")["email"], "ada@example.org");
  // Naming the anonymous session lets the peer see that an account would be left behind, and its
  // answer leads to the prompt.
  EXPECT_TRUE(LastBody("login").contains("anonSession"));
  ASSERT_TRUE(Layer(MenuScreen::SceneLayer_AccountPrompts));
  EXPECT_TRUE(Menu()->GetLoginWarning().IsVisible());
  // Only the start is compared, so the heading is fixed and the wording after it is free to
  // change.
  EXPECT_EQ(Menu()->GetLoginWarning().GetPlainText().rfind("WARNING\n\n", 0), 0u);
  Post("mpregister_login");
  ASSERT_TRUE(Settle());
  Frame();
  // The records were not cleared in between, so this relies on LastBody returning the later of the
  // two log-ins.
  EXPECT_FALSE(LastBody("login").contains("anonSession"));
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_AccountPrompts));
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_Main));
  EXPECT_EQ(Menu()->GetAccountDisplayName(), "Ada");
  EXPECT_EQ(m_app->GetPref("email", ""), "ada@example.org");
  // The password belongs in the credential store, under the address. The preference is checked
  // with an empty fallback, so it may be either missing or empty.
  EXPECT_EQ(m_keyring.secrets["ada@example.org"], "first-password");
  EXPECT_EQ(m_app->GetPref("password", ""), "");
  // As the fallback is "x", this passes only if the anonymous session was overwritten with an
  // empty text.
  EXPECT_EQ(m_app->GetPref("anonymous_session", "x"), "");
}

}  // namespace
}  // namespace menu_test

// Input fields built from the shared description in data/base: editing by
// whole UTF-8 characters, paste, masking, the length cap, the focus by press,
// Tab and Enter, the enabled flag, the caret's blinking and the load errors.
// Layout-dependent behaviour (caret placement, scrolling, drawing) is in
// shipped_looks_test.cpp, which has fonts and a GL context.
#include "engine/entity/ui/input_field.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/entity/entity_state.h"
#include "engine/entity/ui/scroll_view.h"
#include "engine/filesystem/package.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "tests/engine/entity/widget_fixtures.h"

namespace {

using entity_test::Message;

constexpr int32_t kBackspace = 8, kTab = 9, kEnter = 13, kControl = 0x11, kEnd = 35, kHome = 36,
                  kLeft = 37, kRight = 39, kDelete = 46, kA = 0x41;

class InputFieldTest : public widget_test::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    InstallDescription("input_field.xml");
    // The background's atlas comes from the scene's package by default.
    ASSERT_TRUE(m_basePackage.Open("base.pak"));
    scene.package = &m_basePackage;
  }

  void TearDown() override {
    scene.package = nullptr;
    WidgetTest::TearDown();
  }

  Package m_basePackage;

  std::string Shown(InputField* field) {
    const std::vector<unsigned char>& bytes = field->GetTextArea()->GetTextBytes();
    return std::string(bytes.begin(), bytes.end());
  }
};

// One step of an editing case: text typed, text pasted, or a key.
struct Step {
  enum Kind { Type, Paste, Key, KeyUp } kind;
  std::string text;
  int32_t key = 0;
};

Step T(const std::string& text) { return {Step::Type, text}; }
Step P(const std::string& text) { return {Step::Paste, text}; }
Step K(int32_t key) { return {Step::Key, "", key}; }
Step U(int32_t key) { return {Step::KeyUp, "", key}; }

struct EditCase {
  const char* name;
  std::vector<Step> steps;
  std::string text;
  size_t caret;
};

const EditCase kEdits[] = {
    {"TypingOneLetter", {T("a")}, "a", 1},
    {"BackspaceAtTheStartChangesNothing", {T("ab"), K(kHome), K(kBackspace)}, "ab", 0},
    {"DeleteAtTheEndChangesNothing", {T("ab"), K(kDelete)}, "ab", 2},
    {"BackspaceRemovesTheLetterBeforeTheCaret", {T("abc"), K(kLeft), K(kBackspace)}, "ac", 1},
    {"DeleteRemovesTheLetterAtTheCaret", {T("abc"), K(kHome), K(kDelete)}, "bc", 0},
    {"TypingInsertsAtTheCaret", {T("ac"), K(kLeft), T("b")}, "abc", 2},
    {"HomeAndEnd", {T("abc"), K(kHome), T("<"), K(kEnd), T(">")}, "<abc>", 5},
    {"LeftAndRightStopAtTheEnds",
     {T("ab"), K(kRight), K(kLeft), K(kLeft), K(kLeft), T("-")},
     "-ab",
     1},
    // A non-ASCII character typed on its own is a character like any other.
    {"ANonAsciiCharacterTypedAlone", {T("\xC3\xA9")}, "\xC3\xA9", 2},
    {"ACharacterOutsideTheBasicPlane", {T("\xF0\x9F\x82\xA1")}, "\xF0\x9F\x82\xA1", 4},
    // Backspace, Delete and the arrows move over whole characters.
    {"BackspaceRemovesAWholeCharacter", {T("a\xE2\x82\xAC"), K(kBackspace)}, "a", 1},
    {"DeleteRemovesAWholeCharacter",
     {T("\xE2\x82\xAC"
        "b"),
      K(kHome), K(kDelete)},
     "b",
     0},
    {"LeftStepsOverAWholeCharacter",
     {T("\xC3\xA9\xC3\xA9"), K(kLeft), T("x")},
     "\xC3\xA9x\xC3\xA9",
     3},
    {"RightStepsOverAWholeCharacter",
     {T("\xF0\x9F\x82\xA1!"), K(kHome), K(kRight), T("x")},
     "\xF0\x9F\x82\xA1x!",
     5},
    // Text that begins with a control character is a key sent as text.
    {"ControlTextIsIgnored", {T("\b"), T("\r"), T("\x1b"), T("\x7f"), T("\t")}, "", 0},
    {"APasteIsInsertedWhole", {T("x"), P("ab\ncd")}, "xab\ncd", 6},
    {"APasteStartingWithAControlCharacterIsIgnored", {P("\nab")}, "", 0},
    // Bytes that form no character are stored as U+FFFD.
    {"InvalidBytesBecomeReplacementCharacters",
     {P("a\xFF"
        "b\xC3")},
     "a\xEF\xBF\xBD"
     "b\xEF\xBF\xBD",
     8},
    // Ctrl+A selects the whole text; the A key also sends its letter as
    // text, which a player's chord does not (the platform drops it).
    {"CtrlAThenTypingReplacesTheText", {T("old"), K(kControl), K(kA), T("n")}, "n", 1},
    // A typed letter's key goes down before its text arrives.
    {"CtrlAThenALettersKeyAndTextReplace",
     {T("old"), K(kControl), K(kA), U(kA), U(kControl), K(kA), T("a")},
     "a",
     1},
    {"CtrlAThenPasteReplacesTheText", {T("old"), K(kControl), K(kA), P("new")}, "new", 3},
    {"CtrlAThenBackspaceClears", {T("old"), K(kControl), K(kA), K(kBackspace)}, "", 0},
    {"CtrlAThenDeleteClears", {T("old"), K(kControl), K(kA), K(kDelete)}, "", 0},
    {"CtrlAThenHomeEndsTheSelection", {T("old"), K(kControl), K(kA), K(kHome), K(kDelete)}, "ld", 0},
    {"CtrlAThenLeftGoesToTheStart", {T("ab"), K(kControl), K(kA), K(kLeft), T("x")}, "xab", 1},
    {"CtrlAThenRightKeepsTheText", {T("ab"), K(kControl), K(kA), K(kRight), T("x")}, "abx", 3},
    {"TheAKeyAloneSelectsNothing", {T("ol"), K(kA), T("a")}, "ola", 3},
    {"AReleasedControlSelectsNothing", {T("ol"), K(kControl), U(kControl), K(kA), T("a")}, "ola", 3},
    {"AStrayContinuationByteTypedAlone", {T("\x81")}, "\xEF\xBF\xBD", 3},
    {"AnOverlongFormIsNoCharacter", {T("\xC0\xAF")}, "\xEF\xBF\xBD\xEF\xBF\xBD", 6},
    {"ASurrogateIsNoCharacter", {T("\xED\xA0\x80")}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", 9},
};

class InputFieldEditTest : public InputFieldTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(InputFieldEditTest, GivesTheTextAndCaret) {
  InputField* field = Load<InputField>("<input_field name=\"name\"/>");
  ASSERT_NE(field, nullptr);
  for (const Step& step : GetParam().steps) {
    const std::string before = field->GetText();
    scene.edited.clear();
    if (step.kind == Step::Type) field->OnKeyboardText(step.text.c_str());
    if (step.kind == Step::Paste) field->OnPaste(step.text.c_str());
    if (step.kind == Step::Key) field->OnKeyDown(step.key);
    if (step.kind == Step::KeyUp) field->OnKeyUp(step.key);
    // The scene hears of each step that changed the text, once, and no other.
    const std::vector<Entity*> expected =
        field->GetText() != before ? std::vector<Entity*>{field} : std::vector<Entity*>{};
    EXPECT_EQ(scene.edited, expected) << "after '" << step.text << "' key " << step.key;
  }
  EXPECT_EQ(field->GetText(), GetParam().text);
  EXPECT_EQ(field->GetCaret(), GetParam().caret);
}

INSTANTIATE_TEST_SUITE_P(Edits, InputFieldEditTest, ::testing::ValuesIn(kEdits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InputFieldTest, ADefaultFieldTakesTheDescriptionsParts) {
  InputField* field = Load<InputField>("<input_field name=\"name\"/>");
  ASSERT_NE(field, nullptr);
  ASSERT_EQ(field->GetChildren().size(), 1u);
  EXPECT_EQ(field->GetChildren()[0], field->GetBackground());
  EXPECT_EQ(field->GetClipView()->GetChildren()[0], field->GetTextArea());
  EXPECT_EQ(field->GetClipView()->GetChildren()[1], field->GetCaretSprite());
  EXPECT_FALSE(field->GetCaretSprite()->IsVisible());
  EXPECT_EQ(field->GetTextArea()->GetFontSize(), 24u);
  EXPECT_EQ(field->GetTextArea()->GetFontStyle(), FontStyle_Regular);
  const Vector4& color = field->GetTextArea()->GetColor();
  EXPECT_EQ(color.x + color.y + color.z + color.w, 4.0f);
  EXPECT_STREQ(field->GetClassName(), "input_field");
  EXPECT_STREQ(field->GetSuperclassName(), "entity");
  int32_t keyboard = -1, returnKey = -1;
  field->GetKeyboardSettings(&keyboard, &returnKey);
  EXPECT_EQ(keyboard, 0);
  EXPECT_EQ(returnKey, 0);
  // The background's rectangle, from the description's size.
  Vector4 bounds = field->GetBounds();
  EXPECT_EQ(bounds.z - bounds.x, 300.0f);
  EXPECT_EQ(bounds.w - bounds.y, 44.0f);
}

TEST_F(InputFieldTest, AttributesSetTheLookAndTheBoxes) {
  InputField* field = Load<InputField>(
      "<input_field name=\"mail\" size=\"200 30\" text_offset=\"5 3\" text_area_size=\"190 24\" "
      "font_style=\"bold\" font_size=\"18\" font_color=\"1 0 0 1\" "
      "font_color_disabled=\"0 0 1 0.5\" keyboard_type=\"email\" next_field=\"pass\"/>");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->GetBackground()->GetSize().x, 200.0f);
  EXPECT_EQ(field->GetBackground()->GetSize().y, 30.0f);
  EXPECT_EQ(field->GetClipView()->GetWindowSize().x, 190.0f);
  EXPECT_EQ(field->GetClipView()->GetContentSize().y, 24.0f);
  EXPECT_EQ(field->GetClipView()->GetPosition().x, 5.0f);
  EXPECT_EQ(field->GetClipView()->GetPosition().y, 3.0f);
  EXPECT_EQ(field->GetTextArea()->GetWindowSize().y, 24.0f);
  EXPECT_EQ(field->GetTextArea()->GetFontStyle(), FontStyle_Bold);
  EXPECT_EQ(field->GetTextArea()->GetFontSize(), 18u);
  EXPECT_EQ(field->GetTextArea()->GetColor().x, 1.0f);
  EXPECT_EQ(field->GetCaretSprite()->GetColor().x, 1.0f);
  int32_t keyboard = -1, returnKey = -1;
  field->GetKeyboardSettings(&keyboard, &returnKey);
  EXPECT_EQ(keyboard, InputField::Keyboard_Email);
  EXPECT_EQ(returnKey, 1) << "a next field";
  field->SetExecuteMessage("login");
  field->GetKeyboardSettings(&keyboard, &returnKey);
  EXPECT_EQ(returnKey, 2) << "a message wins";

  field->SetEnabled(false);
  EXPECT_EQ(field->GetTextArea()->GetColor().z, 1.0f);
  EXPECT_EQ(field->GetTextArea()->GetColor().w, 0.5f);
  EXPECT_EQ(field->GetCaretSprite()->GetColor().x, 1.0f) << "the caret keeps the enabled colour";
}

TEST_F(InputFieldTest, LoadErrorsFailTheLoad) {
  struct Case {
    const char* attributes;
    const char* error;
  } cases[] = {
      {"font_color=\"1 1 1\"", "Invalid font color '1 1 1' for 'field'."},
      {"font_color_disabled=\"red\"", "Invalid font color 'red' for 'field'."},
      {"font_style=\"slanted\"", "Invalid style value 'slanted' for 'field'."},
      {"pack=\"missing.pak\"", "Cannot open package 'missing.pak' for input field 'field'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    LogTail tail;
    EXPECT_EQ(Load<InputField>(std::string("<input_field name=\"field\" ") + c.attributes + "/>"),
              nullptr);
    EXPECT_TRUE(tail.Contains(c.error)) << tail.Added();
  }
}

TEST_F(InputFieldTest, TheDisplayShowsPlainCharactersNeverMarkup) {
  InputField* field = Load<InputField>("<input_field name=\"name\"/>");
  ASSERT_NE(field, nullptr);
  // A backslash escape stays as typed, and so do the bytes of a colour code.
  field->OnKeyboardText("\\81\\ff\\00\\00\\ffred");
  EXPECT_EQ(Shown(field), "\\81\\ff\\00\\00\\ffred");
  field->SetText("");
  field->OnKeyboardText(
      "x\x81\xFF\0\0\xFF"
      "y");
  EXPECT_EQ(Shown(field), "x\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(field->GetText(), "x\xEF\xBF\xBD\xEF\xBF\xBD");
  // Pasted control characters show as U+FFFD and break no line.
  field->SetText("");
  field->OnPaste("a\nb\x7f");
  EXPECT_EQ(field->GetText(), "a\nb\x7f");
  EXPECT_EQ(Shown(field),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  field->SetText(
      "\x81"
      "bold");
  EXPECT_EQ(field->GetText(),
            "\xEF\xBF\xBD"
            "bold");
}

TEST_F(InputFieldTest, APasswordShowsOneStarPerCharacter) {
  struct Case {
    const char* attributes;
    int32_t keyboard;
  } cases[] = {
      {"password=\"true\"", InputField::Keyboard_Password},
      {"password=\"1\" keyboard_type=\"numeric\"", InputField::Keyboard_NumericPassword},
      {"password=\"true\" keyboard_type=\"email\"", InputField::Keyboard_Password},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    InputField* field =
        Load<InputField>(std::string("<input_field name=\"pass\" ") + c.attributes + "/>");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->GetKeyboardType(), c.keyboard);
    field->OnKeyboardText("abc");
    EXPECT_EQ(Shown(field), "***");
    field->OnKeyboardText("\xE2\x82\xAC\xC3\xA9");
    EXPECT_EQ(Shown(field), "*****");
    EXPECT_EQ(field->GetText(), "abc\xE2\x82\xAC\xC3\xA9");
    field->OnKeyDown(kBackspace);
    EXPECT_EQ(Shown(field), "****");
    scene.root->RemoveChild(field);
    delete field;
  }
}

TEST_F(InputFieldTest, TheTextIsCappedAtWholeCharacters) {
  InputField* field = Load<InputField>("<input_field name=\"name\"/>");
  ASSERT_NE(field, nullptr);
  const size_t cap = InputField::kMaxTextBytes;
  field->OnPaste(std::string(cap + 500, 'a').c_str());
  EXPECT_EQ(field->GetText(), std::string(cap, 'a'));
  EXPECT_EQ(field->GetCaret(), cap);
  field->OnKeyboardText("b");
  EXPECT_EQ(field->GetText().size(), cap) << "a full field takes nothing more";

  // One byte of room does not take half of a two-byte character.
  field->OnKeyDown(kBackspace);
  field->OnKeyDown(kHome);
  field->OnPaste("\xC3\xA9z");
  EXPECT_EQ(field->GetText(), std::string(cap - 1, 'a')) << "nothing fits whole before 'z'";
  field->OnPaste("z\xC3\xA9");
  EXPECT_EQ(field->GetText(), "z" + std::string(cap - 1, 'a'));
  EXPECT_EQ(field->GetCaret(), 1u);

  // SetText cuts the same way and puts the caret at the end.
  field->SetText((std::string(cap - 1, 'x') + "\xE2\x82\xAC").c_str());
  EXPECT_EQ(field->GetText(), std::string(cap - 1, 'x'));
  EXPECT_EQ(field->GetCaret(), cap - 1);
}

TEST_F(InputFieldTest, SetTextPutsTheCaretAtTheEnd) {
  InputField* field = Load<InputField>("<input_field name=\"name\"/>");
  ASSERT_NE(field, nullptr);
  field->SetText("me@example.org");
  EXPECT_EQ(field->GetText(), "me@example.org");
  EXPECT_EQ(field->GetCaret(), 14u);
  EXPECT_EQ(Shown(field), "me@example.org");
  field->SetText(nullptr);
  EXPECT_EQ(field->GetText(), "");
  EXPECT_EQ(field->GetCaret(), 0u);
}

TEST_F(InputFieldTest, ADisabledFieldDropsKeysAndTextAndTheFocus) {
  InputField* field =
      Load<InputField>("<input_field name=\"name\" execute_message=\"go\" next_field=\"other\"/>");
  ASSERT_NE(field, nullptr);
  field->SetText("ab");
  AnimationChannel enabled = field->FindChannel("enabled");
  ASSERT_TRUE(enabled.IsValid());
  ASSERT_EQ(enabled.type, ChannelType_Bool);
  bool off = false;
  enabled.Set(&off);
  EXPECT_FALSE(field->IsEnabled());
  EXPECT_NEAR(field->GetTextArea()->GetColor().x, 0.6f, 1e-6f) << "the channel applies the colours";

  field->OnKeyboardText("c");
  field->OnPaste("d");
  for (int32_t key : {kBackspace, kHome, kDelete, kEnter, kTab}) field->OnKeyDown(key);
  EXPECT_EQ(field->GetText(), "ab");
  EXPECT_EQ(field->GetCaret(), 2u);
  EXPECT_TRUE(Posted().empty());
  Frame("press 10 10");
  Frame("release 10 10");
  EXPECT_EQ(scene.GetFocus(), nullptr);

  bool on = true;
  enabled.Set(&on);
  EXPECT_TRUE(field->IsEnabled());
  EXPECT_EQ(field->GetTextArea()->GetColor().x, 1.0f);
}

TEST_F(InputFieldTest, APressOverTheFieldTakesTheFocusAndShowsTheBlinkingCaret) {
  InputField* field = Load<InputField>("<input_field name=\"name\"/>");
  ASSERT_NE(field, nullptr);
  Sprite* caret = field->GetCaretSprite();
  Frame("press 400 10");
  Frame("release 400 10");
  EXPECT_EQ(scene.GetFocus(), nullptr) << "outside the background";
  EXPECT_FALSE(caret->IsVisible());

  Frame("press 10 10");
  EXPECT_EQ(scene.GetFocus(), field);
  EXPECT_TRUE(caret->IsVisible());
  ASSERT_NE(caret->GetCurrentState(), nullptr);
  EXPECT_EQ(caret->GetCurrentState()->GetName(), "blink");
  Frame("release 10 10");

  // On for half a second, off for the next half, on again.
  auto alpha = [&] { return caret->GetColor().w; };
  EXPECT_EQ(alpha(), 1.0f);
  for (int i = 0; i < 36; ++i) Frame();
  EXPECT_EQ(alpha(), 0.0f);
  for (int i = 0; i < 30; ++i) Frame();
  EXPECT_EQ(alpha(), 1.0f);

  // Gaining the focus again restarts the blinking from "on".
  for (int i = 0; i < 30; ++i) Frame();
  EXPECT_EQ(alpha(), 0.0f);
  scene.ClearFocus();
  Frame();
  EXPECT_FALSE(caret->IsVisible());
  scene.SetFocus(field);
  Frame();
  EXPECT_TRUE(caret->IsVisible());
  EXPECT_EQ(alpha(), 1.0f);

  // A press elsewhere keeps the focus.
  Frame("press 400 10");
  Frame("release 400 10");
  EXPECT_EQ(scene.GetFocus(), field);
}

TEST_F(InputFieldTest, TabAndEnterMoveTheFocusAlongTheChain) {
  Entity* form = new Entity(&scene);
  form->SetName("form");
  scene.root->AddChild(form);
  Entity* box = new Entity(&scene);
  box->SetName("box");
  scene.root->AddChild(box);
  XML document;
  auto make = [&](const char* xml, Entity* parent) {
    EXPECT_TRUE(document.Parse(xml));
    auto* field = static_cast<InputField*>(Entity::CreateSubclass("input_field", &scene));
    EXPECT_TRUE(field->LoadFromXML(document.GetRoot(), nullptr));
    parent->AddChild(field);
    field->Start();
    return field;
  };
  InputField* mail = make("<input_field name=\"mail\" next_field=\"pass\"/>", form);
  InputField* pass =
      make("<input_field name=\"pass\" next_field=\"box.code\" execute_message=\"login\"/>", form);
  InputField* code = make("<input_field name=\"code\" next_field=\"nowhere\"/>", box);
  InputField* last = make("<input_field name=\"last\"/>", box);

  scene.SetFocus(mail);
  mail->OnKeyDown(kTab);
  EXPECT_EQ(scene.GetFocus(), pass) << "a sibling";
  pass->OnKeyDown(kTab);
  EXPECT_EQ(scene.GetFocus(), code) << "found from the top of the tree";
  code->OnKeyDown(kTab);
  EXPECT_EQ(scene.GetFocus(), code) << "a path that names nothing";
  scene.SetFocus(mail);
  mail->OnKeyDown(kEnter);
  EXPECT_EQ(scene.GetFocus(), pass) << "Enter without a message acts as Tab";
  EXPECT_TRUE(Posted().empty());

  pass->OnKeyDown(kEnter);
  EXPECT_EQ(Posted(), (std::vector<Message>{{"SCENE", "login", "", "form.pass"}}));
  EXPECT_EQ(scene.GetFocus(), pass) << "a message does not move the focus";

  scene.SetFocus(last);
  last->OnKeyDown(kEnter);
  last->OnKeyDown(kTab);
  EXPECT_EQ(scene.GetFocus(), last);
  EXPECT_TRUE(Posted().empty());
}

TEST_F(InputFieldTest, OtherKeysChangeNothing) {
  InputField* field = Load<InputField>("<input_field name=\"name\"/>");
  ASSERT_NE(field, nullptr);
  field->SetText("abc");
  field->OnKeyDown(kLeft);
  for (int32_t key : {0, 27, 32, 38, 40, 65, 112, 255}) field->OnKeyDown(key);
  EXPECT_EQ(field->GetText(), "abc");
  EXPECT_EQ(field->GetCaret(), 2u);
  EXPECT_TRUE(scene.edited.empty()) << "SetText is the program's, not the player's";
}

TEST_F(InputFieldTest, IsRegisteredWithTheBuiltInTypes) {
  Entity* entity = Entity::CreateSubclass("input_field", &scene);
  ASSERT_NE(entity, nullptr);
  EXPECT_NE(dynamic_cast<InputField*>(entity), nullptr);
  delete entity;
}

// ---- Broken descriptions -----------------------------------------------------------

struct BrokenDescription {
  const char* name;
  // Replaced in the shared description, first occurrence.
  const char* from;
  const char* to;
  const char* check;
};

class BrokenInputFieldDeathTest : public InputFieldTest,
                                  public ::testing::WithParamInterface<BrokenDescription> {};

TEST_P(BrokenInputFieldDeathTest, StopsNamingWhatIsMissing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string description = lua_test::ReadSourceFile("data/base/input_field.xml");
  size_t at = description.find(GetParam().from);
  ASSERT_NE(at, std::string::npos) << GetParam().from;
  description.replace(at, strlen(GetParam().from), GetParam().to);
  WriteInstallFile("base.pak/input_field.xml", description);
  EXPECT_DEATH(InputField field(&scene), GetParam().check);
}

const BrokenDescription kBroken[] = {
    {"RootNotASprite", "<sprite name=\"background\"", "<entity name=\"background\"",
     "the root of 'input_field.xml' is a sprite"},
    {"ClipNotAScrollView", "<scroll_view name=\"clip\"",
     "<entity name=\"plain\"/><scroll_view name=\"clip\"",
     "the first child of 'input_field.xml' is a scroll view"},
    {"CaretNotSecond", "<text_area name=\"text\"",
     "<text_area name=\"text\"/><text_area name=\"more\"",
     "the second child of the scroll view of 'input_field.xml' is a sprite"},
    {"TextNotFirst", "<text_area name=\"text\"", "<sprite name=\"first\"/><text_area name=\"text\"",
     "the first child of the scroll view of 'input_field.xml' is a text area"},
};

INSTANTIATE_TEST_SUITE_P(Descriptions, BrokenInputFieldDeathTest, ::testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InputFieldTest, AMissingDescriptionStopsTheConstruction) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  WriteInstallFile("base.pak/input_field.xml", "<sprite");
  EXPECT_DEATH(InputField field(&scene), "'input_field.xml' loads");
}

}  // namespace

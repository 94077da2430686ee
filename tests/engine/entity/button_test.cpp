// Buttons built from the shared description in data/base: presses through
// real cursor sequences, the enabled flag, the values the button rewrites in
// its description, the load errors and the checks of a broken description.
#include "engine/entity/ui/button.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/entity/entity_state.h"
#include "engine/entity/state_process.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "tests/engine/entity/widget_fixtures.h"

namespace {

using entity_test::Message;

// Takes x, y, z and w as red, green, blue and alpha. A mismatch is reported at these lines and not
// at the caller, so the numbers in the message have to tell which check it was.
void ExpectColor(const Vector4& actual, float r, float g, float b, float a) {
  EXPECT_NEAR(actual.x, r, 1e-5f);
  EXPECT_NEAR(actual.y, g, 1e-5f);
  EXPECT_NEAR(actual.z, b, 1e-5f);
  EXPECT_NEAR(actual.w, a, 1e-5f);
}

// Puts the shared button.xml in place on top of the general widget setup. A Button loads that
// description while it is being constructed and stops the program if it cannot, so the file has to
// be there before the first button is made.
class ButtonTest : public widget_test::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    InstallDescription("button.xml");
  }

  // Gives an empty string for an entity without a current state, so a comparison fails with a
  // readable message instead of reading through a null pointer.
  std::string CurrentState(Entity* entity) {
    EntityState* state = entity->GetCurrentState();
    return state ? state->GetName() : "";
  }
};

TEST_F(ButtonTest, ADefaultButtonShowsTheDescriptionAndSendsTheDefaultMessage) {
  Button* button = Load<Button>("<button name=\"ok\"/>");
  ASSERT_NE(button, nullptr);
  ASSERT_EQ(button->GetChildren().size(), 1u);
  // The tree is button, then image, then label. The tests below rely on it, for the image is what
  // the states and the cursor act on.
  EXPECT_EQ(button->GetChildren()[0], button->GetSprite());
  EXPECT_EQ(button->GetSprite()->GetChildren()[0], button->GetLabel());
  EXPECT_NE(button->GetSoundEntity(), nullptr);
  EXPECT_TRUE(button->GetLabel()->GetTextBytes().empty());
  // The label has no text yet, but its window already covers the whole image, which is what lets
  // centred text sit in the middle of the button.
  EXPECT_EQ(button->GetLabel()->GetWindowSize().x, button->GetSprite()->GetSize().x);
  EXPECT_EQ(button->GetLabel()->GetWindowSize().y, button->GetSprite()->GetSize().y);
  EXPECT_EQ(button->GetLabel()->GetHorizontalAlign(), TextArea::HorizontalAlign_Center);
  EXPECT_EQ(button->GetLabel()->GetVerticalAlign(), TextArea::VerticalAlign_Center);
  EXPECT_EQ(CurrentState(button->GetSprite()), "normal");
  EXPECT_STREQ(button->GetClassName(), "button");
  EXPECT_STREQ(button->GetSuperclassName(), "entity");

  // The string holds the cursor events of one frame. Image and label have to change state
  // together, in that same frame.
  Frame("press 10 10");
  EXPECT_EQ(CurrentState(button->GetSprite()), "pressed");
  EXPECT_EQ(CurrentState(button->GetLabel()), "pressed");
  Frame("release 12 12");
  // The release is two units away from the press but still over the button. Without attributes the
  // message goes to "SCENE" with no arguments, and it names the image, not the button, in its last
  // field.
  EXPECT_EQ(Posted(), (std::vector<Message>{{"SCENE", "button_pressed", "", "ok.image"}}));
  EXPECT_EQ(CurrentState(button->GetSprite()), "normal");
  EXPECT_EQ(CurrentState(button->GetLabel()), "normal");
}

struct Press {
  // Becomes part of the test's name, where spaces and punctuation are not allowed.
  const char* name;
  // One string of cursor events per frame; an empty string is a frame in which the cursor does
  // nothing.
  std::vector<const char*> frames;
  bool enabled;
  size_t messages;
};

class ButtonPressTest : public ButtonTest, public ::testing::WithParamInterface<Press> {};

TEST_P(ButtonPressTest, PostsOnlyForAPressReleasedOverTheButton) {
  Button* button = Load<Button>(
      "<button name=\"ok\" size=\"100 40\" msg_target=\"menu\" msg_name=\"play\" "
      "msg_params=\"7\"/>");
  ASSERT_NE(button, nullptr);
  // Set before the first frame, so a disabled button sees the press in that state.
  button->SetEnabled(GetParam().enabled);
  for (const char* events : GetParam().frames) Frame(events);
  // Repeats the one message as often as the case expects, and gives an empty list for 0. The
  // comparison thus checks the number and the contents at once.
  std::vector<Message> expected(GetParam().messages, Message{"menu", "play", "7", "ok.image"});
  EXPECT_EQ(Posted(), expected);
  // Never left pressed; lit while the mouse rests over it.
  const std::string state = CurrentState(button->GetSprite());
  // Both looks are accepted because the sequences end in different places, some with the cursor
  // over the button and some beside it.
  if (GetParam().enabled) {
    EXPECT_TRUE(state == "normal" || state == "hovered") << state;
  } else {
    EXPECT_EQ(state, "disabled");
  }
}

// The button is 100 by 40, so x = 150 lies outside it. What counts is where the press begins and
// ends: leaving the button and coming back with the cursor held still sends the message, while a
// press that began outside does not.
const Press kPresses[] = {
    {"Tap", {"press 10 10", "release 90 30", ""}, true, 1},
    {"TapAfterMoving", {"press 10 10", "move 150 10", "move 50 20", "release 50 20"}, true, 1},
    {"ReleasedOutside", {"press 10 10", "move 150 10", "release 150 10", ""}, true, 0},
    {"PressedOutside", {"press 150 10", "move 10 10", "release 10 10"}, true, 0},
    {"TwoTaps", {"press 10 10", "release 10 10", "press 20 20", "release 20 20"}, true, 2},
    {"Disabled", {"press 10 10", "release 10 10"}, false, 0},
};

INSTANTIATE_TEST_SUITE_P(Sequences, ButtonPressTest, ::testing::ValuesIn(kPresses),
                         [](const ::testing::TestParamInfo<Press>& info) {
                           // Replaces the default numbering, so a failing sequence is listed by
                           // its name.
                           return std::string(info.param.name);
                         });

// The mouse resting over a button lights it in its own colour, brightened;
// it goes back as soon as the mouse leaves (even in the frame after it came)
// and a press from the lit look is a press like any other.
TEST_F(ButtonTest, TheMouseOverAButtonLightsItsOwnColourUntilItLeaves) {
  Button* button = Load<Button>(
      "<button name=\"ok\" size=\"100 40\" img_color_normal=\"0.5 0.25 0.75 0.9\"/>");
  ASSERT_NE(button, nullptr);
  Sprite* image = button->GetSprite();
  Frame("move 10 10");
  EXPECT_EQ(CurrentState(image), "hovered");
  // The lit colour is the normal one times 1.2 with alpha left alone: 0.5 gives 0.6, 0.25 gives
  // 0.3, 0.75 gives 0.9.
  ExpectColor(image->GetColor(), 0.6f, 0.3f, 0.9f, 0.9f);
  Frame("move 150 10");
  EXPECT_EQ(CurrentState(image), "normal");
  ExpectColor(image->GetColor(), 0.5f, 0.25f, 0.75f, 0.9f);

  // Colours changed later are followed too.
  button->SetImageColors({1.0f, 0.5f, 0.5f, 1.0f}, {0.5f, 0.5f, 0.5f, 1.0f});
  Frame("move 20 20");
  Frame();
  ASSERT_EQ(CurrentState(image), "hovered");
  // The product is not limited to 1: a red of 1.0 becomes 1.2.
  ExpectColor(image->GetColor(), 1.2f, 0.6f, 0.6f, 1.0f);
  Frame("press 20 20");
  EXPECT_EQ(CurrentState(image), "pressed");
  Frame("release 20 20");
  EXPECT_EQ(Posted().size(), 1u);
  Frame();
  Frame();
  EXPECT_EQ(CurrentState(image), "hovered") << "the mouse is still over it";

  button->SetEnabled(false);
  Frame();
  Frame();
  EXPECT_EQ(CurrentState(image), "disabled") << "a disabled button does not light";
}

TEST_F(ButtonTest, EnablingSwitchesTheImageOnlyWhenTheFlagChanges) {
  Button* button = Load<Button>("<button name=\"ok\"/>");
  ASSERT_NE(button, nullptr);
  Sprite* image = button->GetSprite();
  // Entering "normal" again would rewrite the colour from its action.
  image->SetColor({0.25f, 0.25f, 0.25f, 1.0f});
  // The flag is already true, so no state may be entered and the grey set by hand has to survive.
  button->SetEnabled(true);
  ExpectColor(image->GetColor(), 0.25f, 0.25f, 0.25f, 1.0f);

  button->SetEnabled(false);
  EXPECT_FALSE(button->IsEnabled());
  EXPECT_EQ(CurrentState(image), "disabled");
  button->SetEnabled(true);
  EXPECT_EQ(CurrentState(image), "normal");
  // This time the flag did change, so "normal" was entered again and its action replaced the grey
  // with the description's white.
  ExpectColor(image->GetColor(), 1.0f, 1.0f, 1.0f, 1.0f);
  Frame("press 10 10");
  Frame("release 10 10");
  EXPECT_EQ(Posted().size(), 1u);
}

TEST_F(ButtonTest, AttributesRewriteTheDescriptionsValues) {
  Button* button = Load<Button>(
      "<button name=\"ok\" base_slot=\"play\" normal_slot=\"2\" pressed_slot=\"3\" "
      "img_color_normal=\"1 0.5 0 1\" img_color_pressed=\"0.5 0.5\" "
      "text_color_normal=\"0 0 1 1\" text_color_pressed=\"1 0 0 1\" text=\"Play\\nnow\" "
      "size=\"80 30\" horiz_align=\"left\" vert_align=\"bottom\" font_style=\"bold\" "
      "font_size=\"18\"/>");
  ASSERT_NE(button, nullptr);
  int32_t normal = -1, pressed = -1;
  // Reads back the two slots given as attributes; the -1 set before makes a value that was not
  // written stand out.
  button->GetSlots(&normal, &pressed);
  EXPECT_EQ(normal, 2);
  EXPECT_EQ(pressed, 3);
  Vector4 textNormal, textPressed;
  button->GetTextColors(&textNormal, &textPressed);
  ExpectColor(textNormal, 0, 0, 1, 1);
  ExpectColor(textPressed, 1, 0, 0, 1);
  // The button rests in "normal", so image and label already show the rewritten normal colours
  // without any frame having run.
  ExpectColor(button->GetSprite()->GetColor(), 1.0f, 0.5f, 0.0f, 1.0f);
  ExpectColor(button->GetLabel()->GetColor(), 0, 0, 1, 1);
  EXPECT_EQ(button->GetSprite()->GetSize().x, 80.0f);
  EXPECT_EQ(button->GetLabel()->GetWindowSize().y, 30.0f);
  // An explicit size has to switch off the size taken from the atlas.
  EXPECT_EQ(button->GetSprite()->GetFlags() & Sprite::Flag_UseAtlasSize, 0u);
  EXPECT_EQ(button->GetLabel()->GetHorizontalAlign(), TextArea::HorizontalAlign_Left);
  EXPECT_EQ(button->GetLabel()->GetVerticalAlign(), TextArea::VerticalAlign_Bottom);
  EXPECT_EQ(button->GetLabel()->GetFontStyle(), FontStyle_Bold);
  EXPECT_EQ(button->GetLabel()->GetFontSize(), 18u);

  // A colour with fewer than four numbers leaves the rest 0.
  Frame("press 10 10");
  ExpectColor(button->GetSprite()->GetColor(), 0.5f, 0.5f, 0.0f, 0.0f);
  ExpectColor(button->GetLabel()->GetColor(), 1, 0, 0, 1);
  // The button hands out the image's own size storage under its name, so an animation of the
  // button's size changes the image directly.
  EXPECT_EQ(button->FindChannel("size").value, button->GetSprite()->FindChannel("size").value);
}

TEST_F(ButtonTest, ChangesWhilePressedShowAtOnce) {
  Button* button = Load<Button>("<button name=\"ok\"/>");
  ASSERT_NE(button, nullptr);
  Frame("press 10 10");
  ASSERT_EQ(CurrentState(button->GetSprite()), "pressed");
  button->SetTextColors({0, 1, 0, 1}, {0.25f, 0.5f, 0.75f, 1});
  // While the button is held, the second of the two colours is the one on show, and it has to
  // appear without waiting for a frame.
  ExpectColor(button->GetLabel()->GetColor(), 0.25f, 0.5f, 0.75f, 1);
  button->SetImageColors({1, 1, 1, 1}, {0.1f, 0.2f, 0.3f, 0.4f});
  ExpectColor(button->GetSprite()->GetColor(), 0.1f, 0.2f, 0.3f, 0.4f);
  // The cursor is still held: the restarted state keeps the press going.
  Frame("release 10 10");
  EXPECT_EQ(Posted().size(), 1u);
  // After the release the label shows the new normal colour, so both colours were stored and not
  // just the visible one.
  ExpectColor(button->GetLabel()->GetColor(), 0, 1, 0, 1);

  button->SetMessage("$parent(1)", "chosen", "4");
  Frame("press 10 10");
  Frame("release 10 10");
  // Taken once and kept. The press before this one was already collected by the earlier call, so a
  // call gives the messages posted since the last one, and a second call here would find none.
  std::vector<Message> posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].name, "chosen");
  EXPECT_EQ(posted[0].arguments, "4");
}

TEST_F(ButtonTest, ColoursAreWrittenWithSixDecimals) {
  // The text form always has six decimals, so the expected string can be compared exactly.
  EXPECT_EQ(Button::FormatColor({1.0f, 0.5f, 0.0f, 1.0f}), "1.000000 0.500000 0.000000 1.000000");
  ExpectColor(Button::ParseColor("0.25 1"), 0.25f, 1.0f, 0.0f, 0.0f);
  // Text that does not start with a number gives 0 in all four parts and no error.
  ExpectColor(Button::ParseColor("x"), 0, 0, 0, 0);
}

TEST_F(ButtonTest, ANegativeWidthKeepsTheDescriptionsSize) {
  Button* button = Load<Button>("<button name=\"ok\" size=\"-1 30\"/>");
  ASSERT_NE(button, nullptr);
  // A button without a size serves as the measure, so the test does not depend on the numbers in
  // the description. The height of 30 is dropped along with the negative width.
  Button* reference = Load<Button>("<button name=\"ref\"/>");
  ASSERT_NE(reference, nullptr);
  EXPECT_EQ(button->GetSprite()->GetSize().x, reference->GetSprite()->GetSize().x);
  EXPECT_EQ(button->GetSprite()->GetSize().y, reference->GetSprite()->GetSize().y);
}

TEST_F(ButtonTest, BrokenAttributesFailTheLoadWithTheirError) {
  const struct {
    const char* xml;
    const char* error;
  } cases[] = {
      {"<button name=\"b\" font_style=\"heavy\"/>", "Invalid style value 'heavy' for 'b'."},
      {"<button name=\"b\" horiz_align=\"middle\"/>",
       "Invalid horizontal align value 'middle' for 'b'."},
      {"<button name=\"b\" vert_align=\"up\"/>", "Invalid vertical align value 'up' for 'b'."},
      {"<button name=\"b\" atlas=\"a\" pack=\"missing.pak\"/>",
       "Cannot open package 'missing.pak' for button 'b'."},
  };
  for (const auto& c : cases) {
    // Created inside the loop, so it sees what the current case logs and nothing from the cases
    // before.
    LogTail tail;
    EXPECT_EQ(Load<Button>(c.xml), nullptr) << c.xml;
    EXPECT_TRUE(tail.Contains(c.error)) << tail.Added();
  }
}

TEST_F(ButtonTest, ASoundNeedsTheSoundEntity) {
  const std::string description = lua_test::ReadSourceFile("data/base/button.xml");
  size_t start = description.find("<entity name=\"click\"");
  size_t end = description.find("</entity>", start);
  // Covers both searches: if the opening tag is not found, the second search starts at npos and
  // gives npos as well.
  ASSERT_NE(end, std::string::npos);
  // Writes the description back without the sound entity, cutting from its opening tag to just
  // behind its closing tag. This has to happen before the button is loaded.
  WriteInstallFile("base.pak/button.xml",
                   description.substr(0, start) + description.substr(end + strlen("</entity>")));
  Button* button = Load<Button>("<button name=\"ok\"/>");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->GetSoundEntity(), nullptr);
  button->SetSound(nullptr, "click");
  EXPECT_TRUE(log.Contains("Cannot assign sound to button without sound entity."));
  // The label is still the only child of the image, so the refused call has not added a sound
  // entity of its own.
  EXPECT_EQ(button->GetSprite()->GetChildren().size(), 1u);
}

TEST_F(ButtonTest, ASoundIsPlayedByTheSoundEntityWhichThenReturnsToIdle) {
  Button* button = Load<Button>("<button name=\"ok\"/>");
  ASSERT_NE(button, nullptr);
  // Looked up before the sound is set; the state object has to stay the same while SetSound fills
  // in its process.
  EntityState* play = button->GetSoundEntity()->FindState("play");
  // The test program runs without a sound system: the sound loads as silence.
  button->SetSound(nullptr, "click");
  ASSERT_EQ(play->GetProcesses().size(), 1u);
  auto* sound = dynamic_cast<TriggerProcess*>(play->GetProcesses()[0]);
  ASSERT_NE(sound, nullptr);
  EXPECT_STREQ(sound->GetTypeName(), "sound");
  ASSERT_EQ(sound->GetActions().size(), 1u);
  // The way back to "idle" is an action of the sound process itself, so it is taken when the sound
  // ends.
  EXPECT_EQ(sound->GetActions()[0].transition.states, std::vector<std::string>{"idle"});

  // Setting the sound must not play it; the first press does that.
  EXPECT_FALSE(sound->HasFired());
  Frame("press 10 10");
  Frame("release 10 10");
  EXPECT_EQ(Posted().size(), 1u);
  // Silence ends at once: played and back in the same frame.
  EXPECT_TRUE(sound->HasFired());
  EXPECT_EQ(CurrentState(button->GetSoundEntity()), "idle");
}

// ---- Broken descriptions ---------------------------------------------------------------------

struct BrokenDescription {
  const char* name;
  // Replaced in the shared description, first occurrence.
  const char* from;
  // An empty string removes the text found by the search.
  const char* to;
  // Matched as a regular expression against what the dying process prints, so a part of the
  // message is enough.
  const char* check;
};

class BrokenButtonDeathTest : public ButtonTest,
                              public ::testing::WithParamInterface<BrokenDescription> {};

TEST_P(BrokenButtonDeathTest, StopsNamingWhatIsMissing) {
  // Runs the dying part in a newly started copy of the test program rather than in a bare fork.
  // That copy goes through the test from its beginning, including the file written below.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string description = lua_test::ReadSourceFile("data/base/button.xml");
  size_t at = description.find(GetParam().from);
  // Without this check, an edit of the shared description could leave the text unchanged, and the
  // test would then run against an intact button.
  ASSERT_NE(at, std::string::npos) << GetParam().from;
  description.replace(at, strlen(GetParam().from), GetParam().to);
  WriteInstallFile("base.pak/button.xml", description);
  // The block loads a button with a base slot and then sets its text colours, so a check in either
  // step can stop the program. The null test keeps a load that merely failed from crashing without
  // the expected message.
  EXPECT_DEATH(
      {
        Button* button = Load<Button>("<button name=\"ok\" base_slot=\"x\"/>");
        if (button) button->SetTextColors({}, {});
      },
      GetParam().check);
}

// The search texts must match the shared description to the letter, line breaks and indentation
// included. NoStateEntered shows how names work: giving the process a name of its own means that
// it is no longer found as 'state_entered'.
const BrokenDescription kBroken[] = {
    {"NoPressedState", "<state name=\"pressed\">", "<state name=\"held\">",
     "'image' has a state 'pressed'"},
    {"NoTapTrigger", "name=\"tap_trigger\"", "name=\"tap\"",
     "state 'pressed' of 'image' has a process 'tap_trigger'"},
    {"NoSlotAction", "<set_channel channel=\"slot\">0</set_channel>", "",
     "state 'normal' of 'image' sets the channel 'slot'"},
    {"NoStateEntered", "<state_entered>\n            <set_channel channel=\"color\">1.0",
     "<state_entered name=\"entered\">\n            <set_channel channel=\"color\">1.0",
     "state 'normal' of 'label' has a process 'state_entered'"},
    {"LabelNotFirst", "<text_area name=\"label\"",
     "<entity name=\"first\"/><text_area name=\"label\"",
     "the first child of 'button.xml' is a text area"},
};

INSTANTIATE_TEST_SUITE_P(Descriptions, BrokenButtonDeathTest, ::testing::ValuesIn(kBroken),
                         [](const ::testing::TestParamInfo<BrokenDescription>& info) {
                           // Uses the name of the case, so the output tells which part of the
                           // description was broken.
                           return std::string(info.param.name);
                         });

TEST_F(ButtonTest, AMissingDescriptionStopsTheConstruction) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // An opening tag that breaks off, so the description cannot be parsed at all.
  WriteInstallFile("base.pak/button.xml", "<sprite");
  // The constructor itself has to stop the program. A bad attribute is treated more mildly: it
  // makes the load return null and logs an error.
  EXPECT_DEATH(Button button(&scene), "'button.xml' loads");
}

}  // namespace

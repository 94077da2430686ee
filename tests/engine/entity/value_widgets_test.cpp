// Scroll bars, sliders and radio groups built from the shared descriptions
// in data/base: values by dragging the thumb and by position, the messages
// they report, radio selection, and the checks of broken descriptions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/entity/entity_state.h"
#include "engine/entity/state_process.h"
#include "engine/entity/ui/button.h"
#include "engine/entity/ui/radio_group.h"
#include "engine/entity/ui/scroll_bar.h"
#include "engine/entity/ui/slider.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "tests/engine/entity/widget_fixtures.h"

namespace {

using entity_test::Message;

// Installs the shared descriptions the widgets load from, and stands in for message delivery: a
// test runs a frame, hands the parts' messages to the widget and looks at what the widget reports
// in turn.
class ValueWidgetTest : public widget_test::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    InstallDescription("button.xml");
    InstallDescription("scroll_bar.xml");
    InstallDescription("slider.xml");
  }

  // A frame, then the messages the description's parts posted to their
  // widget ("$parent(1)" seen from them) delivered to it; the rest is
  // returned.
  std::vector<Message> FrameTo(Entity* widget, const std::string& events = "") {
    Frame(events);
    return Deliver(widget);
  }
  // Delivers one round only. A message the widget posts while handling another is returned to the
  // test, even if it is addressed to "$parent(1)".
  std::vector<Message> Deliver(Entity* widget) {
    std::vector<Message> rest;
    // Posted() hands over the messages since its last call. The second loop below relies on that,
    // or it would return the first batch again.
    for (const Message& m : Posted()) {
      if (m.target == "$parent(1)") {
        widget->ProcessMessage(m.name.c_str(), m.arguments.c_str(), m.sender.c_str());
      } else {
        rest.push_back(m);
      }
    }
    // What the widget posted while handling them.
    for (const Message& m : Posted()) rest.push_back(m);
    return rest;
  }
};

// ---- Scroll bar --------------------------------------------------------------------------

// Thumb track 20 .. 150 (130 units) for positions 0 .. 13: ten units a step.
constexpr char kBar[] =
    "<scroll_bar name=\"bar\" bar_height=\"200\" message_target=\"list\" "
    "message_name=\"scroll_to\"/>";

TEST_F(ValueWidgetTest, ScrollBarLaysOutFromItsDescription) {
  ScrollBar* bar = Load<ScrollBar>(kBar);
  ASSERT_NE(bar, nullptr);
  // The thumb's top edge runs from 20, just below the up button, to 150. The down button starts at
  // 180, which leaves 30 units for the thumb itself.
  EXPECT_EQ(bar->GetThumbTop(), 20.0f);
  EXPECT_EQ(bar->GetThumbBottom(), 150.0f);
  EXPECT_EQ(bar->GetThumb()->GetPosition().y, 20.0f);
  EXPECT_EQ(bar->GetDownButton()->GetPosition().y, 180.0f);
  EXPECT_STREQ(bar->GetClassName(), "scroll_bar");
}

// A bar whose thumb has no room to move (no bar_height, or one too short)
// would report its first position on every frame; its description is
// refused, naming the bar.
TEST_F(ValueWidgetTest, ABarWithoutTrackLengthIsRefusedAtLoad) {
  // The lowest thumb position lies 50 above the bar's end (200 gives 150). A height of 70 puts it
  // at 20, level with the top position, so the track has length zero; 40 puts it above the top.
  for (const char* attributes : {"", " bar_height=\"70\"", " bar_height=\"40\""}) {
    SCOPED_TRACE(attributes);
    LogTail log;
    EXPECT_EQ(Load<ScrollBar>(std::string("<scroll_bar name=\"log_bar\"") + attributes + "/>"),
              nullptr);
    EXPECT_TRUE(log.Contains("Scroll bar 'log_bar' has no track for its thumb")) << log.Added();
  }
  ScrollBar* bar = Load<ScrollBar>(kBar);
  ASSERT_NE(bar, nullptr);
  // The track is a part of the description's root, which is the bar's first child, so it is looked
  // up there and not on the bar.
  auto* track = dynamic_cast<Sprite*>(bar->GetChildren()[0]->FindChild("track"));
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->GetSize().y, 200.0f) << "the track runs the bar's length";
}

TEST_F(ValueWidgetTest, DraggingTheThumbReportsPositionsAndReleaseSnapsIt) {
  ScrollBar* bar = Load<ScrollBar>(kBar);
  ASSERT_NE(bar, nullptr);
  bar->SetMaxPosition(13, true);
  // The thumb's top is at 20, so this press takes hold 10 units below it. The drag keeps that
  // distance; the press alone changes no position and reports nothing.
  EXPECT_TRUE(FrameTo(bar, "press 10 30").empty());
  // 66 units down: 6.6 steps, reported as 7 (rounded half up).
  EXPECT_EQ(FrameTo(bar, "move 14 96"), (std::vector<Message>{{"list", "scroll_to", "7", "bar"}}));
  EXPECT_EQ(bar->GetThumb()->GetPosition().x, 0.0f) << "the thumb keeps to its track";
  // Far past the end: the thumb stops at the bottom.
  EXPECT_EQ(FrameTo(bar, "move 10 400"),
            (std::vector<Message>{{"list", "scroll_to", "13", "bar"}}));
  EXPECT_EQ(bar->GetThumb()->GetPosition().y, 150.0f);
  // The grab distance survives the overshoot: 94 - 10 puts the thumb at 84, which is 6.4 steps and
  // rounds to 6.
  FrameTo(bar, "move 10 94");
  EXPECT_EQ(bar->GetPosition(), 6);
  FrameTo(bar, "release 10 94");
  // During the drag the thumb follows the pointer freely. The release moves it from 84 to the
  // exact place of position 6, 20 + 6 * 10.
  EXPECT_EQ(bar->GetThumb()->GetPosition().y, 80.0f) << "placed on its step";
  EXPECT_EQ(bar->GetPosition(), 6);
}

TEST_F(ValueWidgetTest, ABarWithoutRangeReportsNothingAndItsThumbReturnsToTheTop) {
  ScrollBar* bar = Load<ScrollBar>(kBar);
  ASSERT_NE(bar, nullptr);
  // SetMaxPosition has not been called, so the largest position is 0. The thumb can still be
  // dragged, but each place on the track means position 0 and there is no change to report.
  FrameTo(bar, "press 10 30");
  EXPECT_TRUE(FrameTo(bar, "move 10 120").empty());
  EXPECT_TRUE(FrameTo(bar, "release 10 120").empty());
  EXPECT_EQ(bar->GetThumb()->GetPosition().y, 20.0f);
  EXPECT_EQ(bar->GetPosition(), 0);
}

TEST_F(ValueWidgetTest, TheButtonsScrollByTheirDistance) {
  ScrollBar* bar = Load<ScrollBar>(
      "<scroll_bar name=\"bar\" bar_height=\"200\" message_target=\"list\" "
      "message_name=\"scroll_to\" scroll_btn_dist=\"2.5\"/>");
  ASSERT_NE(bar, nullptr);
  bar->SetMaxPosition(13, true);
  FrameTo(bar, "press 10 190");
  // The report holds the whole part of 2.5 and the half is kept. The second click adds up to 5.0
  // and reports 5, where dropping the half would give 4.
  EXPECT_EQ(FrameTo(bar, "release 10 190"),
            (std::vector<Message>{{"list", "scroll_to", "2", "bar"}}));
  FrameTo(bar, "press 10 190");
  EXPECT_EQ(FrameTo(bar, "release 10 190"),
            (std::vector<Message>{{"list", "scroll_to", "5", "bar"}}));
  // Position 5 at ten units a step: 20 + 50.
  EXPECT_EQ(bar->GetThumb()->GetPosition().y, 70.0f);
  FrameTo(bar, "press 10 10");
  // Scrolling up uses the same distance: 5 - 2.5 leaves 2.5, reported as 2.
  EXPECT_EQ(FrameTo(bar, "release 10 10"),
            (std::vector<Message>{{"list", "scroll_to", "2", "bar"}}));
}

TEST_F(ValueWidgetTest, ScrollByCarriesFractionsAndClearsThemAtTheEnds) {
  ScrollBar* bar = Load<ScrollBar>(kBar);
  ASSERT_NE(bar, nullptr);
  bar->SetMaxPosition(3, true);
  const struct {
    float steps;
    int32_t position;
    float fraction;
    bool reported;
  } steps[] = {
      {0.5f, 0, 0.5f, false}, {0.5f, 1, 0.0f, true},  {1.75f, 2, 0.75f, true},
      {5.0f, 3, 0.0f, true},  {0.5f, 3, 0.0f, false}, {-9.0f, 0, 0.0f, true},
  };
  for (const auto& s : steps) {
    bar->ScrollBy(s.steps);
    EXPECT_EQ(bar->GetPosition(), s.position) << s.steps;
    EXPECT_FLOAT_EQ(bar->GetFraction(), s.fraction) << s.steps;
    // Reads the messages in every round, which also empties them for the next. A report depends on
    // the whole position changing, not the fraction.
    EXPECT_EQ(Posted().size(), s.reported ? 1u : 0u) << s.steps;
  }
  // The number at the start of the argument is used and the text after it ignored. From position 0
  // with no fraction, 2.5 gives 2.
  bar->ProcessMessage("scroll_by", "2.5xyz", "");
  EXPECT_EQ(bar->GetPosition(), 2);
}

TEST_F(ValueWidgetTest, PositionsSetByCodeAreLimitedAndSilent) {
  ScrollBar* bar = Load<ScrollBar>(kBar);
  ASSERT_NE(bar, nullptr);
  bar->SetMaxPosition(13, true);
  bar->SetPosition(20);
  EXPECT_EQ(bar->GetPosition(), 13);
  EXPECT_EQ(bar->GetThumb()->GetPosition().y, 150.0f);
  bar->SetPosition(-4);
  EXPECT_EQ(bar->GetPosition(), 0);
  bar->SetPosition(9);
  // Shrinking the range pulls the position along, from 9 to 5. A negative maximum counts as 0,
  // which takes the position to 0 as well.
  bar->SetMaxPosition(5, false);
  EXPECT_EQ(bar->GetPosition(), 5);
  bar->SetMaxPosition(-2, false);
  EXPECT_EQ(bar->GetMaxPosition(), 0);
  EXPECT_EQ(bar->GetPosition(), 0);
  EXPECT_EQ(bar->GetThumb()->GetPosition().y, 20.0f);
  // A frame with the thumb where it was put reports nothing.
  Frame();
  // Posted() is read here for the first time in this test, so it covers the setters above as well
  // as the frame.
  EXPECT_TRUE(Posted().empty());
}

// ---- Slider ------------------------------------------------------------------------------

TEST_F(ValueWidgetTest, SliderRangesKeepMaxAboveTheGivenMin) {
  Slider* slider = Load<Slider>("<slider name=\"volume\"/>");
  ASSERT_NE(slider, nullptr);
  const struct {
    int32_t min, max, value;
    bool reset;
    int32_t wantMin, wantMax, wantValue;
  } ranges[] = {
      {5, 3, 0, true, 5, 6, 5},        {-2, 4, 0, true, 0, 4, 0},     {-3, -1, 0, true, 0, 0, 0},
      {0, 100, 40, false, 0, 100, 40}, {0, 10, 40, false, 0, 10, 10}, {0, 10, 40, true, 0, 10, 0},
  };
  for (const auto& r : ranges) {
    // Starts each row from a wide range, so that SetValue can hold the row's value before the
    // range under test is applied.
    slider->SetRange(0, 1000, true);
    slider->SetValue(r.value);
    slider->SetRange(r.min, r.max, r.reset);
    EXPECT_EQ(slider->GetMin(), r.wantMin) << r.min << " " << r.max;
    EXPECT_EQ(slider->GetMax(), r.wantMax) << r.min << " " << r.max;
    EXPECT_EQ(slider->GetValue(), r.wantValue) << r.min << " " << r.max;
  }
  EXPECT_TRUE(Posted().empty());
}

TEST_F(ValueWidgetTest, ASliderLoadsItsValueAndShowsIt) {
  Slider* slider = Load<Slider>(
      "<slider name=\"volume\" min=\"0\" max=\"200\" value=\"50\" percentage=\"true\" "
      "value_visible=\"false\"/>");
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->GetValue(), 50);
  EXPECT_FALSE(slider->GetValueLabel()->IsVisible());
  const std::vector<unsigned char>& text = slider->GetValueLabel()->GetTextBytes();
  // The percentage option adds a percent sign to the value itself; it does not turn 50 of 200 into
  // 25. The text is kept up to date although the label is hidden.
  EXPECT_EQ(std::string(text.begin(), text.end()), "50%");
  // The bar shows the share of the range: 50 / 200.
  EXPECT_FLOAT_EQ(slider->GetValueBar()->GetSubrect().z, 0.25f);
  // floor(50 / 200 * 577 + 0.5) = 144.
  EXPECT_EQ(slider->GetThumb()->GetPosition().x, 144.0f);
  // Above the maximum, the value is cut to 200 and the thumb goes to the far end of its 577 units.
  slider->SetValue(500);
  EXPECT_EQ(slider->GetValue(), 200);
  EXPECT_EQ(slider->GetThumb()->GetPosition().x, 577.0f);
}

TEST_F(ValueWidgetTest, DraggingTheSliderReportsAndReleaseSnapsToTheNearestValue) {
  Slider* slider = Load<Slider>(
      "<slider name=\"volume\" min=\"0\" max=\"10\" message_target=\"options\" "
      "message_name=\"volume_changed\"/>");
  ASSERT_NE(slider, nullptr);
  FrameTo(slider, "press 10 10");
  // 80 units: 1.39 steps of 57.7.
  EXPECT_EQ(FrameTo(slider, "move 90 60"),
            (std::vector<Message>{{"options", "volume_changed", "1", "volume"}}));
  EXPECT_EQ(slider->GetThumb()->GetPosition().y, 0.0f) << "the thumb keeps to its track";
  // The value was reported during the drag and the release does not change it, so nothing more is
  // sent.
  EXPECT_TRUE(FrameTo(slider, "release 90 60").empty());
  // One step is 577 / 10 = 57.7 units, rounded to a whole unit: floor(57.7 + 0.5) = 58.
  EXPECT_EQ(slider->GetThumb()->GetPosition().x, 58.0f);
  const std::vector<unsigned char>& text = slider->GetValueLabel()->GetTextBytes();
  EXPECT_EQ(std::string(text.begin(), text.end()), "1");
  // Left of the track the thumb stops at its end.
  FrameTo(slider, "press 60 10");
  EXPECT_EQ(FrameTo(slider, "move -300 10"),
            (std::vector<Message>{{"options", "volume_changed", "0", "volume"}}));
  EXPECT_EQ(slider->GetThumb()->GetPosition().x, 0.0f);
}

// A press on the track brings the thumb there and drags it on from there.
TEST_F(ValueWidgetTest, APressOnTheTrackMovesTheThumbThereAndDragsIt) {
  Slider* slider = Load<Slider>(
      "<slider name=\"volume\" min=\"0\" max=\"10\" message_target=\"options\" "
      "message_name=\"volume_changed\"/>");
  ASSERT_NE(slider, nullptr);
  // The thumb's middle under x = 300: 280 units along, 4.85 steps.
  EXPECT_EQ(FrameTo(slider, "press 300 24"),
            (std::vector<Message>{{"options", "volume_changed", "5", "volume"}}));
  EXPECT_EQ(slider->GetThumb()->GetPosition().x, 280.0f);
  // The drag goes on from 280: 60 units more make 340, which is 5.89 steps and rounds to 6. On
  // release the thumb settles at floor(6 * 57.7 + 0.5) = 346.
  EXPECT_EQ(FrameTo(slider, "move 360 24"),
            (std::vector<Message>{{"options", "volume_changed", "6", "volume"}}));
  EXPECT_TRUE(FrameTo(slider, "release 360 24").empty());
  EXPECT_EQ(slider->GetThumb()->GetPosition().x, 346.0f);
  // Beside the end the thumb stops there; far below the track nothing moves.
  EXPECT_EQ(FrameTo(slider, "press 605 0"),
            (std::vector<Message>{{"options", "volume_changed", "10", "volume"}}));
  FrameTo(slider, "release 605 0");
  EXPECT_TRUE(FrameTo(slider, "press 100 80").empty());
  FrameTo(slider, "release 100 80");
  EXPECT_EQ(slider->GetValue(), 10);
}

// ---- Radio group ---------------------------------------------------------------------------

constexpr char kGroup[] =
    "<radio_group name=\"modes\" msg_target=\"menu\" msg_name=\"mode\" selected_slot=\"4\" "
    "selected_color=\"1 0 0 1\" default_selection=\"1\">"
    "  <children>"
    "    <button name=\"easy\" base_slot=\"mode\" normal_slot=\"1\" pressed_slot=\"2\"/>"
    "    <text_area name=\"caption\"/>"
    "    <sprite name=\"gem\" size=\"20 20\" use_atlas_size=\"false\" initial_state=\"normal\">"
    "      <states>"
    "        <state name=\"normal\"><input name=\"tap_trigger\" type=\"tap\">"
    "          <message target=\"$parent(0)\" name=\"btn_clicked\">9</message></input></state>"
    "        <state name=\"selected\"/>"
    "      </states>"
    "    </sprite>"
    "    <button name=\"hard\"><values><position>0 100 0</position></values></button>"
    "  </children>"
    "</radio_group>";

TEST_F(ValueWidgetTest, RadioGroupCountsButtonsAndSpritesTogether) {
  RadioGroup* group = Load<RadioGroup>(kGroup);
  ASSERT_NE(group, nullptr);
  auto* easy = static_cast<Button*>(group->FindChild("easy"));
  auto* hard = static_cast<Button*>(group->FindChild("hard"));
  Entity* gem = group->FindChild("gem");
  auto* trigger =
      dynamic_cast<TriggerProcess*>(gem->FindState("normal")->FindProcess("tap_trigger"));
  ASSERT_NE(trigger, nullptr);
  // The description says 9, but loading the group writes the sprite's own index into the click
  // message. Easy is 0, gem 1 and hard 2; the text area between them is not counted.
  EXPECT_EQ(trigger->GetActions()[0].argument, "1");
  // The first button's looks are the normal ones; the attributes override.
  EXPECT_EQ(group->GetNormal().slot, 1);
  EXPECT_EQ(group->GetNormalPressed().slot, 2);
  EXPECT_EQ(group->GetSelected().slot, 4);
  // The group gives no pressed slot for the selected look, so it is the same as the first
  // button's, 2.
  EXPECT_EQ(group->GetSelectedPressed().slot, 2);
  EXPECT_EQ(group->GetSelection(), 1);
  // A sprite shows the selection through its states "normal" and "selected", where a button
  // changes its slots and text colours.
  EXPECT_EQ(gem->GetCurrentState()->GetName(), "selected");
  int32_t normal = 0, pressed = 0;
  easy->GetSlots(&normal, &pressed);
  EXPECT_EQ(normal, 1);

  // The old choice is put back as well as the new one marked: gem returns to "normal" and hard
  // takes the selected slot 4.
  group->SetSelection(2);
  EXPECT_EQ(gem->GetCurrentState()->GetName(), "normal");
  hard->GetSlots(&normal, &pressed);
  EXPECT_EQ(normal, 4);
  Vector4 color, pressedColor;
  hard->GetTextColors(&color, &pressedColor);
  // The selected colour is "1 0 0 1", so a green part of zero shows that hard took it over.
  EXPECT_EQ(color.y, 0.0f);
  easy->GetSlots(&normal, &pressed);
  EXPECT_EQ(normal, 1);
}

TEST_F(ValueWidgetTest, RadioGroupReportsEveryClickWithTheIndex) {
  RadioGroup* group = Load<RadioGroup>(kGroup);
  ASSERT_NE(group, nullptr);
  // Uses Frame and not FrameTo, so the button's message stays undelivered and can be checked
  // first. Hard sits at y = 100, which puts the press inside it.
  Frame("press 10 110");
  Frame("release 10 110");
  std::vector<Message> posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0], (Message{"$parent(1)", "btn_clicked", "2", "modes.hard.image"}));
  group->ProcessMessage(posted[0].name.c_str(), posted[0].arguments.c_str(), "");
  EXPECT_EQ(group->GetSelection(), 2);
  // Again on the selected button: reported again.
  group->ProcessMessage("btn_clicked", "2", "");
  // Neither report has been read until now, so both are here: one for the change to 2 and one for
  // the repeated click.
  EXPECT_EQ(Posted(),
            (std::vector<Message>{{"menu", "mode", "2", "modes"}, {"menu", "mode", "2", "modes"}}));
}

// ---- Broken descriptions ----------------------------------------------------------------

struct BrokenPart {
  // One way to break a description: the first occurrence of `from` in `file` becomes `to`, loading
  // `element` must then stop the program, and `check` is matched as a regular expression against
  // what it prints. `name` becomes the test's name.
  const char* name;
  const char* file;
  const char* element;
  const char* from;
  const char* to;
  const char* check;
};

// GoogleTest runs suites whose names end in DeathTest before the others.
class BrokenValueWidgetDeathTest : public ValueWidgetTest,
                                   public ::testing::WithParamInterface<BrokenPart> {};

TEST_P(BrokenValueWidgetDeathTest, StopsNamingWhatIsMissing) {
  // In this style the child process starts the test binary again and runs this test from its
  // beginning, so the set-up and the changed file are made there too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const BrokenPart& part = GetParam();
  std::string description =
      lua_test::ReadSourceFile((std::string("data/base/") + part.file).c_str());
  size_t at = description.find(part.from);
  // Without this check a reworded description would be left unbroken, and the death test would
  // fail for a reason hard to see.
  ASSERT_NE(at, std::string::npos) << part.from;
  description.replace(at, strlen(part.from), part.to);
  // Replaces the intact copy that SetUp installed, so it has to come after SetUp and before the
  // load.
  WriteInstallFile(std::string("base.pak/") + part.file, description);
  EXPECT_DEATH(Load<Entity>(part.element), part.check);
}

const BrokenPart kBrokenParts[] = {
    {"BarWithoutThumb", "scroll_bar.xml", "<scroll_bar/>", "name=\"thumb\"", "name=\"knob\"",
     "'scroll_bar.xml' has the part 'thumb'"},
    {"BarWithoutUpButton", "scroll_bar.xml", "<scroll_bar/>", "name=\"up_button\"", "name=\"up\"",
     "'scroll_bar.xml' has the part 'up_button'"},
    {"BarWithoutButtonHeight", "scroll_bar.xml", "<scroll_bar/>", "name=\"button_height\"",
     "name=\"height\"", "'scroll_bar.xml' has the float channel 'button_height'"},
    {"SliderWithoutValueBar", "slider.xml", "<slider/>", "name=\"value_bar\"", "name=\"bar\"",
     "'slider.xml' has the part 'value_bar'"},
    {"SliderLabelNotText", "slider.xml", "<slider/>",
     "<text_area name=\"value_label\" horizontal_align=\"left\" vertical_align=\"center\"\n"
     "               word_wrap=\"false\" font_size=\"36\">\n"
     "      <values><position>632 -2 0</position><window_size>120 44</window_size></values>\n"
     "    </text_area>",
     "<entity name=\"value_label\"/>", "'value_label' of 'slider.xml' is a text area"},
};

INSTANTIATE_TEST_SUITE_P(Descriptions, BrokenValueWidgetDeathTest,
                         ::testing::ValuesIn(kBrokenParts),
                         [](const ::testing::TestParamInfo<BrokenPart>& info) {
                           // GoogleTest needs these names to be unique and made of letters and
                           // digits, so a new row's name can't hold spaces or dashes.
                           return std::string(info.param.name);
                         });

}  // namespace

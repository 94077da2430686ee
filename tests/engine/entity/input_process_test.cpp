/*
 * Checks how input processes turn mouse, touch and wheel events into messages, state changes and
 * entity movement. A test loads a state from a short XML text, enters it on an entity, feeds
 * scripted events pass by pass and reads the messages the scene collected. Within a pass the order
 * matters: events reach the app first, then the scene offers cursors and updates its entities, and
 * the cursors age last. The parameterised tests take their events and expected results from
 * tables, with one character or message per expected firing. The app is reached through a global,
 * so the fixture installs its own app and puts the earlier one back.
 */
#include "engine/entity/input_process.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/app/pellux_app.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_state.h"
#include "tests/engine/entity/entity_fixtures.h"
#include "tests/engine/support/lua_test_helpers.h"
#include "tests/support/log_tail.h"
#include "tests/support/minimal_app.h"

namespace {

using entity_test::HittableEntity;

// The test scene, run in the order of a real scene's frame for one 2D layer:
// the cursor offers to the root, then the root's update.
class InputScene : public entity_test::TestScene {
 public:
  // Offers come before the update so that a process can react to a cursor in the frame that
  // brought it. The TouchDown case relies on this: its "F" stands in the frame of the press
  // itself. With the update first, each such firing would come one frame late.
  void Frame(float seconds) {
    renderList.clear();
    Layer layer;
    layer.root = root;
    DispatchCursorEvents(layer);
    DispatchHover(layer);
    root->Update(seconds);
  }
};

class InputProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kept for TearDown: the fixture's app is destroyed with the fixture, so it must not stay in
    // use for the next test.
    m_previousApp = g_app;
    UseApp(&app);
    entity_test::RegisterTestProcessTypes();
  }
  void TearDown() override { UseApp(m_previousApp); }

  // A card taking cursors in (min x, min y, max x, max y).
  HittableEntity* AddCard(const char* name, Entity* parent = nullptr,
                          Vector4 rect = {0.0f, 0.0f, 100.0f, 100.0f}) {
    // The rect is set right after the entity is made and before any frame runs, so the first offer
    // already sees it. Cards with rects that do not overlap can be hit one at a time.
    HittableEntity* card = scene.Add<HittableEntity>(name, parent);
    card->rect = rect;
    return card;
  }

  // Appends <state name="name">body</state> to the entity; null when it did
  // not load.
  EntityState* LoadState(Entity* entity, const char* name, const std::string& body) {
    // A text that does not parse is recorded as a failure but does not stop the helper; the check
    // of the root below then returns null instead of loading from nothing.
    XML document;
    std::string xml = std::string("<state name=\"") + name + "\">" + body + "</state>";
    EXPECT_TRUE(document.Parse(xml.c_str())) << xml;
    // Owned here until AddState hands it to the entity, which is why the failing path has to
    // delete it. The pointer returned on success is only for looking at the state; callers must
    // not delete it.
    auto* state = new EntityState(entity);
    if (!document.GetRoot() || !state->LoadFromXML(document.GetRoot())) {
      delete state;
      return nullptr;
    }
    entity->AddState(state);
    return state;
  }

  // The state's first process as an input process, with the entity in that state.
  InputProcess* Enter(Entity* entity, EntityState* state) {
    // Passing a null state on lets tests nest LoadState in Enter and catch both a failed load and
    // a wrong process type with one ASSERT_NE.
    if (!state) return nullptr;
    entity->EnterState(state->GetName().c_str(), true);
    // at() throws for a state without processes, where [] would be undefined. Only the first
    // process is returned; in a state with two inputs the second is seen through its messages
    // alone.
    auto* input = dynamic_cast<InputProcess*>(state->GetProcesses().at(0));
    EXPECT_NE(input, nullptr);
    return input;
  }

  // One pass of the main loop: the window's input (events separated by ";"),
  // the scene's frame, then the ageing of the cursors.
  //   press X Y / release X Y   button 0 of the mouse (press1, release1: button 1)
  //   move X Y                  the mouse moves
  //   wheel X Y N               the wheel turns N notches with the mouse at X Y
  //   touch ID X Y / lift ID X Y  a touch goes down / up
  //   cancel                    the window drops every cursor
  //   leave                     the mouse leaves the window
  void Frame(const std::string& events) {
    // All events of the string reach the app before the scene runs, so "press 10 10; release 10
    // 10" puts both into one pass, while two calls put them into two. An empty string yields no
    // event and simply lets a frame go by.
    std::stringstream list(events);
    std::string event;
    while (std::getline(list, event, ';')) {
      std::istringstream in(event);
      std::string verb;
      if (!(in >> verb)) continue;
      // Cursor 1 is the mouse. Only "touch" and "lift" read an id before the position, so "touch 7
      // 10 10" is cursor 7 at (10, 10), while "press 7 10" is the mouse at (7, 10).
      uint64_t id = 1;
      if (verb == "touch" || verb == "lift") in >> id;
      // The zeros remain for numbers the event does not give: "cancel" and "leave" have none, and
      // "press 10 10" leaves the notches at 0. A mistyped number goes unnoticed, whereas an
      // unknown verb fails the test.
      float x = 0.0f, y = 0.0f, notches = 0.0f;
      in >> x >> y >> notches;
      if (verb == "press")
        app.CursorButtonPressed(1, x, y, 0);
      else if (verb == "press1")
        app.CursorButtonPressed(1, x, y, 1);
      else if (verb == "release")
        app.CursorButtonReleased(1, x, y, 0);
      else if (verb == "release1")
        app.CursorButtonReleased(1, x, y, 1);
      else if (verb == "move")
        app.CursorMoved(1, x, y, false);
      else if (verb == "wheel")
        app.CursorWheelMoved(x, y, notches);
      else if (verb == "touch")
        app.CursorButtonPressed(id, x, y, -1);
      else if (verb == "lift")
        app.CursorButtonReleased(id, x, y, -1);
      else if (verb == "cancel")
        app.CancelCursors();
      else if (verb == "leave")
        app.CursorLeft(1);
      else
        ADD_FAILURE() << "unknown event " << verb;
    }
    // A fixed step makes delays countable in frames: three frames are 0.05 s, the first whole
    // number of frames to pass a delay of 0.04 s, as two are only about 0.033 s.
    scene.Frame(1.0f / 60.0f);
    // Ageing comes last, so that this pass's presses, releases and wheel turns are still visible
    // to both the offers and the update above.
    app.UpdateCursors();
  }

  // The names of the messages posted since the last call.
  std::vector<std::string> Posted() {
    // The list is emptied on each call, so a test that asks after every frame learns which frame
    // posted a message, and one that asks at the end gets them all in the order of posting.
    std::vector<std::string> names;
    for (const entity_test::Message& m : scene.messages) names.push_back(m.name);
    scene.messages.clear();
    return names;
  }

  // Members are destroyed in reverse order, so the scene goes before the app declared ahead of it.
  // Keep the app first.
  MinimalApp app{"input-test"};
  InputScene scene;
  LogTail log;

 private:
  PelluxApp* m_previousApp = nullptr;
};

// The tolerance absorbs the rounding of float positions that were converted between world and
// local space.
void ExpectPosition(const Vector3& p, float x, float y, float z) {
  EXPECT_NEAR(p.x, x, 1e-4f);
  EXPECT_NEAR(p.y, y, 1e-4f);
  EXPECT_NEAR(p.z, z, 1e-4f);
}

// ---- Gestures --------------------------------------------------------------------------------

struct Gesture {
  // Becomes part of the test's name, so it must be unique within the table and hold only letters,
  // digits and underscores.
  const char* name;
  // Pasted into the <input> tag as it stands, so it has to include the type.
  const char* attributes;
  // One string of events per pass. The result string below needs exactly one character for each of
  // them.
  std::vector<const char*> frames;
  // Per frame: "F" when the trigger fired in it, "." when not.
  const char* fires;
};

class GestureTest : public InputProcessTest, public ::testing::WithParamInterface<Gesture> {};

// Builds a single card whose input posts one message to the scene, then writes one character per
// pass. For TapReleasedOver the press and the move give ".", the release at (60, 60) gives "F" and
// the idle frame ".", which makes "..F.".
TEST_P(GestureTest, FiresInTheFramesOfItsGesture) {
  const Gesture& gesture = GetParam();
  HittableEntity* card = AddCard("card");
  InputProcess* input =
      Enter(card, LoadState(card, "idle",
                            std::string("<input ") + gesture.attributes +
                                "><message target=\"SCENE\" name=\"fired\"/></input>"));
  ASSERT_NE(input, nullptr);
  std::string fires;
  for (const char* events : gesture.frames) {
    Frame(events);
    size_t count = Posted().size();
    // A count above one is written as its digits, so a trigger that posts twice in a frame yields
    // "2" and fails the comparison instead of passing as "F".
    fires += count == 0 ? "." : count == 1 ? "F" : std::to_string(count);
  }
  EXPECT_EQ(fires, gesture.fires);
}

// Some timings need counting. A press and release in one pass fire a tap only in the next pass,
// hence ".F". In HoverStartsAgainAfterLeaving the mouse returns in frame 4 and the rest is 0.05 s
// in frame 7, so the time before leaving does not count. In HoverNotWhileHeldButAfterTheRelease
// the frame of the release still counts as held: hovering starts in frame 5 and fires in frame 8.
// For cursor_moved, a shift from 20 to 20.000004 is too small to be a movement, while 20.00003 is
// enough.
const Gesture kGestures[] = {
    {"TapReleasedOver", "type=\"tap\"", {"press 10 10", "move 50 50", "release 60 60", ""}, "..F."},
    {"TapReleasedElsewhere",
     "type=\"tap\"",
     {"press 10 10", "move 150 10", "release 150 10", "move 10 10"},
     "...."},
    {"TapPressedElsewhere", "type=\"tap\"", {"press 150 10", "move 10 10", "release 10 10"}, "..."},
    {"TapPressedAndReleasedInOneFrame", "type=\"tap\"", {"press 10 10; release 10 10", ""}, ".F"},
    {"TapWithAnotherButton", "type=\"tap\"", {"press1 10 10", "release1 10 10"}, ".."},
    {"TapOnlyOnce",
     "type=\"tap\"",
     {"press 10 10", "release 10 10", "press 10 10", "release 10 10"},
     ".F.."},
    {"TapAgainWithoutFireOnce",
     "type=\"tap\" fire_once=\"false\"",
     {"press 10 10", "release 10 10", "press 10 10", "release 10 10"},
     ".F.F"},
    {"TouchDown",
     "type=\"touch_down\" fire_once=\"false\"",
     {"press 10 10", "", "release 10 10", "press 20 20"},
     "F..F"},
    {"TouchDownElsewhere", "type=\"touch_down\"", {"press 150 10", "move 10 10"}, ".."},
    {"TouchUpReleasedElsewhere",
     "type=\"touch_up\"",
     {"press 10 10", "move 150 10", "release 150 10", ""},
     "..F."},
    {"TouchUpWhenTheCursorDisappears", "type=\"touch_up\"", {"press 10 10", "cancel", ""}, ".F."},
    {"TouchUpOfALiftedTouch", "type=\"touch_up\"", {"touch 7 10 10", "lift 7 150 10", ""}, ".F."},
    {"DragWithoutFireOnRelease",
     "type=\"drag\"",
     {"press 10 10", "move 30 40", "release 30 40"},
     "..."},
    {"DragFiringOnRelease",
     "type=\"drag\" fire_on_release=\"true\"",
     {"press 10 10", "move 30 40", "release 150 150", ""},
     "..F."},
    {"CursorMovedWhilePressed",
     // fire_once does not apply to continuing movements.
     "type=\"cursor_moved\" fire_once=\"true\"",
     {"press 10 10", "move 20 20", "", "move 20.000004 20", "move 20.00003 20", "release 25 20",
      "move 30 30"},
     ".F..F.."},
    {"CursorMovedNeedsAPress", "type=\"cursor_moved\"", {"move 10 10", "move 20 20"}, ".."},
    {"ScrollOverTheEntity",
     "type=\"scroll\" fire_once=\"true\"",
     {"wheel 10 10 1", "", "wheel 150 10 1", "wheel 10 10 -2"},
     "F..F"},
    // Frames are 1/60 s; the rest counts from the frame after the mouse came.
    {"HoverAfterItsDelay",
     "type=\"hover\" delay=\"0.04\"",
     {"move 10 10", "", "", "", "", ""},
     "...F.."},
    {"HoverMovingAboutTheEntity",
     "type=\"hover\" delay=\"0.04\"",
     {"move 10 10", "move 20 20", "move 30 30", "move 40 40"},
     "...F"},
    {"HoverElsewhere", "type=\"hover\" delay=\"0.04\"", {"move 150 10", "", "", "", ""}, "....."},
    {"HoverStartsAgainAfterLeaving",
     "type=\"hover\" delay=\"0.04\"",
     {"move 10 10", "", "move 150 10", "move 10 10", "", "", ""},
     "......F"},
    {"HoverOncePerVisit",
     "type=\"hover\" delay=\"0\"",
     {"move 10 10", "", "move 150 10", "move 10 10"},
     "F..F"},
    {"HoverNotWhileHeldButAfterTheRelease",
     "type=\"hover\" delay=\"0.04\"",
     {"press 10 10", "", "", "release 10 10", "", "", "", ""},
     ".......F"},
    {"HoverNotOfATouch", "type=\"hover\" delay=\"0\"", {"touch 7 10 10", "", "lift 7 10 10", ""}, "...."},
    {"HoverNotOutsideTheWindow",
     "type=\"hover\" delay=\"0\"",
     {"move 10 10; leave", "", "move 10 10"},
     "..F"},
    {"HoverEndWhenTheMouseLeaves",
     "type=\"hover_end\" delay=\"0.04\"",
     {"move 10 10", "", "", "", "move 150 10", ""},
     "....F."},
    {"HoverEndNotBeforeTheHoverBegan",
     "type=\"hover_end\" delay=\"0.04\"",
     {"move 10 10", "", "move 150 10", ""},
     "...."},
    {"HoverEndOnAPress",
     "type=\"hover_end\" delay=\"0.04\"",
     {"move 10 10", "", "", "", "press 10 10", "release 10 10"},
     "....F."},
    {"HoverEndWhenTheMouseLeavesTheWindow",
     "type=\"hover_end\" delay=\"0\"",
     {"move 10 10", "leave", ""},
     ".F."},
};

INSTANTIATE_TEST_SUITE_P(Types, GestureTest, ::testing::ValuesIn(kGestures),
                         [](const ::testing::TestParamInfo<Gesture>& info) {
                           // Names each case after its table entry instead of its index, so a
                           // failure shows which gesture broke and cases can be reordered freely.
                           return std::string(info.param.name);
                         });

// ---- Binding
// -------------------------------------------------------------------------------------

TEST_F(InputProcessTest, ABindingFollowsOneCursorUntilItIsReleased) {
  // fire_once is off because this one process has to fire twice, in the same visit to its state,
  // at the end of the test.
  HittableEntity* card = AddCard("card");
  InputProcess* input = Enter(card, LoadState(card, "idle",
                                              "<input type=\"tap\" fire_once=\"false\"><message "
                                              "target=\"SCENE\" name=\"tapped\"/></input>"));
  ASSERT_NE(input, nullptr);

  Frame("touch 7 10 10");
  // The press frame alone binds the process; nothing is posted until the release.
  EXPECT_EQ(input->GetBoundCursor(), 7u);
  // A second cursor pressed on the entity is not the bound one.
  Frame("press 20 20");
  // The first cursor keeps the binding. If a later press could take it over, the release of the
  // mouse below would count as a tap.
  EXPECT_EQ(input->GetBoundCursor(), 7u);
  Frame("release 20 20");
  EXPECT_TRUE(input->IsBound()) << "the mouse's release is not the touch's";
  EXPECT_FALSE(input->HasFired());
  // Lifted elsewhere: the binding ends in that frame, without firing.
  Frame("lift 7 150 10");
  // Letting go does not depend on firing. A binding that outlived its cursor would block every
  // later tap on this card.
  EXPECT_FALSE(input->IsBound());
  EXPECT_TRUE(Posted().empty());

  // A tap that fires lets its cursor go, so the next cursor can tap.
  Frame("press 10 10");
  Frame("release 10 10");
  EXPECT_FALSE(input->IsBound());
  Frame("touch 8 10 10");
  Frame("lift 8 10 10");
  // One message from the mouse and one from touch 8; the lift of touch 7 outside the card added
  // none.
  EXPECT_EQ(Posted(), (std::vector<std::string>{"tapped", "tapped"}));
}

// The touches are lifted in the opposite order to their presses, so a process that reacted to just
// any release would post from the wrong card. The sender of each message tells which card it was.
TEST_F(InputProcessTest, EachEntityFollowsItsOwnCursor) {
  const char* tap = "<input type=\"tap\"><message target=\"SCENE\" name=\"tapped\"/></input>";
  HittableEntity* left = AddCard("left", nullptr, {0.0f, 0.0f, 100.0f, 100.0f});
  HittableEntity* right = AddCard("right", nullptr, {200.0f, 0.0f, 300.0f, 100.0f});
  ASSERT_NE(Enter(left, LoadState(left, "idle", tap)), nullptr);
  ASSERT_NE(Enter(right, LoadState(right, "idle", tap)), nullptr);

  Frame("touch 7 10 10; touch 8 210 10");
  Frame("lift 8 220 20");
  ASSERT_EQ(scene.messages.size(), 1u);
  EXPECT_EQ(scene.messages[0].sender, "right");
  scene.messages.clear();
  Frame("lift 7 20 20");
  ASSERT_EQ(scene.messages.size(), 1u);
  EXPECT_EQ(scene.messages[0].sender, "left");
}

// The card is a child of the table and is offered cursors before it. It binds the mouse and
// consumes that press, so the table stays silent. Being bound to cursor 1, it then refuses touch
// 7, which reaches the table. The release of the mouse still completes the card's tap.
TEST_F(InputProcessTest, ACursorTheProcessDoesNotFollowGoesOnToTheEntitiesBelow) {
  HittableEntity* table = AddCard("table");
  HittableEntity* card = AddCard("card", table);
  ASSERT_NE(Enter(table, LoadState(table, "idle",
                                   "<input type=\"touch_down\"><message target=\"SCENE\" "
                                   "name=\"table_touched\"/></input>")),
            nullptr);
  ASSERT_NE(Enter(card, LoadState(card, "idle",
                                  "<input type=\"tap\"><message target=\"SCENE\" "
                                  "name=\"card_played\"/></input>")),
            nullptr);

  Frame("press 10 10");
  EXPECT_TRUE(Posted().empty()) << "the card took the mouse";
  Frame("touch 7 20 20");
  EXPECT_EQ(Posted(), std::vector<std::string>{"table_touched"});
  Frame("release 10 10");
  EXPECT_EQ(Posted(), std::vector<std::string>{"card_played"});
}

// Offers to a parent and its child, the child's state holding two inputs.
struct Routing {
  const char* name;
  // Whether the child's first input hands a cursor on after taking it; the next flag says the same
  // of its second input.
  bool firstPasses;
  bool secondPasses;
  std::vector<std::string> fired;  // in update order: parent before child
};

class RoutingTest : public InputProcessTest, public ::testing::WithParamInterface<Routing> {};

// Offers run from the child to the parent and, within the child's state, from the first input to
// the second, until one takes the press without passing it on. With only the first passing, the
// second stops it and the panel gets nothing. With only the second passing, the first already
// stops it, so the second never sees the press.
TEST_P(RoutingTest, TheFirstToTakeAPressConsumesItUnlessItPassesThrough) {
  const Routing& routing = GetParam();
  // The same name goes to the process and its message, so the posted names show directly which
  // inputs were bound.
  auto input = [](const char* name, bool passes) {
    return std::string("<input type=\"tap\" name=\"") + name + "\" pass_through=\"" +
           (passes ? "1" : "0") + "\"><message target=\"SCENE\" name=\"" + name + "\"/></input>";
  };
  HittableEntity* panel = AddCard("panel");
  HittableEntity* button = AddCard("button", panel);
  ASSERT_NE(Enter(panel, LoadState(panel, "idle", input("panel", false))), nullptr);
  ASSERT_NE(Enter(button, LoadState(button, "idle",
                                    input("first", routing.firstPasses) +
                                        input("second", routing.secondPasses))),
            nullptr);

  Frame("press 10 10");
  Frame("release 10 10");
  // The order is that of the updates, not of the offers: with both passing, the panel was offered
  // the press last but posts first.
  EXPECT_EQ(Posted(), routing.fired);
}

INSTANTIATE_TEST_SUITE_P(
    PassThrough, RoutingTest,
    ::testing::Values(Routing{"NonePasses", false, false, {"first"}},
                      Routing{"SecondPasses", false, true, {"first"}},
                      Routing{"FirstPasses", true, false, {"first", "second"}},
                      Routing{"BothPass", true, true, {"panel", "first", "second"}}),
    [](const ::testing::TestParamInfo<Routing>& info) { return std::string(info.param.name); });

// A hover over a child of a panel whose state shows a tooltip on hover.
struct HoverRouting {
  const char* name;
  const char* childState;  // the child's state body; empty for none
  // In update order, so the panel's message stands before the child's when both hover.
  std::vector<std::string> fired;
};

class HoverRoutingTest : public InputProcessTest,
                         public ::testing::WithParamInterface<HoverRouting> {};

// Two frames are run although a delay of 0 fires in the first one: the idle second frame would
// show a hover that fires repeatedly, as the expected lists hold each name at most once.
TEST_P(HoverRoutingTest, AHoverGoesWhereAPressWouldGo) {
  const HoverRouting& c = GetParam();
  HittableEntity* panel = AddCard("panel");
  HittableEntity* child = AddCard("child", panel, {0.0f, 0.0f, 50.0f, 50.0f});
  ASSERT_NE(Enter(panel, LoadState(panel, "idle",
                                   "<input type=\"hover\" delay=\"0\"><message target=\"SCENE\" "
                                   "name=\"panel_hovered\"/></input>")),
            nullptr);
  if (*c.childState) {
    ASSERT_NE(Enter(child, LoadState(child, "idle", c.childState)), nullptr);
  }

  Frame("move 10 10");
  Frame("");
  EXPECT_EQ(Posted(), c.fired);
}

INSTANTIATE_TEST_SUITE_P(
    Takers, HoverRoutingTest,
    ::testing::Values(
        HoverRouting{"NothingAbove", "", {"panel_hovered"}},
        HoverRouting{"AButtonAboveCoversIt", "<input type=\"tap\"/>", {}},
        HoverRouting{"APassingButtonDoesNot", "<input type=\"tap\" pass_through=\"true\"/>",
                     {"panel_hovered"}},
        HoverRouting{"AWheelAreaDoesNot", "<input type=\"scroll\"/>", {"panel_hovered"}},
        // A hover process behind a press taker in one state still hovers.
        HoverRouting{"TheChildsOwnHover",
                     "<input type=\"tap\"/><input type=\"hover\" delay=\"0\"><message "
                     "target=\"SCENE\" name=\"child_hovered\"/></input>",
                     {"child_hovered"}},
        HoverRouting{"APassingHoverHandsItOn",
                     "<input type=\"hover\" delay=\"0\" pass_through=\"true\"><message "
                     "target=\"SCENE\" name=\"child_hovered\"/></input>",
                     {"panel_hovered", "child_hovered"}}),
    [](const ::testing::TestParamInfo<HoverRouting>& info) { return std::string(info.param.name); });

// With a delay of 0 the hover begins in the first frame, and hover_end would fire on the next
// departure if the state had not been left in between.
TEST_F(InputProcessTest, AHoverEndsWhenItsStateIsLeftAndEnteredAgain) {
  HittableEntity* card = AddCard("card");
  EntityState* idle = LoadState(card, "idle",
                                "<input type=\"hover_end\" delay=\"0\"><message target=\"SCENE\" "
                                "name=\"ended\"/></input>");
  // A state without processes, there only to be passed through on the way back to idle.
  ASSERT_NE(LoadState(card, "busy", ""), nullptr);
  InputProcess* input = Enter(card, idle);
  ASSERT_NE(input, nullptr);
  Frame("move 10 10");
  EXPECT_TRUE(input->IsHovered());
  // A new start forgets the hover: leaving does not end one that began in
  // the state's earlier visit.
  card->EnterState("busy", true);
  // The mouse is still over the card here and no frame has run since, so IsHovered can only be
  // false because entering the state reset it.
  card->EnterState("idle", true);
  EXPECT_FALSE(input->IsHovered());
  // The card is not offered the mouse again before it departs, so no new hover has begun that
  // could end.
  Frame("move 150 10");
  EXPECT_TRUE(Posted().empty());
}

// ---- Drag ----------------------------------------------------------------------------------

TEST_F(InputProcessTest, ADragMovesItsEntityInWorldSpaceWithoutFiring) {
  // The parent is set off from the origin so that world and local positions differ; a drag that
  // mixed them up would be wrong by (5, 7).
  Entity* table = scene.Add("table");
  table->SetPosition({5.0f, 7.0f, 0.0f});
  HittableEntity* card = AddCard("card", table);
  card->SetPosition({1.0f, 2.0f, 3.0f});
  InputProcess* drag = Enter(card, LoadState(card, "idle",
                                             "<input type=\"drag\"><message target=\"SCENE\" "
                                             "name=\"dropped\"/></input>"));
  ASSERT_NE(drag, nullptr);
  Frame("");  // the matrices of a first frame

  Frame("press 10 10");
  ExpectPosition(card->GetPosition(), 1.0f, 2.0f, 3.0f);
  // The start position is kept in world space: the table's (5, 7) plus the card's (1, 2).
  EXPECT_FLOAT_EQ(drag->GetEntityStartPos().x, 6.0f);
  EXPECT_FLOAT_EQ(drag->GetEntityStartPos().y, 9.0f);
  Frame("move 30 40");
  // World (6, 9) + (20, 30), in the plane z = 0.
  ExpectPosition(card->GetWorldPos(), 26.0f, 39.0f, 0.0f);
  // The same point below the table: 26 - 5 and 39 - 7. The card's own z of 3 is lost with the
  // first movement, not with the press.
  ExpectPosition(card->GetPosition(), 21.0f, 32.0f, 0.0f);
  Frame("move 0 5");
  // The offset is counted from the press, not from the last frame: the mouse is at (0, 5) against
  // (10, 10), so world (6, 9) becomes (-4, 4) and local (-9, -3).
  ExpectPosition(card->GetPosition(), -9.0f, -3.0f, 0.0f);
  // The position of the release is not applied: the card stays where the last movement put it and
  // does not jump to (50, 50).
  Frame("release 50 50");
  Frame("move 80 80");  // released: no longer followed
  ExpectPosition(card->GetPosition(), -9.0f, -3.0f, 0.0f);
  EXPECT_TRUE(Posted().empty());
}

// Everything up to the binding happens in the frame of the press: touch_down fires, its transition
// enters "dragging", and the drag starts by binding the cursor that is still held. No second press
// is needed.
TEST_F(InputProcessTest, ATouchDownHandsItsHeldCursorToADragThatBindsOnStart) {
  HittableEntity* card = AddCard("card");
  ASSERT_NE(LoadState(card, "idle",
                      "<input type=\"touch_down\"><message target=\"SCENE\" name=\"picked\"/>"
                      "<transition>dragging</transition></input>"),
            nullptr);
  EntityState* dragging = LoadState(card, "dragging",
                                    "<input type=\"drag\" bind_on_start=\"true\" "
                                    "fire_on_release=\"true\"><message target=\"SCENE\" "
                                    "name=\"dropped\"/><transition>idle</transition></input>");
  ASSERT_NE(dragging, nullptr);
  // Taken from the list instead of through Enter, which would start the drag here without a cursor
  // to bind.
  auto* drag = static_cast<InputProcess*>(dragging->GetProcesses()[0]);
  card->EnterState("idle", true);

  // The second round shows that entering a state again rearms its triggers. Both inputs keep the
  // default fire_once, so otherwise they would stay silent after the first round.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Frame("press 10 10");
    EXPECT_EQ(Posted(), std::vector<std::string>{"picked"});
    EXPECT_EQ(card->GetCurrentState(), dragging);
    EXPECT_EQ(drag->GetBoundCursor(), 1u);
    EXPECT_TRUE(card->GetRenderOnTop()) << "a drag that binds on start raises its entity";

    Frame("move 30 20");
    // Cursor (30, 20) minus its place at the binding, (10, 10), added to a card that started at
    // the origin.
    ExpectPosition(card->GetPosition(), 20.0f, 10.0f, 0.0f);
    Frame("release 30 20");
    EXPECT_EQ(Posted(), std::vector<std::string>{"dropped"});
    EXPECT_EQ(card->GetCurrentState()->GetName(), "idle");
    EXPECT_FALSE(card->GetRenderOnTop());
    // Back to the origin, so that the second round can expect the same positions.
    card->SetPosition({});
  }
}

// Covers the three outcomes of a start in turn: a held cursor over the entity wins, then one held
// anywhere, and with none the process starts unbound and logs a warning.
TEST_F(InputProcessTest, BindOnStartPrefersACursorOverTheEntity) {
  HittableEntity* card = AddCard("card");
  EntityState* state = LoadState(card, "held", "<input type=\"drag\" bind_on_start=\"true\"/>");
  ASSERT_NE(state, nullptr);
  auto* drag = static_cast<InputProcess*>(state->GetProcesses()[0]);

  // The newest cursor comes first in the list, but the mouse is over the card.
  app.CursorButtonPressed(1, 10.0f, 10.0f, 0);
  app.CursorButtonPressed(7, 150.0f, 10.0f, -1);
  card->EnterState("held", true);
  EXPECT_EQ(drag->GetBoundCursor(), 1u);
  // The drag measures from where the cursor is at the binding, so the chosen cursor also decides
  // the start position: 10 for the mouse and 150 for the touch.
  EXPECT_FLOAT_EQ(drag->GetCursorStartPos().x, 10.0f);

  // Held elsewhere only: the first cursor that is down.
  app.UpdateCursors();
  // The cursors are aged before and after this call, which keeps the press and the release of the
  // mouse in separate passes and leaves touch 7 as the only cursor down.
  app.CursorButtonReleased(1, 10.0f, 10.0f, 0);
  app.UpdateCursors();
  card->RestartState();
  EXPECT_EQ(drag->GetBoundCursor(), 7u);
  EXPECT_FLOAT_EQ(drag->GetCursorStartPos().x, 150.0f);

  app.ClearCursors();
  card->RestartState();
  EXPECT_FALSE(drag->IsBound());
  EXPECT_TRUE(log.Contains(
      "WARNING: No cursor found when starting input process 'card:held.drag' with bind_on_start "
      "enabled."))
      << log.Added();
}

struct UnboundStart {
  const char* attributes;
  // Uses the same letters as the gesture table, but only for whether anything was posted, not how
  // often.
  const char* fires;  // over three frames
};

class UnboundStartTest : public InputProcessTest,
                         public ::testing::WithParamInterface<UnboundStart> {};

// No events are sent at all. A process that waits for the end of its cursor finds none and treats
// the gesture as over in its first update. With fire_once off it does so in each frame, hence
// "FFF". A drag stays silent unless fire_on_release is set.
TEST_P(UnboundStartTest, ABindOnStartProcessWithoutACursorFiresAtOnce) {
  HittableEntity* card = AddCard("card");
  ASSERT_NE(
      Enter(card, LoadState(card, "held",
                            std::string("<input bind_on_start=\"true\" ") + GetParam().attributes +
                                "><message target=\"SCENE\" name=\"fired\"/></input>")),
      nullptr);
  std::string fires;
  for (int frame = 0; frame < 3; ++frame) {
    Frame("");
    fires += Posted().empty() ? "." : "F";
  }
  EXPECT_EQ(fires, GetParam().fires);
}

INSTANTIATE_TEST_SUITE_P(Types, UnboundStartTest,
                         ::testing::Values(UnboundStart{"type=\"tap\"", "F.."},
                                           UnboundStart{"type=\"touch_up\" fire_once=\"0\"", "FFF"},
                                           UnboundStart{"type=\"drag\"", "..."},
                                           UnboundStart{"type=\"drag\" fire_on_release=\"1\"",
                                                        "F.."}));

TEST_F(InputProcessTest, ADragLowersItsEntityWhenItsStateEnds) {
  struct Case {
    const char* input;
    // What starting the state alone does to the flag, checked before the test sets the flag by
    // hand.
    bool raisedOnStart;
    bool onTopAfterStop;  // the entity was on top before
  };
  const Case cases[] = {
      {"<input type=\"drag\" bind_on_start=\"true\"/>", true, false},
      {"<input type=\"drag\"/>", false, false},  // also when it did not raise it
      {"<input type=\"drag\" bind_on_start=\"true\" render_on_top=\"false\"/>", false, true},
      {"<input type=\"tap\" bind_on_start=\"true\"/>", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    HittableEntity* card = AddCard("card");
    ASSERT_NE(LoadState(card, "active", c.input), nullptr);
    entity_test::AddState(card, "rest");
    card->EnterState("rest", true);
    card->EnterState("active", true);
    EXPECT_EQ(card->GetRenderOnTop(), c.raisedOnStart);
    // Raised by hand so that the check after leaving says something in every case: a false can
    // then only come from the state's end, and a true means the input left the flag alone.
    card->SetRenderOnTop(true);
    card->EnterState("rest", true);
    EXPECT_EQ(card->GetRenderOnTop(), c.onTopAfterStop);
    // Removes this case's card, so that each case begins with a new one whose flag has not been
    // touched.
    scene.root->DeleteChildren();
  }
}

// ---- Scroll and the script class --------------------------------------------------------------

TEST_F(InputProcessTest, AScrollHandsItsWheelValueToTheScriptOfItsFrame) {
  scene.CreateLua();
  Entity::RegisterScriptClasses(scene.luaState);
  ASSERT_EQ(
      lua_test::RunChunk(scene.luaState,
                         "seen = ''\n"
                         "function OnScroll(entity, process)\n"
                         "  local last, start, entityStart, wheel = process:GetCursorState()\n"
                         "  seen = seen .. wheel .. ' '\n"
                         "end\n"),
      "");
  HittableEntity* card = AddCard("card");
  InputProcess* scroll = Enter(
      card, LoadState(card, "idle", "<input type=\"scroll\"><script>OnScroll</script></input>"));
  ASSERT_NE(scroll, nullptr);

  Frame("wheel 10 10 2");
  EXPECT_FLOAT_EQ(scroll->GetWheelValue(), 2.0f);
  Frame("");
  // The value lasts for one frame. It has to fall back to 0 or a later reader would take an old
  // turn for a new one.
  EXPECT_EQ(scroll->GetWheelValue(), 0.0f);
  Frame("wheel 10 10 -1.5");
  Frame("wheel 150 10 3");
  EXPECT_EQ(scroll->GetWheelValue(), 0.0f);
  EXPECT_EQ(lua_test::Eval(scene.luaState, "seen"), "2 -1.5 ");

  // A wheel cursor that did not turn is neither taken nor fired on.
  AppCursor still{1, 10.0f, 10.0f, 10.0f, 10.0f, 0.0f, 0u};
  EXPECT_FALSE(scroll->HandleInput(still));
  Frame("");
  EXPECT_EQ(lua_test::Eval(scene.luaState, "seen"), "2 -1.5 ");
}

// Within the frame the scroll is offered the wheel first; then the update checks the flag, which
// is listed before it, and leaves the state. The accepted offer is therefore still pending when
// the state ends, and the next start has to drop it.
TEST_F(InputProcessTest, AWheelOfferLeftUncheckedDoesNotFireWhenTheStateReturns) {
  HittableEntity* card = AddCard("card");
  // The flag trigger switches the state before the scroll is checked.
  EntityState* idle = LoadState(card, "idle",
                                "<flag><transition>away</transition></flag>"
                                "<input type=\"scroll\"><message target=\"SCENE\" "
                                "name=\"scrolled\"/></input>");
  ASSERT_NE(idle, nullptr);
  entity_test::AddState(card, "away");
  auto* leave = static_cast<entity_test::FlagTrigger*>(idle->GetProcesses()[0]);
  card->EnterState("idle", true);

  leave->condition = true;
  Frame("wheel 10 10 1");
  EXPECT_EQ(card->GetCurrentState()->GetName(), "away");
  // Must be cleared before the state is entered again, or the flag would switch to "away" once
  // more and the scroll would never be checked.
  leave->condition = false;
  card->EnterState("idle", true);
  Frame("");
  EXPECT_TRUE(Posted().empty()) << "the wheel did not move in this frame";
  // Shows that only the old offer was dropped and the process still reacts to a new turn.
  Frame("wheel 10 10 1");
  EXPECT_EQ(Posted(), std::vector<std::string>{"scrolled"});
}

// A scroll's message without argument text carries the frame's notches, so
// a screen's handler knows which way the wheel turned; one with its own text
// keeps it, and the other input types add nothing.
TEST_F(InputProcessTest, AScrollMessageWithoutTextCarriesTheNotches) {
  // The cards lie side by side without overlapping, so the x of an event picks exactly one of
  // them.
  HittableEntity* wheel = AddCard("wheel");
  HittableEntity* fixed = AddCard("fixed", nullptr, {200.0f, 0.0f, 300.0f, 100.0f});
  HittableEntity* tap = AddCard("tap", nullptr, {400.0f, 0.0f, 500.0f, 100.0f});
  ASSERT_NE(Enter(wheel, LoadState(wheel, "idle",
                                   "<input type=\"scroll\"><message target=\"SCENE\" "
                                   "name=\"turned\"/></input>")),
            nullptr);
  ASSERT_NE(Enter(fixed, LoadState(fixed, "idle",
                                   "<input type=\"scroll\"><message target=\"SCENE\" "
                                   "name=\"turned\">up</message></input>")),
            nullptr);
  ASSERT_NE(Enter(tap, LoadState(tap, "idle",
                                 "<input type=\"tap\"><message target=\"SCENE\" "
                                 "name=\"tapped\"/></input>")),
            nullptr);
  auto arguments = [&] {
    std::vector<std::string> out;
    // Name and argument text are joined by a space that is there even when the text is empty,
    // which is why the tap is expected as "tapped " with a trailing space.
    for (const entity_test::Message& m : scene.messages) out.push_back(m.name + " " + m.arguments);
    scene.messages.clear();
    return out;
  };
  Frame("wheel 10 10 -1");
  EXPECT_EQ(arguments(), std::vector<std::string>{"turned -1"});
  Frame("wheel 10 10 2.5");
  EXPECT_EQ(arguments(), std::vector<std::string>{"turned 2.5"});
  Frame("wheel 210 10 3");
  EXPECT_EQ(arguments(), std::vector<std::string>{"turned up"});
  Frame("press 410 10");
  Frame("release 410 10");
  EXPECT_EQ(arguments(), std::vector<std::string>{"tapped "});
}

// The card takes the wheel and also hands it on, so both fire in the same frame. The table's
// message comes first because a parent is updated before its child.
TEST_F(InputProcessTest, AScrollPassingThroughLeavesTheWheelToTheEntitiesBelow) {
  HittableEntity* table = AddCard("table");
  HittableEntity* card = AddCard("card", table);
  const char* scroll = "<input type=\"scroll\"><message target=\"SCENE\" name=\"table\"/></input>";
  ASSERT_NE(Enter(table, LoadState(table, "idle", scroll)), nullptr);
  InputProcess* input =
      Enter(card, LoadState(card, "idle",
                            "<input type=\"scroll\" pass_through=\"true\"><message "
                            "target=\"SCENE\" name=\"card\"/></input>"));
  ASSERT_NE(input, nullptr);
  Frame("wheel 10 10 1");
  EXPECT_EQ(Posted(), (std::vector<std::string>{"table", "card"}));
}

TEST_F(InputProcessTest, GetCursorStateReturnsThePositionsOfTheBinding) {
  scene.CreateLua();
  lua_State* L = scene.luaState;
  Entity::RegisterScriptClasses(L);
  Entity* table = scene.Add("table");
  table->SetPosition({5.0f, 7.0f, 0.0f});
  HittableEntity* card = AddCard("card", table);
  InputProcess* input =
      Enter(card, LoadState(card, "idle", "<input type=\"cursor_moved\" name=\"follow\"/>"));
  ASSERT_NE(input, nullptr);
  // Pushes the process through its scripting base class, so the script gets the object itself as
  // "p" and can call its methods outside of any trigger.
  static_cast<LuaWrappable*>(input)->Push(L);
  lua_setglobal(L, "p");

  Frame("");
  Frame("press 10 10");
  Frame("move 25 30");
  // Four results: the cursor's latest position, its position at the binding, the entity's world
  // position at the binding and the wheel. After the press at (10, 10) and the move to (25, 30)
  // the first two differ, so swapping them would show.
  ASSERT_EQ(lua_test::RunChunk(L, "last, start, entityStart, wheel = p:GetCursorState()"), "");
  EXPECT_EQ(lua_test::Eval(L, "#last .. ' ' .. last.x .. ' ' .. last.y"), "2 25 30");
  EXPECT_EQ(lua_test::Eval(L, "#start .. ' ' .. start.x .. ' ' .. start.y"), "2 10 10");
  EXPECT_EQ(lua_test::Eval(L, "entityStart.x .. ' ' .. entityStart.y"), "5 7");
  EXPECT_EQ(lua_test::Eval(L, "wheel"), "0");
  EXPECT_EQ(lua_test::Eval(L, "p:GetName() .. ' ' .. p:GetClassName()"), "follow input")
      << "the methods of every process are inherited";
  // Called with a dot instead of a colon, so that nil arrives as self. The method has to answer
  // with a script error and not use a null pointer.
  EXPECT_NE(lua_test::RunChunk(L, "p.GetCursorState(nil)").find("self is NULL"), std::string::npos);
}

// ---- Loading -------------------------------------------------------------------------------

struct Description {
  const char* xml;
  // The expected name; without a name attribute the process is named after its type.
  const char* name;
  uint32_t type;
  // The rows below fill these five flags by position, so their order here must not change.
  bool fireOnce, fireOnRelease, bindOnStart, passThrough, renderOnTop;
};

// Fixes the defaults: fire_once and render_on_top are on, the rest off. Only "true" and "1" are
// tried as switching a flag on; "yes" leaves pass_through off. The continuing types keep fire_once
// off even when the text asks for it. An attribute prefixed with pc: applies here and one with
// not_pc: is skipped, so render_on_top stays on in that row.
TEST_F(InputProcessTest, DescriptionsSetTheTypeAndFlags) {
  const Description cases[] = {
      {"<input type=\"tap\"/>", "tap", InputProcess::Type_Tap, true, false, false, false, true},
      {"<input name=\"play\" type=\"drag\" fire_on_release=\"1\" bind_on_start=\"true\" "
       "pass_through=\"true\" render_on_top=\"0\"/>",
       "play", InputProcess::Type_Drag, true, true, true, true, false},
      {"<input type=\"touch_up\" fire_once=\"false\" pass_through=\"yes\"/>", "touch_up",
       InputProcess::Type_TouchUp, false, false, false, false, true},
      {"<input type=\"cursor_moved\" fire_once=\"true\"/>", "cursor_moved",
       InputProcess::Type_CursorMoved, false, false, false, false, true},
      {"<input type=\"scroll\"/>", "scroll", InputProcess::Type_Scroll, false, false, false, false,
       true},
      {"<input type=\"touch_down\" pc:pass_through=\"true\" not_pc:render_on_top=\"false\"/>",
       "touch_down", InputProcess::Type_TouchDown, true, false, false, true, true},
      // Every hover fires, whatever fire_once says.
      {"<input type=\"hover\" fire_once=\"true\"/>", "hover", InputProcess::Type_Hover, false,
       false, false, false, true},
      {"<input type=\"hover_end\"/>", "hover_end", InputProcess::Type_HoverEnd, false, false,
       false, false, true},
  };
  HittableEntity* card = AddCard("card");
  for (const Description& c : cases) {
    SCOPED_TRACE(c.xml);
    // Each round adds another state called "idle" to the same card. That is harmless because none
    // is entered and the test uses the returned pointer, not the name.
    EntityState* state = LoadState(card, "idle", c.xml);
    ASSERT_NE(state, nullptr);
    auto* input = dynamic_cast<InputProcess*>(state->GetProcesses()[0]);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->GetName(), c.name);
    EXPECT_EQ(input->GetType(), c.type);
    EXPECT_EQ(input->GetFireOnce(), c.fireOnce);
    EXPECT_EQ(input->GetFireOnRelease(), c.fireOnRelease);
    EXPECT_EQ(input->GetBindOnStart(), c.bindOnStart);
    EXPECT_EQ(input->GetPassThrough(), c.passThrough);
    EXPECT_EQ(input->GetRenderOnTop(), c.renderOnTop);
    EXPECT_STREQ(input->GetLuaClassName(), "pellux.state_processes.input");
    EXPECT_STREQ(input->GetSuperTypeName(), "trigger");
  }
}

// Type names are matched with their case, so "Tap" is refused. A delay must be a number and not
// negative. An attribute skipped for this platform counts as absent, which gives the same error as
// no type at all.
TEST_F(InputProcessTest, BrokenDescriptionsFailWithTheirError) {
  struct Case {
    const char* xml;
    // Only the beginning of the logged line, up to the bracket; what follows is not compared.
    const char* error;
  };
  const Case cases[] = {
      {"<input fire_once=\"false\"/>", "ERROR: No 'type' attribute in state card:idle. ["},
      {"<input type=\"click\"/>", "ERROR: Invalid type 'click' in state 'card:idle'. ["},
      {"<input type=\"Tap\"/>", "ERROR: Invalid type 'Tap' in state 'card:idle'. ["},
      {"<input type=\"hover\" delay=\"soon\"/>",
       "ERROR: Invalid delay 'soon' in state 'card:idle'. ["},
      {"<input type=\"hover\" delay=\"-1\"/>", "ERROR: Invalid delay '-1' in state 'card:idle'. ["},
      {"<input not_pc:type=\"tap\"/>", "ERROR: No 'type' attribute in state card:idle. ["},
      // The trigger's own part is loaded after the type and flags.
      {"<input type=\"tap\"><message name=\"fired\"/></input>",
       "ERROR: Missing 'target' attribute for <message> action in state 'card:idle'. ["},
  };
  HittableEntity* card = AddCard("card");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    // Made anew for each case, since two cases expect the same error about the missing type and
    // the earlier one should not satisfy the later.
    LogTail tail;
    EXPECT_EQ(LoadState(card, "idle", c.xml), nullptr);
    EXPECT_TRUE(tail.Contains(c.error)) << tail.Added();
  }
  // A description that fails must leave nothing behind on the entity, not even a state that was
  // loaded in part.
  EXPECT_TRUE(card->GetStates().empty());
}

}  // namespace

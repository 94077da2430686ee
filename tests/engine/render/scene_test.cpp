// The scene's frame: load gating, start, layer order, modal input blocking,
// cursor dispatch and queries, the render pass, the render stacks and the
// keyboard operations the application forwards.
#include "engine/render/scene.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/render/gl_functions.h"
#include "tests/engine/render/scene_fixture.h"
#include "tests/support/minimal_app.h"

namespace scene_test {
namespace {

using LoadState = SceneServices::LoadState;

// Describes the app's default framebuffer as a 64 by 64 target so that ReadPixel can sample it.
// Only the framebuffer and the size are filled in. The size must agree with the test window, since
// the viewport checks further down expect (0, 0, 64, 64).
RenderTarget WindowTarget() {
  RenderTarget window;
  window.framebuffer = TestApp().GetDefaultFramebuffer();
  window.width = 64;
  window.height = 64;
  return window;
}

// Holds the four values of GL_VIEWPORT in GL's order. GL counts y from the bottom row, while the
// scene's rectangles count from the top, so the expected y values below are flipped.
struct GLViewport {
  GLint x, y, w, h;
  bool operator==(const GLViewport&) const = default;
};
// GoogleTest finds this by argument-dependent lookup and uses it to print a failed comparison as
// numbers instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const GLViewport& v) {
  return out << "(" << v.x << ", " << v.y << ", " << v.w << ", " << v.h << ")";
}
GLViewport CurrentViewport() {
  GLint v[4] = {};
  glGetIntegerv(GL_VIEWPORT, v);
  return {v[0], v[1], v[2], v[3]};
}
// The query can only write signed integers, so the id is cast back to GLuint to compare with
// framebuffer ids without a signedness mismatch.
GLuint BoundFramebuffer() {
  GLint framebuffer = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  return static_cast<GLuint>(framebuffer);
}

// The entries that contain `part`.
Journal Matching(const Journal& journal, const std::string& part) {
  // Order and duplicates are kept, because callers compare both. They pass parts with a leading
  // dot, such as ".input", to match the event that follows an entity's name.
  Journal matching;
  for (const std::string& entry : journal) {
    if (entry.find(part) != std::string::npos) matching.push_back(entry);
  }
  return matching;
}

// ---- Load gating, start and layer order -------------------------------------------

class SceneLoadGateTest : public SceneTest, public ::testing::WithParamInterface<LoadState> {};

TEST_P(SceneLoadGateTest, ASceneThatIsNotLoadedDoesNothing) {
  ProbeScene scene(&m_journal);
  // The layer and the queued message give the scene something to do: a start, update, render or
  // message delivery would show up in the journal or in the queue count.
  scene.AddProbeLayer("main");
  scene.EnqueueMessage("SCENE", "waiting", "", "tester");
  scene.SetState(GetParam());

  // The window is painted red beforehand. A loaded scene clears to black, so a pixel that is still
  // red proves the update returned before touching the framebuffer.
  RenderTarget window = WindowTarget();
  glBindFramebuffer(GL_FRAMEBUFFER, window.framebuffer);
  glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  scene.Update(0.5f);

  EXPECT_TRUE(Take().empty());
  EXPECT_FALSE(scene.IsStarted());
  EXPECT_EQ(scene.GetQueuedMessageCount(), 1u);
  // Not even the frame was cleared.
  EXPECT_EQ(ReadPixel(window, 5, 5), (Pixel{255, 0, 0, 255}));
}

INSTANTIATE_TEST_SUITE_P(States, SceneLoadGateTest,
                         ::testing::Values(SceneServices::LoadState_Idle,
                                           SceneServices::LoadState_Loading,
                                           SceneServices::LoadState_Failed));

TEST_F(SceneTest, TheFrameIsClearedToOpaqueBlack) {
  ProbeScene scene(&m_journal);
  scene.SetLoaded();
  RenderTarget window = WindowTarget();
  glBindFramebuffer(GL_FRAMEBUFFER, window.framebuffer);
  // White with zero alpha differs from the expected result in all four channels, so a clear that
  // left the alpha channel alone would fail as well.
  glClearColor(1.0f, 1.0f, 1.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  scene.Update(0.1f);
  EXPECT_EQ(ReadPixel(window, 5, 5), (Pixel{0, 0, 0, 255}));
}

TEST_F(SceneTest, StartsOnTheFirstFrameAndUpdatesAndDrawsLayerByLayer) {
  ProbeScene scene(&m_journal);
  // The counter starts as nil, which the script treats as 0. One call gives 1 and a second would
  // give 2, so the check after two frames shows that OnInit ran exactly once.
  ASSERT_TRUE(scene.UseScript("function OnInit() inits = (inits or 0) + 1 end", "", "OnInit"));
  ProbeEntity* back = scene.AddProbeLayer("back");
  scene.AddProbe(back, "x");
  // Flags of 0 leave this layer disabled. Its root is expected in the start sequence but in none
  // of the updates or renders.
  scene.AddProbeLayer("hidden", Scene::LayerType_2D, 0);
  ProbeEntity* front = scene.AddProbeLayer("front", Scene::LayerType_3D);
  scene.AddProbe(front, "y");
  scene.SetLoaded();

  // A layer is updated and drawn before the next one is updated, so "back.render" comes ahead of
  // "front.update". The "end" entry closes a run of entities of one class and is logged by the
  // last entity of that run.
  scene.Update(0.25f);
  // The start reaches every root, enabled or not; the roots then see no time
  // pass in the first frame.
  const Journal first = {
      "scene.start", "back.start",   "x.start",       "hidden.start",
      "front.start", "y.start",      "back.update 0", "x.update 0",
      "back.render", "x.render",     "x.end",         "front.update 0",
      "y.update 0",  "front.render", "y.render",      "y.end",
  };
  EXPECT_EQ(Take(), first);
  EXPECT_EQ(scene.GetDeltaTime(), 0.25f);
  EXPECT_TRUE(scene.IsStarted());

  // Later frames pass the scaled time on; the stored frame time stays real.
  scene.SetTime(2.0f);
  // With a time scale of 2 the roots receive 0.25 * 2 = 0.5, while GetDeltaTime still reports
  // 0.25. Take emptied the journal after the first frame, so only this frame's entries are
  // compared.
  scene.Update(0.25f);
  const Journal second = {"back.update 0.5",  "x.update 0.5", "back.render",  "x.render", "x.end",
                          "front.update 0.5", "y.update 0.5", "front.render", "y.render", "y.end"};
  EXPECT_EQ(Take(), second);
  EXPECT_EQ(scene.GetDeltaTime(), 0.25f);

  lua_State* L = scene.GetLuaState();
  // Reading the global pushes its value on the Lua stack; the pop afterwards leaves the stack as
  // it was found.
  lua_getglobal(L, "inits");
  EXPECT_EQ(lua_tointeger(L, -1), 1);
  lua_pop(L, 1);
}

TEST_F(SceneTest, ALayerAddedDuringTheFrameIsUpdatedInThatFrame) {
  ProbeScene scene(&m_journal);
  ProbeEntity* first = scene.AddProbeLayer("first");
  // The layer is added while the scene is walking its layers, so that walk has to notice the
  // growth and survive it. The count check makes the addition happen once, however often this
  // callback runs.
  first->onUpdate = [&](float) {
    if (scene.GetLayerCount() == 1) scene.AddProbeLayer("second");
  };
  scene.SetLoaded();
  scene.Update(0.1f);
  EXPECT_EQ(Matching(Take(), ".update"), (Journal{"first.update 0", "second.update 0"}));
}

// ---- The render pass ---------------------------------------------------------------

TEST(RenderEntityListTest, BatchesRunsOfOneClassAndDrawsOnTopEntitiesLast) {
  // Entities are passed to RenderEntityList directly, without a scene update, so the order of the
  // list is under the test's control. The last argument of AddProbe is the class by which runs are
  // formed.
  Journal journal;
  ProbeScene scene(&journal);
  ProbeEntity* root = scene.AddProbeLayer("root");
  ProbeEntity* top = scene.AddProbe(root, "top", "A");
  top->SetRenderOnTop(true);
  ProbeEntity* a1 = scene.AddProbe(root, "a1", "A");
  ProbeEntity* a2 = scene.AddProbe(root, "a2", "A");
  ProbeEntity* b = scene.AddProbe(root, "b", "B");
  ProbeEntity* a3 = scene.AddProbe(root, "a3", "A");
  // Below an entity drawn on top, children are drawn on top as well.
  ProbeEntity* under = scene.AddProbe(top, "under", "C");

  // The first pass skips "top" and "under", which leaves a1, a2, b, a3: a1 and a2 share one end,
  // and b splits a3 from them. The deferred entities follow in list order. A run may cross from
  // one pass into the other: a3 and top are both of class A, so there is no "a3.end" before
  // "top.render".
  RenderEntityList({top, a1, a2, under, b, a3});
  const Journal expected = {"a1.render", "a2.render",  "a2.end",  "b.render",     "b.end",
                            "a3.render", "top.render", "top.end", "under.render", "under.end"};
  EXPECT_EQ(journal, expected);

  journal.clear();
  // With no entities there is no last entity to end a run on, so not even an "end" may be logged.
  RenderEntityList({});
  EXPECT_TRUE(journal.empty());
}

// ---- Modal layers and cursors ----------------------------------------------------------

struct ModalCase {
  const char* label;
  // One entry for each layer, from the bottom up; entry i becomes the layer named "l" plus i.
  std::vector<uint32_t> flags;
  Journal receivers;  // the layers whose roots are offered the cursor
};

class SceneModalTest : public SceneTest, public ::testing::WithParamInterface<ModalCase> {};

TEST_P(SceneModalTest, OnlyTheUnblockedLayersSeeCursors) {
  const ModalCase& c = GetParam();
  ProbeScene scene(&m_journal);
  Journal seeing;  // the layers whose updates find the cursor
  for (size_t i = 0; i < c.flags.size(); ++i) {
    // The name is local to this iteration, so the callback below captures it by value. The scene
    // and the list outlive the loop and are captured by reference.
    std::string name = "l" + std::to_string(i);
    ProbeEntity* root = scene.AddProbeLayer(name.c_str(), Scene::LayerType_2D, c.flags[i]);
    root->onUpdate = [&scene, &seeing, name](float) {
      // The three queries have to agree during a layer's own update: a blocked layer sees an empty
      // cursor list, finds no cursor by id and is told that input is blocked.
      bool listed = !scene.GetCursors().empty();
      EXPECT_EQ(scene.FindCursor(1) != nullptr, listed);
      EXPECT_EQ(scene.IsInputBlocked(), !listed);
      if (listed) seeing.push_back(name);
    };
  }
  scene.SetLoaded();
  TestApp().CursorButtonPressed(1, 10.0f, 10.0f, 0);
  scene.Update(0.1f);

  // Offered from the top down, updated from the bottom up.
  Journal offered;
  for (const std::string& entry : Matching(Take(), ".cursor")) {
    // An entry such as "l2.cursor 1" is cut at its first dot to "l2". Inserting at the front
    // reverses the top-down order of the offers, so the result can be compared with the bottom-up
    // list of receivers.
    offered.insert(offered.begin(), entry.substr(0, entry.find('.')));
  }
  EXPECT_EQ(offered, c.receivers);
  EXPECT_EQ(seeing, c.receivers);
}

// The enabled and modal bits are independent. M without E describes a layer that is modal but
// disabled, which neither receives cursors nor blocks others.
constexpr uint32_t E = Scene::LayerFlag_Enabled;
constexpr uint32_t M = Scene::LayerFlag_Modal;

// The highest enabled modal layer becomes the sole receiver, unless it is the bottom layer, where
// the flag has no effect. For {E, E | M, M} the top layer is disabled and ignored, so l1 is the
// modal one and l0 is blocked. The labels become test names, so they must be unique and made of
// characters that are valid there.
INSTANTIATE_TEST_SUITE_P(
    Layers, SceneModalTest,
    ::testing::Values(ModalCase{"NoModal", {E, E, E}, {"l0", "l1", "l2"}},
                      ModalCase{"HighestModalWins", {E, E | M, E, E | M}, {"l3"}},
                      ModalCase{"ModalBlocksLayersAboveIt", {E, E | M, E, E}, {"l1"}},
                      ModalCase{"ModalAtTheBottomBlocksNothing", {E | M, E, E}, {"l0", "l1", "l2"}},
                      ModalCase{"DisabledModalBlocksNothing", {E, E, M, E}, {"l0", "l1", "l3"}},
                      // A disabled layer above does not take the modal role from a lower one.
                      ModalCase{"DisabledHigherModalIsIgnored", {E, E | M, M}, {"l1"}}),
    [](const ::testing::TestParamInfo<ModalCase>& info) { return info.param.label; });

// A press or a wheel turn stops at the topmost layer whose tree takes it; a
// release reaches every layer, so the process that took the press sees it.
TEST_F(SceneTest, APressStopsAtTheTopmostTaker) {
  ProbeScene scene(&m_journal);
  ProbeEntity* board = scene.AddProbeLayer("board");
  // The board has no rectangle set and is hit at both points used below, so it stands for whatever
  // lies beneath the popup. It only gets what the popup's tree does not take.
  board->TakeCursors();
  board->consumeCursors = true;
  ProbeEntity* popup = scene.AddProbeLayer("popup");
  ProbeEntity* button = scene.AddProbe(popup, "button");
  button->rect = {0.0f, 0.0f, 50.0f, 50.0f};
  button->TakeCursors();
  button->consumeCursors = true;
  scene.SetLoaded();
  // Take empties the journal, so each call returns just the inputs since the previous one.
  auto inputs = [&] { return Matching(Take(), ".input"); };
  struct Step {
    const char* label;
    std::function<void()> act;
    Journal inputs;
  };
  // The steps build on each other and must stay in this order: button states carry over, so a
  // release only means something after the press before it.
  const Step steps[] = {
      {"press on the popup's button",
       [] { TestApp().CursorButtonPressed(1, 10.0f, 10.0f, 0); },
       {"button.input 1"}},
      {"its release", [] { TestApp().CursorButtonReleased(1, 10.0f, 10.0f, 0); },
       {"button.input 1", "board.input 1"}},
      {"press beside the button", [] { TestApp().CursorButtonPressed(1, 80.0f, 80.0f, 0); },
       {"board.input 1"}},
      {"release beside it", [] { TestApp().CursorButtonReleased(1, 80.0f, 80.0f, 0); },
       {"board.input 1"}},
      {"wheel over the button", [] { TestApp().CursorWheelMoved(10.0f, 10.0f, 1.0f); },
       {"button.input 1"}},
  };
  for (const Step& step : steps) {
    // This turns the current button states into the previous ones. Without it, the last step's
    // press or release would still count as a change and be offered again.
    TestApp().UpdateCursors();
    step.act();
    scene.Update(0.1f);
    EXPECT_EQ(inputs(), step.inputs) << step.label;
  }

  // A button that lets presses pass (pass_through) hands them on downward.
  button->consumeCursors = false;
  TestApp().UpdateCursors();
  // The button was up after the earlier steps, so this counts as a fresh press. It is taken by the
  // popup's button first and then, since that no longer consumes it, by the board.
  TestApp().CursorButtonPressed(1, 10.0f, 10.0f, 0);
  scene.Update(0.1f);
  EXPECT_EQ(inputs(), (Journal{"button.input 1", "board.input 1"}));
}

// The mouse resting with no button down is offered every frame, from the
// top down as a press is, and only to what a press there would reach.
struct HoverCase {
  const char* label;
  uint32_t popupFlags;
  // Decides whether the button consumes what it is offered. The button reacts to the hover either
  // way; only what lies below it is affected.
  bool popupButtonTakes;
  Vector2 at;
  // The entries expected from a single frame, topmost first. The test repeats them for its second
  // frame.
  Journal hovered;
};

class SceneHoverTest : public SceneTest, public ::testing::WithParamInterface<HoverCase> {};

TEST_P(SceneHoverTest, TheHoverReachesWhatAPressWouldReach) {
  const HoverCase& c = GetParam();
  ProbeScene scene(&m_journal);
  ProbeEntity* board = scene.AddProbeLayer("board");
  board->TakeCursors();
  board->consumeCursors = true;
  ProbeEntity* popup = scene.AddProbeLayer("popup", Scene::LayerType_2D, c.popupFlags);
  ProbeEntity* button = scene.AddProbe(popup, "button");
  button->rect = {0.0f, 0.0f, 20.0f, 20.0f};
  button->TakeCursors();
  button->consumeCursors = c.popupButtonTakes;
  scene.SetLoaded();

  // The cursor moves with no button down, which is enough to hover in this frame. Calling
  // UpdateCursors only after the update lets the second frame run with no new mouse event at all.
  TestApp().CursorMoved(1, c.at.x, c.at.y, false);
  scene.Update(0.1f);
  TestApp().UpdateCursors();
  // Still, the mouse is no longer in the cursor list; it hovers all the same.
  scene.Update(0.1f);
  Journal expected = c.hovered;
  expected.insert(expected.end(), c.hovered.begin(), c.hovered.end());
  EXPECT_EQ(Matching(Take(), ".hovered"), expected);

  // Held down or out of the window, it hovers nothing.
  TestApp().CursorButtonPressed(1, c.at.x, c.at.y, 0);
  scene.Update(0.1f);
  TestApp().UpdateCursors();
  // The final check covers the frame of the release too. The button is up by then but was down at
  // the end of the previous frame, and that is still enough to withhold the hover.
  TestApp().CursorButtonReleased(1, c.at.x, c.at.y, 0);
  scene.Update(0.1f);
  TestApp().UpdateCursors();
  TestApp().CursorLeft(1);
  scene.Update(0.1f);
  EXPECT_EQ(Matching(Take(), ".hovered"), Journal{});
}

// The button covers 0 to 20, so (10, 10) lies on it and (40, 40) beside it. In the modal case the
// point misses the button and the board is blocked, so nothing hovers. With flags of 0 the popup
// is passed over, and the board hovers even at a point on the button.
INSTANTIATE_TEST_SUITE_P(
    Layers, SceneHoverTest,
    ::testing::Values(
        HoverCase{"OverThePopupsButton", Scene::LayerFlag_Enabled, true, {10.0f, 10.0f},
                  {"button.hovered"}},
        HoverCase{"BesideIt", Scene::LayerFlag_Enabled, true, {40.0f, 40.0f}, {"board.hovered"}},
        HoverCase{"ThroughAButtonThatLetsPressesPass", Scene::LayerFlag_Enabled, false,
                  {10.0f, 10.0f}, {"button.hovered", "board.hovered"}},
        HoverCase{"NotUnderAModalLayer", Scene::LayerFlag_Enabled | Scene::LayerFlag_Modal, true,
                  {40.0f, 40.0f}, {}},
        HoverCase{"NotToADisabledLayer", 0u, true, {10.0f, 10.0f}, {"board.hovered"}}),
    [](const ::testing::TestParamInfo<HoverCase>& info) { return info.param.label; });

// Offers are counted by the ".cursor" entries, which a root logs when it is asked, whether or not
// it goes on to take the input. Neither root calls TakeCursors here.
TEST_F(SceneTest, RootsAreOfferedCursorsOncePerButtonChangeOrOnceForTheWheel) {
  ProbeScene scene(&m_journal);
  scene.AddProbeLayer("flat");
  scene.AddProbeLayer("deep", Scene::LayerType_3D);
  scene.SetLoaded();
  auto offers = [&] { return Matching(Take(), ".cursor"); };

  // Two buttons pressed in one frame: two offers, to the 2D layer only.
  TestApp().CursorButtonPressed(1, 10.0f, 10.0f, 0);
  TestApp().CursorButtonPressed(1, 10.0f, 10.0f, 2);
  scene.Update(0.1f);
  EXPECT_EQ(offers(), (Journal{"flat.cursor 1", "flat.cursor 1"}));

  // Held and moved: nothing.
  TestApp().UpdateCursors();
  // UpdateCursors has turned the two presses into held buttons. A move changes the position but no
  // button, so it brings no offer.
  TestApp().CursorMoved(1, 20.0f, 20.0f, false);
  scene.Update(0.1f);
  EXPECT_TRUE(offers().empty());

  // One released.
  TestApp().UpdateCursors();
  TestApp().CursorButtonReleased(1, 20.0f, 20.0f, 2);
  scene.Update(0.1f);
  EXPECT_EQ(offers(), (Journal{"flat.cursor 1"}));

  // The wheel counts once, whatever the buttons did in the same frame.
  TestApp().UpdateCursors();
  // The release and the press alone would make two offers. The wheel turn in the same frame
  // replaces them with a single one.
  TestApp().CursorButtonReleased(1, 20.0f, 20.0f, 0);
  TestApp().CursorButtonPressed(1, 20.0f, 20.0f, 1);
  TestApp().CursorWheelMoved(20.0f, 20.0f, 1.0f);
  scene.Update(0.1f);
  EXPECT_EQ(offers(), (Journal{"flat.cursor 1"}));

  // Every cursor of the list, in list order (the newest first).
  TestApp().UpdateCursors();
  // Cursor 1 still holds button 1, but nothing about it changed in this frame, so only the two new
  // cursors are offered.
  TestApp().CursorButtonPressed(7, 5.0f, 5.0f, -1);
  TestApp().CursorButtonPressed(8, 6.0f, 6.0f, -1);
  scene.Update(0.1f);
  EXPECT_EQ(offers(), (Journal{"flat.cursor 8", "flat.cursor 7"}));
}

TEST_F(SceneTest, CursorsReachChildrenBeforeTheirParents) {
  ProbeScene scene(&m_journal);
  ProbeEntity* root = scene.AddProbeLayer("root");
  root->TakeCursors();
  ProbeEntity* left = scene.AddProbe(root, "left");
  left->rect = {0.0f, 0.0f, 50.0f, 50.0f};
  left->TakeCursors();
  ProbeEntity* right = scene.AddProbe(root, "right");
  right->TakeCursors();
  ProbeEntity* inner = scene.AddProbe(right, "inner");
  inner->rect = {40.0f, 40.0f, 60.0f, 60.0f};
  inner->TakeCursors();
  scene.SetLoaded();
  // Both kinds of entry are collected in one pass because their interleaving is what is tested;
  // two separate calls to Matching would lose it.
  auto routed = [&] {
    Journal journal = Take();
    Journal route;
    for (const std::string& entry : journal) {
      if (entry.find(".cursor") != std::string::npos || entry.find(".input") != std::string::npos) {
        route.push_back(entry);
      }
    }
    return route;
  };

  // The last child first, depth first, then up; "inner" is asked but missed.
  TestApp().CursorButtonPressed(1, 10.0f, 10.0f, 0);
  scene.Update(0.1f);
  // ".cursor" is logged on the way down and ".input" on the way back up, so root is the first to
  // be asked and the last to react. The point (10, 10) lies outside inner's 40 to 60 rectangle,
  // hence no "inner.input".
  const Journal pressed = {"root.cursor 1", "right.cursor 1", "inner.cursor 1", "right.input 1",
                           "left.cursor 1", "left.input 1",   "root.input 1"};
  EXPECT_EQ(routed(), pressed);

  // The release is routed too, and a child that consumes it ends the route.
  inner->rect = {0.0f, 0.0f, 60.0f, 60.0f};
  // The rectangle now covers the point. Once inner consumes the release, its ancestors right and
  // root get no input, and its parent's sibling left is not even asked.
  inner->consumeCursors = true;
  TestApp().UpdateCursors();
  TestApp().CursorButtonReleased(1, 10.0f, 10.0f, 0);
  scene.Update(0.1f);
  const Journal released = {"root.cursor 1", "right.cursor 1", "inner.cursor 1", "inner.input 1"};
  EXPECT_EQ(routed(), released);
}

// ---- Cursor queries (no drawing) ----------------------------------------------------------

class SceneCursorQueryTest : public ::testing::Test {
 protected:
  // The app is shared between tests, so cursors left by another test could answer the queries
  // here. They are cleared before the test and again afterwards.
  void SetUp() override {
    UseApp(&TestApp());
    TestApp().ClearCursors();
  }
  void TearDown() override { TestApp().ClearCursors(); }
  Journal m_journal;
};

TEST_F(SceneCursorQueryTest, CursorsAreFoundByButtonStateAndHit) {
  ProbeScene scene(&m_journal);
  ProbeEntity* root = scene.AddProbeLayer("root");
  ProbeEntity* button = scene.AddProbe(root, "button");
  button->rect = {0.0f, 0.0f, 20.0f, 20.0f};

  TestApp().CursorMoved(3, 50.0f, 50.0f, false);      // only moving, elsewhere
  TestApp().CursorButtonPressed(1, 10.0f, 10.0f, 1);  // button 1 goes down on the entity
  const AppCursor* mouse = TestApp().FindCursor(1);

  // Mask 2: down now; mask 1: down at the end of the previous frame.
  EXPECT_EQ(scene.FindCursorForEntity(button, 2, 1), mouse);
  // The press happened in this frame, so the state at the end of the previous frame is still up
  // and mask 1 finds nothing.
  EXPECT_EQ(scene.FindCursorForEntity(button, 1, 1), nullptr);
  EXPECT_EQ(scene.FindCursorForEntity(button, 2, 0), nullptr);
  // A null entity matches no cursor, even with both mask bits set for a button that is down.
  EXPECT_EQ(scene.FindCursorForEntity(nullptr, 3, 1), nullptr);
  EXPECT_EQ(scene.FindCursorByState(2, 1), mouse);
  EXPECT_EQ(scene.FindCursorByState(1, 1), nullptr);
  // Buttons past 14 have no state.
  EXPECT_EQ(scene.FindCursorByState(3, 15), nullptr);
  EXPECT_EQ(scene.FindCursor(3), TestApp().FindCursor(3));

  // Held: both bits.
  TestApp().UpdateCursors();
  // The cursor is looked up again after each change of state, so the checks do not rely on an
  // earlier pointer staying valid.
  mouse = TestApp().FindCursor(1);
  EXPECT_EQ(scene.FindCursorForEntity(button, 1, 1), mouse);
  EXPECT_FALSE(mouse->IsButtonReleased(1));

  // Released off the entity: found by state, not for the entity.
  TestApp().UpdateCursors();
  // (30, 30) is outside the button's 20 by 20 rectangle. Mask 1 still matches by state because the
  // button was down at the end of the previous frame, but the hit test for the entity now fails.
  TestApp().CursorButtonReleased(1, 30.0f, 30.0f, 1);
  mouse = TestApp().FindCursor(1);
  EXPECT_TRUE(mouse->IsButtonReleased(1));
  EXPECT_FALSE(mouse->IsButtonReleased(15));
  EXPECT_EQ(scene.FindCursorByState(1, 1), mouse);
  EXPECT_EQ(scene.FindCursorForEntity(button, 1, 1), nullptr);
}

// ---- Render stacks ------------------------------------------------------------------------

TEST_F(SceneTest, EveryFrameStartsFromTheWindowAlone) {
  RenderTarget offscreen;
  ASSERT_TRUE(AllocRenderTarget(&offscreen, 16, 16, false));
  ProbeScene scene(&m_journal);
  ProbeEntity* root = scene.AddProbeLayer("root");
  std::vector<Entity*> sideList;
  // The state a frame hands to the root, recorded before the root pushes anything, so the values
  // show what the scene itself set up.
  struct Seen {
    size_t lists, matrices, viewports, targets;
    GLuint framebuffer;
    GLViewport viewport;
  };
  std::vector<Seen> seen;
  // An entity that pushes everything and pops nothing.
  root->onUpdate = [&](float) {
    seen.push_back({scene.GetRenderListDepth(), scene.GetProjMat2DDepth(), scene.GetViewportDepth(),
                    scene.GetRenderTargetDepth(), BoundFramebuffer(), CurrentViewport()});
    scene.PushRenderTarget(offscreen, true);
    scene.PushViewport({1.0f, 1.0f, 4.0f, 4.0f}, true);
    scene.PushProjMat2D(Matrix3x4::Scale({3.0f, 3.0f, 1.0f}));
    scene.PushRenderList(&sideList);
  };
  scene.SetLoaded();
  // The first frame would look right in any case. The second and third show the reset: if the
  // leftovers stayed, the render list depth would already be 2 in the second frame.
  for (int frame = 0; frame < 3; ++frame) scene.Update(0.1f);

  ASSERT_EQ(seen.size(), 3u);
  for (const Seen& s : seen) {
    EXPECT_EQ(s.lists, 1u);
    EXPECT_EQ(s.matrices, 1u);
    EXPECT_EQ(s.viewports, 1u);
    EXPECT_EQ(s.targets, 1u);
    EXPECT_EQ(s.framebuffer, TestApp().GetDefaultFramebuffer());
    EXPECT_EQ(s.viewport, (GLViewport{0, 0, 64, 64}));
  }
  // The window entry: its framebuffer and all-ones texture and depth ids.
  scene.Update(0.1f);
  // The frame before this pushed its entries again. With the callback gone, the next frame adds
  // nothing of its own, so the current target is the window entry that the scene created.
  root->onUpdate = nullptr;
  scene.Update(0.1f);
  const RenderTarget& window = scene.GetRenderTarget();
  EXPECT_EQ(window.framebuffer, TestApp().GetDefaultFramebuffer());
  EXPECT_EQ(window.texture, 0xFFFFFFFFu);
  EXPECT_EQ(window.depthBuffer, 0xFFFFFFFFu);
  EXPECT_EQ(window.width, 64u);
  EXPECT_EQ(window.height, 64u);
  // The target was allocated by the test, which has to free it; pushing it on the scene's stack
  // does not hand it over.
  FreeRenderTarget(&offscreen);
}

TEST_F(SceneTest, ViewportsMapPixelsAndFollowTheTargetHeight) {
  RenderTarget offscreen;
  ASSERT_TRUE(AllocRenderTarget(&offscreen, 16, 16, false));
  ProbeScene scene(&m_journal);
  ProbeEntity* root = scene.AddProbeLayer("root");
  root->onUpdate = [&](float) {
    // The window's projection: pixels, y down, to clip space.
    Vector3 corner = scene.GetProjMat2D().TransformPoint({64.0f, 64.0f, 0.0f});
    EXPECT_FLOAT_EQ(corner.x, 1.0f);
    EXPECT_FLOAT_EQ(corner.y, -1.0f);

    // GL's y is the target height minus the top and the height: 64 - 5 - 30 = 29. The projection
    // keeps the untruncated size, which is why 20.9 and not 20 maps to x = 1 below. Its origin is
    // the rectangle's own corner.
    scene.PushViewport({10.0f, 5.5f, 20.9f, 30.0f}, true);
    // Each value is truncated by itself: y 5, h 30 from the top of 64 rows.
    EXPECT_EQ(CurrentViewport(), (GLViewport{10, 29, 20, 30}));
    Vector3 origin = scene.GetProjMat2D().TransformPoint({0.0f, 0.0f, 0.0f});
    Vector3 far = scene.GetProjMat2D().TransformPoint({20.9f, 30.0f, 0.0f});
    EXPECT_FLOAT_EQ(origin.x, -1.0f);
    EXPECT_FLOAT_EQ(origin.y, 1.0f);
    EXPECT_FLOAT_EQ(far.x, 1.0f);
    EXPECT_FLOAT_EQ(far.y, -1.0f);
    Matrix3x4 inner = scene.GetProjMat2D();

    // Without a new projection the current one is repeated.
    scene.PushViewport({0.0f, 0.0f, 8.0f, 8.0f}, false);
    // The 8 pixel square at the top of 64 rows starts at GL row 64 - 0 - 8 = 56.
    EXPECT_EQ(CurrentViewport(), (GLViewport{0, 56, 8, 8}));
    EXPECT_EQ(scene.GetProjMat2D().m[0][0], inner.m[0][0]);
    scene.PopViewport();
    EXPECT_EQ(CurrentViewport(), (GLViewport{10, 29, 20, 30}));

    // The same rectangle against a 16-row target.
    scene.PushRenderTarget(offscreen, false);
    EXPECT_EQ(BoundFramebuffer(), offscreen.framebuffer);
    // The flip uses the new target's height: 16 - 5 - 30 = -19. A negative origin is valid in GL.
    // The pop has to compute the viewport against 64 rows again, not merely rebind the
    // framebuffer.
    EXPECT_EQ(CurrentViewport(), (GLViewport{10, -19, 20, 30}));
    EXPECT_EQ(scene.GetProjMat2D().m[1][1], inner.m[1][1]);
    scene.PopRenderTarget();
    EXPECT_EQ(BoundFramebuffer(), TestApp().GetDefaultFramebuffer());
    EXPECT_EQ(CurrentViewport(), (GLViewport{10, 29, 20, 30}));

    // The whole target, with its own projection.
    scene.PushRenderTarget(offscreen, true);
    EXPECT_EQ(CurrentViewport(), (GLViewport{0, 0, 16, 16}));
    // Clip space spans 2 units, so 16 pixels give a scale of 2 / 16 = 0.125 per pixel.
    EXPECT_FLOAT_EQ(scene.GetProjMat2D().m[0][0], 2.0f / 16.0f);
    // Entries are popped in the reverse order of their pushes: first the target, then the outer
    // viewport. The depths checked next include the projections that were pushed along with them.
    scene.PopRenderTarget();
    scene.PopViewport();

    EXPECT_EQ(scene.GetViewportDepth(), 1u);
    EXPECT_EQ(scene.GetProjMat2DDepth(), 1u);
    EXPECT_EQ(scene.GetRenderTargetDepth(), 1u);
    EXPECT_EQ(CurrentViewport(), (GLViewport{0, 0, 64, 64}));
  };
  scene.SetLoaded();
  scene.Update(0.1f);
  // Popping the last entry of a stack logs a message with this text, so its absence confirms that
  // no pop went too far.
  EXPECT_FALSE(m_log.Contains("Attempt to"));
  FreeRenderTarget(&offscreen);
}

struct PopCase {
  const char* label;
  // Plain function pointers are enough because the lambdas in the table capture nothing and
  // convert to them. Each row pairs a pop with the depth query of the same stack.
  void (*pop)(Scene& scene);
  size_t (*depth)(const Scene& scene);
  const char* error;
};

class ScenePopTest : public SceneTest, public ::testing::WithParamInterface<PopCase> {};

TEST_P(ScenePopTest, TheBottomEntryStays) {
  const PopCase& c = GetParam();
  ProbeScene scene(&m_journal);
  ProbeEntity* root = scene.AddProbeLayer("root");
  scene.AddProbe(root, "child");
  root->onUpdate = [&](float) {
    // Nothing was pushed, so this pop meets the entry the frame started with. It must be refused
    // without disturbing the GL viewport or the bound framebuffer.
    c.pop(scene);
    EXPECT_EQ(c.depth(scene), 1u);
    EXPECT_EQ(CurrentViewport(), (GLViewport{0, 0, 64, 64}));
    EXPECT_EQ(BoundFramebuffer(), TestApp().GetDefaultFramebuffer());
  };
  scene.SetLoaded();
  scene.Update(0.1f);
  EXPECT_TRUE(m_log.Contains(std::string("ERROR: ") + c.error)) << m_log.Added();
  // The main list still collects the entities.
  EXPECT_EQ(Matching(Take(), ".render"), (Journal{"root.render", "child.render"}));
}

INSTANTIATE_TEST_SUITE_P(
    Stacks, ScenePopTest,
    ::testing::Values(PopCase{"Viewport", [](Scene& s) { s.PopViewport(); },
                              [](const Scene& s) { return s.GetViewportDepth(); },
                              "Attempt to empty the viewport stack."},
                      PopCase{"Projection", [](Scene& s) { s.PopProjMat2D(); },
                              [](const Scene& s) { return s.GetProjMat2DDepth(); },
                              "Attempt to empty the 2D view-projection matrix stack."},
                      PopCase{"RenderTarget", [](Scene& s) { s.PopRenderTarget(); },
                              [](const Scene& s) { return s.GetRenderTargetDepth(); },
                              "Attempt to empty the render target stack."},
                      PopCase{"RenderList", [](Scene& s) { s.PopRenderList(); },
                              [](const Scene& s) { return s.GetRenderListDepth(); },
                              "Attempt to pop main render list from scene stack."}),
    [](const ::testing::TestParamInfo<PopCase>& info) { return info.param.label; });

// ---- Layers and logical space (no drawing) -------------------------------------------------

TEST(SceneLayerTest, LayersAreFoundByIndexAndExactName) {
  LogTail log;
  Journal journal;
  ProbeScene scene(&journal);
  ProbeEntity* menu = scene.AddProbeLayer("menu");
  ProbeEntity* popup = scene.AddProbeLayer("popup", Scene::LayerType_2D, 0);
  // The popup gets its "panel" before the menu does. The lookup by path below still returns the
  // menu's, so layer order decides and not the order of creation.
  scene.AddProbe(popup, "panel");
  scene.AddProbe(menu, "panel");

  // The name given to AddProbeLayer identifies the layer and the journal entries; the root entity
  // itself stays unnamed.
  EXPECT_EQ(menu->GetName(), "");
  ASSERT_NE(scene.GetLayer(1), nullptr);
  EXPECT_EQ(scene.GetLayer(1)->root, popup);
  EXPECT_EQ(scene.GetLayer(1)->flags, 0u);
  // With two layers the valid indexes are 0 and 1. One past the end returns null and logs an
  // error, while an unknown name simply returns null.
  EXPECT_EQ(scene.GetLayer(2), nullptr);
  EXPECT_TRUE(log.Contains("ERROR: Invalid layer index 2.")) << log.Added();
  EXPECT_EQ(scene.FindLayer("popup")->root, popup);
  EXPECT_EQ(scene.FindLayer("Popup"), nullptr);
  // The first layer that has the path, enabled or not.
  EXPECT_EQ(scene.FindEntity("panel"), menu->FindChild("panel"));
  // The path is split at the dot: "panel" exists, but it has no child "none", so the whole lookup
  // fails instead of returning the part that matched.
  EXPECT_EQ(scene.FindEntity("panel.none"), nullptr);
}

TEST(SceneLayerTest, LogicalSpacePlacesOnly2DRoots) {
  UseApp(&TestApp());
  Journal journal;
  ProbeScene scene(&journal);
  ProbeEntity* flat = scene.AddProbeLayer("flat");
  ProbeEntity* deep = scene.AddProbeLayer("deep", Scene::LayerType_3D);
  for (Entity* root : {static_cast<Entity*>(flat), static_cast<Entity*>(deep)}) {
    // These values differ from the expected results in z, so the test can tell that a 2D root is
    // fully overwritten (z 7 to 0, z scale 2 to 1) while the 3D root keeps its own.
    root->SetPosition({5.0f, 6.0f, 7.0f});
    root->SetScale({2.0f, 2.0f, 2.0f});
  }
  scene.UpdateLogicalSpace();
  LogicalSpace2D space = TestApp().Get2DLogicalSpace();
  EXPECT_EQ(flat->GetPosition().x, space.xOffset);
  EXPECT_EQ(flat->GetPosition().y, space.yOffset);
  EXPECT_EQ(flat->GetPosition().z, 0.0f);
  EXPECT_EQ(flat->GetScale().x, space.scale);
  EXPECT_EQ(flat->GetScale().y, space.scale);
  EXPECT_EQ(flat->GetScale().z, 1.0f);
  EXPECT_EQ(deep->GetPosition().x, 5.0f);
  EXPECT_EQ(deep->GetScale().z, 2.0f);
}

// ---- Keyboard operations (no drawing) -----------------------------------------------------

TEST(SceneKeyboardTest, InputGoesToTheFocusedEntity) {
  LogTail log;
  Journal journal;
  ProbeScene scene(&journal);
  ProbeEntity* root = scene.AddProbeLayer("root");
  ProbeEntity* field = scene.AddProbe(root, "field");

  scene.SetFocus(field);
  // The text holds a two-byte UTF-8 character, which must arrive byte for byte.
  scene.OnKeyboardText("h\xC3\xA9");
  scene.OnPaste("clip");
  scene.OnKeyDown(65);
  scene.OnKeyUp(65);
  scene.ShowSoftKeyboard();
  scene.OnBack();
  const Journal focused = {"field.text h\xC3\xA9", "field.paste clip",        "field.down 65",
                           "field.up 65",          "field.keyboard settings", "field.text asked"};
  EXPECT_EQ(journal, focused);
  // None of the calls above, OnBack included, takes the focus away.
  EXPECT_EQ(scene.GetFocus(), field);

  // There is no on-screen keyboard here: nothing shifts.
  scene.AdjustForSoftKeyboard(true);
  EXPECT_EQ(scene.GetSoftKeyboardOffset(), 0.0f);
  EXPECT_EQ(log.Added(), "");
}

TEST(SceneKeyboardTest, WithoutFocusOnlyTextReachesTheScene) {
  LogTail log;
  Journal journal;
  ProbeScene scene(&journal);
  ProbeEntity* root = scene.AddProbeLayer("root");
  // Focus is set and then cleared, so this covers a scene that lost its focus and not only one
  // that never had it. A journal entry from "field" would mean the old focus was still in use.
  scene.SetFocus(scene.AddProbe(root, "field"));
  scene.ClearFocus();
  EXPECT_EQ(scene.GetFocus(), nullptr);

  scene.OnKeyboardText("abc");
  scene.OnPaste("clip");
  scene.OnKeyDown(66);
  scene.OnKeyUp(66);
  // Unfocused text is turned into a "keyboard_text" message to the scene from "APP". The paste and
  // the key events leave no trace.
  EXPECT_EQ(journal, (Journal{"scene.message keyboard_text 'abc' from APP"}));
  // The base scene drops unhandled typing quietly.
  EXPECT_EQ(log.Added(), "");

  scene.ShowSoftKeyboard();
  EXPECT_TRUE(log.Contains("ERROR: No entity has keyboard focus, cannot show soft keyboard."));
}

}  // namespace
}  // namespace scene_test

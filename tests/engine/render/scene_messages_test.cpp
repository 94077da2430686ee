// Scene messages: target resolution, the queue, delivery to the scene, the
// application and entities at the end of the frame, and the scene script's
// message function.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/log.h"
#include "engine/render/scene.h"
#include "tests/engine/render/scene_fixture.h"

namespace scene_test {
namespace {

// ---- Resolution (no drawing) --------------------------------------------------------------

struct ResolveCase {
  const char* sender;
  const char* target;
  // An empty string here means the target names nothing, which is also what a sender found in no
  // layer gets when it asks for its parent.
  const char* resolved;
};

// GoogleTest prints a parameter through this operator, so a failing case shows its target and
// sender instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const ResolveCase& c) {
  return out << "'" << c.target << "' from '" << c.sender << "'";
}

class ResolveTargetTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveTargetTest, RelativeTargetsBecomePaths) {
  Journal journal;
  ProbeScene scene(&journal);
  // The tree holds menu.ok.label, menu.title and a.b.c in the layer "main", and solo.inside in the
  // layer "other". Layer names are not part of a path: the sender is written "menu.ok", not
  // "main.menu.ok".
  ProbeEntity* main = scene.AddProbeLayer("main");
  ProbeEntity* menu = scene.AddProbe(main, "menu");
  scene.AddProbe(scene.AddProbe(menu, "ok"), "label");
  scene.AddProbe(menu, "title");
  scene.AddProbe(scene.AddProbe(scene.AddProbe(main, "a"), "b"), "c");
  scene.AddProbe(scene.AddProbe(scene.AddProbeLayer("other"), "solo"), "inside");

  const ResolveCase& c = GetParam();
  // The target is the first argument and the sender the second, the reverse of the field order in
  // ResolveCase. Both are strings, so swapping them would still compile.
  EXPECT_EQ(scene.ResolveTarget(c.target, c.sender), c.resolved);
}

// A number in parentheses counts the steps beyond the direct parent. From a.b.c, $parent(0) goes
// up once to a.b, $parent(1) twice to a, and $parent(2) reaches the layer root. $self is plain
// text replacement: it works for "script", which is no entity, and "$self." keeps its trailing
// dot. $parent needs a real entity, so "ghost" gives an empty result.
INSTANTIATE_TEST_SUITE_P(
    Targets, ResolveTargetTest,
    ::testing::Values(
        ResolveCase{"menu.ok", "$self", "menu.ok"},
        ResolveCase{"menu.ok", "$self.label", "menu.ok.label"},
        ResolveCase{"menu.ok", "$self.", "menu.ok."}, ResolveCase{"menu.ok", "$parent", "menu"},
        ResolveCase{"menu.ok", "$parent.title", "menu.title"},
        ResolveCase{"a.b.c", "$parent(0)", "a.b"}, ResolveCase{"a.b.c", "$parent(1)", "a"},
        ResolveCase{"a.b.c", "$parent(1).x", "a.x"},
        // Going up stops at the layer root, which names nothing.
        ResolveCase{"a.b.c", "$parent(2)", ""}, ResolveCase{"a.b.c", "$parent(2147483647)", ""},
        // A count past the int range takes no step at all.
        ResolveCase{"a.b.c", "$parent(99999999999)", "a.b.c"}, ResolveCase{"menu", "$parent", ""},
        // The sender is looked up in every layer.
        ResolveCase{"solo.inside", "$parent", "solo"}, ResolveCase{"ghost", "$parent", ""},
        ResolveCase{"script", "$self", "script"},
        // Anything else is taken as written.
        ResolveCase{"menu.ok", "$selfish", "$selfish"}, ResolveCase{"menu.ok", "SCENE", "SCENE"},
        ResolveCase{"menu.ok", "menu.title", "menu.title"}));

TEST(SceneEnqueueTest, AnEmptyTargetIsReportedAndNotQueued) {
  LogTail log;
  Journal journal;
  ProbeScene scene(&journal);
  scene.AddProbe(scene.AddProbeLayer("main"), "menu");
  // The parent of menu is the layer root, so this target becomes empty only after resolution,
  // while the next one is empty as written. Both must be refused at posting time, as no frame is
  // ever run here.
  scene.EnqueueMessage("$parent", "up", "", "menu");
  scene.EnqueueMessage("", "nowhere", "", "menu");
  EXPECT_EQ(scene.GetQueuedMessageCount(), 0u);
  const std::string error = "ERROR: Got message with empty target.";
  std::string added = log.Added();
  size_t first = added.find(error);
  ASSERT_NE(first, std::string::npos) << added;
  // The second search starts one character past the first hit, so it succeeds only if the error
  // was logged twice, once for each post.
  EXPECT_NE(added.find(error, first + 1), std::string::npos) << added;
}

// ---- Delivery ------------------------------------------------------------------------------

class SceneMessageTest : public SceneTest {
 protected:
  // A scene with the layers "main" (menu.ok, dup) and "popup" (dup).
  void Build(ProbeScene& scene, uint32_t mainFlags = Scene::LayerFlag_Enabled) {
    // "main" is added before "popup", and the lookup test depends on that order. Passing 0 as
    // mainFlags leaves this layer without the enabled flag.
    main = scene.AddProbeLayer("main", Scene::LayerType_2D, mainFlags);
    menu = scene.AddProbe(main, "menu");
    ok = scene.AddProbe(menu, "ok");
    mainDup = scene.AddProbe(main, "dup");
    // Both entities have the path "dup", so their journal entries could not be told apart without
    // separate labels.
    mainDup->label = "main.dup";
    popupDup = scene.AddProbe(scene.AddProbeLayer("popup"), "dup");
    popupDup->label = "popup.dup";
    // Messages are held back until the scene is loaded, so without this call an Update would
    // deliver none of them.
    scene.SetLoaded();
  }
  // The journal without the frame's updates, starts and drawing.
  Journal Messages() {
    // Take() also empties the journal, so a second call returns only what was recorded since the
    // first. The space after "message" in the filter matches entries such as "ok.message third 'x
    // y' from menu".
    Journal messages;
    for (const std::string& entry : Take()) {
      if (entry.find("message ") != std::string::npos) messages.push_back(entry);
    }
    return messages;
  }

  // These pointers are null until Build runs, so a test must call Build before it uses them.
  ProbeEntity* main = nullptr;
  ProbeEntity* menu = nullptr;
  ProbeEntity* ok = nullptr;
  ProbeEntity* mainDup = nullptr;
  ProbeEntity* popupDup = nullptr;
};

TEST_F(SceneMessageTest, MessagesReachTheirReceiversInOrderAfterTheLayers) {
  ProbeScene scene(&m_journal);
  Build(scene);
  // The script tests further down expect script handling and "Unknown message" errors from the
  // scene, so they leave this switch at its default.
  scene.passToBase = false;
  // Each receiver marks the log, where the application's answer also lands.
  scene.onMessage = [](const char* name) { PLog("[test] scene got %s", name); };
  ok->onMessage = [](const char* name) { PLog("[test] ok got %s", name); };

  scene.EnqueueMessage("SCENE", "first", "1 2", "tester");
  scene.EnqueueMessage("APP", "second", "", "tester");
  // The sender is "menu", so $self.ok resolves to menu.ok.
  scene.EnqueueMessage("$self.ok", "third", "x y", "menu");
  scene.EnqueueMessage("SCENE", "fourth", "", "menu.ok");
  EXPECT_EQ(scene.GetQueuedMessageCount(), 4u);
  scene.Update(0.1f);

  // Delivery is the frame's last step.
  Journal journal = Take();
  // Calling back() on an empty journal is undefined behaviour, so the test has to stop here if
  // nothing was recorded.
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.back(), "scene.message fourth '' from menu.ok");
  // Four messages were posted but three entries are expected: the application writes its answer to
  // the log and not to the journal. The order of all four is therefore checked in the log below.
  const Journal expected = {"scene.message first '1 2' from tester",
                            "ok.message third 'x y' from menu",
                            "scene.message fourth '' from menu.ok"};
  Journal messages;
  for (const std::string& entry : journal) {
    // The entry is added before the emptiness check, so from the first message onwards every entry
    // is tested for drawing.
    if (entry.find("message ") != std::string::npos) messages.push_back(entry);
    // Nothing is delivered before the last layer has drawn.
    if (messages.empty()) continue;
    EXPECT_EQ(entry.find(".render"), std::string::npos) << entry;
  }
  EXPECT_EQ(messages, expected);

  std::string added = m_log.Added();
  size_t positions[] = {added.find("[test] scene got first"),
                        added.find("Unknown message 'second' sent to app by 'tester'."),
                        added.find("[test] ok got third"), added.find("[test] scene got fourth")};
  for (size_t i = 0; i < 4; ++i) {
    // A missing text gives npos, the largest size_t value, which would pass the "less than" check
    // below as a late position. It has to be ruled out first.
    ASSERT_NE(positions[i], std::string::npos) << i << "\n" << added;
    if (i > 0) {
      EXPECT_LT(positions[i - 1], positions[i]) << i;
    }
  }
  EXPECT_EQ(scene.GetQueuedMessageCount(), 0u);

  // Delivered once only.
  scene.Update(0.1f);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(SceneMessageTest, MessagesPostedDuringDeliveryArriveInTheSamePass) {
  ProbeScene scene(&m_journal);
  Build(scene);
  scene.passToBase = false;
  // "pong" goes to the end of the queue, behind "queued", which was posted before the frame. That
  // is why "queued" comes second in the expected list.
  ok->onMessage = [&](const char* name) {
    if (std::string(name) == "ping") scene.EnqueueMessage("SCENE", "pong", "", "menu.ok");
  };
  scene.onMessage = [&](const char* name) {
    // The scene posts this but names menu.ok as the sender, so $parent resolves to menu.
    if (std::string(name) == "pong") scene.EnqueueMessage("$parent", "back", "", "menu.ok");
  };
  scene.EnqueueMessage("menu.ok", "ping", "", "tester");
  scene.EnqueueMessage("SCENE", "queued", "", "tester");
  scene.Update(0.1f);
  const Journal expected = {"ok.message ping '' from tester", "scene.message queued '' from tester",
                            "scene.message pong '' from menu.ok",
                            "menu.message back '' from menu.ok"};
  EXPECT_EQ(Messages(), expected);
  EXPECT_EQ(scene.GetQueuedMessageCount(), 0u);
}

// A receiver that answers every message with another one: each frame delivers
// the bound and ends, the rest waits, and the storm is logged once.
TEST_F(SceneMessageTest, AMessageStormIsBoundedPerFrameAndLoggedOnce) {
  ProbeScene scene(&m_journal);
  Build(scene);
  scene.passToBase = false;
  size_t received = 0;
  bool echo = true;
  // Each delivery takes one message off the queue and puts one back, so the two posted at the
  // start keep the queue at two however long the pass runs.
  ok->onMessage = [&](const char*) {
    ++received;
    if (echo) scene.EnqueueMessage("menu.ok", "echo", "", "menu.ok");
  };
  scene.EnqueueMessage("menu.ok", "echo", "", "tester");
  scene.EnqueueMessage("menu.ok", "echo", "", "tester");
  const size_t bound = Scene::kMaxMessagesPerPass;
  // The text is built from the constant, so the test still holds if the bound changes. The 2 is
  // the constant queue length described above.
  const std::string warning = "WARNING: Delivered " + std::to_string(bound) +
                              " messages in one frame; 2 more wait for the next frame.";
  for (int frame = 1; frame <= 3; ++frame) {
    scene.Update(0.1f);
    // After frame 1 the count is one bound, after frame 3 it is three. Messages left over from one
    // frame count against the bound of the next.
    EXPECT_EQ(received, bound * static_cast<size_t>(frame));
    EXPECT_EQ(scene.GetQueuedMessageCount(), 2u);
  }
  std::string added = m_log.Added();
  size_t first = added.find(warning);
  ASSERT_NE(first, std::string::npos) << added.substr(0, 2000);
  // This looks for the start of the warning without its numbers, so a second warning with a
  // different count would be caught too.
  EXPECT_EQ(added.find("WARNING: Delivered", first + 1), std::string::npos);

  // Once the storm ends the queue drains; a later storm is logged again.
  echo = false;
  // The two waiting messages are delivered and not answered, so this frame empties the queue. That
  // is what allows the warning to be logged again.
  scene.Update(0.1f);
  EXPECT_EQ(scene.GetQueuedMessageCount(), 0u);
  echo = true;
  // Only one message starts this storm, so one is left waiting and the warning says 1 where the
  // first said 2.
  scene.EnqueueMessage("menu.ok", "echo", "", "tester");
  LogTail later;
  scene.Update(0.1f);
  EXPECT_TRUE(later.Contains("WARNING: Delivered " + std::to_string(bound) +
                             " messages in one frame; 1 more wait for the next frame."));
}

TEST_F(SceneMessageTest, AnUnknownDestinationIsReportedAndDeliveryGoesOn) {
  ProbeScene scene(&m_journal);
  Build(scene);
  // A plain path is taken as written when it is resolved, so resolution does not notice that menu
  // has no child called "missing".
  scene.EnqueueMessage("menu.missing", "lost", "", "menu.ok");
  // A script post without a sender: "$self" is the text "script".
  scene.EnqueueMessage("$self", "mine", "", "script");
  // This is posted last so that its arrival proves that the two failures before it did not stop
  // the pass.
  scene.EnqueueMessage("menu.ok", "found", "", "tester");
  scene.Update(0.1f);
  EXPECT_TRUE(
      m_log.Contains("ERROR: Unknown destination 'menu.missing' for message 'lost' sent by "
                     "'menu.ok'."))
      << m_log.Added();
  EXPECT_TRUE(
      m_log.Contains("ERROR: Unknown destination 'script' for message 'mine' sent by 'script'."));
  EXPECT_EQ(Messages(), (Journal{"ok.message found '' from tester"}));
}

TEST_F(SceneMessageTest, ThePathIsLookedUpLayerByLayerEnabledOrNot) {
  ProbeScene scene(&m_journal);
  Build(scene, /*mainFlags=*/0);
  // "dup" exists in both layers, yet the expected journal has a single entry: the first match gets
  // the message and "popup.dup" gets nothing.
  scene.EnqueueMessage("dup", "hello", "", "tester");
  scene.Update(0.1f);
  // The disabled lower layer still has the path, and comes first.
  EXPECT_EQ(Messages(), (Journal{"main.dup.message hello '' from tester"}));
}

TEST_F(SceneMessageTest, MessagesWaitForTheFirstFrameAfterLoading) {
  ProbeScene scene(&m_journal);
  Build(scene);
  // Build has already marked the scene as loaded, so the state is set back to loading before
  // anything is posted.
  scene.SetState(SceneServices::LoadState_Loading);
  scene.passToBase = false;
  scene.EnqueueMessage("SCENE", "early", "", "tester");
  scene.Update(0.1f);
  // The whole journal is checked, not just its messages: a frame during loading records no
  // updates, starts or drawing either.
  EXPECT_TRUE(Take().empty());

  scene.SetLoaded();
  scene.Update(0.1f);
  Journal journal = Take();
  // With at least two entries, front() and back() are different ones, so the start and the message
  // are both proven to be there.
  ASSERT_GE(journal.size(), 2u);
  EXPECT_EQ(journal.front(), "scene.start");
  EXPECT_EQ(journal.back(), "scene.message early '' from tester");
}

// ---- The scene's script -----------------------------------------------------------------------

constexpr const char* kMessageScript =
    "seen = {}\n"
    "function OnMessage(name, arguments, sender)\n"
    "  seen[#seen + 1] = name .. '|' .. arguments .. '|' .. sender\n"
    "  if name == 'broken' then error('refused') end\n"
    "  return name == 'mine'\n"
    "end\n";

TEST_F(SceneMessageTest, TheScriptHandlesWhatItAnswersTrueFor) {
  ProbeScene scene(&m_journal);
  Build(scene);
  ASSERT_TRUE(scene.UseScript(kMessageScript, "OnMessage", ""));
  // The script returns true for "mine" alone. "other" gets false, "broken" raises an error, and
  // "keyboard_text" also gets false but must leave no trace in the log.
  scene.EnqueueMessage("SCENE", "mine", "a b", "menu.ok");
  scene.EnqueueMessage("SCENE", "other", "", "menu.ok");
  scene.EnqueueMessage("SCENE", "broken", "", "menu.ok");
  scene.EnqueueMessage("SCENE", "keyboard_text", "q", "APP");
  scene.Update(0.1f);

  std::string added = m_log.Added();
  // The name is searched with its quotes, the way the error text would print it.
  EXPECT_EQ(added.find("'mine'"), std::string::npos) << added;
  EXPECT_NE(added.find("ERROR: Unknown message 'other' sent to scene by 'menu.ok'."),
            std::string::npos)
      << added;
  // A script error counts as not handled.
  EXPECT_NE(added.find("Error running Lua function 'OnMessage'"), std::string::npos) << added;
  EXPECT_NE(added.find("ERROR: Unknown message 'broken' sent to scene by 'menu.ok'."),
            std::string::npos);
  // Typing that nobody handles is dropped without a word.
  EXPECT_EQ(added.find("'keyboard_text'"), std::string::npos) << added;

  lua_State* L = scene.GetLuaState();
  // The script stores each message before it can fail, so "broken" is in the list too. The empty
  // part in "other||menu.ok" shows that missing arguments arrive as an empty string; joining nil
  // would have raised an error.
  ASSERT_TRUE(RunLuaCode(L, "result = table.concat(seen, ';')"));
  lua_getglobal(L, "result");
  EXPECT_STREQ(lua_tostring(L, -1),
               "mine|a b|menu.ok;other||menu.ok;broken||menu.ok;keyboard_text|q|APP");
  // The pointer from lua_tostring is only guaranteed while its value is on the stack, so the pop
  // comes after the comparison.
  lua_pop(L, 1);
}

TEST_F(SceneMessageTest, AMissingScriptFunctionHandlesNothing) {
  ProbeScene scene(&m_journal);
  Build(scene);
  // The script itself loads without error and only lacks the named function, so UseScript succeeds
  // and the message ends in the same error as one the script turned down.
  ASSERT_TRUE(scene.UseScript("x = 1", "NoSuchFunction", ""));
  scene.EnqueueMessage("SCENE", "mine", "", "tester");
  scene.Update(0.1f);
  EXPECT_TRUE(m_log.Contains("ERROR: Unknown message 'mine' sent to scene by 'tester'."))
      << m_log.Added();
}

}  // namespace
}  // namespace scene_test

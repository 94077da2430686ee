#include "engine/entity/entity_state.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/engine/entity/entity_fixtures.h"

namespace {

using entity_test::AddState;
using entity_test::FlagTrigger;
using entity_test::ProbeProcess;
using entity_test::TestScene;

// An entity with the states "idle", "a", "b" and "c"; "idle" holds the
// probes p1 and p2 and is current and entered.
class StateTransitionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    entity = scene.Add("menu");
    idle = AddState(entity, "idle");
    p1 = new ProbeProcess(idle, &journal, "p1");
    p2 = new ProbeProcess(idle, &journal, "p2");
    idle->AddProcess(p1);
    idle->AddProcess(p2);
    for (const char* name : {"a", "b", "c"}) {
      EntityState* state = AddState(entity, name);
      state->AddProcess(new ProbeProcess(state, &journal, name));
    }
    entity->EnterState("idle", false);
    journal.clear();
  }

  static void Returns(ProbeProcess* p, std::vector<std::string> states, float delay = 0.0f) {
    p->returns = true;
    p->transition.states = std::move(states);
    p->transition.delay = delay;
  }
  std::string Current() const { return entity->GetCurrentState()->GetName(); }

  TestScene scene;
  Entity* entity = nullptr;
  EntityState* idle = nullptr;
  ProbeProcess* p1 = nullptr;
  ProbeProcess* p2 = nullptr;
  std::vector<std::string> journal;
};

TEST_F(StateTransitionTest, ProcessesUpdateInOrderAsTheCurrentProcess) {
  idle->Update(0.1f);
  EXPECT_EQ(journal, (std::vector<std::string>{"p1.update", "p2.update"}));
  EXPECT_TRUE(p1->seenCurrent);
  EXPECT_TRUE(p2->seenCurrent);
  EXPECT_EQ(idle->GetCurrentProcess(), nullptr);
}

TEST_F(StateTransitionTest, TheFirstImmediateTransitionWins) {
  Returns(p1, {"a"});
  Returns(p2, {"b"});
  entity->Update(0.1f);
  EXPECT_EQ(Current(), "a");
  EXPECT_EQ(journal, (std::vector<std::string>{"p1.update", "p1.stop", "p2.stop", "a.start"}))
      << "p2 is not updated in that frame";
  EXPECT_EQ(idle->GetCurrentProcess(), nullptr);
}

TEST_F(StateTransitionTest, ALaterDelayedTransitionReplacesAnEarlierOne) {
  Returns(p1, {"a"}, 0.5f);
  Returns(p2, {"b"}, 2.0f);
  entity->Update(0.1f);
  EXPECT_EQ(journal, (std::vector<std::string>{"p1.update", "p2.update"}));
  EXPECT_EQ(idle->GetPendingTarget(), "b");
  p1->returns = p2->returns = false;

  // The delay counts from the next update: after 0.1 and then 1.5 seconds
  // the target is not yet due.
  for (int i = 0; i < 2; ++i) entity->Update(0.75f);
  EXPECT_EQ(Current(), "idle");
  journal.clear();
  entity->Update(0.5f);
  EXPECT_EQ(Current(), "b");
  EXPECT_EQ(journal, (std::vector<std::string>{"p1.stop", "p2.stop", "b.start"}))
      << "no process runs in the update that carries out the delayed transition";
}

TEST_F(StateTransitionTest, AnImmediateTransitionOvertakesAPendingOne) {
  Returns(p1, {"a"}, 1.0f);
  entity->Update(0.1f);
  Returns(p1, {"b"});
  entity->Update(0.1f);
  EXPECT_EQ(Current(), "b");

  // The stale target is forgotten on the next entry.
  entity->EnterState("idle", true);
  EXPECT_EQ(idle->GetPendingTarget(), "");
  p1->returns = false;
  entity->Update(5.0f);
  EXPECT_EQ(Current(), "idle");
}

TEST_F(StateTransitionTest, ATransitionToTheCurrentStateRestartsIt) {
  Returns(p2, {"idle"});
  entity->Update(0.1f);
  EXPECT_EQ(Current(), "idle");
  EXPECT_EQ(journal, (std::vector<std::string>{"p1.update", "p2.update", "p1.stop", "p2.stop",
                                               "p1.start", "p2.start"}));
}

TEST_F(StateTransitionTest, CandidatesAreDrawnFromTheSceneGenerator) {
  Returns(p1, {"a", "b", "c"});
  std::set<std::string> seen;
  for (int round = 0; round < 40; ++round) {
    PCG32 expected = scene.random;
    const char* names[] = {"a", "b", "c"};
    std::string wanted = names[expected.NextBounded(3)];
    entity->EnterState("idle", true);
    entity->Update(0.1f);
    ASSERT_EQ(Current(), wanted) << "round " << round;
    EXPECT_EQ(scene.random, expected) << "one draw per transition";
    seen.insert(Current());
  }
  EXPECT_EQ(seen.size(), 3u);

  // A single candidate still draws.
  Returns(p1, {"a"});
  entity->EnterState("idle", true);
  PCG32 before = scene.random;
  entity->Update(0.1f);
  EXPECT_NE(scene.random, before);
}

TEST_F(StateTransitionTest, TransitionsWithoutATargetAreWarnedAndSkipped) {
  const std::vector<std::vector<std::string>> lists = {{}, {""}};
  for (const std::vector<std::string>& states : lists) {
    LogTail log;
    Returns(p1, states);
    Returns(p2, {"a"}, 1.0f);
    journal.clear();
    entity->Update(0.1f);
    EXPECT_EQ(Current(), "idle");
    EXPECT_EQ(journal, (std::vector<std::string>{"p1.update", "p2.update"}));
    EXPECT_TRUE(
        log.Contains("Process 'probe' from state 'menu:idle' returned transition with "
                     "empty target state."))
        << log.Added();
    entity->EnterState("idle", true);
  }
}

TEST_F(StateTransitionTest, ADelayedTransitionToAMissingStateIsReportedOnceAndDropped) {
  Returns(p1, {"gone"}, 0.5f);
  entity->Update(0.1f);
  p1->returns = false;
  journal.clear();
  LogTail log;
  entity->Update(1.0f);  // the delay runs out: the error, and no process runs
  const std::string error = "Invalid state name 'gone' requested for entity 'menu'.";
  EXPECT_TRUE(log.Contains(error)) << log.Added();
  EXPECT_EQ(Current(), "idle");
  EXPECT_TRUE(journal.empty());
  for (int i = 0; i < 3; ++i) entity->Update(1.0f);
  std::string added = log.Added();
  EXPECT_EQ(added.find(error, added.find(error) + 1), std::string::npos) << added;
  EXPECT_FALSE(journal.empty()) << "the state's processes run again";
  EXPECT_EQ(Current(), "idle");
}

TEST_F(StateTransitionTest, DebugLinesFollowTheDecisions) {
  entity->SetDebugStates(true);
  Returns(p1, {"a"}, 0.25f);
  LogTail log;
  entity->Update(0.1f);
  entity->Update(0.3f);
  for (const char* line : {
           "[STATE_DBG] State 'menu:idle': process 'probe' returned transition.",
           "[STATE_DBG] State 'menu:idle': transition is delayed by 0.250 seconds.",
           "[STATE_DBG] State 'menu:idle': delayed transition timer expired.",
           "[STATE_DBG] Entity 'menu': 'idle' -> 'a'.",
       }) {
    EXPECT_TRUE(log.Contains(line)) << line << "\n" << log.Added();
  }
  Returns(dynamic_cast<ProbeProcess*>(entity->GetCurrentState()->GetProcesses()[0]), {"b"});
  entity->Update(0.1f);
  EXPECT_TRUE(log.Contains("[STATE_DBG] State 'menu:a': transition is immediate."));
}

// ---- Loading ------------------------------------------------------------------------------

class StateLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    entity_test::RegisterTestProcessTypes();
    entity = scene.Add("menu");
  }
  // Loads the state element of `xml` into a new state; null when it fails.
  EntityState* Load(const char* xml) {
    XML document;
    EXPECT_TRUE(document.Parse(xml));
    if (!document.GetRoot()) return nullptr;
    auto* state = new EntityState(entity);
    if (!state->LoadFromXML(document.GetRoot())) {
      delete state;
      return nullptr;
    }
    entity->AddState(state);
    return state;
  }
  TestScene scene;
  Entity* entity = nullptr;
};

TEST_F(StateLoadTest, ProcessesAreCreatedByElementNameInOrder) {
  EntityState* state = Load(R"(<state name="first" name="idle">
      text between
      <flag name="one"/>
      <!-- a comment -->
      <flag/>
    </state>)");
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->GetName(), "idle") << "the last name attribute wins";
  ASSERT_EQ(state->GetProcesses().size(), 2u);
  EXPECT_EQ(state->GetProcesses()[0]->GetName(), "one");
  EXPECT_EQ(state->FindProcess("one"), state->GetProcesses()[0]);
  EXPECT_EQ(state->FindProcess(""), state->GetProcesses()[1]);
  EXPECT_EQ(state->FindProcess("two"), nullptr);
  EXPECT_EQ(state->GetProcesses()[1]->GetOwnerState(), state);
  EXPECT_EQ(state->GetProcesses()[1]->GetEntity(), entity);
}

TEST_F(StateLoadTest, FailuresNameTheirCause) {
  struct Case {
    const char* xml;
    const char* error;
  } cases[] = {
      {R"(<state name="idle"><flag/><wobble/></state>)",
       "No state process subclass called 'wobble'."},
      {R"(<state name="idle"><pc:flag/></state>)", "No state process subclass called 'pc:flag'."},
      {R"(<state name="idle"><state_process/></state>)",
       "State process subclass 'state_process' is abstract."},
      {R"(<state name="idle"><flag><transition delay="soon">a</transition></flag></state>)",
       "Invalid transition delay value 'soon' in trigger process 'menu:idle.anonymous'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    LogTail log;
    EXPECT_EQ(Load(c.xml), nullptr);
    EXPECT_TRUE(log.Contains(c.error)) << log.Added();
  }
  EXPECT_TRUE(entity->GetStates().empty());
}

TEST_F(StateLoadTest, AStateIsLoadedOnlyOnce) {
  EntityState* state = Load(R"(<state name="idle"><flag/></state>)");
  ASSERT_NE(state, nullptr);
  XML document;
  ASSERT_TRUE(document.Parse(R"(<state name="again"><flag/></state>)"));
  LogTail log;
  EXPECT_FALSE(state->LoadFromXML(document.GetRoot()));
  EXPECT_TRUE(
      log.Contains("Attempt to load processes for state 'menu:idle' which already has processes."));
  EXPECT_EQ(state->GetProcesses().size(), 1u);
}

}  // namespace

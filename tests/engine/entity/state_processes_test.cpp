/*
 * Checks the processes that entity states own, from their XML description to their effect frame by
 * frame. A typical test adds an entity to the scene, loads a state around one process, enters it
 * and then steps time by hand, reading the result from the entity's current state, the messages
 * posted to the scene, a channel's value or the log. The order matters: transition targets,
 * channels and Lua functions are set up before the state is entered, because entering starts the
 * process and may already run its actions. The sound tests put a scripted device under the sound
 * system to decide when a play ends, and one of them runs in real time.
 */
#include "engine/entity/state_processes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/entity/animation_curve.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_state.h"
#include "engine/render/sprite.h"
#include "engine/sound/sound.h"
#include "engine/sound/sound_device.h"
#include "tests/engine/entity/description_fixtures.h"
#include "tests/engine/support/lua_test_helpers.h"
#include "tests/support/install_check.h"
#include "tests/support/log_tail.h"
#include "tests/support/scripted_sound_device.h"

namespace {

// OpenAL Soft picks its output once per process: the null output mixes in
// real time without a sound card.
[[maybe_unused]] const bool kNullOutput = [] {
  // This runs during static initialization, so the variable is set before a test can open OpenAL.
  // The last argument, 1, replaces a value that the calling shell has already set.
  setenv("ALSOFT_DRIVERS", "null", 1);
  return true;
}();

// A scene with the package "scene.pak" (entity_test::DescriptionTest) that
// counts as loaded, so that entering states starts their processes.
class StateProcessTest : public entity_test::DescriptionTest {
 protected:
  void SetUp() override {
    DescriptionTest::SetUp();
    scene.loadState = SceneServices::LoadState_Loaded;
  }

  // Appends <state name="name">body</state> to the entity; null when it did
  // not load.
  EntityState* LoadState(Entity* entity, const char* name, const std::string& body) {
    // A failed parse is recorded without stopping the test, so the null root is checked again
    // below before the state reads it.
    XML document;
    std::string xml = std::string("<state name=\"") + name + "\">" + body + "</state>";
    EXPECT_TRUE(document.Parse(xml.c_str())) << xml;
    // The state belongs to this function until AddState takes it. It is given its entity before
    // loading because the processes look up channels there while they are read. A state that fails
    // to load is deleted here and the entity never holds it, so several failing cases can use the
    // same name.
    auto* state = new EntityState(entity);
    if (!document.GetRoot() || !state->LoadFromXML(document.GetRoot())) {
      delete state;
      return nullptr;
    }
    entity->AddState(state);
    return state;
  }

  // Loads the state and enters it; its first process as T (null when the
  // state did not load).
  template <class T>
  T* Enter(Entity* entity, const char* name, const std::string& body) {
    EntityState* state = LoadState(entity, name, body);
    if (!state) return nullptr;
    // Passing true restarts a state that is already current, as the tests that enter "idle" or
    // "pressed" a second time rely on. When this call returns the process has started, so actions
    // that run on entry have had their effect.
    entity->EnterState(name, true);
    // at(0) throws when the body held no process. A process of another class gives null, which is
    // noted here and left to the caller's ASSERT_NE to stop on.
    T* process = dynamic_cast<T*>(state->GetProcesses().at(0));
    EXPECT_NE(process, nullptr);
    return process;
  }

  // Lets the entity's states "next" and "other" exist, as transition targets.
  void AddTargets(Entity* entity) {
    for (const char* name : {"next", "other"}) entity_test::AddState(entity, name);
  }

  // Updates the entity tree by a given time instead of a clock's, so timings are repeatable. It
  // does not advance the sound system; the real-time sound test calls Sound::RunFrame for that.
  void Frame(float seconds) { scene.root->Update(seconds); }

  std::string Current(Entity* entity) const { return entity->GetCurrentState()->GetName(); }

  // The names of the messages posted since the last call.
  std::vector<std::string> Posted() {
    // The list is emptied after copying, so a loop that calls this once per frame learns whether
    // that very frame fired.
    std::vector<std::string> names;
    for (const entity_test::Message& m : scene.messages) names.push_back(m.name);
    scene.messages.clear();
    return names;
  }

  // The Lua state has to exist before classes can be registered on it. AnimationCurve is
  // registered as well because GetAnimCurve hands curves to scripts, which then call methods on
  // them.
  void CreateLua() {
    scene.CreateLua();
    Entity::RegisterScriptClasses(scene.luaState);
    AnimationCurve::RegisterLuaClass(scene.luaState);
  }

  // Lives as long as the fixture and so gathers the log of a whole test. Loops over cases use a
  // LogTail of their own, or an earlier case's error could satisfy a later one.
  LogTail log;
};

// An action that leaves the entity in its state, unlike a transition, so repeated firing can be
// counted: one message to the scene per firing, collected by Posted.
const char kFired[] = "<message target=\"SCENE\" name=\"fired\"/>";

// ---- Registration ------------------------------------------------------------------------------

TEST_F(StateProcessTest, EachTypeHasItsClassAndScriptClassChain) {
  // superType is the name the process reports, and trigger tells whether the C++ class derives
  // from TriggerProcess. The two can differ: timer and state_entered report "state_process" but
  // are triggers in C++.
  struct Case {
    const char* type;
    const char* superType;
    bool trigger;
    const char* ownMethod;  // null: none of its own
  } cases[] = {
      {"sound", "trigger", true, nullptr},
      {"channel_value", "trigger", true, nullptr},
      {"animation", "trigger", true, "GetAnimCurve"},
      {"dragged_over", "trigger", true, nullptr},
      {"timer", "state_process", true, "SetInterval"},
      {"state_entered", "state_process", true, nullptr},
      {"auto_orient", "state_process", false, nullptr},
      {"script", "state_process", false, nullptr},
  };
  CreateLua();
  lua_State* L = scene.luaState;
  Entity* e = scene.Add("e");
  // Serves just as the owner that CreateSubclass asks for. The created processes are not added to
  // it, so the loop deletes each one itself.
  EntityState state(e);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    StateProcess* process = StateProcess::CreateSubclass(c.type, &state);
    ASSERT_NE(process, nullptr);
    EXPECT_STREQ(process->GetTypeName(), c.type);
    EXPECT_STREQ(process->GetSuperTypeName(), c.superType);
    EXPECT_EQ(std::string(process->GetLuaClassName()),
              std::string("pellux.state_processes.") + c.type);
    EXPECT_EQ(dynamic_cast<TriggerProcess*>(process) != nullptr, c.trigger);

    static_cast<LuaWrappable*>(process)->Push(L);
    lua_setglobal(L, "p");
    // The script superclass is the registered one, whatever the C++ base.
    EXPECT_EQ(lua_test::Eval(L, "getmetatable(p) ~= nil and type(p.GetName)"), "function");
    for (const char* method : {"GetAnimCurve", "SetInterval"}) {
      // For "timer", SetInterval must be a function and GetAnimCurve nil; for "sound" both must be
      // nil. A method registered on a script class that several types share would show up here.
      bool own = c.ownMethod && std::string(c.ownMethod) == method;
      EXPECT_EQ(lua_test::Eval(L, std::string("type(p.") + method + ")"), own ? "function" : "nil")
          << method;
    }
    delete process;
  }
}

// ---- Load errors -------------------------------------------------------------------------------

TEST_F(StateProcessTest, BrokenDescriptionsFailWithTheirError) {
  // The errors name the state as entity and state joined by a colon, so these texts depend on the
  // names "card" and "idle" used below.
  struct Case {
    const char* xml;
    const char* error;
  } cases[] = {
      {"<channel_value value=\"1\"/>",
       "The 'channel' and 'value' attributes are mandatory for channel_value processes, state "
       "'card:idle'."},
      {"<channel_value channel=\"count\"/>",
       "The 'channel' and 'value' attributes are mandatory for channel_value processes, state "
       "'card:idle'."},
      {"<channel_value channel=\"nothing\" value=\"1\"/>",
       "Channel 'nothing' cannot be found in channel_value process of state 'card:idle'."},
      {"<channel_value channel=\"count\" value=\"three\"/>",
       "Cannot read trigger value in 'count' channel value process for state 'card:idle'."},
      {"<timer max_time=\"2\"/>", "min_time not defined in timer process for state 'card:idle'."},
      {"<timer min_time=\"1s\"/>", "Invalid min_time '1s' in timer process for state 'card:idle'."},
      {"<timer min_time=\"1\" max_time=\"\"/>",
       "Invalid max_time '' in timer process for state 'card:idle'."},
      {"<auto_orient flip=\"sideways\"/>",
       "Invalid flip mode 'sideways' in auto_orient process for state 'card:idle'."},
      {"<auto_orient flip=\"both\"/>",
       "Attempt to apply auto_orient in state 'card:idle', but entity doesn't have a Vector2 "
       "flip channel."},
      // The entity's own "rotation" is a quaternion.
      {"<auto_orient auto_rotate=\"true\"/>",
       "Attempt to apply auto_orient in state 'card:idle', but entity doesn't have a float "
       "rotation channel."},
      {"<script file=\"missing.lua\" func=\"F\"/>",
       "Cannot load script file 'scene.pak/missing.lua' for script process in state "
       "'card:idle'."},
      // The trigger's own part is read after the type's.
      {"<timer min_time=\"1\"><message name=\"x\"/></timer>",
       "Missing 'target' attribute for <message> action in state 'card:idle'."},
  };
  // The script case looks for its file in the open scene package, which is why its error carries
  // the package's name.
  OpenScenePackage({{"empty.lua", "-- nothing\n"}});
  CreateLua();
  Entity* card = scene.Add("card");
  // The channel_value cases depend on this being an Int: "three" cannot be read as one, whereas
  // "nothing" fails earlier, at the channel lookup. The auto_orient cases need a plain Entity,
  // which lacks the channels a Sprite has.
  card->AddUserChannel("count", ChannelType_Int);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    LogTail tail;
    EXPECT_EQ(LoadState(card, "idle", c.xml), nullptr);
    EXPECT_TRUE(tail.Contains(std::string("ERROR: ") + c.error)) << tail.Added();
  }
  // A curve that cannot load fails its process too.
  EXPECT_EQ(LoadState(card, "idle", "<animation channel=\"count\"><keys>0 1</keys></animation>"),
            nullptr);
  // None of the failed loads may leave a half-read state behind on the entity.
  EXPECT_TRUE(card->GetStates().empty());
}

// ---- channel_value
// -------------------------------------------------------------------------------

TEST_F(StateProcessTest, ChannelValueFiresWithinItsToleranceOnceArmed) {
  // The target is 3 and fires holds one character per value. With tolerance 0.5 the values 1, 3,
  // 3, 2, 3 lie 2, 0, 0, 1 and 0 away, which gives ".FF.F": the process fires again in each frame
  // that is in range, as fire_once is off.
  struct Case {
    const char* attributes;
    std::vector<int> values;  // the channel in each frame
    const char* fires;        // "F" for a frame that fired
  } cases[] = {
      {"tolerance=\"0.5\"", {1, 3, 3, 2, 3}, ".FF.F"},
      // Strictly closer than the tolerance: 0 never fires.
      {"", {3, 3}, ".."},
      {"tolerance=\"1\"", {2, 3, 4}, ".F."},
      // Without check_on_start a value held at entry must first be left.
      {"tolerance=\"0.5\" check_on_start=\"false\"", {3, 3, 5, 3, 3}, "...FF"},
      {"tolerance=\"0.5\" check_on_start=\"0\"", {5, 3}, ".F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    Entity* card = scene.Add("card");
    AnimationChannel count = card->AddUserChannel("count", ChannelType_Int);
    // The first value is set before entering because check_on_start="false" depends on it: 3 at
    // entry leaves the trigger unarmed until the 5 arrives, whereas 5 at entry lets the following
    // 3 fire at once.
    int32_t value = c.values[0];
    count.Set(&value);
    auto* process = Enter<ChannelValueProcess>(
        card, "idle",
        std::string("<channel_value channel=\"count\" value=\"3\" fire_once=\"false\" ") +
            c.attributes + ">" + kFired + "</channel_value>");
    ASSERT_NE(process, nullptr);
    std::string fires;
    for (int v : c.values) {
      value = v;
      count.Set(&value);
      Frame(0.1f);
      fires += Posted().empty() ? "." : "F";
    }
    EXPECT_EQ(fires, c.fires);
    // RemoveChild only detaches the entity, so it is deleted separately. The next case then starts
    // with a new card that has neither a "count" channel nor an "idle" state.
    scene.root->RemoveChild(card);
    delete card;
  }
}

TEST_F(StateProcessTest, ChannelValueComparesVectorsByDistance) {
  Entity* card = scene.Add("card");
  AddTargets(card);
  ASSERT_NE(Enter<ChannelValueProcess>(card, "idle",
                                       "<channel_value channel=\"position\" value=\"10 0 0\" "
                                       "tolerance=\"1\"><transition>next</transition>"
                                       "</channel_value>"),
            nullptr);
  card->SetPosition({10.0f, 1.0f, 0.0f});  // distance 1: not strictly inside
  Frame(0.1f);
  EXPECT_EQ(Current(card), "idle");
  // The differences 0.6 and 0.7 add up to 1.3, but the distance is the root of 0.36 + 0.49, about
  // 0.92, and so inside the tolerance of 1. Comparing the summed differences would not fire here.
  card->SetPosition({10.6f, 0.7f, 0.0f});
  Frame(0.1f);
  EXPECT_EQ(Current(card), "next");
}

// ---- animation
// -------------------------------------------------------------------------------------

TEST_F(StateProcessTest, AnimationDrivesItsChannelAndFiresAtTheEnd) {
  Entity* card = scene.Add("card");
  AddTargets(card);
  AnimationChannel alpha = card->AddUserChannel("alpha", ChannelType_Float);
  auto* process = Enter<AnimationProcess>(
      card, "idle",
      "<animation channel=\"alpha\" constant_interval=\"1\"><keys>0 10</keys>"
      "<transition>next</transition></animation>");
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(process->GetName(), "alpha") << "named after its channel";
  // The channel's value pointer leads to the entity's own storage, so the lambda sees what the
  // curve last wrote without looking the channel up again. The cast must match the type the
  // channel was added with.
  auto read = [&] { return *static_cast<float*>(alpha.value); };
  EXPECT_EQ(read(), 0.0f) << "an interval curve writes its first key at the start";
  // The two keys lie one second apart, so 0.25 s gives a quarter of the way from 0 to 10, and the
  // 0.75 s reached after the next frame gives 7.5.
  Frame(0.25f);
  EXPECT_NEAR(read(), 2.5f, 1e-4f);
  Frame(0.5f);
  EXPECT_NEAR(read(), 7.5f, 1e-4f);
  EXPECT_EQ(Current(card), "idle");
  // The exact frame of the transition is left open; the limit of ten frames keeps a curve that
  // does not end from hanging the test.
  for (int i = 0; i < 10 && Current(card) == "idle"; ++i) Frame(0.25f);
  EXPECT_EQ(Current(card), "next");
  EXPECT_EQ(read(), 10.0f) << "the curve ends on its last key";

  // Entering again restarts the curve.
  card->EnterState("idle", true);
  // No frame has run since the state was entered again, so it is the start itself that writes the
  // first key over the 10.
  EXPECT_EQ(read(), 0.0f);
}

TEST_F(StateProcessTest, GetAnimCurveHandsTheCurveToScripts) {
  CreateLua();
  lua_State* L = scene.luaState;
  Entity* card = scene.Add("card");
  card->AddUserChannel("alpha", ChannelType_Float);
  auto* process = Enter<AnimationProcess>(
      card, "idle",
      "<animation name=\"fade\" channel=\"alpha\" constant_interval=\"1\"><keys>0 10</keys>"
      "</animation>");
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(process->GetName(), "fade") << "a name attribute wins";
  static_cast<LuaWrappable*>(process)->Push(L);
  lua_setglobal(L, "p");
  EXPECT_EQ(lua_test::Eval(L, "p:GetAnimCurve():GetChannelName()"), "alpha");
  // Two calls must give values that compare equal, so a script can tell that it holds the same
  // curve.
  EXPECT_EQ(lua_test::Eval(L, "p:GetAnimCurve() == p:GetAnimCurve()"), "true");
  // Called with a dot, the nil takes the place of self. That has to end in a Lua error with a
  // readable text, not in a null pointer being used.
  EXPECT_NE(lua_test::RunChunk(L, "p.GetAnimCurve(nil)").find("self is NULL"), std::string::npos);
}

// ---- dragged_over
// ---------------------------------------------------------------------------------

TEST_F(StateProcessTest, DraggedOverFiresNearADirectChildOfTheRoot) {
  CreateLua();
  // Accept notes the candidates it is asked about, in order, and agrees to slotB alone, so "seen"
  // shows both which entities reached the filter and where the search stopped.
  ASSERT_EQ(lua_test::RunChunk(scene.luaState,
                               "seen = '' "
                               "function Accept(e, c) seen = seen .. c:GetName() .. ' ' "
                               "return c:GetName() == 'slotB' end "
                               "function Broken(e, c) error('no') end"),
            "");
  // The card stays at the origin, so a slot's x is its distance. With tolerance 20, a slot at 15
  // fires and one at exactly 20 does not; without a tolerance even distance 0 is not close enough.
  struct Case {
    const char* attributes;
    float slotAx, slotBx;
    bool fires;
    const char* seen;  // what the filter saw
  } cases[] = {
      {"tolerance=\"20\"", 15.0f, 100.0f, true, ""},
      {"tolerance=\"20\"", 20.0f, 100.0f, false, ""},
      {"", 0.0f, 100.0f, false, ""},
      // The filter decides on the first candidate in range; later ones wait.
      {"tolerance=\"20\" filter_func=\"Accept\"", 5.0f, 10.0f, false, "slotA "},
      {"tolerance=\"20\" filter_func=\"Accept\"", 50.0f, 10.0f, true, "slotB "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    ASSERT_EQ(lua_test::RunChunk(scene.luaState, "seen = ''"), "");
    // The order of adding is the order of the search. With slotA at 5 and slotB at 10 both are in
    // range, but slotA is asked first and its refusal settles the frame. The card, a child of the
    // same root at distance 0 from itself, must be passed over, or the cases that expect no firing
    // would fire.
    Entity* slotA = scene.Add("slotA");
    Entity* card = scene.Add("card");
    Entity* slotB = scene.Add("slotB");
    slotA->SetPosition({c.slotAx, 0.0f, 0.0f});
    slotB->SetPosition({c.slotBx, 0.0f, 0.0f});
    ASSERT_NE(Enter<DraggedOverProcess>(
                  card, "idle",
                  std::string("<dragged_over ") + c.attributes + ">" + kFired + "</dragged_over>"),
              nullptr);
    Frame(0.1f);
    EXPECT_EQ(!Posted().empty(), c.fires);
    EXPECT_EQ(lua_test::Eval(scene.luaState, "seen"), c.seen);
    scene.root->DeleteChildren();
  }
}

TEST_F(StateProcessTest, DraggedOverReportsAFailingFilterAndSkipsALayerRoot) {
  CreateLua();
  ASSERT_EQ(lua_test::RunChunk(scene.luaState, "function Broken(e, c) error('no') end"), "");
  // Neither entity is moved, so the slot is at distance 0, inside the tolerance of 5, and the
  // failing filter really gets called.
  scene.Add("slot");
  Entity* card = scene.Add("card");
  ASSERT_NE(Enter<DraggedOverProcess>(
                card, "idle",
                std::string("<dragged_over tolerance=\"5\" filter_func=\"Broken\">") + kFired +
                    "</dragged_over>"),
            nullptr);
  Frame(0.1f);
  EXPECT_TRUE(Posted().empty());
  EXPECT_TRUE(log.Contains(
      "ERROR: Error running filter func. in DraggedOver process in state 'card:idle' for entity "
      "'card'"))
      << log.Added();
  EXPECT_EQ(lua_gettop(scene.luaState), 0) << "nothing is left on the stack";

  // The layer root has no root of its own: its children never count.
  auto* rootProcess = Enter<DraggedOverProcess>(
      scene.root, "idle",
      std::string("<dragged_over tolerance=\"1000\">") + kFired + "</dragged_over>");
  ASSERT_NE(rootProcess, nullptr);
  EXPECT_EQ(rootProcess->GetRoot(), nullptr);
  // The card added above still sits within 1000 units, so the silence comes from the missing root
  // and not from a lack of candidates.
  Frame(0.1f);
  EXPECT_TRUE(Posted().empty());
}

// ---- timer
// -------------------------------------------------------------------------------------------

TEST_F(StateProcessTest, TimerFiresOnceItsTimeHasPassed) {
  Entity* card = scene.Add("card");
  AddTargets(card);
  ASSERT_NE(Enter<TimerProcess>(card, "idle",
                                "<timer min_time=\" 1\"><transition>next</transition></timer>"),
            nullptr);
  // Without max_time the interval is exactly min_time, read here past a leading space. Four frames
  // of 0.25 s add up to exactly 1, which is not yet more than one second, so the fifth frame
  // fires. 0.25 is exact in binary, so rounding cannot shift the count.
  int frames = 0;
  while (Current(card) == "idle" && frames < 10) {
    Frame(0.25f);
    ++frames;
  }
  EXPECT_EQ(frames, 5) << "the first frame with more than one second passed";
}

TEST_F(StateProcessTest, TimerDrawsFromTheSceneGeneratorAtEachStart) {
  CreateLua();
  Entity* card = scene.Add("card");
  // A copy taken before entering, since the start draws from the scene's generator. The same draw
  // made on the copy predicts the timer's interval, and equal generators afterwards show that
  // nothing else was drawn.
  PCG32 expected = scene.random;
  auto* timer =
      Enter<TimerProcess>(card, "idle",
                          std::string("<timer min_time=\"1\" max_time=\"3\" fire_once=\"false\">") +
                              kFired + "</timer>");
  ASSERT_NE(timer, nullptr);
  float drawn = expected.RangeFloat(1.0f, 3.0f);
  EXPECT_EQ(timer->GetRemaining(), drawn);
  EXPECT_EQ(scene.random, expected) << "one draw per start";

  static_cast<LuaWrappable*>(timer)->Push(scene.luaState);
  lua_setglobal(scene.luaState, "t");
  ASSERT_EQ(lua_test::RunChunk(scene.luaState, "t:SetInterval(0.5, 0.5)"), "");
  EXPECT_EQ(timer->GetMinTime(), 0.5f);
  EXPECT_EQ(timer->GetMaxTime(), 0.5f);
  EXPECT_EQ(timer->GetRemaining(), drawn) << "the interval waits for the next start";
  // An argument that is not a number must raise a Lua error.
  EXPECT_NE(lua_test::RunChunk(scene.luaState, "t:SetInterval('soon', 1)"), "");
  EXPECT_NE(lua_test::RunChunk(scene.luaState, "t.SetInterval(nil, 1, 2)").find("self is NULL"),
            std::string::npos);

  // Entering again draws from the new range, whose two ends are equal, so the remaining time is
  // exactly 0.5.
  card->EnterState("idle", true);
  EXPECT_EQ(timer->GetRemaining(), 0.5f);
  // Not reset by firing: without fire_once every later frame fires.
  std::string fires;
  // In steps of 0.2 the remaining 0.5 falls to 0.3, 0.1 and then below zero, so the third frame
  // fires, and the fourth does too.
  for (int i = 0; i < 4; ++i) {
    Frame(0.2f);
    fires += Posted().empty() ? "." : "F";
  }
  EXPECT_EQ(fires, "..FF");
}

// ---- state_entered
// ----------------------------------------------------------------------------------

TEST_F(StateProcessTest, StateEnteredRunsItsActionsOnEveryEntry) {
  Entity* card = scene.Add("card");
  AddTargets(card);
  AnimationChannel slot = card->AddUserChannel("slot", ChannelType_Int);
  // A second entity, put in "other" first so that its move to "next" is visible. It shows that a
  // transition of another entity works from state_entered, while one of the card itself does not.
  Entity* other = scene.Add("other");
  AddTargets(other);
  other->EnterState("other", true);
  auto* process =
      Enter<StateEnteredProcess>(card, "pressed",
                                 "<state_entered fire_once=\"false\">"
                                 "<set_channel channel=\"slot\">2</set_channel>"
                                 "<transition entity=\"other\">next</transition>"
                                 "<message target=\"SCENE\" name=\"entered\"/>"
                                 "<transition>next</transition>"
                                 "<message target=\"SCENE\" name=\"after_own_transition\"/>"
                                 "</state_entered>");
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(process->GetName(), "state_entered");
  EXPECT_EQ(*static_cast<int32_t*>(slot.value), 2) << "before any update";
  EXPECT_EQ(Current(other), "next");
  // The message placed after the card's own transition is missing: that transition has no effect
  // on the state, yet it ends the list of actions.
  EXPECT_EQ(Posted(), std::vector<std::string>{"entered"});
  EXPECT_EQ(Current(card), "pressed") << "its own transition has no effect";
  EXPECT_TRUE(process->GetFireOnce()) << "whatever the description says";

  // Later frames must not run the actions again, even though the description asks for
  // fire_once="false".
  Frame(0.1f);
  Frame(0.1f);
  EXPECT_TRUE(Posted().empty());
  EXPECT_EQ(Current(card), "pressed");

  // Cleared so that finding 2 again proves that the second entry ran set_channel.
  int32_t zero = 0;
  slot.Set(&zero);
  card->EnterState("pressed", true);
  EXPECT_EQ(*static_cast<int32_t*>(slot.value), 2);
  EXPECT_EQ(Posted(), std::vector<std::string>{"entered"});
}

// ---- auto_orient
// -------------------------------------------------------------------------------------

TEST_F(StateProcessTest, AutoOrientFacesTheWayTheSpriteMoves) {
  // The expected angles equal atan2(dy * flipY, dx * flipX), in degrees: the flip is applied first
  // and the rotation covers what remains. Moving by (-5, -5) with a vertical flip gives atan2(5,
  // -5) = 135; with both flips it gives atan2(5, 5) = 45. A plain move to the left with a
  // horizontal flip needs no rotation at all.
  struct Case {
    const char* attributes;
    float dx, dy;
    float flipX, flipY, rotation;
  } cases[] = {
      {"flip=\"horizontal\" auto_rotate=\"true\"", -5.0f, 0.0f, -1.0f, 1.0f, 0.0f},
      {"flip=\"horizontal\" auto_rotate=\"true\"", 0.0f, 5.0f, 1.0f, 1.0f, 90.0f},
      {"flip=\"vertical\" auto_rotate=\"1\"", -5.0f, -5.0f, 1.0f, -1.0f, 135.0f},
      {"flip=\"both\" auto_rotate=\"true\"", -5.0f, -5.0f, -1.0f, -1.0f, 45.0f},
      {"auto_rotate=\"true\"", 0.0f, -2.0f, 1.0f, 1.0f, -90.0f},
      {"flip=\"both\"", 3.0f, -4.0f, 1.0f, -1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.attributes) + " " + std::to_string(c.dx) + " " +
                 std::to_string(c.dy));
    Sprite* sprite = scene.Add<Sprite>("sprite");
    // Set before entering, so that the movement is measured from here. Measured from the origin, a
    // step to x = 5 would look like a move to the right and would not flip.
    sprite->SetPosition({10.0f, 10.0f, 0.0f});
    ASSERT_NE(Enter<AutoOrientProcess>(sprite, "move",
                                       std::string("<auto_orient ") + c.attributes + "/>"),
              nullptr);
    // The flip channel holds two floats, x then y. A Sprite's "rotation" is a single float, unlike
    // the quaternion of a plain Entity, so these casts hold for sprites only.
    auto* flip = static_cast<float*>(sprite->FindChannel("flip").value);
    auto* rotation = static_cast<float*>(sprite->FindChannel("rotation").value);
    sprite->SetPosition({10.0f + c.dx, 10.0f + c.dy, 0.0f});
    Frame(0.1f);
    EXPECT_EQ(flip[0], c.flipX);
    EXPECT_EQ(flip[1], c.flipY);
    EXPECT_NEAR(*rotation, c.rotation, 1e-3f);
    scene.root->RemoveChild(sprite);
    delete sprite;
  }
}

TEST_F(StateProcessTest, AutoOrientAddsUpSlowMovement) {
  Sprite* sprite = scene.Add<Sprite>("sprite");
  ASSERT_NE(Enter<AutoOrientProcess>(sprite, "move", "<auto_orient auto_rotate=\"true\"/>"),
            nullptr);
  // The 33 written through this pointer is a marker that the movement below cannot produce, so
  // finding it unchanged proves that the process has not written yet.
  auto* rotation = static_cast<float*>(sprite->FindChannel("rotation").value);
  *rotation = 33.0f;
  // Steps of 0.004 in y: each far below the threshold, three of them above it.
  for (int i = 1; i <= 2; ++i) {
    sprite->SetPosition({0.0f, 0.004f * i, 0.0f});
    Frame(0.1f);
    EXPECT_EQ(*rotation, 33.0f) << "step " << i;
  }
  // This step is again just 0.004 from the last frame, but 0.012 from the start. The process
  // therefore has to measure from a position it keeps until it turns; if it took up the new
  // position in each frame, slow movement would never turn the sprite.
  sprite->SetPosition({0.0f, 0.012f, 0.0f});
  Frame(0.1f);
  EXPECT_NEAR(*rotation, 90.0f, 1e-3f);
}

// ---- script
// ------------------------------------------------------------------------------------------

TEST_F(StateProcessTest, ScriptCallsItsFunctionInEachPhase) {
  // The function answers a state name in each phase, but only the running phase reads the global
  // "answer" and adds a delay of 0.5 s. The "other" given by start and stop must have no effect,
  // which the checks of the current state show.
  OpenScenePackage({{"card.lua",
                     "calls = {}\n"
                     "answer = nil\n"
                     "function OnCard(e, phase, dt)\n"
                     "  calls[#calls + 1] = e:GetName() .. ' ' .. phase .. ' ' .. dt\n"
                     "  if phase == 'running' then return answer, 0.5 end\n"
                     "  return 'other'\n"
                     "end\n"}});
  CreateLua();
  lua_State* L = scene.luaState;
  Entity* card = scene.Add("card");
  AddTargets(card);
  auto* script = Enter<ScriptProcess>(
      card, "idle",
      "<script file=\"card.lua\" func=\"OnCard\" run_each_frame=\"true\" run_on_stop=\"1\"/>");
  ASSERT_NE(script, nullptr);
  Frame(0.25f);
  EXPECT_EQ(lua_test::Eval(L, "table.concat(calls, ',')"), "card start 0,card running 0.25")
      << "the start call's answer is not used";
  EXPECT_EQ(Current(card), "idle");

  // A state name answered while running, with its delay.
  ASSERT_EQ(lua_test::RunChunk(L, "calls = {} answer = 'next'"), "");
  // The frames are 0.125 s long: the first one gets the answer and four more use up the half
  // second, so 0.625 s pass. The limit of two seconds ends the loop if the transition does not
  // come.
  float passed = 0.0f;
  while (Current(card) == "idle" && passed < 2.0f) {
    Frame(0.125f);
    passed += 0.125f;
  }
  EXPECT_EQ(Current(card), "next");
  EXPECT_FLOAT_EQ(passed, 0.625f) << "the answering frame, then half a second";
  // The stop call comes from run_on_stop as the transition leaves "idle". Its answer "other" is
  // ignored, since the entity is already found in "next".
  EXPECT_EQ(lua_test::Eval(L, "table.concat(calls, ',')"), "card running 0.125,card stop 0")
      << "no more calls once it has answered";
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(StateProcessTest, ScriptFlagsChooseThePhases) {
  OpenScenePackage({});
  CreateLua();
  lua_State* L = scene.luaState;
  // F is defined straight in the Lua state. The descriptions below give no file, so the process
  // finds its function among the globals.
  ASSERT_EQ(lua_test::RunChunk(L,
                               "calls = '' "
                               "function F(e, phase, dt) calls = calls .. phase .. ' ' "
                               "return 'next' end"),
            "");
  // In the second case "running" appears once although two frames run: F answers "next" without a
  // delay, so the first frame already leaves the state. The last case adds a second func after
  // func="F" and counts on the later one being used; with F the calls would not be empty.
  struct Case {
    const char* attributes;
    const char* calls;  // after entering, two frames and leaving
    const char* state;  // the state after the frames
  } cases[] = {
      {"", "start ", "idle"},
      {"run_on_start=\"false\" run_each_frame=\"true\"", "running ", "next"},
      {"run_on_start=\"0\" run_on_stop=\"true\"", "stop ", "idle"},
      // A failing call answers nothing.
      {"func=\"Missing\" run_each_frame=\"true\"", "", "idle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    ASSERT_EQ(lua_test::RunChunk(L, "calls = ''"), "");
    Entity* card = scene.Add("card");
    AddTargets(card);
    ASSERT_NE(Enter<ScriptProcess>(card, "idle",
                                   std::string("<script func=\"F\" ") + c.attributes + "/>"),
              nullptr);
    Frame(0.1f);
    Frame(0.1f);
    // Read before leaving, because the forced move to "other" would hide it. That move is there to
    // trigger the stop phase, and is not needed where the script has already changed the state.
    std::string state = Current(card);
    if (state == "idle") card->EnterState("other", false);
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(lua_test::Eval(L, "calls"), c.calls);
    scene.root->RemoveChild(card);
    delete card;
  }
}

// ---- sound
// -----------------------------------------------------------------------------------------

// A 16-bit mono WAV file of `frames` samples of a square wave.
std::string SquareWav(int frames) {
  // Writes the low byte first, as WAV files require: 22050, which is 0x5622, becomes the bytes 22
  // 56 00 00 in hexadecimal.
  auto put = [](std::string* out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>(value >> (8 * i) & 0xFF));
  };
  std::string wav = "RIFF";
  // The size counts what follows this field: 4 bytes for "WAVE", 24 for the format chunk, 8 for
  // the data chunk's header, and two per sample.
  put(&wav, 36 + frames * 2, 4);
  wav += "WAVEfmt ";
  put(&wav, 16, 4);
  put(&wav, 1, 2);  // PCM
  put(&wav, 1, 2);  // mono
  put(&wav, 22050, 4);
  // Bytes per second: 22050 samples of two bytes. This field, the block size of 2 and the 16 bits
  // per sample must be changed together.
  put(&wav, 44100, 4);
  put(&wav, 2, 2);
  put(&wav, 16, 2);
  wav += "data";
  put(&wav, frames * 2, 4);
  // The level changes every 25 samples, so a period is 50 samples, or 441 Hz at this rate. As
  // signed 16-bit values the two levels are +8192 and -8192.
  for (int i = 0; i < frames; ++i) put(&wav, (i / 25) % 2 ? 0x2000 : 0xE000, 2);
  return wav;
}

class SoundProcessTest : public StateProcessTest {
 protected:
  void TearDown() override {
    scene.root->DeleteChildren();  // the sounds go before the system
    Sound::Shutdown();
    // The factory outlives a test, so it is reset here; otherwise the test that wants a real
    // OpenAL output could be given the scripted device.
    Sound::SetDeviceFactory(nullptr);
    StateProcessTest::TearDown();
  }

  // The factory has to be set before Initialize, which calls it to make the device. The tests then
  // reach that device through ScriptedDevice::current.
  void StartScriptedDevice() {
    Sound::SetDeviceFactory([](SoundDevice** device) -> SoundResult {
      *device = new ScriptedDevice;
      return SOUND_OK;
    });
    ASSERT_TRUE(Sound::Initialize());
    ASSERT_NE(ScriptedDevice::current, nullptr);
  }

  // Ends every playing channel.
  static void FinishPlays() { ScriptedDevice::current->playing.clear(); }
};

TEST_F(SoundProcessTest, ASoundWithRepeatsFiresAfterItsLastPlay) {
  StartScriptedDevice();
  // Four bytes are enough because the scripted device does not decode the file. The description
  // names it without its extension.
  OpenScenePackage({{"click.wav", "RIFF"}});
  Entity* button = scene.Add("button");
  AddTargets(button);
  auto* sound = Enter<SoundProcess>(
      button, "play", "<sound file=\"click\" repeat=\" 2\"><transition>next</transition></sound>");
  ASSERT_NE(sound, nullptr);
  ASSERT_NE(sound->GetSound(), nullptr);
  EXPECT_EQ(sound->GetSound()->GetName(), "scene.pak/click");
  // The number counts the plays after the first, so 2 means three in all. The space before it in
  // the attribute is accepted.
  EXPECT_EQ(sound->GetRepeat(), 2);
  ScriptedDevice* device = ScriptedDevice::current;
  EXPECT_EQ(device->plays, 1) << "the start plays it";

  // Each round: two frames, then the play under way ends.
  std::vector<int> plays;
  // Round one sees the play begun on entry. In rounds two and three the first frame finds it ended
  // and starts the next one, while the second frame must not start another. Round four finds the
  // third play ended, fires and leaves the count at 3, which gives 1, 2, 3, 3.
  for (int i = 0; i < 6 && Current(button) == "play"; ++i) {
    Frame(0.1f);
    Frame(0.1f);
    plays.push_back(device->plays);
    FinishPlays();
  }
  EXPECT_EQ(plays, (std::vector<int>{1, 2, 3, 3}))
      << "each end plays it again until the third has ended";
  EXPECT_EQ(Current(button), "next");
}

TEST_F(SoundProcessTest, LoopingSoundsNeverFireAndStopWithTheirState) {
  StartScriptedDevice();
  OpenScenePackage({{"hum.wav", "RIFF"}});
  Entity* box = scene.Add("box");
  AddTargets(box);
  auto* sound = Enter<SoundProcess>(
      box, "play",
      "<sound file=\"hum\" loop=\"true\" stream=\"1\"><transition>next</transition></sound>");
  ASSERT_NE(sound, nullptr);
  ScriptedDevice* device = ScriptedDevice::current;
  EXPECT_TRUE(sound->GetSound()->GetLoop()) << "the flag is set on the shared sound";
  EXPECT_TRUE(sound->GetSound()->IsStreamed());
  EXPECT_EQ(device->loopedPlays, 1);
  // No play is ended by hand here, as a looped one does not end by itself. The frames must bring
  // neither a transition nor a second channel.
  for (int i = 0; i < 5; ++i) Frame(0.1f);
  EXPECT_EQ(Current(box), "play");
  EXPECT_EQ(device->playing.size(), 1u);
  box->EnterState("other", false);
  EXPECT_TRUE(device->playing.empty()) << "leaving the state stops it";
}

TEST_F(SoundProcessTest, SoundLoadingErrorsAndOptionalSounds) {
  StartScriptedDevice();
  OpenScenePackage({{"click.wav", "RIFF"}});
  Entity* button = scene.Add("button");
  struct Case {
    const char* xml;
    const char* error;  // null: loads without a sound
  } cases[] = {
      {"<sound file=\"nope\"/>", "Could not get sound 'nope' for state 'button:play0'."},
      {"<sound file=\"click\" pack=\"nopack.pak\"/>",
       "Cannot open pack 'nopack.pak' for sound process in state 'button:play1'."},
      {"<sound file=\"nope\" optional=\"true\"/>", nullptr},
      {"<sound/>", nullptr},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    LogTail tail;
    // The states that do load stay on the button, so each case needs a name of its own. The errors
    // quote that name, which ties "play0" and "play1" to the order of the cases.
    std::string name = "play" + std::to_string(index++);
    EntityState* state = LoadState(button, name.c_str(), c.xml);
    if (c.error) {
      EXPECT_EQ(state, nullptr);
      EXPECT_TRUE(tail.Contains(std::string("ERROR: ") + c.error)) << tail.Added();
      continue;
    }
    ASSERT_NE(state, nullptr);
    auto* sound = static_cast<SoundProcess*>(state->GetProcesses()[0]);
    EXPECT_EQ(sound->GetSound(), nullptr);
    button->EnterState(name.c_str(), true);
    // These processes have no actions, so the firing can be seen just in the HasFired flag.
    Frame(0.1f);
    EXPECT_TRUE(sound->HasFired()) << "without a sound it fires in its first update";
  }

  // Another package by name; its sound is the shared one of that package.
  WritePackage("sounds.pak", {{"click.wav", "RIFF"}});
  EntityState* state = LoadState(button, "other", "<sound file=\"click\" pack=\"sounds.pak\"/>");
  ASSERT_NE(state, nullptr);
  auto* sound = static_cast<SoundProcess*>(state->GetProcesses()[0]);
  ASSERT_NE(sound->GetSound(), nullptr);
  EXPECT_EQ(sound->GetSound()->GetName(), "sounds.pak/click");
  // One reference, held by this process: a sound is shared within its package, and the click of
  // scene.pak is a different one.
  EXPECT_EQ(sound->GetSound()->GetReferenceCount(), 1);
  // Button::SetSound replaces the sound at run time.
  ASSERT_TRUE(sound->LoadSound(nullptr, "click"));
  // With a null package LoadSound turns to the scene's own, which shows in the changed prefix of
  // the name.
  EXPECT_EQ(sound->GetSound()->GetName(), "scene.pak/click");
}

TEST_F(SoundProcessTest, WithoutASoundSystemSoundsAreSilent) {
  Sound::Shutdown();
  // A complete WAV file, so the silence comes from the missing sound system and not from data that
  // cannot be read.
  OpenScenePackage({{"click.wav", SquareWav(2205)}});
  Entity* button = scene.Add("button");
  AddTargets(button);
  LogTail tail;
  auto* sound = Enter<SoundProcess>(button, "play",
                                    "<sound file=\"click\"><transition>next</transition></sound>");
  ASSERT_NE(sound, nullptr) << tail.Added();
  EXPECT_EQ(sound->GetSound(), nullptr);
  EXPECT_FALSE(tail.Contains("ERROR")) << tail.Added();
  // With no sound to wait for, the process fires in its first update, so a state that waits for a
  // sound's end still moves on when there is no audio.
  Frame(0.1f);
  EXPECT_EQ(Current(button), "next");
}

TEST_F(SoundProcessTest, ARealSoundPlaysOnTheNullOutputBeforeFiring) {
  PELLUX_SKIP_UNLESS_INSTALLED(Sound::Initialize()) << "no OpenAL output: " << log.Added();
  // 50 ms at 22050 Hz, played twice.
  OpenScenePackage({{"click.wav", SquareWav(1102)}});
  Entity* button = scene.Add("button");
  AddTargets(button);
  auto* sound = Enter<SoundProcess>(
      button, "play", "<sound file=\"click\" repeat=\"1\"><transition>next</transition></sound>");
  ASSERT_NE(sound, nullptr) << log.Added();
  ASSERT_NE(sound->GetSound(), nullptr);
  auto start = std::chrono::steady_clock::now();
  // A frame without any time passing: the process must see the play under way and not take it for
  // finished.
  Frame(0.0f);
  EXPECT_EQ(Current(button), "play") << "the first play has only begun";
  // The sound runs by the wall clock, so the loop sleeps for real. The five seconds are a limit
  // for an output that makes no progress.
  while (Current(button) == "play" &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    // Runs before the entity's frame, so that the sound system is up to date when the process asks
    // whether its play has ended.
    Sound::RunFrame();
    Frame(0.005f);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(Current(button), "next");
  // 1102 samples at 22050 Hz last just under 50 ms, so two plays take about 99.95 ms; the bound of
  // 90 leaves some room below that, yet one play alone could not reach it by its own length.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90))
      << "two plays of 50 ms";
}

}  // namespace

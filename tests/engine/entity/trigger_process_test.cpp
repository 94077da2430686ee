#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/entity/state_process.h"
#include "engine/filesystem/package.h"
#include "tests/engine/entity/entity_fixtures.h"
#include "tests/support/test_folders.h"

namespace {

using entity_test::AddState;
using entity_test::FlagTrigger;
using entity_test::Message;
using entity_test::TestScene;

// menu.play owns the trigger in its state "idle" and has the states "open"
// and "closed"; menu.other has "dark" and "lit".
class TriggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    entity_test::RegisterTestProcessTypes();
    scene.CreateLua();
    const luaL_Reg none[] = {{nullptr, nullptr}};
    LuaRegisterClass(scene.luaState, "pellux.entities.entity", none, nullptr);
    LuaRegisterClass(scene.luaState, "pellux.state_processes.flag", none, nullptr);
    Entity* menu = scene.Add("menu");
    play = scene.Add("play", menu);
    other = scene.Add("other", menu);
    for (const char* name : {"dark", "lit"}) AddState(other, name);
    other->EnterState("dark", false);
  }

  // Loads <state name="idle"><flag attributes>body</flag></state> into
  // menu.play, adds "open" and "closed", and enters "idle".
  FlagTrigger* Load(const std::string& attributes, const std::string& body) {
    XML document;
    std::string xml = "<state name=\"idle\"><flag " + attributes + ">" + body + "</flag></state>";
    EXPECT_TRUE(document.Parse(xml.c_str()));
    auto* state = new EntityState(play);
    if (!state->LoadFromXML(document.GetRoot())) {
      delete state;
      return nullptr;
    }
    play->AddState(state);
    AddState(play, "open");
    AddState(play, "closed");
    play->EnterState("idle", false);
    return static_cast<FlagTrigger*>(state->GetProcesses()[0]);
  }

  std::string Current(Entity* e) const { return e->GetCurrentState()->GetName(); }
  std::vector<std::string> MessageNames() const {
    std::vector<std::string> names;
    for (const Message& m : scene.messages) names.push_back(m.name);
    return names;
  }

  TestScene scene;
  Entity* play = nullptr;
  Entity* other = nullptr;
};

// ---- Loading --------------------------------------------------------------------------------

TEST_F(TriggerTest, ActionsAreLoadedAsWritten) {
  FlagTrigger* trigger = Load("name=\"tap\"", R"(
      <transition delay="0.5"> open	closed
      </transition>
      <message target="SCENE" name="card_played">
        hello  world  </message>
      <set_channel entity="other" channel="position"> 10 20 </set_channel>
      <script>  OnTap</script>
      <sound file="ignored.ogg"/>
      <not_pc:message target="SCENE" name="elsewhere"/>
      <transition entity="$self">closed</transition>)");
  ASSERT_NE(trigger, nullptr);
  EXPECT_EQ(trigger->GetName(), "tap");
  EXPECT_TRUE(trigger->GetFireOnce());
  const std::vector<TriggerAction>& actions = trigger->GetActions();
  ASSERT_EQ(actions.size(), 5u);

  EXPECT_EQ(actions[0].type, TriggerAction::Type_Transition);
  EXPECT_EQ(actions[0].transition.entity, "");
  EXPECT_EQ(actions[0].transition.states, (std::vector<std::string>{"open", "closed"}));
  EXPECT_EQ(actions[0].transition.delay, 0.5f);

  EXPECT_EQ(actions[1].type, TriggerAction::Type_Message);
  EXPECT_EQ(actions[1].target, "SCENE");
  EXPECT_EQ(actions[1].messageName, "card_played");
  EXPECT_EQ(actions[1].argument, "hello  world  ") << "only leading white space goes";

  EXPECT_EQ(actions[2].type, TriggerAction::Type_SetChannel);
  EXPECT_EQ(actions[2].channelEntity, "other");
  EXPECT_EQ(actions[2].channel, "position");
  EXPECT_EQ(actions[2].value, " 10 20 ");

  EXPECT_EQ(actions[3].type, TriggerAction::Type_Script);
  EXPECT_EQ(actions[3].function, "OnTap");

  EXPECT_EQ(actions[4].transition.entity, "$self");
  EXPECT_EQ(actions[4].transition.states, (std::vector<std::string>{"closed"}));
}

TEST_F(TriggerTest, FireOnceIsAnXmlFlag) {
  struct Case {
    const char* attributes;
    bool fireOnce;
  } cases[] = {{"", true},
               {"fire_once=\"true\"", true},
               {"fire_once=\"1\"", true},
               {"fire_once=\"false\"", false},
               {"fire_once=\"yes\"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    TestScene local;
    Entity* e = local.Add("e");
    XML document;
    ASSERT_TRUE(document.Parse(
        (std::string("<state name=\"idle\"><flag ") + c.attributes + "/></state>").c_str()));
    EntityState state(e);
    ASSERT_TRUE(state.LoadFromXML(document.GetRoot()));
    EXPECT_EQ(static_cast<FlagTrigger*>(state.GetProcesses()[0])->GetFireOnce(), c.fireOnce);
  }
}

TEST_F(TriggerTest, LoadErrorsNameTheProcessOrState) {
  struct Case {
    const char* body;
    const char* error;
  } cases[] = {
      {R"(<transition delay="0.5s">open</transition>)",
       "Invalid transition delay value '0.5s' in trigger process 'menu.play:idle.tap'."},
      {R"(<transition delay="">open</transition>)",
       "Invalid transition delay value '' in trigger process 'menu.play:idle.tap'."},
      {"<transition> \t\n </transition>",
       "Empty state list in transition action for trigger process 'menu.play:idle.tap'."},
      {"<transition/>",
       "Empty state list in transition action for trigger process 'menu.play:idle.tap'."},
      {R"(<transition entity="other" delay="1">lit</transition>)",
       "Delayed transitions are only supported when the target is the entity owning the process "
       "(trigger process 'menu.play:idle.tap')."},
      {R"(<transition entity="other">lit dark</transition>)",
       "Multiple-state transitions are only supported when the target is the entity owning the "
       "process (trigger process 'menu.play:idle.tap')."},
      {R"(<message target="SCENE">x</message>)",
       "Missing 'name' attribute for <message> action in state 'menu.play:idle'."},
      {R"(<message target="" name="n"/>)",
       "Missing 'target' attribute for <message> action in state 'menu.play:idle'."},
      {R"(<set_channel channel="">1</set_channel>)",
       "Missing 'channel' attribute for <set_channel> action in state 'menu.play:idle'."},
      {R"(<script file="cards.lua">OnTap</script>)",
       "Cannot load script file '/cards.lua' for trigger process in state 'menu.play:idle'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    LogTail log;
    EXPECT_EQ(Load("name=\"tap\"", c.body), nullptr);
    EXPECT_TRUE(log.Contains(c.error)) << log.Added();
  }
}

// ---- Firing ---------------------------------------------------------------------------------

TEST_F(TriggerTest, AFireOnceTriggerWaitsForTheNextEntry) {
  FlagTrigger* trigger = Load("", R"(<message target="SCENE" name="ping"/>)");
  ASSERT_NE(trigger, nullptr);
  trigger->condition = true;
  for (int i = 0; i < 3; ++i) play->Update(0.1f);
  EXPECT_EQ(scene.messages.size(), 1u);
  EXPECT_TRUE(trigger->HasFired());

  play->EnterState("idle", true);
  EXPECT_FALSE(trigger->HasFired());
  for (int i = 0; i < 3; ++i) play->Update(0.1f);
  EXPECT_EQ(scene.messages.size(), 2u);
}

TEST_F(TriggerTest, ARepeatingTriggerFiresInEveryFrameItsConditionHolds) {
  FlagTrigger* trigger =
      Load("fire_once=\"false\"", R"(<message target="$self.label" name="tick">  now</message>)");
  ASSERT_NE(trigger, nullptr);
  trigger->condition = true;
  for (int i = 0; i < 3; ++i) play->Update(0.1f);
  trigger->condition = false;
  play->Update(0.1f);
  ASSERT_EQ(scene.messages.size(), 3u);
  EXPECT_EQ(scene.messages[0], (Message{"menu.play.label", "tick", "now", "menu.play"}));
  EXPECT_EQ(trigger->checks, 4);
}

TEST_F(TriggerTest, AnOwnTransitionEndsTheActionList) {
  FlagTrigger* trigger = Load("", R"(
      <message target="SCENE" name="first"/>
      <transition>open</transition>
      <message target="SCENE" name="second"/>)");
  ASSERT_NE(trigger, nullptr);
  trigger->condition = true;
  play->Update(0.1f);
  EXPECT_EQ(MessageNames(), (std::vector<std::string>{"first"}));
  EXPECT_EQ(Current(play), "open");
}

TEST_F(TriggerTest, TransitionsOfNamedEntitiesAreCarriedOutByTheTrigger) {
  FlagTrigger* trigger = Load("name=\"tap\"", R"(
      <transition entity="menu.other">lit</transition>
      <transition entity="nobody">lit</transition>
      <transition entity="$self">closed</transition>
      <message target="SCENE" name="after"/>)");
  ASSERT_NE(trigger, nullptr);
  trigger->condition = true;
  LogTail log;
  EXPECT_EQ(trigger->Update(0.1f), nullptr) << "nothing is left for the state to do";
  EXPECT_EQ(Current(other), "lit");
  EXPECT_EQ(Current(play), "closed") << "$self is resolved and entered at once";
  EXPECT_EQ(MessageNames(), (std::vector<std::string>{"after"}));
  EXPECT_TRUE(log.Contains(
      "Entity 'nobody' not found in transition action for process 'menu.play:idle.tap'."));
}

TEST_F(TriggerTest, SetChannelWritesTextFormsWithDefaults) {
  play->SetPosition({1, 2, 3});
  FlagTrigger* trigger = Load("name=\"tap\"", R"(
      <set_channel channel="positionY">10</set_channel>
      <set_channel entity="menu.other" channel="position">10 20</set_channel>
      <set_channel entity="$self" channel="rotation2d">90</set_channel>
      <set_channel entity="ghost" channel="position">1</set_channel>
      <set_channel entity="menu.other" channel="colour">1</set_channel>
      <set_channel channel="visibility">true</set_channel>
      <message target="SCENE" name="after"/>)");
  ASSERT_NE(trigger, nullptr);
  other->SetPosition({7, 7, 7});
  trigger->condition = true;
  LogTail log;
  play->Update(0.1f);
  EXPECT_EQ(play->GetPosition().y, 10.0f);
  EXPECT_EQ(other->GetPosition().x, 10.0f);
  EXPECT_EQ(other->GetPosition().y, 20.0f);
  EXPECT_EQ(other->GetPosition().z, 0.0f) << "missing components take the defaults";
  EXPECT_EQ(play->GetRotation2D(), 90.0f);
  EXPECT_TRUE(play->IsVisible());
  EXPECT_EQ(MessageNames(), (std::vector<std::string>{"after"})) << "errors do not stop the list";
  for (const char* error : {
           "Entity 'ghost' not found in set_channel action for process 'menu.play:idle.tap'.",
           "Invalid channel name 'colour' in set_channel action for entity 'menu.other' "
           "(trigger process 'menu.play:idle.tap').",
           "Invalid channel value 'true' in set_channel action for channel 'visibility' of "
           "entity 'menu.play' (trigger process 'menu.play:idle.tap').",
       }) {
    EXPECT_TRUE(log.Contains(error)) << error << "\n" << log.Added();
  }
}

TEST_F(TriggerTest, ScriptAnswersBecomeTransitionsOfTheOwner) {
  ASSERT_EQ(lua_test::RunChunk(scene.luaState, R"(
    function ReturnNil(entity, process) calls = (calls or 0) + 1 end
    function ReturnEmpty() calls = (calls or 0) + 1 return "", 3 end
    function Fail() error("broken on purpose") end
    function ReturnOpen(entity, process)
      seenEntity, seenProcess = entity, process
      return "open", 1.5
    end
  )"),
            "");
  FlagTrigger* trigger = Load("", R"(
      <script>ReturnNil</script>
      <script>ReturnEmpty</script>
      <script>Fail</script>
      <script>ReturnOpen</script>
      <message target="SCENE" name="never"/>)");
  ASSERT_NE(trigger, nullptr);
  trigger->condition = true;
  int top = lua_gettop(scene.luaState);
  LogTail log;
  Transition* transition = trigger->Update(0.1f);
  EXPECT_EQ(lua_gettop(scene.luaState), top);
  EXPECT_TRUE(log.Contains("Error running Lua function 'Fail'")) << log.Added();
  ASSERT_NE(transition, nullptr);
  EXPECT_EQ(transition->entity, "");
  EXPECT_EQ(transition->states, (std::vector<std::string>{"open"}));
  EXPECT_EQ(transition->delay, 1.5f);
  EXPECT_TRUE(scene.messages.empty());
  EXPECT_EQ(lua_test::Eval(scene.luaState, "calls"), "2");

  lua_getglobal(scene.luaState, "seenEntity");
  EXPECT_EQ(LuaToWrapper(scene.luaState, -1, nullptr), play);
  lua_getglobal(scene.luaState, "seenProcess");
  EXPECT_EQ(LuaToWrapper(scene.luaState, -1, nullptr), static_cast<LuaWrappable*>(trigger));
  lua_pop(scene.luaState, 2);

  // Through the state: a delayed switch.
  play->EnterState("idle", true);
  play->Update(0.1f);
  EXPECT_EQ(play->GetCurrentState()->GetPendingTarget(), "open");
  EXPECT_EQ(play->GetCurrentState()->GetDelayLeft(), 1.5f);
}

TEST_F(TriggerTest, ScriptActionsWithoutAScriptStateAreSkipped) {
  FlagTrigger* trigger = Load("name=\"tap\"", R"(
      <script>Anything</script>
      <message target="SCENE" name="after"/>)");
  ASSERT_NE(trigger, nullptr);
  lua_close(scene.luaState);
  scene.luaState = nullptr;
  trigger->condition = true;
  LogTail log;
  EXPECT_EQ(trigger->Update(0.1f), nullptr);
  EXPECT_EQ(MessageNames(), (std::vector<std::string>{"after"}));
  EXPECT_TRUE(
      log.Contains("Cannot call script function 'Anything' for process "
                   "'menu.play:idle.tap': the scene has no script state."));
}

TEST_F(TriggerTest, DebugLinesNameEachAction) {
  ASSERT_EQ(lua_test::RunChunk(scene.luaState, "function Nothing() end"), "");
  FlagTrigger* trigger = Load("", R"(
      <message target="SCENE" name="ping">arg</message>
      <script>Nothing</script>
      <transition entity="menu.other">lit</transition>)");
  ASSERT_NE(trigger, nullptr);
  play->SetDebugStates(true);
  trigger->condition = true;
  LogTail log;
  play->Update(0.1f);
  for (const char* line : {
           "[STATE_DBG] State 'menu.play:idle': trigger 'flag' fired.",
           "[STATE_DBG] State 'menu.play:idle': trigger contains message action: target 'SCENE', "
           "name 'ping', argument 'arg'.",
           "[STATE_DBG] State 'menu.play:idle': trigger contains script function: 'Nothing'.",
           "[STATE_DBG] State 'menu.play:idle': trigger contains state change, target "
           "'menu.other'.",
       }) {
    EXPECT_TRUE(log.Contains(line)) << line << "\n" << log.Added();
  }
}

// ---- Script files ---------------------------------------------------------------------------

class TriggerScriptFileTest : public TestFolders {
 protected:
  void SetUp() override {
    TestFolders::SetUp();
    entity_test::RegisterTestProcessTypes();
    scene.CreateLua();
    WriteInstallFile("ui.pak/pak_version", "1\n");
    WriteInstallFile("ui.pak/cards.lua", "function FromFile() return 'open', 0 end\nreturn 7\n");
    ASSERT_TRUE(package.Open("ui.pak"));
    scene.package = &package;
    owner = scene.Add("card");
    for (const char* name : {"idle", "open"}) AddState(owner, name);
  }
  void TearDown() override {
    scene.package = nullptr;
    package.Close();
    TestFolders::TearDown();
  }
  bool LoadState(const char* xml) {
    XML document;
    EXPECT_TRUE(document.Parse(xml));
    EntityState state(owner);
    return state.LoadFromXML(document.GetRoot());
  }
  TestScene scene;
  Package package;
  Entity* owner = nullptr;
};

TEST_F(TriggerScriptFileTest, TheFileRunsWhileTheTriggerLoads) {
  int top = lua_gettop(scene.luaState);
  ASSERT_TRUE(LoadState(R"(<state name="idle"><flag><script file="cards.lua">FromFile</script>
                           </flag></state>)"));
  EXPECT_EQ(lua_gettop(scene.luaState), top) << "the file's results are dropped";
  EXPECT_EQ(lua_test::Eval(scene.luaState, "type(FromFile)"), "function");

  LogTail log;
  EXPECT_FALSE(LoadState(R"(<state name="idle"><flag><script file="gone.lua"/></flag></state>)"));
  EXPECT_TRUE(log.Contains(
      "Cannot load script file 'ui.pak/gone.lua' for trigger process in state 'card:idle'."))
      << log.Added();
  EXPECT_EQ(lua_gettop(scene.luaState), top);
}

}  // namespace

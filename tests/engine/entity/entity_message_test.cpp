// The messages every entity understands, and the script function that gets
// the others.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/engine/entity/entity_fixtures.h"

namespace {

using entity_test::AddState;
using entity_test::ProbeProcess;
using entity_test::TestScene;
using Strings = std::vector<std::string>;

class EntityMessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    entity_test::RegisterTestProcessTypes();
    door = scene.Add("door");
    for (const char* name : {"idle", "open", "idle2"}) {
      EntityState* state = AddState(door, name);
      state->AddProcess(new ProbeProcess(state, &journal, name));
    }
  }

  void Enter(const char* state) {
    door->EnterState(state, false);
    journal.clear();
  }

  std::string Current() const {
    return door->GetCurrentState() ? door->GetCurrentState()->GetName() : "<none>";
  }

  size_t Count(const std::string& text, const std::string& what) const {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
      ++count;
    }
    return count;
  }

  TestScene scene;
  Entity* door = nullptr;
  Strings journal;
};

TEST_F(EntityMessageTest, StateMessages) {
  struct Case {
    const char* from;  // null: no current state
    const char* message;
    const char* arguments;
    const char* expectedState;
    Strings expectedJournal;
  };
  const Case cases[] = {
      {"idle", "enter_state", "idle", "idle", {"idle.stop", "idle.start"}},
      {"idle", "enter_state", "open", "open", {"idle.stop", "open.start"}},
      {"idle", "enter_state_safe", "idle", "idle", {}},
      {"idle", "enter_state_safe", "open", "open", {"idle.stop", "open.start"}},
      {"idle", "enter_state_if_idle", "open", "open", {"idle.stop", "open.start"}},
      {"idle", "enter_state_if_idle", "idle", "idle", {"idle.stop", "idle.start"}},
      {"idle2", "enter_state_if_idle", "open", "idle2", {}},
      {nullptr, "enter_state_if_idle", "open", "<none>", {}},
      // The whole argument text is the name.
      {"idle", "enter_state", " open", "idle", {}},
  };
  for (const Case& c : cases) {
    if (c.from) {
      Enter(c.from);
    } else {
      door->SetCurrentStateIndex(-1);
      journal.clear();
    }
    door->ProcessMessage(c.message, c.arguments, "sender");
    EXPECT_EQ(Current(), c.expectedState) << c.message << " " << c.arguments;
    EXPECT_EQ(journal, c.expectedJournal) << c.message << " " << c.arguments;
  }

  LogTail log;
  door->ProcessMessage("enter_state", "nope", "sender");
  EXPECT_TRUE(log.Contains("Invalid state name 'nope' requested for entity 'door'."));
}

TEST_F(EntityMessageTest, SetChannelTakesTheNameUpToTheFirstBlank) {
  door->ProcessMessage("set_channel", "rotation2d 45", "sender");
  Quaternion expected = Quaternion::FromAxisAngle({0, 0, 1}, 45.0f * kDegreesToRadians);
  EXPECT_NEAR(door->GetRotation().z, expected.z, 1e-6f);
  EXPECT_NEAR(door->GetRotation().w, expected.w, 1e-6f);

  door->SetPosition({0, 0, 5});
  door->ProcessMessage("set_channel", " \t\r\nposition 1 2", "sender");
  EXPECT_FLOAT_EQ(door->GetPosition().x, 1.0f);
  EXPECT_FLOAT_EQ(door->GetPosition().y, 2.0f);
  EXPECT_FLOAT_EQ(door->GetPosition().z, 0.0f) << "missing components come from the defaults";

  struct Failure {
    const char* arguments;
    const char* error;
  };
  const Failure failures[] = {
      {"rotation2d", "Invalid arguments to set_channel for entity 'door': 'rotation2d'."},
      {"", "Invalid arguments to set_channel for entity 'door': ''."},
      {"nope 1", "Invalid channel name 'nope' in set_channel message for entity 'door'."},
      // A tab does not end the name.
      {"positionX\t3 4", "Invalid channel name 'positionX\t3' in set_channel message"},
      {"rotation2d abc",
       "Invalid channel value 'abc' in set_channel message for channel 'rotation2d' of entity "
       "'door'."},
  };
  for (const Failure& f : failures) {
    LogTail log;
    door->ProcessMessage("set_channel", f.arguments, "sender");
    EXPECT_TRUE(log.Contains(f.error)) << f.arguments << "\n" << log.Added();
  }
  EXPECT_FLOAT_EQ(door->GetRotation2D(), 45.0f) << "failed messages change nothing";
}

TEST_F(EntityMessageTest, OtherMessagesGoToTheScriptFunction) {
  scene.CreateLua();
  Entity::RegisterScriptClasses(scene.luaState);
  ASSERT_EQ(lua_test::RunChunk(scene.luaState, R"(
    seen = {}
    function OnDoor(entity, name, arguments, sender)
      seen[#seen + 1] = entity:GetName() .. "|" .. name .. "|" .. arguments .. "|" .. sender
      return name == "knock"
    end
    function Broken(entity, name) error("no hands") end
  )"),
            "");
  XML document;
  ASSERT_TRUE(document.Parse(R"(<entity name="door" message_script_func="OnDoor"/>)"));
  ASSERT_TRUE(door->LoadFromXML(document.GetRoot(), nullptr));

  LogTail handled;
  door->ProcessMessage("knock", "twice", "visitor");
  EXPECT_FALSE(handled.Contains("Unknown message")) << handled.Added();

  LogTail refused;
  door->ProcessMessage("shout", "loudly", "visitor");
  EXPECT_EQ(Count(refused.Added(), "Unknown message 'shout' sent by 'visitor' to 'door'."), 1u);
  EXPECT_EQ(lua_test::Eval(scene.luaState, "table.concat(seen, ';')"),
            "door|knock|twice|visitor;door|shout|loudly|visitor");

  ASSERT_TRUE(document.Parse(R"(<entity name="door" message_script_func="Broken"/>)"));
  ASSERT_TRUE(door->LoadFromXML(document.GetRoot(), nullptr));
  LogTail failed;
  door->ProcessMessage("knock", "", "visitor");
  EXPECT_TRUE(failed.Contains("Error running Lua function 'Broken' with 4 input arguments"));
  EXPECT_EQ(Count(failed.Added(), "Unknown message 'knock' sent by 'visitor' to 'door'."), 1u);
}

TEST_F(EntityMessageTest, WithoutAScriptFunctionOtherMessagesAreLoggedOnce) {
  LogTail log;
  door->ProcessMessage("knock", "", "visitor");
  EXPECT_EQ(Count(log.Added(), "Unknown message 'knock' sent by 'visitor' to 'door'."), 1u);

  // A function but no script state to call it in.
  XML document;
  ASSERT_TRUE(document.Parse(R"(<entity name="door" message_script_func="OnDoor"/>)"));
  ASSERT_TRUE(door->LoadFromXML(document.GetRoot(), nullptr));
  LogTail again;
  door->ProcessMessage("knock", "", "visitor");
  EXPECT_EQ(Count(again.Added(), "Unknown message 'knock' sent by 'visitor' to 'door'."), 1u);
}

}  // namespace

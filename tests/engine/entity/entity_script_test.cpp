// The script classes of entities, states and processes, used from Lua.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/platform/text.h"
#include "tests/engine/entity/entity_fixtures.h"

namespace {

using entity_test::AddState;
using entity_test::FlagTrigger;
using entity_test::ProbeProcess;
using entity_test::TestScene;
using Strings = std::vector<std::string>;

// Type "test_widget": an entity class with a script method of its own.
class WidgetEntity : public Entity {
 public:
  using Entity::Entity;
  const char* GetClassName() const override { return "test_widget"; }
  const char* GetSuperclassName() const override { return "entity"; }
};

int WidgetPing(lua_State* L) {
  Entity* self = LuaCheckSelf<Entity>(L, "pellux.entities.test_widget");
  lua_pushstring(L, ("pong from " + self->GetName()).c_str());
  return 1;
}

const luaL_Reg kWidgetMethods[] = {{"Ping", WidgetPing}, {nullptr, nullptr}};

void StartScriptTypes() {
  static bool registered = [] {
    entity_test::RegisterTestProcessTypes();
    Entity::RegisterSubclass(
        "test_widget", "entity", nullptr, nullptr,
        [](SceneServices* scene) -> Entity* { return new WidgetEntity(scene); }, kWidgetMethods);
    return true;
  }();
  (void)registered;
  entity_test::RegisterTestProcessTypes();
}

class EntityScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartScriptTypes();
    scene.CreateLua();
    L = scene.luaState;
    Entity::RegisterScriptClasses(L);
    // The scene's own class, so that its wrappers compare by object.
    LuaRegisterClass(L, scene.GetLuaClassName(), nullptr, nullptr);
    static_cast<LuaWrappable*>(&scene)->Push(L);
    lua_setglobal(L, "g_scene");

    panel = Make("entity", "panel", nullptr);
    widget = Make("test_widget", "w", panel);
    SetGlobal("panel", panel);
    SetGlobal("w", widget);
  }

  Entity* Make(const char* type, const char* name, Entity* parent) {
    Entity* entity = Entity::CreateSubclass(type, &scene);
    EXPECT_NE(entity, nullptr) << type;
    entity->SetName(name);
    (parent ? parent : scene.root)->AddChild(entity);
    return entity;
  }

  void SetGlobal(const char* name, Entity* entity) {
    entity->PushToLua(L);
    lua_setglobal(L, name);
  }

  std::string Eval(const std::string& expression) { return lua_test::Eval(L, expression); }
  // The error text of running `code`, "" when it ran.
  std::string Run(const std::string& code) { return lua_test::RunChunk(L, code); }

  TestScene scene;
  lua_State* L = nullptr;
  Entity* panel = nullptr;
  Entity* widget = nullptr;
};

void ExpectVector(const Vector3& v, float x, float y, float z) {
  EXPECT_NEAR(v.x, x, 1e-5f);
  EXPECT_NEAR(v.y, y, 1e-5f);
  EXPECT_NEAR(v.z, z, 1e-5f);
}

// ---- Classes -------------------------------------------------------------------------------

TEST_F(EntityScriptTest, EntityClassesFollowTheirRegisteredSuperclass) {
  EXPECT_EQ(Eval("w:Ping()"), "pong from w");
  EXPECT_EQ(Eval("w:GetName()"), "w") << "inherited from pellux.entities.entity";
  EXPECT_EQ(Eval("w:GetClassName()"), "test_widget");
  EXPECT_EQ(Eval("panel:GetClassName()"), "entity");
  EXPECT_EQ(Eval("panel.Ping"), "nil");
  char expected[128];
  FormatText(expected, sizeof(expected), "pellux entity 'panel.w' of class 'test_widget', ptr %p",
             static_cast<void*>(widget));
  EXPECT_EQ(Eval("w"), expected) << "__tostring is inherited too";
  EXPECT_EQ(Eval("w == panel:FindChild('w')"), "true") << "wrappers compare by object";
}

TEST_F(EntityScriptTest, MethodsNeedTheirObject) {
  AddState(widget, "idle");
  widget->SetCurrentStateIndex(0);
  EXPECT_NE(Run("w.GetName(nil)").find("self is NULL"), std::string::npos);
  EXPECT_NE(Run("w.GetName()").find("self is NULL"), std::string::npos);
  EXPECT_NE(Run("w.GetName(5)").find("expected wrapped engine object"), std::string::npos);
  EXPECT_NE(Run("w:GetCurrentState().GetName(w)").find("expected wrapped engine object"),
            std::string::npos)
      << "an entity is no state";
  EXPECT_NE(Run("w:SetName()").find("bad argument #1 to 'SetName' (string expected"),
            std::string::npos)
      << "a method call counts from the first argument after self";
}

TEST_F(EntityScriptTest, RegisteringInstallsTheEntityPushOfTheCallHelper) {
  // A state with only the engine library: nothing but the registration
  // teaches it how to pass entities.
  lua_State* fresh = LuaCreateEngineState();
  ASSERT_NE(fresh, nullptr);
  std::string library = lua_test::ReadSourceFile("data/base/pelluxlib.lua");
  ASSERT_TRUE(
      LuaRunScriptBuffer(fresh, "base.pak", "pelluxlib.lua", library.data(), library.size()));
  Entity::RegisterScriptClasses(fresh);
  ASSERT_EQ(lua_test::RunChunk(fresh, "function Name(e) return e:GetFullName() end"), "");
  const char* name = nullptr;
  ASSERT_EQ(LuaCallFuncKeepResults(fresh, "Name", "e>s", widget, &name), 1);
  EXPECT_STREQ(name, "panel.w");
  lua_pop(fresh, 1);
  lua_close(fresh);
}

// ---- Properties ------------------------------------------------------------------------------

TEST_F(EntityScriptTest, WritablePropertiesRoundTrip) {
  struct Case {
    const char* assignment;
    const char* readBack;
    const char* expected;
  };
  const Case cases[] = {
      {"w.pos = Vector(3, 1, 2, 3)", "w.pos", "(1, 2, 3)"},
      {"w.rot = Vector(4, 0, 0, 1, 0)", "w.rot", "(0, 0, 1, 0)"},
      {"w.rot2d = 90", "w.rot2d", "90"},
      {"w.scale = Vector(3, 2, 4, 1)", "w.scale", "(2, 4, 1)"},
      {"w.visible = nil", "w.visible", "false"},
      {"w.visible = 1", "w.visible", "true"},
      {"w.renderOnTop = true", "w.renderOnTop", "true"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(c.assignment), "") << c.assignment;
    EXPECT_EQ(Eval(c.readBack), c.expected) << c.assignment;
  }
  // What the scripts wrote is what the entity holds.
  ExpectVector(widget->GetPosition(), 1, 2, 3);
  ExpectVector(widget->GetScale(), 2, 4, 1);
  EXPECT_TRUE(widget->IsVisible());
  EXPECT_TRUE(widget->GetRenderOnTop());
  EXPECT_FLOAT_EQ(widget->GetRotation2D(), 90.0f);
  EXPECT_NEAR(widget->GetRotation().z, std::sqrt(0.5f), 1e-6f) << "rot2d rebuilds the rotation";
  EXPECT_EQ(Eval("w.__setter(w, 'rot2d', 'x')").find("error"), 0u) << "rot2d takes a number";
}

TEST_F(EntityScriptTest, ReadOnlyAndUnknownKeys) {
  EXPECT_EQ(Eval("select('#', w.__getter(w, 'nope'))"), "2");
  EXPECT_EQ(Eval("select(1, w.__getter(w, 'nope'))"), "false");
  EXPECT_EQ(Eval("select(2, w.__getter(w, 'nope'))"), "nil");
  EXPECT_EQ(Eval("select(1, w.__getter(w, 1))"), "false");
  EXPECT_EQ(Eval("w.nope"), "nil");
  EXPECT_EQ(Eval("w.__setter(w, 'name', 'x')"), "false");
  EXPECT_EQ(Eval("w.__setter(w, 'pos', Vector(3, 0, 0, 0))"), "true");
  EXPECT_NE(Run("w.name = 'x'").find("cannot set property 'name'"), std::string::npos);
  EXPECT_EQ(widget->GetName(), "w");
}

TEST_F(EntityScriptTest, TreeAndIdentityProperties) {
  Entity* first = Make("entity", "a", widget);
  Entity* second = Make("entity", "a", widget);
  Make("entity", "b", widget);
  SetGlobal("second", second);
  AddState(widget, "idle");
  widget->SetCurrentStateIndex(0);
  panel->SetPosition({100, 0, 0});
  widget->SetPosition({5, 6, 7});
  scene.root->UpdateTransforms();

  EXPECT_EQ(Eval("w.name .. '|' .. w.fullName .. '|' .. w.className"), "w|panel.w|test_widget");
  EXPECT_EQ(Eval("w.parent == panel"), "true");
  EXPECT_EQ(Eval("panel.parent.name"), "") << "the layer root";
  EXPECT_EQ(Eval("w.children.a == second"), "true") << "the last child of a name stays";
  EXPECT_EQ(Eval("w.children.b.name"), "b");
  EXPECT_EQ(Eval("w.state.name"), "idle");
  EXPECT_EQ(Eval("panel.state"), "nil");
  EXPECT_EQ(Eval("w.scene == g_scene"), "true");
  EXPECT_EQ(Eval("w.worldPos"), "(105, 6, 7)");
  EXPECT_EQ(Eval("w.pivot"), "(0, 0, 0)");
  (void)first;
}

// ---- Methods -----------------------------------------------------------------------------------

TEST_F(EntityScriptTest, PositionsAndSpaces) {
  panel->SetPosition({100, 50, 0});
  panel->SetScale({2, 2, 1});
  scene.root->UpdateTransforms();

  ASSERT_EQ(Run("w:SetPos(Vector(3, 1, 2, 3))"), "");
  EXPECT_EQ(Eval("w:GetPos()"), "(1, 2, 3)");
  EXPECT_EQ(Eval("w:GetWorldPos()"), "(102, 54, 3)");
  ASSERT_EQ(Run("w:SetWorldPos(Vector(3, 110, 60, 0))"), "");
  ExpectVector(widget->GetPosition(), 5, 5, 0);
  EXPECT_EQ(Eval("w:PointToWorld(Vector(3, 1, 1, 0))"), "(102, 52, 0)");
  EXPECT_EQ(Eval("w:PointToLocal(Vector(3, 102, 52, 0))"), "(1, 1, 0)");
  EXPECT_EQ(Eval("panel:PointToWorld(Vector(3, 1, 1, 0))"), "(1, 1, 0)")
      << "below the root the parent's matrix is the root's";
  EXPECT_EQ(Eval("w:GetLogicalWorldPos()"), "(110, 60, 0)");
  EXPECT_EQ(Eval("w:GetLogicalWorldPos(Vector(3, 1, 0, 0))"), "(112, 60, 0)");
  EXPECT_EQ(Eval("w:FromLogicalWorldPos(Vector(3, 112, 60, 0))"), "(1, 0, 0)");

  // With move_parent the parent moves, unless the entity's own position is asked for.
  widget->SetMoveParent(true);
  ASSERT_EQ(Run("w:SetWorldPos(Vector(3, 111, 60, 0))"), "");
  ExpectVector(panel->GetPosition(), 101, 50, 0);
  ASSERT_EQ(Run("w:SetWorldPos(Vector(3, 0, 0, 0), true)"), "");
  ExpectVector(panel->GetPosition(), 101, 50, 0);
}

TEST_F(EntityScriptTest, TreeMethods) {
  Entity* other = Make("entity", "other", nullptr);
  Entity* grandchild = Make("entity", "g", widget);
  SetGlobal("other", other);
  SetGlobal("g", grandchild);
  EXPECT_EQ(Eval("panel:FindChild('w.g') == g"), "true");
  EXPECT_EQ(Eval("panel:FindChild('w.x')"), "nil");
  EXPECT_EQ(Eval("w:GetParent() == panel"), "true");
  EXPECT_EQ(Eval("#panel:GetChildArray() .. ' ' .. panel:GetChildArray()[1]:GetName()"), "1 w");

  other->SetPosition({10, 0, 0});
  widget->SetPosition({1, 0, 0});
  scene.root->UpdateTransforms();
  ASSERT_EQ(Run("w:SetParent(other, true)"), "");
  EXPECT_EQ(widget->GetParent(), other);
  ExpectVector(widget->GetPosition(), -9, 0, 0);
  EXPECT_TRUE(panel->GetChildren().empty());

  LogTail log;
  ASSERT_EQ(Run("w:SetParent(g, false)"), "");
  EXPECT_EQ(widget->GetParent(), other) << "never below itself";
  EXPECT_TRUE(log.Contains("Cannot move entity 'other.w' below 'other.w.g'"));
  EXPECT_NE(Run("w:SetParent(panel)").find("bad argument #2 to 'SetParent' (value expected)"),
            std::string::npos)
      << "both arguments are required";
  EXPECT_EQ(widget->GetParent(), other);

  ASSERT_EQ(Run("w:IgnoreCursorEvents(true)"), "");
  EXPECT_TRUE(widget->GetIgnoreCursorEvents());
  ASSERT_EQ(Run("w:SetName('renamed')"), "");
  EXPECT_EQ(widget->GetName(), "renamed");
}

TEST_F(EntityScriptTest, StatesFromScripts) {
  Strings journal;
  for (const char* name : {"idle", "open"}) {
    EntityState* state = AddState(widget, name);
    state->AddProcess(new ProbeProcess(state, &journal, name));
  }
  widget->EnterState("idle", false);
  journal.clear();

  EXPECT_EQ(Eval("w:GetCurrentState():GetName()"), "idle");
  EXPECT_EQ(Eval("w:FindState('open'):GetFullName()"), "panel.w:open");
  EXPECT_EQ(Eval("w:FindState('nope')"), "nil");
  ASSERT_EQ(Run("w:EnterStateSafe('idle')"), "");
  EXPECT_TRUE(journal.empty());
  ASSERT_EQ(Run("w:EnterState('idle')"), "");
  EXPECT_EQ(journal, (Strings{"idle.stop", "idle.start"}));
  ASSERT_EQ(Run("w:EnterStateSafe('open')"), "");
  EXPECT_EQ(widget->GetCurrentState()->GetName(), "open");

  EXPECT_EQ(Eval("w.state.name .. '|' .. w.state.fullName"), "open|panel.w:open");
  EXPECT_EQ(Eval("w.state.nope"), "nil");
  EXPECT_EQ(Eval("w.state:GetEntity() == w"), "true");
  EXPECT_EQ(Eval("#w.state:GetProcesses() .. ' ' .. w.state:GetProcesses()[1]:GetName()"),
            "1 open");
  EXPECT_EQ(Eval("w.state:FindProcess('open'):GetName()"), "open");
  EXPECT_EQ(Eval("w.state:FindProcess('x')"), "nil");
  EXPECT_EQ(Eval("w.state:GetCurrentProcess()"), "nil") << "no update is running";
}

TEST_F(EntityScriptTest, ProcessesInheritTheStateProcessMethods) {
  EntityState* idle = AddState(widget, "idle");
  auto* tap = new FlagTrigger(idle);
  tap->SetName("tap");
  idle->AddProcess(tap);
  idle->AddProcess(new ProbeProcess(idle, nullptr, ""));
  widget->SetCurrentStateIndex(0);

  // "flag" is registered below "trigger", which is below "state_process".
  EXPECT_EQ(Eval("w.state:FindProcess('tap'):GetClassName()"), "flag");
  EXPECT_EQ(Eval("w.state:FindProcess('tap'):GetFullName()"), "panel.w:idle.tap");
  EXPECT_EQ(Eval("w.state:FindProcess('tap'):GetParentState() == w.state"), "true");
  char expected[128];
  FormatText(expected, sizeof(expected), "pellux state process '%s' of class '%s', ptr %p",
             "panel.w:idle.tap", "flag", static_cast<void*>(tap));
  EXPECT_EQ(Eval("w.state:FindProcess('tap')"), expected);
  EXPECT_NE(Run("w.state:FindProcess('tap').GetName(w)").find("expected wrapped engine object"),
            std::string::npos);
}

TEST_F(EntityScriptTest, Channels) {
  widget->AddUserChannel("label", ChannelType_String);
  widget->AddUserChannel("count", ChannelType_Int);
  widget->AddUserChannel("armed", ChannelType_Bool);

  EXPECT_EQ(Eval("w:ReadChannel('position')"), "(0, 0, 0)");
  ASSERT_EQ(Run("w:WriteChannel('position', Vector(3, 4, 5, 6))"), "");
  ExpectVector(widget->GetPosition(), 4, 5, 6);
  ASSERT_EQ(Run("w:WriteChannel('rotation2d', 90)"), "");
  EXPECT_NEAR(widget->GetRotation().z, std::sqrt(0.5f), 1e-6f) << "rotation2d rebuilds";

  const std::string cut(63, 'x');
  struct Case {
    const char* channel;
    const char* value;
    const char* readBack;
  };
  const Case cases[] = {
      {"count", "2.9", "2"},         {"count", "-2.9", "-2"},
      {"armed", "'no'", "true"},     {"armed", "nil", "false"},
      {"label", "'hello'", "hello"}, {"label", "string.rep('x', 70)", cut.c_str()},
      {"label", "42", ""},
  };
  for (const Case& c : cases) {
    std::string code = std::string("w:WriteChannel('") + c.channel + "', " + c.value + ")";
    ASSERT_EQ(Run(code), "") << code;
    EXPECT_EQ(Eval(std::string("w:ReadChannel('") + c.channel + "')"), c.readBack) << code;
  }

  LogTail log;
  EXPECT_EQ(Eval("w:ReadChannel('nope')"), "nil");
  EXPECT_TRUE(log.Contains("Invalid channel 'nope' requested for entity 'w'."));
  ASSERT_EQ(Run("w:WriteChannel('nope', 1)"), "");
  EXPECT_TRUE(
      log.Contains("Cannot set channel 'nope' on entity 'panel.w' from Lua: channel not "
                   "found."));
}

// ---- Registration failures --------------------------------------------------------------------

TEST_F(EntityScriptTest, TypesThatCannotBeResolvedGetNoUsableClass) {
  // Registered after start-up: refused at once, but it stays in the map.
  Entity::RegisterSubclass(
      "orphan_script_widget", "nowhere", nullptr, nullptr,
      [](SceneServices* scene) -> Entity* { return new WidgetEntity(scene); }, nullptr);
  StateProcess::RegisterSubclass(
      "lost_process", "nowhere",
      [](EntityState* state) -> StateProcess* { return new ProbeProcess(state, nullptr, ""); },
      nullptr);
  lua_State* fresh = LuaCreateEngineState();
  ASSERT_NE(fresh, nullptr);
  LogTail log;
  Entity::RegisterScriptClasses(fresh);
  EXPECT_TRUE(
      log.Contains("Tried to register script methods for entity class "
                   "'orphan_script_widget', which failed to initialize."));
  EXPECT_TRUE(
      log.Contains("State process subclass 'lost_process' requested superclass "
                   "'nowhere', which does not exist."));
  luaL_getmetatable(fresh, "pellux.entities.orphan_script_widget");
  EXPECT_TRUE(lua_isnil(fresh, -1));
  luaL_getmetatable(fresh, "pellux.entities.test_widget");
  EXPECT_TRUE(lua_istable(fresh, -1)) << "other types are unaffected";
  luaL_getmetatable(fresh, "pellux.state_processes.lost_process");
  EXPECT_TRUE(lua_istable(fresh, -1)) << "a process class is still made, without its base";
  lua_close(fresh);
}

}  // namespace

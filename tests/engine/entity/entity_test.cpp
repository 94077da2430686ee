#include "engine/entity/entity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/entity/entity_fixtures.h"

namespace {

using entity_test::AddState;
using entity_test::HittableEntity;
using entity_test::ProbeProcess;
using entity_test::TestScene;

void ExpectNear(const Vector3& actual, const Vector3& expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-4f);
  EXPECT_NEAR(actual.y, expected.y, 1e-4f);
  EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

void SetChannelText(Entity* entity, const char* channel, const char* text) {
  ASSERT_NE(entity->FindChannel(channel).SetFromString(text, true), nullptr) << channel;
}

// ---- Names and the tree ------------------------------------------------------------

TEST(EntityTreeTest, FullNamesStartBelowTheLayerRoot) {
  TestScene scene;
  Entity* menu = scene.Add("menu");
  Entity* play = scene.Add("play", menu);
  EntityState* idle = AddState(play, "idle");
  auto* process = new ProbeProcess(idle, nullptr, "");
  idle->AddProcess(process);

  EXPECT_EQ(scene.root->GetFullName(), "");
  EXPECT_EQ(menu->GetFullName(), "menu");
  EXPECT_EQ(play->GetFullName(), "menu.play");
  EXPECT_EQ(idle->GetFullName(), "menu.play:idle");
  EXPECT_EQ(process->GetFullName(), "menu.play:idle.anonymous");
  process->SetName("tap");
  EXPECT_EQ(process->GetFullName(), "menu.play:idle.tap");

  Entity detached(&scene);
  detached.SetName("alone");
  EXPECT_EQ(detached.GetFullName(), "alone");
}

TEST(EntityTreeTest, FindChildFollowsTheFirstMatchWithoutBacktracking) {
  TestScene scene;
  Entity* firstA = scene.Add("a");
  Entity* secondA = scene.Add("a");
  Entity* b = scene.Add("b", secondA);
  Entity* unnamed = scene.Add("", firstA);
  std::string longName(70, 'n');
  Entity* cut = scene.Add(longName.substr(0, 63).c_str());

  EXPECT_EQ(scene.root->FindChild("a"), firstA);
  EXPECT_EQ(scene.root->FindChild("a.b"), nullptr) << "the second a is never looked at";
  EXPECT_EQ(secondA->FindChild("b"), b);
  EXPECT_EQ(scene.root->FindChild("a."), unnamed) << "an empty segment names an unnamed child";
  EXPECT_EQ(scene.root->FindChild(longName.c_str()), cut) << "segments are cut to 63 characters";
  EXPECT_EQ(scene.root->FindChild("c"), nullptr);
  EXPECT_EQ(scene.root->FindDirectChild("b"), nullptr);
}

TEST(EntityTreeTest, RemovingKeepsOrderAndDoesNotDelete) {
  TestScene scene;
  Entity* a = scene.Add("a");
  Entity* b = scene.Add("b");
  Entity* c = scene.Add("c");
  scene.root->RemoveChild(1u);
  EXPECT_EQ(b->GetParent(), nullptr);
  EXPECT_EQ(scene.root->GetChildren(), (std::vector<Entity*>{a, c}));
  scene.root->RemoveChild(b);  // not a child: nothing happens
  EXPECT_EQ(scene.root->GetChildren().size(), 2u);
  scene.root->RemoveChild(a);
  EXPECT_EQ(scene.root->GetChildren(), (std::vector<Entity*>{c}));
  scene.root->RemoveAllChildren();
  EXPECT_TRUE(scene.root->GetChildren().empty());
  EXPECT_EQ(c->GetParent(), nullptr);
  delete a;
  delete b;
  delete c;
}

TEST(EntityTreeDeathTest, BrokenTreeOperationsStopTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TestScene scene, other;
  Entity* a = scene.Add("a");
  Entity* b = scene.Add("b", a);
  EXPECT_DEATH(
      {
        Entity stranger(&other);
        a->AddChild(&stranger);
      },
      "child->m_scene == m_scene");
  EXPECT_DEATH(scene.root->AddChild(b), "child->m_parent == nullptr");
  EXPECT_DEATH(b->AddChild(scene.root), "e != child");
  EXPECT_DEATH(a->RemoveChild(1u), "idx < \\(unsigned int\\)m_children.size\\(\\)");
}

TEST(EntityTreeTest, SetParentKeepsTheWorldPositionOrRecomputes) {
  TestScene scene;
  Entity* left = scene.Add("left");
  Entity* right = scene.Add("right");
  left->SetPosition({10.0f, 0.0f, 0.0f});
  right->SetPosition({100.0f, 50.0f, 0.0f});
  right->SetScale({2.0f, 2.0f, 1.0f});
  Entity* item = scene.Add("item", left);
  item->SetPosition({5.0f, 5.0f, 0.0f});
  scene.root->UpdateTransforms();
  ExpectNear(item->GetWorldPos(), {15.0f, 5.0f, 0.0f});

  item->SetParent(right, true);
  EXPECT_EQ(item->GetParent(), right);
  EXPECT_TRUE(left->GetChildren().empty());
  ExpectNear(item->GetPosition(), {-42.5f, -22.5f, 0.0f});
  item->UpdateTransforms();
  ExpectNear(item->GetWorldPos(), {15.0f, 5.0f, 0.0f});

  item->SetParent(left, false);
  ExpectNear(item->GetPosition(), {-42.5f, -22.5f, 0.0f});
  ExpectNear(item->GetWorldMatrix(false).TransformPoint({}), {-32.5f, -22.5f, 0.0f});

  item->SetParent(nullptr, true);
  ExpectNear(item->GetPosition(), {-32.5f, -22.5f, 0.0f});
  delete item;
}

TEST(EntityTreeTest, SetParentRefusesToMakeAnEntityItsOwnAncestor) {
  TestScene scene;
  Entity* a = scene.Add("a");
  Entity* b = scene.Add("b", a);
  for (Entity* below : {a, b}) {
    LogTail log;
    a->SetParent(below, false);
    EXPECT_EQ(a->GetParent(), scene.root);
    EXPECT_EQ(b->GetParent(), a);
    EXPECT_TRUE(log.Contains("which is part of its own subtree")) << log.Added();
  }
}

// ---- Transforms ----------------------------------------------------------------------

TEST(EntityTransformTest, PivotScaleAndOffsetsCompose) {
  TestScene scene;
  Entity* e = scene.Add("e");
  SetChannelText(e, "scale", "2 2 1");
  SetChannelText(e, "scale_offset", "1 0.5 1");
  SetChannelText(e, "pivot", "10 10 0");
  SetChannelText(e, "position", "100 50 0");
  const Matrix3x4& local = e->GetLocalMatrix(true);
  ExpectNear(local.TransformPoint({10, 10, 0}), {100, 50, 0});
  ExpectNear(local.TransformPoint({20, 10, 0}), {120, 50, 0});
  ExpectNear(local.TransformPoint({10, 20, 0}), {100, 60, 0});
}

TEST(EntityTransformTest, Rotation2DChannelsRebuildTheRotation) {
  TestScene scene;
  Entity* e = scene.Add("e");
  SetChannelText(e, "rotation2d", "90");
  ExpectNear(e->GetLocalMatrix(true).TransformPoint({1, 0, 0}), {0, 1, 0});
  SetChannelText(e, "rotation2d_offset", "90");
  ExpectNear(e->GetLocalMatrix(true).TransformPoint({1, 0, 0}), {-1, 0, 0});

  // The quaternion itself is plain memory: rotation2d keeps its last value.
  SetChannelText(e, "rotation", "0 0 0 1");
  ExpectNear(e->GetLocalMatrix(true).TransformPoint({1, 0, 0}), {1, 0, 0});
  float rotation2d;
  memcpy(&rotation2d, e->FindChannel("rotation2d").value, sizeof(float));
  EXPECT_EQ(rotation2d, 90.0f);

  // The offset stays when rotation2d is written.
  e->SetRotation2D(0.0f);
  ExpectNear(e->GetLocalMatrix(true).TransformPoint({1, 0, 0}), {0, 1, 0});
}

TEST(EntityTransformTest, WorldMatricesChainFromTheSceneRoot) {
  TestScene scene;
  scene.rootMatrix = Matrix3x4::Translation({0, -30, 0});
  Entity* panel = scene.Add("panel");
  Entity* button = scene.Add("button", panel);
  panel->SetPosition({100, 100, 0});
  panel->SetScale({2, 2, 1});
  button->SetPosition({10, 5, 0});
  scene.root->UpdateTransforms();
  ExpectNear(button->GetWorldMatrix(false).TransformPoint({}), {120, 80, 0});
  ExpectNear(button->GetWorldPos(), {120, 80, 0});

  // The world position of p, mapped back into the parent's space.
  button->SetWorldPos({140, 90, 0}, false);
  ExpectNear(button->GetPosition(), {20, 10, 0});
  EXPECT_EQ(scene.root->GetWorldPos().x, 0.0f) << "a parentless entity's own position";
}

TEST(EntityTransformTest, MoveParentHandsTheMoveUp) {
  TestScene scene;
  Entity* frame = scene.Add("frame");
  Entity* handle = scene.Add("handle", frame);
  frame->SetPosition({50, 50, 0});
  handle->SetPosition({5, 0, 0});
  handle->SetMoveParent(true);
  scene.root->UpdateTransforms();

  handle->SetWorldPos({65, 60, 0}, false);
  ExpectNear(frame->GetPosition(), {60, 60, 0});
  ExpectNear(handle->GetPosition(), {5, 0, 0});

  handle->SetWorldPos({65, 60, 0}, true);  // the cached matrices are still the old ones
  ExpectNear(frame->GetPosition(), {60, 60, 0});
  ExpectNear(handle->GetPosition(), {15, 10, 0});
}

TEST(EntityTransformTest, LogicalPositionsLeaveOutTheLayerRoot) {
  TestScene scene;
  scene.root->SetScale({3, 3, 1});  // the window mapping of the logical space
  Entity* panel = scene.Add("panel");
  Entity* label = scene.Add("label", panel);
  panel->SetPosition({10, 20, 0});
  panel->SetScale({2, 2, 1});
  label->SetPosition({5, 5, 0});
  label->SetScale({7, 7, 1});  // the entity's own scale does not apply to the offset

  Vector3 logical = label->GetLogicalWorldPos({1, 0, 0});
  ExpectNear(logical, {22, 30, 0});
  ExpectNear(label->FromLogicalWorldPos(logical), {1, 0, 0});
  ExpectNear(panel->GetLogicalWorldPos({}), {10, 20, 0});
  ExpectNear(scene.root->GetLogicalWorldPos({1, 2, 0}), {1, 2, 0});
  ExpectNear(scene.root->FromLogicalWorldPos({1, 2, 0}), {1, 2, 0});
}

// ---- Channels -------------------------------------------------------------------------------

TEST(EntityChannelTest, BuiltInChannelsAddressTheFields) {
  TestScene scene;
  Entity* e = scene.Add("e");
  e->SetPosition({1, 2, 3});
  SetChannelText(e, "position2d", "5 6");
  EXPECT_EQ(e->FindChannel("position2d").value, e->FindChannel("position").value);
  ExpectNear(e->GetPosition(), {5, 6, 3});
  SetChannelText(e, "positionY", "10");
  ExpectNear(e->GetPosition(), {5, 10, 3});
  SetChannelText(e, "scale2d", "4 4");
  ExpectNear(e->GetScale(), {4, 4, 1});
  SetChannelText(e, "pivot2d", "1 1");
  ExpectNear(e->GetPivot(), {1, 1, 0});

  SetChannelText(e, "visibility", "0");
  EXPECT_FALSE(e->IsVisible());
  SetChannelText(e, "visibility", "2");
  EXPECT_TRUE(e->IsVisible());
  SetChannelText(e, "render_on_top", "1");
  EXPECT_TRUE(e->IsRenderOnTop());

  struct Case {
    const char* name;
    ChannelType type;
    bool viaEntity;
  } cases[] = {{"position", ChannelType_Vector3, false},
               {"positionX", ChannelType_Float, false},
               {"scale_offset", ChannelType_Vector3, false},
               {"scale2d_offset", ChannelType_Vector2, false},
               {"rotation", ChannelType_Quaternion, false},
               {"rotation2d", ChannelType_Float, true},
               {"rotation2d_offset", ChannelType_Float, true},
               {"pivot", ChannelType_Vector3, false},
               {"render_on_top", ChannelType_Bool, false}};
  for (const Case& c : cases) {
    AnimationChannel channel = e->FindChannel(c.name);
    EXPECT_EQ(channel.entity, e) << c.name;
    EXPECT_EQ(channel.type, c.type) << c.name;
    EXPECT_EQ(channel.viaEntity, c.viaEntity) << c.name;
  }
}

TEST(EntityChannelTest, UserChannelsAreDeclaredOnceAndNeverShadowBuiltIns) {
  TestScene scene;
  Entity* e = scene.Add("coin");
  AnimationChannel speed = e->AddUserChannel("speed", ChannelType_Float);
  ASSERT_TRUE(speed.IsValid());
  ASSERT_NE(speed.SetFromString("2.5", false), nullptr);
  AnimationChannel again = e->AddUserChannel("speed", ChannelType_Float);
  EXPECT_EQ(again.value, speed.value);
  float stored;
  memcpy(&stored, again.value, sizeof(stored));
  EXPECT_EQ(stored, 2.5f);
  EXPECT_EQ(e->FindChannel("speed").value, speed.value);

  {
    LogTail log;
    AnimationChannel conflict = e->AddUserChannel("speed", ChannelType_Int);
    EXPECT_EQ(conflict.value, nullptr);
    EXPECT_TRUE(
        log.Contains("Cannot add channel 'speed' to entity 'coin', type int: channel "
                     "already exists and has type 'float'."))
        << log.Added();
  }

  e->AddUserChannel("position", ChannelType_Float);
  EXPECT_EQ(e->FindChannel("position").type, ChannelType_Vector3);

  LogTail log;
  AnimationChannel missing = e->FindChannel("Speed");
  EXPECT_FALSE(missing.IsValid());
  EXPECT_EQ(missing.entity, nullptr);
  EXPECT_EQ(missing.type, ChannelType_Invalid);
  EXPECT_TRUE(log.Contains("Invalid channel 'Speed' requested for entity 'coin'."));
}

TEST(EntityChannelTest, ChannelErrorsNameThePlainEntityName) {
  TestScene scene;
  Entity* parent = scene.Add("panel");
  Entity* e = scene.Add("coin", parent);
  LogTail log;
  e->FindChannel("nope");
  float value = 1.0f, elsewhere = 0.0f;
  EXPECT_FALSE(e->SetChannel(&elsewhere, &value));
  EXPECT_EQ(elsewhere, 0.0f);
  EXPECT_TRUE(log.Contains("Invalid channel 'nope' requested for entity 'coin'."));
  EXPECT_TRUE(log.Contains("Call not supported for entity 'coin'."));
}

// ---- The frame step --------------------------------------------------------------------------

// Logs its updates and does what the test asks during one.
class ScriptedEntity : public Entity {
 public:
  using Entity::Entity;
  void Update(float seconds) override {
    journal->push_back(GetName());
    if (duringUpdate) duringUpdate(this);
    Entity::Update(seconds);
  }
  std::vector<std::string>* journal = nullptr;
  std::function<void(ScriptedEntity*)> duringUpdate;
};

class EntityUpdateTest : public ::testing::Test {
 protected:
  ScriptedEntity* Add(const char* name, Entity* parent = nullptr) {
    auto* e = scene.Add<ScriptedEntity>(name, parent);
    e->journal = &journal;
    return e;
  }
  TestScene scene;
  std::vector<std::string> journal;
};

TEST_F(EntityUpdateTest, ParentsQueueBeforeChildrenInChildOrder) {
  ScriptedEntity* a = Add("a");
  Add("a1", a);
  Add("a2", a);
  Add("b");
  scene.root->Update(0.1f);
  std::vector<std::string> queued;
  for (Entity* e : scene.renderList) queued.push_back(e->GetFullName());
  EXPECT_EQ(queued, (std::vector<std::string>{"", "a", "a.a1", "a.a2", "b"}));
  EXPECT_EQ(journal, (std::vector<std::string>{"a", "a1", "a2", "b"}));
}

TEST_F(EntityUpdateTest, InvisibleSubtreesStopCompletely) {
  ScriptedEntity* hidden = Add("hidden");
  ScriptedEntity* child = Add("child", hidden);
  EntityState* state = AddState(hidden, "idle");
  auto* probe = new ProbeProcess(state, &journal, "probe");
  state->AddProcess(probe);
  hidden->SetCurrentStateIndex(0);
  scene.root->Update(0.0f);
  journal.clear();
  scene.renderList.clear();

  hidden->SetPosition({10, 0, 0});
  SetChannelText(hidden, "visibility", "0");
  scene.root->Update(0.1f);
  EXPECT_EQ(journal, (std::vector<std::string>{"hidden"})) << "no state, no child";
  EXPECT_EQ(scene.renderList, (std::vector<Entity*>{scene.root}));
  EXPECT_EQ(hidden->GetWorldMatrix(false).m[0][3], 0.0f) << "matrices stay stale";
  EXPECT_TRUE(child->IsVisible());
}

TEST_F(EntityUpdateTest, ChildrenLeavingDuringTheirUpdateSkipNoSibling) {
  struct Case {
    const char* name;
    std::function<void(ScriptedEntity*)> action;  // run by "b"
    std::vector<std::string> updated;
    std::vector<std::string> remaining;
  } cases[] = {
      {"itself",
       [](ScriptedEntity* b) { b->GetParent()->RemoveChild(b); },
       {"a", "b", "c", "d"},
       {"a", "c", "d"}},
      {"an earlier sibling",
       [](ScriptedEntity* b) { b->GetParent()->RemoveChild(0u); },
       {"a", "b", "c", "d"},
       {"b", "c", "d"}},
      {"itself and everything after",
       [](ScriptedEntity* b) {
         Entity* parent = b->GetParent();
         while (parent->GetChildren().size() > 1) parent->RemoveChild(1u);
       },
       {"a", "b"},
       {"a"}},
      {"everything",
       [](ScriptedEntity* b) { b->GetParent()->RemoveAllChildren(); },
       {"a", "b"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestScene local;
    std::vector<std::string> updated;
    std::vector<Entity*> all;
    for (const char* name : {"a", "b", "c", "d"}) {
      auto* e = local.Add<ScriptedEntity>(name);
      e->journal = &updated;
      all.push_back(e);
    }
    static_cast<ScriptedEntity*>(all[1])->duringUpdate = c.action;
    local.root->Update(0.0f);
    EXPECT_EQ(updated, c.updated);
    std::vector<std::string> remaining;
    for (Entity* e : local.root->GetChildren()) remaining.push_back(e->GetName());
    EXPECT_EQ(remaining, c.remaining);
    for (Entity* e : all) {
      if (!e->GetParent()) delete e;
    }
  }
}

// ---- Start, Stop and EnterState -------------------------------------------------------------

class EntityStateSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    entity = scene.Add("door");
    for (const char* name : {"closed", "open"}) {
      EntityState* state = AddState(entity, name);
      state->AddProcess(new ProbeProcess(state, &journal, name));
    }
  }
  TestScene scene;
  Entity* entity = nullptr;
  std::vector<std::string> journal;
};

TEST_F(EntityStateSwitchTest, StartEntersCurrentStatesDeepestLast) {
  Entity* child = scene.Add("knob", entity);
  EntityState* state = AddState(child, "still");
  state->AddProcess(new ProbeProcess(state, &journal, "knob"));
  entity->SetCurrentStateIndex(1);
  child->SetCurrentStateIndex(0);
  scene.root->Start();
  EXPECT_EQ(journal, (std::vector<std::string>{"open.start", "knob.start"}));
  journal.clear();
  scene.root->Stop();
  EXPECT_EQ(journal, (std::vector<std::string>{"open.stop", "knob.stop"}));
}

TEST_F(EntityStateSwitchTest, StartWithoutStatesLogsOnlyWhenDebugging) {
  Entity* plain = scene.Add("plain");
  LogTail quiet;
  plain->Start();
  EXPECT_EQ(quiet.Added(), "");
  plain->SetDebugStates(true);
  LogTail log;
  plain->Start();
  EXPECT_TRUE(log.Contains("[STATE_DBG] Entity 'plain': no states in Start()."));

  entity->SetDebugStates(true);
  entity->SetCurrentStateIndex(0);
  entity->Start();
  EXPECT_TRUE(log.Contains("[STATE_DBG] Entity 'door': starting in state 'closed'."));
}

TEST_F(EntityStateSwitchTest, EnterStateForceDecidesAboutTheCurrentState) {
  entity->SetDebugStates(true);
  LogTail log;
  EXPECT_TRUE(entity->EnterState("closed", false));
  EXPECT_TRUE(log.Contains("[STATE_DBG] Entity 'door': '<invalid>' -> 'closed'."));
  EXPECT_EQ(journal, (std::vector<std::string>{"closed.start"}));

  journal.clear();
  EXPECT_TRUE(entity->EnterState("closed", false));
  EXPECT_TRUE(journal.empty()) << "already current";

  EXPECT_TRUE(entity->EnterState("closed", true));
  EXPECT_EQ(journal, (std::vector<std::string>{"closed.stop", "closed.start"}));

  journal.clear();
  EXPECT_TRUE(entity->EnterState("open", false));
  EXPECT_EQ(journal, (std::vector<std::string>{"closed.stop", "open.start"}));
  EXPECT_EQ(entity->GetCurrentState()->GetName(), "open");

  journal.clear();
  entity->RestartState();
  EXPECT_EQ(journal, (std::vector<std::string>{"open.stop", "open.start"}));

  journal.clear();
  EXPECT_FALSE(entity->EnterState("ajar", true));
  EXPECT_TRUE(log.Contains("Invalid state name 'ajar' requested for entity 'door'."));
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(entity->GetCurrentState()->GetName(), "open");
  EXPECT_EQ(entity->FindState("closed"), entity->GetStates()[0]);
  EXPECT_EQ(entity->FindState("ajar"), nullptr);
}

TEST_F(EntityStateSwitchTest, AnIndexPastTheEndMeansNoCurrentState) {
  entity->SetCurrentStateIndex(2);
  EXPECT_EQ(entity->GetCurrentState(), nullptr);
  entity->Start();
  entity->Update(0.1f);
  entity->RestartState();
  EXPECT_TRUE(journal.empty());
}

// ---- Cursors -----------------------------------------------------------------------------------

class EntityCursorTest : public ::testing::Test {
 protected:
  // A hittable entity with one state whose probe consumes or not.
  HittableEntity* AddTaker(const char* name, bool consumes, Entity* parent = nullptr) {
    auto* e = scene.Add<HittableEntity>(name, parent);
    EntityState* state = AddState(e, "idle");
    auto* probe = new ProbeProcess(state, &journal, name);
    probe->consumes = consumes;
    state->AddProcess(probe);
    e->SetCurrentStateIndex(0);
    return e;
  }
  bool Offer(float x, float y) {
    AppCursor cursor{};
    cursor.id = 1;
    cursor.x = x;
    cursor.y = y;
    return scene.root->ProcessCursor(cursor);
  }
  TestScene scene;
  std::vector<std::string> journal;
};

TEST_F(EntityCursorTest, LaterChildrenAndChildrenBeforeParentsAreAskedFirst) {
  HittableEntity* back = AddTaker("back", true);
  AddTaker("front", true);
  AddTaker("front_child", false, scene.root->FindChild("front"));
  EXPECT_TRUE(Offer(10, 10));
  EXPECT_EQ(journal, (std::vector<std::string>{"front_child.input", "front.input"}));

  journal.clear();
  back->rect = {200, 0, 300, 100};
  scene.root->FindChild("front")->SetVisible(false);
  EXPECT_FALSE(Offer(10, 10)) << "the invisible one and its children are skipped";
  EXPECT_TRUE(journal.empty());
  EXPECT_TRUE(Offer(250, 10));
  EXPECT_EQ(journal, (std::vector<std::string>{"back.input"}));
}

TEST_F(EntityCursorTest, IgnoringCursorsHidesTheWholeSubtree) {
  HittableEntity* parent = AddTaker("parent", false);
  AddTaker("child", true, parent);
  parent->SetIgnoreCursorEvents(true);
  EXPECT_FALSE(Offer(10, 10));
  EXPECT_TRUE(journal.empty());
  parent->SetIgnoreCursorEvents(false);
  EXPECT_TRUE(Offer(10, 10));
}

TEST_F(EntityCursorTest, OnlyHitEntitiesWithAStateOfferTheirProcesses) {
  // The base entity refuses every ray, states or not.
  Entity* plain = scene.Add("plain");
  EntityState* state = AddState(plain, "idle");
  state->AddProcess(new ProbeProcess(state, &journal, "plain"));
  plain->SetCurrentStateIndex(0);
  HittableEntity* stateless = scene.Add<HittableEntity>("stateless");
  EXPECT_FALSE(Offer(10, 10));
  EXPECT_TRUE(journal.empty());

  // The first consuming process of the state wins.
  stateless->AddState(new EntityState(stateless));
  EntityState* taking = stateless->GetStates()[0];
  taking->AddProcess(new ProbeProcess(taking, &journal, "first"));
  auto* second = new ProbeProcess(taking, &journal, "second");
  second->consumes = true;
  taking->AddProcess(second);
  taking->AddProcess(new ProbeProcess(taking, &journal, "third"));
  stateless->SetCurrentStateIndex(0);
  EXPECT_FALSE(Offer(150, 10)) << "outside the rectangle";
  EXPECT_TRUE(Offer(10, 10));
  EXPECT_EQ(journal, (std::vector<std::string>{"first.input", "second.input"}));
}

// ---- Lua --------------------------------------------------------------------------------------

TEST(EntityLuaTest, EntitiesArePushedUnderTheirTypeClass) {
  TestScene scene;
  scene.CreateLua();
  const luaL_Reg methods[] = {{nullptr, nullptr}};
  LuaRegisterClass(scene.luaState, "pellux.entities.entity", methods, nullptr);
  Entity* e = scene.Add("e");
  e->PushToLua(scene.luaState);
  EXPECT_EQ(LuaToWrapper(scene.luaState, -1, "pellux.entities.entity"), e);
  lua_pop(scene.luaState, 1);
  EntityState* state = AddState(e, "idle");
  LuaRegisterClass(scene.luaState, "pellux.EntityState", methods, nullptr);
  state->PushToLua(scene.luaState);
  EXPECT_EQ(LuaToWrapper(scene.luaState, -1, "pellux.EntityState"), state);
  lua_pop(scene.luaState, 1);
}

}  // namespace

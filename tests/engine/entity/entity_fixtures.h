// Shared pieces of the entity tests: a scene that records what entities ask
// of it, entities that take cursors, and processes whose behaviour a test
// sets.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <lua.hpp>
#include <string>
#include <vector>

#include "engine/app/engine_types.h"
#include "engine/app/pellux_app.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/state_process.h"
#include "engine/render/scene.h"
#include "engine/support/lua_call.h"
#include "engine/support/lua_host.h"
#include "engine/support/xml.h"
#include "tests/engine/support/lua_test_helpers.h"
#include "tests/support/log_tail.h"

namespace entity_test {

struct Message {
  std::string target, name, arguments, sender;
  bool operator==(const Message&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Message& m) {
  return out << "{" << m.target << ", " << m.name << ", '" << m.arguments << "', " << m.sender
             << "}";
}

// One layer whose root owns the test's entities. Messages are recorded, not
// delivered; targets resolve "$self" forms against the sender.
class TestScene : public Scene {
 public:
  TestScene() : root(new Entity(this)) { random.Seed(42, 54); }
  ~TestScene() override {
    delete root;
    if (luaState) lua_close(luaState);
  }

  LoadState GetLoadState() const override { return loadState; }
  lua_State* GetLuaState() override { return luaState; }
  Package* GetPackage() override { return package; }
  PCG32& GetEffectsRandom() override { return random; }
  std::vector<Entity*>* GetCurrentRenderList() override { return &renderList; }
  const Matrix3x4& GetRootMatrix() const override { return rootMatrix; }
  Entity* FindEntity(const char* path) override { return root->FindChild(path); }
  std::string ResolveTarget(const char* target, const char* sender) override {
    std::string t = target;
    if (t == "$self") return sender;
    if (t.rfind("$self.", 0) == 0) return std::string(sender) + "." + t.substr(6);
    return t;
  }
  void EnqueueMessage(const char* target, const char* name, const char* arguments,
                      const char* sender) override {
    messages.push_back({ResolveTarget(target, sender), name, arguments, sender});
  }
  void OnFieldEdited(Entity* field) override { edited.push_back(field); }

  // A script state with the engine's library (for Vector) and entity pushes.
  void CreateLua() {
    luaState = LuaCreateEngineState();
    ASSERT_NE(luaState, nullptr);
    std::string library = lua_test::ReadSourceFile("data/base/pelluxlib.lua");
    ASSERT_FALSE(library.empty()) << "pelluxlib.lua not found in " << SourceFolder();
    ASSERT_TRUE(
        LuaRunScriptBuffer(luaState, "base.pak", "pelluxlib.lua", library.data(), library.size()));
    LuaSetEntityPushFunction(luaState, [](lua_State* L, Entity* entity) { entity->PushToLua(L); });
  }

  // A new entity named `name` under `parent` (the root when null).
  template <class T = Entity>
  T* Add(const char* name, Entity* parent = nullptr) {
    T* entity = new T(this);
    entity->SetName(name);
    (parent ? parent : root)->AddChild(entity);
    return entity;
  }

  Entity* root;
  LoadState loadState = LoadState_Loaded;
  lua_State* luaState = nullptr;
  Package* package = nullptr;
  PCG32 random;
  std::vector<Entity*> renderList;
  Matrix3x4 rootMatrix;
  // Qualified: Scene has a Message type of its own.
  std::vector<entity_test::Message> messages;
  // The fields whose text the player edited, in order.
  std::vector<Entity*> edited;
};

// Takes cursors inside its rectangle (min x, min y, max x, max y), in
// logical coordinates (the tests keep every transform the identity).
class HittableEntity : public Entity {
 public:
  using Entity::Entity;
  bool HitTest(const Vector3& origin, const Vector3& direction, int* out) override {
    return origin.x >= rect.x && origin.x < rect.z && origin.y >= rect.y && origin.y < rect.w;
  }
  Vector4 rect{0.0f, 0.0f, 100.0f, 100.0f};
};

// Records its calls into a shared journal as "<name>.<call>" and does what
// the test sets.
class ProbeProcess : public StateProcess {
 public:
  ProbeProcess(EntityState* state, std::vector<std::string>* journal, const char* name)
      : StateProcess(state), m_journal(journal) {
    SetName(name);
  }
  void Start() override { Log("start"); }
  void Stop() override { Log("stop"); }
  Transition* Update(float seconds) override {
    Log("update");
    seenCurrent = GetOwnerState()->GetCurrentProcess() == this;
    return returns ? &transition : nullptr;
  }
  bool HandleInput(const AppCursor& cursor) override {
    Log("input");
    return consumes;
  }
  const char* GetTypeName() const override { return "probe"; }

  Transition transition;
  bool returns = false;
  bool consumes = false;
  bool seenCurrent = false;

 private:
  void Log(const char* call) {
    if (m_journal) m_journal->push_back(GetName() + "." + call);
  }
  std::vector<std::string>* m_journal;
};

// A trigger whose condition the test sets.
class FlagTrigger : public TriggerProcess {
 public:
  using TriggerProcess::TriggerProcess;
  bool CheckTrigger(float seconds) override {
    ++checks;
    return condition;
  }
  const char* GetTypeName() const override { return "flag"; }
  const char* GetLuaClassName() const override { return "pellux.state_processes.flag"; }

  bool condition = false;
  int checks = 0;
};

// Adds a state of that name to `entity` and returns it.
inline EntityState* AddState(Entity* entity, const char* name) {
  EntityState* state = new EntityState(entity);
  state->SetName(name);
  entity->AddState(state);
  return state;
}

// Registers the engine's types and the test process types once for the
// whole program, then starts both registries afresh: an application object's
// destructor shuts them down, and a test may have done so too.
inline void RegisterTestProcessTypes() {
  static bool registered = [] {
    RegisterEngineEntityTypes();
    RegisterEngineStateProcessTypes();
    StateProcess::RegisterSubclass(
        "flag", "trigger", [](EntityState* s) -> StateProcess* { return new FlagTrigger(s); },
        nullptr);
    return true;
  }();
  (void)registered;
  StateProcess::ShutdownSubclasses();
  Entity::ShutdownSubclasses();
  Entity::InitSubclasses();
  StateProcess::InitSubclasses();
}

}  // namespace entity_test

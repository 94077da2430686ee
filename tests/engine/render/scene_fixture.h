// Shared pieces of the scene tests: a scene whose layers the test builds and
// whose load state it sets, and entities that write what happens to them
// into one journal.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/app/pellux_app.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/state_process.h"
#include "engine/render/scene.h"
#include "engine/support/lua_host.h"
#include "tests/engine/render/render_fixture.h"

namespace scene_test {

using Journal = std::vector<std::string>;

inline std::string FormatSeconds(float seconds) {
  char text[32];
  snprintf(text, sizeof text, "%g", seconds);
  return text;
}

// Writes "<name>.<call>" for the calls a scene makes on it, and does what the
// test sets.
class ProbeEntity : public Entity {
 public:
  ProbeEntity(Scene* scene, Journal* journal, const char* name, const char* className = "probe")
      : Entity(scene), label(name), m_journal(journal), m_className(className) {
    SetName(name);
  }

  void Start() override {
    Log("start");
    Entity::Start();
  }
  void Update(float seconds) override {
    Log("update " + FormatSeconds(seconds));
    if (onUpdate) onUpdate(seconds);
    Entity::Update(seconds);
  }
  void Render() override { Log("render"); }
  void EndRenderBatch() override { Log("end"); }
  void ProcessMessage(const char* name, const char* arguments, const char* sender) override {
    Log(std::string("message ") + name + " '" + arguments + "' from " + sender);
    if (onMessage) onMessage(name);
  }
  bool HitTest(const Vector3& origin, const Vector3& direction, int* out) override {
    return origin.x >= rect.x && origin.x < rect.z && origin.y >= rect.y && origin.y < rect.w;
  }
  bool ProcessCursor(const AppCursor& cursor) override {
    Log(cursor.IsHover() ? "hover offer" : "cursor " + std::to_string(cursor.id));
    return Entity::ProcessCursor(cursor);
  }
  void OnKeyboardText(const char* utf8) override { Log(std::string("text ") + utf8); }
  void OnPaste(const char* text) override { Log(std::string("paste ") + text); }
  void OnKeyDown(int32_t key) override { Log("down " + std::to_string(key)); }
  void OnKeyUp(int32_t key) override { Log("up " + std::to_string(key)); }
  void GetKeyboardSettings(int32_t* keyboardType, int32_t* returnKeyKind) override {
    Log("keyboard settings");
    Entity::GetKeyboardSettings(keyboardType, returnKeyKind);
  }
  std::string GetText() override {
    Log("text asked");
    return "typed";
  }
  const char* GetClassName() const override { return m_className; }

  // Adds a state with one process that writes "<label>.input <id>"
  // (".hovered" for a hover offer) and
  // consumes the cursor while `consumeCursors` is set; the state is current.
  void TakeCursors();

  // How the journal names it (a layer root's own name is empty).
  std::string label;
  Vector4 rect{0.0f, 0.0f, 100.0f, 100.0f};
  bool consumeCursors = false;
  std::function<void(float)> onUpdate;
  std::function<void(const char*)> onMessage;

 private:
  void Log(const std::string& call) {
    if (m_journal) m_journal->push_back(label + "." + call);
  }
  Journal* m_journal;
  const char* m_className;
};

class InputProbe : public StateProcess {
 public:
  InputProbe(EntityState* state, Journal* journal, const std::string& label, const bool* consume)
      : StateProcess(state), m_journal(journal), m_label(label), m_consume(consume) {}
  Transition* Update(float) override { return nullptr; }
  bool HandleInput(const AppCursor& cursor) override {
    m_journal->push_back(m_label +
                         (cursor.IsHover() ? ".hovered" : ".input " + std::to_string(cursor.id)));
    return *m_consume;
  }

 private:
  Journal* m_journal;
  std::string m_label;
  const bool* m_consume;
};

inline void ProbeEntity::TakeCursors() {
  EntityState* state = new EntityState(this);
  state->SetName("idle");
  state->AddProcess(new InputProbe(state, m_journal, label, &consumeCursors));
  AddState(state);
  SetCurrentStateIndex(0);
}

// A scene built by the test: layers of probe roots, a load state of the
// test's choosing, and its own script state when asked for.
class ProbeScene : public Scene {
 public:
  explicit ProbeScene(Journal* journal) : m_journal(journal) {}

  void SetLoaded() { SetLoadState(LoadState_Loaded); }
  void SetState(LoadState state) { SetLoadState(state); }
  void SetTime(float scale) { m_timeScale = scale; }

  // A new layer whose root is a probe named after the layer.
  ProbeEntity* AddProbeLayer(const char* name, LayerType type = LayerType_2D,
                             uint32_t flags = LayerFlag_Enabled) {
    ProbeEntity* root = new ProbeEntity(this, m_journal, name);
    AddLayer(name, root, type, flags);
    return root;
  }
  ProbeEntity* AddProbe(Entity* parent, const char* name, const char* className = "probe") {
    ProbeEntity* entity = new ProbeEntity(this, m_journal, name, className);
    parent->AddChild(entity);
    return entity;
  }

  // The scene's script state runs `code`; messages to the scene go to the
  // script function `messageFunction`, the start to `initFunction`.
  bool UseScript(const char* code, const char* messageFunction, const char* initFunction) {
    m_luaState = LuaCreateEngineState();
    if (!m_luaState || !RunLuaCode(m_luaState, code)) return false;
    m_messageFunctionName = messageFunction ? messageFunction : "";
    m_initFunctionName = initFunction ? initFunction : "";
    return true;
  }

  void Start() override {
    m_journal->push_back("scene.start");
    Scene::Start();
  }
  void ProcessMessage(const char* name, const char* arguments, const char* sender) override {
    m_journal->push_back(std::string("scene.message ") + name + " '" + arguments + "' from " +
                         sender);
    if (onMessage) onMessage(name);
    if (passToBase) Scene::ProcessMessage(name, arguments, sender);
  }

  bool passToBase = true;
  std::function<void(const char*)> onMessage;

 private:
  Journal* m_journal;
};

// Drawing tests: the render fixture's context and application, a 64 x 64
// window and no cursors.
class SceneTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    TestApp().SetWindowSize(64, 64, 0);
    TestApp().ClearCursors();
    TestApp().CursorLeft(1);
  }
  void TearDown() override {
    TestApp().ClearCursors();
    TestApp().CursorLeft(1);
    RenderTest::TearDown();
  }

  // What the scene added to the journal since the last call.
  Journal Take() {
    Journal taken;
    taken.swap(m_journal);
    return taken;
  }

  Journal m_journal;
};

}  // namespace scene_test

// A scene: one screen of the program. It holds layers of entity trees and
// everything the screen needs while it runs: its script state, the package
// its files come from, a queue of messages, the keyboard focus and the stacks
// of render state that entities use while they draw.
//
// A scene updates and draws in one pass: each layer's entities are updated
// and then drawn at once, layer by layer, inside Update. Messages posted to
// the scene are delivered at the end of that pass.
//
// The client's screens derive from Scene. The application owns the active
// scene, calls Update once a frame, forwards keyboard input to it and deletes
// it when it switches screens. Everything here runs on the main thread except
// the load state, which the loading thread writes.
//
// Loading. A screen's constructor calls StartLoading with a package and the
// file name of its description:
//
//   <scene script_file="menu.lua" message_script_func="OnMessage"
//          script_init_func="OnStart">
//     <layer type="2d" name="ui" root_class="entity" enabled="1" modal="0">
//       <sprite name="title">...</sprite>        one child entity per element
//       <entity_ref name="panel" file="panel.xml"/>
//     </layer>
//     <layer type="3d" name="world"/>
//   </scene>
//
// A layer element is also its root entity's description (attributes such as
// message_script_func apply to the root); type is required, the rest default
// to "layer", "entity", enabled and not modal. The script file runs in the
// scene's own script state while the description is read.
//
// The description is read on a thread of its own while the previous screen
// keeps running. That thread builds the entities and decodes their atlas
// pages but never touches OpenGL; it reports the scene loaded only once the
// main thread's frames have uploaded every queued page. Until then the load
// state reads loading, the main thread leaves the scene alone, and the owner
// must not delete it (checked). The thread touches nothing of the scene after
// writing the final state, so the owner may delete it as soon as it reads
// anything else. The pages of atlases that only layers disabled at load, or
// entities hidden at load, take first are not waited for: they decode
// afterwards, on the same thread's behalf (the destructor waits for them),
// and whatever draws them first waits for them instead (Atlas::GetPageTexture).
//
// The scene's script state holds the scene as the global "g_scene" of class
// "pellux.Scene" (or a derived screen's class); its functions are in
// scene_lua.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/entity/scene_services.h"
#include "engine/platform/threads.h"
#include "engine/render/render_utils.h"
#include "engine/support/lua_host.h"
#include "engine/support/xml.h"

struct AppCursor;

class Scene : public LuaWrappable, public SceneServices {
 public:
  enum LayerType : int32_t {
    LayerType_2D = 0,
    LayerType_3D = 1,
  };
  // Scripts may set and test any other bit.
  enum LayerFlags : uint32_t {
    LayerFlag_Enabled = 1,
    LayerFlag_Modal = 2,
  };

  struct Layer {
    std::string name;
    Entity* root = nullptr;  // owned; named "", so entity paths never include it
    LayerType type = LayerType_2D;
    uint32_t flags = LayerFlag_Enabled;
  };

  // A queued message; the texts are copies.
  struct Message {
    std::string target;  // "SCENE", "APP" or an entity path below a layer root
    std::string name;
    std::string arguments;
    std::string sender;
  };

  Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // ---- Virtual operations, in the order of the virtual table --------------

  // Closes the script state, deletes the layer roots in layer order, then the
  // package; queued messages are dropped.
  ~Scene() override;
  const char* GetLuaClassName() const override;
  // The frame step: start on the first frame after loading, update and draw
  // every enabled layer, then deliver the queued messages. Does nothing until
  // the scene is loaded.
  virtual void Update(float seconds);
  // Messages sent to "SCENE": the scene script's message function first;
  // what it does not handle (other than "keyboard_text") is logged.
  virtual void ProcessMessage(const char* name, const char* arguments, const char* sender);
  // Keyboard input, handed on to the entity that has keyboard focus. Text
  // without a focused entity becomes the scene message "keyboard_text".
  virtual void OnKeyboardText(const char* utf8);
  virtual void OnPaste(const char* text);
  virtual void OnKeyDown(int32_t key);
  virtual void OnKeyUp(int32_t key);
  // Typing, a paste or an editing key changed a text field's text (never
  // SetText): a form drops what it said about the old text there.
  virtual void OnFieldEdited(Entity* field);
  // Shifts the scene so that the focused entity stays above an on-screen
  // keyboard (there is none on this platform: the shift stays 0).
  virtual void AdjustForSoftKeyboard(bool visible);
  // Nothing raises it on this platform.
  virtual void OnBack();
  // Enter while no entity has the keyboard focus: the open dialog's default
  // button, where the screen has one (a field's Enter is the field's).
  virtual void OnEnter();
  // Places every 2D layer root in the application's logical 2D space.
  virtual void UpdateLogicalSpace();
  // Builds the scene from its <scene> element (on the loading thread): runs
  // the script file, keeps the function names, builds the layers in order and
  // places them in the logical space. False after an error line; the layers
  // built so far stay. A scene that has layers refuses a second description.
  virtual bool LoadFromXML(XMLNode* element);
  // Calls the script init function, then starts every layer root.
  virtual void Start();
  // Registers the script class of the scene in `luaState` and returns its
  // name. A derived screen calls the base first and registers its own class
  // on the returned one.
  virtual const char* RegisterScriptClass(lua_State* luaState);
  // Creates the scene's script state over the application's base package
  // (checked) and binds the scene into it.
  virtual void InitLua();

  // ---- Loading -------------------------------------------------------------

  // On the main thread: makes the script state, opens the package and starts
  // the loading thread on `sceneFileName`. False (the state stays idle) when
  // the package cannot be opened or the scene already has one.
  bool StartLoading(const char* packageName, const char* sceneFileName);
  // Parses the description from the scene's package and builds the scene;
  // the loading thread's work.
  bool Load();
  // One layer element: its root entity (of root_class) with the element's
  // children below it.
  bool LoadLayer(XMLNode* element);
  // Stores the scene as the global "g_scene" of the class RegisterScriptClass
  // names and registers the entity classes in `luaState`. Other script states
  // that should see the scene (the tutorial's) are bound the same way.
  void BindLuaState(lua_State* luaState);
  // The functions of "pellux.Scene" (scene_lua.cpp), ended by a null name.
  static const luaL_Reg* GetScriptMethods();

  // ---- What the entities ask of their scene (scene_services.h) -------------

  LoadState GetLoadState() const override;
  lua_State* GetLuaState() override;
  Package* GetPackage() override;
  PCG32& GetEffectsRandom() override;
  std::vector<Entity*>* GetCurrentRenderList() override;
  const Matrix3x4& GetRootMatrix() const override;
  // The first layer (in layer order) that has an entity at this path.
  Entity* FindEntity(const char* path) override;
  // "$self", "$self.rest", "$parent", "$parent(n)" and "$parent(n).rest"
  // against the sender's path; other targets as they are. "" when the
  // target names nothing.
  std::string ResolveTarget(const char* target, const char* sender) override;
  // Resolves the target and queues the message; an empty target is logged
  // and dropped.
  void EnqueueMessage(const char* target, const char* name, const char* arguments,
                      const char* sender) override;

  // ---- Layers ------------------------------------------------------------

  // Appends a layer, taking the root (an entity of this scene without a
  // parent), whose name becomes "".
  void AddLayer(const char* name, Entity* root, LayerType type, uint32_t flags);
  unsigned int GetLayerCount() const { return static_cast<unsigned int>(m_layers.size()); }
  // Null (with an error line) for an index past the last layer. The pointer
  // is valid until the next layer is added.
  Layer* GetLayer(unsigned int index);
  // The first layer of exactly that name, or null.
  Layer* FindLayer(const char* name);

  // ---- Keyboard focus ----------------------------------------------------

  // Null hides the on-screen keyboard and removes the shift. The modifier
  // keys held down (Shift, Control) go with the focus: the old entity sees
  // them released and the new one sees them pressed, so that Shift+Tab can
  // be pressed again in the field that Shift+Tab reached.
  void SetFocus(Entity* entity);
  void ClearFocus();
  Entity* GetFocus() const { return m_focus; }
  void ShowSoftKeyboard();
  float GetSoftKeyboardOffset() const { return m_softKeyboardOffset; }

  // ---- Cursors -------------------------------------------------------------
  // While the layer being updated has its input blocked by a modal layer,
  // these see no cursors at all.

  const std::vector<AppCursor>& GetCursors() const;
  const AppCursor* FindCursor(uint64_t id) const override;
  const AppCursor* FindCursorForEntity(Entity* entity, uint32_t stateMask,
                                       int button) const override;
  const AppCursor* FindCursorByState(uint32_t stateMask, int button) const override;
  void PushToLua(lua_State* L) override { Push(L); }
  // Atlases first taken below a hidden entity load in the background.
  void LoadingHiddenChildren(bool begin) override;

  // The scene behind an entity's services: every SceneServices is a Scene,
  // and the drawing code needs the render stacks the services do not show.
  static Scene* Of(SceneServices* services) { return static_cast<Scene*>(services); }
  bool IsInputBlocked() const { return m_inputBlocked; }

  // ---- Render stacks -------------------------------------------------------
  // Whoever pushes pops again before its update or render returns; every
  // frame starts from the window alone. Popping the bottom entry is refused
  // with an error line.

  void PushRenderList(std::vector<Entity*>* list);
  void PopRenderList();
  // The projection that 2D drawables multiply with their world matrix.
  void PushProjMat2D(const Matrix3x4& matrix);
  void PopProjMat2D();
  const Matrix3x4& GetProjMat2D() const;
  // `rect` is (x, y, width, height) in pixels from the top-left corner of the
  // current render target. With `newProjection` the pushed projection maps
  // those pixels (y down) to clip space, else it repeats the current one.
  // Pops the projection pushed with it.
  void PushViewport(const Vector4& rect, bool newProjection);
  void PopViewport();
  const Vector4& GetViewport() const;
  // Binds the target and pushes a viewport: the whole target with a new
  // projection, or the current rectangle and projection. Pops that viewport.
  void PushRenderTarget(const RenderTarget& target, bool fullViewport);
  void PopRenderTarget();
  const RenderTarget& GetRenderTarget() const;

  size_t GetRenderListDepth() const { return m_renderLists.size(); }
  size_t GetProjMat2DDepth() const { return m_projMats2D.size(); }
  size_t GetViewportDepth() const { return m_viewports.size(); }
  size_t GetRenderTargetDepth() const { return m_renderTargets.size(); }

  // ---- Other state ---------------------------------------------------------

  const std::string& GetName() const { return m_name; }
  float GetTimeScale() const { return m_timeScale; }
  // The frame time given to the latest Update, before the time scale.
  float GetDeltaTime() const { return m_deltaTime; }
  bool IsStarted() const { return m_started; }
  size_t GetQueuedMessageCount() const { return m_messages.size(); }
  // Most messages delivered in one pass. A receiver that posts a message for
  // every one it gets would otherwise keep the pass going for ever.
  static constexpr size_t kMaxMessagesPerPass = 10000;

 protected:
  // Empties the render state and starts the frame on the window: its
  // framebuffer bound, the full-window viewport, the root matrix, a cleared
  // frame.
  void BeginFrame();
  // Offers the layer's root each cursor that pressed or released a button
  // (once per such button) or moved its wheel (once).
  void DispatchCursorEvents(const Layer& layer);
  // The frame's cursor changes over every enabled 2D layer that the modal
  // layer (-1 for none) leaves open, topmost first.
  void DispatchCursorEvents(int modal);
  // The hover offer of the frame (AppCursor::kHover) over the same layers,
  // topmost first, up to the first that takes it; or to one layer's root.
  void DispatchHover(int modal);
  void DispatchHover(const Layer& layer);
  // The frame's hover offer, false when the mouse rests nowhere.
  static bool MakeHoverCursor(AppCursor* hover);
  // Calls offer(cursor, press) for each wheel turn (a press) and each button
  // pressed or released this frame.
  template <typename Offer>
  void ForEachCursorEvent(const Offer& offer);
  // Delivers the queue, including what is posted during delivery, up to
  // kMaxMessagesPerPass; the rest waits for the next pass.
  void DeliverMessages();
  // The loading thread's final word; the main thread reads it every frame.
  void SetLoadState(LoadState state) { m_loadState.store(state); }

  lua_State* m_luaState = nullptr;  // owned
  Package* m_package = nullptr;     // owned
  std::string m_name;
  // Global functions of the script state; "" for none.
  std::string m_messageFunctionName;
  std::string m_initFunctionName;
  uint64_t m_loadStartTime = 0;
  bool m_started = false;
  // Applied to the frame time the layer roots see (the duel screen speeds
  // replays up with it).
  float m_timeScale = 1.0f;

 private:
  // Applies the top viewport to the top render target.
  void ApplyViewport() const;
  // The loading thread: Load, the wait for the uploads, the final state.
  static void LoadingThread(void* scene);

  PCG32 m_effectsRandom;
  std::vector<Layer> m_layers;
  bool m_inputBlocked = false;
  Entity* m_focus = nullptr;
  // Shift and Control, as the last key events left them.
  bool m_shiftDown = false;
  bool m_controlDown = false;
  float m_softKeyboardOffset = 0.0f;
  std::vector<Entity*> m_mainRenderList;
  std::vector<std::vector<Entity*>*> m_renderLists;
  std::vector<Matrix3x4> m_projMats2D;
  std::vector<Vector4> m_viewports;
  std::vector<RenderTarget> m_renderTargets;
  // Per render target, the index of its first viewport: a viewport is
  // clipped by the ones pushed on the same target before it, so a scroll
  // view inside another draws only within both.
  std::vector<size_t> m_targetViewportStarts;
  Matrix3x4 m_rootMatrix;
  std::atomic<LoadState> m_loadState{LoadState_Idle};
  // Set on the main thread before the loading thread starts. With the load
  // state still loading it means the thread is at work.
  bool m_loaderStarted = false;
  // The loading thread, joined by the destructor.
  PThreadHandle m_loaderThread = nullptr;
  // A deque keeps the message being delivered in place while receivers post more.
  std::deque<Message> m_messages;
  // Whether the previous pass hit the delivery bound (logged once a storm).
  bool m_messageBoundHit = false;
  // On the loading thread: hidden entities whose children are being built,
  // and whether background loads were on before the outermost.
  int32_t m_hiddenLoadDepth = 0;
  bool m_backgroundBeforeHidden = false;
  float m_deltaTime = 0.0f;
};

// The render pass over a list of entities: in list order, with the entities
// that render on top after all others; a run of one class is closed by
// EndRenderBatch on its last entity.
void RenderEntityList(const std::vector<Entity*>& list);
// The entity whose Render the innermost RenderEntityList is calling; null
// outside one. A class may hold its draws back for EndRenderBatch only then:
// a Render called from another entity's Render has no close to wait for.
Entity* GetRenderListEntity();

#include "engine/render/scene.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>

#include "engine/entity/animation_curve.h"
#include "engine/entity/entity.h"
#include "engine/filesystem/lua_scripts.h"
#include "engine/filesystem/package.h"
#include "engine/platform/clock.h"
#include "engine/platform/log.h"
#include "engine/platform/system.h"
#include "engine/platform/text.h"
#include "engine/platform/threads.h"
#include "engine/render/atlas.h"
#include "engine/render/gl_functions.h"
#include "engine/render/scene_host.h"
#include "engine/support/lua_call.h"

namespace {

constexpr int kCursorButtonCount = 15;

// Two bits of `button`: 2 down now, 1 down at the end of the previous frame.
uint32_t ButtonState(const AppCursor& cursor, int button) {
  if (button < 0 || button >= kCursorButtonCount) return 0;
  return cursor.ButtonBits(button);
}

const std::vector<AppCursor>& NoCursors() {
  static const std::vector<AppCursor> none;
  return none;
}

SceneHost* g_sceneHost = nullptr;

}  // namespace

SceneHost* SceneHost::Get() { return g_sceneHost; }
void SceneHost::Set(SceneHost* host) { g_sceneHost = host; }

Scene::Scene() {
  m_effectsRandom.SeedRandom();
  // Room for a frame's worth of render state, so that frames do not allocate.
  m_mainRenderList.reserve(1024);
  m_renderLists.reserve(32);
  m_viewports.reserve(16);
  m_projMats2D.reserve(16);
  m_renderTargets.reserve(8);
  m_targetViewportStarts.reserve(8);
  m_renderLists.push_back(&m_mainRenderList);
}

Scene::~Scene() {
  // The loading thread holds the scene until it writes the final state;
  // freeing it earlier would pull everything from under that thread.
  bool loaderRunning = m_loaderStarted && m_loadState.load() == LoadState_Loading;
  if (loaderRunning) {
    PLOG_ERROR("Scene '%s' deleted while its loading thread still runs.", m_name.c_str());
  }
  PCHECK(!loaderRunning);
  PWaitForThread(m_loaderThread);
  m_loaderThread = nullptr;
  if (m_luaState) {
    lua_close(m_luaState);
    m_luaState = nullptr;
  }
  for (Layer& layer : m_layers) {
    delete layer.root;
    layer.root = nullptr;
  }
  m_focus = nullptr;
  delete m_package;
  m_package = nullptr;
}

const char* Scene::GetLuaClassName() const { return "pellux.Scene"; }

// ---- The frame ------------------------------------------------------------------

void Scene::Update(float seconds) {
  if (m_loadState.load() != LoadState_Loaded) return;
  m_deltaTime = seconds;
  BeginFrame();
  float dt = seconds;
  if (!m_started) {
    Start();
    m_started = true;
    // The first frame shows the starting states as they are.
    dt = 0.0f;
  }

  // The highest enabled modal layer takes the input of every other layer.
  int modal = -1;
  for (size_t i = 0; i < m_layers.size(); ++i) {
    uint32_t both = LayerFlag_Enabled | LayerFlag_Modal;
    if ((m_layers[i].flags & both) == both) modal = static_cast<int>(i);
  }

  DispatchCursorEvents(modal);
  DispatchHover(modal);

  // Layers may be added while one updates: the count is read again each time,
  // and nothing of a layer is held across its update.
  for (size_t i = 0; i < m_layers.size(); ++i) {
    if (!(m_layers[i].flags & LayerFlag_Enabled) || !m_layers[i].root) continue;
    m_inputBlocked = modal > 0 && static_cast<int>(i) != modal;
    m_mainRenderList.clear();
    m_layers[i].root->Update(dt * m_timeScale);
    RenderEntityList(m_mainRenderList);
  }

  DeliverMessages();
}

void Scene::BeginFrame() {
  m_mainRenderList.clear();
  m_renderLists.clear();
  m_renderLists.push_back(&m_mainRenderList);
  m_viewports.clear();
  m_projMats2D.clear();
  m_renderTargets.clear();
  m_targetViewportStarts.assign(1, 0);

  SceneHost* host = SceneHost::Get();
  RenderTarget window;
  window.framebuffer = host->GetDefaultFramebuffer();
  window.texture = 0xFFFFFFFFu;
  window.depthBuffer = 0xFFFFFFFFu;
  window.width = static_cast<uint32_t>(host->GetWindowWidth());
  window.height = static_cast<uint32_t>(host->GetWindowHeight());
  m_renderTargets.push_back(window);
  glBindFramebuffer(GL_FRAMEBUFFER, window.framebuffer);
  PushViewport({0.0f, 0.0f, static_cast<float>(window.width), static_cast<float>(window.height)},
               true);

  m_rootMatrix = Matrix3x4::Identity();
  m_rootMatrix.m[1][3] = m_softKeyboardOffset;

  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

template <typename Offer>
void Scene::ForEachCursorEvent(const Offer& offer) {
  // A copy of the list and of each cursor: what the tree does with a cursor
  // must not pull the list from under the loop.
  const std::vector<AppCursor> cursors = GetCursors();
  for (const AppCursor& cursor : cursors) {
    if (cursor.wheel != 0.0f) {
      offer(cursor, true);
      continue;
    }
    // Only changes are dispatched; cursors that are held or only moved are
    // found through the cursor queries.
    for (int b = 0; b < kCursorButtonCount; ++b) {
      uint32_t bits = cursor.ButtonBits(b);
      if (bits == 1 || bits == 2) offer(cursor, bits == 2);
    }
  }
}

void Scene::DispatchCursorEvents(const Layer& layer) {
  ForEachCursorEvent([&](const AppCursor& cursor, bool) { layer.root->ProcessCursor(cursor); });
}

void Scene::DispatchCursorEvents(int modal) {
  m_inputBlocked = false;
  ForEachCursorEvent([&](const AppCursor& cursor, bool press) {
    // A press or a wheel turn belongs to the topmost entity that takes it:
    // the layers are asked from the top down and the first taker ends the
    // offer, so a popup's button never also presses what lies beneath it.
    // A release goes to every layer, since only the process that took its
    // press acts on it.
    for (size_t i = m_layers.size(); i-- > 0;) {
      const Layer& layer = m_layers[i];
      if (!(layer.flags & LayerFlag_Enabled) || !layer.root || layer.type != LayerType_2D) continue;
      if (modal > 0 && static_cast<int>(i) != modal) continue;
      if (layer.root->ProcessCursor(cursor) && press) return;
    }
  });
}

bool Scene::MakeHoverCursor(AppCursor* hover) {
  SceneHost* host = SceneHost::Get();
  float x = 0.0f, y = 0.0f;
  if (!host || !host->GetHoverPosition(&x, &y)) return false;
  *hover = AppCursor{AppCursor::kHoverId, x, y, x, y, 0.0f, 0u};
  return true;
}

void Scene::DispatchHover(const Layer& layer) {
  AppCursor hover{};
  if (MakeHoverCursor(&hover)) layer.root->ProcessCursor(hover);
}

void Scene::DispatchHover(int modal) {
  AppCursor hover{};
  if (!MakeHoverCursor(&hover)) return;
  for (size_t i = m_layers.size(); i-- > 0;) {
    const Layer& layer = m_layers[i];
    if (!(layer.flags & LayerFlag_Enabled) || !layer.root || layer.type != LayerType_2D) continue;
    if (modal > 0 && static_cast<int>(i) != modal) continue;
    if (layer.root->ProcessCursor(hover)) return;
  }
}

void Scene::Start() {
  if (!m_initFunctionName.empty() && m_luaState) {
    LuaCallFunc(m_luaState, m_initFunctionName.c_str(), "");
  }
  for (size_t i = 0; i < m_layers.size(); ++i) {
    if (m_layers[i].root) m_layers[i].root->Start();
  }
}

void Scene::LoadingHiddenChildren(bool begin) {
  // Entities built after the load (on the main thread) load their atlases
  // at once, as ever.
  if (m_loadState.load() != LoadState_Loading) return;
  if (begin) {
    if (m_hiddenLoadDepth++ == 0) {
      m_backgroundBeforeHidden = Atlas::IsLoadingInBackground();
      Atlas::SetBackgroundLoads(true);
    }
  } else if (m_hiddenLoadDepth > 0 && --m_hiddenLoadDepth == 0) {
    Atlas::SetBackgroundLoads(m_backgroundBeforeHidden);
  }
}

void Scene::UpdateLogicalSpace() {
  LogicalSpace2D space = SceneHost::Get()->Get2DLogicalSpace();
  for (Layer& layer : m_layers) {
    if (layer.type != LayerType_2D || !layer.root) continue;
    layer.root->SetPosition({space.xOffset, space.yOffset, 0.0f});
    layer.root->SetScale({space.scale, space.scale, 1.0f});
  }
}

// ---- Loading ------------------------------------------------------------------------

bool Scene::StartLoading(const char* packageName, const char* sceneFileName) {
  if (m_package) {
    PLOG_ERROR("Scene which already has a pack.");
    return false;
  }
  InitLua();
  PLog("Loading scene '%s' from pack '%s' in the background...", sceneFileName, packageName);
  m_loadStartTime = PGetTimeNs();
  auto package = std::make_unique<Package>();
  if (!package->Open(packageName)) return false;
  m_package = package.release();
  m_name = sceneFileName;
  SetLoadState(LoadState_Loading);
  m_loaderStarted = true;
  // The thread's last touch of the scene is the final state, which the owner
  // waits for before deleting it; the destructor then joins the thread, so no
  // loader is still on its way out when the program ends.
  m_loaderThread = PStartThread(LoadingThread, this);
  return true;
}

void Scene::LoadingThread(void* argument) {
  Scene* scene = static_cast<Scene*>(argument);
  // The scene's atlases decode side by side while its entities are built.
  Atlas::BeginDeferredLoads();
  bool loaded = scene->Load();
  if (!Atlas::FinishDeferredLoads()) loaded = false;
  // What the screen hides at first decodes while it runs.
  Atlas::StartBackgroundLoads();
  if (!loaded) {
    scene->SetLoadState(LoadState_Failed);
    Atlas::FinishBackgroundLoads();
    return;
  }
  // The queue belongs to the whole program: wait until every page but the
  // background ones is up, whoever queued it, so that no entity of this
  // scene draws before its textures exist.
  Atlas::WaitForUploads();
  PLog("Scene '%s' loaded in %.3f ms.", scene->m_name.c_str(),
       PGetTimeSince(scene->m_loadStartTime) * 1000.0);
  // The last touch of the scene: from here on it may already be gone.
  scene->SetLoadState(LoadState_Loaded);
  Atlas::FinishBackgroundLoads();
}

bool Scene::Load() {
  // On the heap: a document starts with a 64 KB block of node memory.
  auto document = std::make_unique<XML>();
  if (!document->Parse(m_package, m_name.c_str())) {
    // A parse error has logged; a missing file has not.
    if (!m_package->Exists(m_name.c_str())) {
      PLOG_ERROR("Cannot read scene file '%s' from pack '%s'.", m_name.c_str(),
                 m_package->GetName().c_str());
    }
    return false;
  }
  XMLNode* root = document->GetRoot();
  if (!root || !XMLNodeNameIs(root, "scene")) {
    PLOG_ERROR("Root node is not <scene>.");
    return false;
  }
  return LoadFromXML(root);
}

bool Scene::LoadFromXML(XMLNode* element) {
  if (!m_layers.empty()) {
    PLOG_ERROR("Scene already contains layers.");
    return false;
  }
  m_started = false;

  for (XMLAttr attribute : XMLAttributes(element)) {
    const char* value = attribute.value;
    if (attribute.Is("script_file")) {
      // The script's results are of no use here.
      int top = m_luaState ? lua_gettop(m_luaState) : 0;
      bool loaded = m_luaState && m_package && LoadLuaScript(m_luaState, m_package, value);
      if (m_luaState) lua_settop(m_luaState, top);
      if (!loaded) {
        PLOG_ERROR("Cannot load scene script from file '%s/%s'.",
                   m_package ? m_package->GetName().c_str() : "", value);
        return false;
      }
    } else if (attribute.Is("message_script_func")) {
      m_messageFunctionName = value;
    } else if (attribute.Is("script_init_func")) {
      m_initFunctionName = value;
    }
  }

  for (XMLNode* child = element->first_node(); child; child = child->next_sibling()) {
    if (child->type() != rapidxml::node_element || !XMLNodeNameIs(child, "layer")) continue;
    if (!LoadLayer(child)) return false;
  }
  UpdateLogicalSpace();
  return true;
}

bool Scene::LoadLayer(XMLNode* element) {
  unsigned int index = GetLayerCount();
  bool typeGiven = false;
  LayerType type = LayerType_2D;
  const char* name = "layer";
  const char* rootClass = "entity";
  bool enabled = true;
  bool modal = false;
  for (XMLAttr attribute : XMLAttributes(element)) {
    const char* value = attribute.value;
    if (attribute.Is("type")) {
      if (strcmp(value, "2d") == 0) {
        type = LayerType_2D;
      } else if (strcmp(value, "3d") == 0) {
        type = LayerType_3D;
      } else {
        PLOG_ERROR("Unknown layer type '%s' for layer #%u.", value, index);
        return false;
      }
      typeGiven = true;
    } else if (attribute.Is("name")) {
      name = value;
    } else if (attribute.Is("root_class")) {
      rootClass = value;
    } else if (attribute.Is("enabled")) {
      enabled = ParseFlag(value);
    } else if (attribute.Is("modal")) {
      modal = ParseFlag(value);
    }
  }
  if (!typeGiven) {
    PLOG_ERROR("No type specified for layer #%u.", index);
    return false;
  }

  Entity* root = Entity::CreateSubclass(rootClass, this);
  if (!root) {
    PLOG_ERROR("Cannot create root entity of type '%s' for layer #%u.", rootClass, index);
    return false;
  }
  // The layer element describes the root and lists its children. A layer
  // hidden at first does not hold the load up for its atlases' pages: they
  // load in the background, and the first draw of one waits for it.
  const bool background = Atlas::IsLoadingInBackground();
  if (!enabled) Atlas::SetBackgroundLoads(true);
  bool built = root->LoadFromXML(element, m_package) && root->LoadChildren(element, m_package);
  Atlas::SetBackgroundLoads(background);
  if (!built) {
    delete root;
    return false;
  }
  uint32_t flags = (enabled ? LayerFlag_Enabled : 0u) | (modal ? LayerFlag_Modal : 0u);
  AddLayer(name, root, type, flags);
  return true;
}

void Scene::InitLua() {
  // A state left from a start that could not open its package.
  if (m_luaState) {
    lua_close(m_luaState);
    m_luaState = nullptr;
  }
  SceneHost* host = SceneHost::Get();
  PCHECK(host && host->GetBasePackage());
  m_luaState = LuaCreateState(host->GetBasePackage());
  PCHECK(m_luaState);
  BindLuaState(m_luaState);
}

void Scene::BindLuaState(lua_State* luaState) {
  const char* className = RegisterScriptClass(luaState);
  // The same wrapper as LuaWrappable::Push gives, so that g_scene and an
  // entity's "scene" compare equal.
  LuaPushWrapper(luaState, static_cast<LuaWrappable*>(this), className);
  lua_setglobal(luaState, "g_scene");
  Entity::RegisterScriptClasses(luaState);
  // Animation processes hand curves to the scene's scripts.
  AnimationCurve::RegisterLuaClass(luaState);
}

// ---- Render pass ----------------------------------------------------------------

namespace {
Entity* g_renderListEntity = nullptr;
}  // namespace

Entity* GetRenderListEntity() { return g_renderListEntity; }

void RenderEntityList(const std::vector<Entity*>& list) {
  Entity* previous = nullptr;
  Entity* outer = g_renderListEntity;
  auto draw = [&previous, outer](Entity* entity) {
    // What draws nothing does not end a run.
    const char* batch = entity->GetRenderBatchName();
    if (batch == nullptr) return;
    if (previous && strcmp(previous->GetRenderBatchName(), batch) != 0) {
      previous->EndRenderBatch();
    }
    g_renderListEntity = entity;
    entity->Render();
    g_renderListEntity = outer;
    previous = entity;
  };
  // Allocates only when something renders on top.
  std::vector<Entity*> onTop;
  for (size_t i = 0; i < list.size(); ++i) {
    Entity* entity = list[i];
    if (entity->IsRenderOnTop()) {
      onTop.push_back(entity);
    } else {
      draw(entity);
    }
  }
  for (Entity* entity : onTop) draw(entity);
  if (previous) previous->EndRenderBatch();
}

// ---- Render stacks ----------------------------------------------------------------

void Scene::PushRenderList(std::vector<Entity*>* list) { m_renderLists.push_back(list); }

void Scene::PopRenderList() {
  if (m_renderLists.size() < 2) {
    PLOG_ERROR("Attempt to pop main render list from scene stack.");
    return;
  }
  m_renderLists.pop_back();
}

void Scene::PushProjMat2D(const Matrix3x4& matrix) { m_projMats2D.push_back(matrix); }

void Scene::PopProjMat2D() {
  if (m_projMats2D.size() < 2) {
    PLOG_ERROR("Attempt to empty the 2D view-projection matrix stack.");
    return;
  }
  m_projMats2D.pop_back();
}

const Matrix3x4& Scene::GetProjMat2D() const {
  // Before the first frame there is no projection yet.
  static const Matrix3x4 identity;
  return m_projMats2D.empty() ? identity : m_projMats2D.back();
}

void Scene::PushViewport(const Vector4& rect, bool newProjection) {
  Matrix3x4 projection;
  if (newProjection) {
    // Pixels from the rectangle's top-left corner, y down, to clip space.
    float w = rect.z, h = rect.w;
    projection.m[0][0] = 2.0f / w;
    projection.m[0][3] = -1.0f;
    projection.m[1][1] = -2.0f / h;
    projection.m[1][3] = 1.0f;
  } else {
    projection = GetProjMat2D();
  }
  m_projMats2D.push_back(projection);
  m_viewports.push_back(rect);
  ApplyViewport();
}

void Scene::PopViewport() {
  if (m_viewports.size() < 2) {
    PLOG_ERROR("Attempt to empty the viewport stack.");
    return;
  }
  m_viewports.pop_back();
  ApplyViewport();
  PopProjMat2D();
}

const Vector4& Scene::GetViewport() const {
  static const Vector4 none;
  return m_viewports.empty() ? none : m_viewports.back();
}

void Scene::ApplyViewport() const {
  if (m_viewports.empty()) return;
  const Vector4& r = m_viewports.back();
  // GL counts rows from the bottom of the target; each value is truncated
  // on its own.
  int x = static_cast<int>(r.x), y = static_cast<int>(r.y);
  int w = static_cast<int>(r.z), h = static_cast<int>(r.w);
  int targetHeight = static_cast<int>(GetRenderTarget().height);
  glViewport(x, targetHeight - y - h, w, h);

  // The viewport maps the projection; the clip is what the viewports of this
  // target leave of it, applied as a scissor when it is smaller.
  int left = x, top = y, right = x + w, bottom = y + h;
  size_t start = m_targetViewportStarts.empty() ? 0 : m_targetViewportStarts.back();
  for (size_t i = start; i + 1 < m_viewports.size(); ++i) {
    const Vector4& outer = m_viewports[i];
    int ox = static_cast<int>(outer.x), oy = static_cast<int>(outer.y);
    left = std::max(left, ox);
    top = std::max(top, oy);
    right = std::min(right, ox + static_cast<int>(outer.z));
    bottom = std::min(bottom, oy + static_cast<int>(outer.w));
  }
  if (left == x && top == y && right == x + w && bottom == y + h) {
    glDisable(GL_SCISSOR_TEST);
    return;
  }
  glEnable(GL_SCISSOR_TEST);
  glScissor(left, targetHeight - bottom, std::max(right - left, 0), std::max(bottom - top, 0));
}

void Scene::PushRenderTarget(const RenderTarget& target, bool fullViewport) {
  m_renderTargets.push_back(target);
  m_targetViewportStarts.push_back(m_viewports.size());
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
  if (fullViewport || m_viewports.empty()) {
    PushViewport({0.0f, 0.0f, static_cast<float>(target.width), static_cast<float>(target.height)},
                 true);
  } else {
    // A copy: the push may move the stack.
    Vector4 rect = m_viewports.back();
    PushViewport(rect, false);
  }
}

void Scene::PopRenderTarget() {
  if (m_renderTargets.size() < 2) {
    PLOG_ERROR("Attempt to empty the render target stack.");
    return;
  }
  m_renderTargets.pop_back();
  if (m_targetViewportStarts.size() > 1) m_targetViewportStarts.pop_back();
  glBindFramebuffer(GL_FRAMEBUFFER, m_renderTargets.back().framebuffer);
  PopViewport();
}

const RenderTarget& Scene::GetRenderTarget() const {
  static const RenderTarget none;
  return m_renderTargets.empty() ? none : m_renderTargets.back();
}

// ---- Layers ---------------------------------------------------------------------------

void Scene::AddLayer(const char* name, Entity* root, LayerType type, uint32_t flags) {
  PCHECK(root != nullptr);
  PCHECK(root->GetScene() == this);
  PCHECK(root->GetParent() == nullptr);
  root->SetName("");
  Layer layer;
  layer.name = name ? name : "";
  layer.root = root;
  layer.type = type;
  layer.flags = flags;
  m_layers.push_back(std::move(layer));
}

Scene::Layer* Scene::GetLayer(unsigned int index) {
  if (index >= m_layers.size()) {
    PLOG_ERROR("Invalid layer index %u.", index);
    return nullptr;
  }
  return &m_layers[index];
}

Scene::Layer* Scene::FindLayer(const char* name) {
  if (!name) return nullptr;
  for (Layer& layer : m_layers) {
    if (layer.name == name) return &layer;
  }
  return nullptr;
}

// ---- What the entities ask of their scene --------------------------------------------

SceneServices::LoadState Scene::GetLoadState() const { return m_loadState.load(); }
lua_State* Scene::GetLuaState() { return m_luaState; }
Package* Scene::GetPackage() { return m_package; }
PCG32& Scene::GetEffectsRandom() { return m_effectsRandom; }
std::vector<Entity*>* Scene::GetCurrentRenderList() { return m_renderLists.back(); }
const Matrix3x4& Scene::GetRootMatrix() const { return m_rootMatrix; }

Entity* Scene::FindEntity(const char* path) {
  for (Layer& layer : m_layers) {
    if (!layer.root) continue;
    if (Entity* entity = layer.root->FindChild(path)) return entity;
  }
  return nullptr;
}

// ---- Keyboard -------------------------------------------------------------------------

void Scene::OnKeyboardText(const char* utf8) {
  if (m_focus) {
    m_focus->OnKeyboardText(utf8);
  } else {
    // Screens without a text field still see typing, through their messages.
    ProcessMessage("keyboard_text", utf8, "APP");
  }
}

void Scene::OnPaste(const char* text) {
  if (m_focus) m_focus->OnPaste(text);
}

void Scene::OnFieldEdited(Entity* field) {}

namespace {
constexpr int32_t kKeyEnter = 13;
constexpr int32_t kKeyShift = 0x10;
constexpr int32_t kKeyControl = 0x11;
}  // namespace

void Scene::OnKeyDown(int32_t key) {
  if (key == kKeyShift) m_shiftDown = true;
  if (key == kKeyControl) m_controlDown = true;
  if (m_focus) {
    m_focus->OnKeyDown(key);
  } else if (key == kKeyEnter) {
    OnEnter();
  }
}

void Scene::OnKeyUp(int32_t key) {
  if (key == kKeyShift) m_shiftDown = false;
  if (key == kKeyControl) m_controlDown = false;
  if (m_focus) m_focus->OnKeyUp(key);
}

void Scene::OnBack() {}

void Scene::OnEnter() {}

void Scene::SetFocus(Entity* entity) {
  if (entity != m_focus) {
    Entity* old = m_focus;
    m_focus = entity;
    for (auto [down, key] : {std::pair{m_shiftDown, kKeyShift}, {m_controlDown, kKeyControl}}) {
      if (!down) continue;
      if (old) old->OnKeyUp(key);
      if (entity) entity->OnKeyDown(key);
    }
  }
  if (!entity) {
    PHideSoftKeyboard();
    m_softKeyboardOffset = 0.0f;
  }
}

void Scene::ClearFocus() { SetFocus(nullptr); }

void Scene::ShowSoftKeyboard() {
  if (!m_focus) {
    PLOG_ERROR("No entity has keyboard focus, cannot show soft keyboard.");
    return;
  }
  int32_t keyboardType = 0, returnKeyKind = 0;
  m_focus->GetKeyboardSettings(&keyboardType, &returnKeyKind);
  std::string text = m_focus->GetText();
  PShowSoftKeyboard(text.c_str(), keyboardType, returnKeyKind);
}

void Scene::AdjustForSoftKeyboard(bool visible) {
  float keyboardHeight = PGetSoftKeyboardHeight();
  if (!m_focus || !visible || keyboardHeight <= 0.0f) {
    m_softKeyboardOffset = 0.0f;
    return;
  }
  // Keep the focused entity between the top of the window and the top of
  // the keyboard, preferring its top edge when it does not fit.
  SceneHost* host = SceneHost::Get();
  float scale = host->Get2DLogicalSpace().scale;
  float limit = host->GetWindowHeight() - keyboardHeight;
  Vector4 bounds = m_focus->GetBounds();
  Vector3 minCorner = m_focus->GetLogicalWorldPos({bounds.x, bounds.y, 0.0f});
  Vector3 maxCorner = m_focus->GetLogicalWorldPos({bounds.z, bounds.w, 0.0f});
  float top = minCorner.y * scale;
  float bottom = maxCorner.y * scale;
  if (bottom + m_softKeyboardOffset > limit) m_softKeyboardOffset = limit - bottom;
  if (top + m_softKeyboardOffset < 0.0f) m_softKeyboardOffset = -top;
}

// ---- Cursors ----------------------------------------------------------------------------

const std::vector<AppCursor>& Scene::GetCursors() const {
  SceneHost* host = SceneHost::Get();
  if (m_inputBlocked || !host) return NoCursors();
  return host->GetCursors();
}

const AppCursor* Scene::FindCursor(uint64_t id) const {
  SceneHost* host = SceneHost::Get();
  if (m_inputBlocked || !host) return nullptr;
  return host->FindCursor(id);
}

const AppCursor* Scene::FindCursorForEntity(Entity* entity, uint32_t stateMask, int button) const {
  if (!entity) return nullptr;
  for (const AppCursor& cursor : GetCursors()) {
    if (!(ButtonState(cursor, button) & stateMask)) continue;
    if (entity->HitTest({cursor.x, cursor.y, 0.0f}, {0.0f, 0.0f, -1.0f}, nullptr)) return &cursor;
  }
  return nullptr;
}

const AppCursor* Scene::FindCursorByState(uint32_t stateMask, int button) const {
  for (const AppCursor& cursor : GetCursors()) {
    if (ButtonState(cursor, button) & stateMask) return &cursor;
  }
  return nullptr;
}

// ---- Messages ----------------------------------------------------------------------------

std::string Scene::ResolveTarget(const char* target, const char* sender) {
  std::string t = target ? target : "";
  std::string from = sender ? sender : "";
  if (t == "$self") return from;
  if (t.compare(0, 6, "$self.") == 0) return from + "." + t.substr(6);
  if (t.compare(0, 7, "$parent") != 0) return t;

  // "$parent" names the parent, "$parent(n)" the ancestor n + 1 steps up.
  const char* rest = t.c_str() + 7;
  long long count = 0;
  if (*rest == '(') {
    ++rest;
    while (*rest >= '0' && *rest <= '9') {
      // Saturate: a count past the int range is no count at all.
      if (count <= INT_MAX) count = count * 10 + (*rest - '0');
      ++rest;
    }
    if (*rest == ')') ++rest;
  }

  Entity* entity = nullptr;
  Entity* root = nullptr;
  for (Layer& layer : m_layers) {
    if (!layer.root) continue;
    entity = layer.root->FindChild(from.c_str());
    if (entity) {
      root = layer.root;
      break;
    }
  }
  if (!entity) return "";

  long long steps = count > INT_MAX ? 0 : count + 1;
  for (long long i = 0; i < steps && entity != root && entity->GetParent(); ++i) {
    entity = entity->GetParent();
  }
  if (entity == root) return "";
  return entity->GetFullName() + rest;
}

void Scene::EnqueueMessage(const char* target, const char* name, const char* arguments,
                           const char* sender) {
  std::string resolved = ResolveTarget(target, sender);
  if (resolved.empty()) {
    PLOG_ERROR("Got message with empty target.");
    return;
  }
  Message message;
  message.target = std::move(resolved);
  message.name = name ? name : "";
  message.arguments = arguments ? arguments : "";
  message.sender = sender ? sender : "";
  m_messages.push_back(std::move(message));
}

void Scene::DeliverMessages() {
  // Receivers may post: those messages join the end of the queue and are
  // delivered in this pass, up to the bound. A deque keeps `message` in
  // place meanwhile.
  size_t count = 0;
  for (size_t i = 0; i < m_messages.size() && i < kMaxMessagesPerPass; ++i) {
    count = i + 1;
    const Message& message = m_messages[i];
    const char* name = message.name.c_str();
    const char* arguments = message.arguments.c_str();
    const char* sender = message.sender.c_str();
    if (message.target == "SCENE") {
      ProcessMessage(name, arguments, sender);
      continue;
    }
    if (message.target == "APP") {
      SceneHost::Get()->ProcessMessage(name, arguments, sender);
      continue;
    }
    Entity* receiver = Scene::FindEntity(message.target.c_str());
    if (receiver) {
      receiver->ProcessMessage(name, arguments, sender);
    } else {
      PLOG_ERROR("Unknown destination '%s' for message '%s' sent by '%s'.", message.target.c_str(),
                 name, sender);
    }
  }
  m_messages.erase(m_messages.begin(), m_messages.begin() + static_cast<ptrdiff_t>(count));
  bool boundHit = !m_messages.empty();
  if (boundHit && !m_messageBoundHit) {
    PLOG_WARNING("Delivered %zu messages in one frame; %zu more wait for the next frame.",
                 kMaxMessagesPerPass, m_messages.size());
  }
  m_messageBoundHit = boundHit;
}

void Scene::ProcessMessage(const char* name, const char* arguments, const char* sender) {
  if (!m_messageFunctionName.empty() && m_luaState) {
    int handled = 0;
    if (LuaCallFunc(m_luaState, m_messageFunctionName.c_str(), "sss>b", name, arguments, sender,
                    &handled) &&
        handled) {
      return;
    }
  }
  // Typing on a screen without a text field is nobody's concern.
  if (strcmp(name, "keyboard_text") == 0) return;
  PLOG_ERROR("Unknown message '%s' sent to scene by '%s'.", name, sender);
}

// The application object: construction, teardown, the engine's initialisation
// and the default behaviour of the operations an application may override.
#include "engine/app/pellux_app.h"

#include <cstdlib>

#include "engine/app/engine_types.h"
#include "engine/entity/entity.h"
#include "engine/entity/state_process.h"
#include "engine/filesystem/blob_package.h"
#include "engine/filesystem/package.h"
#include "engine/platform/clock.h"
#include "engine/platform/files.h"
#include "engine/platform/log.h"
#include "engine/platform/system.h"
#include "engine/platform/window.h"
#include "engine/render/atlas.h"
#include "engine/render/font.h"
#include "engine/render/gl_functions.h"
#include "engine/render/opengl.h"
#include "engine/render/scene.h"
#include "engine/sound/sound.h"
#include "engine/support/http_request.h"

PelluxApp* g_app = nullptr;

PelluxApp::PelluxApp() { PInitCriticalSection(&m_scriptValuesLock); }

PelluxApp::~PelluxApp() {
  Atlas::ShutdownUploadQueue();
  FontShutdown();
  Sound::Shutdown();
  StateProcess::ShutdownSubclasses();
  Entity::ShutdownSubclasses();
  if (m_basePackage != nullptr) {
    m_basePackage->Close();
    delete m_basePackage;
    m_basePackage = nullptr;
  }
  HTTPRequest::Shutdown();
  if (SceneHost::Get() == this) DisconnectEngine();
  if (g_app == this) g_app = nullptr;
  PDeleteCriticalSection(&m_scriptValuesLock);
}

void PelluxApp::ConnectEngine() {
  int32_t length = 0;
  const uint8_t* key = GetPackageKey(&length);
  Package::SetKey(key, length);
  Package::SetVariants(GetPackageVariants());
  PelluxSetOpenGLDebugRequested(m_commandLine.GetInt("DebugGL", 0) == 1);
  SceneHost::Set(this);
}

void PelluxApp::DisconnectEngine() {
  Package::SetKey(nullptr, 0);
  Package::SetVariants(nullptr);
  PelluxSetOpenGLDebugRequested(false);
  SceneHost::Set(nullptr);
}

void PelluxApp::RegisterEntityTypes() { RegisterEngineEntityTypes(); }
void PelluxApp::RegisterStateProcessTypes() { RegisterEngineStateProcessTypes(); }

void PelluxApp::PreInit() {
  // Each argument goes through a 256-byte buffer, so a longer one is cut at 255 bytes.
  std::vector<std::string> arguments;
  int32_t count = PGetArgCount();
  for (int32_t i = 0; i < count; ++i) {
    char buffer[256];
    PGetArg(i, buffer, sizeof(buffer));
    arguments.emplace_back(buffer);
  }
  m_commandLine.Parse(arguments);
}

void PelluxApp::Initialize() {
  if (m_stopping) return;
  HTTPRequest::Initialize();
  m_basePackage = new Package();
  if (!CheckInstalledPackage("base.pak") || !m_basePackage->Open("base.pak")) {
    delete m_basePackage;
    m_basePackage = nullptr;
    StopAfterFailedLoad("its base package (base.pak)");
    return;
  }
  InitGLState();
  RegisterEntityTypes();
  RegisterStateProcessTypes();
  Atlas::InitUploadQueue();
  Sound::InitializeInBackground();
  Entity::InitSubclasses();
  StateProcess::InitSubclasses();
  FontInitialize(m_basePackage);
  m_initialized = true;
  PBringWindowToFront();
}

bool PelluxApp::CheckInstalledPackage(const char* name) {
  // A missing package is for its loader to report.
  if (PFileExists(name) == 0) return true;
  // About 3 ms a megabyte: the shipped packs together take well under 50 ms.
  const uint64_t start = PGetTimeNs();
  const bool whole = PackageFileIsWhole(name);
  PLog("Checked package '%s' in %.1f ms.", name, PGetTimeSince(start) * 1000.0);
  return whole;
}

void PelluxApp::StopAfterFailedLoad(const char* what) {
  PLOG_ERROR("Cannot load %s; stopping.", what);
  PMessageBox("Error", (std::string(GetName()) + " cannot load " + what +
                        " and has to close. Reinstalling the game may help.")
                           .c_str());
  m_stopping = true;
  m_exitCode = 1;
  PRequestQuit();
}

bool PelluxApp::GetScriptValue(const char* key, std::string* value) {
  PScopedLock lock(&m_scriptValuesLock);
  auto it = m_scriptValues.find(key);
  if (it == m_scriptValues.end()) return false;
  *value = it->second;
  return true;
}

void PelluxApp::SetScriptValue(const char* key, const char* value) {
  PScopedLock lock(&m_scriptValuesLock);
  m_scriptValues[key] = value;
}

void PelluxApp::RemoveScriptValue(const char* key) {
  PScopedLock lock(&m_scriptValuesLock);
  m_scriptValues.erase(key);
}

void PelluxApp::ProcessMessage(const char* name, const char* arguments, const char* sender) {
  PLOG_ERROR("Unknown message '%s' sent to app by '%s'.", name, sender);
}

void PelluxApp::TextEntered(const char* utf8) {
  if (m_scene != nullptr) m_scene->OnKeyboardText(utf8);
}
void PelluxApp::TextPasted(const char* text) {
  if (m_scene != nullptr) m_scene->OnPaste(text);
}
void PelluxApp::KeyPressed(int32_t key) {
  // On the desktop Esc is the back button: it closes the open popup or goes
  // back one screen, wherever the keyboard focus is.
  constexpr int32_t kKeyEscape = 0x1B;
  if (key == kKeyEscape) {
    BackPressed();
    return;
  }
  if (m_scene != nullptr) m_scene->OnKeyDown(key);
}
void PelluxApp::KeyReleased(int32_t key) {
  if (m_scene != nullptr) m_scene->OnKeyUp(key);
}
void PelluxApp::SoftKeyboardVisibilityChanged(bool visible) {
  if (m_scene != nullptr) m_scene->AdjustForSoftKeyboard(visible);
}
void PelluxApp::BackPressed() {
  if (m_scene != nullptr) m_scene->OnBack();
}

const char* PelluxApp::GetUserFolderName() { return GetName(); }
const char* PelluxApp::GetPackageVariants() { return nullptr; }

void PelluxApp::ValidateWindowSize(float size[2], int32_t* mode) {}

void PelluxApp::SetWindowSize(uint32_t width, uint32_t height, int32_t mode) {
  PLog("App window size set to %ux%u, mode %d.", width, height, mode);
  m_windowMode = mode;
  m_windowWidth = static_cast<float>(width);
  m_windowHeight = static_cast<float>(height);
  FontFlushGlyphCache();
}

void PelluxApp::GetMinimumWindowSize(int32_t* width, int32_t* height) { *width = *height = 0; }
bool PelluxApp::CloseRequested() { return true; }
void PelluxApp::ActivationChanged(bool active) {}
int32_t PelluxApp::GetSupportedOrientations() { return 12; }
void PelluxApp::OrientationChanged(int32_t orientation) {}
int32_t PelluxApp::GetDefaultOrientations() { return 12; }
LogicalSpace2D PelluxApp::Get2DLogicalSpace() { return LogicalSpace2D{0.0f, 0.0f, 1.0f}; }
void PelluxApp::PackageUpdated(const char* packName) {}
const char* PelluxApp::GetUpdateURL() { return nullptr; }
const char* PelluxApp::GetPatcherPlatform() { return "unknown"; }
uint32_t PelluxApp::GetVersion() { return 0; }
bool PelluxApp::ShouldUpdatePackage(const char* packName) { return true; }
bool PelluxApp::QueryOptionA() { return true; }
bool PelluxApp::QueryOptionB() { return true; }
void PelluxApp::Shutdown() {}

void PelluxApp::SetFrameRate(int32_t framesPerSecond) { PSetFrameRateLimit(framesPerSecond); }

void PelluxApp::InitGLState() {
  // The framebuffer bound now is the window's; render passes return to it.
  GLint framebuffer = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  m_defaultFramebuffer = static_cast<uint32_t>(framebuffer);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glDisable(GL_CULL_FACE);
  // Colours reach blending premultiplied by alpha.
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

// The engine's application object: the one instance that the main loop
// drives and the window feeds with input. Games derive from it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/app/command_line_map.h"
#include "engine/platform/threads.h"

class Package;
class Scene;

// One pointer: the mouse (id 1) or a touch.
struct AppCursor {
  uint64_t id;
  float x, y;
  float previousX, previousY;
  float wheel;  // notches this frame, positive away from the user
  // Per button b (0-14): bit 2b+1 down now, bit 2b down at the end of the
  // previous frame. Bit 31: transient (exists only while moving or held).
  uint32_t state;

  static constexpr uint32_t kTransient = 0x80000000u;
  // 2 pressed this frame, 1 released this frame, 3 held, 0 up.
  uint32_t ButtonBits(int button) const { return (state >> (2 * button)) & 3u; }
};

// Placement of the application's 2D design space in the window.
struct LogicalSpace2D {
  float xOffset;
  float yOffset;
  float scale;
};

class PelluxApp {
 public:
  PelluxApp();
  virtual ~PelluxApp();

  virtual void RegisterEntityTypes();
  virtual void RegisterStateProcessTypes();
  virtual void PreInit();
  virtual void Initialize();
  virtual void Update(float seconds) = 0;
  virtual void CancelCursors();
  virtual void ClearCursors();
  virtual void ProcessMessage(const char* name, const char* arguments, const char* sender);
  virtual void CursorButtonPressed(uint64_t id, float x, float y, int32_t button);
  virtual void CursorMoved(uint64_t id, float x, float y, bool touch);
  virtual void CursorButtonReleased(uint64_t id, float x, float y, int32_t button);
  virtual void CursorWheelMoved(float x, float y, float notches);
  virtual void TextEntered(const char* utf8);
  virtual void TextPasted(const char* text);
  virtual void KeyPressed(int32_t key);
  virtual void KeyReleased(int32_t key);
  virtual void SoftKeyboardVisibilityChanged(bool visible);
  virtual void UpdateCursors();
  virtual const char* GetName() = 0;
  virtual const char* GetUserFolderName();
  virtual const uint8_t* GetPackageKey(int32_t* length) = 0;
  virtual const char* GetPackageVariants();
  virtual void ValidateWindowSize(float size[2], int32_t* mode);
  virtual void SetWindowSize(uint32_t width, uint32_t height, int32_t mode);
  virtual void ActivationChanged(bool active);
  virtual int32_t GetSupportedOrientations();
  virtual void OrientationChanged(int32_t orientation);
  virtual int32_t GetDefaultOrientations();
  virtual LogicalSpace2D Get2DLogicalSpace();
  virtual void PackageUpdated(const char* packName);
  virtual const char* GetUpdateURL();
  virtual const char* GetPatcherPlatform();
  virtual uint32_t GetVersion();
  virtual bool ShouldUpdatePackage(const char* packName);
  virtual void BackPressed();
  virtual bool QueryOptionA();
  virtual bool QueryOptionB();
  virtual void Shutdown();

  AppCursor* FindCursor(uint64_t id);
  const std::vector<AppCursor>& GetCursors() const { return m_cursors; }
  void SetFullscreen(bool fullscreen);
  void SetFrameRate(int32_t framesPerSecond);
  [[noreturn]] void Quit();
  void InitGLState();

  // Preferences: a map of key to text in "prefs.xml", saved whole on request.
  void LoadPrefs();
  void SavePrefs();
  std::string GetPref(const char* key, const char* defaultValue);
  int32_t GetPrefInt(const char* key, int32_t defaultValue);
  bool GetPrefBool(const char* key, bool defaultValue);
  void SetPref(const char* key, const char* value);
  void SetPrefInt(const char* key, int32_t value);
  void SetPrefBool(const char* key, bool value);

  bool IsInitialized() const { return m_initialized; }
  const CommandLineMap& GetCommandLine() const { return m_commandLine; }
  Package* GetBasePackage() const { return m_basePackage; }
  float GetWindowWidth() const { return m_windowWidth; }
  float GetWindowHeight() const { return m_windowHeight; }
  int32_t GetWindowMode() const { return m_windowMode; }
  uint32_t GetDefaultFramebuffer() const { return m_defaultFramebuffer; }
  Scene* GetScene() const { return m_scene; }
  void SetScene(Scene* scene) { m_scene = scene; }

 protected:
  std::map<std::string, std::string> m_scriptValues;
  PCriticalSection m_scriptValuesLock;
  CommandLineMap m_commandLine;
  std::vector<AppCursor> m_cursors;  // newest first
  Package* m_basePackage = nullptr;
  float m_windowWidth = 0;
  float m_windowHeight = 0;
  int32_t m_windowMode = 0;
  uint32_t m_defaultFramebuffer = 0;
  Scene* m_scene = nullptr;
  bool m_initialized = false;

  std::map<std::string, std::string> m_prefs;
  PCriticalSection m_prefsLock;
};

// The one application object.
extern PelluxApp* g_app;

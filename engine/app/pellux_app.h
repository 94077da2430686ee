// The engine's application object: the one instance that the main loop
// drives and the window feeds with input. Games derive from it. It owns the
// updater and the preferences, and is the host of scenes (scene_host.h).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/app/command_line_map.h"
#include "engine/app/preferences.h"
#include "engine/app/updater.h"
#include "engine/entity/cursor.h"
#include "engine/platform/threads.h"
#include "engine/render/scene_host.h"

class Package;
class Scene;

class PelluxApp : public SceneHost {
 public:
  PelluxApp();
  ~PelluxApp() override;

  virtual void RegisterEntityTypes();
  virtual void RegisterStateProcessTypes();
  virtual void PreInit();
  virtual void Initialize();
  virtual void Update(float seconds) = 0;
  virtual void CancelCursors();
  virtual void ClearCursors();
  void ProcessMessage(const char* name, const char* arguments, const char* sender) override;
  virtual void CursorButtonPressed(uint64_t id, float x, float y, int32_t button);
  virtual void CursorMoved(uint64_t id, float x, float y, bool touch);
  virtual void CursorButtonReleased(uint64_t id, float x, float y, int32_t button);
  virtual void CursorWheelMoved(float x, float y, float notches);
  // The pointer left the window (or a touch stands in for the mouse): no
  // hover until the mouse moves over the window again.
  virtual void CursorLeft(uint64_t id);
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
  // The smallest windowed client size; 0 for none (the base).
  virtual void GetMinimumWindowSize(int32_t* width, int32_t* height);
  // The window's close button or Alt+F4: true ends the main loop (the base);
  // false keeps it running, as while the application asks first.
  virtual bool CloseRequested();
  virtual void ActivationChanged(bool active);
  virtual int32_t GetSupportedOrientations();
  virtual void OrientationChanged(int32_t orientation);
  virtual int32_t GetDefaultOrientations();
  LogicalSpace2D Get2DLogicalSpace() override;
  virtual void PackageUpdated(const char* packName);
  virtual const char* GetUpdateURL();
  virtual const char* GetPatcherPlatform();
  virtual uint32_t GetVersion();
  virtual bool ShouldUpdatePackage(const char* packName);
  virtual void BackPressed();
  virtual bool QueryOptionA();
  virtual bool QueryOptionB();
  virtual void Shutdown();

  AppCursor* FindCursor(uint64_t id) override;
  const std::vector<AppCursor>& GetCursors() const override { return m_cursors; }
  bool GetHoverPosition(float* x, float* y) override;
  void SetFullscreen(bool fullscreen);
  void SetFrameRate(int32_t framesPerSecond);
  [[noreturn]] void Quit();
  void InitGLState();

  // Preferences (engine/app/preferences.h), each handed to the application's own.
  Preferences& GetPreferences() { return m_preferences; }
  void LoadPrefs() { m_preferences.Load(); }
  bool SavePrefs() { return m_preferences.Save(); }
  std::string GetPref(const char* key, const char* defaultValue) {
    return m_preferences.Get(key, defaultValue);
  }
  int32_t GetPrefInt(const char* key, int32_t defaultValue) {
    return m_preferences.GetInt(key, defaultValue);
  }
  bool GetPrefBool(const char* key, bool defaultValue) {
    return m_preferences.GetBool(key, defaultValue);
  }
  void SetPref(const char* key, const char* value) { m_preferences.Set(key, value); }
  void SetPrefInt(const char* key, int32_t value) { m_preferences.SetInt(key, value); }
  void SetPrefBool(const char* key, bool value) { m_preferences.SetBool(key, value); }

  // The value store of scene scripts (their GetValue, SetValue and
  // RemoveValue): it lives as long as the application, so values outlast
  // screen switches. Any thread; a scene's script may run on its loader.
  bool GetScriptValue(const char* key, std::string* value) override;
  void SetScriptValue(const char* key, const char* value) override;
  void RemoveScriptValue(const char* key) override;

  // Hands the layers below what they take from the application: the package
  // key and variants, the DebugGL switch, and the application itself as the
  // host of scenes. The start-up does it once the options and preferences
  // are read; a test does it for the application it makes. Disconnect takes
  // it all back (the destructor does, for the connected application).
  void ConnectEngine();
  static void DisconnectEngine();

  bool IsInitialized() const { return m_initialized; }
  // Something the program cannot run without failed to load (a package of
  // the install, a screen): the error box, the exit status 1, and the loop
  // ends after this frame. Initialize does nothing more from then on.
  virtual void StopAfterFailedLoad(const char* what);
  // Whether an installed package is whole (engine/filesystem/blob_package.h);
  // logs what is wrong and how long the check took.
  static bool CheckInstalledPackage(const char* name);
  bool IsStopping() const { return m_stopping; }
  // What the process returns once the loop has ended.
  int32_t GetExitCode() const { return m_exitCode; }
  const CommandLineMap& GetCommandLine() const { return m_commandLine; }
  Package* GetBasePackage() const override { return m_basePackage; }
  float GetWindowWidth() const override { return m_windowWidth; }
  float GetWindowHeight() const override { return m_windowHeight; }
  int32_t GetWindowMode() const { return m_windowMode; }
  uint32_t GetDefaultFramebuffer() const override { return m_defaultFramebuffer; }
  Scene* GetScene() const { return m_scene; }
  void SetScene(Scene* scene) { m_scene = scene; }

 protected:
  // Follows the mouse (id 1, not a touch) for the hover position.
  void NoteMouse(uint64_t id, float x, float y, bool touch);

  std::map<std::string, std::string> m_scriptValues;
  PCriticalSection m_scriptValuesLock;
  CommandLineMap m_commandLine;
  std::vector<AppCursor> m_cursors;  // newest first
  // The mouse's last position while it is over the window; the cursor list
  // forgets a mouse that has stopped moving.
  bool m_mouseInWindow = false;
  float m_mouseX = 0;
  float m_mouseY = 0;
  Package* m_basePackage = nullptr;
  float m_windowWidth = 0;
  float m_windowHeight = 0;
  int32_t m_windowMode = 0;
  uint32_t m_defaultFramebuffer = 0;
  Scene* m_scene = nullptr;
  bool m_initialized = false;
  bool m_stopping = false;
  int32_t m_exitCode = 0;

 public:
  // ---- Updater (engine/app/updater.h) -------------------------------------
  // The application's update operations, each handed to its Updater.
  using UpdateCheckBits = Updater::UpdateCheckBits;
  using UpdateProcessState = Updater::UpdateProcessState;
  using enum Updater::UpdateCheckBits;
  using enum Updater::UpdateProcessState;
  using UpdatePack = Updater::UpdatePack;

  Updater& GetUpdater() { return m_updater; }
  void StartUpdateCheck() { m_updater.StartUpdateCheck(); }
  void ResetUpdateCheckResult() { m_updater.ResetUpdateCheckResult(); }
  void StartFileUpdate() { m_updater.StartFileUpdate(); }
  void StartBinaryUpdate() { m_updater.StartBinaryUpdate(); }
  void LaunchPatcher() { m_updater.LaunchPatcher(); }
  int32_t GetUpdateProgress() { return m_updater.GetUpdateProgress(); }
  int32_t GetFileUpdateProgress() { return m_updater.GetFileUpdateProgress(); }
  const char* GetUpdatingFileName() { return m_updater.GetUpdatingFileName(); }
  void ResetUpdateProcessState() { m_updater.ResetUpdateProcessState(); }
  std::string GetPatcherFileName(uint32_t version) { return m_updater.GetPatcherFileName(version); }
  bool SetPatcherSignerKey(const char* hex) { return m_updater.SetPatcherSignerKey(hex); }
  uint32_t GetUpdateCheckState() const { return m_updater.GetUpdateCheckState(); }
  int32_t GetUpdateProcessState() const { return m_updater.GetUpdateProcessState(); }
  uint32_t GetServerBinaryVersion() const { return m_updater.GetServerBinaryVersion(); }
  uint32_t GetDownloadedBytes() const { return m_updater.GetDownloadedBytes(); }
  uint32_t GetCurrentFileBytes() const { return m_updater.GetCurrentFileBytes(); }
  uint32_t GetTotalDownloadBytes() const { return m_updater.GetTotalDownloadBytes(); }
  const std::vector<UpdatePack>& GetUpdatePacks() const { return m_updater.GetUpdatePacks(); }

 protected:
  Updater m_updater{this};
  Preferences m_preferences;
};

// The one application object.
extern PelluxApp* g_app;

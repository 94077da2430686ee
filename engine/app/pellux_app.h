// The engine's application object: the one instance that the main loop
// drives and the window feeds with input. Games derive from it.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/app/command_line_map.h"
#include "engine/platform/threads.h"
#include "engine/support/sha1.h"

class HTTPRequest;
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
  // Bit b: button b went down and up within this frame. Its release is held
  // back to the next frame, so that readers see the press and then the
  // release (a quick touchpad tap delivers both at once).
  uint32_t heldReleases = 0;

  static constexpr uint32_t kTransient = 0x80000000u;
  // 2 pressed this frame, 1 released this frame, 3 held, 0 up.
  uint32_t ButtonBits(int button) const { return (state >> (2 * button)) & 3u; }
  // Whether button b (0-14) went up during this frame.
  bool IsButtonReleased(int button) const {
    return button >= 0 && button <= 14 && ButtonBits(button) == 1;
  }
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

  // The value store of scene scripts (their GetValue, SetValue and
  // RemoveValue): it lives as long as the application, so values outlast
  // screen switches. Any thread; a scene's script may run on its loader.
  bool GetScriptValue(const char* key, std::string* value);
  void SetScriptValue(const char* key, const char* value);
  void RemoveScriptValue(const char* key);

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

  // ---- Updater (engine/app/updater.cpp) ----------------------------------
  // Fetches the update index, downloads outdated packs into the user folder
  // and the patcher of a newer binary. The menus call these on the main thread
  // and read the counters and the process state while transfers run.
 public:
  enum UpdateCheckBits : uint32_t {
    UpdateCheck_Running = 1,  // replaces every other bit while the check runs
    UpdateCheck_Finished = 2,
    UpdateCheck_BinaryOutdated = 4,
    UpdateCheck_PacksOutdated = 8,
    UpdateCheck_Error = 16,
  };
  enum UpdateProcessState : int32_t {
    UpdateProcessState_Idle = 0,
    UpdateProcessState_DownloadingBinary = 1,
    UpdateProcessState_BinaryReady = 2,
    UpdateProcessState_UpdatingFiles = 3,
    UpdateProcessState_Finished = 4,
    UpdateProcessState_Error = 5,
  };
  struct UpdatePack {
    std::string name;
    uint32_t size;
  };

  void StartUpdateCheck();
  void ResetUpdateCheckResult();
  void StartFileUpdate();
  void StartBinaryUpdate();
  // Checks the fetched patcher's signature, starts it and quits. A patcher
  // that fails the check is deleted, the process state becomes the error and
  // the program goes on.
  void LaunchPatcher();
  int32_t GetUpdateProgress();
  int32_t GetFileUpdateProgress();
  const char* GetUpdatingFileName();
  void ResetUpdateProcessState();
  std::string GetPatcherFileName(uint32_t version);
  // The Ed25519 public key (64 hexadecimal digits) that the update index and
  // patchers must be signed with, in place of the build's
  // PELLUX_PATCHER_SIGNER_KEY. Text that is not such a key leaves no key at
  // all: then no index and no patcher passes.
  bool SetPatcherSignerKey(const char* hex);

  uint32_t GetUpdateCheckState() const { return m_updateCheckState; }
  int32_t GetUpdateProcessState() const { return m_updateProcessState.load(); }
  uint32_t GetServerBinaryVersion() const { return m_serverBinaryVersion; }
  uint32_t GetDownloadedBytes() const { return m_downloadedBytes.load(); }
  uint32_t GetCurrentFileBytes() const { return m_currentFileBytes.load(); }
  uint32_t GetTotalDownloadBytes() const { return m_totalDownloadBytes.load(); }
  const std::vector<UpdatePack>& GetUpdatePacks() const { return m_updatePacks; }

 protected:
  // Completions run on the main thread, data callbacks on the transfer thread.
  // The static ones are the request callbacks; their `app` is the PelluxApp.
  static void IndexRequestCB(void* app, int32_t status, const char* body, int32_t length);
  static void IndexSignatureCB(void* app, int32_t status, const char* data, int32_t length);
  void UpdateIndexReqFinished(int32_t status, const char* body, int32_t length);
  void UpdateNextFile();
  bool HashPartialDownload(const char* path, uint32_t size);
  static bool PackDataCB(void* app, const char* chunk, int32_t length);
  bool DownloadDataAvailable(const char* chunk, int32_t length);
  static void PackFinishedCB(void* app, int32_t status, const char* data, int32_t length);
  void DownloadFinished(int32_t status, const char* data, int32_t length);
  bool CheckDownloadedHash(const char* packName);
  void AdvanceFileUpdate();
  static bool DownloadBinaryDataAvailableCB(void* app, const char* chunk, int32_t length);
  static void DownloadBinaryFinishedCB(void* app, int32_t status, const char* data, int32_t length);
  static void PatcherSignatureFinished(void* app, int32_t status, const char* data, int32_t length);
  bool VerifyPatcherSignature();
  // The signer key of the index and the patcher; false when there is none.
  bool GetSignerKey(uint8_t key[32]) const;

  uint32_t m_updateCheckState = 0;
  std::atomic<int32_t> m_updateProcessState{UpdateProcessState_Idle};
  std::atomic<uint32_t> m_downloadedBytes{0};
  std::atomic<uint32_t> m_currentFileBytes{0};
  uint32_t m_serverBinaryVersion = 0;
  std::string m_patcherName;
  std::vector<UpdatePack> m_updatePacks;
  std::atomic<uint32_t> m_totalDownloadBytes{0};
  int32_t m_updatePackIndex = 0;
  FILE* m_downloadFile = nullptr;
  uint32_t m_downloadFilePos = 0;
  bool m_resumed = false;
  HTTPRequest* m_binaryRequest = nullptr;
  SHA1Context m_downloadHash{};
  std::string m_indexText;  // the fetched index while its signature is fetched
  // A pack, patcher or signature request whose completion has not run yet
  // (the state may already read the error that ends it); main thread only.
  bool m_updateRequestPending = false;
  bool m_patcherSignerKeySet = false;  // by SetPatcherSignerKey
  bool m_patcherSignerKeyValid = false;
  uint8_t m_patcherSignerKey[32] = {};
  // ---- end of the updater ------------------------------------------------

  std::map<std::string, std::string> m_prefs;
  PCriticalSection m_prefsLock;
};

// The one application object.
extern PelluxApp* g_app;

// The game's application object: start-up options, the play material, the
// switch between the loading screen and the other screens, and the services
// every screen reaches through g_clientApp (web API, analytics, Steam, tips).
//
// Screen switching. A switch puts up a LoadingScreen, which loads while the
// old screen keeps running; once it has loaded and the old screen has
// reported "fade_out_done" to "APP", the old screen is deleted and the new one
// is built; it loads behind the loading screen, which then fades out and is
// deleted. Exactly one scene is updated and drawn per frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/app/analytics.h"
#include "client/app/last_game_record.h"
#include "client/app/steam_platform.h"
#include "client/app/steam_stats.h"
#include "client/app/web_api.h"
#include "client/sessions/game_session.h"
#include "client/sessions/protocol.h"
#include "engine/app/pellux_app.h"

class Entity;
class LoadingScreen;
class Popup;
class Scene;
struct SettingsDialog;

class CorvelineApp : public PelluxApp, public SessionServices {
 public:
  enum EnvFlags : uint32_t {
    EnvFlag_DevMode = 1,
    EnvFlag_NoAutoUpdate = 2,
    EnvFlag_UpdateURLFromCmdline = 4,
    EnvFlag_MatchmakerFromCmdline = 8,
    EnvFlag_LobbyURLFromCmdline = 16,
  };
  enum SwitchKind : int32_t {
    SwitchKind_None = 0,
    SwitchKind_Duel = 1,
    SwitchKind_MenuAfterDuel = 2,  // also the first menu at start-up
    SwitchKind_MenuReload = 3,
  };

  // `steam` null: the client's own NoSteam. Sets g_clientApp.
  explicit CorvelineApp(std::unique_ptr<SteamPlatform> steam = nullptr);
  // Deletes the loading, duel and menu screens (the duel screen owns the session).
  ~CorvelineApp() override;

  // ---- PelluxApp ---------------------------------------------------------
  void PreInit() override;
  void Initialize() override;
  void Update(float seconds) override;
  void ProcessMessage(const char* name, const char* arguments, const char* sender) override;
  const char* GetName() override;
  const char* GetUserFolderName() override;
  const uint8_t* GetPackageKey(int32_t* length) override;
  const char* GetPackageVariants() override;
  void ValidateWindowSize(float size[2], int32_t* mode) override;
  void SetWindowSize(uint32_t width, uint32_t height, int32_t mode) override;
  void GetMinimumWindowSize(int32_t* width, int32_t* height) override;
  bool CloseRequested() override;
  LogicalSpace2D Get2DLogicalSpace() override;
  // In logical units, the part of the 16:9 design area (x from -341.5 to
  // 2389.5, y from 0 to 1536) that the window shows: where controls docked
  // at an edge go, so that a wider window keeps them near the board and a
  // narrower one keeps them whole. Backdrops cover the rest.
  struct LayoutBounds {
    float left, top, right, bottom;
  };
  LayoutBounds GetLayoutBounds();
  void PackageUpdated(const char* packName) override;
  const char* GetUpdateURL() override;
  const char* GetPatcherPlatform() override;
  uint32_t GetVersion() override;
  bool ShouldUpdatePackage(const char* packName) override;
  bool QueryOptionA() override { return false; }
  void Shutdown() override;
  // On activation the active screen's store re-checks a pending browser purchase.
  void ActivationChanged(bool active) override;
  // The engine's entity types, then the game's widgets ("item_frame",
  // "item_icon", "effect_icon", "card_visual").
  void RegisterEntityTypes() override;

  // ---- Start-up ------------------------------------------------------------

  // The options and the environment block of PreInit, after the option map
  // is filled; `gitFound` is whether "../.git" lies beside the data folder.
  void ReadStartupOptions(bool gitFound);
  // Loads "game.pak" into the global play material; a failure shows the
  // "Error" box and leaves the tips as they were.
  bool LoadPlayMaterial();
  // "tips.xml" of "client.pak"; a missing package or file keeps the old list.
  void LoadTips();
  // The tips of a tips file of `package`; false (logged) when it cannot be
  // read or its root is not <tips>, and `tips` is left as it was.
  static bool ReadTips(Package* package, const char* fileName, std::vector<std::string>* tips);

  // ---- Screen switching ----------------------------------------------------

  LoadingScreen* ShowLoadingScreen(SwitchKind kind, const char* context, bool showTip);
  // The menu hands over a session (owned by the duel screen from then on).
  void StartGame(GameSession* session);
  void ReturnToMenu(bool skipResult, const std::string& gameLog);
  void ReloadMenu();
  void ClearLastGameResult() { m_lastGame.Clear(); }
  LastGameRecord& GetLastGame() { return m_lastGame; }
  const std::string& GetPreviousGameLog() const { return m_previousGameLog; }

  // ---- Web API, analytics, Steam ------------------------------------------

  // SessionServices: a web API request (see web_api.h); the handle cancels it.
  uint64_t LobbyRequest(const char* method, const JsonValue& body, LobbyReply reply) override;
  void CancelLobbyRequest(WebApiHandle handle);
  WebApi* GetWebApi() { return m_webApi.get(); }
  void SetSession(const std::string& token) { m_sessionToken = token; }
  const std::string& GetSessionToken() const { return m_sessionToken; }
  // The new-player hints shown since sign-in, one bit each. Kept here, not on
  // the menu screen, which is built again after every duel and failed join.
  uint32_t& SeenHints() { return m_seenHints; }
  void SetUpdateURL(const char* url);
  void SetBraintreePurchaseURL(const char* url) { m_braintreePurchaseURL = url ? url : ""; }
  const std::string& GetBraintreePurchaseURL() const { return m_braintreePurchaseURL; }
  void SetMatchmakerAddress(const char* address);

  void TrackingStartSession(int32_t accountType, const char* userID, bool newPlayer);
  // SessionServices: one analytics event; the common parameters are added.
  void TrackingRecordEvent(const char* eventName, JsonValue& parameters) override;
  void TrackingEndSession();
  Analytics* GetAnalytics() { return m_analytics.get(); }

  bool IsSteamEnabled() const { return m_steamEnabled; }
  uint64_t GetSteamID() const { return m_steamStats.GetSteamID(); }
  bool AreSteamStatsReady() const { return m_steamStats.AreSteamStatsReady(); }
  std::string GetSteamPersonaName() { return m_steamStats.GetSteamPersonaName(); }
  void AchievementsUnlock(const char* name) { m_steamStats.AchievementsUnlock(name); }
  void AchievementsAddProgress(const char* name, int32_t amount, int32_t unused) {
    m_steamStats.AchievementsAddProgress(name, amount, unused);
  }
  void AchievementsReset() { m_steamStats.AchievementsReset(); }
  SteamPlatform* GetSteamPlatform() { return m_steam.get(); }
  // While the menu is the active screen it judges its achievements again
  // (the statistics have just arrived).
  void RefreshMenuAchievements();

  // ---- Settings dialog, bug reports, sponsored videos (corveline_app_services.cpp)

  void InitSettingsDialog(SettingsDialog& dialog, Entity* root);
  void OpenSettingsDialog(SettingsDialog& dialog);
  // The dialog's own messages; false for any other.
  bool SettingsDialogMessage(SettingsDialog& dialog, const char* name, const char* arguments,
                             const char* sender);
  void ApplySettingsDialog(SettingsDialog& dialog);
  void CancelSettingsDialog(SettingsDialog& dialog);
  // Saves a report of `text` and the client log, then shows where it lies in
  // `popup`; a report that cannot be saved shows the "Error" box instead.
  void WriteBugReport(Popup* popup, bool userInitiated, const std::string& text);
  // The claim request of a sponsored-video reward; false (nothing to send)
  // when no check codes could be drawn.
  bool FillAdRewardRequest(JsonValue& body, const char* rewardType, const std::string& playerName);
  void ShowAdRewardPopup(Popup* popup, int gold);
  bool RequiresFullAccount() const { return false; }
  // No sponsored videos on this platform.
  bool IsSponsoredVideoReady() const { return false; }
  bool ShowSponsoredVideo() { return false; }
  void SetSponsoredVideoState(int32_t state) { m_sponsoredVideoState = state; }

  // ---- What the screens and tests read -----------------------------------

  uint32_t GetEnvFlags() const { return m_envFlags; }
  bool IsDevMode() const { return (m_envFlags & EnvFlag_DevMode) != 0; }
  // The web API's base URL, where every request goes now.
  std::string GetLobbyURL() const;
  const std::string& GetMatchmakerAddress() const { return m_matchmakerAddress; }
  // The game server's port: 21468 unless "GameServerPort=N" says another,
  // for a local server started on ports of its own.
  uint16_t GetGameServerPort() const { return m_gameServerPort; }
  const std::string& GetTrackingURL() const { return m_trackingURL; }
  bool UsesPaletteTextures() const { return m_usePaletteTextures; }
  bool BasePacksReplaced() const { return m_basePacksReplaced; }
  void ClearBasePacksReplaced() { m_basePacksReplaced = false; }
  const std::vector<std::string>& GetTips() const { return m_tips; }
  LoadingScreen* GetLoadingScreen() const { return m_loadingScreen; }
  Scene* GetMenuScreen() const { return m_menuScreen; }
  Scene* GetGameScreen() const { return m_gameScreen; }
  int32_t GetPendingSwitch() const { return m_pendingSwitch; }
  int32_t GetSwitchStage() const { return m_switchStage; }

  int32_t m_arenaTicketId = 0;
  int32_t m_arenaTicketPrice = 0;
  int32_t m_arenaSetIndex = 0;

 protected:
  // The screens a switch builds. The menu and duel screens of the finished
  // client come here; until then small stand-in screens of "client.pak".
  virtual Scene* CreateMenuScreen();
  virtual Scene* CreateGameScreen(GameSession* session);

  // Texture detail for small screens, unless an option chose it.
  void ChooseTextureLODBias(int32_t screenWidth, int32_t screenHeight);

 private:
  void StartDevelopmentDuel(int32_t mode);
  bool StartReplay(const char* path);
  void FillAnalyticsPlatform();
  void PerformSwitch();
  void UpdateScene(Scene* scene, float seconds);
  void DeleteScreen(Scene*& screen);
  // PELLUX_SCENE_MESSAGES, a development and test script of two kinds of
  // lines ("-" for an empty field; "#" starts a comment):
  //   "frame name arguments sender": posted to the active scene's "SCENE" in
  //     that frame (frames count from 1 at start-up; one due during a switch
  //     goes to the new screen);
  //   steps, run one after another whatever the frames:
  //     "post name arguments sender"   posted once a screen is up, one a
  //                                    frame;
  //     "wait seconds screen name"     until that screen is up;
  //     "wait seconds visible path"    until the entity, its parents and its
  //                                    layer are shown;
  //     "wait seconds hidden path"     until it is not;
  //     "wait seconds log text"        until the log since the last post
  //                                    step holds the text (to the line's end);
  //     "click path"                   the mouse pressed and let go over the
  //                                    middle of the entity (a button's or
  //                                    field's sprite) once it is shown and
  //                                    stands still, for at most 60 s;
  //     "type text"                    the rest of the line entered as the
  //                                    keyboard enters it, into the focused
  //                                    field, once a screen is up;
  //     "frames n"                     n frames;
  //     "exit"                         ends the program as a closed window.
  //   A wait past its seconds logs what it waited for and ends the program
  //   with status 3.
  void LoadScriptedMessages(const char* path);
  void PostScriptedMessages();
  void RunScriptSteps();
  bool ScriptLogHas(const std::string& text);

  uint32_t m_envFlags = 0;
  int32_t m_sponsoredVideoState = 0;
  std::string m_sessionToken;
  uint32_t m_seenHints = 0;
  std::string m_braintreePurchaseURL;
  std::string m_updateURL;
  std::string m_matchmakerAddress;
  uint16_t m_gameServerPort = kGameServerPort;
  std::string m_trackingKey;
  std::string m_trackingURL;
  std::vector<std::string> m_tips;
  std::string m_packageVariants;

  std::unique_ptr<SteamPlatform> m_steam;
  SteamStats m_steamStats;
  bool m_steamEnabled = false;
  std::unique_ptr<WebApi> m_webApi;
  std::unique_ptr<Analytics> m_analytics;

  // The window size and mode last accepted (the base keeps the current ones).
  float m_acceptedWidth = 0.0f;
  float m_acceptedHeight = 0.0f;
  int32_t m_acceptedMode = 0;
  bool m_usePaletteTextures = false;
  bool m_basePacksReplaced = false;

  LoadingScreen* m_loadingScreen = nullptr;
  Scene* m_menuScreen = nullptr;
  Scene* m_gameScreen = nullptr;
  GameSession* m_session = nullptr;
  int32_t m_pendingSwitch = SwitchKind_None;
  int32_t m_switchStage = 0;
  bool m_fadeOutDone = false;
  std::string m_previousGameLog;
  LastGameRecord m_lastGame;

  struct ScriptedMessage {
    int64_t frame;
    std::string name, arguments, sender;
  };
  std::vector<ScriptedMessage> m_scriptedMessages;
  size_t m_nextScriptedMessage = 0;
  struct ScriptStep {
    enum Kind { Post, WaitScreen, WaitVisible, WaitHidden, WaitLog, Frames, Exit, Type, Click };
    Kind kind = Post;
    int line = 0;
    double seconds = 0.0;
    int64_t frames = 0;
    // The screen, entity path or log text waited for; the text typed; the
    // entity clicked.
    std::string text;
    ScriptedMessage message;
  };
  std::string m_scriptPath;
  std::vector<ScriptStep> m_scriptSteps;
  size_t m_nextScriptStep = 0;
  bool m_scriptStepStarted = false;
  uint64_t m_scriptStepStart = 0;
  int64_t m_scriptStepFrame = 0;
  // Where the log stood after the last post step, and how far a log wait
  // has read it.
  uint64_t m_scriptLogMark = 0;
  uint64_t m_scriptLogRead = 0;
  // A click step's window point in the last frame, and whether its button
  // is down.
  bool m_scriptClickSeen = false;
  bool m_scriptButtonDown = false;
  float m_scriptClickX = 0.0f, m_scriptClickY = 0.0f;
  int64_t m_frame = 0;
};

extern CorvelineApp* g_clientApp;

// Whether the entity (by its path in the scene), every entity above it and
// its layer are shown: what a player can see and click.
bool IsEntityShown(Scene* scene, const std::string& path);
bool IsEntityShown(Scene* scene, Entity* entity);

// Bytes as upper-case hexadecimal text, high nibble first.
std::string HexEncodeUpper(const uint8_t* bytes, size_t length);
// True for "true" and "1".
bool ParseBoolText(const char* text);

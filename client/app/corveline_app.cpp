/*
 * Runs the client from start-up to shutdown: it settles the environment from the command line,
 * moves between menu and duel behind a loading screen, replays scripted input for development runs
 * and fits the window. PreInit must come before Initialize, because it creates the web API and
 * analytics objects and decides on development mode. A screen change starts in ShowLoadingScreen,
 * which only records the wanted kind; Update carries it out over later frames, guided by
 * m_switchStage and m_fadeOutDone. m_scene is a plain alias of the current menu or duel screen, so
 * both are cleared together. m_session belongs to the app until PerformSwitch hands it to a duel
 * screen.
 */
#include "client/app/corveline_app.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "client/app/crash_report.h"
#include "client/app/loading_screen.h"
#include "client/app/service_settings.h"
#include "client/app/single_instance.h"
#include "client/app/stand_in_screen.h"
#include "client/app/store.h"
#include "client/app/texture_lod_bias.h"
#include "client/duel/game_screen.h"
#include "client/menu/menu_achievements.h"
#include "client/menu/menu_screen.h"
#include "client/sessions/ai_game_session.h"
#include "client/sessions/tavern_game_session.h"
#include "engine/entity/entity.h"
#include "engine/entity/ui/button.h"
#include "engine/entity/ui/input_field.h"
#include "engine/filesystem/package.h"
#include "engine/platform/clock.h"
#include "engine/platform/files.h"
#include "engine/platform/log.h"
#include "engine/platform/process.h"
#include "engine/platform/system.h"
#include "engine/platform/window.h"
#include "engine/render/atlas.h"
#include "engine/render/gl_functions.h"
#include "engine/render/scene.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "engine/sound/sound.h"
#include "engine/support/json.h"
#include "engine/support/pcg32.h"
#include "engine/support/xml.h"
#include "game/play_material_db.h"
#include "pellux_config.h"

// Set by the constructor and cleared by the destructor, so it is null outside the app object's
// lifetime.
CorvelineApp* g_clientApp = nullptr;

namespace {

constexpr uint32_t kClientVersion = 2020031700;

const char* TrueFalse(bool value) { return value ? "TRUE" : "FALSE"; }

// An empty text stays empty, because the callers below read an empty address as "option not
// given". "a/b" becomes "a/b/", and "a/b/" stays as it is.
std::string WithSlash(std::string url) {
  if (!url.empty() && url.back() != '/') url += '/';
  return url;
}

// A scene's loading thread must end before the scene goes; it finishes only
// once the main thread has uploaded its pictures.
void WaitForLoad(Scene* scene) {
  while (scene && scene->GetLoadState() == Scene::LoadState_Loading) {
    Atlas::UploadPendingPages();
    PSleep(1);
  }
}

}  // namespace

// Writes two digits a byte, the high half first: the byte 0xAF gives "AF". A length of 0 gives an
// empty string and reads nothing from `bytes`.
std::string HexEncodeUpper(const uint8_t* bytes, size_t length) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

// The comparison is exact and case-sensitive, so "TRUE", "yes" and a null pointer all count as
// false.
bool ParseBoolText(const char* text) {
  return text && (strcmp(text, "true") == 0 || strcmp(text, "1") == 0);
}

// ---- Construction ------------------------------------------------------------------

CorvelineApp::CorvelineApp(std::unique_ptr<SteamPlatform> steam)
    : m_steam(steam ? std::move(steam) : std::make_unique<NoSteam>()), m_steamStats(m_steam.get()) {
  TextArea::SetDefaultFont("Dazaru", 18);
  // The sponsored-video request codes draw from the C library's generator.
  srand(static_cast<unsigned>(time(nullptr)));
  // Achievements earned while the statistics were missing unlock now.
  m_steamStats.SetStatsReceivedHandler([this] { RefreshMenuAchievements(); });
  g_clientApp = this;
}

CorvelineApp::~CorvelineApp() {
  // More than one of these can be loading at once, since PerformSwitch may create the next screen
  // before the loading screen is up. All of them are waited for before the first one is deleted.
  for (Scene* scene : {static_cast<Scene*>(m_loadingScreen), m_gameScreen, m_menuScreen}) {
    WaitForLoad(scene);
  }
  delete m_loadingScreen;
  m_loadingScreen = nullptr;
  // The duel screen owns the session; a session never handed over is ours.
  if (m_gameScreen == nullptr) delete m_session;
  m_session = nullptr;
  // The ownership test above must run before this call sets m_gameScreen to null. In the other
  // order, a session already deleted by its duel screen would be deleted a second time.
  DeleteScreen(m_gameScreen);
  DeleteScreen(m_menuScreen);
  m_scene = nullptr;
  // The callbacks must not outlive the services they would reach.
  m_webApi.reset();
  // Cleared only while it still points here, so that a pointer set by another app object in the
  // meantime survives.
  if (g_clientApp == this) g_clientApp = nullptr;
}

// Takes the member by reference in order to null it, and drops m_scene first if that is the same
// screen, so no later frame updates a deleted one. A null screen is left alone.
void CorvelineApp::DeleteScreen(Scene*& screen) {
  if (screen == nullptr) return;
  if (m_scene == screen) m_scene = nullptr;
  delete screen;
  screen = nullptr;
}

// ---- Start-up options --------------------------------------------------------------

void CorvelineApp::PreInit() {
  PelluxApp::PreInit();
  // The parts are joined without a separator, so the install folder's path has to end in a slash.
  // A ".git" beside the install folder marks a source checkout.
  std::string git = std::string(PGetInstallFolder()) + "../.git";
  // Must come before the two steps below: it initialises m_steamStats, and it sets the flag
  // IsDevMode reads when deciding whether a second client may run.
  ReadStartupOptions(PPathExists(git.c_str()) != 0);
  m_steamStats.RequestUserStats();
  // Development runs may start several clients side by side.
  if (!IsDevMode() && !ClaimSingleInstance()) PExitProcess(0);
}

// Starts from the production defaults, lets development mode replace some of them, and then lets
// single options override both. Each label remembers which of these had the last word and serves
// only the log at the end.
void CorvelineApp::ReadStartupOptions(bool gitFound) {
  const CommandLineMap& options = m_commandLine;
  std::string lobbyURL = kCorvelineLobbyURLProd;
  m_updateURL.clear();
  m_trackingKey = kCorvelineTrackingKeyProd;
  m_matchmakerAddress.clear();
  m_envFlags = 0;
  const char* steamLabel = "default";
  const char* modeLabel = "default";
  const char* autoupdateLabel = "default";
  const char* lobbyLabel = "default";
  const char* updateLabel = "default";
  const char* matchmakerLabel = "default";
  const char* paletteLabel = "default";
  const char* trackingLabel = "default";

  if (gitFound) {
    m_envFlags |= EnvFlag_DevMode;
    modeLabel = "found .git";
  }

  bool noSteam = options.GetInt("NoSteam", 0) != 0;
  m_steamEnabled = m_steamStats.Init(noSteam);
  steamLabel = noSteam ? "cmdline" : "steamapi";

  // Mode outranks the checkout test: with ".git" found and Mode=prod the client runs in
  // production. Any text other than "dev" or "prod" changes nothing. This has to be settled before
  // the block below picks its defaults by IsDevMode.
  std::string mode = options.GetString("Mode", "");
  if (mode == "dev") {
    m_envFlags |= EnvFlag_DevMode;
    modeLabel = "cmdline";
  } else if (mode == "prod") {
    m_envFlags &= ~EnvFlag_DevMode;
    modeLabel = "cmdline";
  }

  // These are only new defaults: LobbyURL and UpdateEnabled, read further down, can still replace
  // the lobby address and the update flag. The tracking key has no such option and stays with the
  // mode.
  if (IsDevMode()) {
    m_envFlags |= EnvFlag_NoAutoUpdate;
    lobbyURL = kCorvelineLobbyURLDev;
    m_trackingKey = kCorvelineTrackingKeyDev;
    autoupdateLabel = lobbyLabel = trackingLabel = "dev mode";
  }

  // The signer of a test update (the local server's --offer-update prints
  // its key) in place of the build's. Only a development run takes it: a
  // player's command line alone must never make the client run what an
  // unknown server signed.
  std::string signer = options.GetString("UpdateSignerKey", "");
  if (!signer.empty()) {
    if (IsDevMode()) {
      SetPatcherSignerKey(signer.c_str());
    } else {
      PLOG_WARNING("UpdateSignerKey is taken only with Mode=dev; the build's signer stays.");
    }
  }

  std::string lobby = options.GetString("LobbyURL", "");
  // The server on this machine collects the analytics events too.
  std::string trackingEndpoint = kCorvelineTrackingEndpoint;
  if (lobby == "localhost" || lobby == "local") {
    lobby = kCorvelineLobbyURLLocal;
    trackingEndpoint = kCorvelineTrackingEndpointLocal;
    trackingLabel = "cmdline";
  } else if (lobby == "dev") {
    lobby = kCorvelineLobbyURLDev;
  } else if (lobby == "prod") {
    lobby = kCorvelineLobbyURLProd;
  } else {
    // An empty option stays empty here and passes both branches below, so the default for the mode
    // remains in lobbyURL.
    lobby = WithSlash(lobby);
  }
  // A refused address changes neither lobbyURL nor the flag, so the client goes on with the
  // address the message names.
  if (!lobby.empty() && !WebApi::IsSafeURL(lobby)) {
    // Passwords and session tokens would cross the network in clear.
    const std::string message = "The option LobbyURL='" + lobby +
                                "' is refused: plain HTTP is allowed only to this machine. Give "
                                "an https:// address; the game uses '" +
                                lobbyURL + "' instead.";
    PLOG_ERROR("%s", message.c_str());
    PMessageBox("Error", message.c_str());
  } else if (!lobby.empty()) {
    m_envFlags |= EnvFlag_LobbyURLFromCmdline;
    lobbyLabel = "cmdline";
    lobbyURL = lobby;
    // Plain HTTP reaches only a server on this machine, which collects the
    // analytics events at its own address as on its default port.
    constexpr std::string_view kPlain = "http://";
    if (lobby.rfind(kPlain, 0) == 0) {
      // The search starts behind the scheme's own two slashes, so it finds the slash that ends
      // host and port. Given host:81/x/ after the scheme, the part before /x/ is kept and the
      // collector's path is put in its place.
      const size_t path = lobby.find('/', kPlain.size());
      trackingEndpoint = lobby.substr(0, path) + "/collect/api";
      trackingLabel = "cmdline";
    }
  }

  // Read after the development defaults, so UpdateEnabled=1 turns updating back on in a
  // development run. Any text other than these four leaves the flag as it was.
  std::string update = options.GetString("UpdateEnabled", "");
  if (update == "1" || update == "true") {
    m_envFlags &= ~EnvFlag_NoAutoUpdate;
    autoupdateLabel = "cmdline";
  } else if (update == "0" || update == "false") {
    m_envFlags |= EnvFlag_NoAutoUpdate;
    autoupdateLabel = "cmdline";
  }

  std::string updateURL = options.GetString("UpdateURL", "");
  if (!updateURL.empty()) {
    m_updateURL = WithSlash(updateURL);
    // The flag makes SetUpdateURL ignore addresses that arrive later, so the one from the command
    // line holds for the whole run. EnvFlag_MatchmakerFromCmdline does the same for
    // SetMatchmakerAddress.
    m_envFlags |= EnvFlag_UpdateURLFromCmdline;
    updateLabel = "cmdline";
  }

  std::string matchmaker = options.GetString("Matchmaker", "");
  if (!matchmaker.empty()) {
    m_matchmakerAddress = matchmaker;
    m_envFlags |= EnvFlag_MatchmakerFromCmdline;
    matchmakerLabel = "cmdline";
  }

  const int gameServerPort = options.GetInt("GameServerPort", kGameServerPort);
  // The range is checked before the cast to 16 bits, which would otherwise turn 70000 into 4464
  // without notice. A refused value leaves m_gameServerPort as it was.
  if (gameServerPort > 0 && gameServerPort <= 65535) {
    m_gameServerPort = static_cast<uint16_t>(gameServerPort);
  } else {
    PLOG_ERROR("Ignoring GameServerPort=%d: not a port.", gameServerPort);
  }

  std::string palette = options.GetString("UsePaletteTexures", "");
  if (!palette.empty()) {
    // Any text that ParseBoolText does not know, such as "yes", turns palette textures off; only a
    // missing option keeps the member's value.
    m_usePaletteTextures = ParseBoolText(palette.c_str());
    paletteLabel = "cmdline";
  }

  m_trackingURL = trackingEndpoint + "/" + m_trackingKey + "/";

  // The web API keeps the base URL: a test-account sign-in moves it.
  m_webApi = std::make_unique<WebApi>(WebApiSettingsForBuild(lobbyURL));
  m_analytics = std::make_unique<Analytics>(trackingEndpoint, m_trackingKey);

  PLog("CLIENT ENVIRONMENT:");
  PLog("  Steam Client:      [%s] %s", steamLabel, TrueFalse(m_steamEnabled));
  PLog("  Mode:              [%s] %s", modeLabel, IsDevMode() ? "DEV" : "PRODUCTION");
  PLog("  Autoupdate:        [%s] %s", autoupdateLabel,
       TrueFalse((m_envFlags & EnvFlag_NoAutoUpdate) == 0));
  // GetLobbyURL asks the web API object and answers an empty string while there is none, so this
  // line must follow its creation.
  PLog("  Lobby URL:         [%s] '%s'", lobbyLabel, GetLobbyURL().c_str());
  PLog("  Update URL:        [%s] '%s'", updateLabel, m_updateURL.c_str());
  PLog("  Matchmaker:        [%s] '%s'", matchmakerLabel, m_matchmakerAddress.c_str());
  PLog("  Palette Textures:  [%s] %s", paletteLabel, TrueFalse(m_usePaletteTextures));
  // The environment key stays out of the log.
  PLog("  Tracking URL:      [%s] '%s'", trackingLabel, trackingEndpoint.c_str());

  SetTextureLODBiasFromCommandLine(options);
}

void CorvelineApp::ChooseTextureLODBias(int32_t screenWidth, int32_t screenHeight) {
  SetTextureLODBiasForScreen(screenWidth, screenHeight);
}

// ---- Initialisation ----------------------------------------------------------------

void CorvelineApp::Initialize() {
  // The user folder exists from here on; reports go there.
  if (!InstallCorvelineCrashHandler()) PLOG_ERROR("Cannot install the crash handler.");
  ShowPendingCrashReport();
  PelluxApp::Initialize();
  // Without its base package the engine stopped short (and said why).
  if (!IsInitialized()) return;
  // A damaged pack would fail late, halfway into a screen.
  for (const char* pack : {"client.pak", "game.pak"}) {
    if (!CheckInstalledPackage(pack)) {
      StopAfterFailedLoad((std::string("its package ") + pack).c_str());
      return;
    }
  }
  SetFrameRate(60);
  int32_t width = 0, height = 0;
  PGetScreenSize(&width, &height);
  ChooseTextureLODBias(width, height);
  // Read before the test duel and the replay below can return, so that a script can drive those
  // runs as well as the menu.
  if (const char* messages = PGetEnvironment("PELLUX_SCENE_MESSAGES")) {
    LoadScriptedMessages(messages);
  }
  if (!LoadPlayMaterial()) {
    // Every screen after this one needs the play material.
    StopAfterFailedLoad("its play material (game.pak)");
    return;
  }

  // A value of 1 starts a tavern duel, and 2 or more starts one against the bot. Either way the
  // menu is skipped, along with the volume and analytics set-up that precedes it.
  int32_t hack = m_commandLine.GetInt("EnterGameHack", 0);
  if (hack >= 1) {
    StartDevelopmentDuel(hack);
    return;
  }
  std::string replay = m_commandLine.GetString("ReplayLog", "");
  // A replay that cannot be loaded does not end the start-up: StartReplay answers false and
  // control falls through to the menu.
  if (!replay.empty() && StartReplay(replay.c_str())) return;

  Sound::SetMasterVolume(GetPrefInt("master_volume", 100));
  FillAnalyticsPlatform();
  PLog("Loading main menu.");
  // The kind fits the first menu too: with no duel screen and no session, PerformSwitch finds only
  // null pointers to delete and goes straight to creating the menu.
  ShowLoadingScreen(SwitchKind_MenuAfterDuel, nullptr, false);
}

bool CorvelineApp::LoadPlayMaterial() {
  std::string seen = GetPref("seenItems", "");
  if (!g_playMaterialDB.load(IsDevMode(), seen)) {
    PLOG_ERROR("Error loading play material.");
    return false;
  }
  // Tips are optional. If client.pak cannot be opened or its list is rejected, m_tips stays as it
  // was and the play material still counts as loaded.
  LoadTips();
  return true;
}

void CorvelineApp::LoadTips() {
  Package package;
  if (!package.Open("client.pak")) return;
  ReadTips(&package, "tips.xml", &m_tips);
}

bool CorvelineApp::ReadTips(Package* package, const char* fileName,
                            std::vector<std::string>* tips) {
  XML file;
  if (!file.Parse(package, fileName)) return false;
  XMLNode* root = file.GetDocument()->first_node();
  while (root && root->type() != rapidxml::node_element) root = root->next_sibling();
  if (!root || !XMLNodeNameIs(root, "tips")) {
    PLOG_ERROR("Root node is not <tips> in %s.", fileName);
    return false;
  }
  // Cleared only after the root has been accepted, so a failed read leaves the caller's list
  // untouched.
  tips->clear();
  // Spares regrowth for a usual list; it is no limit on the number of tips.
  tips->reserve(100);
  for (XMLNode* tip = root->first_node(); tip; tip = tip->next_sibling()) {
    if (tip->type() != rapidxml::node_element || !XMLNodeNameIs(tip, "tip")) continue;
    // Built from pointer and length, so the value needs no terminator. An empty <tip> adds an
    // empty string.
    tips->emplace_back(tip->value(), tip->value_size());
  }
  return true;
}

void CorvelineApp::StartDevelopmentDuel(int32_t mode) {
  std::string config1 = m_commandLine.GetString("P1Config", "");
  std::string config2 = m_commandLine.GetString("P2Config", "");
  PLog("Enter game hack requested, mode %s, player 1 config '%s', player 2 config '%s'.",
       mode == 1 ? "tavern" : "AI", config1.c_str(), config2.c_str());
  PlayerConfig configs[2];
  const std::string* texts[2] = {&config1, &config2};
  for (int i = 0; i < 2; ++i) {
    if (!texts[i]->empty() && !configs[i].loadFromString(*texts[i])) {
      // A text that cannot be read is only worth a warning; the two checks below then fill
      // whatever is still missing.
      PLOG_WARNING("Cannot set config for player %d, using default.", i);
    }
    // The defaults fill only an empty hero and an empty first item, so a config that names a hero
    // but no first item keeps its hero and gets the sword.
    if (configs[i].hero.empty()) configs[i].hero = "berserker";
    if (configs[i].items[0].empty()) configs[i].items[0] = "steel_sword";
  }
  GameSession* session = nullptr;
  if (mode == 1) {
    auto tavern = std::make_unique<TavernGameSession>();
    // Released only when init succeeds. On failure the unique_ptr deletes the object and `session`
    // stays null, which the check after both branches catches.
    if (tavern->init(configs[0], configs[1])) session = tavern.release();
  } else {
    BotConfig bot;
    // The second player's config describes the bot here: its hero becomes the deck, and its four
    // items and perk are copied across. Level and perk level are fixed, whatever the config says.
    bot.deck = configs[1].hero;
    for (int i = 0; i < 4; ++i) bot.inventory[static_cast<size_t>(i)] = configs[1].items[i];
    bot.perk = configs[1].perk;
    bot.level = 5;
    bot.perkLevel = 3;
    uint64_t seeds[2];
    GenerateRandomSeeds(seeds);
    auto ai = std::make_unique<AiGameSession>(this);
    if (ai->init(configs[0], "Player", bot, "Bot", true, seeds, {})) session = ai.release();
  }
  if (!session) {
    // The test duel must start; a broken configuration is the developer's to fix.
    PLOG_ERROR("The test duel could not be set up.");
    PCHECK(session != nullptr);
  }
  // The app owns the session from here until PerformSwitch passes it to the duel screen; the
  // destructor deletes it if that never happens.
  m_session = session;
  ShowLoadingScreen(SwitchKind_Duel, nullptr, false);
}

bool CorvelineApp::StartReplay(const char* path) {
  PLog("Replay log requested, path '%s'.", path);
  auto session = std::make_unique<TavernGameSession>();
  // On failure the unique_ptr deletes the session and m_session is not touched, so the menu can
  // start as if no replay had been asked for.
  if (!session->initFromLog(path)) {
    PLog("Replay loading failed, will go to main menu.");
    return false;
  }
  PLog("Starting replay.");
  m_session = session.release();
  ShowLoadingScreen(SwitchKind_Duel, nullptr, false);
  return true;
}

void CorvelineApp::FillAnalyticsPlatform() {
  if (m_analytics) {
    m_analytics->SetPlatform(MakeAnalyticsPlatform(m_steamEnabled, GetPackageVersion("game.pak")));
  }
}

// ---- Screen switching --------------------------------------------------------------

LoadingScreen* CorvelineApp::ShowLoadingScreen(SwitchKind kind, const char* context, bool showTip) {
  // Callers must be ready for null. The refusal protects m_pendingSwitch and m_switchStage, which
  // describe a single switch and would be overwritten halfway through it.
  if (m_loadingScreen) {
    // One switch at a time; the one in progress goes on.
    PLOG_ERROR("A screen switch (kind %d) was requested during another one; refused.", kind);
    return nullptr;
  }
  m_pendingSwitch = kind;
  m_fadeOutDone = false;
  // Stage 0 runs the old screen until the fade message comes, stage 1 loads the next screen, and
  // stage 2 fades the loading screen away. Without a current screen there is nothing to wait for,
  // so the switch begins at stage 1.
  m_switchStage = m_scene ? 0 : 1;
  m_loadingScreen = new LoadingScreen(context, showTip);
  return m_loadingScreen;
}

// Takes ownership of `session` in every case: a refused one is deleted here, so the caller must
// not use it after the call. It must not be null.
void CorvelineApp::StartGame(GameSession* session) {
  if (m_loadingScreen) {
    PLOG_ERROR("A duel was started during a screen switch; the session is dropped.");
    delete session;
    return;
  }
  m_lastGame.result = 0;
  m_lastGame.gameMode = session->gameMode();
  m_session = session;
  ShowLoadingScreen(SwitchKind_Duel, session->playerInfo(0).hero.c_str(), true);
}

void CorvelineApp::ReturnToMenu(bool skipResult, const std::string& gameLog) {
  // The result has to be copied now, because the switch requested below will delete the session.
  // With skipResult the earlier value stays, such as the 0 written by StartGame.
  if (!skipResult && m_session) m_lastGame.result = m_session->m_result;
  m_previousGameLog = gameLog;
  ShowLoadingScreen(SwitchKind_MenuAfterDuel, nullptr, true);
}

void CorvelineApp::ReloadMenu() { ShowLoadingScreen(SwitchKind_MenuReload, nullptr, false); }

Scene* CorvelineApp::CreateMenuScreen() { return new MenuScreen(); }

Scene* CorvelineApp::CreateGameScreen(GameSession* session) {
  auto* screen = new GameScreen(session);
  // Development: the local side plays by itself through the screen's input.
  if (const char* autoplay = PGetEnvironment("PELLUX_AUTOPLAY")) {
    // Only the exact value "1" turns it on; setting the variable to anything else has no effect.
    if (strcmp(autoplay, "1") == 0) screen->SetAutoPlay(true);
  }
  return screen;
}

void CorvelineApp::ProcessMessage(const char* name, const char* arguments, const char* sender) {
  // The same message ends two waits, the one in stage 0 and the one in stage 2, which is why
  // Update resets the flag between them. It is consumed here; other messages go on to the engine.
  if (strcmp(name, "fade_out_done") == 0) {
    m_fadeOutDone = true;
    return;
  }
  PelluxApp::ProcessMessage(name, arguments, sender);
}

void CorvelineApp::UpdateScene(Scene* scene, float seconds) {
  if (scene) {
    scene->Update(seconds);
  } else {
    // With no scene to draw, the frame is cleared so that nothing of an earlier picture shows.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
}

// Deletes the outgoing screen before it creates the next, so the two are not held in memory
// together. The new screen may still be loading on return; Update watches its state.
void CorvelineApp::PerformSwitch() {
  switch (m_pendingSwitch) {
    case SwitchKind_Duel:
      DeleteScreen(m_menuScreen);
      // Ownership of the session passes to the screen here. m_session keeps pointing at it, so
      // that ReturnToMenu can read the result and Update can step it.
      m_gameScreen = CreateGameScreen(m_session);
      m_scene = m_gameScreen;
      break;
    case SwitchKind_MenuAfterDuel:
      // The duel screen deletes its session.
      if (m_gameScreen) {
        DeleteScreen(m_gameScreen);
      } else {
        // No duel screen ever took this session, so it is still the app's to delete; a null
        // pointer is harmless here.
        delete m_session;
      }
      m_session = nullptr;
      DeleteScreen(m_menuScreen);
      m_menuScreen = CreateMenuScreen();
      m_scene = m_menuScreen;
      break;
    case SwitchKind_MenuReload:
      // Unlike the case above, this one touches neither m_gameScreen nor m_session, so it fits
      // only a change from menu to menu.
      DeleteScreen(m_menuScreen);
      m_menuScreen = CreateMenuScreen();
      m_scene = m_menuScreen;
      break;
    default:
      break;
  }
  // Update calls this method only while a kind is pending, so resetting it keeps the next frames
  // from building the screen again.
  m_pendingSwitch = SwitchKind_None;
}

void CorvelineApp::Update(float seconds) {
  ++m_frame;
  ServiceSingleInstance();
  PostScriptedMessages();
  if (!m_loadingScreen) {
    // Steam callbacks are held back during a switch. They run here on ordinary frames and once
    // more on the frame that completes a switch.
    if (m_steamEnabled) m_steamStats.RunCallbacks();
    UpdateScene(m_scene, seconds);
    return;
  }

  Scene::LoadState loadingState = m_loadingScreen->GetLoadState();
  if (loadingState == Scene::LoadState_Failed || loadingState == Scene::LoadState_Idle) {
    // Nothing can be shown; the old screen is kept until the loop ends.
    delete m_loadingScreen;
    m_loadingScreen = nullptr;
    m_pendingSwitch = SwitchKind_None;
    StopAfterFailedLoad("its loading screen");
    UpdateScene(m_scene, seconds);
    return;
  }

  bool sessionUpdate = false;
  if (m_loadingScreen->GetLoadState() != Scene::LoadState_Loaded) {
    // With no screen to fade out first (stage 1 before the loading screen is
    // up), the next screen loads alongside the loading screen.
    if (m_switchStage == 1 && m_pendingSwitch != SwitchKind_None) PerformSwitch();
    // In stage 0 the old screen goes on running until the loading screen is ready. In stage 1
    // m_scene may already be the next, unfinished screen, so an empty frame is drawn instead.
    UpdateScene(m_switchStage == 0 ? m_scene : nullptr, seconds);
    sessionUpdate = true;
  } else {
    if (m_switchStage == 0) {
      if (!m_fadeOutDone) {
        UpdateScene(m_scene, seconds);
        return;
      }
      m_switchStage = 1;
    }
    // Does nothing if the switch was already performed while the loading screen itself was
    // loading.
    if (m_pendingSwitch != SwitchKind_None) PerformSwitch();

    // A missing scene counts as failed, so the code past the failure branch can use m_scene
    // without a null check.
    Scene::LoadState state = m_scene ? m_scene->GetLoadState() : Scene::LoadState_Failed;
    if (state == Scene::LoadState_Failed || state == Scene::LoadState_Idle) {
      delete m_loadingScreen;
      m_loadingScreen = nullptr;
      if (m_scene == m_gameScreen) {
        // A duel that cannot be shown (a hero without its pictures, one
        // this client does not know) goes back to the menu; the screen has
        // logged why.
        DeleteScreen(m_gameScreen);
        // The session went with its duel screen, so the pointer is only cleared.
        m_session = nullptr;
        m_scene = nullptr;
        // ShowLoadingScreen refuses while m_loadingScreen is set, so deleting it above has to come
        // first. As m_scene is null by now, the new switch begins at stage 1 and does not wait for
        // an old screen.
        ShowLoadingScreen(SwitchKind_MenuAfterDuel, nullptr, false);
        UpdateScene(nullptr, seconds);
        return;
      }
      if (m_scene == m_menuScreen) DeleteScreen(m_menuScreen);
      m_scene = nullptr;
      // Other than for a duel there is no screen left to fall back on, so the program stops.
      StopAfterFailedLoad("a screen");
      UpdateScene(nullptr, seconds);
      return;
    }
    if (state == Scene::LoadState_Loading) {
      m_loadingScreen->Update(seconds);
      sessionUpdate = true;
    } else {
      if (m_switchStage == 1) {
        m_loadingScreen->FadeOut();
        // The flag may still be true from stage 0. Left so, the test below would remove the
        // loading screen before its fade had begun.
        m_fadeOutDone = false;
        m_switchStage = 2;
      }
      if (m_fadeOutDone) {
        m_scene->UpdateLogicalSpace();
        delete m_loadingScreen;
        m_loadingScreen = nullptr;
        PLog("Switched to the screen '%s'.", m_scene->GetName().c_str());
        if (m_steamEnabled) m_steamStats.RunCallbacks();
        // The new screen gets its first update on the very frame the loading screen goes, so no
        // frame passes without either of them.
        m_scene->Update(seconds);
      } else {
        m_loadingScreen->Update(seconds);
      }
      return;
    }
  }
  // Reached only while the loading screen or the next screen is still loading; the other paths
  // have returned. It lets a session that asks for it advance during the load.
  if (sessionUpdate && m_session && m_session->needsAppUpdate()) m_session->update(seconds);
}

// ---- Development hooks -------------------------------------------------------------

bool IsEntityShown(Scene* scene, const std::string& path) {
  Entity* entity = scene->FindEntity(path.c_str());
  return entity && IsEntityShown(scene, entity);
}

// An entity counts as shown when it and all its ancestors are visible and its topmost ancestor is
// the root of an enabled layer. One whose root belongs to no layer counts as hidden. Lying off the
// screen or under another layer is not considered.
bool IsEntityShown(Scene* scene, Entity* entity) {
  Entity* root = entity;
  for (Entity* at = entity; at; at = at->GetParent()) {
    if (!at->IsVisible()) return false;
    root = at;
  }
  for (unsigned int i = 0; i < scene->GetLayerCount(); ++i) {
    const Scene::Layer* layer = scene->GetLayer(i);
    if (layer && layer->root == root) return (layer->flags & Scene::LayerFlag_Enabled) != 0;
  }
  return false;
}

namespace {

// Cuts line ends, blanks and tabs from the end and blanks and tabs from the front; those inside
// stay. "  click a/b \r\n" becomes "click a/b".
std::string Trimmed(const char* text) {
  std::string out = text;
  while (!out.empty() &&
         (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '\t')) {
    out.pop_back();
  }
  size_t first = 0;
  while (first < out.size() && (out[first] == ' ' || out[first] == '\t')) ++first;
  return out.substr(first);
}

// The status a script that gave up on a wait ends the program with.
constexpr int kScriptFailedStatus = 3;
// How long a click step waits for its entity to show.
constexpr double kScriptClickWaitSeconds = 60.0;

// The sprite a click on the entity lands on: a button's, a field's
// background, or the entity itself.
Sprite* ClickedSprite(Entity* entity) {
  if (auto* button = dynamic_cast<Button*>(entity)) return button->GetSprite();
  if (auto* field = dynamic_cast<InputField*>(entity)) return field->GetBackground();
  // Null if the entity is none of the three; a click step then keeps waiting until its time runs
  // out.
  return dynamic_cast<Sprite*>(entity);
}

}  // namespace

// Sorts the script's lines into two lists: a line that starts with a digit is a message tied to a
// frame number, and any other is a step that waits its turn. Blank lines and those starting with
// "#" are skipped. A malformed line is logged and left out, and the rest still runs.
void CorvelineApp::LoadScriptedMessages(const char* path) {
  FILE* file = fopen(path, "rb");
  if (!file) {
    PLOG_ERROR("Cannot read the scene messages '%s'.", path);
    return;
  }
  m_scriptPath = path;
  // Script lines must stay below 1024 characters: fgets returns a longer one in pieces, and each
  // piece is parsed and counted as its own line.
  char line[1024];
  int number = 0;
  // "%s" cannot read an empty field, so the script writes "-" for one and this turns it back into
  // an empty string.
  auto field = [](const char* text) { return strcmp(text, "-") == 0 ? std::string() : text; };
  while (fgets(line, sizeof line, file)) {
    ++number;
    const std::string text = Trimmed(line);
    if (text.empty() || text[0] == '#') continue;
    // Each array is one longer than the width in the sscanf formats below (255, 511, 255), which
    // leaves room for the terminator; change both together.
    char name[256], arguments[512], sender[256];
    if (text[0] >= '0' && text[0] <= '9') {
      long long frame = 0;
      if (sscanf(text.c_str(), "%lld %255s %511s %255s", &frame, name, arguments, sender) != 4) {
        PLOG_ERROR("Scene messages '%s', line %d: expected 'frame name args sender'.", path,
                   number);
        continue;
      }
      m_scriptedMessages.push_back({frame, name, field(arguments), field(sender)});
      continue;
    }
    ScriptStep step;
    step.line = number;
    char word[32] = "";
    sscanf(text.c_str(), "%31s", word);
    bool valid = false;
    if (strcmp(word, "post") == 0) {
      valid = sscanf(text.c_str(), "post %255s %511s %255s", name, arguments, sender) == 3;
      step.kind = ScriptStep::Post;
      if (valid) step.message = {0, name, field(arguments), field(sender)};
    } else if (strcmp(word, "frames") == 0) {
      long long frames = 0;
      // "frames 0" is valid and is finished as soon as its turn comes.
      valid = sscanf(text.c_str(), "frames %lld", &frames) == 1 && frames >= 0;
      step.kind = ScriptStep::Frames;
      step.frames = frames;
    } else if (strcmp(word, "exit") == 0) {
      valid = true;
      step.kind = ScriptStep::Exit;
    } else if (strcmp(word, "click") == 0) {
      step.kind = ScriptStep::Click;
      step.seconds = kScriptClickWaitSeconds;
      // Skips the six characters of "click " and takes the whole rest, so a path may contain
      // blanks.
      step.text = text.size() > 6 ? Trimmed(text.c_str() + 6) : std::string();
      // For a bare "click", text[5] is the string's terminator, so the line is refused. A tab
      // after the word is refused as well.
      valid = text[5] == ' ' && !step.text.empty();
    } else if (strcmp(word, "type") == 0) {
      // The rest of the line, as the keyboard enters it into the focused field.
      step.kind = ScriptStep::Type;
      step.text = text.size() > 5 ? Trimmed(text.c_str() + 5) : std::string();
      valid = text[4] == ' ' && !step.text.empty();
    } else if (strcmp(word, "wait") == 0) {
      char what[32] = "";
      int rest = 0;
      // "%n" stores how many characters were read and is not counted in the result, hence the 2.
      // For "wait 5 screen menu" `rest` becomes 14, where "menu" starts. A line that ends after
      // "screen" passes this test but fails the check for an empty text below.
      valid = sscanf(text.c_str(), "wait %lf %31s %n", &step.seconds, what, &rest) == 2 &&
              rest > 0 && step.seconds > 0;
      if (valid) step.text = Trimmed(text.c_str() + rest);
      valid = valid && !step.text.empty();
      if (strcmp(what, "screen") == 0) {
        step.kind = ScriptStep::WaitScreen;
      } else if (strcmp(what, "visible") == 0) {
        step.kind = ScriptStep::WaitVisible;
      } else if (strcmp(what, "hidden") == 0) {
        step.kind = ScriptStep::WaitHidden;
      } else if (strcmp(what, "log") == 0) {
        step.kind = ScriptStep::WaitLog;
      } else {
        valid = false;
      }
    }
    if (!valid) {
      PLOG_ERROR(
          "Scene messages '%s', line %d: expected 'frame name args sender', 'post name args "
          "sender', 'wait seconds screen|visible|hidden|log what', 'click path', 'type text', "
          "'frames n' or 'exit'.",
          path, number);
      continue;
    }
    m_scriptSteps.push_back(std::move(step));
  }
  fclose(file);
  // PostScriptedMessages walks the list once from front to back, so it needs ascending frames. The
  // stable sort keeps messages for the same frame in the order of the file.
  std::stable_sort(
      m_scriptedMessages.begin(), m_scriptedMessages.end(),
      [](const ScriptedMessage& a, const ScriptedMessage& b) { return a.frame < b.frame; });
  PLog("Read %zu scene messages and %zu script steps from '%s'.", m_scriptedMessages.size(),
       m_scriptSteps.size(), path);
}

void CorvelineApp::PostScriptedMessages() {
  // Steps run before the check for a switch, because a log wait must go on, and a time limit must
  // still apply, while the loading screen is up.
  RunScriptSteps();
  // A message due during a switch waits for the screen that comes up.
  if (m_loadingScreen || !m_scene) return;
  // "<=" rather than "==" lets messages that fell due during a switch go out together, in order,
  // on the first frame after it.
  while (m_nextScriptedMessage < m_scriptedMessages.size() &&
         m_scriptedMessages[m_nextScriptedMessage].frame <= m_frame) {
    const ScriptedMessage& message = m_scriptedMessages[m_nextScriptedMessage++];
    m_scene->EnqueueMessage("SCENE", message.name.c_str(), message.arguments.c_str(),
                            message.sender.c_str());
  }
}

bool CorvelineApp::ScriptLogHas(const std::string& text) {
  // Read on from where the last look ended, minus what could hold the start
  // of the text.
  uint64_t from = m_scriptLogMark;
  // With 500 bytes read, a mark at 480 and a text of 10, the search restarts at 490, so a match
  // split across two looks is found. With the mark at 495 it starts there, because lines from
  // before the mark must not satisfy the wait.
  if (m_scriptLogRead > from + text.size()) from = m_scriptLogRead - text.size();
  const std::string log = PGetLogTextFrom(from);
  m_scriptLogRead = from + log.size();
  return log.find(text) != std::string::npos;
}

void CorvelineApp::RunScriptSteps() {
  // Waits that are already fulfilled are passed in the same frame, so several steps can finish in
  // one call. The loop stops at an unfinished step or after one that acts on the program.
  while (m_nextScriptStep < m_scriptSteps.size()) {
    const ScriptStep& step = m_scriptSteps[m_nextScriptStep];
    // Time and frame are noted when the step's turn comes, so each wait has its full limit however
    // long the steps before it took.
    if (!m_scriptStepStarted) {
      m_scriptStepStarted = true;
      m_scriptStepStart = PGetTimeNs();
      m_scriptStepFrame = m_frame;
    }
    const bool screenUp = !m_loadingScreen && m_scene;
    bool done = false;
    switch (step.kind) {
      case ScriptStep::Post:
        if (screenUp) {
          m_scene->EnqueueMessage("SCENE", step.message.name.c_str(),
                                  step.message.arguments.c_str(), step.message.sender.c_str());
          done = true;
        }
        break;
      case ScriptStep::Frames:
        // Counted from the frame in which the step had its first turn: "frames 3" begun in frame
        // 10 ends in frame 13.
        done = m_frame - m_scriptStepFrame >= step.frames;
        break;
      case ScriptStep::Click:
        // Pressed in one frame, let go in the next, as a hand clicks.
        if (m_scriptButtonDown) {
          // Sent whether or not a screen is up, so a press that started a switch is still followed
          // by its release, at the point where it was made.
          CursorButtonReleased(1, m_scriptClickX, m_scriptClickY, 0);
          m_scriptButtonDown = false;
          m_scriptClickSeen = false;
          done = true;
        } else if (screenUp && IsEntityShown(m_scene, step.text)) {
          if (Sprite* sprite = ClickedSprite(m_scene->FindEntity(step.text.c_str()))) {
            // The origin is the sprite's pivot, a fraction of its size.
            const Vector2 size = sprite->GetSize();
            const Vector3 pivot = sprite->GetPivot();
            // This is the sprite's middle in its own units, then carried into the scene. With a
            // width of 200 and a pivot of 0.25 it lies 200 * (0.5 - 0.25) = 50 to the right of the
            // origin.
            const Vector3 at = sprite->GetWorldMatrix(true).TransformPoint(
                {size.x * (0.5f - pivot.x), size.y * (0.5f - pivot.y), 0.0f});
            // Pressed once it stands still: a menu that slides in has its
            // buttons elsewhere in the frames before.
            if (m_scriptClickSeen && at.x == m_scriptClickX && at.y == m_scriptClickY) {
              CursorMoved(1, at.x, at.y, false);
              CursorButtonPressed(1, at.x, at.y, 0);
              m_scriptButtonDown = true;
            }
            // The first look only records the point, and the press needs a later look that finds
            // exactly the same one. A click therefore takes at least three frames: look, press,
            // release.
            m_scriptClickSeen = true;
            m_scriptClickX = at.x;
            m_scriptClickY = at.y;
          }
        }
        break;
      case ScriptStep::Type:
        if (screenUp) {
          TextEntered(step.text.c_str());
          done = true;
        }
        break;
      case ScriptStep::Exit:
        PLog("Scene script '%s' ended at line %d.", m_scriptPath.c_str(), step.line);
        PRequestQuit();
        // Counts as done so that the frames before the program really ends do not ask again.
        done = true;
        break;
      case ScriptStep::WaitScreen:
        done = screenUp && m_scene->GetName() == step.text;
        break;
      case ScriptStep::WaitVisible:
        done = screenUp && IsEntityShown(m_scene, step.text);
        break;
      case ScriptStep::WaitHidden:
        // An entity that does not exist counts as hidden, but a switch in progress does not: the
        // wait holds until a screen is up.
        done = screenUp && !IsEntityShown(m_scene, step.text);
        break;
      case ScriptStep::WaitLog:
        done = ScriptLogHas(step.text);
        break;
    }
    if (!done) {
      // Posts, frame counts and typing have no time limit. The waits use the seconds from their
      // line, and a click uses kScriptClickWaitSeconds.
      const bool waiting = step.kind != ScriptStep::Post && step.kind != ScriptStep::Frames &&
                           step.kind != ScriptStep::Type;
      if (waiting && PGetTimeSince(m_scriptStepStart) > step.seconds) {
        // Indexed by step.kind, so the entries must stay in the order of the ScriptStep kinds; the
        // empty ones belong to kinds that do not time out.
        static const char* const kWhat[] = {"",           "screen", "shown entity",
                                            "hidden entity", "log line with", "",
                                            "",             "",     "shown sprite to click"};
        PLOG_ERROR("Scene script '%s', line %d: no %s '%s' after %.0f s; the run fails.",
                   m_scriptPath.c_str(), step.line, kWhat[step.kind], step.text.c_str(),
                   step.seconds);
        // std::_Exit runs no destructors and need not flush open streams, so the error message is
        // written out first.
        fflush(nullptr);
        std::_Exit(kScriptFailedStatus);
      }
      return;
    }
    // Later log waits look only at what came after the message.
    if (step.kind == ScriptStep::Post || step.kind == ScriptStep::Click) {
      // A Type step leaves the mark alone, so a log wait after it still finds lines written since
      // the last post or click.
      m_scriptLogMark = PGetLogLength();
      m_scriptLogRead = m_scriptLogMark;
    }
    ++m_nextScriptStep;
    m_scriptStepStarted = false;
    // One message a frame, as a player clicks.
    if (step.kind == ScriptStep::Exit || step.kind == ScriptStep::Post ||
        step.kind == ScriptStep::Type || step.kind == ScriptStep::Click) {
      return;
    }
  }
}

// ---- Web API, analytics ------------------------------------------------------------

uint64_t CorvelineApp::LobbyRequest(const char* method, const JsonValue& body, LobbyReply reply) {
  // m_webApi exists from ReadStartupOptions until the destructor; no request may be made outside
  // that span.
  return m_webApi->Request(method, body, std::move(reply));
}

void CorvelineApp::CancelLobbyRequest(WebApiHandle handle) { m_webApi->Cancel(handle); }

void CorvelineApp::SetUpdateURL(const char* url) {
  if (m_envFlags & EnvFlag_UpdateURLFromCmdline) return;
  m_updateURL = WithSlash(url ? url : "");
  PLog("Set autoupdate URL to '%s'.", m_updateURL.c_str());
}

void CorvelineApp::SetMatchmakerAddress(const char* address) {
  if (m_envFlags & EnvFlag_MatchmakerFromCmdline) return;
  m_matchmakerAddress = address ? address : "";
  PLog("Set matchmaker address to '%s'.", m_matchmakerAddress.c_str());
}

std::string CorvelineApp::GetLobbyURL() const { return m_webApi ? m_webApi->BaseURL() : ""; }

void CorvelineApp::RefreshMenuAchievements() {
  // Does nothing while a duel or no screen is current.
  if (m_menuScreen == nullptr || m_scene != m_menuScreen) return;
  if (auto* menu = dynamic_cast<MenuScreen*>(m_menuScreen))
    menu->Achievements().CheckAchievements();
}

void CorvelineApp::TrackingStartSession(int32_t accountType, const char* userID, bool newPlayer) {
  m_analytics->StartSession(accountType, userID, newPlayer);
}

void CorvelineApp::TrackingRecordEvent(const char* eventName, JsonValue& parameters) {
  m_analytics->RecordEvent(eventName, parameters);
}

void CorvelineApp::TrackingEndSession() {
  // Checked because m_analytics is null until ReadStartupOptions has run, and Shutdown comes
  // through here too.
  if (m_analytics) m_analytics->EndSession();
}

void CorvelineApp::Shutdown() { TrackingEndSession(); }

void CorvelineApp::ActivationChanged(bool active) {
  PelluxApp::ActivationChanged(active);
  if (!active) return;
  Scene* scene = GetScene();
  if (scene != m_menuScreen && scene != m_gameScreen) return;
  if (auto* owner = dynamic_cast<StoreOwner*>(scene)) owner->OnAppActivated();
}

// ---- Names, packages, window -------------------------------------------------------

const char* CorvelineApp::GetName() { return IsDevMode() ? "Corveline - DEV" : "Corveline"; }

const char* CorvelineApp::GetUserFolderName() {
  return IsDevMode() ? "corveline_dev" : "corveline";
}

const uint8_t* CorvelineApp::GetPackageKey(int32_t* length) {
  *length = kPelluxPackageKeyLength;
  return kPelluxPackageKey;
}

const char* CorvelineApp::GetPackageVariants() {
  // Any texture bias other than 0 drops the "hd" variants. ShouldUpdatePackage skips the same
  // packs, so the two methods must change together.
  if (g_textureLODBias != 0) return m_usePaletteTextures ? "pal" : "rgb";
  return m_usePaletteTextures ? "hd,pal,pal_hd" : "hd,rgb,rgb_hd";
}

bool CorvelineApp::ShouldUpdatePackage(const char* packName) {
  std::string name = packName ? packName : "";
  // Only packs whose names begin with "client_" come in variants; any other name, and a null one
  // as the empty string, is updated.
  if (name.rfind("client_", 0) != 0) return true;
  std::string rest = name.substr(7);
  std::string inUse = m_usePaletteTextures ? "pal" : "rgb";
  std::vector<std::string> skipped = {m_usePaletteTextures ? "rgb" : "pal"};
  if (g_textureLODBias != 0) {
    skipped.push_back("hd");
    skipped.push_back(inUse + "_hd");
  }
  // Compared by prefix, so "pal" also covers "pal_hd". With palette textures off and a bias set,
  // "client_rgb_hd.pak" is skipped through "rgb_hd", while "client_rgb.pak" is still updated.
  for (const std::string& prefix : skipped) {
    if (rest.rfind(prefix, 0) == 0) return false;
  }
  return true;
}

void CorvelineApp::PackageUpdated(const char* packName) {
  if (packName && (strcmp(packName, "client.pak") == 0 || strcmp(packName, "base.pak") == 0)) {
    m_basePacksReplaced = true;
  }
}

const char* CorvelineApp::GetUpdateURL() { return m_updateURL.c_str(); }
// The updater fetches the patcher built for this system.
const char* CorvelineApp::GetPatcherPlatform() { return "linux"; }
uint32_t CorvelineApp::GetVersion() { return kClientVersion; }

namespace {

// Below this the screens' smallest texts stop reading; 4:3 windows start at
// 1024 x 768.
constexpr float kMinimumWindowWidth = 1024.0f;
constexpr float kMinimumWindowHeight = 576.0f;

// Grows a size below the minimum, keeping its shape.
void KeepAboveMinimum(float size[2]) {
  // The larger of the two factors is used, so both sides reach their minimum: 800 x 600 needs 1.28
  // and 0.94, and grows by 1.28 to 1024 x 768. Both sizes must be above 0, which the callers
  // check.
  const float grow = std::fmax(kMinimumWindowWidth / size[0], kMinimumWindowHeight / size[1]);
  if (grow <= 1.0f) return;
  size[0] *= grow;
  size[1] *= grow;
}

}  // namespace

void CorvelineApp::GetMinimumWindowSize(int32_t* width, int32_t* height) {
  *width = static_cast<int32_t>(kMinimumWindowWidth);
  *height = static_cast<int32_t>(kMinimumWindowHeight);
}

bool CorvelineApp::CloseRequested() {
  // The menu asks first, as its QUIT button does; asked again while its
  // prompt shows, the window closes. Elsewhere (a duel, a screen still
  // loading, a menu popup over the prompt's layer) the close is taken as it
  // comes.
  auto* menu = dynamic_cast<MenuScreen*>(m_scene);
  if (m_stopping || m_loadingScreen || menu == nullptr || m_scene != m_menuScreen) return true;
  if (menu->GetQuitPrompt().IsVisible()) return true;
  // The prompt lies in the modal dialogs' layer: under the account box, a
  // store or a coffer it could not be seen, and no QUIT button shows there.
  for (uint32_t layer = MenuScreen::SceneLayer_ModalDialogs + 1; layer < MenuScreen::SceneLayer_NUM;
       ++layer) {
    if (menu->IsLayerEnabled(layer)) return true;
  }
  // The prompt is only queued here, and false keeps the window open until the player answers it or
  // closes the window again.
  menu->EnqueueMessage("SCENE", "show_quit_prompt", "", "APP");
  return false;
}

// Changes `size` and `mode` in place. A width of 0 asks for the stored window; any other is a
// proposed size, which is snapped to the nearest of three shapes in mode 0 and left alone in the
// other modes.
void CorvelineApp::ValidateWindowSize(float size[2], int32_t* mode) {
  if (size[0] == 0.0f) {
    size[0] = static_cast<float>(GetPrefInt("wnd_width", 1920));
    size[1] = static_cast<float>(GetPrefInt("wnd_height", 1080));
    int32_t wanted = GetPrefInt("wnd_mode", 2);
    *mode = wanted < 0 || wanted > 2 ? 2 : wanted;
    // A size of 0 or less leaves the window layer's default.
    if (size[0] >= 1.0f && size[1] >= 1.0f) KeepAboveMinimum(size);
    // Remembered so that the next proposal can be measured against it and SetWindowSize can
    // recognise a real change.
    m_acceptedWidth = size[0];
    m_acceptedHeight = size[1];
    m_acceptedMode = *mode;
    return;
  }
  if (*mode != 0 || size[1] <= 0.0f || size[0] <= 0.0f) return;
  static const float kRatios[3][2] = {{16, 9}, {16, 10}, {4, 3}};
  float ratio = size[0] / size[1];
  int best = 0;
  for (int i = 1; i < 3; ++i) {
    if (std::fabs(kRatios[i][0] / kRatios[i][1] - ratio) <
        std::fabs(kRatios[best][0] / kRatios[best][1] - ratio)) {
      best = i;
    }
  }
  // The side that moved further is taken as the one being dragged, and the other follows. From
  // 1600 x 900 to a proposed 1700 x 900 the nearest shape is 16:9, the width moved by 100, and the
  // height becomes 1700 * 9 / 16 = 956.25.
  if (std::fabs(size[0] - m_acceptedWidth) > std::fabs(size[1] - m_acceptedHeight)) {
    size[1] = size[0] * kRatios[best][1] / kRatios[best][0];
  } else {
    size[0] = size[1] * kRatios[best][0] / kRatios[best][1];
  }
  // Must follow the snapping: it scales both sides by one factor and so keeps the chosen shape.
  KeepAboveMinimum(size);
  PLog("Snapping to aspect ratio: %.0f:%.0f", kRatios[best][0], kRatios[best][1]);
}

void CorvelineApp::SetWindowSize(uint32_t width, uint32_t height, int32_t mode) {
  PelluxApp::SetWindowSize(width, height, mode);
  if (mode != m_acceptedMode || static_cast<float>(width) != m_acceptedWidth ||
      static_cast<float>(height) != m_acceptedHeight) {
    if (m_scene) m_scene->UpdateLogicalSpace();
    m_acceptedWidth = static_cast<float>(width);
    m_acceptedHeight = static_cast<float>(height);
    m_acceptedMode = mode;
  }
  // Only a size from mode 0 is stored, so the screen-filling or other sizes of the remaining modes
  // do not replace the one mode 0 starts with next time.
  if (mode == 0) {
    SetPrefInt("wnd_width", static_cast<int32_t>(width));
    SetPrefInt("wnd_height", static_cast<int32_t>(height));
  }
  SetPrefInt("wnd_mode", mode);
  SavePrefs();
}

LogicalSpace2D CorvelineApp::Get2DLogicalSpace() {
  // The 2048 x 1536 design area fits the window whole and centred: a window
  // narrower than 4:3 shows more above and below it, a wider one at the sides.
  float scale = std::min(m_windowHeight / 1536.0f, m_windowWidth / 2048.0f);
  // At 1920 x 1080 the scale is min(0.703, 0.9375) = 0.703, so the design area is 1440 pixels wide
  // and starts at x = 240, y = 0. Rounding down puts its origin on whole pixels.
  return LogicalSpace2D{std::floor((m_windowWidth - 2048.0f * scale) * 0.5f),
                        std::floor((m_windowHeight - 1536.0f * scale) * 0.5f), scale};
}

// Gives the window's edges in design units, limited to the area layouts may use. At 1920 x 1080
// the left edge is -240 / 0.703 = -341.3, just inside the limit; at 2560 x 1080 it would be about
// -796 and is held at -341.5. Top and bottom stay within 0 and 1536, even where a narrow window
// shows more.
CorvelineApp::LayoutBounds CorvelineApp::GetLayoutBounds() {
  const LogicalSpace2D space = Get2DLogicalSpace();
  // A window of size 0 gives a scale of 0; using 1 instead avoids dividing by it.
  const float s = space.scale > 0.0f ? space.scale : 1.0f;
  return LayoutBounds{std::max(-space.xOffset / s, -341.5f), std::max(-space.yOffset / s, 0.0f),
                      std::min((m_windowWidth - space.xOffset) / s, 2389.5f),
                      std::min((m_windowHeight - space.yOffset) / s, 1536.0f)};
}

/*
 * Runs the menu scene: it owns the menu's areas, ties them to the scene's layers, moves between
 * submenus, sends web requests and answers Esc and Enter. Loading binds the main layers first,
 * then the areas, then fills the submenu tables that ShowSubmenu reads; a reply that reaches
 * RunReply earlier waits in m_heldReplies. m_submenuStack holds the way back, and layers are
 * switched on and off by their SceneLayer index. Requests carry the account epoch, so a reply for
 * a signed-out account is dropped. The connecting notice and the error messages share one popup
 * and one layer.
 */
#include "client/menu/menu_screen.h"

#include <algorithm>
#include <cstring>

#include "client/app/corveline_app.h"
#include "client/menu/credential_store.h"
#include "client/menu/menu_achievements.h"
#include "client/menu/menu_coffers.h"
#include "client/menu/menu_fullscreen.h"
#include "client/menu/menu_inbox.h"
#include "client/menu/menu_options.h"
#include "client/menu/menu_quests.h"
#include "client/menu/menu_text.h"
#include "client/menu/menu_update.h"
#include "client/sessions/network_game_session.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/ui/button.h"
#include "engine/entity/ui/input_field.h"
#include "engine/filesystem/package.h"
#include "engine/platform/clock.h"
#include "engine/platform/log.h"
#include "engine/render/atlas.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "engine/render/text_markup.h"
#include "pellux_config.h"

int32_t g_returnSubmenu = 0;
// While this is false UpdateRejoin returns before it touches m_currentSession, so a running game
// is kept rather than dropped and can still be rejoined once the flag turns true.
bool g_reconnectAllowed = true;

MenuScreen::MenuScreen() : MenuScreen("client.pak", "menu_screen.xml") {}

// The areas are created in the initializer list because ConnectAreas writes hooks into them. The
// hooks in turn are set before StartLoading, since LoadFromXML and the replies it applies on the
// loader thread may need them from then on.
MenuScreen::MenuScreen(const char* packageName, const char* description)
    : m_store(std::make_unique<Store>(this)),
      m_alive(std::make_shared<MenuScreen*>(this)),
      m_coffers(std::make_unique<MenuCoffers>(*this)),
      m_options(std::make_unique<MenuOptions>(*this)),
      m_quests(std::make_unique<MenuQuests>(*this)),
      m_inboxPopup(std::make_unique<MenuInbox>(*this)),
      m_fullscreen(std::make_unique<MenuFullscreen>(*this)),
      m_achievements(std::make_unique<MenuAchievements>(*this)),
      m_updateDialog(std::make_unique<MenuUpdateDialog>(*this)) {
  // Room for ten levels up front; a deeper stack still works, it just allocates again.
  m_submenuStack.reserve(10);
  ConnectAreas();
  const bool ok = StartLoading(packageName, description);
  if (!ok) PFailedCheck("ok", __FILE__, __LINE__);
}

// Fills the callback slots through which the areas reach each other without knowing each other.
// The lambdas capture this and look up m_store, m_online and the rest when they are called, so
// they stay valid as long as the screen does, and the areas holding them are the screen's own
// members.
void MenuScreen::ConnectAreas() {
  // The coffers and the options reach the store and the online menus
  // through these; tests may replace any of them.
  MenuCoffers::StoreHooks& store = m_coffers->store;
  store.open = [this](int tab) { m_store->Open(tab, true, &m_heroConfigs[0]); };
  store.setCurrencies = [this](int64_t gold, int64_t coffers, int64_t shards, int64_t booster) {
    m_store->SetCurrencies(gold, coffers, shards, booster);
  };
  store.enableBoxBuyButton = [this](bool enabled) { m_store->EnableBoxBuyButton(enabled); };
  store.showGainedBoxes = [this](int64_t count) {
    m_store->ShowGainedBoxes(static_cast<int32_t>(count));
  };
  m_coffers->resetArenaTicketsTime = [] { g_arenaTicketsTime = 0; };
  m_achievements->openStoreCoffers = [this] {
    m_store->Open(Store::StoreTab_Coffers, true, &m_heroConfigs[0]);
  };
  // Steps added to the list the options keep for a logout. They empty what is held outside the
  // screen, namely the store's items and the arena tickets with their time, which would otherwise
  // carry over to the next account.
  m_options->logoutSteps.push_back([] { Store::ClearStoreItems(); });
  m_options->logoutSteps.push_back([] {
    g_arenaTickets.clear();
    g_arenaTicketsTime = 0;
  });
  m_options->startOnlineGame = [this] { m_online->StartOnlineGame(); };
  m_online->showNewPlayerHint = [this](int hint) {
    return m_options->ShowNewPlayerHint(hint, false);
  };
  SignedInEntryHooks& entry = m_signedInEntryHooks;
  entry.selectPracticeStage = [this] { m_soloPlay.RestoreSelection(); };
  entry.openArena = [this] { m_arena->OpenArena(true); };
  entry.showNewPlayerHint = [this](int32_t hint, bool showAgain, const std::string& argument) {
    m_options->ShowNewPlayerHint(hint, showAgain, argument.c_str());
  };
  entry.showSeasonRewards = [this] { m_quests->ShowSeasonRewards(); };
}

// Frees the pending session, which the screen owns through a plain pointer. The session may be
// null here, as delete accepts that.
MenuScreen::~MenuScreen() {
  // Replies still in flight find no screen.
  *m_alive = nullptr;
  delete m_pendingOnlineSession;
}

// The caller owns the result: UpdateRejoin either deletes it after a failed start or hands it to
// m_pendingOnlineSession, which the destructor frees.
NetworkGameSession* MenuScreen::MakeNetworkSession() {
  auto* session = new NetworkGameSession(g_clientApp);
  session->setServerPorts(kMatchmakerPort, g_clientApp->GetGameServerPort());
  return session;
}

// Gives null for an index past the last layer as well as for an empty layer entry, so it can be
// asked before the scene has any layers.
Entity* MenuScreen::LayerRoot(uint32_t layer) {
  Layer* entry = layer < GetLayerCount() ? GetLayer(layer) : nullptr;
  return entry ? entry->root : nullptr;
}

// An empty or null path gives null instead of the layer's root; use LayerRoot for the root itself.
Entity* MenuScreen::LayerEntity(uint32_t layer, const char* path) {
  Entity* root = LayerRoot(layer);
  return root != nullptr && path != nullptr && *path != '\0' ? root->FindChild(path) : nullptr;
}

bool MenuScreen::IsLayerEnabled(uint32_t layer) {
  Layer* entry = layer < GetLayerCount() ? GetLayer(layer) : nullptr;
  return entry && (entry->flags & LayerFlag_Enabled) != 0;
}

// Changes the one enabled bit and leaves the layer's other flags as they were. An unknown layer is
// ignored, so turning off a layer is harmless while the scene is not loaded.
void MenuScreen::SetLayerEnabled(uint32_t layer, bool enabled) {
  Layer* entry = layer < GetLayerCount() ? GetLayer(layer) : nullptr;
  if (!entry) return;
  entry->flags = enabled ? (entry->flags | LayerFlag_Enabled) : (entry->flags & ~LayerFlag_Enabled);
}

// ---- Loading ---------------------------------------------------------------

bool MenuScreen::LoadFromXML(XMLNode* element) {
  // Before a sign-in reply can replace the player's set.
  m_heroConfigs[0].Load(0);
  m_heroConfigs[1].Load(1);
  LoadMatureWords();
  // Started before the scene is read, so a reply may come while the entity members are still
  // unset. RunReply parks such a reply and RunHeldReplies applies it at the end of this method.
  StartAutoLogin();
  if (!Scene::LoadFromXML(element)) {
    // A request may still be out; its reply finds nothing bound.
    m_bindingDone.store(true, std::memory_order_release);
    while (IsTransactionInFlight()) PSleep(100);
    return false;
  }
  // The rest of the code finds layers by their SceneLayer index alone. With a layer more or fewer
  // in the scene's description, an index could name the wrong layer without any lookup failing.
  if (GetLayerCount() != SceneLayer_NUM) {
    PFailedCheck("m_layers.size() == SceneLayer_NUM", __FILE__, __LINE__);
  }
  // What the bindings build (inventory cells, coffer slots, the sheets'
  // pictures) is hidden until a submenu shows it: its atlases load in the
  // background, and the first draw of one waits for it.
  Atlas::SetBackgroundLoads(true);
  // Must come before the other bindings: it stores the roots and the background that
  // BindTavernSheet, BindSoloPlayScreen and InitMenuParticles are given or read just below.
  BindMainLayers();
  m_soloPlay.BindTavernSheet(m_tavernScreenRoot);
  m_soloPlay.BindSoloPlayScreen(m_soloPlayScreenRoot);
  InitMenuParticles();
  BindAccountBox();
  BindPopups();
  m_characterSheet.Bind();
  m_inventory.Bind();
  m_dropdown.Bind();
  m_itemShop.Bind();
  m_tokenList.Bind();
  m_lowPowerMode.SetBatteryIndicatorAnchor(m_batteryIndicatorAnchor);
  // The files first; the player data replaces index 0 when it comes.
  m_heroConfigs[0].Load(0);
  m_heroConfigs[1].Load(1);
  m_store->Init(
      this, SceneLayer_Store, "MAIN_MENU",
      [this](const JsonValue& reply, const std::string& itemID) {
        StorePurchaseFinished(reply, itemID);
      },
      [this](const std::string& itemID, bool openShop) { ShowPurchasedItems(itemID, openShop); });
  m_online->Bind();
  m_lobby->Bind();
  m_arena->Bind();
  m_tutorial->Bind();
  m_coffers->Bind();
  m_options->Bind();
  m_quests->Bind();
  m_inboxPopup->Bind();
  m_fullscreen->Bind();
  m_achievements->Bind();
  m_updateDialog->Bind();
  Atlas::SetBackgroundLoads(false);

  // Submenu groups and their enter handlers.
  for (AnimateIn& entry : m_submenuAnimateIn) entry = AnimateIn();
  m_submenuAnimateIn[Submenu_Main] = {true, m_mainMenuGrp};
  // ShowSubmenu hides the entities of all groups and then shows those of one, so an entity shared
  // by several submenus has to be listed in each group that needs it. One that is in no group is
  // left untouched by the switch. Null entries are allowed, which matters for the roots that are
  // looked up without Require.
  m_submenuGroups[Submenu_Main] = {m_mainMenuGrp, m_playerSheetRoot, m_sheetCustomizeButton,
                                   m_goldMultiplierIcon, m_optionsButton};
  m_submenuGroups[Submenu_Practice] = {
      m_logoSmall,       m_submenuTitle,         m_backButton,
      m_playerSheetRoot, m_sheetCustomizeButton, m_soloPlayScreenRoot};
  m_submenuGroups[Submenu_Tavern] = {m_logoSmall,       m_submenuTitle,         m_backButton,
                                     m_playerSheetRoot, m_sheetCustomizeButton, m_tavernScreenRoot};
  m_submenuGroups[Submenu_Customize] = {
      m_logoSmall,     m_submenuTitle,     m_sheetAppearanceButton, m_backButton, m_playerSheetRoot,
      m_inventoryRoot, m_sheetModeButtons, m_sheetModeTitleBg,      m_goldText,   m_shardText};
  m_submenuGroups[Submenu_Multiplayer] = {
      m_logoSmall,          m_submenuTitle,         m_backButton,
      m_playerSheetRoot,    m_sheetCustomizeButton, m_onlineScreenRoot,
      m_goldMultiplierIcon, m_dailyQuestsButton};
  m_submenuGroups[Submenu_Arena] = {m_logoSmall,       m_submenuTitle,    m_backButton,
                                    m_playerSheetRoot, m_arenaScreenRoot, m_dailyQuestsButton};
  m_submenuGroups[Submenu_Tutorial] = {m_logoSmall, m_backButton, m_tutorialScreenRoot};
  m_submenuGroups[Submenu_JoinLobby] = {m_logoSmall,       m_backButton,           m_submenuTitle,
                                        m_playerSheetRoot, m_sheetCustomizeButton, m_joinLobbyRoot};
  // No customize button in the lobby: the inventory would leave the lobby
  // with its session and countdown running behind it.
  m_submenuGroups[Submenu_PrivateLobby] = {m_logoSmall, m_submenuTitle, m_playerSheetRoot,
                                           m_privateLobbyRoot};
  // ShowSubmenu calls these after the group is visible and the player's sheet is in place, so a
  // handler may adjust both. A submenu without a handler is simply shown.
  m_submenuEnterHandlers[Submenu_Main] = [this] { EnterMainMenu(); };
  m_submenuEnterHandlers[Submenu_Multiplayer] = [this] { m_online->EnterMultiplayerMenu(); };
  m_submenuEnterHandlers[Submenu_Arena] = [this] { m_arena->EnterArenaMenu(); };
  m_submenuEnterHandlers[Submenu_Tutorial] = [this] { m_tutorial->EnterTutorialMenu(); };
  m_submenuEnterHandlers[Submenu_JoinLobby] = [this] { m_lobby->EnterJoinLobbyMenu(); };
  m_submenuEnterHandlers[Submenu_PrivateLobby] = [this] { m_lobby->UpdateLobbyScreen(); };
  m_submenuEnterHandlers[Submenu_Customize] = [this] { m_inventory.EnterCustomizeSubmenu(); };
  m_submenuEnterHandlers[Submenu_Practice] = [this] { m_soloPlay.EnterPracticeMenu(); };
  m_submenuEnterHandlers[Submenu_Tavern] = [this] { m_soloPlay.EnterTavernMenu(); };

  // Music indicator.
  const char* music = g_app->GetPrefBool("music", true) ? "enabled" : "disabled";
  EntityState* current = m_music->GetCurrentState();
  // The state is entered only when it differs from the current one, so music that is already in
  // the right state is left alone.
  if (!current || current->GetName() != music) m_music->EnterState(music, false);

  // Binding has ended: a sign-in reply that came meanwhile is applied now.
  RunHeldReplies();
  // Loading does not end while a request is out. The first RunHeldReplies has set the done flag,
  // so from here on RunReply runs handlers at once, and what the loop waits for is the in-flight
  // flag being cleared.
  while (IsTransactionInFlight()) {
    PSleep(100);
    RunHeldReplies();
  }
  // Scene layout may have been asked for before the entities were bound, when UpdateLogicalSpace
  // returns early; this call places them now that they exist.
  UpdateLogicalSpace();
  return true;
}

// Finds the entities the screen uses by their paths. The order matters where one lookup starts
// from another's result: the online screen's root comes before its glows and quest button, the
// main menu group before its buttons, and the store button before its two texts.
void MenuScreen::BindMainLayers() {
  Entity* layer0 = LayerRoot(SceneLayer_Background);
  Entity* main = LayerRoot(SceneLayer_Main);
  Entity* hintLayer = LayerRoot(SceneLayer_NewPlayerHint);
  Entity* faderLayer = LayerRoot(SceneLayer_Fader);

  m_background = Require(layer0, "background", "m_background");
  m_fader = Require(faderLayer, "fader", "m_fader");
  m_mainMenuGrp = Require(main, "main_menu_grp", "m_mainMenuGrp");
  m_logoSmall = Require(main, "logo_small", "m_logoSmall");
  m_submenuTitle = Require(main, "submenu_title", "m_submenuTitle");
  m_optionsButton = Require(main, "options_button", "m_optionsButton");
  m_backButton = Require(main, "back_button", "m_backButton");
  m_inventoryRoot = Require(main, "inventory", "m_inventory.root");
  m_onlineScreenRoot = Require(main, "online_screen", "m_onlineScreen.root");
  m_goldMultiplierIcon =
      Require(m_onlineScreenRoot, "gold_multiplier_indicator", "m_goldMultiplierIndicator.icon");
  m_arenaScreenRoot = Require(main, "arena_screen", "m_arenaScreen.root");
  m_soloPlayScreenRoot = Require(main, "solo_play_screen", "m_soloPlayScreen.root");
  m_tavernScreenRoot = Require(main, "tavern_game_screen", "m_tavernScreen.root");
  // These three are looked up without Require and may be null. They go into the submenu groups,
  // where ShowSubmenu skips null entries.
  m_privateLobbyRoot = main->FindChild("private_lobby_screen");
  m_joinLobbyRoot = main->FindChild("join_lobby_screen");
  m_tutorialScreenRoot = main->FindChild("tutorial_screen");
  // The results are not kept here; BindPopups looks up the tooltip and the info box again to hand
  // them to their popups.
  Require(main, "tooltip", "tooltipRoot");
  Require(main, "info_box", "infoBoxRoot");
  Require(hintLayer, "new_player_hint", "newPlayerHintRoot");
  m_versionLabel = RequireAs<TextArea>(main, "version_label", "m_versionLabel");
  m_music = Require(main, "menu_music", "m_music");
  m_batteryIndicatorAnchor = Require(main, "battery_indicator_anchor", "batteryIndicatorAnchor");
  m_screenInfoButton = Require(main, "screen_info_button", "m_screenInfoButton");
  m_screenInfoText = Require(m_screenInfoButton, "title", "m_screenInfoText");

  // The sheet may be missing. Its four parts are then not looked up, and later code tests
  // m_playerSheetRoot before animating it.
  m_playerSheetRoot = main->FindChild("player_sheet");
  if (m_playerSheetRoot) {
    m_sheetCustomizeButton = m_playerSheetRoot->FindChild("customize_button");
    m_sheetAppearanceButton = m_playerSheetRoot->FindChild("appearance_button");
    m_sheetModeButtons = m_playerSheetRoot->FindChild("mode_buttons");
    m_sheetModeTitleBg = m_playerSheetRoot->FindChild("mode_title_bg");
  }

  m_dailyQuestsButton = Require(m_onlineScreenRoot, "daily_quests_button", "m_dailyQuestsButton");
  m_dailyGlow = Require(m_onlineScreenRoot, "daily_glow", "m_onlineScreen.dailyGlow");
  m_premiumGlow = Require(m_onlineScreenRoot, "premium_glow", "m_onlineScreen.premiumGlow");
  m_storeButton = Require(m_mainMenuGrp, "store_button", "storeButton");
  m_storeButtonTextNormal =
      RequireAs<TextArea>(m_storeButton, "button.text", "m_storeButtonTextNormal");
  m_storeButtonTextOffer =
      RequireAs<TextArea>(m_storeButton, "offer_text", "m_storeButtonTextOffer");
  m_storeButtonTextOffer->SetVisible(false);
  m_mainLogo = Require(m_mainMenuGrp, "logo", "mainLogo");

  Entity* features = LayerRoot(SceneLayer_FeaturePopups);
  m_featurePopupRoot = Require(features, "new_class_popup", "m_featurePopup.root");
  Require(m_featurePopupRoot, "container.bg", "m_featurePopup.background");
  m_featurePopupRoot->SetVisible(false);
  m_unlockFeaturePopupRoot = Require(features, "class_unlock_popup", "m_unlockFeaturePopup.root");
  Require(m_unlockFeaturePopupRoot, "container.title", "m_unlockFeaturePopup.title");
  Require(m_unlockFeaturePopupRoot, "container.text", "m_unlockFeaturePopup.message");
  m_unlockFeaturePopupRoot->SetVisible(false);
  m_goldMultiplierIcon->SetVisible(false);
  if (m_premiumGlow->FindState("show")) m_premiumGlow->EnterState("show", false);
  m_goldText = Require(main, "gold_text", "m_goldText");
  m_shardText = Require(main, "shards_text", "m_shardText");
  m_accountButton = RequireAs<Button>(m_mainMenuGrp, "create_account_button", "m_accountButton");
  m_openBoxButton = Require(m_mainMenuGrp, "open_box_button", "m_openBoxButton");
  if (auto* openBox = dynamic_cast<Button*>(m_openBoxButton)) {
    openBox->SetTextColors({1, 1, 1, 1}, {1, 1, 1, 1});
  }

  Entity* modal = LayerRoot(SceneLayer_ModalDialogs);
  m_modalDialogsBg = Require(modal, "bg", "m_modalDialogsBg");
  m_optionsDlgRoot = Require(modal, "options_dialog", "m_optionsDlgRoot");
  m_optionsDlgRoot->SetVisible(false);
  Entity* settings = Require(modal, "settings_dialog", "settingsDialog");
  g_clientApp->InitSettingsDialog(m_settingsDialog, settings);
  settings->SetVisible(false);
  m_accountEmailLabel =
      RequireAs<TextArea>(m_optionsDlgRoot, "account_email_label", "m_accountEmailLabel");

  Entity* messages = LayerRoot(SceneLayer_Messages);
  m_messagesPopupBg = Require(messages, "bg", "m_messagesPopupBg");
  Entity* dropdown = LayerRoot(SceneLayer_Dropdown);
  m_dropdownCatchArea = Require(dropdown, "catch_area", "m_dropdownCatchArea");
  m_dropdownRoot = Require(dropdown, "dropdown", "m_dropdown.root");
  Require(LayerRoot(SceneLayer_ItemTransaction), "store_item_transaction", "itemTransactionPopup");
  Entity* matchmaking = LayerRoot(SceneLayer_Matchmaking);
  for (const char* path : {"compass.arrow", "text", "cancel_button", "tip", "msg_box"}) {
    Require(matchmaking, path, "m_matchmakingScreen");
  }
  Require(LayerRoot(SceneLayer_UpdateDialog), "update_popup", "m_updateDlg");
  m_hintPopupRoot = Require(main, "hint", "m_hintPopup.root");
  m_hintPopupRoot->SetVisible(false);
}

// Gives each popup the entity it draws into. The tooltip, info box, quit and logout prompts share
// layers with other content, so they are hidden one by one; the connection popup is shown and
// hidden by switching its whole layer.
void MenuScreen::BindPopups() {
  Entity* main = LayerRoot(SceneLayer_Main);
  Entity* modal = LayerRoot(SceneLayer_ModalDialogs);
  m_tooltipPopup.Init(Require(main, "tooltip", "tooltipRoot"), true);
  m_tooltipPopup.Hide();
  m_infoBox.Init(Require(main, "info_box", "infoBoxRoot"), true);
  m_infoBox.Hide();
  m_quitPrompt.Init(Require(modal, "quit_prompt", "quitPrompt"), false);
  m_quitPrompt.Hide();
  m_logoutPrompt.Init(Require(modal, "logout_prompt", "logoutPrompt"), false);
  m_logoutPrompt.Hide();
  Entity* prompts = LayerRoot(SceneLayer_AccountPrompts);
  m_registerPrompt.Init(Require(prompts, "register_popup", "registerPopup"), false);
  m_loginWarning.Init(Require(prompts, "login_warning", "loginWarning"), false);
  Entity* connection =
      Require(LayerRoot(SceneLayer_Connection), "connection_popup", "connectionPopup");
  m_connectionPopup.Init(connection, false);
}

// Needs m_background, so it runs after BindMainLayers. A mist missing from the scene stays null in
// m_mists, and CloseSettings tests for that when it applies a changed setting.
void MenuScreen::InitMenuParticles() {
  const char* names[3] = {"mist_1", "mist_2", "mist_3"};
  m_menuParticles = g_app->GetPrefBool("menu_particles", true);
  for (int i = 0; i < 3; ++i) {
    m_mists[i] = m_background->FindChild(names[i]);
    if (m_mists[i]) m_mists[i]->SetVisible(m_menuParticles);
  }
}

// Picks the first screen. A session token, which the sign-in during loading may have brought,
// leads to the signed-in menu. Without one the main layer is switched off, and a remembered email
// decides between the login group and the welcome screen.
void MenuScreen::Start() {
  Scene::Start();
  if (!g_clientApp->GetSessionToken().empty()) {
    EnterSignedInMenu();
  } else {
    SetLayerEnabled(SceneLayer_Main, false);
    if (!g_app->GetPref("email", "").empty()) {
      ShowLoginGroup();
    } else {
      ShowWelcomeScreen();
    }
  }
}

// ---- Frame -----------------------------------------------------------------

void MenuScreen::UpdateConnectingNotice() {
  if (!IsTransactionInFlight() || m_transactionStart == 0 ||
      IsLayerEnabled(SceneLayer_Connection) || PGetTimeSince(m_transactionStart) <= 1.0) {
    return;
  }
  SetLayerEnabled(SceneLayer_Connection, true);
  TextAreaBuffer text;
  text.AppendCode(TextEscape_HorizAlign, 1);
  text.AppendCode(TextEscape_Size, 28);
  text.AppendCode(TextEscape_MovePen, 0, 30);
  text.Append("Connecting to server...\n");
  m_connectionPopup.SetRichText(text);
  m_connectionPopup.SetSize(450, 100, false);
  // No buttons: the notice goes away when EndLobbyTransaction or CancelTransactions switches the
  // layer off, or when Esc does.
  m_connectionPopup.SetButtons(0, nullptr);
  m_connectionPopup.ShowAt({1024, 768}, 0.0f, -1);
}

// Until loading is done only the base scene is updated, because the areas and entity members used
// below are bound on the loader thread. Afterwards the areas run in a fixed order around
// Scene::Update, and the rejoin check comes last.
void MenuScreen::Update(float seconds) {
  if (GetLoadState() != LoadState_Loaded) {
    Scene::Update(seconds);
    return;
  }
  m_updateDialog->Update();
  // Told once: the next saves fail the same way and the log has each one.
  if (g_app->GetPreferences().TakeSaveFailure()) {
    ShowErrorPopup(
        "Your settings cannot be saved: the game's folder cannot be written. Until that is "
        "fixed, changes last only until the game closes.");
  }
  UpdateConnectingNotice();
  m_inventory.DismissPopupsOnOutsidePress();
  m_lowPowerMode.Update();
  // Something else shows the offer text; this block hides it again, so it runs once for each
  // showing and not on each frame. The wording depends on whether the offer's end time still lies
  // ahead of the clock.
  if (m_storeButtonTextOffer && m_storeButtonTextOffer->IsVisible()) {
    m_storeButtonOfferText =
        PGetTimeNs() < m_storeSpecialOfferUntil ? "SPECIAL OFFER!" : "NEW ITEMS!";
    m_storeButtonTextNormal->SetVisible(true);
    m_storeButtonTextOffer->SetVisible(false);
    m_storeButtonTextOffer->EnterState("idle", false);
    m_storeButtonTextOffer->SetText(m_storeButtonOfferText.c_str());
  }
  if (IsLayerEnabled(SceneLayer_LootBox)) m_coffers->Update(seconds);
  if (IsLayerEnabled(SceneLayer_DailyQuests)) m_quests->Update(seconds);
  m_inboxPopup->Update();
  Vector4 heroMist;
  if (m_characterSheet.TakeParticleColor(&heroMist)) m_options->SetMistColor(heroMist, true);
  if (m_menuParticles) m_options->UpdateMistColor();
  Scene::Update(seconds);
  m_store->Update(seconds);
  m_online->UpdatePendingSession(seconds);
  if (!m_submenuStack.empty() && m_submenuStack.back() == Submenu_JoinLobby) {
    m_lobby->UpdateJoinLobbyMenu(seconds);
  }
  // The flag is cleared once the sheet has been refreshed, otherwise the player's sheet would be
  // rebuilt on each frame.
  if (m_store->PortraitChanged()) {
    m_characterSheet.RefreshPlayerSheet(0);
    m_store->ClearPortraitChanged();
  }
  // A session stored by this call can be picked up by UpdatePendingSession on the next frame at
  // the earliest, as that call has already run.
  UpdateRejoin();
}

// Turns the running game held in m_currentSession into a network session and opens the matchmaking
// layer. While an update check or dialog is active, or rejoining is not allowed, it returns and
// keeps the data for a later frame. Past that gate each way out clears m_currentSession, so a
// refused game is reported once and not on each frame.
void MenuScreen::UpdateRejoin() {
  if (g_app->GetUpdateCheckState() != 0 || IsLayerEnabled(SceneLayer_UpdateDialog) ||
      !g_reconnectAllowed || m_currentSession.type() == JsonValue::Type_Null) {
    return;
  }
  const JsonValue& ts = m_currentSession.get("ts");
  // A game counts as too old from 3600 after its "ts". With ts 10000 it is still tried at server
  // time 13599 and dropped at 13600. A reply without "ts" skips the age test.
  if (ts.type() != JsonValue::Type_Null && ts.asInt64() + 3600 <= m_serverTime) {
    m_currentSession = JsonValue();
    return;
  }
  const JsonValue& key = m_currentSession.get("matchKey");
  uint8_t matchKey[GAME_KEY_LEN] = {};
  // The key must be a list of exactly GAME_KEY_LEN whole numbers from 0 to 255. With another size
  // the loop never starts, and the first bad entry ends it. A value such as 256 is refused here,
  // as the cast to a byte would turn it into 0.
  bool keyOk = key.type() == JsonValue::Type_Array && key.size() == GAME_KEY_LEN;
  for (size_t i = 0; keyOk && i < GAME_KEY_LEN; ++i) {
    const JsonValue& byte = key.get(i);
    const int64_t value = byte.asInt64();
    keyOk = byte.type() == JsonValue::Type_Int && value >= 0 && value <= 255;
    matchKey[i] = static_cast<uint8_t>(value);
  }
  if (!keyOk) {
    PLog("Running game not rejoined: its match key is not 8 bytes.");
    m_currentSession = JsonValue();
    return;
  }
  // The server's address as dotted IPv4 text.
  const std::string address = m_currentSession.get("serverIP").stringValue();
  uint32_t ip = 0;
  unsigned parts[4] = {};
  char tail = 0;
  // The extra %c catches anything after the fourth number: a clean address fills four values,
  // while one with trailing text fills five and is refused, as is one with fewer parts. The range
  // test then refuses parts above 255, which would spill into their neighbour's bits when packed.
  if (sscanf(address.c_str(), "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &tail) !=
          4 ||
      parts[0] > 255 || parts[1] > 255 || parts[2] > 255 || parts[3] > 255) {
    // The player left a game running: say why it cannot be rejoined.
    PLOG_ERROR("Running game not rejoined: its server address is not dotted IPv4.");
    m_currentSession = JsonValue();
    ShowErrorPopupContactingSupport(
        "Cannot rejoin your running game: the server sent an invalid address. If the "
        "problem persists, ");
    return;
  }
  // Packs the parts with the first one in the top byte: 1, 2, 3 and 4 give 0x01020304.
  ip = (parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3];
  NetworkGameSession* session = MakeNetworkSession();
  // All values are read out of m_currentSession before any path below clears it.
  const uint64_t gameID = static_cast<uint64_t>(m_currentSession.get("gameID").asInt64());
  const int playerIndex = static_cast<int>(m_currentSession.get("playerIndex").asInt64());
  const auto mode = static_cast<GameMode>(m_currentSession.get("gameMode").asInt64());
  // The error text belongs to the session, so the popup is built from it before the session is
  // deleted.
  if (!session->initReconnect(gameID, ip, matchKey, playerIndex, mode)) {
    ShowErrorPopup(session->m_errorText.c_str());
    delete session;
    m_currentSession = JsonValue();
    return;
  }
  // The screen holds one pending session at a time. The old one is freed first, because the
  // assignment would lose the last pointer to it.
  delete m_pendingOnlineSession;
  m_pendingOnlineSession = session;
  m_currentSession = JsonValue();
  Entity* matchmaking = LayerRoot(SceneLayer_Matchmaking);
  if (Entity* arrow = matchmaking->FindChild("compass.arrow")) arrow->EnterState("rotate", false);
  matchmaking->FindChild("text")->SetVisible(true);
  matchmaking->FindChild("cancel_button")->SetVisible(true);
  matchmaking->FindChild("msg_box")->SetVisible(false);
  if (auto* tip = dynamic_cast<TextArea*>(matchmaking->FindChild("tip"))) {
    const std::vector<std::string>& tips = g_clientApp->GetTips();
    // With no tips the line is hidden and no index is drawn, as an empty list has nothing to pick
    // from.
    tip->SetVisible(!tips.empty());
    if (!tips.empty()) {
      TextAreaBuffer text;
      text.AppendCode(TextEscape_Style, 1);
      text.Append("Tip: ");
      text.AppendCode(TextEscape_ResetStyle);
      text.AppendString(tips[GetEffectsRandom().Range(0, static_cast<int>(tips.size()))]);
      tip->SetText(text);
    }
  }
  SetLayerEnabled(SceneLayer_Main, false);
  SetLayerEnabled(SceneLayer_Matchmaking, true);
}

// Places what hangs on the window's left or right edge, since the visible width changes with the
// window's shape. It may be called before BindMainLayers has run; a null m_background stands for
// that, and LoadFromXML calls it again once all is bound.
void MenuScreen::UpdateLogicalSpace() {
  Scene::UpdateLogicalSpace();
  if (!m_background) return;
  const CorvelineApp::LayoutBounds bounds = g_clientApp->GetLayoutBounds();
  m_store->Layout();
  const float left = bounds.left;
  auto setX = [](Entity* entity, float x) {
    Vector3 p = entity->GetPosition();
    p.x = x;
    entity->SetPosition(p);
  };
  m_lobby->DockChat(left);
  setX(m_versionLabel, left + 25.0f);
  setX(m_submenuTitle, left + 50.0f);
  // The small logo heads the submenu title and BACK sits above the version;
  // a 4:3 window has no room left of the logical space for them.
  setX(m_logoSmall, left + 41.5f);
  setX(m_optionsButton, left + kLeftEdgeInset);
  setX(m_backButton, left + kLeftEdgeInset);
  m_tutorial->Layout(left);
  float infoWidth = 0.0f;
  if (auto* sprite = dynamic_cast<Sprite*>(m_screenInfoButton)) infoWidth = sprite->GetSize().x;
  // A button's bounds wait for its first draw; its image has its size now.
  if (auto* button = dynamic_cast<Button*>(m_screenInfoButton)) {
    infoWidth = button->GetSprite()->GetSize().x;
  }
  // Keeps one button width free to the right of the button: with a right edge of 2048 and a width
  // of 64 it is placed at 1920 and ends at 1984.
  const float infoX = bounds.right - 2.0f * infoWidth;
  setX(m_screenInfoButton, infoX);
  // Customise's gold and shard counts end a gap left of the hint button
  // (right-aligned, a longer count grows leftwards, away from it).
  for (Entity* count : {m_goldText, m_shardText}) {
    if (auto* text = dynamic_cast<TextArea*>(count)) {
      setX(text, infoX - kCountsGap - text->GetWindowSize().x);
    }
  }
}

// ---- Web transactions ------------------------------------------------------

void MenuScreen::BeginLobbyTransaction(const char* method, const JsonValue& body,
                                       ReplyHandler handler) {
  // Set before the request goes out. Set afterwards, it could overwrite the clearing done for a
  // quick reply, and the screen would wait for a request that has already ended.
  m_transactionInFlight.store(true, std::memory_order_release);
  m_transactionStart = PGetTimeNs();
  std::weak_ptr<MenuScreen*> alive = m_alive;
  const uint32_t epoch = m_accountEpoch.load();
  // A copy, because the reply comes later and the caller's text may no longer exist by then.
  const std::string name = method;
  g_clientApp->LobbyRequest(method, body, [alive, handler, epoch, name](JsonValue& reply) {
    std::shared_ptr<MenuScreen*> screen = alive.lock();
    // Both tests are needed: lock() gives nothing once the screen's shared pointer is destroyed,
    // and the pointer inside is null from the moment the destructor's body has run.
    if (screen && *screen && (*screen)->IsCurrentAccount(epoch, name)) {
      (*screen)->RunReply(handler, reply);
    }
  });
}

// The same path for a callable, with one difference: the handler is called directly and not
// through RunReply, so nothing holds the reply back while the scene is still being bound. Use it
// for requests made once the menu is up.
void MenuScreen::BeginLobbyTransaction(const char* method, const JsonValue& body,
                                       std::function<void(JsonValue& reply)> handler) {
  m_transactionInFlight.store(true, std::memory_order_release);
  m_transactionStart = PGetTimeNs();
  std::weak_ptr<MenuScreen*> alive = m_alive;
  const uint32_t epoch = m_accountEpoch.load();
  const std::string name = method;
  g_clientApp->LobbyRequest(method, body, [alive, handler, epoch, name](JsonValue& reply) {
    std::shared_ptr<MenuScreen*> screen = alive.lock();
    if (screen && *screen && (*screen)->IsCurrentAccount(epoch, name)) handler(reply);
  });
}

// Gives up on the requests that are out. They are not stopped; raising the epoch makes
// IsCurrentAccount refuse their replies. A request sent at epoch 4 is dropped once this has made
// it 5. Dropped replies never reach EndLobbyTransaction, so the in-flight flag, the start time and
// the notice have to be reset here.
void MenuScreen::CancelTransactions() {
  ++m_accountEpoch;
  m_transactionInFlight.store(false, std::memory_order_release);
  m_transactionStart = 0;
  SetLayerEnabled(SceneLayer_Connection, false);
}

bool MenuScreen::IsCurrentAccount(uint32_t epoch, const std::string& method) const {
  if (epoch == m_accountEpoch.load()) return true;
  PLog("Dropping the reply of '%s': it was asked for an account that signed out.",
       method.c_str());
  return false;
}

// Adds the session token to its own copy of the body, so the caller's value stays unchanged. The
// finished callback runs only when EndLobbyTransaction accepts the reply, so it gets a status that
// is neither empty nor one of the two server failures; for those the player has already been shown
// an error.
void MenuScreen::BeginSessionTransaction(const char* method, JsonValue body,
                                         StatusHandler finished) {
  body.member("session").setString(g_clientApp->GetSessionToken());
  // The area overload runs the handler only while the screen lives.
  BeginLobbyTransaction(method, body, [this, finished](JsonValue& reply) {
    if (!EndLobbyTransaction(reply)) return;
    const std::string status = reply.get("status").stringValue();
    finished(reply, status);
  });
}

// Works like the first BeginLobbyTransaction but leaves m_transactionStart alone. With that at 0,
// UpdateConnectingNotice stays quiet, while IsTransactionInFlight still reports the request.
void MenuScreen::SendAccountRequest(const char* method, const JsonValue& body,
                                    ReplyHandler handler) {
  m_transactionInFlight.store(true, std::memory_order_release);
  std::weak_ptr<MenuScreen*> alive = m_alive;
  const uint32_t epoch = m_accountEpoch.load();
  const std::string name = method;
  g_clientApp->LobbyRequest(method, body, [alive, handler, epoch, name](JsonValue& reply) {
    std::shared_ptr<MenuScreen*> screen = alive.lock();
    if (screen && *screen && (*screen)->IsCurrentAccount(epoch, name)) {
      (*screen)->RunReply(handler, reply);
    }
  });
}

// Runs a reply's handler, or stores the reply while binding is still going on. The flag is tested
// under the same lock that RunHeldReplies takes to set it, so a reply is either in the list before
// that method empties it or sees the flag set and runs here; it cannot fall in between.
void MenuScreen::RunReply(ReplyHandler handler, JsonValue& reply) {
  {
    std::lock_guard<std::mutex> lock(m_heldRepliesLock);
    if (!m_bindingDone.load(std::memory_order_acquire)) {
      // The reply is moved into the list because the caller's object is only lent for the length
      // of the callback.
      m_heldReplies.emplace_back(handler, std::move(reply));
      return;
    }
  }
  (this->*handler)(reply);
}

// Ends the holding of replies and applies those that waited, in the order they came. The list is
// swapped out and the handlers run after the lock is released: a handler may send another request,
// and if its reply reached RunReply on this thread under the lock, it would lock the same mutex
// twice.
void MenuScreen::RunHeldReplies() {
  std::vector<std::pair<ReplyHandler, JsonValue>> held;
  {
    std::lock_guard<std::mutex> lock(m_heldRepliesLock);
    m_bindingDone.store(true, std::memory_order_release);
    held.swap(m_heldReplies);
  }
  // The main thread leaves a loading scene alone, so the reply may be
  // applied here, on the loader thread, once everything is bound.
  for (auto& [handler, reply] : held) (this->*handler)(reply);
}

// To be called first when a reply is handled. It ends the in-flight state and closes the notice,
// then returns true if the caller should go on. On false the error popup is already up and the
// caller just stops. Statuses other than the two handled here, including refusals of a particular
// request, count as true and are the caller's to read.
bool MenuScreen::EndLobbyTransaction(const JsonValue& reply) {
  m_transactionInFlight.store(false, std::memory_order_release);
  m_transactionStart = 0;
  // Has to come before the checks below: ShowErrorPopup switches this same layer on again, and
  // closing it later would hide the error.
  SetLayerEnabled(SceneLayer_Connection, false);
  const JsonValue& status = reply.get("status");
  // A missing status, or one that is not a string, becomes empty text and is treated like a failed
  // connection.
  const std::string text = status.type() == JsonValue::Type_String ? status.stringValue() : "";
  if (text.empty()) {
    PLOG_ERROR("Empty status for last lobby transaction.");
    ShowErrorPopup(
        "Cannot connect to server, please check your internet connection and try again.");
    return false;
  }
  if (text == "serverMaintenance") {
    PLOG_ERROR("Lobby transaction failed: server is in maintenance mode.");
    ShowErrorPopup("The server is undergoing maintenance. Please try again in a few moments.");
    return false;
  }
  if (text == "serverError") {
    PLOG_ERROR("Lobby transaction failed: the server encountered an internal error.");
    ShowServerErrorPopup();
    return false;
  }
  return true;
}

// The lead is joined directly to "please contact", so it must end in a way that reads on, such as
// "If the problem persists, " with its trailing space.
void MenuScreen::ShowErrorPopupContactingSupport(const char* lead) {
  const std::string message =
      std::string(lead) + "please contact " + kCorvelineSupportAddress + ".";
  ShowErrorPopup(message.c_str());
}

void MenuScreen::ShowServerErrorPopup() {
  ShowErrorPopupContactingSupport(
      "The server has encountered an error. Please try again in a few moments. If the problem "
      "persists, ");
}

// Replaces whatever the connection popup was showing, including the connecting notice, so two
// errors in a row leave the last one visible.
void MenuScreen::ShowErrorPopup(const char* message) {
  SetLayerEnabled(SceneLayer_Connection, true);
  TextAreaBuffer text;
  text.AppendCode(TextEscape_HorizAlign, 1);
  text.AppendCode(TextEscape_Size, 68);
  text.AppendCode(TextEscape_Style, 1);
  text.AppendCode(TextEscape_Color, 255, 168, 0, 255);
  text.Append("Error\n");
  text.AppendCode(TextEscape_ResetStyle);
  text.AppendCode(TextEscape_ResetColor);
  text.AppendCode(TextEscape_MovePen, 0, 48);
  text.AppendCode(TextEscape_Size, 56);
  // The message goes in through the plain-text call, unlike the fixed heading, because callers
  // also pass text composed elsewhere, such as a session's m_errorText.
  text.AppendPlainUntrusted(message, strlen(message));
  text.Append("\n\n");
  m_connectionPopup.SetRichText(text);
  m_connectionPopup.SetSize(1200, 330, true);
  // Centred in the row inside the frame, clear of the buttons beneath.
  PopupButton ok;
  ok.label = "OK";
  ok.message = "dismiss_connection_error";
  ok.slot = 0;
  m_connectionPopup.SetButtons(1, &ok);
  m_connectionPopup.ShowAt({1024, 768}, 0.0f, -1);
}

Entity* MenuScreen::GetConnectionPopupButton() const {
  return m_connectionPopup.GetButton(0);
}

// The error's OK button. If the error came up over matchmaking, the player is taken back to the
// main layer with the compass at rest, since the search screen would have nothing left to wait
// for. The current submenu then plays its entry again.
void MenuScreen::DismissConnectionError() {
  SetLayerEnabled(SceneLayer_Connection, false);
  m_coffers->Dismissed();
  if (IsLayerEnabled(SceneLayer_Matchmaking)) {
    if (Entity* arrow = LayerRoot(SceneLayer_Matchmaking)->FindChild("compass.arrow")) {
      arrow->EnterState("idle", false);
    }
    SetLayerEnabled(SceneLayer_Main, true);
    SetLayerEnabled(SceneLayer_Matchmaking, false);
  }
  ReenterCurrentSubmenu(true);
}

// ---- Navigation ------------------------------------------------------------

void MenuScreen::ShowSubmenu(int32_t submenu) {
  m_tooltipPopup.Hide();
  m_hintPopupRoot->SetVisible(false);
  if (Entity* hint = LayerRoot(SceneLayer_NewPlayerHint)->FindChild("new_player_hint")) {
    hint->SetVisible(false);
  }
  SetLayerEnabled(SceneLayer_NewPlayerHint, false);
  for (const std::vector<Entity*>& group : m_submenuGroups) {
    for (Entity* entity : group) {
      if (entity) entity->SetVisible(false);
    }
  }
  for (Entity* entity : m_submenuGroups[submenu]) {
    if (!entity) continue;
    entity->SetVisible(true);
    EntityState* in = entity->FindState("in");
    // An entity that is already in its "in" state does not replay it, so what two submenus share
    // stays still while the rest comes in.
    if (in && entity->GetCurrentState() != in) entity->EnterState("in", true);
  }
  // Every submenu that shows the player's sheet gives it a place of its own.
  m_characterSheet.PlaceForSubmenu(submenu);
  if (m_submenuEnterHandlers[submenu]) m_submenuEnterHandlers[submenu]();
  const AnimateIn& animate = m_submenuAnimateIn[submenu];
  // Forces the entry animation for submenus with the flag set, which LoadFromXML does for the main
  // menu, even if the loop above found the group in its "in" state.
  if (animate.flag && animate.entity) animate.entity->EnterState("in", true);
  const bool infoButton = submenu == 1 || submenu == 3 || submenu == 4 || submenu == 5;
  m_screenInfoButton->SetVisible(infoButton);
  bool unvisited = false;
  if (infoButton) {
    // Indexed by the submenu's number. The null entries at 0 and 2 are never read, because
    // infoButton is false for those numbers. For submenu 3 the setting is "visited_customize", and
    // while it is 0 or unset the label beside the info button is shown.
    static const char* const kVisited[] = {nullptr,          "visited_practice",
                                           nullptr,          "visited_customize",
                                           "visited_online", "visited_arena"};
    unvisited = g_app->GetPrefInt(kVisited[submenu], 0) == 0;
  }
  m_screenInfoText->SetVisible(unvisited);
}

// The title may be a text area or a sprite, depending on the scene: a text area takes the text,
// anything else is given the picture slot, so callers pass both.
void MenuScreen::SetSubmenuTitle(const char* slot, const char* text) {
  if (auto* area = dynamic_cast<TextArea*>(m_submenuTitle)) {
    area->SetText(text);
  } else {
    SetSpriteSlot(m_submenuTitle, slot);
  }
}

// The submenu is shown before it is pushed, so its enter handler runs while the top of the stack
// is still the submenu being left. In PopSubmenu it is the other way round: the top has already
// changed when the handler runs.
void MenuScreen::PushSubmenu(int32_t submenu) {
  ShowSubmenu(submenu);
  m_submenuStack.push_back(submenu);
}

void MenuScreen::PopSubmenu() {
  // A late cancel after a server error already went back: the main menu stays.
  if (m_submenuStack.size() <= 1) {
    PLOG_ERROR("Going back from the main menu; ignored.");
    return;
  }
  m_submenuStack.pop_back();
  ShowSubmenu(m_submenuStack.back());
}

void MenuScreen::GoBack() {
  // Nothing to go back to: the main menu must not play its way out.
  if (m_submenuStack.size() <= 1) {
    PLOG_ERROR("Going back from the main menu; ignored.");
    return;
  }
  // Leaving the customize submenu is when the hero set-ups are uploaded. PopSubmenu alone does not
  // do this, so the way out of that submenu has to go through here.
  if (!m_submenuStack.empty() && m_submenuStack.back() == Submenu_Customize) {
    m_backButton->EnterState("menu", true);
    m_characterSheet.UploadHeroConfigs();
  }
  // Puts the group into "out" first, so that ShowSubmenu finds it outside "in" and plays the entry
  // again if the main menu is where the player lands.
  EntityState* in = m_mainMenuGrp->FindState("in");
  if (in && m_mainMenuGrp->GetCurrentState() == in) m_mainMenuGrp->EnterState("out", true);
  PopSubmenu();
}

// Replays entry animations for the submenu on top of the stack. It neither calls the enter handler
// nor changes what is visible, so it suits the return from a layer that lay over the submenu. The
// force argument reaches the submenu's own group; the player's sheet is animated only if it is not
// already in.
void MenuScreen::ReenterCurrentSubmenu(bool force) {
  if (m_submenuStack.empty()) return;
  const AnimateIn& animate = m_submenuAnimateIn[m_submenuStack.back()];
  if (animate.flag && animate.entity) animate.entity->EnterState("in", force);
  if (m_playerSheetRoot) {
    EntityState* in = m_playerSheetRoot->FindState("in");
    if (in && m_playerSheetRoot->GetCurrentState() != in) m_playerSheetRoot->EnterState("in", true);
  }
}

// Each branch deals with one thing and returns, so one press closes one layer. The order of the
// tests stands for what lies over what: a new popup needs its test placed before those of the
// layers it covers, or Esc would act on something beneath it.
void MenuScreen::OnBack() {
  if (GetLoadState() != LoadState_Loaded) return;
  if (IsLayerEnabled(SceneLayer_Connection)) {
    SetLayerEnabled(SceneLayer_Connection, false);
    return;
  }
  // Topmost first: Esc never reaches a popup the player cannot see.
  if (IsLayerEnabled(SceneLayer_LootBox)) {
    SetLayerEnabled(SceneLayer_LootBox, false);
    ReenterCurrentSubmenu(true);
    return;
  }
  if (IsLayerEnabled(SceneLayer_Store)) {
    m_store->Close();
    if (!IsTransactionInFlight()) ReenterCurrentSubmenu(true);
    return;
  }
  if (IsLayerEnabled(SceneLayer_UpdateDialog)) {
    m_updateDialog->Dismiss();
    return;
  }
  if (IsLayerEnabled(SceneLayer_Matchmaking)) {
    m_online->BackOutOfMatchmaking();
    return;
  }
  if (IsLayerEnabled(SceneLayer_AccountPrompts)) {
    SetLayerEnabled(SceneLayer_AccountPrompts, false);
    SetLayerEnabled(SceneLayer_AccountBox, false);
    ClearFocus();
    return;
  }
  // The craft/salvage question: Esc is its NO, and the submenu under it stays.
  if (IsLayerEnabled(SceneLayer_ItemTransaction)) {
    m_itemShop.Cancel();
    return;
  }
  if (IsLayerEnabled(SceneLayer_AccountBox)) {
    BackOutOfAccountBox();
    return;
  }
  // The season popup lies over the inbox, which waits beneath it: Esc is
  // the popup's own button and never the inbox's Next.
  if (IsLayerEnabled(SceneLayer_SeasonReward)) {
    m_quests->PressSeasonButton();
    return;
  }
  if (IsLayerEnabled(SceneLayer_DailyQuests)) {
    SetLayerEnabled(SceneLayer_DailyQuests, false);
    return;
  }
  if (IsLayerEnabled(SceneLayer_NewPlayerHint)) {
    SetLayerEnabled(SceneLayer_NewPlayerHint, false);
    return;
  }
  // The screens' hints (in the main layer) close as their Dismiss would,
  // without what a Dismiss may go on to (the basic-items hint's start).
  if (m_hintPopupRoot && m_hintPopupRoot->IsVisible()) {
    Options().CloseNewPlayerHint();
    return;
  }
  if (IsLayerEnabled(SceneLayer_Dropdown)) {
    SetLayerEnabled(SceneLayer_Dropdown, false);
    return;
  }
  // The inbox's one button reads "Next" or "Close": Esc presses it.
  if (IsLayerEnabled(SceneLayer_Messages)) {
    ProcessMessage("next_message", "", "");
    return;
  }
  if (IsLayerEnabled(SceneLayer_ModalDialogs)) {
    // Several dialogs share this layer. The quit prompt is tested by itself, a visible backdrop
    // stands for the other modal dialogs, and what remains is the fullscreen question.
    if (m_quitPrompt.IsVisible()) {
      CloseQuitPrompt();
    } else if (m_modalDialogsBg->IsVisible()) {
      CloseModalDialogs();
    } else {
      CloseFullscreenPopup();
    }
    return;
  }
  if (m_infoBox.IsVisible()) {
    m_infoBox.Hide();
    return;
  }
  // The lobby list's password popup and the lobby's open chat close first.
  if (m_lobby->CloseOpenPanel()) return;
  // The tutorial's way back is its own (its popup's button, or its BACK once
  // the last challenge is claimed); until then Esc offers to quit, as a
  // desktop game does where there is nothing to go back to.
  if (!m_submenuStack.empty() && m_submenuStack.back() == Submenu_Tutorial) {
    if (m_tutorial->IsCompletePopupVisible() || m_tutorial->HasBack()) {
      ProcessMessage("tutorial_back", "", "");
    } else {
      ShowQuitPrompt();
    }
    return;
  }
  // Leaving a private lobby also leaves it on the server.
  if (!m_submenuStack.empty() && m_submenuStack.back() == Submenu_PrivateLobby) {
    m_lobby->LeaveLobby();
    return;
  }
  // With more than one level there is a submenu to return to; at the last level Esc asks about
  // quitting, provided the main menu is really on view. With an empty stack, as before the first
  // submenu is shown, the key does nothing here.
  if (m_submenuStack.size() > 1) {
    GoBack();
  } else if (m_submenuStack.size() == 1 && m_mainMenuGrp && m_mainMenuGrp->IsVisible()) {
    ShowQuitPrompt();
  }
}

// The bug report's notice has no field to take the Enter: it is its CLOSE.
void MenuScreen::OnEnter() {
  if (GetLoadState() != LoadState_Loaded) return;
  // Enter is a button of the popup on top, as a click on it would be.
  auto press = [this](Button* button) {
    std::string target, name, argument;
    if (button && button->IsVisible() && button->GetMessage(&target, &name, &argument)) {
      ProcessMessage(name.c_str(), argument.c_str(), button->GetFullName().c_str());
    }
  };
  if (IsLayerEnabled(SceneLayer_ModalDialogs)) {
    Entity* popup = LayerEntity(SceneLayer_ModalDialogs, "bug_popup");
    if (popup && popup->IsVisible()) {
      ProcessMessage("close_bug_report", "", "");
    } else if (m_quitPrompt.IsVisible()) {
      // QUIT, as a desktop program's quit question takes its Enter.
      press(m_quitPrompt.GetButton(0));
    }
    return;
  }
  // A hint's Enter keeps the player on their way: its Dismiss (Play Anyway,
  // No) where it has two buttons, else its one button. Not under a box that
  // lies over it.
  for (int layer : {SceneLayer_Connection, SceneLayer_LootBox, SceneLayer_Store,
                    SceneLayer_UpdateDialog, SceneLayer_Matchmaking, SceneLayer_AccountPrompts,
                    SceneLayer_ItemTransaction, SceneLayer_AccountBox, SceneLayer_SeasonReward,
                    SceneLayer_DailyQuests, SceneLayer_Dropdown, SceneLayer_Messages}) {
    if (IsLayerEnabled(layer)) return;
  }
  if (m_hintPopupRoot && m_hintPopupRoot->IsVisible()) {
    Button* second = Options().GetHintButton(1);
    press(second->IsVisible() ? second : Options().GetHintButton(0));
  }
}

void MenuScreen::ShowSettings() {
  // Must come first in this and the other methods that open a modal dialog: it switches off the
  // layer and the backdrop as well, so the lines that turn those on have to follow it. It also
  // clears away any dialog that was still open.
  CloseModalDialogs();
  SetLayerEnabled(SceneLayer_ModalDialogs, true);
  m_modalDialogsBg->SetVisible(true);
  g_clientApp->OpenSettingsDialog(m_settingsDialog);
  m_settingsDialog.root->SetVisible(true);
}

void MenuScreen::CloseSettings(bool apply) {
  if (apply) {
    // The dialog is applied before the label and the mists are refreshed, because both read the
    // stored settings: "show_names" for the email label and "menu_particles" for the mists.
    g_clientApp->ApplySettingsDialog(m_settingsDialog);
    UpdateAccountEmailLabel();
    m_menuParticles = g_app->GetPrefBool("menu_particles", true);
    for (Entity* mist : m_mists) {
      if (mist) mist->SetVisible(m_menuParticles);
    }
  } else {
    g_clientApp->CancelSettingsDialog(m_settingsDialog);
  }
  CloseModalDialogs();
}

// Hides the dialogs one by one before it switches the layer off. Turning off the layer alone would
// leave them marked visible, and they would reappear with the next dialog opened in it.
void MenuScreen::CloseModalDialogs() {
  if (m_settingsDialog.root) m_settingsDialog.root->SetVisible(false);
  m_optionsDlgRoot->SetVisible(false);
  m_quitPrompt.Hide();
  m_logoutPrompt.Hide();
  m_options->HidePopups();
  // Else Esc leaves the notice up, to come back over the next dialog opened.
  if (Entity* bug = LayerEntity(SceneLayer_ModalDialogs, "bug_popup")) bug->SetVisible(false);
  m_modalDialogsBg->SetVisible(false);
  SetLayerEnabled(SceneLayer_ModalDialogs, false);
}

namespace {

// The yes/no prompts' button labels, in canvas units.
constexpr uint32_t kPromptLabelSize = 34;
// The popup's own button height, in the menu buttons' shape: wide enough
// for those labels with room at their sides.
constexpr int kPromptButtonHeight = 66;

// Writes an orange title above a grey body. The two are joined as they are, so the title must
// bring its own line break, as "QUIT\n" does.
void BuildPrompt(TextAreaBuffer* text, const char* title, const char* body) {
  text->AppendCode(TextEscape_Style, 1);
  text->AppendCode(TextEscape_Size, 40);
  text->AppendCode(TextEscape_Color, 255, 168, 0, 255);
  text->AppendCode(TextEscape_HorizAlign, 1);
  text->Append(title);
  text->AppendCode(TextEscape_MovePen, 0, 20);
  text->AppendCode(TextEscape_ResetStyle);
  text->AppendCode(TextEscape_Size, 32);
  text->AppendCode(TextEscape_Color, 200, 200, 200, 255);
  text->Append(body);
}

}  // namespace

// ---- Info boxes --------------------------------------------------------------

MenuScreen::InfoTooltip MenuScreen::GetInfoTooltip(Entity* button) {
  if (button == nullptr) {
    PLOG_ERROR("infoButton is NULL.");
    return InfoTooltip_None;
  }
  AnimationChannel channel = button->FindChannel("info_tooltip_type");
  if (channel.type != ChannelType_String || channel.value == nullptr) {
    PLOG_ERROR("Info button '%s' doesn't have an info_tooltip_type channel.",
               button->GetFullName().c_str());
    return InfoTooltip_None;
  }
  const char* type = static_cast<const char*>(channel.value);
  if (strcmp(type, "arena") == 0) return InfoTooltip_Arena;
  if (strcmp(type, "inventory") == 0) return InfoTooltip_Inventory;
  if (strcmp(type, "practice") == 0) return InfoTooltip_Practice;
  PLOG_ERROR("Unknown info button type '%s'.", type);
  return InfoTooltip_None;
}

namespace {

// Orange bold for a piece, then the colour back and the given style.
void AppendHighlight(TextAreaBuffer* text, const char* piece, int32_t styleAfter) {
  text->AppendCode(TextEscape_Color, 255, 168, 0, 255);
  text->AppendCode(TextEscape_Style, 1);
  text->Append(piece);
  text->AppendCode(TextEscape_ResetColor);
  if (styleAfter < 0) {
    text->AppendCode(TextEscape_ResetStyle);
  } else {
    text->AppendCode(TextEscape_Style, styleAfter);
  }
}

void AppendInfoText(TextAreaBuffer* text, MenuScreen::InfoTooltip kind) {
  switch (kind) {
    case MenuScreen::InfoTooltip_Arena:
      text->Append(
          "In order to fight in the Arena, you must select one of the predefined equipment sets "
          "and buy a ticket. ");
      AppendHighlight(text, "One ticket allows you to play one Arena game. ", -1);
      text->Append(
          "There are several tickets available, with different rewards. Matchmaking is not "
          "influenced by the ticket you pick.\n\n");
      text->Append(
          "If the matchmaker cannot find an opponent, or you cancel the search, you keep your "
          "ticket. You also keep your current ticket in case the match is a draw.\n");
      break;
    case MenuScreen::InfoTooltip_Inventory:
      text->Append(
          "The inventory and gold are shared between all characters. You only need to buy an "
          "item once, and you can then equip it on all the characters which are allowed to use "
          "it.\n\n");
      AppendHighlight(text, "Items which cost 1000 gold or less can be sold back at full price. ",
                      0);
      text->Append(
          "This allows you to experiment freely at the beginning, before you have enough gold to "
          "buy more powerful items.\n\n");
      text->Append(
          "Don't forget to level up your character! Press the second tab on the right of the "
          "portrait to access the upgrades menu.\n");
      break;
    case MenuScreen::InfoTooltip_Practice:
      text->Append(
          "You character is in the right-hand side panel in all the game menus. Select your "
          "class, then select the opponent class and difficulty using the panel on the "
          "left.\n\n");
      text->Append(
          "You can play each mission as many times as you want, but you will only get a reward "
          "the first time you defeat a stage.\n\n");
      AppendHighlight(text,
                      "Progress is tracked individually for each of your classes, which means "
                      "you can claim all the practice rewards once for every character.\n\n",
                      0);
      text->Append(
          "Playing practice missions is a good way of earning gold for equipment and upgrades "
          "when you're starting a new class.\n");
      break;
    case MenuScreen::InfoTooltip_None:
      break;
  }
}

}  // namespace

// Fills the one shared info box for the pressed button. The text and size are set before the close
// button is placed, because its position depends on the height of the laid-out text.
void MenuScreen::ShowInfoBox(Entity* button) {
  if (button == nullptr) PFailedCheck("infoButton", __FILE__, __LINE__);
  const InfoTooltip kind = GetInfoTooltip(button);
  if (kind == InfoTooltip_None) return;
  TextAreaBuffer text;
  text.AppendCode(TextEscape_Size, 26);
  AppendInfoText(&text, kind);
  text.Append("\n");
  m_infoBox.SetRichText(text);
  m_infoBox.SetSize(750, 200, true);
  Entity* close = m_infoBox.GetRoot()->FindChild("close_button");
  if (close == nullptr) PFailedCheck("closeButton", __FILE__, __LINE__);
  const Vector3 at = close->GetPosition();
  // The close button sits 24 below the text, with 200 as the least height. Text 320 high puts it
  // 344 below the scroll origin; text 120 high still counts as 200 and puts it at 224.
  const float y = m_infoBox.GetScrollOrigin().y +
                  static_cast<float>(std::max(200, m_infoBox.GetTextHeight())) + 24.0f;
  close->SetPosition({at.x, y, at.z});
  // The button's far corner, where the box opens beside it.
  Vector2 size{0.0f, 0.0f};
  if (auto* sprite = dynamic_cast<Sprite*>(button)) size = sprite->GetSize();
  // The size is in the button's own space, so the corner goes through its world matrix to take in
  // the position and scale of its parents. For a button that is not a Sprite the size stays 0 and
  // the box opens from the button's origin.
  const Vector3 corner = button->GetWorldMatrix(false).TransformPoint({size.x, size.y, 0.0f});
  m_infoBox.ShowTooltip({corner.x, corner.y}, 0.0f, {20.0f, 30.0f});
  // Kept for CloseInfoBox, which needs to know whose text has been read.
  m_infoBoxButton = button;
}

// Closes the box and records its kind as seen. The comparison relies on InfoTooltip_None coming
// after the real kinds in the enum. If no button is remembered, GetInfoTooltip gives None and
// nothing is saved.
void MenuScreen::CloseInfoBox() {
  m_infoBox.Hide();
  const InfoTooltip kind = GetInfoTooltip(m_infoBoxButton);
  if (kind < InfoTooltip_None) {
    // One bit for each kind, added to those already set: with 1 stored, closing kind 2 gives 1 | 4
    // = 5, and closing it again leaves 5.
    g_app->SetPrefInt("seen_info_tooltips",
                      g_app->GetPrefInt("seen_info_tooltips", 0) | (1 << kind));
    g_app->SavePrefs();
    m_infoBoxButton->EnterState("idle", true);
  }
  m_infoBoxButton = nullptr;
}

// The coffer screen lies over the submenu, so it answers first while its layer is on. Otherwise
// the top of the stack picks the hint, and submenus that have none keep -1 and show nothing.
void MenuScreen::ShowScreenInfo() {
  if (IsLayerEnabled(SceneLayer_LootBox)) {
    Coffers().ShowScreenInfo();
    return;
  }
  if (m_submenuStack.empty()) return;
  int hint = -1;
  switch (m_submenuStack.back()) {
    case Submenu_Practice:
      hint = 10;
      break;
    case Submenu_Customize:
      hint = 9;
      break;
    case Submenu_Multiplayer:
      hint = 12;
      break;
    case Submenu_Arena:
      hint = 11;
      break;
    default:
      break;
  }
  if (hint >= 0) Options().ShowNewPlayerHint(hint, true);
}

void MenuScreen::UpdateInfoButton(Entity* button) {
  if (button == nullptr) return;
  const InfoTooltip kind = GetInfoTooltip(button);
  const int32_t seen = g_app->GetPrefInt("seen_info_tooltips", 0);
  // Reads the bit that CloseInfoBox sets. With 5 stored, kind 2 gives (5 >> 2) & 1 = 1 and rests,
  // while kind 1 gives 0 and glows until its text has been closed once.
  button->EnterState((seen >> kind) & 1 ? "idle" : "glow", true);
}

void MenuScreen::ShowQuitPrompt() {
  CloseModalDialogs();
  SetLayerEnabled(SceneLayer_ModalDialogs, true);
  m_modalDialogsBg->SetVisible(true);
  TextAreaBuffer text;
  BuildPrompt(&text, "QUIT\n", "Are you sure you want to quit Corveline?\n");
  m_quitPrompt.SetRichText(text);
  m_quitPrompt.SetSize(650, 170, true);
  SetYesNoButtons(m_quitPrompt, "QUIT", "exit", "close_quit_prompt");
  m_quitPrompt.ShowAt({1024, 768}, 0.0f, -1);
}

void MenuScreen::ShowLogoutPrompt() {
  CloseModalDialogs();
  SetLayerEnabled(SceneLayer_ModalDialogs, true);
  m_modalDialogsBg->SetVisible(true);
  TextAreaBuffer text;
  BuildPrompt(&text, "LOGOUT\n",
              "If you logout without creating an account you will lose all progress.\n\n Are you "
              "sure you want to continue?\n");
  m_logoutPrompt.SetRichText(text);
  m_logoutPrompt.SetSize(650, 270, true);
  SetYesNoButtons(m_logoutPrompt, "LOGOUT", "logout_prompt_yes", "close_logout_prompt");
  m_logoutPrompt.ShowAt({1024, 768}, 0.0f, -1);
}

// Gives a prompt its two buttons. Their place in the array is their index for GetButton, and
// OnEnter presses index 0 of the quit prompt as the confirming one, so the yes button has to stay
// first. The slot only sets where each sits in the row.
void MenuScreen::SetYesNoButtons(Popup& prompt, const char* yes, const char* yesMessage,
                                 const char* noMessage) {
  // In the popup's own row, which sits inside its frame.
  PopupButton buttons[2];
  buttons[0].label = yes;
  buttons[0].message = yesMessage;
  buttons[0].slot = 1;
  buttons[1].label = "CANCEL";
  buttons[1].message = noMessage;
  buttons[1].slot = -1;
  for (PopupButton& button : buttons) button.height = kPromptButtonHeight;
  prompt.SetButtons(2, buttons);
  // The menu's other popups label their buttons at this size.
  for (int i = 0; i < 2; ++i) prompt.GetButton(i)->GetLabel()->SetFontSize(kPromptLabelSize);
}

void MenuScreen::CloseQuitPrompt() {
  m_quitPrompt.Hide();
  SetLayerEnabled(SceneLayer_ModalDialogs, false);
}

void MenuScreen::CloseLogoutPrompt() {
  m_logoutPrompt.Hide();
  SetLayerEnabled(SceneLayer_ModalDialogs, false);
}

void MenuScreen::CloseFullscreenPopup() {
  m_fullscreen->GetRoot()->SetVisible(false);
  SetLayerEnabled(SceneLayer_Main, true);
  SetLayerEnabled(SceneLayer_ModalDialogs, false);
  ReenterCurrentSubmenu(true);
}

// Does nothing while a request is out, so the reply still finds the account box open. Without a
// session the welcome screen is shown again, as the main layer is off for a player who has not
// signed in and the screen would be left empty.
void MenuScreen::CancelAccountBox() {
  if (IsTransactionInFlight()) return;
  SetLayerEnabled(SceneLayer_AccountBox, false);
  ClearFocus();
  if (g_clientApp->GetSessionToken().empty()) ShowWelcomeScreen();
}

// ---- Main menu, welcome screen, labels -----------------------------------

void MenuScreen::EnterMainMenu() {
  m_backButton->EnterState("menu", false);
  m_storeButton->SetVisible(true);
  AnimationChannel first = m_mainMenuGrp->FindChannel("first_button_pos");
  AnimationChannel spacing = m_mainMenuGrp->FindChannel("button_y_spacing");
  // The start point and spacing come from the scene's channels. If either is missing or of another
  // type, the buttons keep the positions the scene gave them.
  if (first.IsValid() && spacing.IsValid() && first.type == ChannelType_Vector2 &&
      spacing.type == ChannelType_Float) {
    const Vector2 start = *static_cast<const Vector2*>(first.value);
    const float step = *static_cast<const float*>(spacing.value);
    float y = start.y;
    const std::vector<Entity*>& children = m_mainMenuGrp->GetChildren();
    // Child 0 is left out, and up to six children after it are stacked. A hidden child takes no
    // room: with a start of 300, a step of 80 and child 3 hidden, children 1, 2 and 4 land at 300,
    // 380 and 460.
    for (size_t i = 1; i <= 6 && i < children.size(); ++i) {
      if (!children[i]->IsVisible()) continue;
      children[i]->SetPosition({start.x, y, children[i]->GetPosition().z});
      y += step;
    }
  }
  m_goldMultiplierIcon->SetVisible(false);
  m_characterSheet.PlaceForSubmenu(Submenu_Main);
  m_characterSheet.RefreshPlayerSheet(0);
  m_characterSheet.SetEquipmentMode(false, false);
  m_characterSheet.SelectMode(0);
  m_accountButton->SetText(m_hasEmailAccount ? "PROFILE" : "CREATE ACCOUNT");
  if (m_playerSheetRoot) {
    EntityState* in = m_playerSheetRoot->FindState("in");
    if (in && m_playerSheetRoot->GetCurrentState() != in)
      m_playerSheetRoot->EnterState("in", false);
  }
}

void MenuScreen::ShowWelcomeScreen() {
  SetLayerEnabled(SceneLayer_Main, false);
  SetLayerEnabled(SceneLayer_AccountBox, true);
  ShowAccountGroup(m_accountBox.welcomeGrp);
}

// The label is emptied rather than hidden when there is no email account or the player has turned
// names off. As it depends on a setting, CloseSettings calls it after applying the dialog.
void MenuScreen::UpdateAccountEmailLabel() {
  const bool show =
      m_hasEmailAccount && !m_accountEmail.empty() && g_app->GetPrefBool("show_names", true);
  SetPlainText(m_accountEmailLabel, show ? m_accountEmail : std::string());
}

// Adds a mark for each setting that departs from the usual one, always in this order. Version
// "1.2" with the developer mode and update URL flags gives "1.2-DEV-FU"; without flags the text
// stays "1.2".
std::string MenuScreen::FormatShortVersion(const char* version, uint32_t envFlags) {
  std::string text = version;
  if (envFlags & CorvelineApp::EnvFlag_DevMode) text += "-DEV";
  if (envFlags & CorvelineApp::EnvFlag_LobbyURLFromCmdline) text += "-FL";
  if (envFlags & CorvelineApp::EnvFlag_MatchmakerFromCmdline) text += "-FM";
  if (envFlags & CorvelineApp::EnvFlag_UpdateURLFromCmdline) text += "-FU";
  return text;
}

// Switches between the short version text and the list of build, package and protocol numbers, and
// keeps the choice in m_versionDetails.
void MenuScreen::UpdateVersionLabel(bool details) {
  m_versionDetails = details;
  std::string text;
  if (details) {
    text = "b: " + std::to_string(kClientBuildNumber) +
           " c:" + std::to_string(GetPackageVersion("client.pak")) +
           " g:" + std::to_string(GetPackageVersion("game.pak")) +
           " p:" + std::to_string(NetworkGameSession::gameServerProtocolVersion());
  } else {
    text = FormatShortVersion(kCorvelineVersionText, g_clientApp->GetEnvFlags());
  }
  m_versionLabel->SetText(text.c_str());
}

// Returns a copy made under the lock, so the caller can go through it while another thread changes
// the set. The copy does not follow later changes; ask again after a purchase.
std::set<std::string> MenuScreen::GetOwnedItems() {
  std::lock_guard<std::mutex> lock(m_ownedItemsLock);
  return m_ownedItems;
}

// Uses the same lock as the items but takes it separately, so the results of the two calls may
// come from different moments.
std::set<std::string> MenuScreen::GetOwnedExpansions() {
  std::lock_guard<std::mutex> lock(m_ownedItemsLock);
  return m_ownedExpansions;
}

// The menu screen: every menu of the client around the duels. This part holds
// the screen itself (its 21 layers and what it binds of "menu_screen.xml"),
// sign-in (automatic, through the account box, anonymous), the player data,
// the menu's web transactions, the submenu stack and the event dispatcher.
//
// Threads. LoadFromXML runs on the scene loader thread and may start the
// automatic sign-in request there; the reply runs on the main thread. The
// loader waits (100 ms steps) until m_transactionInFlight is clear, so the
// reply is applied before the menu is first shown. A reply that finishes
// while the loader still binds entities is held by the screen and applied
// once binding has ended (m_bindingDone).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "client/app/hero_configs.h"
#include "client/app/popup.h"
#include "client/app/settings_dialog.h"
#include "client/app/store.h"
#include "client/menu/arena_menu.h"
#include "client/menu/character_sheet.h"
#include "client/menu/dropdown.h"
#include "client/menu/inventory.h"
#include "client/menu/item_shop.h"
#include "client/menu/lobby_menu.h"
#include "client/menu/low_power_mode.h"
#include "client/menu/online_menu.h"
#include "client/menu/solo_play_menu.h"
#include "client/menu/token_list.h"
#include "client/menu/tutorial_menu.h"
#include "engine/entity/entity.h"
#include "engine/entity/require_child.h"
#include "engine/platform/log.h"
#include "engine/render/scene.h"
#include "engine/support/json.h"
#include "engine/support/vector_math.h"

class Button;
class CredentialStore;
class MenuCoffers;
class MenuOptions;
class MenuQuests;
class MenuInbox;
class MenuFullscreen;
class MenuAchievements;
class MenuUpdateDialog;
class InputField;
class NetworkGameSession;
class PlayerConfig;
class TextArea;
struct TextAreaBuffer;

// The submenu to reopen when the menu is rebuilt after a duel.
extern int32_t g_returnSubmenu;
// Cleared by the network session when the account signed in elsewhere.
extern bool g_reconnectAllowed;

// Settings of the product that the menu shows or opens.
inline constexpr char kBuiltInTermsURL[] = "https://corveline.example/terms";
inline constexpr uint32_t kClientBuildNumber = 2020031700;
// How far the left-docked buttons stay inside the window's left edge, so
// that none is cut by it.
inline constexpr float kLeftEdgeInset = 16.0f;
// Room between customise's currency counts and the hint button right of them.
inline constexpr float kCountsGap = 30.0f;

class MenuScreen : public Scene, public StoreOwner {
 public:
  enum SceneLayer : uint32_t {
    SceneLayer_Background = 0,
    SceneLayer_Main = 1,
    SceneLayer_ModalDialogs = 2,
    SceneLayer_Messages = 3,
    SceneLayer_Dropdown = 4,
    SceneLayer_NewPlayerHint = 5,
    SceneLayer_DailyQuests = 6,
    SceneLayer_SeasonReward = 7,
    SceneLayer_Unused8 = 8,
    SceneLayer_AccountBox = 9,
    SceneLayer_ItemTransaction = 10,
    SceneLayer_AccountPrompts = 11,
    SceneLayer_Matchmaking = 12,
    SceneLayer_UpdateDialog = 13,
    SceneLayer_Store = 14,
    SceneLayer_LootBox = 15,
    SceneLayer_RateUs = 16,
    SceneLayer_FeaturePopups = 17,
    SceneLayer_Connection = 18,
    SceneLayer_Unused19 = 19,
    SceneLayer_Fader = 20,
    SceneLayer_NUM = 21,
  };
  enum Submenu : int32_t {
    Submenu_Main = 0,
    Submenu_Practice = 1,
    Submenu_Tavern = 2,
    Submenu_Customize = 3,
    Submenu_Multiplayer = 4,
    Submenu_Arena = 5,
    Submenu_Tutorial = 6,
    Submenu_JoinLobby = 7,
    Submenu_PrivateLobby = 8,
    Submenu_NUM = 9,
  };
  using ReplyHandler = void (MenuScreen::*)(JsonValue& reply);

  // Builds the screen and starts loading "menu_screen.xml" from "client.pak".
  MenuScreen();
  ~MenuScreen() override;

 protected:
  // Another description of another package (tests of broken descriptions).
  MenuScreen(const char* packageName, const char* description);
  // The session a rejoin or a matchmaking search runs on.
  virtual NetworkGameSession* MakeNetworkSession();

 public:
  const char* GetLuaClassName() const override { return "corveline.MenuScreen"; }
  void Update(float seconds) override;
  void ProcessMessage(const char* name, const char* arguments, const char* sender) override;
  void OnBack() override;
  void OnEnter() override;
  // An account form's red error about a field goes once that field is edited.
  void OnFieldEdited(Entity* field) override;
  void UpdateLogicalSpace() override;
  bool LoadFromXML(XMLNode* element) override;
  void Start() override;
  const char* RegisterScriptClass(lua_State* luaState) override;
  // StoreOwner: a pending browser purchase is checked again.
  void OnAppActivated() override;

  // ---- Web transactions ----------------------------------------------------
  void BeginLobbyTransaction(const char* method, const JsonValue& body, ReplyHandler handler);
  // The same for the menu's areas, whose replies are their own operations.
  // Main thread only.
  void BeginLobbyTransaction(const char* method, const JsonValue& body,
                             std::function<void(JsonValue& reply)> handler);
  // The first call of every transaction reply handler: false when the reply
  // was a shared failure (no connection, maintenance, server error), which
  // is shown in the error popup already.
  bool EndLobbyTransaction(const JsonValue& reply);
  // An area's request on the player's session: `body` (an object) gets the
  // session token as "session", and `finished` gets the reply and its
  // "status" once EndLobbyTransaction has taken the reply; a shared failure
  // is shown already and goes no further.
  using StatusHandler = std::function<void(JsonValue& reply, const std::string& status)>;
  void BeginSessionTransaction(const char* method, JsonValue body, StatusHandler finished);
  void ShowErrorPopup(const char* message);
  // `lead`, then "please contact " and the support address.
  void ShowErrorPopupContactingSupport(const char* lead);
  // The server's own error, with the support address.
  void ShowServerErrorPopup();
  // Logout: the requests in flight are forgotten; their replies, when they
  // come, belong to an account that left and are dropped.
  void CancelTransactions();
  bool IsCurrentAccount(uint32_t epoch, const std::string& method) const;
  bool IsTransactionInFlight() const {
    return m_transactionInFlight.load(std::memory_order_acquire);
  }
  void SetTransactionStart(uint64_t start) { m_transactionStart = start; }

  // ---- Navigation ----------------------------------------------------------
  void ShowSubmenu(int32_t submenu);
  void PushSubmenu(int32_t submenu);
  // The submenu's title: the slot for a title picture, the text for a title
  // text, so that no submenu shows the title of the one before.
  void SetSubmenuTitle(const char* slot, const char* text);
  void PopSubmenu();
  void GoBack();
  void ReenterCurrentSubmenu(bool force);
  const std::vector<int32_t>& GetSubmenuStack() const { return m_submenuStack; }
  // Info buttons carry a text channel "info_tooltip_type" and the states
  // "idle" and "glow"; the box of each kind glows until it was once closed.
  enum InfoTooltip : int32_t {
    InfoTooltip_Arena = 0,
    InfoTooltip_Inventory = 1,
    InfoTooltip_Practice = 2,
    InfoTooltip_None = 3,
  };
  InfoTooltip GetInfoTooltip(Entity* button);
  void ShowInfoBox(Entity* button);
  void CloseInfoBox();
  void UpdateInfoButton(Entity* button);
  // The screen-info button: the coffers' own hint while they are open, else
  // the current submenu's hint, shown even when seen before.
  void ShowScreenInfo();
  Entity* GetInfoBoxButton() const { return m_infoBoxButton; }
  void ShowQuitPrompt();
  void CloseQuitPrompt();
  void ShowLogoutPrompt();
  void CloseLogoutPrompt();
  void CancelAccountBox();
  // Esc on the account box: what the open group's way back does (none on the
  // welcome group or while a request is out).
  void BackOutOfAccountBox();
  void CloseFullscreenPopup();

  // ---- Sign-in -------------------------------------------------------------
  void ReadStoredCredentials(std::string* email, std::string* password);
  static void AddPlatformIDs(JsonValue& body);
  void StartAutoLogin();
  void CreateAnonymousAccount();
  void EnterSignedInMenu();
  // Steps of the signed-in entry that belong to menu areas of their own: each
  // area sets its hook when it binds; an empty hook leaves its step out (the
  // arena's falls back to entering the submenu plainly).
  struct SignedInEntryHooks {
    // Takes the practice selection kept between menus (bot class and stage).
    std::function<void()> selectPracticeStage;
    // Opens the arena as its button does, when the last duel came from there.
    std::function<void()> openArena;
    // Shows a new-player hint (not forced), after clearing its seen bit when
    // `showAgain` is set; `argument` fills the hint's text.
    std::function<void(int32_t hint, bool showAgain, const std::string& argument)>
        showNewPlayerHint;
    // Offers the previous season's rewards.
    std::function<void()> showSeasonRewards;
  };
  SignedInEntryHooks& GetSignedInEntryHooks() { return m_signedInEntryHooks; }
  // Whether the reward of the tutorial's last challenge was claimed (the
  // statistic "tutorial_claimed_rewards" holds one bit a challenge).
  bool IsTutorialFinished() const;

  // ---- Account box ---------------------------------------------------------
  void ShowLoginGroup();
  void ShowRememberPassword();
  void ShowRegisterGroup();
  void ShowConfirmEmail(const std::string& address);
  void ShowResetEmailGroup();
  void ShowResetCodeGroup(const std::string& address);
  void ShowRegisterError(int field, const char* message);
  void SetLoginMessage(const char* text, bool error);
  void ShowResetError(const char* message);
  void ShowExistingAccountWarning();
  void Login(bool skipAnonSession);
  void Register();
  void VerifyEmail();
  void ResendVerificationEmail();
  void SendPasswordResetCode();
  void UsePasswordResetCode();
  bool ValidatePassword(const std::string& password, const std::string& repeat,
                        std::string* message) const;
  bool ValidateDisplayName(const std::string& name, std::string* message) const;

  // ---- Player data ---------------------------------------------------------
  struct InboxMessage {
    uint64_t msgID = 0;
    std::string subject;
    std::string body;
    std::string date;
  };
  void UpdatePlayerData(const JsonValue& reply, bool newAccount);
  static bool ParseInboxMessage(InboxMessage* out, const JsonValue& message);

  // ---- Main menu and labels ------------------------------------------------
  void EnterMainMenu();
  void ShowWelcomeScreen();
  void UpdateAccountEmailLabel();
  void UpdateVersionLabel(bool details);

  // ---- Store (menu_store.cpp) -------------------------------------------------
  Store* GetStore() const { return m_store.get(); }
  // The store's purchase callback: the reply's player data, then the items.
  void StorePurchaseFinished(const JsonValue& reply, const std::string& itemID);
  void ShowPurchasedItems(const std::string& itemID, bool openShop);
  // "buybox": a coffer offer bought with money.
  void BuyBoxWithMoney(const char* sender);

  // ---- What the tests and later menus read -------------------------------
  // Dispatch table: the exact event names in matching order, the handler
  // each reaches (for the trace) and its action. A guarded row does nothing
  // while a web transaction is in flight.
  using Action = void (*)(MenuScreen&, const char* arguments, const char* sender);
  struct EventRow {
    const char* name;
    const char* handler;
    Action action;
    bool guarded;
  };
  // The dispatcher's event names in matching order.
  static std::vector<std::string> EventNames();
  // Records each step a message took, as "<name>: <step>": the handler of
  // its row as it runs (a guarded row dropped in flight records nothing),
  // then "settings dialog", "store" or "script" for the fallback that took
  // it. Null: none.
  void SetDispatchTrace(std::vector<std::string>* trace) { m_dispatchTrace = trace; }
  Entity* GetBackground() const { return m_background; }
  Entity* GetMainMenuGroup() const { return m_mainMenuGrp; }
  TextArea* GetVersionLabel() const { return m_versionLabel; }
  bool IsLayerEnabled(uint32_t layer);
  void SetLayerEnabled(uint32_t layer, bool enabled);
  Popup& GetConnectionPopup() { return m_connectionPopup; }
  Entity* GetConnectionPopupButton() const;
  Popup& GetInfoBox() { return m_infoBox; }
  Popup& GetTooltipPopup() { return m_tooltipPopup; }
  Popup& GetQuitPrompt() { return m_quitPrompt; }
  Popup& GetLogoutPrompt() { return m_logoutPrompt; }
  Popup& GetLoginWarning() { return m_loginWarning; }
  const std::string& GetAccountDisplayName() const { return m_accountDisplayName; }
  const std::string& GetAccountEmail() const { return m_accountEmail; }
  bool HasEmailAccount() const { return m_hasEmailAccount; }
  const std::string& GetTermsURL() const { return m_termsURL; }
  int64_t GetServerTime() const { return m_serverTime; }
  int64_t GetDayEndTime() const { return m_dayEndTime; }
  uint64_t GetStoreSpecialOfferUntil() const { return m_storeSpecialOfferUntil; }
  bool AccountCreatedAfterTutorialRewards() const { return m_accountCreatedAfterTutorialRewards; }
  std::set<std::string> GetOwnedItems();
  std::set<std::string> GetOwnedExpansions();
  const JsonValue& GetStats() const { return m_stats; }
  // 0: the signed-in player's loadouts, kept with the web API; 1: the second
  // player's of a tavern game, kept only in its file.
  HeroConfigs& GetHeroConfigs(int index) { return m_heroConfigs[index]; }
  const JsonValue& GetCurrentSession() const { return m_currentSession; }
  void SetCurrentSession(const JsonValue& session) { m_currentSession = session; }
  void SetServerTime(int64_t serverTime) { m_serverTime = serverTime; }
  const std::vector<InboxMessage>& GetInbox() const { return m_inbox; }
  int32_t GetFirstUnreadMessageIndex() const { return m_firstUnreadMsgIdx; }
  bool IsQuestRerollAvailable(int slot) const { return m_questRerollAvailable[slot]; }
  bool IsPremiumRewardClaimable() const { return m_premiumRewardClaimable; }
  NetworkGameSession* GetPendingOnlineSession() const { return m_pendingOnlineSession; }
  bool IsRememberPassword() const { return m_rememberPassword; }
  const std::string& GetPendingVerifyEmail() const { return m_pendingVerifyEmail; }
  bool GetVersionDetails() const { return m_versionDetails; }
  OnlineMenu& GetOnlineMenu() { return *m_online; }
  LobbyMenu& GetLobbyMenu() { return *m_lobby; }
  ArenaMenu& GetArenaMenu() { return *m_arena; }
  TutorialMenu& GetTutorialMenu() { return *m_tutorial; }
  MenuCoffers& Coffers() { return *m_coffers; }
  MenuOptions& Options() { return *m_options; }
  MenuQuests& Quests() { return *m_quests; }
  MenuInbox& Inbox() { return *m_inboxPopup; }
  MenuFullscreen& Fullscreen() { return *m_fullscreen; }
  MenuAchievements& Achievements() { return *m_achievements; }
  MenuUpdateDialog& UpdateDialog() { return *m_updateDialog; }

  // ---- Hero loadouts, the character sheet and the inventory ---------------
  CharacterSheet& GetCharacterSheet() { return m_characterSheet; }
  Inventory& GetInventory() { return m_inventory; }
  ItemShop& GetItemShop() { return m_itemShop; }
  MenuDropdown& GetDropdown() { return m_dropdown; }
  TokenList& GetTokenList() { return m_tokenList; }
  LowPowerMode& GetLowPowerMode() { return m_lowPowerMode; }
  JsonValue& GetMutableStats() { return m_stats; }
  void SetOwnedItems(const std::set<std::string>& items) {
    std::lock_guard<std::mutex> lock(m_ownedItemsLock);
    m_ownedItems = items;
  }

  // ---- Hero loadouts and the offline play modes ----------------------------
  // The duel loadout of the selected hero, with its level and perk statistics.
  void FillPlayerConfig(HeroConfigs& configs, PlayerConfig* config) const;
  // An integer statistic: the account's value when it is a number, else `fallback`.
  static void AddAccountStat(PlayerConfig* config, const JsonValue& stats, const std::string& name,
                             int32_t fallback);
  SoloPlayMenu& GetSoloPlay() { return m_soloPlay; }
  void SoloMissionReqFinished(JsonValue& reply) { m_soloPlay.SoloMissionReqFinished(reply); }

  // The account box's entities (every one bound at load).
  struct AccountBox {
    Entity* background = nullptr;
    float baseHeight = 0.0f;  // the box's drawn height, taller for the registration form
    Entity* welcomeGrp = nullptr;
    Button* newPlayerButton = nullptr;
    Button* loginButton = nullptr;
    Entity* loginGrp = nullptr;
    InputField* loginEmailField = nullptr;
    InputField* loginPassField = nullptr;
    TextArea* loginErrorLabel = nullptr;
    Button* rememberPassButton = nullptr;  // may be absent
    Entity* registerGrp = nullptr;
    InputField* registerEmailField = nullptr;
    TextArea* registerEmailErrorLabel = nullptr;
    InputField* registerPassField = nullptr;
    TextArea* registerPassErrorLabel = nullptr;
    InputField* registerRepeatPassField = nullptr;
    InputField* registerDisplayNameField = nullptr;
    TextArea* registerDisplayNameErrorLabel = nullptr;
    Entity* confirmEmailGrp = nullptr;
    Button* confirmCloseButton = nullptr;
    // What the close button posts: back to the login, or out of the box.
    const char* confirmCloseMessage = "confirm_back";
    TextArea* confirmEmailMsg = nullptr;
    InputField* confirmEmailCode = nullptr;
    TextArea* confirmEmailError = nullptr;
    Button* confirmEmailButtons[2] = {};
    // Their label colours as drawn, for after a request greyed them.
    Vector4 confirmLabelNormal{1, 1, 1, 1};
    Vector4 confirmLabelPressed{1, 1, 1, 1};
    Entity* resetPassGrp1 = nullptr;
    InputField* resetEmailField = nullptr;
    TextArea* resetErrorLabel = nullptr;
    Button* resetGrp1Buttons = nullptr;
    Entity* resetPassGrp2 = nullptr;
    TextArea* resetMessage = nullptr;
    InputField* resetCode = nullptr;
    InputField* resetPass1 = nullptr;
    InputField* resetPass2 = nullptr;
    TextArea* resetCodeErrorLabel = nullptr;
    TextArea* resetPassErrorLabel = nullptr;
  };
  const AccountBox& GetAccountBox() const { return m_accountBox; }

  // The stored-password keyring; the Secret Service unless a test set another.
  // Not owned; must outlive every menu screen that uses it.
  static void SetCredentialStore(CredentialStore* store);
  static CredentialStore* GetCredentialStore();

  // The short version text: the version, then "-DEV", "-FL", "-FM", "-FU" by
  // the application's start-up flags.
  static std::string FormatShortVersion(const char* version, uint32_t envFlags);
  // "a***@domain" for log lines: the first character, then the domain.
  static std::string MaskEmail(const std::string& address);
  // One "@" with a name before it and a dotted domain after it.
  static bool IsPlausibleEmail(const std::string& address);
  // A server-sent link the menu may open: an absolute https URL without
  // blanks or control bytes that does not start with "-".
  static bool IsSafeExternalURL(const std::string& url);

 private:
  // Hands each area the calls it makes into the others.
  void ConnectAreas();
  friend class OnlineMenu;
  friend class LobbyMenu;
  friend class ArenaMenu;
  friend class TutorialMenu;
  // The menu's areas, each a class of its own over the screen's members.
  friend class MenuCoffers;
  friend class MenuOptions;
  friend class MenuQuests;
  friend class MenuInbox;
  friend class MenuFullscreen;
  friend class MenuAchievements;
  friend class MenuUpdateDialog;
  friend class CharacterSheet;
  friend class Inventory;
  friend class ItemShop;
  friend class MenuDropdown;
  friend class TokenList;

  // Sign-in replies.
  void AutoLoginReqFinished(JsonValue& reply);
  void AutoLoginPlayerDataReqFinished(JsonValue& reply);
  void LoginReqFinished(JsonValue& reply);
  void CreateFullAccountReqFinished(JsonValue& reply);
  void VerifyEmailReqFinished(JsonValue& reply);
  void ResendVerificationEmailReqFinished(JsonValue& reply);
  // Both confirmation buttons get back the label colours they were drawn with.
  void RestoreConfirmEmailButtons();
  void SendPasswordResetCodeReqFinished(JsonValue& reply);
  void UsePasswordResetCodeReqFinished(JsonValue& reply);
  void AnonymousAccountReqFinished(JsonValue& reply);

  // Sends an account request directly (no connecting notice), in flight.
  // From the loader thread the reply is held until binding has ended.
  void SendAccountRequest(const char* method, const JsonValue& body, ReplyHandler handler);
  void RunReply(ReplyHandler handler, JsonValue& reply);
  void RunHeldReplies();

  void BindMainLayers();
  void BindAccountBox();
  void BindPopups();
  void InitMenuParticles();
  void ShowAccountGroup(Entity* group);
  void Shake();
  void SetLabel(TextArea* label, const char* text, bool error);
  void RememberPassword(const std::string& email, const std::string& password);
  void LoadMatureWords();
  void UpdateRejoin();
  void UpdateConnectingNotice();
  void DismissConnectionError();
  void OpenTermsConditions();
  void CloseModalDialogs();
  // A prompt's two answers: `yes` on the left, CANCEL on the right.
  static void SetYesNoButtons(Popup& prompt, const char* yes, const char* yesMessage,
                              const char* noMessage);
  void ShowSettings();
  void CloseSettings(bool apply);

  Entity* LayerRoot(uint32_t layer);
  // The entity at a sender's path under the layer's root; null for none.
  Entity* LayerEntity(uint32_t layer, const char* path);
  // Entities the screen cannot run without: a missing one stops the program
  // with the member expression as the message (RequireChild).
  Entity* Require(Entity* parent, const char* path, const char* what) {
    return RequireChild(parent, path, what);
  }
  template <typename T>
  T* RequireAs(Entity* parent, const char* path, const char* what) {
    return RequireChild<T>(parent, path, what);
  }

  // Dispatch table.
  static const std::vector<EventRow>& EventTable();
  bool Dispatch(const char* name, const char* arguments, const char* sender);
  void Fallback(const char* name, const char* arguments, const char* sender);
  void Trace(const char* name, const char* step) {
    if (m_dispatchTrace) m_dispatchTrace->push_back(std::string(name) + ": " + step);
  }
  void ShowBugReport();
  std::vector<std::string>* m_dispatchTrace = nullptr;

  // Layer 0, 1, 20 and 18 members.
  Entity* m_background = nullptr;
  Entity* m_fader = nullptr;
  Entity* m_mainMenuGrp = nullptr;
  Entity* m_logoSmall = nullptr;
  Entity* m_submenuTitle = nullptr;
  Entity* m_optionsButton = nullptr;
  Entity* m_backButton = nullptr;
  Entity* m_inventoryRoot = nullptr;
  Entity* m_onlineScreenRoot = nullptr;
  Entity* m_goldMultiplierIcon = nullptr;
  Entity* m_arenaScreenRoot = nullptr;
  Entity* m_soloPlayScreenRoot = nullptr;
  Entity* m_tavernScreenRoot = nullptr;
  Entity* m_privateLobbyRoot = nullptr;
  Entity* m_joinLobbyRoot = nullptr;
  Entity* m_tutorialScreenRoot = nullptr;
  Entity* m_playerSheetRoot = nullptr;
  Entity* m_sheetCustomizeButton = nullptr;
  Entity* m_sheetAppearanceButton = nullptr;
  Entity* m_sheetModeButtons = nullptr;
  Entity* m_sheetModeTitleBg = nullptr;
  TextArea* m_versionLabel = nullptr;
  Entity* m_music = nullptr;
  Entity* m_batteryIndicatorAnchor = nullptr;
  Entity* m_screenInfoButton = nullptr;
  Entity* m_screenInfoText = nullptr;
  Entity* m_dailyQuestsButton = nullptr;
  Entity* m_dailyGlow = nullptr;
  Entity* m_premiumGlow = nullptr;
  Entity* m_storeButton = nullptr;
  TextArea* m_storeButtonTextNormal = nullptr;
  TextArea* m_storeButtonTextOffer = nullptr;
  Entity* m_mainLogo = nullptr;
  Entity* m_goldText = nullptr;
  Entity* m_shardText = nullptr;
  Button* m_accountButton = nullptr;
  Entity* m_openBoxButton = nullptr;
  Entity* m_modalDialogsBg = nullptr;
  Entity* m_optionsDlgRoot = nullptr;
  TextArea* m_accountEmailLabel = nullptr;
  Entity* m_messagesPopupBg = nullptr;
  Entity* m_dropdownCatchArea = nullptr;
  Entity* m_dropdownRoot = nullptr;
  Entity* m_hintPopupRoot = nullptr;
  Entity* m_featurePopupRoot = nullptr;
  Entity* m_unlockFeaturePopupRoot = nullptr;
  Entity* m_mists[3] = {};
  bool m_menuParticles = true;

  SettingsDialog m_settingsDialog;
  std::unique_ptr<Store> m_store;
  Popup m_connectionPopup;
  Popup m_infoBox;
  Entity* m_infoBoxButton = nullptr;
  Popup m_tooltipPopup;
  Popup m_quitPrompt;
  Popup m_logoutPrompt;
  Popup m_loginWarning;
  Popup m_registerPrompt;

  AccountBox m_accountBox;
  bool m_rememberPassword = true;

  // Submenus.
  struct AnimateIn {
    bool flag = false;
    Entity* entity = nullptr;
  };
  std::vector<Entity*> m_submenuGroups[Submenu_NUM];
  std::function<void()> m_submenuEnterHandlers[Submenu_NUM];
  AnimateIn m_submenuAnimateIn[Submenu_NUM];
  std::vector<int32_t> m_submenuStack;

  // Web transactions.
  std::atomic<bool> m_transactionInFlight{false};
  // Counts the logouts; a request keeps the count it was sent under.
  std::atomic<uint32_t> m_accountEpoch{0};
  uint64_t m_transactionStart = 0;
  std::atomic<bool> m_bindingDone{false};
  std::mutex m_heldRepliesLock;
  std::vector<std::pair<ReplyHandler, JsonValue>> m_heldReplies;
  // Cancels this screen's requests when it is deleted.
  std::shared_ptr<MenuScreen*> m_alive;

  // Player data.
  std::string m_accountDisplayName;
  std::string m_accountEmail;
  std::string m_pendingVerifyEmail;
  bool m_hasEmailAccount = false;
  std::string m_termsURL;
  int64_t m_serverTime = 0;
  int64_t m_dayEndTime = 0;
  uint64_t m_storeSpecialOfferUntil = 0;
  bool m_accountCreatedAfterTutorialRewards = false;
  std::mutex m_ownedItemsLock;
  std::set<std::string> m_ownedItems;
  std::set<std::string> m_ownedExpansions;
  JsonValue m_currentSession;
  JsonValue m_stats;
  JsonValue m_matchHistory;
  HeroConfigs m_heroConfigs[2];
  std::vector<InboxMessage> m_inbox;
  int32_t m_firstUnreadMsgIdx = 0;
  bool m_questRerollAvailable[3] = {};
  bool m_premiumRewardClaimable = false;
  bool m_previousSeasonHasReward = false;
  SeasonReward m_previousSeason;
  JsonValue m_currentSeason;
  std::string m_storeButtonOfferText;

  SignedInEntryHooks m_signedInEntryHooks;

  NetworkGameSession* m_pendingOnlineSession = nullptr;
  // Online play, private lobbies, arena tickets.
  std::unique_ptr<OnlineMenu> m_online = std::make_unique<OnlineMenu>(*this);
  std::unique_ptr<LobbyMenu> m_lobby = std::make_unique<LobbyMenu>(*this);
  std::unique_ptr<ArenaMenu> m_arena = std::make_unique<ArenaMenu>(*this);
  std::unique_ptr<TutorialMenu> m_tutorial = std::make_unique<TutorialMenu>(*this);
  // The character sheet, the inventory and its trades, the dropdown list.
  CharacterSheet m_characterSheet{*this};
  Inventory m_inventory{*this};
  ItemShop m_itemShop{*this};
  MenuDropdown m_dropdown{*this};
  TokenList m_tokenList{*this};
  LowPowerMode m_lowPowerMode;
  // Practice, tavern and solo missions.
  SoloPlayMenu m_soloPlay{*this};
  bool m_versionDetails = false;
  std::vector<std::string> m_matureWords;

  // Areas.
  std::unique_ptr<MenuCoffers> m_coffers;
  std::unique_ptr<MenuOptions> m_options;
  std::unique_ptr<MenuQuests> m_quests;
  std::unique_ptr<MenuInbox> m_inboxPopup;
  std::unique_ptr<MenuFullscreen> m_fullscreen;
  std::unique_ptr<MenuAchievements> m_achievements;
  std::unique_ptr<MenuUpdateDialog> m_updateDialog;
};

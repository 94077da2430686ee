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
#include "client/app/settings_dialog.h"
#include "client/menu/menu_popup.h"
#include "client/menu/solo_play_menu.h"
#include "engine/entity/entity.h"
#include "engine/platform/log.h"
#include "engine/render/scene.h"
#include "engine/support/json.h"

class Button;
class CredentialStore;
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
inline constexpr char kSupportEmail[] = "support@corveline.example";
inline constexpr char kBuiltInTermsURL[] = "https://corveline.example/terms";
inline constexpr uint32_t kClientBuildNumber = 2020031700;

class MenuScreen : public Scene {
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
  void UpdateLogicalSpace() override;
  bool LoadFromXML(XMLNode* element) override;
  void Start() override;

  // ---- Web transactions ----------------------------------------------------
  void BeginLobbyTransaction(const char* method, const JsonValue& body, ReplyHandler handler);
  // The first call of every transaction reply handler: false when the reply
  // was a shared failure (no connection, maintenance, server error), which
  // is shown in the error popup already.
  bool EndLobbyTransaction(const JsonValue& reply);
  void ShowErrorPopup(const char* message);
  bool IsTransactionInFlight() const {
    return m_transactionInFlight.load(std::memory_order_acquire);
  }
  void SetTransactionStart(uint64_t start) { m_transactionStart = start; }

  // ---- Navigation ----------------------------------------------------------
  void ShowSubmenu(int32_t submenu);
  void PushSubmenu(int32_t submenu);
  void PopSubmenu();
  void GoBack();
  void ReenterCurrentSubmenu(bool force);
  const std::vector<int32_t>& GetSubmenuStack() const { return m_submenuStack; }
  void ShowQuitPrompt();
  void CloseQuitPrompt();
  void ShowLogoutPrompt();
  void CloseLogoutPrompt();
  void CancelAccountBox();
  void CloseFullscreenPopup();

  // ---- Sign-in -------------------------------------------------------------
  void ReadStoredCredentials(std::string* email, std::string* password);
  static void AddPlatformIDs(JsonValue& body);
  void StartAutoLogin();
  void CreateAnonymousAccount();
  void EnterSignedInMenu();

  // ---- Account box ---------------------------------------------------------
  void ShowLoginGroup();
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

  // ---- What the tests and later menus read -------------------------------
  Entity* GetBackground() const { return m_background; }
  Entity* GetMainMenuGroup() const { return m_mainMenuGrp; }
  TextArea* GetVersionLabel() const { return m_versionLabel; }
  bool IsLayerEnabled(uint32_t layer);
  void SetLayerEnabled(uint32_t layer, bool enabled);
  MenuPopup& GetConnectionPopup() { return m_connectionPopup; }
  Entity* GetConnectionPopupButton() const { return m_connectionPopupButton; }
  MenuPopup& GetInfoBox() { return m_infoBox; }
  MenuPopup& GetQuitPrompt() { return m_quitPrompt; }
  MenuPopup& GetLogoutPrompt() { return m_logoutPrompt; }
  MenuPopup& GetLoginWarning() { return m_loginWarning; }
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

  // ---- Hero loadouts and the offline play modes ----------------------------
  // Index 0: the signed-in player; index 1: the tavern's second player.
  HeroConfigs& GetHeroConfigs(int index) { return m_heroConfigs[index]; }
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
    TextArea* confirmEmailMsg = nullptr;
    InputField* confirmEmailCode = nullptr;
    TextArea* confirmEmailError = nullptr;
    Button* confirmEmailButtons[2] = {};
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
  // A server-sent link the menu may open: an absolute https URL without
  // blanks or control bytes that does not start with "-".
  static bool IsSafeExternalURL(const std::string& url);

 private:
  // Sign-in replies.
  void AutoLoginReqFinished(JsonValue& reply);
  void AutoLoginPlayerDataReqFinished(JsonValue& reply);
  void LoginReqFinished(JsonValue& reply);
  void CreateFullAccountReqFinished(JsonValue& reply);
  void VerifyEmailReqFinished(JsonValue& reply);
  void ResendVerificationEmailReqFinished(JsonValue& reply);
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
  void ShowSettings();
  void CloseSettings(bool apply);

  Entity* LayerRoot(uint32_t layer);
  // Entities the screen cannot run without: a missing one stops the program
  // with the member expression as the message.
  Entity* Require(Entity* parent, const char* path, const char* what);
  template <typename T>
  T* RequireAs(Entity* parent, const char* path, const char* what);

  // Dispatch table: the exact event names and their actions.
  using Action = std::function<void(MenuScreen&, const char* arguments, const char* sender)>;
  static const std::vector<std::pair<std::string, Action>>& EventTable();
  bool Dispatch(const char* name, const char* arguments, const char* sender);
  void Fallback(const char* name, const char* arguments, const char* sender);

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
  Entity* m_connectionPopupButton = nullptr;
  Entity* m_hintPopupRoot = nullptr;
  Entity* m_featurePopupRoot = nullptr;
  Entity* m_unlockFeaturePopupRoot = nullptr;
  Entity* m_mists[3] = {};
  bool m_menuParticles = true;

  SettingsDialog m_settingsDialog;
  MenuPopup m_connectionPopup;
  MenuPopup m_infoBox;
  MenuPopup m_tooltipPopup;
  MenuPopup m_quitPrompt;
  MenuPopup m_logoutPrompt;
  MenuPopup m_loginWarning;
  MenuPopup m_registerPrompt;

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
  JsonValue m_heroConfigsJson;
  std::vector<InboxMessage> m_inbox;
  int32_t m_firstUnreadMsgIdx = 0;
  bool m_questRerollAvailable[3] = {};
  bool m_premiumRewardClaimable = false;
  bool m_previousSeasonHasReward = false;
  JsonValue m_previousSeason;
  JsonValue m_currentSeason;
  std::string m_storeButtonOfferText;

  NetworkGameSession* m_pendingOnlineSession = nullptr;
  HeroConfigs m_heroConfigs[2];
  SoloPlayMenu m_soloPlay{*this};
  bool m_versionDetails = false;
  std::vector<std::string> m_matureWords;
};

template <typename T>
T* MenuScreen::RequireAs(Entity* parent, const char* path, const char* what) {
  T* typed = dynamic_cast<T*>(Require(parent, path, what));
  if (!typed) PFailedCheck(what, __FILE__, __LINE__);
  return typed;
}

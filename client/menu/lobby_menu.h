// Private lobbies: the join-lobby submenu with the server's list of lobbies
// and the password popup for creating and joining one, and the private lobby
// submenu with the opponent's loadout, both ready marks, the five-second
// start countdown and the lobby chat. The lobby runs on the menu's pending
// NetworkGameSession (see OnlineMenu).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/menu/character_sheet.h"
#include "client/menu/menu_replies.h"
#include "engine/support/json.h"

class Button;
class ChatWidget;
class Entity;
class InputField;
class MenuScreen;
class TextArea;

class LobbyMenu {
 public:
  static constexpr int kRows = 7;
  static constexpr float kCountdownStart = 5.0f;
  static constexpr float kListRefreshSeconds = 10.0f;
  static constexpr double kListMaxAgeSeconds = 60.0;
  // Lobby names carry at most this many characters of the display name.
  static constexpr size_t kLobbyNameLength = 19;

  explicit LobbyMenu(MenuScreen& menu) : m_menu(menu) {}

  void Bind();

  // ---- The join-lobby submenu ---------------------------------------------
  void EnterJoinLobbyMenu();
  void RequestLobbyList();
  void ShowLobbyList();
  void SelectLobbyRow(const char* sender);
  // While the submenu is on top: counts down to the next refresh.
  void UpdateJoinLobbyMenu(float seconds);
  void ShowLobbyPasswordPopup(bool create);
  void CloseLobbyPasswordPopup();
  // "open_join_popup": a lobby without password is joined at once.
  void OpenJoinPopup();
  // Host or join with the password field's text; the basic-items hint may
  // stop either first, and its "Play Anyway" carries it on.
  void CreateLobby();
  void JoinLobby();
  // The host or join the hint stopped, with the password and lobby it had;
  // false when none waits.
  bool ContinueHeldStart();

  // ---- The private lobby submenu ----------------------------------------
  void UpdateLobbyScreen();
  void SetLobbyReady(bool ready);
  // The player's changed loadout, sent with the ready flag it has now.
  void ResendLoadout();
  void ToggleReady();
  void ResetLobbyReadyState();
  void StartPrivateLobbyGame();
  void SendChatMessage();
  void LeaveLobby();
  void ToggleChat();
  // The back key: closes the password popup or the lobby's open chat; false
  // when neither is open.
  bool CloseOpenPanel();
  // Docks the chat at the window's visible left edge (logical x).
  void DockChat(float left);
  void ChatShown(bool shown);
  // The pending session is in a lobby: the guest's first frame enters the
  // lobby submenu, later ones refresh it.
  void OnLobbyFrame();
  // The countdown's share of a frame with a pending session.
  void RunCountdown(float seconds);

  bool IsJoining() const { return m_lobbyJoining; }
  void SetJoining(bool joining) { m_lobbyJoining = joining; }
  bool IsCountdownActive() const { return m_countdownActive; }
  float GetCountdown() const { return m_countdown; }
  float GetListRefresh() const { return m_listRefresh; }
  // A list as a reply's "lobbyList" would bring it, arrived at `time`.
  void SetLobbyList(const JsonValue& list, uint64_t time);
  int GetSelectedRow() const { return m_selectedRow; }
  const std::vector<LobbyEntry>& GetLobbyList() const { return m_lobbyList; }

  struct Row {
    Entity* root = nullptr;
    TextArea* name = nullptr;
    Entity* lockedIcon = nullptr;
    Entity* badge = nullptr;
    uint64_t lobbyId = 0;
  };
  const Row& GetRow(int index) const { return m_rows[index]; }
  TextArea* GetPanelText() const { return m_panelText; }
  Button* GetJoinButton() const { return m_joinButton; }
  InputField* GetSearchField() const { return m_searchField; }
  Entity* GetPasswordPopup() const { return m_passwordPopup; }
  TextArea* GetPopupName() const { return m_popupName; }
  TextArea* GetPopupHint() const { return m_popupHint; }
  InputField* GetPasswordField() const { return m_passwordField; }
  Entity* GetPopupButton() const { return m_popupButton; }
  ChatWidget* GetChatWidget() const { return m_chatWidget; }
  TextArea* GetOpponentName() const { return m_opponentName; }
  TextArea* GetTimerText() const { return m_timerText; }
  Entity* GetTimerSound() const { return m_timerSound; }
  Entity* GetOpponentSheet() const { return m_otherSheet; }
  Entity* GetOpponentReady() const { return m_otherReady; }
  Entity* GetOwnReady() const { return m_ownReady; }
  TextArea* GetOpponentHero() const { return m_opponentSheet.heroName; }
  CharacterSheet::Sheet& GetOpponentSheetRecord() { return m_opponentSheet; }

 private:
  // The player's own sheet, hidden while the chat panel lies over it.
  void ShowOwnSheet(bool shown);
  void LobbyListReqFinished(JsonValue& reply);
  void StopCountdown();
  void ShowOpponent(const std::string& configText, const std::string& name);
  void SetClassArrows(const char* state);
  void Create(const std::string& password);
  void Join(const LobbyEntry& lobby, const std::string& password);

  // A host or join stopped by the basic-items hint: what the player had
  // asked for, kept while the hint is up (the list may refresh under it).
  struct HeldStart {
    bool create = false;
    std::string password;
    LobbyEntry lobby;
  };

  MenuScreen& m_menu;
  bool m_lobbyJoining = false;

  // Join-lobby submenu.
  Entity* m_cogs = nullptr;
  InputField* m_searchField = nullptr;
  Button* m_searchButton = nullptr;
  TextArea* m_panelText = nullptr;
  Entity* m_createButton = nullptr;
  Button* m_joinButton = nullptr;
  Row m_rows[kRows];
  Entity* m_passwordPopup = nullptr;
  TextArea* m_popupName = nullptr;
  TextArea* m_popupHint = nullptr;
  InputField* m_passwordField = nullptr;
  Entity* m_requiredText = nullptr;
  Entity* m_popupButton = nullptr;
  TextArea* m_popupButtonLabel = nullptr;
  std::vector<LobbyEntry> m_lobbyList;
  uint64_t m_listTime = 0;
  int m_selectedRow = -1;
  std::optional<LobbyEntry> m_selectedLobby;
  // The lobby the join popup was opened for: a refresh of the list while
  // the password is typed clears the selection, not the join.
  std::optional<LobbyEntry> m_joinTarget;
  std::optional<HeldStart> m_heldStart;
  float m_listRefresh = kListRefreshSeconds;

  // Private lobby submenu.
  Entity* m_otherSheet = nullptr;
  // The opponent's loadout, drawn as a character sheet.
  CharacterSheet::Sheet m_opponentSheet;
  Entity* m_otherReady = nullptr;
  TextArea* m_opponentName = nullptr;
  TextArea* m_timerText = nullptr;
  Entity* m_timerSound = nullptr;
  ChatWidget* m_chatWidget = nullptr;
  Entity* m_ownReady = nullptr;
  Button* m_readyButton = nullptr;
  Entity* m_classArrows[2] = {};
  bool m_countdownActive = false;
  float m_countdown = kCountdownStart;
  float m_chatDockY = 0.0f;
};

// The menu's online play: the multiplayer submenu (ranked and unranked, the
// player's online statistics), matchmaking through a NetworkGameSession that
// the menu owns until a match is found, the matchmaking layer with its
// spinning compass, and the hand-over of the session to the duel.
//
// The pending session lives in MenuScreen::m_pendingOnlineSession (the
// rejoin of a running game uses it too); the private lobbies and the arena
// start their games through StartOnlineGame and read its state here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "client/app/hero_configs.h"
#include "client/app/popup.h"

class Entity;
class JsonValue;
class MenuScreen;
class NetworkGameSession;
class PlayerConfig;
class TextArea;

// Shows the named slot of a sprite's (or a button's) atlas; logged when the
// atlas has no such slot, nothing without an atlas.
void SetSpriteSlot(Entity* entity, const std::string& slot);

class OnlineMenu {
 public:
  explicit OnlineMenu(MenuScreen& menu) : m_menu(menu) {}

  // Finds the multiplayer screen's and the matchmaking layer's entities
  // (each must exist) and reads the last mode.
  void Bind();
  void EnterMultiplayerMenu();
  // Starts matchmaking for the submenu on top (multiplayer, arena or a
  // private lobby); a second start while one is pending does nothing.
  void StartOnlineGame();
  void CancelPendingOnlineSession();
  // Once a frame while a session is pending: runs it and follows its state.
  void UpdatePendingSession(float seconds);
  void DismissMatchmakingError();
  // The compass has stopped: fade out and give the session to the duel.
  void HandOverToDuel();
  // False, with the display-name prompt open, when the account has no name.
  bool RequireDisplayName();
  void SelectMode(int mode) { m_onlineMode = mode; }
  int GetOnlineMode() const { return m_onlineMode; }

  // (hero level, no slot holds an item that costs shards).
  std::pair<int, bool> CheckOnlineLoadout();
  // The selected hero's loadout of the signed-in player, with its level and
  // perk statistics.
  void FillPlayerConfig(PlayerConfig* config);
  // Offers new-player hint 4 when the loadout holds only basic items; true
  // when it showed now (the start then waits for the player's choice).
  bool OfferBasicItemsHint();
  // The matchmaking layer comes up over the menu: compass turning, a tip.
  void ShowMatchmakingLayer();
  // Esc on the matchmaking layer: its error's OK, or its CANCEL while shown.
  void BackOutOfMatchmaking();
  void FadeOutForDuel();
  // The account's display name on the multiplayer screen.
  void ShowDisplayName();

  // The signed-in player's loadouts: the menu's own unless a caller handed
  // over another set.
  HeroConfigs& Loadouts();
  void SetLoadouts(HeroConfigs* configs) { m_heroConfigs = configs; }
  // The new-player hint of the options screens (index) -> shown now.
  std::function<bool(int)> showNewPlayerHint;

  Entity* GetCompassArrow() const { return m_compassArrow; }
  TextArea* GetProgressText() const { return m_progressText; }
  Entity* GetCancelButton() const { return m_cancelButton; }
  TextArea* GetTipArea() const { return m_tipArea; }
  Popup& GetErrorBox() { return m_errorBox; }
  TextArea* GetRankText() const { return m_rankText; }
  TextArea* GetWinRatio() const { return m_winRatio; }
  TextArea* GetRating() const { return m_rating; }
  TextArea* GetSeasonInfo() const { return m_seasonInfo; }
  Entity* GetRankBadge() const { return m_rankBadge; }
  Entity* GetLastMatch() const { return m_lastMatch; }
  TextArea* GetLastMatchCaption() const { return m_lastMatchCaption; }
  Entity* GetStatsClouds() const { return m_statsClouds; }

  // Win ratio text body: "60%\n", or "N/A\n" under five games.
  static std::string FormatWinRatio(int64_t wins, int64_t draws, int64_t losses);
  // The rank list index for a "multiplayer_rank" value (past the end: the last).
  static size_t RankIndex(int64_t rank, size_t rankCount);
  // The rating a player is shown of "multiplayer_rating": below 100 (a new
  // account has none) it reads as the starting 100, here and on the profile:
  // its header, the ladder's rows and the match history.
  static int64_t ShownRating(const JsonValue& stats);
  static int64_t ShownRating(int64_t rating);

 private:
  void ShowSessionError(NetworkGameSession* session);

  MenuScreen& m_menu;
  int m_onlineMode = 0;
  HeroConfigs* m_heroConfigs = nullptr;

  Entity* m_rankedButton = nullptr;
  Entity* m_unrankedButton = nullptr;
  Entity* m_modeIndicator = nullptr;
  Entity* m_tavernButton = nullptr;
  Entity* m_statsClouds = nullptr;
  TextArea* m_rankText = nullptr;
  TextArea* m_winRatio = nullptr;
  TextArea* m_seasonInfo = nullptr;
  TextArea* m_displayName = nullptr;
  Entity* m_lastMatch = nullptr;
  TextArea* m_lastMatchCaption = nullptr;
  TextArea* m_rating = nullptr;
  Entity* m_rankBadge = nullptr;

  Entity* m_compassArrow = nullptr;
  TextArea* m_progressText = nullptr;
  Entity* m_cancelButton = nullptr;
  TextArea* m_tipArea = nullptr;
  Popup m_errorBox;
};

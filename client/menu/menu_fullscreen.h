// The full-screen popup of the menu (layer 2): four tabbed pages (ladder,
// match history, rank badges, season overlays) under a header with the
// player's statistics. The ladder is asked of the server with "getLadder"
// and held for ten minutes.
#pragma once

#include <cstdint>
#include <string>

#include "client/app/popup.h"
#include "client/menu/menu_replies.h"
#include "engine/support/json.h"

class Entity;
class MenuScreen;
class ScrollBar;
class Sprite;
class TextArea;
struct RankInfo;
struct TextAreaBuffer;

class MenuFullscreen {
 public:
  static constexpr int kTabs = 4;
  static constexpr int kLadderRows = 11;  // the header and ten entries
  static constexpr int kHistoryRows = 9;
  static constexpr double kLadderHoldSeconds = 600.0;

  struct LadderRow {
    Entity* root = nullptr;
    Sprite* contentRoot = nullptr;
    TextArea* position = nullptr;
    TextArea* name = nullptr;
    TextArea* rating = nullptr;
    TextArea* winRatio = nullptr;
    Sprite* premiumBadge = nullptr;
  };
  struct HistoryRow {
    Entity* root = nullptr;
    Entity* contentRoot = nullptr;
    Sprite* result = nullptr;
    TextArea* playerRating = nullptr;
    TextArea* opponentRating = nullptr;
    Sprite* playerPortrait = nullptr;
    Sprite* opponentPortrait = nullptr;
    TextArea* date = nullptr;
    TextArea* playerRatingDiff = nullptr;
    TextArea* opponentName = nullptr;
  };

  explicit MenuFullscreen(MenuScreen& menu) : m_menu(menu) {}

  void Bind();
  void Show(int tab);
  // Holds a ladder reply from now on and shows the current tab with it.
  void ShowLadder(const JsonValue& reply);
  void SelectTab(int tab);
  void TabSelected(const char* sender);
  void FillLadderRows(int first);
  void FillHistoryRows(int first);
  void Scroll(float steps);
  // A rank's reward (its box and gold) beside the reward the pointer is over.
  void ShowRewardTooltip(const char* sender);
  void HideRewardTooltip();
  static void BuildRewardText(TextAreaBuffer& text, const RankInfo& rank);
  // Logout forgets the held ladder.
  void Forget();
  // The win ratio text: "N/A" under five games, else the rounded percent.
  static std::string WinRatioText(int64_t wins, int64_t draws, int64_t losses);

  Entity* GetRoot() const { return m_root; }
  Entity* GetHeaderBg() const { return m_headerBg; }
  const LadderRow& GetLadderRow(int i) const { return m_ladderRows[i]; }
  const HistoryRow& GetHistoryRow(int i) const { return m_historyRows[i]; }
  ScrollBar* GetLadderScrollBar() const { return m_ladderScrollBar; }
  ScrollBar* GetHistoryScrollBar() const { return m_historyScrollBar; }
  TextArea* GetDisplayName() const { return m_displayName; }
  TextArea* GetLeftText() const { return m_leftText; }
  TextArea* GetRightText() const { return m_rightText; }
  Entity* GetBadge(int i) const;
  Entity* GetPage(int tab) const { return m_pages[tab]; }
  TextArea* GetHistoryEmptyText() const { return m_historyEmpty; }
  Popup& GetTooltip() { return m_tooltip; }
  int GetTab() const { return m_tab; }

 private:
  void LadderDownloaded(JsonValue& reply, const std::string& status);
  void ShowStatsHeader();
  void ShowRanks();

  MenuScreen& m_menu;
  Entity* m_root = nullptr;
  Entity* m_headerBg = nullptr;
  Entity* m_tabsRoot = nullptr;
  Entity* m_tabs[kTabs] = {};
  Entity* m_pages[kTabs] = {};
  Entity* m_playerStatsRoot = nullptr;
  Entity* m_tokenListRoot = nullptr;
  TextArea* m_displayName = nullptr;
  TextArea* m_leftText = nullptr;
  TextArea* m_rightText = nullptr;
  ScrollBar* m_ladderScrollBar = nullptr;
  ScrollBar* m_historyScrollBar = nullptr;
  TextArea* m_historyEmpty = nullptr;
  Popup m_tooltip;
  Entity* m_badgesAnchor = nullptr;
  LadderRow m_ladderRows[kLadderRows];
  HistoryRow m_historyRows[kHistoryRows];

  Ladder m_ladder;
  uint64_t m_ladderTime = 0;
  int m_tab = 0;
};

// The daily quests popup (menu layer 6: three quests a day, one reroll per
// slot per day, the premium reward) and the season reward popup (layer 7: a
// sequence of panels for the season that ended, then the claim).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/support/json.h"

class Button;
class Entity;
class MenuScreen;
class Sprite;
class TextArea;
struct DailyQuest;

// The quest last shown in each slot and when it was given: the popup notices
// a slot that changed. Kept for the program's life.
struct DailyQuestSlot {
  std::string questID;
  int64_t givenTime = 0;
};
extern DailyQuestSlot g_dailyQuestSlots[3];
// When the quest was given: the time of the first slot holding it, unless
// that is 0; otherwise now (seconds).
int64_t GetDailyQuestGivenTS(const std::string& questId);

class MenuQuests {
 public:
  static constexpr int kMaxDailyQuests = 3;
  enum SeasonRewardState : int32_t {
    Season_Inactive = 0,
    Season_Rank = 1,
    Season_Overlay = 2,
    Season_Items = 3,
    Season_Gold = 4,
    Season_NewRank = 5,
    Season_NUM = 6,
  };

  struct QuestItem {
    Entity* root = nullptr;
    Sprite* icon = nullptr;
    TextArea* description = nullptr;
    TextArea* reward = nullptr;
    TextArea* progress = nullptr;
    Entity* checkMark = nullptr;
    Button* actionButton = nullptr;
    Entity* upgradeButton = nullptr;
    Button* claimButton = nullptr;
    bool showsCompleted = false;
    bool replaced = false;
  };

  explicit MenuQuests(MenuScreen& menu) : m_menu(menu) {}

  void Bind();
  void Update(float seconds);

  void RequestPlayerData();
  void Close();
  void Refresh(bool force, const std::vector<std::string>* completed, int rerolledSlot);
  void ShowDailyQuest(int slot, const DailyQuest& quest, int64_t progress);
  const DailyQuest* ReadSlot(int slot, int64_t* progress, bool* completed,
                             int64_t* givenTime) const;
  void UpdateInfo();
  void CheckAnimationDone(const char* sender);
  void DisappearDone(const char* sender);
  void Reroll(int slot);
  void ClaimPremiumReward();

  void ShowSeasonRewards();
  void FillSeasonRewardPanels();
  void SetSeasonRewardState(int32_t state);
  // The panel's season: the ended one, or the new one for the starting rank.
  void ShowSeasonTitle();
  // Esc on the season popup: the shown panel's button once it has appeared
  // (NEXT, or THANKS! on the last), else nothing.
  void PressSeasonButton();
  void SeasonNext(int32_t from);
  void ShowSeasonButton(int32_t state);
  void ClaimSeasonRewards();

  // "45 minutes", "1 hour", "2 hours": minutes up to an hour, else hours,
  // each rounded half up.
  static std::string DurationText(int64_t seconds);

  const QuestItem& GetItem(int slot) const { return m_items[slot]; }
  const QuestItem& GetPremium() const { return m_premium; }
  TextArea* GetInfo() const { return m_info; }
  int32_t GetSeasonState() const { return m_seasonState; }
  Entity* GetSeasonPanel(int32_t state) const { return m_panels[state]; }
  Entity* GetSeasonButton(int32_t state) const { return m_panelButtons[state]; }
  TextArea* GetSeasonTitle() const { return m_seasonTitle; }

 private:
  void DailyQuestsPlayerDataDownloaded(JsonValue& reply, const std::string& status);
  void RerollDailyQuestReqFinished(JsonValue& reply, const std::string& status);
  void ClaimPremiumRewardReqFinished(JsonValue& reply, const std::string& status);
  void SeasonRewardsReqFinished(JsonValue& reply, const std::string& status);
  bool IsPremium() const;
  void BindItem(Entity* root, QuestItem* item, bool premium);
  void FillRankPanel(Entity* panel, int64_t rank, const char* description);

  MenuScreen& m_menu;
  Entity* m_background = nullptr;
  Entity* m_sound = nullptr;
  Entity* m_frame = nullptr;
  TextArea* m_info = nullptr;
  QuestItem m_items[kMaxDailyQuests];
  QuestItem m_premium;

  Entity* m_seasonBackground = nullptr;
  Entity* m_seasonFrame = nullptr;
  TextArea* m_seasonTitle = nullptr;
  Entity* m_panels[Season_NUM] = {};
  Entity* m_panelButtons[Season_NUM] = {};
  int32_t m_seasonState = Season_Inactive;
};

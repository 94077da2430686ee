// Achievements, the rate-us popup (layer 16), the inventory's sponsored-video
// reward claim and the popup that lists the items a store purchase gave.
//
// The achievements are judged from the account: practice progress, owned
// items, rating, hero levels and perk levels. The character sheet and the
// practice menu own the hero levels and the practice progress; they fill
// heroLevel and practiceProgress (without them both read as 0).
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/support/json.h"

class Entity;
class MenuScreen;

class MenuAchievements {
 public:
  // What the rules read, so that they can be judged apart from the menu.
  struct Inputs {
    std::vector<std::string> heroes;  // the play material's, in order
    std::function<int(const std::string& hero, int opponent)> practiceProgress;
    std::function<int(const std::string& hero)> heroLevel;
    std::set<std::string> ownedItems;
    // The item type of an owned id (ItemType), or -1 for one the play
    // material does not know; the play material's when empty.
    std::function<int(const std::string& id)> itemType;
    uint64_t rating = 0;
    // Perk id, the perk's statistic and its number of levels.
    struct Perk {
      std::string id;
      int64_t level = 0;
      int64_t levels = 0;
    };
    std::vector<Perk> perks;
  };
  // Unlocks, through `unlock`, every achievement whose rule holds.
  static void Evaluate(const Inputs& inputs, const std::function<void(const char*)>& unlock);

  // Frames used by the items popup for n items: the first row, then the
  // second, each item's x in its row.
  struct Placement {
    int frame;
    int row;
    float x;
  };
  static std::vector<Placement> ItemsPopupLayout(int count);

  explicit MenuAchievements(MenuScreen& menu) : m_menu(menu) {}

  void Bind();
  // Judges the signed-in account once the Steam statistics are in.
  void CheckAchievements();
  void AnswerRateUs(bool yes);
  void ShowRateUs();
  void ShowItemsPopup(const std::string& title, const std::vector<std::string>& items,
                      bool openShop);
  void HideItemsPopup(bool openStore);
  // The claim of a watched sponsored video's gold ("claimAdReward").
  void ClaimAdReward();
  void ClaimAdRewardReqFinished(JsonValue& reply);

  Entity* GetItemsPopup() const { return m_itemsPopup; }
  Entity* GetItemFrame(int i) const { return m_itemFrames[i]; }

  // Store::Open on the coffers tab (the store fills it).
  std::function<void()> openStoreCoffers;
  // The inventory refreshes after a claimed video reward.
  std::function<void()> refreshInventory;
  // The inventory's reward popup ("ad_reward_popup"): ShowAdRewardPopup, then
  // shown at (944, 621).
  std::function<void(int gold)> showAdReward;

 private:
  void RateUsReqFinished(JsonValue& reply);

  MenuScreen& m_menu;
  Entity* m_rateUsRoot = nullptr;
  Entity* m_rateUsContainer = nullptr;
  Entity* m_itemsPopup = nullptr;
  Entity* m_itemsContainer = nullptr;
  Entity* m_itemFrames[8] = {};
};

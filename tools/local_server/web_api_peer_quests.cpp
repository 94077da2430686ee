// Daily quests and seasons: "rerollDailyQuest" gives the slot the first quest
// no slot holds, "claimPremiumReward" pays a premium account 100 shards once a
// day, "claimSeasonRewards" ends the previous season's reward.
#include <algorithm>

#include "tools/local_server/web_api_peer_impl.h"

namespace {

using json = nlohmann::json;

const char* const kQuests[] = {"win_games", "play_cards", "deal_damage", "win_as_witch",
                               "use_items"};

WebApiAccount* BySession(std::vector<WebApiAccount>& accounts, const std::string& session) {
  for (WebApiAccount& account : accounts) {
    if (!session.empty() && account.session == session) return &account;
  }
  return nullptr;
}

}  // namespace

void WebApiPeer::Impl::InstallQuestRoutes() {
  routes["rerollDailyQuest"] = [this](const json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    WebApiAccount* account = BySession(accounts, request.value("session", ""));
    if (!account) return json{{"status", "invalidSession"}};
    const int index = request.value("questIndex", -1);
    const std::string used = "daily_quest_last_reroll_" + std::to_string(index);
    if (index < 0 || index > 2 || account->stats.value(used, "") == Today()) {
      return json{{"status", "noRerollLeft"}};
    }
    std::vector<std::string> held;
    for (int n = 1; n <= 3; ++n) {
      held.push_back(account->stats.value("daily_quest_id_" + std::to_string(n), ""));
    }
    const std::string n = std::to_string(index + 1);
    for (const char* quest : kQuests) {
      if (std::find(held.begin(), held.end(), quest) != held.end()) continue;
      account->stats["daily_quest_id_" + n] = quest;
      account->stats["daily_quest_val_" + n] = 0;
      account->stats["daily_quest_completed_" + n] = 0;
      break;
    }
    account->stats[used] = Today();
    json reply = PlayerData(*account);
    reply["rerolledQuestIndex"] = index;
    return reply;
  };
  routes["claimPremiumReward"] = [this](const json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    WebApiAccount* account = BySession(accounts, request.value("session", ""));
    if (!account) return json{{"status", "invalidSession"}};
    if (account->stats.value("gold_booster_until", int64_t{0}) >= 0) {
      return json{{"status", "notPremium"}};
    }
    if (account->stats.value("premium_reward_last_claim", "") == Today()) {
      return json{{"status", "alreadyClaimed"}};
    }
    account->stats["premium_reward_last_claim"] = Today();
    account->stats["shards"] = account->stats.value("shards", int64_t{0}) + 100;
    return PlayerData(*account);
  };
  routes["claimSeasonRewards"] = [this](const json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    WebApiAccount* account = BySession(accounts, request.value("session", ""));
    if (!account) return json{{"status", "invalidSession"}};
    auto season = account->extraPlayerData.find("previousSeason");
    if (season == account->extraPlayerData.end() || !season->is_object() ||
        !season->value("hasReward", false)) {
      return json{{"status", "noReward"}};
    }
    (*season)["hasReward"] = false;
    return PlayerData(*account);
  };
}

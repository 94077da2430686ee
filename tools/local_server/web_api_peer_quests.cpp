// Daily quests and seasons: each day's quests are dealt at sign-in (when the
// peer deals them), "rerollDailyQuest" gives the slot the first quest no slot
// holds, "claimPremiumReward" pays a premium account 100 shards once a
// day, "claimSeasonRewards" ends the previous season's reward.
#include <algorithm>
#include <cctype>
#include <ctime>

#include "tools/local_server/web_api_peer_impl.h"

namespace {

using json = nlohmann::json;

// What a season's reward pays: the popup names three coffers.
constexpr int64_t kSeasonCoffers = 3;
constexpr int64_t kMaxSeasonGold = 1000000;

const char* const kQuests[] = {"win_games", "play_cards", "deal_damage", "win_as_witch",
                               "use_items"};

WebApiAccount* BySession(std::vector<WebApiAccount>& accounts, const std::string& session) {
  for (WebApiAccount& account : accounts) {
    if (!session.empty() && account.session == session) return &account;
  }
  return nullptr;
}

// The first quest none of the three slots holds, or "" when all are held.
std::string UnheldQuest(const json& stats) {
  for (const char* quest : kQuests) {
    bool held = false;
    for (int n = 1; n <= 3; ++n) {
      auto slot = stats.find("daily_quest_id_" + std::to_string(n));
      held = held || (slot != stats.end() && *slot == quest);
    }
    if (!held) return quest;
  }
  return "";
}

}  // namespace

void WebApiPeer::SetDealDailyQuests(bool deal) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->dealDailyQuests = deal;
}

void WebApiPeer::Impl::DealDailyQuests(WebApiAccount& account) {
  json& stats = account.stats;
  if (!dealDailyQuests || !stats.is_object()) return;
  auto day = stats.find("daily_quest_day");
  if (day != stats.end() && *day == Today()) return;
  for (int n = 1; n <= 3; ++n) {
    const std::string slot = std::to_string(n);
    const json& id =
        stats.contains("daily_quest_id_" + slot) ? stats["daily_quest_id_" + slot] : json();
    const json& done = stats.contains("daily_quest_completed_" + slot)
                           ? stats["daily_quest_completed_" + slot]
                           : json();
    const bool open = id.is_string() && !id.get<std::string>().empty() &&
                      !(done.is_number_integer() && done.get<int64_t>() > 0);
    if (open) continue;
    // The finished quest still holds its slot while the next is chosen, so
    // the same one does not come back in it.
    const std::string quest = UnheldQuest(stats);
    stats["daily_quest_id_" + slot] = quest;
    stats["daily_quest_val_" + slot] = 0;
    stats["daily_quest_completed_" + slot] = 0;
    stats["daily_quest_given_" + slot] = static_cast<int64_t>(std::time(nullptr));
  }
  stats["daily_quest_day"] = Today();
}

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
    const std::string n = std::to_string(index + 1);
    const std::string quest = UnheldQuest(account->stats);
    if (!quest.empty()) {
      account->stats["daily_quest_id_" + n] = quest;
      account->stats["daily_quest_val_" + n] = 0;
      account->stats["daily_quest_completed_" + n] = 0;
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
    // The popup promised three coffers of the season's kind and its gold; a
    // kind the coffers do not know or a negative sum pays nothing of it.
    std::string kind = season->value("boxName", "");
    std::transform(kind.begin(), kind.end(), kind.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    kind += "_box";
    if (kind == "common_box" || kind == "epic_box" || kind == "legendary_box") {
      const auto held = account->stats.find(kind);
      const int64_t count =
          held != account->stats.end() && held->is_number_integer() ? held->get<int64_t>() : 0;
      account->stats[kind] = count + kSeasonCoffers;
    }
    const auto gold = season->find("goldReward");
    if (gold != season->end() && gold->is_number_integer() && gold->get<int64_t>() > 0 &&
        gold->get<int64_t>() <= kMaxSeasonGold) {
      account->gold += gold->get<int64_t>();
    }
    return PlayerData(*account);
  };
}

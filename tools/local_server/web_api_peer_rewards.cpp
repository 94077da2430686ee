// Rewards of won solo missions: "claimSoloReward" pays the stage's gold and
// shards (SetSoloRewards) to the account and marks the stage beaten in its
// "practice_status", as the server does once it has checked the duel's
// action log.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tools/local_server/web_api_peer_impl.h"

namespace {

// Checks a claimed solo stage and pays it once per hero. The handler validates the request's types
// and the log's Base64 form, bounds mission and stage by soloRewards, then has ParseProgress
// unpack "practice_status" into per-hero counts. If the stage is the next one, it raises the
// count, stores the text WriteProgress builds and adds gold and shards, all under one lock.
bool IsBase64(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '+' || c == '/';
    // Padding may stand in the last two positions alone: indexes 6 and 7 of an eight-character
    // text.
    if (!letter && !(c == '=' && i + 2 >= text.size())) return false;
  }
  return true;
}

// "practice_status": "hero n0 n1 n2 n3;hero ..." -- beaten stages per mission.
std::vector<std::pair<std::string, std::vector<int>>> ParseProgress(const std::string& text) {
  // "a 2 0;b 1" becomes {a, [2, 0]} and {b, [1]}, in the text's order.
  std::vector<std::pair<std::string, std::vector<int>>> entries;
  std::stringstream all(text);
  std::string entry;
  while (std::getline(all, entry, ';')) {
    std::stringstream words(entry);
    std::string hero;
    // A blank piece, as between two semicolons, has no hero and is dropped.
    if (!(words >> hero)) continue;
    std::vector<int> counts;
    // Counts are read up to the first word that is not an integer; the rest of the entry is
    // ignored.
    int count = 0;
    while (words >> count) counts.push_back(count);
    entries.emplace_back(hero, counts);
  }
  return entries;
}

// The inverse of ParseProgress: it must keep the same separators, or stored progress would not
// read back.
std::string WriteProgress(const std::vector<std::pair<std::string, std::vector<int>>>& entries) {
  std::string text;
  for (const auto& [hero, counts] : entries) {
    if (!text.empty()) text += ";";
    text += hero;
    for (int count : counts) text += " " + std::to_string(count);
  }
  return text;
}

}  // namespace

void WebApiPeer::Impl::InstallRewardsRoutes() {
  routes["claimSoloReward"] = [this](const nlohmann::json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    const std::string session = request.value("session", "");
    WebApiAccount* account = nullptr;
    for (WebApiAccount& candidate : accounts) {
      if (!account && !session.empty() && candidate.session == session) account = &candidate;
    }
    if (!account) return nlohmann::json{{"status", "invalidSession"}};
    // With a json default, value() returns the field unconverted, so a wrong type reaches the
    // check below instead of throwing.
    const nlohmann::json mission = request.value("mission", nlohmann::json());
    const nlohmann::json stage = request.value("stage", nlohmann::json());
    const nlohmann::json hero = request.value("playerHero", nlohmann::json());
    const nlohmann::json log = request.value("log", nlohmann::json());
    if (!mission.is_number_integer() || !stage.is_number_integer() || !hero.is_string() ||
        hero.get<std::string>().empty() || !log.is_string() || !IsBase64(log.get<std::string>())) {
      return nlohmann::json{{"status", "invalidParameters"}};
    }
    const int64_t m = mission.get<int64_t>();
    const int64_t s = stage.get<int64_t>();
    // The mission is bounded before it indexes soloRewards for the stage check. With no rewards
    // set, each claim ends here.
    if (m < 0 || m >= static_cast<int64_t>(soloRewards.size()) || s < 0 ||
        s >= static_cast<int64_t>(soloRewards[static_cast<size_t>(m)].size())) {
      return nlohmann::json{{"status", "invalidParameters"}};
    }
    const WebApiStageReward reward = soloRewards[static_cast<size_t>(m)][static_cast<size_t>(s)];
    const size_t missions = soloRewards.size();
    // Only the hero's next stage pays; a replayed or skipped one does not.
    const nlohmann::json status = account->stats.value("practice_status", nlohmann::json(""));
    auto entries = ParseProgress(status.is_string() ? status.get<std::string>() : "");
    auto found = entries.end();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (it->first == hero.get<std::string>()) found = it;
    }
    if (found == entries.end()) {
      // Adding an entry can move the vector's storage, so found is taken again afterwards.
      entries.emplace_back(hero.get<std::string>(), std::vector<int>());
      found = entries.end() - 1;
    }
    std::vector<int>& counts = found->second;
    // Missions without a stored count start at 0; a longer list is never cut.
    if (counts.size() < missions) counts.resize(missions, 0);
    // The count is also the index of the next stage: at 2, stage 2 pays and the count becomes 3,
    // so repeating the claim fails.
    if (counts[static_cast<size_t>(m)] != s) return nlohmann::json{{"status", "alreadyClaimed"}};
    counts[static_cast<size_t>(m)] = static_cast<int>(s) + 1;
    account->stats["practice_status"] = WriteProgress(entries);
    account->gold += reward.gold;
    // Missing or non-integer shards count as 0.
    const int64_t shards = account->stats.value("shards", nlohmann::json(0)).is_number_integer()
                               ? account->stats.value("shards", nlohmann::json(0)).get<int64_t>()
                               : 0;
    account->stats["shards"] = shards + reward.shards;
    return nlohmann::json{
        {"status", "success"}, {"goldReward", reward.gold}, {"shardReward", reward.shards}};
  };
}

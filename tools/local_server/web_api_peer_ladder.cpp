// The ladder: "getLadder" ranks every account by its "multiplayer_rating"
// (highest first) and names the asking account's place.
#include <algorithm>

#include "tools/local_server/web_api_peer_impl.h"

void WebApiPeer::Impl::InstallLadderRoutes() {
  routes["getLadder"] = [this](const nlohmann::json& request) {
    using json = nlohmann::json;
    std::lock_guard<std::mutex> lock(mutex);
    const std::string session = request.value("session", "");
    std::vector<const WebApiAccount*> ranked;
    const WebApiAccount* asking = nullptr;
    for (const WebApiAccount& account : accounts) {
      ranked.push_back(&account);
      if (!session.empty() && account.session == session) asking = &account;
    }
    if (!asking) return json{{"status", "invalidSession"}};
    auto stat = [](const WebApiAccount* account, const char* key) {
      return account->stats.value(key, int64_t{0});
    };
    std::stable_sort(ranked.begin(), ranked.end(), [&](const auto* a, const auto* b) {
      return stat(a, "multiplayer_rating") > stat(b, "multiplayer_rating");
    });
    json ladder = json::array();
    int64_t own = 0;
    for (size_t i = 0; i < ranked.size(); ++i) {
      const WebApiAccount* account = ranked[i];
      if (account == asking) own = static_cast<int64_t>(i + 1);
      ladder.push_back({{"position", i + 1},
                        {"premium", stat(account, "gold_booster_until") < 0},
                        {"displayName", account->displayName},
                        {"rating", stat(account, "multiplayer_rating")},
                        {"winRatio", stat(account, "ranked_wins")}});
    }
    return json{{"status", "success"}, {"position", own}, {"ladder", ladder}};
  };
}

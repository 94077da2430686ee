// The ladder: "getLadder" ranks every account by its rating (highest first)
// and names the asking account's place; "winRatio" carries the ranked wins,
// which the client's column calls victories.
#include <algorithm>

#include "tools/local_server/web_api_peer_impl.h"

// Turns the accounts into a ranking on each request: the handler takes the mutex, gathers pointers
// to the accounts, sorts them by rating and writes one row per account. WebApiRating feeds both
// the sort and the rows, so order and shown rating agree. A missing, non-integer or lower rating
// counts as kWebApiStartingRating.
int64_t WebApiRating(const nlohmann::json& stats) {
  const auto found = stats.find("multiplayer_rating");
  const int64_t rating =
      found != stats.end() && found->is_number_integer() ? found->get<int64_t>() : 0;
  return std::max(rating, kWebApiStartingRating);
}

void WebApiPeer::Impl::InstallLadderRoutes() {
  routes["getLadder"] = [this](const nlohmann::json& request) {
    using json = nlohmann::json;
    std::lock_guard<std::mutex> lock(mutex);
    const std::string session = request.value("session", "");
    std::vector<const WebApiAccount*> ranked;
    const WebApiAccount* asking = nullptr;
    for (const WebApiAccount& account : accounts) {
      // Pointers into accounts stay valid because the lock is held until the reply is built.
      ranked.push_back(&account);
      if (!session.empty() && account.session == session) asking = &account;
    }
    if (!asking) return json{{"status", "invalidSession"}};
    auto stat = [](const WebApiAccount* account, const char* key) {
      return account->stats.value(key, int64_t{0});
    };
    // The sort is stable, so accounts of equal rating keep their order in accounts and still get
    // successive places.
    std::stable_sort(ranked.begin(), ranked.end(), [&](const auto* a, const auto* b) {
      return WebApiRating(a->stats) > WebApiRating(b->stats);
    });
    json ladder = json::array();
    int64_t own = 0;
    for (size_t i = 0; i < ranked.size(); ++i) {
      const WebApiAccount* account = ranked[i];
      if (account == asking) own = static_cast<int64_t>(i + 1);
      // Places count from 1. A negative "gold_booster_until" means premium; a missing one reads as
      // 0 and so does not.
      ladder.push_back({{"position", i + 1},
                        {"premium", stat(account, "gold_booster_until") < 0},
                        {"displayName", account->displayName},
                        {"rating", WebApiRating(account->stats)},
                        {"winRatio", stat(account, "ranked_wins")}});
    }
    return json{{"status", "success"}, {"position", own}, {"ladder", ladder}};
  };
}

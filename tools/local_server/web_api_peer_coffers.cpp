// Coffers: "openBox" opens one coffer of the account (its scripted contents,
// first to last, then four items of the coffer pool when one is set), each
// duplicate paying its worth in shards, and "buyBoxes" buys coffer offer 1
// for gold.
#include <algorithm>

#include "tools/local_server/web_api_peer_impl.h"

namespace {

using json = nlohmann::json;

// The gold offer the peer sells: boxID 1 for 300 gold, one coffer.
constexpr int64_t kBoxID = 1;
constexpr int64_t kBoxGoldPrice = 300;

// The pointer aims into the vector, so it holds only while the lock is kept and no account is
// added or removed. An empty token matches nobody; otherwise a request without a session would get
// the first account whose session is still empty.
WebApiAccount* BySession(std::vector<WebApiAccount>& accounts, const std::string& session) {
  for (WebApiAccount& account : accounts) {
    if (!session.empty() && account.session == session) return &account;
  }
  return nullptr;
}

// A statistic that is missing or not an integer counts as 0, so a first coffer or first shards
// need no entry beforehand.
int64_t Count(const WebApiAccount& account, const std::string& stat) {
  auto found = account.stats.find(stat);
  return found != account.stats.end() && found->is_number_integer() ? found->get<int64_t>() : 0;
}

}  // namespace

// Each handler locks the mutex itself, so whoever calls a route must not already hold it.
void WebApiPeer::Impl::InstallCofferRoutes() {
  routes["openBox"] = [this](const json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    WebApiAccount* account = BySession(accounts, request.value("session", ""));
    if (!account) return json{{"status", "invalidSession"}};
    const std::string kind = request.value("item", "");
    // The name becomes the statistic that is counted down below, so without this check a request
    // could spend "shards" or another number as if it were a coffer.
    if (kind != "common_box" && kind != "epic_box" && kind != "legendary_box") {
      return json{{"status", "invalidItem"}};
    }
    // Refused before anything changes. The pool test also keeps the size() - 1 below from wrapping
    // around on an empty pool.
    if (Count(*account, kind) <= 0 || (account->coffers.empty() && cofferPool.empty())) {
      return json{{"status", "noBoxes"}};
    }
    WebApiCoffer coffer;
    if (!account->coffers.empty()) {
      // Copied out first, as the erase destroys the front element.
      coffer = account->coffers.front();
      account->coffers.erase(account->coffers.begin());
    } else {
      std::uniform_int_distribution<size_t> pick(0, cofferPool.size() - 1);
      // Four, as every coffer holds: the popup has a place for each.
      for (int i = 0; i < 4; ++i) coffer.items.push_back(cofferPool[pick(entropy)]);
    }
    account->stats[kind] = Count(*account, kind) - 1;
    json items = json::array(), sharded = json::array(), paid = json::array();
    int64_t shards = 0;
    for (const std::string& id : coffer.items) {
      auto& inventory = account->inventory;
      // New items join the inventory inside the loop, so a repeat within one coffer is a duplicate
      // too: A, A, B, C with none owned and A worth 5 gives items A, B, C, sharded A and 5 shards.
      if (std::find(inventory.begin(), inventory.end(), id) != inventory.end()) {
        const auto worth = duplicateShards.find(id);
        const int64_t pay = worth != duplicateShards.end() ? worth->second : 0;
        sharded.push_back(id);
        // Pushed even when 0, so that each entry lines up with its id in the sharded list.
        paid.push_back(pay);
        shards += pay;
      } else {
        items.push_back(id);
        inventory.push_back(id);
      }
    }
    account->stats["shards"] = Count(*account, "shards") + shards;
    // Built after the changes, so the reply is made from the account as the opening left it.
    json reply = PlayerData(*account);
    // Empty lists go out as null, not as [].
    reply["items"] = items.empty() ? json() : items;
    reply["shardedItems"] = sharded.empty() ? json() : sharded;
    reply["shardsPerItem"] = sharded.empty() ? json() : paid;
    return reply;
  };
  routes["buyBoxes"] = [this](const json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    WebApiAccount* account = BySession(accounts, request.value("session", ""));
    if (!account) return json{{"status", "invalidSession"}};
    if (request.value("boxID", 0) != kBoxID) return json{{"status", "invalidBox"}};
    // A missing price reads as -1 and is refused.
    if (request.value("expectedPrice", int64_t{-1}) != kBoxGoldPrice) {
      return json{{"status", "invalidPrice"}};
    }
    if (account->gold < kBoxGoldPrice) return json{{"status", "notEnoughGold"}};
    account->gold -= kBoxGoldPrice;
    account->stats["common_box"] = Count(*account, "common_box") + 1;
    return json{{"status", "success"},
                {"goldAfter", account->gold},
                {"chestType", "common_box"},
                {"boxesAfter", Count(*account, "common_box")}};
  };
}

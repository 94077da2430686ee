// The inventory's methods: crafting an item for shards, salvaging an owned
// item for shards, raising a hero's level for gold, and the upload of the
// hero loadouts. Shards and levels are the account's statistics ("shards",
// "<hero>_level"), the loadouts its player data's "heroConfigs". Without a
// price list (SetItemPrices) the shard prices are the ones the client
// expects, and a negative one is "invalidPrice"; a session it does not know
// is "invalidSession".
#include <algorithm>
#include <string>

#include "tools/local_server/web_api_peer_impl.h"

namespace {

int64_t Stat(const WebApiAccount& account, const std::string& key) {
  auto found = account.stats.find(key);
  return found != account.stats.end() && found->is_number_integer() ? found->get<int64_t>() : 0;
}

}  // namespace

void WebApiPeer::Impl::InstallInventoryRoutes() {
  auto account = [this](const nlohmann::json& request) -> WebApiAccount* {
    const std::string session = request.value("session", "");
    for (WebApiAccount& candidate : accounts) {
      if (!session.empty() && candidate.session == session) return &candidate;
    }
    return nullptr;
  };
  // The shard price of crafting (buy) or salvaging (sell) an item: the
  // client's expectation, which must match the price list when one is set.
  auto price = [this](const nlohmann::json& request, const std::string& item, bool buying) {
    const int64_t expected = request.value("expectedPrice", int64_t{-1});
    if (itemPrices.empty()) return expected;
    auto listed = itemPrices.find(item);
    if (listed == itemPrices.end()) return int64_t{-1};
    const int64_t actual = buying ? listed->second.shardCost : listed->second.shardSell;
    return actual > 0 && actual == expected ? actual : int64_t{-1};
  };
  routes["buyItem"] = [this, account, price](const nlohmann::json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    WebApiAccount* owner = account(request);
    if (!owner) return nlohmann::json{{"status", "invalidSession"}};
    const std::string item = request.value("item", "");
    auto& inventory = owner->inventory;
    if (item.empty() || std::find(inventory.begin(), inventory.end(), item) != inventory.end()) {
      return nlohmann::json{{"status", "invalidItem"}, {"item", item}};
    }
    const int64_t cost = price(request, item, true);
    if (cost < 0) return nlohmann::json{{"status", "invalidPrice"}, {"item", item}};
    if (Stat(*owner, "shards") < cost) {
      return nlohmann::json{{"status", "notEnoughShards"}, {"item", item}};
    }
    owner->stats["shards"] = Stat(*owner, "shards") - cost;
    inventory.push_back(item);
    return nlohmann::json{{"status", "success"},
                          {"item", item},
                          {"price", cost},
                          {"gold", owner->gold},
                          {"shards", Stat(*owner, "shards")}};
  };
  routes["sellItem"] = [this, account, price](const nlohmann::json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    WebApiAccount* owner = account(request);
    if (!owner) return nlohmann::json{{"status", "invalidSession"}};
    const std::string item = request.value("item", "");
    auto owned = std::find(owner->inventory.begin(), owner->inventory.end(), item);
    if (owned == owner->inventory.end()) return nlohmann::json{{"status", "invalidItem"}};
    const int64_t paid = price(request, item, false);
    if (paid < 0) return nlohmann::json{{"status", "invalidPrice"}};
    owner->inventory.erase(owned);
    owner->stats["shards"] = Stat(*owner, "shards") + paid;
    return nlohmann::json{{"status", "success"},
                          {"item", item},
                          {"price", paid},
                          {"gold", owner->gold},
                          {"shards", Stat(*owner, "shards")}};
  };
  routes["upgradeHero"] = [this, account](const nlohmann::json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    WebApiAccount* owner = account(request);
    if (!owner) return nlohmann::json{{"status", "invalidSession"}};
    const std::string hero = request.value("item", "");
    const int64_t price = request.value("expectedPrice", int64_t{-1});
    if (hero.empty()) return nlohmann::json{{"status", "invalidItem"}};
    if (price < 0 || price > owner->gold) return nlohmann::json{{"status", "invalidPrice"}};
    owner->gold -= price;
    // The level lives in the account's statistics, where the client reads it.
    const std::string key = hero + "_level";
    const int64_t level = std::max<int64_t>(Stat(*owner, key), 1) + 1;
    owner->stats[key] = level;
    return nlohmann::json{{"status", "success"},
                          {"item", hero + ":" + std::to_string(level)},
                          {"price", price},
                          {"gold", owner->gold}};
  };
  routes["updateHeroConfigs"] = [this, account](const nlohmann::json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    WebApiAccount* owner = account(request);
    if (!owner) return nlohmann::json{{"status", "invalidSession"}};
    if (!request.contains("heroConfigs") || !request["heroConfigs"].is_object()) {
      return nlohmann::json{{"status", "invalidData"}};
    }
    // Kept with the account and handed back in its player data.
    owner->extraPlayerData["heroConfigs"] = request["heroConfigs"];
    return nlohmann::json{{"status", "success"}};
  };
}

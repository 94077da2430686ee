// The inventory's methods: salvaging an owned item for shards, raising a
// hero's level for gold, and the upload of the hero loadouts. The peer keeps
// no price list: it pays or charges the price the client expects, and
// answers "invalidPrice" for a negative one; a session it does not know is
// "invalidSession".
#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "tools/local_server/web_api_peer_impl.h"

namespace {

struct InventoryState {
  std::map<std::string, int64_t> shards;                     // session -> shards
  std::map<std::string, std::map<std::string, int>> levels;  // session -> hero -> level
};

}  // namespace

void WebApiPeer::Impl::InstallInventoryRoutes() {
  auto state = std::make_shared<InventoryState>();
  auto account = [this](const nlohmann::json& request) -> WebApiAccount* {
    const std::string session = request.value("session", "");
    for (WebApiAccount& candidate : accounts) {
      if (!session.empty() && candidate.session == session) return &candidate;
    }
    return nullptr;
  };
  routes["sellItem"] = [this, state, account](const nlohmann::json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    WebApiAccount* owner = account(request);
    if (!owner) return nlohmann::json{{"status", "invalidSession"}};
    const std::string item = request.value("item", "");
    const int64_t price = request.value("expectedPrice", int64_t{-1});
    auto owned = std::find(owner->inventory.begin(), owner->inventory.end(), item);
    if (owned == owner->inventory.end()) return nlohmann::json{{"status", "invalidItem"}};
    if (price < 0) return nlohmann::json{{"status", "invalidPrice"}};
    owner->inventory.erase(owned);
    int64_t& shards = state->shards[owner->session];
    shards += price;
    return nlohmann::json{{"status", "success"},
                          {"item", item},
                          {"price", price},
                          {"gold", owner->gold},
                          {"shards", shards}};
  };
  routes["upgradeHero"] = [this, state, account](const nlohmann::json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    WebApiAccount* owner = account(request);
    if (!owner) return nlohmann::json{{"status", "invalidSession"}};
    const std::string hero = request.value("item", "");
    const int64_t price = request.value("expectedPrice", int64_t{-1});
    if (hero.empty()) return nlohmann::json{{"status", "invalidItem"}};
    if (price < 0 || price > owner->gold) return nlohmann::json{{"status", "invalidPrice"}};
    owner->gold -= price;
    int& level = state->levels[owner->session][hero];
    level = (level < 1 ? 1 : level) + 1;
    return nlohmann::json{{"status", "success"},
                          {"item", hero + ":" + std::to_string(level)},
                          {"price", price},
                          {"gold", owner->gold}};
  };
  routes["updateHeroConfigs"] = [this, account](const nlohmann::json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!account(request)) return nlohmann::json{{"status", "invalidSession"}};
    if (!request.contains("heroConfigs") || !request["heroConfigs"].is_object()) {
      return nlohmann::json{{"status", "invalidData"}};
    }
    return nlohmann::json{{"status", "success"}};
  };
}

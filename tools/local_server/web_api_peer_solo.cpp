// Solo missions: "requestSoloMission" issues who moves first and the duel's
// seeds for a signed-in account's next practice stage.
#include <cstdio>
#include <memory>

#include "tools/local_server/web_api_peer_impl.h"

void WebApiPeer::Impl::InstallSoloRoutes() {
  // Missions issued so far, under the peer's lock.
  auto issued = std::make_shared<uint64_t>(0);
  routes["requestSoloMission"] = [this, issued](const nlohmann::json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    const std::string session = request.value("session", "");
    bool known = false;
    for (const WebApiAccount& account : accounts)
      known |= !session.empty() && account.session == session;
    if (!known) return nlohmann::json{{"status", "invalidSession"}};
    const nlohmann::json mission = request.value("mission", nlohmann::json());
    const nlohmann::json stage = request.value("stage", nlohmann::json());
    if (!mission.is_number_integer() || !stage.is_number_integer() ||
        !request.value("playerHero", nlohmann::json()).is_string()) {
      return nlohmann::json{{"status", "invalidParameters"}};
    }
    // Two 64-bit seeds as 32 hexadecimal digits: the second seed first.
    const uint64_t counter = ++*issued;
    char seed[33];
    snprintf(seed, sizeof(seed), "%016llx%016llx",
             static_cast<unsigned long long>(counter * 0x9E3779B97F4A7C15ull),
             static_cast<unsigned long long>(counter + (mission.get<int64_t>() << 8) +
                                             stage.get<int64_t>()));
    return nlohmann::json{
        {"status", "success"}, {"playerGoesFirst", counter % 2 == 1}, {"seed", seed}};
  };
}

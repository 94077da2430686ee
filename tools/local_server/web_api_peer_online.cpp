// The web API peer's online methods: the private lobby list, the arena
// ticket offers, buying and cancelling a ticket (not while it is in a running
// duel), and the record of a started network game.
//
// The peer lists no lobbies of its own (the matchmaker holds them); a test
// that wants some installs its own "getLobbyList". Five arena offers: four
// for gold (100 to 400) and one sold only for real money. A ticket bought is
// the account's own (WebApiAccount::arenaTicket).
#include "tools/local_server/web_api_peer_impl.h"

namespace {

nlohmann::json Offers() {
  nlohmann::json offers = nlohmann::json::array();
  for (const WebApiArenaOffer& offer : WebApiPeer::ArenaOffers()) {
    offers.push_back({{"goldPrice", offer.goldPrice},
                      {"goldWinReward", offer.goldWinReward},
                      {"goldLoseReward", offer.goldLoseReward},
                      {"cashWinReward", offer.cashWinReward},
                      {"cashLoseReward", offer.cashLoseReward},
                      {"storeItemID", offer.storeItemID}});
  }
  return offers;
}

}  // namespace

const std::vector<WebApiArenaOffer>& WebApiPeer::ArenaOffers() {
  static const std::vector<WebApiArenaOffer> kOffers = [] {
    std::vector<WebApiArenaOffer> offers;
    for (int64_t i = 1; i <= 4; ++i) offers.push_back({100 * i, 180 * i, 20 * i, 0, 0, ""});
    offers.push_back({0, 0, 0, 900, 100, "arena_ticket_premium"});
    return offers;
  }();
  return kOffers;
}

void WebApiPeer::Impl::InstallOnlineRoutes() {
  using json = nlohmann::json;
  auto status = [](const char* text) { return json{{"status", text}}; };
  // The account of the request's session, under the lock; null when none.
  auto account = [this](const json& request, size_t* index) -> WebApiAccount* {
    const std::string session = request.value("session", "");
    for (size_t i = 0; i < accounts.size(); ++i) {
      if (!session.empty() && accounts[i].session == session) {
        *index = i;
        return &accounts[i];
      }
    }
    return nullptr;
  };

  routes["getLobbyList"] = [this, status, account](const json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    size_t index = 0;
    if (!account(request, &index)) return status("invalidSession");
    return json{{"status", "success"}, {"lobbyList", json::array()}};
  };
  routes["getArenaTickets"] = [this, status, account](const json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    size_t index = 0;
    if (!account(request, &index)) return status("invalidSession");
    return json{{"status", "success"}, {"arenaTickets", Offers()}};
  };
  routes["buyArenaTicket"] = [this, status, account](const json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    size_t index = 0;
    WebApiAccount* buyer = account(request, &index);
    if (!buyer) return status("invalidSession");
    const json offers = Offers();
    const int64_t id = request.value("ticketID", int64_t{0});
    if (id < 1 || id > static_cast<int64_t>(offers.size())) return status("invalidTicket");
    const json& offer = offers[static_cast<size_t>(id - 1)];
    const int64_t price = offer["goldPrice"].get<int64_t>();
    if (!offer["storeItemID"].get<std::string>().empty()) return status("invalidTicket");
    if (request.value("expectedPrice", int64_t{-1}) != price) {
      return json{{"status", "invalidPrice"}, {"goldAfter", buyer->gold}};
    }
    if (buyer->arenaTicket != 0) return status("alreadyOwned");
    if (buyer->gold < price) return status("notEnoughGold");
    buyer->gold -= price;
    buyer->arenaTicket = id;
    buyer->arenaTicketPrice = price;
    return json{{"status", "success"},
                {"ticketID", id},
                {"goldPrice", price},
                {"winReward", offer["goldWinReward"]},
                {"loseReward", offer["goldLoseReward"]},
                {"goldAfter", buyer->gold}};
  };
  routes["cancelArenaTicket"] = [this, status, account](const json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    size_t index = 0;
    WebApiAccount* holder = account(request, &index);
    if (!holder) return status("invalidSession");
    if (holder->arenaTicket == 0 || holder->arenaTicketPrice < 0) return status("noTicket");
    // A ticket in a running duel is spent or kept by its result, not refunded.
    if (holder->extraPlayerData.contains("currentSession")) return status("ticketInUse");
    holder->gold += holder->arenaTicketPrice;
    holder->arenaTicket = 0;
    holder->arenaTicketPrice = 0;
    return json{{"status", "success"}, {"goldAfter", holder->gold}};
  };
  // No sponsored videos play here, so none was watched to its end.
  routes["claimAdReward"] = [this, status, account](const json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    size_t index = 0;
    if (!account(request, &index)) return status("invalidSession");
    return status("noAdWatched");
  };
  routes["startGameSession"] = [this, status, account](const json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    size_t index = 0;
    if (!account(request, &index)) return status("invalidSession");
    if (!request.contains("gameID") || !request["matchKey"].is_array()) {
      return status("invalidRequest");
    }
    return status("success");
  };
}

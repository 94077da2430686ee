// The store's methods: the catalogue, the Steam transaction pair, the check
// of a browser purchase, and the purchase page that
// a browser opens (GET /purchase), which marks its cookie paid.
#include <memory>
#include <set>
#include <string>

#include "tools/local_server/web_api_peer_impl.h"

namespace {

// Serves a fixed catalogue and carries purchases from their start to the account's coffers.
// Product and Catalogue build the item list anew on each call. A purchase takes one of two paths:
// startTransaction then finalizeTransaction, or the /purchase page then verifyPurchase. The first
// step of each records the item in a shared StoreState, and the second removes the record that
// allowed it and calls purchased, which adds the coffers and returns the player data. Each handler
// holds the peer's mutex, which also guards that state.
nlohmann::json Product(const std::string& id, const std::string& category, int sortKey, int price,
                       const std::string& title) {
  return {{"itemID", id},       {"platformID", "pf_" + id}, {"category", category},
          {"sortKey", sortKey}, {"enabled", true},          {"price", price},
          {"title", title},     {"description", title},     {"dataVersion", 1}};
}

// The catalogue a fresh account sees: five box packs and their first-purchase
// offers, two skins, a portrait and the premium status.
nlohmann::json Catalogue() {
  nlohmann::json items = nlohmann::json::array();
  const struct {
    const char* id;
    const char* title;
    int price;
    int boxes;
  } boxes[] = {{"store_box_plain", "Plain Box", 0, 1},
               {"store_box_sturdy", "Sturdy Box", 499, 3},
               {"store_box_gilded", "Gilded Box", 999, 7},
               {"store_box_hoard", "Hoard of Boxes", 1999, 16},
               {"store_box_treasury", "Treasury", 4999, 45}};
  // Each box takes two sort keys, itself and then its offer, so the five boxes use 0 to 9 and stay
  // ahead of the items from 20 on.
  int key = 0;
  for (const auto& box : boxes) {
    nlohmann::json item = Product(box.id, "box", key++, box.price, box.title);
    item["boxCount"] = box.boxes;
    items.push_back(item);
    // The offer costs half, rounded down, for the same number of boxes: 499 becomes 249, and the
    // free box stays at 0.
    nlohmann::json offer = Product(std::string("offer_") + box.id, "box", key++, box.price / 2,
                                   std::string(box.title) + " (first purchase)");
    offer["boxCount"] = box.boxes;
    items.push_back(offer);
  }
  nlohmann::json frost = Product("skin_crusader_frost", "skin", 20, 299, "Frostguard");
  frost["cosmeticData"] = "crusader_frost";
  items.push_back(frost);
  nlohmann::json dusk = Product("skin_assassin_dusk", "skin", 21, 299, "Duskrunner");
  dusk["cosmeticData"] = "assassin_dusk";
  items.push_back(dusk);
  nlohmann::json portrait = Product("portrait_crusader_1", "portrait", 22, 199, "Veteran");
  portrait["cosmeticData"] = "portrait_crusader_1";
  portrait["portraitIndex"] = 1;
  items.push_back(portrait);
  nlohmann::json relic = Product("booster_relic", "premium", 30, 999, "Premium account");
  // The braces make a one-element array, not a bare string.
  relic["gameItems"] = {"relic_of_fortune"};
  items.push_back(relic);
  return items;
}

// startedItems holds two kinds of key: the bare session for a Steam transaction, and
// "session/cookie" for a browser purchase. paidCookies uses the second form as well.
struct StoreState {
  std::set<std::string> paidCookies;
  std::map<std::string, std::string> startedItems;  // session -> itemID
};

}  // namespace

void WebApiPeer::Impl::InstallStoreRoutes() {
  // The handlers share this state by capturing the pointer, so it lives as long as they do.
  auto state = std::make_shared<StoreState>();
  // A purchase that went through: the coffers bought are common ones ("Rare
  // Coffer"), added to the account's own, so that they open and last with
  // it; the reply is its player data.
  auto purchased = [](WebApiAccount& account, const std::string& itemID) {
    for (const nlohmann::json& item : Catalogue()) {
      if (item["itemID"] != itemID) continue;
      // A missing or non-integer count is taken as 0. Holding 2 and buying the pack of 3 gives 5;
      // an item without "boxCount" adds 0, and an unknown ID matches nothing.
      const nlohmann::json held = account.stats.value("common_box", nlohmann::json(0));
      account.stats["common_box"] =
          (held.is_number_integer() ? held.get<int64_t>() : 0) + item.value("boxCount", 0);
    }
    // Built after the coffers are added, so the reply already shows the new count.
    nlohmann::json reply = PlayerData(account);
    reply["hasPurchases"] = true;
    return reply;
  };
  routes["getStoreItems"] = [this](const nlohmann::json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    WebApiAccount* account = nullptr;
    for (WebApiAccount& known : accounts) {
      if (!known.session.empty() && known.session == request.value("session", "")) account = &known;
    }
    if (!account) return nlohmann::json{{"status", "invalidSession"}};
    return nlohmann::json{{"status", "success"}, {"items", Catalogue()}};
  };
  routes["steam/startTransaction"] = [this, state](const nlohmann::json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    const std::string session = request.value("session", "");
    for (const WebApiAccount& account : accounts) {
      if (session.empty() || account.session != session) continue;
      // Leaving the loop here means a missing or non-string steamID is answered with
      // "invalidSession" too.
      if (!request.contains("steamID") || !request["steamID"].is_string()) break;
      // One pending item per session: starting again replaces the earlier one.
      state->startedItems[session] = request.value("itemID", "");
      return nlohmann::json{{"status", "success"}};
    }
    return nlohmann::json{{"status", "invalidSession"}};
  };
  routes["steam/finalizeTransaction"] = [this, state, purchased](const nlohmann::json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    const std::string session = request.value("session", "");
    // An empty session finds nothing, because no key is ever stored for one.
    auto started = state->startedItems.find(session);
    if (started == state->startedItems.end() || !request.contains("orderID") ||
        !request["orderID"].is_number_integer() || request.value("purchaseCookie", "").empty()) {
      return nlohmann::json{{"status", "notFound"}};
    }
    for (WebApiAccount& account : accounts) {
      if (account.session == session) {
        // Copied first, since erasing the entry invalidates started. With the entry gone, a
        // repeated finalize gets "notFound" until a new start.
        const std::string itemID = started->second;
        state->startedItems.erase(started);
        return purchased(account, itemID);
      }
    }
    return nlohmann::json{{"status", "invalidSession"}};
  };
  routes["verifyPurchase"] = [this, state, purchased](const nlohmann::json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    const std::string session = request.value("session", "");
    const std::string cookie = request.value("purchaseCookie", "");
    for (WebApiAccount& account : accounts) {
      if (session.empty() || account.session != session) continue;
      // The session is part of the key, so a cookie paid under one session does not count for
      // another.
      if (state->paidCookies.count(session + "/" + cookie) == 0) {
        return nlohmann::json{{"status", "notFound"}};
      }
      // Removed before the coffers are granted, so one payment is credited once; asking again
      // gives "notFound" unless the page is opened anew.
      state->paidCookies.erase(session + "/" + cookie);
      return purchased(account, state->startedItems[session + "/" + cookie]);
    }
    return nlohmann::json{{"status", "invalidSession"}};
  };
  // The payment page: paying is opening it with a valid session and cookie.
  pages["/purchase"] = [this, state](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard<std::mutex> lock(mutex);
    const std::string token = request.get_param_value("token");
    const std::string cookie = request.get_param_value("purchaseCookie");
    for (const WebApiAccount& account : accounts) {
      if (token.empty() || account.session != token || cookie.empty()) continue;
      // Both entries must use the very key verifyPurchase builds: session "s1" with cookie "c9"
      // gives "s1/c9". The product is stored along with the payment, so a paid cookie has its item
      // recorded.
      state->paidCookies.insert(token + "/" + cookie);
      state->startedItems[token + "/" + cookie] = request.get_param_value("productId");
      response.set_content("<html><body>Thank you for your purchase.</body></html>", "text/html");
      return;
    }
    // Reached when no account matched or the cookie was empty; nothing has been recorded then.
    response.status = 403;
  };
}

// The two purchase flows of the store. Steam: "steam/startTransaction", the
// overlay's answer in MicroTxnAuthorizationResponse_t, then
// "steam/finalizeTransaction". Browser: the purchase page opens with the
// product's data and a random cookie, and "verifyPurchase" later asks how it
// went. Both end in VerifyPurchaseReqFinished; the server has changed the
// account, and the owner applies the player data of the reply.
#include <cctype>
#include <cinttypes>
#include <cstring>
#include <limits>

#include "client/app/corveline_app.h"
#include "client/app/popup.h"
#include "client/app/store.h"
#include "engine/entity/entity.h"
#include "engine/platform/clock.h"
#include "engine/platform/log.h"
#include "engine/platform/window.h"
#include "engine/support/http_request.h"
#include "engine/support/json.h"
#include "pellux_config.h"

// Carries a purchase from the chosen product to the refreshed shop window. PurchaseStoreItem keeps
// a copy of the product and a cookie, then IsSteamEnabled decides which flow starts. Both members
// outlive a failed or unfinished attempt, so a retry continues with the same product and cookie,
// and the product is dropped once a reply reports success. m_requestInFlight keeps a new purchase
// or a check from starting while a reply is due, and each reply handler here clears it before
// anything else. The browser flow also relies on m_browserPurchasePending, which lets a returning
// window ask for the result.
std::function<void(const char* url)> Store::s_openURL = [](const char* url) { POpenURL(url); };

namespace {

// Only `text` is lowered, so `prefix` has to be given in lower case. A text shorter than the
// prefix never matches.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
  const size_t length = strlen(prefix);
  if (text.size() < length) return false;
  for (size_t i = 0; i < length; ++i) {
    // The cast matters because tolower is undefined for negative values, which a plain char can
    // hold for bytes above 0x7f.
    if (tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

// ---- Purchase page -------------------------------------------------------------

std::string Store::BuildPurchaseURL(const std::string& pageURL, const std::string& lobbyURL,
                                    const std::string& token, const StoreItem& item,
                                    const std::string& cookie) {
  // Every value goes through this, so an "&" or "=" inside a title or token cannot split the
  // query. The page address itself is used as it stands.
  auto escape = [](const std::string& text) {
    return HTTPRequest::Escape(text.c_str(), static_cast<int>(text.size()));
  };
  std::string url = pageURL;
  // Three cases: "pay" continues as "pay?lobbyURL=", "pay?" as "pay?lobbyURL=", and "pay?a=1" as
  // "pay?a=1&lobbyURL=".
  const size_t question = url.find('?');
  // An address ending in "?" already opens its query.
  if (question == std::string::npos) {
    url += "?";
  } else if (question + 1 < url.size()) {
    url += "&";
  }
  url += "lobbyURL=" + escape(lobbyURL);
  url += "&token=" + escape(token);
  url += "&productId=" + escape(item.itemID);
  url += "&packageTitle=" + escape(item.title);
  url += "&price=" + escape(item.priceText);
  url += "&purchaseCookie=" + escape(cookie);
  return url;
}

std::string Store::MaskTokenInURL(const std::string& url) {
  std::string masked = url;
  // The leading "?" or "&" is part of the key, so a parameter whose name merely ends in "token"
  // keeps its value. The match is case-sensitive.
  for (const char* key : {"?token=", "&token="}) {
    size_t at = masked.find(key);
    while (at != std::string::npos) {
      const size_t start = at + strlen(key);
      // The value runs to the next "&" or to the end: "pay?token=abc&price=5" becomes
      // "pay?token=***&price=5".
      size_t end = masked.find('&', start);
      if (end == std::string::npos) end = masked.size();
      masked.replace(start, end - start, "***");
      // The search resumes at the inserted asterisks, past the key just handled, so the loop moves
      // forward and also masks repeated tokens.
      at = masked.find(key, start);
    }
  }
  return masked;
}

bool Store::IsSafePurchaseURL(const std::string& url) {
  for (char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    // Compared as unsigned, so bytes from 0x80 up pass here instead of counting as negative and
    // thus below the blank.
    if (byte <= ' ' || byte == 0x7f) return false;
  }
  // A leading "-" could be taken for an option by the program that receives the address.
  if (url.empty() || url[0] == '-') return false;
  // The web API's own rule: https, or http to this machine (where tests
  // serve the page).
  if (StartsWithNoCase(url, "https://")) return url.size() > 8 && url[8] != '/';
  return StartsWithNoCase(url, "http://") && WebApi::IsSafeURL(url);
}

// ---- Starting ----------------------------------------------------------------------

bool Store::PurchaseStoreItem(const std::string& itemID) {
  // A second purchase during a request would replace the product and cookie that the awaited reply
  // belongs to.
  if (m_requestInFlight) return false;
  // An id starts a new purchase with a fresh cookie. An empty id is a retry: it keeps the stored
  // product and cookie, and fails if there is no product.
  if (!itemID.empty()) {
    StoreItem* item = FindStoreItem(itemID);
    if (!item) {
      PLOG_ERROR("Store item '%s' not found.", itemID.c_str());
      return false;
    }
    m_purchaseItem = std::make_unique<StoreItem>(*item);
    uint8_t bytes[16];
    for (int i = 0; i < 4; ++i) {
      const uint32_t value = m_cookieRandom.Next();
      // Four 32-bit draws fill the 16 bytes, low byte first: 0x11223344 is stored as 44 33 22 11.
      // The cookie is therefore always 32 hex digits.
      for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<uint8_t>(value >> (8 * b));
    }
    m_purchaseCookie = HexEncodeUpper(bytes, sizeof bytes);
  } else if (!m_purchaseItem) {
    PLOG_ERROR("Store purchased item is null");
    return false;
  }
  if (g_clientApp->IsSteamEnabled()) {
    StartSteamTransaction();
  } else {
    StartBrowserPurchase();
  }
  // Zeroing the time marks the catalogue as stale, whether or not the purchase completes. The
  // entries stay in the list.
  s_storeItemsTime = 0;
  return true;
}

// Needs m_purchaseItem to be set. The order id is cleared because the new one arrives only with
// Steam's authorization answer, and one from an earlier attempt must not linger.
void Store::StartSteamTransaction() {
  m_steamOrderID = 0;
  const std::string steamID = std::to_string(g_clientApp->GetSteamID());
  PLog("[STEAMBUY] Starting transaction for user %s.", steamID.c_str());
  JsonValue body(JsonValue::Type_Object);
  body.member("session").setString(g_clientApp->GetSessionToken());
  body.member("steamID").setString(steamID);
  body.member("itemID").setString(m_purchaseItem->itemID);
  Send("steam/startTransaction", body, &Store::StartTransactionReqFinished);
}

void Store::StartTransactionReqFinished(JsonValue& reply) {
  // Cleared before the status is looked at, because a retry from the error popup would otherwise
  // be refused by PurchaseStoreItem.
  m_requestInFlight = false;
  const std::string status = reply.get("status").stringValue();
  PLog("[STEAMBUY] Start transaction request finished, status '%s'.", status.c_str());
  if (status == "serverError") {
    ShowTransactionError(
        "There was an error communicating with the Steam service. Please wait a short while and "
        "hit the Retry button.",
        true);
  } else if (status == "serverMaintenance") {
    ShowTransactionError("The server is undergoing maintenance. Please try again in a few moments.",
                         true);
  } else if (status != "success") {
    ShowTransactionError(
        "There was an error initiating the purchase. Please check your Internet connection and "
        "hit the Retry button.",
        true);
  } else {
    // Success only means that the transaction was started. The flow rests here until
    // SteamTransactionAuthResponse runs.
    ShowSteamWait();
  }
}

// The waiting popup goes away for either answer. A refusal sends nothing and leaves the product
// and cookie in place; an approval stores the order id first, since FinalizeSteamTransaction reads
// it from the member.
void Store::SteamTransactionAuthResponse(const MicroTxnAuthorizationResponse_t& response) {
  HidePopup();
  if (response.m_bAuthorized == 0) {
    PLog("[STEAMBUY] Not authorized.");
    return;
  }
  PLog("[STEAMBUY] Authorized, finalizing.");
  m_steamOrderID = response.m_ulOrderID;
  FinalizeSteamTransaction();
}

void Store::FinalizeSteamTransaction() {
  // The order id goes out as a JSON integer, which holds signed 64-bit
  // values only: a larger id would reach the server with another sign.
  if (m_steamOrderID > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    PLOG_ERROR("[STEAMBUY] Order id %" PRIu64 " does not fit a JSON integer; not finalizing.",
               m_steamOrderID);
    m_steamOrderID = 0;
    const std::string message =
        std::string(
            "Steam reported an order this client cannot confirm. Please contact support "
            "at ") +
        kCorvelineSupportAddress + '.';
    ShowTransactionError(message.c_str(), false);
    return;
  }
  ShowProgress("Finalizing purchase...");
  JsonValue body(JsonValue::Type_Object);
  body.member("session").setString(g_clientApp->GetSessionToken());
  body.member("steamID").setString(std::to_string(g_clientApp->GetSteamID()));
  body.member("orderID").setInt64(static_cast<int64_t>(m_steamOrderID));
  body.member("purchaseCookie").setString(m_purchaseCookie);
  // The reply goes to the same handler as a browser check, so both flows share their error
  // messages and completion steps.
  Send("steam/finalizeTransaction", body, &Store::VerifyPurchaseReqFinished);
}

void Store::StartBrowserPurchase() {
  if (!m_purchaseItem) PFailedCheck("m_purchaseItem", __FILE__, __LINE__);
  const std::string& page = g_clientApp->GetBraintreePurchaseURL();
  // The address comes from the server and goes to the shell; the session
  // token rides along in it.
  if (page.empty() || !IsSafePurchaseURL(page)) {
    if (!page.empty()) PLOG_ERROR("[PURCHASE] Refusing purchase page address: not an https URL.");
    PMessageBox("Error", "Cannot obtain payment URL. Please try restarting the game.");
    return;
  }
  const std::string url =
      BuildPurchaseURL(page, g_clientApp->GetLobbyURL(), g_clientApp->GetSessionToken(),
                       *m_purchaseItem, m_purchaseCookie);
  ShowBrowserPurchase();
  // The flag and the time are set before the page opens, so they are in place when the player
  // comes back and OnAppActivated reads them.
  m_browserPurchasePending = true;
  m_browserPurchaseTime = PGetTimeNs();
  SetStoreLayerEnabled(true);
  PLog("[PURCHASE] Opening purchase page '%s'.", MaskTokenInURL(url).c_str());
  s_openURL(url.c_str());
}

// ---- Checking ------------------------------------------------------------------------

void Store::OnAppActivated() {
  // Nanoseconds become seconds here: 6000000000 gives 6.0 and passes, while exactly 5.0 does not.
  // The start time is not moved by a check, so once the delay is over each further activation may
  // check again.
  if (m_browserPurchasePending &&
      static_cast<double>(PGetTimeNs() - m_browserPurchaseTime) / 1e9 > kBrowserCheckDelay) {
    CheckPendingPurchase();
  }
}

// Does nothing while a request runs, without a pending browser purchase, or under Steam. The
// pending flag is left set, so an inconclusive reply can be followed by another check.
void Store::CheckPendingPurchase() {
  if (m_requestInFlight || !m_browserPurchasePending || g_clientApp->IsSteamEnabled()) return;
  JsonValue body(JsonValue::Type_Object);
  body.member("session").setString(g_clientApp->GetSessionToken());
  body.member("purchaseCookie").setString(m_purchaseCookie);
  Send("verifyPurchase", body, &Store::VerifyPurchaseReqFinished);
  ShowProgress("Checking purchase...");
}

void Store::VerifyPurchaseReqFinished(JsonValue& reply) {
  m_requestInFlight = false;
  // A reply with no purchase left to check (a Steam order we did not start,
  // or one already done) changes nothing.
  if (!m_purchaseItem) {
    PLOG_ERROR("[PURCHASE] Verify reply without a purchase in progress; ignored.");
    return;
  }
  const std::string status = reply.get("status").stringValue();
  PLog("[PURCHASE] Verify purchase request finished, item ID '%s', status: '%s'.",
       m_purchaseItem->itemID.c_str(), status.c_str());
  if (status == "serverError") {
    const std::string message =
        std::string("The server has encountered an error. Please contact support at ") +
        kCorvelineSupportAddress + '.';
    ShowTransactionError(message.c_str(), true);
    return;
  }
  // The product, the cookie and the pending flag all stay, so the same purchase can be asked about
  // again later.
  if (status == "notFound") {
    PLOG_ERROR("[PURCHASE] Transaction not validated (yet).");
    ShowTransactionError(
        "The transaction was canceled or the user data is still being processed. If you "
        "completed the purchase, please wait a short while and hit the Retry button.",
        true);
    return;
  }
  if (status != "success") {
    PLOG_ERROR("[PURCHASE] Verify request failed.");
    ShowTransactionError(
        "There was an error retrieving the transaction result. Please check your Internet "
        "connection and hit the Retry button.",
        true);
    return;
  }
  PLog("[PURCHASE] Verify request succeeded.");
  TrackPurchase(*m_purchaseItem);
  // Read now because the product is released two lines below, while the continuation still needs
  // the count. TrackPurchase and PurchaseSucceeded both use the product, so the reset has to
  // follow them.
  const int32_t boxes = m_purchaseItem->boxCount;
  PurchaseSucceeded(reply);
  m_purchaseItem.reset();
  // The catalogue is fetched again (its wait message takes the popup), then
  // the store shows the current tab as the last open did. Showing the window
  // idles the gained boxes and hides the popup, so the thank-you and the
  // boxes come once the window is back.
  HeroConfigs* heroes = m_heroConfigs;
  // The view is copied into locals and captured by value, so the window returns as it was at this
  // moment even if the members change before the continuation runs.
  const int32_t tab = m_currentTab;
  const bool currencies = m_showCurrencies;
  const StoreFilter filter = m_filter;
  RequestStoreItems("Loading Store...", [this, tab, currencies, filter, heroes, boxes] {
    m_heroConfigs = heroes;
    ShowStore(tab, currencies, filter);
    ShowPurchaseDone();
    if (boxes > 0) ShowGainedBoxes(boxes);
  });
}

// Requires m_purchaseItem: the callback receives a reference to its id, so the product must
// outlive that call. The callback comes before SelectTab, which gives the owner the reply before
// the tab is selected again.
void Store::PurchaseSucceeded(JsonValue& reply) {
  if (m_purchaseCallback) m_purchaseCallback(reply, m_purchaseItem->itemID);
  m_browserPurchasePending = false;
  m_steamOrderID = 0;
  m_sound->EnterState("transaction_completed", true);
  SelectTab(m_currentTab);
  // Marked stale a second time because a catalogue fetched while the purchase was under way may
  // predate its result.
  s_storeItemsTime = 0;
}

// The table holds the number of decimal digits, and cents correspond to 2. So 499 stays 499 with 2
// digits, becomes 4990 with 3, and with 0 goes through 49 to 4, the remainder being cut off. At
// most one of the loops runs, and a currency not in the table keeps its cents.
int64_t Store::MinorUnitAmount(int64_t cents, const std::string& currency) const {
  auto found = m_currencyMinorUnits.find(currency);
  if (found == m_currencyMinorUnits.end()) return cents;
  int64_t amount = cents;
  for (int i = found->second; i > 2; --i) amount *= 10;
  for (int i = found->second; i < 2; ++i) amount /= 10;
  return amount;
}

// Reports one purchase twice: as a "transaction" event with products spent and received, and as a
// smaller attribution object. It takes the amount in minor units from MinorUnitAmount, so the
// currency table affects both.
void Store::TrackPurchase(const StoreItem& item) {
  const int64_t amount = MinorUnitAmount(item.price, item.currency);
  JsonValue parameters(JsonValue::Type_Object);
  JsonValue& real = parameters.member("productsSpent").member("realCurrency");
  real.member("realCurrencyType").setString(item.currency);
  real.member("realCurrencyAmount").setInt64(amount);
  parameters.member("buySource").setString(m_contextName);
  parameters.member("transactionName").setString(item.title);
  parameters.member("transactionType").setString("PURCHASE");
  parameters.member("testTransaction").setBool(g_clientApp->IsDevMode());
  JsonValue& entry =
      parameters.member("productsReceived").member("items").append(JsonValue::Type_Object);
  JsonValue& received = entry.member("item");
  received.member("itemType").setString(item.category);
  received.member("itemName").setString(item.itemID);
  received.member("itemAmount").setInt64(1);
  g_clientApp->TrackingRecordEvent("transaction", parameters);

  const double revenue = static_cast<double>(amount) / 100.0;
  JsonValue attribution(JsonValue::Type_Object);
  attribution.member("revenue").setFloat(static_cast<float>(revenue));
  attribution.member("contentType").setString(item.category);
  attribution.member("contentId").setString(item.itemID);
  attribution.member("contentCurrency").setString(item.currency);
  // Stored before the analytics test, so LastAttribution is filled even when GetAnalytics returns
  // null.
  m_lastAttribution = attribution.toString();
  if (Analytics* analytics = g_clientApp->GetAnalytics()) {
    analytics->RecordPurchase(revenue, item.category.c_str(), item.itemID.c_str(),
                              item.currency.c_str());
  }
}

// The options dialog's account changes: "changePassword", "changeUserName",
// "rateUs",
// "resetEmailAccountProgress" and "resetAnonymousAccountProgress".
#include <ctime>

#include "tools/local_server/web_api_peer_impl.h"

namespace {

using json = nlohmann::json;

// Changes or clears account data on request, with the mutex held through each handler. Rating
// answers, renaming and the anonymous reset find their account by session through BySession; the
// password change and the e-mail reset need the e-mail and the matching password instead.
// BySession hands out a pointer into accounts, good while the lock is held and the vector does not
// grow, and null for an empty or unknown session.
WebApiAccount* BySession(std::vector<WebApiAccount>& accounts, const std::string& session) {
  for (WebApiAccount& account : accounts) {
    if (!session.empty() && account.session == session) return &account;
  }
  return nullptr;
}

// What a reset leaves of an account.
void Reset(WebApiAccount& account) {
  account.gold = 0;
  account.inventory.clear();
  // An empty object rather than null, since value() on a null json throws. Everything kept in the
  // statistics goes with it, such as shards and quest slots, while the name, session and
  // extraPlayerData stay.
  account.stats = json::object();
  account.coffers.clear();
}

}  // namespace

void WebApiPeer::Impl::InstallOptionsRoutes() {
  // A "no" asks again in 30 days; a "yes" never again.
  routes["rateUs"] = [this](const json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    WebApiAccount* account = BySession(accounts, request.value("session", ""));
    if (!account) return json{{"status", "invalidSession"}};
    const bool yes = request.value("rateUsAnswer", false);
    // A missing answer counts as "no". The wait is 30 * 86400 = 2592000 seconds from now, and 0
    // stands for no further date.
    const int64_t next = yes ? 0 : static_cast<int64_t>(std::time(nullptr)) + 30 * 86400;
    account->stats["rate_us_available"] = !yes;
    account->stats["rate_us_ts"] = next;
    return json{{"status", "success"}, {"rateUsTS", next}};
  };
  routes["changePassword"] = [this](const json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    WebApiAccount* account = FindEmail(request.value("email", ""));
    if (!account || !PasswordMatches(*account, request.value("currentPassword", ""))) {
      return json{{"status", "loginFailed"}};
    }
    const std::string password = request.value("newPassword", "");
    // Checked after the login, so a wrong current password is reported first. The length is in
    // bytes: five are refused, six accepted.
    if (password.size() < 6) return json{{"status", "invalidPassword"}};
    SetPassword(*account, password);
    return json{{"status", "success"}};
  };
  routes["changeUserName"] = [this](const json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    WebApiAccount* account = BySession(accounts, request.value("session", ""));
    if (!account) return json{{"status", "invalidSession"}};
    const std::string name = request.value("newUserName", "");
    if (name.empty()) return json{{"status", "invalidUserName"}};
    account->displayName = name;
    return json{{"status", "success"}};
  };
  routes["resetEmailAccountProgress"] = [this](const json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    WebApiAccount* account = FindEmail(request.value("email", ""));
    // An unknown e-mail and a wrong password give the same status, and nothing is cleared in
    // either case.
    if (!account || !PasswordMatches(*account, request.value("password", ""))) {
      return json{{"status", "invalidPassword"}};
    }
    Reset(*account);
    return json{{"status", "success"}};
  };
  routes["resetAnonymousAccountProgress"] = [this](const json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    WebApiAccount* account = BySession(accounts, request.value("session", ""));
    if (!account) return json{{"status", "invalidSession"}};
    Reset(*account);
    return json{{"status", "success"}};
  };
}

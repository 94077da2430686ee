// The inbox: "setLastReadMessage" remembers the last message the player read.
#include "tools/local_server/web_api_peer_impl.h"

// Registers a handler that looks up the account by its non-empty session under the peer's mutex
// and overwrites its stored "lastReadMessageID" with the integer sent.
void WebApiPeer::Impl::InstallInboxRoutes() {
  routes["setLastReadMessage"] = [this](const nlohmann::json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    const std::string session = request.value("session", "");
    for (WebApiAccount& account : accounts) {
      if (session.empty() || account.session != session) continue;
      // Checked after the session matched, so an unknown session gets "invalidSession" whatever ID
      // it sends.
      if (!request.contains("lastReadID") || !request["lastReadID"].is_number_integer()) {
        return nlohmann::json{{"status", "invalidMessage"}};
      }
      account.extraPlayerData["lastReadMessageID"] = request["lastReadID"];
      return nlohmann::json{{"status", "success"}};
    }
    return nlohmann::json{{"status", "invalidSession"}};
  };
}

// The tutorial: "claimTutorialReward" marks a challenge's reward as claimed
// in the account's "tutorial_claimed_rewards" (one bit a challenge) and pays
// the challenge's gold once.
#include <cstdint>

#include "tools/local_server/web_api_peer_impl.h"

namespace {

// The gold of each challenge, as the sample "tutorial.xml" gives it.
constexpr int64_t kTutorialGold[] = {50, 100, 150, 200};

}  // namespace

void WebApiPeer::Impl::InstallTutorialRoutes() {
  routes["claimTutorialReward"] = [this](const nlohmann::json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    const std::string session = request.value("session", "");
    WebApiAccount* account = nullptr;
    for (WebApiAccount& candidate : accounts) {
      if (!session.empty() && candidate.session == session) account = &candidate;
    }
    if (!account) return nlohmann::json{{"status", "invalidSession"}};
    const nlohmann::json index = request.value("challengeIdx", nlohmann::json());
    if (!index.is_number_integer() || index.get<int64_t>() < 0 ||
        index.get<int64_t>() >= static_cast<int64_t>(std::size(kTutorialGold))) {
      return nlohmann::json{{"status", "invalidParameters"}};
    }
    const int64_t challenge = index.get<int64_t>();
    const nlohmann::json claimedValue =
        account->stats.value("tutorial_claimed_rewards", nlohmann::json(0));
    int64_t claimed = claimedValue.is_number_integer() ? claimedValue.get<int64_t>() : 0;
    const int64_t bit = int64_t{1} << challenge;
    if (claimed & bit) return nlohmann::json{{"status", "alreadyClaimed"}};
    claimed |= bit;
    account->stats["tutorial_claimed_rewards"] = claimed;
    account->gold += kTutorialGold[challenge];
    return nlohmann::json{
        {"status", "success"}, {"tutorialClaimedRewards", claimed}, {"goldAfter", account->gold}};
  };
}

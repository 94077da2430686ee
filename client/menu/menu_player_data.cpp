// The player data: the whole state of the signed-in account, as the web API
// returns it with "getPlayerData", the sign-in replies and the replies of
// requests that change it.
//
// Reply (top level): "displayName", "matchmaker", "fullAccount", "updateURL",
// "termsConditionsURL", "serverTS", "daySecondsRemaining", "currentDay",
// "storeSpecialOfferUntil" (server seconds), "hasPurchases",
// "accountCreationDate", "braintreePurchaseURL", "trackingID",
// "broadcastMsgs" (messages) and "playerData": {"inventory" (texts),
// "ownedExpansions" (texts), "currentSession", "stats" (object),
// "heroConfigs" (object, the loadouts of hero_configs.h), "matchHistory", "lastReadMessageID",
// "messages", "previousSeason", "currentSeason"}. A message is {"msgID", "subject", "body",
// "date"}.
#include <algorithm>
#include <ctime>

#include "client/app/corveline_app.h"
#include "client/app/web_api.h"
#include "client/menu/menu_achievements.h"
#include "client/menu/menu_coffers.h"
#include "client/menu/menu_screen.h"
#include "client/menu/menu_text.h"
#include "engine/platform/clock.h"
#include "engine/platform/files.h"
#include "engine/platform/log.h"
#include "engine/support/int64_math.h"
#include "game/play_material_db.h"

namespace {

// Whether the user folder's file of that name holds exactly `text`.
bool UserFileHolds(const std::string& name, const std::string& text) {
  if (PGetUserFileSize(name.c_str()) != text.size()) return false;
  FILE* file = POpenUserFile(name.c_str(), "rb");
  if (file == nullptr) return false;
  std::string held(text.size(), '\0');
  const bool read = PReadFile(file, held.data(), held.size()) == held.size();
  fclose(file);
  return read && held == text;
}

}  // namespace

bool MenuScreen::ParseInboxMessage(InboxMessage* out, const JsonValue& message) {
  out->msgID = static_cast<uint64_t>(message.get("msgID").asInt64());
  out->subject = message.get("subject").stringValue();
  out->body = message.get("body").stringValue();
  out->date = FormatServerDate(message.get("date"));
  return out->msgID != 0 && !out->subject.empty() && !out->body.empty();
}

void MenuScreen::UpdatePlayerData(const JsonValue& reply, bool newAccount) {
  m_accountDisplayName = reply.get("displayName").stringValue();
  m_hasEmailAccount = reply.get("fullAccount").asBool();
  m_termsURL = reply.get("termsConditionsURL").stringValue();
  m_serverTime = reply.get("serverTS").asInt64();
  const int64_t offerUntil = reply.get("storeSpecialOfferUntil").asInt64();
  const int64_t daySeconds = reply.get("daySecondsRemaining").asInt64();
  const std::string currentDay = reply.get("currentDay").stringValue();
  const std::string updateURL = reply.get("updateURL").stringValue();
  const std::string matchmaker = reply.get("matchmaker").stringValue();
  m_accountCreatedAfterTutorialRewards = reply.get("accountCreationDate").asInt64() >= 1554670800;
  g_clientApp->SetBraintreePurchaseURL(reply.get("braintreePurchaseURL").asString());
  if (!m_hasEmailAccount) m_accountEmail.clear();
  if (updateURL == "disable") {
    g_clientApp->SetUpdateURL("");
  } else if (!updateURL.empty()) {
    // Patches come from there: only over https (or from this machine).
    if (WebApi::IsSafeURL(updateURL)) {
      g_clientApp->SetUpdateURL(updateURL.c_str());
    } else {
      PLOG_ERROR("Ignoring an update URL that is not https.");
    }
  }
  if (!matchmaker.empty()) g_clientApp->SetMatchmakerAddress(matchmaker.c_str());
  if (m_termsURL.empty()) m_termsURL = kBuiltInTermsURL;

  const JsonValue& playerData = reply.get("playerData");
  if (playerData.type() != JsonValue::Type_Object) {
    PLOG_ERROR("Invalid type %d for player data.", static_cast<int>(playerData.type()));
    return;
  }
  const JsonValue& inventory = playerData.get("inventory");
  if (inventory.type() != JsonValue::Type_Array) {
    PLOG_ERROR("Invalid type %d for inventory.", static_cast<int>(inventory.type()));
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_ownedItemsLock);
    m_ownedItems.clear();
    m_ownedExpansions.clear();
    const JsonValue& expansions = playerData.get("ownedExpansions");
    if (expansions.type() != JsonValue::Type_Null && expansions.type() != JsonValue::Type_Array) {
      PLOG_ERROR("Invalid type %d for owned expansions.", static_cast<int>(expansions.type()));
      return;
    }
    if (expansions.type() == JsonValue::Type_Array) {
      for (const JsonValue& id : expansions.elements()) m_ownedExpansions.insert(id.stringValue());
    }
    for (const JsonValue& id : inventory.elements()) m_ownedItems.insert(id.stringValue());
  }
  m_currentSession = playerData.get("currentSession");
  m_stats = playerData.get("stats");
  if (m_stats.type() != JsonValue::Type_Object) {
    PLOG_ERROR("Invalid type %d for stats.", static_cast<int>(m_stats.type()));
    return;
  }
  m_store->SetNoPurchasesYet(!reply.get("hasPurchases").asBool());
  m_store->SetCurrencies(m_stats.get("gold").asInt64(), m_coffers->CofferCount(),
                         m_stats.get("shards").asInt64(),
                         m_stats.get("gold_booster_until").asInt64());
  Analytics* analytics = g_clientApp->GetAnalytics();
  if (newAccount || !analytics || analytics->SessionID().empty()) {
    g_clientApp->TrackingStartSession(
        m_hasEmailAccount ? Analytics::AccountType_Email : Analytics::AccountType_Anonymous,
        reply.get("trackingID").asString(), newAccount);
  }
  const JsonValue& heroConfigs = playerData.get("heroConfigs");
  if (heroConfigs.type() != JsonValue::Type_Object) {
    PLOG_ERROR("Invalid type %d for hero configs.", static_cast<int>(heroConfigs.type()));
    return;
  }
  // The server's set replaces the player's; both are repaired against what
  // the account owns and has earned, and kept in their files.
  // The uploaded set carries no selection: the hero the player chose on a
  // sheet stays chosen (after a duel too) unless the server names one.
  const std::string chosenHero = m_heroConfigs[0].GetSelectedHeroId();
  m_heroConfigs[0].LoadFromJson(heroConfigs);
  if (heroConfigs.get("__selected").type() != JsonValue::Type_String && !chosenHero.empty() &&
      g_playMaterialDB.findHero(chosenHero) != nullptr) {
    m_heroConfigs[0].SelectHero(chosenHero);
  }
  const std::set<std::string> owned = GetOwnedItems();
  for (uint32_t index = 0; index < 2; ++index) {
    m_heroConfigs[index].Validate(owned, m_stats, CharacterSheet::PortraitsIn(GetPackage()));
    // A file that holds these loadouts already is not committed again: every
    // reply brings the set, and most change nothing.
    if (UserFileHolds(HeroConfigs::FileName(index), m_heroConfigs[index].ToJsonText(true))) {
      continue;
    }
    m_heroConfigs[index].Save(index);
  }
  // What the inventory shows may have changed under it.
  if (!m_submenuStack.empty() && m_submenuStack.back() == Submenu_Customize) {
    m_inventory.Refresh();
  }
  m_matchHistory = playerData.get("matchHistory");

  const JsonValue& messages = playerData.get("messages");
  const JsonValue& broadcasts = reply.get("broadcastMsgs");
  m_inbox.clear();
  m_inbox.reserve(messages.size() + broadcasts.size());
  for (const JsonValue* list : {&messages, &broadcasts}) {
    if (list->type() != JsonValue::Type_Array) continue;
    for (const JsonValue& message : list->elements()) {
      InboxMessage parsed;
      if (ParseInboxMessage(&parsed, message)) m_inbox.push_back(std::move(parsed));
    }
  }
  std::stable_sort(m_inbox.begin(), m_inbox.end(),
                   [](const InboxMessage& a, const InboxMessage& b) { return a.msgID < b.msgID; });
  const uint64_t lastRead = static_cast<uint64_t>(playerData.get("lastReadMessageID").asInt64());
  m_firstUnreadMsgIdx = 0;
  while (m_firstUnreadMsgIdx < static_cast<int32_t>(m_inbox.size()) &&
         m_inbox[m_firstUnreadMsgIdx].msgID <= lastRead) {
    ++m_firstUnreadMsgIdx;
  }

  m_dayEndTime =
      SaturatingAdd(static_cast<int64_t>(time(nullptr)), std::max<int64_t>(daySeconds, 0));
  for (int slot = 0; slot < 3; ++slot) {
    const std::string key = "daily_quest_last_reroll_" + std::to_string(slot);
    m_questRerollAvailable[slot] = m_stats.get(key).stringValue() != currentDay;
  }
  m_premiumRewardClaimable = m_stats.get("premium_reward_last_claim").stringValue() != currentDay;

  if (offerUntil > m_serverTime) {
    // An offer lasts a few days; a server's century is cut to a year.
    constexpr int64_t kLongestOfferSeconds = 366 * 24 * 3600;
    const int64_t seconds = std::min(SaturatingSub(offerUntil, m_serverTime), kLongestOfferSeconds);
    m_storeSpecialOfferUntil = PGetTimeNs() + static_cast<uint64_t>(seconds) * 1000000000ull;
  } else {
    m_storeSpecialOfferUntil = 0;
  }
  ReplyRead<SeasonReward> season = ReadSeasonReward(playerData.get("previousSeason"));
  LogRefusals(season.refusals);
  m_previousSeason = season.record.value_or(SeasonReward());
  m_previousSeasonHasReward = m_previousSeason.hasReward;
  m_currentSeason = playerData.get("currentSeason");
  m_coffers->UpdateCurrencyHeader();
  m_achievements->CheckAchievements();
}

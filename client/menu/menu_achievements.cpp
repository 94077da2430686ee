/*
 * Judges account progress against fixed thresholds, and drives a rating prompt, a video gold claim
 * and a popup of purchased items. Bind must run before either popup is shown, because it finds the
 * entities that the show methods use. CheckAchievements collects account data into an Inputs
 * value, and Evaluate turns that into unlock calls without touching the menu. Lobby replies come
 * back through the ReqFinished handlers, which change the menu's data only on a "success" status.
 */
#include "client/menu/menu_achievements.h"

#include <algorithm>
#include <cmath>

#include "client/app/corveline_app.h"
#include "client/app/hero_configs.h"
#include "client/app/item_frame.h"
#include "client/menu/character_sheet.h"
#include "client/menu/menu_screen.h"
#include "client/menu/solo_play_menu.h"
#include "engine/entity/entity.h"
#include "engine/entity/require_child.h"
#include "engine/platform/log.h"
#include "engine/render/text_area.h"
#include "engine/render/text_markup.h"
#include "game/deck.h"
#include "game/item.h"
#include "game/perk.h"
#include "game/play_material_db.h"

// ---- Achievements ----------------------------------------------------------

void MenuAchievements::Evaluate(const Inputs& in, const std::function<void(const char*)>& unlock) {
  // Every practice stage against every opponent, with one hero.
  if (in.practiceProgress) {
    // One hero must reach 5 against all four opponents; progress of 5, 5, 4 stops at the third
    // opponent and moves on to the next hero. The break after the unlock keeps a second qualifying
    // hero from reporting it again.
    for (const std::string& hero : in.heroes) {
      bool all = true;
      for (int opponent = 0; opponent < 4 && all; ++opponent) {
        all = in.practiceProgress(hero, opponent) >= 5;
      }
      if (all) {
        unlock("ach_nothing_to_prove");
        break;
      }
    }
  }
  int trinkets = 0, others = 0;
  for (const std::string& id : in.ownedItems) {
    int type = -1;
    // A supplied itemType replaces the database lookup entirely. An id that neither source can
    // type stays at -1 and counts towards neither total.
    if (in.itemType) {
      type = in.itemType(id);
    } else if (const Item* item = g_playMaterialDB.findItem(id)) {
      type = item->type;
    }
    if (type < 0) continue;
    (type == ItemType_Trinket ? trinkets : others) += 1;
  }
  // The owned ids form a set, so 25 means distinct items. Whatever is not a trinket counts as
  // "others", whatever its type.
  if (others >= 25) unlock("ach_weapon_master");
  if (trinkets >= 25) unlock("ach_trinket_hoarder");
  // The rating tiers are tested independently, so a rating of 2000 unlocks both.
  if (in.rating >= 1000) unlock("ach_challenger");
  if (in.rating >= 2000) unlock("ach_legend");
  if (in.heroLevel) {
    const std::pair<const char*, const char*> seasoned[] = {{"berserker", "ach_seasoned_berserker"},
                                                            {"crusader", "ach_seasoned_crusader"},
                                                            {"assassin", "ach_seasoned_assassin"},
                                                            {"witch", "ach_seasoned_witch"}};
    for (const auto& [hero, name] : seasoned) {
      if (in.heroLevel(hero) >= 5) unlock(name);
    }
  }
  bool allMaxed = true;
  for (const Inputs::Perk& perk : in.perks) {
    // A stored level counts only up to the levels the perk really has: 7 stored for a perk with 3
    // levels reads as 3 and misses the threshold of 5. The inner max keeps the upper bound from
    // falling below 0, which std::clamp requires.
    const int64_t level = std::clamp<int64_t>(perk.level, 0, std::max<int64_t>(perk.levels, 0));
    if (level < 5) {
      allMaxed = false;
      continue;
    }
    if (perk.id == "cruelty") unlock("ach_so_cruel");
    if (perk.id == "mastery") unlock("ach_true_master");
    if (perk.id == "resilience") unlock("ach_tough_as_nails");
  }
  if (allMaxed) unlock("ach_god_of_war");
}

void MenuAchievements::CheckAchievements() {
  // Nothing is queued when the statistics are not ready, so the check happens only if this is
  // called again later.
  if (!g_clientApp->AreSteamStatsReady()) return;
  Inputs in;
  for (const auto& deck : g_playMaterialDB.decks) in.heroes.push_back(deck->id);
  const std::string practice = m_menu.m_stats.get("practice_status").stringValue();
  in.practiceProgress = [practice](const std::string& hero, int opponent) {
    return SoloPlayMenu::GetPracticeProgress(practice, hero, opponent);
  };
  CharacterSheet& sheet = m_menu.GetCharacterSheet();
  // The sheet is captured by reference, which is enough because Evaluate runs the callback before
  // this method returns.
  in.heroLevel = [&sheet](const std::string& hero) { return sheet.GetHeroLevel(hero); };
  in.ownedItems = m_menu.GetOwnedItems();
  in.rating = static_cast<uint64_t>(m_menu.m_stats.get("multiplayer_rating").asInt64());
  for (const Perk& perk : g_playMaterialDB.perks) {
    in.perks.push_back({perk.id, m_menu.m_stats.get(PerkStatKey(perk.id)).asInt64(),
                        static_cast<int64_t>(perk.levels.size())});
  }
  Evaluate(in, [](const char* name) { g_clientApp->AchievementsUnlock(name); });
}

// ---- Rate us ---------------------------------------------------------------

void MenuAchievements::Bind() {
  Entity* rate = m_menu.LayerRoot(MenuScreen::SceneLayer_RateUs);
  m_rateUsRoot = RequireChild(rate, "rateus_popup", "m_rateUsPopup.root");
  m_rateUsContainer = m_rateUsRoot->FindChild("container");
  RequireBound(m_rateUsContainer && m_rateUsContainer->FindChild("bg"),
               "m_rateUsPopup.container && m_rateUsPopup.background");
  // Every purchase shows the popup while the store window is open, so it sits
  // over the window in the store layer; a description without it has none.
  m_itemsPopup = m_menu.LayerRoot(MenuScreen::SceneLayer_Store)->FindChild("items_popup");
  // The main layer is the fallback. If neither layer has the popup, m_itemsPopup stays null and
  // ShowItemsPopup returns at once.
  if (!m_itemsPopup) {
    m_itemsPopup = m_menu.LayerRoot(MenuScreen::SceneLayer_Main)->FindChild("items_popup");
  }
  if (m_itemsPopup) {
    m_itemsContainer = m_itemsPopup->FindChild("container");
    for (int i = 0; i < 8; ++i) {
      // Scene names count from 1 and the array from 0, so "item1" fills slot 0 and "item8" slot 7.
      m_itemFrames[i] = RequireChild(m_itemsContainer, ("item" + std::to_string(i + 1)).c_str(),
                                     "itemsPopup.items[i]");
    }
    m_itemsPopup->SetVisible(false);
    // Over the store's own popups, which draw on top of the window.
    m_itemsPopup->SetRenderOnTop(true);
  }
}

void MenuAchievements::ShowRateUs() {
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_RateUs, true);
  // The layer is enabled first; a container without a "show" state simply appears without entering
  // one.
  if (m_rateUsContainer->FindState("show")) m_rateUsContainer->EnterState("show", true);
}

void MenuAchievements::AnswerRateUs(bool yes) {
  if (yes) PLog("Open store page");
  JsonValue body(JsonValue::Type_Object);
  body.member("session").setString(g_clientApp->GetSessionToken());
  body.member("rateUsAnswer").setBool(yes);
  // The prompt closes right away for both answers, without waiting for the server.
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_RateUs, false);
  // Sent outside the menu's transactions: nothing waits for it.
  std::weak_ptr<MenuScreen*> alive = m_menu.m_alive;
  g_clientApp->LobbyRequest("rateUs", body, [this, alive](JsonValue& reply) {
    // The reply may arrive after the menu has gone. The captured this is used only once the lock
    // succeeds and the screen pointer is not null; otherwise the reply is dropped.
    std::shared_ptr<MenuScreen*> screen = alive.lock();
    if (screen && *screen) RateUsReqFinished(reply);
  });
}

void MenuAchievements::RateUsReqFinished(JsonValue& reply) {
  if (!m_menu.EndLobbyTransaction(reply)) return;
  if (reply.get("status").stringValue() != "success") return;
  // The server's timestamp is copied into the local statistics, so they reflect the answer without
  // being fetched again.
  m_menu.m_stats.member("rate_us_ts").setInt64(reply.get("rateUsTS").asInt64());
}

// ---- Sponsored video reward ------------------------------------------------

void MenuAchievements::ClaimAdReward() {
  JsonValue body(JsonValue::Type_Object);
  // When the request cannot be filled, no transaction begins, so there is none to end.
  if (!g_clientApp->FillAdRewardRequest(body, "inventory", m_menu.m_accountDisplayName)) return;
  m_menu.BeginLobbyTransaction("claimAdReward", body,
                               [this](JsonValue& reply) { ClaimAdRewardReqFinished(reply); });
}

void MenuAchievements::ClaimAdRewardReqFinished(JsonValue& reply) {
  // The transaction is ended before the status is looked at, so a refused claim closes it too.
  if (!m_menu.EndLobbyTransaction(reply)) return;
  const std::string status = reply.get("status").stringValue();
  const int gold = static_cast<int>(reply.get("adRewardGold").asInt64());
  PLog("Claim ad reward request finished, status '%s', gold %d.", status.c_str(), gold);
  if (status != "success") {
    m_menu.ShowErrorPopup(
        "Unable to claim gold reward for sponsored video. Please file a bug report.");
    return;
  }
  if (showAdReward) showAdReward(gold);
  // The player data is updated before the inventory refresh, so that the refresh can read the new
  // values.
  m_menu.UpdatePlayerData(reply, false);
  if (refreshInventory) refreshInventory();
}

// ---- Items popup -----------------------------------------------------------

std::vector<MenuAchievements::Placement> MenuAchievements::ItemsPopupLayout(int count) {
  // Frame indices in the order each row takes them; the two tables share none and together cover 0
  // to 7. Five items use frames 0, 1, 4 and then 2, 3.
  static const int kFirstRow[4] = {0, 1, 4, 6};
  static const int kSecondRow[4] = {2, 3, 5, 7};
  count = std::clamp(count, 0, 8);
  // An odd count gives the extra item to the first row: 5 splits into 3 and 2.
  const int first = (count + 1) / 2;
  const int second = count / 2;
  std::vector<Placement> placements;
  for (int row = 0; row < 2; ++row) {
    const int c = row == 0 ? first : second;
    for (int k = 0; k < c; ++k) {
      // Centres the row on -92.5 with 302 between neighbours, running towards smaller x. Three
      // items land at 209.5, -92.5 and -394.5; two at 58.5 and -243.5.
      const float x = -92.5f - (static_cast<float>(k) - static_cast<float>(c - 1) / 2.0f) * 302.0f;
      placements.push_back({row == 0 ? kFirstRow[k] : kSecondRow[k], row, x});
    }
  }
  return placements;
}

void MenuAchievements::ShowItemsPopup(const std::string& title,
                                      const std::vector<std::string>& items, bool openShop) {
  if (!m_itemsPopup) return;
  // Items past the eighth are neither shown nor added to the total value.
  const int n = std::min<int>(static_cast<int>(items.size()), 8);
  // Clears the frames left from an earlier, larger purchase.
  for (Entity* frame : m_itemFrames) frame->SetVisible(false);
  int64_t value = 0;
  int i = 0;
  for (const Placement& place : ItemsPopupLayout(n)) {
    auto* frame = dynamic_cast<ItemFrame*>(m_itemFrames[place.frame]);
    // The index advances before the skip below, so an unknown id leaves its own place empty and
    // later items keep theirs. It adds nothing to the value either.
    const Item* item = g_playMaterialDB.findItem(items[i++]);
    if (!frame || !item) continue;
    frame->SetVisible(true);
    frame->SetItem(item, 0, -1, -1, item->charges, false, 100, true, true);
    if (auto* name = dynamic_cast<TextArea*>(frame->FindChild("item_name"))) {
      name->SetText(item->name.c_str());
      name->SetVisible(false);
    }
    value += item->shardPrice;
    // Only x is replaced; the frame keeps its other coordinates, so its height comes from the
    // scene and not from place.row.
    Vector3 position = frame->GetPosition();
    position.x = place.x;
    frame->SetPosition(position);
  }
  if (auto* titleText = dynamic_cast<TextArea*>(m_itemsContainer->FindChild("title"))) {
    titleText->SetText(title.c_str());
  }
  if (auto* cost = dynamic_cast<TextArea*>(m_itemsContainer->FindChild("costText"))) {
    TextAreaBuffer text;
    text.Append("Total value: ");
    text.AppendString(std::to_string(value));
    text.AppendImage("menu_screen_atlas", "item_price_icon", 38, 2, 20);
    cost->SetText(text);
  }
  m_itemsPopup->SetVisible(true);
  // The chosen state is what carries openShop onwards; this method does not open the store itself.
  const char* state = openShop ? "showThenOpenShop" : "show";
  if (m_itemsContainer->FindState(state)) m_itemsContainer->EnterState(state, true);
}

void MenuAchievements::HideItemsPopup(bool openStore) {
  if (m_itemsPopup) m_itemsPopup->SetVisible(false);
  // The popup is hidden before the store callback runs. The callback does not depend on the popup
  // existing, only on being set.
  if (openStore && openStoreCoffers) openStoreCoffers();
}

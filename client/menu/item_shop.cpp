// Requests (body keys in order) and replies:
//   buyItem     {"session", "item": item id, "expectedPrice": shardPrice}
//   sellItem    {"session", "item": item id, "expectedPrice": shardSell}
//   upgradeHero {"session", "item": hero id, "expectedPrice": gold of the next level}
// Reply: "status" ("success", "invalidPrice", "invalidItem" or a shared one),
// "item" (the item id; for upgrades "<hero>:<new level>"), "price", and the
// new balances "gold" and "shards" (upgrades: "gold" only).
#include "client/menu/item_shop.h"

#include <string>

#include "client/app/corveline_app.h"
#include "client/app/hero_configs.h"
#include "client/menu/inventory.h"
#include "client/menu/menu_achievements.h"
#include "client/menu/menu_screen.h"
#include "engine/platform/clock.h"
#include "engine/platform/log.h"
#include "engine/render/text_area.h"
#include "engine/render/text_markup.h"
#include "game/play_material_db.h"

namespace {

constexpr int kQuestionSize = 44;

// Fallback of all three finish methods: it covers every status they do not handle by name, and
// also a success whose item is empty or, for an upgrade, has no colon, since nothing is then
// applied.
const char kNoConnection[] =
    "Cannot connect to server, please check your internet connection and try again.";
// Starts with a full stop because BuyItemReqFinished joins it straight onto one of two sentences
// that lack one.
const char kDeploying[] = ". An update is being deployed, please wait a few minutes and try again.";

// Rarity counts from 1, so it picks row rarity - 1: rarity 4 takes row 3, the colour 255, 196, 36.
// Outside 1 to 5 no code is written and the text goes on in the colour it had.
void AppendRarityColor(TextAreaBuffer& text, int rarity) {
  static const int kColors[5][3] = {
      {59, 156, 54}, {52, 92, 182}, {130, 73, 170}, {255, 196, 36}, {197, 46, 0}};
  if (rarity < 1 || rarity > 5) return;
  const int* c = kColors[rarity - 1];
  text.AppendCode(TextEscape_Color, c[0], c[1], c[2], 255);
}

}  // namespace

// Must run before ConfirmItemTransaction, which writes to both text areas without a null test. A
// missing child and a child of another type both come out of the cast as null, so one test for
// each area covers both cases.
void ItemShop::Bind() {
  m_root =
      m_menu.LayerRoot(MenuScreen::SceneLayer_ItemTransaction)->FindChild("store_item_transaction");
  PCHECK(m_root != nullptr);
  m_title = dynamic_cast<TextArea*>(m_root->FindChild("title"));
  m_description = dynamic_cast<TextArea*>(m_root->FindChild("description"));
  if (!m_title) PFailedCheck("title", __FILE__, __LINE__);
  if (!m_description) PFailedCheck("description", __FILE__, __LINE__);
}

// Opens the question for the selected item and remembers which trade it is about; nothing is sent
// until Accept. Only the action is kept, not the item: BuyItem and SellItem look up the selection
// again when they run.
void ItemShop::ConfirmItemTransaction(Action action) {
  Inventory& inventory = m_menu.m_inventory;
  const Item* item = g_playMaterialDB.findItem(inventory.GetSelectedItemId());
  // An unknown selection leaves before anything changes, so the layer and a pending action stay as
  // they were.
  if (!item) return;
  inventory.HidePopups();
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_ItemTransaction, true);
  m_action = action;
  const bool craft = action == Action_Craft;
  m_title->SetText(craft ? "Craft" : "Salvage");
  TextAreaBuffer text;
  // The size of the menu's other questions.
  text.AppendCode(TextEscape_Size, kQuestionSize);
  text.Append(craft ? "Are you sure\nyou want to craft\n" : "Are you sure\nyou want to salvage\n");
  AppendRarityColor(text, static_cast<int>(item->rarity));
  text.Append(" ");
  // Added as plain characters, so that markup inside a name cannot change the colours and sizes
  // set around it.
  text.AppendPlainUntrusted(item->name.c_str(), item->name.size());
  text.AppendCode(TextEscape_Color, 255, 255, 255, 255);
  text.Append(" for ");
  text.AppendCode(TextEscape_Color, 140, 255, 252, 255);
  text.AppendImage("inventory_atlas", "shard_price_icon", 52, 0, 6);
  // The same field that BuyItem or SellItem later sends as expectedPrice, so the player agrees to
  // the figure the server checks.
  text.Append(std::to_string(craft ? item->shardPrice : item->shardSell).c_str());
  text.AppendCode(TextEscape_Color, 255, 255, 255, 255);
  text.Append("?");
  m_description->SetText(text.bytes);
  m_description->SetStroke(true, {0, 0, 0, 1});
}

// Closes the question, then runs the trade it was about. With Action_None pending neither branch
// is taken, so an Accept without a question sends nothing.
void ItemShop::Accept() {
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_ItemTransaction, false);
  m_menu.m_characterSheet.SelectMode(0);
  const Action action = m_action;
  // Cleared before the trade starts, so a second Accept cannot run the same trade again.
  m_action = Action_None;
  if (action == Action_Craft) BuyItem();
  if (action == Action_Salvage) SellItem();
  // The connecting notice shows at once: the second of grace has passed.
  const uint64_t now = PGetTimeNs();
  if (m_menu.IsTransactionInFlight() && now > 2000000000ull) {
    m_menu.SetTransactionStart(now - 2000000000ull);
  }
}

void ItemShop::Cancel() {
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_ItemTransaction, false);
  // A later Accept then finds Action_None and starts no trade.
  m_action = Action_None;
}

void ItemShop::BuyItem() {
  Inventory& inventory = m_menu.m_inventory;
  if (m_menu.IsTransactionInFlight() || inventory.GetSelectedItemId().empty()) return;
  inventory.HidePopups();
  if (inventory.GetSound()->FindState("buy")) inventory.GetSound()->EnterState("buy", true);
  const Item* item = g_playMaterialDB.findItem(inventory.GetSelectedItemId());
  const int64_t shards = inventory.Stat("shards");
  // Starts as owned so that an unknown item is refused; the real answer is read only when the item
  // exists. The lock covers just the lookup and is released before the request begins.
  bool owned = true;
  if (item) {
    std::lock_guard<std::mutex> lock(m_menu.m_ownedItemsLock);
    owned = m_menu.m_ownedItems.count(item->id) != 0;
  }
  // The selection and the shards both follow the server's inventory, which
  // may have changed under the open popup: refuse rather than send.
  if (!(item && item->shardPrice > 0 && shards >= item->shardPrice && !owned)) {
    PLOG_ERROR("[SHOP] Not buying '%s': unknown, not for sale, owned or too dear.",
               inventory.GetSelectedItemId().c_str());
    return;
  }
  PLog("[SHOP] Starting buy request for '%s'.", item->id.c_str());
  JsonValue body(JsonValue::Type_Object);
  body.member("item").setString(item->id);
  body.member("expectedPrice").setInt64(item->shardPrice);
  // The callback holds a plain pointer to this object, so the shop must still exist when the reply
  // arrives.
  m_menu.BeginSessionTransaction(
      "buyItem", body,
      [this](JsonValue& reply, const std::string& status) { BuyItemReqFinished(reply, status); });
}

void ItemShop::SellItem() {
  Inventory& inventory = m_menu.m_inventory;
  if (m_menu.IsTransactionInFlight() || inventory.GetSelectedItemId().empty()) return;
  const Item* item = g_playMaterialDB.findItem(inventory.GetSelectedItemId());
  // Nothing to pay back: the item is not offered for salvage, and a request
  // for it is never sent.
  if (item && item->shardSell <= 0) {
    PLOG_ERROR("[SHOP] '%s' cannot be salvaged.", item->id.c_str());
    return;
  }
  inventory.HidePopups();
  if (inventory.GetSound()->FindState("sell")) inventory.GetSound()->EnterState("sell", true);
  // Starts as not owned, the reverse of BuyItem, because here owning the item is what allows the
  // trade. An unknown item is refused in both methods.
  bool owned = false;
  if (item) {
    std::lock_guard<std::mutex> lock(m_menu.m_ownedItemsLock);
    owned = m_menu.m_ownedItems.count(item->id) != 0;
  }
  if (!(item && owned)) {
    PLOG_ERROR("[SHOP] Not salvaging '%s': unknown or not owned.",
               inventory.GetSelectedItemId().c_str());
    return;
  }
  PLog("[SHOP] Starting sell request for '%s'.", item->id.c_str());
  JsonValue body(JsonValue::Type_Object);
  body.member("item").setString(item->id);
  body.member("expectedPrice").setInt64(item->shardSell);
  m_menu.BeginSessionTransaction(
      "sellItem", body,
      [this](JsonValue& reply, const std::string& status) { SellItemReqFinished(reply, status); });
}

void ItemShop::UpgradeHero() {
  if (m_menu.IsTransactionInFlight()) return;
  Inventory& inventory = m_menu.m_inventory;
  inventory.HidePopups();
  const std::string heroId = inventory.EditedConfigs().GetSelectedHeroId();
  const Deck* deck = g_playMaterialDB.findHero(heroId);
  if (deck == nullptr || deck->levels.empty()) {
    PLOG_ERROR("[SHOP] Not upgrading '%s': no such hero.", heroId.c_str());
    return;
  }
  const int64_t gold = inventory.Stat("gold");
  const int64_t levels = static_cast<int64_t>(deck->levels.size());
  const int64_t level = inventory.Stat((heroId + "_level").c_str());
  // Keeps the level within 1 and the last index, so a missing or odd stat cannot index outside the
  // table. With 5 entries, level 0 counts as 1 and is priced from levels[2]; level 3 is priced
  // from levels[4]; level 4 or more is the top and returns below. A table of one or two entries
  // offers no upgrade at all.
  const int64_t current = std::max<int64_t>(1, std::min<int64_t>(level, levels - 1));
  if (current >= levels - 1) return;
  const int64_t cost = deck->levels[current + 1].cost;
  if (gold < cost) {
    // Too little gold is answered with a sound on the main layer, if that layer has one with this
    // state, and no request goes out.
    if (Entity* sound = m_menu.LayerRoot(MenuScreen::SceneLayer_Main)->FindChild("sound")) {
      if (sound->FindState("denied_delayed")) sound->EnterState("denied_delayed", true);
    }
    return;
  }
  if (inventory.GetSound()->FindState("upgrade")) {
    inventory.GetSound()->EnterState("upgrade", true);
  }
  PLog("[SHOP] Starting upgrade request for '%s'.", heroId.c_str());
  JsonValue body(JsonValue::Type_Object);
  body.member("item").setString(heroId);
  body.member("expectedPrice").setInt64(cost);
  m_menu.BeginSessionTransaction("upgradeHero", body,
                                 [this](JsonValue& reply, const std::string& status) {
                                   UpgradeHeroReqFinished(reply, status);
                                 });
}

// A refused price suggests that the client's price data is behind the server's, so besides the
// message a new update check is started, unless the environment flag turns automatic updates off.
// The earlier result is dropped before the new check begins.
void ItemShop::PriceMismatch(const char* message) {
  m_menu.ShowErrorPopup(message);
  if ((g_clientApp->GetEnvFlags() & CorvelineApp::EnvFlag_NoAutoUpdate) == 0) {
    g_app->ResetUpdateCheckResult();
    g_app->StartUpdateCheck();
  }
}

void ItemShop::BuyItemReqFinished(JsonValue& reply, const std::string& status) {
  const std::string id = reply.get("item").stringValue();
  PLog("[SHOP] Buy request finished for item '%s', status '%s'.", id.c_str(), status.c_str());
  if (status == "invalidPrice" || status == "invalidItem") {
    const std::string message =
        std::string(status == "invalidPrice" ? "Cannot buy item due to a price mismatch"
                                             : "Cannot buy item because it is not recognized "
                                               "by the server") +
        kDeploying;
    PriceMismatch(message.c_str());
    return;
  }
  // The id becomes the key of the owned item, so a success without one is not applied.
  if (status == "success" && !id.empty()) {
    {
      // The inner block ends the lock before the calls below: std::mutex is not recursive, and a
      // callee that took the same lock would hang.
      std::lock_guard<std::mutex> lock(m_menu.m_ownedItemsLock);
      m_menu.m_ownedItems.insert(id);
    }
    // Both balances are overwritten with the server's totals, not adjusted by the price. They are
    // set before Refresh and CheckAchievements, so that both run on the new values.
    m_menu.m_stats.member("gold").setInt64(reply.get("gold").asInt64());
    m_menu.m_stats.member("shards").setInt64(reply.get("shards").asInt64());
    m_menu.m_inventory.Refresh();
    m_menu.m_inventory.TrackShopPurchase("buyItem", "item", id, reply.get("price").asInt64());
    m_menu.Achievements().CheckAchievements();
    return;
  }
  m_menu.ShowErrorPopup(kNoConnection);
}

void ItemShop::SellItemReqFinished(JsonValue& reply, const std::string& status) {
  const std::string id = reply.get("item").stringValue();
  PLog("[SHOP] Sell request finished for item '%s', status '%s'.", id.c_str(), status.c_str());
  if (status == "invalidPrice") {
    PriceMismatch(
        "Cannot sell item due to a price mismatch. An update is being deployed, please wait a "
        "few minutes and try again.");
    return;
  }
  if (status == "success" && !id.empty()) {
    {
      std::lock_guard<std::mutex> lock(m_menu.m_ownedItemsLock);
      // Erasing an id that is not in the set has no effect, so the client need not test for it
      // first.
      m_menu.m_ownedItems.erase(id);
    }
    m_menu.m_stats.member("gold").setInt64(reply.get("gold").asInt64());
    m_menu.m_stats.member("shards").setInt64(reply.get("shards").asInt64());
    m_menu.m_inventory.Refresh();
    m_menu.m_inventory.TrackShopSale("sellItem", "item", id, reply.get("price").asInt64());
    return;
  }
  m_menu.ShowErrorPopup(kNoConnection);
}

void ItemShop::UpgradeHeroReqFinished(JsonValue& reply, const std::string& status) {
  const std::string item = reply.get("item").stringValue();
  PLog("[SHOP] Upgrade request finished for hero '%s', status '%s'.", item.c_str(), status.c_str());
  if (status == "invalidPrice") {
    PriceMismatch(
        "Cannot buy upgrade due to a price mismatch. An update is being deployed, please wait a "
        "few minutes and try again.");
    return;
  }
  // Splits "<hero>:<new level>" at the first colon: "knight:3" gives the hero "knight" and the
  // level 3. Without a colon there is no level to store, and the reply ends in the error popup.
  const size_t colon = item.find(':');
  if (status == "success" && colon != std::string::npos) {
    const std::string heroId = item.substr(0, colon);
    const int64_t level = atoll(item.c_str() + colon + 1);
    m_menu.m_stats.member("gold").setInt64(reply.get("gold").asInt64());
    // The same key that UpgradeHero reads, so the next upgrade is priced from the new level. It is
    // stored before the sheet and the inventory are redrawn.
    m_menu.m_stats.member(heroId + "_level").setInt64(level);
    m_menu.m_characterSheet.ShowEditedHero();
    m_menu.m_inventory.Refresh();
    m_menu.m_inventory.TrackShopPurchase("buyHeroUpgrade", "heroUpgrade", item,
                                         reply.get("price").asInt64());
    m_menu.Achievements().CheckAchievements();
    return;
  }
  m_menu.ShowErrorPopup(kNoConnection);
}

// The menu's side of the store: the purchase callbacks, coffer offers bought
// with money, and the re-check of a browser purchase on window activation.
#include <cstring>
#include <string>
#include <vector>

#include "client/app/corveline_app.h"
#include "client/menu/menu_achievements.h"
#include "client/menu/menu_screen.h"
#include "engine/platform/log.h"
#include "game/play_material_db.h"
#include "pellux_config.h"

void MenuScreen::OnAppActivated() {
  // Activation is dropped, not queued, when there is no store yet or the menu is still loading.
  if (m_store && GetLoadState() == LoadState_Loaded) m_store->OnAppActivated();
}

void MenuScreen::StorePurchaseFinished(const JsonValue& reply, const std::string& itemID) {
  // The reply goes into the player data first, so the top submenu is shown again from the new
  // state before the popup opens over it.
  UpdatePlayerData(reply, false);
  if (!m_submenuStack.empty()) ShowSubmenu(m_submenuStack.back());
  ShowPurchasedItems(itemID, false);
}

void MenuScreen::ShowPurchasedItems(const std::string& itemID, bool openShop) {
  const StoreItem* item = Store::FindStoreItem(itemID);
  // The catalogue may have changed under a purchase the server confirmed.
  if (!item) {
    PLOG_ERROR("No store item '%s' to show as purchased.", itemID.c_str());
    return;
  }
  // An item that brings no game items ends here without a popup.
  if (!item->gameItems.empty())
    m_achievements->ShowItemsPopup(item->title, item->gameItems, openShop);
}

void MenuScreen::BuyBoxWithMoney(const char* sender) {
  // The offer button's name is the sender's fourth piece: "buy_button_<n>".
  std::vector<std::string> pieces;
  // A null sender becomes an empty path, which gives one empty piece and fails the size check
  // below.
  std::string path = sender ? sender : "";
  size_t start = 0;
  for (size_t dot = path.find('.'); dot != std::string::npos; dot = path.find('.', start)) {
    pieces.push_back(path.substr(start, dot - start));
    start = dot + 1;
  }
  // The loop pushes only pieces that end in a dot, so the last one is added here.
  // "a.b.c.buy_button_2" gives four pieces, and the name splits the same way into "buy", "button"
  // and "2".
  pieces.push_back(path.substr(start));
  if (pieces.size() < 4) return;
  std::vector<std::string> parts;
  const std::string& name = pieces[3];
  start = 0;
  for (size_t cut = name.find('_'); cut != std::string::npos; cut = name.find('_', start)) {
    parts.push_back(name.substr(start, cut - start));
    start = cut + 1;
  }
  parts.push_back(name.substr(start));
  if (parts.size() < 3) return;
  char* end = nullptr;
  const long offer = strtol(parts[2].c_str(), &end, 10);
  // The whole part must be a number, so "2x" is refused. The test for less than 1 comes before the
  // cast, which would turn a negative number into a huge index. Offers count from 1, so "2" picks
  // storeBoxes[1].
  if (parts[2].empty() || *end != '\0' || offer < 1 ||
      static_cast<size_t>(offer) > g_playMaterialDB.storeBoxes.size()) {
    return;
  }
  std::string itemID = g_playMaterialDB.storeBoxes[offer - 1].storeItemID;
  // Until the first purchase the same box is bought under a separate store ID, with "offer_" in
  // front.
  if (m_store->NoPurchasesYet()) itemID = "offer_" + itemID;
  if (!m_store->PurchaseStoreItem(itemID)) {
    ShowErrorPopupContactingSupport(
        "Cannot purchase the box pack. Please wait a few seconds, or try restarting the "
        "game. If the problem persists, ");
  }
}

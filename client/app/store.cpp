// The store's catalogue and its window: binding, tabs, the Cosmetics list
// and its scrolling, the coffer buttons and the popups. The purchase flows
// are in store_purchase.cpp.
#include "client/app/store.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

#include "client/app/corveline_app.h"
#include "client/app/hero_configs.h"
#include "client/app/popup.h"
#include "engine/entity/cursor.h"
#include "engine/entity/entity.h"
#include "engine/entity/require_child.h"
#include "engine/entity/ui/button.h"
#include "engine/filesystem/package.h"
#include "engine/platform/clock.h"
#include "engine/platform/log.h"
#include "engine/render/atlas.h"
#include "engine/render/scene.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "engine/render/text_markup.h"
#include "engine/support/int64_math.h"
#include "engine/support/json.h"
#include "engine/support/xml.h"
#include "game/play_material_db.h"

// One catalogue serves all Store objects and outlives each of them. m_shownItems holds pointers
// into this vector, so whoever replaces its contents has to clear that list first.
std::vector<StoreItem> Store::s_storeItems;
// The PGetTimeNs value of the last fill. 0 means that there is no catalogue, which is why a fill
// stores at least 1.
uint64_t Store::s_storeItemsTime = 0;

namespace {

// A start that lies after the present time gives 0 instead of the huge number an unsigned
// subtraction would wrap to.
double SecondsSince(uint64_t from) {
  const uint64_t now = PGetTimeNs();
  return now >= from ? static_cast<double>(now - from) / 1e9 : 0.0;
}

void SetX(Entity* entity, float x) {
  Vector3 p = entity->GetPosition();
  p.x = x;
  entity->SetPosition(p);
}

// An entity that is not a Sprite is passed over silently, so callers can hand in a plain Entity
// without checking its type. SetText below does the same for text areas.
void SetBaseSlot(Entity* entity, const std::string& slot) {
  if (auto* sprite = dynamic_cast<Sprite*>(entity)) sprite->SetBaseSlot(slot.c_str());
}

void SetText(Entity* entity, const std::string& text) {
  if (auto* area = dynamic_cast<TextArea*>(entity)) area->SetText(text.c_str());
}

bool IsCosmetic(const StoreItem& item) {
  return item.category == "skin" || item.category == "portrait";
}

// The hero class of a filter value: the deck at that position of the play
// material ("berserker", "crusader", "assassin", "witch", "pirate" in the
// shipped order).
std::string ClassName(int32_t filter) {
  // A filter outside the list of decks gives an empty name instead of reading past the end.
  const auto& decks = g_playMaterialDB.decks;
  return filter >= 0 && static_cast<size_t>(filter) < decks.size() ? decks[filter]->id : "";
}

}  // namespace

// ---- Construction ------------------------------------------------------------

Store::Store(Scene* owner)
    : m_owner(owner),
      m_steamCallback(this, &Store::SteamTransactionAuthResponse),
      m_alive(std::make_shared<Store*>(this)) {
  m_cookieRandom.SeedRandom();
  // Without an application object the store has no web API and no Steam callback. The platform
  // pointer is kept so that the destructor unregisters from the same platform it registered with.
  if (g_clientApp) {
    m_requests.SetApi(g_clientApp->GetWebApi());
    m_steamRegistered = g_clientApp->GetSteamPlatform();
    if (m_steamRegistered) {
      m_steamRegistered->RegisterCallback(&m_steamCallback,
                                          MicroTxnAuthorizationResponse_t::k_iCallback);
    }
  }
  LoadCurrencyTable();
}

// m_alive is emptied before the requests are cancelled, so a handler that still runs finds no
// store to call. The Steam registration holds the address of a member and has to end before that
// member is destroyed.
Store::~Store() {
  *m_alive = nullptr;
  m_requests.CancelAll();
  // FillCosmeticSlot fetches one atlas per deck and keeps it for the store's life; this is where
  // each is released.
  for (auto& [name, atlas] : m_cardAtlases) {
    if (atlas) atlas->Release();
  }
  if (m_steamRegistered) m_steamRegistered->UnregisterCallback(&m_steamCallback);
}

// "iso_4217.xml" is the published currency list:
//   <ISO_4217><CcyTbl><CcyNtry><Ccy>USD</Ccy><CcyMnrUnts>2</CcyMnrUnts>...
// Only the code and the minor units of each entry are read.
void Store::LoadCurrencyTable() {
  Package package;
  if (!package.Open("client.pak")) return;
  XML document;
  if (!document.Parse(&package, "iso_4217.xml")) return;
  XMLNode* root = document.GetDocument()->first_node();
  while (root && root->type() != rapidxml::node_element) root = root->next_sibling();
  if (!root || !XMLNodeNameIs(root, "ISO_4217")) return;
  XMLNode* table = root->first_node("CcyTbl");
  if (!table) return;
  // Cleared only when the table element has been found, so a file that is absent or of another
  // shape leaves the entries as they were.
  m_currencyMinorUnits.clear();
  for (XMLNode* entry = table->first_node("CcyNtry"); entry;
       entry = entry->next_sibling("CcyNtry")) {
    std::string code;
    bool hasCode = false;
    // If an entry holds several Ccy elements the last one counts. An entry with none is skipped.
    for (XMLNode* ccy = entry->first_node("Ccy"); ccy; ccy = ccy->next_sibling("Ccy")) {
      code.assign(ccy->value(), ccy->value_size());
      hasCode = true;
    }
    if (!hasCode) continue;
    int32_t units = 0;
    if (XMLNode* minor = entry->first_node("CcyMnrUnts")) {
      const std::string text(minor->value(), minor->value_size());
      char* end = nullptr;
      const long value = strtol(text.c_str(), &end, 10);
      // The whole text has to be a number: "2" gives 2, while "N.A." or an empty element gives 0.
      // When strtol reads no digits it leaves `end` at the start of the text, which the first test
      // catches.
      units = (end != text.c_str() && *end == '\0') ? static_cast<int32_t>(value) : 0;
    }
    // The list goes by country, so one currency can occur many times; a later entry overwrites an
    // earlier one with the same code.
    m_currencyMinorUnits[code] = units;
  }
}

// ---- Catalogue ---------------------------------------------------------------

StoreItem* Store::FindStoreItem(const std::string& itemID) {
  // Returns the first match. The pointer leads into the shared catalogue and is good only until
  // that is next filled or cleared.
  for (StoreItem& item : s_storeItems) {
    if (item.itemID == itemID) return &item;
  }
  return nullptr;
}

// Without `requireFresh` a catalogue of any age will do. With it, the last fill may be at most
// kCatalogueLifetime seconds ago, the limit itself included.
bool Store::HasStoreItems(bool requireFresh) {
  if (s_storeItems.empty()) return false;
  if (!requireFresh) return true;
  return s_storeItemsTime != 0 && SecondsSince(s_storeItemsTime) <= kCatalogueLifetime;
}

// Fills the shared catalogue from finished items instead of a server reply. An item without a
// currency is priced in USD, and the stable sort keeps the given order among equal sort keys.
void Store::SetStoreItems(std::vector<StoreItem> items) {
  for (StoreItem& item : items) {
    if (item.currency.empty()) item.currency = "USD";
    item.priceText = PriceText(item.price, item.currency);
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const StoreItem& a, const StoreItem& b) { return a.sortKey < b.sortKey; });
  s_storeItems = std::move(items);
  s_storeItemsTime = std::max<uint64_t>(PGetTimeNs(), 1);
}

void Store::ClearStoreItems() {
  s_storeItems.clear();
  s_storeItemsTime = 0;
}

// The digits are padded to three so that one stands before the point: 5 becomes "005" and then
// "0.05", 1999 with "USD" gives "19.99 USD", and -250 without a currency gives "-2.50". The sign
// is turned in 64 bits because the lowest 32-bit value has no positive counterpart.
std::string Store::PriceText(int32_t cents, const std::string& currency) {
  std::string digits = std::to_string(cents < 0 ? -static_cast<int64_t>(cents) : cents);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  std::string text = (cents < 0 ? "-" : "") + digits.substr(0, digits.size() - 2) + "." +
                     digits.substr(digits.size() - 2);
  if (!currency.empty()) text += " " + currency;
  return text;
}

// Accepts an ASCII letter or underscore followed by letters, digits, '_', '.' or '-'. "skin_2.a"
// passes; "2skin", "a b" and an empty key do not. The ranges are compared directly, so the locale
// has no influence.
bool Store::IsSafePrefKey(const std::string& key) {
  if (key.empty()) return false;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!letter(key[0])) return false;
  for (char c : key) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '.' && c != '-') return false;
  }
  return true;
}

// Sends a request and routes its reply to a member function. The flag set here is not cleared
// here: the handler has to do it, as StoreItemsReqFinished does, or Open and RequestStoreItems
// would return at once from then on.
void Store::Send(const char* method, const JsonValue& body, void (Store::*handler)(JsonValue&)) {
  m_requestInFlight = true;
  std::weak_ptr<Store*> alive = m_alive;
  m_requests.Request(method, body, [alive, handler](JsonValue& reply) {
    // The callback holds only a weak reference. Once the store is destroyed either the lock fails
    // or the pointer inside is null, and the reply is dropped.
    std::shared_ptr<Store*> store = alive.lock();
    if (store && *store) ((*store)->*handler)(reply);
  });
}

// Runs the continuation at once when the catalogue is fresh. Otherwise it shows the wait popup,
// drops the old catalogue and runs the continuation after a good reply. While a request is under
// way the call does nothing and does not keep the new continuation.
void Store::RequestStoreItems(const char* waitText, std::function<void()> continuation) {
  if (m_requestInFlight) return;
  if (HasStoreItems(true)) {
    m_requestInFlight = false;
    if (continuation) continuation();
    return;
  }
  ShowWaitMessage(waitText);
  // The shown list points into the catalogue.
  m_shownItems.clear();
  for (CosmeticSlot& slot : m_slots) slot.index = -1;
  // Emptied before the reply comes, so a failed request leaves no catalogue behind and the next
  // opening asks the server again.
  s_storeItems.clear();
  s_storeItemsTime = 0;
  // The reply handler receives nothing but the JSON, so the continuation waits in a member until
  // StoreItemsReqFinished takes it out.
  m_continuation = std::move(continuation);
  JsonValue body(JsonValue::Type_Object);
  body.member("session").setString(g_clientApp->GetSessionToken());
  body.member("platform").setString(g_clientApp->IsSteamEnabled() ? "steam" : "braintree");
  Send("getStoreItems", body, &Store::StoreItemsReqFinished);
}

// ---- Catalogue -------------------------------------------------------------------------

namespace {

// Clamps in 64 bits before narrowing, so a number that is too large does not wrap: 3000000000
// becomes 2147483647, and with a `low` of 0 a value of -5 becomes 0.
int32_t ClampedInt32(const JsonValue& value, int64_t low) {
  const int64_t read = value.asInt64();
  return static_cast<int32_t>(std::clamp<int64_t>(read, low, std::numeric_limits<int32_t>::max()));
}

}  // namespace

// Only the first box is looked at, the one that LayoutCoffers sells for gold. A price of 0 or less
// counts as not for sale. At a price of 100, 99 gold is too little and 100 is enough.
bool GoldPaysForCoffer(int64_t gold) {
  const std::vector<StoreBox>& boxes = g_playMaterialDB.storeBoxes;
  return !boxes.empty() && boxes[0].goldPrice > 0 && gold >= boxes[0].goldPrice;
}

// Turns one entry of the reply into an item. The sort key and data version may be negative, while
// discount, portrait index, box count and price are raised to at least 0. Whether the item is new,
// its currency and its price text are left to the caller.
StoreItem ReadStoreItem(const JsonValue& in, int64_t now) {
  constexpr int64_t kAnyInt32 = std::numeric_limits<int32_t>::min();
  StoreItem item;
  item.itemID = in.get("itemID").stringValue();
  item.platformID = in.get("platformID").stringValue();
  item.category = in.get("category").stringValue();
  item.sortKey = ClampedInt32(in.get("sortKey"), kAnyInt32);
  item.enabled = in.get("enabled").asBool();
  item.discount = ClampedInt32(in.get("discount"), 0);
  item.title = in.get("title").stringValue();
  item.description = in.get("description").stringValue();
  item.baseVisual = in.get("baseVisual").stringValue();
  item.overlayVisual = in.get("overlayVisual").stringValue();
  item.dataVersion = ClampedInt32(in.get("dataVersion"), kAnyInt32);
  for (const JsonValue& granted : in.get("gameItems").elements()) {
    item.gameItems.push_back(granted.stringValue());
  }
  item.cosmeticData = in.get("cosmeticData").stringValue();
  item.portraitIndex = ClampedInt32(in.get("portraitIndex"), 0);
  item.boxCount = ClampedInt32(in.get("boxCount"), 0);
  item.price = ClampedInt32(in.get("price"), 0);
  if (item.discount > 0) {
    // The reply gives the seconds that remain, and the item stores the moment they run out: at
    // time 1000 with 60 seconds left, 1060. Nothing left is stored as 0, a clock that failed with
    // -1 counts as 0, and the sum stops at the largest value instead of overflowing.
    const int64_t seconds = in.get("discountExpires").asInt64();
    item.discountExpires = seconds <= 0 ? 0 : SaturatingAdd(std::max<int64_t>(now, 0), seconds);
  }
  return item;
}

// The flag is cleared and the continuation moved out before the reply is looked at. Every error
// return below therefore leaves the store ready for another request, and the continuation is
// dropped instead of running later with someone else's reply.
void Store::StoreItemsReqFinished(JsonValue& reply) {
  m_requestInFlight = false;
  std::function<void()> continuation = std::move(m_continuation);
  m_continuation = nullptr;
  // A status that is not a string is read as an empty one and ends in the connection error below.
  const JsonValue& statusValue = reply.get("status");
  const std::string status =
      statusValue.type() == JsonValue::Type_String ? statusValue.stringValue() : "";
  if (status == "serverMaintenance") {
    ShowTransactionError("The server is undergoing maintenance. Please try again in a few moments.",
                         false);
    return;
  }
  if (status != "success") {
    ShowTransactionError(
        "Cannot connect to server, please check your internet connection and try again.", false);
    return;
  }
  const JsonValue& items = reply.get("items");
  if (items.type() != JsonValue::Type_Array) {
    PLOG_ERROR("Store reply without a list of items (type %d).", static_cast<int>(items.type()));
    ShowTransactionError(
        "Invalid store reply from server. An update is probably being deployed, please wait a "
        "few minutes and try again.",
        false);
    return;
  }
  for (bool& flag : m_tabNewFlags) flag = false;
  // The shown list points to items of the old catalogue and the slots hold places in that list, so
  // both are reset before the assignment replaces those items.
  m_shownItems.clear();
  for (CosmeticSlot& slot : m_slots) slot.index = -1;
  s_storeItems.assign(items.size(), StoreItem());
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  for (size_t i = 0; i < items.size(); ++i) {
    StoreItem& item = s_storeItems[i];
    item = ReadStoreItem(items.get(i), now);
    // The id names a preference key: one that the preferences file could not
    // hold as a key never counts as new (and is never written).
    item.isNew =
        IsSafePrefKey(item.itemID) && g_app->GetPrefInt(item.itemID.c_str(), 0) < item.dataVersion;
    // With 2 stored under the item's id, a data version of 3 makes it new and a version of 2 does
    // not. Only an enabled skin or portrait lights the tab; an item that is not enabled can be new
    // without doing so.
    if (item.enabled && item.isNew && IsCosmetic(item)) m_tabNewFlags[StoreTab_Cosmetics] = true;
    item.currency = "USD";
    item.priceText = PriceText(item.price, item.currency);
  }
  std::stable_sort(s_storeItems.begin(), s_storeItems.end(),
                   [](const StoreItem& a, const StoreItem& b) { return a.sortKey < b.sortKey; });
  s_storeItemsTime = PGetTimeNs();
  if (s_storeItemsTime == 0) s_storeItemsTime = 1;
  // ShowWaitMessage may have switched the layer on just for its popup, so the store is put away
  // completely here. A continuation such as the one from Open then shows it afresh.
  HidePopup();
  if (m_frame) m_frame->SetVisible(false);
  if (m_closeButton) m_closeButton->SetVisible(false);
  SetStoreLayerEnabled(false);
  // Last, so that the continuation finds the new catalogue in place and can start a request of its
  // own.
  if (continuation) continuation();
}

// ---- Binding -------------------------------------------------------------------

void Store::Init(Scene* scene, uint32_t layer, const char* contextName, PurchaseCallback purchase,
                 DetailsCallback details) {
  m_currentScene = scene;
  m_layer = layer;
  m_contextName = contextName ? contextName : "";
  m_purchaseCallback = std::move(purchase);
  m_detailsCallback = std::move(details);
  // The lookups below start from the layer's root, so a layer number past the scene's count or a
  // layer without a root ends in PFailedCheck.
  Scene::Layer* entry = layer < scene->GetLayerCount() ? scene->GetLayer(layer) : nullptr;
  if (!entry || !entry->root) PFailedCheck("store layer", __FILE__, __LINE__);

  Entity* store = RequireChild(entry->root, "store", "storeRoot");
  m_storeRoot = store;
  m_background = RequireChild(store, "bg", "m_background");
  m_comingSoonBgr = RequireChild(store, "coming_soon", "m_comingSoonBgr");
  m_frame = RequireChild(store, "frame", "m_frame");
  m_logoSmall = RequireChild(store, "logo_small", "logo_small");
  m_sound = RequireChild(store, "sound", "m_sound");
  m_closeButton = RequireChild(store, "close_btn", "close_btn");
  m_cosmeticsContainer = RequireChild(m_frame, "cosmetics_container", "cosmetics_container");
  m_cosmeticsScrollContainer =
      RequireChild(m_cosmeticsContainer, "clip.scroll_container", "m_cosmeticsScrollContainer");
  // The anchors are required here but not kept. RecycleCosmeticSlots finds them by name during
  // scrolling and relies on their being there.
  RequireChild(m_cosmeticsContainer, "leftAnchor", "leftAnchor");
  RequireChild(m_cosmeticsContainer, "rightAnchor", "rightAnchor");
  m_premiumContainer = RequireChild(m_frame, "premium_container", "m_premiumContainer");
  m_premiumPanel = RequireChild(m_premiumContainer, "premium_panel", "m_premiumPanel");
  m_freePanel = RequireChild(m_premiumContainer, "free_panel", "m_freePanel");
  m_premiumPriceText = RequireChild<TextArea>(m_freePanel, "price", "m_premiumPriceText");
  m_premiumBgr = RequireChild(m_premiumContainer, "bg", "m_premiumBgr");
  m_lootboxContainer = RequireChild(m_frame, "lootbox_container", "m_lootboxContainer");
  m_transactionPopupRoot = RequireChild(store, "transaction_popup", "transactionPopupRoot");
  m_transactionPopup = std::make_unique<Popup>();
  m_transactionPopup->Init(m_transactionPopupRoot, true);
  m_transactionCancelButton =
      RequireChild(m_transactionPopupRoot, "cancel_button", "m_transactionCancelButton");
  m_transactionRetryButton =
      RequireChild(m_transactionPopupRoot, "retry_button", "m_transactionRetryButton");
  m_transactionCloseButton =
      RequireChild(m_transactionPopupRoot, "close_button", "m_transactionCloseButton");
  m_tabsRoot = RequireChild(store, "tabs", "m_tabsRoot");
  static const char* const kTitles[StoreTab_NUM] = {"Coffers", "Cosmetics", "Premium"};
  for (int i = 0; i < StoreTab_NUM; ++i) {
    const std::string name = "tab_" + std::to_string(i);
    m_tabs[i] = RequireChild(m_tabsRoot, name.c_str(), "m_tabs");
    Entity* container = RequireChild(m_tabs[i], "container", "tabItemsContainer");
    RequireChild(container, "icon", "tabItemsContainer.icon")->SetVisible(false);
    SetText(RequireChild(container, "title", "tabItemsContainer.title"), kTitles[i]);
    m_tabsBlinkingText[i] = RequireChild(container, "title_blink", "m_tabsBlinkingText");
    SetText(m_tabsBlinkingText[i], kTitles[i]);
    m_tabsBgr[i] = RequireChild(container, "bgr", "tabItemsContainer.bgr");
  }
  m_boxCountText = RequireChild<TextArea>(store, "box_count", "m_boxCountText");
  m_goldText = RequireChild<TextArea>(store, "gold_text", "m_goldText");
  m_goldIcon = RequireChild(store, "gold_icon", "m_goldIcon");
  m_boxIcon = RequireChild(store, "box_icon", "box_icon");
  m_gainBoxAnim = RequireChild(store, "gained_box", "m_gainBoxAnim");
  m_gainedBoxCountText = RequireChild<TextArea>(m_gainBoxAnim, "box_count", "m_gainedBoxCountText");
  m_specialOfferBanner = RequireChild(store, "offer_banner", "m_specialOfferBanner");
  for (int i = 0; i < 3; ++i) {
    const std::string name = "gem_" + std::to_string(i);
    m_scrollGems[i] = RequireChild(store, name.c_str(), "m_scrollGems");
    m_scrollGems[i]->SetVisible(false);
    m_scrollGems[i]->EnterState("idle", false);
  }
  m_hintPanel = RequireChild(store, "hint_popup", "m_hintPanel");
  m_hintPanel->SetVisible(false);
  m_hintPanelBgr = RequireChild(m_hintPanel, "background", "m_hintPanelBgr");
  m_hintButton = RequireChild(store, "screen_info_button", "m_hintButton");
  m_hintText = RequireChild(m_hintButton, "title", "m_hintText");

  for (int i = 0; i < NUM_COSMETIC_ITEMS; ++i) {
    CosmeticSlot& slot = m_slots[i];
    const std::string name = "item_" + std::to_string(i);
    slot.root = RequireChild(m_cosmeticsScrollContainer, name.c_str(), "m_cosmeticItems.root");
    slot.title = RequireChild<TextArea>(slot.root, "title", "m_cosmeticItems.title");
    slot.price = RequireChild(slot.root, "price", "m_cosmeticItems.price");
    slot.banner = RequireChild(slot.root, "banner", "m_cosmeticItems.banner");
    slot.glow = RequireChild(slot.root, "glow_fx_big", "m_cosmeticItems.glow");
    slot.newRibbon = RequireChild(slot.root, "new_ribbon", "m_cosmeticItems.newRibbon");
    slot.bigPortrait = RequireChild(slot.root, "big_portrait", "m_cosmeticItems.bigPortrait");
    slot.blazon = RequireChild(slot.root, "blazon", "m_cosmeticItems.blazon");
    slot.blazonBlazon = RequireChild(slot.blazon, "blazon", "m_cosmeticItems.blazon.blazon");
    slot.blazonPortrait = RequireChild(slot.blazon, "portrait", "m_cosmeticItems.blazon.portrait");
    slot.token = RequireChild(slot.root, "token", "m_cosmeticItems.token");
    slot.tokenBg = RequireChild(slot.token, "token_bg", "m_cosmeticItems.tokenBg");
    slot.tokenBack = RequireChild(slot.token, "token_back", "m_cosmeticItems.tokenBack");
    slot.tokenFg = RequireChild(slot.token, "token_fg", "m_cosmeticItems.tokenFg");
    slot.tokenDescription =
        RequireChild(slot.token, "token_description", "m_cosmeticItems.tokenDescription");
    slot.buyButton = RequireChild<Button>(slot.root, "buy_button", "m_cosmeticItems.buyButton");
    slot.equipButton = RequireChild(slot.root, "equip_button", "m_cosmeticItems.equipButton");
    slot.purchasedText =
        RequireChild<TextArea>(slot.root, "purchased_text", "m_cosmeticItems.purchasedText");
    slot.desc = RequireChild<TextArea>(slot.root, "desc", "m_cosmeticItems.desc");
    for (Entity* hidden :
         {slot.glow, static_cast<Entity*>(slot.buyButton), static_cast<Entity*>(slot.purchasedText),
          slot.equipButton, static_cast<Entity*>(slot.desc)}) {
      hidden->SetVisible(false);
    }
    // `ring` is the slot's fixed place in the circle that RecycleCosmeticSlots walks to find a
    // neighbour. `index`, the product shown, changes as slots are reused.
    slot.ring = i;
    SetX(slot.root, kSlotSpacing * static_cast<float>(i));
  }
  for (int i = 0; i < kCoffers; ++i) {
    // Entity names count from one and the arrays from zero: m_cofferButtons[0] is "buy_button_1".
    const std::string name = "buy_button_" + std::to_string(i + 1);
    m_cofferButtons[i] = RequireChild<Button>(m_lootboxContainer, name.c_str(), "buy_button");
    // Both children are only required here; LayoutCoffers looks them up by name again and depends
    // on finding them.
    RequireChild<TextArea>(m_cofferButtons[i], "price", "buy_button.price");
    RequireChild(m_cofferButtons[i], "strike", "buy_button.strike");
    const std::string art = "coffer_art_" + std::to_string(i + 1);
    m_cofferArt[i] = RequireChild(m_lootboxContainer, art.c_str(), "coffer_art");
  }
  m_cofferContents = RequireChild(m_lootboxContainer, "coffer_contents", "m_cofferContents");
  m_cofferContentsText =
      RequireChild<TextArea>(m_cofferContents, "text", "m_cofferContents.text");

  // SelectTab uses the tabs, containers, gems and coffer buttons, so it can run only after all of
  // them have been bound.
  SelectTab(StoreTab_Coffers);
  m_frame->SetVisible(false);
  m_comingSoonBgr->SetVisible(false);
  m_closeButton->SetVisible(false);
}

// Changes the enabled bit alone and leaves the layer's other flags as they are. Without a scene
// the call does nothing.
void Store::SetStoreLayerEnabled(bool enabled) {
  if (!m_currentScene) return;
  Scene::Layer* entry = m_currentScene->GetLayer(m_layer);
  if (!entry) return;
  entry->flags = enabled ? (entry->flags | Scene::LayerFlag_Enabled)
                         : (entry->flags & ~Scene::LayerFlag_Enabled);
}

bool Store::IsStoreLayerEnabled() const {
  if (!m_currentScene) return false;
  Scene::Layer* entry = m_currentScene->GetLayer(m_layer);
  return entry && (entry->flags & Scene::LayerFlag_Enabled) != 0;
}

// ---- Opening and tabs ----------------------------------------------------------

void Store::Open(int32_t tab, bool showCurrencies, HeroConfigs* heroConfigs) {
  if (m_requestInFlight) return;
  m_heroConfigs = heroConfigs;
  m_showCurrencies = showCurrencies;
  StoreFilter filter = kNoFilter;
  // With hero configurations the Cosmetics tab is narrowed to the selected hero's class. heroIndex
  // gives a position, which ClassName later uses to find the deck. Without them all classes are
  // shown.
  if (heroConfigs) {
    auto found = g_playMaterialDB.heroIndex.find(heroConfigs->GetSelectedHeroId());
    if (found == g_playMaterialDB.heroIndex.end()) {
      PFailedCheck("PlayMaterialDB::findHero(selected hero)", __FILE__, __LINE__);
    }
    filter = found->second;
  }
  // ShowStore runs either right away or from the reply handler. The lambda holds a plain `this`,
  // which is sound because the handler is not called once the store has been destroyed.
  RequestStoreItems("Loading Store...", [this, tab, showCurrencies, filter] {
    ShowStore(tab, showCurrencies, filter);
  });
}

void Store::Close() {
  HidePopup();
  m_frame->SetVisible(false);
  m_closeButton->SetVisible(false);
  SetStoreLayerEnabled(false);
}

void Store::ShowStore(int32_t tab, bool showCurrencies, StoreFilter filter) {
  SetStoreLayerEnabled(true);
  HidePopup();
  // The wait popup may have hidden the frame, the background and the close button, so each is
  // shown again explicitly.
  m_frame->SetVisible(true);
  m_background->SetVisible(true);
  m_closeButton->SetVisible(true);
  m_comingSoonBgr->SetVisible(false);
  m_sound->EnterState("store_shown", true);
  m_velocity = 0.0f;
  m_dragging = false;
  // Has to be set before SelectTab below, which builds the Cosmetics list from it.
  m_filter = filter;
  m_portraitChanged = false;
  m_gainBoxAnim->EnterState("idle", true);
  m_showCurrencies = showCurrencies;
  for (Entity* entity : {m_tabsRoot, static_cast<Entity*>(m_boxCountText),
                         static_cast<Entity*>(m_goldText), m_goldIcon, m_boxIcon}) {
    entity->SetVisible(showCurrencies);
  }
  m_logoSmall->SetVisible(!showCurrencies);
  m_goldText->SetText(std::to_string(m_gold).c_str());
  m_boxCountText->SetText(std::to_string(m_boxes).c_str());
  // The hint's title shows until "visited_store" is stored, which happens when the player opens
  // the hint panel.
  m_hintText->SetVisible(g_app->GetPrefInt("visited_store", 0) == 0);
  SelectTab(tab);
  // SelectTab has dealt with the chosen tab and the one it left. This loop covers the rest, whose
  // flags may have changed with a new catalogue.
  for (int i = 0; i < StoreTab_NUM; ++i) {
    if (i == tab) continue;
    m_tabsBlinkingText[i]->EnterState(m_tabNewFlags[i] ? "flash" : "idle", false);
  }
}

// Builds the Cosmetics list or the Premium page if that tab is chosen, moves the selected look
// from the old tab to the new one, lays out the coffers if they are chosen, and ends with the
// scroll limits for the new list. `tab` indexes the tab arrays directly, so it must be from 0 to
// StoreTab_NUM - 1.
void Store::SelectTab(int32_t tab) {
  m_shownItems.clear();
  if (tab == StoreTab_Cosmetics) {
    if (m_filter != kNoFilter) {
      const std::string className = ClassName(m_filter);
      if (const CosmeticItem* skin = g_playMaterialDB.findCosmeticItem(className)) {
        // The class's own skin is no product of the catalogue, so an item without an id stands for
        // it. It is a member, like the default portrait below, because m_shownItems keeps its
        // address.
        m_defaultSkin = StoreItem();
        m_defaultSkin.title = skin->name;
        m_defaultSkin.cosmeticData = className;
        m_defaultSkin.category = "skin";
        m_shownItems.push_back(&m_defaultSkin);
        char portraitID[128];
        // The class's own portrait is the one with number 0: deck "witch" gives
        // "portrait_witch_0".
        snprintf(portraitID, sizeof portraitID, "portrait_%s_0", skin->deck.c_str());
        if (const CosmeticItem* portrait = g_playMaterialDB.findCosmeticItem(portraitID)) {
          m_defaultPortrait = StoreItem();
          m_defaultPortrait.title = portrait->name;
          m_defaultPortrait.cosmeticData = portraitID;
          m_defaultPortrait.category = "portrait";
          m_defaultPortrait.portraitIndex = 0;
          m_shownItems.push_back(&m_defaultPortrait);
        }
      }
    }
    for (const StoreItem& item : s_storeItems) {
      if (!IsCosmetic(item)) continue;
      // The slot's look comes from the cosmetic item: a product naming none
      // of the play material cannot be shown.
      const CosmeticItem* cosmetic = g_playMaterialDB.findCosmeticItem(item.cosmeticData);
      if (!cosmetic) continue;
      // The deck of the cosmetic item decides, not anything in the product itself, so what belongs
      // to another class drops out.
      if (m_filter != kNoFilter && cosmetic->deck != ClassName(m_filter)) continue;
      m_shownItems.push_back(&item);
    }
    // Portraits come first, then skins. The partition is stable, so in each group the class's
    // default leads and the catalogue's order follows.
    std::stable_partition(m_shownItems.begin(), m_shownItems.end(),
                          [](const StoreItem* item) { return item->category == "portrait"; });
    for (int i = 0; i < NUM_COSMETIC_ITEMS; ++i) {
      CosmeticSlot& slot = m_slots[i];
      slot.ring = i;
      SetX(slot.root, kSlotSpacing * static_cast<float>(i));
      if (static_cast<size_t>(i) < m_shownItems.size()) {
        FillCosmeticSlot(slot, *m_shownItems[i], i);
      } else {
        // A slot without a product gets the index -1, by which the buy and equip messages and
        // RefreshEquipped know to pass over it.
        slot.root->SetVisible(false);
        slot.index = -1;
      }
    }
    // The picture for an empty list belongs to a class, and the class name is the state it enters.
    // Without a filter there is no class to name, so it stays hidden.
    if (m_shownItems.empty() && m_filter != kNoFilter) {
      m_comingSoonBgr->SetVisible(true);
      m_comingSoonBgr->EnterState(ClassName(m_filter).c_str(), false);
    } else {
      m_comingSoonBgr->SetVisible(false);
    }
    // The slots have just been laid out from 0, so the container that carries them goes back to 0
    // as well.
    SetX(m_cosmeticsScrollContainer, 0.0f);
  } else if (tab == StoreTab_Premium) {
    const StoreItem* relic = FindStoreItem("booster_relic");
    // Only -1 counts as premium; with any other value the free panel shows, with the price and the
    // upgrade button.
    const bool premium = m_goldBoosterUntil == -1;
    m_premiumPanel->SetVisible(premium);
    m_freePanel->SetVisible(!premium);
    SetBaseSlot(m_premiumBgr, premium ? "account_premium" : "account_free");
    m_premiumPriceText->SetText(relic ? relic->priceText.c_str() : "");
    // Without the product nothing can be bought: the button says so.
    if (auto* upgrade = dynamic_cast<Button*>(m_freePanel->FindChild("upgrade_button"))) {
      upgrade->SetEnabled(relic != nullptr);
    }
  }

  // The old tab is reset before the new one is set, so choosing the current tab again leaves it
  // selected. The other way round it would end up with the normal look.
  Entity* previous = m_tabs[m_currentTab];
  previous->EnterState("default", false);
  m_tabsBlinkingText[m_currentTab]->EnterState(m_tabNewFlags[m_currentTab] ? "flash" : "idle",
                                               false);
  SetBaseSlot(m_tabsBgr[m_currentTab], "fullscreen_popup_chainless_tab_normal");
  m_tabs[tab]->EnterState("selected", false);
  m_tabsBlinkingText[tab]->EnterState("idle", false);
  SetBaseSlot(m_tabsBgr[tab], "fullscreen_popup_chainless_tab_selected");
  m_cosmeticsContainer->SetVisible(tab == StoreTab_Cosmetics);
  m_lootboxContainer->SetVisible(tab == StoreTab_Coffers);
  m_premiumContainer->SetVisible(tab == StoreTab_Premium);
  m_specialOfferBanner->EnterState("idle", false);
  m_currentTab = tab;

  if (tab == StoreTab_Coffers) {
    // Without a target neither Update nor ApplyScroll moves anything.
    m_scrollTarget = nullptr;
    LayoutCoffers();
  } else if (tab == StoreTab_Cosmetics) {
    m_scrollTarget = m_cosmeticsScrollContainer;
  }
  // Five products are the least that can be scrolled. The start_touch message tests the same
  // number, so the two have to change together.
  const bool gems = tab == StoreTab_Cosmetics && m_shownItems.size() >= 5;
  for (int i = 0; i < 3; ++i) {
    m_scrollGems[i]->SetVisible(gems);
    m_scrollGems[i]->EnterState(i == 0 ? "active_static" : "inactive_static", false);
  }
  // The list moves between m_scrollMin at its end and 0 at its start. If kSlotSpacing were 400,
  // ten products would give 1672 - 4000 = -2328, while three would give 472, which is cut to 0.
  m_scrollMax = 0.0f;
  // Fewer products than the band holds rest at its left edge: a minimum
  // above the maximum would spring the list right, leaving empty slots.
  m_scrollMin =
      std::min(m_scrollMax, 1672.0f - kSlotSpacing * static_cast<float>(m_shownItems.size()));
}

// Fills the coffer buttons from the play material's boxes and the catalogue; the first box sells
// for gold, the others for money. It returns early without a fresh catalogue, which lets Init
// select this tab before any reply. A missing box or product brings up the error popup and leaves
// the remaining buttons as they were.
void Store::LayoutCoffers() {
  if (!HasStoreItems(true) || m_requestInFlight) return;
  m_specialOfferBanner->EnterState(m_noPurchasesYet ? "show" : "idle", false);
  const std::vector<StoreBox>& boxes = g_playMaterialDB.storeBoxes;
  for (int i = 0; i < kCoffers; ++i) {
    Button* button = m_cofferButtons[i];
    auto* price = dynamic_cast<TextArea*>(button->FindChild("price"));
    button->SetTextColors({1, 1, 1, 1}, {1, 1, 1, 1});
    if (boxes.size() < static_cast<size_t>(i + 1)) {
      ShowTransactionError(
          "Cannot connect to server, please check your internet connection and try again.", false);
      return;
    }
    const StoreBox& box = boxes[i];
    const std::string titleName = "coffer_title_" + std::to_string(i + 1);
    if (auto* title = dynamic_cast<TextArea*>(m_lootboxContainer->FindChild(titleName.c_str()))) {
      title->SetText(box.name.c_str());
    }
    std::string itemID = box.storeItemID;
    std::string regularPrice;
    // Until the first purchase the boxes after the first sell through an offer product: for
    // "box_10" that is "offer_box_10". The price of "box_10" itself is kept to be shown struck
    // through, and if that product is missing no line is drawn.
    if (i > 0 && m_noPurchasesYet) {
      const StoreItem* regular = FindStoreItem(itemID);
      regularPrice = regular ? regular->priceText : "";
      itemID = "offer_" + itemID;
    }
    const StoreItem* item = FindStoreItem(itemID);
    if (!item) {
      ShowTransactionError(
          "Cannot connect to server, please check your internet connection and try again.", false);
      return;
    }
    Entity* strike = button->FindChild("strike");
    if (i > 0) {
      price->SetColor({1.0f, 0.66f, 0.0f, 1.0f});
      price->SetText(regularPrice.c_str());
      button->SetText(item->priceText.c_str());
      // The regular price above the offer's is struck through, so the two
      // read as was and now rather than as two prices. The line spans the
      // text's characters at the label font's average advance.
      auto* line = dynamic_cast<Sprite*>(strike);
      if (line) {
        // "4.99 USD" has 8 characters, so the line is 8 * 19 + 10 = 162 wide and starts at (300 -
        // 162) / 2 = 69. A long price is held to 290, which leaves 5 units on either side.
        const float width = std::min(290.0f, 19.0f * static_cast<float>(regularPrice.size()) + 10.0f);
        line->SetSize({width, line->GetSize().y});
        Vector3 at = line->GetPosition();
        at.x = (300.0f - width) * 0.5f;
        line->SetPosition(at);
      }
      strike->SetVisible(!regularPrice.empty());
    } else {
      strike->SetVisible(false);
      price->SetText("");
      // No style code: the price takes the button's bold font, as the
      // money prices on the buttons beside it do.
      TextAreaBuffer label;
      label.AppendCode(TextEscape_Size, 42);
      label.AppendString(std::to_string(box.goldPrice));
      label.AppendImage("store_atlas", "player_gold_icon", 42, 5, 6);
      button->SetText(label.bytes);
      button->SetEnabled(GoldPaysForCoffer(m_gold));
      // Kept so that SetCurrencies and EnableBoxBuyButton can switch this button later without
      // laying out the page again.
      m_boxBuyButton = button;
    }
  }
}

// Ten purchased and two bonus boxes read "12 boxes (2 bonus)", followed by a line that begins
// "Each holds". The sum is made in 64 bits and raised to at least 1, so a box without counts reads
// "1 box" and "It holds".
std::string Store::CofferContentsText(const StoreBox& box) {
  const int64_t boxes = std::max<int64_t>(1, int64_t{box.purchasedCount} + box.bonusCount);
  std::string text = std::to_string(boxes) + (boxes == 1 ? " box" : " boxes");
  if (box.bonusCount > 0) text += " (" + std::to_string(box.bonusCount) + " bonus)";
  text += "\n";
  text += boxes == 1 ? "It holds " : "Each holds ";
  text += std::to_string(kItemsPerCoffer) + " items";
  // The server fills coffers from the items that are sold: their rarities
  // are what a box can hold.
  bool rarities[ItemRarity_Relic + 1] = {};
  for (const Item& item : g_playMaterialDB.items) {
    // Items without a rarity are counted as common. The range test also keeps the rarity within
    // the bounds of the array it indexes.
    if (item.price > 0 && item.rarity >= ItemRarity_None && item.rarity <= ItemRarity_Relic) {
      rarities[item.rarity == ItemRarity_None ? ItemRarity_Common : item.rarity] = true;
    }
  }
  std::vector<std::string> names;
  for (int r = ItemRarity_Common; r <= ItemRarity_Relic; ++r) {
    if (!rarities[r]) continue;
    // rarityName takes an item and not a rarity, so a sample that carries only the rarity is
    // passed in.
    Item sample;
    sample.rarity = static_cast<ItemRarity>(r);
    std::string name = PlayMaterialDB::rarityName(sample);
    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    names.push_back(name);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    // Joins the names as a sentence would: one gives ": a", two give ": a or b" and three give ":
    // a, b or c". With none the text simply ends after "items".
    text += i == 0 ? ": " : i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  text += ".";
  return text;
}

// Finds the coffer picture whose full name is the sender's and puts the panel 8 units to the left
// of that picture's position. A sender that matches no picture, or a picture whose box is absent,
// hides the panel.
void Store::ShowCofferContents(const char* sender) {
  const std::vector<StoreBox>& boxes = g_playMaterialDB.storeBoxes;
  const std::string from = sender ? sender : "";
  for (int i = 0; i < kCoffers; ++i) {
    if (m_cofferArt[i]->GetFullName() != from) continue;
    if (static_cast<size_t>(i) >= boxes.size()) break;
    m_cofferContentsText->SetText(CofferContentsText(boxes[i]).c_str());
    Vector3 at = m_cofferContents->GetPosition();
    at.x = m_cofferArt[i]->GetPosition().x - 8.0f;
    m_cofferContents->SetPosition(at);
    m_cofferContents->SetVisible(true);
    return;
  }
  m_cofferContents->SetVisible(false);
}

// ---- Cosmetics ---------------------------------------------------------------------

void Store::EquippedIds(std::string* skin, std::string* portrait) const {
  skin->clear();
  portrait->clear();
  // Without hero configurations both ids stay empty, and FillCosmeticSlot then finds nothing
  // equipped.
  if (!m_heroConfigs) return;
  // An empty cosmetic stands for the class's own skin, which goes by the hero's id. Hero "witch"
  // with portrait 2 gives "portrait_witch_2".
  HeroConfig& config = m_heroConfigs->GetSelected();
  *skin = config.cosmetic.empty() ? config.heroId : config.cosmetic;
  char text[160];
  snprintf(text, sizeof text, "portrait_%s_%u", config.heroId.c_str(), config.portraitIndex);
  *portrait = text;
}

// Makes a slot show one product and records the product's place in the shown list. Slots are
// reused during scrolling, so a part that one kind of product needs has to be hidden again for the
// other, or the last product's look would remain. The product must name a cosmetic item of the
// play material, which SelectTab has checked when it built the list.
void Store::FillCosmeticSlot(CosmeticSlot& slot, const StoreItem& item, int32_t index) {
  const CosmeticItem* cosmetic = g_playMaterialDB.findCosmeticItem(item.cosmeticData);
  if (!cosmetic) PFailedCheck("cosmetic item of the product", __FILE__, __LINE__);
  std::string skin, portrait;
  EquippedIds(&skin, &portrait);
  const bool equipped =
      !item.cosmeticData.empty() && (item.cosmeticData == skin || item.cosmeticData == portrait);
  SetBaseSlot(slot.banner, equipped ? "shop_banner_golden_neutral"
                                    : "shop_banner_" + cosmetic->deck + "_active");
  // Showing a new item records its version in the preferences, but isNew stays set until
  // MarkItemsSeen. The ribbon therefore comes back when the item scrolls in again or its tab is
  // reopened during the same visit.
  if (item.isNew) {
    g_app->SetPrefInt(item.itemID.c_str(), item.dataVersion);
    slot.newRibbon->SetVisible(true);
  } else {
    slot.newRibbon->SetVisible(false);
  }
  slot.glow->SetVisible(equipped);
  slot.index = index;
  const bool isSkin = item.category == "skin";
  for (Entity* part : {slot.blazonPortrait, slot.blazonBlazon, slot.tokenBg, slot.tokenBack,
                       slot.tokenFg, slot.tokenDescription, slot.blazon, slot.token}) {
    part->SetVisible(isSkin);
  }
  slot.bigPortrait->SetVisible(!isSkin);
  if (isSkin) {
    slot.desc->SetVisible(false);
    SetBaseSlot(slot.blazonPortrait, "npe_portrait_" + cosmetic->deck);
    // A blazon name of fewer than two characters counts as none. The deck's own blazon and the
    // plain description back are used then.
    const bool plainBlazon = cosmetic->blazon.size() < 2;
    SetBaseSlot(slot.blazonBlazon,
                plainBlazon ? "blazon_" + cosmetic->deck : cosmetic->blazon + "_blazon");
    const std::string atlasName = cosmetic->deck + "_cards";
    // The reference makes an empty map entry on first use and fills it in place, so each deck's
    // atlas is fetched once and reused by later slots.
    Atlas*& atlas = m_cardAtlases[atlasName];
    if (!atlas) atlas = Atlas::Get(m_currentScene->GetPackage(), atlasName.c_str());
    if (!atlas) PFailedCheck("card atlas of the cosmetic's deck", __FILE__, __LINE__);
    auto setVisual = [atlas](Entity* entity, const std::string& slotName) {
      if (auto* sprite = dynamic_cast<Sprite*>(entity))
        sprite->SetVisual(atlas, slotName.c_str(), 0);
    };
    setVisual(slot.tokenBg, cosmetic->token + "_bg");
    setVisual(slot.tokenBack, cosmetic->token + "_back");
    setVisual(slot.tokenFg, cosmetic->token + "_fg");
    setVisual(slot.tokenDescription,
              plainBlazon ? "description_back" : cosmetic->blazon + "_description_back");
  } else {
    char name[160];
    snprintf(name, sizeof name, "portrait_%s_%d", cosmetic->deck.c_str(), cosmetic->portraitIndex);
    SetBaseSlot(slot.bigPortrait, name);
    slot.desc->SetText(cosmetic->description.c_str());
    slot.desc->SetVisible(!equipped);
  }
  slot.root->SetVisible(true);
  slot.title->SetText(cosmetic->name.c_str());
  slot.price->SetVisible(false);
  // An enabled product gets the buy button. One that is not enabled gets the equip button when
  // hero configurations are there to change, and the word "Purchased" when they are not. An
  // equipped product has neither button and reads "Equipped".
  slot.buyButton->SetVisible(item.enabled && !equipped);
  slot.buyButton->SetText(item.priceText.c_str());
  slot.buyButton->SetTextColors({1, 1, 1, 1}, {1, 1, 1, 1});
  if (equipped) {
    slot.equipButton->SetVisible(false);
    slot.purchasedText->SetText("Equipped");
    slot.purchasedText->SetVisible(true);
  } else {
    slot.equipButton->SetVisible(!item.enabled && m_heroConfigs);
    slot.purchasedText->SetText("Purchased");
    slot.purchasedText->SetVisible(!item.enabled && !m_heroConfigs);
  }
}

void Store::EquipCosmetic(const StoreItem& item) {
  const CosmeticItem* cosmetic = g_playMaterialDB.findCosmeticItem(item.cosmeticData);
  if (!cosmetic || !m_heroConfigs) return;
  // A default item is stored as an empty string, the form that EquippedIds turns back into the
  // hero's id.
  const std::string value = cosmetic->isDefault ? "" : cosmetic->id;
  HeroConfig& config = m_heroConfigs->GetSelected();
  if (item.category == "skin") {
    config.cosmetic = value;
  } else if (item.category == "portrait") {
    config.portraitIndex = static_cast<uint32_t>(std::max(0, item.portraitIndex));
    // ShowStore clears this mark, so it tells whether a portrait was chosen since the store was
    // last shown.
    m_portraitChanged = true;
  } else {
    return;
  }
  // The choice is so far only in the configuration; this moves the golden banner and the glow from
  // the old slot to the new one.
  RefreshEquipped();
}

// Changes only what depends on being equipped and leaves pictures, titles and ribbons alone, which
// is cheaper than filling the slots again. All visible slots are visited, so the one equipped
// before loses its mark in the same pass.
void Store::RefreshEquipped() {
  std::string skin, portrait;
  EquippedIds(&skin, &portrait);
  for (CosmeticSlot& slot : m_slots) {
    if (!slot.root->IsVisible() || slot.index < 0 ||
        static_cast<size_t>(slot.index) >= m_shownItems.size()) {
      continue;
    }
    const StoreItem& item = *m_shownItems[slot.index];
    const CosmeticItem* cosmetic = g_playMaterialDB.findCosmeticItem(item.cosmeticData);
    if (!cosmetic) continue;
    const bool equipped = item.cosmeticData == skin || item.cosmeticData == portrait;
    if (equipped) {
      SetBaseSlot(slot.banner, "shop_banner_golden_neutral");
      slot.glow->SetVisible(true);
      slot.equipButton->SetVisible(false);
      slot.purchasedText->SetText("Equipped");
      slot.purchasedText->SetVisible(true);
      slot.desc->SetVisible(false);
    } else {
      SetBaseSlot(slot.banner, "shop_banner_" + cosmetic->deck + "_active");
      slot.glow->SetVisible(false);
      slot.equipButton->SetVisible(!item.enabled);
      slot.purchasedText->SetVisible(false);
      if (item.category != "skin") {
        slot.desc->SetText(cosmetic->description.c_str());
        slot.desc->SetVisible(true);
      }
    }
  }
}

// FillCosmeticSlot has recorded the versions of the new items it showed. This saves them and works
// out the flags again from the preferences, so an item that no slot has shown yet stays new and
// keeps its tab blinking.
void Store::MarkItemsSeen() {
  g_app->SavePrefs();
  for (bool& flag : m_tabNewFlags) flag = false;
  for (StoreItem& item : s_storeItems) {
    item.isNew =
        IsSafePrefKey(item.itemID) && g_app->GetPrefInt(item.itemID.c_str(), 0) < item.dataVersion;
    if (item.enabled && item.isNew && IsCosmetic(item)) m_tabNewFlags[StoreTab_Cosmetics] = true;
  }
}

// ---- Scrolling -------------------------------------------------------------------

void Store::SetDragging(bool on) {
  // A repeated call with the same state changes nothing, so an end_touch without a drag does not
  // disturb a list that is still coasting.
  if (m_dragging == on) return;
  m_dragging = on;
  if (on) {
    m_appliedOffset = 0;
    m_velocity = 0.0f;
    m_startOffset = 0;
    m_dragStart = PGetTimeNs();
    return;
  }
  const float x = m_scrollTarget ? m_scrollTarget->GetPosition().x : 0.0f;
  // A release inside the limits lets the list coast at the drag's average speed: 300 units in half
  // a second give 600 units per second. Beyond a limit the speed is 0, so Update begins to spring
  // the list back at once.
  if (x < m_scrollMin || x > m_scrollMax) {
    m_velocity = 0.0f;
  } else {
    const double seconds = SecondsSince(m_dragStart);
    m_velocity =
        seconds > 0.0 ? static_cast<float>((m_appliedOffset - m_startOffset) / seconds) : 0.0f;
  }
  m_pendingOffset = 0;
  m_appliedOffset = 0;
  m_springTime = 0.0f;
}

// `p` runs from 0 at the list's start to 1 at its end, and the gem of that third lights up. With
// limits of -2000 and 0, a position of -1000 gives 0.5 and the middle gem. At exactly one third
// two gems match. An empty range counts as the start, which avoids a division by zero.
void Store::UpdateGems(float x) {
  const float range = m_scrollMax - m_scrollMin;
  float p = range != 0.0f ? (m_scrollMax - x) / range : 0.0f;
  p = std::clamp(p, 0.0f, 1.0f);
  for (int i = 0; i < 3; ++i) {
    const bool active = static_cast<float>(i) / 3.0f <= p && p <= static_cast<float>(i + 1) / 3.0f;
    m_scrollGems[i]->EnterState(active ? "active_static" : "inactive_static", false);
  }
}

// Offsets count from the start of the drag, so only the part not yet applied is moved: with 120
// pending and 100 applied the list moves by 20.
void Store::ApplyScroll() {
  if (!m_scrollTarget) return;
  float delta = static_cast<float>(m_pendingOffset - m_appliedOffset);
  const float x = m_scrollTarget->GetPosition().x;
  if (m_dragging) {
    // Pulling further out beyond a limit gets harder with the distance: 50 units out the step is
    // multiplied by 0.95 - 0.2 = 0.75, and from 237.5 units on by 0. A pull back towards the list
    // is not slowed.
    if (delta > 0 && x > m_scrollMax) {
      delta *= std::max(0.0f, 0.95f - (x - m_scrollMax) / 250.0f);
    } else if (delta < 0 && x < m_scrollMin) {
      delta *= std::max(0.0f, 0.95f - (m_scrollMin - x) / 250.0f);
    }
  }
  SetX(m_scrollTarget, x + delta);
  // After the move: slots recycled at the old place leave a gap at the band's
  // edge for a frame when the list moves towards its start.
  if (m_scrollTarget == m_cosmeticsScrollContainer) RecycleCosmeticSlots();
  // The whole offset counts as applied even if the step was shortened, so the part held back is
  // not made up for by the next scroll message.
  m_appliedOffset = m_pendingOffset;
  UpdateGems(x + delta);
}

// Lets a few slots show a longer list. A slot beyond the left anchor moves behind its predecessor
// in the ring and takes the next product; one beyond the right anchor moves in front of its
// successor and takes the product before. With 8 slots in use, the predecessor of place 0 is (0 +
// 8 - 1) % 8 = 7, so if that one shows product 7, place 0 takes product 8.
void Store::RecycleCosmeticSlots() {
  // With fewer products than slots only the filled slots form the ring. A single slot is its own
  // neighbour, and the index tests below keep it where it is.
  const int count = static_cast<int>(std::min<size_t>(NUM_COSMETIC_ITEMS, m_shownItems.size()));
  if (count == 0) return;
  // Slots and anchors compare in the layer's logical units, taken from the
  // positions as they are now: the world matrices are the last frame's, and
  // in window pixels.
  auto unitsX = [](Entity* entity) { return std::floor(entity->GetLogicalWorldPos({0, 0, 0}).x); };
  const float left = unitsX(m_cosmeticsContainer->FindChild("leftAnchor"));
  const float right = unitsX(m_cosmeticsContainer->FindChild("rightAnchor"));
  auto slotAtRing = [this, count](int ring) -> CosmeticSlot* {
    for (int i = 0; i < count; ++i) {
      if (m_slots[i].ring == ring) return &m_slots[i];
    }
    return nullptr;
  };
  for (int i = 0; i < count; ++i) {
    CosmeticSlot& slot = m_slots[i];
    const float x = unitsX(slot.root);
    if (x < left) {
      CosmeticSlot* predecessor = slotAtRing((slot.ring + count - 1) % count);
      if (!predecessor) return;
      const int32_t index = predecessor->index + 1;
      // After the last product there is nothing to show, so the slot stays in place and the pass
      // ends. The test for an index below 0 does the same at the list's start.
      if (index >= static_cast<int32_t>(m_shownItems.size())) return;
      // The place is taken from the neighbour and not from the anchor, so the spacing stays exact
      // however far the list moved in one step.
      SetX(slot.root, predecessor->root->GetPosition().x + kSlotSpacing);
      FillCosmeticSlot(slot, *m_shownItems[index], index);
    } else if (x > right) {
      CosmeticSlot* successor = slotAtRing((slot.ring + 1) % count);
      if (!successor) return;
      const int32_t index = successor->index - 1;
      if (index < 0) return;
      SetX(slot.root, successor->root->GetPosition().x - kSlotSpacing);
      FillCosmeticSlot(slot, *m_shownItems[index], index);
    }
  }
}

// One frame of coasting after a release. The speed is damped on each call, and the step is cut to
// whole units: a damped speed of 600 over 0.016 seconds moves the list by 9. The caller has to
// make sure that there is a scroll target.
void Store::ScrollInertia(float seconds) {
  m_velocity *= m_damping;
  // With nothing counted as applied, the pending offset is this frame's whole step for
  // ApplyScroll.
  m_appliedOffset = 0;
  m_pendingOffset = static_cast<int32_t>(m_velocity * seconds);
  ApplyScroll();
  m_springTime = 0.0f;
  const float x = m_scrollTarget->GetPosition().x;
  // Running past a limit ends the coasting, and the next Update goes over to the spring.
  if (x < m_scrollMin || x > m_scrollMax) m_velocity = 0.0f;
}

// Draws a list that lies beyond a limit back to it. The share of the remaining way covered in each
// call grows with the time and reaches all of it after 1.5 seconds: at 0.75 seconds and 100 units
// away, the step is 50. Within the limits nothing happens.
void Store::ScrollSpringBack(float seconds) {
  const float x = m_scrollTarget->GetPosition().x;
  float target;
  if (x < m_scrollMin) {
    target = m_scrollMin;
  } else if (x > m_scrollMax) {
    target = m_scrollMax;
  } else {
    return;
  }
  m_springTime += seconds;
  const float f = std::clamp(m_springTime / 1.5f, 0.0f, 1.0f);
  const float moved = x + std::trunc((target - x) * f);
  SetX(m_scrollTarget, moved);
  UpdateGems(moved);
}

void Store::Update(float seconds) {
  if (!IsStoreLayerEnabled() || !m_frame || !m_frame->IsVisible()) return;
  if (!m_dragging && m_scrollTarget) {
    // A speed of more than 10 units per second in either direction coasts. Anything slower counts
    // as at rest and leaves the list to the spring.
    if (std::fabs(m_velocity) > 10.0f) {
      ScrollInertia(seconds);
    } else {
      ScrollSpringBack(seconds);
    }
  }
  m_goldText->SetText(std::to_string(m_gold).c_str());
  m_boxCountText->SetText(std::to_string(m_boxes).c_str());
}

// ---- Owner calls ---------------------------------------------------------------

void Store::Layout() {
  // The hint button can be a Button with a sprite of its own or a Sprite itself. Its left position
  // is two widths and 40 units in from the right bound: with a bound of 2048 and a width of 100,
  // it is 1808.
  float width = 0.0f;
  if (auto* button = dynamic_cast<Button*>(m_hintButton)) {
    if (button->GetSprite()) width = button->GetSprite()->GetSize().x;
  }
  if (auto* sprite = dynamic_cast<Sprite*>(m_hintButton)) width = sprite->GetSize().x;
  if (g_clientApp) SetX(m_hintButton, g_clientApp->GetLayoutBounds().right - 2.0f * width - 40.0f);
}

// The booster value is only stored here. The Premium page reads it when SelectTab next opens that
// tab, so a page already in view does not change.
void Store::SetCurrencies(int64_t gold, int64_t boxes, int64_t shards, int64_t goldBoosterUntil) {
  m_gold = gold;
  m_boxes = boxes;
  m_shards = shards;
  m_goldBoosterUntil = goldBoosterUntil;
  // The button is known once LayoutCoffers has filled the first coffer; from then on its state
  // follows the gold.
  if (m_boxBuyButton) m_boxBuyButton->SetEnabled(GoldPaysForCoffer(gold));
  // The header shows over an error popup too, before any store page did.
  if (m_goldText) m_goldText->SetText(std::to_string(gold).c_str());
  if (m_boxCountText) m_boxCountText->SetText(std::to_string(boxes).c_str());
}

void Store::ShowGainedBoxes(int32_t count) {
  m_sound->EnterState("box_buy", true);
  m_gainedBoxCountText->SetText(("+" + std::to_string(count)).c_str());
  m_gainBoxAnim->EnterState("show", true);
}

// Holds only until the next SetCurrencies or LayoutCoffers, which set the button by the gold
// again.
void Store::EnableBoxBuyButton(bool enabled) {
  if (m_boxBuyButton) m_boxBuyButton->SetEnabled(enabled);
}

// ---- Events ----------------------------------------------------------------------

int32_t Store::SlotIndexFromSender(const char* sender, int32_t count) const {
  // Splits the sender at its dots and reads the slot from the third part from the end:
  // "list.item_3.buy_button.label" gives 3. A shorter path, another name in that place, or a
  // number that is malformed or not below `count` ends in PFailedCheck.
  std::vector<std::string> parts;
  std::string text = sender ? sender : "";
  size_t start = 0;
  for (size_t dot = text.find('.'); dot != std::string::npos; dot = text.find('.', start)) {
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
  parts.push_back(text.substr(start));
  if (parts.size() < 4) PFailedCheck("sender path has four parts", __FILE__, __LINE__);
  const std::string& part = parts[parts.size() - 3];
  if (part.rfind("item_", 0) != 0) PFailedCheck("sender path names item_", __FILE__, __LINE__);
  const std::string digits = part.substr(5);
  char* end = nullptr;
  const long index = strtol(digits.c_str(), &end, 10);
  if (digits.empty() || *end != '\0' || index < 0 || index >= count) {
    PFailedCheck("slot index in range", __FILE__, __LINE__);
  }
  return static_cast<int32_t>(index);
}

// Returns true for a message the store knows, even when there was nothing to do, and false for
// others so that the caller can pass them on. Until Init has bound the store's root no message is
// taken.
bool Store::ProcessMessage(const char* name, const char* arguments, const char* sender) {
  if (!name || !m_storeRoot) return false;
  const std::string event = name;
  if (event == "fullscreen_store_tab_selected") {
    const std::string path = sender ? sender : "";
    // The tab number follows the last underscore, so a sender that ends in "tab_2" selects tab 2.
    // Without an underscore the number is -1, which fails the check below.
    const size_t underscore = path.rfind('_');
    const int tab = underscore == std::string::npos ? -1 : atoi(path.c_str() + underscore + 1);
    if (tab < 0 || tab >= StoreTab_NUM) PFailedCheck("tab < StoreTab_NUM", __FILE__, __LINE__);
    SelectTab(tab);
  } else if (event == "store_coffer_hover") {
    ShowCofferContents(sender);
  } else if (event == "store_coffer_hover_end") {
    m_cofferContents->SetVisible(false);
  } else if (event == "store_close") {
    MarkItemsSeen();
    HidePopup();
    Close();
  } else if (event == "screen_info") {
    m_hintPanel->SetVisible(true);
    g_app->SetPrefInt("visited_store", 1);
    g_app->SavePrefs();
  } else if (event == "store_hint_yes") {
    m_hintPanel->SetVisible(false);
  } else if (event == "store_buy") {
    SlotIndexFromSender(sender, NUM_GAMEPLAY_ITEMS);
  } else if (event == "store_cosmetic_buy") {
    const int32_t i = SlotIndexFromSender(sender, NUM_COSMETIC_ITEMS);
    // After scrolling, a slot's own number no longer says which product it shows, so the way to
    // the product goes through the slot's index.
    const int32_t index = m_slots[i].index;
    if (index >= 0 && static_cast<size_t>(index) < m_shownItems.size()) {
      PurchaseStoreItem(m_shownItems[index]->itemID);
    }
  } else if (event == "cancel_buy") {
    MarkItemsSeen();
    HidePopup();
    // Both marks of a purchase under way are dropped, the one for the browser and the order with
    // Steam, so that a later retry does not take up an order that was cancelled.
    m_browserPurchasePending = false;
    m_steamOrderID = 0;
    Close();
  } else if (event == "store_upgrade") {
    // Without the product in the catalogue nothing can be bought.
    if (FindStoreItem("booster_relic")) {
      PurchaseStoreItem("booster_relic");
    } else {
      PLOG_ERROR("Store item 'booster_relic' not found.");
    }
  } else if (event == "store_details") {
    Close();
    const int32_t i = SlotIndexFromSender(sender, NUM_GAMEPLAY_ITEMS);
    if (m_detailsCallback && static_cast<size_t>(i) < m_shownItems.size()) {
      m_detailsCallback(m_shownItems[i]->itemID, true);
    }
  } else if (event == "retry_transaction_check") {
    // With Steam, an order that already has its id is finalized again instead of being placed a
    // second time. Without Steam the retry looks at the pending purchase.
    if (g_clientApp->IsSteamEnabled()) {
      if (m_steamOrderID != 0) {
        FinalizeSteamTransaction();
      } else {
        HidePopup();
        PurchaseStoreItem("");
      }
    } else {
      CheckPendingPurchase();
    }
  } else if (event == "close_buy_success_dlg") {
    MarkItemsSeen();
    HidePopup();
    m_browserPurchasePending = false;
    m_steamOrderID = 0;
  } else if (event == "start_touch") {
    // A list of fewer than five products cannot be dragged. The cursor's place at the start is
    // kept, because store_scroll measures from it.
    if (m_shownItems.size() >= 5) {
      SetDragging(true);
      const std::vector<AppCursor>& cursors = g_app->GetCursors();
      m_dragCursorX = cursors.empty() ? 0.0f : cursors.front().x;
    }
  } else if (event == "end_touch") {
    SetDragging(false);
  } else if (event == "store_scroll") {
    if (m_dragging) {
      if (arguments && *arguments) {
        // The argument is the whole way since the drag began and not a step; ApplyScroll works out
        // the difference.
        m_pendingOffset = static_cast<int32_t>(std::lround(atof(arguments)));
      } else {
        // From the description's cursor input: the cursor's way since the
        // drag began, in logical units.
        const std::vector<AppCursor>& cursors = g_app->GetCursors();
        // Dividing by the scale turns the cursor's way into the units of the list: 150 at a scale
        // of 1.5 gives 100. Without a cursor or with a scale of 0 the last offset stays.
        const float scale = g_app->Get2DLogicalSpace().scale;
        if (!cursors.empty() && scale > 0.0f) {
          m_pendingOffset =
              static_cast<int32_t>(std::lround((cursors.front().x - m_dragCursorX) / scale));
        }
      }
      ApplyScroll();
    }
  } else if (event == "equip_item") {
    const int32_t i = SlotIndexFromSender(sender, NUM_COSMETIC_ITEMS);
    const int32_t index = m_slots[i].index;
    if (index >= 0 && static_cast<size_t>(index) < m_shownItems.size()) {
      EquipCosmetic(*m_shownItems[index]);
    }
  } else if (event == "store_restore_purchases") {
    ShowRestoreWait();
  } else {
    return false;
  }
  return true;
}

// ---- Popups ------------------------------------------------------------------------

void Store::ShowPopupButtons(bool cancel, bool retry, bool close, float cancelX, float cancelY) {
  m_transactionCancelButton->SetVisible(cancel);
  if (cancel) m_transactionCancelButton->SetPosition({cancelX, cancelY, 0});
  m_transactionRetryButton->SetVisible(retry);
  m_transactionCloseButton->SetVisible(close);
}

namespace {

// The store popup's heading: bold and centred, in its size and colour.
void AppendPopupHeading(TextAreaBuffer& rich, int size, uint8_t r, uint8_t g, uint8_t b) {
  rich.AppendCode(TextEscape_Size, size);
  rich.AppendCode(TextEscape_Color, r, g, b, 255);
  rich.AppendCode(TextEscape_Style, 1);
  rich.AppendCode(TextEscape_HorizAlign, 1);
}

// The popup's body under a heading: plain white text, `gap` units down.
void AppendPopupBody(TextAreaBuffer& rich, int gap) {
  rich.AppendCode(TextEscape_Size, 26);
  rich.AppendCode(TextEscape_Color, 255, 255, 255, 255);
  rich.AppendCode(TextEscape_Style, 0);
  rich.AppendCode(TextEscape_MovePen, 0, gap);
}

}  // namespace

// Shows no buttons, so the popup stays until a reply handler hides it or another popup takes its
// place.
void Store::ShowWaitMessage(const char* text) {
  TextAreaBuffer rich;
  AppendPopupHeading(rich, 36, 255, 186, 0);
  rich.Append("\n");
  rich.AppendString(text ? text : "");
  rich.Append("\n");
  m_transactionPopup->SetRichText(rich);
  m_transactionPopup->SetSize(600, 200, true);
  ShowPopupButtons(false, false, false, 0, 0);
  m_transactionPopup->ShowAt({1024, 768}, 0, -1);
  // With the store closed, the layer is switched on for the popup alone and the page parts are
  // hidden. With the store open, the page stays in view behind the popup.
  if (!IsStoreLayerEnabled()) {
    SetStoreLayerEnabled(true);
    m_frame->SetVisible(false);
    m_tabsRoot->SetVisible(false);
    m_background->SetVisible(false);
    m_closeButton->SetVisible(false);
  }
}

// `message` must not be null, since its length is taken. The cancel button is always offered and
// stands at 495 when the retry button is there too, otherwise at 300.
void Store::ShowTransactionError(const char* message, bool retry) {
  TextAreaBuffer rich;
  AppendPopupHeading(rich, 36, 255, 20, 20);
  rich.Append("Transaction Error\n");
  AppendPopupBody(rich, 30);
  rich.AppendPlainUntrusted(message, strlen(message));
  rich.Append("\n");
  m_transactionPopup->SetRichText(rich);
  m_transactionPopup->SetSize(600, 245, true);
  ShowPopupButtons(true, retry, false, retry ? 495.0f : 300.0f, 300.0f);
  m_transactionPopup->ShowAt({1024, 768}, 0, -1);
  // An error can come up while the store is closed, and the popup would then sit in a layer that
  // is switched off.
  SetStoreLayerEnabled(true);
}

// Like the popups below and unlike ShowTransactionError, this leaves the layer's flag alone, so it
// is seen only while the layer is enabled.
void Store::ShowSteamWait() {
  TextAreaBuffer rich;
  rich.AppendCode(TextEscape_HorizAlign, 1);
  rich.AppendCode(TextEscape_Size, 28);
  rich.AppendCode(TextEscape_MovePen, 0, 30);
  rich.Append("Waiting for Steam...\n");
  m_transactionPopup->SetRichText(rich);
  m_transactionPopup->SetSize(450, 100, false);
  ShowPopupButtons(true, false, false, 250.0f, 155.0f);
  m_transactionPopup->ShowAt({1024, 768}, 0, -1);
}

void Store::ShowRestoreWait() {
  TextAreaBuffer rich;
  rich.AppendCode(TextEscape_HorizAlign, 1);
  rich.AppendCode(TextEscape_Size, 28);
  rich.AppendCode(TextEscape_MovePen, 0, 30);
  rich.Append("Waiting for store...\n");
  m_transactionPopup->SetRichText(rich);
  m_transactionPopup->SetSize(450, 100, false);
  ShowPopupButtons(false, false, false, 0, 0);
  m_transactionPopup->ShowAt({1024, 768}, 0, -1);
}

void Store::ShowProgress(const char* line) {
  TextAreaBuffer rich;
  AppendPopupHeading(rich, 36, 255, 186, 0);
  rich.Append("Transaction in Progress\n");
  AppendPopupBody(rich, 40);
  rich.Append(line);
  m_transactionPopup->SetRichText(rich);
  m_transactionPopup->SetSize(600, 200, true);
  ShowPopupButtons(false, false, false, 0, 0);
  m_transactionPopup->ShowAt({1024, 768}, 0, -1);
}

void Store::ShowBrowserPurchase() {
  TextAreaBuffer rich;
  AppendPopupHeading(rich, 36, 255, 186, 0);
  rich.Append("Transaction in Progress\n");
  rich.AppendCode(TextEscape_HorizAlign, 0);
  AppendPopupBody(rich, 20);
  rich.Append("Please complete the transaction in your web browser. If the ");
  // The page's host, as the player will see it in the browser.
  std::string domain = g_clientApp->GetBraintreePurchaseURL();
  // Cuts the address down to its host: first everything up to and including "://" goes, if it is
  // there, then everything from the first '/', '?' or '#'. A port number would stay.
  const size_t scheme = domain.find("://");
  if (scheme != std::string::npos) domain.erase(0, scheme + 3);
  domain = domain.substr(0, domain.find_first_of("/?#"));
  rich.AppendCode(TextEscape_Color, 255, 186, 0, 255);
  rich.AppendPlainUntrusted(domain.c_str(), domain.size());
  rich.AppendCode(TextEscape_Color, 255, 255, 255, 255);
  rich.Append(
      " page didn't open, please make sure your browser is configured correctly and check your "
      "Internet connection.\n");
  m_transactionPopup->SetRichText(rich);
  m_transactionPopup->SetSize(600, 245, true);
  ShowPopupButtons(true, false, false, 300.0f, 300.0f);
  m_transactionPopup->ShowAt({1024, 768}, 0, -1);
}

// The close button is the only one offered, since there is nothing left to cancel or retry.
void Store::ShowPurchaseDone() {
  TextAreaBuffer rich;
  AppendPopupHeading(rich, 40, 255, 186, 0);
  rich.Append("THANK YOU\n");
  AppendPopupBody(rich, 20);
  rich.Append("Your purchase has been processed. Happy hunting!\n");
  m_transactionPopup->SetRichText(rich);
  m_transactionPopup->SetSize(600, 200, true);
  ShowPopupButtons(false, false, true, 0, 0);
  m_transactionPopup->ShowAt({1024, 768}, 0, -1);
}

// Does nothing before Init has created the popup.
void Store::HidePopup() {
  if (m_transactionPopup) m_transactionPopup->Hide();
}

// The in-game shop: the catalogue of real-money products that every Store
// shares, the shop window bound to a "store" entity tree of its owner's
// scene, and the two purchase flows (Steam micro-transactions and the
// purchase web page).
//
// A Store is not a scene: a screen owns one, binds it to one of its layers
// with Init, forwards the interface events it does not handle itself to
// ProcessMessage and calls Layout (and, on the menu, Update each frame).
// The owner is also a StoreOwner, through which the application reaches the
// store of the active screen when the window is activated.
//
// The catalogue ("getStoreItems") lives in one process-wide list, fresh for
// 600 s; a purchase invalidates it. Everything runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/app/steam_platform.h"
#include "client/app/web_api.h"
#include "engine/support/pcg32.h"
#include "engine/support/vector_math.h"

class Button;
class Entity;
class HeroConfigs;
class JsonValue;
class Popup;
class Scene;
class TextArea;
struct CosmeticItem;
struct StoreBox;

// One product of the catalogue.
struct StoreItem {
  std::string itemID;  // also the preference key of the last seen dataVersion
  std::string platformID;
  std::string category;  // "skin" and "portrait" are cosmetics
  int32_t sortKey = 0;
  bool enabled = false;  // false: owned already
  int32_t price = 0;     // cents
  int32_t dataVersion = 0;
  bool isNew = false;
  std::string currency;
  std::string priceText;
  int32_t discount = 0;
  int64_t discountExpires = 0;  // seconds since 1970 UTC; 0 = no end
  std::string title;
  std::string description;
  std::string baseVisual;
  std::string overlayVisual;
  std::vector<std::string> gameItems;
  std::string cosmeticData;
  int32_t portraitIndex = 0;
  int32_t boxCount = 0;
};

// One product as the catalogue reply ("getStoreItems" "items") names it, at
// `now` (seconds since 1970 UTC). Numbers out of their field's range are
// clamped to it (counts, prices and the portrait never go below 0); a member
// of the wrong kind reads as missing. Sets neither isNew, currency nor
// priceText, which the store fills.
StoreItem ReadStoreItem(const JsonValue& in, int64_t now);

// Whether `gold` pays for the gold coffer (the first store box) at the price
// its button shows; false without one or with a price that is not positive.
bool GoldPaysForCoffer(int64_t gold);

// What the application asks of a screen that owns a Store.
class StoreOwner {
 public:
  // The window was activated: a pending browser purchase is checked again.
  virtual void OnAppActivated() = 0;

 protected:
  ~StoreOwner() = default;
};

class Store {
 public:
  enum StoreTab : int32_t {
    StoreTab_Coffers = 0,
    StoreTab_Cosmetics = 1,
    StoreTab_Premium = 2,
    StoreTab_NUM = 3,
  };
  // 0-4 a hero class, 5 no filter.
  using StoreFilter = int32_t;
  static constexpr StoreFilter kNoFilter = 5;
  static constexpr int NUM_COSMETIC_ITEMS = 6;
  static constexpr int NUM_GAMEPLAY_ITEMS = 4;
  static constexpr int kCoffers = 5;
  static constexpr float kSlotSpacing = 418.0f;
  static constexpr double kCatalogueLifetime = 600.0;
  static constexpr double kBrowserCheckDelay = 5.0;
  // Every coffer opens to this many items.
  static constexpr int kItemsPerCoffer = 4;

  // Runs after a verified purchase with the reply and the product id.
  using PurchaseCallback = std::function<void(const JsonValue& reply, const std::string& itemID)>;
  using DetailsCallback = std::function<void(const std::string& itemID, bool flag)>;

  // The owner scene supplies the package (card atlases) and the layers.
  explicit Store(Scene* owner);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Binds the "store" tree of the layer; a missing entity stops the program.
  void Init(Scene* scene, uint32_t layer, const char* contextName, PurchaseCallback purchase,
            DetailsCallback details);
  void Open(int32_t tab, bool showCurrencies, HeroConfigs* heroConfigs);
  void Close();
  // The store's interface events; false for any other name.
  bool ProcessMessage(const char* name, const char* arguments, const char* sender);
  // Docks the hint button at the right edge of the layout bounds.
  void Layout();
  void Update(float seconds);
  void SetCurrencies(int64_t gold, int64_t boxes, int64_t shards, int64_t goldBoosterUntil);
  void ShowGainedBoxes(int32_t count);
  void EnableBoxBuyButton(bool enabled);
  void SetNoPurchasesYet(bool value) { m_noPurchasesYet = value; }
  bool NoPurchasesYet() const { return m_noPurchasesYet; }
  bool PortraitChanged() const { return m_portraitChanged; }
  void ClearPortraitChanged() { m_portraitChanged = false; }

  // ---- Catalogue -------------------------------------------------------------

  static StoreItem* FindStoreItem(const std::string& itemID);
  static bool HasStoreItems(bool requireFresh);
  static void ClearStoreItems();
  static const std::vector<StoreItem>& StoreItems() { return s_storeItems; }
  // Puts a catalogue in place as a reply would (fresh from now), for tests
  // and benchmarks that run without the web API.
  static void SetStoreItems(std::vector<StoreItem> items);
  // Makes sure a fresh catalogue is present, then runs the continuation.
  void RequestStoreItems(const char* waitText, std::function<void()> continuation);
  // "4.99 USD" for 499 and "USD".
  static std::string PriceText(int32_t cents, const std::string& currency);
  // An id that may name a preference ([A-Za-z_][A-Za-z0-9_.-]*).
  static bool IsSafePrefKey(const std::string& key);
  // What a coffer offer holds, as its hover says: the boxes, the items in
  // each and their rarities.
  static std::string CofferContentsText(const StoreBox& box);
  const std::map<std::string, int32_t>& CurrencyMinorUnits() const { return m_currencyMinorUnits; }

  // ---- Purchases -------------------------------------------------------------

  bool PurchaseStoreItem(const std::string& itemID);
  void CheckPendingPurchase();
  // The owners' activation hook: checks a browser purchase pending for more
  // than 5 s.
  void OnAppActivated();

  // The purchase page address for the product; the session token travels in
  // it, so only MaskTokenInURL's form reaches the log.
  static std::string BuildPurchaseURL(const std::string& pageURL, const std::string& lobbyURL,
                                      const std::string& token, const StoreItem& item,
                                      const std::string& cookie);
  static std::string MaskTokenInURL(const std::string& url);
  // What the shell may open: an absolute https URL (or http to the loopback
  // interface) without blanks, control bytes or a leading "-".
  static bool IsSafePurchaseURL(const std::string& url);
  // The amount in the currency's minor units, from cents.
  int64_t MinorUnitAmount(int64_t cents, const std::string& currency) const;

  // ---- Hooks for tests -------------------------------------------------------

  // Opens the purchase page (POpenURL unless a test records it).
  static std::function<void(const char* url)> s_openURL;
  // The attribution hook's object of the last purchase.
  const std::string& LastAttribution() const { return m_lastAttribution; }

  // ---- State, for the owners and tests ---------------------------------------

  int32_t CurrentTab() const { return m_currentTab; }
  bool IsRequestInFlight() const { return m_requestInFlight; }
  bool IsBrowserPurchasePending() const { return m_browserPurchasePending; }
  uint64_t SteamOrderID() const { return m_steamOrderID; }
  const std::string& PurchaseCookie() const { return m_purchaseCookie; }
  const StoreItem* PurchaseItem() const { return m_purchaseItem.get(); }
  const std::vector<const StoreItem*>& ShownItems() const { return m_shownItems; }
  bool TabNewFlag(int tab) const { return m_tabNewFlags[tab]; }
  float ScrollMinimum() const { return m_scrollMin; }
  float ScrollVelocity() const { return m_velocity; }
  bool IsDragging() const { return m_dragging; }
  Entity* GetRoot() const { return m_storeRoot; }
  Popup* GetTransactionPopup() const { return m_transactionPopup.get(); }
  Button* GetBoxBuyButton() const { return m_boxBuyButton; }
  Button* GetCofferButton(int i) const { return m_cofferButtons[i]; }
  Entity* GetCosmeticsScroll() const { return m_cosmeticsScrollContainer; }
  Entity* GetGem(int i) const { return m_scrollGems[i]; }
  Entity* GetComingSoon() const { return m_comingSoonBgr; }
  Entity* GetCofferArt(int i) const { return m_cofferArt[i]; }
  Entity* GetCofferContents() const { return m_cofferContents; }
  TextArea* GetCofferContentsText() const { return m_cofferContentsText; }
  TextArea* GetPremiumPriceText() const { return m_premiumPriceText; }

  struct CosmeticSlot {
    Entity* root = nullptr;
    TextArea* title = nullptr;
    Entity* price = nullptr;
    Entity* banner = nullptr;
    Entity* glow = nullptr;
    Entity* newRibbon = nullptr;
    Entity* bigPortrait = nullptr;
    Entity* blazon = nullptr;
    Entity* blazonBlazon = nullptr;
    Entity* blazonPortrait = nullptr;
    Entity* token = nullptr;
    Entity* tokenBg = nullptr;
    Entity* tokenBack = nullptr;
    Entity* tokenFg = nullptr;
    Entity* tokenDescription = nullptr;
    Button* buyButton = nullptr;
    Entity* equipButton = nullptr;
    TextArea* purchasedText = nullptr;
    TextArea* desc = nullptr;
    int32_t ring = 0;
    int32_t index = -1;
  };
  const CosmeticSlot& GetSlot(int i) const { return m_slots[i]; }

 private:
  // Catalogue.
  void LoadCurrencyTable();
  void StoreItemsReqFinished(JsonValue& reply);
  // Sends a request of this Store; its reply reaches `handler` unless the
  // Store is gone.
  void Send(const char* method, const JsonValue& body, void (Store::*handler)(JsonValue&));

  // Screen.
  void ShowStore(int32_t tab, bool showCurrencies, StoreFilter filter);
  void SelectTab(int32_t tab);
  void LayoutCoffers();
  // The hover over the coffer art `sender` names.
  void ShowCofferContents(const char* sender);
  void FillCosmeticSlot(CosmeticSlot& slot, const StoreItem& item, int32_t index);
  void EquipCosmetic(const StoreItem& item);
  void RefreshEquipped();
  void MarkItemsSeen();
  void EquippedIds(std::string* skin, std::string* portrait) const;
  void SetDragging(bool on);
  void ApplyScroll();
  void RecycleCosmeticSlots();
  void ScrollInertia(float seconds);
  void ScrollSpringBack(float seconds);
  void UpdateGems(float x);
  int32_t SlotIndexFromSender(const char* sender, int32_t count) const;
  void SetStoreLayerEnabled(bool enabled);
  bool IsStoreLayerEnabled() const;

  // Popups.
  void ShowWaitMessage(const char* text);
  void ShowTransactionError(const char* message, bool retry);
  void ShowSteamWait();
  void ShowRestoreWait();
  void ShowProgress(const char* line);
  void ShowBrowserPurchase();
  void ShowPurchaseDone();
  void HidePopup();
  void ShowPopupButtons(bool cancel, bool retry, bool close, float cancelX, float cancelY);

  // Purchase flows.
  void StartSteamTransaction();
  void StartTransactionReqFinished(JsonValue& reply);
  void SteamTransactionAuthResponse(const MicroTxnAuthorizationResponse_t& response);
  void FinalizeSteamTransaction();
  void StartBrowserPurchase();
  void VerifyPurchaseReqFinished(JsonValue& reply);
  void PurchaseSucceeded(JsonValue& reply);
  void TrackPurchase(const StoreItem& item);

  static std::vector<StoreItem> s_storeItems;
  static uint64_t s_storeItemsTime;

  Scene* m_owner = nullptr;
  Scene* m_currentScene = nullptr;
  uint32_t m_layer = 0;
  std::string m_contextName;
  PurchaseCallback m_purchaseCallback;
  DetailsCallback m_detailsCallback;
  HeroConfigs* m_heroConfigs = nullptr;
  bool m_showCurrencies = true;
  StoreFilter m_filter = kNoFilter;
  int32_t m_currentTab = StoreTab_Coffers;
  std::vector<const StoreItem*> m_shownItems;
  StoreItem m_defaultSkin;
  StoreItem m_defaultPortrait;
  bool m_tabNewFlags[StoreTab_NUM] = {};
  int64_t m_gold = 0, m_boxes = 0, m_shards = 0, m_goldBoosterUntil = 0;
  bool m_noPurchasesYet = false;
  bool m_portraitChanged = false;
  std::map<std::string, int32_t> m_currencyMinorUnits;

  // Requests.
  bool m_requestInFlight = false;
  std::function<void()> m_continuation;
  WebApiRequestGroup m_requests;

  // Purchase.
  // A copy: the catalogue is refetched while a purchase may still retry.
  std::unique_ptr<StoreItem> m_purchaseItem;
  std::string m_purchaseCookie;
  PCG32 m_cookieRandom;
  uint64_t m_steamOrderID = 0;
  bool m_browserPurchasePending = false;
  uint64_t m_browserPurchaseTime = 0;
  SteamCallback<Store, MicroTxnAuthorizationResponse_t> m_steamCallback;
  SteamPlatform* m_steamRegistered = nullptr;
  std::string m_lastAttribution;

  // Bound entities.
  Entity* m_storeRoot = nullptr;
  Entity* m_background = nullptr;
  Entity* m_comingSoonBgr = nullptr;
  Entity* m_frame = nullptr;
  Entity* m_logoSmall = nullptr;
  Entity* m_sound = nullptr;
  Entity* m_closeButton = nullptr;
  Entity* m_cosmeticsContainer = nullptr;
  Entity* m_cosmeticsScrollContainer = nullptr;
  Entity* m_premiumContainer = nullptr;
  Entity* m_premiumPanel = nullptr;
  Entity* m_freePanel = nullptr;
  TextArea* m_premiumPriceText = nullptr;
  Entity* m_premiumBgr = nullptr;
  Entity* m_lootboxContainer = nullptr;
  Entity* m_transactionPopupRoot = nullptr;
  std::unique_ptr<Popup> m_transactionPopup;
  Entity* m_transactionCancelButton = nullptr;
  Entity* m_transactionRetryButton = nullptr;
  Entity* m_transactionCloseButton = nullptr;
  Entity* m_tabsRoot = nullptr;
  Entity* m_tabs[StoreTab_NUM] = {};
  Entity* m_tabsBlinkingText[StoreTab_NUM] = {};
  Entity* m_tabsBgr[StoreTab_NUM] = {};
  TextArea* m_boxCountText = nullptr;
  TextArea* m_goldText = nullptr;
  Entity* m_goldIcon = nullptr;
  Entity* m_boxIcon = nullptr;
  Entity* m_gainBoxAnim = nullptr;
  TextArea* m_gainedBoxCountText = nullptr;
  Entity* m_specialOfferBanner = nullptr;
  Entity* m_scrollGems[3] = {};
  Entity* m_hintPanel = nullptr;
  Entity* m_hintPanelBgr = nullptr;
  Entity* m_hintButton = nullptr;
  Entity* m_hintText = nullptr;
  Button* m_boxBuyButton = nullptr;
  Button* m_cofferButtons[kCoffers] = {};
  Entity* m_cofferArt[kCoffers] = {};
  Entity* m_cofferContents = nullptr;
  TextArea* m_cofferContentsText = nullptr;
  CosmeticSlot m_slots[NUM_COSMETIC_ITEMS];

  // Scrolling of the Cosmetics list.
  bool m_dragging = false;
  uint64_t m_dragStart = 0;
  int32_t m_appliedOffset = 0;
  int32_t m_pendingOffset = 0;
  int32_t m_startOffset = 0;
  // The cursor's x (window pixels) when the drag began: a "store_scroll"
  // without an argument follows the cursor from there.
  float m_dragCursorX = 0.0f;
  float m_velocity = 0.0f;
  float m_damping = 0.9f;
  float m_springTime = 0.0f;
  float m_scrollMax = 0.0f;
  float m_scrollMin = 0.0f;
  Entity* m_scrollTarget = nullptr;

  // The card atlases of the decks shown, held while the Store lives so that
  // refilling a slot never loads one again.
  std::map<std::string, class Atlas*> m_cardAtlases;

  // Cancels the replies of a deleted Store.
  std::shared_ptr<Store*> m_alive;
};

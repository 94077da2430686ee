// The coffer popup of the menu (layer 15): opens the account's coffers one at
// a time through "openBox", reveals the four items of each, turns owned
// duplicates into shards and counts the shard total up; also the currency
// header (gold, shards, coffer count), buying a coffer with gold
// ("buyBoxes") and the item kind text of a revealed item.
//
// The store is another screen's: what the coffers need of it goes through
// the StoreHooks, which the store fills when it is built (each may be empty).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "client/app/popup.h"
#include "engine/support/json.h"

class Button;
class Entity;
class Item;
class ItemFrame;
class MenuScreen;
class TextArea;

class MenuCoffers {
 public:
  enum State : int32_t {
    State_Shown = 0,
    State_Opening = 1,
    State_Leaving = 2,
    State_Revealed = 3,
    State_ShardUpdate = 4,
    State_Empty = 5,
  };
  static constexpr int kSlots = 4;

  struct Slot {
    Entity* root = nullptr;
    Entity* glow = nullptr;
    Entity* ownedGlow = nullptr;
    ItemFrame* itemFrame = nullptr;
    Entity* sound = nullptr;
    TextArea* titleText = nullptr;
    TextArea* statusText = nullptr;
    TextArea* shardText = nullptr;
    Entity* shardIcon = nullptr;
    int32_t rarity = 0;
    int32_t shards = 0;
    bool isNew = false;
    bool flipped = false;
    // Holds an item of the last reply (a short reply leaves spare slots).
    bool filled = false;
    float timer = 0.0f;
  };

  struct StoreHooks {
    // Store::Open on a tab (0 coffers), its currency display shown.
    std::function<void(int tab)> open;
    // Store::Close (the store also hears "store_close" itself).
    std::function<void()> close;
    // Store::SetCurrencies (gold, coffers, shards, gold booster until).
    std::function<void(int64_t, int64_t, int64_t, int64_t)> setCurrencies;
    // Store::EnableBoxBuyButton.
    std::function<void(bool)> enableBoxBuyButton;
    // Store::ShowGainedBoxes (count).
    std::function<void(int64_t)> showGainedBoxes;
  };

  explicit MenuCoffers(MenuScreen& menu) : m_menu(menu) {}

  // Binds "lootbox_popup" of layer 15; a missing entity stops the program.
  void Bind();
  void Update(float seconds);

  void Open();
  void StartOpening();
  void SetState(int32_t state);
  void Reveal(int slot);
  void Close();
  void FlipArriving();
  void FlipFromSender(const char* sender);
  void Ok();
  void Back();
  void TransitionDone();
  void OpenStore();
  void StoreClosed();
  void ShowItemTooltip(const char* sender);
  void HideHint();
  void ShowScreenInfo();
  // After a failed request's error popup is dismissed.
  void Dismissed();
  void UpdateCurrencyHeader();
  void BuyForGold();

  // "legendary_box", "epic_box", "common_box" or "" for none left.
  const char* NextKind() const;
  int64_t CofferCount() const;
  // "Trinket"; a shield's class name; a weapon's type and class names.
  static std::string GetItemTypeText(const Item& item);

  int32_t GetState() const { return m_state; }
  const Slot& GetSlot(int k) const { return m_slots[k]; }
  int64_t GetDisplayedShards() const { return m_displayedShards; }
  Entity* GetRoot() const { return m_root; }
  Button* GetButton() const { return m_button; }
  Button* GetBackButton() const { return m_backButton; }
  TextArea* GetFlipHint() const { return m_flipHint; }
  // What the turned items came to: the new ones, the owned ones and their
  // shards, and how to go on.
  std::string RevealSummary() const;
  Popup& GetTooltipPopup() { return m_tooltip; }
  TextArea* GetTitle() const { return m_title; }
  TextArea* GetShardTotal() const { return m_shardTotal; }
  TextArea* GetBoxCount() const { return m_boxCount; }
  Entity* GetHintPopup() const { return m_hintPopup; }
  Entity* GetOpenHint() const { return m_openHint; }
  Entity* GetEmptyHint() const { return m_emptyHint; }
  bool IsClosing() const { return m_closing; }

  StoreHooks store;
  // The arena's ticket cache is stale after a price mismatch (the arena
  // screen fills this; g_arenaTicketsTime := 0).
  std::function<void()> resetArenaTicketsTime;

 private:
  void OpenPackFinished(JsonValue& reply, const std::string& status);
  void BuyBoxForGoldReqFinished(JsonValue& reply);
  void MoveSlots(const char* stateName);
  int64_t Stat(const char* name) const;
  void RefreshCounts();

  MenuScreen& m_menu;
  Entity* m_root = nullptr;
  Button* m_button = nullptr;
  Button* m_backButton = nullptr;
  Entity* m_box = nullptr;
  Entity* m_boxGem = nullptr;
  Entity* m_openHint = nullptr;
  Entity* m_emptyHint = nullptr;
  Entity* m_openedBoxGem = nullptr;
  TextArea* m_shardTotal = nullptr;
  TextArea* m_boxCount = nullptr;
  TextArea* m_title = nullptr;
  // "Click each item to turn it over" while some are still face down.
  TextArea* m_flipHint = nullptr;
  Entity* m_hintPopup = nullptr;
  Entity* m_screenInfoTitle = nullptr;
  Popup m_tooltip;
  TextArea* m_headerBoxCount = nullptr;
  Entity* m_headerBoxGlow = nullptr;
  Entity* m_sound = nullptr;
  Slot m_slots[kSlots];
  int32_t m_state = State_Shown;
  int64_t m_displayedShards = 0;
  bool m_closing = false;
  bool m_reopenAfterStore = false;
  // The flip hint says what was won once every item is turned.
  bool m_summaryShown = false;
};

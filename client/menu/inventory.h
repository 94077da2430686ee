// The customise submenu's inventory: a 3 x 4 grid of item cells, paged a page
// at a time, with the Forge (every item that shards can craft) and the
// Armory (what the account owns), a type filter, a sort order, page gems and
// the shard count; selecting, comparing, equipping by button or by drag.
//
// The rules (sort order, equipment slots, page gems) are free functions so
// that they can be checked without a screen.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "client/app/popup.h"
#include "engine/render/text_markup.h"
#include "engine/support/vector_math.h"

class Entity;
class Item;
class ItemFrame;
class MenuScreen;
class TextArea;
struct HeroConfig;
struct luaL_Reg;
class HeroConfigs;
class JsonValue;

enum InventoryMode : int32_t { InventoryMode_Forge = 0, InventoryMode_Armory = 1 };

enum InventoryFilter : int32_t {
  InventoryFilter_MainHand = 0,
  InventoryFilter_TwoHand = 1,
  InventoryFilter_OffHand = 2,
  InventoryFilter_Shields = 3,
  InventoryFilter_Trinkets = 4,
  InventoryFilter_All = 5,
  InventoryFilter_ClassOnly = 6,
  InventoryFilter_NUM = 7,
};

enum SortMode : int32_t {
  SortMode_Name = 0,
  SortMode_Rarity = 1,
  SortMode_Damage = 2,
  SortMode_New = 3,
  SortMode_Defense = 4,
  SortMode_CritChance = 5,
  SortMode_ParryChance = 6,
  SortMode_Owned = 7,
  SortMode_NUM = 8,
};

enum ItemSlot : int32_t {
  ItemSlot_MainHand = 0,
  ItemSlot_OffHand = 1,
  ItemSlot_Trinket1 = 2,
  ItemSlot_Trinket2 = 3,
  ItemSlot_NUM = 4,
};

// The sort orders each filter offers, in dropdown order; the first is the
// default. Indexed by InventoryFilter.
extern const std::vector<int32_t> g_forgeSortModes[InventoryFilter_NUM];
extern const std::vector<int32_t> g_armorySortModes[InventoryFilter_NUM];

const char* InventoryFilterLabel(int32_t filter);
const char* SortModeLabel(int32_t mode);
const std::vector<int32_t>& SortModesFor(int32_t inventoryMode, int32_t filter);

// Whether item a goes before item b in the inventory.
struct InventorySortPredicate {
  int32_t mode;
  bool ascending;
  const std::set<std::string>* owned;
  bool operator()(const Item* a, const Item* b) const;
};

// Equipment slot rules over the play material's items.
bool IsItemSlotAvailable(const HeroConfig& config, int32_t slot);
// The slot the Equip button puts the item into, or -1.
int32_t TargetSlotForItem(const HeroConfig& config, const Item& item);
// Puts the item into the slot when the rules allow it and empties the slots
// it makes unusable; false, with nothing changed, otherwise.
bool EquipItemInConfig(HeroConfig& config, const Item& item, int32_t slot);
// Empties a slot (never the main hand); a second trinket moves up into the
// first trinket slot.
void UnequipConfigSlot(HeroConfig& config, int32_t slot);

// One page gem of the six: shown, active, and its two animation keys.
struct PageGem {
  bool visible = false;
  bool active = false;
  Vector2 from, to;  // position keys
  float scaleFrom = 1, scaleTo = 1;
};
// The gems for page `page` of `pages`, after a refresh of `kind` (1 previous
// page, 2 next page, else in place); the container's x comes back too.
void LayOutPageGems(int32_t page, int32_t pages, int32_t kind, PageGem gems[6], float* containerX);

// "1 minute", "2 hours": the text of a duration rounded to whole minutes up to
// an hour, to whole hours above.
std::string FormatDuration(int64_t seconds);

class Inventory {
 public:
  static constexpr int kRows = 3;
  static constexpr int kColumns = 4;
  static constexpr int kCells = kRows * kColumns;

  struct Cell {
    Entity* root = nullptr;
    Entity* equipped = nullptr;
    Entity* selected = nullptr;
    ItemFrame* item = nullptr;
    Entity* newItemRibbon = nullptr;
    TextArea* name = nullptr;
    Entity* priceIcon = nullptr;
    TextArea* price = nullptr;
    // The price's place from the description; an owned item's wider
    // salvage line starts at the cell's left edge instead.
    Vector3 pricePosition;
    Vector2 priceSize;
    Vector2 basePosition;
  };

  explicit Inventory(MenuScreen& menu) : m_menu(menu) {}

  // "StartDraggingItem" of the script class "corveline.MenuScreen".
  static const luaL_Reg* GetScriptMethods();

  // Binds the "inventory" tree, creates the cells and gems, binds the compare
  // popups and the item popup.
  void Bind();
  void EnterCustomizeSubmenu();

  void Refresh();
  void RefreshGrid(int32_t kind);
  void Scroll(int32_t rows);
  void ClampRow();
  void ClearSelectionMarks();
  void SelectTab(const char* sender);
  void QuickFilter(int32_t slot);
  void ToggleSortDirection();
  void SetMode(int32_t mode) { m_mode = mode; }
  void SetFilter(int32_t filter) { m_filter = filter; }
  void SetSortMode(int32_t mode) { m_sortMode = mode; }

  // Cells and slots.
  bool ParseCellPath(const char* path, int32_t* itemIndex, int32_t* cellIndex) const;
  void SelectCell(const char* sender);
  bool EquipItem(const Item& item, int32_t slot);
  void EquipSelected();
  void ReplaceSelected(const char* sender);
  void Dragging();
  void DropItem(const char* sender);
  void UnequipSlot(const char* sender);
  std::vector<const Item*> GetCompareItems();
  void ShowCompare();
  void StartDragging(Entity* cellEntity);
  // Where the drag item sits over a cell, in its parent's space.
  Vector2 DragHome(const Cell& cell) const;
  void ClearDragStart() { m_dragStartSet = false; }
  void HidePopups();
  // A press this frame outside the item popup and the shown compare popups
  // closes all three.
  void DismissPopupsOnOutsidePress();

  // Analytics of the shop's currency trades.
  void TrackShopPurchase(const char* transaction, const char* itemType, const std::string& name,
                         int64_t amount);
  void TrackShopSale(const char* transaction, const char* itemType, const std::string& name,
                     int64_t amount);

  // The hero configuration being edited and its selected hero.
  HeroConfigs& EditedConfigs();
  HeroConfig& EditedHero();
  int64_t Stat(const char* name) const;

  int32_t GetMode() const { return m_mode; }
  int32_t GetFilter() const { return m_filter; }
  int32_t GetSortMode() const { return m_sortMode; }
  bool IsSortAscending() const { return m_sortAscending; }
  int32_t GetFirstRow() const { return m_firstRow; }
  const std::vector<const Item*>& GetItems() const { return m_items; }
  // Replaces the built list (the grid shows it at the next RefreshGrid);
  // for lists longer than the sample material makes.
  void SetItems(std::vector<const Item*> items) { m_items = std::move(items); }
  const std::string& GetSelectedItemId() const { return m_selectedItemId; }
  void SetSelectedItemId(const std::string& id) { m_selectedItemId = id; }
  const Cell& GetCell(int index) const { return m_cells[index]; }
  const Cell& GetFrontCell(int index) const {
    return m_auxInFront ? m_auxCells[index] : m_cells[index];
  }
  const Cell& GetAuxCell(int index) const { return m_auxCells[index]; }
  bool IsAuxInFront() const { return m_auxInFront; }
  Entity* GetGem(int index) const { return m_gems[index]; }
  Entity* GetGemsContainer() const { return m_gemsContainer; }
  Entity* GetArrow(int right) const { return right ? m_arrowRight : m_arrowLeft; }
  Entity* GetSortArrow() const { return m_sortArrow; }
  TextArea* GetFilterLabel() const { return m_filterLabel; }
  TextArea* GetSortLabel() const { return m_sortLabel; }
  TextArea* GetShardCount() const { return m_gold; }
  ItemFrame* GetDragItem() const { return m_dragItem; }
  Entity* GetSound() const { return m_sound; }
  Entity* GetRoot() const { return m_root; }
  Entity* GetFilterButton() const { return m_filterButton; }
  Entity* GetSortButton() const { return m_sortButton; }
  Popup& GetItemPopup() { return m_itemPopup; }
  Popup& GetComparePopup(int i) { return m_comparePopups[i]; }

 private:
  void BindCell(Cell& cell, Entity* root, int index, Vector2 base);
  void BuildForgeList(const HeroConfig& hero, uint32_t itemTypeMask, const std::string& code);
  void BuildArmoryList(const HeroConfig& hero, const std::string& code);
  bool FitsFilter(const Item& item, const std::string& code) const;
  void PlaceIcon(Entity* icon, TextArea* text);
  // The price line of an owned item in the Forge: "Salvage" and its
  // shard value, or "Owned" when salvaging pays nothing.
  static TextAreaBuffer SalvageLine(const Item& item);
  // Keeps the item popup inside the inventory's panel and above the page
  // arrows.
  void KeepPopupInPanel(Popup& popup);
  // The cursor lies on the item popup or a shown compare popup.
  bool OverPopups(const AppCursor& cursor);
  // The item popup's buttons for the selected item in the current tab.
  void SetItemPopupActions(const Item& item, Cell& cell);
  void SetAnimationX(Entity* cell, const char* state, float fromX, float toX, float y);

  MenuScreen& m_menu;
  Entity* m_root = nullptr;
  int32_t m_mode = InventoryMode_Armory;
  int32_t m_filter = InventoryFilter_All;
  int32_t m_sortMode = SortMode_NUM;
  bool m_sortAscending = true;
  std::vector<const Item*> m_items;
  int32_t m_firstRow = 0;
  std::string m_selectedItemId;
  Cell m_cells[kCells];
  Cell m_auxCells[kCells];
  bool m_auxInFront = false;
  Entity* m_gems[6] = {};
  Entity* m_tabs[2] = {};
  Entity* m_arrowLeft = nullptr;
  Entity* m_arrowRight = nullptr;
  Entity* m_sortArrow = nullptr;
  Entity* m_gemsContainer = nullptr;
  Entity* m_filterButton = nullptr;
  Entity* m_sortButton = nullptr;
  TextArea* m_filterLabel = nullptr;
  TextArea* m_sortLabel = nullptr;
  Entity* m_sound = nullptr;
  Entity* m_goldIcon = nullptr;
  TextArea* m_gold = nullptr;
  // Over an empty grid: why nothing shows.
  TextArea* m_emptyText = nullptr;
  Entity* m_watchAdRoot = nullptr;
  Entity* m_clipRect = nullptr;
  ItemFrame* m_dragItem = nullptr;
  Vector3 m_dragStart;
  bool m_dragStartSet = false;
  Popup m_itemPopup;
  Popup m_comparePopups[2];
};

/*
 * Runs the two-tab item grid: the forge crafts and salvages, the armory equips. Refresh settles
 * the filter and sort order, rebuilds m_items as sorted pointers into the material database and
 * lets RefreshGrid draw the page at m_firstRow. Clicks and drags come back as entity paths, which
 * ParseCellPath turns into indexes into m_items; the slot rules near the top then decide what the
 * edited hero may wear. Bind must run first, since the rest uses the entities it looks up. The
 * owned items are shared state, read here only under their lock.
 */
#include "client/menu/inventory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "client/app/corveline_app.h"
#include "client/app/hero_configs.h"
#include "client/app/item_frame.h"
#include "client/app/item_text.h"
#include "client/menu/menu_coffers.h"
#include "client/menu/menu_screen.h"
#include "engine/entity/cursor.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/state_processes.h"
#include "engine/entity/ui/button.h"
#include "engine/filesystem/package.h"
#include "engine/platform/log.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "game/play_material_db.h"

// ---- Tables ----------------------------------------------------------------

const char* InventoryFilterLabel(int32_t filter) {
  // The filter number is the index, so the labels must stay in the order of the filter values. A
  // number outside the table gives an empty label.
  static const char* const kLabels[InventoryFilter_NUM] = {
      "Main-Hand Weapons", "Two-Hand Weapons", "Off-Hand Weapons", "Shields", "Trinkets", "All",
      "Class Only"};
  return filter >= 0 && filter < InventoryFilter_NUM ? kLabels[filter] : "";
}

const char* SortModeLabel(int32_t mode) {
  // Indexed by sort mode, so a new mode needs its label at the matching position.
  static const char* const kLabels[SortMode_NUM] = {
      "Name", "Rarity", "Damage", "New", "Defense", "Critical Chance", "Parry Chance", "Owned"};
  return mode >= 0 && mode < SortMode_NUM ? kLabels[mode] : "";
}

const std::vector<int32_t>& SortModesFor(int32_t inventoryMode, int32_t filter) {
  // The filter indexes the tables directly and so must be in range. Callers receive a reference to
  // the shared table, not a list of their own.
  PCHECK(filter >= 0 && filter < InventoryFilter_NUM);
  return inventoryMode == InventoryMode_Armory ? g_armorySortModes[filter]
                                               : g_forgeSortModes[filter];
}

bool InventorySortPredicate::operator()(const Item* a, const Item* b) const {
  // The comparisons are three-way: negative puts a first, positive puts b first, zero is a tie.
  const int byName = a->name < b->name ? -1 : (b->name < a->name ? 1 : 0);
  // Larger values come first: damage 70 against 50 gives -1. With the ascending flag set, a
  // numeric order therefore runs from high to low.
  auto byKey = [](int32_t x, int32_t y) { return x == y ? 0 : (x > y ? -1 : 1); };
  auto byFlag = [](bool x, bool y) { return x == y ? 0 : (x ? -1 : 1); };
  int c = 0;
  switch (mode) {
    case SortMode_Name:
      c = byName;
      break;
    case SortMode_Rarity:
      c = byKey(a->shardPrice, b->shardPrice);
      break;
    case SortMode_Damage:
      c = byKey(a->damage, b->damage);
      break;
    case SortMode_Defense:
      c = byKey(a->defense, b->defense);
      break;
    case SortMode_CritChance:
      c = byKey(a->critChance, b->critChance);
      break;
    case SortMode_ParryChance:
      c = byKey(a->parryChance, b->parryChance);
      break;
    case SortMode_New:
      c = byFlag(a->isNew, b->isNew);
      break;
    case SortMode_Owned:
      // This order reads the owned set through a pointer, so the set must be present and must not
      // change during the sort. Refresh holds its lock for that reason.
      c = byFlag(owned->count(a->id) != 0, owned->count(b->id) != 0);
      break;
    default:
      PFailedCheck("Invalid sort mode", __FILE__, __LINE__);
  }
  // Ties are settled by name. The direction is applied afterwards, so a descending sort reverses
  // the names within a tie as well.
  if (c == 0 && mode != SortMode_Name) c = byName;
  // Both directions compare strictly, so two equal items give false either way round. std::sort
  // requires that; with <= its behaviour would be undefined.
  return ascending ? c < 0 : c > 0;
}

// ---- Equipment slots ---------------------------------------------------------

namespace {

// An empty id marks an empty slot and gives null, which the callers have to check for.
const Item* SlotItem(const HeroConfig& config, int32_t slot) {
  const std::string& id = config.items[slot];
  return id.empty() ? nullptr : g_playMaterialDB.findItem(id);
}

// How many trinket slots the item worn in this slot takes away; an empty slot takes none.
int32_t DisabledBy(const HeroConfig& config, int32_t slot) {
  const Item* item = SlotItem(config, slot);
  return item ? item->disableSlots : 0;
}

}  // namespace

bool IsItemSlotAvailable(const HeroConfig& config, int32_t slot) {
  switch (slot) {
    case ItemSlot_MainHand:
      return true;
    case ItemSlot_OffHand: {
      // An empty main hand leaves the off-hand open; only a two-handed weapon closes it.
      const Item* main = SlotItem(config, ItemSlot_MainHand);
      return !main || main->type != ItemType_Weapon2h;
    }
    case ItemSlot_Trinket1:
    case ItemSlot_Trinket2: {
      // Main hand, off-hand and the first trinket can each take trinket slots away. If the first
      // trinket takes one, free is 1: the first slot stays available and the second closes. What
      // the second trinket takes is not counted.
      const int32_t free =
          2 - DisabledBy(config, 0) - DisabledBy(config, 1) - DisabledBy(config, 2);
      return slot == ItemSlot_Trinket1 ? free > 0 : free > 1;
    }
    default:
      PFailedCheck("Invalid item slot", __FILE__, __LINE__);
  }
  return false;
}

// Picks the slot for a plain equip and gives -1 when the item is already worn or has nowhere to
// go. It changes nothing; EquipItemInConfig checks the move again and carries it out.
int32_t TargetSlotForItem(const HeroConfig& config, const Item& item) {
  switch (item.type) {
    case ItemType_WeaponOffhand:
    case ItemType_Shield: {
      const Item* main = SlotItem(config, ItemSlot_MainHand);
      if (config.items[ItemSlot_OffHand] == item.id || (main && main->type == ItemType_Weapon2h)) {
        return -1;
      }
      return ItemSlot_OffHand;
    }
    case ItemType_Trinket: {
      if (config.items[2] == item.id || config.items[3] == item.id) return -1;
      int available = 0;
      for (int32_t slot : {2, 3}) available += IsItemSlotAvailable(config, slot) ? 1 : 0;
      if (available == 0) return -1;
      // With one slot left it must be the first, since that one closes last. A trinket that takes
      // slots away needs both and is refused here.
      if (available == 1) return item.disableSlots > 0 ? -1 : 2;
      // With both slots available an empty one is filled first. When both are taken, the first
      // trinket is the one replaced.
      if (!config.items[2].empty() && !config.items[3].empty()) return 2;
      return config.items[2].empty() ? 2 : 3;
    }
    case ItemType_Weapon1h:
    case ItemType_Weapon2h:
      // Both weapon types go to the main hand. A two-handed weapon is offered even with the
      // off-hand filled, because equipping it clears that slot.
      return config.items[0] == item.id ? -1 : 0;
    default:
      // An item without a type (a valuable) fits no slot.
      return -1;
  }
}

// Checks everything before the first write, so a false result leaves the config as it was.
bool EquipItemInConfig(HeroConfig& config, const Item& item, int32_t slot) {
  PCHECK(slot >= 0 && slot < ItemSlot_NUM);
  if (!IsItemSlotAvailable(config, slot)) return false;
  switch (slot) {
    case ItemSlot_MainHand:
      if (item.type != ItemType_Weapon1h && item.type != ItemType_Weapon2h) return false;
      break;
    case ItemSlot_OffHand:
      if (item.type != ItemType_WeaponOffhand && item.type != ItemType_Shield) return false;
      break;
    default:
      if (item.type != ItemType_Trinket) return false;
      if (item.disableSlots > 0) {
        const int32_t free =
            2 - DisabledBy(config, 0) - DisabledBy(config, 1) - DisabledBy(config, 2);
        // A trinket that takes slots away may sit only in the first trinket slot, and only while
        // nothing worn in the first three slots takes any.
        if (slot != ItemSlot_Trinket1 || free < 2) return false;
      }
      break;
  }
  // An item already worn in any slot, the target included, is refused. Two worn items may not
  // share a non-empty restriction either; the target slot is left out of that test because its
  // item is about to be replaced.
  for (int32_t other = 0; other < ItemSlot_NUM; ++other) {
    if (config.items[other] == item.id) return false;
    if (other == slot || item.restriction.empty()) continue;
    const Item* worn = SlotItem(config, other);
    if (worn && worn->restriction == item.restriction) return false;
  }
  config.items[slot] = item.id;
  // The new item may close other slots, so those are emptied: a two-handed weapon clears the
  // off-hand. Going upwards matters, because an off-hand item cleared first no longer counts
  // against the trinket slots judged after it.
  for (int32_t other = 0; other < ItemSlot_NUM; ++other) {
    if (!IsItemSlotAvailable(config, other)) config.items[other].clear();
  }
  return true;
}

void UnequipConfigSlot(HeroConfig& config, int32_t slot) {
  // The main hand can be changed but not emptied, so this request is ignored.
  if (slot == ItemSlot_MainHand) return;
  config.items[slot].clear();
  // The second trinket moves down, so that a single trinket sits in the first slot, the one that
  // stays available longest.
  if (slot == ItemSlot_Trinket1 && !config.items[ItemSlot_Trinket2].empty()) {
    config.items[ItemSlot_Trinket1] = config.items[ItemSlot_Trinket2];
    config.items[ItemSlot_Trinket2].clear();
  }
}

// ---- Page gems -----------------------------------------------------------------

void LayOutPageGems(int32_t page, int32_t pages, int32_t kind, PageGem gems[6], float* containerX) {
  // Up to five pages get one gem each, 50 units apart, and only the active mark moves. From six
  // pages on, gem 3 stays the current page and the row slides under it.
  if (pages < 6) {
    for (int i = 0; i < 6; ++i) {
      gems[i] = PageGem();
      gems[i].visible = i < pages;
      gems[i].active = i == page;
      gems[i].from = gems[i].to = {50.0f * i, 0.0f};
    }
  } else {
    // The scales at rest, and the same table shifted by one gem: kFromPrevious[i] is kRest[i - 1]
    // and kFromNext[i] is kRest[i + 1]. Change one and the others must follow, or the gems jump in
    // size when the slide starts.
    static const float kRest[6] = {0.0f, 0.5f, 1.0f, 1.0f, 1.0f, 0.5f};
    static const float kFromPrevious[6] = {0.0f, 0.0f, 0.5f, 1.0f, 1.0f, 1.0f};
    static const float kFromNext[6] = {0.5f, 1.0f, 1.0f, 1.0f, 0.5f, 0.0f};
    for (int i = 0; i < 6; ++i) {
      PageGem& gem = gems[i];
      gem.active = i == 3;
      // Gem i stands for page + i - 3 and shows only if that page exists. On page 0 of 8, gems 3
      // to 5 show; on page 7, gems 0 to 3.
      gem.visible = page + i >= 3 && page + i <= pages + 2;
      gem.to = {50.0f * i, 0.0f};
      gem.scaleTo = kRest[i];
      gem.from = gem.to;
      gem.scaleFrom = gem.scaleTo;
      // Going back, each gem starts one step to the left, at its left neighbour's size, and moves
      // into place. Going forward mirrors this from the right.
      if (kind == 1 && page > 0) {
        gem.from = {50.0f * (i - 1), 0.0f};
        gem.scaleFrom = kFromPrevious[i];
      } else if (kind == 2 && page < pages) {
        gem.from = {50.0f * (i + 1), 0.0f};
        gem.scaleFrom = kFromNext[i];
      }
    }
  }
  *containerX = pages <= 6 ? 408.0f - 25.0f * (pages - 1) : 258.0f;
}

std::string FormatDuration(int64_t seconds) {
  int64_t n = 0;
  const char* unit = "minute";
  // Up to an hour counts in minutes, beyond that in hours, rounded to the nearest unit with halves
  // going up. 90 seconds give "2 minutes", 3600 give "60 minutes" and 5400 give "2 hours".
  if (seconds < 0 || seconds <= 3600) {
    n = seconds / 60;
    if (seconds - 60 * n >= 30) ++n;
  } else {
    n = seconds / 3600;
    if (seconds - 3600 * n >= 1800) ++n;
    unit = "hour";
  }
  std::string text = std::to_string(n) + " " + unit;
  if (n > 1) text += "s";
  return text;
}

// ---- Binding -------------------------------------------------------------------

namespace {

Entity* Need(Entity* parent, const char* path) {
  // A null parent fails the check under the requested path, just as a missing child does.
  Entity* entity = parent ? parent->FindChild(path) : nullptr;
  if (!entity) PFailedCheck(path, __FILE__, __LINE__);
  return entity;
}

// The layout file decides the entity's class, so a wrong type is caught here at binding and not at
// first use.
template <class T>
T* NeedAs(Entity* parent, const char* path) {
  T* typed = dynamic_cast<T*>(Need(parent, path));
  if (!typed) PFailedCheck(path, __FILE__, __LINE__);
  return typed;
}

AnimationCurve* StateCurve(Entity* entity, const char* state, const char* process) {
  EntityState* found = entity->FindState(state);
  StateProcess* animation = found ? found->FindProcess(process) : nullptr;
  // The type name must be checked before the static_cast, which would be undefined on another kind
  // of process. A missing state or process gives null too.
  if (!animation || strcmp(animation->GetTypeName(), "animation") != 0) return nullptr;
  return static_cast<AnimationProcess*>(animation)->GetCurve();
}

void SetCurveKeys(AnimationCurve* curve, const Vector2& from, const Vector2& to) {
  // Accepts null, so that StateCurve's result can be passed straight in. A curve with fewer than
  // two keys is left alone.
  if (!curve || curve->GetKeyCount() < 2) return;
  curve->SetKeyValue(0, &from);
  curve->SetKeyValue(1, &to);
}

void Enter(Entity* entity, const char* state) {
  // States that the entity's layout does not define are skipped, so callers can name a state
  // without testing for it.
  if (entity && entity->FindState(state)) entity->EnterState(state, true);
}

// The cells' size in the grid: their item names (33 units) draw 12 pixels
// in a 1280 x 720 window, and three rows fill the grid's height.
constexpr float kCellScale = 0.8f;
// The margin of a line that spans the cell.
constexpr float kSalvageInset = 6.0f;
// Between the item popup and what it keeps clear of.
constexpr float kPopupMargin = 12.0f;
// The item popup's buttons: 64 x 3.56 = 228 units wide.
constexpr int kItemPopupButtonHeight = 64;

}  // namespace

void Inventory::BindCell(Cell& cell, Entity* root, int index, Vector2 base) {
  (void)index;
  cell.root = root;
  cell.equipped = Need(root, "equip_icon");
  cell.selected = Need(root, "selection");
  cell.item = NeedAs<ItemFrame>(root, "item");
  cell.newItemRibbon = Need(root, "new_ribbon");
  cell.name = NeedAs<TextArea>(root, "name");
  cell.priceIcon = Need(root, "price_icon");
  cell.price = NeedAs<TextArea>(root, "price");
  // RefreshGrid moves and widens the price for the salvage line. These two values are what it
  // restores when the cell is used again.
  cell.pricePosition = cell.price->GetPosition();
  cell.priceSize = cell.price->GetWindowSize();
  cell.basePosition = base;
  root->SetScale({kCellScale, kCellScale, 1.0f});
  // The layout's update animations end at a scale of their own. Their last key is set to the
  // grid's scale, or the cells would change size after a refresh.
  for (const char* state : {"update_shop", "update_bag"}) {
    if (AnimationCurve* curve = StateCurve(root, state, "scale2d")) {
      const Vector2 end{kCellScale, kCellScale};
      if (curve->GetKeyCount() > 0) curve->SetKeyValue(curve->GetKeyCount() - 1, &end);
    }
  }
  root->SetPosition({base.x, base.y, 0.0f});
}

void Inventory::Bind() {
  m_root = m_menu.m_inventoryRoot;
  Entity* tabs = Need(m_root, "tabs");
  for (int p = 0; p < 2; ++p) {
    const std::string name = "tab_" + std::to_string(p);
    m_tabs[p] = Need(tabs, name.c_str());
    Entity* container = Need(m_tabs[p], "container");
    // Looked up only to fail early: Refresh finds this child by path and skips it silently if it
    // is absent.
    Need(container, "bgr");
    NeedAs<TextArea>(container, "title")->SetText(p == 0 ? "FORGE" : "ARMORY");
    Need(container, p == 0 ? "forge_icon" : "armory_icon")->SetVisible(true);
  }
  m_arrowLeft = Need(m_root, "left_arrow");
  m_arrowRight = Need(m_root, "right_arrow");
  Enter(m_arrowLeft, "disabled");
  Enter(m_arrowRight, "disabled");
  m_sortArrow = Need(m_root, "sort_dropdown_icon");
  m_gemsContainer = Need(m_root, "frame.gems_container");
  m_filterButton = Need(m_root, "filter_panel");
  m_sortButton = Need(m_root, "sort_panel");
  m_filterLabel = NeedAs<TextArea>(m_filterButton, "bot_text");
  m_sortLabel = NeedAs<TextArea>(m_sortButton, "bot_text");
  Entity* background = Need(m_root, "background");
  m_clipRect = Need(background, "clip_rect");
  m_dragItem = NeedAs<ItemFrame>(background, "drag_item");
  m_dragItem->SetVisible(false);
  // DropItem writes the way home into this curve, so it has to exist.
  PCHECK(StateCurve(m_dragItem, "go_back", "position2d") != nullptr);
  Entity* row1 = Need(m_clipRect, "row_1_anchor");
  Entity* row2 = Need(m_clipRect, "row_2_anchor");
  m_sound = Need(m_root, "inventory_sound");
  m_goldIcon = Need(m_root, "gold_icon");
  m_gold = NeedAs<TextArea>(m_root, "gold");
  m_emptyText = NeedAs<TextArea>(m_root, "background.empty_text");
  m_watchAdRoot = Need(m_root, "watch_ad_button");
  for (const char* part : {"glow", "icon", "text"}) Need(m_watchAdRoot, part);
  m_watchAdRoot->SetVisible(false);
  Need(m_root, "ad_reward_popup")->SetVisible(false);

  Package* package = m_menu.GetPackage();
  // Six gems, the size of the array that LayOutPageGems fills.
  for (int i = 0; i < 6; ++i) {
    Entity* gem = Entity::LoadFromFile(package, "shop_gem.xml", &m_menu);
    PCHECK(gem != nullptr);
    gem->SetName(("gem_" + std::to_string(i)).c_str());
    m_gemsContainer->AddChild(gem);
    gem->SetVisible(true);
    m_gems[i] = gem;
  }
  float cellWidth = 0.0f;
  const Vector3 r1 = row1->GetPosition();
  const Vector3 r2 = row2->GetPosition();
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      const int i = r * kColumns + c;
      // Two full sets of cells share the same places. A page change slides one set out while the
      // other slides in, and m_auxInFront tells which is in use.
      for (int set = 0; set < 2; ++set) {
        Entity* root = Entity::LoadFromFile(package, "inventory_cell.xml", &m_menu);
        PCHECK(root != nullptr);
        std::string name = "cell_" + std::to_string(i);
        // ParseCellPath allows an underscore after the number, so "cell_4" and "cell_4_aux" both
        // mean cell 4.
        if (set == 1) name += "_aux";
        root->SetName(name.c_str());
        m_clipRect->AddChild(root);
        // Measured once, on the first cell. The bounds stand in when the root is no sprite or has
        // no width.
        if (cellWidth == 0.0f) {
          if (auto* sprite = dynamic_cast<Sprite*>(root)) cellWidth = sprite->GetSize().x;
          if (cellWidth == 0.0f) cellWidth = root->GetBounds().z;
        }
        // A column is the scaled cell width plus a gap of 10: a cell 200 units wide gives steps of
        // 170. Rows are three quarters of the distance between the two anchors apart.
        const Vector2 base{r1.x + c * (cellWidth * kCellScale + 10.0f),
                           r1.y + r * 0.75f * (r2.y - r1.y)};
        BindCell(set == 0 ? m_cells[i] : m_auxCells[i], root, i, base);
        root->SetVisible(false);
      }
    }
  }

  // The compare popups hang under the main layer and not under the inventory's root, so
  // ShowCompare has to convert positions between the two.
  Entity* main = m_menu.LayerRoot(MenuScreen::SceneLayer_Main);
  for (int i = 0; i < 2; ++i) {
    const std::string name = "compare_popup" + std::to_string(i + 1);
    m_comparePopups[i].Init(Need(main, name.c_str()), true);
    m_comparePopups[i].SetColor({0.0f, 0.15f, 0.0f, 0.9f});
    m_comparePopups[i].Hide();
  }
  m_itemPopup.Init(Need(m_root, "item_popup"), true);
  m_itemPopup.Hide();
}

// ---- The list --------------------------------------------------------------------

HeroConfigs& Inventory::EditedConfigs() {
  // Follows the config chosen on the character sheet, so the same call can give another set of
  // heroes after a switch. Fetch it again instead of keeping the reference.
  return m_menu.m_heroConfigs[m_menu.m_characterSheet.GetSelectedConfig()];
}

HeroConfig& Inventory::EditedHero() { return EditedConfigs().GetSelected(); }

int64_t Inventory::Stat(const char* name) const {
  const JsonValue& value = m_menu.m_stats.get(name);
  // A null value reads as 0, so callers need no check of their own.
  return value.type() == JsonValue::Type_Null ? 0 : value.asInt64();
}

bool Inventory::FitsFilter(const Item& item, const std::string& code) const {
  if (!matchesRestriction(item.heroes, code, m_filter == InventoryFilter_ClassOnly)) return false;
  // The filters below All carry the same numbers as the item types, which is why they compare
  // directly. The type masks rely on the same numbering.
  return m_filter == InventoryFilter_All || m_filter == InventoryFilter_ClassOnly ||
         m_filter == static_cast<int32_t>(item.type);
}

void Inventory::BuildForgeList(const HeroConfig&, uint32_t, const std::string& code) {
  for (const Item& item : g_playMaterialDB.items) {
    // A price of 0 keeps an item out of the forge. The list holds pointers to the database's own
    // entries, so it must be rebuilt if those are ever replaced.
    if (item.shardPrice != 0 && FitsFilter(item, code)) m_items.push_back(&item);
  }
}

void Inventory::BuildArmoryList(const HeroConfig&, const std::string& code) {
  std::set<std::string> owned;
  {
    // The set is copied under the lock, so that the lookups and filtering run without holding it.
    std::lock_guard<std::mutex> lock(m_menu.m_ownedItemsLock);
    owned = m_menu.m_ownedItems;
  }
  for (const std::string& id : owned) {
    const Item* item = g_playMaterialDB.findItem(id);
    // An owned id that the database does not know is skipped.
    if (item && FitsFilter(*item, code)) m_items.push_back(item);
  }
}

TextAreaBuffer Inventory::SalvageLine(const Item& item) {
  TextAreaBuffer line;
  // Regular weight, so that the line fits the cell at the size of the
  // names above it.
  line.AppendCode(TextEscape_Style, 0);
  line.AppendCode(TextEscape_Size, 32);
  // An item that pays nothing back is not offered for salvage either.
  if (item.shardSell <= 0) {
    line.AppendString("Owned");
    return line;
  }
  line.AppendString("Salvage " + std::to_string(item.shardSell));
  line.AppendImage("inventory_atlas", "shard_icon", 30, 4, 4);
  return line;
}

void Inventory::PlaceIcon(Entity* icon, TextArea* text) {
  // The glyph extents come from the layout, so it has to be brought up to date after the text
  // changed and before they are read.
  text->UpdateLayout(false);
  float left = 0.0f;
  if (!text->GetGlyphExtents().empty()) left = text->GetGlyphExtents().front().left;
  float width = 0.0f;
  if (auto* sprite = dynamic_cast<Sprite*>(icon)) width = sprite->GetSize().x * icon->GetScale().x;
  Vector3 p = icon->GetPosition();
  // Puts the icon before the first glyph, wherever the text starts inside its box. With the text
  // at 100, its first glyph at 40 and an icon 30 wide, x is 115, so the icon reaches 5 units past
  // the glyph's left edge.
  p.x = text->GetPosition().x + left - width + 5.0f;
  icon->SetPosition(p);
}

void Inventory::Refresh() {
  // Nothing is redrawn during a transaction. A tab, filter or order set meanwhile is kept in the
  // members and shows at the next call.
  if (m_menu.IsTransactionInFlight()) return;
  m_gold->SetText(std::to_string(Stat("shards")).c_str());
  PlaceIcon(m_goldIcon, m_gold);
  m_sortArrow->SetScale({1.0f, m_sortAscending ? 1.0f : -1.0f, 1.0f});
  HeroConfig& hero = EditedHero();
  const Deck* deck = g_playMaterialDB.findHero(hero.heroId);
  PCHECK(deck != nullptr);
  for (int p = 0; p < 2; ++p) {
    if (auto* bgr = dynamic_cast<Sprite*>(m_tabs[p]->FindChild("container.bgr"))) {
      bgr->SetBaseSlot(p == m_mode ? "fullscreen_popup_tab_selected"
                                   : "fullscreen_popup_tab_normal");
    }
    Enter(m_tabs[p], p == m_mode ? "selected" : "default");
  }
  // Another hero may not use the current type: if its mask lacks that bit, the filter falls back
  // to the main hand. The two general filters lie above this range and stay.
  if (m_filter >= 0 && m_filter <= InventoryFilter_Trinkets &&
      (deck->itemTypeMask & (1u << m_filter)) == 0) {
    m_filter = InventoryFilter_MainHand;
  }
  m_filterLabel->SetText(InventoryFilterLabel(m_filter));
  // Must follow the filter's correction, since the orders on offer depend on the filter. An order
  // that is not offered gives way to the first one that is.
  const std::vector<int32_t>& offered = SortModesFor(m_mode, m_filter);
  if (std::find(offered.begin(), offered.end(), m_sortMode) == offered.end()) {
    m_sortMode = offered.front();
  }
  m_sortLabel->SetText(SortModeLabel(m_sortMode));
  m_items.clear();
  if (m_mode == InventoryMode_Armory) {
    BuildArmoryList(hero, deck->itemRestrictionCode);
  } else {
    BuildForgeList(hero, deck->itemTypeMask, deck->itemRestrictionCode);
  }
  {
    // The lock is held through the whole sort, because the predicate reads the shared set itself
    // and not a copy.
    std::lock_guard<std::mutex> lock(m_menu.m_ownedItemsLock);
    std::sort(m_items.begin(), m_items.end(),
              InventorySortPredicate{m_sortMode, m_sortAscending, &m_menu.m_ownedItems});
  }
  // The list has been rebuilt, so the old selection and the popups that describe it are dropped
  // before the grid is drawn.
  m_selectedItemId.clear();
  HidePopups();
  m_emptyText->SetVisible(m_items.empty());
  m_emptyText->SetText(m_mode == InventoryMode_Armory
                           ? "No items for this hero here yet. Coffers and the Forge bring more."
                           : "The Forge has nothing here for this hero to craft.");
  // Kind 3 plays the update animation without sliding. The row is not reset: RefreshGrid clamps it
  // if the new list is shorter.
  RefreshGrid(3);
  Enter(m_menu.m_backButton, "store");
  m_menu.Coffers().UpdateCurrencyHeader();
}

void Inventory::ClampRow() {
  const int32_t count = static_cast<int32_t>(m_items.size());
  const int32_t perPage = kRows * kColumns;
  // The first row of the last page. If a page held 3 rows of 4, 25 items would fill 3 pages and
  // the limit would be row 6. The row is only limited, not rounded to a page start, so scrolling
  // has to go in steps of kRows.
  const int32_t last = count == 0 ? 0 : kRows * ((count + perPage - 1) / perPage - 1);
  m_firstRow = std::max(0, std::min(m_firstRow, last));
}

void Inventory::SetAnimationX(Entity* cell, const char* state, float fromX, float toX, float y) {
  SetCurveKeys(StateCurve(cell, state, "position2d"), {fromX, y}, {toX, y});
}

void Inventory::RefreshGrid(int32_t kind) {
  ClampRow();
  // Kind 1 slides to the previous page and 2 to the next; 3 redraws with the update animation, and
  // 0 redraws in place.
  const bool pageChange = kind == 1 || kind == 2;
  const bool armory = m_mode == InventoryMode_Armory;
  const int32_t first = m_firstRow * kColumns;
  const int32_t total = static_cast<int32_t>(m_items.size());
  const int32_t count = std::max(0, std::min(kCells, total - first));
  HeroConfigs& configs = EditedConfigs();
  const HeroConfig& hero = configs.GetSelected();
  // The armory marks what this hero wears. The forge adds what the config's other heroes wear, the
  // same set that decides whether salvage is offered.
  std::set<std::string> worn(std::begin(hero.items), std::end(hero.items));
  // Empty slots contribute an empty id, which is no item.
  worn.erase("");
  if (!armory) {
    for (const std::string& id : configs.GetAllEquippedItems()) worn.insert(id);
  }
  const int64_t shards = Stat("shards");
  std::set<std::string> owned;
  {
    std::lock_guard<std::mutex> lock(m_menu.m_ownedItemsLock);
    owned = m_menu.m_ownedItems;
  }
  const char* moveState = armory ? "move_bag" : "move_shop";
  const float slide = 767.0f;

  Cell* front = m_auxInFront ? m_auxCells : m_cells;
  Cell* back = m_auxInFront ? m_cells : m_auxCells;
  for (int i = 0; i < kCells; ++i) {
    Cell& cell = front[i];
    if (pageChange) {
      const Vector2& b = cell.basePosition;
      cell.root->SetPosition({b.x, b.y, 0.0f});
      // The old page leaves to the right when going back and to the left when going forward. The
      // new page enters from the opposite side over the same distance, so both move as one strip.
      SetAnimationX(cell.root, moveState, b.x, kind == 1 ? b.x + slide : b.x - slide, b.y);
      Enter(cell.root, moveState);
    } else {
      cell.root->SetVisible(false);
    }
  }
  // Without a slide the page is drawn into the main set, whichever set was in use; the front set
  // was hidden just above.
  Cell* target = pageChange ? back : m_cells;
  for (int i = 0; i < count; ++i) {
    Cell& cell = target[i];
    const Item* item = m_items[first + i];
    const bool isOwned = owned.count(item->id) != 0;
    const bool selected = item->id == m_selectedItemId;
    cell.root->SetVisible(true);
    cell.equipped->SetVisible(worn.count(item->id) != 0);
    cell.selected->SetVisible(selected);
    cell.name->SetText(item->name.c_str());
    Vector4 nameColor = selected ? Vector4{1.0f, 0.66f, 0.0f, 1.0f} : Vector4{1, 1, 1, 1};
    // In the forge an item that is not owned is grey even while selected.
    if (!armory && !isOwned) nameColor = {0.7f, 0.7f, 0.7f, 1.0f};
    cell.name->SetColor(nameColor);
    cell.item->SetItem(item, 1, -1, -1, item->charges, false, 100, true, true);
    cell.newItemRibbon->SetVisible(item->isNew);
    cell.price->SetColor({1, 1, 1, 1});
    // Cells are reused, so a salvage line from the last page has to be undone before this item's
    // price is placed.
    cell.price->SetPosition(cell.pricePosition);
    cell.price->SetWindowSize(cell.priceSize);
    const bool salvage = !armory && isOwned;
    if (armory) {
      cell.price->SetVisible(false);
    } else if (salvage) {
      // An owned item is not crafted again: the forge offers to salvage
      // it, and the cell says so with what salvaging pays back.
      cell.price->SetVisible(true);
      cell.price->SetPosition({kSalvageInset, cell.pricePosition.y + 4.0f, cell.pricePosition.z});
      // The line runs from the inset to the price box's right edge less the inset. For a price at
      // 100 that is 120 wide, the edge is 220 and the line covers 6 to 214.
      const float width = cell.pricePosition.x + cell.priceSize.x;
      cell.price->SetWindowSize({width - 2.0f * kSalvageInset, cell.priceSize.y});
      cell.price->SetText(SalvageLine(*item).bytes);
    } else {
      cell.price->SetVisible(true);
      cell.price->SetText(std::to_string(item->shardPrice).c_str());
      cell.price->SetColor(item->shardPrice > shards ? Vector4{1, 0, 0, 1} : Vector4{1, 1, 0, 1});
    }
    // The salvage line carries its own shard image, so the separate icon would be a second one.
    cell.priceIcon->SetVisible(cell.price->IsVisible() && !salvage);
    // Comes after the text is set, because PlaceIcon measures the glyphs.
    if (cell.priceIcon->IsVisible()) PlaceIcon(cell.priceIcon, cell.price);
    cell.item->SetProgress(isOwned ? 1.0f : 0.0f);
    if (auto* sprite = dynamic_cast<Sprite*>(cell.root)) {
      sprite->SetBaseSlot(isOwned ? "inventory_cell" : "inventory_cell_unavailable");
    }
    const Vector2& b = cell.basePosition;
    if (pageChange) {
      SetAnimationX(cell.root, moveState, kind == 1 ? b.x - slide : b.x + slide, b.x, b.y);
      Enter(cell.root, moveState);
    } else {
      cell.root->SetPosition({b.x, b.y, 0.0f});
      if (kind == 3) Enter(cell.root, armory ? "wait_update_bag" : "wait_update_shop");
    }
  }
  // A short last page leaves cells over, which may still show an item from earlier.
  for (int i = count; i < kCells; ++i) {
    target[i].root->SetVisible(false);
    Enter(target[i].root, armory ? "idle_bag" : "idle_shop");
  }
  // A slide swaps the two sets. Any other redraw has filled the main set, so the flag returns to
  // false.
  m_auxInFront = pageChange && !m_auxInFront;

  const int32_t page = m_firstRow / kRows;
  const int32_t pages = (total + kCells - 1) / kCells;
  // The arrow that was pressed takes a state with a pressed part, while the other goes straight to
  // its resting look.
  if (kind == 1) {
    Enter(m_arrowLeft, page <= 0 ? "pressed_disabled" : "pressed_idle");
    Enter(m_arrowRight, page >= pages ? "disabled" : "idle");
  } else if (kind == 2) {
    Enter(m_arrowRight, page + 1 >= pages ? "pressed_disabled" : "pressed_idle");
    Enter(m_arrowLeft, "idle");
  } else {
    Enter(m_arrowLeft, page <= 0 ? "disabled" : "idle");
    // An empty list has zero pages, and 1 >= 0 disables this arrow too.
    Enter(m_arrowRight, page + 1 >= pages ? "disabled" : "idle");
  }
  PageGem gems[6];
  float containerX = 0.0f;
  LayOutPageGems(page, pages, kind, gems, &containerX);
  for (int i = 0; i < 6; ++i) {
    Entity* gem = m_gems[i];
    Enter(gem, gems[i].active ? "active" : "inactive");
    gem->SetVisible(gems[i].visible);
    SetCurveKeys(StateCurve(gem, gems[i].active ? "active" : "inactive", "position2d"),
                 gems[i].from, gems[i].to);
    SetCurveKeys(StateCurve(gem, gems[i].active ? "active" : "inactive", "scale2d"),
                 {gems[i].scaleFrom, gems[i].scaleFrom}, {gems[i].scaleTo, gems[i].scaleTo});
    // The end position and scale are also set directly, so a gem whose state has no such curve
    // still ends up in place.
    gem->SetPosition({gems[i].to.x, gems[i].to.y, 0.0f});
    gem->SetScale({gems[i].scaleTo, gems[i].scaleTo, 1.0f});
  }
  Vector3 p = m_gemsContainer->GetPosition();
  // The row shifts left by 25 units, half a gem step, for each page after the first: three pages
  // give 358. Beyond six pages it stays at 258.
  p.x = containerX;
  m_gemsContainer->SetPosition(p);
}

void Inventory::Scroll(int32_t rows) {
  const int32_t before = m_firstRow;
  m_firstRow += rows;
  ClampRow();
  m_selectedItemId.clear();
  HidePopups();
  // Compared after clamping, so pressing on at either end plays no slide and no sound. The
  // selection and popups are cleared even then.
  if (m_firstRow != before) {
    RefreshGrid(rows > 0 ? 2 : 1);
    Enter(m_sound, "scroll");
  }
}

void Inventory::ClearSelectionMarks() {
  // Both sets are cleared, since the one out of use may still carry a mark from before a page
  // change.
  for (Cell* set : {m_cells, m_auxCells}) {
    for (int i = 0; i < kCells; ++i) {
      set[i].selected->SetVisible(false);
      set[i].name->SetColor({1, 1, 1, 1});
    }
  }
}

void Inventory::HidePopups() {
  m_itemPopup.Hide();
  m_comparePopups[0].Hide();
  m_comparePopups[1].Hide();
}

bool Inventory::OverPopups(const AppCursor& cursor) {
  // A popup counts only while visible, so a hidden one does not swallow clicks at its last
  // position.
  bool inside = m_itemPopup.IsVisible() && m_itemPopup.HitTest(cursor);
  for (Popup& compare : m_comparePopups) {
    inside = inside || (compare.IsVisible() && compare.HitTest(cursor));
  }
  return inside;
}

void Inventory::DismissPopupsOnOutsidePress() {
  if (!m_itemPopup.IsVisible()) return;
  for (const AppCursor& cursor : g_app->GetCursors()) {
    // Pressed now and not down before.
    if (cursor.ButtonBits(0) != 2) continue;
    if (!OverPopups(cursor)) {
      // The selected id is kept. SelectCell also asks whether the popup is visible, so the next
      // click on the same cell opens it again.
      HidePopups();
      return;
    }
  }
}

void Inventory::EnterCustomizeSubmenu() {
  m_menu.SetSubmenuTitle("submenu_customize", "CUSTOMIZE");
  m_menu.m_characterSheet.PlaceForSubmenu(MenuScreen::Submenu_Customize);
  m_menu.m_characterSheet.ShowEditedHero();
  m_menu.m_characterSheet.SetEquipmentMode(true, m_mode == InventoryMode_Forge);
  m_menu.m_characterSheet.SelectMode(0);
  Refresh();
}

void Inventory::SelectTab(const char* sender) {
  // "...inventory.tabs.tab_1.<button>": the third part names the tab.
  std::vector<std::string> parts;
  std::string text = sender ? sender : "";
  size_t start = 0;
  for (size_t dot; (dot = text.find('.', start)) != std::string::npos; start = dot + 1) {
    parts.push_back(text.substr(start, dot - start));
  }
  parts.push_back(text.substr(start));
  // Shorter paths are ignored: "inventory.tabs.tab_1" has exactly three parts and gives mode 1.
  if (parts.size() < 3) return;
  const size_t underscore = parts[2].find('_');
  if (underscore == std::string::npos) return;
  const int32_t mode = atoi(parts[2].c_str() + underscore + 1);
  // Any number other than the forge's selects the armory, so m_mode cannot leave the two tabs.
  m_mode = mode == InventoryMode_Forge ? InventoryMode_Forge : InventoryMode_Armory;
  Refresh();
  m_menu.m_characterSheet.SetEquipmentMode(true, m_mode == InventoryMode_Forge);
}

void Inventory::QuickFilter(int32_t slot) {
  if (slot == ItemSlot_OffHand) {
    const Deck* deck = g_playMaterialDB.findHero(EditedHero().heroId);
    PCHECK(deck != nullptr);
    // The off-hand slot takes two item types but the filter shows one: off-hand weapons if the
    // hero's mask allows them, otherwise shields.
    m_filter = (deck->itemTypeMask & (1u << ItemType_WeaponOffhand)) ? InventoryFilter_OffHand
                                                                     : InventoryFilter_Shields;
  } else {
    m_filter = slot == ItemSlot_MainHand ? InventoryFilter_MainHand : InventoryFilter_Trinkets;
  }
  m_sortMode = SortMode_Owned;
  // In this order a true flag puts owned items first, so false puts the ones not yet owned first.
  // If the tab does not offer the order, Refresh replaces it and the direction stays.
  m_sortAscending = false;
  Refresh();
}

void Inventory::ToggleSortDirection() {
  m_sortAscending = !m_sortAscending;
  Refresh();
}

// ---- Cells -------------------------------------------------------------------------

bool Inventory::ParseCellPath(const char* path, int32_t* itemIndex, int32_t* cellIndex) const {
  // Accepts a full entity path and takes the first part that starts with "cell_". A null path
  // holds no such part and gives false.
  std::string text = path ? path : "";
  size_t start = 0;
  while (start <= text.size()) {
    size_t dot = text.find('.', start);
    if (dot == std::string::npos) dot = text.size();
    const std::string part = text.substr(start, dot - start);
    if (part.compare(0, 5, "cell_") == 0) {
      size_t end = 5;
      while (end < part.size() && isdigit(static_cast<unsigned char>(part[end]))) ++end;
      // A number must follow, then the end or an underscore: "cell_7" and "cell_7_aux" pass,
      // "cell_" and "cell_7x" do not.
      if (end == 5 || (end < part.size() && part[end] != '_')) return false;
      const int32_t cell = atoi(part.c_str() + 5);
      if (cell >= kCells) return false;
      // With 4 columns, first row 3 and cell 5 this would be item 17.
      const int32_t index = m_firstRow * kColumns + cell;
      *cellIndex = cell;
      *itemIndex = index;
      // False for a cell past the end of the list, although both outputs are already written.
      // Callers must go by the result and not by the values.
      return index >= 0 && index < static_cast<int32_t>(m_items.size());
    }
    start = dot + 1;
  }
  return false;
}

void Inventory::SelectCell(const char* sender) {
  // The popups lie over the grid: a click on one is not a click on the
  // cell under it.
  for (const AppCursor& cursor : g_app->GetCursors()) {
    if (OverPopups(cursor)) return;
  }
  m_comparePopups[0].Hide();
  m_comparePopups[1].Hide();
  int32_t index = 0, cellIndex = 0;
  if (!ParseCellPath(sender, &index, &cellIndex)) {
    m_itemPopup.Hide();
    return;
  }
  const Item* item = m_items[index];
  // A second click on the selected cell closes its popup.
  if (item->id == m_selectedItemId && m_itemPopup.IsVisible()) {
    m_itemPopup.Hide();
    return;
  }
  // Must be set before the buttons are chosen, because GetCompareItems looks the item up by this
  // id.
  m_selectedItemId = item->id;
  ClearSelectionMarks();
  // Both sets share the cell numbers, so the flag decides which of the two is on screen.
  Cell& cell = m_auxInFront ? m_auxCells[cellIndex] : m_cells[cellIndex];
  cell.item->ShowTooltip(m_itemPopup, 0.0f);
  // Kept in the window, the popup no longer sits where its large corner
  // would point: plain corners, like the menu's other popups.
  m_itemPopup.SetLargeCorner(-1);
  cell.selected->SetVisible(true);
  if (item->isNew) {
    cell.newItemRibbon->SetVisible(false);
    // Recorded in the database entry, the ribbon's source, as well as hidden in the cell; hiding
    // alone would last only until the next redraw.
    g_playMaterialDB.markItemSeen(item->id);
  }
  SetItemPopupActions(*item, cell);
  // Placed once its buttons have lengthened it.
  KeepPopupInPanel(m_itemPopup);
}

void Inventory::SetItemPopupActions(const Item& selected, Cell& cell) {
  const Item* item = &selected;
  const size_t compareCount = GetCompareItems().size();
  HeroConfigs& configs = EditedConfigs();
  const bool armory = m_mode == InventoryMode_Armory;
  // The armory looks at the edited hero's items only, so what another hero wears can still be
  // equipped. The forge looks at all heroes, since salvaging takes the item from each of them.
  const std::set<std::string> equippedSet =
      armory ? configs.GetHeroItems(configs.GetSelectedHeroId()) : configs.GetAllEquippedItems();
  bool owned = false;
  {
    std::lock_guard<std::mutex> lock(m_menu.m_ownedItemsLock);
    owned = m_menu.m_ownedItems.count(item->id) != 0;
  }
  const bool equipped = equippedSet.count(item->id) != 0;
  // ClearSelectionMarks has just turned the name white, so the selected cell gets its colour back,
  // by the same rule as in RefreshGrid.
  cell.name->SetColor((!armory && !owned) ? Vector4{0.7f, 0.7f, 0.7f, 1.0f}
                                          : Vector4{1.0f, 0.66f, 0.0f, 1.0f});
  // Both special buttons start hidden; the tab decides which shows.
  for (int i = 0; i < Popup::kSpecialButtons; ++i) {
    if (Button* special = m_itemPopup.GetSpecialButton(i)) special->SetVisible(false);
  }
  if (armory) {
    // Filled through count, so EQUIP moves to the first entry when there is nothing to compare
    // with.
    PopupButton buttons[2];
    int count = 0;
    if (compareCount >= 1) {
      buttons[count].label = "COMPARE";
      buttons[count].slot = 1;
      // The designed 180 units leave COMPARE no margin; both buttons of the
      // row take the wider size, so that they match.
      buttons[count].height = kItemPopupButtonHeight;
      buttons[count].message = "inventory_compare";
      ++count;
    }
    if (!equipped) {
      buttons[count].label = "EQUIP";
      buttons[count].slot = -1;
      buttons[count].height = kItemPopupButtonHeight;
      buttons[count].message = "inventory_equip";
      ++count;
    }
    m_itemPopup.SetButtons(count, buttons);
    return;
  }
  m_itemPopup.SetButtons(0, nullptr);
  // An owned item that some hero wears gets no button, so salvage is offered only once it is taken
  // off everywhere.
  if (owned && equipped) return;
  PopupButton special;
  // Labelled like every other button: plain capitals.
  if (!owned) {
    special.richLabel.Append("CRAFT");
    special.message = "inventory_buy";
    Button* button = m_itemPopup.SetSpecialButton(1, special);
    // Shards equal to the price are enough, matching the grid, which paints a price red only when
    // it is higher.
    const bool affordable = Stat("shards") >= item->shardPrice;
    button->SetEnabled(affordable);
    // The button has no look of its own for "off": it is drawn dimmed.
    const Vector4 tint = affordable ? Vector4{1, 1, 1, 1} : Vector4{0.4f, 0.4f, 0.4f, 1.0f};
    button->SetImageColors(tint, tint);
  } else if (item->shardSell > 0) {
    // An item that pays nothing back is not offered for salvage.
    special.richLabel.Append("SALVAGE");
    special.message = "inventory_sell";
    m_itemPopup.SetSpecialButton(0, special);
  }
}

void Inventory::KeepPopupInPanel(Popup& popup) {
  const LogicalSpace2D space = g_app->Get2DLogicalSpace();
  const float windowTop = -space.yOffset / space.scale + kPopupMargin;
  // x and y are the left and top edges and z and w the right and bottom ones, measured from the
  // popup's position.
  const Vector4 bounds = popup.GetBounds();
  const float height = bounds.w - bounds.y;
  // The popup's position is its parent's; the panel and the arrows are the
  // layer's.
  const Vector3 parent = popup.GetRoot()->GetParent()->GetLogicalWorldPos({0, 0, 0});
  Vector2 at = popup.GetPosition();
  // Within the inventory's panel: past its right edge the popup would cover
  // the window's edge, and left of it the sheet, whose buttons take the
  // clicks meant for the popup's.
  float panelRight = (g_app->GetWindowWidth() - space.xOffset) / space.scale - kPopupMargin;
  if (auto* panel = dynamic_cast<Sprite*>(m_root->FindChild("panel_bg"))) {
    panelRight = panel->GetLogicalWorldPos({panel->GetSize().x, 0, 0}).x - kPopupMargin;
  }
  // The popup only moves left, and only by the overlap: with the parent at 0, position 900, right
  // edge 400 and a limit of 1268, x becomes 868.
  if (parent.x + at.x + bounds.z > panelRight) at.x = panelRight - bounds.z - parent.x;
  // Clear of the page arrows under the grid.
  const float arrowsTop = std::min(m_arrowLeft->GetLogicalWorldPos({0, 0, 0}).y,
                                   m_arrowRight->GetLogicalWorldPos({0, 0, 0}).y);
  if (parent.y + at.y + bounds.w > arrowsTop - kPopupMargin) {
    // Works on the top edge first: arrows at 620 and a height of 300 put it at 308. The window's
    // top wins if the popup is too tall for both, and taking off parent.y and bounds.y turns the
    // edge back into a position.
    at.y = std::max(windowTop, arrowsTop - kPopupMargin - height) - parent.y - bounds.y;
  }
  popup.SetPosition(at);
}

bool Inventory::EquipItem(const Item& item, int32_t slot) {
  HeroConfig& config = EditedHero();
  if (!EquipItemInConfig(config, item, slot)) return false;
  m_menu.m_characterSheet.ShowEditedHero();
  // Kind 0 updates the equipped marks without a slide or update animation.
  RefreshGrid(0);
  HidePopups();
  return true;
}

void Inventory::EquipSelected() {
  m_menu.m_characterSheet.SelectMode(0);
  const Item* item = g_playMaterialDB.findItem(m_selectedItemId);
  PCHECK(item != nullptr);
  const int32_t slot = TargetSlotForItem(EditedHero(), *item);
  // A slot of -1 means already worn or no room, and the request ends without a change.
  if (slot >= 0) EquipItem(*item, slot);
}

void Inventory::ReplaceSelected(const char* sender) {
  m_menu.m_characterSheet.SelectMode(0);
  const Item* item = g_playMaterialDB.findItem(m_selectedItemId);
  PCHECK(item != nullptr);
  int32_t slot = ItemSlot_MainHand;
  if (item->type == ItemType_WeaponOffhand || item->type == ItemType_Shield) {
    slot = ItemSlot_OffHand;
  } else if (item->type == ItemType_Trinket) {
    const std::string path = sender ? sender : "";
    const size_t at = path.find("compare_popup");
    // "compare_popup" has 13 characters, so the digit after it tells which popup was pressed:
    // "compare_popup2" means the second trinket slot. Without a digit the first is used.
    const char digit = at != std::string::npos && at + 13 < path.size() ? path[at + 13] : '1';
    slot = digit == '2' ? ItemSlot_Trinket2 : ItemSlot_Trinket1;
  }
  EquipItem(*item, slot);
}

void Inventory::Dragging() {
  // The first call after StartDragging only records where the drag began, since that function
  // clears the flag.
  if (!m_dragStartSet) {
    m_dragStart = m_dragItem->GetPosition();
    m_dragStartSet = true;
    PLog("Set start drag ");
    return;
  }
  const Vector3 p = m_dragItem->GetPosition();
  const float dx = p.x - m_dragStart.x, dy = p.y - m_dragStart.y;
  const int distance = static_cast<int>(std::sqrt(dx * dx + dy * dy));
  PLog("drag distance %d", distance);
  // A short move keeps the popups open, so a slightly shaky click does not close them. An offset
  // of 30 by 40 is exactly 50 and hides them.
  if (distance >= 50) HidePopups();
}

void Inventory::DropItem(const char* sender) {
  if (!m_dragItem->IsVisible()) return;
  int32_t index = 0, cellIndex = 0;
  if (!ParseCellPath(sender, &index, &cellIndex)) {
    m_dragItem->SetVisible(false);
    return;
  }
  // It flies from where it was let go back over its cell.
  if (AnimationCurve* back = StateCurve(m_dragItem, "go_back", "position2d")) {
    const Vector3 p = m_dragItem->GetPosition();
    const Vector2 start{p.x, p.y};
    const Vector2 end = DragHome(GetFrontCell(cellIndex));
    back->SetKeyValue(0, &start);
    back->SetKeyValue(back->GetKeyCount() - 1, &end);
  }
  const Vector3 dragged = m_dragItem->GetLogicalWorldPos({0, 0, 0});
  for (int32_t slot = 0; slot < ItemSlot_NUM; ++slot) {
    Entity* slotEntity = m_menu.m_characterSheet.GetSlotEntity(slot);
    if (!slotEntity) continue;
    const Vector3 at = slotEntity->GetLogicalWorldPos({0, 0, 0});
    const float dx = at.x - dragged.x, dy = at.y - dragged.y;
    // Compares squares to spare the root: 6400 is a radius of 80. An offset of 60 by 50 gives 6100
    // and hits. The first slot in range decides, even if a later one is nearer.
    if (dx * dx + dy * dy < 6400.0f) {
      const bool equipped = EquipItem(*m_items[index], slot);
      m_dragItem->EnterState(equipped ? "hidden" : "go_back", true);
      if (equipped) m_dragItem->SetVisible(false);
      return;
    }
  }
  m_dragItem->EnterState("go_back", true);
}

void Inventory::UnequipSlot(const char* sender) {
  Entity* entity = sender ? m_menu.FindEntity(sender) : nullptr;
  Entity* parent = entity ? entity->GetParent() : nullptr;
  int32_t slot = -1;
  for (int32_t i = 0; i < ItemSlot_NUM; ++i) {
    // The sender may be the slot itself or a direct child of it, such as a button inside, so both
    // the entity and its parent are compared.
    if (parent && m_menu.m_characterSheet.GetSlotEntity(i) == parent) slot = i;
    if (entity && m_menu.m_characterSheet.GetSlotEntity(i) == entity) slot = i;
  }
  if (slot == -1) PFailedCheck("slot != -1", __FILE__, __LINE__);
  // For the main hand this changes nothing, and the sheet is simply redrawn.
  UnequipConfigSlot(EditedHero(), slot);
  m_menu.m_characterSheet.ShowEditedHero();
}

std::vector<const Item*> Inventory::GetCompareItems() {
  const Item* selected = g_playMaterialDB.findItem(m_selectedItemId);
  PCHECK(selected != nullptr);
  // The slots this type of item could go to, matching TargetSlotForItem. Two-handed weapons
  // compare with the main hand alone.
  std::vector<int32_t> slots;
  if (selected->type == ItemType_Trinket) {
    slots = {2, 3};
  } else if (selected->type == ItemType_WeaponOffhand || selected->type == ItemType_Shield) {
    slots = {1};
  } else {
    slots = {0};
  }
  std::vector<const Item*> result;
  const HeroConfig& hero = EditedHero();
  for (int32_t slot : slots) {
    const std::string& id = hero.items[slot];
    // Empty slots and the selected item itself offer no comparison, so the result holds none, one
    // or two items.
    if (id.empty() || id == selected->id) continue;
    const Item* worn = g_playMaterialDB.findItem(id);
    PCHECK(worn != nullptr);
    result.push_back(worn);
  }
  return result;
}

void Inventory::ShowCompare() {
  const std::vector<const Item*> items = GetCompareItems();
  const Vector4 bounds = m_itemPopup.GetBounds();
  // In the layer's space, where the compare popups live.
  const Vector3 parent = m_itemPopup.GetRoot()->GetParent()->GetLogicalWorldPos({0, 0, 0});
  Vector2 itemAt = m_itemPopup.GetPosition();
  itemAt.x += parent.x;
  itemAt.y += parent.y;
  float cx = itemAt.x + bounds.z + 10.0f;
  const float itemWidth = bounds.z - bounds.x;
  const LogicalSpace2D space = g_app->Get2DLogicalSpace();
  const float right = (g_app->GetWindowWidth() - space.xOffset) / space.scale;
  // If the compare column would pass the window's right edge, it moves left together with the item
  // popup. With cx 900, a width of 400 and an edge at 1280, both shift by 40.
  if (cx + itemWidth + 20.0f > right) {
    const float excess = cx + itemWidth + 20.0f - right;
    itemAt.x -= excess;
    cx -= excess;
  }
  // The compare popups line up with the item popup's top edge.
  const float itemTop = itemAt.y + bounds.y;
  float tops[2] = {itemTop, itemTop};
  // Text, size, item and buttons are all set before the bounds are read below, because the
  // stacking needs each popup's final height.
  for (size_t i = 0; i < items.size() && i < 2; ++i) {
    Popup& popup = m_comparePopups[i];
    TextAreaBuffer text;
    BuildItemDescription(items[i], text);
    popup.SetRichText(text);
    popup.SetSize(static_cast<int>(ItemFrame::kTooltipWidth),
                  static_cast<int>(ItemFrame::kTooltipHeight), true);
    popup.SetItem(items[i]);
    if (m_mode == InventoryMode_Armory) {
      PopupButton replace;
      replace.label = "Replace";
      replace.slot = 1;
      replace.message = "inventory_replace";
      popup.SetButtons(1, &replace);
    } else {
      // The popups are reused, so a Replace button left from the armory has to be removed.
      popup.SetButtons(0, nullptr);
    }
  }
  if (items.size() == 2) {
    const Vector4 b0 = m_comparePopups[0].GetBounds();
    // Two popups stack around the item popup's top edge with 10 units between them. With that edge
    // at 300 and a height of 350, the first starts at -55; all three then move down by 75, which
    // puts it at 20 and the second at 380.
    tops[0] = itemTop - (b0.w - b0.y) - 5.0f;
    tops[1] = itemTop + 5.0f;
    if (tops[0] < 20.0f) {
      const float down = 20.0f - tops[0];
      tops[0] += down;
      tops[1] += down;
      itemAt.y += down;
    }
  }
  // Nothing may hang below the window's bottom edge (a Replace button
  // there cannot be pressed): everything moves up, as far as the top allows.
  const float bottom = (g_app->GetWindowHeight() - space.yOffset) / space.scale - 20.0f;
  float lowest = itemAt.y + bounds.w;
  float highest = itemAt.y + bounds.y;
  for (size_t i = 0; i < items.size() && i < 2; ++i) {
    const Vector4 b = m_comparePopups[i].GetBounds();
    lowest = std::max(lowest, tops[i] + (b.w - b.y));
    highest = std::min(highest, tops[i]);
  }
  if (lowest > bottom) {
    // Moves up by the overhang, but no further than the highest popup's distance from 20. The top
    // edge wins when the popups do not fit.
    const float up = std::min(lowest - bottom, std::max(0.0f, highest - 20.0f));
    tops[0] -= up;
    tops[1] -= up;
    itemAt.y -= up;
  }
  for (size_t i = 0; i < items.size() && i < 2; ++i) {
    Popup& popup = m_comparePopups[i];
    const Vector4 b = popup.GetBounds();
    // tops and cx are edges while ShowAt takes a position, so the bounds' offset comes off.
    popup.ShowAt({cx - b.x, tops[i] - b.y}, 0.0f, -1);
  }
  // Goes back from the layer's space to that of the popup's parent, undoing the addition made
  // above.
  m_itemPopup.SetPosition({itemAt.x - parent.x, itemAt.y - parent.y});
}

Vector2 Inventory::DragHome(const Cell& cell) const {
  // The cell's frame in the drag item's parent, which holds the cells'
  // clipping group and is not scaled.
  const Vector3 at = cell.item->GetLogicalWorldPos({0, 0, 0});
  // Taking off the parent's origin turns world coordinates into the ones SetPosition and the
  // go_back curve use.
  const Vector3 origin = m_dragItem->GetParent()->GetLogicalWorldPos({0, 0, 0});
  return {at.x - origin.x, at.y - origin.y};
}

void Inventory::StartDragging(Entity* cellEntity) {
  // Dragging serves to equip, which the forge does not offer.
  if (m_mode == InventoryMode_Forge) return;
  int32_t index = 0, cellIndex = 0;
  const std::string name = cellEntity ? cellEntity->GetFullName() : "";
  const bool ok = ParseCellPath(name.c_str(), &index, &cellIndex);
  if (!ok) PFailedCheck("ok", __FILE__, __LINE__);
  m_dragItem->SetItem(m_items[index], 1, -1, -1, -1, false, 100, false, true);
  // Over the cell's own frame, so that the drag picks the item up where it is.
  const Vector2 home = DragHome(GetFrontCell(cellIndex));
  // Keeps the depth from the layout and changes only x and y.
  m_dragItem->SetPosition({home.x, home.y, m_dragItem->GetPosition().z});
  m_dragItem->SetVisible(true);
  m_dragItem->EnterState("visible", true);
  // Makes the next call of Dragging take the start position afresh, not the one from an earlier
  // drag.
  m_dragStartSet = false;
}

// ---- Analytics -----------------------------------------------------------------------

namespace {

void AddItems(JsonValue& target, const char* type, const std::string& name) {
  // Each entry is an object with a single "item" member, appended to the "items" array. The amount
  // is fixed at 1, so several items need several calls.
  JsonValue& entry = target.member("items").append(JsonValue::Type_Object).member("item");
  entry.member("itemType").setString(type);
  entry.member("itemName").setString(name);
  entry.member("itemAmount").setInt64(1);
}

void AddCurrency(JsonValue& target, int64_t amount) {
  JsonValue& entry =
      target.member("virtualCurrencies").append(JsonValue::Type_Object).member("virtualCurrency");
  entry.member("virtualCurrencyType").setString("GRIND");
  entry.member("virtualCurrencyName").setString("gold");
  entry.member("virtualCurrencyAmount").setInt64(amount);
}

}  // namespace

void Inventory::TrackShopPurchase(const char* transaction, const char* itemType,
                                  const std::string& name, int64_t amount) {
  JsonValue params(JsonValue::Type_Object);
  params.member("transactionName").setString(transaction);
  params.member("transactionType").setString("PURCHASE");
  // The balance as it stands at the time of the call, so it depends on the caller whether the
  // trade is already included.
  params.member("gold").setInt64(Stat("gold"));
  AddItems(params.member("productsReceived"), itemType, name);
  AddCurrency(params.member("productsSpent"), amount);
  g_clientApp->TrackingRecordEvent("transaction", params);
}

void Inventory::TrackShopSale(const char* transaction, const char* itemType,
                              const std::string& name, int64_t amount) {
  JsonValue params(JsonValue::Type_Object);
  params.member("transactionName").setString(transaction);
  params.member("transactionType").setString("SALE");
  params.member("gold").setInt64(Stat("gold"));
  // The mirror of a purchase: here the currency is received and the item is spent.
  AddCurrency(params.member("productsReceived"), amount);
  AddItems(params.member("productsSpent"), itemType, name);
  g_clientApp->TrackingRecordEvent("transaction", params);
}

/*
 * Fills one shared pool of text rows, lays them out under a button and sends the chosen row back
 * to the feature that opened the list. A show call records its mode, and Select later switches on
 * it. A row is known only by the index in its name, so the select handlers rebuild the option list
 * that the show call built and index into that. Bind must come before a show call, because the
 * layout code uses the root and border sprites without checking them.
 */
#include "client/menu/dropdown.h"

#include <cstring>

#include "client/app/hero_configs.h"
#include "client/menu/inventory.h"
#include "client/menu/menu_screen.h"
#include "engine/platform/log.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "game/play_material_db.h"

namespace {

// A missing child and a child of another type end in the same failed check, since dynamic_cast
// gives null for both.
Sprite* NeedSprite(Entity* parent, const char* name) {
  auto* sprite = dynamic_cast<Sprite*>(parent->FindChild(name));
  if (!sprite) PFailedCheck(name, __FILE__, __LINE__);
  return sprite;
}

// The option index: the last character of the option's name, as a digit.
int32_t OptionIndex(const char* sender) {
  // Only one digit is read: "option_7" gives 7, but "option_12" would give 2, so the index holds
  // for lists of at most ten rows. Null, an empty name or another last character gives -1.
  const size_t length = sender ? strlen(sender) : 0;
  if (length == 0) return -1;
  const char last = sender[length - 1];
  return last >= '0' && last <= '9' ? last - '0' : -1;
}

}  // namespace

void MenuDropdown::Bind() {
  m_root = m_menu.m_dropdownRoot;
  m_borderTop = NeedSprite(m_root, "border_top");
  m_borderBottom = NeedSprite(m_root, "border_bottom");
  m_borderLeft = NeedSprite(m_root, "border_left");
  m_borderRight = NeedSprite(m_root, "border_right");
  // A reserve, not a limit: ShowRich appends rows as longer lists need them.
  m_options.reserve(10);
}

void MenuDropdown::Show(int32_t mode, const Vector2& position, float width, float rowHeight,
                        const std::vector<std::string>& texts, int32_t selected) {
  std::vector<TextAreaBuffer> rich(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) rich[i].AppendString(texts[i]);
  ShowRich(mode, position, width, rowHeight, rich, selected);
}

void MenuDropdown::ShowRich(int32_t mode, const Vector2& position, float width, float rowHeight,
                            const std::vector<TextAreaBuffer>& texts, int32_t selected) {
  m_mode = mode;
  const size_t count = texts.size();
  // Rows left over from a longer list are hidden and kept for reuse. With seven rows in the pool
  // and five texts, rows 5 and 6 go dark.
  for (size_t j = count; j < m_options.size(); ++j) m_options[j]->SetVisible(false);
  while (m_options.size() < count) {
    Entity* loaded = Entity::LoadFromFile(m_menu.GetPackage(), "dropdown_elem.xml", &m_menu);
    auto* option = dynamic_cast<TextArea*>(loaded);
    if (!option) PFailedCheck("dropdown_elem", __FILE__, __LINE__);
    // The name is taken before the push, so the row at position j is called option_j. OptionIndex
    // depends on this match.
    option->SetName(("option_" + std::to_string(m_options.size())).c_str());
    m_root->AddChild(option);
    m_options.push_back(option);
  }
  for (size_t j = 0; j < count; ++j) {
    TextArea* option = m_options[j];
    option->SetVisible(true);
    // The current choice is grey and the other rows are orange. A selected value of -1 matches no
    // row, so the whole list is orange.
    option->SetColor(static_cast<int32_t>(j) == selected ? Vector4{0.88f, 0.88f, 0.88f, 1.0f}
                                                         : Vector4{1.0f, 0.66f, 0.0f, 1.0f});
    // The 32 units are the 16-unit margin on both sides: a 466-unit list has rows 434 units wide.
    option->SetWindowSize({width - 32.0f, rowHeight});
    option->SetText(texts[j].bytes);
    option->SetPosition({16.0f, j * rowHeight, 0.0f});
  }
  // Seven rows of 70 units make 490, which puts the two-unit bottom border at 488, inside the
  // list's edge.
  const float height = count * rowHeight;
  if (auto* sprite = dynamic_cast<Sprite*>(m_root)) sprite->SetSize({width, height});
  m_borderTop->SetSize({width, 2.0f});
  m_borderBottom->SetSize({width, 2.0f});
  m_borderLeft->SetSize({2.0f, height});
  m_borderRight->SetSize({2.0f, height});
  m_borderBottom->SetPosition({0.0f, height - 2.0f, 0.0f});
  m_borderRight->SetPosition({width - 2.0f, 0.0f, 0.0f});
  m_root->SetPosition({position.x, position.y, 0.0f});
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_Dropdown, true);
}

// The bit number is the filter number: a mask of binary 101 offers types 0 and 2, followed by the
// two general filters. Show and select both call this, so their indexes agree as long as the hero
// stays the same.
std::vector<int32_t> MenuDropdown::FilterOptions(uint32_t itemTypeMask) {
  std::vector<int32_t> filters;
  for (int32_t type = 0; type <= InventoryFilter_Trinkets; ++type) {
    if (itemTypeMask & (1u << type)) filters.push_back(type);
  }
  filters.push_back(InventoryFilter_All);
  filters.push_back(InventoryFilter_ClassOnly);
  return filters;
}

void MenuDropdown::ShowFilterDropdown() {
  Inventory& inventory = m_menu.m_inventory;
  const Deck* deck = g_playMaterialDB.findHero(inventory.EditedConfigs().GetSelectedHeroId());
  if (!deck) PFailedCheck("heroDeck", __FILE__, __LINE__);
  const std::vector<int32_t> filters = FilterOptions(deck->itemTypeMask);
  std::vector<std::string> texts;
  // Stays -1 when the current filter is not among those offered, and then no row is highlighted.
  int32_t selected = -1;
  for (size_t i = 0; i < filters.size(); ++i) {
    texts.push_back(InventoryFilterLabel(filters[i]));
    if (filters[i] == inventory.GetFilter()) selected = static_cast<int32_t>(i);
  }
  const Vector3 at = inventory.GetFilterButton()->GetLogicalWorldPos({0, 0, 0});
  Show(Mode_InventoryFilter, {at.x, at.y + 84.0f}, 466.0f, 70.0f, texts, selected);
}

void MenuDropdown::ShowSortDropdown() {
  Inventory& inventory = m_menu.m_inventory;
  const std::vector<int32_t>& modes = SortModesFor(inventory.GetMode(), inventory.GetFilter());
  std::vector<std::string> texts;
  int32_t selected = -1;
  for (size_t i = 0; i < modes.size(); ++i) {
    texts.push_back(SortModeLabel(modes[i]));
    if (modes[i] == inventory.GetSortMode()) selected = static_cast<int32_t>(i);
  }
  const Vector3 at = inventory.GetSortButton()->GetLogicalWorldPos({0, 0, 0});
  Show(Mode_InventorySort, {at.x, at.y + 84.0f}, 460.0f, 70.0f, texts, selected);
}

void MenuDropdown::SelectFilterOption(const char* sender) {
  Inventory& inventory = m_menu.m_inventory;
  const Deck* deck = g_playMaterialDB.findHero(inventory.EditedConfigs().GetSelectedHeroId());
  if (!deck) PFailedCheck("deck", __FILE__, __LINE__);
  const std::vector<int32_t> filters = FilterOptions(deck->itemTypeMask);
  const int32_t index = OptionIndex(sender);
  if (index < 0 || index >= static_cast<int32_t>(filters.size())) {
    PFailedCheck("!\"Invalid option index for inventory dropdown.\"", __FILE__, __LINE__);
  }
  inventory.SetFilter(filters[index]);
  inventory.Refresh();
}

void MenuDropdown::SelectSortOption(const char* sender) {
  Inventory& inventory = m_menu.m_inventory;
  const int32_t optionIdx = OptionIndex(sender);
  if (!((optionIdx >= 0) && (optionIdx < SortMode_NUM))) {
    PFailedCheck("(optionIdx >= 0) && (optionIdx < SortMode_NUM)", __FILE__, __LINE__);
  }
  // Looked up with the current tab and filter, as ShowSortDropdown does, so the index means the
  // row that was shown.
  const std::vector<int32_t>& modes = SortModesFor(inventory.GetMode(), inventory.GetFilter());
  // A digit past the list names no order: the list is left as it was.
  if (optionIdx < static_cast<int32_t>(modes.size())) {
    inventory.SetSortMode(modes[optionIdx]);
    inventory.Refresh();
  }
}

void MenuDropdown::Select(const char* sender) {
  switch (m_mode) {
    case Mode_InventoryFilter:
      SelectFilterOption(sender);
      break;
    case Mode_InventorySort:
      SelectSortOption(sender);
      break;
    case Mode_ArenaPaymentMethod:
      // The handler may be unset; the choice is then dropped and the list still closes.
      if (onArenaPaymentMethod) onArenaPaymentMethod(sender);
      break;
    default:
      PLOG_ERROR("Unknown dropdown mode %d.", m_mode);
      break;
  }
  // Runs after the handler for each mode, the unknown one included, so a list that a handler
  // opened would be hidden here too.
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_Dropdown, false);
}

void MenuDropdown::Close() {
  m_mode = Mode_None;
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_Dropdown, false);
}

// The menu's one dropdown list (layer 4): a column of text options under a
// button, closed by a tap outside it. Its owner is the dropdown mode: the
// inventory's type filter, the inventory's sort order, or the arena's payment
// method.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/render/text_markup.h"
#include "engine/support/vector_math.h"

class Entity;
class MenuScreen;
class Sprite;
class TextArea;

class MenuDropdown {
 public:
  enum Mode : int32_t {
    Mode_None = 0,
    Mode_InventoryFilter = 1,
    Mode_InventorySort = 2,
    Mode_ArenaPaymentMethod = 3,
  };

  explicit MenuDropdown(MenuScreen& menu) : m_menu(menu) {}

  void Bind();
  void Show(int32_t mode, const Vector2& position, float width, float rowHeight,
            const std::vector<std::string>& texts, int32_t selected);
  void ShowRich(int32_t mode, const Vector2& position, float width, float rowHeight,
                const std::vector<TextAreaBuffer>& texts, int32_t selected);
  void ShowFilterDropdown();
  void ShowSortDropdown();
  // "select_dropdown": the chosen option's name ends in its index.
  void Select(const char* sender);
  void Close();

  // The filters the list offers the hero, in list order.
  static std::vector<int32_t> FilterOptions(uint32_t itemTypeMask);

  // Mode 3 hands the chosen option to the arena screen.
  std::function<void(const char* sender)> onArenaPaymentMethod;

  int32_t GetMode() const { return m_mode; }
  const std::vector<TextArea*>& GetOptions() const { return m_options; }
  Entity* GetRoot() const { return m_root; }

 private:
  void SelectFilterOption(const char* sender);
  void SelectSortOption(const char* sender);

  MenuScreen& m_menu;
  Entity* m_root = nullptr;
  Sprite* m_borderTop = nullptr;
  Sprite* m_borderBottom = nullptr;
  Sprite* m_borderLeft = nullptr;
  Sprite* m_borderRight = nullptr;
  std::vector<TextArea*> m_options;
  int32_t m_mode = Mode_None;
};

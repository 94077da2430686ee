// The inbox (menu layer 3): the unread server messages one after the other,
// with inline item pictures ("[item id=\"...\" height=79]") whose touch areas
// open the item's tooltip; each message counts as read once the server took
// "setLastReadMessage".
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "client/app/popup.h"
#include "engine/support/json.h"

class Entity;
class MenuScreen;

class MenuInbox {
 public:
  static constexpr int kMaxTouchAreas = 100;

  // A tag's attributes: quoted values are texts, others integers, a bare key
  // is true.
  using TagValue = std::variant<std::string, int64_t, bool>;
  struct Tag {
    std::string name;
    std::map<std::string, TagValue> attributes;
  };
  // False when the text is not a tag this reader knows the shape of.
  static bool ParseTag(const std::string& inside, Tag* tag);

  explicit MenuInbox(MenuScreen& menu) : m_menu(menu) {}

  void Bind();
  // Shows the first unread message when nothing else covers the menu.
  void Update();
  void ShowMessage();
  void Next();
  void ItemTouched(const char* sender);
  void ItemReleased();
  // Logout: the account's messages go, and the popup with them.
  void Forget();

  Popup& GetPopup() { return m_popup; }
  Popup& GetTooltip() { return m_tooltip; }
  Entity* GetTouchArea(int i) const { return m_areas[i]; }
  int GetTouchAreaCount() const { return static_cast<int>(m_areas.size()); }
  const std::vector<std::string>& GetItemIDs() const { return m_itemIDs; }

 private:
  void SetLastReadMessageReqFinished(JsonValue& reply);
  bool AppendTag(const std::string& inside, TextAreaBuffer& text);

  MenuScreen& m_menu;
  Popup m_popup;
  Popup m_tooltip;
  std::vector<Entity*> m_areas;
  std::vector<std::string> m_itemIDs;
};

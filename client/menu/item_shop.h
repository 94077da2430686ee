// The inventory's trades for the game's currencies: crafting a Forge item for
// shards, salvaging an owned one back into shards (both confirmed first),
// and raising the selected hero's level for gold. The server checks each
// against the price the client expects; balances, owned items and levels
// change only from its reply.
#pragma once

#include <cstdint>
#include <string>

class Entity;
class JsonValue;
class MenuScreen;
class TextArea;

class ItemShop {
 public:
  enum Action { Action_None, Action_Craft, Action_Salvage };

  explicit ItemShop(MenuScreen& menu) : m_menu(menu) {}

  // The confirmation layer's "store_item_transaction".
  void Bind();
  void ConfirmItemTransaction(Action action);
  void Accept();
  void Cancel();
  void BuyItem();
  void SellItem();
  void UpgradeHero();

  void BuyItemReqFinished(JsonValue& reply, const std::string& status);
  void SellItemReqFinished(JsonValue& reply, const std::string& status);
  void UpgradeHeroReqFinished(JsonValue& reply, const std::string& status);

  Action GetPendingAction() const { return m_action; }
  TextArea* GetTitle() const { return m_title; }
  TextArea* GetDescription() const { return m_description; }

 private:
  void PriceMismatch(const char* message);

  MenuScreen& m_menu;
  Entity* m_root = nullptr;
  TextArea* m_title = nullptr;
  TextArea* m_description = nullptr;
  Action m_action = Action_None;
};

// The common base of the things a player does in a duel: cards, items, perks.
//
// The rules scripts perform every action through a function of their own
// (`func`), so the native side only keeps what the scripts and the screens
// read: names, costs, tags and the two description texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/support/lua_host.h"

enum ActionType : int32_t {
  ActionType_Card = 0,
  ActionType_Item = 1,
  ActionType_Perk = 2,
};

class Action : public LuaWrappable {
 public:
  const char* GetLuaClassName() const override { return "corveline.Action"; }
  virtual ActionType GetActionType() const = 0;

  // Whether some tag is `name`. A tag may carry a value ("buff:2"): without
  // `ignoreValue` only a whole tag matches, with it the part before the first
  // ':' is compared. A null name matches nothing.
  bool hasTag(const char* name, bool ignoreValue) const;
  // The value of the first tag called `name`: the text after its first ':',
  // "" for a tag without one, null when no tag has that name or the name is
  // null or empty. Points into the tag's storage.
  const char* tagValue(const char* name) const;

  std::string name;
  // The card's art slot or the item's icon; empty for perks.
  std::string visual;
  // The rules-script function that performs the action.
  std::string func;
  int32_t cost = 0;
  // A rules-script function that computes the cost instead.
  std::string costFunction;
  std::vector<std::string> tags;
  // Rich text in its backslash-escaped form.
  std::string description;
  std::string effectDescription;
};

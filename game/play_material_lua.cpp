// The play material's script classes.
//
// Every getter answers (true, value) for a key of its own class and
// (false, nil) otherwise; the engine's class lookup then asks the base
// class's getter, so a card reads "name" through "corveline.Action".
#include "game/play_material_lua.h"

#include <string>

#include "engine/support/lua_host.h"
#include "game/play_material_db.h"

namespace {

constexpr const char* kActionClass = "corveline.Action";
constexpr const char* kCardClass = "corveline.Card";
constexpr const char* kItemClass = "corveline.Item";
constexpr const char* kPerkClass = "corveline.Perk";
constexpr const char* kDeckClass = "corveline.Deck";
constexpr const char* kDatabaseClass = "corveline.PlayMaterialDB";

// --- Pushing values --------------------------------------------------------------

void PushString(lua_State* luaState, const std::string& text) {
  lua_pushlstring(luaState, text.data(), text.size());
}

// Scripts get wrappers of non-const objects; they only read through them.
void PushRecord(lua_State* luaState, const LuaWrappable* record) {
  if (record) {
    const_cast<LuaWrappable*>(record)->Push(luaState);
  } else {
    lua_pushnil(luaState);
  }
}

void SetField(lua_State* luaState, const char* key, const std::string& text) {
  PushString(luaState, text);
  lua_setfield(luaState, -2, key);
}

void SetField(lua_State* luaState, const char* key, lua_Number number) {
  lua_pushnumber(luaState, number);
  lua_setfield(luaState, -2, key);
}

// An array of {actionName, valueName, value}.
void PushValueModifiers(lua_State* luaState, const std::vector<ValueModifier>& modifiers) {
  lua_createtable(luaState, static_cast<int>(modifiers.size()), 0);
  for (size_t i = 0; i < modifiers.size(); ++i) {
    lua_createtable(luaState, 0, 3);
    SetField(luaState, "actionName", modifiers[i].action);
    SetField(luaState, "valueName", modifiers[i].name);
    SetField(luaState, "value", modifiers[i].value);
    lua_rawseti(luaState, -2, static_cast<int>(i + 1));
  }
}

// --- Arguments ---------------------------------------------------------------------

// A getter's key or a finder's id: the last argument as text when it is a
// string or a number (a number reads as its decimal text), else null.
const char* LastArgumentText(lua_State* luaState, size_t* length = nullptr) {
  int index = lua_gettop(luaState);
  int type = lua_type(luaState, index);
  if (type != LUA_TSTRING && type != LUA_TNUMBER) return nullptr;
  return lua_tolstring(luaState, index, length);
}

std::string LastArgumentId(lua_State* luaState, bool* given) {
  size_t length = 0;
  const char* text = LastArgumentText(luaState, &length);
  *given = text != nullptr;
  return text ? std::string(text, length) : std::string();
}

// An index argument: the last one, which must be a number.
int LastArgumentIndex(lua_State* luaState) { return LuaCheckInt(luaState, lua_gettop(luaState)); }

int Found(lua_State* luaState) {
  // The value is on top; put true beneath it.
  lua_pushboolean(luaState, 1);
  lua_insert(luaState, -2);
  return 2;
}

int NotFound(lua_State* luaState) {
  lua_pushboolean(luaState, 0);
  lua_pushnil(luaState);
  return 2;
}

[[noreturn]] void RaiseIndexError(lua_State* luaState, const char* what, int index,
                                  const std::string& deckId) {
  std::string message =
      std::string("Invalid ") + what + " " + std::to_string(index) + " for deck " + deckId + ".";
  LuaRaiseError(luaState, message.c_str());
}

// --- corveline.Action ------------------------------------------------------------

// Pushes the field `name` of corveline.Action; false, with nothing pushed,
// for a name that is not one.
bool PushActionField(lua_State* luaState, const Action& action, std::string_view name) {
  if (name == "name") {
    PushString(luaState, action.name);
  } else if (name == "actionType") {
    lua_pushnumber(luaState, action.GetActionType());
  } else if (name == "func") {
    PushString(luaState, action.func);
  } else if (name == "cost") {
    lua_pushnumber(luaState, action.cost);
  } else if (name == "costFunction") {
    PushString(luaState, action.costFunction);
  } else if (name == "tags") {
    lua_createtable(luaState, static_cast<int>(action.tags.size()), 0);
    for (size_t i = 0; i < action.tags.size(); ++i) {
      PushString(luaState, action.tags[i]);
      lua_rawseti(luaState, -2, static_cast<int>(i + 1));
    }
  } else {
    return false;
  }
  return true;
}

int ActionGetter(lua_State* luaState) {
  Action* action = LuaCheckSelf<Action>(luaState, kActionClass);
  const char* key = LastArgumentText(luaState);
  if (!key || !PushActionField(luaState, *action, key)) return NotFound(luaState);
  return Found(luaState);
}

// The tag name of HasTag and TagValue: argument 2 as text, or null.
const char* TagName(lua_State* luaState) {
  int type = lua_type(luaState, 2);
  if (type != LUA_TSTRING && type != LUA_TNUMBER) return nullptr;
  return lua_tostring(luaState, 2);
}

int ActionHasTag(lua_State* luaState) {
  Action* action = LuaCheckSelf<Action>(luaState, kActionClass);
  const char* name = TagName(luaState);
  bool ignoreValue = lua_toboolean(luaState, 3);
  lua_pushboolean(luaState, name && *name && action->hasTag(name, ignoreValue));
  return 1;
}

int ActionTagValue(lua_State* luaState) {
  Action* action = LuaCheckSelf<Action>(luaState, kActionClass);
  const char* value = action->tagValue(TagName(luaState));
  if (value) {
    lua_pushstring(luaState, value);
  } else {
    lua_pushnil(luaState);
  }
  return 1;
}

// --- corveline.Card ----------------------------------------------------------------

// Pushes the field `name` of corveline.Card itself, as PushActionField.
bool PushCardField(lua_State* luaState, const Card& card, std::string_view name) {
  if (name == "id") {
    PushString(luaState, (card.deck ? card.deck->id : std::string()) + "/" + card.name);
  } else if (name == "deck") {
    PushRecord(luaState, card.deck);
  } else if (name == "count") {
    lua_pushnumber(luaState, card.count);
  } else if (name == "indexInDeck") {
    lua_pushnumber(luaState, card.index + 1);
  } else if (name == "numericID") {
    lua_pushnumber(luaState, card.index);
  } else if (name == "hasOption") {
    lua_pushboolean(luaState, card.hasOption);
  } else if (name == "cardExpansion") {
    lua_pushnumber(luaState, card.expansion ? 1 : 0);
  } else {
    return false;
  }
  return true;
}

int CardGetter(lua_State* luaState) {
  Card* card = LuaCheckSelf<Card>(luaState, kCardClass);
  const char* key = LastArgumentText(luaState);
  if (!key || !PushCardField(luaState, *card, key)) return NotFound(luaState);
  return Found(luaState);
}

// Fields(self, names) of a record class: a new table of the fields named
// in the list `names`, each as record.name reads it (a name that is none
// stays out), in one call: the rules copy a record's fields once a duel,
// and each first read of a field is a getter call.
template <class Record, bool (*PushOwnField)(lua_State*, const Record&, std::string_view)>
int PushFields(lua_State* luaState, const char* className) {
  Record* record = LuaCheckSelf<Record>(luaState, className);
  luaL_checktype(luaState, 2, LUA_TTABLE);
  const int count = static_cast<int>(lua_rawlen(luaState, 2));
  lua_createtable(luaState, 0, count);
  for (int index = 1; index <= count; ++index) {
    lua_rawgeti(luaState, 2, index);
    if (lua_type(luaState, -1) != LUA_TSTRING) {
      lua_pop(luaState, 1);
      continue;
    }
    size_t length = 0;
    const char* text = lua_tolstring(luaState, -1, &length);
    const std::string_view name(text, length);
    if (PushOwnField(luaState, *record, name) || PushActionField(luaState, *record, name)) {
      lua_rawset(luaState, -3);
    } else {
      lua_pop(luaState, 1);
    }
  }
  return 1;
}

int CardFields(lua_State* luaState) {
  return PushFields<Card, PushCardField>(luaState, kCardClass);
}

// --- corveline.Item ----------------------------------------------------------------

struct ItemNumber {
  const char* key;
  int32_t Item::*member;
};

constexpr ItemNumber kItemNumbers[] = {
    {"damage", &Item::damage},
    {"mainhandDamageBonus", &Item::mainhandDamageBonus},
    {"offhandDamageBonus", &Item::offhandDamageBonus},
    {"magicDamageBonus", &Item::magicDamageBonus},
    {"dotBonus", &Item::dotBonus},
    {"defense", &Item::defense},
    {"defenseBonus", &Item::defenseBonus},
    {"critChance", &Item::critChance},
    {"critValue", &Item::critValue},
    {"critValue2", &Item::critValue2},
    {"critBonus", &Item::critBonus},
    {"parryChance", &Item::parryChance},
    {"parryBonus", &Item::parryBonus},
    {"evadeBonus", &Item::evadeBonus},
    {"healthBonus", &Item::healthBonus},
    {"actionPointsCapBonus", &Item::actionPointsCapBonus},
    {"initialActionPointsBonus", &Item::initialActionPointsBonus},
    {"charges", &Item::charges},
};

// Pushes the field `name` of corveline.Item itself, as PushActionField.
bool PushItemField(lua_State* luaState, const Item& item, std::string_view name) {
  if (name == "id") {
    PushString(luaState, item.id);
  } else if (name == "indexInDB" || name == "numericID") {
    lua_pushnumber(luaState, item.numericID);
  } else if (name == "itemType") {
    lua_pushnumber(luaState, item.type);
  } else if (name == "itemClass") {
    lua_pushnumber(luaState, item.itemClass);
  } else if (name == "readyFunction") {
    PushString(luaState, item.readyFunction);
  } else if (name == "initFunction") {
    PushString(luaState, item.initFunction);
  } else if (name == "valueFunc") {
    PushString(luaState, item.valueFunction);
  } else {
    for (const ItemNumber& number : kItemNumbers) {
      if (name == number.key) {
        lua_pushnumber(luaState, item.*number.member);
        return true;
      }
    }
    return false;
  }
  return true;
}

int ItemGetter(lua_State* luaState) {
  Item* item = LuaCheckSelf<Item>(luaState, kItemClass);
  const char* key = LastArgumentText(luaState);
  if (!key || !PushItemField(luaState, *item, key)) return NotFound(luaState);
  return Found(luaState);
}

int ItemFields(lua_State* luaState) {
  return PushFields<Item, PushItemField>(luaState, kItemClass);
}

// --- corveline.Perk ----------------------------------------------------------------

int PerkGetter(lua_State* luaState) {
  Perk* perk = LuaCheckSelf<Perk>(luaState, kPerkClass);
  const char* key = LastArgumentText(luaState);
  if (!key) return NotFound(luaState);
  std::string_view name(key);
  if (name == "id") {
    PushString(luaState, perk->id);
  } else if (name == "numericID") {
    lua_pushnumber(luaState, perk->numericID);
  } else if (name == "stat") {
    PushString(luaState, perk->stat);
  } else if (name == "initFunc") {
    PushString(luaState, perk->initFunc);
  } else if (name == "levels") {
    lua_createtable(luaState, static_cast<int>(perk->levels.size()), 0);
    for (size_t i = 0; i < perk->levels.size(); ++i) {
      lua_createtable(luaState, 0, 2);
      SetField(luaState, "statVal", perk->levels[i].statVal);
      SetField(luaState, "perkVal", perk->levels[i].perkVal);
      lua_rawseti(luaState, -2, static_cast<int>(i + 1));
    }
  } else {
    return NotFound(luaState);
  }
  return Found(luaState);
}

// --- corveline.Deck ----------------------------------------------------------------

Deck* SelfDeck(lua_State* luaState) { return LuaCheckSelf<Deck>(luaState, kDeckClass); }

int DeckGetter(lua_State* luaState) {
  Deck* deck = SelfDeck(luaState);
  const char* key = LastArgumentText(luaState);
  if (!key) return NotFound(luaState);
  std::string_view name(key);
  if (name == "id") {
    PushString(luaState, deck->id);
  } else if (name == "name") {
    PushString(luaState, deck->name);
  } else if (name == "playerInitFunction") {
    PushString(luaState, deck->playerInitFunction);
  } else if (name == "stateKeyword") {
    PushString(luaState, deck->stateKeyword);
  } else if (name == "actionPoints") {
    lua_pushnumber(luaState, deck->actionPoints);
  } else if (name == "actionPointsCap") {
    lua_pushnumber(luaState, deck->actionPointsCap);
  } else if (name == "evadeChance") {
    lua_pushnumber(luaState, deck->evadeChance);
  } else if (name == "retaliateChance") {
    lua_pushnumber(luaState, deck->retaliateChance);
  } else if (name == "focusedMindChance") {
    lua_pushnumber(luaState, deck->focusedMindChance);
  } else if (name == "numCards") {
    lua_pushnumber(luaState, deck->numCards());
  } else if (name == "numExpansionCards") {
    lua_pushnumber(luaState, deck->expansionCardsCount);
  } else if (name == "numLevels") {
    lua_pushnumber(luaState, deck->numLevels());
  } else if (name == "defaultValues") {
    PushValueModifiers(luaState, deck->defaultValues);
  } else {
    return NotFound(luaState);
  }
  return Found(luaState);
}

// GetCard(self, i): card i of all cards, from 1.
int DeckGetCard(lua_State* luaState) {
  Deck* deck = SelfDeck(luaState);
  int index = LastArgumentIndex(luaState);
  if (index < 1 || index > static_cast<int>(deck->cards.size())) {
    RaiseIndexError(luaState, "card index", index, deck->id);
  }
  PushRecord(luaState, &deck->cards[index - 1]);
  return 1;
}

// The progression level of GetLevelHealth and GetLevelModifiers.
const DeckLevel& CheckLevel(lua_State* luaState, const Deck& deck) {
  int level = LastArgumentIndex(luaState);
  if (level < 1 || level > deck.numLevels()) RaiseIndexError(luaState, "level", level, deck.id);
  return deck.levels[level];
}

int DeckGetLevelHealth(lua_State* luaState) {
  Deck* deck = SelfDeck(luaState);
  lua_pushnumber(luaState, CheckLevel(luaState, *deck).hp);
  return 1;
}

int DeckGetLevelModifiers(lua_State* luaState) {
  Deck* deck = SelfDeck(luaState);
  PushValueModifiers(luaState, CheckLevel(luaState, *deck).modifiers);
  return 1;
}

// --- corveline.PlayMaterialDB --------------------------------------------------------

PlayMaterialDB* SelfDatabase(lua_State* luaState) {
  return LuaCheckSelf<PlayMaterialDB>(luaState, kDatabaseClass);
}

int DatabaseDeckAt(lua_State* luaState) {
  PlayMaterialDB* db = SelfDatabase(luaState);
  int index = LastArgumentIndex(luaState);
  bool inside = index >= 0 && index < static_cast<int>(db->decks.size());
  PushRecord(luaState, inside ? db->decks[index].get() : nullptr);
  return 1;
}

int DatabaseItemAt(lua_State* luaState) {
  PlayMaterialDB* db = SelfDatabase(luaState);
  int index = LastArgumentIndex(luaState);
  bool inside = index >= 0 && index < static_cast<int>(db->items.size());
  PushRecord(luaState, inside ? &db->items[index] : nullptr);
  return 1;
}

int DatabaseFindDeck(lua_State* luaState) {
  PlayMaterialDB* db = SelfDatabase(luaState);
  bool given = false;
  std::string id = LastArgumentId(luaState, &given);
  PushRecord(luaState, given ? db->findHero(id) : nullptr);
  return 1;
}

int DatabaseFindItem(lua_State* luaState) {
  PlayMaterialDB* db = SelfDatabase(luaState);
  bool given = false;
  std::string id = LastArgumentId(luaState, &given);
  PushRecord(luaState, given ? db->findItem(id) : nullptr);
  return 1;
}

int DatabaseFindPerk(lua_State* luaState) {
  PlayMaterialDB* db = SelfDatabase(luaState);
  bool given = false;
  std::string id = LastArgumentId(luaState, &given);
  PushRecord(luaState, given ? db->findPerk(id) : nullptr);
  return 1;
}

int DatabaseGetRanks(lua_State* luaState) {
  PlayMaterialDB* db = SelfDatabase(luaState);
  lua_createtable(luaState, static_cast<int>(db->ranks.size()), 0);
  for (size_t i = 0; i < db->ranks.size(); ++i) {
    const RankInfo& rank = db->ranks[i];
    lua_createtable(luaState, 0, 4);
    SetField(luaState, "rating", rank.rating);
    SetField(luaState, "title", rank.title);
    SetField(luaState, "goldReward", rank.gold);
    SetField(luaState, "box", rank.box);
    lua_rawseti(luaState, -2, static_cast<int>(i + 1));
  }
  return 1;
}

int DatabaseGetPerks(lua_State* luaState) {
  PlayMaterialDB* db = SelfDatabase(luaState);
  lua_createtable(luaState, static_cast<int>(db->perks.size()), 0);
  for (size_t i = 0; i < db->perks.size(); ++i) {
    PushRecord(luaState, &db->perks[i]);
    lua_rawseti(luaState, -2, static_cast<int>(i + 1));
  }
  return 1;
}

int DatabaseFindDailyQuest(lua_State* luaState) {
  PlayMaterialDB* db = SelfDatabase(luaState);
  bool given = false;
  std::string id = LastArgumentId(luaState, &given);
  const DailyQuest* quest = given ? db->findDailyQuest(id) : nullptr;
  if (!quest) {
    lua_pushnil(luaState);
    return 1;
  }
  lua_createtable(luaState, 0, 5);
  SetField(luaState, "id", quest->id);
  SetField(luaState, "reward", quest->reward);
  SetField(luaState, "completionVal", quest->completionValue);
  SetField(luaState, "initFunc", quest->initFunc);
  SetField(luaState, "descr", quest->description);
  return 1;
}

}  // namespace

void RegisterPlayMaterialLuaClasses(lua_State* luaState) {
  static const luaL_Reg kActionMethods[] = {
      {"__getter", ActionGetter},
      {"HasTag", ActionHasTag},
      {"TagValue", ActionTagValue},
      {nullptr, nullptr},
  };
  static const luaL_Reg kCardMethods[] = {
      {"__getter", CardGetter}, {"Fields", CardFields}, {nullptr, nullptr}};
  static const luaL_Reg kItemMethods[] = {
      {"__getter", ItemGetter}, {"Fields", ItemFields}, {nullptr, nullptr}};
  static const luaL_Reg kPerkMethods[] = {{"__getter", PerkGetter}, {nullptr, nullptr}};
  static const luaL_Reg kDeckMethods[] = {
      {"__getter", DeckGetter},
      {"GetCard", DeckGetCard},
      {"GetLevelHealth", DeckGetLevelHealth},
      {"GetLevelModifiers", DeckGetLevelModifiers},
      {nullptr, nullptr},
  };
  static const luaL_Reg kDatabaseMethods[] = {
      {"DeckAt", DatabaseDeckAt},
      {"ItemAt", DatabaseItemAt},
      {"FindDeck", DatabaseFindDeck},
      {"FindItem", DatabaseFindItem},
      {"FindPerk", DatabaseFindPerk},
      {"GetRanks", DatabaseGetRanks},
      {"GetPerks", DatabaseGetPerks},
      {"FindDailyQuest", DatabaseFindDailyQuest},
      {nullptr, nullptr},
  };
  LuaRegisterClass(luaState, kActionClass, kActionMethods, nullptr);
  LuaRegisterClass(luaState, kCardClass, kCardMethods, kActionClass);
  LuaRegisterClass(luaState, kItemClass, kItemMethods, kActionClass);
  LuaRegisterClass(luaState, kPerkClass, kPerkMethods, kActionClass);
  LuaRegisterClass(luaState, kDeckClass, kDeckMethods, nullptr);
  LuaRegisterClass(luaState, kDatabaseClass, kDatabaseMethods, nullptr);
  // The play material does not change under a state, so ClassIndexFunction
  // may keep what a record's getters answered.
  for (const char* name :
       {kActionClass, kCardClass, kItemClass, kPerkClass, kDeckClass, kDatabaseClass}) {
    luaL_getmetatable(luaState, name);
    if (lua_istable(luaState, -1)) {
      lua_pushboolean(luaState, 1);
      lua_setfield(luaState, -2, "__fixedvalues");
    }
    lua_pop(luaState, 1);
  }
}

// "items.xml" and the new-item badges.
//
// The player's seen items come from the "seenItems" preference: a
// comma-separated list of item ids. Items missing from it are new, and each
// hero counts the new items that fit it. An empty list means a first start:
// everything counts as seen, so a new player sees no badges at all.
#include <cstring>

#include "engine/filesystem/package.h"
#include "engine/platform/log.h"
#include "engine/platform/text.h"
#include "game/material_xml.h"
#include "game/play_material_db.h"

using namespace material_xml;

template <class Visit>
void PlayMaterialDB::forEachFittingDeck(const Item& item, Visit visit) {
  for (const std::unique_ptr<Deck>& deck : decks) {
    if (matchesRestriction(item.heroes, deck->itemRestrictionCode, false)) visit(deck.get());
  }
}

bool PlayMaterialDB::loadItems(Package* package, const std::string& seenItemsText) {
  items.reserve(1000);
  items.clear();
  itemIndex.clear();
  parseSeenItems(seenItemsText);

  XML xml;
  if (!ParseFile(&xml, package, "items.xml")) return false;
  XMLNode* root = Root(&xml, "items");
  if (root == nullptr) {
    PLOG_ERROR("Root node is not <items> in items.xml.");
    return false;
  }

  bool firstRun = seenItems.empty();
  newItemCounts.clear();
  for (const std::unique_ptr<Deck>& deck : decks) newItemCounts[deck->id] = 0;

  for (XMLNode* element = root->first_node(); element; element = element->next_sibling()) {
    if (element->type() != rapidxml::node_element || !XMLNodeNameIs(element, "item")) continue;
    Item item;
    item.numericID = static_cast<int32_t>(items.size());
    if (!parseItem(element, &item)) return false;
    if (item.id.empty() || item.name.empty()) {
      PLOG_ERROR("Incomplete item definition.");
      return false;
    }
    if (itemIndex.count(item.id) != 0) {
      PLOG_ERROR("Duplicate item id '%s'.", item.id.c_str());
      return false;
    }
    item.isNew = !firstRun && seenItems.count(item.id) == 0;
    itemIndex[item.id] = item.numericID;
    if (firstRun) seenItems.insert(item.id);
    forEachFittingDeck(item, [&](Deck* deck) {
      deck->itemTypeMask |= 1u << item.type;
      if (item.isNew) ++newItemCounts[deck->id];
    });
    items.push_back(std::move(item));
  }
  return true;
}

bool PlayMaterialDB::parseItem(XMLNode* element, Item* item) {
  for (XMLAttr a : XMLAttributes(element)) {
    const char* value = a.value;
    if (a.Is("id")) {
      item->id = value;
    } else if (a.Is("name")) {
      item->name = value;
    } else if (a.Is("type")) {
      if (!parseItemType(value, &item->type)) return false;
    } else if (a.Is("item_class")) {
      parseItemClass(value, &item->itemClass);
    } else if (a.Is("rarity")) {
      parseRarity(value, &item->rarity);
    } else if (a.Is("function")) {
      item->func = value;
    } else if (a.Is("cost")) {
      item->cost = ParseIntegerPrefix(value);
    } else if (a.Is("cost_function")) {
      item->costFunction = value;
    } else if (a.Is("restriction")) {
      item->restriction = value;
    } else if (a.Is("heroes")) {
      item->heroes = value;
    } else if (a.Is("ready_function")) {
      item->readyFunction = value;
    } else if (a.Is("init_function")) {
      item->initFunction = value;
    } else if (a.Is("value_function")) {
      item->valueFunction = value;
    } else {
      // The many integer attributes.
      static const struct {
        const char* name;
        int32_t Item::*member;
      } kNumbers[] = {
          {"price", &Item::price},
          {"resell_price", &Item::resellPrice},
          {"shard_cost", &Item::shardPrice},
          {"shard_sell", &Item::shardSell},
          {"damage", &Item::damage},
          {"mainhand_dmg_bonus", &Item::mainhandDamageBonus},
          {"offhand_dmg_bonus", &Item::offhandDamageBonus},
          {"magic_dmg_bonus", &Item::magicDamageBonus},
          {"dot_bonus", &Item::dotBonus},
          {"defense", &Item::defense},
          {"defense_bonus", &Item::defenseBonus},
          {"crit_chance", &Item::critChance},
          {"crit_value", &Item::critValue},
          {"crit_value2", &Item::critValue2},
          {"crit_bonus", &Item::critBonus},
          {"parry_chance", &Item::parryChance},
          {"parry_bonus", &Item::parryBonus},
          {"evade_bonus", &Item::evadeBonus},
          {"health_bonus", &Item::healthBonus},
          {"action_points_cap_bonus", &Item::actionPointsCapBonus},
          {"initial_action_points_bonus", &Item::initialActionPointsBonus},
          {"charges", &Item::charges},
          {"disable_slots", &Item::disableSlots},
      };
      for (const auto& number : kNumbers) {
        if (a.Is(number.name)) {
          item->*number.member = ParseIntegerPrefix(value);
          break;
        }
      }
    }
  }

  for (XMLNode* child = element->first_node(); child; child = child->next_sibling()) {
    if (child->type() != rapidxml::node_element) continue;
    if (XMLNodeNameIs(child, "description")) {
      item->description = Text(child);
    } else if (XMLNodeNameIs(child, "effect_description")) {
      item->effectDescription = Text(child);
    } else if (XMLNodeNameIs(child, "visual")) {
      parseItemVisual(child, item);
    } else if (XMLNodeNameIs(child, "tags")) {
      item->tags.reserve(10);
      SplitWhitespace(Text(child), &item->tags);
    }
  }

  // Weapons and shields are used through the rules' standard functions unless
  // the item names its own; weapons also carry their damage tag.
  const char* defaultFunction = nullptr;
  const char* defaultTag = nullptr;
  switch (item->type) {
    case ItemType_Weapon1h:
    case ItemType_Weapon2h:
      defaultFunction = "UseMainWeapon";
      defaultTag = "weapon_dmg";
      break;
    case ItemType_WeaponOffhand:
      defaultFunction = "UseOffHandWeapon";
      defaultTag = "offhand_dmg";
      break;
    case ItemType_Shield:
      defaultFunction = "UseShield";
      break;
    case ItemType_Trinket:
    case ItemType_NUM:
      break;
  }
  if (defaultFunction != nullptr && item->func.empty()) item->func = defaultFunction;
  if (defaultTag != nullptr && !item->hasTag(defaultTag, false)) item->tags.push_back(defaultTag);
  // An item that names no cost costs what the rules charge for it: a swing
  // of a main-hand or two-hand weapon 2 AP, anything else 1. Set here, the
  // rules and every tooltip read the same cost.
  if (item->cost <= 0) {
    item->cost = item->type == ItemType_Weapon1h || item->type == ItemType_Weapon2h ? 2 : 1;
  }

  if (item->itemClass == ItemClass_Sword && item->critValue2 == 0) item->critValue2 = 2;
  return true;
}

bool PlayMaterialDB::parseItemType(const char* text, ItemType* type) {
  static const char* const kNames[] = {"weapon_1h", "weapon_2h", "weapon_offhand", "shield",
                                       "trinket"};
  for (int i = 0; i < ItemType_NUM; ++i) {
    if (strcmp(text, kNames[i]) == 0) {
      *type = static_cast<ItemType>(i);
      return true;
    }
  }
  PLOG_ERROR("Unknown item type '%s'.", text);
  return false;
}

bool PlayMaterialDB::parseItemClass(const char* text, ItemClass* itemClass) {
  static const char* const kNames[] = {"axe", "hammer", "dagger", "sword", "staff",
                                       "orb", "shield", "tower",  "gun"};
  *itemClass = ItemClass_None;
  for (int i = 0; i < 9; ++i) {
    if (strcmp(text, kNames[i]) == 0) *itemClass = static_cast<ItemClass>(i + 1);
  }
  return true;
}

bool PlayMaterialDB::parseRarity(const char* text, ItemRarity* rarity) {
  static const char* const kNames[] = {"common", "rare", "epic", "legendary", "relic"};
  *rarity = ItemRarity_None;
  for (int i = 0; i < 5; ++i) {
    if (strcmp(text, kNames[i]) == 0) *rarity = static_cast<ItemRarity>(i + 1);
  }
  return true;
}

bool PlayMaterialDB::parseItemVisual(XMLNode* element, Item* item) {
  for (XMLAttr a : XMLAttributes(element)) {
    if (a.Is("icon")) {
      item->icon = a.value;
      item->visual = a.value;
    }
  }
  return true;
}

void PlayMaterialDB::parseSeenItems(const std::string& text) {
  seenItems.clear();
  size_t start = 0;
  for (size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', start)) {
    seenItems.insert(text.substr(start, comma - start));
    start = comma + 1;
  }
  if (start < text.size()) seenItems.insert(text.substr(start));
}

const char* PlayMaterialDB::rarityName(const Item& item) {
  switch (item.rarity) {
    case ItemRarity_Rare:
      return "Rare";
    case ItemRarity_Epic:
      return "Epic";
    case ItemRarity_Legendary:
      return "Legendary";
    case ItemRarity_Relic:
      return "Relic";
    default:
      return "Common";
  }
}

void PlayMaterialDB::markItemSeen(const std::string& id) {
  auto found = itemIndex.find(id);
  if (found == itemIndex.end()) return;
  Item& item = items[found->second];
  forEachFittingDeck(item, [&](Deck* deck) {
    deck->itemTypeMask |= 1u << item.type;
    if (!item.isNew) return;
    int32_t& count = newItemCounts[deck->id];
    if (count > 0) --count;
  });
  item.isNew = false;
  seenItems.insert(id);
}

std::string PlayMaterialDB::seenItemsString() const {
  std::string text;
  bool first = true;
  for (const std::string& id : seenItems) {
    // An empty id (from ",," in the preference) is kept as it was read.
    if (!first) text += ',';
    first = false;
    text += id;
  }
  return text;
}

bool PlayMaterialDB::hasNewItems(const std::string& deck) const {
  auto found = newItemCounts.find(deck);
  return found != newItemCounts.end() && found->second != 0;
}

// The presentation and shop tables: "cosmetic_items.xml", "emotes.xml",
// "season_cosmetic_rewards.xml" and "store_boxes.xml". All four are flat
// lists of one element per record, read the same way.
#include <cstring>

#include "engine/filesystem/package.h"
#include "engine/platform/log.h"
#include "engine/platform/text.h"
#include "game/material_xml.h"
#include "game/play_material_db.h"

using namespace material_xml;

namespace {

// Reads `file`, whose root must be `rootName`, appending one record per
// `recordName` element. `parse` fills a default record from its element and
// `complete` tells whether it holds the required fields.
template <class Record, class Parse, class Complete>
bool LoadList(Package* package, const char* file, const char* rootName, const char* recordName,
              std::vector<Record>* records, size_t reserve, Parse parse, Complete complete) {
  records->reserve(reserve);
  records->clear();
  XML xml;
  if (!ParseFile(&xml, package, file)) return false;
  XMLNode* root = Root(&xml, rootName);
  if (root == nullptr) {
    PLOG_ERROR("Root node is not <%s> in %s.", rootName, file);
    return false;
  }
  for (XMLNode* element = root->first_node(); element; element = element->next_sibling()) {
    if (element->type() != rapidxml::node_element || !XMLNodeNameIs(element, recordName)) {
      continue;
    }
    Record record;
    parse(element, &record);
    if (!complete(record)) {
      // The same words for every one of these tables.
      PLOG_ERROR("Incomplete item definition.");
      return false;
    }
    records->push_back(std::move(record));
  }
  return true;
}

}  // namespace

bool PlayMaterialDB::loadCosmeticItems(Package* package) {
  return LoadList(
      package, "cosmetic_items.xml", "cosmetic_items", "item", &cosmeticItems, 100,
      [this](XMLNode* element, CosmeticItem* item) { return parseCosmeticItem(element, item); },
      [](const CosmeticItem& item) { return !item.id.empty() && !item.name.empty(); });
}

bool PlayMaterialDB::loadEmotes(Package* package) {
  return LoadList(
      package, "emotes.xml", "emotes", "emote", &emotes, 100,
      [this](XMLNode* element, Emote* emote) { return parseEmote(element, emote); },
      [](const Emote& emote) { return !emote.deck.empty() && emote.type >= 0; });
}

bool PlayMaterialDB::loadSeasonRewardeItems(Package* package) {
  return LoadList(
      package, "season_cosmetic_rewards.xml", "season_reward_items", "item", &seasonRewardItems,
      100,
      [this](XMLNode* element, SeasonRewardItem* item) {
        return parseSeasonRewardItem(element, item);
      },
      [](const SeasonRewardItem& item) { return !item.id.empty(); });
}

bool PlayMaterialDB::loadStoreBoxes(Package* package) {
  return LoadList(
      package, "store_boxes.xml", "store_boxes", "box", &storeBoxes, 5,
      [this](XMLNode* element, StoreBox* box) { return parseStoreBox(element, box); },
      [](const StoreBox& box) { return !box.name.empty(); });
}

bool PlayMaterialDB::parseCosmeticItem(XMLNode* element, CosmeticItem* item) {
  for (XMLAttr a : XMLAttributes(element)) {
    const char* value = a.value;
    if (a.Is("id")) {
      item->id = value;
    } else if (a.Is("name")) {
      item->name = value;
    } else if (a.Is("default")) {
      // Only the word itself; "1" does not count here.
      item->isDefault = strcmp(value, "true") == 0;
    } else if (a.Is("portraitIndex")) {
      item->portraitIndex = ParseIntegerPrefix(value);
    } else if (a.Is("deck")) {
      item->deck = value;
    } else if (a.Is("blazon")) {
      item->blazon = value;
    } else if (a.Is("dirt")) {
      item->dirt = value;
    } else if (a.Is("token")) {
      item->token = value;
    } else if (a.Is("glow")) {
      item->glow = value;
    } else if (a.Is("description")) {
      item->description = value;
    }
  }
  return true;
}

bool PlayMaterialDB::parseEmote(XMLNode* element, Emote* emote) {
  for (XMLAttr a : XMLAttributes(element)) {
    if (a.Is("deck")) {
      emote->deck = a.value;
    } else if (a.Is("type")) {
      emote->type = ParseIntegerPrefix(a.value);
    } else if (a.Is("short")) {
      emote->shortText = a.value;
    } else if (a.Is("long")) {
      emote->longText = a.value;
    }
  }
  return true;
}

bool PlayMaterialDB::parseSeasonRewardItem(XMLNode* element, SeasonRewardItem* item) {
  for (XMLAttr a : XMLAttributes(element)) {
    if (a.Is("id")) {
      item->id = a.value;
    } else if (a.Is("starSprite")) {
      item->starSprite = a.value;
    } else if (a.Is("starsState")) {
      item->starsState = a.value;
    } else if (a.Is("barSprite")) {
      item->barSprite = a.value;
    }
  }
  return true;
}

bool PlayMaterialDB::parseStoreBox(XMLNode* element, StoreBox* box) {
  for (XMLAttr a : XMLAttributes(element)) {
    const char* value = a.value;
    if (a.Is("name")) {
      box->name = value;
    } else if (a.Is("description")) {
      box->description = value;
    } else if (a.Is("index")) {
      box->index = ParseIntegerPrefix(value);
    } else if (a.Is("purchasedCount")) {
      box->purchasedCount = ParseIntegerPrefix(value);
    } else if (a.Is("bonusCount")) {
      box->bonusCount = ParseIntegerPrefix(value);
    } else if (a.Is("goldPrice")) {
      box->goldPrice = ParseIntegerPrefix(value);
    } else if (a.Is("price")) {
      box->price = ParseIntegerPrefix(value);
    } else if (a.Is("chestType")) {
      box->chestType = value;
    } else if (a.Is("storeItemID")) {
      box->storeItemID = value;
    }
  }
  return true;
}

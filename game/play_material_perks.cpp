// "perks.xml".
#include "engine/filesystem/package.h"
#include "engine/platform/log.h"
#include "engine/platform/text.h"
#include "game/material_xml.h"
#include "game/play_material_db.h"

using namespace material_xml;

bool PlayMaterialDB::loadPerks(Package* package) {
  XML xml;
  if (!ParseFile(&xml, package, "perks.xml")) return false;
  XMLNode* root = Root(&xml, "perks");
  if (root == nullptr) {
    PLOG_ERROR("Root node is not <perks> in perks.xml.");
    return false;
  }
  perks.reserve(10);
  for (XMLNode* element = root->first_node(); element; element = element->next_sibling()) {
    if (element->type() != rapidxml::node_element || !XMLNodeNameIs(element, "perk")) continue;
    Perk perk;
    perk.numericID = static_cast<int32_t>(perks.size());
    if (!parsePerk(element, &perk)) return false;
    if (perk.id.empty() || perk.name.empty()) {
      PLOG_ERROR("Incomplete perk definition.");
      return false;
    }
    // Duplicate ids load; findPerk answers the first.
    perks.push_back(std::move(perk));
  }
  return true;
}

bool PlayMaterialDB::parsePerk(XMLNode* element, Perk* perk) {
  for (XMLAttr a : XMLAttributes(element)) {
    if (a.Is("id")) {
      perk->id = a.value;
    } else if (a.Is("name")) {
      perk->name = a.value;
    } else if (a.Is("stat")) {
      perk->stat = a.value;
    } else if (a.Is("stat_name")) {
      perk->statName = a.value;
    } else if (a.Is("init_func")) {
      perk->initFunc = a.value;
    }
  }
  for (XMLNode* child = element->first_node(); child; child = child->next_sibling()) {
    if (child->type() != rapidxml::node_element) continue;
    if (XMLNodeNameIs(child, "unlock_description")) {
      perk->unlockDescription = Text(child);
    } else if (XMLNodeNameIs(child, "levels")) {
      perk->levels.reserve(perk->levels.size() + 10);
      for (XMLNode* node = child->first_node(); node; node = node->next_sibling()) {
        if (node->type() != rapidxml::node_element || !XMLNodeNameIs(node, "level")) continue;
        int32_t statVal = 0;
        int32_t perkVal = 0;
        for (XMLAttr a : XMLAttributes(node)) {
          if (a.Is("statVal")) {
            statVal = ParseIntegerPrefix(a.value);
          } else if (a.Is("perkVal")) {
            perkVal = ParseIntegerPrefix(a.value);
          }
        }
        // Each level needs more of the statistic than the one before.
        bool rises =
            perk->levels.empty() || static_cast<uint32_t>(statVal) > perk->levels.back().statVal;
        if (statVal == 0 || perkVal == 0 || !rises) {
          PLOG_ERROR("Invalid level %d for perk '%s', stat value %d, perk value %d.",
                     static_cast<int>(perk->levels.size()), perk->id.c_str(), statVal, perkVal);
          return false;
        }
        perk->levels.push_back({static_cast<uint32_t>(statVal), perkVal});
      }
    } else if (XMLNodeNameIs(child, "descriptions")) {
      perk->descriptions.reserve(perk->descriptions.size() + 10);
      for (XMLNode* node = FirstElement(child); node; node = NextElement(node)) {
        perk->descriptions.push_back({XMLNodeName(node), Text(node)});
      }
    }
  }
  return true;
}

// "decks.xml" and the deck files: heroes, their progression and their cards.
#include <cstring>
#include <memory>

#include "engine/filesystem/package.h"
#include "engine/platform/log.h"
#include "engine/platform/text.h"
#include "game/material_xml.h"
#include "game/play_material_db.h"

using namespace material_xml;

namespace {

// The description markup around a highlighted keyword: bold, the keyword
// colour at full opacity, then back to the text area's colour and style.
// The components go in as "\rr\gg\bb" escapes.
std::string KeywordMarkup(const std::string& keyword, const std::array<float, 3>& color) {
  std::string markup = "\\83\\01\\81";
  for (float component : color) {
    float scaled = component * 255.0f;
    // Out-of-range data would write more than two digits and garble the
    // escapes that follow; NaN fails both tests and stays 0.
    int byte = scaled >= 255.0f ? 255 : scaled > 0.0f ? static_cast<int>(scaled) : 0;
    char escape[8];
    FormatText(escape, sizeof escape, "\\%02x", byte);
    markup += escape;
  }
  markup += "\\ff";
  markup += keyword;
  markup += ":\\82\\84";
  return markup;
}

// Highlights the first four occurrences of "<keyword>:" in a description.
void HighlightKeyword(std::string* description, const Deck& deck) {
  std::string search = deck.stateKeyword + ":";
  std::string markup = KeywordMarkup(deck.stateKeyword, deck.keywordColor);
  size_t from = 0;
  for (int pass = 0; pass < 4; ++pass) {
    size_t found = description->find(search, from);
    if (found == std::string::npos) return;
    description->replace(found, search.size(), markup);
    from = found + markup.size();
  }
}

}  // namespace

bool PlayMaterialDB::loadDecks(Package* package) {
  XML xml;
  if (!ParseFile(&xml, package, "decks.xml")) return false;
  XMLNode* root = Root(&xml, "decks");
  if (root == nullptr) {
    PLOG_ERROR("Root node is not <decks> in decks.xml.");
    return false;
  }
  for (XMLNode* element = root->first_node(); element; element = element->next_sibling()) {
    if (element->type() != rapidxml::node_element || !XMLNodeNameIs(element, "deck")) continue;
    if (XMLAttributes(element).empty()) {
      PLOG_WARNING("Found deck without ID in decks.xml, ignoring.");
      continue;
    }
    const char* id = nullptr;
    bool devOnly = false;
    bool hidden = false;
    for (XMLAttr a : XMLAttributes(element)) {
      if (a.Is("id")) {
        id = a.value;
      } else if (a.Is("dev_only")) {
        devOnly = ParseFlag(a.value);
      } else if (a.Is("hidden")) {
        hidden = ParseFlag(a.value);
      }
    }
    if (hidden || (devOnly && !devMode)) continue;
    if (id == nullptr) {
      PLOG_WARNING("Found deck without ID in decks.xml, ignoring.");
      continue;
    }
    if (!loadDeck(package, id)) return false;
  }
  return true;
}

bool PlayMaterialDB::loadDeck(Package* package, const std::string& id) {
  if (heroIndex.count(id) != 0) {
    PLOG_ERROR("Duplicate hero ID '%s'.", id.c_str());
    return false;
  }
  std::string fileName = id + ".xml";
  XML xml;
  if (!ParseFile(&xml, package, fileName.c_str())) return false;
  XMLNode* root = Root(&xml, "deck");
  if (root == nullptr) {
    PLOG_ERROR("Root node is not <deck> in %s.", fileName.c_str());
    return false;
  }

  // Discarded unless every step succeeds.
  auto deck = std::make_unique<Deck>();
  deck->id = id;
  deck->index = static_cast<int32_t>(decks.size());
  deck->cards.reserve(20);
  deck->defaultValues.reserve(50);
  deck->levels.reserve(10);

  for (XMLAttr a : XMLAttributes(root)) {
    const char* value = a.value;
    if (a.Is("name")) {
      deck->name = value;
    } else if (a.Is("player_init_func")) {
      deck->playerInitFunction = value;
    } else if (a.Is("action_points")) {
      deck->actionPoints = ParseIntegerPrefix(value);
    } else if (a.Is("action_points_cap")) {
      deck->actionPointsCap = ParseIntegerPrefix(value);
    } else if (a.Is("evade_chance")) {
      deck->evadeChance = ParseIntegerPrefix(value);
    } else if (a.Is("retaliate_chance")) {
      deck->retaliateChance = ParseIntegerPrefix(value);
    } else if (a.Is("focused_mind_chance")) {
      deck->focusedMindChance = ParseIntegerPrefix(value);
    } else if (a.Is("default_items")) {
      SplitWhitespace(value, &deck->defaultItems);
      for (std::string& item : deck->defaultItems) {
        if (item == "none") item.clear();
      }
    } else if (a.Is("item_restriction_code")) {
      deck->itemRestrictionCode = value;
    } else if (a.Is("class_title_color")) {
      ReadColor(value, deck->classTitleColor.data(), 3);
    } else if (a.Is("card_title_color")) {
      ReadColor(value, deck->cardTitleColor.data(), 3);
    } else if (a.Is("card_text_color")) {
      ReadColor(value, deck->cardTextColor.data(), 3);
    } else if (a.Is("state_name")) {
      deck->stateName = value;
    } else if (a.Is("state_keyword")) {
      deck->stateKeyword = value;
    } else if (a.Is("keyword_color")) {
      ReadColor(value, deck->keywordColor.data(), 3);
    } else if (a.Is("menu_particle_color")) {
      ReadColor(value, deck->menuParticleColor.data(), 4);
    }
  }

  // Main hand, off hand and two trinkets; a hero always carries a weapon.
  if (deck->defaultItems.size() < 4 || deck->defaultItems[0].empty()) {
    PLOG_ERROR("Invalid default items for deck '%s'", deck->name.c_str());
    return false;
  }
  if (deck->stateKeyword.empty()) deck->stateKeyword = deck->stateName;

  for (XMLNode* child = root->first_node(); child; child = child->next_sibling()) {
    if (child->type() != rapidxml::node_element) continue;
    if (XMLNodeNameIs(child, "class_description")) {
      deck->classDescription = Text(child);
    } else if (XMLNodeNameIs(child, "state_description")) {
      deck->stateDescription = Text(child);
    } else if (XMLNodeNameIs(child, "tooltip_state_description")) {
      deck->tooltipStateDescription = Text(child);
    } else if (XMLNodeNameIs(child, "default_values")) {
      loadDefaultValues(child, deck.get());
    } else if (XMLNodeNameIs(child, "progression")) {
      if (!loadProgression(child, deck.get())) return false;
    } else if (XMLNodeNameIs(child, "card")) {
      Card card;
      card.deck = deck.get();
      card.index = static_cast<int32_t>(deck->cards.size());
      parseCard(child, &card);
      if (card.expansion == 1) ++deck->expansionCardsCount;
      deck->cards.push_back(std::move(card));
    }
  }

  heroIndex[id] = deck->index;
  decks.push_back(std::move(deck));
  return true;
}

bool PlayMaterialDB::loadDefaultValues(XMLNode* defaultValues, Deck* deck) {
  for (XMLNode* child = defaultValues->first_node(); child; child = child->next_sibling()) {
    if (child->type() != rapidxml::node_element || !XMLNodeNameIs(child, "value")) continue;
    ValueModifier value;
    if (parseValueModifier(child, &value)) deck->defaultValues.push_back(std::move(value));
  }
  return true;
}

bool PlayMaterialDB::loadProgression(XMLNode* progression, Deck* deck) {
  for (XMLNode* child = progression->first_node(); child; child = child->next_sibling()) {
    if (child->type() != rapidxml::node_element || !XMLNodeNameIs(child, "level")) continue;
    DeckLevel level;
    for (XMLAttr a : XMLAttributes(child)) {
      if (a.Is("hp")) {
        level.hp = ParseIntegerPrefix(a.value);
      } else if (a.Is("cost")) {
        level.cost = ParseIntegerPrefix(a.value);
      } else if (a.Is("upgraded_card")) {
        level.upgradedCard = a.value;
      } else if (a.Is("card_upgrade_descr")) {
        level.cardUpgradeDescr = a.value;
      }
    }
    // Health never drops from one level to the next.
    uint32_t previous = static_cast<uint32_t>(deck->levels.back().hp);
    if (level.hp == 0 || static_cast<uint32_t>(level.hp) < previous) {
      PLOG_ERROR("Invalid level %d for deck '%s', health %d, cost %d.",
                 static_cast<int>(deck->levels.size()), deck->id.c_str(), level.hp, level.cost);
      return false;
    }
    XMLNode* modifiers = nullptr;
    for (XMLNode* node = FirstElement(child); node; node = NextElement(node)) {
      if (XMLNodeNameIs(node, "value_modifiers")) modifiers = node;
    }
    if (modifiers != nullptr) {
      level.modifiers.reserve(5);
      for (XMLNode* node = FirstElement(modifiers); node; node = NextElement(node)) {
        ValueModifier modifier;
        if (parseValueModifier(node, &modifier)) level.modifiers.push_back(std::move(modifier));
      }
    }
    deck->levels.push_back(std::move(level));
  }
  return true;
}

bool PlayMaterialDB::parseValueModifier(XMLNode* element, ValueModifier* modifier) {
  for (XMLAttr a : XMLAttributes(element)) {
    if (a.Is("action")) {
      modifier->action = a.value;
    } else if (a.Is("name")) {
      modifier->name = a.value;
    }
  }
  modifier->value = ParseIntegerPrefix(Text(element));
  return !modifier->action.empty() && !modifier->name.empty();
}

bool PlayMaterialDB::parseCard(XMLNode* element, Card* card) {
  for (XMLAttr a : XMLAttributes(element)) {
    const char* value = a.value;
    if (a.Is("name")) {
      card->name = value;
    } else if (a.Is("count")) {
      card->count = ParseIntegerPrefix(value);
    } else if (a.Is("cost")) {
      card->cost = ParseIntegerPrefix(value);
    } else if (a.Is("function")) {
      card->func = value;
    } else if (a.Is("cost_function")) {
      card->costFunction = value;
    } else if (a.Is("visual")) {
      card->visual = value;
      card->artSlot = value;
    } else if (a.Is("expansion")) {
      card->expansion = strcmp(value, "Relic") == 0 ? 1 : 0;
    }
  }
  for (XMLNode* child = element->first_node(); child; child = child->next_sibling()) {
    if (child->type() != rapidxml::node_element) continue;
    if (XMLNodeNameIs(child, "description")) {
      card->description = Text(child);
    } else if (XMLNodeNameIs(child, "effect_description")) {
      card->effectDescription = Text(child);
    } else if (XMLNodeNameIs(child, "tags")) {
      card->tags.reserve(10);
      SplitWhitespace(Text(child), &card->tags);
    }
  }

  if (card->hasTag("spell_dmg", false)) {
    card->kind = CardKind_SpellDamage;
  } else if (card->hasTag("buff", false)) {
    card->kind = CardKind_Buff;
  } else if (card->hasTag("debuff", false)) {
    card->kind = CardKind_Debuff;
  } else {
    card->kind = CardKind_Other;
  }
  // The markup's line breaks around the word "or".
  card->hasOption = card->description.find("\\nor\\n") != std::string::npos;
  if (card->deck != nullptr) HighlightKeyword(&card->description, *card->deck);
  return true;
}

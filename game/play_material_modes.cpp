// The game-mode tables: "ranks.xml", "tutorial.xml", "bots_solo.xml",
// "daily_quests.xml" and "arena_sets.xml". Each of these loaders reports an
// unreadable file in its own words.
#include "engine/filesystem/package.h"
#include "engine/platform/log.h"
#include "engine/platform/text.h"
#include "game/material_xml.h"
#include "game/play_material_db.h"

using namespace material_xml;

bool PlayMaterialDB::loadRanks(Package* package) {
  XML xml;
  if (!xml.Parse(package, "ranks.xml")) {
    PLOG_ERROR("Cannot parse ranks.xml.");
    return false;
  }
  XMLNode* root = Root(&xml, "ranks");
  if (root == nullptr) {
    PLOG_ERROR("Root node is not <ranks> in ranks.xml.");
    return false;
  }
  ranks.reserve(10);
  ranks.clear();
  for (XMLNode* element = root->first_node(); element; element = element->next_sibling()) {
    if (element->type() != rapidxml::node_element || !XMLNodeNameIs(element, "rank")) continue;
    RankInfo rank;
    for (XMLAttr a : XMLAttributes(element)) {
      if (a.Is("rating")) {
        rank.rating = static_cast<uint32_t>(ParseIntegerPrefix(a.value));
      } else if (a.Is("title")) {
        rank.title = a.value;
      } else if (a.Is("gold")) {
        rank.gold = ParseIntegerPrefix(a.value);
      } else if (a.Is("box")) {
        rank.box = a.value;
      }
    }
    if (!ranks.empty() && rank.rating < ranks.back().rating) {
      PLOG_ERROR("Invalid rating %u for rank '%s', lower than previous rank.", rank.rating,
                 rank.title.c_str());
      return false;
    }
    ranks.push_back(std::move(rank));
  }
  return true;
}

bool PlayMaterialDB::loadTutorial(Package* package) {
  tutorialChallenges.reserve(4);
  tutorialChallenges.clear();
  XML xml;
  if (!xml.Parse(package, "tutorial.xml")) {
    PLOG_ERROR("Cannot parse tutorial.xml.");
    return false;
  }
  XMLNode* root = Root(&xml, "tutorial");
  if (root == nullptr) {
    PLOG_ERROR("Root node is not <tutorial> in tutorial.");
    return false;
  }
  for (XMLNode* element = root->first_node(); element; element = element->next_sibling()) {
    if (element->type() != rapidxml::node_element || !XMLNodeNameIs(element, "challenge")) {
      continue;
    }
    TutorialChallenge challenge;
    for (XMLAttr a : XMLAttributes(element)) {
      if (a.Is("opponent")) {
        challenge.opponent = a.value;
      } else if (a.Is("reward")) {
        challenge.reward = ParseIntegerPrefix(a.value);
      } else if (a.Is("box")) {
        challenge.box = a.value;
      }
    }
    tutorialChallenges.push_back(std::move(challenge));
  }
  return true;
}

bool PlayMaterialDB::loadSoloBots(Package* package) {
  XML xml;
  if (!xml.Parse(package, "bots_solo.xml")) {
    PLOG_ERROR("Cannot parse bots_solo.xml.");
    return false;
  }
  XMLNode* root = Root(&xml, "bots_solo");
  if (root == nullptr) {
    PLOG_ERROR("Root node is not <bots_solo> in bots_solo.xml.");
    return false;
  }
  soloBots.assign(decks.size(), {});
  // Each child is named after the hero whose bots it lists.
  for (XMLNode* hero = FirstElement(root); hero; hero = NextElement(hero)) {
    const char* heroId = XMLNodeName(hero);
    auto deck = heroIndex.find(heroId);
    if (deck == heroIndex.end()) {
      PLOG_ERROR("Invalid bot class '%s' in bots_solo.xml.", heroId);
      return false;
    }
    std::vector<BotConfig>& bots = soloBots[deck->second];
    if (!bots.empty()) {
      PLOG_ERROR("Bot class '%s' encountered multiple times in bots_solo.xml.", heroId);
      return false;
    }
    bots.reserve(8);
    int32_t index = 0;
    for (XMLNode* element = FirstElement(hero); element; element = NextElement(element)) {
      BotConfig bot;
      bot.deck = heroId;
      bot.index = index++;
      if (!loadBotConfig(&bot, element)) return false;
      bots.push_back(std::move(bot));
    }
  }
  return true;
}

bool PlayMaterialDB::loadBotConfig(BotConfig* bot, XMLNode* element) {
  for (XMLAttr a : XMLAttributes(element)) {
    const char* value = a.value;
    if (a.Is("deck")) {
      bot->deck = value;
    } else if (a.Is("level")) {
      bot->level = ParseIntegerPrefix(value);
    } else if (a.Is("hp")) {
      bot->hp = ParseIntegerPrefix(value);
    } else if (a.Is("perk")) {
      bot->perk = value;
    } else if (a.Is("perk_level")) {
      bot->perkLevel = ParseIntegerPrefix(value);
    } else if (a.Is("gold_reward")) {
      bot->goldReward = ParseIntegerPrefix(value);
    } else if (a.Is("shard_reward")) {
      bot->shardReward = ParseIntegerPrefix(value);
    }
  }
  if (bot->deck.empty()) {
    PLOG_ERROR("Incomplete bot definition.");
    return false;
  }
  for (XMLNode* child = element->first_node(); child; child = child->next_sibling()) {
    if (child->type() != rapidxml::node_element || !XMLNodeNameIs(child, "inventory")) continue;
    if (!loadBotInventory(bot, child)) return false;
  }
  return true;
}

bool PlayMaterialDB::loadBotInventory(BotConfig* bot, XMLNode* inventory) {
  std::vector<std::string> words;
  SplitWhitespace(Text(inventory), &words);
  int found = 0;
  for (const std::string& word : words) {
    if (found == 4) break;
    // The items are loaded before the bots.
    if (word != "none" && itemIndex.count(word) == 0) {
      PLOG_ERROR("Invalid item '%s' for bot.", word.c_str());
      return false;
    }
    bot->inventory[found++] = word;
  }
  if (found < 4) {
    PLOG_ERROR("Invalid inventory for bot, found only %d items.", found);
    return false;
  }
  return true;
}

bool PlayMaterialDB::loadDailyQuests(Package* package) {
  XML xml;
  if (!xml.Parse(package, "daily_quests.xml")) {
    PLOG_ERROR("Cannot parse daily_quests.xml.");
    return false;
  }
  XMLNode* root = Root(&xml, "daily_quests");
  if (root == nullptr) {
    PLOG_ERROR("Root node is not <daily_quests> in daily_quests.xml.");
    return false;
  }
  for (XMLNode* element = root->first_node(); element; element = element->next_sibling()) {
    if (element->type() != rapidxml::node_element || !XMLNodeNameIs(element, "quest")) continue;
    DailyQuest quest;
    for (XMLAttr a : XMLAttributes(element)) {
      if (a.Is("id")) {
        quest.id = a.value;
      } else if (a.Is("reward")) {
        quest.reward = ParseIntegerPrefix(a.value);
      } else if (a.Is("completion_value")) {
        quest.completionValue = ParseIntegerPrefix(a.value);
      } else if (a.Is("init_func")) {
        quest.initFunc = a.value;
      }
    }
    quest.description = Text(element);
    // The first quest of an id stays.
    std::string id = quest.id;
    dailyQuests.emplace(std::move(id), std::move(quest));
  }
  return true;
}

bool PlayMaterialDB::loadArenaSets(Package* package) {
  XML xml;
  if (!xml.Parse(package, "arena_sets.xml")) {
    PLOG_ERROR("Cannot parse arena_sets.xml.");
    return false;
  }
  XMLNode* root = Root(&xml, "arena_sets");
  if (root == nullptr) {
    PLOG_ERROR("Root node is not <arena_sets> in arena_sets.xml.");
    return false;
  }
  for (XMLNode* element = root->first_node(); element; element = element->next_sibling()) {
    if (element->type() != rapidxml::node_element || !XMLNodeNameIs(element, "deck_sets")) {
      continue;
    }
    std::string deck;
    for (XMLAttr a : XMLAttributes(element)) {
      if (a.Is("deck")) deck = a.value;
    }
    if (deck.empty()) {
      PLOG_ERROR("No deck ID specified for deck_sets node.");
      return false;
    }
    // The deck need not be a loaded hero.
    std::vector<ArenaSet>& sets = arenaSets[deck];
    if (!sets.empty()) {
      PLOG_ERROR("Arena deck ID '%s' seen twice.", deck.c_str());
      return false;
    }
    sets.reserve(5);
    for (XMLNode* child = element->first_node(); child; child = child->next_sibling()) {
      if (child->type() != rapidxml::node_element || !XMLNodeNameIs(child, "set")) continue;
      ArenaSet set;
      if (!loadOneSet(child, &set)) return false;
      sets.push_back(std::move(set));
    }
  }
  return true;
}

bool PlayMaterialDB::loadOneSet(XMLNode* element, ArenaSet* set) {
  for (XMLAttr a : XMLAttributes(element)) {
    const char* value = a.value;
    if (a.Is("name")) {
      set->name = value;
    } else if (a.Is("heroLevel")) {
      set->heroLevel = ParseIntegerPrefix(value);
    } else if (a.Is("perk")) {
      set->perk = value;
    } else if (a.Is("perkLevel")) {
      set->perkLevel = ParseIntegerPrefix(value);
    } else if (a.Is("icon")) {
      set->icon = value;
    }
  }
  for (XMLNode* child = element->first_node(); child; child = child->next_sibling()) {
    if (child->type() != rapidxml::node_element || !XMLNodeNameIs(child, "inventory")) continue;
    std::vector<std::string> words;
    SplitWhitespace(Text(child), &words);
    if (words.size() != 4) {
      PLOG_ERROR("Invalid inventory for set '%s': '%s'.", set->name.c_str(), Text(child));
      return false;
    }
    for (size_t i = 0; i < 4; ++i) set->inventory[i] = std::move(words[i]);
  }
  return true;
}

PlayerConfig ArenaLoadout(const std::string& hero, const ArenaSet& set) {
  PlayerConfig config;
  config.hero = hero;
  for (int i = 0; i < PlayerConfig::kItemSlots; ++i) {
    config.items[i] = set.inventory[static_cast<size_t>(i)];
  }
  config.perk = set.perk;
  AccountStat level;
  level.name = hero + "_level";
  level.type = AccountStat::Type_Int;
  level.intValue = set.heroLevel;
  config.accountStats.push_back(level);
  if (!IsEmptyId(set.perk)) {
    AccountStat perk = level;
    perk.name = "perk_" + set.perk;
    perk.intValue = set.perkLevel;
    config.accountStats.push_back(perk);
  }
  return config;
}

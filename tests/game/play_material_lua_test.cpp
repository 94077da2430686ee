// The play material's script classes, read from a rules state over the
// sample material.
#include "game/play_material_lua.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/engine/support/lua_test_helpers.h"
#include "tests/game/game_fixture.h"

namespace game_test {
namespace {

using lua_test::Eval;
using lua_test::RunChunk;

class PlayMaterialLuaTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    L = NewRulesState();
    ASSERT_NE(L, nullptr);
    db.Push(L);
    lua_setglobal(L, "db");
    ASSERT_EQ(RunChunk(L, R"(
      crusader = db:FindDeck("crusader")
      bash = crusader:GetCard(5)
      maul = db:FindItem("grave_maul")
      perk = db:FindPerk("steadfast")
    )"),
              "");
    deck = db.findHero("crusader");
    ASSERT_NE(deck, nullptr);
  }
  std::string Error(const std::string& code) { return RunChunk(L, code); }
  static std::string Text(int64_t number) { return std::to_string(number); }

  lua_State* L = nullptr;
  const Deck* deck = nullptr;
};

TEST_F(PlayMaterialLuaTest, DeckKeysAndMethods) {
  const char* pairs[][2] = {
      {"crusader.id", "crusader"},
      {"crusader.name", deck->name.c_str()},
      {"crusader.playerInitFunction", deck->playerInitFunction.c_str()},
  };
  for (const auto& [expression, value] : pairs) {
    EXPECT_EQ(Eval(L, expression), value) << expression;
  }
  EXPECT_EQ(Eval(L, "crusader.actionPoints"), Text(deck->actionPoints));
  EXPECT_EQ(Eval(L, "crusader.actionPointsCap"), Text(deck->actionPointsCap));
  EXPECT_EQ(Eval(L, "crusader.retaliateChance"), Text(deck->retaliateChance));
  EXPECT_EQ(Eval(L, "crusader.evadeChance"), Text(deck->evadeChance));
  EXPECT_EQ(Eval(L, "crusader.focusedMindChance"), Text(deck->focusedMindChance));
  EXPECT_EQ(Eval(L, "crusader.numCards"), Text(deck->cards.size() - deck->expansionCardsCount));
  EXPECT_EQ(Eval(L, "crusader.numExpansionCards"), Text(deck->expansionCardsCount));
  EXPECT_EQ(Eval(L, "crusader.numLevels"), Text(deck->levels.size() - 1));
  EXPECT_EQ(Eval(L, "#crusader.defaultValues"), Text(deck->defaultValues.size()));
  EXPECT_EQ(Eval(L, "crusader.defaultValues[2].actionName"), deck->defaultValues[1].action);
  EXPECT_EQ(Eval(L, "crusader.defaultValues[2].valueName"), deck->defaultValues[1].name);
  EXPECT_EQ(Eval(L, "crusader.defaultValues[2].value"), Text(deck->defaultValues[1].value));

  // Cards 1 to the count of all cards, expansion cards included.
  int all = static_cast<int>(deck->cards.size());
  EXPECT_EQ(Eval(L, "crusader:GetCard(" + Text(all) + ").name"), deck->cards.back().name);
  for (int index : {0, all + 1, -1}) {
    EXPECT_NE(Error("crusader:GetCard(" + Text(index) + ")")
                  .find("Invalid card index " + Text(index) + " for deck crusader."),
              std::string::npos)
        << index;
  }
  int levels = deck->numLevels();
  EXPECT_EQ(Eval(L, "crusader:GetLevelHealth(" + Text(levels) + ")"), Text(deck->levels.back().hp));
  EXPECT_EQ(Eval(L, "crusader:GetLevelHealth(1)"), Text(deck->levels[1].hp));
  EXPECT_NE(Error("crusader:GetLevelHealth(" + Text(levels + 1) + ")")
                .find("Invalid level " + Text(levels + 1) + " for deck crusader."),
            std::string::npos);
  EXPECT_NE(Error("crusader:GetLevelModifiers(0)").find("Invalid level 0 for deck crusader."),
            std::string::npos);
  // Only the modifiers of that level.
  const std::vector<ValueModifier>& modifiers = deck->levels[levels].modifiers;
  EXPECT_EQ(Eval(L, "#crusader:GetLevelModifiers(" + Text(levels) + ")"), Text(modifiers.size()));
  EXPECT_EQ(Eval(L, "crusader:GetLevelModifiers(" + Text(levels) + ")[1].valueName"),
            modifiers[0].name);
  EXPECT_EQ(Eval(L, "crusader:GetLevelModifiers(" + Text(levels) + ")[1].value"),
            Text(modifiers[0].value));
  EXPECT_NE(Error("crusader:GetCard('first')").find("number expected"), std::string::npos);

  // A deck without progression rejects every level.
  Deck plain;
  plain.id = "plain";
  plain.Push(L);
  lua_setglobal(L, "plain");
  EXPECT_EQ(Eval(L, "plain.numLevels"), "0");
  EXPECT_NE(Error("plain:GetLevelHealth(1)").find("Invalid level 1 for deck plain."),
            std::string::npos);
  EXPECT_NE(Error("plain:GetCard(1)").find("Invalid card index 1 for deck plain."),
            std::string::npos);
}

TEST_F(PlayMaterialLuaTest, CardKeysReachTheActionKeys) {
  const Card& card = deck->cards[4];
  ASSERT_EQ(card.name, "Shield Bash");
  EXPECT_EQ(Eval(L, "bash.id"), "crusader/Shield Bash");
  EXPECT_EQ(Eval(L, "bash.deck == crusader"), "true");
  EXPECT_EQ(Eval(L, "bash.count"), Text(card.count));
  EXPECT_EQ(Eval(L, "bash.indexInDeck"), "5");
  EXPECT_EQ(Eval(L, "bash.numericID"), "4");
  EXPECT_EQ(Eval(L, "bash.hasOption"), "false");
  EXPECT_EQ(Eval(L, "crusader:GetCard(3).hasOption"), "true") << "Rally offers a choice";
  EXPECT_EQ(Eval(L, "bash.cardExpansion"), "0");
  EXPECT_EQ(Eval(L, "crusader:GetCard(9).cardExpansion"), "1");
  // The keys of "corveline.Action", through the base class.
  EXPECT_EQ(Eval(L, "bash.name"), "Shield Bash");
  EXPECT_EQ(Eval(L, "bash.actionType"), "0");
  EXPECT_EQ(Eval(L, "bash.func"), card.func);
  EXPECT_EQ(Eval(L, "bash.cost"), Text(card.cost));
  EXPECT_EQ(Eval(L, "crusader:GetCard(4).costFunction"), "HoldTheLineCost");
  EXPECT_EQ(Eval(L, "table.concat(bash.tags, ',')"), "melee,stun:1");
  EXPECT_EQ(Eval(L, "bash.unknown"), "nil");
  // Several fields in one call read as one at a time; what is not a field
  // (an unknown name, a method, a number) stays out.
  ASSERT_EQ(RunChunk(L, R"(
    fields = bash:Fields({"hasOption", "unknown", "cost", "count", "name", "costFunction",
                          "indexInDeck", "id", "HasTag", 7})
    fieldCount = 0
    for _ in pairs(fields) do fieldCount = fieldCount + 1 end
  )"),
            "");
  const std::pair<const char*, std::string> fields[] = {
      {"fields.hasOption", "false"},         {"fields.cost", Text(card.cost)},
      {"fields.count", Text(card.count)},    {"fields.name", "Shield Bash"},
      {"fields.costFunction", ""},           {"fields.indexInDeck", "5"},
      {"fields.id", "crusader/Shield Bash"}, {"fieldCount", "7"},
  };
  for (const auto& [expression, value] : fields) {
    EXPECT_EQ(Eval(L, expression), value) << expression;
  }
  EXPECT_EQ(Eval(L, "maul:Fields({'damage', 'itemType', 'name'}).damage"), Eval(L, "maul.damage"));
  EXPECT_EQ(Eval(L, "maul:Fields({'itemType'}).itemType"), Eval(L, "maul.itemType"));
  EXPECT_NE(Error("bash:Fields('cost')").find("table expected"), std::string::npos);

  // Each getter answers for its own keys only.
  EXPECT_EQ(Eval(L, "select('#', getmetatable(bash).__getter(bash, 'count'))"), "2");
  EXPECT_EQ(Eval(L, "getmetatable(bash).__getter(bash, 'count')"), "true");
  EXPECT_EQ(Eval(L, "getmetatable(bash).__getter(bash, 'name')"), "false");
  EXPECT_EQ(Eval(L, "select(2, getmetatable(bash).__getter(bash, 'name'))"), "nil");
  EXPECT_EQ(Eval(L, "getmetatable(bash).__getter(bash, 5)"), "false");
  EXPECT_EQ(Eval(L, "getmetatable(bash).__getter(bash, {})"), "false");
  EXPECT_NE(Error("getmetatable(bash).__getter(nil, 'count')").find("self is NULL"),
            std::string::npos);
}

TEST_F(PlayMaterialLuaTest, TagsAreAskedThroughTheAction) {
  const char* cases[][2] = {
      {"bash:HasTag('melee')", "true"},      {"bash:HasTag('stun')", "false"},
      {"bash:HasTag('stun', true)", "true"}, {"bash:HasTag('stun:1')", "true"},
      {"bash:HasTag('')", "false"},          {"bash:HasTag()", "false"},
      {"bash:HasTag({})", "false"},          {"bash:TagValue('stun')", "1"},
      {"bash:TagValue('melee')", ""},        {"type(bash:TagValue('melee'))", "string"},
      {"bash:TagValue('fire')", "nil"},      {"bash:TagValue()", "nil"},
      {"maul:HasTag('weapon_dmg')", "true"}, {"maul:TagValue('stun')", "1"},
  };
  for (const auto& [expression, value] : cases) {
    EXPECT_EQ(Eval(L, expression), value) << expression;
  }
  EXPECT_NE(Error("bash.HasTag(nil, 'melee')").find("self is NULL"), std::string::npos);
}

TEST_F(PlayMaterialLuaTest, ItemAndPerkKeys) {
  const Item* maul = db.findItem("grave_maul");
  ASSERT_NE(maul, nullptr);
  EXPECT_EQ(Eval(L, "maul.id"), "grave_maul");
  EXPECT_EQ(Eval(L, "maul.indexInDB"), Text(maul->numericID));
  EXPECT_EQ(Eval(L, "maul.numericID"), Text(maul->numericID));
  EXPECT_EQ(Eval(L, "maul.itemType"), Text(ItemType_Weapon2h));
  EXPECT_EQ(Eval(L, "maul.itemClass"), Text(maul->itemClass));
  EXPECT_EQ(Eval(L, "maul.actionType"), "1");
  EXPECT_EQ(Eval(L, "maul.func"), "UseGraveMaul");
  EXPECT_EQ(Eval(L, "maul.readyFunction"), "GraveMaulReady");
  EXPECT_EQ(Eval(L, "db:FindItem('salt_charm').initFunction"), "SaltCharmInit");
  EXPECT_EQ(Eval(L, "db:FindItem('wayfarer_ring').valueFunc"), "WayfarerRingValue");
  // Every number key reads its member; the sample lacks three of them.
  Item* blade = db.findItem("rusted_blade");
  blade->mainhandDamageBonus = 7;
  blade->offhandDamageBonus = 8;
  blade->parryBonus = 9;
  struct Number {
    const char* owner;
    const char* key;
    int32_t value;
  };
  const Item* ring = db.findItem("wayfarer_ring");
  const Item* sword = db.findItem("knights_longsword");
  const Item* tower = db.findItem("iron_tower");
  const Number numbers[] = {
      {"grave_maul", "damage", maul->damage},
      {"rusted_blade", "mainhandDamageBonus", 7},
      {"rusted_blade", "offhandDamageBonus", 8},
      {"rusted_blade", "parryBonus", 9},
      {"rusted_blade", "critValue", blade->critValue},
      {"knights_longsword", "critChance", sword->critChance},
      {"knights_longsword", "critValue2", sword->critValue2},
      {"knights_longsword", "parryChance", sword->parryChance},
      {"iron_tower", "defense", tower->defense},
      {"iron_tower", "defenseBonus", tower->defenseBonus},
      {"iron_tower", "evadeBonus", tower->evadeBonus},
      {"wayfarer_ring", "healthBonus", ring->healthBonus},
      {"wayfarer_ring", "actionPointsCapBonus", ring->actionPointsCapBonus},
      {"wayfarer_ring", "initialActionPointsBonus", ring->initialActionPointsBonus},
      {"salt_charm", "charges", db.findItem("salt_charm")->charges},
      {"moon_orb", "magicDamageBonus", db.findItem("moon_orb")->magicDamageBonus},
      {"ember_axe", "dotBonus", db.findItem("ember_axe")->dotBonus},
      {"lucky_bone", "critBonus", db.findItem("lucky_bone")->critBonus},
  };
  for (const Number& number : numbers) {
    std::string expression = std::string("db:FindItem('") + number.owner + "')." + number.key;
    EXPECT_EQ(Eval(L, expression), Text(number.value)) << expression;
    EXPECT_NE(number.value, 0) << expression << ": a value that tells the keys apart";
  }
  for (const char* hidden : {"price", "rarity", "heroes", "icon", "disableSlots", "isNew"}) {
    EXPECT_EQ(Eval(L, std::string("maul.") + hidden), "nil") << hidden;
  }

  const Perk* perk = db.findPerk("steadfast");
  ASSERT_NE(perk, nullptr);
  EXPECT_EQ(Eval(L, "perk.id"), "steadfast");
  EXPECT_EQ(Eval(L, "perk.name"), perk->name);
  EXPECT_EQ(Eval(L, "perk.actionType"), "2");
  EXPECT_EQ(Eval(L, "perk.numericID"), Text(perk->numericID));
  EXPECT_EQ(Eval(L, "perk.stat"), perk->stat);
  EXPECT_EQ(Eval(L, "perk.initFunc"), perk->initFunc);
  EXPECT_EQ(Eval(L, "#perk.levels"), Text(perk->levels.size()));
  EXPECT_EQ(Eval(L, "perk.levels[2].statVal"), Text(perk->levels[1].statVal));
  EXPECT_EQ(Eval(L, "perk.levels[2].perkVal"), Text(perk->levels[1].perkVal));
  EXPECT_EQ(Eval(L, "db:FindPerk('hoarder').numericID"), "2");
}

TEST_F(PlayMaterialLuaTest, DatabaseMethods) {
  int decks = static_cast<int>(db.decks.size());
  int items = static_cast<int>(db.items.size());
  const char* cases[][2] = {
      {"db:DeckAt(-1)", "nil"},        {"db:ItemAt(-1)", "nil"},
      {"db:FindDeck('ghost')", "nil"}, {"db:FindDeck({})", "nil"},
      {"db:FindDeck()", "nil"},        {"db:FindItem('')", "nil"},
      {"db:FindPerk('ghost')", "nil"}, {"db:FindDailyQuest('ghost')", "nil"},
      {"db:FindDailyQuest(5)", "nil"}, {"db:FindDeck('witch') == db:DeckAt(1)", "true"},
  };
  for (const auto& [expression, value] : cases) {
    EXPECT_EQ(Eval(L, expression), value) << expression;
  }
  EXPECT_EQ(Eval(L, "db:DeckAt(0).id"), db.decks[0]->id);
  EXPECT_EQ(Eval(L, "db:DeckAt(" + Text(decks - 1) + ").id"), db.decks.back()->id);
  EXPECT_EQ(Eval(L, "db:DeckAt(" + Text(decks) + ")"), "nil");
  EXPECT_EQ(Eval(L, "db:ItemAt(" + Text(items - 1) + ").id"), db.items.back().id);
  EXPECT_EQ(Eval(L, "db:ItemAt(" + Text(items) + ")"), "nil");
  EXPECT_NE(Error("db:DeckAt('first')").find("number expected"), std::string::npos);

  EXPECT_EQ(Eval(L, "#db:GetRanks()"), Text(db.ranks.size()));
  const RankInfo& rank = db.ranks.back();
  std::string last = "db:GetRanks()[" + Text(db.ranks.size()) + "]";
  EXPECT_EQ(Eval(L, last + ".rating"), Text(rank.rating));
  EXPECT_EQ(Eval(L, last + ".title"), rank.title);
  EXPECT_EQ(Eval(L, last + ".goldReward"), Text(rank.gold));
  EXPECT_EQ(Eval(L, last + ".box"), rank.box);

  EXPECT_EQ(Eval(L, "#db:GetPerks()"), Text(db.perks.size()));
  EXPECT_EQ(Eval(L, "db:GetPerks()[3].id"), db.perks[2].id);

  const DailyQuest* quest = db.findDailyQuest("win_games");
  ASSERT_NE(quest, nullptr);
  EXPECT_EQ(Eval(L, "db:FindDailyQuest('win_games').id"), "win_games");
  EXPECT_EQ(Eval(L, "db:FindDailyQuest('win_games').reward"), Text(quest->reward));
  EXPECT_EQ(Eval(L, "db:FindDailyQuest('win_games').completionVal"), Text(quest->completionValue));
  EXPECT_EQ(Eval(L, "db:FindDailyQuest('win_games').initFunc"), quest->initFunc);
  EXPECT_EQ(Eval(L, "db:FindDailyQuest('win_games').descr"), quest->description);

  EXPECT_NE(Error("db.DeckAt(nil, 0)").find("self is NULL"), std::string::npos);
  EXPECT_NE(Error("db.FindItem(crusader, 'x')").find("expected wrapped engine object"),
            std::string::npos)
      << "a deck is no database";
}

}  // namespace
}  // namespace game_test

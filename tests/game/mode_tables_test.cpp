#include "game/mode_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/play_material_db.h"
#include "tests/game/material_fixture.h"

namespace {

using ModeTablesTest = MaterialTest;

TEST_F(ModeTablesTest, RanksReadInOrderAndNeverDrop) {
  files["ranks.xml"] = R"(<ranks>
      <rank rating="0" title="Stone" gold="10" box="plain"/>
      <rank rating="1000" title="Iron"/>
      <rank rating="1000" title="Steel"/>
      <tier rating="1" title="ignored"/>
      <rank rating="1500" title="Gold" gold="40" box="gilded"/>
    </ranks>)";
  ASSERT_TRUE(Load()) << log;
  ASSERT_EQ(db.ranks.size(), 4u);
  EXPECT_EQ(db.ranks[0].title, "Stone");
  EXPECT_EQ(db.ranks[0].gold, 10);
  EXPECT_EQ(db.ranks[0].box, "plain");
  EXPECT_EQ(db.ranks[1].gold, 0);
  EXPECT_EQ(db.ranks[3].rating, 1500u);
  EXPECT_EQ(db.ranks[3].box, "gilded");

  files["ranks.xml"] =
      R"(<ranks><rank rating="1500" title="A"/><rank rating="1200" title="B"/></ranks>)";
  EXPECT_FALSE(Load());
  EXPECT_TRUE(Logged("ERROR: Invalid rating 1200 for rank 'B', lower than previous rank.")) << log;
}

TEST_F(ModeTablesTest, TutorialChallengesAreTakenAsWritten) {
  files["tutorial.xml"] = R"(<tutorial>
      <challenge opponent="witch" reward="10" box="plain"/>
      <challenge/>
      <step opponent="x"/>
    </tutorial>)";
  ASSERT_TRUE(Load()) << log;
  ASSERT_EQ(db.tutorialChallenges.size(), 2u);
  EXPECT_EQ(db.tutorialChallenges[0].opponent, "witch");
  EXPECT_EQ(db.tutorialChallenges[0].reward, 10);
  EXPECT_EQ(db.tutorialChallenges[0].box, "plain");
  EXPECT_EQ(db.tutorialChallenges[1].opponent, "");
  EXPECT_EQ(db.tutorialChallenges[1].reward, 0);
}

TEST_F(ModeTablesTest, SoloBotsListUnderTheirHero) {
  files["bots_solo.xml"] = R"(<bots_solo>
      <witch>
        <bot level="2" hp="50" perk="grit" perk_level="3" gold_reward="20" shard_reward="4">
          <inventory>sword charm staff none</inventory>
        </bot>
        <anything deck="knight"><inventory>none none none none</inventory></anything>
        <bot><inventory>sword staff charm sword staff</inventory></bot>
        <bot/>
      </witch>
    </bots_solo>)";
  ASSERT_TRUE(Load()) << log;
  ASSERT_EQ(db.soloBots.size(), 2u);
  EXPECT_TRUE(db.soloBots[0].empty());
  const std::vector<BotConfig>& bots = db.soloBots[db.findHero("witch")->index];
  ASSERT_EQ(bots.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(bots[i].index, i);
  EXPECT_EQ(bots[0].deck, "witch");
  EXPECT_EQ(bots[0].level, 2);
  EXPECT_EQ(bots[0].hp, 50);
  EXPECT_EQ(bots[0].perk, "grit");
  EXPECT_EQ(bots[0].perkLevel, 3);
  EXPECT_EQ(bots[0].goldReward, 20);
  EXPECT_EQ(bots[0].shardReward, 4);
  EXPECT_EQ(bots[0].inventory, (std::array<std::string, 4>{"sword", "charm", "staff", "none"}));
  EXPECT_EQ(bots[1].deck, "knight");
  EXPECT_EQ(bots[1].inventory[3], "none");
  EXPECT_EQ(bots[2].inventory, (std::array<std::string, 4>{"sword", "staff", "charm", "sword"}));
  // Defaults.
  EXPECT_EQ(bots[3].level, 1);
  EXPECT_EQ(bots[3].hp, -1);
  EXPECT_EQ(bots[3].perkLevel, 0);
  EXPECT_EQ(bots[3].inventory, (std::array<std::string, 4>{}));
}

TEST_F(ModeTablesTest, BadBotsFail) {
  struct Case {
    const char* bots;
    const char* message;
  };
  const Case cases[] = {
      {"<pirate/>", "Invalid bot class 'pirate' in bots_solo.xml."},
      {"<knight><bot/></knight><knight><bot/></knight>",
       "Bot class 'knight' encountered multiple times in bots_solo.xml."},
      {R"(<knight><bot deck=""/></knight>)", "Incomplete bot definition."},
      {"<knight><bot><inventory>sword laser none none</inventory></bot></knight>",
       "Invalid item 'laser' for bot."},
      {"<knight><bot><inventory>sword none none</inventory></bot></knight>",
       "Invalid inventory for bot, found only 3 items."},
      {"<knight><bot><inventory> </inventory></bot></knight>",
       "Invalid inventory for bot, found only 0 items."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bots);
    files["bots_solo.xml"] = std::string("<bots_solo>") + c.bots + "</bots_solo>";
    EXPECT_FALSE(Load());
    EXPECT_TRUE(Logged(std::string("ERROR: ") + c.message)) << log;
  }
  // A hero listed with no bots may appear again.
  files["bots_solo.xml"] = "<bots_solo><knight/><knight><bot/></knight></bots_solo>";
  ASSERT_TRUE(Load()) << log;
  EXPECT_EQ(db.soloBots[0].size(), 1u);
}

TEST_F(ModeTablesTest, DailyQuestsKeepTheFirstOfAnId) {
  files["daily_quests.xml"] = R"(<daily_quests>
      <quest id="win" reward="5" completion_value="3" init_func="QuestWin">Win 3 games.</quest>
      <quest id="win" reward="99">Again.</quest>
      <quest reward="1">No id.</quest>
      <task id="other"/>
    </daily_quests>)";
  ASSERT_TRUE(Load()) << log;
  ASSERT_EQ(db.dailyQuests.size(), 2u);
  const DailyQuest* quest = db.findDailyQuest("win");
  ASSERT_NE(quest, nullptr);
  EXPECT_EQ(quest->id, "win");
  EXPECT_EQ(quest->reward, 5);
  EXPECT_EQ(quest->completionValue, 3);
  EXPECT_EQ(quest->initFunc, "QuestWin");
  EXPECT_EQ(quest->description, "Win 3 games.");
  ASSERT_NE(db.findDailyQuest(""), nullptr);
  EXPECT_EQ(db.findDailyQuest("")->description, "No id.");
}

TEST_F(ModeTablesTest, ArenaSetsPerDeck) {
  files["arena_sets.xml"] = R"(<arena_sets>
      <deck_sets deck="knight">
        <set name="One" icon="icon_one" heroLevel="3" perk="grit" perkLevel="2">
          <inventory> sword none
            charm none </inventory>
        </set>
        <set name="Two"/>
      </deck_sets>
      <deck_sets deck="nobody"><set name="Three"><inventory>a b c d</inventory></set></deck_sets>
      <deck_sets deck="witch"/>
      <deck_sets deck="witch"><set name="Four"/></deck_sets>
    </arena_sets>)";
  ASSERT_TRUE(Load()) << log;
  const std::vector<ArenaSet>* knight = db.findArenaSets("knight");
  ASSERT_NE(knight, nullptr);
  ASSERT_EQ(knight->size(), 2u);
  const ArenaSet& one = (*knight)[0];
  EXPECT_EQ(one.name, "One");
  EXPECT_EQ(one.icon, "icon_one");
  EXPECT_EQ(one.heroLevel, 3);
  EXPECT_EQ(one.perk, "grit");
  EXPECT_EQ(one.perkLevel, 2);
  EXPECT_EQ(one.inventory, (std::array<std::string, 4>{"sword", "none", "charm", "none"}));
  EXPECT_EQ((*knight)[1].inventory, (std::array<std::string, 4>{}));
  EXPECT_EQ(db.findArenaSets("nobody")->at(0).inventory[3], "d");
  EXPECT_EQ(db.findArenaSets("witch")->size(), 1u);

  struct Case {
    const char* sets;
    const char* message;
  };
  const Case cases[] = {
      {"<deck_sets/>", "No deck ID specified for deck_sets node."},
      {R"(<deck_sets deck=""><set name="A"/></deck_sets>)",
       "No deck ID specified for deck_sets node."},
      {R"(<deck_sets deck="knight"><set name="A"/></deck_sets><deck_sets deck="knight"/>)",
       "Arena deck ID 'knight' seen twice."},
      {R"(<deck_sets deck="knight"><set name="A"><inventory>a b c</inventory></set></deck_sets>)",
       "Invalid inventory for set 'A': 'a b c'."},
      {R"(<deck_sets deck="knight"><set name="B"><inventory>a b c d e</inventory></set></deck_sets>)",
       "Invalid inventory for set 'B': 'a b c d e'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sets);
    files["arena_sets.xml"] = std::string("<arena_sets>") + c.sets + "</arena_sets>";
    EXPECT_FALSE(Load());
    EXPECT_TRUE(Logged(std::string("ERROR: ") + c.message)) << log;
  }
}

}  // namespace

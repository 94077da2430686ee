#include "game/perk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/play_material_db.h"
#include "tests/game/material_fixture.h"

namespace {

using PerkTest = MaterialTest;

TEST_F(PerkTest, PerkFieldsLevelsAndDescriptions) {
  files["perks.xml"] = R"(<perks>
      <perk id="grit" name="Grit" stat="wins" stat_name="Wins" init_func="PerkGrit" cost="9">
        <unlock_description>Win games.</unlock_description>
        <levels>
          <level statVal="1" perkVal="2"/>
          <step statVal="3" perkVal="3"/>
          <level statVal="5" perkVal="-4"/>
        </levels>
        <descriptions>
          <knight>Knight text</knight>
          <witch>Witch text</witch>
          <phone:knight>Only on phones</phone:knight>
        </descriptions>
      </perk>
      <perk id="luck" name="Luck"/>
    </perks>)";
  ASSERT_TRUE(Load()) << log;
  ASSERT_EQ(db.perks.size(), 2u);
  const Perk& grit = db.perks[0];
  EXPECT_EQ(grit.id, "grit");
  EXPECT_EQ(grit.numericID, 0);
  EXPECT_EQ(grit.name, "Grit");
  EXPECT_EQ(grit.stat, "wins");
  EXPECT_EQ(grit.statName, "Wins");
  EXPECT_EQ(grit.initFunc, "PerkGrit");
  EXPECT_EQ(grit.unlockDescription, "Win games.");
  // Only the name of the Action members is used.
  EXPECT_EQ(grit.cost, 0);
  EXPECT_EQ(grit.func, "");
  ASSERT_EQ(grit.levels.size(), 2u);
  EXPECT_EQ(grit.levels[0].statVal, 1u);
  EXPECT_EQ(grit.levels[0].perkVal, 2);
  EXPECT_EQ(grit.levels[1].statVal, 5u);
  EXPECT_EQ(grit.levels[1].perkVal, -4);
  ASSERT_EQ(grit.descriptions.size(), 2u);
  EXPECT_EQ(grit.descriptions[0].key, "knight");
  EXPECT_EQ(grit.descriptions[0].text, "Knight text");
  EXPECT_EQ(grit.descriptions[1].key, "witch");
  EXPECT_EQ(db.perks[1].numericID, 1);
  EXPECT_TRUE(db.perks[1].levels.empty());
}

TEST_F(PerkTest, LevelsMustRiseAndBeNonZero) {
  struct Case {
    const char* levels;
    int count;            // -1: the load fails
    const char* message;  // for a failure
  };
  const Case cases[] = {
      {R"(<levels><level statVal="1" perkVal="1"/><level statVal="5" perkVal="2"/>
          <level statVal="10" perkVal="3"/></levels>)",
       3, nullptr},
      {R"(<levels><level statVal="5" perkVal="1"/><level statVal="5" perkVal="2"/></levels>)", -1,
       "Invalid level 1 for perk 'grit', stat value 5, perk value 2."},
      {R"(<levels><level/></levels>)", -1,
       "Invalid level 0 for perk 'grit', stat value 0, perk value 0."},
      {R"(<levels><level statVal="3" perkVal="0"/></levels>)", -1,
       "Invalid level 0 for perk 'grit', stat value 3, perk value 0."},
      // A second list appends and must still rise above the first.
      {R"(<levels><level statVal="2" perkVal="1"/></levels>
          <levels><level statVal="4" perkVal="2"/></levels>)",
       2, nullptr},
      {R"(<levels><level statVal="4" perkVal="1"/></levels>
          <levels><level statVal="3" perkVal="2"/></levels>)",
       -1, "Invalid level 1 for perk 'grit', stat value 3, perk value 2."},
      // Compared unsigned: a negative value reads as very large.
      {R"(<levels><level statVal="-1" perkVal="1"/><level statVal="5" perkVal="2"/></levels>)", -1,
       "Invalid level 1 for perk 'grit', stat value 5, perk value 2."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.levels);
    files["perks.xml"] =
        std::string(R"(<perks><perk id="grit" name="Grit">)") + c.levels + "</perk></perks>";
    bool loaded = Load();
    EXPECT_EQ(loaded, c.count >= 0);
    if (loaded) {
      EXPECT_EQ(db.perks[0].levels.size(), static_cast<size_t>(c.count));
    } else {
      EXPECT_TRUE(Logged(std::string("ERROR: ") + c.message)) << log;
      EXPECT_TRUE(db.perks.empty());
    }
  }
}

TEST_F(PerkTest, IncompletePerksFailAndDuplicatesLoad) {
  for (const char* perk : {R"(<perk name="Grit"/>)", R"(<perk id="grit"/>)"}) {
    files["perks.xml"] = std::string("<perks>") + perk + "</perks>";
    EXPECT_FALSE(Load());
    EXPECT_TRUE(Logged("ERROR: Incomplete perk definition.")) << log;
  }
  files["perks.xml"] = R"(<perks><perk id="grit" name="One"/><perk id="grit" name="Two"/></perks>)";
  ASSERT_TRUE(Load()) << log;
  EXPECT_EQ(db.perks.size(), 2u);
  EXPECT_EQ(db.findPerk("grit"), &db.perks[0]);
}

}  // namespace

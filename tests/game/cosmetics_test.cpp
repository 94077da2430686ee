#include "game/cosmetics.h"

#include <gtest/gtest.h>

#include <string>

#include "game/play_material_db.h"
#include "tests/game/material_fixture.h"

namespace {

using CosmeticsTest = MaterialTest;

TEST_F(CosmeticsTest, RecordsReadTheirAttributes) {
  files["cosmetic_items.xml"] = R"(<cosmetic_items>
      <item id="knight_frost" name="Frost" default="true" portraitIndex="2" deck="knight"
            blazon="blazon_frost" dirt="dirt_ice" token="token_frost" glow="glow_blue"
            description="Cold."><description>not this</description></item>
      <item id="knight_one" name="One" default="1"/>
      <skin id="ignored" name="x"/>
    </cosmetic_items>)";
  files["emotes.xml"] = R"(<emotes><emote deck="witch" type="3" short="Boo" long="Boo to you"/>
      <emote deck="knight" type="0"/></emotes>)";
  files["season_cosmetic_rewards.xml"] = R"(<season_reward_items>
      <item id="crest" starSprite="star" starsState="stars_2" barSprite="bar"/>
      <item id="plain"/></season_reward_items>)";
  files["store_boxes.xml"] = R"(<store_boxes><box name="Big Box" description="Many items"
      index="2" purchasedCount="5" bonusCount="1" goldPrice="1400" price="499"
      chestType="chest_big" storeItemID="store_big"/></store_boxes>)";
  ASSERT_TRUE(Load()) << log;

  ASSERT_EQ(db.cosmeticItems.size(), 2u);
  const CosmeticItem& frost = db.cosmeticItems[0];
  EXPECT_EQ(frost.id, "knight_frost");
  EXPECT_EQ(frost.name, "Frost");
  EXPECT_TRUE(frost.isDefault);
  EXPECT_EQ(frost.portraitIndex, 2);
  EXPECT_EQ(frost.deck, "knight");
  EXPECT_EQ(frost.blazon, "blazon_frost");
  EXPECT_EQ(frost.dirt, "dirt_ice");
  EXPECT_EQ(frost.token, "token_frost");
  EXPECT_EQ(frost.glow, "glow_blue");
  EXPECT_EQ(frost.description, "Cold.");
  // Only the word true makes a default; the portrait index defaults to 0.
  EXPECT_FALSE(db.cosmeticItems[1].isDefault);
  EXPECT_EQ(db.cosmeticItems[1].portraitIndex, 0);

  ASSERT_EQ(db.emotes.size(), 2u);
  EXPECT_EQ(db.emotes[0].deck, "witch");
  EXPECT_EQ(db.emotes[0].type, 3);
  EXPECT_EQ(db.emotes[0].shortText, "Boo");
  EXPECT_EQ(db.emotes[0].longText, "Boo to you");
  EXPECT_EQ(db.emotes[1].type, 0);

  ASSERT_EQ(db.seasonRewardItems.size(), 2u);
  EXPECT_EQ(db.seasonRewardItems[0].starSprite, "star");
  EXPECT_EQ(db.seasonRewardItems[0].starsState, "stars_2");
  EXPECT_EQ(db.seasonRewardItems[0].barSprite, "bar");
  EXPECT_EQ(db.seasonRewardItems[1].starSprite, "");
  EXPECT_EQ(db.seasonRewardItems[1].barSprite, "");

  ASSERT_EQ(db.storeBoxes.size(), 1u);
  const StoreBox& box = db.storeBoxes[0];
  EXPECT_EQ(box.name, "Big Box");
  EXPECT_EQ(box.description, "Many items");
  EXPECT_EQ(box.index, 2);
  EXPECT_EQ(box.purchasedCount, 5);
  EXPECT_EQ(box.bonusCount, 1);
  EXPECT_EQ(box.goldPrice, 1400);
  EXPECT_EQ(box.price, 499);
  EXPECT_EQ(box.chestType, "chest_big");
  EXPECT_EQ(box.storeItemID, "store_big");
}

TEST_F(CosmeticsTest, RecordsWithoutTheirRequiredFieldsFail) {
  struct Case {
    const char* file;
    const char* contents;
  };
  const Case cases[] = {
      {"cosmetic_items.xml", R"(<cosmetic_items><item id="a"/></cosmetic_items>)"},
      {"cosmetic_items.xml", R"(<cosmetic_items><item name="A"/></cosmetic_items>)"},
      {"emotes.xml", R"(<emotes><emote deck="knight"/></emotes>)"},
      {"emotes.xml", R"(<emotes><emote deck="knight" type="-1"/></emotes>)"},
      {"emotes.xml", R"(<emotes><emote type="1"/></emotes>)"},
      {"season_cosmetic_rewards.xml",
       R"(<season_reward_items><item starSprite="s"/></season_reward_items>)"},
      {"store_boxes.xml",
       R"(<store_boxes><box index="1" goldPrice="10" price="99"/></store_boxes>)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents);
    files = MinimalMaterial();
    files[c.file] = c.contents;
    EXPECT_FALSE(Load());
    EXPECT_TRUE(Logged("ERROR: Incomplete item definition.")) << log;
  }
}

}  // namespace

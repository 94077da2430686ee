#include "game/deck.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/play_material_db.h"
#include "tests/game/material_fixture.h"

namespace {

using DeckTest = MaterialTest;

std::vector<std::string> DeckIds(const PlayMaterialDB& db) {
  std::vector<std::string> ids;
  for (const auto& deck : db.decks) ids.push_back(deck->id);
  return ids;
}

// Hidden decks never load; dev_only decks only in development mode; a deck
// element without an id is skipped with a warning. Skipped decks' files are
// never read (these have none).
TEST_F(DeckTest, DecksListSkipsHiddenDevOnlyAndNamelessDecks) {
  files["decks.xml"] = R"(<decks>
      <deck id="knight"/>
      <deck id="ghost" hidden="true"/>
      <deck id="test" dev_only="1"/>
      <deck id="both" dev_only="true" hidden="1"/>
      <deck/>
      <deck dev_only="false"/>
      <deck id="off" hidden="false" dev_only="0"/>
      <hero id="other"/>
      <deck id="witch"/>
    </decks>)";
  files["test.xml"] = std::string("<deck name=\"Test\" ") + kKnightItems + "/>";
  files["off.xml"] = std::string("<deck name=\"Off\" ") + kKnightItems + "/>";

  ASSERT_TRUE(Load(false)) << log;
  EXPECT_EQ(DeckIds(db), (std::vector<std::string>{"knight", "off", "witch"}));
  EXPECT_EQ(CountLogged("WARNING: Found deck without ID in decks.xml, ignoring."), 2) << log;
  EXPECT_EQ(db.findHero("witch")->index, 2);
  ASSERT_TRUE(Load(true)) << log;
  EXPECT_EQ(DeckIds(db), (std::vector<std::string>{"knight", "test", "off", "witch"}));
  EXPECT_EQ(db.heroIndex.at("witch"), 3);
}

TEST_F(DeckTest, DuplicateHeroFails) {
  files["decks.xml"] = R"(<decks><deck id="knight"/><deck id="witch"/><deck id="knight"/></decks>)";
  EXPECT_FALSE(Load());
  EXPECT_TRUE(Logged("ERROR: Duplicate hero ID 'knight'.")) << log;
  EXPECT_EQ(db.decks.size(), 2u);
}

TEST_F(DeckTest, DefaultItemsNeedFourEntriesAndAWeapon) {
  struct Case {
    const char* attribute;            // null: no default_items at all
    std::vector<std::string> loaded;  // empty: the deck fails
  };
  const Case cases[] = {
      {"sword none none none", {"sword", "", "", ""}},
      {"  sword\tshield\ncharm ring  ", {"sword", "shield", "charm", "ring"}},
      {"sword none none none extra", {"sword", "", "", "", "extra"}},
      {"none sword none none", {}},
      {"sword none none", {}},
      {"", {}},
      {nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute ? c.attribute : "(absent)");
    std::string attributes = "name=\"Sir Knight\"";
    if (c.attribute) attributes += std::string(" default_items=\"") + c.attribute + "\"";
    SetKnight(attributes, "");
    bool loaded = Load();
    EXPECT_EQ(loaded, !c.loaded.empty());
    if (loaded) {
      EXPECT_EQ(Knight().defaultItems, c.loaded);
    } else {
      // Named by the deck's name, not its id.
      EXPECT_TRUE(Logged("ERROR: Invalid default items for deck 'Sir Knight'")) << log;
      EXPECT_TRUE(db.decks.empty());
      EXPECT_EQ(db.findHero("knight"), nullptr);
    }
  }
}

TEST_F(DeckTest, DeckAttributesAndTextsAreRead) {
  SetKnight(std::string(kKnightItems) + R"( name="Knight" player_init_func="KnightInit"
      action_points="3" action_points_cap="12" evade_chance="5" retaliate_chance="15"
      focused_mind_chance="25" item_restriction_code="knight" class_title_color="255 0 0"
      card_title_color="0 255 0" keyword_color="0 0 255" state_name="Guard"
      menu_particle_color="51 102 153 255" unknown="ignored")",
            R"(<class_description>A \81\ff\00\00\ffknight\82.</class_description>
      <state_description>Guard: blocks.</state_description>
      <tooltip_state_description>Blocks</tooltip_state_description>
      <default_values>
        <value action="Strike" name="damage">4</value>
        <value action="Strike" name="">9</value>
        <value name="hits">2</value>
        <other action="Strike" name="range">1</other>
        <value action="Block" name="amount"> 3 </value>
      </default_values>)");
  ASSERT_TRUE(Load()) << log;
  const Deck& deck = Knight();
  EXPECT_EQ(deck.id, "knight");
  EXPECT_EQ(deck.name, "Knight");
  EXPECT_EQ(deck.playerInitFunction, "KnightInit");
  EXPECT_EQ(deck.actionPoints, 3);
  EXPECT_EQ(deck.actionPointsCap, 12);
  EXPECT_EQ(deck.evadeChance, 5);
  EXPECT_EQ(deck.retaliateChance, 15);
  EXPECT_EQ(deck.focusedMindChance, 25);
  EXPECT_EQ(deck.itemRestrictionCode, "knight");
  EXPECT_EQ(deck.classTitleColor[0], 1.0f);
  EXPECT_EQ(deck.cardTitleColor[1], 1.0f);
  EXPECT_EQ(deck.cardTitleColor[0], 0.0f);
  EXPECT_EQ(deck.cardTextColor, (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
  EXPECT_EQ(deck.keywordColor[2], 1.0f);
  EXPECT_NEAR(deck.menuParticleColor[0], 0.2f, 1e-6f);
  EXPECT_NEAR(deck.menuParticleColor[2], 0.6f, 1e-6f);
  EXPECT_NEAR(deck.menuParticleColor[3], 1.0f, 1e-6f);
  EXPECT_EQ(deck.stateName, "Guard");
  EXPECT_EQ(deck.stateKeyword, "Guard");
  EXPECT_EQ(deck.classDescription, R"(A \81\ff\00\00\ffknight\82.)");
  EXPECT_EQ(deck.stateDescription, "Guard: blocks.");
  EXPECT_EQ(deck.tooltipStateDescription, "Blocks");
  ASSERT_EQ(deck.defaultValues.size(), 2u);
  EXPECT_EQ(deck.defaultValues[0].action, "Strike");
  EXPECT_EQ(deck.defaultValues[0].name, "damage");
  EXPECT_EQ(deck.defaultValues[0].value, 4);
  EXPECT_EQ(deck.defaultValues[1].name, "amount");
  EXPECT_EQ(deck.defaultValues[1].value, 3);

  // What a deck without these attributes has.
  SetKnight(kKnightItems, "");
  ASSERT_TRUE(Load()) << log;
  EXPECT_EQ(Knight().actionPoints, 1);
  EXPECT_EQ(Knight().actionPointsCap, 10);
  EXPECT_EQ(Knight().keywordColor, (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
  EXPECT_EQ(Knight().menuParticleColor, (std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(Knight().numLevels(), 0);
  EXPECT_EQ(Knight().levels.size(), 1u);
  EXPECT_EQ(Knight().itemRestrictionCode, "");
}

TEST_F(DeckTest, ProgressionHealthNeverDrops) {
  struct Case {
    const char* levels;
    int numLevels;        // -1: the deck fails
    const char* message;  // for a failure
  };
  const Case cases[] = {
      {R"(<level hp="100"/><level hp="100"/><level hp="120"/>)", 3, nullptr},
      {R"(<level hp="100" cost="5"/><level hp="90" cost="7"/>)", -1,
       "Invalid level 2 for deck 'knight', health 90, cost 7."},
      {R"(<level/>)", -1, "Invalid level 1 for deck 'knight', health 0, cost 0."},
      {R"(<level hp="50"/><level hp="0" cost="3"/>)", -1,
       "Invalid level 2 for deck 'knight', health 0, cost 3."},
      // Compared unsigned: a negative health reads as very large.
      {R"(<level hp="50"/><level hp="-1"/>)", 2, nullptr},
      {R"(<level hp="-1"/><level hp="50"/>)", -1,
       "Invalid level 2 for deck 'knight', health 50, cost 0."},
      {R"(<level hp="10"/><step hp="5"/><level hp="20"/>)", 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.levels);
    SetKnight(kKnightItems, std::string("<progression>") + c.levels + "</progression>");
    bool loaded = Load();
    EXPECT_EQ(loaded, c.numLevels >= 0);
    if (loaded) {
      EXPECT_EQ(Knight().numLevels(), c.numLevels);
    } else {
      EXPECT_TRUE(Logged(std::string("ERROR: ") + c.message)) << log;
      EXPECT_TRUE(db.decks.empty());
    }
  }
}

TEST_F(DeckTest, LevelsKeepTheirTextsAndTheLastModifierList) {
  SetKnight(kKnightItems, R"(<progression>
      <level hp="30" cost="0"/>
      <level hp="35" cost="250" upgraded_card="Strike" card_upgrade_descr="Hits harder.">
        <value_modifiers><modifier action="Old" name="x">1</modifier></value_modifiers>
        <value_modifiers>
          <modifier action="Strike" name="damage">2</modifier>
          <anything action="Block" name="amount">-1</anything>
          <modifier action="" name="dropped">5</modifier>
        </value_modifiers>
      </level>
    </progression>)");
  ASSERT_TRUE(Load()) << log;
  const Deck& deck = Knight();
  ASSERT_EQ(deck.numLevels(), 2);
  EXPECT_EQ(deck.levels[0].hp, 0);
  EXPECT_TRUE(deck.levels[0].modifiers.empty());
  const DeckLevel& level = deck.levels[2];
  EXPECT_EQ(level.hp, 35);
  EXPECT_EQ(level.cost, 250);
  EXPECT_EQ(level.upgradedCard, "Strike");
  EXPECT_EQ(level.cardUpgradeDescr, "Hits harder.");
  ASSERT_EQ(level.modifiers.size(), 2u);
  EXPECT_EQ(level.modifiers[0].action, "Strike");
  EXPECT_EQ(level.modifiers[1].action, "Block");
  EXPECT_EQ(level.modifiers[1].value, -1);
}

TEST_F(DeckTest, ComputeValuesAddsTheLevelsToTheDefaults) {
  SetKnight(kKnightItems, R"(
      <default_values>
        <value action="Strike" name="damage">4</value>
        <value action="Block" name="amount">3</value>
        <value action="Strike" name="damage">5</value>
      </default_values>
      <progression>
        <level hp="30"/>
        <level hp="32"><value_modifiers>
          <m action="Strike" name="damage">1</m><m action="Heal" name="amount">2</m>
        </value_modifiers></level>
        <level hp="34"><value_modifiers><m action="Strike" name="damage">3</m></value_modifiers></level>
      </progression>)");
  ASSERT_TRUE(Load()) << log;
  const Deck& deck = Knight();
  ASSERT_EQ(deck.numLevels(), 3);

  std::map<std::string, int32_t> values = {{"Other:kept", 7}};
  for (int32_t bad : {0, -1, 4}) {
    EXPECT_FALSE(deck.computeValues(&values, bad)) << bad;
  }
  EXPECT_EQ(values.size(), 1u);

  ASSERT_TRUE(deck.computeValues(&values, 1));
  EXPECT_EQ(values, (std::map<std::string, int32_t>{
                        {"Other:kept", 7}, {"Strike:damage", 5}, {"Block:amount", 3}}));
  ASSERT_TRUE(deck.computeValues(&values, 2));
  EXPECT_EQ(values["Strike:damage"], 6);
  EXPECT_EQ(values["Heal:amount"], 2);
  // The defaults are set again, the levels added again: the map is not
  // emptied, so a key only levels touch keeps growing.
  ASSERT_TRUE(deck.computeValues(&values, 3));
  EXPECT_EQ(values["Strike:damage"], 9);
  EXPECT_EQ(values["Heal:amount"], 4);
  EXPECT_EQ(values["Other:kept"], 7);
}

TEST_F(DeckTest, CardsReadTheirFieldsKindAndExpansion) {
  SetKnight(std::string(kKnightItems) + R"( state_name="Guard")", R"(
      <card name="Strike" count="2" cost="3" function="Strike" cost_function="StrikeCost"
            visual="strike_art" expansion="Relic">
        <description>Deal 4.</description>
        <effect_description>Struck.</effect_description>
        <tags>old</tags>
        <tags>melee buff</tags>
      </card>
      <class_description>between cards</class_description>
      <card name="Plain" expansion="relic"/>
      <card name="Choice"><description>Heal 2.\nor\nDraw.</description></card>
      <card name="NoChoice"><description>Heal or draw.\nor draw</description></card>)");
  ASSERT_TRUE(Load()) << log;
  const Deck& deck = Knight();
  ASSERT_EQ(deck.cards.size(), 4u);
  EXPECT_EQ(deck.expansionCardsCount, 1);
  EXPECT_EQ(deck.numCards(), 3);

  const Card& strike = deck.cards[0];
  EXPECT_EQ(strike.deck, &deck);
  EXPECT_EQ(strike.index, 0);
  EXPECT_EQ(strike.name, "Strike");
  EXPECT_EQ(strike.count, 2);
  EXPECT_EQ(strike.cost, 3);
  EXPECT_EQ(strike.func, "Strike");
  EXPECT_EQ(strike.costFunction, "StrikeCost");
  EXPECT_EQ(strike.visual, "strike_art");
  EXPECT_EQ(strike.artSlot, "strike_art");
  EXPECT_EQ(strike.expansion, 1);
  EXPECT_EQ(strike.description, "Deal 4.");
  EXPECT_EQ(strike.effectDescription, "Struck.");
  EXPECT_EQ(strike.tags, (std::vector<std::string>{"melee", "buff"}));
  EXPECT_EQ(strike.kind, CardKind_Buff);
  EXPECT_FALSE(strike.hasOption);

  const Card& plain = deck.cards[1];
  EXPECT_EQ(plain.index, 1);
  EXPECT_EQ(plain.count, 1);
  EXPECT_EQ(plain.expansion, 0);
  EXPECT_EQ(plain.kind, CardKind_Other);
  EXPECT_TRUE(deck.cards[2].hasOption);
  EXPECT_FALSE(deck.cards[3].hasOption);
}

TEST_F(DeckTest, CardKindComesFromWholeTags) {
  struct Case {
    const char* tags;
    CardKind kind;
  };
  const Case cases[] = {
      {"buff spell_dmg", CardKind_SpellDamage},
      {"debuff buff", CardKind_Buff},
      {"debuff", CardKind_Debuff},
      {"buff:2", CardKind_Other},
      {"spell_dmg:3 debuff", CardKind_Debuff},
      {"", CardKind_Other},
  };
  std::string body;
  for (const Case& c : cases)
    body += std::string("<card name=\"c\"><tags>") + c.tags + "</tags></card>";
  SetKnight(kKnightItems, body);
  ASSERT_TRUE(Load()) << log;
  ASSERT_EQ(Knight().cards.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(Knight().cards[i].kind, cases[i].kind) << cases[i].tags;
  }
}

// "<keyword>:" in a card description becomes bold, coloured text; at most the
// first four occurrences.
TEST_F(DeckTest, DescriptionsHighlightTheStateKeyword) {
  const std::string red = R"(\83\01\81\ff\00\00\ffGuard:\82\84)";
  struct Case {
    const char* attributes;
    const char* description;
    std::string expected;
  };
  const Case cases[] = {
      {R"(state_name="Guard" keyword_color="255 0 0")", "Gain 2 Guard: then Guard: again.",
       "Gain 2 " + red + " then " + red + " again."},
      {R"(state_name="Guard" keyword_color="255 0 0")",
       "Guard:Guard:Guard:Guard:Guard:", red + red + red + red + "Guard:"},
      {R"(state_name="Guard" keyword_color="255 0 0")", "Guard without colon, guard: lower.",
       "Guard without colon, guard: lower."},
      {R"(state_name="Other" state_keyword="Hex" keyword_color="16 32 171")",
       "Hex: Other:", R"(\83\01\81\10\20\ab\ffHex:\82\84 Other:)"},
      // Neither name nor keyword: the search text is the colon alone.
      {R"(keyword_color="0 0 0")", "a:b", R"(a\83\01\81\00\00\00\ff:\82\84b)"},
      // Out-of-range colours still write two digits.
      {R"(state_name="K" keyword_color="300 -20 128")", "K:", R"(\83\01\81\ff\00\80\ffK:\82\84)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    SetKnight(
        std::string(kKnightItems) + " " + c.attributes,
        std::string("<card name=\"c\"><description>") + c.description + "</description></card>");
    ASSERT_TRUE(Load()) << log;
    EXPECT_EQ(Knight().cards[0].description, c.expected);
  }
}

}  // namespace

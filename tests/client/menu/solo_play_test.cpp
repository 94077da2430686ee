// Practice and tavern games from the menu: the progress and seed texts, the
// loadouts a duel starts from, and the way from the submenus to a session
// (locally, through "requestSoloMission", refused, or failing to start).
#include <gtest/gtest.h>

#include "client/app/corveline_app.h"
#include "client/app/item_frame.h"
#include "client/app/popup.h"
#include "client/app/stand_in_screen.h"
#include "client/menu/character_sheet.h"
#include "client/menu/solo_play_menu.h"
#include "client/sessions/ai_game_session.h"
#include "client/sessions/tavern_game_session.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/ui/button.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "engine/support/json.h"
#include "game/game.h"
#include "game/play_material_db.h"
#include "game/player_config.h"
#include "tests/client/menu/menu_fixture.h"

namespace menu_test {
namespace {

// The text is a list of entries parted by semicolons, each a hero id followed by one number per
// bot class, so the class is the index into those numbers. In "crusader 3 0;witch 1" the crusader
// has 3 for class 0 and 0 for class 1. Spaces and tabs around the parts do not matter, the id must
// match whole ("crusaders" is no crusader), and whatever is not found counts as 0.
TEST(SoloPlayTextTest, PracticeStatusGivesTheStagesBeaten) {
  const std::string two = "crusader 3 0;witch 1";
  struct Case {
    std::string status, hero;
    int botClass, progress;
  } cases[] = {
      {two, "crusader", 0, 3},
      {two, "crusader", 1, 0},
      {two, "crusader", 2, 0},  // the entry is too short
      {two, "witch", 0, 1},
      {two, "pirate", 0, 0},  // no entry
      {"", "crusader", 0, 0},
      {"   ", "crusader", 0, 0},
      {"  crusader\t4 2 ; witch 5", "witch", 0, 5},
      {"crusader 2;crusader 4", "crusader", 0, 2},  // the first entry counts
      {"crusaders 2", "crusader", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SoloPlayMenu::GetPracticeProgress(c.status, c.hero, c.botClass), c.progress)
        << "'" << c.status << "' " << c.hero << " " << c.botClass;
  }
}

// Hex digits are read in pairs, the first sixteen into seeds[1] and the next sixteen into
// seeds[0]. "0000000000000001ab" thus gives 1 and then 0xab. A short half is not padded on the
// right: "123" reads the pair 12, drops the lone 3 and leaves 0x12, with nothing for seeds[0].
TEST(SoloPlayTextTest, TheSeedTextGivesTheSecondSeedFirst) {
  struct Case {
    std::string text;
    uint64_t first, second;
  } cases[] = {
      {"00000000000000010000000000000002", 2, 1},
      {"0123456789ABCDEFfedcba9876543210", 0xfedcba9876543210ull, 0x0123456789abcdefull},
      {"", 0, 0},
      {"123", 0, 0x12},  // a lone last digit ends the seed
      {"0000000000000001ab", 0xab, 1},
      {"0000000000000001abc", 0xab, 1},
      {"000000000000000100000000000000020000", 2, 1},  // digits past 32 are not read
      {"12zz", 0, 0x12},                               // a character that is no digit ends it
  };
  for (const Case& c : cases) {
    // Both start at 99, a value no row expects, so a seed the parser left unwritten shows up as a
    // failure; the empty text has to set both to 0.
    uint64_t seeds[2] = {99, 99};
    SoloPlayMenu::ParseMissionSeeds(c.text, seeds);
    EXPECT_EQ(seeds[0], c.first) << c.text;
    EXPECT_EQ(seeds[1], c.second) << c.text;
  }
}

TEST(SoloPlayTextTest, DifficultyNames) {
  const char* names[] = {"AI",      "AI Very Easy", "AI Easy", "AI Medium",
                         "AI Hard", "AI Expert",    "AI"};
  // The table is shifted by one so that it can start at stage -1. Stages 0 to 4 have names of
  // their own, while -1 and 5, just outside the range, both fall back to the plain "AI".
  for (int stage = -1; stage <= 5; ++stage) {
    EXPECT_STREQ(SoloPlayMenu::GetAiDifficultyName(stage), names[stage + 1]) << stage;
  }
}

// Signed in anonymously; the duel screen is the stand-in board, which owns
// the session it is given.
class SoloPlayTest : public MenuTest {
 protected:
  void SignIn() {
    // A new player past the tutorial, so that signing in lands on the main menu.
    m_peer.SetNewAccountStats({{"tutorial_claimed_rewards", 0x7fffffff}});
    StartMenu();
    // The hook runs when the client wants a duel screen, and keeps the session on its way to the
    // board. ReachDuel waits for this pointer, so the tests can inspect the game as it was set up
    // without a real duel being played.
    m_app->makeDuel = [this](GameSession* session) {
      m_session = session;
      return new StandInScreen("stand_in_duel.xml", session);
    };
    Post("new_player_begin");
    ASSERT_TRUE(Settle());
    Frame();
    ASSERT_EQ(Menu()->GetSubmenuStack(), std::vector<int32_t>{0});
    // These globals outlive the fixture, so a duel started by an earlier test in the same process
    // would otherwise decide the selection. A stage of -1 stands for none chosen, which leaves the
    // choice to the practice progress.
    g_lastSoloBotClass = 0;
    g_lastSoloStage = -1;
  }
  // The account statistics, as a player data reply brings them.
  void SetStats(const char* stats) {
    // The argument must be the text of a JSON object, as it is spliced in as the last member of
    // playerData; the two braces after it close playerData and the reply. The function has to
    // return void because ASSERT_TRUE leaves it on a failed parse.
    Json reply;
    ASSERT_TRUE(reply.parse((std::string(R"({"status": "success", "displayName": "Ada",
        "fullAccount": false, "playerData": {"inventory": [], "heroConfigs": {}, "stats": )") +
                             stats + "}}")
                                .c_str()));
    Menu()->UpdatePlayerData(reply, false);
  }
  // Handlers read from the sender's path which icon or arrow was pressed, so the path matters as
  // much as the message name. The message is queued, hence the frame before the caller looks at
  // the result.
  void PostFrom(const char* name, const char* sender) {
    Menu()->EnqueueMessage("SCENE", name, "", sender);
    Frame();
  }
  TextArea* Text(const char* path) { return dynamic_cast<TextArea*>(Menu()->FindEntity(path)); }
  bool Visible(const char* path) { return Menu()->FindEntity(path)->IsVisible(); }
  // The path must name an existing entity, here as in Visible. An entity with no current state
  // reads as an empty string, which makes a comparison fail plainly instead of following a null
  // pointer.
  const char* StateOf(const char* path) {
    EntityState* state = Menu()->FindEntity(path)->GetCurrentState();
    return state ? state->GetName().c_str() : "";
  }
  // Frames until the duel screen has the session.
  bool ReachDuel() {
    // The pointer is not cleared after a duel, so this can wait for one duel in each test.
    return RunUntil([&] { return m_session != nullptr; });
  }
  // Goes through the whole record and lets later requests replace earlier ones, so the last body
  // sent for the method remains. If there was none, the Json comes back as it was constructed.
  Json LastBody(const std::string& method) {
    Json body;
    for (const WebApiPeerRequest& request : m_peer.Requests()) {
      if (request.method == method) {
        EXPECT_TRUE(body.parse(request.body.c_str()));
      }
    }
    return body;
  }

  // Borrowed from the board and not to be deleted here. The tests cast it to a concrete session
  // class to check which kind of game was started.
  GameSession* m_session = nullptr;
};

TEST_F(SoloPlayTest, TheSelectionOfTheLastDuelIsRestoredAtSignIn) {
  // A remembered stage is held to the last one (9 becomes 4), and a class outside the range falls
  // back to 0 while its stage is kept (7, 2 becomes 0, 2). With stage -1 the number for the class
  // decides: class 3 reads the fourth number of "crusader 0 0 0 2" and gets stage 2, and an 8
  // there is again held to 4.
  struct Case {
    int32_t botClass, stage;
    int32_t restoredClass, restoredStage;
    const char* stats;
  } cases[] = {{2, 3, 2, 3, nullptr},
               {1, 9, 1, 4, nullptr},
               // No stage chosen yet: the progress decides.
               {3, -1, 3, 2, R"({"practice_status": "crusader 0 0 0 2"})"},
               {3, -1, 3, 4, R"({"practice_status": "crusader 0 0 0 8"})"},
               {7, 2, 0, 2, nullptr}};
  // StartMenu is called here instead of SignIn because the globals must hold the row's values
  // before the sign-in reads them, and SignIn sets them afterwards.
  StartMenu();
  bool signedIn = false;
  for (const Case& c : cases) {
    g_lastSoloBotClass = c.botClass;
    g_lastSoloStage = c.stage;
    // Later rows enter the menu again on the same session. A row without statistics keeps those of
    // the row before, and the first row cannot bring its own, since it takes the branch below.
    if (signedIn) {
      if (c.stats) SetStats(c.stats);
      Menu()->EnterSignedInMenu();
    } else {
      // The first time through the sign-in itself.
      Post("new_player_begin");
      ASSERT_TRUE(Settle());
      Frame();
      signedIn = true;
    }
    EXPECT_EQ(Menu()->GetSoloPlay().GetBotClass(), c.restoredClass) << c.botClass;
    EXPECT_EQ(Menu()->GetSoloPlay().GetStage(), c.restoredStage) << c.stage;
    // The stage settled on is written back, so the global no longer holds the 9 or the -1 it was
    // given.
    EXPECT_EQ(g_lastSoloStage, c.restoredStage);
  }
}

TEST_F(SoloPlayTest, TheLoadoutCarriesLevelAndPerkStatistics) {
  SignIn();
  MenuScreen* menu = Menu();
  // Whole and fractional numbers are both taken, fractions cut off (1.9 becomes 1). A level that
  // is missing or stored as a string counts as 1, and a missing perk statistic as 0. With the perk
  // "none" or empty no perk entry is added at all, even when the account has a "perk_none" value.
  struct Case {
    const char* stats;
    const char* perk;
    std::vector<std::pair<std::string, int32_t>> expected;
  } cases[] = {
      {R"({"crusader_level": 3, "perk_steadfast": 2})",
       "steadfast",
       {{"crusader_level", 3}, {"perk_steadfast", 2}}},
      {R"({"crusader_level": 4.0, "perk_steadfast": 1.9})",
       "steadfast",
       {{"crusader_level", 4}, {"perk_steadfast", 1}}},
      {R"({"crusader_level": "7"})", "steadfast", {{"crusader_level", 1}, {"perk_steadfast", 0}}},
      {R"({"perk_none": 3})", "none", {{"crusader_level", 1}}},
      {R"({})", "", {{"crusader_level", 1}}},
  };
  for (const Case& c : cases) {
    SetStats(c.stats);
    // Taken again: new player data replaces the loadouts.
    HeroConfig& hero = menu->GetHeroConfigs(0).GetSelected();
    // The expected names depend on this hero, as the level statistic is the hero's id followed by
    // "_level".
    ASSERT_EQ(hero.heroId, "crusader");
    hero.perk = c.perk;
    hero.items[0] = "knights_longsword";
    hero.cosmetic = "skin";
    hero.portraitIndex = 1;
    PlayerConfig config;
    menu->FillPlayerConfig(menu->GetHeroConfigs(0), &config);
    EXPECT_EQ(config.hero, "crusader");
    EXPECT_EQ(config.items[0], "knights_longsword");
    EXPECT_EQ(config.perk, c.perk);
    EXPECT_EQ(config.cosmetic, "skin");
    EXPECT_EQ(config.portraitIndex, 1u);
    // Gathered into a list of pairs so that one comparison checks names, values, order and the
    // absence of extra entries: the level comes first, then the perk.
    std::vector<std::pair<std::string, int32_t>> stats;
    for (const AccountStat& stat : config.accountStats) {
      EXPECT_EQ(stat.type, AccountStat::Type_Int);
      stats.emplace_back(stat.name, stat.intValue);
    }
    EXPECT_EQ(stats, c.expected) << c.stats;
  }
}

// On the practice screen the sheet's INVENTORY button stands clear above the
// sheet's bottom rule, labelled in capitals like the other buttons, and a
// click on it opens the inventory.
TEST_F(SoloPlayTest, ThePracticeSheetsInventoryButtonStandsInsideItsFrame) {
  SignIn();
  Post("enter_practice");
  Frame();
  Entity* sheet = Menu()->GetCharacterSheet().GetPlayerSheet().root;
  auto* button = dynamic_cast<Button*>(sheet->FindChild("customize_button"));
  auto* rule = dynamic_cast<Sprite*>(sheet->FindChild("frame_bottom"));
  ASSERT_TRUE(button && rule);
  EXPECT_EQ(TextOf(Menu()->GetCharacterSheet().GetCustomizeButtonText()), "INVENTORY");
  // Window pixels: the button's lower edge, the rule's upper edge.
  Sprite* face = button->GetSprite();
  // A sprite's local origin is its top edge with y growing downwards, so the point at its full
  // height is the lower edge, and the rule's point at zero is the upper one. Going through the
  // world matrices brings both into the same space.
  const float buttonBottom =
      face->GetWorldMatrix(true).TransformPoint({0.0f, face->GetSize().y, 0.0f}).y;
  const float ruleTop = rule->GetWorldMatrix(true).TransformPoint({0.0f, 0.0f, 0.0f}).y;
  // Window y grows downwards too, so a positive difference is a gap: a button ending at 600 needs
  // the rule at 610 or lower.
  EXPECT_GE(ruleTop - buttonBottom, 10.0f) << buttonBottom << " " << ruleTop;
  ClickButtonEntity(button);
  ASSERT_TRUE(RunUntil(
      [&] { return Menu()->GetSubmenuStack().back() == MenuScreen::Submenu_Customize; }));
}

TEST_F(SoloPlayTest, TheSheetFollowsProgressStageAndClass) {
  SignIn();
  // The crusader's entry is placed second, so the lookup has to go by hero. It gives progress 2
  // against class 0, which selects stage 2, and 9 against class 1, which is more than there are
  // stages.
  SetStats(R"({"practice_status": "witch 1; crusader 2 9 0"})");
  Post("enter_practice");
  SoloPlayMenu& solo = Menu()->GetSoloPlay();
  // The stage to play next; a progress past the last stage stops at the last.
  EXPECT_EQ(solo.GetStage(), 2);
  EXPECT_FALSE(Visible("solo_play_screen.bot_sheet.bot_state_grp"));
  EXPECT_TRUE(Visible("solo_play_screen.reward_banner"));
  // The space after the number keeps a longer one such as 450 from passing.
  EXPECT_NE(TextOf(Text("solo_play_screen.reward_banner.gold")).find("45 "), std::string::npos);
  EXPECT_EQ(TextOf(Text("solo_play_screen.difficulty")), "AI Medium");
  EXPECT_EQ(TextOf(Text("solo_play_screen.bot_sheet.character_sheet_class_selector.hero_name")),
            "Crusader");
  // Against a progress of 2, stage 1 lies below it and is beaten, stage 2 equals it and is next,
  // and stage 3 lies above it and is locked.
  EXPECT_STREQ(StateOf("solo_play_screen.missions.mission_0_1"), "beaten");
  EXPECT_STREQ(StateOf("solo_play_screen.missions.mission_0_2"), "next");
  EXPECT_STREQ(StateOf("solo_play_screen.missions.mission_0_3"), "locked");
  EXPECT_TRUE(Visible("solo_play_screen.missions.mission_0_2.selected"));

  // The two numbers closing the icon's name are the bot class and the stage, so mission_0_1 picks
  // stage 1 of class 0. That stage is beaten already, which brings up the notice and takes the
  // reward banner away.
  PostFrom("solo_mission_icon_pressed", "solo_play_screen.missions.mission_0_1");
  EXPECT_EQ(solo.GetStage(), 1);
  EXPECT_TRUE(Visible("solo_play_screen.bot_sheet.bot_state_grp"));
  EXPECT_NE(TextOf(Text("solo_play_screen.bot_sheet.bot_state_grp.subtitle"))
                .find("You have already defeated this opponent."),
            std::string::npos);
  EXPECT_FALSE(Visible("solo_play_screen.reward_banner"));

  PostFrom("solo_mission_icon_pressed", "solo_play_screen.missions.mission_0_4");
  EXPECT_NE(TextOf(Text("solo_play_screen.bot_sheet.bot_state_grp.subtitle"))
                .find("You need to defeat the previous difficulty"),
            std::string::npos);
  EXPECT_TRUE(Visible("solo_play_screen.reward_banner"));
  // An arrow's state depends on how the stage was reached as well as on which one it is. Here
  // stage 4 was picked by its icon and the next arrow reads "pressed_disabled"; reached through
  // difficulty_prev further down, the same stage leaves it "idle".
  EXPECT_STREQ(StateOf("solo_play_screen.difficulty_next_button"), "pressed_disabled");
  EXPECT_STREQ(StateOf("solo_play_screen.difficulty_prev_button"), "pressed_idle");

  // Next at the last stage wraps to the first, previous at the first to the last.
  Post("difficulty_next");
  EXPECT_EQ(solo.GetStage(), 0);
  EXPECT_STREQ(StateOf("solo_play_screen.difficulty_next_button"), "pressed_idle");
  EXPECT_STREQ(StateOf("solo_play_screen.difficulty_prev_button"), "idle");
  Post("difficulty_prev");
  EXPECT_EQ(solo.GetStage(), 4);
  EXPECT_STREQ(StateOf("solo_play_screen.difficulty_prev_button"), "pressed_idle");
  EXPECT_STREQ(StateOf("solo_play_screen.difficulty_next_button"), "idle");
  EXPECT_EQ(TextOf(Text("solo_play_screen.difficulty")), "AI Expert");

  // The bot sheet's arrows change the class and keep the stage.
  PostFrom("class_next",
           "solo_play_screen.bot_sheet.character_sheet_class_selector.class_next_button.image");
  EXPECT_EQ(solo.GetBotClass(), 1);
  EXPECT_EQ(solo.GetStage(), 4);
  EXPECT_EQ(TextOf(Text("solo_play_screen.bot_sheet.character_sheet_class_selector.hero_name")),
            "Witch");
  PostFrom("class_prev",
           "solo_play_screen.bot_sheet.character_sheet_class_selector.class_prev_button.image");
  PostFrom("class_prev",
           "solo_play_screen.bot_sheet.character_sheet_class_selector.class_prev_button.image");
  // Around the end of the deck list, past the heroes without missions.
  EXPECT_EQ(solo.GetBotClass(), 3);
}

// The bot sheet is a character sheet in its plain look: frames without value
// badges, no item names, a slot the main hand leaves unusable locked, and the
// bot's perk at the bot's level, its tooltip included.
TEST_F(SoloPlayTest, TheBotSheetShowsTheBotsLoadoutAsACharacterSheet) {
  SignIn();
  Post("enter_practice");
  // The crusader's last stage: a two-handed maul, two trinkets, a perk of level 3.
  PostFrom("solo_mission_icon_pressed", "solo_play_screen.missions.mission_0_4");
  const BotConfig& bot = g_playMaterialDB.soloBots[0][4];
  const Perk* perk = g_playMaterialDB.findPerk(bot.perk);
  ASSERT_NE(perk, nullptr);
  // The test leans on the game's data here: the second slot must be empty for the maul to be what
  // locks it. If the bot's loadout changes, this stops the test before the icon check misleads.
  ASSERT_EQ(bot.inventory[1], "none");
  CharacterSheet::Sheet& sheet = Menu()->GetSoloPlay().GetBotSheet();
  for (int i = 0; i < CharacterSheet::kSlots; ++i) {
    // An empty slot has a null item, while the bot's data writes "none", so null is translated
    // before comparing.
    const Item* item = sheet.items[i]->GetItem();
    EXPECT_EQ(item ? item->id : "none", bot.inventory[i]) << i;
    EXPECT_TRUE(sheet.items[i]->IsVisible()) << i;
    EXPECT_FALSE(sheet.items[i]->GetValueLabel()->IsVisible()) << i;
    EXPECT_FALSE(sheet.itemNames[i]->IsVisible()) << i;
    EXPECT_FALSE(sheet.forgeItems[i]->IsVisible()) << i;
  }
  const TextureInfo& empty = sheet.items[1]->GetEmptyIcon()->GetVisual();
  ASSERT_NE(empty.atlas, nullptr);
  EXPECT_EQ(empty.baseSlot, empty.atlas->FindSlot("item_slot_locked"));
  EXPECT_TRUE(sheet.equipmentTitle->IsVisible());
  EXPECT_FALSE(sheet.craftMessage->IsVisible());
  EXPECT_TRUE(sheet.perkIconRoot->IsVisible());
  EXPECT_EQ(sheet.perkIcon.GetLevel(), bot.perkLevel);
  EXPECT_EQ(TextOf(sheet.perkName), perk->name + "  (level " + std::to_string(bot.perkLevel) + ")");
  const std::string portrait = bot.deck + "_0";
  ASSERT_FALSE(sheet.portraitRoot->GetChildren().empty());
  EXPECT_EQ(sheet.portraitRoot->GetChildren().front()->GetName(), portrait);

  // The player has no level of that perk; the tooltip tells the bot's.
  Popup& tooltip = Menu()->GetTooltipPopup();
  PostFrom("show_perk_tooltip",
           "solo_play_screen.bot_sheet.character_sheet_equipment.perk_icon.icon_border");
  ASSERT_TRUE(tooltip.IsVisible());
  EXPECT_NE(tooltip.GetPlainText().find(perk->name + " - level " + std::to_string(bot.perkLevel)),
            std::string::npos)
      << tooltip.GetPlainText();

  // The first stage has no perk.
  PostFrom("solo_mission_icon_pressed", "solo_play_screen.missions.mission_0_0");
  EXPECT_FALSE(sheet.perkIconRoot->IsVisible());
  EXPECT_EQ(TextOf(sheet.perkName), "No perk");
  // The same slot is empty again, but this bot's main hand leaves it usable, so the icon is the
  // ordinary empty one and not the lock seen at stage 4.
  EXPECT_EQ(sheet.items[1]->GetItem(), nullptr);
  EXPECT_EQ(sheet.items[1]->GetEmptyIcon()->GetVisual().baseSlot,
            empty.atlas->FindSlot("item_empty"));
}

TEST_F(SoloPlayTest, ABeatenStageIsPlayedWithLocalSeedsAndNoRequest) {
  SignIn();
  SetStats(R"({"practice_status": "crusader 2", "crusader_level": 2})");
  Post("enter_practice");
  PostFrom("solo_mission_icon_pressed", "solo_play_screen.missions.mission_0_1");
  // Drops the requests of the sign-in, so that an empty list below speaks for the start of the
  // duel alone. Stage 1 lies below the progress of 2, hence no seeds are asked for.
  m_peer.ClearRecords();
  Post("play_solo");
  ASSERT_TRUE(ReachDuel());
  EXPECT_TRUE(Methods().empty());
  auto* session = dynamic_cast<AiGameSession*>(m_session);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->humanPlayerIndex(), 0);
  EXPECT_EQ(session->game()->playerConfig(0).hero, "crusader");
  EXPECT_EQ(IntAccountStat(session->game()->playerConfig(0), "crusader_level", 0), 2);
  const BotConfig& bot = g_playMaterialDB.soloBots[0][1];
  EXPECT_EQ(session->game()->playerConfig(1).hero, bot.deck);
  EXPECT_EQ(session->game()->playerConfig(1).items[1], bot.inventory[1]);
  EXPECT_EQ(session->playerInfo(1).name, "AI Easy");
  // Starting the duel notes the submenu to come back to, and the class and stage from which the
  // selection is later restored.
  EXPECT_EQ(g_returnSubmenu, MenuScreen::Submenu_Practice);
  EXPECT_EQ(g_lastSoloBotClass, 0);
  EXPECT_EQ(g_lastSoloStage, 1);
}

TEST_F(SoloPlayTest, TheNextStageStartsWithTheSeedsTheServerIssued) {
  SignIn();
  // The second number belongs to class 1, so stage 3 of that class is the next to beat and has to
  // be issued by the server.
  SetStats(R"({"practice_status": "crusader 0 3"})");
  Post("enter_practice");
  PostFrom("solo_mission_icon_pressed", "solo_play_screen.missions.mission_1_3");
  ASSERT_EQ(Menu()->GetSoloPlay().GetStage(), 3);
  WebApiScript seeds;
  seeds.body = R"({"status": "success", "playerGoesFirst": false,
                   "seed": "00000000000000010000000000000002"})";
  // Held, so the second press surely comes while the request is out.
  seeds.held = true;
  m_peer.Script("requestSoloMission", seeds);
  m_peer.ClearRecords();
  Post("play_solo");
  // A second press while the request is out sends nothing more.
  Post("play_solo");
  // The reply is let go once the request has arrived and both presses have been posted. The single
  // entry in Methods() then shows that the second press was dropped.
  ASSERT_TRUE(m_peer.WaitForRequests("requestSoloMission", 1));
  m_peer.ReleaseHeld();
  ASSERT_TRUE(ReachDuel());
  EXPECT_EQ(Methods(), (std::vector<std::string>{"requestSoloMission"}));
  Json body = LastBody("requestSoloMission");
  EXPECT_EQ(body.get("session").stringValue(), m_app->GetSessionToken());
  EXPECT_EQ(body.get("playerHero").stringValue(), "crusader");
  EXPECT_EQ(body.get("mission").asInt64(), 1);
  EXPECT_EQ(body.get("stage").asInt64(), 3);

  auto* session = dynamic_cast<AiGameSession*>(m_session);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->gameMode(), GameMode_Solo);
  // The reply said the player does not go first, so the human takes index 1 and the bot index 0,
  // which is why the bot's deck and name are looked up at 0 below.
  EXPECT_EQ(session->humanPlayerIndex(), 1);
  // The later half of the seed text, 2, becomes the game's seed, and the earlier half, 1, the low
  // part of its sequence.
  EXPECT_EQ(session->game()->seed(), 2u);
  EXPECT_EQ(session->game()->seqLo(), 1u);
  EXPECT_EQ(session->game()->seqHi(), 0u);
  EXPECT_EQ(session->game()->playerConfig(0).hero, g_playMaterialDB.soloBots[1][3].deck);
  EXPECT_EQ(session->playerInfo(0).name, "AI Hard");
}

TEST_F(SoloPlayTest, TheTestPeerIssuesTheFirstStage) {
  SignIn();
  // The new account has no practice_status, so the progress is 0 and the first stage is the one to
  // be issued, this time by the peer's own unscripted answer.
  Post("enter_practice");
  Post("play_solo");
  ASSERT_TRUE(ReachDuel());
  auto* session = dynamic_cast<AiGameSession*>(m_session);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->gameMode(), GameMode_Solo);
  EXPECT_EQ(LastBody("requestSoloMission").get("stage").asInt64(), 0);
}

TEST_F(SoloPlayTest, ARefusalShowsTheConnectionTextAndALockedStageOnlyItsSound) {
  SignIn();
  Post("enter_practice");
  // The reply itself arrives with code 200; the refusal lies in the status within the body.
  m_peer.Script("requestSoloMission", {200, R"({"status": "missionLocked"})", 0});
  Post("play_solo");
  ASSERT_TRUE(Settle());
  Frame();
  EXPECT_TRUE(m_log.Contains("Start solo mission request failed, status: 'missionLocked'."));
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_Connection));
  EXPECT_NE(Menu()->GetConnectionPopup().GetPlainText().find("Cannot connect to server"),
            std::string::npos);
  EXPECT_EQ(m_app->GetPendingSwitch(), CorvelineApp::SwitchKind_None);

  Post("dismiss_connection_error");
  m_peer.ClearRecords();
  // Nothing is beaten in class 2, so its stage 3 is locked and the press must end before a request
  // is sent.
  PostFrom("solo_mission_icon_pressed", "solo_play_screen.missions.mission_2_3");
  Post("play_solo");
  Frame();
  EXPECT_TRUE(Methods().empty());
  EXPECT_EQ(m_app->GetPendingSwitch(), CorvelineApp::SwitchKind_None);
}

TEST_F(SoloPlayTest, ADuelThatCannotStartStaysInTheMenu) {
  SignIn();
  Post("enter_practice");
  // An unknown item lets the request succeed and makes the game's own setup fail afterwards. The
  // short seed is no obstacle: "01" reads as 1 for seeds[1] and 0 for seeds[0].
  Menu()->GetHeroConfigs(0).GetSelected().items[0] = "no_such_item";
  m_peer.Script("requestSoloMission",
                {200, R"({"status": "success", "playerGoesFirst": true, "seed": "01"})", 0});
  Post("play_solo");
  ASSERT_TRUE(Settle());
  Frame();
  EXPECT_TRUE(m_log.Contains("Cannot initialize game.")) << m_log.Added();
  EXPECT_EQ(m_app->GetPendingSwitch(), CorvelineApp::SwitchKind_None);
  EXPECT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Practice);

  // The tavern game uses the same spoiled loadout for its second player, so it must fail to start
  // as well, this time with no server reply involved.
  Post("back");
  Post("enter_tavern");
  Post("start_tavern_game");
  EXPECT_EQ(m_app->GetPendingSwitch(), CorvelineApp::SwitchKind_None);
}

TEST_F(SoloPlayTest, TheTavernsFirstPlayerIsTheSecondLoadout) {
  SignIn();
  Menu()->GetHeroConfigs(1).SelectHero("witch");
  Post("enter_tavern");
  EXPECT_TRUE(Visible("tavern_game_screen.other_player_sheet"));
  EXPECT_EQ(TextOf(Text(
                "tavern_game_screen.other_player_sheet.character_sheet_class_selector.hero_name")),
            "Witch");
  // The sender is the image inside the arrow button, as when the button is clicked; the path up to
  // the sheet tells whose class is to change.
  PostFrom("class_next",
           "tavern_game_screen.other_player_sheet.character_sheet_class_selector.class_next_button."
           "image");
  EXPECT_EQ(Menu()->GetHeroConfigs(1).GetSelectedHeroId(), "assassin");
  EXPECT_EQ(TextOf(Text(
                "tavern_game_screen.other_player_sheet.character_sheet_class_selector.hero_name")),
            "Assassin");
  // A script may name the arrow button itself.
  const char* arrows = "tavern_game_screen.other_player_sheet.character_sheet_class_selector.";
  PostFrom("class_prev", (std::string(arrows) + "class_prev_button").c_str());
  EXPECT_EQ(Menu()->GetHeroConfigs(1).GetSelectedHeroId(), "witch");
  PostFrom("class_next", (std::string(arrows) + "class_next_button").c_str());
  EXPECT_EQ(Menu()->GetHeroConfigs(1).GetSelectedHeroId(), "assassin");
  // The change is kept in the second player's file.
  HeroConfigs saved;
  // A fresh object loaded from the second player's file proves that the choice was written out,
  // not just held by the menu. The first player's loadout must stay as it was.
  saved.Load(1);
  EXPECT_EQ(saved.GetSelectedHeroId(), "assassin");
  EXPECT_EQ(Menu()->GetHeroConfigs(0).GetSelectedHeroId(), "crusader");

  Post("start_tavern_game");
  ASSERT_TRUE(ReachDuel());
  auto* session = dynamic_cast<TavernGameSession*>(m_session);
  ASSERT_NE(session, nullptr);
  // The order is turned round on the way into the game: loadout 1 becomes player 0, and loadout 0,
  // the account's own, player 1.
  EXPECT_EQ(session->game()->playerConfig(0).hero, "assassin");
  EXPECT_EQ(session->game()->playerConfig(1).hero, "crusader");
  EXPECT_EQ(g_returnSubmenu, MenuScreen::Submenu_Tavern);
}

}  // namespace
}  // namespace menu_test

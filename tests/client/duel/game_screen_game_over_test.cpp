// The end of a duel on screen: the game-over screen built from its message
// (outcome, banners, portraits, duration, statistics), the reward boxes of
// every reward type, their reveal, the way back to the menu with the result
// recorded, and the sponsored-video reward claim.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "client/app/corveline_app.h"
#include "client/duel/game_screen.h"
#include "client/menu/menu_quests.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_state.h"
#include "engine/platform/clock.h"
#include "engine/render/atlas.h"
#include "engine/render/particle_system.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "engine/render/text_markup.h"
#include "engine/support/json.h"
#include "game/feedback_messages.h"
#include "game/play_material_db.h"
#include "tests/client/duel/duel_screen_fixture.h"
#include "tests/support/waiting.h"

namespace duel_test {
namespace {

// Feeds encoded game-over messages to a scripted session and checks the texts, pictures, states
// and records that the duel screen makes from them. The GameOver builder appends reward records in
// call order, Read queues the message and runs one frame, and Find then looks up the widgets it
// filled. Begin has to come first, because it starts the duel and its first turn. Tests that play
// several duels tear the fixture down and set it up again between them, so no case sees the screen
// of the one before.
std::string TextOf(Entity* entity) {
  auto* text = dynamic_cast<TextArea*>(entity);
  if (!text) return "<none>";
  const std::vector<unsigned char>& bytes = text->GetTextBytes();
  // The bytes keep their markup codes, which the rating check needs to find a colour; PlainOf is
  // the variant without them.
  return std::string(bytes.begin(), bytes.end());
}

// The characters of a rich text, without its codes.
std::string PlainOf(Entity* entity) {
  auto* text = dynamic_cast<TextArea*>(entity);
  return text ? PlainTextOf(text->GetTextBytes()) : "<none>";
}

// Compares slot indices, with the name looked up in the sprite's own atlas. A missing sprite or
// atlas counts as not showing the slot.
bool ShowsSlot(Entity* entity, const char* slot) {
  auto* sprite = dynamic_cast<Sprite*>(entity);
  if (!sprite || !sprite->GetVisual().atlas) return false;
  return sprite->GetVisual().baseSlot == sprite->GetVisual().atlas->FindSlot(slot);
}

// The game-over payload: winner, turns, both health pairs, then rewards.
struct GameOver {
  FeedbackBuilder message;
  // The winner is a session index, 0 or 1, or one of the two draw values 2 and 3. The player is
  // the mask the message is addressed to, which must match the local player for the screen to
  // react.
  explicit GameOver(int winner, uint8_t player = 1, int health0 = 40, int health1 = 0)
      : message(GameMessage_GameOver, player) {
    // Turns and both maximum healths are fixed here: the statistics test expects "Turns Played:
    // 14", and a health of 30 out of 60 as a half bar.
    message.U8(winner).U16(14).U16(health0).U16(60).U16(health1).U16(60);
  }
  // Each reward starts with its type byte, 0 to 9, which is also the index of its picture among
  // the box's type_icons. Returning the builder lets rewards be chained in the order they are to
  // be read.
  GameOver& Gold(int amount, int booster) {
    message.U8(0).U16(amount).U8(booster);
    return *this;
  }
  GameOver& Rating(int previous, int change, int rank) {
    // The change is signed but travels as 16 bits: -12 is written as 65524 and has to come back as
    // -12 for the expected rating of 1488.
    message.U8(1).U16(previous).U16(static_cast<uint16_t>(change)).U8(rank);
    return *this;
  }
  GameOver& Rank(int rank, int gold) {
    // The string is part of the record, so it is written even though no check looks at it; without
    // it the rewards that follow would be read from the wrong place.
    message.U8(2).U8(rank).U16(gold).Str("unused");
    return *this;
  }
  GameOver& Perk(int level, const std::string& perk) {
    message.U8(3).U8(level).Str(perk);
    return *this;
  }
  GameOver& Quest(const std::string& quest, int progress, int gold) {
    // Only the progress travels. The goal, the 3 in "Progress: 2/3", is not in the message.
    message.U8(4).Str(quest).U16(progress).U16(gold);
    return *this;
  }
  GameOver& Arena(int result, int gold) {
    message.U8(5).U8(result).U16(gold);
    return *this;
  }
  GameOver& ItemReward(const std::string& item) {
    message.U8(6).Str(item);
    return *this;
  }
  GameOver& Icon(const std::string& slot, int count) {
    message.U8(7).Str(slot).U8(count);
    return *this;
  }
  GameOver& IconOnly() {
    // This record is its type byte alone, so the next reward's type follows directly.
    message.U8(8);
    return *this;
  }
  GameOver& Shards(int amount) {
    message.U8(9).U16(amount);
    return *this;
  }
};

class GameOverTest : public DuelScreenTest {
 protected:
  // The mask names the local player: 1 is the session's first player, 2 its second. A failed
  // ASSERT returns only from this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
  // the test as well.
  void Begin(int localMask = 1) {
    ASSERT_TRUE(StartDuel(MakeSession("crusader", "witch", localMask))) << m_log.Added();
    m_session->Queue(FeedbackBuilder(GameMessage_StartTurn, 1).U16(1));
    ASSERT_TRUE(DrainMessages()) << m_log.Added();
  }
  // One frame must be enough to take the message; the empty queue proves that the checks after
  // this call see its effect.
  void Read(const GameOver& gameOver) {
    m_session->Queue(gameOver.message);
    Frame();
    ASSERT_EQ(m_session->Pending(), 0u);
  }
  // Paths are relative to the game_over group. The sponsored-video button hangs directly under
  // game_over_grp, so its test searches from the screen instead.
  Entity* Find(const char* path) {
    return Screen()->FindEntity((std::string("game_over_grp.game_over.") + path).c_str());
  }
  // The side is a screen side, not a session index. A missing portrait gives 99, a value that no
  // case expects.
  float Saturation(int side) {
    auto* portrait =
        dynamic_cast<Sprite*>(Find(("blazon_p" + std::to_string(side) + ".portrait").c_str()));
    return portrait ? portrait->GetSaturation() : 99.0f;
  }
};

TEST_F(GameOverTest, AMessageForTheOtherSideChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  // The message carries a win and gold, either of which would show if the address 2 were ignored
  // while the local mask is 1.
  ASSERT_NO_FATAL_FAILURE(Read(GameOver(0, 2).Gold(30, 0)));
  EXPECT_EQ(Screen()->GetGamePhase(), GameScreen::GamePhase_Play);
  EXPECT_TRUE(Screen()->GetRewardBoxes().empty());
  EXPECT_FALSE(Screen()->IsGameOverPending());
}

// Banners and portraits go by screen side, while the flag and the result go by the local player's
// view: 1 won, 2 lost, 3 drawn. A winner's portrait has saturation 0 and a loser's -1; draw value
// 2 treats both as winners here, draw value 3 gives both -1.
TEST_F(GameOverTest, TheOutcomeShowsOnFlagBannersAndPortraits) {
  struct Case {
    int localMask;
    int winner;
    const char* flag;
    const char* decoration;
    const char* banner0;
    const char* banner1;
    float saturation0, saturation1;
    int result;
  } cases[] = {
      {1, 0, "flag_victory", "flag_decoration_victory", "banner_winner", "banner_loser", 0, -1, 1},
      {1, 1, "flag_defeat", "flag_decoration_defeat", "banner_loser", "banner_winner", -1, 0, 2},
      {1, 2, "flag_victory", "flag_decoration_draw", "banner_winner", "banner_winner", 0, 0, 3},
      {1, 3, "flag_victory", "flag_decoration_draw", "banner_winner", "banner_winner", -1, -1, 3},
      // The local player is the session's second: winner 1 is screen side 0.
      {2, 1, "flag_victory", "flag_decoration_victory", "banner_winner", "banner_loser", 0, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mask " << c.localMask << " winner " << c.winner);
    ASSERT_NO_FATAL_FAILURE(Begin(c.localMask));
    // The message is addressed to the local player, or it would be ignored. Both healths stay
    // above zero, so no death delays the flag.
    ASSERT_NO_FATAL_FAILURE(Read(GameOver(c.winner, c.localMask == 2 ? 2 : 1, 40, 20)));
    EXPECT_EQ(Screen()->GetGamePhase(), GameScreen::GamePhase_GameOver);
    EXPECT_TRUE(ShowsSlot(Find("flag"), c.flag));
    EXPECT_TRUE(ShowsSlot(Find("flag.decoration"), c.decoration));
    EXPECT_TRUE(ShowsSlot(Find("banner_p0"), c.banner0));
    EXPECT_TRUE(ShowsSlot(Find("banner_p1"), c.banner1));
    EXPECT_FLOAT_EQ(Saturation(0), c.saturation0);
    EXPECT_FLOAT_EQ(Saturation(1), c.saturation1);
    EXPECT_EQ(Screen()->GetSession()->m_result, c.result);
    // Nobody died: the screen goes on to the flag at once.
    EXPECT_TRUE(Screen()->IsGameOverPending());
    // The next Begin needs a fresh fixture. The SetUp after the last case is matched by the test
    // framework's own TearDown.
    TearDown();
    SetUp();
  }
}

// Every rank tier of the play material (its season reward: a bar, a star
// and a "stars_N" state) on both blazons of the board and on both blazons of
// the game-over flag: the tier's own pictures, the first N stars shown.
TEST_F(GameOverTest, EveryRankTierShowsItsBarAndStarsOnTheBoardAndTheFlag) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  std::vector<std::string> tiers;
  // Only the ids are kept. Each tier is looked up again after its duel has started, so no pointer
  // into the play material is held across a rebuild of the fixture.
  for (const SeasonRewardItem& item : g_playMaterialDB.seasonRewardItems) tiers.push_back(item.id);
  ASSERT_GE(tiers.size(), 3u) << "bronze, silver and gold at least";
  // The tier's pictures on a blazon's bar and stars under `root`.
  auto expectTier = [](Entity* root, const SeasonRewardItem& tier, const char* where) {
    // The ASSERTs below leave only this lambda, so a broken blazon is reported under its own trace
    // and the remaining ones are still checked.
    SCOPED_TRACE(where);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(tier.starsState.rfind("stars_", 0), 0u) << tier.starsState;
    // Skips the six characters of "stars_", whose presence was just checked: "stars_2" gives 2.
    const int stars = atoi(tier.starsState.c_str() + 6);
    ASSERT_TRUE(stars >= 1 && stars <= 3) << tier.starsState;
    auto* bar = dynamic_cast<Sprite*>(root->FindChild("bar_background"));
    ASSERT_TRUE(bar && bar->GetVisual().atlas);
    // ShowsSlot only compares two indices, so a negative lookup is ruled out separately; it could
    // otherwise equal the index of a sprite without a picture.
    EXPECT_GE(bar->GetVisual().atlas->FindSlot(tier.barSprite.c_str()), 0) << tier.barSprite;
    EXPECT_TRUE(ShowsSlot(bar, tier.barSprite.c_str()));
    // All three stars must carry the tier's picture and state, hidden ones included. With two
    // stars, 0 and 1 are visible and 2 is not.
    for (int k = 0; k < 3; ++k) {
      auto* star = dynamic_cast<Sprite*>(root->FindChild(("star_" + std::to_string(k)).c_str()));
      ASSERT_TRUE(star && star->GetVisual().atlas) << k;
      EXPECT_GE(star->GetVisual().atlas->FindSlot(tier.starSprite.c_str()), 0) << tier.starSprite;
      EXPECT_TRUE(ShowsSlot(star, tier.starSprite.c_str())) << k;
      ASSERT_NE(star->GetCurrentState(), nullptr) << k;
      EXPECT_EQ(star->GetCurrentState()->GetName(), tier.starsState) << k;
      EXPECT_EQ(star->IsVisible(), k < stars) << k;
    }
  };
  for (const std::string& id : tiers) {
    SCOPED_TRACE(id);
    // Comes first in the loop because the Begin above has already used the fixture.
    TearDown();
    SetUp();
    // Opened before the duel starts, so complaints logged while the board is built are covered
    // too.
    LogTail tail;
    ScriptedGameSession* session = MakeSession("crusader", "witch", 1);
    // Both players get the same tier before StartDuel, so either blazon can be held against the
    // one expected item.
    session->Player(0).seasonRewardItem = id;
    session->Player(1).seasonRewardItem = id;
    session->mode = GameMode_Ranked;
    ASSERT_TRUE(StartDuel(session)) << m_log.Added();
    m_session->Queue(FeedbackBuilder(GameMessage_StartTurn, 1).U16(1));
    ASSERT_TRUE(DrainMessages()) << m_log.Added();
    const SeasonRewardItem* tier = g_playMaterialDB.findSeasonRewardItem(id);
    ASSERT_NE(tier, nullptr);
    for (int side = 0; side < 2; ++side) {
      Entity* blazon = Screen()->GetPlayer(side).blazon.GetRoot();
      ASSERT_NE(blazon, nullptr);
      expectTier(blazon->FindChild("shake_group"), *tier, side ? "board p1" : "board p0");
    }
    ASSERT_NO_FATAL_FAILURE(Read(GameOver(0).Rating(1500, 20, 2)));
    // Runs three seconds of the game-over screen before the flag's blazons are compared.
    for (int i = 0; i < 30; ++i) Frame(0.1f);
    expectTier(Find("blazon_p0"), *tier, "flag p0");
    expectTier(Find("blazon_p1"), *tier, "flag p1");
    ReadFrame(("game_over_tier_" + id).c_str());
    // Catches a missing picture or state on entities that the checks above do not look at one by
    // one.
    EXPECT_FALSE(tail.Contains("Cannot find base slot")) << tail.Added();
    EXPECT_FALSE(tail.Contains("Invalid state name")) << tail.Added();
  }
}

TEST_F(GameOverTest, TurnsDurationStatisticsAndNamesFillTheFlag) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  // Seven different values, in the order of the labels below, so two swapped statistics would
  // show.
  Screen()->GetPlayer(0).stats = {1, 2, 3, 4, 5, 6, 7};
  // 187 s and a little, however long reading the message takes.
  FrozenClock clock;
  Screen()->SetStartTime(PGetTimeNs());
  // The duration is cut to whole seconds: 187 is 3 * 60 + 7, hence "3m7s". Rounding 187.999 up
  // would give "3m8s".
  clock.Advance(187.999);
  ASSERT_NO_FATAL_FAILURE(Read(GameOver(0, 1, 30, 12)));
  const std::string turns = PlainOf(Find("text_flag.turns_played"));
  EXPECT_NE(turns.find("Turns Played: 14"), std::string::npos) << turns;
  EXPECT_NE(turns.find("Duration: 3m7s"), std::string::npos) << turns;
  EXPECT_EQ(PlainOf(Find("text_flag.value_names")),
            "Heal\nDamage\nWeapon Attacks\nCritical Hits\nTokens Played\nAvoided Damage\n"
            "Blocked Damage\n");
  EXPECT_EQ(PlainOf(Find("text_flag.values_p0")), "1\n2\n3\n4\n5\n6\n7\n");
  EXPECT_EQ(TextOf(Find("blazon_p0.name")), "Alba");
  EXPECT_EQ(TextOf(Find("blazon_p1.name")), "Brand");
  EXPECT_EQ(TextOf(Find("blazon_p1.hp_value")), "12");
  auto* bar = dynamic_cast<Sprite*>(Find("blazon_p0.hp_bar"));
  ASSERT_NE(bar, nullptr);
  // A health of 30 out of 60 moves y to 0.5 while w stays at 1.0, so the bar is cut at one end
  // only.
  EXPECT_FLOAT_EQ(bar->GetSubrect().y, 0.5f);
  EXPECT_FLOAT_EQ(bar->GetSubrect().w, 1.0f);
}

TEST_F(GameOverTest, EveryRewardTypeMakesItsBoxInOrder) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  // Sixteen rewards make ten boxes: two zero amounts and four unknown names or indices are passed
  // over. Their fields must still be consumed, or the rewards after them would be misread, and
  // they must not use up a box number.
  GameOver gameOver(0);
  gameOver
      .Gold(0, 1)                 // no box
      .Gold(35, 1)                // box 0
      .Rating(1500, -12, 2)       // box 1
      .Rank(2, 200)               // box 2
      .Rank(99, 10)               // no rank of that index: no box
      .Perk(2, "steadfast")       // box 3
      .Perk(1, "no_such_perk")    // no box
      .Quest("win_games", 2, 60)  // box 4
      .Quest("no_such_quest", 1, 1)
      .Arena(1, 120)              // box 5
      .ItemReward("steel_sword")  // box 6
      .ItemReward("no_such_item")
      .Icon("reward_icon_generic", 3)  // box 7
      .IconOnly()                      // box 8
      .Shards(0)
      .Shards(25);  // box 9
  ASSERT_NO_FATAL_FAILURE(Read(gameOver));
  const std::vector<GameScreen::RewardBox>& boxes = Screen()->GetRewardBoxes();
  // Fatal on a mismatch, because the lines below index all ten boxes.
  ASSERT_EQ(boxes.size(), 10u) << m_log.Added();
  const int types[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The distance is taken from the first two boxes and must then hold for the whole column: box 3
  // stands at three times the spacing.
  const float spacing = boxes[1].root->GetPosition().y - boxes[0].root->GetPosition().y;
  EXPECT_GT(spacing, 0.0f);
  for (size_t i = 0; i < boxes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(boxes[i].root->GetName(), "reward_box_" + std::to_string(i));
    EXPECT_FLOAT_EQ(boxes[i].root->GetPosition().y, static_cast<float>(i) * spacing);
    const std::vector<Entity*>& icons = boxes[i].root->FindChild("type_icons")->GetChildren();
    // Exactly one icon may be visible in a box, the one whose index is the reward's type.
    for (int t = 0; t < 10; ++t) EXPECT_EQ(icons[t]->IsVisible(), t == types[i]) << t;
  }
  EXPECT_EQ(PlainOf(boxes[0].description), "Gold: +35\n");
  // The indicator belongs to the box of 35 gold, not to the empty gold reward before it that also
  // offered a booster.
  EXPECT_EQ(Screen()->GetGoldBoostIndicator(), boxes[0].boosterIcon);
  EXPECT_EQ(TextOf(boxes[1].ratingValue), "1488");
  // Read with its codes, since the colour of the change is checked below.
  const std::string rating = TextOf(boxes[1].description);
  EXPECT_NE(rating.find("-12"), std::string::npos);
  EXPECT_EQ(rating.find('+'), std::string::npos);
  // The change is red.
  EXPECT_NE(rating.find(std::string("\x81\xff\x0a\x0a\xff", 5)), std::string::npos);
  EXPECT_NE(PlainOf(boxes[2].description).find("New Rank: "), std::string::npos);
  EXPECT_NE(PlainOf(boxes[3].description).find("Steadfast level 2"), std::string::npos);
  EXPECT_NE(PlainOf(boxes[4].description).find("Progress: 2/3"), std::string::npos);
  // Progress 2 of 3 is not complete, so the check mark stays hidden and the record of completed
  // quests stays empty.
  EXPECT_FALSE(boxes[4].questCompleted->IsVisible());
  EXPECT_NE(PlainOf(boxes[5].description).find("Arena Victory"), std::string::npos);
  EXPECT_NE(PlainOf(boxes[6].description).find("Steel Sword"), std::string::npos);
  EXPECT_EQ(TextOf(boxes[7].countIcon->FindChild("value")), "You received: 3x");
  EXPECT_EQ(PlainOf(boxes[9].description), "Corve Shards: +25\n");
  // The unknown perk that came later in the message must not replace the recorded one.
  EXPECT_EQ(g_clientApp->GetLastGame().upgradedPerkId, "steadfast");
  EXPECT_TRUE(g_clientApp->GetLastGame().completedQuestIds.empty());
}

TEST_F(GameOverTest, AFreeGoldRewardOfNothingLeavesTheBoosterAlone) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  // The booster byte is set, but with an amount of zero there is no box whose icon could become
  // the indicator.
  ASSERT_NO_FATAL_FAILURE(Read(GameOver(0).Gold(0, 1)));
  EXPECT_TRUE(Screen()->GetRewardBoxes().empty());
  EXPECT_EQ(Screen()->GetGoldBoostIndicator(), nullptr);
}

TEST_F(GameOverTest, ACompletedQuestIsCheckedRecordedAndTracked) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  std::vector<std::string> events;
  // Collects the event bodies instead of sending them. It has to be in place before the message is
  // read, because reading it is what reports the quest.
  g_clientApp->GetAnalytics()->SetSender(
      [&](const std::string&, const std::string& body) { events.push_back(body); });
  g_clientApp->GetAnalytics()->StartSession(0, "track-alba", false);
  // The menu's record of when the quest was given.
  g_dailyQuestSlots[1] = {"win_games", 1767000000};
  // The progress of 3 reaches the goal, which turns the text from progress to "Completed" and
  // records the quest.
  ASSERT_NO_FATAL_FAILURE(Read(GameOver(0).Quest("win_games", 3, 60)));
  // The slots are global, so the entry is cleared as soon as the message has been read and before
  // an ASSERT can end the test.
  g_dailyQuestSlots[1] = {};
  ASSERT_EQ(Screen()->GetRewardBoxes().size(), 1u);
  const GameScreen::RewardBox& box = Screen()->GetRewardBoxes()[0];
  EXPECT_TRUE(box.questCompleted->IsVisible());
  EXPECT_NE(PlainOf(box.description).find("Completed: +60 gold"), std::string::npos);
  ASSERT_EQ(g_clientApp->GetLastGame().completedQuestIds.size(), 1u);
  EXPECT_EQ(g_clientApp->GetLastGame().completedQuestIds[0], "win_games");
  bool quest = false, gold = false;
  // Other events may lie between the two, so each is searched for by its name together with its
  // quest or source in the same body.
  for (const std::string& body : events) {
    if (body.find("\"dailyQuestCompleted\"") != std::string::npos &&
        body.find("\"win_games\"") != std::string::npos) {
      quest = true;
      EXPECT_NE(body.find("1767000000"), std::string::npos) << body;
    }
    if (body.find("\"goldEarned\"") != std::string::npos &&
        body.find("\"daily_quest\"") != std::string::npos) {
      gold = true;
    }
  }
  EXPECT_TRUE(quest);
  EXPECT_TRUE(gold);
}

TEST_F(GameOverTest, TheBoxesOpenOneAfterAnotherAndExitReturnsToTheMenu) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  ASSERT_NO_FATAL_FAILURE(Read(GameOver(0, 1, 40, 5).Gold(35, 0).Shards(10).IconOnly()));
  // The layer comes on with the pending game over; the flag drops and the
  // boxes slide in by their own animations.
  ASSERT_TRUE(Screen()->IsGameOverPending());
  ASSERT_TRUE(RunUntil([&] { return Screen()->IsLayerOn(GameScreen::SceneLayer_GameOver); }));
  const std::vector<GameScreen::RewardBox>& boxes = Screen()->GetRewardBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  // The index counts past the last box: 3 means that boxes 0, 1 and 2 have all had their turn.
  ASSERT_TRUE(RunUntil([&] { return Screen()->GetCurrentRewardBox() == 3; }))
      << "box " << Screen()->GetCurrentRewardBox();
  for (const GameScreen::RewardBox& box : boxes) EXPECT_TRUE(box.root->IsVisible());

  Post("exit", "exit_button");
  // The result is recorded as soon as exit is pressed, while the screen itself is still there.
  EXPECT_EQ(g_clientApp->GetLastGame().result, 1);
  // Leaving takes further frames. Once the screen is gone, the reference to its boxes must not be
  // used any more.
  ASSERT_TRUE(RunUntil([&] { return m_app->GetGameScreen() == nullptr; })) << m_log.Added();
}

TEST_F(GameOverTest, TheSponsoredVideoClaimShowsEachOutcome) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  ASSERT_NO_FATAL_FAILURE(Read(GameOver(1)));
  GameScreen* screen = Screen();
  // No video plays here: the button stays hidden.
  Entity* watchAd = screen->FindEntity("game_over_grp.watch_ad_button");
  ASSERT_NE(watchAd, nullptr);
  EXPECT_FALSE(watchAd->IsVisible());
  EXPECT_FALSE(screen->GetAdRewardPopup().IsVisible());

  // Still running: nothing changes.
  screen->SetAdRewardPending(true);
  screen->HandleSponsoredVideoResult(254);
  EXPECT_TRUE(screen->IsAdRewardPending());
  EXPECT_FALSE(screen->GetAdRewardPopup().IsVisible());
  for (int state : {0, -1}) {
    SCOPED_TRACE(state);
    // Set anew in each pass, because the previous result cleared it.
    screen->SetAdRewardPending(true);
    screen->HandleSponsoredVideoResult(state);
    EXPECT_FALSE(screen->IsAdRewardPending());
    EXPECT_TRUE(screen->GetAdRewardPopup().IsVisible());
    // Closed before the next result, so that a visible popup can only come from that result.
    Post("close_ad_reward");
    EXPECT_FALSE(screen->GetAdRewardPopup().IsVisible());
  }

  // A null reply and a refused claim show the error; a granted one the gold.
  JsonValue none;
  screen->OnClaimAdRewardFinished(none);
  EXPECT_TRUE(screen->GetAdRewardPopup().IsVisible());
  // Fields missing from the reply are read as an empty status and zero gold.
  EXPECT_NE(m_log.Added().find("status '', gold 0"), std::string::npos);
  Post("close_ad_reward");
  JsonValue refused(JsonValue::Type_Object);
  refused.member("status").setString("refused");
  screen->OnClaimAdRewardFinished(refused);
  EXPECT_TRUE(screen->GetAdRewardPopup().IsVisible());
  Post("close_ad_reward");
  JsonValue granted(JsonValue::Type_Object);
  granted.member("status").setString("success");
  granted.member("adRewardGold").setInt64(25);
  screen->OnClaimAdRewardFinished(granted);
  EXPECT_TRUE(screen->GetAdRewardPopup().IsVisible());
  // The popup opens for every reply, so the logged status and amount are what tells a granted
  // claim from a refused one.
  EXPECT_NE(m_log.Added().find("status 'success', gold 25"), std::string::npos);
}

}  // namespace
}  // namespace duel_test

namespace duel_test {
namespace {

TEST_F(GameOverTest, ABoughtBoosterLightsTheGoldBox) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  ASSERT_NO_FATAL_FAILURE(Read(GameOver(0, 1, 40, 5).Gold(35, 1)));
  ASSERT_EQ(Screen()->GetRewardBoxes().size(), 1u);
  // Kept in a local pointer, because the screen drops its indicator once the booster is bought
  // while the sprite itself stays.
  auto* booster = dynamic_cast<Sprite*>(Screen()->GetGoldBoostIndicator());
  ASSERT_NE(booster, nullptr);
  EXPECT_TRUE(ShowsSlot(booster, "menu_gold_booster_off"));
  Post("store_show", "booster_icon");
  EXPECT_TRUE(Screen()->IsLayerOn(GameScreen::SceneLayer_Store));

  // A reply without a booster time leaves the icon as it is.
  JsonValue none(JsonValue::Type_Object);
  Screen()->OnGoldBoosterUpdated(none);
  EXPECT_EQ(Screen()->GetGoldBoostIndicator(), booster);
  JsonValue bought(JsonValue::Type_Object);
  // The time is nested under playerData and stats; the empty reply above has none of these levels
  // and must leave everything unchanged.
  bought.member("playerData").member("stats").member("gold_booster_until").setInt64(1893456000);
  Screen()->OnGoldBoosterUpdated(bought);
  EXPECT_TRUE(ShowsSlot(booster, "menu_gold_booster_on"));
  // With the indicator gone there is no booster left to offer, and a later update has no icon to
  // change.
  EXPECT_EQ(Screen()->GetGoldBoostIndicator(), nullptr);
}

// Without a booster offered, the game-over screen opens no store.
TEST_F(GameOverTest, TheStoreOpensOnlyForAnOfferedBooster) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  ASSERT_NO_FATAL_FAILURE(Read(GameOver(0, 1, 40, 5).Gold(35, 0)));
  ASSERT_EQ(Screen()->GetGoldBoostIndicator(), nullptr);
  // The same event opens the store in the test above; only the missing indicator makes the
  // difference.
  Post("store_show", "booster_icon");
  EXPECT_FALSE(Screen()->IsLayerOn(GameScreen::SceneLayer_Store));
}

// Once the banners are down, the loser's side gives off grey embers; the
// winner's sparkles gold when the winner is the local player, and nothing
// rains on a defeat.
TEST_F(GameOverTest, TheBannersStartEachSidesSparkles) {
  const struct {
    int winner;  // game index; the local player is 0
    const char* p0;
    const char* p1;
  } cases[] = {{0, "sparkles_win", "sparkles_loss"}, {1, "sparkles_loss", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.winner);
    ASSERT_NO_FATAL_FAILURE(Begin());
    ASSERT_NO_FATAL_FAILURE(Read(GameOver(c.winner, 1, 40, 0).Gold(35, 0)));
    auto* p0 = dynamic_cast<ParticleSystem*>(Find((std::string("particles_p0.") + c.p0).c_str()));
    ASSERT_NE(p0, nullptr);
    // The message alone must not start the particles; they wait for the banners.
    EXPECT_FALSE(p0->IsEmissionEnabled());
    ASSERT_TRUE(RunUntil([&] { return p0->IsEmissionEnabled(); }, 0.1f)) << m_log.Added();
    for (const char* kind : {"sparkles_win", "sparkles_loss"}) {
      auto* p1 = dynamic_cast<ParticleSystem*>(Find((std::string("particles_p1.") + kind).c_str()));
      ASSERT_NE(p1, nullptr);
      // The null test comes first, since a std::string must not be built from a null name. On a
      // defeat it makes both kinds on side 1 expected off.
      EXPECT_EQ(p1->IsEmissionEnabled(), c.p1 && std::string(c.p1) == kind) << kind;
    }
    // Picks the kind this case does not expect on side 0, which has to stay off after the right
    // one has started.
    auto* otherP0 = dynamic_cast<ParticleSystem*>(Find(
        std::string(c.p0) == "sparkles_win" ? "particles_p0.sparkles_loss" : "particles_p0.sparkles_win"));
    ASSERT_NE(otherP0, nullptr);
    EXPECT_FALSE(otherP0->IsEmissionEnabled());
    // One second of emission, so that particles exist by the time they are counted.
    for (int i = 0; i < 10; ++i) Frame(0.1f);
    EXPECT_FALSE(p0->GetParticles().empty());
    EXPECT_FALSE(m_log.Contains("No particles")) << m_log.Added();
    TearDown();
    SetUp();
  }
}

// After a ranked duel's last box the column leaves upwards from where it
// is, by 1600 units, and is hidden.
// The column stays long enough to read after its last box is in, then
// leaves upwards from where it is, uncovering the statistics.
TEST_F(GameOverTest, ARankedColumnStaysToBeReadThenSlidesAwayFromWhereItIs) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  // Set before the message is read, so the game over is handled as that of a ranked duel.
  m_session->mode = GameMode_Ranked;
  ASSERT_NO_FATAL_FAILURE(Read(GameOver(0, 1, 40, 0).Gold(35, 0).Rating(1000, 25, 3)));
  Entity* column = Find("reward_boxes_anchor");
  ASSERT_NE(column, nullptr);
  ASSERT_TRUE(RunUntil([&] { return Screen()->GetCurrentRewardBox() == 2; }, 0.1f));
  const GameScreen::RewardBox& rating = Screen()->GetRewardBoxes()[1];
  // The height is taken once both boxes are in; it is the reference for the whole reading time.
  const float settled = column->GetPosition().y;
  constexpr float kReadingSeconds = 5.0f;
  // About fifty frames of 0.1 s, each checked, so even a short jump or blink of the column would
  // fail.
  for (float t = 0.0f; t < kReadingSeconds; t += 0.1f) {
    Frame(0.1f);
    ASSERT_TRUE(IsEntityShown(Screen(), rating.description)) << t << " s after the last box";
    ASSERT_FLOAT_EQ(column->GetPosition().y, settled) << t << " s after the last box";
  }
  EXPECT_EQ(PlainOf(rating.description), "Rating: +25\n");
  EXPECT_EQ(TextOf(rating.ratingValue), "1025");
  ASSERT_TRUE(RunUntil([&] {
    const EntityState* state = column->GetCurrentState();
    return state && state->GetName() == "disappear";
  }));
  // Taken as the state begins, because the slide is relative: a column starting at 300 has to end
  // near -1300.
  const float from = column->GetPosition().y;
  EXPECT_GT(from, 0.0f) << "the column stands where its boxes took it";
  ASSERT_TRUE(RunUntil([&] { return !column->IsVisible(); }, 0.1f));
  EXPECT_NEAR(column->GetPosition().y, from - 1600.0f, 1.0f);
}

}  // namespace
}  // namespace duel_test

// Combat on the duel screen: what a hit shows and plays by its payload, the
// delayed magic hit, the mirrored attack, achievements outside local duels,
// and the turn warnings and counters of the passive-play label.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/duel/game_screen.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_state.h"
#include "engine/render/text_area.h"
#include "game/feedback_messages.h"
#include "game/game.h"
#include "tests/client/duel/duel_screen_fixture.h"
#include "tests/client/fake_steam.h"
#include "tests/support/log_tail.h"

namespace duel_test {
namespace {

std::string StateOf(Entity* entity) {
  if (!entity) return "<none>";
  EntityState* state = entity->GetCurrentState();
  return state ? state->GetName() : std::string();
}

std::string TextOf(TextArea* text) {
  if (!text) return "<none>";
  const std::vector<unsigned char>& bytes = text->GetTextBytes();
  return std::string(bytes.begin(), bytes.end());
}

class GameScreenCombatTest : public DuelScreenTest {
 protected:
  // A duel of a crusader with an axe against a witch, in the first turn.
  void Begin(GameMode mode = GameMode_Solo, bool steam = false) {
    if (steam) {
      auto fake = std::make_unique<FakeSteam>();
      m_fakeSteam = fake.get();
      m_steam = std::move(fake);
      m_appOptions.push_back("NoSteam=0");
    }
    ScriptedGameSession* session = MakeSession("crusader", "witch");
    session->mode = mode;
    session->Player(0).items[0] = "ember_axe";
    session->Player(1).items[0] = "steel_sword";
    ASSERT_TRUE(StartDuel(session)) << m_log.Added();
    if (steam) {
      for (const char* name : {"ach_brute", "ach_now_you_see_me", "ach_like_a_stone"}) {
        m_fakeSteam->achievements[name] = false;
        m_fakeSteam->stats[std::string(name) + "_stat"] = 0;
      }
      m_fakeSteam->PostStatsReceived(k_EResultOK, m_fakeSteam->appID);
      Frame();
    }
    for (int p = 0; p < 2; ++p) {
      Screen()->GetPlayer(p).values[GameScreen::PlayerValue_Health] = 60;
      Screen()->GetPlayer(p).values[GameScreen::PlayerValue_HealthMax] = 60;
    }
    m_session->Queue(FeedbackBuilder(GameMessage_StartTurn, 1).U16(1));
    // Weapon damage shows on the weapon of an action box.
    m_session->Queue(FeedbackBuilder(GameMessage_WeaponDamage, 1).U8(1));
    ASSERT_TRUE(DrainMessages()) << m_log.Added();
  }
  // Reads one queued message in one frame.
  void ReadOne(const FeedbackBuilder& message) {
    Screen()->SetWaitingForFeedback(false);
    m_session->Queue(message);
    Frame();
    ASSERT_EQ(m_session->Pending(), 0u);
  }
  static FeedbackBuilder Damage(int dealer, int target, int amount, int type,
                                const std::string& source = "ember_axe") {
    FeedbackBuilder message(GameMessage_Damage, static_cast<uint8_t>(dealer));
    message.U8(target)
        .U16(amount)
        .U16(60 - amount)
        .U8(type)
        .U32(0)
        .U8(source.empty() ? 255 : 1)
        .Str(source);
    return message;
  }
  Entity* Find(const char* path) { return Screen()->FindEntity(path); }
  Entity* Shake(int player) {
    return Screen()->GetPlayer(player).blazon.GetRoot()->FindChild("shake_group");
  }

  FakeSteam* m_fakeSteam = nullptr;
};

TEST_F(GameScreenCombatTest, AHitShowsAndPlaysWhatItsPayloadSays) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  struct Case {
    int amount, type;
    const char* hitSound;     // the damage splash's sound
    const char* shake;        // the target's shake group
    const char* soundPlayer;  // the screen's sound player
  } cases[] = {
      {9, 1, "axe_1", "shake", "idle"},
      {10, 1, "axe_2", "shake", "idle"},
      {19, 1, "axe_2", "shake", "idle"},
      // The witch of portrait 0 is a woman.
      {20, 1, "axe_2", "shake_big", "female_hurt"},
      {5, 3, "over_time", "still", "idle"},
      {12, 6, "gun_2", "still", "idle"},
      {4, 4, "magic", "still", "idle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.amount << " of type " << c.type);
    Find("sound_player")->EnterState("idle", true);
    Shake(1)->EnterState("still", true);
    Find("damage_splash.sound")->EnterState("idle", true);
    ReadOne(Damage(1, 2, c.amount, c.type));
    EXPECT_EQ(StateOf(Find("damage_splash.sound")), c.hitSound);
    EXPECT_EQ(StateOf(Shake(1)), c.shake);
    EXPECT_EQ(StateOf(Find("sound_player")), c.soundPlayer);
    EXPECT_EQ(StateOf(Find("damage_splash")), "show");
    EXPECT_TRUE(Screen()->IsWaitingForFeedback());
    EXPECT_EQ(TextOf(dynamic_cast<TextArea*>(Find("damage_splash.text"))),
              std::to_string(c.amount));
  }
  EXPECT_EQ(Screen()->GetPlayer(0).stats[1], 9 + 10 + 19 + 20 + 5 + 12 + 4);
}

TEST_F(GameScreenCombatTest, ZeroDamagePlaysOnlyTheFailureUnlessABlockSounds) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  Find("damage_splash")->EnterState("idle", true);
  ReadOne(Damage(1, 2, 0, 1));
  EXPECT_EQ(StateOf(Find("sound_player")), "failed_action");
  EXPECT_EQ(StateOf(Find("damage_splash")), "idle");
  EXPECT_FALSE(Screen()->IsWaitingForFeedback());

  ReadOne(FeedbackBuilder(GameMessage_ShieldBlock, 2).U8(7).U8(0).U8(0));
  ReadOne(Damage(1, 2, 0, 1));
  EXPECT_EQ(StateOf(Find("sound_player")), "shield_block");
  EXPECT_EQ(Screen()->GetPlayer(1).stats[6], 7);
}

TEST_F(GameScreenCombatTest, OnlyMagicDamageToTheOtherWaitsForItsAnimation) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  // Self damage, even magic, shows at once.
  Find("damage_splash")->EnterState("idle", true);
  ReadOne(Damage(1, 1, 8, 2, ""));
  EXPECT_EQ(StateOf(Find("damage_splash")), "show");
  EXPECT_EQ(Screen()->GetPlayer(0).stats[1], 0);

  Find("damage_splash")->EnterState("idle", true);
  ReadOne(Damage(1, 2, 8, 2, ""));
  EXPECT_EQ(StateOf(Find("damage_splash")), "idle");
  EXPECT_EQ(StateOf(Find("attack_animations")), "magic_damage");
  EXPECT_TRUE(Screen()->IsWaitingForFeedback());
  // The bolt's arrival finishes the hit.
  ASSERT_TRUE(RunUntil([&] { return StateOf(Find("damage_splash")) == "show"; })) << m_log.Added();
  EXPECT_EQ(StateOf(Find("damage_splash.fire_sound")), "magic");
}

// A bleed or a hex is told from the side that takes it; the damage it does
// counts for the side that put it there, other damage a hero takes from
// itself for nobody.
TEST_F(GameScreenCombatTest, DamageOverTimeCountsForTheOtherSide) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  ReadOne(Damage(2, 2, 6, 3, ""));
  ReadOne(Damage(1, 1, 4, 3, ""));
  ReadOne(Damage(2, 2, 3, 5, ""));
  EXPECT_EQ(Screen()->GetPlayer(0).stats[1], 6);
  EXPECT_EQ(Screen()->GetPlayer(1).stats[1], 4);
}

TEST_F(GameScreenCombatTest, WeaponAttacksFlyBetweenTheBlazonsMirroredToTheLeft) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  Entity* attack = Find("attack_animations");
  ReadOne(FeedbackBuilder(GameMessage_WeaponDamage, 1).U8(1));
  EXPECT_EQ(StateOf(attack), "axe_damage");
  const float scaleOut = attack->GetScale().x;
  EXPECT_EQ(Screen()->GetPlayer(0).stats[2], 2);
  EXPECT_EQ(Screen()->GetPlayer(0).slowTurnCount, -1);
  ASSERT_FALSE(Screen()->GetLogActionEntries().empty());

  ReadOne(FeedbackBuilder(GameMessage_WeaponDamage, 2).U8(1));
  EXPECT_EQ(StateOf(attack), "sword_damage");
  const float scaleBack = attack->GetScale().x;
  EXPECT_NE(scaleOut, 0.0f);
  EXPECT_LT(scaleOut * scaleBack, 0.0f) << "the way back is mirrored";
  EXPECT_FLOAT_EQ(std::abs(scaleOut), std::abs(scaleBack));

  // An empty slot writes its line and starts no attack.
  const size_t actions = Screen()->GetLogActionEntries().size();
  attack->EnterState("idle", true);
  ReadOne(FeedbackBuilder(GameMessage_WeaponDamage, 1).U8(3));
  EXPECT_EQ(Screen()->GetLogActionEntries().size(), actions + 1);
  EXPECT_EQ(StateOf(attack), "idle");
  EXPECT_EQ(Screen()->GetPlayer(0).stats[2], 2);
}

TEST_F(GameScreenCombatTest, BlowsSplashAboveTheirPlayer) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  Entity* splash = Find("floating_splash");
  Entity* image = Find("floating_splash.img");
  struct Case {
    FeedbackBuilder message;
    const char* slot;
  } cases[] = {
      {FeedbackBuilder(GameMessage_Miss, 1).U8(1), "miss"},
      {FeedbackBuilder(GameMessage_Parry, 2).U16(6), "parry"},
      {FeedbackBuilder(GameMessage_Evade, 2).U16(4), "evade"},
      {FeedbackBuilder(GameMessage_Retaliate, 1).U8(0), "retaliate"},
      {FeedbackBuilder(GameMessage_CriticalHit, 1).U8(1).Str("Crushing blow"), "critical_hit"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.slot);
    image->EnterState("idle", true);
    ReadOne(c.message);
    EXPECT_EQ(StateOf(image), "go_up");
    EXPECT_EQ(StateOf(Find("floating_splash.sound")), c.slot);
    EXPECT_FLOAT_EQ(splash->GetRotation2D(), 0.0f);
  }
  EXPECT_EQ(Screen()->GetPlayer(1).stats[5], 10);
  EXPECT_EQ(Screen()->GetPlayer(0).stats[3], 1);
  EXPECT_EQ(StateOf(Find("critical_hit_target_splash")), "show");
}

TEST_F(GameScreenCombatTest, HealingAndHealthMoveTheBar) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  ReadOne(FeedbackBuilder(GameMessage_Heal, 1).U8(1).U16(6).U16(50).U32(0).U8(255).Str(""));
  EXPECT_EQ(StateOf(Find("heal_splash")), "show");
  EXPECT_EQ(StateOf(Find("heal_splash.text")), "show") << "the healed amount swells in";
  EXPECT_EQ(Screen()->GetPlayer(0).stats[0], 6);
  ReadOne(FeedbackBuilder(GameMessage_Heal, 1).U8(1).U16(0).U16(50).U32(0).U8(255).Str(""));
  EXPECT_EQ(StateOf(Find("sound_player")), "failed_action");
  EXPECT_EQ(Screen()->GetPlayer(0).stats[0], 6);

  ReadOne(FeedbackBuilder(GameMessage_Health, 2).U16(33));
  EXPECT_EQ(Screen()->GetPlayer(1).values[GameScreen::PlayerValue_Health], 33);
}

// The rules count a hero's class achievement for the local player only,
// outside local duels and for progress above 0.
TEST_F(GameScreenCombatTest, ClassAchievementsCountOnlyTheLocalPlayersProgress) {
  const struct {
    GameMode mode;
    int player;
    uint32_t progress;
    int expected;
  } cases[] = {
      {GameMode_Solo, 1, 7, 7},
      {GameMode_Solo, 2, 7, 0},
      {GameMode_Solo, 1, 0, 0},
      {GameMode_Local, 1, 7, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " player " << c.player);
    ASSERT_NO_FATAL_FAILURE(Begin(c.mode, true));
    ReadOne(FeedbackBuilder(GameMessage_ClassAchievement, c.player).U32(c.progress));
    Frame();
    EXPECT_EQ(m_fakeSteam->stats["ach_like_a_stone_stat"], c.expected);
    TearDown();
    SetUp();
  }
}

TEST_F(GameScreenCombatTest, LocalDuelsAdvanceNoAchievement) {
  ASSERT_NO_FATAL_FAILURE(Begin(GameMode_Local, true));
  ReadOne(Damage(1, 2, 50, 1));
  ReadOne(FeedbackBuilder(GameMessage_Evade, 1).U16(5));
  EXPECT_EQ(m_fakeSteam->stats["ach_brute_stat"], 0);
  EXPECT_EQ(m_fakeSteam->stats["ach_now_you_see_me_stat"], 0);
  EXPECT_EQ(m_fakeSteam->CallCount("SetStat"), 0u);
}

TEST_F(GameScreenCombatTest, HeavyHitsAndEvasionAdvanceAchievementsElsewhere) {
  ASSERT_NO_FATAL_FAILURE(Begin(GameMode_Solo, true));
  ReadOne(Damage(1, 2, 49, 1));
  EXPECT_EQ(m_fakeSteam->stats["ach_brute_stat"], 0);
  ReadOne(Damage(1, 2, 50, 1));
  ReadOne(FeedbackBuilder(GameMessage_Evade, 1).U16(5));
  EXPECT_EQ(m_fakeSteam->stats["ach_brute_stat"], 1);
  EXPECT_EQ(m_fakeSteam->stats["ach_now_you_see_me_stat"], 5);
}

// The turns-remaining count has the board's shared label; each player's
// passive-play count stands at their own side and names them, so a player
// tells their own warning from the opponent's. Both sides' counts at once,
// at 1280x720 and 4:3: each label lies inside the window, in its player's
// half, and its text reads at 12 px or more.
TEST_F(GameScreenCombatTest, EachPlayersPassivePlayCountStandsAtTheirSide) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  auto* shared = dynamic_cast<TextArea*>(Find("align1.passive_play_turns"));
  auto* own = dynamic_cast<TextArea*>(Find("align0.p0_passive_play"));
  auto* far = dynamic_cast<TextArea*>(Find("align1.p1_passive_play"));
  ASSERT_TRUE(shared && own && far);
  EXPECT_FALSE(own->IsVisible());
  EXPECT_FALSE(far->IsVisible());
  ReadOne(FeedbackBuilder(GameMessage_TurnsRemaining, 0).U32(12));
  EXPECT_EQ(TextOf(shared), "Turns remaining: 12");
  EXPECT_TRUE(shared->IsVisible());

  const std::string me = m_session->Player(0).name, them = m_session->Player(1).name;
  const std::string ownCount = me + ": passive play turns 2/3";
  const std::string farCount = them + ": passive play turns 3/3";
  const struct {
    int player;  // as the message names it: 1 the local player, 2 the opponent
    uint8_t state;
    std::string own, far;  // the labels' texts after it, "" hidden
  } cases[] = {
      {1, 5, "", ""},  // an odd state only warns
      {1, 4, ownCount, ""},
      {2, 6, ownCount, farCount},
      {1, 0, "", farCount},
      {2, 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "player " << c.player << " state " << int(c.state));
    ReadOne(FeedbackBuilder(GameMessage_PassivePlay, c.player).U8(c.state).U8(6));
    EXPECT_EQ(TextOf(own), c.own);
    EXPECT_EQ(own->IsVisible(), !c.own.empty());
    EXPECT_EQ(TextOf(far), c.far);
    EXPECT_EQ(far->IsVisible(), !c.far.empty());
    EXPECT_EQ(TextOf(shared), "Turns remaining: 12");
  }

  ReadOne(FeedbackBuilder(GameMessage_PassivePlay, 1).U8(4).U8(6));
  ReadOne(FeedbackBuilder(GameMessage_PassivePlay, 2).U8(6).U8(6));
  for (const auto& window : {std::pair{1280, 720}, std::pair{1024, 768}}) {
    SCOPED_TRACE(testing::Message() << window.first << "x" << window.second);
    ResizeWindow(window.first, window.second);
    Frame();
    for (TextArea* label : {own, far}) {
      label->UpdateLayout(true);
      const Matrix3x4& world = label->GetWorldMatrix(true);
      const Vector3 from = world.TransformPoint({0.0f, 0.0f, 0.0f});
      const Vector3 to = world.TransformPoint({label->GetWindowSize().x, label->GetWindowSize().y, 0});
      const float scale = (to.y - from.y) / label->GetWindowSize().y;
      EXPECT_GE(static_cast<float>(label->GetFontSize()) * scale, 12.0f);
      EXPECT_GE(from.x, 0.0f);
      EXPECT_LE(to.x, static_cast<float>(window.first));
      // The local player's half is the bottom one, the opponent's the top.
      const float midY = (from.y + to.y) * 0.5f;
      if (label == own) {
        EXPECT_GT(midY, window.second * 0.5f);
      } else {
        EXPECT_LT(midY, window.second * 0.5f);
      }
    }
  }
  ReadOne(FeedbackBuilder(GameMessage_TurnsRemaining, 0).U32(static_cast<uint32_t>(-1)));
  EXPECT_FALSE(shared->IsVisible());

  ReadOne(FeedbackBuilder(GameMessage_PlayerValues, 1).Str("rage").U32(3).Str("rage").U32(5));
  EXPECT_EQ(Screen()->GetPlayer(0).namedValues.at("rage"), 5);
  // Only the pirate keeps a drink counter.
  ReadOne(FeedbackBuilder(GameMessage_Drinks, 2).U8(3));
  EXPECT_EQ(Screen()->GetPlayer(1).blazon.GetDrinks(), 0);
}

// What each passive-play message of a duel adds to the combat log and how
// the label reads after it: a count, the warning that opens the last turn,
// the limit, leaving passive play, and leaving it again, which adds nothing.
TEST_F(GameScreenCombatTest, PassivePlayWarningsGoToTheCombatLog) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  auto* label = dynamic_cast<TextArea*>(Find("align1.p1_passive_play"));
  ASSERT_NE(label, nullptr);
  const std::string name = m_session->Player(1).name + ": passive play turns ";
  struct Case {
    uint8_t state;
    std::vector<std::string> lines;  // the combat log's lines, in order
    std::string label;
  };
  const Case cases[] = {
      {4, {"WARNING: Passive play!", "Passive play turns: 2/6"}, name + "2/6"},
      {11, {"WARNING: Passive play!"}, name + "2/6"},
      {12, {"WARNING: Passive play!", "Passive play turns: 6/6"}, name + "6/6"},
      {0, {"Exited passive play."}, ""},
      {0, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << int(c.state));
    LogTail tail;
    ReadOne(FeedbackBuilder(GameMessage_PassivePlay, 2).U8(c.state).U8(12));
    std::vector<std::string> lines;
    const std::string added = tail.Added();
    for (size_t at = added.find("[GAME] "); at != std::string::npos;
         at = added.find("[GAME] ", at + 1)) {
      const size_t end = added.find('\n', at);
      lines.push_back(added.substr(at + 7, end == std::string::npos ? end : end - at - 7));
    }
    // Each line is the passive player's, under their name.
    std::vector<std::string> expected;
    for (const std::string& line : c.lines)
      expected.push_back(m_session->Player(1).name + ": " + line);
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(TextOf(label), c.label);
    EXPECT_EQ(label->IsVisible(), !c.label.empty());
  }
}

}  // namespace
}  // namespace duel_test

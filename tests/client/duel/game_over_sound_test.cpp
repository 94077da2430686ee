// What the end of a duel sounds like and what it tells Steam: on a sound
// device that records its plays, the flag drops with the victory, defeat or
// draw sound and the music stops; every sound the duel screen names is found
// in its package; a local duel's victory touches no achievement, a ranked
// one advances its achievements.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "client/duel/game_screen.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/state_processes.h"
#include "engine/sound/sound.h"
#include "engine/sound/sound_device.h"
#include "game/feedback_messages.h"
#include "tests/client/duel/duel_screen_fixture.h"
#include "tests/client/fake_steam.h"
#include "tests/support/scripted_sound_device.h"

namespace duel_test {
namespace {

std::string StateOf(Entity* entity) {
  EntityState* state = entity ? entity->GetCurrentState() : nullptr;
  return state ? state->GetName() : std::string("<none>");
}

// The sound of the first sound process of `entity`'s state, or "".
std::string SoundOf(Entity* entity, const char* stateName) {
  EntityState* state = entity ? entity->FindState(stateName) : nullptr;
  if (!state) return "<no state>";
  for (StateProcess* process : state->GetProcesses()) {
    if (auto* sound = dynamic_cast<SoundProcess*>(process)) {
      return sound->GetSound() ? sound->GetSound()->GetName() : std::string();
    }
  }
  return "<no sound process>";
}

FeedbackBuilder GameOver(int winner, int health0, int health1) {
  FeedbackBuilder message(GameMessage_GameOver, 1);
  message.U8(winner).U16(14).U16(health0).U16(60).U16(health1).U16(60);
  return message;
}

class GameOverSoundTest : public DuelScreenTest {
 protected:
  void SetUp() override {
    Sound::SetDeviceFactory([](SoundDevice** device) -> SoundResult {
      *device = new ScriptedDevice;
      return SOUND_OK;
    });
    DuelScreenTest::SetUp();
  }
  void TearDown() override {
    DuelScreenTest::TearDown();  // the application shuts the sound down
    Sound::Shutdown();
    Sound::SetDeviceFactory(nullptr);
  }
  void Begin(GameMode mode = GameMode_Solo, bool steam = false) {
    if (steam) {
      auto fake = std::make_unique<FakeSteam>();
      m_fakeSteam = fake.get();
      m_steam = std::move(fake);
      m_appOptions.push_back("NoSteam=0");
    }
    ScriptedGameSession* session = MakeSession("crusader", "witch");
    session->mode = mode;
    ASSERT_TRUE(StartDuel(session)) << m_log.Added();
    ASSERT_TRUE(Sound::IsRunning());
    if (steam) {
      for (const char* name :
           {"ach_debutant", "ach_combatant", "ach_knight", "ach_demigod", "ach_skill_not_luck"}) {
        m_fakeSteam->achievements[name] = false;
        m_fakeSteam->stats[std::string(name) + "_stat"] = 0;
      }
      m_fakeSteam->PostStatsReceived(k_EResultOK, m_fakeSteam->appID);
      Frame();
    }
    m_session->Queue(FeedbackBuilder(GameMessage_StartTurn, 1).U16(1));
    ASSERT_TRUE(DrainMessages()) << m_log.Added();
  }
  void Read(const FeedbackBuilder& message) {
    m_session->Queue(message);
    Frame();
    ASSERT_EQ(m_session->Pending(), 0u);
  }
  Entity* SoundPlayer() { return Screen()->FindEntity("game_over_grp.game_over.sound_player"); }
  size_t AchievementCalls() const {
    size_t count = 0;
    for (const char* call :
         {"GetAchievement", "SetAchievement", "GetStat", "SetStat", "StoreStats"})
      count += m_fakeSteam->CallCount(call);
    return count;
  }

  FakeSteam* m_fakeSteam = nullptr;
};

TEST_F(GameOverSoundTest, TheDuelScreenFindsEverySoundItNames) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  EXPECT_FALSE(m_log.Contains("Cannot open sound file")) << m_log.Added();
  EXPECT_FALSE(m_log.Contains("Could not get sound")) << m_log.Added();
  // The hero's music plays from the start.
  EXPECT_EQ(StateOf(Screen()->GetMusic()), "enabled_crusader");
  EXPECT_EQ(SoundOf(Screen()->GetMusic(), "enabled_crusader"), "client.pak/duel_music_crusader");
  EXPECT_GT(ScriptedDevice::current->plays, 0);
}

TEST_F(GameOverSoundTest, TheFlagDropsWithTheOutcomesSoundAndTheMusicStops) {
  struct Case {
    int winner, health0, health1;
    const char* sound;
  } cases[] = {
      {0, 40, 5, "client.pak/duel_victory_sound"},
      {1, 5, 40, "client.pak/duel_defeat_sound"},
      {2, 5, 5, "client.pak/duel_draw_sound"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sound);
    ASSERT_NO_FATAL_FAILURE(Begin());
    ASSERT_NO_FATAL_FAILURE(Read(GameOver(c.winner, c.health0, c.health1)));
    EXPECT_EQ(SoundOf(SoundPlayer(), "banner_drops"), c.sound);
    const int before = ScriptedDevice::current->plays;
    ASSERT_TRUE(RunUntil([&] { return Screen()->IsLayerOn(GameScreen::SceneLayer_GameOver); }));
    // The drop's sound played, and the music went with the duel.
    EXPECT_GT(ScriptedDevice::current->plays, before);
    EXPECT_EQ(StateOf(Screen()->GetMusic()), "disabled");
    EXPECT_FALSE(m_log.Contains("Could not get sound")) << m_log.Added();
    TearDown();
    SetUp();
  }
}

TEST_F(GameOverSoundTest, OnlyADuelAgainstSomeoneElseCountsItsVictoryOnSteam) {
  ASSERT_NO_FATAL_FAILURE(Begin(GameMode_Local, true));
  m_fakeSteam->calls.clear();
  // A flawless local victory: no achievement is looked at.
  ASSERT_NO_FATAL_FAILURE(Read(GameOver(0, 60, 5)));
  EXPECT_EQ(AchievementCalls(), 0u);
  EXPECT_EQ(m_fakeSteam->stats["ach_debutant_stat"], 0);
  EXPECT_FALSE(m_fakeSteam->achievements["ach_demigod"]);

  TearDown();
  SetUp();
  ASSERT_NO_FATAL_FAILURE(Begin(GameMode_Ranked, true));
  ASSERT_NO_FATAL_FAILURE(Read(GameOver(0, 60, 5)));
  EXPECT_EQ(m_fakeSteam->stats["ach_debutant_stat"], 1);
  EXPECT_EQ(m_fakeSteam->stats["ach_combatant_stat"], 1);
  EXPECT_EQ(m_fakeSteam->stats["ach_knight_stat"], 1);
  EXPECT_TRUE(m_fakeSteam->achievements["ach_demigod"]);
  EXPECT_FALSE(m_fakeSteam->achievements["ach_skill_not_luck"]);
}

}  // namespace
}  // namespace duel_test

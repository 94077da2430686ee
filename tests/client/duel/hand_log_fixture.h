// The duel screen fixture with what the combat log, hand and card tests
// share: a duel of two sample heroes, messages fed through the reader, and
// the player areas.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "client/duel/game_screen.h"
#include "game/deck.h"
#include "tests/client/duel/duel_screen_fixture.h"

namespace duel_test {

class HandLogTest : public DuelScreenTest {
 protected:
  // Combat-log entries written straight into the log.
  void StartTurn(int player, int turn) {
    GameScreen::LogEntryDesc desc;
    desc.type = GameScreen::LogEntryType_StartTurn;
    desc.player = player;
    desc.turn = turn;
    Screen()->AppendLogEntry(desc);
  }
  void EndTurn(int player) {
    GameScreen::LogEntryDesc desc;
    desc.type = GameScreen::LogEntryType_EndTurn;
    desc.player = player;
    Screen()->AppendLogEntry(desc);
  }
  void Line(int player, const std::string& text) {
    GameScreen::LogEntryDesc desc;
    desc.type = GameScreen::LogEntryType_EffectFeedback;
    desc.feedbackKind = GameScreen::FeedbackType_Text;
    desc.player = player;
    desc.text = text;
    Screen()->AppendLogEntry(desc);
  }
  // The duel runs, its opening fade over.
  void OpenDuel(const std::string& hero0 = "crusader", const std::string& hero1 = "berserker",
                int localMask = 1) {
    m_session = MakeSession(hero0, hero1, localMask);
    ASSERT_TRUE(StartDuel(m_session)) << m_log.Added();
    ASSERT_NE(Screen(), nullptr);
  }
  // Feeds the messages through the reader until the screen waits for none.
  void Play(std::initializer_list<FeedbackBuilder> messages) {
    for (const FeedbackBuilder& message : messages) m_session->Queue(message);
    ASSERT_TRUE(DrainMessages()) << m_log.Added();
  }
  // Lets moving cards arrive.
  void Settle(int frames = 60) {
    for (int i = 0; i < frames; ++i) Frame();
  }
  GameScreen::PlayerArea& Area(int p) { return Screen()->GetPlayer(p); }
  int DeckSize(int p) { return static_cast<int>(Area(p).deck->cards.size()); }
};

}  // namespace duel_test

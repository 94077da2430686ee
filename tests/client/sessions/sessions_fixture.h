// Shared fixture of the duel session tests: the rules fixture's installed
// sample packages, the global play material loaded from them, an
// application whose base package is the installed "base.pak", a double of
// the client application's web API and analytics, and a driver that plays
// the local side of a duel through the session interface.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/sessions/game_session.h"
#include "engine/support/json.h"
#include "game/feedback_messages.h"
#include "game/play_material_db.h"
#include "tests/game/game_fixture.h"

namespace sessions_test {

class SessionApp : public MinimalApp {
 public:
  using MinimalApp::MinimalApp;
  // Opens the installed "base.pak", which the application then owns.
  bool OpenBasePackage() {
    m_basePackage = new Package;
    return m_basePackage->Open("base.pak");
  }
};

class FakeServices : public SessionServices {
 public:
  struct Request {
    std::string method;
    std::string body;  // JSON text
    bool withReply = false;
  };
  struct Event {
    std::string name;
    std::string parameters;  // JSON text
  };

  uint64_t LobbyRequest(const char* method, const JsonValue& body, LobbyReply reply) override {
    requests.push_back({method, body.toString(), static_cast<bool>(reply)});
    return requests.size();
  }
  void TrackingRecordEvent(const char* eventName, JsonValue& parameters) override {
    events.push_back({eventName, parameters.toString()});
  }

  std::vector<Request> requests;
  std::vector<Event> events;
};

// How a driven player acts on its turn.
enum class Policy {
  PlayCards,  // the first card it can play, then its items, then the turn end
  EndTurns,   // only ends its turns
};

struct DriveResult {
  bool over = false;
  int winner = -1;  // the GameOver message's winner byte
  int frames = 0;
  std::vector<game_test::Message> messages;
};

class SessionTest : public game_test::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    UseApp(&m_sessionApp);
    ASSERT_TRUE(m_sessionApp.OpenBasePackage());
    ASSERT_TRUE(g_playMaterialDB.load(false, ""));
  }
  void TearDown() override {
    g_playMaterialDB.clear();
    GameTest::TearDown();
  }

  // Plays the players that the session controls here, one action a frame,
  // taking every message through peek and pop, until the duel is over.
  static DriveResult Drive(GameSession& session, Policy policy, int maxFrames = 20000) {
    DriveResult result;
    int local = session.localPlayers();
    bool accepted[2] = {false, false};
    int active = -1;
    for (; result.frames < maxFrames && !result.over; ++result.frames) {
      EXPECT_EQ(session.update(0.25f), GameSessionUpdate_Continue);
      while (const uint8_t* message = session.peekMessage()) {
        EXPECT_EQ(session.peekMessage(), message) << "peek moved";
        GameMessageHeader header = ReadGameMessageHeader(message);
        const uint8_t* payload = message + msgHdrSize;
        result.messages.push_back({header.kind, header.player,
                                   std::vector<uint8_t>(payload, payload + header.payloadLength)});
        if (header.kind == GameMessage_StartTurn) active = header.player - 1;
        if (header.kind == GameMessage_GameOver) {
          result.over = true;
          result.winner = header.payloadLength > 0 ? payload[0] : -1;
        }
        session.popMessage();
      }
      if (result.over) break;
      for (int player = 0; player < 2; ++player) {
        if ((local >> player & 1) && !accepted[player]) {
          EXPECT_EQ(session.acceptCards(player, 0), ActionResult_Ok);
          accepted[player] = true;
        }
      }
      if (active < 0 || !(local >> active & 1)) continue;
      if (policy == Policy::PlayCards && Act(session, active)) continue;
      EXPECT_EQ(session.endTurn(active, 0), ActionResult_Ok);
    }
    return result;
  }

  // The first card, else item, that the rules accept.
  static bool Act(GameSession& session, int player) {
    for (int slot = 0; slot < 10; ++slot) {
      ActionResult answer = session.playCard(player, slot, 0);
      EXPECT_NE(answer, ActionResult_Error);
      if (answer == ActionResult_Ok) return true;
    }
    for (int slot = 0; slot < PlayerConfig::kItemSlots; ++slot) {
      ActionResult answer = session.useItem(player, slot);
      EXPECT_NE(answer, ActionResult_Error);
      if (answer == ActionResult_Ok) return true;
    }
    return false;
  }

  static std::vector<uint8_t> Buffer(const Game& game) {
    return std::vector<uint8_t>(game.messageBuffer(),
                                game.messageBuffer() + game.messageBufferSize());
  }

  // The base64 line of a game log text.
  static std::string LogLine(const std::string& text) {
    size_t start = text.find('\n') + 1;
    return text.substr(start, text.find('\n', start) - start);
  }

  SessionApp m_sessionApp{"sessions-test"};
  FakeServices services;
};

}  // namespace sessions_test

// A game session for the duel screen's tests: it replays feedback messages
// the test queued (well formed or corrupt), records every action the screen
// asks of it and answers with the ActionResult and update result the test
// chose. Messages are built with FeedbackBuilder in the record layout of
// game/feedback_messages.h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "client/sessions/game_session.h"
#include "game/feedback_messages.h"

namespace duel_test {

// One feedback record: the header of game/feedback_messages.h, then the
// payload fields in order, little-endian. Length() overrides the header's
// payload length (for records that lie about it).
class FeedbackBuilder {
 public:
  FeedbackBuilder(uint8_t kind, uint8_t player) : m_kind(kind), m_player(player) {}

  FeedbackBuilder& U8(uint32_t v) {
    m_payload.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  FeedbackBuilder& U16(uint32_t v) { return U8(v & 0xff).U8((v >> 8) & 0xff); }
  FeedbackBuilder& U32(uint32_t v) { return U16(v & 0xffff).U16(v >> 16); }
  FeedbackBuilder& Str(const std::string& text) {
    U16(static_cast<uint32_t>(text.size()));
    m_payload.insert(m_payload.end(), text.begin(), text.end());
    return *this;
  }
  FeedbackBuilder& Bytes(const std::vector<uint8_t>& bytes) {
    m_payload.insert(m_payload.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // A hand card record: owner, card index, playable, cost, effect id.
  FeedbackBuilder& HandCard(uint8_t owner, uint8_t card, uint8_t playable, uint8_t cost,
                            uint32_t effect = 0) {
    return U8(owner).U8(card).U8(playable).U8(cost).U32(effect);
  }
  FeedbackBuilder& Length(uint16_t length) {
    m_length = length;
    m_lengthSet = true;
    return *this;
  }

  std::vector<uint8_t> Build() const {
    const uint16_t length = m_lengthSet ? m_length : static_cast<uint16_t>(m_payload.size());
    std::vector<uint8_t> out(msgHdrSize + m_payload.size());
    out[0] = m_kind;
    out[1] = m_player;
    out[2] = static_cast<uint8_t>(length & 0xff);
    out[3] = static_cast<uint8_t>(length >> 8);
    std::copy(m_payload.begin(), m_payload.end(), out.begin() + msgHdrSize);
    // A record that announces more than it holds still has its bytes, as
    // the sessions guarantee: zeros after the payload.
    if (length > m_payload.size()) out.resize(msgHdrSize + length, 0);
    return out;
  }

 private:
  uint8_t m_kind;
  uint8_t m_player;
  std::vector<uint8_t> m_payload;
  uint16_t m_length = 0;
  bool m_lengthSet = false;
};

class ScriptedGameSession : public GameSession {
 public:
  struct Action {
    std::string kind;  // "accept", "play", "item", "end", "resign", "emote"
    int player = 0;
    int a = 0;
    int b = 0;
  };

  ScriptedGameSession(const std::string& hero0, const std::string& hero1, int localMask = 1) {
    m_players[0].name = "Alba";
    m_players[0].hero = hero0;
    m_players[1].name = "Brand";
    m_players[1].hero = hero1;
    m_localMask = localMask;
  }

  void Queue(const FeedbackBuilder& message) { m_queue.push_back(message.Build()); }
  void QueueBytes(const std::vector<uint8_t>& bytes) { m_queue.push_back(bytes); }
  size_t Pending() const { return m_queue.size(); }

  int localPlayers() override { return m_localMask; }
  const GamePlayerInfo& playerInfo(int index) override { return m_players[index]; }
  bool hasMulliganPhase() override { return mulliganPhase; }
  bool showPlayerNames() override { return true; }
  bool showVersusBanner() override { return versusBanner; }

  ActionResult acceptCards(int player, uint32_t rejectMask) override {
    return Record({"accept", player, static_cast<int>(rejectMask), 0});
  }
  ActionResult playCard(int player, int handSlot, int argument) override {
    return Record({"play", player, handSlot, argument});
  }
  ActionResult useItem(int player, int itemSlot) override {
    return Record({"item", player, itemSlot, 0});
  }
  ActionResult endTurn(int player, uint8_t flag) override {
    return Record({"end", player, flag, 0});
  }
  void resign(int player) override { actions.push_back({"resign", player, 0, 0}); }
  void chatEmote(int player, int emote) override { actions.push_back({"emote", player, emote, 0}); }

  void start(GameScreen*) override { ++starts; }
  int update(float) override {
    ++updates;
    // A reconnect ends inside an update, as the network session's does.
    if (reconnectEndsInUpdate) {
      reconnecting = false;
      reconnectEndsInUpdate = false;
    }
    return updateResult;
  }
  const uint8_t* peekMessage() override {
    return m_queue.empty() ? nullptr : m_queue.front().data();
  }
  void popMessage() override {
    if (!m_queue.empty()) m_queue.pop_front();
    ++pops;
  }
  std::string gameLog() override { return "scripted duel"; }

  bool hasReplayStep() override { return false; }
  bool isReconnecting() override { return reconnecting; }
  bool reconnectFailed() override { return reconnectFailedFlag; }
  void retryReconnect() override { ++retries; }
  bool isReplayingReconnect() override { return replayingReconnect; }
  void reconnectReplayDone() override {
    ++replayDone;
    replayingReconnect = false;
  }
  float reconnectTurnTimer() override { return turnTimeLeft; }
  bool hasTurnTimer() override { return turnTimer; }
  bool allowsMuteEmotes() override { return muteEmotes; }
  bool showsTimerEmote() override { return timerEmotes; }
  GameMode gameMode() override { return mode; }
  // The info of a player, for tests that give the heroes items.
  GamePlayerInfo& Player(int index) { return m_players[index]; }

  // What the screen asked, in order.
  std::vector<Action> actions;
  // The answer to the next actions (then ActionResult_Ok).
  std::deque<ActionResult> results;
  int updateResult = GameSessionUpdate_Continue;
  GameMode mode = GameMode_Solo;
  bool mulliganPhase = true;
  bool versusBanner = false;
  bool turnTimer = false;
  bool muteEmotes = true;
  bool timerEmotes = false;
  bool reconnecting = false;
  bool reconnectEndsInUpdate = false;
  bool reconnectFailedFlag = false;
  int retries = 0;
  bool replayingReconnect = false;
  float turnTimeLeft = 0.0f;
  int starts = 0;
  int updates = 0;
  int pops = 0;
  int replayDone = 0;

 private:
  ActionResult Record(const Action& action) {
    actions.push_back(action);
    if (results.empty()) return ActionResult_Ok;
    ActionResult result = results.front();
    results.pop_front();
    return result;
  }

  int m_localMask;
  std::deque<std::vector<uint8_t>> m_queue;
};

}  // namespace duel_test

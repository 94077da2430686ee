// The duel screen's turns: the start of a turn ends the mulligan, names the
// active player and starts the turn timer; its end rewinds the timer and
// shortens the limit of players who let their turns run out. Also the
// action-point gems.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "client/duel/card_visual.h"
#include "client/duel/effect_icon.h"
#include "client/duel/game_screen.h"
#include "client/sessions/game_session.h"
#include "engine/entity/animation_curve.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/state_processes.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"

namespace {

// Turn time limits by consecutive slow turns.
constexpr float kTurnTimeLimits[4] = {70.0f, 30.0f, 10.0f, 7.0f};
constexpr int kApGemStep = 52;
constexpr int kMaxApGems = 40;
// What the board's passive-play label keeps of a name, so the label stays one line.
constexpr size_t kPassivePlayNameChars = 16;

}  // namespace

void GameScreen::ProcessStartTurn(int p, const StartTurnPayload& payload) {
  m_tooltipPopup.Hide();
  m_deferredMessages.clear();

  LogEntryDesc entry;
  entry.type = LogEntryType_StartTurn;
  entry.player = p;
  entry.turn = payload.turn;
  AppendLogEntry(entry);

  if (m_gamePhase == GamePhase_Mulligan) {
    if (!m_bothPlayersLocal) m_mulliganWaitingOpponent->SetVisible(false);
    m_modalEventBg->SetColor({0.0f, 0.0f, 0.0f, 0.0f});
    m_mulliganBanner->SetVisible(false);
    m_mulliganContinueBtn->SetVisible(false);
    m_mulliganTimer->SetVisible(false);
    SetLayerOn(SceneLayer_ModalEvents, false);
    m_gamePhase = GamePhase_Play;
  }

  m_activePlayerIdx = p;
  m_turnNumber = payload.turn;
  m_turnEndSent = false;
  m_turnExpiringSound->EnterState("idle", false);
  m_turnTime = 0.0f;

  if (!m_turnTimer->IsVisible()) {
    m_turnTimer->SetVisible(true);
    m_turnTimer->EnterState("slide_in", true);
    for (PlayerArea& player : m_players) {
      if (!player.perkIcon.GetPerkId().empty() && player.perkIcon.GetLevel() != 0) {
        player.perkIcon.SetVisible(true);
      }
      if (player.extraPerkIconRoot && !player.extraPerkIcon.GetPerkId().empty()) {
        player.extraPerkIcon.SetVisible(true);
      }
    }
  }

  PlayerArea& active = m_players[p];
  active.itemUse[0].usedThisTurn = false;
  active.itemUse[1].usedThisTurn = false;

  char stateName[32];
  if (m_session->hasTurnTimer()) {
    FormatBounded(stateName, sizeof(stateName), "countdown_p%d", p + 1);
    if (EntityState* countdown = m_timerWheel->FindState(stateName)) {
      if (auto* rotation = dynamic_cast<AnimationProcess*>(countdown->FindProcess("rotation2d"))) {
        rotation->GetCurve()->SetKeyDuration(0, active.turnTimeLimit);
      }
    }
  } else {
    FormatBounded(stateName, sizeof(stateName), "set_p%d", p + 1);
  }
  m_timerWheel->EnterState(stateName, true);

  StraightenPlayerArea(0);
  StraightenPlayerArea(1);
  m_logRoot->SetRotation2D(0.0f);

  if (active.isLocal) {
    // Lit again at once: the hand's sync, which tells gold from green, may
    // come later in the turn or not at all.
    EntityState* glow = m_timerGlow1->GetCurrentState();
    if (glow && (glow->GetName() == "hide" || glow->GetName() == "hidden")) {
      m_timerGlow1->SetBaseSlot("end_turn_green_1");
      m_timerGlow2->SetBaseSlot("end_turn_green_2");
      m_timerGlow1->EnterState("show", true);
      m_timerGlow2->EnterState("show", true);
    }
    SetLayerOn(SceneLayer_ModalEvents, true);
    m_startTurnBanner->SetVisible(true);
    m_startTurnBanner->SetRotation2D(0.0f);
    m_startTurnBanner->EnterState("show", true);
    for (int n = 0; n < active.numCardsInHand && n < MAX_CARDS_IN_HAND; ++n) {
      if (active.hand[n]) active.hand[n]->ShowFront();
    }
    // At one machine the waiting player's hand turns its back, whether or
    // not a resync of it follows: the mulligan left it face up.
    PlayerArea& waiting = m_players[1 - m_activePlayerIdx];
    if (m_bothPlayersLocal && !HandFacesShown(1 - m_activePlayerIdx)) {
      for (int n = 0; n < waiting.numCardsInHand && n < MAX_CARDS_IN_HAND; ++n) {
        if (waiting.hand[n]) waiting.hand[n]->ShowBack();
      }
    }
  } else {
    if (!m_bothPlayersLocal) ShowEndTurnWaiting();
    ShowOpeningEmote();
  }
}

// Once per duel, where the session shows timer emotes, the opponent greets
// (emote type 5) and the chat button waits.
void GameScreen::ShowOpeningEmote() {
  if (!m_showOpeningEmote || !m_session->showsTimerEmote()) return;
  ShowEmote(1, 5);
  m_chatButton->EnterState("disabled_timer", false);
  m_showOpeningEmote = false;
}

void GameScreen::ProcessEndTurn(int p, const EndTurnPayload& payload) {
  m_tooltipPopup.Hide();
  CloseCardChoice(true);

  LogEntryDesc entry;
  entry.type = LogEntryType_EndTurn;
  entry.player = p;
  AppendLogEntry(entry);

  m_players[0].revealed = false;
  m_players[1].revealed = false;
  m_timerWheel->EnterState(m_activePlayerIdx != 0 ? "rewind_p1" : "rewind_p2", true);
  SetWaiting();

  PlayerArea& player = m_players[p];
  if (!HandFacesShown(p)) {
    for (int n = 0; n < player.numCardsInHand && n < MAX_CARDS_IN_HAND; ++n) {
      if (player.hand[n]) player.hand[n]->ShowBack();
    }
  }
  player.slowTurnCount = payload.slow != 0 ? player.slowTurnCount + 1 : 0;
  player.turnTimeLimit = kTurnTimeLimits[std::clamp(player.slowTurnCount, 0, 3)];
}

void GameScreen::UpdateActionPoints(int p) {
  PlayerArea* area = AreaOf(p);
  if (!area) return;
  const int points = std::max<int>(0, area->values[PlayerValue_ActionPoints]);
  for (int n = 0; n < area->numCardsInHand && n < MAX_CARDS_IN_HAND; ++n) {
    if (CardVisual* card = area->hand[n]) card->SetAffordable(card->GetCost() <= points);
  }
  if (!area->actionPointsText || !area->firstApGemAnchor) return;
  const int maximum = std::max<int>(0, area->values[PlayerValue_ActionPointsMax]);
  const std::string text = std::to_string(points) + "/" + std::to_string(maximum);
  area->actionPointsText->SetText(text.c_str());
  area->actionPointsText->SetRotation2D(0.0f);
  area->actionPointsText->SetVisible(true);
  if (area->actionPointsPlate) area->actionPointsPlate->SetVisible(true);

  // The values come from the rules or the server: a column of gems never
  // grows past what the board can show, whatever they say.
  const int count = std::min(std::max(points, maximum), kMaxApGems);
  Entity* parent = area->apGems.empty() ? area->firstApGemAnchor : area->apGems[0]->GetParent();
  while (static_cast<int>(area->apGems.size()) < count) {
    auto* gem = new Sprite(this);
    gem->SetVisible(false);
    gem->SetVisual(GetPackage(), "game_screen_atlas", "ap_gem_full", 0);
    gem->SetSize({52.0f, 52.0f});
    parent->AddChild(gem);
    area->apGems.push_back(gem);
  }
  const int column = std::abs(area->apGemSpacing);
  int step = kApGemStep;
  if (count > 1 && (count - 1) * kApGemStep > column) step = column / (count - 1);
  if (area->apGemSpacing < 0) step = -step;

  const int full = std::min(points, maximum);
  const int overcap = std::max(0, points - maximum);
  const int spent = std::max(0, maximum - points);
  for (int i = 0; i < static_cast<int>(area->apGems.size()); ++i) {
    Sprite* gem = area->apGems[i];
    if (i >= full + overcap + spent) {
      gem->SetVisible(false);
      continue;
    }
    const char* slot = i < full             ? "ap_gem_full"
                       : i < full + overcap ? "ap_gem_overcap"
                                            : "ap_gem_spent";
    gem->SetVisual(GetPackage(), "game_screen_atlas", slot, 0);
    gem->SetPosition({0.0f, static_cast<float>(i * step), 0.0f});
    gem->SetVisible(true);
  }
}

void GameScreen::StraightenPlayerArea(int p) {
  PlayerArea* area = AreaOf(p);
  if (!area) return;
  if (area->blazon.GetRoot()) area->blazon.SetRotation(0.0f);
  for (int i = 0; i < area->shownEffects && i < static_cast<int>(area->effectIcons.size()); ++i) {
    area->effectIcons[i]->SetRotation2D(0.0f);
  }
  if (area->perkIconRoot) area->perkIconRoot->SetRotation2D(0.0f);
  if (area->shieldIndicatorRoot) area->shieldIndicatorRoot->SetRotation2D(0.0f);
}

void GameScreen::UpdateEndTurnButton(int p) {
  PlayerArea* area = AreaOf(p);
  if (!area || !area->isLocal || m_waitingForFeedback) return;
  auto stateOf = [](Entity* entity) {
    EntityState* state = entity->GetCurrentState();
    return state ? state->GetName() : std::string();
  };
  const std::string wheel = stateOf(m_timerWheel);
  if (wheel == "rewind_p1" || wheel == "rewind_p2") return;

  const bool active = p == m_activePlayerIdx;
  // At one machine the button is the active player's: the other local
  // side's hand sync must not put it out (it would take no clicks).
  if (!active && m_bothPlayersLocal) return;
  if (!active) {
    ShowEndTurnWaiting();
    return;
  }
  const std::string glow = stateOf(m_timerGlow1);
  if (glow != "show" && glow != "idle") {
    m_timerGlow1->EnterState("show", true);
    m_timerGlow2->EnterState("show", true);
  }
  bool usable = false;
  for (int n = 0; n < area->numCardsInHand && n < MAX_CARDS_IN_HAND; ++n) {
    if (area->hand[n] && area->hand[n]->IsPlayable()) usable = true;
  }
  for (const ItemUse& use : area->itemUse) usable = usable || use.usable;
  m_timerGlow1->SetBaseSlot(usable ? "end_turn_gold_1" : "end_turn_green_1");
  m_timerGlow2->SetBaseSlot(usable ? "end_turn_gold_2" : "end_turn_green_2");
}

void GameScreen::ShowEndTurnWaiting() {
  // Lit green it read as "end now": on the other side's turn it dims and
  // shows an hourglass.
  EntityState* state = m_timerGlow1->GetCurrentState();
  const std::string glow = state ? state->GetName() : std::string();
  if (glow != "hide" && glow != "hidden") {
    m_timerGlow1->EnterState("hide", true);
    m_timerGlow2->EnterState("hide", true);
  }
  m_timerGlow1->SetBaseSlot("end_turn_wait_1");
  m_timerGlow2->SetBaseSlot("end_turn_wait_2");
}

void GameScreen::UpdatePassivePlayLabel() {
  m_passivePlayLabel->SetText(m_turnsRemainingText.c_str());
  m_passivePlayLabel->SetVisible(!m_turnsRemainingText.empty());
  for (PlayerArea& area : m_players) {
    if (!area.passivePlayLabel) continue;
    area.passivePlayLabel->SetText(area.passivePlayText.c_str());
    area.passivePlayLabel->SetVisible(!area.passivePlayText.empty());
  }
}

void GameScreen::ProcessOutOfTokens(int p, const BytePayload& payload) {
  LogEntryDesc entry;
  entry.type = LogEntryType_EffectFeedback;
  entry.player = p;
  entry.feedbackKind = FeedbackType_Text;
  entry.text = "out of tokens penalty: " + std::to_string(payload.value) + ".";
  AppendLogEntry(entry);
}

void GameScreen::ProcessPassivePlay(int p, const PassivePlayPayload& payload) {
  PlayerArea* area = AreaOf(p);
  if (!area) return;
  LogEntryDesc entry;
  entry.type = LogEntryType_EffectFeedback;
  entry.player = p;
  entry.feedbackKind = FeedbackType_Warning;
  if (payload.state == 0) {
    if (area->passivePlayText.empty()) return;
    entry.text = "Exited passive play.";
    AppendLogEntry(entry);
    area->passivePlayText.clear();
    UpdatePassivePlayLabel();
    return;
  }
  entry.text = "WARNING: Passive play!";
  AppendLogEntry(entry);
  if (payload.state % 2 == 0) {
    const std::string count =
        std::to_string(payload.state / 2) + "/" + std::to_string(payload.limit / 2);
    entry.text = "Passive play turns: " + count;
    AppendLogEntry(entry);
    // On the board the count stands at the player's own side and names
    // them: one label for both left players guessing whose count it was.
    std::string name = LogPlayerName(ToSessionPlayer(p));
    if (name.size() > kPassivePlayNameChars) name = name.substr(0, kPassivePlayNameChars) + "...";
    area->passivePlayText = name + ": passive play turns " + count;
    UpdatePassivePlayLabel();
  }
}

void GameScreen::ProcessTurnsRemaining(const Int32Payload& payload) {
  m_turnsRemaining = payload.value;
  if (payload.value < 0) {
    m_turnsRemainingText.clear();
  } else {
    m_turnsRemainingText = "Turns remaining: " + std::to_string(payload.value);
  }
  UpdatePassivePlayLabel();
}

void GameScreen::ProcessPlayerValues(int p, const PlayerValuesPayload& payload) {
  PlayerArea* area = AreaOf(p);
  if (!area) return;
  for (const auto& [name, value] : payload.values) area->namedValues[name] = value;
}

void GameScreen::ProcessDrinks(int p, const BytePayload& payload) {
  PlayerArea* area = AreaOf(p);
  if (area && area->blazon.GetRoot()) area->blazon.SetDrinks(payload.value);
}

// The duel screen's frame step: the scene, the wait for feedback
// animations, the session and its result, the mulligan and turn timers, one
// feedback message and one held-back interface message.
#include <cmath>
#include <string>

#include "client/app/bug_report.h"
#include "client/duel/game_screen.h"
#include "client/sessions/game_session.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/ui/button.h"
#include "engine/render/sprite.h"
#include "engine/platform/log.h"
#include "engine/render/text_area.h"
#include "engine/render/text_markup.h"

void GameScreen::Update(float seconds) {
  Scene::Update(seconds);
  if (GetLoadState() != LoadState_Loaded) return;

  // A feedback animation that never reports its end holds the duel for
  // 7 seconds at most.
  if (m_waitingForFeedback) {
    m_feedbackWaitTime += seconds;
    if (m_feedbackWaitTime >= kFeedbackWatchdog) {
      PLOG_ERROR("[ERROR] Stuck in feedback anim state for more than %.2f : current time %.2f",
                 kFeedbackWatchdog, m_feedbackWaitTime);
      m_waitingForFeedback = false;
    }
  }

  if (IsLayerOn(SceneLayer_Fader) || m_leaving || m_errorShown) return;

  if (m_gameOverPending && !IsLayerOn(SceneLayer_GameOver) && !IsLayerOn(SceneLayer_Connection)) {
    m_tooltipPopup.Hide();
    SetLayerOn(SceneLayer_Tutorial, false);
    SetLayerOn(SceneLayer_GameOver, true);
    Entity* soundPlayer = Require(LayerRoot(SceneLayer_GameOver),
                                  "game_over_grp.game_over.sound_player", "soundPlayer");
    soundPlayer->EnterState("banner_drops", true);
    m_music->EnterState("disabled", false);
  }

  m_timeScale = m_session->hasReplayStep() || m_session->isReplayingReconnect() ? 10.0f : 1.0f;

  const bool wasReconnecting = m_session->isReconnecting();
  const bool wasFailed = m_session->reconnectFailed();
  const int result = m_session->update(seconds);
  if (result == GameSessionUpdate_ShowError) {
    if (m_reconnectPopup.root) m_reconnectPopup.root->SetVisible(false);
    m_errorShown = true;
    TextAreaBuffer text;
    text.AppendCode(TextEscape_Size, 48);
    text.AppendCode(TextEscape_Color, 255, 168, 0, 255);
    text.AppendCode(TextEscape_HorizAlign, 1);
    text.AppendCode(TextEscape_MovePen, 0, 50);
    // The text may come from the game server.
    text.AppendPlainUntrusted(m_session->m_errorText.data(), m_session->m_errorText.size());
    text.Append("\n");
    ShowConnPopup(text, 975, 225);
    return;
  }
  if (result == GameSessionUpdate_Broken) {
    m_leaving = true;
    ShowBugReport(false);
    return;
  }
  if (result == GameSessionUpdate_Continue) {
    if (m_session->isReconnecting() || m_session->reconnectFailed() ||
        m_session->isReplayingReconnect()) {
      ShowReconnectPopup();
    } else if (wasReconnecting || wasFailed) {
      SetLayerOn(SceneLayer_Connection, false);
      if (m_reconnectPopup.root) m_reconnectPopup.root->SetVisible(false);
    }
  }

  if (m_wasReplayingReconnect && !m_session->isReplayingReconnect()) {
    SetLayerOn(SceneLayer_Connection, false);
    if (m_reconnectPopup.root) m_reconnectPopup.root->SetVisible(false);
    m_wasReplayingReconnect = false;
  } else {
    m_wasReplayingReconnect = m_session->isReplayingReconnect();
  }

  if (!m_session->isReconnecting()) UpdateTimers(seconds);

  ReadGameMessage();

  if (!m_deferredMessages.empty() && !m_waitingForFeedback) {
    DeferredMessage entry = m_deferredMessages.front();
    m_deferredMessages.pop_front();
    ProcessMessage(entry.name.c_str(), entry.args.c_str(), entry.sender.c_str());
  }

  if (m_autoPlay) {
    m_autoPlayWait += seconds;
    if (m_autoPlayWait >= 0.5f) {
      m_autoPlayWait = 0.0f;
      AutoPlayStep();
    }
  }
}

namespace {
// The middle of the board in the layers' logical units.
constexpr Vector2 kBoardCentre = {1024.0f, 768.0f};
}  // namespace

// The popup holds the modal layer and the game over waits for that layer to
// go off, so wherever the popup shows, its OK button shows with it.
void GameScreen::ShowConnPopup(const TextAreaBuffer& text, int width, int height) {
  SetLayerOn(SceneLayer_Connection, true);
  m_connPopup.SetRichText(text);
  // The frame holds the text and, below it, the button's strip.
  const int frameHeight = height + kBugReportButtonStrip;
  m_connPopup.SetSize(width, frameHeight, false);
  // The popup's position is the middle of its box.
  m_connPopup.SetPosition(kBoardCentre);
  // A message, not a tooltip: no corner points anywhere.
  m_connPopup.Show(0.0f, -1);
  auto* close = dynamic_cast<Button*>(m_connCloseButton);
  if (!close) return;
  close->SetVisible(true);
  PlaceBugReportButtons(m_connPopup, &close, 1);
}

void GameScreen::ShowReconnectPopup() {
  SetLayerOn(SceneLayer_Connection, true);
  if (!m_reconnectPopup.root) return;
  m_reconnectPopup.root->SetVisible(true);
  const bool failed = m_session->reconnectFailed();
  if (m_reconnectPopup.retry) m_reconnectPopup.retry->SetVisible(failed);
  if (!m_reconnectPopup.text) return;
  if (failed) {
    m_reconnectPopup.text->SetText(
        "Could not reconnect.\nCheck your internet connection\nand try again.");
  } else if (m_session->isReconnecting()) {
    m_reconnectPopup.text->SetText("Disconnected from the server,\nattempting to reconnect...");
  } else {
    m_reconnectPopup.text->SetText("Reconnect completed.\nLoading game...");
  }
}

void GameScreen::UpdateTimers(float seconds) {
  if (m_gamePhase == GamePhase_Mulligan && m_session->hasTurnTimer()) {
    if (m_mulliganTime >= 0.0f) m_mulliganTime += seconds;
    if (m_mulliganTime >= kMulliganCountdown && !m_waitingForFeedback) {
      if (m_mulliganTime < kMulliganAutoAccept) {
        const int left = static_cast<int>(kMulliganAutoAccept - m_mulliganTime);
        const std::string text = "Automatic accept in: " + std::to_string(left) + " seconds";
        m_mulliganTimer->SetText(text.c_str());
        m_mulliganTimer->SetVisible(true);
      } else {
        m_mulliganTimer->SetVisible(false);
        m_mulliganTime = -1.0f;
        AcceptHand();
      }
    }
  } else if (m_gamePhase == GamePhase_Play && m_session->hasTurnTimer()) {
    if (m_turnTime >= 0.0f) m_turnTime += seconds;
    if (m_activePlayerIdx != 0 && m_activePlayerIdx != 1) return;
    const PlayerArea& active = m_players[m_activePlayerIdx];
    const float limit = active.turnTimeLimit;
    if (m_turnTime >= limit - kTurnExpiringWarning) {
      EntityState* state = m_turnExpiringSound->GetCurrentState();
      if (state && state->GetName() == "idle") m_turnExpiringSound->EnterState("play", false);
    }
    if (active.isLocal && m_turnTime >= limit && !m_waitingForFeedback) EndTurn(true);
  }
}

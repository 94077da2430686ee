// The duel screen's interface events: the description's buttons, input
// processes and animations post them to "SCENE" and ProcessMessage
// dispatches them by exact name. The player's actions go to the session
// with the session's player index; its ActionResult decides what the
// screen shows (a refused card flies back, a script error ends the duel
// through the bug report).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "client/app/bug_report.h"
#include "client/app/corveline_app.h"
#include "client/app/item_frame.h"
#include "client/duel/autoplay.h"
#include "client/duel/card_visual.h"
#include "client/duel/effect_icon.h"
#include "client/duel/game_screen.h"
#include "client/duel/table_layout.h"
#include "client/sessions/game_session.h"
#include "client/sessions/tutorial_game_session.h"
#include "engine/entity/cursor.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/ui/button.h"
#include "engine/platform/log.h"
#include "engine/platform/window.h"
#include "engine/render/particle_system.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "game/card.h"
#include "game/item.h"
#include "game/play_material_db.h"

namespace {

// The description lays its paths out so that a player area's entities carry
// the area digit here, and an item frame its slot digit at kItemDigit.
constexpr size_t kPlayerDigit = 8;
// Both digits are zero-based offsets into the sender's full path, so an item press is only
// readable from a path of at least 48 characters. Renaming or re-parenting an entity above the
// frames shifts both positions and makes the presses unreadable.
constexpr size_t kItemDigit = 47;

// Reads the single character after the first eight and subtracts '0', so '0' gives 0 and '1' gives
// 1. A path of eight characters or fewer gives -1. The result serves directly as an index into
// m_players, which is why other values go to the failed check.
int PlayerDigit(const char* sender) {
  const int playerIdx = strlen(sender) > kPlayerDigit ? sender[kPlayerDigit] - '0' : -1;
  if (!((playerIdx == 0) || (playerIdx == 1))) {
    PFailedCheck("(playerIdx == 0) || (playerIdx == 1)", __FILE__, __LINE__);
  }
  return playerIdx;
}

bool Is(const char* name, const char* expected) { return strcmp(name, expected) == 0; }

// The area and slot of a pressed item frame of a blazon. Items shown in the
// combat log are not used (false, quietly); any other sender whose digits
// name no area or slot comes from a broken description and is refused with
// a log line.
bool ItemOfSender(const char* sender, int* player, int* item) {
  // The 9 is the length of "log_root.", so this is a prefix test. It comes before the digits are
  // read, because frames in the log would otherwise be reported as broken senders.
  if (strncmp(sender, "log_root.", 9) == 0) return false;
  const size_t length = strlen(sender);
  const int p = length > kPlayerDigit ? sender[kPlayerDigit] - '0' : -1;
  const int k = length > kItemDigit ? sender[kItemDigit] - '0' : -1;
  // The outputs are written only once both digits have passed, so a caller's variables stay
  // untouched when this returns false.
  if (p < 0 || p > 1 || k < 0 || k >= kNumItemSlots) {
    PLOG_ERROR("Item press from '%s' names no player area and item slot; ignored.", sender);
    return false;
  }
  *player = p;
  *item = k;
  return true;
}

}  // namespace

// The macro list yields one text per message, in list order. FindHandledMessage casts the index
// found here straight to the enum, so this order and the enum's must stay the same.
const char* const GameScreen::kHandledMessageNames[Msg_Count] = {
#define GAME_SCREEN_MESSAGE_NAME(id, text) text,
    GAME_SCREEN_MESSAGES(GAME_SCREEN_MESSAGE_NAME)
#undef GAME_SCREEN_MESSAGE_NAME
};

// Compares the whole name, so a name that merely starts like a known one does not match. Msg_Count
// stands for an unknown name and lands in the switch's default, from where ProcessMessage offers
// the message to other handlers.
GameScreen::HandledMessage GameScreen::FindHandledMessage(const char* name) {
  for (int i = 0; i < Msg_Count; ++i) {
    if (Is(name, kHandledMessageNames[i])) return static_cast<HandledMessage>(i);
  }
  return Msg_Count;
}

// The flag holds back card plays, item uses, turn ends, replay steps and the autoplay until a
// completion message clears it. The wait time restarts with it, so that a new wait does not
// inherit the time of the previous one.
void GameScreen::SetWaiting() {
  m_waitingForFeedback = true;
  m_feedbackWaitTime = 0.0f;
}

// A null name is ignored, while null args and sender become empty strings, since the cases below
// pass them to strcmp, strlen and strstr and copy them into the deferred queue. Each handled case
// returns, so only unknown names reach the fallbacks after the switch.
void GameScreen::ProcessMessage(const char* name, const char* args, const char* sender) {
  if (!name) return;
  args = args ? args : "";
  sender = sender ? sender : "";

  // ---- Cards, mulligan and turns ----
  switch (FindHandledMessage(name)) {
    case Msg_CardPressed: {
      ProcessCardPressed(FindEntityInLayers(sender));
      return;
    }
    case Msg_CardPlayed: {
      ProcessCardPlayed(FindEntityInLayers(sender));
      return;
    }
    case Msg_CardMissplay: {
      // Feedback 0 is the same one ProcessItemPressed shows for an item that costs more than the
      // points left.
      if (m_activePlayerIdx == 0) m_players[0].blazon.ShowActionFeedback(0);
      // The dropped card flies back to its place in the hand.
      if (CardVisual* card = FindEntityInLayers(sender)) {
        EndEnlargedHandCard(card);
        card->EnterState("game_go_back", true);
      }
      return;
    }
    case Msg_HandCardHover: {
      EnlargeHandCard(FindEntityInLayers(sender));
      return;
    }
    case Msg_HandCardHoverEnd: {
      CardVisual* card = FindEntityInLayers(sender);
      // Held by a drag, it stays large until it is dropped.
      if (card && !FindCursorForEntity(card, kButtonDownNow, 0)) EndEnlargedHandCard(card);
      return;
    }
    case Msg_CardArrived: {
      CardVisual* card = FindEntityInLayers(sender);
      if (!card) PFailedCheck("card", __FILE__, __LINE__);
      ProcessCardArrived(card);
      return;
    }
    case Msg_AcceptHand: {
      AcceptHand();
      return;
    }
    case Msg_EndTurn: {
      // EndTurn returns without doing anything while feedback is awaited, so a press at that time
      // would be lost if it were not queued here.
      if (m_waitingForFeedback) {
        m_deferredMessages.push_back({name, args, sender, -1});
      } else {
        EndTurn(false);
      }
      return;
    }
    case Msg_MulliganTapOutside: {
      // A tap outside serves two purposes. While the session has a replay step it advances the
      // replay, and only otherwise does it cancel an open card choice and send the card back.
      if (m_session->hasReplayStep()) {
        ReplayStep();
      } else if (m_cardShowingChoice) {
        CloseCardChoice(true);
      }
      return;
    }
    case Msg_ReplayLog: {
      // ReplayStep returns false when there is no step to play or feedback is still awaited, and
      // only then can the tap effect show. In both cases the tooltip is hidden and the queued
      // presses are dropped.
      if (!ReplayStep() && m_session->showTapEffects()) ShowTapEffect();
      m_tooltipPopup.Hide();
      m_deferredMessages.clear();
      // ---- Items ----
      return;
    }
    case Msg_ItemPressed: {
      // Unlike a card, which flies back when dropped during a wait, an item press is kept for
      // later. The queued glow tells the player so, and ProcessItemPressed turns it off once the
      // use has gone through.
      if (m_waitingForFeedback) {
        m_deferredMessages.push_back({name, args, sender, -1});
        ShowItemQueued(sender);
      } else {
        ProcessItemPressed(sender);
      }
      // ---- Emotes ----
      return;
    }
    case Msg_ChatButtonPress: {
      for (int p = 0; p < 2; ++p) {
        Entity* root = m_emotesDialog.m_emotesRoot[p];
        if (!root || !m_players[p].blazon.GetRoot()) continue;
        const Vector3 at = m_players[p].blazon.GetPortraitLogicalPos();
        // Only x and y follow the portrait; the root keeps its own z, so its drawing depth among
        // the other entities is not changed by the move.
        root->SetPosition({at.x, at.y, root->GetPosition().z});
      }
      for (Entity* bubble : m_emotesDialog.m_chatBubbles) {
        if (!bubble) continue;
        bubble->SetVisible(true);
        bubble->EnterState("appear_small", true);
      }
      m_emoteBackground->EnterState("active", false);
      return;
    }
    case Msg_ChatBubbleTap: {
      const char* at = strstr(sender, "chat_bubble_");
      if (at) {
        // The type is the one character after the prefix, so "chat_bubble_3" gives 3. If the name
        // ends right after the prefix, the terminating zero gives -48, which the range check below
        // rejects.
        const int type = at[strlen("chat_bubble_")] - '0';
        if (type >= 0 && type < kNumEmoteTypes) {
          m_session->chatEmote(ToSessionPlayer(m_activePlayerIdx), type);
          // The emote is shown on side 0 at once, without waiting for an answer from the session.
          // The chat button then goes into its timed disabled state.
          ShowEmote(0, type);
          HideEmoteChoices();
          m_chatButton->EnterState("disabled_timer", false);
        }
      }
      return;
    }
    case Msg_ChatOutsideTap: {
      HideEmoteChoices();
      // ---- Options, settings, bug reports and leaving ----
      return;
    }
    case Msg_ShowOptions: {
      SetLayerOn(SceneLayer_Options, true);
      m_optionsDialog.optionsRoot->SetVisible(true);
      return;
    }
    case Msg_CloseOptions: {
      CloseOptions();
      return;
    }
    case Msg_MuteEmotes: {
      m_emotesMuted = !m_emotesMuted;
      // The label names what the next press will do, so it reads the opposite of the current
      // state: while emotes are muted it offers to unmute them.
      m_optionsDialog.optionsBtn1->SetText(m_emotesMuted ? "Unmute Emotes" : "Mute Emotes");
      m_chatButton->EnterState(m_emotesMuted ? "disabled" : "default", false);
      return;
    }
    case Msg_RestartChallenge: {
      return;
    }
    case Msg_ReportBug: {
      // The order matters: ShowBugReport turns the options layer on again, so closing the options
      // after it would hide the report.
      CloseOptions();
      ShowBugReport(true);
      return;
    }
    case Msg_ShowSettings: {
      // The settings take the menu's place inside the same layer, which therefore stays on.
      // CloseOptions later hides both.
      m_optionsDialog.optionsRoot->SetVisible(false);
      if (m_settingsDialog.root) m_settingsDialog.root->SetVisible(true);
      if (g_clientApp) g_clientApp->OpenSettingsDialog(m_settingsDialog);
      return;
    }
    case Msg_SettingsOk: {
      if (g_clientApp) g_clientApp->ApplySettingsDialog(m_settingsDialog);
      CloseOptions();
      // Names are shown unless the preference says otherwise: a preference that was never stored
      // and a missing g_app both give true.
      const bool showNames = g_app ? g_app->GetPrefBool("show_names", true) : true;
      for (PlayerArea& player : m_players) {
        if (player.blazon.GetRoot()) player.blazon.ShowName(showNames);
      }
      return;
    }
    case Msg_SettingsCancel: {
      if (g_clientApp) g_clientApp->CancelSettingsDialog(m_settingsDialog);
      CloseOptions();
      return;
    }
    case Msg_SettingsChanged: {
      UpdateGameMusic();
      return;
    }
    case Msg_Surrender: {
      AskBeforeLeaving(Msg_Surrender);
      return;
    }
    case Msg_LeaveConfirmed: {
      // Must be read before CloseOptions, which resets leaveAsked to -1. Read afterwards, it would
      // match neither question and the confirmation would do nothing.
      const int asked = m_optionsDialog.leaveAsked;
      CloseOptions();
      if (asked == Msg_Surrender) {
        // The local player resigns whoever's turn it is, so the session index comes from
        // m_localIsSecond and not from the active player.
        m_session->resign(m_localIsSecond ? 1 : 0);
      } else if (asked == Msg_Exit) {
        // The result is skipped only while the game-over layer is not up, that is, when the duel
        // is left before it has ended.
        LeaveDuel(!IsLayerOn(SceneLayer_GameOver));
      }
      return;
    }
    case Msg_LeaveDeclined: {
      CloseOptions();
      return;
    }
    case Msg_BugReportForum: {
      POpenURL(kBugReportForumURL);
      return;
    }
    case Msg_CloseBugReport: {
      SetLayerOn(SceneLayer_Options, false);
      m_optionsDialog.bugReportPopup.Hide();
      // m_leaving is set when the session answers an action with an error, so closing that report
      // also leaves the duel. A report the player opened from the menu just closes, and the duel
      // goes on.
      if (m_leaving) LeaveDuel(false);
      return;
    }
    case Msg_Exit: {
      // The menu's Quit in a running duel asks first; the game over's
      // CONTINUE leaves at once.
      if (IsLayerOn(SceneLayer_Options) && !IsLayerOn(SceneLayer_GameOver)) {
        AskBeforeLeaving(Msg_Exit);
        return;
      }
      CloseOptions();
      LeaveDuel(!IsLayerOn(SceneLayer_GameOver));
      return;
    }
    case Msg_FadeInDone: {
      SetLayerOn(SceneLayer_Fader, false);
      // ---- Connection ----
      return;
    }
    case Msg_CloseConnPopup: {
      SetLayerOn(SceneLayer_Connection, false);
      m_connPopup.Hide();
      // After an error there is no duel to return to, so dismissing the popup leaves. For a plain
      // connection notice it only hides.
      if (m_errorShown) LeaveDuel(false);
      return;
    }
    case Msg_RetryReconnect: {
      m_session->retryReconnect();
      // ---- Completion signals of animations ----
      return;
    }
    case Msg_FeedbackAnimFinished: {
      PLOG_DEBUG("Feedback animation of '%s' finished.", sender);
      m_waitingForFeedback = false;
      return;
    }
    case Msg_VersusAnimFinished: {
      // With a mulligan the modal layer stays up, because the hand and its continue button are
      // shown there. AutoPlayStep takes these two, the layer and the visible button, as the sign
      // that the mulligan is on offer.
      if (m_session->hasMulliganPhase()) {
        m_mulliganContinueBtn->SetVisible(true);
      } else {
        SetLayerOn(SceneLayer_ModalEvents, false);
      }
      m_versusBanner->SetVisible(false);
      m_waitingForFeedback = false;
      Entity* board = LayerRoot(SceneLayer_Board);
      for (int p = 0; p < 2; ++p) {
        Entity* anchor = m_players[p].blazon.GetRoot() ? m_players[p].blazon.GetAnchor() : nullptr;
        Entity* group = board->FindChild(p == 0 ? "align0" : "align1");
        if (!anchor || !group) continue;
        if (anchor->GetParent() != group) {
          // The slide ended at the group's place for the anchor, in the modal
          // layer's space; in the group the anchor takes its own place again.
          anchor->SetParent(group, false);
          anchor->SetPosition(m_blazonAnchorHome[p]);
        }
        anchor->EnterState("idle", true);
      }
      return;
    }
    case Msg_StartTurnAnimFinished: {
      m_startTurnBanner->SetVisible(false);
      SetLayerOn(SceneLayer_ModalEvents, false);
      ShowOpeningEmote();
      return;
    }
    case Msg_AnimDelayExpired: {
      // This argument is the one ProcessCardArrived gives to StartAnimDelay after the last swapped
      // card is back, so the hand is reset two seconds after the swap ends. Delays with other
      // arguments are ignored here.
      if (Is(args, "move_cards_initial_pos")) ResetHandCards();
      return;
    }
    case Msg_EffectShown: {
      SetEffectShown(sender, true);
      return;
    }
    case Msg_EffectHidden: {
      RemoveEffectIcon(sender);
      SetEffectShown(sender, false);
      return;
    }
    case Msg_ShieldHidden: {
      Entity* root = m_players[PlayerDigit(sender)].shieldIndicatorRoot;
      if (root) root->SetVisible(false);
      return;
    }
    case Msg_BlazonDeathFinished: {
      m_gameOverPending = true;
      return;
    }
    case Msg_RemoteCardPlayFinished: {
      // Without a remembered card the message still ends the wait below, so play cannot stay
      // blocked by an animation whose card is gone.
      if (m_remotePlayedCard) {
        CardVisual* card = m_remotePlayedCard;
        // Back to its area's turn, whoever's turn it is now.
        card->SetRotation2D(GetCardRotation(card->GetPlayerIndex()));
        card->SetRenderOnTop(false);
        PlayerArea* area = AreaOf(card->GetPlayerIndex());
        const Card* played = card->GetCard();
        if (played) {
          // The token's picture must come from the atlas of the deck the card belongs to. If a
          // card played by side 0 is not from side 0's deck, the atlas of side 1 is used;
          // otherwise it is the area's own, or none if there is no area.
          AddSpentToken(m_activePlayerIdx, played,
                        played->deck && area && played->deck != area->deck
                            ? m_players[1 - card->GetPlayerIndex()].cardsAtlas
                            : (area ? area->cardsAtlas : nullptr),
                        area ? area->cosmetic : std::string(), card->GetCost(), m_remotePlayValue);
        }
        card->SetVisible(false);
        m_remotePlayedCard = nullptr;
      }
      m_waitingForFeedback = false;
      return;
    }
    case Msg_MagicBoltArrived: {
      if (m_dmgFireSound) m_dmgFireSound->EnterState("magic", true);
      // Starts the wait afresh at the impact, so that the time the bolt spent in flight does not
      // count against the splash and the health animation.
      SetWaiting();
      m_dmgSplashRoot->EnterState("show", true);
      if (PlayerArea* target = AreaOf(m_damageTarget)) {
        target->blazon.AnimateHealth(m_damageHealthBefore, m_damageHealthAfter, m_damageHealthMax);
        const int amount = m_damageHealthBefore - m_damageHealthAfter;
        // The strength depends on the health lost, with the limit at 20. A fall from 45 to 30 is
        // 15, which shakes with true and makes no voice sound; a fall from 45 to 20 is 25, which
        // shakes with false and adds the hurt sound below.
        target->blazon.Shake(amount < 20);
        if (amount >= 20) {
          m_soundPlayer->EnterState(
              IsMaleHero(target->deck->id, target->portraitIndex) ? "male_hurt" : "female_hurt",
              true);
        }
      }
      return;
    }
    case Msg_GameOverFlagDropped: {
      OnGameOverFlagDropped();
      return;
    }
    case Msg_RewardBoxArrived: {
      OnRewardBoxArrived();
      return;
    }
    case Msg_RewardBoxesSlidUp: {
      OnRewardBoxesSlidUp();
      return;
    }
    case Msg_StoreShow: {
      // The store sells the booster the game-over screen offers; without
      // one there is nothing to buy here.
      if (m_goldBoostIndicator) m_store->Open(Store::StoreTab_Premium, false, nullptr);
      return;
    }
    case Msg_BannerShowComplete: {
      StartGameOverSparkles();
      return;
    }
    case Msg_WatchAd: {
      // No video plays on this platform.
      return;
    }
    case Msg_CloseAdReward: {
      m_adRewardPopup.Hide();
      return;
    }
    case Msg_TutorialNext: {
      SetTutorialHighlight("");
      if (m_tutorialPopup.m_frame) m_tutorialPopup.m_frame->EnterState("hide", false);
      return;
    }
    case Msg_TutorialHide: {
      // Only tutorial sessions show the tutorial popup.
      if (auto* tutorial = dynamic_cast<TutorialGameSession*>(m_session)) tutorial->nextPressed();
      return;
    }
    default:
      break;
  }
  // The handlers are asked in turn and the first one that returns true consumes the message. The
  // base scene gets only what none of them took.
  if (ProcessTooltipMessage(name, args, sender)) return;
  if (g_clientApp && g_clientApp->SettingsDialogMessage(m_settingsDialog, name, args, sender)) return;
  if (m_store->ProcessMessage(name, args, sender)) return;
  Scene::ProcessMessage(name, args, sender);
}

// ---- Playing cards -----------------------------------------------------------

void GameScreen::EnlargeHandCard(CardVisual* card) {
  // Only a card at rest may be lifted: Place_None means that it has no move target, so cards still
  // flying to the hand or to a choice are left alone.
  if (!card || m_gamePhase != GamePhase_Play || card->GetPlace() != CardVisual::Place_None) return;
  // A hover that ends its delay under a popup does not lift the token over it.
  if (PopupLayerOn()) return;
  const int p = card->GetPlayerIndex();
  const PlayerArea* area = AreaOf(p);
  if (!area || !area->isLocal || !HandFacesShown(p)) return;
  const int slot = card->GetHandIndex();
  // The slot must hold this very card. A card whose index is out of range or whose slot now
  // belongs to another token is no longer part of the hand and must not be enlarged.
  if (slot < 0 || slot >= area->numCardsInHand || area->hand[slot] != card) return;
  // At most one card is large at a time, so the previous one is shrunk before the new one is
  // remembered.
  if (m_enlargedHandCard && m_enlargedHandCard != card) m_enlargedHandCard->EndEnlarge();
  // Last among its siblings, so that it draws over its neighbours.
  card->SetParent(card->GetParent(), true);
  // The window is given as left, top, right and bottom. The whole logical board is the fallback
  // when there is no app to report the bounds of the current layout.
  Vector4 window{0.0f, 0.0f, kBoardLogicalWidth, kBoardLogicalHeight};
  if (g_clientApp) {
    const CorvelineApp::LayoutBounds bounds = g_clientApp->GetLayoutBounds();
    window = {bounds.left, bounds.top, bounds.right, bounds.bottom};
  }
  card->Enlarge(window);
  m_enlargedHandCard = card;
}

void GameScreen::EndEnlargedHandCard(CardVisual* card) {
  // Does nothing for a card other than the enlarged one, so callers can pass whichever card they
  // are handling without checking first.
  if (!card || card != m_enlargedHandCard) return;
  card->EndEnlarge();
  m_enlargedHandCard = nullptr;
  if (card->GetPlayerIndex() >= 0 && card->GetPlayerIndex() <= 1) {
    // Enlarging made the card the last of its siblings, so the hand's drawing order has to be set
    // up again once it is small. The range check keeps a card without a side out of this.
    RestackHand(card->GetPlayerIndex());
  }
}

// Handles a card dropped on the board. A card with two options first opens the choice and is sent
// to the session later, by ProcessCardPressed; any other is sent here at once.
void GameScreen::ProcessCardPlayed(CardVisual* card) {
  if (!card) PFailedCheck("card", __FILE__, __LINE__);
  EndEnlargedHandCard(card);
  card->ShowQueuedGlow(false);
  // Failing any of these sends the card back to the hand, including a drop during a feedback wait:
  // card plays are not queued as item presses and turn ends are.
  if (m_waitingForFeedback || m_gamePhase != GamePhase_Play || !card->IsPlayable() ||
      card->GetPlayerIndex() != m_activePlayerIdx || !card->GetCard()) {
    card->EnterState("game_go_back", true);
    return;
  }
  if (card->GetCard()->hasOption) {
    ShowCardChoice(card);
    return;
  }
  const int sessionPlayer = ToSessionPlayer(m_activePlayerIdx);
  PLOG_DEBUG("Player %d using card %d. %s", sessionPlayer, card->GetHandIndex(),
             card->GetCard()->name.c_str());
  switch (m_session->playCard(sessionPlayer, card->GetHandIndex(), 0)) {
    case ActionResult_Ok:
      m_soundPlayer->EnterState("play_card", true);
      card->EnterState("game_idle", true);
      // The points are taken off on the screen as soon as the session accepts the card, so the
      // rest of the hand and the items show at once what is still affordable.
      SpendActionPoints(m_activePlayerIdx, card->GetCost());
      break;
    case ActionResult_Refused:
      card->EnterState("game_go_back", true);
      break;
    case ActionResult_Error:
      m_leaving = true;
      ShowBugReport(false);
      break;
    default:
      break;
  }
}

void GameScreen::ShowCardChoice(CardVisual* card) {
  // Set before UpdateTutorialShown, just as CloseCardChoice clears it before the same call, so
  // that the tutorial is updated against the choice as it now stands.
  m_cardShowingChoice = card;
  UpdateTutorialShown();
  SetLayerOn(SceneLayer_ModalEvents, true);
  card->SetParent(LayerRoot(SceneLayer_ModalEvents), false);
  PlayerArea* area = AreaOf(card->GetPlayerIndex());
  // An empty set of values for a card without a player area. It is static so that it outlives this
  // call.
  static const CardValues kNoValues;
  card->ShowOptions(*m_cardAlternative, 2, area ? area->namedValues : kNoValues);
  card->MoveToPlace(CardVisual::Place_Choice);
  m_cardAlternative->SetVisible(true);
  m_cardAlternative->SetRotation2D(0.0f);
  m_cardAlternative->MoveTo({card->GetPosition().x, card->GetPosition().y},
                            CardVisual::Place_Choice);
}

// A press means different things by phase. In the mulligan it marks or unmarks a card for
// rejection; in play it is reported to the session and, while a choice is open, picks one of the
// two options.
void GameScreen::ProcessCardPressed(CardVisual* card) {
  if (!card) PFailedCheck("card", __FILE__, __LINE__);
  if (m_gamePhase == GamePhase_Mulligan) {
    m_soundPlayer->EnterState("select_card", true);
    const int slot = card->GetHandIndex();
    if (slot < 0 || slot >= MAX_CARDS_IN_HAND) return;
    // Toggles the slot's bit. With an empty mask, pressing slot 2 gives 4 and pressing it again
    // gives 0. The range check above keeps the shift within the hand's slots, and AcceptHand sends
    // the mask as it stands.
    m_mulliganRejectMask ^= 1u << slot;
    card->ShowRejectOverlay((m_mulliganRejectMask & (1u << slot)) != 0);
    return;
  }
  const int sessionPlayer = ToSessionPlayer(m_activePlayerIdx);
  // Sent before the checks below, so the session also hears of presses made during a feedback wait
  // or with no choice open.
  m_session->hoverItem(sessionPlayer, card->GetHandIndex(), 1);
  if (m_waitingForFeedback || m_gamePhase != GamePhase_Play || !m_cardShowingChoice) return;
  // The server may have passed the turn while the choice was open.
  if (m_cardShowingChoice->GetPlayerIndex() != m_activePlayerIdx) {
    PLOG_ERROR("Card choice of player %d pressed in player %d's turn; closed.",
               m_cardShowingChoice->GetPlayerIndex(), m_activePlayerIdx);
    CloseCardChoice(true);
    return;
  }
  PLOG_DEBUG("Player %d using card %d.", sessionPlayer, m_cardShowingChoice->GetHandIndex());
  // Option 1 is the alternative card; a press on any other card while the choice is open counts as
  // option 0, the card itself.
  const int argument = card == m_cardAlternative ? 1 : 0;
  switch (m_session->playCard(sessionPlayer, m_cardShowingChoice->GetHandIndex(), argument)) {
    case ActionResult_Ok:
      CloseCardChoice(false);
      // The cost is that of the pressed face, since the two options are separate visuals with
      // costs of their own. It is taken from the parameter because CloseCardChoice has just
      // cleared m_cardShowingChoice.
      SpendActionPoints(m_activePlayerIdx, card->GetCost());
      break;
    case ActionResult_Refused:
      CloseCardChoice(true);
      break;
    case ActionResult_Error:
      CloseCardChoice(false);
      m_leaving = true;
      ShowBugReport(false);
      break;
    default:
      break;
  }
}

void GameScreen::CloseCardChoice(bool goBack) {
  // Calling this with no open choice does nothing, so a second close is harmless.
  if (!m_cardShowingChoice) return;
  m_cardAlternative->SetVisible(false);
  CardVisual* card = m_cardShowingChoice;
  card->SetParent(LayerRoot(SceneLayer_Board), false);
  card->SetRenderOnTop(false);
  if (goBack) {
    // A cancelled card still shows its option text and may still be moving, so the move is ended
    // and the full description restored before it flies back.
    card->EndMove(true);
    card->ShowFullDescription();
    card->EnterState("game_go_back", true);
  } else {
    card->EnterState("game_idle", true);
  }
  SetLayerOn(SceneLayer_ModalEvents, false);
  m_cardShowingChoice = nullptr;
  UpdateTutorialShown();
}

// Takes the cost off the side's points and withdraws what has become too expensive. It only ever
// turns items and cards off; nothing becomes usable here.
void GameScreen::SpendActionPoints(int p, int cost) {
  PlayerArea* player = AreaOf(p);
  if (!player) return;
  int16_t& points = player->values[PlayerValue_ActionPoints];
  // Never goes below zero and never adds points: 5 points with cost 3 leave 2, cost 7 leaves 0,
  // and a negative cost counts as 0 and leaves 5.
  points = static_cast<int16_t>(points - std::min<int>(std::max(cost, 0), points));
  if (points < 0) points = 0;
  UpdateActionPoints(p);
  for (int k = 0; k < kNumItemSlots; ++k) {
    ItemUse& use = player->itemUse[k];
    const bool affordable = use.cost <= points;
    // Keeps an item that was already unusable that way even if its cost fits the points, since it
    // may be spent for this turn.
    use.usable = use.usable && affordable;
    if (ItemFrame* frame = player->blazon.GetItem(k)) {
      // The usability above is updated for empty slots too, but only a slot that holds an item has
      // something to redraw.
      if (player->items[k]) {
        frame->SetItem(player->items[k], 2, use.cost, use.value, use.charges, use.usable,
                       use.readiness, affordable, true);
      }
    }
  }
  for (int n = 0; n < player->numCardsInHand && n < MAX_CARDS_IN_HAND; ++n) {
    CardVisual* card = player->hand[n];
    if (!card) continue;
    card->SetPlayable(card->IsPlayable() && card->GetCost() <= points);
  }
}

// ---- Items -------------------------------------------------------------------

void GameScreen::ProcessItemPressed(const char* sender) {
  if (m_gamePhase != GamePhase_Play || m_waitingForFeedback) return;
  int p = 0, k = 0;
  if (!ItemOfSender(sender, &p, &k)) return;
  if (p != m_activePlayerIdx || !m_players[p].isLocal) return;
  PlayerArea& player = m_players[p];
  ItemUse& use = player.itemUse[k];
  ItemFrame* frame = player.blazon.GetItem(k);
  const int points = player.values[PlayerValue_ActionPoints];
  // A negative cost counts as not affordable.
  const bool affordable = use.cost >= 0 && use.cost <= points;
  if (!use.usable) {
    // Only slots 0 and 1 explain why they cannot be used; a press on another unusable slot is
    // silently ignored.
    if (k == 0 || k == 1) {
      const float progress = frame ? frame->GetProgress() : 1.0f;
      // Having been used comes before lacking points: an item used this turn with its progress at
      // 0.4 gives feedback 1 even when it is also too expensive. Without a frame the progress
      // counts as complete, so only the cost is looked at.
      if (use.usedThisTurn && progress < 1.0f) {
        player.blazon.ShowActionFeedback(1);
      } else if (!affordable) {
        player.blazon.ShowActionFeedback(0);
      }
    }
    return;
  }
  if (k == 2 || k == 3) m_soundPlayer->EnterState("play_trinket", true);
  const int sessionPlayer = ToSessionPlayer(p);
  PLOG_DEBUG("Player %d using item %d.", sessionPlayer, k);
  const ActionResult result = m_session->useItem(sessionPlayer, k);
  if (result == ActionResult_Error) {
    m_leaving = true;
    ShowBugReport(false);
    return;
  }
  if (result == ActionResult_Refused) return;
  // The session has accepted the use by now, so this only checks that the screen's own numbers
  // agree. With cost 2 and 5 points the item is marked used and 3 points remain; with cost 4 and 2
  // points the screen is left as it is and the mismatch is logged.
  if (use.cost >= 0 && use.cost <= points) {
    if (frame) {
      frame->SetProgress(0.0f);
      frame->SetQueuedGlow(false);
    }
    // Cleared before SpendActionPoints, which redraws the filled frames from itemUse. In the other
    // order this item would be redrawn as still usable.
    use.usable = false;
    use.usedThisTurn = true;
    SpendActionPoints(p, use.cost);
  } else {
    PLOG_ERROR(
        "Item %d for player %d has current cost %d, player action points %d. Skipping "
        "speculative update.",
        k, sessionPlayer, use.cost, points);
  }
}

void GameScreen::ShowItemQueued(const char* sender) {
  int p = 0, k = 0;
  if (!ItemOfSender(sender, &p, &k)) return;
  // The same conditions as in ProcessItemPressed, so that the glow does not promise a press that
  // would be ignored when its turn comes.
  if (p != m_activePlayerIdx || !m_players[p].isLocal) return;
  if (ItemFrame* frame = m_players[p].blazon.GetItem(k)) frame->SetQueuedGlow(true);
}

// ---- Mulligan and turns --------------------------------------------------------

void GameScreen::AcceptHand() {
  // A late press or the countdown can come after the server ended the mulligan.
  if (m_gamePhase != GamePhase_Mulligan) {
    PLOG_ERROR("Accepting the hand outside the mulligan; ignored.");
    return;
  }
  PlayerArea* active = AreaOf(m_activePlayerIdx);
  if (active) {
    // Blocks the cards before the mask is sent, so that later presses cannot change a selection
    // the session already has. ProcessCardArrived lets a local hand react again once it is dealt.
    for (CardVisual* card : active->hand) {
      if (card) card->SetIgnoreCursorEvents(true);
    }
  }
  const ActionResult result =
      m_session->acceptCards(ToSessionPlayer(m_activePlayerIdx), m_mulliganRejectMask);
  if (result == ActionResult_Error) {
    m_leaving = true;
    ShowBugReport(false);
    return;
  }
  if (m_mulliganTutorialText) m_mulliganTutorialText->SetVisible(false);
  m_mulliganTimer->SetVisible(false);
  m_mulliganTime = -1.0f;
}

void GameScreen::EndTurn(bool automatic) {
  // m_turnEndSent keeps a second press, or a timeout right after a press, from ending the turn
  // twice.
  if (m_waitingForFeedback || m_turnEndSent || m_gamePhase != GamePhase_Play) return;
  PlayerArea* active = AreaOf(m_activePlayerIdx);
  if (!active || !active->isLocal) return;
  m_turnExpiringSound->EnterState("idle", false);
  m_turnTime = -1.0f;
  const int sessionPlayer = ToSessionPlayer(m_activePlayerIdx);
  PLOG_DEBUG("Player %d ending turn.", sessionPlayer);
  const ActionResult result = m_session->endTurn(sessionPlayer, automatic ? 1 : 0);
  // Set only on success, so a refused turn end can be tried again.
  if (result == ActionResult_Ok) m_turnEndSent = true;
  if (result == ActionResult_Error) {
    m_leaving = true;
    ShowBugReport(false);
  }
}

// ---- Options, bug reports, leaving -------------------------------------------

void GameScreen::AskBeforeLeaving(int message) {
  OptionsDialog& dialog = m_optionsDialog;
  // Remembers which question is open, as the one confirm button serves both. Msg_LeaveConfirmed
  // reads it to choose between resigning and leaving.
  dialog.leaveAsked = message;
  const bool surrender = message == Msg_Surrender;
  dialog.leaveConfirmTitle->SetText(surrender ? "Surrender?" : "Quit?");
  dialog.leaveConfirmText->SetText(surrender ? "The duel counts as a loss."
                                             : "The duel ends here, unfinished.");
  SetLayerOn(SceneLayer_Options, true);
  dialog.optionsRoot->SetVisible(false);
  dialog.leaveConfirm->SetVisible(true);
}

// Resets the whole layer whichever dialog was open, including the pending question. The bug report
// popup is not among them; Msg_CloseBugReport hides that one.
void GameScreen::CloseOptions() {
  SetLayerOn(SceneLayer_Options, false);
  m_optionsDialog.optionsRoot->SetVisible(false);
  m_optionsDialog.leaveConfirm->SetVisible(false);
  m_optionsDialog.leaveAsked = -1;
  if (m_settingsDialog.root) m_settingsDialog.root->SetVisible(false);
}

// Used for both a report the player asked for and one forced by an error. The popup looks the
// same, but the button reads OK or EXIT, since closing the second kind leaves the duel.
void GameScreen::ShowBugReport(bool userReport) {
  if (g_clientApp) {
    g_clientApp->WriteBugReport(&m_optionsDialog.bugReportPopup, userReport, m_session->gameLog());
    // Under the notice, inside the frame that WriteBugReport sized to it.
    Button* buttons[2] = {m_optionsDialog.bugReportCloseBtn, m_optionsDialog.bugReportForumBtn};
    PlaceBugReportButtons(m_optionsDialog.bugReportPopup, buttons, 2);
  } else {
    m_optionsDialog.bugReportPopup.Show(0.0f, -1);
  }
  // A message, not a tooltip: no corner points anywhere.
  m_optionsDialog.bugReportPopup.SetLargeCorner(-1);
  m_optionsDialog.bugReportCloseBtn->SetText(userReport ? "OK" : "EXIT");
  SetLayerOn(SceneLayer_Options, true);
}

void GameScreen::LeaveDuel(bool skipResult) {
  SetLayerOn(SceneLayer_Fader, true);
  m_fader->EnterState("fade_out", true);
  if (g_clientApp) g_clientApp->ReturnToMenu(skipResult, m_session->gameLog());
}

// Returns true when a step was attempted, even if it failed, and false when there was none or
// feedback is awaited. Asking for a further step after a successful one is how the end of the
// replay is noticed.
bool GameScreen::ReplayStep() {
  if (m_waitingForFeedback || !m_session->hasReplayStep()) return false;
  if (!m_session->replayNextAction()) {
    PMessageBox("Replay", "Replay action failed.");
  } else if (!m_session->hasReplayStep()) {
    PMessageBox("Replay", "Replay ended.");
  }
  return true;
}

void GameScreen::ShowTapEffect() {
  const std::vector<AppCursor>& cursors = GetCursors();
  if (cursors.empty()) return;
  // The effects are used in rotation, so quick taps can overlap: each tap takes the one used
  // longest ago, and after the last index the count returns to 0.
  Entity* effect = m_tapEffect[m_nextTapEffect];
  effect->SetWorldPos({cursors.front().x, cursors.front().y, 0.0f}, false);
  for (const char* part : {"sparks", "dust"}) {
    if (auto* particles = dynamic_cast<ParticleSystem*>(effect->FindChild(part))) {
      // A reused effect may still have particles from its previous tap. They are removed before it
      // restarts, or they would appear at the new position.
      particles->StopEmission();
      particles->Clear();
    }
  }
  effect->EnterState("show_sparks_hide", true);
  m_nextTapEffect = (m_nextTapEffect + 1) % kNumTapEffects;
}

void GameScreen::SetEffectShown(const char* sender, bool shown) {
  Entity* board = LayerRoot(SceneLayer_Board);
  // A sender that is not found, or is not an effect icon, gives null from the cast and is ignored.
  if (auto* icon = dynamic_cast<EffectIcon*>(board->FindChild(sender))) {
    icon->PlayRingEffect(shown);
  }
}

void GameScreen::HideEmoteChoices() {
  for (Entity* bubble : m_emotesDialog.m_chatBubbles) {
    if (bubble) bubble->EnterState("disappear_small", false);
  }
  m_emoteBackground->EnterState("inactive", false);
}

// ---- Card arrival -----------------------------------------------------------

void GameScreen::ProcessCardArrived(CardVisual* card) {
  const int p = card->GetPlayerIndex();
  PlayerArea* area = AreaOf(p);
  if (card->GetDebugStates()) {
    PLOG_DEBUG("[STATE_DBG] Card %d of player %d arrived at move target %d.", card->GetHandIndex(),
               p, card->GetPlace());
  }
  // A card without a player area counts as not local.
  const bool local = area && area->isLocal;
  // The place the card was heading for decides what follows. In a mulligan swap a card passes
  // through two cases: at the deck it takes its new face and is sent back, and at its mulligan
  // place it waits until the other swapped cards have landed.
  switch (card->GetPlace()) {
    case CardVisual::Place_None:
      card->EndMove(local);
      break;
    case CardVisual::Place_Deck: {
      // With no swap under way the card has simply gone into the deck, so it disappears there.
      if (m_mulliganAnims.empty()) {
        card->EndMove(false);
        card->SetVisible(false);
        break;
      }
      auto it = std::find_if(m_mulliganAnims.begin(), m_mulliganAnims.end(),
                             [card](const auto& pair) { return pair.first == card; });
      if (it == m_mulliganAnims.end()) {
        // The server moved a card to the deck that the mulligan did not swap.
        PLOG_ERROR("Card arrived at the deck outside the mulligan swap; hidden.");
        card->EndMove(false);
        card->SetVisible(false);
        break;
      }
      // The pair's second value is an index into the deck's cards. If it is negative or beyond the
      // deck, the card keeps its old face but still returns, so the swap can finish.
      if (area && area->deck && it->second >= 0 &&
          it->second < static_cast<int>(area->deck->cards.size())) {
        const Card& next = area->deck->cards[it->second];
        card->SetCard(&next, area->cardsAtlas, 3, next.cost, nullptr, area->namedValues,
                      area->cosmetic);
      }
      card->MoveToPlace(CardVisual::Place_Mulligan);
      break;
    }
    case CardVisual::Place_Mulligan: {
      if (m_mulliganAnims.empty()) {
        card->EndMove(true);
        card->EnterState("mulligan", true);
        break;
      }
      // The move must end before the loop below, which takes any swapped card with a place other
      // than none as still moving. This card would otherwise hold up the swap itself.
      card->EndMove(false);
      card->EnterState("mulligan", true);
      bool moving = false;
      for (const auto& pair : m_mulliganAnims) {
        if (pair.first->GetPlace() != CardVisual::Place_None) moving = true;
      }
      if (!moving) {
        // Emptying the list marks the swap as over; cards that arrive later take the short paths
        // for an empty list.
        m_mulliganAnims.clear();
        StartAnimDelay(2.0f, "move_cards_initial_pos");
      }
      break;
    }
    case CardVisual::Place_Hand: {
      if (!area) break;
      // Once the opening hand is dealt, a newly arrived card needs no waiting for the others and
      // becomes idle at once.
      if (area->handDealt) {
        card->EndMove(local);
        card->EnterState("game_idle", true);
        break;
      }
      card->EndMove(false);
      for (int n = 0; n < area->numCardsInHand && n < MAX_CARDS_IN_HAND; ++n) {
        // Leaves the function until the whole hand has landed. With four cards the first three
        // arrivals return here, and the fourth goes on to open the hand and end the feedback wait.
        if (area->hand[n] && area->hand[n]->GetPlace() != CardVisual::Place_None) return;
      }
      m_waitingForFeedback = false;
      area->handDealt = true;
      for (int n = 0; n < area->numCardsInHand && n < MAX_CARDS_IN_HAND; ++n) {
        CardVisual* handCard = area->hand[n];
        if (!handCard) continue;
        // Only a local hand reacts to the cursor.
        handCard->SetIgnoreCursorEvents(!local);
        handCard->SetParent(LayerRoot(SceneLayer_Board), false);
        handCard->EnterState("game_idle", true);
      }
      if (m_bothPlayersLocal) {
        // With both players on one device the mulligans run one after the other: when side 0's
        // hand is dealt, side 1 becomes active and gets its own.
        if (m_activePlayerIdx == 0 && !m_players[1].handDealt && m_session->hasMulliganPhase()) {
          m_activePlayerIdx = 1;
          ShowMulligan(1);
        }
      } else if (p == 0 && !m_players[1].handDealt) {
        // The local hand is ready but the other side's is not dealt yet, so the notice explains
        // the pause.
        m_mulliganWaitingOpponent->SetVisible(true);
      }
      break;
    }
    case CardVisual::Place_Choice:
      card->EndMove(true);
      card->EnterState("pick_choice", true);
      break;
    default:
      PLOG_ERROR("Invalid card movement target %d.", card->GetPlace());
      break;
  }
}

// ---- The development hook ------------------------------------------------------

void GameScreen::AutoPlayStep() {
  if (m_waitingForFeedback || m_leaving || m_errorShown) return;
  if (m_gamePhase == GamePhase_Mulligan) {
    // Keep the opening hand once the mulligan offers it (its continue
    // button is up), once per side.
    const uint32_t bit = 1u << (m_activePlayerIdx & 1);
    const bool offered = IsLayerOn(SceneLayer_ModalEvents) && m_mulliganContinueBtn->IsVisible();
    if (offered && !(m_autoPlayAccepted & bit) && m_players[m_activePlayerIdx & 1].isLocal) {
      m_autoPlayAccepted |= bit;
      // An empty mask rejects nothing. The hand is then accepted through the same message a press
      // of the button sends, so the autoplay follows the player's path.
      m_mulliganRejectMask = 0;
      ProcessMessage("accept_hand", "", "");
    }
    return;
  }
  // Beyond the mulligan, only side 0 is played, and only when it is local.
  if (m_gamePhase != GamePhase_Play || m_activePlayerIdx != 0 || !m_players[0].isLocal) return;
  // A turn's points and playable tokens arrive in the messages after its
  // start: it acts once the screen has read all there is, as a player waits
  // for the board to settle.
  if (m_session->peekMessage() || !m_deferredMessages.empty()) return;
  // What the board shows a player: both sides' values and items, the
  // hand's costs, and which items were pressed this turn.
  AutoPlayView view;
  for (int side = 0; side < 2; ++side) {
    const PlayerArea& area = m_players[side];
    AutoPlayView::Side& seen = side == 0 ? view.own : view.other;
    seen.deck = area.deck;
    seen.health = area.values[PlayerValue_Health];
    seen.healthMax = area.values[PlayerValue_HealthMax];
    seen.actionPoints = area.values[PlayerValue_ActionPoints];
    seen.actionPointsMax = area.values[PlayerValue_ActionPointsMax];
    seen.actionPointsCap = area.values[PlayerValue_ActionPointsCap];
    seen.state = area.values[PlayerValue_SpecialState];
    seen.parry = area.values[PlayerValue_ParryActive] != 0;
    // Tokens not in the hand make up the pile: 20 in total with 4 in hand give 16. The lower limit
    // of 0 covers moments when the hand counts more tokens than the total.
    seen.pile = std::max(0, area.tokenTotal - area.numCardsInHand);
    for (int k = 0; k < kNumItemSlots; ++k) seen.items[k] = area.items[k];
    seen.effects = m_autoPlayBoard.Effects(side);
    seen.evadeChance = area.values[PlayerValue_EvadeChance];
    seen.fatigue = m_autoPlayBoard.Fatigue(side);
  }
  view.values = m_players[0].namedValues;
  // The duel's last turns count down at their starts: 1 or 0 left is the
  // local side's last turn, whichever side began.
  view.lastTurn = m_turnsRemaining >= 0 && m_turnsRemaining <= 1;
  view.second = m_localIsSecond;
  view.turnsLeft = m_turnsRemaining;
  PlayerArea& player = m_players[0];
  for (int n = 0; n < player.numCardsInHand && n < MAX_CARDS_IN_HAND; ++n) {
    const CardVisual* card = player.hand[n];
    // An entry is added even for an empty slot, so that positions in the view match the hand's
    // slots: the index of the chosen move is used directly on player.hand below.
    AutoPlayView::HandCard& held = view.hand.emplace_back();
    if (!card || !card->GetCard()) continue;
    held.card = card->GetCard();
    held.cost = card->GetCost();
    held.playable = card->IsPlayable();
  }
  for (int k = 0; k < kNumItemSlots; ++k) {
    const ItemUse& use = player.itemUse[k];
    // An item without a frame is offered as unusable, because the press needs the frame's full
    // name as its sender.
    const bool shown = player.items[k] && player.blazon.GetItem(k);
    view.items[k] = {use.cost, shown && use.usable, (m_autoPlayItemsTried & (1u << k)) != 0};
  }
  const AutoPlayMove move = ChooseAutoPlayMove(view);
  if (move.kind == AutoPlayMove::UseItem) {
    // A refused item is not pressed again this turn.
    m_autoPlayItemsTried |= 1u << move.index;
    ProcessMessage("item_pressed", "", player.blazon.GetItem(move.index)->GetFullName().c_str());
    return;
  }
  if (move.kind == AutoPlayMove::PlayCard) {
    CardVisual* card = player.hand[move.index];
    const std::string sender = card->GetFullName();
    ProcessMessage("card_played", "", sender.c_str());
    // The choice is open only if ProcessCardPlayed accepted the drop that far. The second press
    // then names the card itself for option 0 or the alternative for the other, which
    // ProcessCardPressed turns back into the argument.
    if (card->GetCard()->hasOption && m_cardShowingChoice == card) {
      const std::string pressed = move.option == 0 ? sender : m_cardAlternative->GetFullName();
      ProcessMessage("card_pressed", "", pressed.c_str());
    }
    return;
  }
  // The record of tried items holds for one turn, so it is cleared along with the request to end
  // it.
  m_autoPlayItemsTried = 0;
  ProcessMessage("end_turn", "", "");
}

// The local side of a duel played by the player's mouse alone, through the
// window's input: the opening hand kept with CONTINUE, tokens dragged onto
// the board (the second option picked when a token has two), the weapon
// and shield clicked on the blazon, the turn ended on its button. The
// local side is always the screen's player 0, whichever seat it has.
#pragma once

#include <set>
#include <string>

#include "client/duel/card_visual.h"
#include "client/duel/game_screen.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/ui/button.h"
#include "engine/render/sprite.h"
#include "tests/client/app/screens/app_fixture.h"

namespace client_test {

class ClickedDuel {
 public:
  enum Move { Move_None, Move_KeepHand, Move_Choose, Move_Token, Move_Item, Move_EndTurn };

  ClickedDuel(ClientAppTest& test, GameScreen* screen)
      : m_test(test),
        m_screen(screen),
        m_accept(dynamic_cast<Button*>(screen->FindEntity("continue_button"))),
        m_versus(screen->FindEntity("versus_banner")),
        m_endTurn(dynamic_cast<Sprite*>(screen->FindEntity("align1.turn_timer.timer_glow_1"))) {}

  // Whether the screen has the widgets the mouse presses.
  bool Found() const { return m_accept && m_versus && m_endTurn; }
  bool Over() const {
    return m_screen->IsLayerOn(GameScreen::SceneLayer_GameOver) || m_screen->IsLeaving();
  }

  // The move the player would make on the screen as it is now.
  Move Next() {
    GameScreen& screen = *m_screen;
    if (screen.GetGamePhase() == GameScreen::GamePhase_Mulligan) {
      const bool offered = m_accept->IsVisible() && !m_versus->IsVisible() &&
                           screen.IsLayerOn(GameScreen::SceneLayer_ModalEvents);
      return offered ? Move_KeepHand : Move_None;
    }
    // A turn ended here waits for the next: between the turn-ended feedback
    // and the next turn's start the button still takes a click, which the
    // server refuses.
    if (screen.GetGamePhase() != GameScreen::GamePhase_Play || screen.GetActivePlayer() != 0 ||
        screen.IsWaitingForFeedback() || screen.GetTurnNumber() == m_endedTurn) {
      return Move_None;
    }
    if (screen.GetTurnNumber() != m_turn) {
      m_turn = screen.GetTurnNumber();
      m_tried.clear();
      m_itemsTried = 0;
    }
    if (screen.GetCardShowingChoice()) return Move_Choose;
    if (screen.IsLayerOn(GameScreen::SceneLayer_ModalEvents)) return Move_None;
    if (PlayableToken()) return Move_Token;
    if (UsableItem() >= 0) return Move_Item;
    return Move_EndTurn;
  }

  // Makes the move with the mouse.
  void Make(Move move) {
    GameScreen& screen = *m_screen;
    switch (move) {
      case Move_None:
        break;
      case Move_KeepHand:
        m_test.Click(m_accept->GetSprite());
        break;
      case Move_Choose:
        m_test.ClickAt(ClientAppTest::CentreOf(
            dynamic_cast<Sprite*>(screen.GetCardShowingChoice()->FindChild("token_bg"))));
        break;
      case Move_Token: {
        // Tried once a turn: a token the rules refuse stays in the hand.
        CardVisual* token = PlayableToken();
        m_tried.insert(token);
        m_test.DragUp(dynamic_cast<Sprite*>(token->FindChild("token_bg")));
        ++played;
        break;
      }
      case Move_Item: {
        static const char* const kItems[2] = {
            "align0.p0_blazon_anchor.blazon.shake_group.item0.tooltip_area",
            "align0.p0_blazon_anchor.blazon.shake_group.item1.tooltip_area"};
        const int item = UsableItem();
        m_itemsTried |= 1u << item;
        m_test.ClickAt(
            ClientAppTest::CentreOf(dynamic_cast<Sprite*>(screen.FindEntity(kItems[item]))));
        ++used;
        break;
      }
      case Move_EndTurn:
        m_endedTurn = screen.GetTurnNumber();
        m_test.ClickAt(ClientAppTest::CentreOf(m_endTurn));
        if (screen.GetActivePlayer() != 0 || screen.IsWaitingForFeedback() ||
            screen.IsTurnEndSent()) {
          ++turns;
        }
        break;
    }
  }

  // Tokens played, items used, turns ended.
  int played = 0, used = 0, turns = 0;

 private:
  static std::string StateOf(const Entity* entity) {
    const EntityState* state = entity ? entity->GetCurrentState() : nullptr;
    return state ? state->GetName() : "";
  }
  // A token of the hand not tried this turn that the action points pay
  // for, at rest.
  CardVisual* PlayableToken() {
    GameScreen::PlayerArea& area = m_screen->GetPlayer(0);
    const int points = area.values[GameScreen::PlayerValue_ActionPoints];
    for (int n = 0; n < area.numCardsInHand && n < GameScreen::MAX_CARDS_IN_HAND; ++n) {
      CardVisual* card = area.hand[n];
      if (card && !m_tried.count(card) && card->IsPlayable() && card->GetCost() <= points &&
          StateOf(card) == "game_idle" && card->GetPlace() == CardVisual::Place_None) {
        return card;
      }
    }
    return nullptr;
  }
  // The first item slot not tried this turn that the action points pay
  // for, or -1.
  int UsableItem() {
    GameScreen::PlayerArea& area = m_screen->GetPlayer(0);
    const int points = area.values[GameScreen::PlayerValue_ActionPoints];
    for (int k = 0; k < 2; ++k) {
      const GameScreen::ItemUse& use = area.itemUse[k];
      if (!(m_itemsTried & (1u << k)) && use.usable && use.cost >= 0 && use.cost <= points) {
        return k;
      }
    }
    return -1;
  }

  ClientAppTest& m_test;
  GameScreen* m_screen;
  Button* m_accept;
  Entity* m_versus;
  Sprite* m_endTurn;
  int32_t m_endedTurn = -1;
  // What the mouse tried in turn `m_turn`.
  int32_t m_turn = -1;
  std::set<const CardVisual*> m_tried;
  uint32_t m_itemsTried = 0;
};

}  // namespace client_test

// Hands and single cards on the duel screen: the mulligan row, playing to
// the pile, the hand closing up, where copied cards start, and messages whose
// indexes do not fit the decks or the hands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "client/duel/card_visual.h"
#include "client/duel/game_screen.h"
#include "engine/entity/entity_state.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "game/card.h"
#include "game/deck.h"
#include "game/play_material_db.h"
#include "tests/client/duel/hand_log_fixture.h"
#include "tests/engine/support/lua_test_helpers.h"

namespace duel_test {
namespace {

// The window boxes of the sprites under `root` that draw (every one up the
// chain shown).
void DrawnBoxes(Entity* root, std::vector<Vector4>* boxes) {
  if (!root->IsVisible()) return;
  if (auto* sprite = dynamic_cast<Sprite*>(root)) boxes->push_back(WindowBox(sprite));
  for (Entity* child : root->GetChildren()) DrawnBoxes(child, boxes);
}

class HandCardsScreenTest : public HandLogTest {
 protected:
  // Draws `count` cards of the player's own deck into the hand (indexes 1..).
  void Draw(int p, int count) {
    for (int i = 0; i < count; ++i) {
      DrawCardPayload payload;
      payload.card = {1, static_cast<uint8_t>(i + 1), 1, 1, 0};
      Screen()->ProcessDrawCard(p, payload);
    }
  }
  Vector2 At(const Entity* entity) { return {entity->GetPosition().x, entity->GetPosition().y}; }
  // The window boxes of what the top hand must keep clear of: the top
  // side's blazon with its items, its AP plate and its deck.
  void TopSideBoxes(std::vector<Vector4>* boxes) {
    DrawnBoxes(Area(1).blazon.GetRoot(), boxes);
    ASSERT_GT(boxes->size(), 2u);
    Entity* board = Screen()->GetLayer(GameScreen::SceneLayer_Board)->root;
    for (const char* name : {"align1.p1_ap_plate", "align0.p1_deck_cover"}) {
      boxes->push_back(WindowBox(dynamic_cast<Sprite*>(board->FindChild(name))));
    }
  }
  // A crusader's duel against the berserker in its play phase, the local
  // side to move with its first three tokens in hand and the draw settled;
  // the window takes `width` x `height` first when given.
  void PlayWithThreeTokens(int width = 0, int height = 0) {
    m_session = MakeSession("crusader", "berserker", 1);
    m_session->mulliganPhase = false;
    ASSERT_TRUE(StartDuel(m_session)) << m_log.Added();
    if (width > 0) ResizeWindow(width, height);
    GameScreen* screen = Screen();
    screen->SetGamePhase(GameScreen::GamePhase_Play);
    screen->SetActivePlayer(0);
    Draw(0, 3);
    Settle();
    ASSERT_TRUE(RunUntil([&] { return !screen->IsLayerOn(GameScreen::SceneLayer_ModalEvents); }));
  }
};

TEST_F(HandCardsScreenTest, TheLocalCardGoesStraightToThePileTheOpponentsIsShownFirst) {
  OpenDuel();
  Draw(0, 2);
  Draw(1, 2);
  CardVisual* local = Area(0).hand[0];
  Screen()->ProcessPlayCard(0, {1, 1, 1, 2, 0});
  EXPECT_EQ(Screen()->GetNumSpentTokens(), 1);
  EXPECT_EQ(Screen()->GetSpentToken(0).card, &Area(0).deck->cards[0]);
  EXPECT_EQ(Screen()->GetSpentToken(0).playValue1, 2);
  EXPECT_FALSE(local->IsVisible());
  EXPECT_FALSE(Screen()->IsWaitingForFeedback());
  EXPECT_EQ(Area(0).numCardsInHand, 1);
  EXPECT_EQ(Area(0).stats[4], 1);
  EXPECT_EQ(Area(0).slowTurnCount, -1);

  // The opponent's card plays its animation; the pile waits for its end.
  CardVisual* remote = Area(1).hand[1];
  Screen()->ProcessPlayCard(1, {2, 1, 2, 3, 1});
  EXPECT_EQ(Screen()->GetNumSpentTokens(), 1);
  EXPECT_TRUE(Screen()->IsWaitingForFeedback());
  EXPECT_STREQ(remote->GetCurrentState()->GetName().c_str(), "remote_play");
  EXPECT_EQ(remote->GetCard(), &Area(1).deck->cards[1]);
}

TEST_F(HandCardsScreenTest, RemovingTheFirstOfThreeMovesTheOthersDown) {
  OpenDuel();
  Draw(0, 3);
  Settle();
  CardVisual* first = Area(0).hand[0];
  CardVisual* second = Area(0).hand[1];
  CardVisual* third = Area(0).hand[2];
  const Vector2 slot0 = first->GetPlacePosition(CardVisual::Place_Hand);
  const Vector2 slot1 = second->GetPlacePosition(CardVisual::Place_Hand);
  Screen()->ProcessHideCard(0, {1});
  EXPECT_EQ(Area(0).numCardsInHand, 2);
  EXPECT_EQ(Area(0).hand[0], second);
  EXPECT_EQ(Area(0).hand[1], third);
  EXPECT_EQ(Area(0).hand[2], first);  // parked just past the hand
  EXPECT_FALSE(first->IsVisible());
  EXPECT_EQ(second->GetHandIndex(), 0);
  EXPECT_EQ(third->GetHandIndex(), 1);
  EXPECT_EQ(second->GetPlace(), CardVisual::Place_Hand);
  EXPECT_FLOAT_EQ(second->GetPlacePosition(CardVisual::Place_Hand).x, slot0.x);
  EXPECT_FLOAT_EQ(third->GetPlacePosition(CardVisual::Place_Hand).x, slot1.x);
  Settle();
  EXPECT_FLOAT_EQ(At(second).x, slot0.x);

  // Back to the deck: the card flies to the deck place.
  Screen()->ProcessReturnCardToDeck(0, {2});
  EXPECT_EQ(Area(0).numCardsInHand, 1);
  EXPECT_EQ(third->GetPlace(), CardVisual::Place_Deck);
}

TEST_F(HandCardsScreenTest, CopiedAndMovedCardsStartWhereTheirSourceSays) {
  OpenDuel();
  Draw(1, 2);
  Settle();
  struct Case {
    int source;
    Vector2 start;
  } cases[] = {
      {254, Area(0).lastCardPos},                            // the player's own deck
      {255, Area(1).lastCardPos},                            // the other's deck
      {0, {1024, 768}},           {2, At(Area(1).hand[1])},  // the other's second hand card
      {3, {1024, 768}},  // past the other's hand: logged, from the centre
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const int before = Area(0).numCardsInHand;
    Screen()->ProcessCopyCard(0, {static_cast<uint8_t>(c.source), 1, 0});
    ASSERT_EQ(Area(0).numCardsInHand, before + 1);
    CardVisual* copy = Area(0).hand[before];
    EXPECT_FLOAT_EQ(At(copy).x, c.start.x);
    EXPECT_FLOAT_EQ(At(copy).y, c.start.y);
    EXPECT_EQ(copy->GetPlace(), CardVisual::Place_Hand);
    EXPECT_EQ(copy->GetCard(), &Area(0).deck->cards[0]);
  }
  EXPECT_TRUE(m_log.Contains("Invalid slot 3 in CopyCard message.")) << m_log.Added();

  // A move into the deck has no 254: it is a hand position there.
  Screen()->ProcessMoveCardInDeck(0, {254, 2, 1});
  EXPECT_TRUE(m_log.Contains("Invalid slot 254 in MoveCardInDeck message.")) << m_log.Added();
}

TEST_F(HandCardsScreenTest, AOneCardOpeningHandLiesInTheMiddleOfTheRow) {
  OpenDuel();
  Entity* firstAnchor = Screen()->FindEntity("mulligan_first_card_anchor");
  Entity* lastAnchor = Screen()->FindEntity("mulligan_last_card_anchor");
  ASSERT_TRUE(firstAnchor && lastAnchor);
  const float first = firstAnchor->GetPosition().x, last = lastAnchor->GetPosition().x;
  Screen()->ProcessOpeningHand(0, {{3}});
  ASSERT_EQ(Area(0).numCardsInHand, 1);
  const Vector2 place = Area(0).hand[0]->GetPlacePosition(CardVisual::Place_Mulligan);
  EXPECT_TRUE(std::isfinite(place.x));
  EXPECT_FLOAT_EQ(place.x, first + std::floor((last - first) * 0.5f));
  EXPECT_EQ(Area(0).hand[0]->GetCard(), &Area(0).deck->cards[2]);
  EXPECT_TRUE(Area(0).hand[0]->IsVisible());
}

TEST_F(HandCardsScreenTest, TheSameMulliganCardTwiceClearsItsBit) {
  OpenDuel();
  Screen()->ProcessOpeningHand(0, {{1, 2, 3}});
  ASSERT_EQ(Screen()->GetGamePhase(), GameScreen::GamePhase_Mulligan);
  CardVisual* card = Area(0).hand[1];
  Screen()->ProcessCardPressed(card);
  EXPECT_EQ(Screen()->GetMulliganRejectMask(), 2u);
  Screen()->ProcessCardPressed(Area(0).hand[2]);
  EXPECT_EQ(Screen()->GetMulliganRejectMask(), 6u);
  Screen()->ProcessCardPressed(card);
  EXPECT_EQ(Screen()->GetMulliganRejectMask(), 4u);
}

// Messages whose indexes do not fit are logged with their check and
// skipped; nothing of the hands changes and the next message is read.
TEST_F(HandCardsScreenTest, IndexesOutsideTheirTablesAreMalformed) {
  OpenDuel();
  Draw(0, 3);
  Settle();
  const int deck = DeckSize(0);
  struct Case {
    const char* name;
    FeedbackBuilder message;
    const char* check;
  } cases[] = {
      {"card index 0", FeedbackBuilder(GameMessage_DrawCard, 1).HandCard(1, 0, 1, 1),
       "cardIndex >= 1 && cardIndex <= deck.cards.size()"},
      {"card past the deck", FeedbackBuilder(GameMessage_DrawCard, 1).HandCard(1, deck + 1, 1, 1),
       "cardIndex >= 1 && cardIndex <= deck.cards.size()"},
      {"play from slot 0", FeedbackBuilder(GameMessage_PlayCard, 1).U8(0).U8(1).U8(1).U8(1).U8(0),
       "(int)cardIdx < player.numCardsInHand"},
      {"hide slot 8", FeedbackBuilder(GameMessage_HideCard, 1).U8(8),
       "(int)cardIdx < player.numCardsInHand"},
      {"return slot 4 of 3", FeedbackBuilder(GameMessage_ReturnCardToDeck, 1).U8(4),
       "(int)cardIdx < player.numCardsInHand"},
      {"opening hand of 8",
       FeedbackBuilder(GameMessage_OpeningHand, 1)
           .U8(8)
           .U8(1)
           .U8(1)
           .U8(1)
           .U8(1)
           .U8(1)
           .U8(1)
           .U8(1)
           .U8(1),
       "numCards <= MAX_CARDS_IN_HAND"},
      {"replace slot 0", FeedbackBuilder(GameMessage_HandReplaced, 1).U8(0).U8(1),
       "(int)cardIdx < player.numCardsInHand"},
      {"move card 0 into the deck",
       FeedbackBuilder(GameMessage_MoveCardInDeck, 1).U8(0).U8(0).U8(0),
       "cardIndex >= 1 && cardIndex <= deck.cards.size()"},
  };
  uint64_t skipped = Screen()->GetMessagesSkipped();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Play({c.message});
    EXPECT_EQ(Screen()->GetMessagesSkipped(), ++skipped);
    EXPECT_TRUE(m_log.Contains(c.check)) << m_log.Added();
    EXPECT_EQ(Area(0).numCardsInHand, 3);
  }
  // Filling the hand, then drawing and copying into it.
  Draw(0, 4);
  ASSERT_EQ(Area(0).numCardsInHand, 7);
  Play({FeedbackBuilder(GameMessage_DrawCard, 1).HandCard(1, 1, 1, 1)});
  Play({FeedbackBuilder(GameMessage_CopyCard, 1).U8(0).U8(1).U8(0)});
  EXPECT_EQ(Screen()->GetMessagesSkipped(), skipped + 2);
  EXPECT_TRUE(m_log.Contains("player.numCardsInHand < MAX_CARDS_IN_HAND")) << m_log.Added();
  EXPECT_EQ(Area(0).numCardsInHand, 7);
  // The duel goes on: a message that fits is handled.
  Play({FeedbackBuilder(GameMessage_HideCard, 1).U8(7)});
  EXPECT_EQ(Area(0).numCardsInHand, 6);
}

// The handlers check the indexes again themselves: called past the reader,
// a payload that does not fit changes nothing and is logged.
TEST_F(HandCardsScreenTest, HandlersRefuseWhatDoesNotFitEvenPastTheReader) {
  OpenDuel();
  Draw(0, 7);
  Draw(1, 2);
  GameScreen* screen = Screen();
  const uint8_t past = static_cast<uint8_t>(DeckSize(0) + 1);
  struct Case {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"draw into a full hand",
       [&] {
         screen->ProcessDrawCard(0, {{1, 1, 1, 1, 0}});
       }},
      {"draw card 0",
       [&] {
         screen->ProcessDrawCard(1, {{1, 0, 1, 1, 0}});
       }},
      {"play slot 9",
       [&] {
         screen->ProcessPlayCard(0, {9, 1, 1, 1, 0});
       }},
      {"play a card past the deck",
       [&] {
         screen->ProcessPlayCard(0, {1, 1, past, 1, 0});
       }},
      {"hide slot 0", [&] { screen->ProcessHideCard(1, {0}); }},
      {"return slot 3 of 2", [&] { screen->ProcessReturnCardToDeck(1, {3}); }},
      {"copy into a full hand",
       [&] {
         screen->ProcessCopyCard(0, {0, 1, 0});
       }},
      {"move card past the deck",
       [&] {
         screen->ProcessMoveCardInDeck(0, {0, past, 0});
       }},
      {"opening hand of 8",
       [&] {
         screen->ProcessOpeningHand(1, {{1, 1, 1, 1, 1, 1, 1, 1}});
       }},
      {"opening card 0",
       [&] {
         screen->ProcessOpeningHand(1, {{1, 0}});
       }},
      {"replace slot 8",
       [&] {
         screen->ProcessHandReplaced(0, {{{8, 1}}});
       }},
      {"choose slot 0",
       [&] {
         screen->ProcessCardChoice(0, {0, 1});
       }},
      {"a raised shield without a shield",
       [&] {
         SyncHandPayload sync;
         sync.values[GameScreen::PlayerValue_ShieldActive] = 1;
         sync.hand.resize(2, {1, 1, 0, 1, 0});
         screen->ProcessSyncHand(1, sync);
       }},
      {"reveal 3 of 2",
       [&] {
         RevealHandPayload reveal;
         reveal.hand.resize(3, {1, 1, 0, 1, 0});
         screen->ProcessRevealHand(1, reveal);
       }},
  };
  auto refusals = [&] {
    const std::string text = m_log.Added();
    int count = 0;
    for (size_t at = text.find("does not fit the screen"); at != std::string::npos;
         at = text.find("does not fit the screen", at + 1)) {
      ++count;
    }
    return count;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = refusals();
    c.call();
    EXPECT_EQ(refusals(), before + 1);
    EXPECT_EQ(Area(0).numCardsInHand, 7);
    EXPECT_EQ(Area(1).numCardsInHand, 2);
    EXPECT_EQ(Screen()->GetNumSpentTokens(), 0);
  }
  // A mark past the seven slots is ignored.
  screen->ProcessMulliganMark(1, {200, 1});
}

}  // namespace
}  // namespace duel_test

namespace duel_test {
namespace {

// The window shapes players use, narrowest first.
constexpr std::pair<int, int> kWindows[] = {{1280, 1024}, {1024, 768}, {1280, 720}};

bool Apart(const Vector4& a, const Vector4& b) {
  return a.z <= b.x || b.z <= a.x || a.w <= b.y || b.w <= a.y;
}

// Hands of one to seven cards at rest, in every window shape from 5:4 to
// 16:9: every card's token and text panel lies inside the window and clear
// of the action point plate and gems and the deck; the cards lie left to
// right, side by side while the row holds them, else evenly overlapping,
// each over its left neighbour with that one's cost still in sight.
TEST_F(HandCardsScreenTest, AHandLiesInItsRowSideBySideOrFanned) {
  for (const auto& [width, height] : kWindows) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    OpenDuel();
    ResizeWindow(width, height);
    Frame();
    Area(0).values[GameScreen::PlayerValue_ActionPoints] = 10;
    Area(0).values[GameScreen::PlayerValue_ActionPointsMax] = 10;
    Screen()->UpdateActionPoints(0);
    std::vector<Vector4> fixed;
    for (Sprite* gem : Area(0).apGems) {
      if (gem->IsVisible()) fixed.push_back(WindowBox(gem));
    }
    ASSERT_EQ(fixed.size(), 10u);
    Entity* board = Screen()->GetLayer(GameScreen::SceneLayer_Board)->root;
    fixed.push_back(WindowBox(dynamic_cast<Sprite*>(board->FindChild("align0.p0_ap_text_bg"))));
    fixed.push_back(WindowBox(dynamic_cast<Sprite*>(board->FindChild("align1.p0_deck_cover"))));
    bool fanned = false;
    for (int count = 1; count <= GameScreen::MAX_CARDS_IN_HAND; ++count) {
      SCOPED_TRACE(testing::Message() << count << " cards");
      Draw(0, 1);
      ASSERT_TRUE(RunUntil([&] {
        for (int i = 0; i < count; ++i) {
          if (Area(0).hand[i]->GetPlace() != CardVisual::Place_None) return false;
        }
        return true;
      }));
      std::vector<Vector4> panels;
      for (int i = 0; i < count; ++i) {
        CardVisual* card = Area(0).hand[i];
        ASSERT_TRUE(card->IsVisible());
        for (const char* part : {"token_bg", "description"}) {
          const Vector4 box = WindowBox(dynamic_cast<Sprite*>(card->FindChild(part)));
          SCOPED_TRACE(testing::Message() << "card " << i << " " << part);
          EXPECT_GE(box.x, 0.0f);
          EXPECT_GE(box.y, 0.0f);
          EXPECT_LE(box.z, static_cast<float>(width));
          EXPECT_LE(box.w, static_cast<float>(height));
          for (size_t f = 0; f < fixed.size(); ++f) EXPECT_TRUE(Apart(box, fixed[f])) << f;
        }
        panels.push_back(WindowBox(dynamic_cast<Sprite*>(card->FindChild("description"))));
      }
      const float panelWidth = panels[0].z - panels[0].x;
      for (int i = 1; i < count; ++i) {
        const float step = panels[i].x - panels[i - 1].x;
        EXPECT_NEAR(step, panels[1].x - panels[0].x, 1.0f) << "card " << i;
        // The cost gem (the token's top-left corner) of the one beneath.
        EXPECT_GE(step, panelWidth * 0.35f) << "card " << i;
        EXPECT_LE(step, panelWidth + 1.0f) << "card " << i;
        if (step < panelWidth - 1.0f) fanned = true;
      }
      // Each drawn over its left neighbour: later among the board's children.
      Entity* parent = Area(0).hand[0]->GetParent();
      const auto& children = parent->GetChildren();
      for (int i = 1; i < count; ++i) {
        const auto at = [&](Entity* e) { return std::find(children.begin(), children.end(), e); };
        EXPECT_LT(at(Area(0).hand[i - 1]), at(Area(0).hand[i])) << "card " << i;
      }
    }
    // Seven readable tokens side by side need a 16:9 window.
    EXPECT_EQ(fanned, width * 9 < height * 16);
  }
}

// Every hero's every token, in a full hand at rest, in every window shape
// from 5:4 to 16:9: its name fits its band and its effect text, laid out,
// ends inside its panel and above the window's bottom edge; both read at
// 10 px or more in the window.
TEST_F(HandCardsScreenTest, EveryTokensTextFitsItsPanelInTheHandAtRest) {
  for (const auto& [width, height] : kWindows) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    OpenDuel();
    ResizeWindow(width, height);
    Frame();
    Draw(0, GameScreen::MAX_CARDS_IN_HAND);
    Settle();
    CardVisual* visual = Area(0).hand[0];
    auto* panel = dynamic_cast<Sprite*>(visual->FindChild("description"));
    auto* text = dynamic_cast<TextArea*>(visual->FindChild("description_text"));
    auto* title = dynamic_cast<TextArea*>(visual->FindChild("title"));
    ASSERT_TRUE(panel && text && title);
    const Vector4 box = WindowBox(panel);
    const float pixelsPerUnit = (box.w - box.y) / panel->GetSize().y;
    int checked = 0;
    float smallest = 1e9f;
    for (const auto& deck : g_playMaterialDB.decks) {
      for (const Card& card : deck->cards) {
        SCOPED_TRACE(deck->id + " " + card.name);
        visual->SetCard(&card, Area(0).cardsAtlas, 2, card.cost, nullptr, Area(0).namedValues, "");
        text->UpdateLayout(true);
        title->UpdateLayout(true);
        EXPECT_LE(text->GetLayoutBounds().y, text->GetWindowSize().y);
        EXPECT_LE(text->GetLayoutBounds().x, text->GetWindowSize().x);
        EXPECT_LE(title->GetLayoutBounds().x, title->GetWindowSize().x);
        // Drawn, its last line ends on the panel and inside the window.
        const float foot =
            text->GetWorldMatrix(true).TransformPoint({0.0f, text->GetLayoutBounds().y, 0.0f}).y;
        EXPECT_LE(foot, std::min(box.w, static_cast<float>(height)));
        for (const TextArea* field : {text, title}) {
          const float pixels = pixelsPerUnit * static_cast<float>(field->GetFontSize());
          smallest = std::min(smallest, pixels);
          EXPECT_GE(pixels, 9.99f) << field->GetName();
        }
        ++checked;
      }
    }
    EXPECT_GT(checked, 60);
    std::printf("%dx%d: hand texts at %.1f px or more\n", width, height, smallest);
    m_app.reset();
  }
}

// The opponent's full hand at rest, turned over at the top edge: only the
// round token backs show, every drawn part of each card lies inside the
// window, and the strip along the window's top edge is the bare board.
TEST_F(HandCardsScreenTest, TheOpponentsHiddenHandShowsTokenBacksOnlyInsideTheWindow) {
  OpenDuel();
  Frame();
  const std::vector<uint8_t> bare = ReadFrame("duel_opponent_hand_none");
  Draw(1, GameScreen::MAX_CARDS_IN_HAND);
  ASSERT_TRUE(RunUntil([&] {
    for (int i = 0; i < Area(1).numCardsInHand; ++i) {
      if (Area(1).hand[i]->GetPlace() != CardVisual::Place_None) return false;
    }
    return true;
  }));
  Frame();
  const std::vector<uint8_t> held = ReadFrame("duel_opponent_hand_full");
  ASSERT_EQ(Area(1).numCardsInHand, GameScreen::MAX_CARDS_IN_HAND);
  for (int i = 0; i < Area(1).numCardsInHand; ++i) {
    CardVisual* card = Area(1).hand[i];
    ASSERT_TRUE(card->IsVisible()) << "card " << i;
    for (const char* face : {"title", "description_text", "description", "token_icon"}) {
      EXPECT_FALSE(card->FindChild(face)->IsVisible()) << "card " << i << " " << face;
    }
    int drawn = 0;
    for (Entity* child : card->GetChildren()) {
      auto* sprite = dynamic_cast<Sprite*>(child);
      if (!sprite || !sprite->IsVisible()) continue;
      ++drawn;
      const Vector4 box = WindowBox(sprite);
      EXPECT_GE(box.y, 0.0f) << "card " << i << " " << sprite->GetName();
      EXPECT_GE(box.x, 0.0f) << "card " << i << " " << sprite->GetName();
      EXPECT_LE(box.z, static_cast<float>(client_test::kWindowWidth))
          << "card " << i << " " << sprite->GetName();
    }
    EXPECT_GT(drawn, 0) << "card " << i;
  }
  // The top 8 rows of pixels: nothing of the hand over the board there.
  int changed = 0;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < client_test::kWindowWidth; ++x) {
      const size_t at = (static_cast<size_t>(y) * client_test::kWindowWidth + x) * 4;
      const int distance = std::abs(bare[at] - held[at]) + std::abs(bare[at + 1] - held[at + 1]) +
                           std::abs(bare[at + 2] - held[at + 2]);
      if (distance > 30) ++changed;
    }
  }
  EXPECT_EQ(changed, 0);
}

// The opponent's played token is shown upright where its back lay, its
// name and text inside the window and over its neighbours, and its slot is
// turned back over once the animation ends.
TEST_F(HandCardsScreenTest, TheOpponentsPlayedTokenReadsUprightInsideTheWindow) {
  OpenDuel();
  Draw(1, 4);
  ASSERT_TRUE(RunUntil([&] {
    for (int i = 0; i < Area(1).numCardsInHand; ++i) {
      if (Area(1).hand[i]->GetPlace() != CardVisual::Place_None) return false;
    }
    return true;
  }));
  CardVisual* played = Area(1).hand[1];
  const float turned = played->GetRotation2D();
  ASSERT_NE(turned, 0.0f);
  const Vector4 back = WindowBox(dynamic_cast<Sprite*>(played->FindChild("token_back")));
  Screen()->ProcessPlayCard(1, {2, 1, 2, 3, 0});
  ASSERT_EQ(Screen()->GetRemotePlayedCard(), played);
  EXPECT_EQ(played->GetRotation2D(), 0.0f);
  EXPECT_TRUE(played->GetRenderOnTop());
  Frame();
  // Upright on the square its back covered: the same top-left corner.
  const Vector4 face = WindowBox(dynamic_cast<Sprite*>(played->FindChild("token_bg")));
  EXPECT_NEAR(face.x, back.x, 1.0f);
  EXPECT_NEAR(face.y, back.y, 1.0f);
  for (const char* part : {"description", "title", "description_text"}) {
    Entity* entity = played->FindChild(part);
    ASSERT_TRUE(entity->IsVisible()) << part;
    if (auto* sprite = dynamic_cast<Sprite*>(entity)) {
      const Vector4 box = WindowBox(sprite);
      EXPECT_GE(box.y, 0.0f) << part;
      EXPECT_LE(box.w, static_cast<float>(client_test::kWindowHeight)) << part;
    }
  }
  ASSERT_TRUE(RunUntil([&] { return Screen()->GetRemotePlayedCard() == nullptr; }));
  EXPECT_FALSE(played->IsVisible());
  EXPECT_EQ(played->GetRotation2D(), turned);
  EXPECT_FALSE(played->GetRenderOnTop());
}

}  // namespace
}  // namespace duel_test

namespace duel_test {
namespace {

// The mouse resting on a hand card at 1280 x 720: the card grows over its
// neighbours until its title and text read at 12 px or more, its panel
// still inside the window; it goes back to its size and place when the
// mouse leaves, and a drag from it plays it at its own size again.
TEST_F(HandCardsScreenTest, TheMouseRestingOnAHandCardEnlargesItToBeRead) {
  OpenDuel();
  Screen()->SetGamePhase(GameScreen::GamePhase_Play);
  Screen()->SetActivePlayer(0);
  Draw(0, GameScreen::MAX_CARDS_IN_HAND);
  Settle();
  CardVisual* card = Area(0).hand[3];
  auto* icon = dynamic_cast<Sprite*>(card->FindChild("token_icon"));
  auto* panel = dynamic_cast<Sprite*>(card->FindChild("description"));
  auto* text = dynamic_cast<TextArea*>(card->FindChild("description_text"));
  auto* title = dynamic_cast<TextArea*>(card->FindChild("title"));
  ASSERT_TRUE(icon && panel && text && title);
  const Vector3 restScale = card->GetScale();
  const Vector2 rest = At(card);
  // Pixels a font unit of the card's texts covers in the window.
  auto pixelsPerUnit = [&] {
    const Vector4 box = WindowBox(panel);
    return (box.w - box.y) / panel->GetSize().y;
  };
  EXPECT_LT(pixelsPerUnit() * static_cast<float>(text->GetFontSize()), 12.0f)
      << "small at rest: what this test is about";

  const Vector3 at = CentreOf(icon);
  m_app->CursorMoved(1, at.x, at.y, false);
  Frame();
  EXPECT_FALSE(card->IsEnlarged()) << "not at once: a mouse passing by grows nothing";
  for (int i = 0; i < 4; ++i) Frame(0.1f);
  ASSERT_TRUE(card->IsEnlarged());
  EXPECT_GE(pixelsPerUnit() * static_cast<float>(text->GetFontSize()), 12.0f);
  EXPECT_GE(pixelsPerUnit() * static_cast<float>(title->GetFontSize()), 12.0f);
  const Vector4 box = WindowBox(panel);
  EXPECT_LE(box.w, static_cast<float>(client_test::kWindowHeight));
  EXPECT_GE(box.x, 0.0f);
  EXPECT_LE(box.z, static_cast<float>(client_test::kWindowWidth));
  // Over its right neighbour's token the mouse still rests on it: it lies
  // on top, and neither it nor the neighbour flickers.
  const Vector3 neighbour = CentreOf(dynamic_cast<Sprite*>(Area(0).hand[4]->FindChild("token_icon")));
  const Vector3 over{std::min(neighbour.x, box.z - 4.0f), at.y, 0.0f};
  ASSERT_GT(over.x, at.x);
  m_app->CursorMoved(1, over.x, over.y, false);
  for (int i = 0; i < 6; ++i) Frame(0.1f);
  EXPECT_TRUE(card->IsEnlarged());
  EXPECT_FALSE(Area(0).hand[4]->IsEnlarged());

  // Away: back to its size and its place in the hand.
  m_app->CursorMoved(1, 640.0f, 330.0f, false);
  Frame();
  EXPECT_FALSE(card->IsEnlarged());
  EXPECT_EQ(card->GetScale().x, restScale.x);
  EXPECT_NEAR(At(card).x, rest.x, 0.01f);
  EXPECT_NEAR(At(card).y, rest.y, 0.01f);

  // Rested on and dragged to the board: it stays large while held and is
  // played at its own size.
  m_app->CursorMoved(1, at.x, at.y, false);
  for (int i = 0; i < 4; ++i) Frame(0.1f);
  ASSERT_TRUE(card->IsEnlarged());
  m_session->actions.clear();
  DragUp(icon);
  EXPECT_FALSE(card->IsEnlarged());
  EXPECT_EQ(card->GetScale().x, restScale.x);
  ASSERT_EQ(m_session->actions.size(), 1u);
  EXPECT_EQ(m_session->actions[0].kind, "play");
  EXPECT_EQ(m_session->actions[0].a, 3);
}

}  // namespace
}  // namespace duel_test

namespace duel_test {
namespace {

bool ShownOnScreen(GameScreen* screen, Entity* entity) {
  if (!screen->IsLayerOn(GameScreen::SceneLayer_Tutorial)) return false;
  for (Entity* at = entity; at; at = at->GetParent()) {
    if (!at->IsVisible()) return false;
  }
  return true;
}

// A token of two choices clicked in the hand while a tutorial hint is up,
// at 16:9 and 4:3: both choices open whole inside the window with nothing
// over them (the hint waits, hidden, and comes back after), and a click
// at either plays that choice.
// A popup that comes up while the mouse rests on a hand token (the
// opponent leaves) draws over the hand: the token goes back to its size,
// and the mouse resting there under the popup lifts nothing.
TEST_F(HandCardsScreenTest, APopupPutsAnEnlargedTokenBack) {
  OpenDuel();
  Screen()->SetGamePhase(GameScreen::GamePhase_Play);
  Screen()->SetActivePlayer(0);
  Draw(0, 4);
  Settle();
  CardVisual* card = Area(0).hand[2];
  const Vector3 restScale = card->GetScale();
  const Vector3 at = CentreOf(dynamic_cast<Sprite*>(card->FindChild("token_icon")));
  m_app->CursorMoved(1, at.x, at.y, false);
  for (int i = 0; i < 4; ++i) Frame(0.1f);
  ASSERT_TRUE(card->IsEnlarged());

  m_session->Queue(FeedbackBuilder(GameMessage_Resign, 2).U8(0));
  ASSERT_TRUE(RunUntil([&] { return m_session->Pending() == 0; })) << m_log.Added();
  ASSERT_TRUE(Screen()->IsLayerOn(GameScreen::SceneLayer_Connection));
  EXPECT_FALSE(card->IsEnlarged());
  EXPECT_EQ(card->GetScale().x, restScale.x);
  m_app->CursorMoved(1, at.x + 3.0f, at.y, false);
  for (int i = 0; i < 6; ++i) Frame(0.1f);
  EXPECT_FALSE(card->IsEnlarged());
}

// Every token of every hero's deck in the hand at 1600 x 900, its text set
// there or set at 1280 x 720 before the window grew: its title and text lay
// out inside their boxes at the size they draw, and the panel lies inside
// the window. A fit measured at another size cut the last lines off. Ten
// duels, every deck: about 25 s.
TEST_F(HandCardsScreenTest, HandTokenTextsFitTheirPanelsAt1600x900) {
  for (const char* hero : {"crusader", "witch", "assassin", "berserker", "pirate"}) {
    for (bool setBeforeResize : {false, true}) {
      SCOPED_TRACE(testing::Message() << hero << (setBeforeResize ? " set at 1280x720" : ""));
      OpenDuel(hero, "berserker");
      if (!setBeforeResize) ResizeWindow(1600, 900);
      Screen()->SetGamePhase(GameScreen::GamePhase_Play);
      Screen()->SetActivePlayer(0);
      const int slots = 5;
      Draw(0, slots);
      Settle();
      GameScreen::PlayerArea& player = Area(0);
      const int cards = static_cast<int>(player.deck->cards.size());
      for (int first = 0; first < cards; first += slots) {
        for (int i = 0; i < slots; ++i) {
          const int index = std::min(first + i, cards - 1);
          player.hand[i]->SetCard(&player.deck->cards[index], player.cardsAtlas, 1, 1, nullptr,
                                  player.namedValues, player.cosmetic);
        }
        Frame();
        if (setBeforeResize) ResizeWindow(1600, 900);
        Frame();
        Frame();
        for (int i = 0; i < slots; ++i) {
          CardVisual* card = player.hand[i];
          const std::string name = card->GetCard()->name;
          for (const char* part : {"title", "description_text"}) {
            auto* text = dynamic_cast<TextArea*>(card->FindChild(part));
            ASSERT_NE(text, nullptr);
            text->UpdateLayout(false);
            const Vector2 bounds = text->GetLayoutBounds(), box = text->GetWindowSize();
            EXPECT_LE(bounds.y, box.y + 0.5f) << name << " " << part;
            EXPECT_LE(bounds.x, box.x + 0.5f) << name << " " << part;
          }
          EXPECT_LE(WindowBox(card->GetDescriptionBackground()).w, 900.5f) << name;
        }
        if (setBeforeResize) ResizeWindow(client_test::kWindowWidth, client_test::kWindowHeight);
      }
      m_app.reset();
    }
  }
}

TEST_F(HandCardsScreenTest, ATokensTwoChoicesOpenInsideTheWindowAboveTheHint) {
  constexpr std::pair<int, int> kShapes[] = {{1280, 720}, {1024, 768}};
  for (const auto& [width, height] : kShapes) {
    for (int option = 0; option < 2; ++option) {
      SCOPED_TRACE(testing::Message() << width << "x" << height << ", choice " << option);
      ASSERT_NO_FATAL_FAILURE(PlayWithThreeTokens(width, height));
      GameScreen* screen = Screen();
      Area(0).values[GameScreen::PlayerValue_ActionPoints] = 5;
      CardVisual* card = nullptr;
      for (int i = 0; i < 3 && !card; ++i) {
        if (Area(0).hand[i]->GetCard()->hasOption) card = Area(0).hand[i];
      }
      ASSERT_NE(card, nullptr) << "the crusader's Rally among its first tokens";
      card->SetPlayable(true);
      ASSERT_EQ(lua_test::RunChunk(screen->GetLuaState(),
                                   "g_scene:ShowTutorialTooltip('Quick tokens', 'Play your first"
                                   " token.', nil, nil, nil, nil, 0, nil, false, false)"),
                "");
      Frame();
      Entity* hint = screen->GetTutorialPopup().m_frame;
      ASSERT_TRUE(ShownOnScreen(screen, hint));

      ClickAt(CentreOf(dynamic_cast<Sprite*>(card->FindChild("token_icon"))));
      ASSERT_EQ(screen->GetCardShowingChoice(), card) << m_log.Added();
      Settle();
      EXPECT_FALSE(ShownOnScreen(screen, hint)) << "over the choices";
      CardVisual* alternative = screen->GetCardAlternative();
      CardVisual* choices[] = {card, alternative};
      for (CardVisual* choice : choices) {
        for (const char* part : {"token_icon", "description"}) {
          const Vector4 box = WindowBox(dynamic_cast<Sprite*>(choice->FindChild(part)));
          EXPECT_GE(box.x, 0.0f) << part;
          EXPECT_GE(box.y, 0.0f) << part;
          EXPECT_LE(box.z, static_cast<float>(width)) << part;
          EXPECT_LE(box.w, static_cast<float>(height)) << part;
        }
      }
      EXPECT_TRUE(Apart(WindowBox(dynamic_cast<Sprite*>(card->FindChild("description"))),
                        WindowBox(dynamic_cast<Sprite*>(alternative->FindChild("description")))));

      m_session->actions.clear();
      ClickAt(CentreOf(dynamic_cast<Sprite*>(choices[option]->FindChild("description"))));
      ASSERT_EQ(m_session->actions.size(), 1u) << m_log.Added();
      EXPECT_EQ(m_session->actions[0].kind, "play");
      EXPECT_EQ(m_session->actions[0].a, card->GetHandIndex());
      EXPECT_EQ(m_session->actions[0].b, option);
      EXPECT_EQ(screen->GetCardShowingChoice(), nullptr);
      EXPECT_TRUE(ShownOnScreen(screen, hint)) << "back after the choice";
    }
  }
}

// Every token of two choices, of every hero, opened from the hand at
// 1280 x 720: both choices read alike, their texts at one size, each laid
// out whole inside its box and both panels inside the window.
TEST_F(HandCardsScreenTest, BothChoicesOfEveryChoiceTokenReadAlike) {
  ASSERT_NO_FATAL_FAILURE(PlayWithThreeTokens());
  GameScreen* screen = Screen();
  Area(0).values[GameScreen::PlayerValue_ActionPoints] = 9;
  CardVisual* card = Area(0).hand[1];
  int checked = 0;
  for (const auto& deck : g_playMaterialDB.decks) {
    for (const Card& choice : deck->cards) {
      if (!choice.hasOption) continue;
      SCOPED_TRACE(deck->id + " " + choice.name);
      card->SetCard(&choice, Area(0).cardsAtlas, 2, choice.cost, nullptr, Area(0).namedValues, "");
      card->SetPlayable(true);
      Settle(2);
      ClickAt(CentreOf(dynamic_cast<Sprite*>(card->FindChild("token_icon"))));
      ASSERT_EQ(screen->GetCardShowingChoice(), card) << m_log.Added();
      Settle();
      CardVisual* choices[] = {card, screen->GetCardAlternative()};
      const uint32_t size =
          dynamic_cast<TextArea*>(card->FindChild("description_text"))->GetFontSize();
      for (CardVisual* shown : choices) {
        auto* text = dynamic_cast<TextArea*>(shown->FindChild("description_text"));
        EXPECT_EQ(text->GetFontSize(), size);
        EXPECT_FLOAT_EQ(shown->GetScale().x, card->GetScale().x);
        text->UpdateLayout(true);
        EXPECT_LE(text->GetLayoutBounds().x, text->GetWindowSize().x);
        EXPECT_LE(text->GetLayoutBounds().y, text->GetWindowSize().y);
        const Vector4 box = WindowBox(dynamic_cast<Sprite*>(shown->FindChild("description")));
        EXPECT_GE(box.x, 0.0f);
        EXPECT_GE(box.y, 0.0f);
        EXPECT_LE(box.z, static_cast<float>(client_test::kWindowWidth));
        EXPECT_LE(box.w, static_cast<float>(client_test::kWindowHeight));
      }
      screen->CloseCardChoice(true);
      Settle();
      ++checked;
    }
  }
  EXPECT_GE(checked, 4);
}

}  // namespace
}  // namespace duel_test

namespace duel_test {
namespace {

// Every hand takes the one layout: the top hand of a hot-seat duel, whose
// turn it is, reads at 10 px at rest in every window shape, its tokens
// inside the window and clear of the top blazon with its items, the action
// point plate and the deck, fanned like the bottom hand where seven do not
// fit, each one's cost in sight under its right neighbour; the one the
// mouse rests on grows whole and in front.
TEST_F(HandCardsScreenTest, TheTopHandOfAHotSeatDuelReadsInEveryWindowShape) {
  constexpr std::pair<int, int> kShapes[] = {{1280, 720}, {1024, 768}, {1280, 1024}, {2560, 1080}};
  for (const auto& [width, height] : kShapes) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    m_session = MakeSession("crusader", "berserker", 3);
    m_session->mulliganPhase = false;
    ASSERT_TRUE(StartDuel(m_session)) << m_log.Added();
    ResizeWindow(width, height);
    Frame();
    Screen()->SetGamePhase(GameScreen::GamePhase_Play);
    Screen()->SetActivePlayer(1);
    ASSERT_TRUE(Screen()->HandFacesShown(1));
    EXPECT_EQ(Area(1).hand[0]->GetRotation2D(), 0.0f) << "upright, to be read";
    Draw(1, GameScreen::MAX_CARDS_IN_HAND);
    Settle();
    ASSERT_TRUE(RunUntil([&] { return !Screen()->IsLayerOn(GameScreen::SceneLayer_ModalEvents); }));
    std::vector<Vector4> fixed;
    ASSERT_NO_FATAL_FAILURE(TopSideBoxes(&fixed));
    std::vector<Vector4> gems;
    for (int i = 0; i < Area(1).numCardsInHand; ++i) {
      CardVisual* card = Area(1).hand[i];
      SCOPED_TRACE(testing::Message() << "card " << i);
      ASSERT_TRUE(card->FindChild("description_text")->IsVisible());
      for (const char* part : {"token_bg", "description"}) {
        const Vector4 box = WindowBox(dynamic_cast<Sprite*>(card->FindChild(part)));
        EXPECT_GE(box.x, 0.0f) << part;
        EXPECT_GE(box.y, 0.0f) << part;
        EXPECT_LE(box.z, static_cast<float>(width)) << part;
        EXPECT_LE(box.w, static_cast<float>(height)) << part;
        for (size_t f = 0; f < fixed.size(); ++f) EXPECT_TRUE(Apart(box, fixed[f])) << part << f;
      }
      auto* panel = dynamic_cast<Sprite*>(card->FindChild("description"));
      const Vector4 box = WindowBox(panel);
      const float pixelsPerUnit = (box.w - box.y) / panel->GetSize().y;
      for (const char* field : {"title", "description_text"}) {
        auto* text = dynamic_cast<TextArea*>(card->FindChild(field));
        EXPECT_GE(pixelsPerUnit * static_cast<float>(text->GetFontSize()), 9.99f) << field;
      }
      gems.push_back(WindowBox(dynamic_cast<Sprite*>(card->FindChild("ap_gem"))));
      if (i > 0) {
        // The right neighbour's panel starts right of this one's cost gem.
        const Vector4 next = WindowBox(panel);
        EXPECT_GE(next.x, gems[i - 1].z - 1.0f);
      }
    }

    // Rested on where its right neighbour leaves it in sight, the middle
    // token grows whole inside the window and in front.
    CardVisual* card = Area(1).hand[3];
    const Vector4 token = WindowBox(dynamic_cast<Sprite*>(card->FindChild("token_bg")));
    const Vector4 next = WindowBox(dynamic_cast<Sprite*>(Area(1).hand[4]->FindChild("token_bg")));
    const Vector3 at{(token.x + std::min(next.x, token.z)) * 0.5f, (token.y + token.w) * 0.5f, 0.0f};
    m_app->CursorMoved(1, at.x, at.y, false);
    for (int i = 0; i < 5; ++i) Frame(0.1f);
    ASSERT_TRUE(card->IsEnlarged());
    for (const char* part : {"token_bg", "description", "ap_gem"}) {
      const Vector4 grown = WindowBox(dynamic_cast<Sprite*>(card->FindChild(part)));
      EXPECT_GE(grown.x, 0.0f) << part;
      EXPECT_GE(grown.y, 0.0f) << part;
      EXPECT_LE(grown.z, static_cast<float>(width)) << part;
      EXPECT_LE(grown.w, static_cast<float>(height)) << part;
    }
    EXPECT_EQ(card->GetParent()->GetChildren().back(), card);
    m_app->CursorMoved(1, static_cast<float>(width) * 0.5f, static_cast<float>(height) * 0.5f, false);
    Frame();
    EXPECT_FALSE(card->IsEnlarged());
    m_app.reset();
  }
}

// The opponent's full hand, face down at the top, at 16:9 and 4:3: the
// token backs lie inside the window, clear of the opponent's blazon and
// items, action point plate and deck, and nothing of them is drawn over
// the blazon (its pixels are those of a board without the hand).
TEST_F(HandCardsScreenTest, TheOpponentsHiddenHandKeepsClearOfItsBlazonAndItems) {
  constexpr std::pair<int, int> kShapes[] = {{1280, 720}, {1024, 768}};
  for (const auto& [width, height] : kShapes) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    OpenDuel();
    ResizeWindow(width, height);
    Frame();
    std::vector<Vector4> fixed;
    ASSERT_NO_FATAL_FAILURE(TopSideBoxes(&fixed));
    // The shield indicator beside the blazon, as a raised shield shows it.
    Area(1).shieldIndicatorRoot->SetVisible(true);
    Frame();
    fixed.push_back(WindowBox(dynamic_cast<Sprite*>(Area(1).shieldIndicatorRoot->FindChild("icon"))));
    const std::vector<uint8_t> bare = ReadFrame("duel_opponent_hand_bare");
    Draw(1, GameScreen::MAX_CARDS_IN_HAND);
    Settle();
    const std::vector<uint8_t> held = ReadFrame("duel_opponent_hand_held");
    for (int i = 0; i < Area(1).numCardsInHand; ++i) {
      SCOPED_TRACE(testing::Message() << "card " << i);
      std::vector<Vector4> drawn;
      DrawnBoxes(Area(1).hand[i], &drawn);
      ASSERT_FALSE(drawn.empty());
      for (const Vector4& box : drawn) {
        EXPECT_GE(box.x, 0.0f);
        EXPECT_GE(box.y, 0.0f);
        EXPECT_LE(box.z, static_cast<float>(width));
        for (size_t f = 0; f < fixed.size(); ++f) EXPECT_TRUE(Apart(box, fixed[f])) << f;
      }
    }
    // The blazon's own pixels are untouched by the hand.
    ASSERT_EQ(bare.size(), held.size());
    int changed = 0;
    for (const Vector4& box : fixed) {
      for (int y = std::max(0, static_cast<int>(box.y)); y < std::min(height, static_cast<int>(box.w));
           ++y) {
        for (int x = std::max(0, static_cast<int>(box.x));
             x < std::min(width, static_cast<int>(box.z)); ++x) {
          const size_t p = (static_cast<size_t>(y) * width + x) * 4;
          if (std::abs(bare[p] - held[p]) + std::abs(bare[p + 1] - held[p + 1]) +
                  std::abs(bare[p + 2] - held[p + 2]) >
              30) {
            ++changed;
          }
        }
      }
    }
    EXPECT_EQ(changed, 0);
    m_app.reset();
  }
}

}  // namespace
}  // namespace duel_test

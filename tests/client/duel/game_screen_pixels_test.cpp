// The duel board as drawn at 1280 x 720 (16:9): the board of the session's
// first hero, a hand token at its slot, and the left edge group moved in
// by the width the window adds to 4:3.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "client/duel/blazon.h"
#include "client/duel/card_visual.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "game/deck.h"
#include "tests/client/duel/duel_pixels_fixture.h"

namespace duel_test {
namespace {

class GameScreenPixelsTest : public DuelPixelsTest {
 protected:
  std::vector<uint8_t> Board(const char* hero, const char* name) {
    ScriptedGameSession* session = MakeSession(hero, "witch", 1);
    session->mulliganPhase = false;
    EXPECT_TRUE(StartDuel(session)) << m_log.Added();
    Frame();
    return ReadFrame(name);
  }
};

TEST_F(GameScreenPixelsTest, TheBoardIsTheFirstPlayersHeros) {
  // The middle of the spent-token circle: the hero's cloth, darkened.
  const Pixel berserker = At(Board("berserker", "duel_board_berserker"), 1024, 900);
  m_app.reset();
  const Pixel pirate = At(Board("pirate", "duel_board_pirate"), 1024, 900);
  EXPECT_GT(berserker.r, berserker.b + 10);
  EXPECT_GT(pirate.b, pirate.r + 10);
}

TEST_F(GameScreenPixelsTest, AHandTokenDrawsAtItsSlotAndTheEdgeGroupsFollowTheWindow) {
  std::vector<uint8_t> empty = Board("crusader", "duel_board_empty");
  GameScreen* screen = Screen();
  Entity* board = screen->GetLayer(GameScreen::SceneLayer_Board)->root;
  // 16:9 shows 341.33 more logical units on each side.
  EXPECT_NEAR(board->FindChild("align0")->GetPosition().x, -kOffset / kScale, 0.01f);
  // The right group stands at the window's right edge.
  EXPECT_NEAR(board->FindChild("align1")->GetPosition().x, 1280.0f / kScale - kOffset / kScale,
              0.05f);

  GameScreen::PlayerArea& player = screen->GetPlayer(0);
  CardVisual* card = player.hand[3];
  card->SetCard(&player.deck->cards[0], player.cardsAtlas, 2, 2, nullptr, player.namedValues, "");
  card->SetVisible(true);
  card->SnapToPlace(CardVisual::Place_Hand);
  Frame();
  std::vector<uint8_t> withCard = ReadFrame("duel_board_token");
  const Vector2 slot = card->GetPlacePosition(CardVisual::Place_Hand);
  EXPECT_FLOAT_EQ(slot.x, player.firstCardPos.x + 3 * player.cardSpacing);
  // The token's middle (its art) differs from the empty board there.
  EXPECT_GT(
      Distance(At(withCard, slot.x + 100, slot.y + 100), At(empty, slot.x + 100, slot.y + 100)),
      60);

  // The local blazon sits at the window's left edge, not at the 4:3 edge.
  const Vector3 portrait = player.blazon.GetPortraitLogicalPos();
  EXPECT_LT(portrait.x, 0.0f);
  player.blazon.GetRoot()->SetVisible(false);
  Frame();
  std::vector<uint8_t> noBlazon = ReadFrame("duel_board_no_blazon");
  EXPECT_GT(Distance(At(withCard, portrait.x, portrait.y), At(noBlazon, portrait.x, portrait.y)),
            60);
}

// Every drawn part of both blazons lies inside the window, the hero's state
// icon under the local blazon included (it was cut at the bottom edge), at
// 16:9 and at 4:3, for every hero on either side. Ten duels are opened:
// about half a minute.
TEST_F(GameScreenPixelsTest, EveryPartOfBothBlazonsLiesInsideTheWindow) {
  const struct {
    const char* hero;
    const char* other;
  } pairings[] = {{"berserker", "pirate"}, {"pirate", "crusader"}, {"crusader", "witch"},
                  {"witch", "assassin"}, {"assassin", "berserker"}};
  const struct {
    int width, height;
  } windows[] = {{1280, 720}, {1024, 768}};
  for (const auto& pairing : pairings) {
    for (const auto& window : windows) {
      const std::string where = std::string(pairing.hero) + " against " + pairing.other + " at " +
                                std::to_string(window.width) + "x" + std::to_string(window.height);
      SCOPED_TRACE(where);
      ScriptedGameSession* session = MakeSession(pairing.hero, pairing.other, 1);
      session->mulliganPhase = false;
      ASSERT_TRUE(StartDuel(session)) << m_log.Added();
      ResizeWindow(window.width, window.height);
      Frame();
      const std::string shot = std::string("duel_blazons_") + pairing.hero + "_" +
                               std::to_string(window.width);
      ReadFrame(shot.c_str());
      // The shield and parry indicator leaves each side's action point
      // plate and gems readable.
      Entity* board = Screen()->GetLayer(GameScreen::SceneLayer_Board)->root;
      const char* plates[2] = {"align0.p0_ap_text_bg", "align1.p1_ap_plate"};
      for (int side = 0; side < 2; ++side) {
        Entity* indicator = Screen()->GetPlayer(side).shieldIndicatorRoot;
        ASSERT_NE(indicator, nullptr);
        auto* icon = dynamic_cast<Sprite*>(indicator->FindChild("icon"));
        auto* plate = dynamic_cast<Sprite*>(board->FindChild(plates[side]));
        ASSERT_TRUE(icon && plate) << plates[side];
        const Vector4 a = WindowBox(icon);
        const Vector4 b = WindowBox(plate);
        EXPECT_TRUE(a.z <= b.x || b.z <= a.x || a.w <= b.y || b.w <= a.y) << "side " << side;
        // Nor does it cover the column of action point gems.
        const std::string group = side == 0 ? "align0.p0_" : "align1.p1_";
        Entity* first = board->FindChild((group + "first_ap_gem_anchor").c_str());
        Entity* last = board->FindChild((group + "last_ap_gem_anchor").c_str());
        ASSERT_TRUE(first && last);
        const Vector3 from = first->GetWorldMatrix(true).TransformPoint({0.0f, 0.0f, 0.0f});
        const Vector3 to = last->GetWorldMatrix(true).TransformPoint({0.0f, 0.0f, 0.0f});
        for (int step = 0; step <= 10; ++step) {
          const float t = step / 10.0f;
          const float x = from.x + (to.x - from.x) * t;
          const float y = from.y + (to.y - from.y) * t;
          EXPECT_FALSE(x > a.x && x < a.z && y > a.y && y < a.w) << "side " << side << " gem " << step;
        }
      }
      for (int side = 0; side < 2; ++side) {
        Blazon& blazon = Screen()->GetPlayer(side).blazon;
        ASSERT_TRUE(blazon.GetSpecialState()->IsVisible());
        int sprites = 0;
        std::function<void(Entity*)> visit = [&](Entity* entity) {
          if (!entity->IsVisible()) return;
          auto* sprite = dynamic_cast<Sprite*>(entity);
          if (sprite && sprite->GetSize().x > 0 && sprite->GetSize().y > 0) {
            ++sprites;
            const Vector4 box = WindowBox(sprite);
            const std::string name = "side " + std::to_string(side) + " " + entity->GetName();
            EXPECT_GE(box.x, -0.5f) << name;
            EXPECT_GE(box.y, -0.5f) << name;
            EXPECT_LE(box.z, window.width + 0.5f) << name;
            EXPECT_LE(box.w, window.height + 0.5f) << name;
          }
          for (Entity* child : entity->GetChildren()) visit(child);
        };
        visit(blazon.GetRoot());
        EXPECT_GT(sprites, 10) << "side " << side;
        // The state's feedback, shown while the state lights up.
        auto* feedback = dynamic_cast<Sprite*>(blazon.GetStateFeedback());
        ASSERT_NE(feedback, nullptr);
        feedback->EnterState(("show_" + std::to_string(side)).c_str(), true);
        Frame();
        EXPECT_TRUE(feedback->IsVisible());
        const Vector4 box = WindowBox(feedback);
        EXPECT_GE(box.y, -0.5f) << "side " << side;
        EXPECT_LE(box.w, window.height + 0.5f) << "side " << side;
      }
      m_app.reset();
    }
  }
}

// A hidden token (the opponent's hand) shows its back, the deck's emblem,
// where its face showed the ground and art.
TEST_F(GameScreenPixelsTest, AHiddenTokenShowsItsBackNotItsFace) {
  Board("crusader", "duel_board_before_token");
  GameScreen::PlayerArea& player = Screen()->GetPlayer(0);
  CardVisual* card = player.hand[2];
  auto* ground = dynamic_cast<Sprite*>(card->FindChild("token_bg"));
  auto* back = dynamic_cast<Sprite*>(card->FindChild("token_back"));
  ASSERT_TRUE(ground && back);
  card->SetCard(&player.deck->cards[0], player.cardsAtlas, 3, 2, nullptr, player.namedValues, "");
  card->SetVisible(true);
  card->SnapToPlace(CardVisual::Place_Hand);
  Frame();
  const std::vector<uint8_t> face = ReadFrame("duel_token_face");
  EXPECT_TRUE(ground->IsVisible());
  card->SetCard(&player.deck->cards[0], player.cardsAtlas, 0, 2, nullptr, player.namedValues, "");
  Frame();
  const std::vector<uint8_t> hidden = ReadFrame("duel_token_back");
  EXPECT_FALSE(ground->IsVisible());
  EXPECT_TRUE(back->IsVisible());
  EXPECT_EQ(back->GetVisual().baseSlot, back->GetVisual().atlas->FindSlot("token_back"));
  // Up and left of the token's middle, where the art was, is the back now.
  const Vector2 slot = card->GetPlacePosition(CardVisual::Place_Hand);
  EXPECT_GT(Distance(At(face, slot.x + 60, slot.y + 60), At(hidden, slot.x + 60, slot.y + 60)), 60);
  // Shown again, the face's ground is back.
  card->SetCard(&player.deck->cards[0], player.cardsAtlas, 3, 2, nullptr, player.namedValues, "");
  EXPECT_TRUE(ground->IsVisible());
}

}  // namespace
}  // namespace duel_test

namespace duel_test {
namespace {

// A blazon's health reads as its digits alone: nothing red shows through
// or beside them (the bar above is the health's colour).
TEST_F(GameScreenPixelsTest, NothingRedShowsAmongABlazonsHealthDigits) {
  Board("crusader", "duel_board_health_setup");
  GameScreen* screen = Screen();
  for (int p = 0; p < 2; ++p) {
    Blazon& blazon = screen->GetPlayer(p).blazon;
    blazon.SetHealth(27, 40);
    blazon.ShowHealth(true);
  }
  Frame();
  const std::vector<uint8_t> frame = ReadFrame("duel_board_health");
  for (int p = 0; p < 2; ++p) {
    SCOPED_TRACE(p);
    TextArea* digits = screen->GetPlayer(p).blazon.GetHpValue();
    ASSERT_NE(digits, nullptr);
    const Matrix3x4& world = digits->GetWorldMatrix(true);
    const Vector3 a = world.TransformPoint({0.0f, 0.0f, 0.0f});
    const Vector3 b = world.TransformPoint({digits->GetWindowSize().x, digits->GetWindowSize().y, 0.0f});
    int red = 0;
    for (int y = static_cast<int>(a.y); y < static_cast<int>(b.y); ++y) {
      for (int x = static_cast<int>(a.x); x < static_cast<int>(b.x); ++x) {
        if (x < 0 || y < 0 || x >= 1280 || y >= 720) continue;
        const uint8_t* px = &frame[(static_cast<size_t>(y) * 1280 + x) * 4];
        if (px[0] > 150 && px[1] < 90 && px[2] < 90) ++red;
      }
    }
    EXPECT_EQ(red, 0) << "pixels between " << a.x << "," << a.y << " and " << b.x << "," << b.y;
  }
}

}  // namespace
}  // namespace duel_test

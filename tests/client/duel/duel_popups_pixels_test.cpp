// The duel's popups as drawn at 1280 x 720: each dims the whole board,
// the opening hand's tokens included, and takes the clicks that fall on
// what lies under it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "client/duel/card_visual.h"
#include "engine/entity/ui/button.h"
#include "client/app/popup.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "tests/client/duel/duel_pixels_fixture.h"

namespace duel_test {
namespace {

class DuelPopupsPixelsTest : public DuelPixelsTest {
 protected:
  // A duel in its mulligan with four opening tokens in their row.
  void OpenMulligan() {
    ScriptedGameSession* session = MakeSession("crusader", "witch", 1);
    ASSERT_TRUE(StartDuel(session)) << m_log.Added();
    session->Queue(FeedbackBuilder(GameMessage_OpeningHand, 1).U8(4).U8(1).U8(2).U8(3).U8(4));
    ASSERT_TRUE(DrainMessages()) << m_log.Added();
    ASSERT_EQ(Screen()->GetGamePhase(), GameScreen::GamePhase_Mulligan);
    for (int i = 0; i < 4; ++i) Frame(0.25f);
  }
  Sprite* ButtonSprite(uint32_t layer, const char* path) {
    auto* b = dynamic_cast<Button*>(Screen()->GetLayer(layer)->root->FindChild(path));
    EXPECT_NE(b, nullptr) << path;
    return b ? b->GetSprite() : nullptr;
  }
  // The middle of a token's round art in logical units.
  static Vector2 TokenMiddle(CardVisual* card) {
    const Vector2 at = card->GetPlacePosition(CardVisual::Place_Mulligan);
    return {at.x + 100.0f, at.y + 100.0f};
  }
  static int Brightness(Pixel p) { return p.r + p.g + p.b; }
};

// The outer tokens of the opening hand lie beside the menu's dialog: the
// menu's dim layer darkens them as it darkens the board, and a click on one
// under the menu marks nothing.
TEST_F(DuelPopupsPixelsTest, TheMenuDimsTheOpeningTokensAndTakesTheirClicks) {
  OpenMulligan();
  GameScreen::PlayerArea& player = Screen()->GetPlayer(0);
  const std::vector<uint8_t> before = ReadFrame("duel_popups_mulligan");
  Click(ButtonSprite(GameScreen::SceneLayer_Board, "align1.options_button"));
  Frame();
  ASSERT_TRUE(Screen()->IsLayerOn(GameScreen::SceneLayer_Options));
  const std::vector<uint8_t> menu = ReadFrame("duel_popups_menu");
  for (int slot : {0, 3}) {
    const Vector2 at = TokenMiddle(player.hand[slot]);
    const int lit = Brightness(At(before, at.x, at.y));
    ASSERT_GT(lit, 60) << "slot " << slot;
    EXPECT_LT(Brightness(At(menu, at.x, at.y)), lit / 2) << "slot " << slot;
  }

  // The question that follows Surrender dims them too.
  Click(ButtonSprite(GameScreen::SceneLayer_Options, "options_dialog.btn2"));
  Frame();
  const std::vector<uint8_t> quit = ReadFrame("duel_popups_quit");
  for (int slot : {0, 3}) {
    const Vector2 at = TokenMiddle(player.hand[slot]);
    EXPECT_LT(Brightness(At(quit, at.x, at.y)), Brightness(At(before, at.x, at.y)) / 2)
        << "slot " << slot;
  }
  const Vector2 at = TokenMiddle(player.hand[0]);
  const Vector3 window{kOffset + at.x * kScale, at.y * kScale, 0.0f};
  m_app->CursorMoved(1, window.x, window.y, false);
  ClickAt(window);
  Frame();
  EXPECT_EQ(Screen()->GetMulliganRejectMask(), 0u);
  EXPECT_TRUE(Screen()->IsLayerOn(GameScreen::SceneLayer_Options));
}

// The leave question ("Quit?", "Surrender?") offers YES and NO in one
// button look.
TEST_F(DuelPopupsPixelsTest, TheLeaveQuestionsButtonsLookAlike) {
  OpenMulligan();
  Click(ButtonSprite(GameScreen::SceneLayer_Board, "align1.options_button"));
  Frame();
  Click(ButtonSprite(GameScreen::SceneLayer_Options, "options_dialog.btn2"));
  Frame();
  const std::vector<uint8_t> frame = ReadFrame("duel_popups_quit_buttons");
  ASSERT_EQ(frame.size(), 1280u * 720u * 4u);
  Sprite* yes = ButtonSprite(GameScreen::SceneLayer_Options, "leave_confirm.yes_button");
  Sprite* no = ButtonSprite(GameScreen::SceneLayer_Options, "leave_confirm.no_button");
  ASSERT_TRUE(yes && no);
  // Left of the label, halfway down: the button's own ground.
  auto ground = [&](Sprite* button) {
    const Vector3 middle = CentreOf(button);
    const int x = static_cast<int>(middle.x - button->GetSize().x * kScale * 0.38f);
    const int y = static_cast<int>(middle.y);
    EXPECT_TRUE(x >= 0 && x < 1280 && y >= 0 && y < 720) << x << "," << y;
    if (x < 0 || x >= 1280 || y < 0 || y >= 720) return Pixel{0, 0, 0};
    const uint8_t* p = &frame[(static_cast<size_t>(y) * 1280 + x) * 4];
    return Pixel{p[0], p[1], p[2]};
  };
  EXPECT_LT(Distance(ground(yes), ground(no)), 24);
}

// The opponent's surrender: in the middle of the window, over a dimmed
// board, its text in the popups' text colour and its four corners alike.
TEST_F(DuelPopupsPixelsTest, TheOpponentsSurrenderShowsInTheMiddleOverADimmedBoard) {
  ScriptedGameSession* session = MakeSession("crusader", "witch", 1);
  session->mulliganPhase = false;
  ASSERT_TRUE(StartDuel(session)) << m_log.Added();
  Frame();
  const std::vector<uint8_t> board = ReadFrame("duel_popups_board");
  session->Queue(FeedbackBuilder(GameMessage_Resign, 2).U8(0));
  ASSERT_TRUE(RunUntil([&] { return session->Pending() == 0; })) << m_log.Added();
  for (int i = 0; i < 3; ++i) Frame(0.1f);
  ASSERT_TRUE(Screen()->IsLayerOn(GameScreen::SceneLayer_Connection));
  const std::vector<uint8_t> popup = ReadFrame("duel_popups_surrender");
  const Popup& shown = Screen()->GetConnPopup();
  const Vector4 box = WindowBox(shown.GetBackground());
  EXPECT_NEAR((box.x + box.z) * 0.5f, 640.0f, 2.0f);
  EXPECT_NEAR((box.y + box.w) * 0.5f, 360.0f, 2.0f);

  // The board beside the popup: a blazon's health bar and the board's middle
  // row left of the frame.
  for (const Vector2 logical : {Vector2{200.0f, 768.0f}, Vector2{1900.0f, 768.0f}}) {
    const int lit = Brightness(At(board, logical.x, logical.y));
    EXPECT_LT(Brightness(At(popup, logical.x, logical.y)), lit * 2 / 3 + 1)
        << logical.x << "," << logical.y;
  }

  // The text's brightest pixel is not orange: blue holds with red.
  const Vector4 text = WindowBox(shown.GetBackground());
  Pixel brightest{0, 0, 0};
  for (int y = static_cast<int>(text.y); y < static_cast<int>(text.w); ++y) {
    for (int x = static_cast<int>(text.x) + 8; x < static_cast<int>(text.z) - 8; ++x) {
      const uint8_t* p = &popup[(static_cast<size_t>(y) * 1280 + x) * 4];
      const Pixel here{p[0], p[1], p[2]};
      // Below the text's button strip the OK button is blue; the text lies above.
      if (y > text.y + (text.w - text.y) * 0.5f) continue;
      if (Brightness(here) > Brightness(brightest)) brightest = here;
    }
  }
  ASSERT_GT(Brightness(brightest), 400);
  EXPECT_GT(brightest.b * 10, brightest.r * 7) << brightest.r << " " << brightest.g << " "
                                                << brightest.b;

  // Each corner dot's middle draws the same colour.
  std::vector<Pixel> corners;
  for (int i = 0; i < 4; ++i) {
    const Vector4 c = WindowBox(shown.GetCorner(i));
    const int x = static_cast<int>((c.x + c.z) * 0.5f), y = static_cast<int>((c.y + c.w) * 0.5f);
    const uint8_t* p = &popup[(static_cast<size_t>(y) * 1280 + x) * 4];
    corners.push_back({p[0], p[1], p[2]});
  }
  for (int i = 1; i < 4; ++i) EXPECT_LT(Distance(corners[0], corners[i]), 24) << "corner " << i;
}

// Window boxes of every drawn sprite and text below `root`.
std::vector<Vector4> DrawnBoxes(Entity* root) {
  std::vector<Vector4> boxes;
  std::function<void(Entity*)> visit = [&](Entity* entity) {
    if (!entity->IsVisible()) return;
    if (auto* sprite = dynamic_cast<Sprite*>(entity)) {
      if (sprite->GetSize().x > 0 && sprite->GetSize().y > 0) boxes.push_back(WindowBox(sprite));
    } else if (auto* text = dynamic_cast<TextArea*>(entity)) {
      const Matrix3x4& world = text->GetWorldMatrix(true);
      const Vector2 size = text->GetWindowSize();
      const Vector3 a = world.TransformPoint({0.0f, 0.0f, 0.0f});
      const Vector3 b = world.TransformPoint({size.x, size.y, 0.0f});
      boxes.push_back({std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x),
                       std::max(a.y, b.y)});
    }
    for (Entity* child : entity->GetChildren()) visit(child);
  };
  visit(root);
  return boxes;
}

bool Overlap(const Vector4& a, const Vector4& b) {
  return a.x < b.z && b.x < a.z && a.y < b.w && b.y < a.w;
}

// The EMOTE button of an online duel lies clear of the player's name, the
// hero's state icon with its count and the effects row, inside the window,
// at 16:9 and at 4:3; the action point plates show no empty box before the
// first values arrive and show them once they do.
TEST_F(DuelPopupsPixelsTest, TheEmoteButtonAndThePointPlatesKeepClearOfTheBlazon) {
  const struct {
    int width, height;
  } windows[] = {{1280, 720}, {1024, 768}};
  for (const auto& window : windows) {
    SCOPED_TRACE(testing::Message() << window.width << "x" << window.height);
    ScriptedGameSession* session = MakeSession("crusader", "witch", 1);
    session->timerEmotes = true;
    ASSERT_TRUE(StartDuel(session)) << m_log.Added();
    ResizeWindow(window.width, window.height);
    Frame();
    GameScreen::PlayerArea& player = Screen()->GetPlayer(0);
    auto* emote = dynamic_cast<Button*>(Screen()->FindEntity("align0.chat_button.button"));
    ASSERT_NE(emote, nullptr);
    ASSERT_TRUE(emote->IsVisible());
    const Vector4 button = WindowBox(emote->GetSprite());
    EXPECT_GE(button.x, 0.0f);
    EXPECT_GE(button.y, 0.0f);
    EXPECT_LE(button.w, static_cast<float>(window.height));
    Entity* name = player.blazon.GetRoot()->FindChild("display_name");
    ASSERT_NE(name, nullptr);
    for (Entity* part : {name, player.blazon.GetSpecialState()}) {
      ASSERT_NE(part, nullptr);
      ASSERT_TRUE(part->IsVisible()) << part->GetName();
      const std::vector<Vector4> boxes = DrawnBoxes(part);
      EXPECT_FALSE(boxes.empty()) << part->GetName();
      for (const Vector4& box : boxes) EXPECT_FALSE(Overlap(button, box)) << part->GetName();
    }
    const Vector3 effects =
        player.firstEffectAnchor->GetWorldMatrix(true).TransformPoint({0.0f, 0.0f, 0.0f});
    EXPECT_LE(button.w, effects.y) << "above the effects row";

    for (int side = 0; side < 2; ++side) {
      EXPECT_FALSE(Screen()->GetPlayer(side).actionPointsPlate->IsVisible()) << side;
      EXPECT_FALSE(Screen()->GetPlayer(side).actionPointsText->IsVisible()) << side;
    }
    session->Queue(SyncHand(1, 0));
    session->Queue(SyncHand(2, 0));
    ASSERT_TRUE(DrainMessages()) << m_log.Added();
    for (int side = 0; side < 2; ++side) {
      EXPECT_TRUE(Screen()->GetPlayer(side).actionPointsPlate->IsVisible()) << side;
      // SyncHand's 3 points of no maximum.
      const std::vector<unsigned char>& text =
          Screen()->GetPlayer(side).actionPointsText->GetTextBytes();
      EXPECT_EQ(std::string(text.begin(), text.end()), "3/0") << side;
    }
    m_app.reset();
  }
}

}  // namespace
}  // namespace duel_test

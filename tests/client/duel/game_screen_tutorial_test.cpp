// The duel screen's tutorial overlay as the tutorial script drives it: a
// test script in the screen's own script state over the scripted session,
// then the sample tutorial's first challenge through TutorialGameSession.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "client/app/item_frame.h"
#include "engine/entity/ui/button.h"
#include "engine/render/atlas.h"
#include "game/deck.h"
#include "client/duel/card_visual.h"
#include "client/sessions/tutorial_game_session.h"
#include "engine/entity/entity_state.h"
#include "engine/render/sprite.h"
#include "game/card.h"
#include "engine/render/text_area.h"
#include "engine/support/json.h"
#include "game/item.h"
#include "game/play_material_db.h"
#include "tests/client/duel/duel_screen_fixture.h"
#include "tests/engine/support/lua_test_helpers.h"
#include "tools/local_server/web_api_peer.h"

namespace duel_test {
namespace {

using lua_test::Eval;
using lua_test::RunChunk;

std::string StateOf(Entity* entity) {
  EntityState* state = entity ? entity->GetCurrentState() : nullptr;
  return state ? state->GetName() : "";
}

std::string TextOf(const TextArea* text) {
  const std::vector<unsigned char>& bytes = text->GetTextBytes();
  std::string out(bytes.begin(), bytes.end());
  while (!out.empty() && out.back() == '\0') out.pop_back();
  return out;
}

// The arrow as drawn, in window pixels: the middle of its leading edge
// (its tip) and its corners, its sprite bobbed to `bob` (the two ends of
// the bob are 125 and 150).
struct DrawnArrow {
  Vector2 tip;
  Vector2 corners[4];
};
DrawnArrow ArrowAt(const GameScreen::TutorialPopup& popup, float bob) {
  auto* shape = dynamic_cast<Sprite*>(popup.m_arrow->FindChild("arrow"));
  const Vector3 rest = shape->GetPosition();
  shape->SetPosition({bob, rest.y, rest.z});
  // As drawn: from the layer's root down, whether or not a frame drew it.
  Entity* root = popup.m_arrow;
  while (root->GetParent()) root = root->GetParent();
  root->UpdateTransforms();
  const Matrix3x4& world = shape->GetWorldMatrix(true);
  const Vector2 size = shape->GetSize();
  auto at = [&](float x, float y) {
    const Vector3 p = world.TransformPoint({x, y, 0.0f});
    return Vector2{p.x, p.y};
  };
  DrawnArrow drawn{at(size.x, size.y * 0.5f),
                   {at(0, 0), at(size.x, 0), at(size.x, size.y), at(0, size.y)}};
  shape->SetPosition(rest);
  root->UpdateTransforms();
  return drawn;
}

// Whether any point of the drawn arrow's quad lies in `box` (window pixels).
bool ArrowReaches(const DrawnArrow& arrow, const Vector4& box) {
  for (int i = 0; i <= 20; ++i) {
    for (int j = 0; j <= 20; ++j) {
      const float u = i / 20.0f, v = j / 20.0f;
      const Vector2 top{arrow.corners[0].x + (arrow.corners[1].x - arrow.corners[0].x) * u,
                        arrow.corners[0].y + (arrow.corners[1].y - arrow.corners[0].y) * u};
      const Vector2 foot{arrow.corners[3].x + (arrow.corners[2].x - arrow.corners[3].x) * u,
                         arrow.corners[3].y + (arrow.corners[2].y - arrow.corners[3].y) * u};
      const float x = top.x + (foot.x - top.x) * v, y = top.y + (foot.y - top.y) * v;
      if (x > box.x && x < box.z && y > box.y && y < box.w) return true;
    }
  }
  return false;
}

// The hand slot whose round token lies on top under the arrow's tip (the
// later drawn over the earlier), and how far inside its rim the tip
// reaches in pixels; -1 and 0 when the tip is on no token.
std::pair<int, float> PointedSlot(GameScreen* screen) {
  const GameScreen::PlayerArea& own = screen->GetPlayer(0);
  const Vector2 tip = ArrowAt(screen->GetTutorialPopup(), 150.0f).tip;
  for (int n = own.numCardsInHand - 1; n >= 0; --n) {
    const Vector4 token = WindowBox(dynamic_cast<Sprite*>(own.hand[n]->FindChild("token_bg")));
    const float cx = (token.x + token.z) * 0.5f, cy = (token.y + token.w) * 0.5f;
    const float inside = (token.z - token.x) * 0.5f - std::hypot(tip.x - cx, tip.y - cy);
    if (inside >= 0.0f) return {n, inside};
  }
  return {-1, 0.0f};
}

// Every token of the hand lies in its place, none on its way.
bool HandAtRest(const GameScreen::PlayerArea& area) {
  for (int n = 0; n < area.numCardsInHand; ++n) {
    if (area.hand[n]->GetPlace() != CardVisual::Place_None) return false;
  }
  return true;
}

// A Lua string literal of `text`.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

class GameScreenTutorialTest : public DuelScreenTest {
 protected:
  void SetUp() override {
    DuelScreenTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ScriptedGameSession* session = MakeSession("crusader", "witch");
    session->mulliganPhase = false;
    ASSERT_TRUE(StartDuel(session)) << m_log.Added();
    L = Screen()->GetLuaState();
  }

  // Runs a chunk in the screen's script state; the error text, empty on success.
  std::string Run(const std::string& code) { return RunChunk(L, code); }

  Entity* Tutorial(const char* path) {
    return Screen()->GetLayer(GameScreen::SceneLayer_Tutorial)->root->FindChild(path);
  }
  Entity* Board(const char* path) {
    return Screen()->GetLayer(GameScreen::SceneLayer_Board)->root->FindChild(path);
  }
  static bool GlowShown(CardVisual* card) { return card->FindChild("tutorial_glow")->IsVisible(); }
  // Draws `count` tokens of the player's deck into the hand and lets them
  // arrive.
  void Draw(int count) {
    for (int i = 0; i < count; ++i) {
      DrawCardPayload payload;
      payload.card = {1, static_cast<uint8_t>(i + 1), 1, 1, 0};
      Screen()->ProcessDrawCard(0, payload);
    }
    for (int i = 0; i < 60; ++i) Frame();
  }

  lua_State* L = nullptr;
};

TEST_F(GameScreenTutorialTest, TheTooltipShowsWhatTheScriptGives) {
  GameScreen* screen = Screen();
  const GameScreen::TutorialPopup& popup = screen->GetTutorialPopup();
  // The text's size follows its length in bytes.
  struct Size {
    size_t bytes;
    uint32_t fontSize;
  } sizes[] = {{0, 110}, {49, 110}, {50, 90}, {160, 90}, {161, 75}, {400, 75}};
  for (const Size& c : sizes) {
    SCOPED_TRACE(c.bytes);
    ASSERT_EQ(Run("g_scene:ShowTutorialTooltip('Title', " + Quoted(std::string(c.bytes, 'x')) +
                  ", nil, nil, nil, nil, 0, nil, true, false)"),
              "");
    EXPECT_EQ(popup.m_text->GetFontSize(), c.fontSize);
  }
  EXPECT_TRUE(screen->IsLayerOn(GameScreen::SceneLayer_Tutorial));
  EXPECT_EQ(StateOf(popup.m_frame), "show");
  EXPECT_TRUE(popup.m_root->IsVisible());
  EXPECT_TRUE(popup.m_nextBtn->IsVisible());
  // Without an anchor, and no spent token to cover, the tooltip sits in
  // the middle of the board.
  EXPECT_FLOAT_EQ(popup.m_root->GetPosition().x, 1024.0f);
  EXPECT_FLOAT_EQ(popup.m_root->GetPosition().y, 768.0f);

  // An anchor of the board places it; one item sits at 0, two at -150 and 150.
  ASSERT_EQ(Run("g_scene:ShowTutorialTooltip('Items', 'Your sword.', 'tutorial_tooltip_high', nil,"
                " 'rusted_blade', nil, 1, nil, false, true)"),
            "");
  EXPECT_FLOAT_EQ(popup.m_root->GetPosition().y, 560.0f);
  EXPECT_FALSE(popup.m_nextBtn->IsVisible());
  EXPECT_TRUE(popup.m_item1->IsVisible());
  EXPECT_FALSE(popup.m_item2->IsVisible());
  EXPECT_FLOAT_EQ(popup.m_item1->GetPosition().x, 0.0f);
  EXPECT_EQ(dynamic_cast<ItemFrame*>(popup.m_item1)->GetItem()->id, "rusted_blade");
  EXPECT_EQ(StateOf(popup.m_actionIcon), "ap");
  EXPECT_FALSE(Board("align1.turn_timer.timer_glow_1")->IsVisible());
  ASSERT_EQ(Run("g_scene:ShowTutorialTooltip('Items', 'Both.', nil, nil, 'rusted_blade',"
                " 'pine_buckler', 6, nil, false, false)"),
            "");
  EXPECT_TRUE(popup.m_item2->IsVisible());
  EXPECT_FLOAT_EQ(popup.m_item1->GetPosition().x, -150.0f);
  EXPECT_FLOAT_EQ(popup.m_item2->GetPosition().x, 150.0f);
  // Kind 6 keeps the icon; an unknown item id shows no frame.
  EXPECT_EQ(StateOf(popup.m_actionIcon), "ap");
  EXPECT_TRUE(Board("align1.turn_timer.timer_glow_1")->IsVisible());

  struct Icon {
    int kind;
    const char* state;
  } icons[] = {{1, "ap"},      {2, "token"}, {3, "token"}, {4, "parry"},
               {5, "stealth"}, {0, "none"},  {9, "none"}};
  for (const Icon& c : icons) {
    SCOPED_TRACE(c.kind);
    screen->SetTutorialActionIcon(c.kind);
    EXPECT_EQ(StateOf(popup.m_actionIcon), c.state);
  }
  screen->SetTutorialActionIcon(3);
  EXPECT_EQ(popup.m_actionToken.atlas, screen->GetPlayer(0).cardsAtlas);
  ASSERT_EQ(Run("g_scene:ShowTutorialTooltip('T', 'x', nil, nil, 'no_such_item')"), "");
  EXPECT_FALSE(popup.m_item1->IsVisible());
  // The game-over buttons make way for the tooltip.
  EXPECT_FALSE(Screen()
                   ->GetLayer(GameScreen::SceneLayer_GameOver)
                   ->root->FindChild("game_over_grp.bug_button")
                   ->IsVisible());

  // A tooltip anchor that does not exist is the script's fault: logged.
  LogTail tail;
  ASSERT_EQ(Run("g_scene:ShowTutorialTooltip('T', 'x', 'no.such.anchor')"), "");
  EXPECT_TRUE(tail.Contains("Cannot find tutorial tooltip anchor 'no.such.anchor'."))
      << tail.Added();
  ASSERT_EQ(Run("g_scene:HideTutorialTooltip()"), "");
  EXPECT_FALSE(screen->IsLayerOn(GameScreen::SceneLayer_Tutorial));
  EXPECT_EQ(StateOf(popup.m_frame), "hide");
  // Every method wants the screen as self.
  EXPECT_NE(Run("g_scene.HideTutorialTooltip(nil)").find("self is NULL"), std::string::npos);
  ReadFrame("tutorial_tooltip_hidden");
}

// What a sprite shows: its atlas and the name of its slot.
std::string PictureOf(const Sprite* sprite) {
  const TextureInfo& visual = sprite->GetVisual();
  if (!visual.atlas) return "";
  const auto& slots = visual.atlas->GetSlots();
  const int32_t slot = visual.baseSlot + visual.slot;
  if (slot < 0 || slot >= static_cast<int32_t>(slots.size())) return "";
  return visual.atlas->GetName() + ":" + slots[slot].name;
}

// Each hint's picture is one the board itself shows: an action-point gem,
// a token of the player's own deck (the cheapest for quick tokens, the
// dearest for big ones), the parry over a blazon; and the box fits what it
// holds: a short text leaves no empty two thirds, NEXT lies inside it
// below the text, and items keep their room.
TEST_F(GameScreenTutorialTest, EachHintShowsABoardPictureInABoxFittedToIt) {
  GameScreen* screen = Screen();
  const GameScreen::TutorialPopup& popup = screen->GetTutorialPopup();
  Entity* icon = popup.m_actionIcon;
  const Deck* deck = screen->GetPlayer(0).deck;
  ASSERT_NE(deck, nullptr);
  int cheapest = 99, dearest = -1;
  for (const Card& card : deck->cards) {
    if (card.expansion != 0) continue;
    cheapest = std::min(cheapest, card.cost);
    dearest = std::max(dearest, card.cost);
  }
  auto costOf = [&](const std::string& picture) {
    for (const Card& card : deck->cards) {
      if (picture.substr(picture.find(':') + 1) == card.visual) return card.cost;
    }
    return -100;
  };
  const std::string cards = screen->GetPlayer(0).cardsAtlas->GetName();
  ASSERT_EQ(Run("g_scene:ShowTutorialTooltip('Play a token', 'Click a glowing token.', nil, nil,"
                " nil, nil, 1, nil, true, false)"),
            "");
  EXPECT_EQ(PictureOf(dynamic_cast<Sprite*>(icon->FindChild("ap"))),
            "client.pak/game_screen_atlas:ap_gem_full");
  auto* frame = dynamic_cast<Sprite*>(popup.m_frame);
  auto* next = dynamic_cast<Button*>(popup.m_nextBtn);
  ASSERT_TRUE(frame && next);
  const float shortBox = frame->GetSize().y;
  EXPECT_LT(shortBox, 300.0f) << "a two-line box with NEXT";
  const float textBottom =
      popup.m_text->GetPosition().y + popup.m_text->GetTextHeight() * popup.m_text->GetScale().y;
  EXPECT_GE(next->GetPosition().y, textBottom);
  EXPECT_LE(next->GetPosition().y + next->GetSprite()->GetSize().y, shortBox);
  // The box stays centred on its place.
  EXPECT_FLOAT_EQ(frame->GetPosition().y, -std::floor(shortBox * 0.5f));

  Sprite* token = dynamic_cast<Sprite*>(icon->FindChild("token.spent_token.token_icon"));
  ASSERT_NE(token, nullptr);
  screen->SetTutorialActionIcon(2);
  EXPECT_EQ(PictureOf(token).rfind(cards + ":", 0), 0u) << PictureOf(token);
  EXPECT_EQ(costOf(PictureOf(token)), cheapest) << PictureOf(token);
  screen->SetTutorialActionIcon(3);
  EXPECT_EQ(costOf(PictureOf(token)), dearest) << PictureOf(token);
  // The token, centred on its root, lies where the other pictures do.
  Entity* tokenRoot = icon->FindChild("token");
  auto* gem = dynamic_cast<Sprite*>(icon->FindChild("ap"));
  ASSERT_TRUE(tokenRoot && gem);
  EXPECT_FLOAT_EQ(tokenRoot->GetPosition().x, gem->GetPosition().x + gem->GetSize().x * 0.5f);
  EXPECT_FLOAT_EQ(tokenRoot->GetPosition().y, gem->GetPosition().y + gem->GetSize().y * 0.5f);
  EXPECT_EQ(StateOf(icon), "token");
  screen->SetTutorialActionIcon(4);
  EXPECT_EQ(PictureOf(dynamic_cast<Sprite*>(icon->FindChild("parry"))),
            "client.pak/game_screen_atlas:effect_parry");

  // A long text grows the box; items keep the designed room.
  ASSERT_EQ(Run("g_scene:ShowTutorialTooltip('Long', " + Quoted(std::string(150, 'x') + " " +
                                                            std::string(150, 'y')) +
                ", nil, nil, nil, nil, 0, nil, false, false)"),
            "");
  EXPECT_GT(frame->GetSize().y, shortBox);
  ASSERT_EQ(Run("g_scene:ShowTutorialTooltip('Items', 'Your sword.', nil, nil, 'rusted_blade',"
                " nil, 1, nil, true, false)"),
            "");
  EXPECT_GE(frame->GetSize().y, 420.0f);
  EXPECT_LE(next->GetPosition().y + next->GetSprite()->GetSize().y, frame->GetSize().y);
}

// Drawn, as far as the entity tree goes: it and every entity above it shown.
bool Shown(const Entity* entity) {
  for (; entity != nullptr; entity = entity->GetParent()) {
    if (!entity->IsVisible()) return false;
  }
  return true;
}

// The window box around a sprite's four corners, turned as drawn.
Vector4 TurnedBox(Sprite* sprite) {
  const Matrix3x4& world = sprite->GetWorldMatrix(true);
  const Vector2 size{sprite->GetSize().x, sprite->GetSize().y};
  Vector4 box{1e9f, 1e9f, -1e9f, -1e9f};
  for (const Vector2& corner : {Vector2{0, 0}, Vector2{size.x, 0}, Vector2{0, size.y}, size}) {
    const Vector3 at = world.TransformPoint({corner.x, corner.y, 0.0f});
    box = {std::min(box.x, at.x), std::min(box.y, at.y), std::max(box.z, at.x),
           std::max(box.w, at.y)};
  }
  return box;
}

// A hint of no anchor of its own, short, long or with items, over a full
// spent-token pile at the window shapes players use, with no arrow or with
// the arrow at the opponent or at the end-turn button: the hint's box, the
// arrow's and the box of every token of the pile lie apart, and the hint
// lies inside the window.
TEST_F(GameScreenTutorialTest, AHintOfNoPlaceLeavesTheSpentTokenPileInSight) {
  GameScreen* screen = Screen();
  GameScreen::PlayerArea& own = screen->GetPlayer(0);
  ASSERT_NE(own.deck, nullptr);
  ASSERT_GE(own.deck->cards.size(), static_cast<size_t>(GameScreen::NUM_SPENT_TOKENS));
  const std::string hints[] = {
      "g_scene:ShowTutorialTooltip('Short', 'Click a glowing token.', nil, nil, nil, nil, 1, nil,"
      " true, false)",
      "g_scene:ShowTutorialTooltip('Long', " + Quoted(std::string(150, 'x') + " " +
                                                  std::string(150, 'y')) +
          ", nil, nil, nil, nil, 0, nil, true, false)",
      "g_scene:ShowTutorialTooltip('Items', 'Your sword.', nil, nil, 'rusted_blade', nil, 1, nil,"
      " true, false)"};
  auto* frame = dynamic_cast<Sprite*>(screen->GetTutorialPopup().m_frame);
  ASSERT_NE(frame, nullptr);
  // The pile fills while the first hint shows: the hint makes way.
  ASSERT_EQ(Run(hints[0]), "");
  for (int i = 0; i < GameScreen::NUM_SPENT_TOKENS; ++i) {
    screen->AddSpentToken(0, &own.deck->cards[i], own.cardsAtlas, "", 1, 0);
  }
  ASSERT_EQ(screen->GetNumSpentTokens(), GameScreen::NUM_SPENT_TOKENS);
  for (const auto& [width, height] :
       {std::pair{1280, 720}, std::pair{1024, 768}, std::pair{1280, 1024}}) {
    ResizeWindow(width, height);
    Frame();
    for (const std::string& hint : hints) {
      for (const char* arrow :
           {"", "align1.tutorial_opponent_anchor", "align1.tutorial_end_turn_anchor"}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height << " " << hint << " " << arrow);
        if (hint != hints[0] || *arrow != '\0') {
          ASSERT_EQ(Run(hint), "");
        }
        // As the tutorial's steps show them: the hint, then its arrow.
        ASSERT_EQ(Run(*arrow != '\0' ? "g_scene:ShowTutorialArrow('" + std::string(arrow) + "')"
                                     : std::string("g_scene:HideTutorialArrow()")),
                  "");
        Frame();
        const Vector4 box = TurnedBox(frame);
        EXPECT_GE(box.y, 0.0f);
        EXPECT_GE(box.x, 0.0f);
        EXPECT_LE(box.z, static_cast<float>(width));
        if (*arrow != '\0') {
          // Its farthest reach: the bob's two ends.
          auto* shape =
              dynamic_cast<Sprite*>(screen->GetTutorialPopup().m_arrow->FindChild("arrow"));
          ASSERT_NE(shape, nullptr);
          for (float bob : {125.0f, 150.0f}) {
            Vector3 at = shape->GetPosition();
            shape->SetPosition({bob, at.y, at.z});
            const Vector4 pointer = TurnedBox(shape);
            shape->SetPosition(at);
            EXPECT_TRUE(box.z <= pointer.x || pointer.z <= box.x || box.w <= pointer.y ||
                        pointer.w <= box.y)
                << "the arrow at " << pointer.x << "," << pointer.y << "-" << pointer.z << ","
                << pointer.w << " under the hint " << box.x << "," << box.y << "-" << box.z << ","
                << box.w;
          }
        }
        for (int i = 0; i < GameScreen::NUM_SPENT_TOKENS; ++i) {
          const Vector4 token = TurnedBox(screen->GetSpentToken(i).background);
          EXPECT_TRUE(box.z <= token.x || token.z <= box.x || box.w <= token.y || token.w <= box.y)
              << "token " << i << " at " << token.x << "," << token.y << " under the hint " << box.x
              << "," << box.y << "-" << box.z << "," << box.w;
        }
      }
    }
  }
}

// MENU clicked open over a hint: the hint, larger than the menu's dialog,
// is not drawn beside it while the menu is open, nor while the settings or
// a bug report opened from it are; Close, clicked, brings the hint back.
TEST_F(GameScreenTutorialTest, TheMenuHidesTheHintUntilItCloses) {
  GameScreen* screen = Screen();
  ASSERT_EQ(Run("g_scene:ShowTutorialTooltip('Wait', 'Read this first.', nil, nil, nil, nil, 0,"
                " nil, true, false)"),
            "");
  Frame();
  Entity* hint = screen->GetTutorialPopup().m_frame;
  ASSERT_TRUE(Shown(hint));
  auto button = [&](uint32_t layer, const char* path) {
    auto* b = dynamic_cast<Button*>(screen->GetLayer(layer)->root->FindChild(path));
    EXPECT_NE(b, nullptr) << path;
    return b ? b->GetSprite() : nullptr;
  };
  Sprite* menu = button(GameScreen::SceneLayer_Board, "align1.options_button");
  Sprite* close = button(GameScreen::SceneLayer_Options, "options_dialog.close_button");
  Sprite* settings = button(GameScreen::SceneLayer_Options, "options_dialog.settings_button");
  Sprite* cancel = button(GameScreen::SceneLayer_Options, "settings_dialog.cancel_button");
  Sprite* report = button(GameScreen::SceneLayer_Options, "options_dialog.report_button");
  ASSERT_TRUE(menu && close && settings && cancel && report);

  Click(menu);
  Frame();
  ASSERT_TRUE(screen->IsLayerOn(GameScreen::SceneLayer_Options));
  EXPECT_FALSE(Shown(hint)) << "beside MENU";
  Click(close);
  Frame();
  EXPECT_FALSE(screen->IsLayerOn(GameScreen::SceneLayer_Options));
  EXPECT_TRUE(Shown(hint)) << "after Close";

  Click(menu);
  Frame();
  Click(settings);
  Frame();
  EXPECT_FALSE(Shown(hint)) << "beside the settings";
  Click(cancel);
  Frame();
  EXPECT_TRUE(Shown(hint)) << "after the settings' Cancel";

  Click(menu);
  Frame();
  Click(report);
  Frame();
  ASSERT_TRUE(screen->GetOptionsDialog().bugReportPopup.IsVisible()) << m_log.Added();
  EXPECT_FALSE(Shown(hint)) << "beside the bug report";
  PressEscape();
  Frame();
  EXPECT_TRUE(Shown(hint)) << "after the bug report";
}

TEST_F(GameScreenTutorialTest, HighlightsFollowTheKeywordAndHidingClearsThem) {
  GameScreen* screen = Screen();
  GameScreen::PlayerArea& own = screen->GetPlayer(0);
  own.numCardsInHand = 3;
  ASSERT_EQ(Run("g_scene:ShowTutorialTooltip('T', 'x', nil, 'tokens')"), "");
  for (int n = 0; n < GameScreen::MAX_CARDS_IN_HAND; ++n) {
    EXPECT_EQ(GlowShown(own.hand[n]), n < 3) << n;
  }
  ASSERT_EQ(Run("g_scene:HideTutorialTooltip()"), "");
  for (int n = 0; n < GameScreen::MAX_CARDS_IN_HAND; ++n) EXPECT_FALSE(GlowShown(own.hand[n])) << n;

  ASSERT_EQ(Run("g_scene:ShowTutorialTooltip('T', 'x', nil, 'token_2')"), "");
  for (int n = 0; n < GameScreen::MAX_CARDS_IN_HAND; ++n) EXPECT_EQ(GlowShown(own.hand[n]), n == 2);
  {
    // A card the hand does not hold lights nothing.
    LogTail tail;
    screen->SetTutorialHighlight("token_5");
    for (CardVisual* card : own.hand) EXPECT_FALSE(GlowShown(card));
    EXPECT_TRUE(tail.Contains("names no card")) << tail.Added();
  }

  const GameScreen::TutorialPopup& popup = screen->GetTutorialPopup();
  screen->SetTutorialHighlight("ap");
  EXPECT_TRUE(popup.m_apGlow->IsVisible());
  screen->SetTutorialHighlight("player1");
  EXPECT_EQ(StateOf(screen->GetPlayer(1).blazon.GetRoot()->FindChild("shake_group.blazon_glow")),
            "show");
  EXPECT_EQ(StateOf(own.blazon.GetRoot()->FindChild("shake_group.blazon_glow")), "hide");
  // An item glows only while it can be used.
  ItemFrame* mainHand = own.blazon.GetItem(0);
  Entity* itemGlow = mainHand->GetRoot()->FindChild("tutorial_glow");
  screen->SetTutorialHighlight("weapons");
  EXPECT_NE(StateOf(itemGlow), "show");
  own.items[0] = g_playMaterialDB.findItem("rusted_blade");
  own.itemUse[0].usable = true;
  screen->SetTutorialHighlight("main");
  EXPECT_EQ(StateOf(itemGlow), "show");
  screen->SetTutorialHighlight("trinkets");
  EXPECT_NE(StateOf(itemGlow), "show");
  // "Next" clears the highlights too.
  screen->SetTutorialHighlight("ap");
  Post("tutorial_next");
  EXPECT_FALSE(popup.m_apGlow->IsVisible());
  EXPECT_EQ(StateOf(popup.m_frame), "hide");
}

TEST_F(GameScreenTutorialTest, TheArrowPointsAtAHandPlaceOrAnAnchor) {
  GameScreen* screen = Screen();
  Entity* arrow = screen->GetTutorialPopup().m_arrow;
  Draw(4);
  ASSERT_EQ(Run("g_scene:ShowTutorialArrow('tutarrow_CARD3')"), "");
  EXPECT_TRUE(arrow->IsVisible());
  // Straight down onto the third token, its tip just inside the rim.
  const auto [slot, inside] = PointedSlot(screen);
  EXPECT_EQ(slot, 2);
  EXPECT_LT(inside, 20.0f);
  EXPECT_FLOAT_EQ(arrow->GetRotation2D(), 90.0f);
  EXPECT_EQ(StateOf(arrow->FindChild("arrow")), "show");

  struct Anchor {
    const char* path;
    float degrees;  // of the anchor's "direction"
  } anchors[] = {{"align1.tutorial_end_turn_anchor", 0.0f},
                 {"align1.tutorial_opponent_anchor", 315.0f},
                 {"align0.tutorial_items_anchor", 90.0f},
                 {"align0.tutorial_ap_anchor", 90.0f}};
  // Shown over the board, for a look at where each one points.
  ASSERT_EQ(Run("g_scene:ShowTutorialTooltip('Arrows', 'Where the arrow points.', "
                "'tutorial_tooltip_high')"),
            "");
  // The end-turn button as a turn shows it.
  Board("align1.turn_timer")->SetVisible(true);
  Frame();
  ReadFrame("tutorial_arrow_card3");
  int shot = 0;
  for (const Anchor& c : anchors) {
    SCOPED_TRACE(c.path);
    ASSERT_EQ(Run(std::string("g_scene:ShowTutorialArrow('") + c.path + "')"), "");
    const Vector3 at = Board(c.path)->GetLogicalWorldPos({0, 0, 0});
    EXPECT_FLOAT_EQ(arrow->GetPosition().x, at.x);
    EXPECT_FLOAT_EQ(arrow->GetPosition().y, at.y);
    EXPECT_NEAR(arrow->GetRotation2D(), c.degrees, 1e-3);
    Frame();
    ReadFrame(("tutorial_arrow_" + std::to_string(shot++)).c_str());
  }
  // An anchor that names nothing is logged and leaves the arrow alone.
  for (const char* missing : {"no.such.entity", "tutarrow_CARD", "tutarrow_CARD9"}) {
    SCOPED_TRACE(missing);
    LogTail tail;
    const Vector3 before = arrow->GetPosition();
    ASSERT_EQ(Run(std::string("g_scene:ShowTutorialArrow('") + missing + "')"), "");
    EXPECT_TRUE(tail.Contains(std::string("Cannot find tutorial arrow anchor '") + missing + "'."))
        << tail.Added();
    EXPECT_FLOAT_EQ(arrow->GetPosition().x, before.x);
    EXPECT_TRUE(arrow->IsVisible());
  }
  ASSERT_EQ(Run("g_scene:HideTutorialArrow()"), "");
  EXPECT_FALSE(arrow->IsVisible());
}

// At 4:3 the hand's last tokens lie under the deck and the end-turn
// button: an arrow at any token of a hand of five or seven points at that
// token, its tip just inside the rim where that token lies on top, and nothing of it lies over the deck or
// the button (their pixels are those of the board without the arrow).
// Shown at 16:9 and the window then made 4:3, the arrow follows its token.
TEST_F(GameScreenTutorialTest, TheArrowAtAHandTokenKeepsClearOfTheDeckAndFollowsAResize) {
  GameScreen* screen = Screen();
  const GameScreen::TutorialPopup& popup = screen->GetTutorialPopup();
  ASSERT_EQ(Run("g_scene:ShowTutorialTooltip('Arrows', 'Where the arrow points.', "
                "'tutorial_tooltip_high')"),
            "");
  Board("align1.turn_timer")->SetVisible(true);
  auto* deck = dynamic_cast<Sprite*>(Board("align1.p0_deck_cover"));
  auto* endTurn = dynamic_cast<Sprite*>(Board("align1.turn_timer.timer_glow_1"));
  ASSERT_TRUE(deck && endTurn);
  auto pointsAt = [&](int slot) {
    const auto [pointed, inside] = PointedSlot(screen);
    EXPECT_EQ(pointed, slot);
    EXPECT_LT(inside, 20.0f);
    for (float bob : {125.0f, 150.0f}) {
      const DrawnArrow drawn = ArrowAt(popup, bob);
      EXPECT_FALSE(ArrowReaches(drawn, WindowBox(deck))) << "over the deck, bob " << bob;
      EXPECT_FALSE(ArrowReaches(drawn, WindowBox(endTurn))) << "over end turn, bob " << bob;
      for (const Vector2& corner : drawn.corners) {
        EXPECT_GE(corner.x, 0.0f);
        EXPECT_GE(corner.y, 0.0f);
        EXPECT_LE(corner.x, 1024.0f);
        EXPECT_LE(corner.y, 768.0f);
      }
    }
  };
  ResizeWindow(1024, 768);
  Frame();
  int drawn = 0;
  for (int hand : {5, 7}) {
    Draw(hand - drawn);
    drawn = hand;
    ASSERT_EQ(screen->GetPlayer(0).numCardsInHand, hand);
    ASSERT_EQ(Run("g_scene:HideTutorialArrow()"), "");
    Frame();
    const std::vector<uint8_t> bare = ReadFrame("tutorial_arrow_none_4x3");
    for (int slot = 0; slot < hand; ++slot) {
      SCOPED_TRACE(testing::Message() << hand << " tokens, slot " << slot + 1);
      ASSERT_EQ(Run("g_scene:ShowTutorialArrow('tutarrow_CARD" + std::to_string(slot + 1) + "')"),
                "");
      Frame();
      pointsAt(slot);
      const std::vector<uint8_t> shown = ReadFrame("tutorial_arrow_card_4x3");
      int changed = 0;
      for (Sprite* kept : {deck, endTurn}) {
        const Vector4 box = WindowBox(kept);
        for (int y = std::max(0, static_cast<int>(box.y)); y < std::min(768, static_cast<int>(box.w));
             ++y) {
          for (int x = std::max(0, static_cast<int>(box.x));
               x < std::min(1024, static_cast<int>(box.z)); ++x) {
            const size_t p = (static_cast<size_t>(y) * 1024 + x) * 4;
            if (std::abs(bare[p] - shown[p]) + std::abs(bare[p + 1] - shown[p + 1]) +
                    std::abs(bare[p + 2] - shown[p + 2]) >
                30) {
              ++changed;
            }
          }
        }
      }
      EXPECT_EQ(changed, 0);
    }
  }

  // Shown at 16:9 on the fifth token, then the window made 4:3.
  ResizeWindow(1280, 720);
  Frame();
  ASSERT_EQ(Run("g_scene:ShowTutorialArrow('tutarrow_CARD5')"), "");
  Frame();
  EXPECT_EQ(PointedSlot(screen).first, 4);
  ResizeWindow(1024, 768);
  Frame();
  SCOPED_TRACE("after the resize");
  pointsAt(4);
  // A re-laid hand takes it along too: a token played from the left.
  screen->RemoveHandCard(0, 0);
  for (int i = 0; i < 60; ++i) Frame();
  pointsAt(4);
}

TEST_F(GameScreenTutorialTest, PeeksReadOnlyInsideTheNextMessage) {
  // Held back by a running animation, the message stays in the queue.
  Screen()->SetWaitingForFeedback(true);
  EXPECT_EQ(Eval(L, "g_scene:PeekGameFeedback()"), "nil");
  EXPECT_EQ(Eval(L, "g_scene:PeekGameFeedbackArgs(0, 1)"), "nil");
  // A Damage record: target 2, amount 300, then four bytes of -2.
  m_session->Queue(FeedbackBuilder(GameMessage_Damage, 1).U8(2).U16(300).U32(0xfffffffe));
  ASSERT_EQ(Run("kind, player = g_scene:PeekGameFeedback()"), "");
  EXPECT_EQ(Eval(L, "kind"), std::to_string(GameMessage_Damage));
  EXPECT_EQ(Eval(L, "player"), "1");
  struct Case {
    const char* args;
    const char* value;
  } cases[] = {
      {"0, 1", "2"},     {"1, 2", "300"},   {"3, 4", "-2"},
      {"1, 1", "44"},    {"5, 2", "65535"},                   // ends at the payload's end
      {"4, 4", "nil"},   {"6, 2", "nil"},   {"7, 1", "nil"},  // one byte past it
      {"-1, 1", "nil"},  {"-4, 4", "nil"},                    // before it
      {"0, 3", "nil"},   {"0, 0", "nil"},   {"0, 8", "nil"},  // sizes other than 1, 2, 4
      {"'x', 1", "nil"}, {"0", "nil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(Eval(L, std::string("g_scene:PeekGameFeedbackArgs(") + c.args + ")"), c.value);
  }
  // Peeking takes nothing.
  EXPECT_EQ(m_session->Pending(), 1u);
  Screen()->SetWaitingForFeedback(false);
  ASSERT_TRUE(DrainMessages());
  EXPECT_EQ(Eval(L, "g_scene:PeekGameFeedback()"), "nil");
}

// The analytics and web API of the application, recorded.
class RecordingServices : public SessionServices {
 public:
  uint64_t LobbyRequest(const char* method, const JsonValue& body, LobbyReply) override {
    requests.emplace_back(method, body.toString());
    return requests.size();
  }
  void TrackingRecordEvent(const char* eventName, JsonValue& parameters) override {
    events.emplace_back(eventName, parameters.toString());
  }
  // (method or event name, JSON text)
  std::vector<std::pair<std::string, std::string>> requests;
  std::vector<std::pair<std::string, std::string>> events;
};

class TutorialDuelTest : public DuelScreenTest {
 protected:
  void TearDown() override {
    unsetenv("PELLUX_AUTOPLAY");
    DuelScreenTest::TearDown();
  }

  // The first challenge on the real screen, claimable with the token,
  // reporting to `sink` (the recording double when null).
  bool StartChallenge(const std::vector<std::string>& options = {}, SessionServices* sink = nullptr,
                      const char* token = "tok-tut", int challenge = 0) {
    StartApp(options);
    ReachFirstScreen();
    auto* session = new TutorialGameSession(sink ? sink : &services);
    if (!session->init(challenge, token)) {
      delete session;
      return false;
    }
    m_tutorial = session;
    m_app->realDuel = true;
    m_app->StartGame(session);
    m_app->ProcessMessage("fade_out_done", "", "fader");
    return RunUntil([&] { return m_app->GetLoadingScreen() == nullptr && Screen(); });
  }

  RecordingServices services;
  TutorialGameSession* m_tutorial = nullptr;
};

TEST_F(TutorialDuelTest, TheFirstChallengeShowsItsTooltipAndNextMovesItOn) {
  ASSERT_TRUE(StartChallenge()) << m_log.Added();
  GameScreen* screen = Screen();
  const GameScreen::TutorialPopup& popup = screen->GetTutorialPopup();
  ASSERT_TRUE(RunUntil([&] { return screen->IsLayerOn(GameScreen::SceneLayer_Tutorial); }))
      << m_log.Added();
  EXPECT_EQ(TextOf(popup.m_title), "Welcome, fighter");
  EXPECT_TRUE(popup.m_nextBtn->IsVisible());
  EXPECT_TRUE(popup.m_arrow->IsVisible());
  // The player reads the welcome while the opening hand is dealt.
  const GameScreen::PlayerArea& own = screen->GetPlayer(0);
  ASSERT_TRUE(RunUntil(
      [&] { return own.handDealt && own.numCardsInHand > 0 && !screen->IsWaitingForFeedback(); },
      0.1f));
  ReadFrame("tutorial_duel_welcome");

  // "Next" hides the tooltip, and the script's TutorialNextPressed shows
  // the next step with the arrow on the first hand place.
  Post("tutorial_next");
  ASSERT_TRUE(RunUntil([&] { return TextOf(popup.m_title) == "Play a token"; })) << m_log.Added();
  EXPECT_TRUE(screen->IsLayerOn(GameScreen::SceneLayer_Tutorial));
  EXPECT_FALSE(popup.m_nextBtn->IsVisible());
  // The arrow and the glow are on the same hand place: a token the
  // opening action points pay for.
  ASSERT_TRUE(RunUntil([&] { return HandAtRest(own); }));
  const int pointed = PointedSlot(screen).first;
  ASSERT_GE(pointed, 0);
  ASSERT_LT(pointed, own.numCardsInHand);
  EXPECT_FLOAT_EQ(popup.m_arrow->GetRotation2D(), 90.0f);
  EXPECT_TRUE(own.hand[pointed]->FindChild("tutorial_glow")->IsVisible()) << own.numCardsInHand;
  EXPECT_LE(own.hand[pointed]->GetCost(), own.values[GameScreen::PlayerValue_ActionPoints]);
  ASSERT_TRUE(RunUntil([&] { return !screen->IsWaitingForFeedback(); }, 0.1f));
  Frame();
  ReadFrame("tutorial_duel_play_a_token");
  EXPECT_FALSE(m_log.Contains("Malformed game message")) << m_log.Added();
}

TEST_F(TutorialDuelTest, AutoplayWinsTheFirstChallengeAndClaimsItsReward) {
  setenv("PELLUX_AUTOPLAY", "1", 1);
  ASSERT_TRUE(StartChallenge()) << m_log.Added();
  GameScreen* screen = Screen();
  ASSERT_TRUE(
      RunUntil([&] { return screen->GetGamePhase() == GameScreen::GamePhase_GameOver; }, 0.1f))
      << m_log.Added();
  ASSERT_TRUE(RunUntil([&] { return m_tutorial->gameOverHandled(); }, 0.1f));
  EXPECT_EQ(g_completedTutorialChallenge, 0);
  ASSERT_EQ(services.requests.size(), 1u);
  EXPECT_EQ(services.requests[0].first, "claimTutorialReward");
  Json claim;
  ASSERT_TRUE(claim.parse(services.requests[0].second));
  EXPECT_STREQ(claim.get("session").asString(), "tok-tut");
  EXPECT_EQ(claim.get("challengeIdx").asInt64(), 0);
  ASSERT_FALSE(services.events.empty());
  EXPECT_EQ(services.events.back().first, "tutorialMission");
  Json event;
  ASSERT_TRUE(event.parse(services.events.back().second));
  EXPECT_STREQ(event.get("gameResult").asString(), "VICTORY");
  EXPECT_EQ(event.get("missionFailCount").asInt64(), 0);
  // The game over closed the tooltip.
  EXPECT_FALSE(screen->IsLayerOn(GameScreen::SceneLayer_Tutorial));
  EXPECT_FALSE(m_log.Contains("Malformed game message")) << m_log.Added();
}

// The token under the arrow of "Play a token" can be played with the
// opening action points; then Crimson Vow, a token that strikes nobody, is
// played by dragging it, and the duel goes on through clicks to its end.
TEST_F(TutorialDuelTest, CrimsonVowIsPlayedAndTheFirstChallengeGoesOnToItsEnd) {
  ASSERT_TRUE(StartChallenge()) << m_log.Added();
  GameScreen* screen = Screen();
  const GameScreen::TutorialPopup& popup = screen->GetTutorialPopup();
  GameScreen::PlayerArea& own = screen->GetPlayer(0);
  ASSERT_TRUE(RunUntil(
      [&] { return own.handDealt && own.numCardsInHand > 0 && !screen->IsWaitingForFeedback(); },
      0.1f))
      << m_log.Added();
  Post("tutorial_next");
  ASSERT_TRUE(RunUntil([&] { return TextOf(popup.m_title) == "Play a token"; })) << m_log.Added();

  // The arrow stands over a hand place whose token the player can pay for.
  const int points = own.values[GameScreen::PlayerValue_ActionPoints];
  ASSERT_TRUE(RunUntil([&] { return HandAtRest(own); }));
  const int pointed = PointedSlot(screen).first;
  ASSERT_GE(pointed, 0);
  ASSERT_LT(pointed, own.numCardsInHand);
  ASSERT_NE(own.hand[pointed], nullptr);
  EXPECT_LE(own.hand[pointed]->GetCost(), points) << own.hand[pointed]->GetCard()->name;
  EXPECT_TRUE(own.hand[pointed]->IsPlayable());
  EXPECT_TRUE(own.hand[pointed]->FindChild("tutorial_glow")->IsVisible());

  auto* endTurn = dynamic_cast<Sprite*>(screen->FindEntity("align1.turn_timer.timer_glow_1"));
  ASSERT_NE(endTurn, nullptr);
  auto drag = [&](CardVisual* card) { DragUp(dynamic_cast<Sprite*>(card->FindChild("token_bg"))); };
  auto ready = [&](CardVisual* card) {
    return card && card->IsPlayable() &&
           card->GetCost() <= own.values[GameScreen::PlayerValue_ActionPoints] &&
           StateOf(card) == "game_idle" && card->GetPlace() == CardVisual::Place_None;
  };
  bool vowPlayed = false;
  int turns = 0;
  for (int pass = 0; pass < 3000 && !screen->IsLayerOn(GameScreen::SceneLayer_GameOver) &&
                     !screen->IsLeaving();
       ++pass) {
    Frame(0.1f);
    // The player acts on a board that shows every message so far.
    if (screen->GetActivePlayer() != 0 || screen->IsWaitingForFeedback() ||
        m_tutorial->peekMessage() != nullptr) {
      continue;
    }
    // The tutorial's Next, when its step asks for it.
    if (screen->IsLayerOn(GameScreen::SceneLayer_Tutorial) && popup.m_nextBtn->IsVisible()) {
      Post("tutorial_next");
      continue;
    }
    CardVisual* token = nullptr;
    for (int n = 0; n < own.numCardsInHand && n < GameScreen::MAX_CARDS_IN_HAND; ++n) {
      CardVisual* card = own.hand[n];
      if (!ready(card)) continue;
      const bool vow = card->GetCard()->name == "Crimson Vow";
      if (vow && !vowPlayed) {
        token = card;
        vowPlayed = true;
        break;
      }
      if (!token && vowPlayed) token = card;
    }
    if (token) {
      drag(token);
      continue;
    }
    ClickAt(CentreOf(endTurn));
    if (screen->GetActivePlayer() != 0 || screen->IsWaitingForFeedback()) ++turns;
  }
  EXPECT_TRUE(vowPlayed);
  EXPECT_TRUE(m_log.Contains("Playing token: Crimson Vow.")) << m_log.Added();
  ASSERT_FALSE(screen->IsLeaving()) << m_log.Added();
  ASSERT_TRUE(screen->IsLayerOn(GameScreen::SceneLayer_GameOver)) << m_log.Added();
  EXPECT_GE(turns, 1);
  EXPECT_EQ(screen->GetMessagesSkipped(), 0u);
  EXPECT_FALSE(m_log.Contains("Stuck in feedback anim state")) << m_log.Added();
}

// The third challenge played to its end at 1280 x 720 by clicks: NEXT where
// a hint asks for it, then either as its hints say (the token an arrow
// points at, else spells, blows, the sword) or heedless of them (the first
// token that can be paid for, the sword), then the end-turn button. The
// first time the assassin's stealth will spoil a blow a hint says so, names
// what answers it and points at it (a spell, never dodged, where the hand
// holds one); it shows once. The game over's result, and the player's and
// the assassin's health at the end.
struct ThirdChallengeEnd {
  std::string result;
  int health = 0;
  int opponentHealth = 0;
};

class ThirdChallengeTest : public TutorialDuelTest {
 protected:
  ThirdChallengeEnd Play(bool followHints);
};

ThirdChallengeEnd ThirdChallengeTest::Play(bool followHints) {
  ThirdChallengeEnd end;
  EXPECT_TRUE(StartChallenge({}, nullptr, "tok-tut", 2)) << m_log.Added();
  if (!Screen()) return end;
  GameScreen* screen = Screen();
  const GameScreen::TutorialPopup& popup = screen->GetTutorialPopup();
  GameScreen::PlayerArea& own = screen->GetPlayer(0);
  auto* endTurn = dynamic_cast<Sprite*>(screen->FindEntity("align1.turn_timer.timer_glow_1"));
  if (!endTurn) {
    ADD_FAILURE() << "no end-turn button";
    return end;
  }
  auto ready = [&](CardVisual* card) {
    return card && card->IsPlayable() &&
           card->GetCost() <= own.values[GameScreen::PlayerValue_ActionPoints] &&
           StateOf(card) == "game_idle" && card->GetPlace() == CardVisual::Place_None;
  };
  auto nextButton = [&] {
    const Matrix3x4& world = popup.m_nextBtn->GetWorldMatrix(true);
    return world.TransformPoint({120.0f, 35.0f, 0.0f});
  };
  int stealthHints = 0;
  int hiding = 0;
  for (int pass = 0; pass < 4000 && !screen->IsLayerOn(GameScreen::SceneLayer_GameOver) &&
                     !screen->IsLeaving();
       ++pass) {
    Frame(0.1f);
    if (screen->GetActivePlayer() != 0 || screen->IsWaitingForFeedback() ||
        m_tutorial->peekMessage() != nullptr || !HandAtRest(own)) {
      continue;
    }
    // A hint on its way out after NEXT: the next one may follow; the
    // player reads it first.
    const bool layer = screen->IsLayerOn(GameScreen::SceneLayer_Tutorial);
    if (layer && StateOf(popup.m_frame) == "hide" && ++hiding < 10) continue;
    hiding = 0;
    const bool hint = layer && StateOf(popup.m_frame) != "hide";
    if (hint && TextOf(popup.m_title) == "Stealth" && popup.m_nextBtn->IsVisible()) {
      ++stealthHints;
      const std::string text = TextOf(popup.m_text);
      EXPECT_NE(text.find("miss"), std::string::npos) << text;
      bool spellReady = false;
      for (int n = 0; n < own.numCardsInHand; ++n) {
        spellReady = spellReady ||
                     (ready(own.hand[n]) && own.hand[n]->GetCard()->kind == CardKind_SpellDamage);
      }
      const int pointed = popup.m_arrow->IsVisible() ? PointedSlot(screen).first : -1;
      if (pointed >= 0) {
        const Card* answer = own.hand[pointed]->GetCard();
        EXPECT_NE(text.find(answer->name), std::string::npos) << text;
        if (spellReady) {
          EXPECT_EQ(answer->kind, CardKind_SpellDamage) << answer->name;
        }
      }
    }
    if (hint && popup.m_nextBtn->IsVisible()) {
      ClickAt(nextButton());
      continue;
    }
    CardVisual* token = nullptr;
    if (!followHints) {
      for (int n = 0; !token && n < own.numCardsInHand; ++n) {
        if (ready(own.hand[n]) && !own.hand[n]->GetCard()->hasOption) token = own.hand[n];
      }
      if (!token && own.itemUse[0].usable && !own.itemUse[0].usedThisTurn) {
        Click(dynamic_cast<Sprite*>(own.blazon.GetItem(0)->GetRoot()->FindChild("icon")));
        continue;
      }
    }
    if (!token && hint && popup.m_arrow->IsVisible()) {
      const int pointed = PointedSlot(screen).first;
      if (pointed >= 0 && ready(own.hand[pointed])) token = own.hand[pointed];
    }
    // Else as the hints say: spells always hit, cheap blows keep the
    // pressure on, the sword strikes once a turn; then the rest.
    auto strikes = [](const Card* card) {
      const std::string& text = card->description;
      return text.rfind("Deal", 0) == 0 || text.rfind("Hit", 0) == 0 ||
             text.rfind("Spend all", 0) == 0;
    };
    for (int pick = 0; pick < 2 && !token; ++pick) {
      for (int n = 0; !token && n < own.numCardsInHand; ++n) {
        const Card* card = own.hand[n]->GetCard();
        if (!ready(own.hand[n]) || card->hasOption) continue;
        if (pick == 1 || card->kind == CardKind_SpellDamage || strikes(card)) token = own.hand[n];
      }
      if (!token && pick == 0 && own.itemUse[0].usable && !own.itemUse[0].usedThisTurn) break;
    }
    if (token) {
      DragUp(dynamic_cast<Sprite*>(token->FindChild("token_bg")));
      continue;
    }
    if (own.itemUse[0].usable && !own.itemUse[0].usedThisTurn) {
      Click(dynamic_cast<Sprite*>(own.blazon.GetItem(0)->GetRoot()->FindChild("icon")));
      continue;
    }
    ClickAt(CentreOf(endTurn));
  }
  EXPECT_FALSE(screen->IsLeaving()) << m_log.Added();
  EXPECT_TRUE(screen->IsLayerOn(GameScreen::SceneLayer_GameOver)) << m_log.Added();
  EXPECT_EQ(stealthHints, 1);
  EXPECT_TRUE(RunUntil([&] { return m_tutorial->gameOverHandled(); }, 0.1f));
  EXPECT_FALSE(screen->IsLayerOn(GameScreen::SceneLayer_Tutorial)) << "the end closed the hints";
  for (int i = 0; i < 30; ++i) Frame(0.1f);
  ReadFrame(followHints ? "tutorial_challenge3_end" : "tutorial_challenge3_heedless_end");
  EXPECT_EQ(screen->GetMessagesSkipped(), 0u);
  end.health = own.values[GameScreen::PlayerValue_Health];
  end.opponentHealth = screen->GetPlayer(1).values[GameScreen::PlayerValue_Health];
  Json event;
  if (!services.events.empty() && event.parse(services.events.back().second)) {
    end.result = event.get("gameResult").asString();
  }
  return end;
}

// A new player who follows the hints wins with health to spare: the fight
// is no race won on its last blow.
TEST_F(ThirdChallengeTest, IsWonByFollowingItsHints) {
  const ThirdChallengeEnd end = Play(true);
  EXPECT_EQ(end.result, "VICTORY") << "player " << end.health << ", assassin " << end.opponentHealth;
  EXPECT_GE(end.health, 10) << "of 46";
  EXPECT_EQ(end.opponentHealth, 0);
}

// One who strikes into her stealth and spends tokens as they come loses it.
TEST_F(ThirdChallengeTest, IsLostByIgnoringItsHints) {
  const ThirdChallengeEnd end = Play(false);
  EXPECT_EQ(end.result, "DEFEAT") << "player " << end.health << ", assassin " << end.opponentHealth;
  EXPECT_EQ(end.health, 0);
}

// The second challenge's Bulwark hint, reached by clicks at 1280 x 720:
// NEXT, the sword, NEXT. While "A hit!" is read with the mouse left on the
// sword, the sword's tooltip stays shut. It names the buckler, which is there, and points
// at nothing the board does not show yet (the player holds no Bulwark);
// its highlight draws nothing over the board beyond the buckler.
TEST_F(TutorialDuelTest, TheBulwarkHintLightsTheBucklerAndNothingElse) {
  ASSERT_TRUE(StartChallenge({}, nullptr, "tok-tut", 1)) << m_log.Added();
  GameScreen* screen = Screen();
  const GameScreen::TutorialPopup& popup = screen->GetTutorialPopup();
  GameScreen::PlayerArea& own = screen->GetPlayer(0);
  auto nextButton = [&] {
    return popup.m_nextBtn->GetWorldMatrix(true).TransformPoint({120.0f, 35.0f, 0.0f});
  };
  bool reached = false, hitShown = false, tooltipOverHint = false;
  int restingOnHit = 0;
  for (int pass = 0; pass < 2000 && !reached; ++pass) {
    Frame(0.1f);
    const bool hintUp = screen->IsLayerOn(GameScreen::SceneLayer_Tutorial) &&
                        StateOf(popup.m_frame) != "hide";
    tooltipOverHint = tooltipOverHint || (hintUp && screen->GetTooltipPopup().IsVisible());
    // The mouse stays on the sword while "A hit!" is read, past the hover delay.
    if (hintUp && TextOf(popup.m_title) == "A hit!" && ++restingOnHit < 30) {
      hitShown = true;
      continue;
    }
    if (screen->GetActivePlayer() != 0 || screen->IsWaitingForFeedback() ||
        m_tutorial->peekMessage() != nullptr || !HandAtRest(own) ||
        StateOf(popup.m_frame) == "hide") {
      continue;
    }
    const std::string title = TextOf(popup.m_title);
    if (title == "Bulwark") {
      reached = true;
    } else if (title == "Strike" && own.itemUse[0].usable && !own.itemUse[0].usedThisTurn) {
      Click(dynamic_cast<Sprite*>(own.blazon.GetItem(0)->GetRoot()->FindChild("icon")));
    } else if (popup.m_nextBtn->IsVisible()) {
      ClickAt(nextButton());
    }
  }
  ASSERT_TRUE(reached) << m_log.Added();
  EXPECT_TRUE(hitShown);
  EXPECT_FALSE(tooltipOverHint) << "the sword's tooltip opened over a hint";
  for (int i = 0; i < 10; ++i) Frame(0.1f);
  EXPECT_FALSE(popup.m_arrow->IsVisible());
  // The buckler glows while it can be raised.
  EXPECT_EQ(StateOf(own.blazon.GetItem(1)->GetRoot()->FindChild("tutorial_glow")),
            own.itemUse[1].usable ? "show" : "hidden");
  // The board right of the hint at the height of the player's effects row,
  // with the highlight and without it: the same pixels.
  const std::vector<uint8_t> lit = ReadFrame("tutorial_challenge2_bulwark");
  screen->SetTutorialHighlight("");
  for (int i = 0; i < 10; ++i) Frame(0.1f);
  const std::vector<uint8_t> plain = ReadFrame("tutorial_challenge2_bulwark_plain");
  ASSERT_EQ(lit.size(), plain.size());
  const Vector4 hint = WindowBox(dynamic_cast<Sprite*>(popup.m_frame));
  int changed = 0, seen = 0;
  for (int y = 488; y < 548; ++y) {
    for (int x = std::max(587, static_cast<int>(hint.z) + 1); x < 1280; ++x) {
      const size_t at = (static_cast<size_t>(y) * 1280 + x) * 4;
      ++seen;
      changed += std::abs(lit[at] - plain[at]) + std::abs(lit[at + 1] - plain[at + 1]) +
                     std::abs(lit[at + 2] - plain[at + 2]) > 24;
    }
  }
  EXPECT_GT(seen, 0);
  EXPECT_LT(changed, seen / 100) << changed << " of " << seen;
}

// Every challenge of the sample tutorial opens on the screen with its first
// tooltip, and whatever its steps name exists on the board.
TEST_F(TutorialDuelTest, EveryChallengeOpensWithItsFirstStep) {
  const char* titles[] = {"Welcome, fighter", "Your equipment", "A slippery foe",
                          "Your opening hand"};
  StartApp();
  ReachFirstScreen();
  for (int challenge = 0; challenge < 4; ++challenge) {
    SCOPED_TRACE(challenge);
    LogTail tail;
    auto* session = new TutorialGameSession(&services);
    ASSERT_TRUE(session->init(challenge, ""));
    m_app->realDuel = true;
    m_app->StartGame(session);
    m_app->ProcessMessage("fade_out_done", "", "fader");
    ASSERT_TRUE(RunUntil([&] {
      return m_app->GetLoadingScreen() == nullptr && Screen() &&
             Screen()->IsLayerOn(GameScreen::SceneLayer_Tutorial);
    })) << tail.Added();
    GameScreen* screen = Screen();
    ASSERT_TRUE(RunUntil(
        [&] {
          return !screen->IsWaitingForFeedback() &&
                 !screen->IsLayerOn(GameScreen::SceneLayer_Fader);
        },
        0.1f));
    EXPECT_EQ(TextOf(screen->GetTutorialPopup().m_title), titles[challenge]);
    EXPECT_EQ(screen->IsLayerOn(GameScreen::SceneLayer_ModalEvents), challenge == 3);
    for (int i = 0; i < 20; ++i) Frame(0.1f);
    ReadFrame(("tutorial_challenge_" + std::to_string(challenge + 1)).c_str());
    EXPECT_FALSE(tail.Contains("Cannot find tutorial")) << tail.Added();
    EXPECT_FALSE(tail.Contains("Malformed game message")) << tail.Added();
    // Back to the menu for the next one.
    m_app->ReturnToMenu(true, "");
    m_app->ProcessMessage("fade_out_done", "", "fader");
    ASSERT_TRUE(RunUntil([&] {
      return m_app->GetLoadingScreen() == nullptr && m_app->GetScene() == m_app->GetMenuScreen();
    })) << tail.Added();
  }
}

// The claim through the application's own web API client reaches the
// web-API peer, which marks the first challenge's reward as claimed.
TEST_F(TutorialDuelTest, AWonChallengeIsClaimedOnTheWebApi) {
  WebApiPeer peer;
  ASSERT_TRUE(peer.Start());
  WebApiAccount ada;
  ada.displayName = "Ada";
  ada.session = "tok-peer";
  ada.gold = 10;
  peer.AddAccount(ada);
  setenv("PELLUX_AUTOPLAY", "1", 1);
  StartApp({"LobbyURL=" + peer.BaseURL()});
  ReachFirstScreen();
  auto* session = new TutorialGameSession(m_app.get());
  ASSERT_TRUE(session->init(0, "tok-peer"));
  m_app->realDuel = true;
  m_app->StartGame(session);
  m_app->ProcessMessage("fade_out_done", "", "fader");
  auto claimed = [&] {
    WebApiAccount now;
    return peer.FindSession("tok-peer", &now) &&
           now.stats.value("tutorial_claimed_rewards", nlohmann::json(0)) == 1;
  };
  ASSERT_TRUE(RunUntil(claimed, 0.1f)) << m_log.Added();
  WebApiAccount after;
  ASSERT_TRUE(peer.FindSession("tok-peer", &after));
  EXPECT_EQ(after.gold, 60);
  int claims = 0;
  for (const WebApiPeerRequest& request : peer.Requests()) {
    claims += request.method == "claimTutorialReward";
  }
  EXPECT_EQ(claims, 1);
  m_app.reset();
  peer.Stop();
}

}  // namespace
}  // namespace duel_test

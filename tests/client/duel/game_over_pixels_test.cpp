// The game-over screen as drawn at 1280 x 720: the flag of a victory differs
// from a defeat's, the portraits of a winner-3 draw read grey, and a
// blazon's bar at half health fills about half its height.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "client/duel/game_screen.h"
#include "engine/entity/entity.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "engine/render/text_markup.h"
#include "game/feedback_messages.h"
#include "game/mode_tables.h"
#include "game/play_material_db.h"
#include "tests/client/duel/duel_pixels_fixture.h"

namespace duel_test {
namespace {

class GameOverPixelsTest : public DuelPixelsTest {
 protected:
  static bool Grey(Pixel p) { return std::abs(p.r - p.g) < 12 && std::abs(p.g - p.b) < 12; }

  // The game-over screen of `winner` once the flag has dropped and the
  // boxes are in; `before` runs once the duel has started.
  std::vector<uint8_t> GameOverFrame(int winner, int health0, const char* name,
                                     const std::function<void()>& before = {}) {
    ScriptedGameSession* session = MakeSession("crusader", "witch", 1);
    session->mulliganPhase = false;
    EXPECT_TRUE(StartDuel(session)) << m_log.Added();
    m_session->Queue(FeedbackBuilder(GameMessage_StartTurn, 1).U16(1));
    EXPECT_TRUE(DrainMessages());
    Screen()->GetPlayer(0).stats = {12, 48, 6, 2, 9, 7, 15};
    if (before) before();
    FeedbackBuilder over(GameMessage_GameOver, 1);
    over.U8(winner).U16(14).U16(health0).U16(60).U16(20).U16(60);
    over.U8(0).U16(35).U8(1).U8(1).U16(1500).U16(static_cast<uint16_t>(-12)).U8(2);
    over.U8(4).Str("win_games").U16(3).U16(60);
    m_session->Queue(over);
    EXPECT_TRUE(RunUntil([&] { return Screen()->GetCurrentRewardBox() == 3; })) << m_log.Added();
    for (int i = 0; i < 30; ++i) Frame();
    return ReadFrame(name);
  }
};

// The new rating under the rating box's badge is drawn with digits at
// least 12 pixels high, whole in its box.
TEST_F(GameOverPixelsTest, TheNewRatingUnderItsBadgeIsTwelvePixelsHigh) {
  GameOverFrame(0, 30, "game_over_rating");
  const std::vector<GameScreen::RewardBox>& boxes = Screen()->GetRewardBoxes();
  ASSERT_GE(boxes.size(), 2u);
  TextArea* value = boxes[1].ratingValue;
  ASSERT_TRUE(value && boxes[1].ratingIcon->IsVisible());
  ASSERT_EQ(std::string(value->GetTextBytes().begin(), value->GetTextBytes().end()), "1488");
  const int ink = InkHeights({value})[0];
  EXPECT_GE(static_cast<float>(ink), client_test::kReadablePixels);
  EXPECT_GE(static_cast<float>(ink), 0.65f * client_test::DrawnPixels(value));
}

// The daily quest's box, the turns and duration under the title and the
// statistics: each line's capitals at least 12 pixels high, the lines
// inside their boxes.
// The quest is the longest description shipped; a far longer one is drawn
// smaller rather than past its box.
TEST_F(GameOverPixelsTest, TheQuestTheTurnsAndTheStatisticsAreTwelvePixelsHighInTheirBoxes) {
  enum Description { kLongestShipped, kLong };
  struct Case {
    const char* name;
    Description description;
  } cases[] = {{"longest shipped", kLongestShipped}, {"long", kLong}};
  auto inside = [](TextArea* area) {
    area->UpdateLayout(true);
    const Vector2 box = area->GetWindowSize();
    int32_t lines = 0;
    for (const TextArea::GlyphExtent& glyph : area->GetGlyphExtents()) {
      if (glyph.right <= glyph.left) continue;
      const Vector2 band = area->GetLineExtent(glyph.line);
      if (glyph.left < 0.0f || glyph.right > box.x || band.x < 0.0f || band.y > box.y) {
        return false;
      }
      lines = std::max(lines, glyph.line + 1);
    }
    return lines > 0;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_app.reset();
    std::string shipped, shown;
    GameOverFrame(0, 30, "game_over_quest", [&] {
      DailyQuest* quest = g_playMaterialDB.findDailyQuest("win_games");
      ASSERT_NE(quest, nullptr);
      shipped = quest->description;
      for (const auto& [id, other] : g_playMaterialDB.dailyQuests) {
        if (other.description.size() > shown.size()) shown = other.description;
      }
      if (c.description == kLong) shown = shown + " " + shown + " " + shown;
      quest->description = shown;
    });
    if (DailyQuest* quest = g_playMaterialDB.findDailyQuest("win_games")) {
      quest->description = shipped;
    }
    const std::vector<GameScreen::RewardBox>& boxes = Screen()->GetRewardBoxes();
    ASSERT_GE(boxes.size(), 3u);
    TextArea* description = boxes[2].description;
    ASSERT_TRUE(boxes[2].questCompleted->IsVisible());
    ASSERT_FALSE(shown.empty());
    const std::string text = PlainTextOf(description->GetTextBytes());
    EXPECT_NE(text.find(shown), std::string::npos) << text;
    EXPECT_TRUE(inside(description));
    if (c.description == kLong) continue;
    std::vector<TextArea*> areas = {description};
    for (const char* name : {"turns_played", "values_p0", "value_names", "values_p1"}) {
      auto* area = dynamic_cast<TextArea*>(
          Screen()->FindEntity((std::string("game_over_grp.game_over.text_flag.") + name).c_str()));
      ASSERT_NE(area, nullptr) << name;
      EXPECT_TRUE(inside(area)) << name;
      areas.push_back(area);
    }
    for (TextArea* area : areas) {
      SCOPED_TRACE(area->GetName());
      const std::vector<int> heights = LineInkHeights(area);
      ASSERT_GE(heights.size(), 2u);
      for (int height : heights) EXPECT_GE(static_cast<float>(height), client_test::kReadablePixels);
    }
  }
}

TEST_F(GameOverPixelsTest, VictoryAndDefeatFlagsDiffer) {
  const Pixel victory = At(GameOverFrame(0, 30, "game_over_victory"), 1024, 150);
  m_app.reset();
  const Pixel defeat = At(GameOverFrame(1, 30, "game_over_defeat"), 1024, 150);
  EXPECT_GT(Distance(victory, defeat), 60);
}

TEST_F(GameOverPixelsTest, WinnerThreeGreysBothPortraitsAndTheBarFollowsHealth) {
  const std::vector<uint8_t> frame = GameOverFrame(3, 30, "game_over_draw");
  // The middle of each portrait.
  Entity* p0 = Screen()->FindEntity("game_over_grp.game_over.blazon_p0");
  Entity* p1 = Screen()->FindEntity("game_over_grp.game_over.blazon_p1");
  ASSERT_TRUE(p0 && p1);
  for (Entity* side : {p0, p1}) {
    const Vector3 at = side->GetPosition();
    int grey = 0;
    for (int dx = -60; dx <= 60; dx += 30) {
      for (int dy = -60; dy <= 60; dy += 30) {
        grey += Grey(At(frame, at.x + 180 + dx, at.y + 180 + dy));
      }
    }
    EXPECT_GE(grey, 20);
  }
  // Side 0's bar at 30 of 60: the upper part empty, the lower filled.
  const Vector3 bar = p0->GetPosition();
  const Pixel upper = At(frame, bar.x + 350, bar.y + 30 + 75);
  const Pixel lower = At(frame, bar.x + 350, bar.y + 30 + 225);
  EXPECT_GT(Distance(upper, lower), 40);
}

// The flag's emblem hangs below the last statistics row, and the board
// beneath the game over is shaded so far that its bright end-turn button
// no longer shows through.
TEST_F(GameOverPixelsTest, TheEmblemClearsTheStatisticsAndTheBoardStaysBehindTheShade) {
  const std::vector<uint8_t> frame = GameOverFrame(0, 30, "game_over_emblem");
  auto* emblem = dynamic_cast<Sprite*>(Screen()->FindEntity("game_over_grp.game_over.flag.decoration"));
  auto* names = dynamic_cast<TextArea*>(Screen()->FindEntity("game_over_grp.game_over.text_flag.value_names"));
  ASSERT_TRUE(emblem && names);
  names->UpdateLayout(false);
  float bottom = 0.0f;
  for (int line = 0; line < 32; ++line) bottom = std::max(bottom, names->GetLineExtent(line).y);
  ASSERT_GT(bottom, 0.0f);
  const float textBottom = names->GetWorldMatrix(true).TransformPoint({0.0f, bottom, 0.0f}).y;
  const float emblemTop = emblem->GetWorldMatrix(true).TransformPoint({0.0f, 0.0f, 0.0f}).y;
  EXPECT_GE(emblemTop, textBottom);
  // Nearly black where the board's gold end-turn button lies.
  const Pixel board = At(frame, 2218, 768);
  EXPECT_LT(board.r + board.g + board.b, 90) << board.r << "," << board.g << "," << board.b;
}

// The statistics' light names and numbers stand on a dark ground on the
// gold victory flag as on the red defeat one: most of the pixels of the rows
// (the ground between the glyphs) are far darker than the names' colour.
TEST_F(GameOverPixelsTest, TheStatisticsStandOnADarkGroundOnEitherFlag) {
  struct Case {
    int winner;
    const char* name;
  } cases[] = {{0, "game_over_statistics_victory"}, {1, "game_over_statistics_defeat"}};
  auto luma = [](Pixel p) { return (299 * p.r + 587 * p.g + 114 * p.b) / 1000; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_app.reset();
    const std::vector<uint8_t> frame = GameOverFrame(c.winner, 30, c.name);
    auto* names = dynamic_cast<TextArea*>(
        Screen()->FindEntity("game_over_grp.game_over.text_flag.value_names"));
    ASSERT_NE(names, nullptr);
    names->UpdateLayout(false);
    // Seven statistics, each name ending in a line feed.
    constexpr int32_t kRows = 7;
    ASSERT_GE(names->GetLines().size(), static_cast<size_t>(kRows));
    // From the top of the first row to the bottom of the last, across the
    // names and both columns of numbers.
    const Matrix3x4 world = names->GetWorldMatrix(true);
    const Vector3 from = world.TransformPoint({-100.0f, names->GetLineExtent(0).x, 0.0f});
    const Vector3 to = world.TransformPoint(
        {names->GetWindowSize().x + 100.0f, names->GetLineExtent(kRows - 1).y, 0.0f});
    std::vector<int> lumas;
    for (float y = from.y; y < to.y; y += 4.0f) {
      for (float x = from.x; x < to.x; x += 4.0f) lumas.push_back(luma(At(frame, x, y)));
    }
    ASSERT_GT(lumas.size(), 100u);
    std::nth_element(lumas.begin(), lumas.begin() + lumas.size() / 2, lumas.end());
    const int ground = lumas[lumas.size() / 2];
    const Vector4& colour = names->GetColor();
    const int text = static_cast<int>(255.0f * (0.299f * colour.x + 0.587f * colour.y +
                                                0.114f * colour.z));
    EXPECT_GE(text - ground, 120) << "ground " << ground << ", text " << text;
  }
}

// The outlined numbers and names of the duel and of the game over (health,
// action points, the duration, the statistics) are outlined in a colour far
// from their own, so that the outline sharpens the glyphs instead of
// blurring them into a white blot.
TEST_F(GameOverPixelsTest, OutlinedTextsHaveAnOutlineThatStandsApartFromTheirColour) {
  GameOverFrame(0, 30, "game_over_outlines");
  auto lightness = [](const Vector4& c) { return 0.3f * c.x + 0.59f * c.y + 0.11f * c.z; };
  int outlined = 0;
  std::function<void(Entity*)> walk = [&](Entity* entity) {
    if (auto* text = dynamic_cast<TextArea*>(entity); text && text->GetStroke()) {
      ++outlined;
      EXPECT_GE(std::abs(lightness(text->GetColor()) - lightness(text->GetStrokeColor())), 0.35f)
          << text->GetFullName();
    }
    for (Entity* child : entity->GetChildren()) walk(child);
  };
  for (unsigned int i = 0; i < Screen()->GetLayerCount(); ++i) {
    if (Scene::Layer* layer = Screen()->GetLayer(i); layer && layer->root) walk(layer->root);
  }
  EXPECT_GE(outlined, 20);
}

}  // namespace
}  // namespace duel_test

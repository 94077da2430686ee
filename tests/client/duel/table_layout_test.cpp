// The mulligan row and the spent-token pile's placement.
#include "client/duel/table_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

TEST(TableLayoutTest, MulliganRowSpreadsTheHandAndCentresASingleCard) {
  const Vector2 first{400, 700}, last{1600, 700};
  struct Case {
    int count;
    float originX, step;
  } cases[] = {
      {1, 1000, 0},                                  // no division by zero: the middle of the row
      {2, 400, 1200},                                // both ends
      {3, 400, 600},  {7, 400, 200}, {4, 400, 400},  // floor(1200 / 3)
      {0, 400, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    MulliganRow row = LayOutMulliganRow(first, last, c.count);
    EXPECT_FLOAT_EQ(row.origin.x, c.originX);
    EXPECT_FLOAT_EQ(row.origin.y, 700);
    EXPECT_FLOAT_EQ(row.step, c.step);
  }
  // The step is a whole number of units.
  EXPECT_FLOAT_EQ(LayOutMulliganRow({0, 0}, {1000, 0}, 7).step, 166);
}

TEST(TableLayoutTest, SpentTokensKeepApartWithinThePile) {
  PCG32 random;
  random.Seed(7, 11);
  // On an empty pile the first candidate wins, and ten numbers are drawn.
  PCG32 replay = random;
  Vector2 firstPlace = PlaceSpentToken(nullptr, 0, random);
  float x = 1024 + replay.RangeFloat(-125, 125);
  float y = 768 + replay.RangeFloat(-75, 75);
  EXPECT_FLOAT_EQ(firstPlace.x, x);
  EXPECT_FLOAT_EQ(firstPlace.y, y);
  for (int i = 0; i < 8; ++i) replay.Next();
  EXPECT_EQ(random, replay);

  // Each place is the candidate farthest from its nearest token.
  std::vector<Vector2> pile{firstPlace};
  for (int n = 0; n < 20; ++n) {
    PCG32 candidates = random;
    Vector2 place = PlaceSpentToken(pile.data(), pile.size(), random);
    EXPECT_GE(place.x, 1024 - 125);
    EXPECT_LE(place.x, 1024 + 125);
    EXPECT_GE(place.y, 768 - 75);
    EXPECT_LE(place.y, 768 + 75);
    auto nearest = [&](Vector2 p) {
      float best = 3.4e38f;
      for (const Vector2& q : pile)
        best = std::min(best, (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y));
      return best;
    };
    for (int i = 0; i < 5; ++i) {
      Vector2 c{1024 + candidates.RangeFloat(-125, 125), 768 + candidates.RangeFloat(-75, 75)};
      EXPECT_LE(nearest(c), nearest(place));
    }
    pile.push_back(place);
    if (pile.size() > 4) pile.erase(pile.begin());
  }
}

TEST(TableLayoutTest, TheNewestTokenIsTheBrightest) {
  EXPECT_FLOAT_EQ(SpentTokenBrightness(4, 5), 1.0f);
  EXPECT_FLOAT_EQ(SpentTokenBrightness(0, 5), 0.4f);
  EXPECT_FLOAT_EQ(SpentTokenBrightness(1, 3), 0.85f);
  EXPECT_FLOAT_EQ(SpentTokenBrightness(0, 1), 1.0f);
}

}  // namespace

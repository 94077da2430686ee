// The mulligan row, the hand's row at rest and the spent-token pile's placement.
#include "client/duel/table_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// The hand's tokens at rest: their smallest text reads at 10 px unless that
// asks for tokens past the largest size, and a roomy window keeps its size.
TEST(TableLayoutTest, AHandAtRestIsAsLargeAsItsTextsNeedToRead) {
  struct Case {
    float fit, pixelsPerUnit, scale;
  } cases[] = {
      {0.6f, 0.5f, 1.0f},              // 1024 x 768: 20 units at 0.5 px
      {0.45f, 1024.0f / 1536, 0.75f},  // 1280 x 1024
      {0.9f, 720.0f / 1536, 1.0666667f},
      {0.9f, 1080.0f / 1536, 0.9f},  // 1920 x 1080: already readable
      {0.3f, 0.2f, kLargestHandScale},
      {0.5f, 0.0f, 0.5f},  // no window yet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fit << " at " << c.pixelsPerUnit);
    EXPECT_FLOAT_EQ(HandRestScale(c.fit, c.pixelsPerUnit), c.scale);
  }
}

// The row: side by side while it holds the tokens, else evenly closer, the
// first panel at the row's left edge and the last inside its right edge.
TEST(TableLayoutTest, AHandRowLiesSideBySideOrOverlapsEvenly) {
  struct Case {
    float left, right, scale;
    int count;
    float step;
  } cases[] = {
      {750, 1628, 1.0f, 3, 240},  // 720 of 878: side by side
      {750, 1628, 1.0f, 4, 212},  // floor(638 / 3)
      {750, 1628, 1.0f, 7, 106}, {750, 1628, 1.0f, 1, 240},
      {750, 1628, 0.5f, 7, 120}, {0, 100, 1.0f, 3, 0},  // no room at all: stacked, not reversed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " at " << c.scale);
    const HandRow row = LayOutHandRow(c.left, c.right, c.scale, c.count);
    EXPECT_FLOAT_EQ(row.step, c.step);
    EXPECT_FLOAT_EQ(row.origin + kHandPanelLeft * c.scale, c.left);
    if (c.right - c.left >= kHandPanelWidth * c.scale) {
      const float lastRight =
          row.origin + row.step * (c.count - 1) + (kHandPanelLeft + kHandPanelWidth) * c.scale;
      EXPECT_LE(lastRight, c.right);
    }
  }
}

// The pile as the screen keeps it (at most five, the oldest dropped first):
// no token covers another, so each logged value on a token stays readable,
// and every token lies on the board's middle.
TEST(TableLayoutTest, SpentTokensNeverCoverOneAnother) {
  for (uint64_t seed : {1u, 7u, 99u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    PCG32 random;
    random.Seed(seed, 11);
    std::vector<Vector2> pile;
    for (int n = 0; n < 40; ++n) {
      if (pile.size() == kPilePlaces) pile.erase(pile.begin());
      const Vector2 place = PlaceSpentToken(pile.data(), pile.size(), random);
      EXPECT_LE(std::fabs(place.x - 1024), kPileRadius + kPileJitter);
      EXPECT_LE(std::fabs(place.y - 768), kPileRadius + kPileJitter);
      for (const Vector2& other : pile) {
        // A token is 120 across; turned by up to 15 degrees its round face
        // stays within 60 of its middle.
        EXPECT_GE(std::hypot(place.x - other.x, place.y - other.y), 120.0f)
            << "token " << n << " at " << place.x << "," << place.y;
      }
      pile.push_back(place);
    }
  }
  // Not always the same corner order: the pile still looks thrown.
  PCG32 a, b;
  a.Seed(1, 11);
  b.Seed(2, 11);
  std::vector<Vector2> first, second;
  bool differ = false;
  for (int n = 0; n < 5; ++n) {
    Vector2 p = PlaceSpentToken(first.data(), first.size(), a);
    Vector2 q = PlaceSpentToken(second.data(), second.size(), b);
    differ = differ || std::hypot(p.x - q.x, p.y - q.y) > 2 * kPileJitter;
    first.push_back(p);
    second.push_back(q);
  }
  EXPECT_TRUE(differ);
}

TEST(TableLayoutTest, TheNewestTokenIsTheBrightest) {
  EXPECT_FLOAT_EQ(SpentTokenBrightness(4, 5), 1.0f);
  EXPECT_FLOAT_EQ(SpentTokenBrightness(0, 5), 0.4f);
  EXPECT_FLOAT_EQ(SpentTokenBrightness(1, 3), 0.85f);
  EXPECT_FLOAT_EQ(SpentTokenBrightness(0, 1), 1.0f);
}

}  // namespace

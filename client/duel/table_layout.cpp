/*
 * Works out where table tokens lie and how large or bright they are drawn. The functions keep no
 * state and touch no entities: the results depend on the arguments alone, except that
 * PlaceSpentToken also advances the caller's random generator.
 */
#include "client/duel/table_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

MulliganRow LayOutMulliganRow(const Vector2& first, const Vector2& last, int count) {
  MulliganRow row{first, 0.0f};
  // A lone card with anchors at 100 and 501 lies at 100 + floor(200.5) = 300. A count of 0 or less
  // keeps the first anchor and a step of 0.
  if (count == 1) {
    row.origin.x = first.x + std::floor((last.x - first.x) * 0.5f);
  } else if (count > 1) {
    row.step = std::floor((last.x - first.x) / static_cast<float>(count - 1));
  }
  return row;
}

float HandRestScale(float fitScale, float pixelsPerUnit) {
  if (pixelsPerUnit <= 0.0f) return fitScale;
  // At 0.5 pixels per unit this is 10 / (20 * 0.5) = 1.0; at 0.25 it is 2.0, cut to 1.1. A larger
  // fitScale still wins.
  const float readable = kHandTextPixels / (kSmallestHandText * pixelsPerUnit);
  return std::max(fitScale, std::min(readable, kLargestHandScale));
}

HandRow LayOutHandRow(float left, float right, float scale, int count) {
  const float width = kHandPanelWidth * scale;
  HandRow row{left - kHandPanelLeft * scale, std::floor(width)};
  if (count > 1) {
    // Whole units, so that the slots lie exactly i steps apart.
    const float spread = std::max(0.0f, right - left - width) / static_cast<float>(count - 1);
    // At scale 1 between 0 and 1200, three tokens step by the panel's 240, while seven overlap at
    // 960 / 6 = 160.
    row.step = std::floor(std::min(width, spread));
  }
  return row;
}

Vector2 PlaceSpentToken(const Vector2* existing, size_t count, PCG32& random) {
  constexpr float kPi = 3.14159265f;
  Vector2 corners[kPilePlaces];
  bool taken[kPilePlaces] = {};
  for (int k = 0; k < kPilePlaces; ++k) {
    // The first corner points up; the rest follow clockwise.
    const float angle = -kPi * 0.5f + 2.0f * kPi * static_cast<float>(k) / kPilePlaces;
    corners[k] = {kPileCentreX + kPileRadius * std::cos(angle),
                  kPileCentreY + kPileRadius * std::sin(angle)};
  }
  for (size_t i = 0; i < count; ++i) {
    int nearest = 0;
    float best = std::numeric_limits<float>::max();
    for (int k = 0; k < kPilePlaces; ++k) {
      const float dx = existing[i].x - corners[k].x, dy = existing[i].y - corners[k].y;
      if (dx * dx + dy * dy < best) {
        best = dx * dx + dy * dy;
        nearest = k;
      }
    }
    taken[nearest] = true;
  }
  int free[kPilePlaces];
  int numFree = 0;
  for (int k = 0; k < kPilePlaces; ++k) {
    if (!taken[k]) free[numFree++] = k;
  }
  // A full pile (the caller drops the oldest first) shares the first corner.
  const int pick = numFree > 0 ? free[random.NextBounded(static_cast<uint32_t>(numFree))] : 0;
  // A full pile also draws before the jitter, as picking a free corner does.
  if (numFree == 0) random.Next();
  return {corners[pick].x + random.RangeFloat(-kPileJitter, kPileJitter),
          corners[pick].y + random.RangeFloat(-kPileJitter, kPileJitter)};
}

float SpentTokenBrightness(int index, int count) {
  // Of five tokens the oldest gets 1 - 0.15 * 4 = 0.4.
  return 1.0f - 0.15f * static_cast<float>(count - 1 - index);
}

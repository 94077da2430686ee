#include "client/duel/table_layout.h"

#include <cmath>
#include <limits>

MulliganRow LayOutMulliganRow(const Vector2& first, const Vector2& last, int count) {
  MulliganRow row{first, 0.0f};
  if (count == 1) {
    row.origin.x = first.x + std::floor((last.x - first.x) * 0.5f);
  } else if (count > 1) {
    row.step = std::floor((last.x - first.x) / static_cast<float>(count - 1));
  }
  return row;
}

Vector2 PlaceSpentToken(const Vector2* existing, size_t count, PCG32& random) {
  Vector2 chosen{kPileCentreX, kPileCentreY};
  float best = std::numeric_limits<float>::lowest();
  for (int attempt = 0; attempt < 5; ++attempt) {
    Vector2 candidate{kPileCentreX + random.RangeFloat(-kPileSpreadX, kPileSpreadX),
                      kPileCentreY + random.RangeFloat(-kPileSpreadY, kPileSpreadY)};
    float score = std::numeric_limits<float>::max();
    for (size_t i = 0; i < count; ++i) {
      float dx = candidate.x - existing[i].x, dy = candidate.y - existing[i].y;
      score = std::fmin(score, dx * dx + dy * dy);
    }
    if (score > best) {
      chosen = candidate;
      best = score;
    }
  }
  return chosen;
}

float SpentTokenBrightness(int index, int count) {
  return 1.0f - 0.15f * static_cast<float>(count - 1 - index);
}

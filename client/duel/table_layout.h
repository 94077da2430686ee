// Where the duel screen puts tokens on the table: the mulligan row of an
// opening hand and the next token of the spent-token pile.
#pragma once

#include <cstddef>

#include "engine/support/pcg32.h"
#include "engine/support/vector_math.h"

// The row of an opening hand between the first and the last anchor: card i
// lies at origin.x + i * step. The cards spread over the whole row; a single
// card lies in its middle (the spread divides by the count less one).
struct MulliganRow {
  Vector2 origin;
  float step = 0.0f;
};
MulliganRow LayOutMulliganRow(const Vector2& first, const Vector2& last, int count);

// The window's height in the board's units at any window size: the 2D space
// is fitted to the height.
constexpr float kBoardLogicalHeight = 1536.0f;

// The pile lies around the board's centre, its tokens on the corners of a
// pentagon, one corner each: laid over one another they hid each other's
// logged values. Adjacent corners lie kPileRadius * 1.18 apart, more than a
// token's width (120) and both jitters.
constexpr float kPileCentreX = 1024.0f;
constexpr float kPileCentreY = 768.0f;
constexpr float kPileRadius = 130.0f;
constexpr float kPileJitter = 8.0f;
constexpr float kPileMaxAngle = 15.0f;
constexpr int kPilePlaces = 5;
// The pile's highest reach: a corner's token (120 square, centred) turned
// any way lies within its half diagonal (85) of the corner.
constexpr float kPileTop = kPileCentreY - kPileRadius - kPileJitter - 85.0f;

// A place for a new token among the `count` tokens at `existing`: a free
// corner of the pentagon picked at random (the corner nearest a token is
// taken), moved by up to kPileJitter each way.
Vector2 PlaceSpentToken(const Vector2* existing, size_t count, PCG32& random);

// The brightness of the pile's token `index` (0 the oldest) of `count`: 1 for
// the newest, 0.15 less for each older one.
float SpentTokenBrightness(int index, int count);

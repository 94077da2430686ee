// Where the duel screen puts tokens on the table: the mulligan row of an
// opening hand, the row of a hand at rest and the next token of the
// spent-token pile.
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

// A hand token's parts in its own units, as card.xml lays them out: the
// round token is kHandTokenSize square, the text panel starts
// kHandPanelLeft left of it and is kHandPanelWidth wide; the panel's foot
// lies kHandCardFoot below the token's top. The smallest size a hand's effect text is set at is
// kSmallestHandText (a long text takes it to fit its panel).
constexpr float kHandTokenSize = 200.0f;
constexpr float kHandPanelLeft = -20.0f;
constexpr float kHandPanelWidth = 240.0f;
constexpr float kHandCardFoot = 359.0f;
constexpr float kSmallestHandText = 20.0f;
// The gap a hand's row keeps to the window's top and bottom edges.
constexpr float kHandRowMargin = 8.0f;
// The height in pixels every text of a hand at rest is drawn at, at least,
// where the token need not grow past kLargestHandScale for it.
constexpr float kHandTextPixels = 10.0f;
constexpr float kLargestHandScale = 1.1f;

// The scale of a hand's tokens at rest: `fitScale` (seven side by side in
// the row) where that reads, else the scale at which the smallest text
// reads at kHandTextPixels with `pixelsPerUnit` pixels to a board unit.
// A window too narrow for seven readable tokens side by side (4:3, 5:4)
// overlaps them instead (LayOutHandRow).
float HandRestScale(float fitScale, float pixelsPerUnit);

// The row of `count` tokens at `scale` whose panels lie between `left` and
// `right`: token i's top-left corner at origin + i * step. Side by side
// where the row holds them, else overlapping evenly over the whole row,
// each drawn over its left neighbour, like a fanned hand.
struct HandRow {
  float origin = 0.0f;
  float step = 0.0f;
};
HandRow LayOutHandRow(float left, float right, float scale, int count);

// The window's height in the board's units at any window size: the 2D space
// is fitted to the height.
constexpr float kBoardLogicalHeight = 1536.0f;
// The width of the board's 4:3 middle, which every window shows.
constexpr float kBoardLogicalWidth = 2048.0f;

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

/*
 * Draws hero portraits, emblems, item icons, token art and chests out of simple shapes at whatever
 * size the caller asks for. Each painter lays a Box over its target square and works in unit
 * coordinates, with Turned adding a rotated frame for blades and tool heads. Shapes are painted
 * from back to front, so the order of the calls decides what stays visible. Hero ids choose
 * portraits and emblems, item classes and words in icon names choose items, and words in visual
 * names choose token motifs, each with a fallback for names not listed. ReadItems supplies the
 * words PaintItemIcon works from, and emblems and chests are reused inside other pictures. The
 * shared state is limited to constant tables.
 */
#include "tools/client_art/pieces.h"

#include <cstdint>

namespace client_art {
namespace {

using Points = std::vector<std::pair<float, float>>;
constexpr float kPi = 3.14159265f;

// A square of the image in unit coordinates: (0, 0) its top left, (1, 1)
// its bottom right.
struct Box {
  // x and y are the top left corner in pixels and s is the side's length. One scale serves both
  // directions, so circles stay round.
  float x, y, s;
  // With a corner at (100, 50) and a side of 200, the unit point (0.5, 0.25) becomes the pixel
  // (200, 100).
  std::pair<float, float> operator()(float u, float v) const { return {x + u * s, y + v * s}; }
  float X(float u) const { return x + u * s; }
  float Y(float v) const { return y + v * s; }
  // Lengths only scale, while X and Y also add the corner. Radii and line widths must go through
  // L, or they would grow with the box's position in the atlas.
  float L(float length) const { return length * s; }
  // The points keep the order of the list, which is the order in which a polygon joins them.
  Points Of(std::initializer_list<std::pair<float, float>> uv) const {
    Points points;
    for (const auto& [u, v] : uv) points.push_back((*this)(u, v));
    return points;
  }
  // Points along an elliptic arc around (u, v), angles in radians, y down.
  void Arc(Points* points, float u, float v, float ru, float rv, float from, float to,
           int steps = 16) const {
    // Both ends are included, so 16 steps give 17 points. They are appended to what the list
    // already holds, which lets several arcs form one outline, and `from` may be larger than `to`
    // to walk backwards. steps must not be zero, as it divides.
    for (int i = 0; i <= steps; ++i) {
      float a = from + (to - from) * static_cast<float>(i) / static_cast<float>(steps);
      points->push_back((*this)(u + std::cos(a) * ru, v + std::sin(a) * rv));
    }
  }
};

// A frame turned by `angle` about (u, v): `a` runs along the turned axis,
// `b` across it, both in units of the box.
struct Turned {
  // (u, v) is the frame's origin within the box, for example the spot where a blade leaves its
  // guard. Moving it or changing the angle moves everything placed through the frame.
  Box box;
  float u, v, angle;
  std::pair<float, float> operator()(float a, float b) const {
    float c = std::cos(angle), s = std::sin(angle);
    // A rotation, then a shift to the origin. With the origin (0.33, 0.67) and an angle of -45
    // degrees, (0.5, 0) lands at about (0.68, 0.32), up and to the right; a positive b then points
    // down and to the right.
    return box(u + a * c - b * s, v + a * s + b * c);
  }
  Points Of(std::initializer_list<std::pair<float, float>> ab) const {
    Points points;
    for (const auto& [a, b] : ab) points.push_back((*this)(a, b));
    return points;
  }
};

// For both helpers t is the share of black or white mixed in, so a larger t moves further away
// from c.
Color Darker(Color c, float t) { return Mix(c, {0, 0, 0}, t); }
Color Lighter(Color c, float t) { return Mix(c, {1, 1, 1}, t); }

// A filled polygon with a gradient from light to dark and an ink outline.
void Inked(Image& image, const Box& box, const Points& points, Color color, float ink = 0.012f) {
  // The points are already pixels here, made by Box or Turned. The box is only needed to scale the
  // ink's width.
  image.GradientPolygon(points, Lighter(color, 0.25f), Darker(color, 0.3f));
  image.Outline(points, box.L(ink), kInk, 0.9f);
}

void InkedEllipse(Image& image, const Box& box, float u, float v, float ru, float rv, Color color,
                  float ink = 0.012f) {
  // The ink is a larger ellipse drawn first, so the outline lies outside ru and rv. Something that
  // has to fit inside another shape must allow for that extra width.
  image.Ellipse(box.X(u), box.Y(v), box.L(ru + ink), box.L(rv + ink), kInk, 0.9f);
  image.ShadedEllipse(box.X(u), box.Y(v), box.L(ru), box.L(rv), color);
}

void Stroke(Image& image, const Box& box, float u0, float v0, float u1, float v1, float width,
            Color color, float a = 1.0f) {
  image.Line(box.X(u0), box.Y(v0), box.X(u1), box.Y(v1), box.L(width), color, a);
}

void Star(Image& image, const Box& box, float u, float v, float outer, float inner, int points,
          Color color, float a = 1.0f, float turn = -kPi / 2) {
  Points star;
  // Tips and notches alternate, so the loop makes two corners for each point. Five points give ten
  // corners 36 degrees apart, and the default turn puts the first tip at the top.
  for (int i = 0; i < points * 2; ++i) {
    float r = i % 2 == 0 ? outer : inner;
    float angle = turn + kPi * static_cast<float>(i) / static_cast<float>(points);
    star.push_back(box(u + std::cos(angle) * r, v + std::sin(angle) * r));
  }
  image.Polygon(star, color, a);
}

// This finds the word anywhere in the text, also inside a longer word: "ring" is found in
// "string". Case matters.
bool Has(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// ---- Portraits ----------------------------------------------------------------

void Eyes(Image& image, const Box& box, float v, Color iris) {
  // The eyes sit evenly on both sides of u = 0.5. White, iris and pupil are drawn in that order,
  // each smaller than the one before.
  for (float u : {0.44f, 0.56f}) {
    image.Ellipse(box.X(u), box.Y(v), box.L(0.026f), box.L(0.016f), {0.95f, 0.93f, 0.88f});
    image.Disc(box.X(u), box.Y(v), box.L(0.012f), iris);
    image.Disc(box.X(u), box.Y(v), box.L(0.005f), kInk);
  }
  for (float u : {0.44f, 0.56f}) {
    // The brows take their colour from the iris, so another iris colour changes them too.
    Stroke(image, box, u - 0.03f, v - 0.035f, u + 0.03f, v - 0.03f, 0.012f, Darker(iris, 0.6f));
  }
}

// Call this after Shoulders: the neck reaches down to v = 0.75, over the collar that starts at
// 0.71. Pass false for `mouth` when the caller paints its own mouth or a beard.
void Face(Image& image, const Box& box, const HeroLook& hero, Color iris, bool mouth = true) {
  // Neck, ears, head.
  image.Rect(box.X(0.43f), box.Y(0.58f), box.X(0.57f), box.Y(0.75f), Darker(hero.skin, 0.3f));
  InkedEllipse(image, box, 0.34f, 0.48f, 0.025f, 0.04f, Darker(hero.skin, 0.1f));
  InkedEllipse(image, box, 0.66f, 0.48f, 0.025f, 0.04f, Darker(hero.skin, 0.1f));
  // The head comes after the neck and ears because it has to cover the neck's upper end and the
  // ears' inner halves.
  InkedEllipse(image, box, 0.5f, 0.46f, 0.16f, 0.195f, hero.skin);
  // The eye line of 0.45 is repeated by the callers: the witch's glow, the berserker's paint and
  // the pirate's patch are placed to match. Moving the eyes means moving those as well.
  Eyes(image, box, 0.45f, iris);
  // The nose's shadow and the mouth.
  image.Polygon(box.Of({{0.5f, 0.47f}, {0.525f, 0.54f}, {0.49f, 0.545f}}), Darker(hero.skin, 0.25f),
                0.8f);
  if (mouth) Stroke(image, box, 0.455f, 0.595f, 0.545f, 0.59f, 0.012f, Darker(hero.skin, 0.55f));
}

void Shoulders(Image& image, const Box& box, Color garment) {
  Inked(image, box,
        box.Of({{0.02f, 1.0f},
                {0.05f, 0.87f},
                {0.17f, 0.77f},
                {0.36f, 0.71f},
                {0.64f, 0.71f},
                {0.83f, 0.77f},
                {0.95f, 0.87f},
                {0.98f, 1.0f}}),
        garment);
}

// There is no Face call, since the helm hides the head, and the skin colour is not used. The
// garment colour goes to the tabard while the shoulders stay steel, so a portrait variant shows on
// the tabard.
void Crusader(Image& image, const Box& box, const HeroLook& hero, Color garment) {
  Shoulders(image, box, kSteel);
  // The tabard with its red cross between steel pauldrons.
  Inked(image, box, box.Of({{0.3f, 0.72f}, {0.7f, 0.72f}, {0.68f, 1.0f}, {0.32f, 1.0f}}), garment);
  image.Rect(box.X(0.475f), box.Y(0.76f), box.X(0.525f), box.Y(1.0f), kEmber);
  image.Rect(box.X(0.4f), box.Y(0.82f), box.X(0.6f), box.Y(0.87f), kEmber);
  InkedEllipse(image, box, 0.17f, 0.84f, 0.15f, 0.1f, kSteel);
  InkedEllipse(image, box, 0.83f, 0.84f, 0.15f, 0.1f, kSteel);
  // The great helm: a flat-topped pot, its eye slit and a gilded cross.
  Points helm = box.Of({{0.31f, 0.3f},
                        {0.36f, 0.23f},
                        {0.5f, 0.2f},
                        {0.64f, 0.23f},
                        {0.69f, 0.3f},
                        {0.7f, 0.61f},
                        {0.62f, 0.68f},
                        {0.38f, 0.68f},
                        {0.3f, 0.61f}});
  Inked(image, box, helm, kSteel, 0.014f);
  Stroke(image, box, 0.37f, 0.3f, 0.37f, 0.6f, 0.02f, {1, 1, 1}, 0.35f);
  image.Rect(box.X(0.34f), box.Y(0.43f), box.X(0.66f), box.Y(0.475f), kInk);
  // The strip starts at v = 0.475, exactly where the eye slit ends, so slit and strip join.
  image.Rect(box.X(0.485f), box.Y(0.475f), box.X(0.515f), box.Y(0.67f), Darker(hero.accent, 0.2f));
  for (float v : {0.52f, 0.57f, 0.62f}) {
    // Three rows of two holes, each 0.07 to the side of the centre line and clear of the strip,
    // which is 0.015 wide on each side.
    for (float u : {0.43f, 0.57f}) image.Disc(box.X(u), box.Y(v), box.L(0.01f), kInk);
  }
  image.Rect(box.X(0.487f), box.Y(0.26f), box.X(0.513f), box.Y(0.41f), hero.accent);
  image.Rect(box.X(0.44f), box.Y(0.3f), box.X(0.56f), box.Y(0.33f), hero.accent);
}

// The layers run from back to front: hair, shoulders and collar, face, hat. The shoulders cover
// the lower hair and the hat covers the top of the head.
void Witch(Image& image, const Box& box, const HeroLook& hero, Color garment) {
  // Long dark hair behind the face, then the robe's high collar.
  Inked(image, box,
        box.Of({{0.3f, 0.33f}, {0.7f, 0.33f}, {0.78f, 0.82f}, {0.6f, 0.74f}, {0.4f, 0.74f},
                {0.22f, 0.82f}}),
        {0.16f, 0.09f, 0.2f});
  Shoulders(image, box, garment);
  Inked(image, box, box.Of({{0.22f, 0.8f}, {0.3f, 0.6f}, {0.42f, 0.76f}}), Darker(garment, 0.2f));
  Inked(image, box, box.Of({{0.78f, 0.8f}, {0.7f, 0.6f}, {0.58f, 0.76f}}), Darker(garment, 0.2f));
  image.Disc(box.X(0.5f), box.Y(0.8f), box.L(0.035f), hero.accent);
  Face(image, box, hero, hero.accent, false);
  // The glow uses the same two positions as Eyes and follows Face, so its light falls over the
  // finished eyes.
  for (float u : {0.44f, 0.56f}) image.Glow(box.X(u), box.Y(0.45f), box.L(0.06f), hero.accent, 0.7f);
  Stroke(image, box, 0.46f, 0.595f, 0.54f, 0.595f, 0.014f, {0.35f, 0.1f, 0.3f});
  // The pointed hat, bent at its tip, with a gold band and buckle.
  image.Ellipse(box.X(0.5f), box.Y(0.315f), box.L(0.33f), box.L(0.065f), kInk, 0.9f);
  // The brim is slightly smaller than the ink ellipse before it and sits 0.005 higher, which makes
  // the dark line thicker below than above.
  image.ShadedEllipse(box.X(0.5f), box.Y(0.31f), box.L(0.32f), box.L(0.055f), Darker(garment, 0.35f));
  Inked(image, box,
        box.Of({{0.32f, 0.3f}, {0.68f, 0.3f}, {0.6f, 0.13f}, {0.74f, 0.03f}, {0.5f, 0.09f}}),
        Darker(garment, 0.25f));
  image.Polygon(box.Of({{0.335f, 0.26f}, {0.665f, 0.26f}, {0.68f, 0.3f}, {0.32f, 0.3f}}), hero.accent,
                1);
  image.Rect(box.X(0.47f), box.Y(0.255f), box.X(0.53f), box.Y(0.305f), kGold);
  image.Rect(box.X(0.485f), box.Y(0.265f), box.X(0.515f), box.Y(0.295f), Darker(garment, 0.3f));
}

void Assassin(Image& image, const Box& box, const HeroLook& hero, Color garment) {
  // Two blades crossed behind the shoulders.
  for (float side : {-1.0f, 1.0f}) {
    // `side` mirrors a shape about u = 0.5. The wide ink stroke goes first and the narrower steel
    // one over it, leaving a dark edge along both sides.
    Stroke(image, box, 0.5f + side * 0.38f, 0.52f, 0.5f + side * 0.1f, 0.98f, 0.04f, kInk);
    Stroke(image, box, 0.5f + side * 0.38f, 0.52f, 0.5f + side * 0.1f, 0.98f, 0.025f, kSteel);
    Stroke(image, box, 0.5f + side * 0.34f, 0.52f, 0.5f + side * 0.44f, 0.58f, 0.03f, kGold);
  }
  Shoulders(image, box, garment);
  Stroke(image, box, 0.25f, 0.78f, 0.62f, 1.0f, 0.04f, {0.3f, 0.2f, 0.12f});
  // The hood, the shadow inside it, the masked face and two bright eyes.
  Inked(image, box,
        box.Of({{0.25f, 0.78f}, {0.26f, 0.42f}, {0.34f, 0.23f}, {0.5f, 0.15f}, {0.66f, 0.23f},
                {0.74f, 0.42f}, {0.75f, 0.78f}, {0.5f, 0.72f}}),
        garment, 0.014f);
  // This dark ellipse is larger than the face drawn next. The part left uncovered, widest at the
  // top, becomes the shadow inside the hood.
  image.Ellipse(box.X(0.5f), box.Y(0.48f), box.L(0.15f), box.L(0.2f), {0.04f, 0.05f, 0.04f});
  image.ShadedEllipse(box.X(0.5f), box.Y(0.5f), box.L(0.115f), box.L(0.15f), Darker(hero.skin, 0.5f));
  Inked(image, box,
        box.Of({{0.37f, 0.51f}, {0.63f, 0.51f}, {0.61f, 0.63f}, {0.5f, 0.68f}, {0.39f, 0.63f}}),
        Darker(garment, 0.45f), 0.008f);
  for (float side : {-1.0f, 1.0f}) {
    image.Glow(box.X(0.5f + side * 0.055f), box.Y(0.46f), box.L(0.05f), hero.accent, 0.8f);
    // The outer end of each eye is 0.01 higher than the inner end, which gives the eyes their
    // slant; the multiplication by side keeps both alike.
    Stroke(image, box, 0.5f + side * 0.03f, 0.465f, 0.5f + side * 0.085f, 0.455f, 0.016f,
           Lighter(hero.accent, 0.4f));
  }
}

void Berserker(Image& image, const Box& box, const HeroLook& hero, Color garment) {
  Shoulders(image, box, garment);
  // A fur mantle over the shoulders.
  for (int i = 0; i < 9; ++i) {
    // The nine tufts go from u = 0.08 to 0.92. They are 0.105 apart with a radius of 0.07, so they
    // overlap without gaps.
    float u = 0.08f + 0.105f * static_cast<float>(i);
    // The row rises in the middle: v is 0.8 at both ends and 0.74 at i = 4.
    float v = 0.8f - 0.06f * std::sin(kPi * static_cast<float>(i) / 8.0f);
    InkedEllipse(image, box, u, v, 0.07f, 0.055f, {0.42f, 0.3f, 0.2f}, 0.008f);
  }
  Face(image, box, hero, {0.3f, 0.45f, 0.7f}, false);
  // War paint across the eyes, a great braided beard.
  image.Rect(box.X(0.36f), box.Y(0.42f), box.X(0.64f), box.Y(0.48f), kEmber, 0.55f);
  Inked(image, box,
        box.Of({{0.35f, 0.52f}, {0.42f, 0.56f}, {0.58f, 0.56f}, {0.65f, 0.52f}, {0.66f, 0.62f},
                {0.6f, 0.76f}, {0.5f, 0.84f}, {0.4f, 0.76f}, {0.34f, 0.62f}}),
        {0.78f, 0.36f, 0.12f});
  // The mouth is drawn here because the beard covers the place where Face would have put it.
  image.Rect(box.X(0.46f), box.Y(0.585f), box.X(0.54f), box.Y(0.6f), kInk);
  for (float v : {0.66f, 0.72f}) Stroke(image, box, 0.46f, v, 0.54f, v, 0.012f, {0.5f, 0.2f, 0.05f});
  // The helm: a dome, its rim, nasal guard and two horns.
  for (float side : {-1.0f, 1.0f}) {
    // The horns come before the dome, which covers their roots: they start 0.15 from the centre
    // and the dome is 0.175 wide on each side.
    Inked(image, box,
          box.Of({{0.5f + side * 0.15f, 0.35f},
                  {0.5f + side * 0.27f, 0.3f},
                  {0.5f + side * 0.36f, 0.1f},
                  {0.5f + side * 0.3f, 0.22f},
                  {0.5f + side * 0.16f, 0.28f}}),
          {0.92f, 0.86f, 0.7f});
  }
  Points dome;
  // With y pointing down, the angles from pi to 2 pi are the upper half. The arc goes from (0.325,
  // 0.37) over (0.5, 0.22) to (0.675, 0.37), and the polygon closes along its flat lower edge.
  box.Arc(&dome, 0.5f, 0.37f, 0.175f, 0.15f, kPi, 2 * kPi);
  Inked(image, box, dome, kSteel);
  // The rim is a little wider than the dome and hides its flat edge; the nasal guard then starts
  // inside the rim.
  image.Rect(box.X(0.32f), box.Y(0.35f), box.X(0.68f), box.Y(0.39f), Darker(kSteel, 0.35f));
  image.Rect(box.X(0.488f), box.Y(0.38f), box.X(0.512f), box.Y(0.5f), Darker(kSteel, 0.2f));
}

void Pirate(Image& image, const Box& box, const HeroLook& hero, Color garment) {
  Shoulders(image, box, garment);
  // The shirt's open collar, the coat's gold buttons.
  image.Polygon(box.Of({{0.4f, 0.72f}, {0.6f, 0.72f}, {0.5f, 0.88f}}), {0.92f, 0.9f, 0.84f}, 1);
  for (float v : {0.9f, 0.97f}) {
    image.Disc(box.X(0.36f), box.Y(v), box.L(0.018f), hero.accent);
    image.Disc(box.X(0.64f), box.Y(v), box.L(0.018f), hero.accent);
  }
  Face(image, box, hero, {0.35f, 0.25f, 0.15f}, false);
  // A dark beard and moustache, the eye patch and its strap.
  Inked(image, box,
        box.Of({{0.36f, 0.53f}, {0.44f, 0.58f}, {0.56f, 0.58f}, {0.64f, 0.53f}, {0.62f, 0.64f},
                {0.5f, 0.7f}, {0.38f, 0.64f}}),
        {0.16f, 0.12f, 0.1f}, 0.006f);
  image.Rect(box.X(0.465f), box.Y(0.6f), box.X(0.535f), box.Y(0.615f), {0.55f, 0.2f, 0.2f});
  // The strap passes close to (0.56, 0.47), so it runs under the patch, which is drawn last and
  // covers the eye at u = 0.56.
  Stroke(image, box, 0.34f, 0.37f, 0.67f, 0.52f, 0.014f, kInk);
  image.Ellipse(box.X(0.56f), box.Y(0.45f), box.L(0.04f), box.L(0.032f), kInk);
  // The tricorn with its gold trim and a small skull.
  Points hat = box.Of({{0.2f, 0.35f},
                       {0.33f, 0.2f},
                       {0.5f, 0.15f},
                       {0.67f, 0.2f},
                       {0.8f, 0.35f},
                       {0.63f, 0.3f},
                       {0.5f, 0.34f},
                       {0.37f, 0.3f}});
  // The hat calls the fill and outline itself instead of using Inked, because its outline is the
  // hero's accent colour rather than ink.
  image.GradientPolygon(hat, {0.2f, 0.2f, 0.24f}, {0.06f, 0.06f, 0.08f});
  image.Outline(hat, box.L(0.018f), hero.accent);
  image.Disc(box.X(0.5f), box.Y(0.25f), box.L(0.035f), {0.92f, 0.9f, 0.84f});
  image.Rect(box.X(0.485f), box.Y(0.27f), box.X(0.515f), box.Y(0.29f), {0.92f, 0.9f, 0.84f});
  image.Disc(box.X(0.488f), box.Y(0.248f), box.L(0.008f), kInk);
  image.Disc(box.X(0.512f), box.Y(0.248f), box.L(0.008f), kInk);
}

void Dummy(Image& image, const Box& box, const HeroLook& hero, Color garment) {
  const Color wood = {0.45f, 0.3f, 0.16f}, straw = {0.92f, 0.8f, 0.4f};
  // The post and crossbar, straw bursting at the ends.
  Inked(image, box, box.Of({{0.45f, 0.6f}, {0.55f, 0.6f}, {0.55f, 1.0f}, {0.45f, 1.0f}}), wood);
  for (float side : {-1.0f, 1.0f}) {
    for (int i = 0; i < 5; ++i) {
      // The offsets are -0.05, -0.025, 0, 0.025 and 0.05. Multiplied by 1.6 they fan the outer
      // ends of the straws over 0.16 in height.
      float spread = (static_cast<float>(i) - 2.0f) * 0.025f;
      Stroke(image, box, 0.5f + side * 0.36f, 0.775f, 0.5f + side * 0.47f, 0.775f + spread * 1.6f,
             0.012f, straw);
    }
  }
  // The bar follows the straw to cover its inner ends: the straws start 0.36 from the centre and
  // the bar reaches 0.38.
  Inked(image, box, box.Of({{0.12f, 0.75f}, {0.88f, 0.75f}, {0.88f, 0.8f}, {0.12f, 0.8f}}), wood);
  // A sack body with a painted target, tied off with rope.
  Inked(image, box,
        box.Of({{0.3f, 0.7f}, {0.7f, 0.7f}, {0.74f, 1.0f}, {0.26f, 1.0f}}), garment);
  image.Annulus(box.X(0.5f), box.Y(0.87f), box.L(0.07f), box.L(0.1f), kEmber);
  image.Disc(box.X(0.5f), box.Y(0.87f), box.L(0.035f), kEmber);
  Stroke(image, box, 0.38f, 0.69f, 0.62f, 0.69f, 0.025f, {0.6f, 0.5f, 0.3f});
  // The burlap head: a seam, stitched crosses for eyes and a stitched mouth.
  InkedEllipse(image, box, 0.5f, 0.45f, 0.17f, 0.2f, hero.skin);
  Stroke(image, box, 0.5f, 0.26f, 0.5f, 0.38f, 0.01f, Darker(hero.skin, 0.45f));
  for (float u : {0.43f, 0.57f}) {
    Stroke(image, box, u - 0.03f, 0.42f, u + 0.03f, 0.48f, 0.018f, kInk);
    Stroke(image, box, u - 0.03f, 0.48f, u + 0.03f, 0.42f, 0.018f, kInk);
  }
  Stroke(image, box, 0.42f, 0.57f, 0.58f, 0.57f, 0.01f, kInk);
  for (float u = 0.44f; u < 0.58f; u += 0.035f) Stroke(image, box, u, 0.55f, u, 0.59f, 0.008f, kInk);
  for (int i = 0; i < 5; ++i) {
    float u = 0.42f + 0.04f * static_cast<float>(i);
    // The middle tuft stands straight. The outer ones lean away from it by up to 0.04.
    Stroke(image, box, u, 0.27f, u + 0.02f * static_cast<float>(i - 2), 0.2f, 0.012f, straw);
  }
}

// PaintPortrait also comes here for ids it has no painter for.
void Lamplighter(Image& image, const Box& box, const HeroLook& hero, Color garment) {
  Shoulders(image, box, garment);
  image.Rect(box.X(0.44f), box.Y(0.72f), box.X(0.56f), box.Y(1.0f), Darker(garment, 0.35f));
  Face(image, box, hero, {0.3f, 0.35f, 0.25f});
  // A flat cap, and the lantern held up at the side.
  Inked(image, box,
        box.Of({{0.32f, 0.34f}, {0.36f, 0.24f}, {0.5f, 0.2f}, {0.66f, 0.23f}, {0.72f, 0.3f},
                {0.78f, 0.34f}}),
        Darker(garment, 0.2f));
  // The light has to be painted before the lantern, so that the lantern stands out against it.
  image.Glow(box.X(0.16f), box.Y(0.7f), box.L(0.22f), hero.accent, 0.8f);
  Inked(image, box, box.Of({{0.1f, 0.62f}, {0.22f, 0.62f}, {0.2f, 0.8f}, {0.12f, 0.8f}}),
        Lighter(hero.accent, 0.4f));
  Stroke(image, box, 0.16f, 0.62f, 0.16f, 0.54f, 0.015f, kInk);
}

}  // namespace

// A new hero needs more than a row here. PaintPortrait and PaintEmblem choose by id, and without a
// branch of their own a hero gets the lamplighter's figure and the flame.
const std::vector<HeroLook>& Heroes() {
  // The table is built on the first call and lives until the program ends, so references to its
  // entries stay valid.
  static const std::vector<HeroLook> heroes = {
      {"crusader", {0.85f, 0.8f, 0.6f}, kGold, {0.9f, 0.72f, 0.58f}},
      {"witch", {0.45f, 0.25f, 0.6f}, {0.72f, 0.52f, 0.98f}, {0.84f, 0.86f, 0.76f}},
      {"assassin", {0.25f, 0.6f, 0.3f}, {0.6f, 0.95f, 0.45f}, {0.72f, 0.56f, 0.42f}},
      {"berserker", {0.75f, 0.2f, 0.15f}, {0.98f, 0.58f, 0.2f}, {0.88f, 0.64f, 0.52f}},
      {"pirate", {0.2f, 0.5f, 0.75f}, kGold, {0.86f, 0.66f, 0.5f}},
      {"dummy", {0.5f, 0.5f, 0.5f}, {0.85f, 0.75f, 0.5f}, {0.74f, 0.62f, 0.42f}},
      {"lamplighter", {0.9f, 0.7f, 0.2f}, {1.0f, 0.82f, 0.4f}, {0.86f, 0.68f, 0.55f}},
  };
  return heroes;
}

// The match is exact and case matters. The function does not fail: an id outside the table gets a
// neutral grey look, which is static too, so the returned reference can be kept.
const HeroLook& HeroById(const std::string& id) {
  for (const HeroLook& hero : Heroes()) {
    if (id == hero.id) return hero;
  }
  static const HeroLook unknown = {"", {0.5f, 0.5f, 0.5f}, kGold, {0.8f, 0.65f, 0.5f}};
  return unknown;
}

// The picture is built as ground, optional rays, light behind the head, then the figure. `variant`
// changes the ground and the garment but not the face or the accent colour.
void PaintPortrait(Image& image, float x, float y, float size, const HeroLook& hero, int variant) {
  const Box box{x, y, size};
  // The background: the hero's colour at dusk, at sunset or in the night.
  const Color tops[] = {Mix(hero.color, kDusk, 0.55f), Mix(kHorizon, hero.accent, 0.35f),
                        Mix(kNight, hero.color, 0.35f)};
  // Variants repeat every three: 0 is dusk, 1 sunset, 2 night, and 3 is dusk again. A negative
  // variant would give a negative index.
  const Color top = tops[variant % 3];
  image.GradientPolygon(box.Of({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), top, Mix(kNight, {0, 0, 0}, 0.4f));
  if (variant % 3 == 2) {
    // Twelve thin wedges spread from behind the head, one every 30 degrees. Each is 0.2 radians
    // wide, about 11 degrees, so the ground shows between them.
    for (int i = 0; i < 12; ++i) {
      float a = kPi * 2 * static_cast<float>(i) / 12.0f;
      image.Polygon(box.Of({{0.5f, 0.45f},
                            {0.5f + std::cos(a) * 0.8f, 0.45f + std::sin(a) * 0.8f},
                            {0.5f + std::cos(a + 0.2f) * 0.8f, 0.45f + std::sin(a + 0.2f) * 0.8f}}),
                    hero.accent, 0.12f);
    }
  }
  image.Glow(box.X(0.5f), box.Y(0.42f), box.L(0.5f), Lighter(hero.accent, 0.3f), 0.45f);
  // The garment follows the same three variants as the ground: unchanged for 0, mixed with ember
  // for 1, darkened for 2.
  const Color garment = variant % 3 == 1 ? Mix(hero.color, kEmber, 0.3f)
                        : variant % 3 == 2 ? Darker(hero.color, 0.3f)
                                           : hero.color;
  const std::string id = hero.id;
  if (id == "crusader")
    Crusader(image, box, hero, garment);
  else if (id == "witch")
    Witch(image, box, hero, garment);
  else if (id == "assassin")
    Assassin(image, box, hero, garment);
  else if (id == "berserker")
    Berserker(image, box, hero, garment);
  else if (id == "pirate")
    Pirate(image, box, hero, garment);
  else if (id == "dummy")
    Dummy(image, box, hero, garment);
  else
    Lamplighter(image, box, hero, garment);
}

// An emblem is a silhouette in one colour, with details in a darker shade of it. Callers can
// therefore draw it twice, first in ink and slightly shifted, to get a shadow. An id without a
// branch gets the flame.
void PaintEmblem(Image& image, float x, float y, float size, const std::string& heroId,
                 Color color) {
  const Box box{x, y, size};
  // Eye sockets and other gaps are painted in this shade. They are not transparent and do not show
  // the ground below.
  const Color hole = Darker(color, 0.75f);
  if (heroId == "crusader") {
    // A cross with flared arms.
    image.Polygon(box.Of({{0.42f, 0.1f}, {0.58f, 0.1f}, {0.54f, 0.46f}, {0.9f, 0.42f},
                          {0.9f, 0.58f}, {0.54f, 0.54f}, {0.58f, 0.9f}, {0.42f, 0.9f},
                          {0.46f, 0.54f}, {0.1f, 0.58f}, {0.1f, 0.42f}, {0.46f, 0.46f}}),
                  color, 1);
  } else if (heroId == "witch") {
    // A crescent moon and a star in its arms.
    Points moon;
    box.Arc(&moon, 0.46f, 0.5f, 0.38f, 0.38f, 0.55f * kPi, 1.45f * kPi, 24);
    // The inner edge runs backwards, from the larger angle to the smaller, so it continues where
    // the outer arc stopped near the top. In the other direction the outline would cross itself.
    box.Arc(&moon, 0.6f, 0.5f, 0.3f, 0.32f, 1.36f * kPi, 0.64f * kPi, 24);
    image.Polygon(moon, color, 1);
    Star(image, box, 0.66f, 0.5f, 0.14f, 0.06f, 5, color);
  } else if (heroId == "assassin") {
    // A dagger, point down.
    image.Polygon(box.Of({{0.44f, 0.36f}, {0.56f, 0.36f}, {0.54f, 0.76f}, {0.5f, 0.94f},
                          {0.46f, 0.76f}}),
                  color, 1);
    image.Rect(box.X(0.26f), box.Y(0.3f), box.X(0.74f), box.Y(0.37f), color);
    image.Rect(box.X(0.46f), box.Y(0.12f), box.X(0.54f), box.Y(0.3f), color);
    image.Disc(box.X(0.5f), box.Y(0.1f), box.L(0.07f), color);
    Stroke(image, box, 0.5f, 0.4f, 0.5f, 0.8f, 0.02f, hole, 0.6f);
  } else if (heroId == "berserker") {
    // A double axe on its haft.
    image.Rect(box.X(0.46f), box.Y(0.08f), box.X(0.54f), box.Y(0.94f), color);
    for (float side : {-1.0f, 1.0f}) {
      // Both halves start on the centre line, over the haft and in the same colour, so no seam
      // shows.
      image.Polygon(box.Of({{0.5f, 0.22f}, {0.5f + side * 0.4f, 0.1f}, {0.5f + side * 0.32f, 0.34f},
                            {0.5f + side * 0.4f, 0.58f}, {0.5f, 0.46f}}),
                    color, 1);
    }
  } else if (heroId == "pirate") {
    // Skull and crossed bones.
    for (float side : {-1.0f, 1.0f}) {
      // For side = 1 the bone runs from the upper left to the lower right, and for -1 it is
      // mirrored. The knobs sit 0.37 from the centre, just past the strokes' ends at 0.34.
      Stroke(image, box, 0.5f - side * 0.34f, 0.56f, 0.5f + side * 0.34f, 0.92f, 0.08f, color);
      image.Disc(box.X(0.5f - side * 0.37f), box.Y(0.54f), box.L(0.06f), color);
      image.Disc(box.X(0.5f + side * 0.37f), box.Y(0.94f), box.L(0.06f), color);
    }
    image.Ellipse(box.X(0.5f), box.Y(0.4f), box.L(0.25f), box.L(0.24f), color);
    // The jaw overlaps the lower part of the skull's ellipse, and the shared colour makes them one
    // shape.
    image.Rect(box.X(0.38f), box.Y(0.52f), box.X(0.62f), box.Y(0.7f), color);
    image.Disc(box.X(0.41f), box.Y(0.43f), box.L(0.075f), hole);
    image.Disc(box.X(0.59f), box.Y(0.43f), box.L(0.075f), hole);
    image.Polygon(box.Of({{0.5f, 0.5f}, {0.54f, 0.58f}, {0.46f, 0.58f}}), hole, 1);
    // Three dark strokes up from the jaw's lower edge at v = 0.7 separate the teeth.
    for (float u : {0.44f, 0.5f, 0.56f}) Stroke(image, box, u, 0.62f, u, 0.7f, 0.025f, hole);
  } else if (heroId == "dummy") {
    // A target.
    image.Annulus(box.X(0.5f), box.Y(0.5f), box.L(0.3f), box.L(0.42f), color);
    image.Disc(box.X(0.5f), box.Y(0.5f), box.L(0.16f), color);
    Stroke(image, box, 0.2f, 0.8f, 0.62f, 0.38f, 0.05f, color);
  } else {
    // A flame.
    Points flame;
    // The arc starts on the right, passes the bottom and ends on the left. The points after it
    // must go from left to right to close the outline: a low tip, a dip, the high tip at v = 0.06,
    // a dip and a last tip.
    box.Arc(&flame, 0.5f, 0.62f, 0.26f, 0.28f, -0.15f * kPi, 1.15f * kPi, 20);
    flame.push_back(box(0.32f, 0.3f));
    flame.push_back(box(0.42f, 0.38f));
    flame.push_back(box(0.5f, 0.06f));
    flame.push_back(box(0.6f, 0.34f));
    flame.push_back(box(0.7f, 0.26f));
    image.Polygon(flame, color, 1);
    image.Ellipse(box.X(0.5f), box.Y(0.68f), box.L(0.1f), box.L(0.14f), hole, 0.7f);
  }
}

// The `color` given here fills only the field. The emblem's own colour comes from the hero's
// accent, looked up by id.
void PaintBlazon(Image& image, float x, float y, float size, const std::string& heroId,
                 Color color) {
  const Box box{x, y, size};
  const float c = size * 0.5f;
  image.Disc(x + c, y + c, box.L(0.495f), kInk);
  image.ShadedEllipse(x + c, y + c, box.L(0.475f), box.L(0.475f), kGold);
  image.Disc(x + c, y + c, box.L(0.405f), kInk);
  // The discs shrink from 0.495 to 0.39, each covering the middle of the last. What remains is an
  // ink edge, a gold ring between 0.405 and 0.475, a thin ink line and the field.
  image.ShadedEllipse(x + c, y + c, box.L(0.39f), box.L(0.39f), Darker(color, 0.35f));
  for (int i = 0; i < 8; ++i) {
    // The extra eighth of pi turns the studs off the axes, the first to 22.5 degrees. Their
    // distance of 0.44 is the middle of the gold ring.
    float a = kPi * 2 * static_cast<float>(i) / 8.0f + kPi / 8;
    image.ShadedEllipse(x + c + std::cos(a) * box.L(0.44f), y + c + std::sin(a) * box.L(0.44f),
                        box.L(0.022f), box.L(0.022f), Lighter(kGold, 0.2f));
  }
  // `at` centres the emblem: for a size of 128, inner is 71.68 and 28.16 stays free on each side.
  const float inner = size * 0.56f, at = (size - inner) * 0.5f;
  // The shadow copy goes first, shifted right and down by about 1.9 and 2.6 pixels at size 128.
  PaintEmblem(image, x + at + size * 0.015f, y + at + size * 0.02f, inner, heroId, kInk);
  PaintEmblem(image, x + at, y + at, inner, heroId, Lighter(HeroById(heroId).accent, 0.35f));
}

// ---- Items ----------------------------------------------------------------------

std::vector<ItemWords> ReadItems(const std::string& itemsFile) {
  std::vector<ItemWords> items;
  FILE* file = fopen(itemsFile.c_str(), "rb");
  // A file that cannot be opened gives an empty list, the same result as a file without items, so
  // the caller cannot tell the two apart.
  if (!file) return items;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  fclose(file);
  auto value = [](const std::string& block, const char* name) {
    // The leading space makes the key match a whole attribute name: looking for "type" does not
    // stop at "item_type". It also means an attribute is found only after a space and with its
    // value in double quotes.
    const std::string key = std::string(" ") + name + "=\"";
    size_t at = block.find(key);
    // A missing attribute reads as empty, which the colour and shape choices later treat like a
    // word they do not know.
    if (at == std::string::npos) return std::string();
    at += key.size();
    // The value is the raw text up to the next quote; escapes such as "&amp;" are not decoded.
    return block.substr(at, block.find('"', at) - at);
  };
  // Each <item ...> up to the next one.
  for (size_t at = text.find("<item "); at != std::string::npos;) {
    // The space in "<item " keeps the search from stopping at a tag such as "<items>". Starting at
    // at + 1 steps past the current tag, without which the loop would not advance.
    size_t next = text.find("<item ", at + 1);
    // For the last item next is npos, and substr then takes the rest of the text. A block includes
    // what lies between two items, so an attribute missing from the tag could be picked up from
    // there.
    const std::string block = text.substr(at, next == std::string::npos ? next : next - at);
    ItemWords item{value(block, "icon"), value(block, "type"), value(block, "item_class"),
                   value(block, "rarity")};
    // Only the icon is required. The other words may be empty, and PaintItemIcon then falls back
    // to its defaults.
    if (!item.icon.empty()) items.push_back(item);
    at = next;
  }
  return items;
}

namespace {

Color RarityColor(const std::string& rarity) {
  if (rarity == "rare") return {0.3f, 0.55f, 1.0f};
  if (rarity == "epic") return {0.72f, 0.35f, 0.98f};
  if (rarity == "legendary") return {1.0f, 0.62f, 0.12f};
  if (rarity == "relic") return {0.95f, 0.2f, 0.22f};
  // Common items end here, as does a rarity that is empty or not listed.
  return {0.62f, 0.62f, 0.66f};
}

// The metal of a blade by rarity: iron, blued steel, ember-forged, gold.
Color Metal(const std::string& rarity) {
  if (rarity == "rare") return {0.72f, 0.8f, 0.95f};
  if (rarity == "epic") return {0.95f, 0.6f, 0.42f};
  // Legendary and relic items share this metal and differ only by RarityColor, which tints the
  // ground and some of the gems.
  if (rarity == "legendary" || rarity == "relic") return {0.98f, 0.82f, 0.45f};
  return {0.7f, 0.71f, 0.74f};
}

const Color kLeather = {0.42f, 0.26f, 0.14f};

// A blade along the turned frame: from the guard at a = 0 to the point at
// `length`, `width` wide; `curve` bends it (a cutlass).
void Blade(Image& image, const Box& box, const Turned& t, float length, float width, float curve,
           Color metal) {
  // The two sides are collected separately, from the guard towards the point, and joined into one
  // outline below.
  Points edge, back;
  for (int i = 0; i <= 10; ++i) {
    // The sides stop at 88% of the length and the rest narrows to the point. A blade of 0.5 has
    // its last pair of samples at a = 0.44.
    float a = length * 0.88f * static_cast<float>(i) / 10.0f;
    // The bend grows with the square of the distance. It is zero at the guard, so a curved blade
    // still fits its hilt, and reaches the full `curve` at the point.
    float bend = curve * (a / length) * (a / length);
    edge.push_back(t(a, width * 0.5f + bend));
    back.push_back(t(a, -width * 0.5f + bend));
  }
  Points blade = edge;
  blade.push_back(t(length, curve));
  // The back is added in reverse, from the point to the guard. Added forwards, the outline would
  // cross itself.
  for (auto it = back.rbegin(); it != back.rend(); ++it) blade.push_back(*it);
  image.GradientPolygon(blade, Lighter(metal, 0.35f), Darker(metal, 0.25f));
  image.Outline(blade, box.L(0.018f), kInk);
  // The fuller's shine down the middle.
  const auto from = t(0.02f, 0.0f), to = t(length * 0.8f, curve * 0.64f);
  // The shine ends at 80% of the length, where the bend is 0.8 squared, or 0.64, of `curve`; that
  // keeps its end on the blade's middle line.
  image.Line(from.first, from.second, to.first, to.second, box.L(width * 0.18f),
             Lighter(metal, 0.7f), 0.8f);
}

// A guard, grip and pommel below a blade's a = 0.
void Hilt(Image& image, const Box& box, const Turned& t, float guard, float grip, Color gold) {
  // Negative values of a lie behind the blade. `guard` is half the guard's length, since it
  // extends that far to both sides, while `grip` is the full length of the handle.
  Points cross = t.Of({{-0.045f, -guard}, {0.0f, -guard}, {0.0f, guard}, {-0.045f, guard}});
  Inked(image, box, cross, gold, 0.014f);
  Points handle = t.Of({{-0.045f, -0.03f}, {-0.045f - grip, -0.028f}, {-0.045f - grip, 0.028f},
                        {-0.045f, 0.03f}});
  Inked(image, box, handle, kLeather, 0.014f);
  // The pommel's centre lies 0.025 past the end of the grip, so the disc covers that end.
  auto p = t(-0.07f - grip, 0);
  image.Disc(p.first, p.second, box.L(0.055f), kInk);
  image.ShadedEllipse(p.first, p.second, box.L(0.042f), box.L(0.042f), gold);
}

void Haft(Image& image, const Box& box, float u0, float v0, float u1, float v1, float width) {
  // The ink stroke is 0.03 wider than the wood and must come first. The thin light stroke last is
  // shifted up and to the left, as if lit from there.
  Stroke(image, box, u0, v0, u1, v1, width + 0.03f, kInk);
  Stroke(image, box, u0, v0, u1, v1, width, {0.55f, 0.36f, 0.2f});
  Stroke(image, box, u0 - 0.01f, v0 - 0.01f, u1 - 0.01f, v1 - 0.01f, width * 0.3f,
         {0.75f, 0.55f, 0.35f}, 0.7f);
}

// r is half the gem's height, and the width is nine tenths of that. The glow reaches 2.2 times r,
// so a gem needs free room around it.
void Gem(Image& image, const Box& box, float u, float v, float r, Color color) {
  image.Glow(box.X(u), box.Y(v), box.L(r * 2.2f), color, 0.5f);
  Points gem = box.Of({{u, v - r}, {u + r * 0.9f, v}, {u, v + r}, {u - r * 0.9f, v}});
  Inked(image, box, gem, color, 0.01f);
  image.Polygon(box.Of({{u, v - r}, {u + r * 0.9f, v}, {u, v}}), Lighter(color, 0.5f), 0.8f);
}

void RoundShield(Image& image, const Box& box, Color wood, Color metal) {
  InkedEllipse(image, box, 0.5f, 0.52f, 0.36f, 0.36f, wood, 0.018f);
  for (float u : {0.32f, 0.44f, 0.56f, 0.68f}) {
    // h is half the circle's height at u, found by Pythagoras: at u = 0.32 it is about 0.312. The
    // max keeps the root from getting a negative number if a plank were placed outside the circle.
    float h = std::sqrt(std::max(0.0f, 0.36f * 0.36f - (u - 0.5f) * (u - 0.5f)));
    Stroke(image, box, u, 0.52f - h + 0.02f, u, 0.52f + h - 0.02f, 0.012f, Darker(wood, 0.5f), 0.8f);
  }
  // The rim follows the planks to cover their ends, and the boss then covers their middles.
  image.Annulus(box.X(0.5f), box.Y(0.52f), box.L(0.31f), box.L(0.36f), metal);
  InkedEllipse(image, box, 0.5f, 0.52f, 0.11f, 0.11f, metal, 0.014f);
  for (int i = 0; i < 8; ++i) {
    float a = kPi * 2 * static_cast<float>(i) / 8.0f;
    // The rivets sit at 0.335, the middle of the rim between 0.31 and 0.36.
    image.Disc(box.X(0.5f + std::cos(a) * 0.335f), box.Y(0.52f + std::sin(a) * 0.335f),
               box.L(0.018f), Lighter(metal, 0.5f));
  }
}

}  // namespace

// The item's class is tested first, and words in the icon's name mostly add details. The name
// decides the shape itself only once the class and type tests have failed: a "sword" with "ring"
// in its name is still a sword. What matches nothing becomes a charm.
void PaintItemIcon(Image& image, float x, float y, float size, const ItemWords& item) {
  const Box box{x, y, size};
  const Color rarity = RarityColor(item.rarity), metal = Metal(item.rarity);
  // The ground: a dark disc lit from the top in the rarity's colour.
  image.Disc(box.X(0.5f), box.Y(0.5f), box.L(0.49f), kInk);
  image.ShadedEllipse(box.X(0.5f), box.Y(0.5f), box.L(0.47f), box.L(0.47f),
                      Mix({0.1f, 0.1f, 0.16f}, rarity, 0.45f));
  image.Glow(box.X(0.5f), box.Y(0.45f), box.L(0.45f), rarity, 0.45f);
  image.Annulus(box.X(0.5f), box.Y(0.5f), box.L(0.44f), box.L(0.47f), rarity, 0.8f);
  const std::string& kind = item.itemClass;
  const std::string& name = item.icon;
  // Weapons lie on the diagonal, point to the upper right.
  const float diagonal = -kPi / 4;
  if (kind == "sword") {
    const bool great = Has(name, "great");
    const bool curved = Has(name, "cutlass");
    // "great" is tested before "long", so a name with both gets the great sword's length of 0.62.
    const float length = great ? 0.62f : Has(name, "long") ? 0.56f : 0.5f;
    // A great sword starts further down and to the left, which keeps its point inside the disc:
    // 0.62 along the diagonal from (0.3, 0.7) ends near (0.74, 0.26).
    const Turned t{box, great ? 0.3f : 0.33f, great ? 0.7f : 0.67f, diagonal};
    Blade(image, box, t, length, great ? 0.13f : 0.09f, curved ? 0.09f : 0.0f, metal);
    Hilt(image, box, t, great ? 0.17f : 0.13f, great ? 0.16f : 0.12f, kGold);
    if (Has(name, "rusted")) {
      for (float a : {0.15f, 0.28f, 0.36f}) {
        // Rust spots are placed through the blade's frame and follow the blade if its origin or
        // angle changes.
        auto p = t(a, 0.01f);
        image.Disc(p.first, p.second, box.L(0.022f), {0.55f, 0.3f, 0.12f}, 0.85f);
      }
    }
  } else if (kind == "dagger") {
    const Turned t{box, 0.38f, 0.62f, diagonal};
    Blade(image, box, t, 0.34f, 0.085f, 0.0f, metal);
    const bool parrying = Has(name, "parry");
    Hilt(image, box, t, parrying ? 0.18f : 0.1f, 0.1f, parrying ? kSteel : kGold);
    if (Has(name, "thorn")) {
      for (float a : {0.1f, 0.2f}) {
        // The thorns' base at b = 0.04 lies just inside the blade's edge at 0.0425, so they seem
        // to grow out of it.
        image.Polygon(t.Of({{a, 0.04f}, {a + 0.05f, 0.04f}, {a + 0.02f, 0.1f}}), {0.3f, 0.6f, 0.25f},
                      1);
      }
    }
  } else if (kind == "axe") {
    Haft(image, box, 0.26f, 0.86f, 0.66f, 0.2f, 0.055f);
    // The frame's origin is near the top of the haft. The axe's blade extends to positive b, down
    // and to the right, and the spike to the other side.
    const Turned t{box, 0.6f, 0.3f, diagonal};
    Points head = t.Of({{-0.06f, 0.02f}, {-0.14f, 0.26f}, {0.0f, 0.3f}, {0.14f, 0.26f},
                        {0.08f, 0.02f}});
    Inked(image, box, head, metal, 0.016f);
    // This bright edge repeats three corners of the head, so reshaping the head means changing
    // them here too.
    Points edge = t.Of({{-0.14f, 0.26f}, {0.0f, 0.3f}, {0.14f, 0.26f}, {0.0f, 0.25f}});
    image.Polygon(edge, Lighter(metal, 0.6f), 0.9f);
    Points spike = t.Of({{-0.04f, -0.02f}, {0.0f, -0.14f}, {0.05f, -0.02f}});
    Inked(image, box, spike, Darker(metal, 0.2f), 0.014f);
    if (Has(name, "ember")) image.Glow(t(0.0f, 0.28f).first, t(0.0f, 0.28f).second, box.L(0.18f), kEmber, 0.7f);
  } else if (kind == "hammer") {
    Haft(image, box, 0.24f, 0.86f, 0.62f, 0.28f, 0.06f);
    const Turned t{box, 0.62f, 0.28f, diagonal};
    Points head = t.Of({{-0.11f, -0.2f}, {0.11f, -0.2f}, {0.11f, 0.2f}, {-0.11f, 0.2f}});
    Inked(image, box, head, Darker(metal, 0.25f), 0.018f);
    for (float b : {-0.12f, 0.12f}) {
      Points band = t.Of({{-0.115f, b - 0.025f}, {0.115f, b - 0.025f}, {0.115f, b + 0.025f},
                          {-0.115f, b + 0.025f}});
      // The bands extend 0.005 past the head on each side to cover its outline there.
      image.Polygon(band, Lighter(metal, 0.3f), 1);
    }
    if (Has(name, "grave")) {
      auto p = t(0.0f, 0.0f);
      image.Disc(p.first, p.second, box.L(0.04f), {0.85f, 0.85f, 0.78f});
    }
  } else if (kind == "staff") {
    Haft(image, box, 0.3f, 0.9f, 0.62f, 0.2f, 0.05f);
    Points curl;
    // The curl covers 1.8 pi, or 324 degrees, and so leaves a small opening in the loop.
    box.Arc(&curl, 0.66f, 0.2f, 0.09f, 0.09f, 0.8f * kPi, 2.6f * kPi, 20);
    // An arc is only a list of points, so neighbours are joined by lines. Writing the test as i +
    // 1 < size also handles an empty list, where size() - 1 would wrap around.
    for (size_t i = 0; i + 1 < curl.size(); ++i) {
      image.Line(curl[i].first, curl[i].second, curl[i + 1].first, curl[i + 1].second,
                 box.L(0.07f), kInk);
    }
    // The wood needs a loop of its own after all the ink. In a single loop each new ink segment
    // would cover the end of the wood before it.
    for (size_t i = 0; i + 1 < curl.size(); ++i) {
      image.Line(curl[i].first, curl[i].second, curl[i + 1].first, curl[i + 1].second,
                 box.L(0.045f), {0.55f, 0.36f, 0.2f});
    }
    Gem(image, box, 0.66f, 0.2f, 0.06f, {0.5f, 0.95f, 0.6f});
    for (float v : {0.52f, 0.7f}) {
      // This is the haft's u at height v, from its ends at (0.3, 0.9) and (0.62, 0.2): v = 0.7
      // gives about 0.39, v = 0.52 about 0.47. It must be adapted if the haft moves.
      float u = 0.3f + (0.9f - v) / 0.7f * 0.32f;
      Stroke(image, box, u - 0.04f, v, u + 0.04f, v + 0.02f, 0.02f, kGold);
    }
  } else if (kind == "orb") {
    Inked(image, box, box.Of({{0.34f, 0.86f}, {0.66f, 0.86f}, {0.58f, 0.72f}, {0.42f, 0.72f}}), kGold);
    const Color glow = {0.6f, 0.7f, 1.0f};
    image.Glow(box.X(0.5f), box.Y(0.45f), box.L(0.4f), glow, 0.7f);
    InkedEllipse(image, box, 0.5f, 0.45f, 0.25f, 0.25f, Mix(glow, kNight, 0.35f), 0.016f);
    Points swirl;
    box.Arc(&swirl, 0.5f, 0.45f, 0.16f, 0.1f, 0.1f * kPi, 1.6f * kPi, 16);
    for (size_t i = 0; i + 1 < swirl.size(); ++i) {
      image.Line(swirl[i].first, swirl[i].second, swirl[i + 1].first, swirl[i + 1].second,
                 box.L(0.025f), Lighter(glow, 0.6f), 0.8f);
    }
    // The highlight is last so that it lies over both the ball and its swirl.
    image.Disc(box.X(0.42f), box.Y(0.36f), box.L(0.05f), {1, 1, 1}, 0.8f);
  } else if (kind == "gun") {
    // A flintlock pistol, barrel to the right.
    Inked(image, box, box.Of({{0.32f, 0.38f}, {0.86f, 0.38f}, {0.86f, 0.48f}, {0.32f, 0.5f}}),
          metal, 0.016f);
    Inked(image, box,
          box.Of({{0.22f, 0.4f}, {0.48f, 0.4f}, {0.5f, 0.52f}, {0.4f, 0.56f}, {0.3f, 0.82f},
                  {0.14f, 0.78f}, {0.2f, 0.56f}}),
          {0.5f, 0.3f, 0.16f}, 0.016f);
    // The trigger guard's upper part overlaps the stock, and the hammer and butt cap are added
    // after it.
    image.Annulus(box.X(0.43f), box.Y(0.6f), box.L(0.04f), box.L(0.065f), kGold);
    Inked(image, box, box.Of({{0.3f, 0.3f}, {0.36f, 0.28f}, {0.38f, 0.4f}, {0.32f, 0.4f}}), kSteel,
          0.01f);
    image.Disc(box.X(0.17f), box.Y(0.79f), box.L(0.035f), kGold);
  } else if (item.type == "shield" || kind == "shield") {
    RoundShield(image, box, {0.55f, 0.38f, 0.2f}, Darker(metal, 0.1f));
  } else if (kind == "tower") {
    Points shield = box.Of({{0.26f, 0.16f}, {0.5f, 0.1f}, {0.74f, 0.16f}, {0.74f, 0.78f},
                            {0.5f, 0.92f}, {0.26f, 0.78f}});
    Inked(image, box, shield, Darker(metal, 0.15f), 0.02f);
    image.Rect(box.X(0.46f), box.Y(0.12f), box.X(0.54f), box.Y(0.9f), Lighter(metal, 0.25f));
    image.Rect(box.X(0.27f), box.Y(0.42f), box.X(0.73f), box.Y(0.5f), Lighter(metal, 0.25f));
    for (float u : {0.32f, 0.68f}) {
      for (float v : {0.22f, 0.7f}) image.Disc(box.X(u), box.Y(v), box.L(0.025f), Lighter(metal, 0.6f));
    }
  } else if (Has(name, "ring")) {
    image.Ellipse(box.X(0.5f), box.Y(0.58f), box.L(0.27f), box.L(0.22f), kInk);
    image.Ellipse(box.X(0.5f), box.Y(0.58f), box.L(0.24f), box.L(0.19f), kGold);
    // The opening is centred 0.02 lower than the band, so the gold is thicker at the top, where
    // the gem sits, than at the bottom.
    image.Ellipse(box.X(0.5f), box.Y(0.6f), box.L(0.17f), box.L(0.12f), kInk);
    // The opening is not cut out: it is filled with a colour mixed from the same base and rarity
    // as the ground, so it looks like one.
    image.Ellipse(box.X(0.5f), box.Y(0.6f), box.L(0.15f), box.L(0.1f),
                  Mix({0.1f, 0.1f, 0.16f}, rarity, 0.3f));
    Gem(image, box, 0.5f, 0.36f, 0.1f, rarity);
  } else if (Has(name, "coin")) {
    InkedEllipse(image, box, 0.52f, 0.54f, 0.28f, 0.28f, Darker(kGold, 0.3f), 0.016f);
    InkedEllipse(image, box, 0.48f, 0.5f, 0.28f, 0.28f, kGold, 0.016f);
    image.Annulus(box.X(0.48f), box.Y(0.5f), box.L(0.2f), box.L(0.225f), Darker(kGold, 0.4f));
    // The emblem is 0.28 wide from (0.34, 0.36), which centres it on the front coin at (0.48,
    // 0.5). Move both together.
    PaintEmblem(image, box.X(0.34f), box.Y(0.36f), box.L(0.28f), "pirate", Darker(kGold, 0.45f));
  } else if (Has(name, "bone")) {
    const Color bone = {0.92f, 0.88f, 0.76f};
    Stroke(image, box, 0.3f, 0.7f, 0.7f, 0.3f, 0.12f, kInk);
    Stroke(image, box, 0.3f, 0.7f, 0.7f, 0.3f, 0.09f, bone);
    for (auto [u, v] : {std::pair{0.26f, 0.66f}, {0.34f, 0.76f}, {0.66f, 0.24f}, {0.74f, 0.34f}}) {
      // The knobs follow the shaft and cover its ends, two at each end.
      InkedEllipse(image, box, u, v, 0.07f, 0.07f, bone, 0.014f);
    }
    Star(image, box, 0.72f, 0.68f, 0.1f, 0.04f, 4, {0.5f, 1.0f, 0.5f}, 0.9f);
  } else {
    // A charm on its cord.
    Stroke(image, box, 0.28f, 0.16f, 0.5f, 0.5f, 0.025f, kGold);
    Stroke(image, box, 0.72f, 0.16f, 0.5f, 0.5f, 0.025f, kGold);
    InkedEllipse(image, box, 0.5f, 0.62f, 0.17f, 0.2f, Mix(kSteel, {1, 1, 1}, 0.3f), 0.016f);
    // "salt" in the name gives the stone a fixed pale blue; otherwise it takes the rarity's
    // colour.
    Gem(image, box, 0.5f, 0.62f, 0.09f, Has(name, "salt") ? Color{0.6f, 0.9f, 1.0f} : rarity);
  }
}

// ---- Token art ------------------------------------------------------------------

namespace {

// The order matters: MotifOf turns a number into a motif for names without a rule, so inserting or
// moving an entry changes the pictures those names get.
enum class Motif {
  Shield, Sword, Blades, Axe, Flame, Heart, Skull, Eye, Speed, Burst, Shout, Blood, Treasure,
  Bomb, Anchor, Candle, Wood, Sun, Banner, Moon, Potion
};
// This must equal the number of entries in Motif. Too large, and a name could get a value with no
// drawing; too small, and the last motifs could not be reached by number.
constexpr uint32_t kMotifs = 21;

// The table decides by its order, not by the longest word or by the position in the name.
// "shield_bash" becomes a burst because "bash" stands before "shield". Words also match inside
// others, so a short new word should be checked against existing names.
Motif MotifOf(const std::string& v) {
  struct Rule {
    const char* word;
    Motif motif;
  };
  // No rule leads to Motif::Wood, so that picture comes only from the number computed for names
  // without a match.
  static const Rule rules[] = {
      {"curse", Motif::Moon},     {"coven", Motif::Moon},       {"whisper", Motif::Moon},
      {"drain", Motif::Potion},   {"tithe", Motif::Potion},     {"grog", Motif::Potion},
      {"rum", Motif::Potion},     {"bash", Motif::Burst},     {"vigil", Motif::Sun},        {"oath", Motif::Sun},
      {"stand", Motif::Banner},   {"hold", Motif::Banner},      {"counter", Motif::Anchor},
      {"shield", Motif::Shield},  {"ward", Motif::Shield},      {"brace", Motif::Shield},
      {"iron", Motif::Shield},    {"guard", Motif::Sword},      {"riposte", Motif::Blades},
      {"parry", Motif::Blades},   {"twin", Motif::Blades},      {"blades", Motif::Blades},
      {"flurry", Motif::Blades},  {"swash", Motif::Blades},     {"cutlass", Motif::Blades},
      {"cleave", Motif::Axe},     {"swing", Motif::Axe},        {"candle", Motif::Candle},
      {"flare", Motif::Flame},    {"ember", Motif::Flame},      {"cinder", Motif::Flame},
      {"spark", Motif::Flame},    {"flash", Motif::Flame},      {"cannon", Motif::Flame},
      {"broadside", Motif::Flame}, {"volley", Motif::Flame},    {"rally", Motif::Heart},
      {"second_wind", Motif::Heart}, {"ration", Motif::Heart},  {"tithe", Motif::Heart},
      {"vow", Motif::Blood},      {"blood", Motif::Blood},      {"red_mist", Motif::Blood},
      {"frenzy", Motif::Blood},   {"grave", Motif::Skull},      {"dead", Motif::Skull},
      {"wither", Motif::Skull},   {"curse", Motif::Skull},      {"skull", Motif::Skull},
      {"bone", Motif::Skull},     {"gaze", Motif::Eye},         {"stare", Motif::Eye},
      {"mirror", Motif::Eye},     {"feint", Motif::Eye},        {"false", Motif::Eye},
      {"parley", Motif::Eye},     {"relic", Motif::Eye},        {"lunge", Motif::Speed},
      {"step", Motif::Speed},     {"runner", Motif::Speed},     {"slip", Motif::Speed},
      {"thrust", Motif::Speed},   {"throwing", Motif::Speed},   {"hamstring", Motif::Speed},
      {"hobble", Motif::Speed},   {"hidden", Motif::Sword},     {"dirty", Motif::Sword},
      {"cutthroat", Motif::Sword}, {"quick_strike", Motif::Sword}, {"shatter", Motif::Burst},  {"blow", Motif::Burst},       {"crack", Motif::Burst},
      {"headbutt", Motif::Burst},
      {"taunt", Motif::Shout},    {"challenge", Motif::Shout},  {"cry", Motif::Shout},
      {"howl", Motif::Shout},     {"roar", Motif::Shout},       {"pillage", Motif::Treasure},
      {"plunder", Motif::Treasure}, {"treasure", Motif::Treasure}, {"smoke", Motif::Bomb},
      {"powder", Motif::Bomb},    {"keel", Motif::Anchor},      {"whisper", Motif::Skull},
      {"drain", Motif::Blood},    {"lust", Motif::Blood},       {"stead", Motif::Sun},
      {"study", Motif::Eye},      {"hoard", Motif::Treasure},   {"gate", Motif::Banner},
      {"jugger", Motif::Burst},   {"light", Motif::Candle},     {"pistol", Motif::Bomb},
      {"hex", Motif::Moon},       {"duel", Motif::Blades},      {"fire", Motif::Flame},
      {"night", Motif::Moon},     {"raider", Motif::Axe},       {"axe", Motif::Axe},
      {"corsair", Motif::Anchor}, {"wolf", Motif::Shout},
  };
  for (const Rule& rule : rules) {
    if (Has(v, rule.word)) return rule.motif;
  }
  // The practice dummy's creaks and wobbles, and anything new, by their name.
  uint32_t hash = 2166136261u;
  // The sum wraps around, which is well defined for unsigned numbers. The cast to uint8_t gives
  // the same result whether char is signed or not, so a name keeps its picture on every platform.
  for (char c : v) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  return static_cast<Motif>(hash % kMotifs);
}

// Despite its name the sword points wherever the angle says: 0 is to the right and -pi / 4 to the
// upper right. (u, v) is where the blade meets the guard. The scale changes the lengths but not
// the ink's width or the pommel.
void SwordUp(Image& image, const Box& box, float u, float v, float angle, float scale, Color metal) {
  const Turned t{box, u, v, angle};
  Blade(image, box, t, 0.5f * scale, 0.09f * scale, 0.0f, metal);
  Hilt(image, box, t, 0.13f * scale, 0.11f * scale, kGold);
}

void Heart(Image& image, const Box& box, Color color) {
  Points heart;
  // The left lobe runs over its top to u = 0.52 and the right one starts at 0.48, so they overlap
  // slightly in the middle. The single point at the bottom then closes both sides.
  box.Arc(&heart, 0.37f, 0.4f, 0.15f, 0.15f, 0.8f * kPi, 2.0f * kPi, 14);
  box.Arc(&heart, 0.63f, 0.4f, 0.15f, 0.15f, 1.0f * kPi, 2.2f * kPi, 14);
  heart.push_back(box(0.5f, 0.82f));
  Inked(image, box, heart, color, 0.02f);
  image.Disc(box.X(0.38f), box.Y(0.38f), box.L(0.05f), {1, 1, 1}, 0.6f);
}

void Drop(Image& image, const Box& box, Color color) {
  Points drop;
  // The arc goes from the right around the bottom to the left, and the tip added after it closes
  // the drop at the top.
  box.Arc(&drop, 0.5f, 0.6f, 0.2f, 0.2f, -0.1f * kPi, 1.1f * kPi, 18);
  drop.push_back(box(0.5f, 0.14f));
  Inked(image, box, drop, color, 0.02f);
  image.Disc(box.X(0.43f), box.Y(0.58f), box.L(0.05f), {1, 1, 1}, 0.6f);
}

}  // namespace

// `visual` only chooses the motif. The tint colours the ground and the motifs' light parts, while
// things like hearts, flames and skulls keep fixed colours so that they stay recognisable.
void PaintTokenArt(Image& image, float x, float y, float size, const std::string& visual,
                   Color tint) {
  const Box box{x, y, size};
  // The ground: the tint darkened towards the rim, lit behind the motif.
  image.Disc(box.X(0.5f), box.Y(0.5f), box.L(0.49f), Darker(tint, 0.75f));
  image.ShadedEllipse(box.X(0.5f), box.Y(0.5f), box.L(0.47f), box.L(0.47f), Darker(tint, 0.35f));
  image.Glow(box.X(0.5f), box.Y(0.46f), box.L(0.42f), Lighter(tint, 0.5f), 0.55f);
  const Color light = Lighter(tint, 0.55f);
  // There is no default case. A motif added to the enum without a case here would leave the bare
  // ground and rim.
  switch (MotifOf(visual)) {
    case Motif::Shield: {
      Points shield = box.Of({{0.24f, 0.22f}, {0.5f, 0.14f}, {0.76f, 0.22f}, {0.72f, 0.56f},
                              {0.5f, 0.86f}, {0.28f, 0.56f}});
      Inked(image, box, shield, kSteel, 0.022f);
      Points field = box.Of({{0.31f, 0.27f}, {0.5f, 0.21f}, {0.69f, 0.27f}, {0.66f, 0.54f},
                             {0.5f, 0.77f}, {0.34f, 0.54f}});
      // The inner field covers the middle of the steel shield, leaving steel as a border, and the
      // gold bars then cross the field.
      image.GradientPolygon(field, light, Darker(tint, 0.2f));
      image.Rect(box.X(0.47f), box.Y(0.24f), box.X(0.53f), box.Y(0.72f), kGold);
      image.Rect(box.X(0.34f), box.Y(0.38f), box.X(0.66f), box.Y(0.44f), kGold);
      break;
    }
    case Motif::Sword:
      SwordUp(image, box, 0.33f, 0.7f, -kPi / 4, 1.05f, kSteel);
      break;
    case Motif::Blades:
      SwordUp(image, box, 0.3f, 0.74f, -kPi / 4 - 0.1f, 0.95f, kSteel);
      // This is the first sword mirrored: 0.3 becomes 0.7, and the angle's 0.1 changes sign. It is
      // drawn second and lies on top where they cross, a little lighter to keep them apart.
      SwordUp(image, box, 0.7f, 0.74f, -3 * kPi / 4 + 0.1f, 0.95f, Lighter(kSteel, 0.2f));
      break;
    case Motif::Axe: {
      Haft(image, box, 0.3f, 0.86f, 0.62f, 0.22f, 0.06f);
      const Turned t{box, 0.58f, 0.3f, -kPi / 4};
      Inked(image, box, t.Of({{-0.07f, 0.02f}, {-0.16f, 0.3f}, {0.0f, 0.34f}, {0.16f, 0.3f},
                              {0.09f, 0.02f}}),
            kSteel, 0.018f);
      Star(image, box, 0.3f, 0.34f, 0.1f, 0.03f, 4, light);
      break;
    }
    case Motif::Flame:
    case Motif::Candle: {
      // Both motifs share this flame, and the name is matched again to tell them apart. The same
      // name gives the same motif each time.
      const bool candle = MotifOf(visual) == Motif::Candle;
      if (candle) {
        Inked(image, box, box.Of({{0.4f, 0.5f}, {0.6f, 0.5f}, {0.6f, 0.86f}, {0.4f, 0.86f}}),
              {0.2f, 0.18f, 0.22f});
      }
      // `at` is the top of the flame's square and `scale` its side. The plain flame takes 0.76 of
      // the token, while the candle's takes 0.45 and overlaps the top of the wax drawn before it.
      const float at = candle ? 0.3f : 0.12f, scale = candle ? 0.45f : 0.76f;
      image.Glow(box.X(0.5f), box.Y(at + scale * 0.6f), box.L(scale * 0.6f), {1.0f, 0.6f, 0.2f}, 0.9f);
      PaintEmblem(image, box.X(0.5f - scale / 2), box.Y(at), box.L(scale), "lamplighter", kInk);
      PaintEmblem(image, box.X(0.5f - scale / 2 + 0.01f), box.Y(at - 0.01f), box.L(scale * 0.97f),
                  "lamplighter", {1.0f, 0.62f, 0.18f});
      // The bright core is 60% of the flame, centred across it and set lower, so the orange shows
      // around it and above.
      PaintEmblem(image, box.X(0.5f - scale * 0.3f), box.Y(at + scale * 0.3f), box.L(scale * 0.6f),
                  "lamplighter", {1.0f, 0.92f, 0.5f});
      break;
    }
    case Motif::Heart:
      Heart(image, box, {0.9f, 0.25f, 0.3f});
      Star(image, box, 0.72f, 0.26f, 0.09f, 0.03f, 4, {1, 1, 0.85f});
      break;
    case Motif::Blood:
      Drop(image, box, {0.75f, 0.08f, 0.1f});
      break;
    case Motif::Skull:
      // The ink copy lies 0.01 to the right and 0.02 below the light one, and serves as its
      // shadow.
      PaintEmblem(image, box.X(0.17f), box.Y(0.16f), box.L(0.68f), "pirate", kInk);
      PaintEmblem(image, box.X(0.16f), box.Y(0.14f), box.L(0.68f), "pirate", {0.92f, 0.9f, 0.82f});
      break;
    case Motif::Eye: {
      Points eye;
      // Each lid is part of a circle centred on the far side of the eye. The upper lid goes from
      // left to right and the lower one back from right to left, so together they close an almond
      // shape.
      box.Arc(&eye, 0.5f, 0.72f, 0.36f, 0.36f, 1.2f * kPi, 1.8f * kPi, 14);
      box.Arc(&eye, 0.5f, 0.28f, 0.36f, 0.36f, 0.2f * kPi, 0.8f * kPi, 14);
      Inked(image, box, eye, {0.95f, 0.93f, 0.86f}, 0.02f);
      InkedEllipse(image, box, 0.5f, 0.5f, 0.12f, 0.12f, light, 0.01f);
      image.Disc(box.X(0.5f), box.Y(0.5f), box.L(0.055f), kInk);
      image.Disc(box.X(0.47f), box.Y(0.47f), box.L(0.02f), {1, 1, 1});
      break;
    }
    case Motif::Speed:
      for (float v : {0.34f, 0.5f, 0.66f}) Stroke(image, box, 0.14f, v, 0.42f, v, 0.03f, light, 0.8f);
      // The sword lies flat, and its hilt covers the end of the middle speed line drawn before it.
      SwordUp(image, box, 0.36f, 0.5f, 0.0f, 0.9f, kSteel);
      break;
    case Motif::Burst:
      // Three stars with the same centre and number of points, from large to small: an ink edge,
      // the gold burst and its pale heart.
      Star(image, box, 0.5f, 0.5f, 0.42f, 0.2f, 8, kInk);
      Star(image, box, 0.5f, 0.5f, 0.38f, 0.18f, 8, {1.0f, 0.8f, 0.3f});
      Star(image, box, 0.5f, 0.5f, 0.2f, 0.1f, 8, {1, 1, 0.9f});
      break;
    case Motif::Shout:
      for (int i = 0; i < 3; ++i) {
        // The radii are 0.16, 0.26 and 0.36. Each arc opens 54 degrees above and below the
        // horizontal, spreading to the right of the horn.
        float r = 0.16f + 0.1f * static_cast<float>(i);
        Points arc;
        box.Arc(&arc, 0.32f, 0.5f, r, r, -0.3f * kPi, 0.3f * kPi, 10);
        for (size_t k = 0; k + 1 < arc.size(); ++k) {
          image.Line(arc[k].first, arc[k].second, arc[k + 1].first, arc[k + 1].second,
                     box.L(0.05f), light);
        }
      }
      Inked(image, box, box.Of({{0.14f, 0.42f}, {0.3f, 0.34f}, {0.3f, 0.66f}, {0.14f, 0.58f}}),
            {0.92f, 0.86f, 0.7f});
      break;
    case Motif::Treasure:
      // Tier 3 is the gold chest, shown open; a change to PaintChest therefore changes this token
      // as well.
      PaintChest(image, box.X(0.16f), box.Y(0.16f), box.L(0.68f), 3, true);
      break;
    case Motif::Bomb:
      image.Glow(box.X(0.7f), box.Y(0.22f), box.L(0.14f), {1.0f, 0.8f, 0.3f}, 1.0f);
      Stroke(image, box, 0.56f, 0.38f, 0.68f, 0.24f, 0.03f, {0.6f, 0.45f, 0.25f});
      // The ball follows the fuse to hide its lower end, which lies just inside the ball's edge.
      InkedEllipse(image, box, 0.45f, 0.58f, 0.24f, 0.24f, {0.2f, 0.2f, 0.24f}, 0.018f);
      image.Disc(box.X(0.37f), box.Y(0.5f), box.L(0.05f), {1, 1, 1}, 0.5f);
      break;
    case Motif::Anchor:
      Stroke(image, box, 0.5f, 0.26f, 0.5f, 0.8f, 0.09f, kInk);
      Stroke(image, box, 0.5f, 0.26f, 0.5f, 0.8f, 0.06f, kSteel);
      Stroke(image, box, 0.34f, 0.36f, 0.66f, 0.36f, 0.06f, kSteel);
      image.Annulus(box.X(0.5f), box.Y(0.2f), box.L(0.04f), box.L(0.075f), kSteel);
      {
        Points hook;
        // Angles from 0.05 pi to 0.95 pi follow the lower half, so the hook hangs below its centre
        // and meets the shaft near its foot.
        box.Arc(&hook, 0.5f, 0.56f, 0.26f, 0.26f, 0.05f * kPi, 0.95f * kPi, 14);
        for (size_t k = 0; k + 1 < hook.size(); ++k) {
          image.Line(hook[k].first, hook[k].second, hook[k + 1].first, hook[k + 1].second,
                     box.L(0.06f), kSteel);
        }
      }
      break;
    case Motif::Wood:
      Inked(image, box, box.Of({{0.2f, 0.62f}, {0.8f, 0.44f}, {0.84f, 0.56f}, {0.24f, 0.74f}}),
            {0.6f, 0.42f, 0.22f});
      for (float u : {0.3f, 0.5f, 0.7f}) {
        Stroke(image, box, u, 0.3f, u + 0.06f, 0.22f, 0.025f, light);
      }
      break;
    case Motif::Sun:
      image.Glow(box.X(0.5f), box.Y(0.5f), box.L(0.45f), {1.0f, 0.9f, 0.5f}, 0.8f);
      // The ink star is slightly larger than the gold one and shows as its outline; both have
      // twelve points, so the rays line up.
      Star(image, box, 0.5f, 0.5f, 0.4f, 0.26f, 12, kInk);
      Star(image, box, 0.5f, 0.5f, 0.37f, 0.24f, 12, kGold);
      InkedEllipse(image, box, 0.5f, 0.5f, 0.17f, 0.17f, {1.0f, 0.88f, 0.5f}, 0.015f);
      break;
    case Motif::Moon:
      image.Glow(box.X(0.5f), box.Y(0.5f), box.L(0.42f), {0.8f, 0.85f, 1.0f}, 0.5f);
      PaintEmblem(image, box.X(0.15f), box.Y(0.16f), box.L(0.7f), "witch", kInk);
      PaintEmblem(image, box.X(0.14f), box.Y(0.14f), box.L(0.7f), "witch", {0.92f, 0.9f, 0.78f});
      Star(image, box, 0.3f, 0.26f, 0.05f, 0.02f, 4, {1, 1, 1});
      break;
    case Motif::Potion: {
      Points flask;
      // The arc leaves a gap at the top, from the right side around to the left. The neck's points
      // must then go up on the left and down on the right.
      box.Arc(&flask, 0.5f, 0.62f, 0.22f, 0.22f, -0.35f * kPi, 1.35f * kPi, 20);
      flask.push_back(box(0.44f, 0.34f));
      flask.push_back(box(0.44f, 0.2f));
      flask.push_back(box(0.56f, 0.2f));
      flask.push_back(box(0.56f, 0.34f));
      Inked(image, box, flask, {0.75f, 0.85f, 0.9f}, 0.02f);
      Points liquid;
      // The liquid is the lower half of a slightly smaller circle, so a line of glass stays
      // visible and its surface is level at v = 0.62.
      box.Arc(&liquid, 0.5f, 0.62f, 0.19f, 0.19f, 0.0f, kPi, 16);
      image.Polygon(liquid, light, 1);
      image.Rect(box.X(0.42f), box.Y(0.14f), box.X(0.58f), box.Y(0.21f), {0.55f, 0.36f, 0.2f});
      image.Disc(box.X(0.43f), box.Y(0.55f), box.L(0.04f), {1, 1, 1}, 0.7f);
      break;
    }
    case Motif::Banner: {
      Stroke(image, box, 0.3f, 0.14f, 0.3f, 0.88f, 0.06f, kInk);
      Stroke(image, box, 0.3f, 0.14f, 0.3f, 0.88f, 0.035f, {0.55f, 0.36f, 0.2f});
      Points flag = box.Of({{0.32f, 0.18f}, {0.78f, 0.22f}, {0.7f, 0.36f}, {0.78f, 0.5f},
                            {0.32f, 0.52f}});
      // The flag's points start at the pole and cut inwards at (0.7, 0.36), which makes the notch
      // in its free end.
      Inked(image, box, flag, light, 0.016f);
      PaintEmblem(image, box.X(0.4f), box.Y(0.24f), box.L(0.24f), "crusader", Darker(tint, 0.4f));
      image.Disc(box.X(0.3f), box.Y(0.13f), box.L(0.035f), kGold);
      break;
    }
  }
  // A thin dark rim keeps the art inside the token's ring.
  image.Annulus(box.X(0.5f), box.Y(0.5f), box.L(0.46f), box.L(0.5f), Darker(tint, 0.7f), 0.9f);
}

// ---- Chests ----------------------------------------------------------------------

void PaintChest(Image& image, float x, float y, float size, int tier, bool open) {
  // Everything below depends on the order: shadow, side, front, lid, bands, lock, then the
  // outlines again over the finished body.
  const Box box{x, y, size};
  // Plain iron, blued steel, silver, gold, gold with gems.
  const Color metals[] = {{0.5f, 0.5f, 0.54f},
                          {0.55f, 0.62f, 0.75f},
                          {0.8f, 0.82f, 0.86f},
                          kGold,
                          Lighter(kGold, 0.2f)};
  const Color woods[] = {kWood, {0.3f, 0.2f, 0.14f}, {0.26f, 0.16f, 0.2f}, {0.42f, 0.2f, 0.1f},
                         {0.22f, 0.12f, 0.26f}};
  // The clamp must come before the tables are read, since both have five entries: a tier of 9 is
  // drawn as 4 and -1 as 0.
  tier = std::clamp(tier, 0, 4);
  const Color metal = metals[tier], wood = woods[tier];
  // The front face spans u 0.1..0.74, the side runs back to u 0.9; the
  // lid's arch rises 0.2 above the body's top edge at v 0.5.
  const float l = 0.1f, r = 0.74f, depth = 0.16f, rise = 0.12f, top = 0.5f, bottom = 0.86f;
  image.Ellipse(box.X(0.52f), box.Y(0.9f), box.L(0.42f), box.L(0.06f), {0, 0, 0}, 0.45f);
  // Silver and better chests shine in their metal's colour. The light goes behind the body and so
  // is painted before it.
  if (tier >= 2) image.Glow(box.X(0.5f), box.Y(0.55f), box.L(0.5f), metal, 0.25f);
  // The side face, in shade.
  Points side = box.Of({{r, top}, {r + depth, top - rise}, {r + depth, bottom - rise}, {r, bottom}});
  // The side is the front's right edge moved by (0.16, -0.12): the top corner (0.74, 0.5) ends at
  // (0.9, 0.38).
  image.Polygon(side, Darker(wood, 0.45f), 1);
  // The front face with its planks.
  Points front = box.Of({{l, top}, {r, top}, {r, bottom}, {l, bottom}});
  image.GradientPolygon(front, Lighter(wood, 0.15f), Darker(wood, 0.3f));
  for (float v : {0.62f, 0.74f}) Stroke(image, box, l, v, r, v, 0.01f, Darker(wood, 0.6f), 0.8f);
  // The lid: a half barrel, its end cap towards the side.
  const float lidH = 0.2f;
  if (open) {
    // The inside glows; the lid stands open behind it.
    Points back = box.Of({{l + 0.02f, top - 0.02f}, {r + depth * 0.5f, top - rise * 0.5f - 0.02f},
                          {r + depth - 0.06f, top - rise - 0.36f}, {l + 0.1f, top - 0.36f}});
    image.GradientPolygon(back, Darker(wood, 0.2f), Darker(wood, 0.55f));
    image.Outline(back, box.L(0.014f), kInk);
    Points inside = box.Of({{l, top}, {r, top}, {r + depth, top - rise}, {l + depth, top - rise}});
    // The dark mouth lies between the front's top edge and the same edge moved back by depth and
    // rise. It covers the foot of the raised lid, and the glow and coins are then laid over it.
    image.Polygon(inside, {0.1f, 0.06f, 0.03f}, 1);
    image.Glow(box.X(0.48f), box.Y(top - 0.08f), box.L(0.36f), {1.0f, 0.85f, 0.4f}, 0.95f);
    for (auto [u, v] : {std::pair{0.36f, 0.43f}, {0.5f, 0.41f}, {0.62f, 0.44f}}) {
      InkedEllipse(image, box, u, v, 0.05f, 0.03f, kGold, 0.006f);
    }
    for (auto [u, v] : {std::pair{0.3f, 0.22f}, {0.62f, 0.14f}, {0.8f, 0.3f}}) {
      Star(image, box, u, v, 0.05f, 0.015f, 4, {1, 1, 0.85f});
    }
  } else {
    // The arch, swept back along the side: its copies from the back make
    // the lid's top and side in shade, the front one is lit.
    Points lid;
    // Half an ellipse over the front's full width: centred at u = 0.42, 0.32 to each side, with
    // its top at v = 0.3. It closes along the body's top edge.
    box.Arc(&lid, (l + r) / 2, top, (r - l) / 2, lidH, kPi, 2 * kPi, 20);
    // Returns a copy of the arch moved back along the chest: 0 is the front and 1 the far end. The
    // changes are in pixels, hence box.L, and y is reduced because up is negative.
    auto shifted = [&](float along) {
      Points points = lid;
      for (auto& p : points) {
        p.first += box.L(depth * along);
        p.second -= box.L(rise * along);
      }
      return points;
    };
    // The farthest copy is outlined before the fills, so only the part of the line that sticks out
    // behind them remains.
    image.Outline(shifted(1.0f), box.L(0.014f), kInk);
    // The copies go from back to front, each covering most of the one behind it. The shade falls
    // from 0.44 at the back to 0.22 next to the front. Counting upwards would leave the darkest
    // copy on top.
    for (int i = 12; i >= 1; --i) {
      image.Polygon(shifted(static_cast<float>(i) / 12.0f), Darker(wood, 0.2f + 0.02f * i), 1);
    }
    image.GradientPolygon(lid, Lighter(wood, 0.3f), Darker(wood, 0.1f));
    image.Outline(lid, box.L(0.014f), kInk);
    // The rim along the lid's lower edge.
    Points rim = box.Of({{l - 0.01f, top - 0.02f}, {r + 0.01f, top - 0.02f}, {r + 0.01f, top + 0.03f},
                         {l - 0.01f, top + 0.03f}});
    Inked(image, box, rim, metal, 0.01f);
  }
  // Metal bands over the body (and the closed lid), with rivets.
  for (float u : {0.2f, 0.58f}) {
    Points band = box.Of({{u, top}, {u + 0.07f, top}, {u + 0.07f, bottom}, {u, bottom}});
    if (!open) {
      const float cu = (l + r) / 2, ru = (r - l) / 2;
      auto arcV = [&](float at) {
        // d is the distance from the lid's middle, scaled so that the ends are -1 and 1. At u =
        // 0.2 it is -0.6875, which puts the lid's edge at about v = 0.355. The max guards the root
        // outside that range.
        float d = (at - cu) / ru;
        return top - lidH * std::sqrt(std::max(0.0f, 1.0f - d * d));
      };
      // On a closed chest the band's top follows the arch at three points and runs on down the
      // body in one piece. When open, the band keeps its straight top at the body's edge.
      band = box.Of({{u, arcV(u)}, {u + 0.035f, arcV(u + 0.035f)}, {u + 0.07f, arcV(u + 0.07f)},
                     {u + 0.07f, bottom}, {u, bottom}});
    }
    Inked(image, box, band, metal, 0.01f);
    for (float v : {0.58f, 0.7f, 0.8f}) {
      // 0.035 is half of the band's width of 0.07, so the rivets sit on its middle line.
      image.Disc(box.X(u + 0.035f), box.Y(v), box.L(0.012f), Lighter(metal, 0.6f));
    }
  }
  Points foot = box.Of({{l - 0.01f, bottom - 0.04f}, {r + 0.01f, bottom - 0.04f}, {r + 0.01f, bottom},
                        {l - 0.01f, bottom}});
  Inked(image, box, foot, metal, 0.01f);
  // The lock plate and its keyhole.
  Points plate = box.Of({{0.36f, top - 0.01f}, {0.48f, top - 0.01f}, {0.48f, top + 0.11f},
                         {0.42f, top + 0.15f}, {0.36f, top + 0.11f}});
  // The plate is centred at u = 0.42, the middle of the front. These are plain numbers and do not
  // follow l and r if the chest's width changes.
  Inked(image, box, plate, Lighter(metal, 0.15f), 0.01f);
  image.Disc(box.X(0.42f), box.Y(top + 0.05f), box.L(0.02f), kInk);
  image.Rect(box.X(0.413f), box.Y(top + 0.05f), box.X(0.427f), box.Y(top + 0.1f), kInk);
  // The front and side are outlined last because the bands, rim and foot have painted over parts
  // of their edges.
  image.Outline(front, box.L(0.014f), kInk);
  image.Outline(side, box.L(0.014f), kInk);
  if (tier >= 4) {
    // The two gems sit 0.12 to each side of the lock, and only the highest tier has them.
    Gem(image, box, 0.3f, top + 0.16f, 0.035f, {0.9f, 0.2f, 0.3f});
    Gem(image, box, 0.54f, top + 0.16f, 0.035f, {0.3f, 0.5f, 1.0f});
  }
}

}  // namespace client_art

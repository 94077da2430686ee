// The practice and tavern submenus' pictures ("solo_play_atlas"): the stage
// medallion of the mission grid and its selection ring, the defeated and
// locked notices of the bot sheet, the gold and shard icons of the reward
// banner and the difficulty arrows.
#include "tools/client_art/art.h"

namespace client_art {
namespace {

// The parts rely on paint order: the shackle is a full ring of outer radius 16, and the body, in
// the same colour and wider, covers it from y + 28 down, so just the arch shows. The keyhole comes
// last, cut in kNight over the body.
void Padlock(Image& image, float x, float y, Color color) {
  image.Annulus(x + 32, y + 26, 10, 16, color);
  image.Rect(x + 14, y + 28, x + 50, y + 56, color);
  image.Disc(x + 32, y + 40, 5, kNight);
  image.Rect(x + 30, y + 40, x + 34, y + 50, kNight);
}

// Tick and rim share one colour, so the tick reads only because the disc under them is darkened
// first. Its corners stay within about 21 pixels of the centre, clear of the rim's inner radius of
// 26.
void Check(Image& image, float x, float y, Color color) {
  image.Disc(x + 32, y + 32, 30, Mix(color, {0, 0, 0}, 0.55f));
  image.Annulus(x + 32, y + 32, 26, 30, color);
  image.Polygon({{x + 16, y + 33},
                 {x + 22, y + 27},
                 {x + 29, y + 35},
                 {x + 45, y + 18},
                 {x + 51, y + 24},
                 {x + 29, y + 47}},
                color, 1.0f);
}

bool SoloPlayAtlas(const ArtContext& context) {
  // Two 128 slots and six 64 slots take 57,344 of the sheet's 131,072 pixels, before any gaps;
  // check this sum when adding a picture.
  AtlasSheet sheet(512, 256);
  // A white medallion: the grid tints it per stage look.
  sheet.Add("stage_icon", 128, [](Image& image, float x, float y) {
    // Near-greys throughout, so that a tint colours the rim, face and inner ring as shades of one
    // hue.
    image.Disc(x + 64, y + 64, 58, {0.55f, 0.55f, 0.58f});
    image.Disc(x + 64, y + 64, 50, {1, 1, 1});
    image.Annulus(x + 64, y + 64, 40, 43, {0.7f, 0.7f, 0.72f});
  });
  sheet.Add("stage_selected", 128, [](Image& image, float x, float y) {
    image.Glow(x + 64, y + 64, 64, kGold, 0.55f);
    // The ring starts at radius 56, inside the medallion's 58, so the two overlap when centred at
    // the same scale.
    image.Annulus(x + 64, y + 64, 56, 63, kGold);
  });
  sheet.Add("bot_state_defeated", 64,
            [](Image& image, float x, float y) { Check(image, x, y, kGold); });
  sheet.Add("bot_state_locked", 64, [](Image& image, float x, float y) {
    Padlock(image, x, y, {0.75f, 0.75f, 0.8f});
  });
  sheet.Add("player_gold_icon", 64, [](Image& image, float x, float y) {
    image.Disc(x + 32, y + 32, 28, Mix(kGold, {0, 0, 0}, 0.35f));
    image.Disc(x + 32, y + 32, 23, kGold);
    image.Annulus(x + 32, y + 32, 15, 18, Mix(kGold, {1, 1, 1}, 0.4f));
  });
  sheet.Add("corve_shard", 64, [](Image& image, float x, float y) {
    const Color shard = {0.45f, 0.8f, 0.95f};
    // The widest point is at y + 28, above the middle, which makes the lower tip longer (32 pixels
    // against 24).
    image.Polygon({{x + 32, y + 4}, {x + 52, y + 28}, {x + 32, y + 60}, {x + 12, y + 28}},
                  Mix(shard, {0, 0, 0}, 0.3f), 1.0f);
    image.Polygon({{x + 32, y + 10}, {x + 46, y + 28}, {x + 32, y + 50}}, shard, 1.0f);
  });
  sheet.Add("arrow_left", 64, [](Image& image, float x, float y) {
    image.Disc(x + 32, y + 32, 30, Mix(kNight, kDusk, 0.5f));
    image.Annulus(x + 32, y + 32, 27, 30, kGold);
    // The corners' mean x is about 32.7, which keeps the triangle visually centred in the disc.
    image.Polygon({{x + 40, y + 16}, {x + 40, y + 48}, {x + 18, y + 32}}, kGold, 1.0f);
  });
  sheet.Add("arrow_right", 64, [](Image& image, float x, float y) {
    image.Disc(x + 32, y + 32, 30, Mix(kNight, kDusk, 0.5f));
    image.Annulus(x + 32, y + 32, 27, 30, kGold);
    // Mirrors arrow_left by x = 64 - x (40 becomes 24, 18 becomes 46); change both together.
    image.Polygon({{x + 24, y + 16}, {x + 24, y + 48}, {x + 46, y + 32}}, kGold, 1.0f);
  });
  return sheet.Write(context.folder, "solo_play_atlas");
}

}  // namespace

// The function is local to this file and named nowhere else, so this line is its one way to be
// run.
CLIENT_ART_STEP(SoloPlayAtlas, false);

}  // namespace client_art

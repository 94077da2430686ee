// The duel's tutorial overlay: the pointing arrow (drawn pointing right, its
// tip at the middle of the right edge, so that a rotation of 0 points along
// +x and 90 points down the board) and the stealth picture of its tooltip;
// its other pictures are the board's own.
#include "tools/client_art/art.h"

namespace client_art {
namespace {

bool TutorialAtlas(const ArtContext& context) {
  AtlasSheet sheet(512, 128);
  sheet.Add("tutorial_arrow", 128, [](Image& image, float x, float y) {
    image.Polygon({{x + 127, y + 64},
                   {x + 64, y + 8},
                   {x + 64, y + 44},
                   {x + 4, y + 44},
                   {x + 4, y + 84},
                   {x + 64, y + 84},
                   {x + 64, y + 120}},
                  kGold, 1.0f);
  });
  sheet.Add("tutorial_stealth", 128, [](Image& image, float x, float y) {
    image.Disc(x + 64, y + 64, 60, {0.12f, 0.10f, 0.18f});
    // A half-closed eye under a hood.
    image.Polygon({{x + 22, y + 70}, {x + 64, y + 52}, {x + 106, y + 70}, {x + 64, y + 84}},
                  {0.75f, 0.72f, 0.85f}, 1.0f);
    image.Disc(x + 64, y + 70, 10, {0.12f, 0.10f, 0.18f});
    image.Polygon({{x + 20, y + 60}, {x + 64, y + 18}, {x + 108, y + 60}, {x + 64, y + 44}},
                  {0.35f, 0.30f, 0.45f}, 1.0f);
    image.Annulus(x + 64, y + 64, 56, 62, kGold);
  });
  return sheet.Write(context.folder, "tutorial_atlas");
}

}  // namespace

CLIENT_ART_STEP(TutorialAtlas, false);

}  // namespace client_art

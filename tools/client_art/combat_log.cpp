// The combat log's panels: the turn block, which the log tints with the
// player's colour, and the darker action box inside it. Both are stretched
// to any height, so they are soft gradients without corners to distort.
#include "tools/client_art/art.h"

namespace client_art {
namespace {

// A panel of `size` pixels: `top` fading to `bottom`, with a lighter rim so
// that stacked panels stay apart.
void Panel(Image& image, float x, float y, int size, Color top, Color bottom, float alpha) {
  const float s = static_cast<float>(size);
  for (int row = 0; row < size; ++row) {
    float t = static_cast<float>(row) / (s - 1.0f);
    image.Rect(x, y + row, x + s, y + row + 1, Mix(top, bottom, t), alpha);
  }
  const Color rim = Mix(top, {1, 1, 1}, 0.5f);
  image.Rect(x, y, x + s, y + 2, rim, alpha);
  image.Rect(x, y + s - 2, x + s, y + s, rim, alpha * 0.6f);
  image.Rect(x, y + 2, x + 2, y + s - 2, rim, alpha * 0.6f);
  image.Rect(x + s - 2, y + 2, x + s, y + s - 2, rim, alpha * 0.6f);
}

bool CombatLogAtlas(const ArtContext& context) {
  AtlasSheet sheet(128, 64);
  // White-ish, so that the block's colour value tints it.
  sheet.Add("log_turn_bg", 64, [](Image& image, float x, float y) {
    Panel(image, x, y, 64, {0.95f, 0.95f, 0.95f}, {0.62f, 0.62f, 0.66f}, 0.9f);
  });
  sheet.Add("log_action_bg", 64, [](Image& image, float x, float y) {
    Panel(image, x, y, 64, {0.16f, 0.15f, 0.20f}, {0.08f, 0.08f, 0.12f}, 0.85f);
  });
  return sheet.Write(context.folder, "combat_log_atlas");
}

}  // namespace

CLIENT_ART_STEP(CombatLogAtlas, false);

}  // namespace client_art

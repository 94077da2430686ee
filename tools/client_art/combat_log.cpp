// The combat log's panels: the turn block, which the log tints with the
// player's colour, and the darker action box inside it. Both are stretched
// to any size, so they are plain gradients without corners to distort.
#include "tools/client_art/art.h"

namespace client_art {
namespace {

// A panel of `size` pixels: `top` fading to `bottom`. No rim or corner, as
// the log stretches the panel to any size.
void Panel(Image& image, float x, float y, int size, Color top, Color bottom, float alpha) {
  const float s = static_cast<float>(size);
  for (int row = 0; row < size; ++row) {
    float t = static_cast<float>(row) / (s - 1.0f);
    image.Rect(x, y + row, x + s, y + row + 1, Mix(top, bottom, t), alpha);
  }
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

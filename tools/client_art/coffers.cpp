// The coffer popup's atlas: the closed and opened coffer, the three gems that
// tell the coffer kinds apart, the rarity glows behind revealed items, the
// glow of an owned duplicate and the shard icon.
#include "tools/client_art/art.h"
#include "tools/client_art/pieces.h"

namespace client_art {
namespace {

// Paints the small pictures of the coffer popup and packs them into one 1024 x 1024 sheet, which
// is written under the name "coffers_atlas". Each entry gives a name, a square cell size and a
// painter that draws from the cell's top-left corner x, y, so the shapes are offsets that stay
// within the cell. Gem scales with its size, which lets the same shape serve as a 64 pixel icon
// and as a 40 pixel mark on a box. The colours of a rarity are written out separately for gem,
// glow and box, so a change to one has to be repeated in the others.
void Gem(Image& image, float x, float y, float size, Color color) {
  const float c = size * 0.5f;
  image.Glow(x + c, y + c, size * 0.5f, color, 0.5f);
  image.Polygon({{x + c, y + size * 0.12f},
                 {x + size * 0.84f, y + c},
                 {x + c, y + size * 0.88f},
                 {x + size * 0.16f, y + c}},
                color, 1.0f);
  image.Polygon({{x + c, y + size * 0.12f}, {x + size * 0.84f, y + c}, {x + c, y + c}},
                Mix(color, {1, 1, 1}, 0.45f), 1.0f);
}

void RarityGlow(Image& image, float x, float y, float size, Color color) {
  image.Glow(x + size * 0.5f, y + size * 0.5f, size * 0.5f, color, 0.95f);
  // A thin ring inside the glow, which itself reaches the cell's edge: at 256 the ring runs from
  // 102.4 to 110.1 of the glow's 128.
  image.Annulus(x + size * 0.5f, y + size * 0.5f, size * 0.40f, size * 0.43f, color, 0.8f);
}

bool CoffersAtlas(const ArtContext& context) {
  AtlasSheet sheet(1024, 1024);
  sheet.Add("coffer", 256,
            [](Image& image, float x, float y) { PaintChest(image, x, y, 256, 3, false); });
  sheet.Add("coffer_open", 256,
            [](Image& image, float x, float y) { PaintChest(image, x, y, 256, 3, true); });
  sheet.Add("legendary_gem", 64, [](Image& image, float x, float y) {
    Gem(image, x, y, 64, {1.0f, 0.6f, 0.05f});
  });
  sheet.Add("epic_gem", 64, [](Image& image, float x, float y) {
    Gem(image, x, y, 64, {0.65f, 0.2f, 0.95f});
  });
  sheet.Add("rare_gem", 64, [](Image& image, float x, float y) {
    Gem(image, x, y, 64, {0.2f, 0.45f, 1.0f});
  });
  sheet.Add("shard_icon", 64, [](Image& image, float x, float y) {
    image.Polygon({{x + 32, y + 4}, {x + 50, y + 28}, {x + 36, y + 60}, {x + 14, y + 34}}, kShard,
                  1.0f);
    image.Polygon({{x + 32, y + 4}, {x + 50, y + 28}, {x + 32, y + 30}}, {0.85f, 1.0f, 1.0f}, 1.0f);
  });
  const struct {
    const char* name;
    Color color;
  } glows[] = {
      {"glow_common", {0.75f, 0.75f, 0.75f}}, {"glow_rare", {0.2f, 0.45f, 1.0f}},
      {"glow_epic", {0.65f, 0.2f, 0.95f}},    {"glow_legendary", {1.0f, 0.6f, 0.05f}},
      {"glow_relic", {0.9f, 0.1f, 0.15f}},    {"glow_owned", kShard},
  };
  for (const auto& glow : glows) {
    // Copied to a local because a lambda cannot capture a struct member by its plain name.
    const Color color = glow.color;
    sheet.Add(glow.name, 256,
              [color](Image& image, float x, float y) { RarityGlow(image, x, y, 256, color); });
  }
  // The coffers the ranks give, by the play material's box names.
  const struct {
    const char* name;
    int tier;
    Color gem;
  } boxes[] = {{"box_plain", 0, {0.75f, 0.75f, 0.75f}},
               {"box_sturdy", 2, {0.2f, 0.45f, 1.0f}},
               {"box_gilded", 4, {1.0f, 0.6f, 0.05f}}};
  for (const auto& box : boxes) {
    const Color gem = box.gem;
    const int tier = box.tier;
    sheet.Add(box.name, 128, [gem, tier](Image& image, float x, float y) {
      PaintChest(image, x, y, 128, tier, false);
      // Painted after the chest so that it lies on top, in the upper right corner: 84 + 40 = 124
      // stays inside the 128 cell.
      Gem(image, x + 84, y + 4, 40, gem);
    });
  }
  return sheet.Write(context.folder, "coffers_atlas");
}

}  // namespace

CLIENT_ART_STEP(CoffersAtlas, false);

}  // namespace client_art

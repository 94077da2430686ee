// The coffer popup's atlas: the closed and opened coffer, the three gems that
// tell the coffer kinds apart, the rarity glows behind revealed items, the
// glow of an owned duplicate and the shard icon.
#include "tools/client_art/art.h"

namespace client_art {
namespace {

constexpr Color kWood = {0.36f, 0.22f, 0.12f};
constexpr Color kWoodDark = {0.22f, 0.13f, 0.07f};
constexpr Color kIron = {0.45f, 0.46f, 0.50f};
constexpr Color kShard = {0.53f, 1.0f, 0.99f};

void Coffer(Image& image, float x, float y, float size, bool open) {
  const float w = size, h = size * 0.86f, top = y + size * 0.07f;
  const float lidBottom = top + h * 0.38f;
  // Body, then the lid (raised and tilted back when open).
  image.Rect(x + w * 0.06f, lidBottom, x + w * 0.94f, top + h, kWood);
  image.Rect(x + w * 0.06f, lidBottom, x + w * 0.94f, lidBottom + h * 0.05f, kWoodDark);
  if (open) {
    image.Glow(x + w * 0.5f, lidBottom, w * 0.45f, kGold, 0.9f);
    image.Polygon({{x + w * 0.10f, lidBottom - h * 0.02f},
                   {x + w * 0.90f, lidBottom - h * 0.02f},
                   {x + w * 0.84f, top - h * 0.02f},
                   {x + w * 0.16f, top - h * 0.02f}},
                  kWoodDark, 1.0f);
  } else {
    image.Polygon({{x + w * 0.06f, lidBottom},
                   {x + w * 0.94f, lidBottom},
                   {x + w * 0.90f, top + h * 0.08f},
                   {x + w * 0.50f, top},
                   {x + w * 0.10f, top + h * 0.08f}},
                  kWood, 1.0f);
  }
  // Iron bands and the lock plate.
  for (float bx : {0.18f, 0.78f})
    image.Rect(x + w * bx, top + h * 0.06f, x + w * (bx + 0.05f), top + h, kIron);
  image.Rect(x + w * 0.06f, top + h * 0.92f, x + w * 0.94f, top + h, kIron);
  image.Rect(x + w * 0.42f, lidBottom - h * 0.06f, x + w * 0.58f, lidBottom + h * 0.16f, kGold);
}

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
  image.Annulus(x + size * 0.5f, y + size * 0.5f, size * 0.40f, size * 0.43f, color, 0.8f);
}

bool CoffersAtlas(const ArtContext& context) {
  AtlasSheet sheet(1024, 1024);
  sheet.Add("coffer", 256, [](Image& image, float x, float y) { Coffer(image, x, y, 256, false); });
  sheet.Add("coffer_open", 256,
            [](Image& image, float x, float y) { Coffer(image, x, y, 256, true); });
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
    const Color color = glow.color;
    sheet.Add(glow.name, 256,
              [color](Image& image, float x, float y) { RarityGlow(image, x, y, 256, color); });
  }
  // The coffers the ranks give, by the play material's box names.
  const struct {
    const char* name;
    Color gem;
  } boxes[] = {{"box_plain", {0.75f, 0.75f, 0.75f}},
               {"box_sturdy", {0.2f, 0.45f, 1.0f}},
               {"box_gilded", {1.0f, 0.6f, 0.05f}}};
  for (const auto& box : boxes) {
    const Color gem = box.gem;
    sheet.Add(box.name, 128, [gem](Image& image, float x, float y) {
      Coffer(image, x, y, 128, false);
      Gem(image, x + 48, y + 36, 32, gem);
    });
  }
  return sheet.Write(context.folder, "coffers_atlas");
}

}  // namespace

CLIENT_ART_STEP(CoffersAtlas, false);

}  // namespace client_art

// The menu's small pictures ("menu_screen_atlas"): the gold and shard icons
// the texts show inline, the quest and account badges of the daily quests
// and the gold booster indicator.
#include "tools/client_art/art.h"

namespace client_art {
namespace {

constexpr Color kShard = {0.53f, 1.0f, 0.99f};
constexpr Color kGrey = {0.45f, 0.46f, 0.50f};

void Coin(Image& image, float x, float y, float size, Color color) {
  const float c = size * 0.5f;
  image.Disc(x + c, y + c, size * 0.44f, Mix(color, {0, 0, 0}, 0.35f));
  image.Disc(x + c, y + c, size * 0.38f, color);
  image.Annulus(x + c, y + c, size * 0.24f, size * 0.28f, Mix(color, {1, 1, 1}, 0.4f));
}

void Badge(Image& image, float x, float y, float size, Color color) {
  const float c = size * 0.5f;
  image.Polygon({{x + size * 0.15f, y + size * 0.1f},
                 {x + size * 0.85f, y + size * 0.1f},
                 {x + size * 0.85f, y + size * 0.6f},
                 {x + c, y + size * 0.92f},
                 {x + size * 0.15f, y + size * 0.6f}},
                color, 1.0f);
  image.Disc(x + c, y + size * 0.42f, size * 0.16f, Mix(color, {1, 1, 1}, 0.5f));
}

bool MenuScreenAtlas(const ArtContext& context) {
  AtlasSheet sheet(512, 256);
  sheet.Add("player_gold_icon", 64,
            [](Image& image, float x, float y) { Coin(image, x, y, 64, kGold); });
  sheet.Add("shard_price_icon", 64, [](Image& image, float x, float y) {
    image.Polygon({{x + 32, y + 4}, {x + 50, y + 28}, {x + 36, y + 60}, {x + 14, y + 34}}, kShard,
                  1.0f);
  });
  sheet.Add("quest_icon", 128, [](Image& image, float x, float y) {
    image.Disc(x + 64, y + 64, 56, kDusk);
    image.Polygon({{x + 40, y + 30}, {x + 92, y + 30}, {x + 92, y + 98}, {x + 40, y + 98}}, kMoon,
                  1.0f);
    for (int i = 0; i < 3; ++i) {
      image.Rect(x + 48, y + 42 + 18 * i, x + 84, y + 48 + 18 * i, kNight);
    }
  });
  sheet.Add("premium_account_badge", 128,
            [](Image& image, float x, float y) { Badge(image, x, y, 128, kGold); });
  sheet.Add("free_account_badge", 128,
            [](Image& image, float x, float y) { Badge(image, x, y, 128, kGrey); });
  sheet.Add("menu_gold_booster_on", 64, [](Image& image, float x, float y) {
    Coin(image, x, y, 64, {1.0f, 0.85f, 0.2f});
  });
  sheet.Add("menu_gold_booster_off", 64,
            [](Image& image, float x, float y) { Coin(image, x, y, 64, kGrey); });
  return sheet.Write(context.folder, "menu_screen_atlas");
}

}  // namespace

CLIENT_ART_STEP(MenuScreenAtlas, false);

}  // namespace client_art

// The menu's small pictures ("menu_screen_atlas"): the gold and shard icons
// the texts show inline, the quest and account badges of the daily quests
// and the gold booster indicator.
#include "tools/client_art/art.h"
#include "tools/client_art/pieces.h"

namespace client_art {
namespace {

constexpr Color kGrey = {0.45f, 0.46f, 0.50f};

// Three layers share one centre, and each must follow the larger one below it. At size 64 the dark
// rim has radius 28.2, the face 24.3, and the light ring lies between 15.4 and 17.9.
void Coin(Image& image, float x, float y, float size, Color color) {
  const float c = size * 0.5f;
  image.Disc(x + c, y + c, size * 0.44f, Mix(color, {0, 0, 0}, 0.35f));
  image.Disc(x + c, y + c, size * 0.38f, color);
  image.Annulus(x + c, y + c, size * 0.24f, size * 0.28f, Mix(color, {1, 1, 1}, 0.4f));
}

// Every corner is a fraction of size, which lets the account badges at 128 and the rank badges at
// 64 share one shape.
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
  AtlasSheet sheet(1024, 512);
  sheet.Add("player_gold_icon", 64,
            [](Image& image, float x, float y) { Coin(image, x, y, 64, kGold); });
  sheet.Add("shard_price_icon", 64, [](Image& image, float x, float y) {
    // These offsets are pixels of a 64 cell and do not scale. The items popup's price icon below
    // repeats the same four corners, so the two stay alike only if both are edited.
    image.Polygon({{x + 32, y + 4}, {x + 50, y + 28}, {x + 36, y + 60}, {x + 14, y + 34}}, kShard,
                  1.0f);
  });
  // The items popup's total value (shards).
  sheet.Add("item_price_icon", 64, [](Image& image, float x, float y) {
    image.Polygon({{x + 32, y + 4}, {x + 50, y + 28}, {x + 36, y + 60}, {x + 14, y + 34}}, kShard,
                  1.0f);
  });
  sheet.Add("quest_icon", 128, [](Image& image, float x, float y) {
    image.Disc(x + 64, y + 64, 56, kDusk);
    image.Polygon({{x + 40, y + 30}, {x + 92, y + 30}, {x + 92, y + 98}, {x + 40, y + 98}}, kMoon,
                  1.0f);
    // The text lines start 18 pixels apart and are 6 high: the first covers y + 42 to y + 48, the
    // last y + 78 to y + 84. That is still inside the page, which ends at y + 98.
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
  // Only the colour differs from the "on" picture. The shape and size match, so the coin does not
  // move when one replaces the other.
  sheet.Add("menu_gold_booster_off", 64,
            [](Image& image, float x, float y) { Coin(image, x, y, 64, kGrey); });
  // The full-screen popup: rows, tabs, tab icons, match results, rank badges
  // and hero portraits. Flat slots stretch to any size.
  auto flat = [&](const char* name, Color color, float alpha) {
    // The colour and alpha are captured by value, so the painter does not depend on the parameters
    // of this call to flat.
    sheet.Add(name, 32, [color, alpha](Image& image, float x, float y) {
      // One pixel of the 32 pixel cell is left unpainted on each side.
      image.Rect(x + 1, y + 1, x + 31, y + 31, color, alpha);
    });
  };
  flat("fullscreen_popup_row", {0.13f, 0.14f, 0.24f}, 1.0f);
  flat("fullscreen_popup_row_selected", {0.16f, 0.30f, 0.18f}, 1.0f);
  flat("title_box_ladder", {0.26f, 0.20f, 0.10f}, 1.0f);
  flat("fullscreen_popup_tab_normal", {0.10f, 0.11f, 0.20f}, 1.0f);
  flat("fullscreen_popup_tab_selected", {0.20f, 0.18f, 0.14f}, 1.0f);
  flat("fullscreen_popup_result_victory", {0.12f, 0.24f, 0.14f}, 1.0f);
  flat("fullscreen_popup_result_draw", {0.20f, 0.20f, 0.22f}, 1.0f);
  flat("fullscreen_popup_result_defeat", {0.26f, 0.11f, 0.11f}, 1.0f);
  // Colours and names are paired by position: the first name gets kGold, the last kShard. A new
  // entry has to go into both arrays at the same place, and the loop's limit of 4 has to grow with
  // them.
  const Color tabIcons[] = {kGold, kMoon, kEmber, kShard};
  const char* tabNames[] = {"fullscreen_popup_icon_ladder", "fullscreen_popup_icon_history",
                            "fullscreen_popup_icon_ranks", "fullscreen_popup_overlay"};
  for (int i = 0; i < 4; ++i) {
    const Color color = tabIcons[i];
    sheet.Add(tabNames[i], 64, [color](Image& image, float x, float y) {
      image.Disc(x + 32, y + 32, 26, color);
      // The darker disc covers the middle of the first one and leaves a ring 12 pixels wide, from
      // radius 14 to 26.
      image.Disc(x + 32, y + 32, 14, Mix(color, {0, 0, 0}, 0.5f));
    });
  }
  const Color rankColors[] = {{0.72f, 0.45f, 0.20f}, {0.80f, 0.50f, 0.25f},
                              {0.75f, 0.75f, 0.78f}, kGold,
                              {0.55f, 0.85f, 0.95f}, {0.9f, 0.3f, 0.9f}};
  for (int i = 0; i < 6; ++i) {
    char name[32];
    // Names count from 1 while the colours count from 0, so rankColors[0] belongs to
    // "rank_badge_01" and rankColors[5] to "rank_badge_06". Each name takes 13 characters and a
    // terminator, well within the buffer.
    snprintf(name, sizeof name, "rank_badge_%02d", i + 1);
    const Color color = rankColors[i];
    // The online sheet draws its own pictures under the names "rank_badge_01" to "rank_badge_05",
    // with chevrons; the two sets are coloured separately.
    sheet.Add(name, 64, [color](Image& image, float x, float y) { Badge(image, x, y, 64, color); });
  }
  for (const HeroLook& hero : Heroes()) {
    // Variant 0 gives the portrait its dusk background and the hero's own garment colour.
    sheet.Add(
        std::string("fullscreen_popup_portrait_") + hero.id, 128,
        [&](Image& image, float x, float y) { PaintPortrait(image, x, y, 128, hero, 0); }, 64);
  }
  // A soft white puff: the background's mists tint it.
  sheet.Add("mist_puff", 128, [](Image& image, float x, float y) {
    // A radius of 62 around the centre of a 128 cell ends the puff 2 pixels before the cell's
    // edge.
    image.Glow(x + 64, y + 64, 62, {1, 1, 1}, 0.9f);
  });
  return sheet.Write(context.folder, "menu_screen_atlas");
}

}  // namespace

CLIENT_ART_STEP(MenuScreenAtlas, false);

}  // namespace client_art

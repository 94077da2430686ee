// The store's pictures ("store_atlas"): the product banners of each hero, the
// portraits the Cosmetics tab shows, the coffers, the tab backgrounds, the
// premium panels and the small icons of the header.
#include <string>
#include <vector>

#include "tools/client_art/art.h"
#include "tools/client_art/pieces.h"

namespace client_art {
namespace {

// The heroes the store sells for.
const char* const kStoreHeroes[] = {"crusader", "witch", "assassin", "berserker", "pirate"};

// A tall product card: a dark cloth in the hero's colour with a gold rim.
void Banner(Image& image, float x, float y, int size, Color color, bool golden) {
  const float s = static_cast<float>(size);
  Color top = golden ? Mix(kGold, {1, 1, 1}, 0.25f) : Mix(color, {0, 0, 0}, 0.35f);
  Color bottom = golden ? Mix(kGold, {0, 0, 0}, 0.55f) : Mix(color, kNight, 0.8f);
  for (int row = 0; row < size; ++row) {
    Color c = Mix(top, bottom, static_cast<float>(row) / (s - 1));
    image.Rect(x, y + static_cast<float>(row), x + s, y + static_cast<float>(row) + 1, c);
  }
  image.Glow(x + s / 2, y + s * 0.3f, s * 0.45f, Mix(color, {1, 1, 1}, 0.5f), 0.35f);
  const float rim = s * 0.03f;
  image.Rect(x, y, x + s, y + rim, kGold);
  image.Rect(x, y + s - rim, x + s, y + s, kGold);
  image.Rect(x, y, x + rim, y + s, kGold);
  image.Rect(x + s - rim, y, x + s, y + s, kGold);
  // A pennant notch at the foot.
  image.Polygon({{x + s * 0.3f, y + s}, {x + s * 0.5f, y + s * 0.9f}, {x + s * 0.7f, y + s}},
                kNight, 1);
}

// A coffer offer: one chest for the first tier, a pile of richer ones above.
void Coffer(Image& image, float x, float y, int size, int tier) {
  const float s = static_cast<float>(size);
  image.Glow(x + s / 2, y + s * 0.55f, s * 0.48f, kGold, 0.15f + 0.1f * static_cast<float>(tier));
  if (tier == 0) {
    PaintChest(image, x, y, s, 0, false);
    return;
  }
  // Two side by side, or one raised behind two in front.
  const float scale = tier == 1 ? 0.56f : 0.5f;
  const float chest = s * scale;
  auto place = [&](float dx, float dy) {
    PaintChest(image, x + (s - chest) / 2 + dx * s, y + s * 0.92f - chest + dy * s, chest, tier,
               false);
  };
  if (tier == 1) {
    place(-0.2f, 0.0f);
    place(0.2f, 0.0f);
  } else {
    place(0.0f, -0.18f);
    place(-0.23f, 0.0f);
    place(0.23f, 0.0f);
  }
}

bool StoreAtlas(const ArtContext& context) {
  // The coffers sit between the banners' gold foot and the portraits' frames:
  // filtered and mipmapped, a sheet without gaps draws those edges as lines
  // along the coffers' top and bottom.
  AtlasSheet sheet(2048, 2048, 8);
  sheet.Add("shop_banner_golden_neutral", 256,
            [](Image& image, float x, float y) { Banner(image, x, y, 256, kGold, true); });
  for (const char* id : kStoreHeroes) {
    const HeroLook& hero = HeroById(id);
    sheet.Add(std::string("shop_banner_") + id + "_active", 256, [&](Image& image, float x, float y) {
      Banner(image, x, y, 256, hero.color, false);
      PaintEmblem(image, x + 64, y + 48, 128, id, Mix(hero.accent, {1, 1, 1}, 0.3f));
    });
  }
  sheet.Add("store_panel", 256, [](Image& image, float x, float y) {
    for (int row = 0; row < 256; ++row) {
      Color c = Mix(Mix(kDusk, kNight, 0.4f), Mix(kNight, {0, 0, 0}, 0.4f), row / 255.0f);
      image.Rect(x, y + row, x + 256, y + row + 1, c, 0.97f);
    }
    image.Glow(x + 128, y + 40, 140, kHorizon, 0.25f);
  });
  sheet.Add("coming_soon", 256, [](Image& image, float x, float y) {
    image.Rect(x, y + 40, x + 256, y + 216, Mix(kNight, kDusk, 0.5f));
    image.Rect(x, y + 40, x + 256, y + 46, kGold);
    image.Rect(x, y + 210, x + 256, y + 216, kGold);
  });
  for (int tier = 0; tier < 5; ++tier) {
    sheet.Add("coffer_" + std::to_string(tier + 1), 256,
              [tier](Image& image, float x, float y) { Coffer(image, x, y, 256, tier); });
  }
  for (const char* name : {"account_free", "account_premium"}) {
    const bool premium = name[8] == 'p';
    sheet.Add(name, 256, [premium](Image& image, float x, float y) {
      for (int row = 0; row < 256; ++row) {
        Color top = premium ? Mix(kGold, kNight, 0.55f) : Mix(kDusk, kNight, 0.3f);
        Color c = Mix(top, Mix(kNight, {0, 0, 0}, 0.3f), row / 255.0f);
        image.Rect(x, y + row, x + 256, y + row + 1, c);
      }
      image.Glow(x + 128, y + 90, 120, premium ? kGold : kHorizon, premium ? 0.6f : 0.25f);
    });
  }
  for (const char* id : kStoreHeroes) {
    const HeroLook& hero = HeroById(id);
    sheet.Add(std::string("npe_portrait_") + id, 256,
              [&](Image& image, float x, float y) { PaintPortrait(image, x, y, 256, hero, 0); }, 128);
    for (int variant = 0; variant < 3; ++variant) {
      sheet.Add(
          std::string("portrait_") + id + "_" + std::to_string(variant), 256,
          [&](Image& image, float x, float y) { PaintPortrait(image, x, y, 256, hero, variant); },
          128);
    }
    sheet.Add(std::string("blazon_") + id, 128, [&](Image& image, float x, float y) {
      PaintBlazon(image, x, y, 128, id, hero.color);
    });
  }
  // The skins' own emblems, named after the cosmetic's blazon, in a colour
  // of their own over their deck's emblem.
  const std::string cosmetics = context.material + "cosmetic_items.xml";
  const std::vector<std::string> blazons = AttributeValues(cosmetics, "blazon");
  const std::vector<std::string> decks = AttributeValues(cosmetics, "deck");
  for (size_t i = 0; i < blazons.size() && i < decks.size(); ++i) {
    const std::string& blazon = blazons[i];
    const std::string& deck = decks[i];
    const float hue = static_cast<float>(std::hash<std::string>()(blazon) % 97) / 97.0f;
    sheet.Add(blazon + "_blazon", 128, [&](Image& image, float x, float y) {
      PaintBlazon(image, x, y, 128, deck, Mix(HeroById(deck).color, Hue(hue), 0.5f));
    });
  }
  sheet.Add("fullscreen_popup_chainless_tab_normal", 128, [](Image& image, float x, float y) {
    image.Rect(x, y + 8, x + 128, y + 128, Mix(kNight, kDusk, 0.45f));
    image.Rect(x, y + 8, x + 128, y + 12, Mix(kGold, kNight, 0.5f));
  });
  sheet.Add("fullscreen_popup_chainless_tab_selected", 128, [](Image& image, float x, float y) {
    image.Rect(x, y, x + 128, y + 128, Mix(kGold, kNight, 0.45f));
    image.Rect(x, y, x + 128, y + 6, kGold);
  });
  sheet.Add("glow", 128, [](Image& image, float x, float y) {
    image.Glow(x + 64, y + 64, 64, {1.0f, 0.85f, 0.45f}, 0.9f);
  });
  sheet.Add("new_ribbon", 128, [](Image& image, float x, float y) {
    image.Polygon({{x + 20, y}, {x + 128, y + 108}, {x + 128, y + 60}, {x + 68, y}}, kEmber, 1);
  });
  sheet.Add("offer_banner", 128, [](Image& image, float x, float y) {
    image.Rect(x, y + 24, x + 128, y + 104, kEmber);
    image.Rect(x, y + 24, x + 128, y + 30, kGold);
    image.Rect(x, y + 98, x + 128, y + 104, kGold);
  });
  sheet.Add("player_gold_icon", 64, [](Image& image, float x, float y) {
    image.Disc(x + 32, y + 34, 26, Mix(kGold, {0, 0, 0}, 0.35f));
    image.Disc(x + 32, y + 30, 26, kGold);
    image.Annulus(x + 32, y + 30, 17, 20, Mix(kGold, {1, 1, 1}, 0.4f));
  });
  sheet.Add("box_icon", 64, [](Image& image, float x, float y) { Coffer(image, x, y, 64, 0); });
  sheet.Add("gem", 32, [](Image& image, float x, float y) {
    image.Polygon({{x + 16, y + 2}, {x + 30, y + 16}, {x + 16, y + 30}, {x + 2, y + 16}}, {1, 1, 1},
                  1);
  });
  return sheet.Write(context.folder, "store_atlas");
}

}  // namespace

CLIENT_ART_STEP(StoreAtlas, true);

}  // namespace client_art

// The loading and duel backgrounds, and the widgets' atlases (items, item
// frames, popups, perks, blazons, portraits, cards), whose slots follow the
// items, perks and cards of the play material.
#include <set>

#include "tools/client_art/art.h"
#include "tools/client_art/pieces.h"

namespace client_art {
namespace {

Image GenericBackground() {
  Image image(kWidth, kHeight);
  image.VerticalGradient(kNight, kDusk, kHorizon, 0.62f);
  image.Stars(160, kHeight * 0.5f, 7u);
  image.Glow(kWidth * 0.80f, kHeight * 0.15f, 150, kMoon, 0.35f);
  image.Disc(kWidth * 0.80f, kHeight * 0.15f, 40, kMoon);
  image.Ridge(kHeight * 0.66f, 60, 140, 0.3f, kHillFar);
  image.Ridge(kHeight * 0.78f, 48, 95, 2.1f, kHill);
  // A keep on the near hill: walls, two towers and a lit window.
  float keepX = kWidth * 0.24f, keepY = kHeight * 0.70f;
  image.Polygon({{keepX - 60, keepY + 40},
                 {keepX - 60, keepY - 40},
                 {keepX + 60, keepY - 40},
                 {keepX + 60, keepY + 40}},
                kHill, 1.0f);
  for (float dx : {-70.0f, 55.0f}) {
    image.Polygon({{keepX + dx, keepY + 40},
                   {keepX + dx, keepY - 95},
                   {keepX + dx + 15, keepY - 120},
                   {keepX + dx + 30, keepY - 95},
                   {keepX + dx + 30, keepY + 40}},
                  kHill, 1.0f);
  }
  image.Glow(keepX + 5, keepY - 10, 26, kGold, 0.8f);
  image.Disc(keepX + 5, keepY - 10, 5, kGold);
  image.Vignette(0.55f);
  return image;
}

Image BerserkerBackground() {
  Image image(kWidth, kHeight);
  image.VerticalGradient({0.09f, 0.05f, 0.08f}, kBlood, kEmber, 0.64f);
  image.Stars(60, kHeight * 0.35f, 11u);
  image.Glow(kWidth * 0.5f, kHeight * 0.72f, 420, kEmber, 0.55f);
  image.Ridge(kHeight * 0.70f, 70, 120, 1.2f, {0.16f, 0.07f, 0.08f});
  image.Ridge(kHeight * 0.82f, 40, 80, 3.3f, {0.08f, 0.04f, 0.05f});
  // A great axe against the fire: haft and a double blade.
  float cx = kWidth * 0.5f, cy = kHeight * 0.44f;
  image.Polygon({{cx - 7, cy - 190}, {cx + 7, cy - 190}, {cx + 7, cy + 210}, {cx - 7, cy + 210}},
                {0.12f, 0.07f, 0.06f}, 1.0f);
  image.Polygon({{cx + 6, cy - 150},
                 {cx + 120, cy - 210},
                 {cx + 95, cy - 80},
                 {cx + 120, cy + 40},
                 {cx + 6, cy - 20}},
                {0.20f, 0.17f, 0.18f}, 1.0f);
  image.Polygon({{cx - 6, cy - 150},
                 {cx - 120, cy - 210},
                 {cx - 95, cy - 80},
                 {cx - 120, cy + 40},
                 {cx - 6, cy - 20}},
                {0.20f, 0.17f, 0.18f}, 1.0f);
  image.Polygon(
      {{cx + 95, cy - 80}, {cx + 120, cy - 210}, {cx + 112, cy - 80}, {cx + 120, cy + 40}}, kGold,
      0.8f);
  image.Polygon(
      {{cx - 95, cy - 80}, {cx - 120, cy - 210}, {cx - 112, cy - 80}, {cx - 120, cy + 40}}, kGold,
      0.8f);
  image.Vignette(0.6f);
  return image;
}

// The duel board of the stand-in duel screen: a table of dark wood.
Image DuelBoard() {
  Image image(kWidth, kHeight);
  image.VerticalGradient({0.16f, 0.10f, 0.07f}, {0.26f, 0.17f, 0.11f}, {0.14f, 0.09f, 0.06f}, 0.5f);
  for (int i = 0; i < 12; ++i) {
    float y = kHeight * (i + 0.5f) / 12.0f;
    image.Polygon({{0, y - 1},
                   {static_cast<float>(kWidth), y - 1},
                   {static_cast<float>(kWidth), y + 1},
                   {0, y + 1}},
                  {0.08f, 0.05f, 0.03f}, 0.5f);
  }
  image.Glow(kWidth * 0.5f, kHeight * 0.5f, 520, kGold, 0.18f);
  image.Vignette(0.6f);
  return image;
}

// One icon per item, drawn by its kind (tools/client_art/pieces.h) and
// bright enough that greying shows; perks' board effects show an aura.
bool ItemsAtlas(const std::string& folder, const std::vector<ItemWords>& items,
                const std::vector<std::string>& perks) {
  AtlasSheet sheet(1024, 512);
  for (const ItemWords& item : items) {
    sheet.Add(
        item.icon, 128, [&](Image& image, float x, float y) { PaintItemIcon(image, x, y, 128, item); },
        64);
  }
  int index = 0;
  for (const std::string& perk : perks) {
    const Color aura = Hue(static_cast<float>(index++) * 0.29f + 0.55f);
    sheet.Add(perk + "_aura", 128, [&](Image& image, float x, float y) {
      image.Disc(x + 64, y + 64, 63, kInk);
      image.ShadedEllipse(x + 64, y + 64, 60, 60, Mix(aura, kNight, 0.6f));
      image.Glow(x + 64, y + 64, 60, aura, 0.9f);
      PaintEmblem(image, x + 24, y + 24, 80, "lamplighter", Mix(aura, {1, 1, 1}, 0.5f));
    }, 64);
  }
  sheet.Add("missing_icon", 64, [](Image& image, float x, float y) {
    image.Disc(x + 32, y + 32, 31, {0.85f, 0.1f, 0.75f});
    image.Rect(x + 28, y + 12, x + 36, y + 40, {1, 1, 1});
    image.Disc(x + 32, y + 49, 4, {1, 1, 1});
  });
  sheet.Add("item_empty", 64, [](Image& image, float x, float y) {
    image.Disc(x + 32, y + 32, 31, {0.12f, 0.12f, 0.16f}, 0.8f);
  });
  sheet.Add("item_slot_locked", 64, [](Image& image, float x, float y) {
    image.Disc(x + 32, y + 32, 31, {0.1f, 0.1f, 0.12f}, 0.9f);
    image.Annulus(x + 32, y + 26, 7, 11, {0.7f, 0.7f, 0.7f});
    image.Rect(x + 20, y + 28, x + 44, y + 46, {0.7f, 0.7f, 0.7f});
  });
  // The inline item picture of inbox messages: a dark disc behind the icon
  // and a gold ring around it.
  sheet.Add("item_background", 64, [](Image& image, float x, float y) {
    image.Disc(x + 32, y + 32, 31, {0.10f, 0.10f, 0.14f});
  });
  sheet.Add("item_ring", 64,
            [](Image& image, float x, float y) { image.Annulus(x + 32, y + 32, 27, 31, kGold); });
  return sheet.Write(folder, "items");
}

// The parts of the item frame. The ring is white: its states tint it by rarity.
bool ItemFrameAtlas(const std::string& folder) {
  AtlasSheet sheet(512, 512);
  const Color bronze = {0.55f, 0.42f, 0.25f};
  sheet.Add("ring", 128, [](Image& image, float x, float y) {
    image.Annulus(x + 64, y + 64, 52, 63, {1, 1, 1});
  });
  sheet.Add("item_border_simple", 128,
            [&](Image& image, float x, float y) { image.Annulus(x + 64, y + 64, 60, 64, bronze); });
  sheet.Add("item_border_weapon", 128, [&](Image& image, float x, float y) {
    image.Annulus(x + 64, y + 64, 58, 64, kGold);
    image.Disc(x + 64, y + 4, 5, kGold);
  });
  sheet.Add("item_border_trinket", 128, [&](Image& image, float x, float y) {
    image.Annulus(x + 64, y + 64, 58, 64, {0.45f, 0.7f, 0.6f});
  });
  sheet.Add("item_queued_glow", 128, [](Image& image, float x, float y) {
    image.Annulus(x + 64, y + 64, 48, 64, {1.0f, 0.85f, 0.4f}, 0.6f);
  });
  sheet.Add("item_glow", 128, [](Image& image, float x, float y) {
    image.Glow(x + 64, y + 64, 63, {1.0f, 0.8f, 0.35f}, 0.7f);
  });
  sheet.Add("item_ap_gem_enabled", 48, [](Image& image, float x, float y) {
    image.Disc(x + 24, y + 24, 22, {0.2f, 0.45f, 0.95f});
    image.Disc(x + 19, y + 18, 7, {0.7f, 0.85f, 1.0f});
  });
  sheet.Add("item_ap_gem_disabled", 48, [](Image& image, float x, float y) {
    image.Disc(x + 24, y + 24, 22, {0.35f, 0.35f, 0.4f});
  });
  sheet.Add("item_value_bg_damage", 48, [](Image& image, float x, float y) {
    image.Disc(x + 24, y + 24, 22, {0.6f, 0.12f, 0.1f});
  });
  sheet.Add("item_value_bg_defense", 48, [](Image& image, float x, float y) {
    image.Disc(x + 24, y + 24, 22, {0.35f, 0.42f, 0.55f});
  });
  sheet.Add("item_value_bg_charges_active", 48, [](Image& image, float x, float y) {
    image.Disc(x + 24, y + 24, 22, {0.15f, 0.55f, 0.25f});
  });
  sheet.Add("item_value_bg_charges_inactive", 48, [](Image& image, float x, float y) {
    image.Disc(x + 24, y + 24, 22, {0.25f, 0.25f, 0.25f});
  });
  sheet.Add("item_value_icon_damage", 32, [](Image& image, float x, float y) {
    image.Polygon({{x + 4, y + 26}, {x + 24, y + 4}, {x + 28, y + 8}, {x + 8, y + 30}}, {1, 1, 1},
                  1);
  });
  sheet.Add("item_value_icon_defense", 32, [](Image& image, float x, float y) {
    image.Polygon(
        {{x + 6, y + 4}, {x + 26, y + 4}, {x + 26, y + 16}, {x + 16, y + 30}, {x + 6, y + 16}},
        {1, 1, 1}, 1);
  });
  // The rings of board effects: green for helpful, red for harmful ones.
  const Color good = {0.25f, 0.85f, 0.35f}, bad = {0.9f, 0.2f, 0.15f};
  sheet.Add("effect_ring_positive", 96,
            [&](Image& image, float x, float y) { image.Annulus(x + 48, y + 48, 40, 47, good); });
  sheet.Add("effect_ring_negative", 96,
            [&](Image& image, float x, float y) { image.Annulus(x + 48, y + 48, 40, 47, bad); });
  sheet.Add("effect_ring_positive_activate", 96, [&](Image& image, float x, float y) {
    image.Annulus(x + 48, y + 48, 34, 48, good, 0.6f);
  });
  sheet.Add("effect_ring_negative_activate", 96, [&](Image& image, float x, float y) {
    image.Annulus(x + 48, y + 48, 34, 48, bad, 0.6f);
  });
  sheet.Add("effect_delayed", 32, [](Image& image, float x, float y) {
    image.Disc(x + 16, y + 16, 14, {0.9f, 0.9f, 0.9f});
    image.Rect(x + 15, y + 6, x + 17, y + 17, {0.1f, 0.1f, 0.1f});
    image.Rect(x + 15, y + 15, x + 24, y + 17, {0.1f, 0.1f, 0.1f});
  });
  return sheet.Write(folder, "item_frame_atlas");
}

// The popup's corners and the heads that "Equip on" lines show, one per hero.
bool PopupAtlas(const std::string& folder) {
  AtlasSheet sheet(256, 128);
  sheet.Add("corner_large", 48, [](Image& image, float x, float y) {
    image.Disc(x + 24, y + 24, 22, kGold);
    image.Disc(x + 24, y + 24, 12, kEmber);
  });
  sheet.Add("corner_small", 24,
            [](Image& image, float x, float y) { image.Disc(x + 12, y + 12, 10, kGold); });
  for (const HeroLook& hero : Heroes()) {
    sheet.Add(hero.id, 42,
              [&](Image& image, float x, float y) { PaintPortrait(image, x, y, 42, hero, 0); });
  }
  return sheet.Write(folder, "popup_atlas");
}

// A picture per perk ("perk_icon_" + id) and the two borders of the perk icon.
bool PerkAtlas(const std::string& folder, const std::vector<std::string>& perks) {
  AtlasSheet sheet(512, 256);
  int index = 0;
  for (const std::string& id : perks) {
    Color base = Hue(static_cast<float>(index++) * 0.29f + 0.55f);
    sheet.Add("perk_icon_" + id, 96,
              [&](Image& image, float x, float y) { PaintTokenArt(image, x, y, 96, id, base); });
  }
  sheet.Add("perk_border_enabled", 96,
            [](Image& image, float x, float y) { image.Annulus(x + 48, y + 48, 42, 48, kGold); });
  sheet.Add("perk_border_disabled", 96, [](Image& image, float x, float y) {
    image.Annulus(x + 48, y + 48, 42, 48, {0.4f, 0.4f, 0.42f});
  });
  sheet.Add("perk_glow", 128, [](Image& image, float x, float y) {
    image.Glow(x + 64, y + 64, 63, {1.0f, 0.9f, 0.5f}, 0.8f);
  });
  return sheet.Write(folder, "perk_icons");
}

// ---- Skins: the cosmetic items' pictures --------------------------------------

// One cosmetic item's words, in the file's order.
struct SkinWords {
  std::string deck, token, blazon, dirt, glow;
};

std::vector<SkinWords> ReadSkins(const std::string& material) {
  const std::string file = material + "cosmetic_items.xml";
  const std::vector<std::string> decks = AttributeValues(file, "deck");
  const std::vector<std::string> tokens = AttributeValues(file, "token");
  const std::vector<std::string> blazons = AttributeValues(file, "blazon");
  const std::vector<std::string> dirts = AttributeValues(file, "dirt");
  const std::vector<std::string> glows = AttributeValues(file, "glow");
  std::vector<SkinWords> skins;
  for (size_t i = 0; i < decks.size() && i < tokens.size() && i < blazons.size() &&
                     i < dirts.size() && i < glows.size();
       ++i) {
    skins.push_back({decks[i], tokens[i], blazons[i], dirts[i], glows[i]});
  }
  return skins;
}

// The colour of skin `index` of the file: its hero's, turned a little.
Color SkinColor(const SkinWords& skin, size_t index) {
  return Mix(HeroById(skin.deck).color, Hue(0.13f * static_cast<float>(index)), 0.45f);
}

// A token's three layers in `color`: the ground under its art, the back a
// hidden token shows (the deck's emblem on a starburst) and the rim over it.
void TokenGround(Image& image, float x, float y, Color color) {
  image.Disc(x + 64, y + 64, 63, kInk);
  image.ShadedEllipse(x + 64, y + 64, 61, 61, Mix(color, kNight, 0.55f));
  image.Annulus(x + 64, y + 64, 47, 50, Mix(color, kGold, 0.5f), 0.7f);
}

void TokenBack(Image& image, float x, float y, Color color, const std::string& deck) {
  image.Disc(x + 64, y + 64, 63, kInk);
  image.ShadedEllipse(x + 64, y + 64, 61, 61, Mix(color, kNight, 0.35f));
  for (int i = 0; i < 16; ++i) {
    const float a = 3.14159265f * 2 * static_cast<float>(i) / 16.0f;
    image.Polygon({{x + 64, y + 64},
                   {x + 64 + std::cos(a) * 58, y + 64 + std::sin(a) * 58},
                   {x + 64 + std::cos(a + 0.2f) * 58, y + 64 + std::sin(a + 0.2f) * 58}},
                  Mix(color, {1, 1, 1}, 0.3f), 0.25f);
  }
  image.Annulus(x + 64, y + 64, 40, 45, kGold);
  image.Disc(x + 64, y + 64, 40, Mix(color, kNight, 0.6f));
  PaintEmblem(image, x + 37, y + 38, 54, deck, kInk);
  PaintEmblem(image, x + 36, y + 36, 54, deck, kGold);
}

void TokenRim(Image& image, float x, float y, Color metal) {
  image.Annulus(x + 64, y + 64, 55, 64, kInk);
  image.Annulus(x + 64, y + 64, 56, 62.5f, metal);
  image.Annulus(x + 64, y + 64, 56, 57.5f, Mix(metal, {1, 1, 1}, 0.5f));
  image.Annulus(x + 64, y + 64, 61, 62.5f, Mix(metal, {0, 0, 0}, 0.4f));
}

// A card's text panel: parchment under a band in `color` for the title, with
// a clear column at either side (the token slot left of it takes none of its
// colour when filtered). The band is rows 8 to 40 (186 to 228 of the card).
void DescriptionFront(Image& image, float x, float y, Color color) {
  image.GradientPolygon({{x + 1, y + 8}, {x + 127, y + 8}, {x + 127, y + 120}, {x + 1, y + 120}},
                        {0.93f, 0.88f, 0.76f}, {0.82f, 0.76f, 0.62f});
  image.Rect(x + 1, y + 8, x + 127, y + 40, Mix(color, {0, 0, 0}, 0.55f));
  image.Rect(x + 1, y + 38, x + 127, y + 41, kGold);
  image.Rect(x + 1, y + 117, x + 127, y + 120, Mix(color, {0, 0, 0}, 0.55f));
}

void DescriptionBack(Image& image, float x, float y, Color color) {
  image.GradientPolygon({{x + 1, y + 8}, {x + 127, y + 8}, {x + 127, y + 120}, {x + 1, y + 120}},
                        Mix(color, {0, 0, 0}, 0.4f), Mix(color, {0, 0, 0}, 0.65f));
  image.Rect(x + 1, y + 8, x + 127, y + 11, kGold);
  image.Rect(x + 1, y + 117, x + 127, y + 120, kGold);
}

// Every skin's token layers, description panels and glow in one hero's card
// atlas: a token taken from the other deck is drawn with this deck's atlas
// and its owner's skin.
void AddEverySkin(AtlasSheet& sheet, const std::string& material) {
  const std::vector<SkinWords> skins = ReadSkins(material);
  std::set<std::string> added;
  for (size_t i = 0; i < skins.size(); ++i) {
    const SkinWords& words = skins[i];
    const Color skin = SkinColor(words, i);
    if (added.insert(words.token).second) {
      sheet.Add(words.token + "_bg", 128,
                [&](Image& image, float x, float y) { TokenGround(image, x, y, skin); });
      sheet.Add(words.token + "_back", 128, [&](Image& image, float x, float y) {
        TokenBack(image, x, y, skin, words.deck);
      });
      sheet.Add(words.token + "_fg", 128, [&](Image& image, float x, float y) {
        TokenRim(image, x, y, Mix(skin, kGold, 0.6f));
      });
    }
    if (words.blazon.size() >= 2 && added.insert(words.blazon).second) {
      sheet.Add(words.blazon + "_description_front", 128,
                [&](Image& image, float x, float y) { DescriptionFront(image, x, y, skin); });
      sheet.Add(words.blazon + "_description_back", 128,
                [&](Image& image, float x, float y) { DescriptionBack(image, x, y, skin); });
    }
    if (!words.glow.empty() && added.insert(words.glow).second) {
      sheet.Add(words.glow, 128, [&](Image& image, float x, float y) {
        image.Glow(x + 64, y + 64, 63, Mix(skin, {1, 1, 1}, 0.5f), 0.8f);
      });
    }
  }
}

// The blazon atlas' skin parts: every skin's dirt and blazon, and the bar and
// stars of every season reward.
void AddBlazonSkins(AtlasSheet& sheet, const std::string& material) {
  const std::vector<SkinWords> skins = ReadSkins(material);
  std::set<std::string> added;
  for (size_t i = 0; i < skins.size(); ++i) {
    const SkinWords& words = skins[i];
    const Color skin = SkinColor(words, i);
    if (!words.dirt.empty() && added.insert(words.dirt).second) {
      sheet.Add(words.dirt, 128, [&](Image& image, float x, float y) {
        image.Disc(x + 64, y + 64, 63, Mix({0.15f, 0.12f, 0.1f}, skin, 0.25f), 0.5f);
      });
    }
    if (words.blazon.size() >= 2 && added.insert(words.blazon + "_blazon").second) {
      sheet.Add(words.blazon + "_blazon", 128, [&](Image& image, float x, float y) {
        PaintBlazon(image, x, y, 128, words.deck, skin);
      });
    }
  }
  const std::string rewards = material + "season_cosmetic_rewards.xml";
  const std::vector<std::string> bars = AttributeValues(rewards, "barSprite");
  const std::vector<std::string> stars = AttributeValues(rewards, "starSprite");
  for (size_t i = 0; i < bars.size() && i < stars.size(); ++i) {
    // Bronze, silver, gold by the reward's place.
    const Color metal = Mix({0.7f, 0.45f, 0.25f}, kGold, static_cast<float>(i) * 0.5f);
    const Color tint = i == 1 ? Color{0.78f, 0.8f, 0.85f} : metal;
    if (added.insert(bars[i]).second) {
      sheet.Add(bars[i], 64, [&](Image& image, float x, float y) {
        image.Rect(x, y, x + 64, y + 64, Mix(tint, {0, 0, 0}, 0.35f));
      });
    }
    if (added.insert(stars[i]).second) {
      sheet.Add(stars[i], 32, [&](Image& image, float x, float y) {
        image.Polygon({{x + 16, y + 1},
                       {x + 20, y + 12},
                       {x + 31, y + 12},
                       {x + 22, y + 19},
                       {x + 26, y + 31},
                       {x + 16, y + 24},
                       {x + 6, y + 31},
                       {x + 10, y + 19},
                       {x + 1, y + 12},
                       {x + 12, y + 12}},
                      tint, 1);
      });
    }
  }
}


// The blazon's parts: each hero's emblem, dirt, glow and special-state look,
// and the health bar, its background, the health icon, stars and drinks.
bool BlazonAtlas(const std::string& folder, const std::string& material) {
  AtlasSheet sheet(1024, 1024);
  for (const HeroLook& hero : Heroes()) {
    std::string id = hero.id;
    sheet.Add("blazon_" + id, 128, [&](Image& image, float x, float y) {
      PaintBlazon(image, x, y, 128, id, hero.color);
    });
    sheet.Add("blazon_" + id + "_dirt", 128, [&](Image& image, float x, float y) {
      image.Disc(x + 64, y + 64, 63, {0.15f, 0.12f, 0.1f}, 0.5f);
    });
    sheet.Add("blazon_" + id + "_glow", 128, [&](Image& image, float x, float y) {
      image.Glow(x + 64, y + 64, 63, Mix(hero.color, {1, 1, 1}, 0.4f), 0.8f);
    });
    sheet.Add(id + "_state", 64, [&](Image& image, float x, float y) {
      image.Polygon({{x + 32, y + 1}, {x + 63, y + 32}, {x + 32, y + 63}, {x + 1, y + 32}}, kInk, 1);
      image.GradientPolygon({{x + 32, y + 4}, {x + 60, y + 32}, {x + 32, y + 60}, {x + 4, y + 32}},
                            Mix(hero.color, {1, 1, 1}, 0.3f), Mix(hero.color, {0, 0, 0}, 0.5f));
      PaintEmblem(image, x + 17, y + 17, 30, id, Mix(hero.accent, {1, 1, 1}, 0.5f));
    });
  }
  sheet.Add("hp_bar", 64, [](Image& image, float x, float y) {
    image.Rect(x, y, x + 64, y + 64, {0.8f, 0.1f, 0.1f});
  });
  sheet.Add("bar_background", 64, [](Image& image, float x, float y) {
    image.Rect(x, y, x + 64, y + 64, {0.05f, 0.05f, 0.25f});
  });
  sheet.Add("star", 32, [](Image& image, float x, float y) {
    image.Polygon({{x + 16, y + 1},
                   {x + 20, y + 12},
                   {x + 31, y + 12},
                   {x + 22, y + 19},
                   {x + 26, y + 31},
                   {x + 16, y + 24},
                   {x + 6, y + 31},
                   {x + 10, y + 19},
                   {x + 1, y + 12},
                   {x + 12, y + 12}},
                  kGold, 1);
  });
  sheet.Add("drink", 32, [](Image& image, float x, float y) {
    image.Rect(x + 8, y + 6, x + 24, y + 28, {0.6f, 0.35f, 0.1f});
  });
  AddBlazonSkins(sheet, material);
  return sheet.Write(folder, "blazon_atlas");
}

// Each hero's token atlas ("<hero>_cards"): the skin layers, the description
// backgrounds, the AP gems, the four card-type icons, glows and one art slot
// per card of the hero's deck file.
bool CardAtlases(const std::string& folder, const std::string& material) {
  for (const HeroLook& hero : Heroes()) {
    std::vector<std::string> arts = AttributeValues(material + hero.id + ".xml", "visual");
    // The two tokens the tutorial tooltip's action icon shows for any hero.
    arts.insert(arts.end(), {"quick_strike", "blood_bath"});
    // Twice as tall as the other sheets: every deck's skins live here too.
    AtlasSheet sheet(1024, 2048);
    Color base = hero.color;
    sheet.Add("token_bg", 128, [&](Image& image, float x, float y) { TokenGround(image, x, y, base); });
    sheet.Add("token_back", 128,
              [&](Image& image, float x, float y) { TokenBack(image, x, y, base, hero.id); });
    sheet.Add("token_fg", 128, [&](Image& image, float x, float y) { TokenRim(image, x, y, kGold); });
    sheet.Add("description_front", 128,
              [&](Image& image, float x, float y) { DescriptionFront(image, x, y, base); });
    sheet.Add("description_back", 128,
              [&](Image& image, float x, float y) { DescriptionBack(image, x, y, base); });
    // The cost's gem: a dark middle under the white figure, a lit rim.
    auto gem = [&](const char* name, Color color) {
      sheet.Add(name, 48, [color](Image& image, float x, float y) {
        image.Disc(x + 24, y + 24, 23.5f, kInk);
        image.ShadedEllipse(x + 24, y + 24, 21.5f, 21.5f, color);
        image.Disc(x + 24, y + 24, 15, Mix(color, kNight, 0.55f));
        image.Annulus(x + 24, y + 24, 14, 15.5f, Mix(color, {1, 1, 1}, 0.5f), 0.8f);
      });
    };
    gem("ap_gem_enabled", {0.2f, 0.45f, 0.95f});
    gem("ap_gem_disabled", {0.35f, 0.35f, 0.4f});
    // The card kinds in order: a buff's rising arrow, a spell's spark, a
    // debuff's falling arrow, a plain diamond for the rest.
    const Color kinds[] = {
        {0.3f, 0.8f, 0.3f}, {0.9f, 0.3f, 0.2f}, {0.6f, 0.3f, 0.8f}, {0.7f, 0.7f, 0.7f}};
    for (int kind = 0; kind < 4; ++kind) {
      // The first one carries the base name; the others follow it in order.
      sheet.Add(
          kind == 0 ? "card_type" : "card_type_" + std::to_string(kind), 64,
          [&](Image& image, float x, float y) {
            image.Disc(x + 32, y + 32, 30, kInk);
            image.ShadedEllipse(x + 32, y + 32, 27, 27, kinds[kind]);
            const Color mark = Mix(kinds[kind], {1, 1, 1}, 0.8f);
            if (kind == 0 || kind == 2) {
              const float d = kind == 0 ? 1.0f : -1.0f;
              image.Polygon({{x + 32, y + 32 - 18 * d},
                             {x + 48, y + 32 - 2 * d},
                             {x + 38, y + 32 - 2 * d},
                             {x + 38, y + 32 + 16 * d},
                             {x + 26, y + 32 + 16 * d},
                             {x + 26, y + 32 - 2 * d},
                             {x + 16, y + 32 - 2 * d}},
                            mark, 1);
            } else if (kind == 1) {
              image.Polygon({{x + 36, y + 10}, {x + 20, y + 36}, {x + 31, y + 36}, {x + 27, y + 54},
                             {x + 44, y + 27}, {x + 33, y + 27}},
                            mark, 1);
            } else {
              image.Polygon({{x + 32, y + 14}, {x + 48, y + 32}, {x + 32, y + 50}, {x + 16, y + 32}},
                            mark, 1);
            }
          },
          32);
    }
    sheet.Add("card_type_border", 48,
              [](Image& image, float x, float y) { image.Annulus(x + 24, y + 24, 18, 23, kGold); });
    sheet.Add("token_glow", 128, [&](Image& image, float x, float y) {
      image.Glow(x + 64, y + 64, 63, Mix(base, {1, 1, 1}, 0.5f), 0.8f);
    });
    int index = 0;
    for (const std::string& art : arts) {
      Color tint = Mix(base, Hue(static_cast<float>(index++) * 0.17f), 0.5f);
      sheet.Add(
          art, 128, [&](Image& image, float x, float y) { PaintTokenArt(image, x, y, 128, art, tint); },
          96);
    }
    AddEverySkin(sheet, material);
    if (!sheet.Write(folder, std::string(hero.id) + "_cards")) return false;
  }
  return true;
}

// Each hero's two portraits, one picture per atlas ("<hero>_blazon_portrait_NN"),
// large enough for the character sheet.
bool Portraits(const std::string& folder) {
  for (const HeroLook& hero : Heroes()) {
    for (int portrait = 0; portrait < 2; ++portrait) {
      // Round: the blazons on the board and on the game-over flag frame it
      // with a ring.
      Image image(256, 256, true);
      PaintPortrait(image, 0, 0, 256, hero, portrait);
      image.KeepDisc(128, 128, 128);
      char name[128];
      snprintf(name, sizeof(name), "%s_blazon_portrait_%02d.png", hero.id, portrait);
      if (!image.Write(folder + name)) return false;
    }
  }
  return true;
}

bool Backgrounds(const ArtContext& context) {
  struct Output {
    const char* name;
    Image (*draw)();
  } outputs[] = {
      {"loading_screen_generic.png", GenericBackground},
      {"loading_screen_berserker.png", BerserkerBackground},
      {"duel_board.png", DuelBoard},
  };
  for (const Output& output : outputs) {
    if (!output.draw().Write(context.folder + output.name)) return false;
  }
  return true;
}

bool WidgetAtlases(const ArtContext& context) {
  std::vector<ItemWords> icons = ReadItems(context.material + "items.xml");
  std::vector<std::string> perks = AttributeValues(context.material + "perks.xml", "id");
  if (icons.empty() || perks.empty()) {
    fprintf(stderr, "make_client_art: no item icons or perks in %s\n", context.material.c_str());
    return false;
  }
  const std::string& folder = context.folder;
  return ItemsAtlas(folder, icons, perks) && ItemFrameAtlas(folder) && PopupAtlas(folder) &&
         PerkAtlas(folder, perks) && BlazonAtlas(folder, context.material) && Portraits(folder) &&
         CardAtlases(folder, context.material);
}

}  // namespace

CLIENT_ART_STEP(Backgrounds, false);
CLIENT_ART_STEP(WidgetAtlases, true);

}  // namespace client_art

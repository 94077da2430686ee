// The online screens' pictures: the matchmaking compass, the rank badges and
// last-match marks of the multiplayer screen, and the arena's set cards,
// set icons and ticket slider, all in one atlas "online_atlas".
#include "tools/client_art/art.h"
#include "tools/client_art/pieces.h"

namespace client_art {
namespace {

constexpr Color kVictory = {0.32f, 0.62f, 0.30f};
constexpr Color kDefeat = {0.66f, 0.20f, 0.18f};

// A compass rose ring: a dark face, a gold rim, ticks at the eight winds.
void CompassRing(Image& image, float x, float y, float size) {
  // The radius keeps 2 pixels free at the cell's edge. At 256, c is 128 and r is 126, so the gold
  // rim covers radii 116 to 126 and the thin inner ring 100 to 104.
  const float c = size / 2, r = size / 2 - 2;
  image.Disc(x + c, y + c, r, kNight, 0.92f);
  image.Annulus(x + c, y + c, r - 10, r, kGold);
  image.Annulus(x + c, y + c, r - 26, r - 22, Mix(kGold, kNight, 0.5f));
  for (int i = 0; i < 8; ++i) {
    // The angle starts at north and turns clockwise. That is why x uses the sine and y subtracts
    // the cosine: i = 0 points up and i = 2 points right.
    const float a = static_cast<float>(i) * 3.14159265f / 4;
    // Even steps are the four main winds and get the longer ticks.
    const float len = i % 2 == 0 ? 24.0f : 14.0f;
    // A tick is a row of discs one pixel apart, close enough to merge into a line. It runs inwards
    // from r - 12: at size 256 a main wind goes from radius 114 to 91, the others from 114 to 101.
    for (float t = 0; t < len; t += 1.0f) {
      image.Disc(x + c + std::sin(a) * (r - 12 - t), y + c - std::cos(a) * (r - 12 - t), 2.2f,
                 kMoon);
    }
  }
}

// The needle, pointing up: ember north half, steel south half, gold pin.
void CompassArrow(Image& image, float x, float y, float size) {
  // At 256 the needle's tips lie 108 pixels from the centre, 8 short of the ring's gold rim. It
  // shares the ring's cell size and centre, so the two can be laid over each other.
  const float c = size / 2, r = size / 2 - 20;
  image.Polygon({{x + c, y + c - r}, {x + c + 22, y + c}, {x + c - 22, y + c}}, kEmber, 1.0f);
  image.Polygon({{x + c, y + c + r}, {x + c + 22, y + c}, {x + c - 22, y + c}}, kSteel, 1.0f);
  // The pin is drawn after both halves and covers the middle of the line where they meet.
  image.Disc(x + c, y + c, 12, kGold);
  image.Disc(x + c, y + c, 5, kNight);
}

// Rank badges: a shield in the rank's metal with one to five chevrons.
void RankBadge(Image& image, float x, float y, float size, int rank) {
  static const Color kMetals[] = {{0.55f, 0.38f, 0.22f},
                                  {0.68f, 0.70f, 0.74f},
                                  kGold,
                                  {0.45f, 0.78f, 0.86f},
                                  {0.72f, 0.42f, 0.86f}};
  // Rank counts from 1, so rank 1 takes the first metal and rank 5 the last, while 6 would start
  // again at the first. It must not be below 1, since rank 0 would give the index -1.
  const Color metal = kMetals[(rank - 1) % 5];
  const float c = size / 2;
  image.Polygon({{x + 10, y + 8},
                 {x + size - 10, y + 8},
                 {x + size - 10, y + c + 4},
                 {x + c, y + size - 6},
                 {x + 10, y + c + 4}},
                Mix(metal, {0, 0, 0}, 0.35f), 1.0f);
  // The second shield is set 6 pixels in from the top and sides and 8 from the tip, which leaves
  // the darker one showing as a border.
  image.Polygon({{x + 16, y + 14},
                 {x + size - 16, y + 14},
                 {x + size - 16, y + c + 2},
                 {x + c, y + size - 14},
                 {x + 16, y + c + 2}},
                metal, 1.0f);
  for (int i = 0; i < rank; ++i) {
    // Chevrons start 10 pixels apart. In a 96 cell the fifth runs from y + 64 to y + 77, just
    // above the inner shield's tip at y + 82; a sixth would run past that tip.
    const float cy = y + 24 + static_cast<float>(i) * 10;
    image.Polygon({{x + c - 18, cy},
                   {x + c, cy + 8},
                   {x + c + 18, cy},
                   {x + c + 18, cy + 5},
                   {x + c, cy + 13},
                   {x + c - 18, cy + 5}},
                  kNight, 0.85f);
  }
}

// Only the discs follow size. The tick and the cross use pixel offsets made for a 96 cell, so
// another size would leave them off centre.
void Banner(Image& image, float x, float y, float size, Color color, bool victory) {
  image.Disc(x + size / 2, y + size / 2, size / 2 - 3, Mix(color, {0, 0, 0}, 0.3f));
  image.Disc(x + size / 2, y + size / 2, size / 2 - 9, color);
  if (victory) {
    image.Polygon({{x + 26, y + 50},
                   {x + 40, y + 64},
                   {x + 70, y + 32},
                   {x + 76, y + 38},
                   {x + 40, y + 76},
                   {x + 20, y + 56}},
                  kMoon, 1.0f);
  } else {
    image.Polygon({{x + 28, y + 34}, {x + 34, y + 28}, {x + 68, y + 62}, {x + 62, y + 68}}, kMoon,
                  1.0f);
    // This bar is the first one mirrored about x + 48, the middle of a 96 cell: 28 becomes 68 and
    // 34 becomes 62.
    image.Polygon({{x + 62, y + 28}, {x + 68, y + 34}, {x + 34, y + 68}, {x + 28, y + 62}}, kMoon,
                  1.0f);
  }
}

// The last match's light behind the rank badge: a soft halo in the result's
// colour with a faint ring, fading out before the cell's edge.
void Clouds(Image& image, float x, float y, float size, Color tint) {
  const float cx = x + size / 2, cy = y + size / 2;
  image.Glow(cx, cy, size / 2 - 2, Mix(tint, kMoon, 0.25f), 0.9f);
  // The ring is drawn over the glow at low alpha; at 128 it lies between radii 43.5 and 46.1, well
  // inside the halo's 62.
  image.Annulus(cx, cy, size * 0.34f, size * 0.36f, Mix(tint, kMoon, 0.5f), 0.35f);
}

// A selected card keeps more of the hero's colour and has a gold rim; an unselected one is mixed
// further towards night and has a dull steel rim.
void SetCard(Image& image, float x, float y, float size, Color hero, bool selected) {
  image.Rect(x + 4, y + 4, x + size - 4, y + size - 4, Mix(hero, kNight, selected ? 0.35f : 0.7f));
  const Color rim = selected ? kGold : Mix(kSteel, kNight, 0.4f);
  // The rim is four strips 6 pixels wide along the card's edges. They overlap in the corners,
  // which is why they share one colour.
  image.Rect(x + 4, y + 4, x + size - 4, y + 10, rim);
  image.Rect(x + 4, y + size - 10, x + size - 4, y + size - 4, rim);
  image.Rect(x + 4, y + 4, x + 10, y + size - 4, rim);
  image.Rect(x + size - 10, y + 4, x + size - 4, y + size - 4, rim);
}

bool OnlineAtlas(const ArtContext& context) {
  AtlasSheet sheet(1024, 1024);
  sheet.Add("compass_ring", 256,
            [](Image& image, float x, float y) { CompassRing(image, x, y, 256); });
  sheet.Add("compass_arrow", 256,
            [](Image& image, float x, float y) { CompassArrow(image, x, y, 256); });
  for (int rank = 1; rank <= 5; ++rank) {
    char name[32];
    snprintf(name, sizeof name, "rank_badge_%02d", rank);
    sheet.Add(name, 96,
              [rank](Image& image, float x, float y) { RankBadge(image, x, y, 96, rank); });
  }
  sheet.Add("online_last_match_victory", 96,
            [](Image& image, float x, float y) { Banner(image, x, y, 96, kVictory, true); });
  sheet.Add("online_last_match_defeat", 96,
            [](Image& image, float x, float y) { Banner(image, x, y, 96, kDefeat, false); });
  sheet.Add("online_stats_clouds_victory", 128,
            [](Image& image, float x, float y) { Clouds(image, x, y, 128, kVictory); });
  sheet.Add("online_stats_clouds_defeat", 128,
            [](Image& image, float x, float y) { Clouds(image, x, y, 128, kDefeat); });
  // A set card per hero of the play material, selected and not.
  std::vector<std::string> heroes = AttributeValues(context.material + "arena_sets.xml", "deck");
  // Decks and icons are read as two separate lists and each is counted from zero. The code below
  // does not pair a card with an icon by position.
  std::vector<std::string> icons = AttributeValues(context.material + "arena_sets.xml", "icon");
  int index = 0;
  for (const std::string& hero : heroes) {
    // The hue depends on the place in the list: 0.05, then 0.26, then 0.47. Reordering the sets in
    // the file therefore recolours their cards. A deck that is no known hero starts from the grey
    // that HeroById falls back to.
    const Color tint = Mix(HeroById(hero).color, Hue(static_cast<float>(index++) * 0.21f + 0.05f),
                           0.35f);
    for (bool selected : {true, false}) {
      // For the deck "witch" the two names are "arena_set_bg_witch_selected" and
      // "arena_set_bg_witch_normal".
      sheet.Add("arena_set_bg_" + hero + (selected ? "_selected" : "_normal"), 128,
                [&](Image& image, float x, float y) { SetCard(image, x, y, 128, tint, selected); });
    }
  }
  index = 0;
  for (const std::string& icon : icons) {
    // The first icons get the hues 0.3, 0.437 and 0.574, again by their place in the file.
    const Color tint = Hue(static_cast<float>(index++) * 0.137f + 0.3f);
    // The set's emblem as a token's art, ringed in gold.
    sheet.Add(
        icon, 128,
        [&](Image& image, float x, float y) {
          // The icon's name also chooses the motif, through the words PaintTokenArt finds in it.
          // The art is 120 wide with 4 pixels free around it, so its own dark rim lies at radii
          // 55.2 to 60, mostly below the gold ring of 56 to 63.
          PaintTokenArt(image, x + 4, y + 4, 120, icon, tint);
          image.Annulus(x + 64, y + 64, 56, 63, kGold);
        },
        64);
  }
  sheet.Add("ticket_notch", 64, [](Image& image, float x, float y) {
    image.Rect(x + 28, y + 8, x + 36, y + 56, Mix(kGold, kNight, 0.3f));
  });
  sheet.Add("ticket_cursor", 64, [](Image& image, float x, float y) {
    image.Polygon({{x + 32, y + 58}, {x + 56, y + 18}, {x + 8, y + 18}}, kEmber, 1.0f);
    // The gold triangle lies inside the ember one and leaves it as a border. Both point down.
    image.Polygon({{x + 32, y + 48}, {x + 46, y + 24}, {x + 18, y + 24}}, kGold, 1.0f);
  });
  sheet.Add("locked_icon", 64, [](Image& image, float x, float y) {
    // The shackle is a full ring. Its lower part, down to y + 38, disappears in the body, which
    // starts at y + 26 in the same gold.
    image.Annulus(x + 32, y + 24, 9, 14, kGold);
    image.Rect(x + 14, y + 26, x + 50, y + 56, kGold);
    image.Disc(x + 32, y + 40, 4, kNight);
  });
  return sheet.Write(context.folder, "online_atlas");
}

}  // namespace

CLIENT_ART_STEP(OnlineAtlas, true);

}  // namespace client_art

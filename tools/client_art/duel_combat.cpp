// The duel's end and its blows: the game-over flags, banners and glows, the
// reward boxes with their icons and rank badges, and the splashes of hits,
// misses, parries and evasions. Titles are written by the description's
// text areas, so the pictures carry shapes and colours only.
#include "tools/client_art/art.h"

namespace client_art {
namespace {

// Paints the pictures for a duel's end and for its blows into one sheet, written as
// "duel_combat_atlas". Most groups are small tables of name and colour run through one painter, so
// a new variant is usually a new row. The outcome colours here are shared by flags, decorations,
// titles and arena icons, and changing one recolours all its uses. Banner and Star supply the
// shapes that recur, and the painters place everything relative to the corner of their own cell.
constexpr Color kVictory = {0.86f, 0.70f, 0.22f};
constexpr Color kDefeat = {0.45f, 0.10f, 0.12f};
// Used for a decoration and a title only; the flags and the arena icons come in victory and defeat
// alone.
constexpr Color kDraw = {0.42f, 0.46f, 0.58f};
constexpr Color kWhite = {1.0f, 1.0f, 1.0f};

// A hanging banner: a cloth with a notched tail and a darker rim.
void Banner(Image& image, float x, float y, float s, Color cloth) {
  // Left, right and bottom edges as shares of the size: at 512 they are 76.8, 435.2 and 486.4. The
  // insets and the rod further down are fixed pixels and do not scale with it.
  const float l = x + s * 0.15f, r = x + s * 0.85f, b = y + s * 0.95f;
  // The darker shape goes first and the smaller cloth over it, which leaves a rim of 6 pixels at
  // the sides. The middle point lies higher than the two lower corners, which cuts the notch into
  // the tail.
  image.Polygon({{l, y}, {r, y}, {r, b}, {x + s * 0.5f, y + s * 0.78f}, {l, b}},
                Mix(cloth, {0, 0, 0}, 0.35f), 1.0f);
  image.Polygon(
      {{l + 6, y}, {r - 6, y}, {r - 6, b - 12}, {x + s * 0.5f, y + s * 0.72f}, {l + 6, b - 12}},
      cloth, 1.0f);
  // The rod comes last to cover the cloth's top edge, and it sticks out 4 pixels on either side.
  image.Rect(l - 4, y, r + 4, y + 10, kGold, 1.0f);
}

// Builds a five-pointed star as one outline of ten corners that alternate between the outer and
// inner radius. The inner radius has to be the smaller one for the points to face as placed.
void Star(Image& image, float cx, float cy, float outer, float inner, Color color, float a) {
  std::vector<std::pair<float, float>> points;
  for (int i = 0; i < 10; ++i) {
    // Starts at minus a quarter turn, which is straight up because y grows downwards, and advances
    // by a tenth of a turn, 36 degrees, per corner.
    const float angle = -1.5707963f + i * 0.6283185f;
    const float radius = i % 2 == 0 ? outer : inner;
    points.push_back({cx + radius * std::cos(angle), cy + radius * std::sin(angle)});
  }
  image.Polygon(points, color, a);
}

bool DuelCombatAtlas(const ArtContext& context) {
  AtlasSheet sheet(2048, 2048, 2);
  // The flag of the outcome and its decoration.
  const std::pair<const char*, Color> flags[] = {{"flag_victory", kVictory},
                                                 {"flag_defeat", kDefeat}};
  for (const auto& [name, color] : flags) {
    // The colour is captured under a new copy because plain capture of a structured binding is not
    // allowed before C++20. The later loops over such tables do the same.
    sheet.Add(name, 512, [color = color](Image& image, float x, float y) {
      Banner(image, x, y, 512.0f, color);
    });
  }
  const std::pair<const char*, Color> decorations[] = {{"flag_decoration_victory", kVictory},
                                                       {"flag_decoration_defeat", kDefeat},
                                                       {"flag_decoration_draw", kDraw}};
  for (const auto& [name, color] : decorations) {
    sheet.Add(name, 256, [color = color](Image& image, float x, float y) {
      image.Disc(x + 128, y + 128, 110, Mix(color, {0, 0, 0}, 0.4f));
      // Covers the outer 14 pixels of the disc, leaving a field of radius 96 in which the star of
      // radius 80 fits.
      image.Annulus(x + 128, y + 128, 96, 110, kGold);
      Star(image, x + 128, y + 128, 80, 34, Mix(color, kWhite, 0.3f), 1.0f);
    });
  }
  // Titles: a plaque under the outcome's word (the word is text).
  const std::pair<const char*, Color> titles[] = {
      {"title_victory", kVictory}, {"title_defeat", kDefeat}, {"title_draw", kDraw}};
  for (const auto& [name, color] : titles) {
    sheet.Add(name, 256, [color = color](Image& image, float x, float y) {
      // The plaque is 80 high and centred on the cell's middle, y 128. The gold lines lie inside
      // its height, so they narrow the room for the word to 64.
      image.Rect(x + 8, y + 88, x + 248, y + 168, Mix(color, {0, 0, 0}, 0.3f), 0.95f);
      image.Rect(x + 8, y + 88, x + 248, y + 96, kGold);
      image.Rect(x + 8, y + 160, x + 248, y + 168, kGold);
    });
  }
  // The side banners behind the game-over blazons, and their glows.
  sheet.Add("banner_winner", 512,
            [](Image& image, float x, float y) { Banner(image, x, y, 512.0f, kVictory); });
  // Takes kDusk rather than the defeat colour, so a change to kDefeat does not reach this banner.
  sheet.Add("banner_loser", 512,
            [](Image& image, float x, float y) { Banner(image, x, y, 512.0f, kDusk); });
  const std::pair<const char*, Color> glows[] = {{"winner_glow", kGold},
                                                 {"loser_glow", kEmber},
                                                 {"banner_winner_glow", kMoon},
                                                 {"banner_loser_glow", kBlood}};
  for (const auto& [name, color] : glows) {
    sheet.Add(name, 256, [color = color](Image& image, float x, float y) {
      // Radius 126 leaves 2 pixels free on each side of the cell, so the glow does not end in a
      // straight cut.
      image.Glow(x + 128, y + 128, 126, color, 0.9f);
    });
  }
  // The reward box and its icons.
  sheet.Add("reward_box_bg", 256, [](Image& image, float x, float y) {
    image.Rect(x, y, x + 256, y + 256, {0.12f, 0.12f, 0.20f}, 0.92f);
    image.Rect(x, y, x + 256, y + 6, kGold);
    image.Rect(x, y + 250, x + 256, y + 256, kGold);
  });
  sheet.Add("reward_icon_gold", 128, [](Image& image, float x, float y) {
    // Three coins stepping 20 right and 18 up, each over the one before. The darker disc, slightly
    // larger and 4 lower, shows below the coin as its edge.
    for (int i = 0; i < 3; ++i) {
      image.Disc(x + 44 + i * 20, y + 84 - i * 18, 34, Mix(kGold, {0, 0, 0}, 0.3f));
      image.Disc(x + 44 + i * 20, y + 80 - i * 18, 32, kGold);
    }
  });
  sheet.Add("reward_icon_shards", 128, [](Image& image, float x, float y) {
    const Color shard = {0.42f, 0.87f, 0.86f};
    image.Polygon({{x + 64, y + 8}, {x + 100, y + 64}, {x + 64, y + 120}, {x + 28, y + 64}}, shard,
                  1.0f);
    // A translucent white over the upper right quarter lightens the shard's own colour there and
    // makes it look cut.
    image.Polygon({{x + 64, y + 8}, {x + 100, y + 64}, {x + 64, y + 64}}, kWhite, 0.4f);
  });
  sheet.Add("reward_icon_quest", 128, [](Image& image, float x, float y) {
    image.Rect(x + 24, y + 12, x + 104, y + 116, kMoon);
    // Four lines of writing, 6 high and 20 apart; the last ends at y 98, well above the sheet's
    // lower edge at 116.
    for (int i = 0; i < 4; ++i) image.Rect(x + 36, y + 32 + i * 20, x + 92, y + 38 + i * 20, kHill);
  });
  sheet.Add("check_mark", 128, [](Image& image, float x, float y) {
    image.Polygon({{x + 14, y + 64},
                   {x + 34, y + 44},
                   {x + 54, y + 70},
                   {x + 102, y + 18},
                   {x + 120, y + 38},
                   {x + 54, y + 110}},
                  {0.2f, 0.85f, 0.3f}, 1.0f);
  });
  sheet.Add("reward_icon_arena_victory", 128, [](Image& image, float x, float y) {
    Star(image, x + 64, y + 64, 58, 26, kVictory, 1.0f);
  });
  sheet.Add("reward_icon_arena_defeat", 128, [](Image& image, float x, float y) {
    Star(image, x + 64, y + 64, 58, 26, kDefeat, 1.0f);
  });
  sheet.Add("reward_icon_generic", 128, [](Image& image, float x, float y) {
    image.Rect(x + 20, y + 44, x + 108, y + 116, kEmber);
    // The lid is 6 wider than the box on both sides and overlaps its top by 6. The ribbon follows
    // last so that it crosses both.
    image.Rect(x + 14, y + 30, x + 114, y + 50, Mix(kEmber, kWhite, 0.2f));
    image.Rect(x + 56, y + 30, x + 72, y + 116, kGold);
  });
  sheet.Add("menu_gold_booster_off", 128, [](Image& image, float x, float y) {
    image.Disc(x + 64, y + 64, 54, {0.35f, 0.35f, 0.38f});
    image.Polygon({{x + 70, y + 14},
                   {x + 38, y + 70},
                   {x + 62, y + 70},
                   {x + 54, y + 114},
                   {x + 90, y + 54},
                   {x + 66, y + 54}},
                  {0.6f, 0.6f, 0.62f}, 1.0f);
  });
  sheet.Add("menu_gold_booster_on", 128, [](Image& image, float x, float y) {
    // Painted before the disc, which hides all but the outer 10 pixels. The bolt below repeats the
    // corners of the "off" picture, so that switching between the two changes colour and glow but
    // not the shape.
    image.Glow(x + 64, y + 64, 64, kGold, 0.6f);
    image.Disc(x + 64, y + 64, 54, kEmber);
    image.Polygon({{x + 70, y + 14},
                   {x + 38, y + 70},
                   {x + 62, y + 70},
                   {x + 54, y + 114},
                   {x + 90, y + 54},
                   {x + 66, y + 54}},
                  kGold, 1.0f);
  });
  // Rank badges by rank number, growing brighter.
  for (int rank = 1; rank <= 12; ++rank) {
    char name[32];
    // Two digits with a leading zero, from "rank_badge_01" to "rank_badge_12"; whoever looks a
    // badge up has to pad the number in the same way.
    snprintf(name, sizeof(name), "rank_badge_%02d", rank);
    sheet.Add(name, 128, [rank](Image& image, float x, float y) {
      // The divisor is a float, as whole numbers would give 0 for every rank below 12. Rank 1 is
      // about 8 percent gold, rank 6 half and rank 12 fully gold.
      const Color color = Mix(kDusk, kGold, rank / 12.0f);
      image.Polygon({{x + 64, y + 6},
                     {x + 118, y + 34},
                     {x + 108, y + 96},
                     {x + 64, y + 122},
                     {x + 20, y + 96},
                     {x + 10, y + 34}},
                    color, 1.0f);
      // A third of the rank, rounded up: ranks 1 to 3 show one bar, 4 to 6 two, and 10 to 12 four.
      // The fourth bar ends at y 96, where the badge begins to narrow to its tip.
      for (int i = 0; i < (rank + 2) / 3; ++i) {
        image.Rect(x + 40, y + 40 + i * 16, x + 88, y + 48 + i * 16, kMoon);
      }
    });
  }
  // Splashes of the blows: the floating splash shows one above a blazon.
  const std::pair<const char*, Color> splashes[] = {{"critical_hit", kEmber},
                                                    {"miss", kDusk},
                                                    {"parry", kMoon},
                                                    {"evade", {0.35f, 0.75f, 0.90f}},
                                                    {"retaliate", kBlood}};
  for (const auto& [name, color] : splashes) {
    sheet.Add(name, 128, [color = color](Image& image, float x, float y) {
      // A large star in the blow's colour with a smaller, paler one over it, which gives the
      // splash a bright core.
      Star(image, x + 64, y + 64, 62, 30, color, 0.95f);
      Star(image, x + 64, y + 64, 38, 18, Mix(color, kWhite, 0.5f), 0.9f);
    });
  }
  // The weapon swing of the attack animations: a pale crescent.
  sheet.Add("swing", 256, [](Image& image, float x, float y) {
    image.Annulus(x + 128, y + 160, 90, 120, kMoon, 0.85f);
    image.Rect(x, y + 160, x + 256, y + 256, {0, 0, 0}, 0.0f);
  });
  // Comes after the last Add, and its result is the result of the whole step.
  return sheet.Write(context.folder, "duel_combat_atlas");
}

}  // namespace

CLIENT_ART_STEP(DuelCombatAtlas, false);

}  // namespace client_art

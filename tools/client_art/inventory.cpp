// The character sheet's and the inventory's pictures: the cell backs (owned
// and not), the Forge and Armory tabs and their icons, the shard, the page
// gem, the equipped mark, the new-item ribbon and each hero's class logo.
#include "tools/client_art/art.h"
#include "tools/client_art/pieces.h"

namespace client_art {
namespace {

// The edge colour fills the whole square first and the fill then covers all but a 6 pixel frame,
// so swapping these two calls would hide the border. The frame's width is fixed and does not grow
// with size.
void Panel(Image& image, float x, float y, int size, Color fill, Color edge) {
  image.Rect(x, y, x + size, y + size, edge);
  image.Rect(x + 6, y + 6, x + size - 6, y + size - 6, fill);
  // In a cell of 128 this lighter band runs from y + 6 to y + 44.8. It keeps the frame's 6 pixel
  // inset, so the edge colour stays unmixed.
  image.Rect(x + 6, y + 6, x + size - 6, y + size * 0.35f, Mix(fill, {1, 1, 1}, 0.06f));
}

// The corners are fractions of s: at 64 the top is at (32, 3.2), the bottom at (32, 60.8) and the
// widest row at y + 28.8.
void Shard(Image& image, float x, float y, float s, Color color) {
  image.Polygon({{x + s * 0.5f, y + s * 0.05f},
                 {x + s * 0.85f, y + s * 0.45f},
                 {x + s * 0.5f, y + s * 0.95f},
                 {x + s * 0.15f, y + s * 0.45f}},
                color, 1);
  // This facet reuses the diamond's top and right corners, so a change to those must be made in
  // both polygons. It has to come second to lie over the body.
  image.Polygon({{x + s * 0.5f, y + s * 0.05f},
                 {x + s * 0.85f, y + s * 0.45f},
                 {x + s * 0.5f, y + s * 0.45f}},
                Mix(color, {1, 1, 1}, 0.5f), 1);
}

bool InventoryAtlas(const ArtContext& context) {
  AtlasSheet sheet(1024, 1024);
  sheet.Add("inventory_cell", 128, [](Image& image, float x, float y) {
    Panel(image, x, y, 128, {0.13f, 0.14f, 0.24f}, kGold);
  });
  sheet.Add("inventory_cell_unavailable", 128, [](Image& image, float x, float y) {
    Panel(image, x, y, 128, {0.08f, 0.08f, 0.12f}, {0.3f, 0.3f, 0.36f});
  });
  sheet.Add("fullscreen_popup_tab_selected", 128, [](Image& image, float x, float y) {
    Panel(image, x, y, 128, {0.36f, 0.26f, 0.12f}, kGold);
  });
  sheet.Add("fullscreen_popup_tab_normal", 128, [](Image& image, float x, float y) {
    Panel(image, x, y, 128, {0.12f, 0.13f, 0.22f}, {0.32f, 0.3f, 0.36f});
  });
  sheet.Add("forge_icon", 64, [](Image& image, float x, float y) {
    image.Rect(x + 8, y + 36, x + 56, y + 48, {0.55f, 0.55f, 0.6f});
    image.Rect(x + 20, y + 48, x + 44, y + 58, {0.4f, 0.4f, 0.45f});
    // The glow reaches 20 pixels from y + 24, down to y + 44, so it also lights the top of the
    // block, which begins at y + 36.
    image.Glow(x + 32, y + 24, 20, kEmber, 0.9f);
  });
  sheet.Add("armory_icon", 64, [](Image& image, float x, float y) {
    image.Polygon(
        {{x + 10, y + 8}, {x + 54, y + 8}, {x + 54, y + 34}, {x + 32, y + 58}, {x + 10, y + 34}},
        {0.55f, 0.58f, 0.68f}, 1);
    image.Polygon(
        {{x + 18, y + 14}, {x + 46, y + 14}, {x + 46, y + 32}, {x + 32, y + 48}, {x + 18, y + 32}},
        {0.2f, 0.3f, 0.55f}, 1);
  });
  sheet.Add("shard_icon", 64, [](Image& image, float x, float y) {
    Shard(image, x, y, 64, {0.35f, 0.85f, 0.9f});
  });
  // The menu's sheet has a picture of this name too, with its own outline and colour; a change
  // here does not reach that one.
  sheet.Add("shard_price_icon", 64, [](Image& image, float x, float y) {
    Shard(image, x, y, 64, {0.35f, 0.85f, 0.9f});
  });
  sheet.Add("page_gem", 32, [](Image& image, float x, float y) {
    image.Disc(x + 16, y + 16, 14, {1, 1, 1});
  });
  sheet.Add("equip_icon", 64, [](Image& image, float x, float y) {
    image.Disc(x + 32, y + 32, 28, {0.2f, 0.6f, 0.25f});
    // The tick is one closed outline: three points along its upper side, then three back along the
    // lower side.
    image.Polygon({{x + 16, y + 32},
                   {x + 28, y + 44},
                   {x + 48, y + 20},
                   {x + 52, y + 26},
                   {x + 28, y + 52},
                   {x + 12, y + 36}},
                  {1, 1, 1}, 1);
  });
  sheet.Add("new_ribbon", 64, [](Image& image, float x, float y) {
    image.Rect(x, y + 16, x + 64, y + 48, kEmber);
    image.Rect(x, y + 16, x + 64, y + 20, Mix(kEmber, {1, 1, 1}, 0.4f));
  });
  for (const HeroLook& hero : Heroes()) {
    // The name is built from the hero's id, as in "class_logo_witch", so an entry added to
    // Heroes() gets a logo here without further code.
    sheet.Add(std::string("class_logo_") + hero.id, 128, [&](Image& image, float x, float y) {
      PaintBlazon(image, x, y, 128, hero.id, hero.color);
    });
  }
  return sheet.Write(context.folder, "inventory_atlas");
}

}  // namespace

CLIENT_ART_STEP(InventoryAtlas, false);

}  // namespace client_art

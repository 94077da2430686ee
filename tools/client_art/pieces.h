// The pictures more than one atlas shows: each hero's look (colours, portrait,
// emblem), the item icons by kind, the token art motifs and the chests. Each
// painter fills the square of `size` pixels at (x, y) and draws nothing
// outside it, so the same piece reads alike in every atlas.
#pragma once

#include <string>
#include <vector>

#include "tools/client_art/art.h"

namespace client_art {

// Outlines and the darkest shading.
constexpr Color kInk = {0.05f, 0.04f, 0.06f};
constexpr Color kSteel = {0.62f, 0.66f, 0.74f};
constexpr Color kWood = {0.36f, 0.22f, 0.12f};
constexpr Color kShard = {0.53f, 1.0f, 0.99f};

struct HeroLook {
  const char* id;
  Color color;   // the garment and the hero's token colour
  Color accent;  // trim, emblem and glow
  Color skin;
};

// Every hero of the play material, and the stand-in look for an unknown id.
const std::vector<HeroLook>& Heroes();
const HeroLook& HeroById(const std::string& id);

// The hero's head and shoulders over a lit background; `variant` turns the
// background and the garment's shade (the portraits a player can pick).
void PaintPortrait(Image& image, float x, float y, float size, const HeroLook& hero, int variant);

// The hero's emblem (cross, crescent, dagger, axe, skull, target, flame) in
// `color`, centred in the square.
void PaintEmblem(Image& image, float x, float y, float size, const std::string& heroId,
                 Color color);

// A round shield of `color` with a gold rim and the hero's emblem on it: the
// blazon on the board and in the store.
void PaintBlazon(Image& image, float x, float y, float size, const std::string& heroId,
                 Color color);

// One item of the play material, as its icon shows it.
struct ItemWords {
  std::string icon, type, itemClass, rarity;
};
std::vector<ItemWords> ReadItems(const std::string& itemsFile);

// An item's picture by its kind (sword, axe, dagger, hammer, staff, orb, gun,
// shield, tower shield, or a trinket by its name: ring, coin, bone, charm) on
// a dark round ground whose rim follows the rarity.
void PaintItemIcon(Image& image, float x, float y, float size, const ItemWords& item);

// A token's art: a motif picked from the words of the card's name (strike,
// shield, fire, heal, ...) drawn in `tint` over a vignetted round ground.
void PaintTokenArt(Image& image, float x, float y, float size, const std::string& visual,
                   Color tint);

// A chest in three-quarter view: wooden body and side, a rounded lid, metal
// bands with rivets and a lock plate. `tier` 0..4 gives plainer to richer
// metal; an open chest shows its glowing inside under the raised lid.
void PaintChest(Image& image, float x, float y, float size, int tier, bool open);

}  // namespace client_art

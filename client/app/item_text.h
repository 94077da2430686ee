// The texts an item slot shows: the item's tooltip description, and the
// numbers on its value badge and AP gem with their colours.
#pragma once

#include <string>

#include "engine/render/text_markup.h"
#include "engine/render/vector_math.h"

class Item;

// "Axe" ... "Gun" for the weapon classes 1 to 9; "" otherwise.
const char* WeaponClassName(const Item& item);
// "Main-Hand", "Two-Hand", "Off-Hand", "Shield" or "Trinket"; "" otherwise.
const char* ItemTypeName(const Item& item);

// Appends the item's tooltip text; nothing for a null item.
void BuildItemDescription(const Item* item, TextAreaBuffer& buffer);

// A number drawn on the frame.
struct NumberLabel {
  std::string text;
  Vector4 color;
};

// The number `shown` against the item's own `base`: green when it is the
// better one, red when the worse one, `same` when they are equal.
NumberLabel MakeNumberLabel(int shown, int base, bool lowerIsBetter, const Vector4& same);

// What the value badge and the AP gem show. `value` and `apCost` of -1 stand
// for the item's own; `charges` is what a trinket has left.
struct ItemBadge {
  NumberLabel value;
  NumberLabel cost;
};
ItemBadge ComputeItemBadge(const Item& item, int value, int apCost, int charges);

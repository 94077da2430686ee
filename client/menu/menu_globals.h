// The menu library's process-wide objects, all defined in menu_globals.cpp
// and built before the entry point in this order: the inventory's sort-mode
// lists (Forge, then Armory), the new-player hint table, the daily-quest
// slots, the arena tickets. Their declarations stay with the areas that use
// them; this header names the ones that have no other home.
#pragma once

#include "client/menu/menu_options.h"

// Index 0 to MenuOptions::kHints - 1; constant data.
extern const MenuOptions::Hint g_newPlayerHints[MenuOptions::kHints];

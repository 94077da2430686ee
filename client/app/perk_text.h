// The texts of a perk: its tooltip and its hero-specific description.
#pragma once

#include <string>

#include "engine/render/text_markup.h"

class Perk;

// Appends the tooltip of `perk` as carried by that hero at `level` (0 or less:
// not unlocked): the title, the unlock line when locked, and the description.
void BuildPerkTooltip(TextAreaBuffer& buffer, const Perk& perk, const std::string& heroId,
                      int level);

// Appends the hero's description of the perk with the value of `level` (0
// uses the first level's) put in place of "VAL", in green. A hero without a
// description is logged and appends nothing.
void BuildPerkDescription(TextAreaBuffer& buffer, const Perk& perk, const std::string& heroId,
                          int level);

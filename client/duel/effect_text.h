// The texts of a lasting effect on the board: what it does at a value, how
// long it lasts, and the tooltip made of both.
#pragma once

#include <string>

#include "engine/render/text_markup.h"

class Action;

// Selects the critical-hit text of the item's weapon class.
constexpr int kCriticalDescriptionIndex = 255;

// The effect text of `action` at `value`: part `descriptionIndex` of its
// ";"-separated effect description (or description), with the first "AVAL"
// replaced by |value| and the first "SVAL" by the signed value. Wrong
// critical-hit data is logged and gives "".
std::string BuildEffectText(const Action& action, int descriptionIndex, int value);

// The sentence for a duration code: 0 none, 100 the next attack, -5 to -1
// the turn-bound kinds, above 100 a count of attacks, else a count of turns.
std::string EffectDurationText(int duration);

// Appends the tooltip: the action's name as the title, then the effect and
// duration lines.
void BuildEffectTooltip(TextAreaBuffer& buffer, const Action& action, const std::string& effectText,
                        const std::string& durationText);

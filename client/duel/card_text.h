// The text of a token (card): its description with the duel's values put
// into the templates, split where the card offers two options.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine/render/vector_math.h"

class Card;

// Keyed by card name + ":" + value name.
using CardValues = std::map<std::string, int32_t>;

struct CardText {
  // Backslash-escaped rich text, as the text area decodes it.
  std::string text;
  // Where the first option ends and the second starts; -1 without options.
  int firstOptionEnd = -1;
  int secondOptionStart = -1;

  // The first option alone, closed with a full stop.
  std::string FirstOption() const;
  // The second option alone, starting with an upper-case letter.
  std::string SecondOption() const;
};

// Expands the templates of a description: "{kind:name}" with the kinds
// "key" (the value), "plural" ("s" unless the value is 1), "turn_counter"
// and "turn_counter_next". A template without ":" or of another kind gives
// nothing; an unclosed "{" ends the text.
CardText BuildCardText(const std::string& description, const std::string& cardName,
                       const CardValues& values);

// The AP cost on a token against its base cost: white without brackets when
// equal, else red (above) or green (below) with "(base)" beside it.
struct CardCostLook {
  Vector4 color;
  std::string bracket;  // empty: hidden
};
CardCostLook ComputeCardCost(int cost, int baseCost);

#include "game/deck.h"

Deck::Deck() { levels.emplace_back(); }

bool Deck::computeValues(std::map<std::string, int32_t>* values, int32_t level) const {
  if (level < 1 || level > numLevels()) return false;
  for (const ValueModifier& value : defaultValues) {
    (*values)[value.action + ":" + value.name] = value.value;
  }
  for (int32_t n = 1; n <= level; ++n) {
    for (const ValueModifier& modifier : levels[n].modifiers) {
      int32_t& slot = (*values)[modifier.action + ":" + modifier.name];
      // Wraps instead of overflowing on absurd data.
      slot =
          static_cast<int32_t>(static_cast<uint32_t>(slot) + static_cast<uint32_t>(modifier.value));
    }
  }
  return true;
}

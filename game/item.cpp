#include "game/item.h"

bool matchesRestriction(const std::string& heroes, const std::string& code, bool exact) {
  if (exact) return heroes == code;
  if (heroes.empty() || code.empty()) return false;
  // Only the blank separates words; a word may be longer than the code.
  size_t start = 0;
  while (start <= heroes.size()) {
    size_t end = heroes.find(' ', start);
    if (end == std::string::npos) end = heroes.size();
    if (end - start >= code.size() && heroes.compare(start, code.size(), code) == 0) return true;
    start = end + 1;
  }
  return false;
}

#include "game/action.h"

#include <cstring>

namespace {

// The length of a tag's name: the part before its first ':'.
size_t NameLength(const std::string& tag) {
  size_t colon = tag.find(':');
  return colon == std::string::npos ? tag.size() : colon;
}

}  // namespace

bool Action::hasTag(const char* name, bool ignoreValue) const {
  if (name == nullptr) return false;
  size_t length = strlen(name);
  for (const std::string& tag : tags) {
    if (ignoreValue) {
      if (NameLength(tag) == length && tag.compare(0, length, name) == 0) return true;
    } else if (tag == name) {
      return true;
    }
  }
  return false;
}

const char* Action::tagValue(const char* name) const {
  if (name == nullptr || *name == '\0') return nullptr;
  size_t length = strlen(name);
  for (const std::string& tag : tags) {
    if (NameLength(tag) != length || tag.compare(0, length, name) != 0) continue;
    // Past the ':', or the tag's terminator when it has no value.
    return tag.c_str() + (length < tag.size() ? length + 1 : length);
  }
  return nullptr;
}

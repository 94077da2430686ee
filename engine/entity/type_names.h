// What both type registries accept as a type name.
#pragma once

// A non-empty ASCII text of letters, digits and "_" that does not start with
// a digit: type names become parts of script class names.
inline bool IsTypeIdentifier(const char* name) {
  auto isLetter = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  };
  if (!name || !isLetter(name[0])) return false;
  for (const char* c = name + 1; *c; ++c) {
    if (!isLetter(*c) && !(*c >= '0' && *c <= '9')) return false;
  }
  return true;
}

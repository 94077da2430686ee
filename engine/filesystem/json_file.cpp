// JSON documents read from packages. This lives with the packages so that the
// JSON support itself needs nothing but the file layer.
#include <cstdlib>

#include "engine/filesystem/package.h"
#include "engine/support/json.h"

bool Json::parsePackageFile(Package* package, const char* name) {
  if (package == nullptr) return false;
  uint32_t size = 0;
  uint8_t* text = package->ReadFile(name, &size, true);
  if (text == nullptr) return false;
  bool parsed = parse(reinterpret_cast<const char*>(text), static_cast<ptrdiff_t>(size));
  free(text);
  return parsed;
}

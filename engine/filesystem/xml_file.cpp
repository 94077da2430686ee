// XML documents read from packages. This lives with the packages so that the
// XML support itself needs nothing but the file layer.
#include "engine/filesystem/package.h"
#include "engine/support/xml.h"

bool XML::Parse(Package* package, const char* fileName) {
  if (package == nullptr) return false;
  // A missing file gives null, which parses to false without a message.
  return ParseInPlace(reinterpret_cast<char*>(package->ReadFile(fileName, nullptr, true)));
}

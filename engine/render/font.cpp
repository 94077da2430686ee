#include "engine/render/font.h"

// No face is loaded yet: there is nothing to cache or release.
bool FontInitialize(Package* package) { return false; }
void FontShutdown() {}
void FontFlushGlyphCache() {}

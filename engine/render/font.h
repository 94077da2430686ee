// Font faces and their glyph caches.
#pragma once

class Package;

// Application start-up: loads the faces from `package`. False when none loaded.
bool FontInitialize(Package* package);
// Application shutdown: drops the caches and closes the faces.
void FontShutdown();
// Drops every glyph cache and glyph page; called when the window size changes.
void FontFlushGlyphCache();

// How the client application chooses g_textureLODBias at start-up: from its
// "TextureLODBias" option, else 1 on a small screen to save texture memory.
#pragma once

#include <cstdint>

class CommandLineMap;

// Sets the bias from the option "TextureLODBias" (a negative value counts as
// 0; absent, 0), logging a bias other than 0.
void SetTextureLODBiasFromCommandLine(const CommandLineMap& commandLine);
// During initialisation: a bias still 0 becomes 1 when the smaller side of
// the primary screen (width x height) is at most 1024 pixels.
void SetTextureLODBiasForScreen(int32_t screenWidth, int32_t screenHeight);

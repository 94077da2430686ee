/*
 * Both functions write g_textureLODBias, where 0 stands for no choice yet. The command line has to
 * be applied first, because the screen check leaves any other value alone.
 */
#include "engine/render/texture_lod_bias.h"

#include <algorithm>

#include "engine/app/command_line_map.h"
#include "engine/platform/log.h"
#include "engine/render/atlas.h"

void SetTextureLODBiasFromCommandLine(const CommandLineMap& commandLine) {
  int32_t bias = commandLine.GetInt("TextureLODBias", 0);
  g_textureLODBias = bias > 0 ? static_cast<uint32_t>(bias) : 0u;
  if (g_textureLODBias != 0) {
    PLog("Texture LOD bias set to %u from the command line.", g_textureLODBias);
  }
}

void SetTextureLODBiasForScreen(int32_t screenWidth, int32_t screenHeight) {
  // An option given as 0 gets past this test too, just like an absent one.
  if (g_textureLODBias != 0) return;
  int32_t larger = std::max(screenWidth, screenHeight);
  int32_t smaller = std::min(screenWidth, screenHeight);
  // 1920x1080 keeps 0, while 1280x1024 gets 1.
  if (smaller > 1024) {
    PLog("Using full resolution textures.");
    return;
  }
  g_textureLODBias = 1;
  PLog("Set texture LOD bias to %u due to small screen resolution (%dx%d).", g_textureLODBias,
       larger, smaller);
}

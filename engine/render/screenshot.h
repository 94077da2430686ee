// Saving what the window shows, for development runs and pixel tests.
#pragma once

#include <cstdint>
#include <vector>

// Reads the bound framebuffer's (0, 0, width, height) as RGBA rows from the
// top down.
std::vector<uint8_t> ReadFramePixels(int32_t width, int32_t height);
// Writes RGBA rows (top down) as a PNG file at `path` (any path: a developer
// names it). False, with an error line, when the file cannot be written.
bool WritePNGFile(const char* path, const uint8_t* rgba, int32_t width, int32_t height);
// Both: the current frame of a window of that size.
bool SaveFramePNG(const char* path, int32_t width, int32_t height);

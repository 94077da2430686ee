/*
 * Turns the bound framebuffer into a PNG file in two steps that also work alone: pixels are read
 * back and flipped into tightly packed RGBA rows, then libpng encodes them row by row. The rows
 * pass between the steps in a vector, whose emptiness signals a failed read.
 */
#include "engine/render/screenshot.h"

#include <png.h>

#include <cstdio>

#include "engine/platform/log.h"
#include "engine/render/gl_functions.h"

std::vector<uint8_t> ReadFramePixels(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return {};
  std::vector<uint8_t> bottomUp(static_cast<size_t>(width) * height * 4);
  // Rows must be packed without gaps to fit the buffer: under an alignment of 8, a width of 3
  // would take 16 bytes a row, not 12.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
  // OpenGL's rows start at the bottom; image files start at the top.
  std::vector<uint8_t> topDown(bottomUp.size());
  size_t row = static_cast<size_t>(width) * 4;
  for (int32_t y = 0; y < height; ++y) {
    // With height 3, output row 0 comes from source row 2.
    const uint8_t* source = bottomUp.data() + static_cast<size_t>(height - 1 - y) * row;
    std::copy(source, source + row, topDown.data() + static_cast<size_t>(y) * row);
  }
  return topDown;
}

bool WritePNGFile(const char* path, const uint8_t* rgba, int32_t width, int32_t height) {
  FILE* file = fopen(path, "wb");
  if (!file) {
    PLOG_ERROR("Cannot write the image '%s'.", path);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info;
  // A libpng error inside this block jumps back here with a nonzero value, so the else branch runs
  // and the cleanup below still happens.
  if (ok && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < height; ++y) {
      png_write_row(png, const_cast<png_bytep>(rgba + static_cast<size_t>(y) * width * 4));
    }
    png_write_end(png, nullptr);
  } else {
    ok = false;
  }
  // Also reached when either struct could not be created, hence the null checks.
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  // A full disk may show only when the file is closed.
  if (fclose(file) != 0) ok = false;
  if (!ok) PLOG_ERROR("Cannot write the image '%s'.", path);
  return ok;
}

bool SaveFramePNG(const char* path, int32_t width, int32_t height) {
  std::vector<uint8_t> pixels = ReadFramePixels(width, height);
  // Empty means a width or height of zero or less; no file is opened then.
  if (pixels.empty()) return false;
  return WritePNGFile(path, pixels.data(), width, height);
}

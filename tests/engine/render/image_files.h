// PNG and JPEG files for the atlas tests, written with libpng and libjpeg.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PngImage {
  int width = 0, height = 0;
  int colorType = 6;  // PNG_COLOR_TYPE_RGB_ALPHA
  int bitDepth = 8;
  bool interlaced = false;
  std::vector<uint8_t> pixels;        // rows packed as the colour type and depth say
  std::vector<uint8_t> palette;       // RGB triples, for palette images
  std::vector<uint8_t> transparency;  // alpha per palette entry (a tRNS chunk)
};

// The file's bytes.
std::string EncodePNG(const PngImage& image);
// `components` is 3 (RGB) or 1 (grey).
std::string EncodeJPEG(int width, int height, int components, const std::vector<uint8_t>& pixels,
                       int quality = 95);

// width x height copies of one pixel's bytes.
std::vector<uint8_t> Fill(int width, int height, const std::vector<uint8_t>& pixel);
// An RGBA image of one colour.
PngImage SolidRGBA(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);

// Premultiplication of RGBA pixels by their alpha, for images whose
// transparency comes from a palette.
//
// Each colour byte c of a pixel with alpha a becomes c * a / 255 rounded to
// the nearest integer (so opaque pixels stay as they are), alpha stays. With SSSE3 (checked once
// per run) four pixels are done at a time, with exactly the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// `pixels` holds `count` RGBA pixels.
void PremultiplyAlpha(uint8_t* pixels, size_t count);
// The same, also writing each pixel's alpha to `alpha` (count bytes).
void PremultiplyAlphaExtract(uint8_t* pixels, uint8_t* alpha, size_t count);

// Whether the four-pixel form runs on this processor.
bool PremultiplyUsesSSSE3();

// The one-pixel-at-a-time forms, whatever the processor offers.
void PremultiplyAlphaPortable(uint8_t* pixels, size_t count);
void PremultiplyAlphaExtractPortable(uint8_t* pixels, uint8_t* alpha, size_t count);

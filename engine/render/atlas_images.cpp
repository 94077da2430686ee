// Page image decoders: PNG through libpng, JPEG through libjpeg, both reading
// from a package file. They run on loading threads as well as on the main
// thread and touch no OpenGL.
//
// Both libraries report fatal errors by a callback that must not return;
// ours jump back to the decoder with longjmp. Only C frames (the library's
// and our read callbacks, which own nothing) lie between the setjmp and the
// jump. Locals that the error path reads either are volatile or are the
// library's structures, which it changes in memory through pointers.
#include <png.h>
#include <setjmp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs size_t and FILE first.
#include <jerror.h>
#include <jpeglib.h>

#include "engine/filesystem/package.h"
#include "engine/platform/log.h"
#include "engine/render/atlas.h"
#include "engine/render/premultiply.h"

namespace {

constexpr uint32_t kJpegBlockSize = 524288;

// A 16-byte aligned buffer for the premultiplication's vector loads, freed
// with free(); null when the size is absurd or memory is short.
uint8_t* AllocPixels(size_t size) {
  if (size == 0 || size > (SIZE_MAX >> 1)) return nullptr;
  return static_cast<uint8_t*>(aligned_alloc(16, (size + 15) & ~static_cast<size_t>(15)));
}

// ---- PNG ------------------------------------------------------------------

struct PngReader {
  PackageFile* file;
  const char* atlasName;
};

void PngReadData(png_structp png, png_bytep data, png_size_t length) {
  auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
  if (length > UINT32_MAX || !reader->file->Read(data, static_cast<uint32_t>(length))) {
    png_error(png, "Cannot read file");
  }
}

void PngError(png_structp png, png_const_charp message) {
  auto* atlasName = static_cast<const char*>(png_get_error_ptr(png));
  PLOG_ERROR("libpng message for '%s': %s.", atlasName, message);
  png_longjmp(png, 1);
}

void PngWarning(png_structp png, png_const_charp message) {
  auto* atlasName = static_cast<const char*>(png_get_error_ptr(png));
  PLOG_WARNING("libpng message for '%s': %s.", atlasName, message);
}

// ---- JPEG -----------------------------------------------------------------

struct JpegSource {
  jpeg_source_mgr manager;
  PackageFile* file;
  JOCTET* buffer;
};

struct JpegErrors {
  jpeg_error_mgr manager;
  jmp_buf jump;
  const char* atlasName;
};

void JpegInitSource(j_decompress_ptr) {}

boolean JpegFillInputBuffer(j_decompress_ptr info) {
  auto* source = reinterpret_cast<JpegSource*>(info->src);
  uint32_t got = source->file->ReadUpTo(source->buffer, kJpegBlockSize);
  // A file that ends early fails the image instead of being padded with a
  // fake end marker (which would upload a half-grey page).
  if (got == 0) ERREXIT(info, JERR_INPUT_EOF);
  source->manager.next_input_byte = source->buffer;
  source->manager.bytes_in_buffer = got;
  return TRUE;
}

void JpegSkipInputData(j_decompress_ptr info, long count) {
  auto* source = reinterpret_cast<JpegSource*>(info->src);
  if (count <= 0) return;
  size_t left = static_cast<size_t>(count);
  while (left > source->manager.bytes_in_buffer) {
    left -= source->manager.bytes_in_buffer;
    JpegFillInputBuffer(info);
  }
  source->manager.next_input_byte += left;
  source->manager.bytes_in_buffer -= left;
}

void JpegTermSource(j_decompress_ptr) {}

void JpegOutputMessage(j_common_ptr info) {
  char text[JMSG_LENGTH_MAX];
  info->err->format_message(info, text);
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  PLog("libjpeg message for '%s': %s.", errors->atlasName, text);
}

[[noreturn]] void JpegErrorExit(j_common_ptr info) {
  info->err->output_message(info);
  longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

}  // namespace

// PNG: the 8-byte signature, then chunks that libpng reads. Accepted: bit
// depth 8 with colour type grey (1 channel), RGB (3), RGBA (4, unchanged),
// grey with alpha (expanded to RGBA, unchanged) or palette (RGB; with a
// transparency chunk RGBA, premultiplied here). Interlaced images are
// de-interlaced by libpng.
uint8_t* Atlas::LoadPNG(PackageFile* file, int32_t* width, int32_t* height, int32_t* channels,
                        std::vector<uint8_t>* alphaMask) {
  return DecodePNG(file, m_name.c_str(), width, height, channels, alphaMask);
}

uint8_t* Atlas::DecodePNG(PackageFile* file, const char* atlasName, int32_t* width, int32_t* height,
                          int32_t* channels, std::vector<uint8_t>* alphaMask) {
  png_byte signature[8];
  if (!file->Read(signature, sizeof signature) || png_sig_cmp(signature, 0, sizeof signature)) {
    PLOG_ERROR("Invalid PNG signature for '%s'.", atlasName);
    return nullptr;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, const_cast<char*>(atlasName),
                                           PngError, PngWarning);
  if (png == nullptr) {
    PLOG_ERROR("png_create_read_struct() failed for '%s'.", atlasName);
    return nullptr;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    PLOG_ERROR("png_create_info_struct(info) failed for '%s'.", atlasName);
    png_destroy_read_struct(&png, nullptr, nullptr);
    return nullptr;
  }
  png_infop endInfo = png_create_info_struct(png);
  if (endInfo == nullptr) {
    PLOG_ERROR("png_create_info_struct(endInfo) failed for '%s'.", atlasName);
    png_destroy_read_struct(&png, &info, nullptr);
    return nullptr;
  }

  PngReader reader{file, atlasName};
  png_set_read_fn(png, &reader, PngReadData);
  png_set_sig_bytes(png, sizeof signature);

  uint8_t* volatile pixels = nullptr;
  png_bytep* volatile rows = nullptr;
  if (setjmp(png_jmpbuf(png))) {
    PLOG_ERROR("cannot decompress PNG for '%s'.", atlasName);
    free(pixels);
    free(rows);
    png_destroy_read_struct(&png, &info, &endInfo);
    return nullptr;
  }

  png_read_info(png, info);
  png_uint_32 imageWidth = png_get_image_width(png, info);
  png_uint_32 imageHeight = png_get_image_height(png, info);
  // The header alone tells the size: refuse what no texture can hold before
  // allocating and decoding it.
  if (imageWidth > kMaxImageSize || imageHeight > kMaxImageSize) {
    PLOG_ERROR("PNG '%s' is %ux%u, larger than %dx%d.", atlasName,
               static_cast<unsigned>(imageWidth), static_cast<unsigned>(imageHeight), kMaxImageSize,
               kMaxImageSize);
    png_destroy_read_struct(&png, &info, &endInfo);
    return nullptr;
  }
  int bitDepth = png_get_bit_depth(png, info);
  int colorType = png_get_color_type(png, info);
  if (bitDepth != 8) {
    PLOG_ERROR("unsupported bit depth %d for PNG '%s'.", bitDepth, atlasName);
    png_destroy_read_struct(&png, &info, &endInfo);
    return nullptr;
  }
  int32_t count = 0;
  bool premultiply = false;
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
      count = 1;
      break;
    case PNG_COLOR_TYPE_RGB:
      count = 3;
      break;
    case PNG_COLOR_TYPE_PALETTE:
      png_set_palette_to_rgb(png);
      if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(png);
        count = 4;
        premultiply = true;
      } else {
        count = 3;
      }
      break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      count = 4;
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      // Two bytes per pixel fit none of the page formats: widen to RGBA.
      png_set_gray_to_rgb(png);
      count = 4;
      break;
    default:
      PLOG_ERROR("unsupported color type %d for PNG '%s'.", colorType, atlasName);
      png_destroy_read_struct(&png, &info, &endInfo);
      return nullptr;
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  size_t rowBytes = static_cast<size_t>(imageWidth) * static_cast<size_t>(count);
  if (png_get_rowbytes(png, info) != rowBytes) png_error(png, "unexpected row size");
  size_t pixelCount = static_cast<size_t>(imageWidth) * imageHeight;
  pixels = AllocPixels(rowBytes * imageHeight);
  rows = static_cast<png_bytep*>(malloc(sizeof(png_bytep) * imageHeight));
  if (pixels == nullptr || rows == nullptr) png_error(png, "out of memory");
  for (png_uint_32 y = 0; y < imageHeight; ++y) rows[y] = pixels + rowBytes * y;
  png_read_image(png, rows);
  png_read_end(png, endInfo);
  free(rows);
  rows = nullptr;
  png_destroy_read_struct(&png, &info, &endInfo);

  uint8_t* result = pixels;
  if (count == 4 && alphaMask != nullptr) {
    alphaMask->resize(pixelCount);
    if (premultiply) {
      PremultiplyAlphaExtract(result, alphaMask->data(), pixelCount);
    } else {
      for (size_t i = 0; i < pixelCount; ++i) (*alphaMask)[i] = result[i * 4 + 3];
    }
  } else if (premultiply) {
    PremultiplyAlpha(result, pixelCount);
  }
  *width = static_cast<int32_t>(imageWidth);
  *height = static_cast<int32_t>(imageHeight);
  *channels = count;
  return result;
}

// JPEG: baseline or progressive, 3 components (YCbCr or RGB), decoded to RGB.
// The file is read in blocks of 512 KB.
uint8_t* Atlas::LoadJPG(PackageFile* file, int32_t* width, int32_t* height, int32_t* channels) {
  return DecodeJPG(file, m_name.c_str(), width, height, channels);
}

uint8_t* Atlas::DecodeJPG(PackageFile* file, const char* atlasName, int32_t* width, int32_t* height,
                          int32_t* channels) {
  jpeg_decompress_struct info;
  info.mem = nullptr;  // what jpeg_destroy_decompress tests
  JpegErrors errors;
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = JpegErrorExit;
  errors.manager.output_message = JpegOutputMessage;
  errors.atlasName = atlasName;

  JpegSource source;
  source.file = file;
  source.buffer = static_cast<JOCTET*>(malloc(kJpegBlockSize));
  if (source.buffer == nullptr) return nullptr;

  uint8_t* volatile pixels = nullptr;
  volatile bool headerRead = false;
  if (setjmp(errors.jump)) {
    if (!headerRead) {
      PLOG_ERROR("Cannot read JPEG header for '%s'.", atlasName);
    } else {
      PLOG_ERROR("Cannot decode JPEG for '%s'.", atlasName);
    }
    jpeg_destroy_decompress(&info);
    free(pixels);
    free(source.buffer);
    return nullptr;
  }
  jpeg_create_decompress(&info);
  source.manager.init_source = JpegInitSource;
  source.manager.fill_input_buffer = JpegFillInputBuffer;
  source.manager.skip_input_data = JpegSkipInputData;
  source.manager.resync_to_restart = jpeg_resync_to_restart;
  source.manager.term_source = JpegTermSource;
  source.manager.next_input_byte = nullptr;
  source.manager.bytes_in_buffer = 0;
  info.src = &source.manager;

  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    PLOG_ERROR("Cannot read JPEG header for '%s'.", atlasName);
    jpeg_destroy_decompress(&info);
    free(source.buffer);
    return nullptr;
  }
  headerRead = true;
  if (info.image_width > kMaxImageSize || info.image_height > kMaxImageSize) {
    PLOG_ERROR("JPEG '%s' is %ux%u, larger than %dx%d.", atlasName,
               static_cast<unsigned>(info.image_width), static_cast<unsigned>(info.image_height),
               kMaxImageSize, kMaxImageSize);
    jpeg_destroy_decompress(&info);
    free(source.buffer);
    return nullptr;
  }
  if (info.num_components != 3) {
    PLOG_ERROR("Unsupported number of compunents %d for '%s'.", info.num_components, atlasName);
    jpeg_destroy_decompress(&info);
    free(source.buffer);
    return nullptr;
  }
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  size_t rowBytes = static_cast<size_t>(info.output_width) * 3;
  pixels = AllocPixels(rowBytes * info.output_height);
  if (pixels == nullptr || info.output_components != 3) ERREXIT(&info, JERR_OUT_OF_MEMORY);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels + rowBytes * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  *width = static_cast<int32_t>(info.output_width);
  *height = static_cast<int32_t>(info.output_height);
  *channels = 3;
  jpeg_destroy_decompress(&info);
  free(source.buffer);
  return pixels;
}

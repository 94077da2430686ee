// make_art: paints the interface art of base.pak and the window icon.
//
//   make_art FOLDER
//
// writes into FOLDER:
//   controls_atlas.png  one page with the images of the shared widget looks,
//                       straight (not premultiplied) alpha like any authored
//                       art: the data build premultiplies it when it packs it
//   controls_atlas.xml  the page's slots (x, y, width, height in texture
//                       coordinates, px_width, px_height in pixels)
//   window_icon.bmp     the 32 x 32 window icon, 32-bit BGRA with a
//                       BITMAPV4HEADER whose masks give the alpha byte
//
// Shapes are rounded rectangles, circles and triangles, covered by 4 x 4
// samples per pixel so that their edges are soft; layers are composited in
// premultiplied floats and stored straight.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Color {
  float r, g, b, a;
};

Color Hex(uint32_t rgb, float alpha = 1.0f) {
  return {((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f,
          alpha};
}

// The one palette of the looks.
const Color kFieldFill = Hex(0x121821);
const Color kFieldBorder = Hex(0x5A6E8C);
const Color kTrackBorder = Hex(0x3C4C63);
const Color kAccentTop = Hex(0x5AA6EE);
const Color kAccentBottom = Hex(0x2D6DB0);
const Color kAccentEdge = Hex(0x1D4A7A);
const Color kLight = Hex(0xE8EEF6);
const Color kControlFill = Hex(0x2A3749);

// A premultiplied float image.
struct Canvas {
  int width, height;
  std::vector<float> pixels;  // r, g, b, a premultiplied
  Canvas(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 4, 0.0f) {}
};

using Inside = std::function<bool(float x, float y)>;
using Paint = std::function<Color(float x, float y)>;

// Composites `paint` over the canvas where `inside` holds, within the box.
void Fill(Canvas* canvas, int x0, int y0, int w, int h, const Inside& inside, const Paint& paint) {
  for (int y = y0; y < y0 + h; ++y) {
    for (int x = x0; x < x0 + w; ++x) {
      int hits = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx)
          if (inside(x + (sx + 0.5f) / 4.0f, y + (sy + 0.5f) / 4.0f)) ++hits;
      if (hits == 0) continue;
      Color c = paint(x + 0.5f, y + 0.5f);
      float a = c.a * hits / 16.0f;
      float* p = &canvas->pixels[(static_cast<size_t>(y) * canvas->width + x) * 4];
      p[0] = c.r * a + p[0] * (1.0f - a);
      p[1] = c.g * a + p[1] * (1.0f - a);
      p[2] = c.b * a + p[2] * (1.0f - a);
      p[3] = a + p[3] * (1.0f - a);
    }
  }
}

Inside RoundedRect(float x0, float y0, float x1, float y1, float radius) {
  return [=](float x, float y) {
    if (x < x0 || x > x1 || y < y0 || y > y1) return false;
    float cx = std::clamp(x, x0 + radius, x1 - radius);
    float cy = std::clamp(y, y0 + radius, y1 - radius);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
  };
}

Inside Triangle(float ax, float ay, float bx, float by, float cx, float cy) {
  return [=](float x, float y) {
    auto side = [](float px, float py, float qx, float qy, float x, float y) {
      return (qx - px) * (y - py) - (qy - py) * (x - px);
    };
    float d1 = side(ax, ay, bx, by, x, y), d2 = side(bx, by, cx, cy, x, y),
          d3 = side(cx, cy, ax, ay, x, y);
    bool negative = d1 < 0 || d2 < 0 || d3<0, positive = d1> 0 || d2 > 0 || d3 > 0;
    return !(negative && positive);
  };
}

Paint Solid(Color c) {
  return [=](float, float) { return c; };
}

Paint Vertical(Color top, Color bottom, float y0, float y1) {
  return [=](float, float y) {
    float t = std::clamp((y - y0) / (y1 - y0), 0.0f, 1.0f);
    return Color{top.r + (bottom.r - top.r) * t, top.g + (bottom.g - top.g) * t,
                 top.b + (bottom.b - top.b) * t, top.a + (bottom.a - top.a) * t};
  };
}

// A rounded box with a border of `border` pixels: the border colour under
// the fill, inset.
void Box(Canvas* canvas, int x, int y, int w, int h, float radius, float border, Color edge,
         const Paint& fill) {
  Fill(canvas, x, y, w, h, RoundedRect(x, y, x + w, y + h, radius), Solid(edge));
  Fill(canvas, x, y, w, h,
       RoundedRect(x + border, y + border, x + w - border, y + h - border,
                   std::max(radius - border, 0.5f)),
       fill);
}

struct Slot {
  std::string name;
  int x, y, w, h;
};

std::vector<Slot> PaintControls(Canvas* canvas) {
  std::vector<Slot> slots;
  auto add = [&](const char* name, int x, int y, int w, int h) {
    slots.push_back({name, x, y, w, h});
  };

  // Slider: the track, the filled value bar over it, the thumb.
  Box(canvas, 0, 0, 597, 10, 5.0f, 1.0f, kTrackBorder, Solid(kFieldFill));
  add("slider_track", 0, 0, 597, 10);
  Box(canvas, 0, 14, 597, 10, 5.0f, 1.0f, kAccentEdge, Vertical(kAccentTop, kAccentBottom, 14, 24));
  add("slider_bar", 0, 14, 597, 10);

  // Button: an accent gradient with a darker edge and a light top line.
  Box(canvas, 0, 28, 120, 40, 8.0f, 1.5f, kAccentEdge, Vertical(kAccentTop, kAccentBottom, 28, 68));
  Fill(canvas, 0, 28, 120, 4, RoundedRect(6, 29.5f, 114, 31.0f, 0.75f),
       Solid(Hex(0xFFFFFF, 0.35f)));
  add("button", 0, 28, 120, 40);

  // Input field: a dark well with a light edge.
  Box(canvas, 124, 28, 300, 44, 6.0f, 2.0f, kFieldBorder, Solid(kFieldFill));
  add("input_field", 124, 28, 300, 44);

  // Slider thumb: a light disc with an accent ring.
  Fill(canvas, 428, 28, 20, 20, RoundedRect(428, 28, 448, 48, 10.0f), Solid(kAccentBottom));
  Fill(canvas, 428, 28, 20, 20, RoundedRect(430.5f, 30.5f, 445.5f, 45.5f, 7.5f), Solid(kLight));
  add("slider_thumb", 428, 28, 20, 20);

  // Scroll bar: the buttons with arrows, the thumb, the track.
  Box(canvas, 452, 28, 20, 20, 5.0f, 1.0f, kFieldBorder, Solid(kControlFill));
  Fill(canvas, 452, 28, 20, 20, Triangle(462, 34, 467, 42, 457, 42), Solid(kLight));
  add("scroll_up", 452, 28, 20, 20);
  Box(canvas, 476, 28, 20, 20, 5.0f, 1.0f, kFieldBorder, Solid(kControlFill));
  Fill(canvas, 476, 28, 20, 20, Triangle(481, 34, 491, 34, 486, 42), Solid(kLight));
  add("scroll_down", 476, 28, 20, 20);
  Box(canvas, 500, 28, 20, 30, 6.0f, 1.0f, kAccentEdge,
      Vertical(kAccentTop, kAccentBottom, 28, 58));
  add("scroll_thumb", 500, 28, 20, 30);
  Box(canvas, 524, 28, 20, 200, 6.0f, 1.0f, kTrackBorder, Solid(kFieldFill));
  add("scroll_track", 524, 28, 20, 200);

  // Toggle, off then on (a toggle's slot offset 1 is "on"): an unlit slate
  // button (raised like a button, so it does not pass for an empty input
  // field), and the accent lit with a light rim. Drawn in the settings rows'
  // own shape (800 x 70), so the rim and corners are not stretched into
  // bright caps.
  Box(canvas, 0, 76, 456, 40, 8.0f, 1.5f, kTrackBorder,
      Vertical(Hex(0x3A4A60), kControlFill, 76, 116));
  Fill(canvas, 0, 76, 456, 4, RoundedRect(8, 77.5f, 448, 79.0f, 0.75f),
       Solid(Hex(0xFFFFFF, 0.12f)));
  add("toggle_off", 0, 76, 456, 40);
  Box(canvas, 0, 120, 456, 40, 8.0f, 2.0f, kLight, Vertical(kAccentTop, kAccentBottom, 120, 160));
  add("toggle_on", 0, 120, 456, 40);
  return slots;
}

// The icon: an accent tile holding a light card with a dark diamond.
void PaintIcon(Canvas* canvas) {
  Box(canvas, 0, 0, 32, 32, 7.0f, 1.0f, kAccentEdge, Vertical(kAccentTop, kAccentBottom, 0, 32));
  Fill(canvas, 0, 0, 32, 32, RoundedRect(9, 5, 23, 27, 2.5f), Solid(kLight));
  Fill(
      canvas, 0, 0, 32, 32,
      [](float x, float y) {
        return std::fabs(x - 16.0f) / 4.5f + std::fabs(y - 16.0f) / 7.0f <= 1.0f;
      },
      Solid(kAccentBottom));
}

uint8_t ToByte(float v) {
  return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// Straight RGBA bytes of the canvas.
std::vector<uint8_t> Straight(const Canvas& canvas) {
  std::vector<uint8_t> bytes(canvas.pixels.size());
  for (size_t i = 0; i < canvas.pixels.size(); i += 4) {
    float a = canvas.pixels[i + 3];
    for (int k = 0; k < 3; ++k) bytes[i + k] = a > 0.0f ? ToByte(canvas.pixels[i + k] / a) : 0;
    bytes[i + 3] = ToByte(a);
  }
  return bytes;
}

bool WritePNG(const std::string& path, const Canvas& canvas) {
  std::vector<uint8_t> bytes = Straight(canvas);
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(canvas.width);
  image.height = static_cast<png_uint_32>(canvas.height);
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr)) {
    fprintf(stderr, "make_art: cannot write '%s': %s\n", path.c_str(), image.message);
    return false;
  }
  return true;
}

void PutU16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(v & 0xFF);
  out->push_back((v >> 8) & 0xFF);
}
void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}

bool WriteBMP(const std::string& path, const Canvas& canvas) {
  std::vector<uint8_t> rgba = Straight(canvas);
  const uint32_t headerSize = 14 + 108, imageSize = canvas.width * canvas.height * 4;
  std::vector<uint8_t> file;
  file.push_back('B');
  file.push_back('M');
  PutU32(&file, headerSize + imageSize);
  PutU32(&file, 0);
  PutU32(&file, headerSize);
  // BITMAPV4HEADER: bottom-up rows, BI_BITFIELDS with an alpha mask.
  PutU32(&file, 108);
  PutU32(&file, canvas.width);
  PutU32(&file, canvas.height);
  PutU16(&file, 1);
  PutU16(&file, 32);
  PutU32(&file, 3);
  PutU32(&file, imageSize);
  PutU32(&file, 2835);
  PutU32(&file, 2835);
  PutU32(&file, 0);
  PutU32(&file, 0);
  PutU32(&file, 0x00FF0000);
  PutU32(&file, 0x0000FF00);
  PutU32(&file, 0x000000FF);
  PutU32(&file, 0xFF000000);
  PutU32(&file, 0x73524742);                      // "sRGB"
  for (int i = 0; i < 12; ++i) PutU32(&file, 0);  // end points and gamma, unused with sRGB
  for (int y = canvas.height - 1; y >= 0; --y) {
    for (int x = 0; x < canvas.width; ++x) {
      const uint8_t* p = &rgba[(static_cast<size_t>(y) * canvas.width + x) * 4];
      file.insert(file.end(), {p[2], p[1], p[0], p[3]});
    }
  }
  FILE* out = fopen(path.c_str(), "wb");
  bool ok = out && fwrite(file.data(), 1, file.size(), out) == file.size();
  if (out && fclose(out) != 0) ok = false;
  if (!ok) fprintf(stderr, "make_art: cannot write '%s'\n", path.c_str());
  return ok;
}

bool WriteDescription(const std::string& path, const std::vector<Slot>& slots, int pageWidth,
                      int pageHeight) {
  FILE* out = fopen(path.c_str(), "w");
  if (!out) {
    fprintf(stderr, "make_art: cannot write '%s'\n", path.c_str());
    return false;
  }
  fprintf(out, "<atlas num_pages=\"1\">\n");
  for (const Slot& slot : slots) {
    fprintf(out,
            "  <slot name=\"%s\" x=\"%.8f\" y=\"%.8f\" width=\"%.8f\" height=\"%.8f\" "
            "px_width=\"%d\" px_height=\"%d\"/>\n",
            slot.name.c_str(), double(slot.x) / pageWidth, double(slot.y) / pageHeight,
            double(slot.w) / pageWidth, double(slot.h) / pageHeight, slot.w, slot.h);
  }
  fprintf(out, "</atlas>\n");
  return fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_art FOLDER\n");
    return 2;
  }
  std::string folder = argv[1];
  if (!folder.empty() && folder.back() != '/') folder += '/';

  Canvas page(600, 232);
  std::vector<Slot> slots = PaintControls(&page);
  Canvas icon(32, 32);
  PaintIcon(&icon);
  bool ok = WritePNG(folder + "controls_atlas.png", page) &&
            WriteDescription(folder + "controls_atlas.xml", slots, page.width, page.height) &&
            WriteBMP(folder + "window_icon.bmp", icon);
  return ok ? 0 : 1;
}

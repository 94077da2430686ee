// make_client_art: draws the client's generated pictures as PNG files.
//
//   make_client_art <output folder>
//
// Every picture is built from a few shapes (gradients, layered ridges, discs,
// polygons, glows) in the one palette below, so the screens stay consistent
// without authored art files in the tree. The data build packs the results.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Color {
  float r, g, b;
};

Color Mix(Color a, Color b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// The palette: a night sky over dark hills, with gold and ember accents.
constexpr Color kNight = {0.07f, 0.08f, 0.16f};
constexpr Color kDusk = {0.20f, 0.22f, 0.38f};
constexpr Color kHorizon = {0.55f, 0.42f, 0.40f};
constexpr Color kHill = {0.10f, 0.11f, 0.20f};
constexpr Color kHillFar = {0.16f, 0.18f, 0.30f};
constexpr Color kGold = {0.84f, 0.67f, 0.32f};
constexpr Color kMoon = {0.93f, 0.88f, 0.76f};
constexpr Color kEmber = {0.78f, 0.27f, 0.20f};
constexpr Color kBlood = {0.30f, 0.07f, 0.08f};

class Image {
 public:
  Image(int width, int height) : m_width(width), m_height(height), m_pixels(width * height) {}

  int Width() const { return m_width; }
  int Height() const { return m_height; }

  void VerticalGradient(Color top, Color middle, Color bottom, float middleAt) {
    for (int y = 0; y < m_height; ++y) {
      float t = static_cast<float>(y) / static_cast<float>(m_height - 1);
      Color c = t < middleAt ? Mix(top, middle, t / middleAt)
                             : Mix(middle, bottom, (t - middleAt) / (1.0f - middleAt));
      for (int x = 0; x < m_width; ++x) At(x, y) = c;
    }
  }

  // A soft round light: `strength` at the centre, fading to nothing at `radius`.
  void Glow(float cx, float cy, float radius, Color color, float strength) {
    ForRect(cx - radius, cy - radius, cx + radius, cy + radius, [&](int x, int y) {
      float d = std::hypot(x - cx, y - cy) / radius;
      if (d < 1.0f) Blend(x, y, color, strength * (1.0f - d) * (1.0f - d));
    });
  }

  void Disc(float cx, float cy, float radius, Color color) {
    ForRect(cx - radius - 1, cy - radius - 1, cx + radius + 1, cy + radius + 1, [&](int x, int y) {
      float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
      Blend(x, y, color, std::clamp(radius - d + 0.5f, 0.0f, 1.0f));
    });
  }

  // A ridge line of summed sines; everything below it takes the colour.
  void Ridge(float baseY, float amplitude, float wavelength, float phase, Color color) {
    for (int x = 0; x < m_width; ++x) {
      float u = static_cast<float>(x) / wavelength;
      float top = baseY - amplitude * (0.6f * std::sin(u + phase) + 0.3f * std::sin(2.3f * u + 1.7f * phase) +
                                       0.1f * std::sin(5.1f * u + phase * 0.5f));
      for (int y = std::max(0, static_cast<int>(top)); y < m_height; ++y) {
        float cover = y == static_cast<int>(top) ? 1.0f - (top - std::floor(top)) : 1.0f;
        Blend(x, y, color, cover);
      }
    }
  }

  // A filled convex or concave polygon (even-odd), alpha `a`.
  void Polygon(const std::vector<std::pair<float, float>>& points, Color color, float a) {
    float minY = 1e9f, maxY = -1e9f;
    for (auto& p : points) {
      minY = std::min(minY, p.second);
      maxY = std::max(maxY, p.second);
    }
    for (int y = std::max(0, static_cast<int>(minY)); y <= std::min(m_height - 1, static_cast<int>(maxY)); ++y) {
      float sy = y + 0.5f;
      std::vector<float> xs;
      for (size_t i = 0; i < points.size(); ++i) {
        auto a0 = points[i];
        auto b0 = points[(i + 1) % points.size()];
        if ((a0.second <= sy) != (b0.second <= sy)) {
          xs.push_back(a0.first + (sy - a0.second) / (b0.second - a0.second) * (b0.first - a0.first));
        }
      }
      std::sort(xs.begin(), xs.end());
      for (size_t i = 0; i + 1 < xs.size(); i += 2) {
        for (int x = std::max(0, static_cast<int>(xs[i])); x < std::min(m_width, static_cast<int>(xs[i + 1])); ++x) {
          Blend(x, y, color, a);
        }
      }
    }
  }

  // Darkens towards the corners so the middle, where the text sits, reads best.
  void Vignette(float strength) {
    float cx = m_width * 0.5f, cy = m_height * 0.5f;
    float reach = std::hypot(cx, cy);
    for (int y = 0; y < m_height; ++y) {
      for (int x = 0; x < m_width; ++x) {
        float d = std::hypot(x - cx, y - cy) / reach;
        Blend(x, y, {0, 0, 0}, strength * d * d);
      }
    }
  }

  // Deterministic stars (a small linear congruential stream).
  void Stars(int count, float maxY, uint32_t seed) {
    for (int i = 0; i < count; ++i) {
      seed = seed * 1664525u + 1013904223u;
      float x = static_cast<float>(seed % static_cast<uint32_t>(m_width));
      seed = seed * 1664525u + 1013904223u;
      float y = static_cast<float>(seed % static_cast<uint32_t>(maxY));
      seed = seed * 1664525u + 1013904223u;
      float size = 0.6f + static_cast<float>(seed % 100) / 100.0f;
      Disc(x, y, size, kMoon);
    }
  }

  bool Write(const std::string& path) const {
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
      png_destroy_write_struct(&png, &info);
      fclose(file);
      return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, m_width, m_height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<size_t>(m_width) * 3);
    for (int y = 0; y < m_height; ++y) {
      for (int x = 0; x < m_width; ++x) {
        const Color& c = m_pixels[static_cast<size_t>(y) * m_width + x];
        row[x * 3 + 0] = static_cast<png_byte>(std::lround(std::clamp(c.r, 0.0f, 1.0f) * 255));
        row[x * 3 + 1] = static_cast<png_byte>(std::lround(std::clamp(c.g, 0.0f, 1.0f) * 255));
        row[x * 3 + 2] = static_cast<png_byte>(std::lround(std::clamp(c.b, 0.0f, 1.0f) * 255));
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return fclose(file) == 0;
  }

 private:
  Color& At(int x, int y) { return m_pixels[static_cast<size_t>(y) * m_width + x]; }
  void Blend(int x, int y, Color c, float a) {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height || a <= 0.0f) return;
    At(x, y) = Mix(At(x, y), c, a);
  }
  template <typename F>
  void ForRect(float x0, float y0, float x1, float y1, F f) {
    for (int y = std::max(0, static_cast<int>(y0)); y < std::min(m_height, static_cast<int>(y1) + 1); ++y) {
      for (int x = std::max(0, static_cast<int>(x0)); x < std::min(m_width, static_cast<int>(x1) + 1); ++x) f(x, y);
    }
  }

  int m_width, m_height;
  std::vector<Color> m_pixels;
};

// The backgrounds are 1366 x 768 pixels, drawn at 2732 x 1536 logical units:
// wide enough to fill a 16:9 window, the middle 4:3 mattering most.
constexpr int kWidth = 1366;
constexpr int kHeight = 768;

Image GenericBackground() {
  Image image(kWidth, kHeight);
  image.VerticalGradient(kNight, kDusk, kHorizon, 0.62f);
  image.Stars(160, kHeight * 0.5f, 7u);
  image.Glow(kWidth * 0.80f, kHeight * 0.15f, 150, kMoon, 0.35f);
  image.Disc(kWidth * 0.80f, kHeight * 0.15f, 40, kMoon);
  image.Ridge(kHeight * 0.66f, 60, 140, 0.3f, kHillFar);
  image.Ridge(kHeight * 0.78f, 48, 95, 2.1f, kHill);
  // A keep on the near hill: walls, two towers and a lit window.
  float keepX = kWidth * 0.24f, keepY = kHeight * 0.70f;
  image.Polygon({{keepX - 60, keepY + 40}, {keepX - 60, keepY - 40}, {keepX + 60, keepY - 40},
                 {keepX + 60, keepY + 40}},
                kHill, 1.0f);
  for (float dx : {-70.0f, 55.0f}) {
    image.Polygon({{keepX + dx, keepY + 40}, {keepX + dx, keepY - 95}, {keepX + dx + 15, keepY - 120},
                   {keepX + dx + 30, keepY - 95}, {keepX + dx + 30, keepY + 40}},
                  kHill, 1.0f);
  }
  image.Glow(keepX + 5, keepY - 10, 26, kGold, 0.8f);
  image.Disc(keepX + 5, keepY - 10, 5, kGold);
  image.Vignette(0.55f);
  return image;
}

Image BerserkerBackground() {
  Image image(kWidth, kHeight);
  image.VerticalGradient({0.09f, 0.05f, 0.08f}, kBlood, kEmber, 0.64f);
  image.Stars(60, kHeight * 0.35f, 11u);
  image.Glow(kWidth * 0.5f, kHeight * 0.72f, 420, kEmber, 0.55f);
  image.Ridge(kHeight * 0.70f, 70, 120, 1.2f, {0.16f, 0.07f, 0.08f});
  image.Ridge(kHeight * 0.82f, 40, 80, 3.3f, {0.08f, 0.04f, 0.05f});
  // A great axe against the fire: haft and a double blade.
  float cx = kWidth * 0.5f, cy = kHeight * 0.44f;
  image.Polygon({{cx - 7, cy - 190}, {cx + 7, cy - 190}, {cx + 7, cy + 210}, {cx - 7, cy + 210}},
                {0.12f, 0.07f, 0.06f}, 1.0f);
  image.Polygon({{cx + 6, cy - 150}, {cx + 120, cy - 210}, {cx + 95, cy - 80}, {cx + 120, cy + 40},
                 {cx + 6, cy - 20}},
                {0.20f, 0.17f, 0.18f}, 1.0f);
  image.Polygon({{cx - 6, cy - 150}, {cx - 120, cy - 210}, {cx - 95, cy - 80}, {cx - 120, cy + 40},
                 {cx - 6, cy - 20}},
                {0.20f, 0.17f, 0.18f}, 1.0f);
  image.Polygon({{cx + 95, cy - 80}, {cx + 120, cy - 210}, {cx + 112, cy - 80}, {cx + 120, cy + 40}},
                kGold, 0.8f);
  image.Polygon({{cx - 95, cy - 80}, {cx - 120, cy - 210}, {cx - 112, cy - 80}, {cx - 120, cy + 40}},
                kGold, 0.8f);
  image.Vignette(0.6f);
  return image;
}

// The duel board of the stand-in duel screen: a table of dark wood.
Image DuelBoard() {
  Image image(kWidth, kHeight);
  image.VerticalGradient({0.16f, 0.10f, 0.07f}, {0.26f, 0.17f, 0.11f}, {0.14f, 0.09f, 0.06f}, 0.5f);
  for (int i = 0; i < 12; ++i) {
    float y = kHeight * (i + 0.5f) / 12.0f;
    image.Polygon({{0, y - 1}, {static_cast<float>(kWidth), y - 1}, {static_cast<float>(kWidth), y + 1}, {0, y + 1}},
                  {0.08f, 0.05f, 0.03f}, 0.5f);
  }
  image.Glow(kWidth * 0.5f, kHeight * 0.5f, 520, kGold, 0.18f);
  image.Vignette(0.6f);
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_client_art <output folder>\n");
    return 2;
  }
  std::string folder = argv[1];
  if (!folder.empty() && folder.back() != '/') folder += '/';
  struct Output {
    const char* name;
    Image (*draw)();
  } outputs[] = {
      {"loading_screen_generic.png", GenericBackground},
      {"loading_screen_berserker.png", BerserkerBackground},
      {"duel_board.png", DuelBoard},
  };
  for (const Output& output : outputs) {
    if (!output.draw().Write(folder + output.name)) {
      fprintf(stderr, "make_client_art: cannot write %s%s\n", folder.c_str(), output.name);
      return 1;
    }
  }
  return 0;
}

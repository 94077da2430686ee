// The drawing kit of make_client_art: colours in the one palette, an image
// with a few shapes, and the atlas sheet that names its slots. Each group of
// pictures lives in a file of its own under tools/client_art and registers
// itself with CLIENT_ART_STEP; make_client_art runs every registered step.
#pragma once

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace client_art {

struct Color {
  float r, g, b;
};

inline Color Mix(Color a, Color b, float t) {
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
  // A transparent image starts fully transparent and is written with alpha.
  Image(int width, int height, bool transparent = false)
      : m_width(width),
        m_height(height),
        m_pixels(width * height),
        m_alpha(transparent ? width * height : 0, 0.0f) {}

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  // Drawing touches only pixels in [x0, x1) x [y0, y1) until the clip is
  // cleared: an atlas slot's picture stays in its cell.
  void SetClip(int x0, int y0, int x1, int y1) { m_clip = {x0, y0, x1, y1}; }
  void ClearClip() { m_clip = {0, 0, m_width, m_height}; }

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

  void Disc(float cx, float cy, float radius, Color color, float a = 1.0f) {
    ForRect(cx - radius - 1, cy - radius - 1, cx + radius + 1, cy + radius + 1, [&](int x, int y) {
      float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
      Blend(x, y, color, std::clamp(radius - d + 0.5f, 0.0f, 1.0f) * a);
    });
  }

  // A ring between two radii, with soft edges.
  void Annulus(float cx, float cy, float inner, float outer, Color color, float a = 1.0f) {
    ForRect(cx - outer - 1, cy - outer - 1, cx + outer + 1, cy + outer + 1, [&](int x, int y) {
      float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
      float cover =
          std::clamp(outer - d + 0.5f, 0.0f, 1.0f) * std::clamp(d - inner + 0.5f, 0.0f, 1.0f);
      Blend(x, y, color, cover * a);
    });
  }

  void Rect(float x0, float y0, float x1, float y1, Color color, float a = 1.0f) {
    Polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, color, a);
  }

  // A ridge line of summed sines; everything below it takes the colour.
  void Ridge(float baseY, float amplitude, float wavelength, float phase, Color color) {
    for (int x = 0; x < m_width; ++x) {
      float u = static_cast<float>(x) / wavelength;
      float top = baseY - amplitude * (0.6f * std::sin(u + phase) +
                                       0.3f * std::sin(2.3f * u + 1.7f * phase) +
                                       0.1f * std::sin(5.1f * u + phase * 0.5f));
      for (int y = std::max(0, static_cast<int>(top)); y < m_height; ++y) {
        float cover = y == static_cast<int>(top) ? 1.0f - (top - std::floor(top)) : 1.0f;
        Blend(x, y, color, cover);
      }
    }
  }

  // An ellipse, soft-edged like a disc.
  void Ellipse(float cx, float cy, float rx, float ry, Color color, float a = 1.0f) {
    ForRect(cx - rx - 1, cy - ry - 1, cx + rx + 1, cy + ry + 1, [&](int x, int y) {
      float dx = (x + 0.5f - cx) / rx, dy = (y + 0.5f - cy) / ry;
      float d = std::sqrt(dx * dx + dy * dy);
      // The edge in pixels, measured along the smaller radius.
      float edge = (1.0f - d) * std::min(rx, ry);
      Blend(x, y, color, std::clamp(edge + 0.5f, 0.0f, 1.0f) * a);
    });
  }

  // An ellipse lit from the upper left: lighter towards the light, darker
  // away from it, so round things read as round.
  void ShadedEllipse(float cx, float cy, float rx, float ry, Color color, float a = 1.0f) {
    const Color light = Mix(color, {1, 1, 1}, 0.45f), dark = Mix(color, {0, 0, 0}, 0.55f);
    ForRect(cx - rx - 1, cy - ry - 1, cx + rx + 1, cy + ry + 1, [&](int x, int y) {
      float dx = (x + 0.5f - cx) / rx, dy = (y + 0.5f - cy) / ry;
      float d = std::sqrt(dx * dx + dy * dy);
      float edge = (1.0f - d) * std::min(rx, ry);
      float lit = std::clamp(0.5f - 0.45f * (dx + dy) * 0.7071f - 0.25f * d * d, 0.0f, 1.0f);
      Color c = lit > 0.5f ? Mix(color, light, (lit - 0.5f) * 2.0f) : Mix(dark, color, lit * 2.0f);
      Blend(x, y, c, std::clamp(edge + 0.5f, 0.0f, 1.0f) * a);
    });
  }

  // A stroke of `width` from one point to another, with round ends.
  void Line(float x0, float y0, float x1, float y1, float width, Color color, float a = 1.0f) {
    const float r = width * 0.5f;
    ForRect(std::min(x0, x1) - r - 1, std::min(y0, y1) - r - 1, std::max(x0, x1) + r + 1,
            std::max(y0, y1) + r + 1, [&](int x, int y) {
              float px = x + 0.5f - x0, py = y + 0.5f - y0;
              float ex = x1 - x0, ey = y1 - y0;
              float length = ex * ex + ey * ey;
              float t = length > 0.0f ? std::clamp((px * ex + py * ey) / length, 0.0f, 1.0f) : 0.0f;
              float d = std::hypot(px - t * ex, py - t * ey);
              Blend(x, y, color, std::clamp(r - d + 0.5f, 0.0f, 1.0f) * a);
            });
  }

  // The outline of a closed polygon.
  void Outline(const std::vector<std::pair<float, float>>& points, float width, Color color,
               float a = 1.0f) {
    for (size_t i = 0; i < points.size(); ++i) {
      const auto& p = points[i];
      const auto& q = points[(i + 1) % points.size()];
      Line(p.first, p.second, q.first, q.second, width, color, a);
    }
  }

  // A polygon filled from `top` at its highest point to `bottom` at its lowest.
  void GradientPolygon(const std::vector<std::pair<float, float>>& points, Color top, Color bottom,
                       float a = 1.0f) {
    float minY = 1e9f, maxY = -1e9f;
    for (auto& p : points) {
      minY = std::min(minY, p.second);
      maxY = std::max(maxY, p.second);
    }
    const float span = std::max(1.0f, maxY - minY);
    Fill(points, [&](int, int y) { return Mix(top, bottom, (y + 0.5f - minY) / span); }, a);
  }

  // A filled convex or concave polygon (even-odd), alpha `a`.
  void Polygon(const std::vector<std::pair<float, float>>& points, Color color, float a) {
    Fill(points, [&](int, int) { return color; }, a);
  }

  // The polygon's pixels (even-odd), each coloured by `shade`(x, y).
  template <typename Shade>
  void Fill(const std::vector<std::pair<float, float>>& points, Shade shade, float a) {
    float minY = 1e9f, maxY = -1e9f;
    for (auto& p : points) {
      minY = std::min(minY, p.second);
      maxY = std::max(maxY, p.second);
    }
    for (int y = std::max(0, static_cast<int>(minY));
         y <= std::min(m_height - 1, static_cast<int>(maxY)); ++y) {
      float sy = y + 0.5f;
      std::vector<float> xs;
      for (size_t i = 0; i < points.size(); ++i) {
        auto a0 = points[i];
        auto b0 = points[(i + 1) % points.size()];
        if ((a0.second <= sy) != (b0.second <= sy)) {
          xs.push_back(a0.first +
                       (sy - a0.second) / (b0.second - a0.second) * (b0.first - a0.first));
        }
      }
      std::sort(xs.begin(), xs.end());
      for (size_t i = 0; i + 1 < xs.size(); i += 2) {
        // Partial cover at the span's two ends keeps slanted edges smooth.
        const float from = xs[i], to = xs[i + 1];
        for (int x = std::max(0, static_cast<int>(std::floor(from)));
             x < std::min(m_width, static_cast<int>(std::ceil(to))); ++x) {
          float cover = std::clamp(std::min(x + 1.0f, to) - std::max(static_cast<float>(x), from),
                                   0.0f, 1.0f);
          Blend(x, y, shade(x, y), a * cover);
        }
      }
    }
  }

  // Clears a transparent image outside the disc, with a soft edge: a round
  // picture for a round frame.
  void KeepDisc(float cx, float cy, float radius) {
    if (m_alpha.empty()) return;
    for (int y = 0; y < m_height; ++y) {
      for (int x = 0; x < m_width; ++x) {
        float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
        m_alpha[static_cast<size_t>(y) * m_width + x] *= std::clamp(radius - d + 0.5f, 0.0f, 1.0f);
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

  // Deterministic stars (a small linear congruential stream), none within
  // kStarlessEdge pixels of an edge: a backdrop's edge rows and columns are
  // drawn out over a window of another shape, and a star there would streak.
  static constexpr int kStarlessEdge = 4;
  void Stars(int count, float maxY, uint32_t seed) {
    const uint32_t across = static_cast<uint32_t>(std::max(1, m_width - 2 * kStarlessEdge));
    const uint32_t down = static_cast<uint32_t>(std::max(1.0f, maxY - kStarlessEdge));
    for (int i = 0; i < count; ++i) {
      seed = seed * 1664525u + 1013904223u;
      float x = static_cast<float>(kStarlessEdge + seed % across);
      seed = seed * 1664525u + 1013904223u;
      float y = static_cast<float>(kStarlessEdge + seed % down);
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
    bool alpha = !m_alpha.empty();
    int channels = alpha ? 4 : 3;
    png_set_IHDR(png, info, m_width, m_height, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<size_t>(m_width) * channels);
    auto byte = [](float v) {
      return static_cast<png_byte>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
    };
    for (int y = 0; y < m_height; ++y) {
      for (int x = 0; x < m_width; ++x) {
        size_t at = static_cast<size_t>(y) * m_width + x;
        const Color& c = m_pixels[at];
        row[x * channels + 0] = byte(c.r);
        row[x * channels + 1] = byte(c.g);
        row[x * channels + 2] = byte(c.b);
        if (alpha) row[x * channels + 3] = byte(m_alpha[at]);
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
    if (x < m_clip.x0 || y < m_clip.y0 || x >= m_clip.x1 || y >= m_clip.y1 || a <= 0.0f) return;
    if (m_alpha.empty()) {
      At(x, y) = Mix(At(x, y), c, a);
      return;
    }
    // "Over" on straight colours: what lies below shows through by its own alpha.
    float& below = m_alpha[static_cast<size_t>(y) * m_width + x];
    a = std::min(a, 1.0f);
    float out = a + below * (1.0f - a);
    At(x, y) = Mix(At(x, y), c, out > 0.0f ? a / out : 1.0f);
    below = out;
  }
  template <typename F>
  void ForRect(float x0, float y0, float x1, float y1, F f) {
    for (int y = std::max(0, static_cast<int>(y0));
         y < std::min(m_height, static_cast<int>(y1) + 1); ++y) {
      for (int x = std::max(0, static_cast<int>(x0));
           x < std::min(m_width, static_cast<int>(x1) + 1); ++x)
        f(x, y);
    }
  }

  struct Clip {
    int x0, y0, x1, y1;
  };
  int m_width, m_height;
  Clip m_clip = {0, 0, m_width, m_height};
  std::vector<Color> m_pixels;
  std::vector<float> m_alpha;  // empty for an opaque image
};

// The backgrounds are 1366 x 768 pixels, drawn at 2732 x 1536 logical units:
// wide enough to fill a 16:9 window, the middle 4:3 mattering most.
constexpr int kWidth = 1366;
constexpr int kHeight = 768;

// An atlas being drawn: slots placed left to right in rows of one image,
// and the description that names them.
class AtlasSheet {
 public:
  // `gap` transparent pixels between slots keep a sprite's filtered edge
  // from picking up its neighbour's border.
  AtlasSheet(int width, int height, int gap = 0) : m_image(width, height, true), m_gap(gap) {}

  // Places a slot of `size` pixels and hands its top-left corner to `draw`.
  // A slot drawn finer than it is shown gives its `shownSize` (the size a
  // sprite takes from its atlas); by default the two are the same.
  template <typename Draw>
  void Add(const std::string& name, int size, Draw draw, int shownSize = 0) {
    if (m_x + size > m_image.Width()) {
      m_x = 0;
      m_y += m_rowHeight;
      m_rowHeight = 0;
    }
    m_image.SetClip(m_x, m_y, m_x + size, m_y + size);
    draw(m_image, static_cast<float>(m_x), static_cast<float>(m_y));
    m_image.ClearClip();
    m_slots.push_back({name, m_x, m_y, size, shownSize > 0 ? shownSize : size});
    m_x += size + m_gap;
    m_rowHeight = std::max(m_rowHeight, size + m_gap);
  }

  bool Fits() const { return m_y + m_rowHeight <= m_image.Height(); }

  bool Write(const std::string& folder, const std::string& name) const {
    if (!Fits() || !m_image.Write(folder + name + ".png")) return false;
    FILE* file = fopen((folder + name + ".xml").c_str(), "wb");
    if (!file) return false;
    fprintf(file, "<atlas num_slots=\"%zu\">\n", m_slots.size());
    float w = static_cast<float>(m_image.Width()), h = static_cast<float>(m_image.Height());
    for (const Slot& slot : m_slots) {
      fprintf(file,
              "  <slot name=\"%s\" x=\"%.6f\" y=\"%.6f\" width=\"%.6f\" height=\"%.6f\" "
              "px_width=\"%d\" px_height=\"%d\"/>\n",
              slot.name.c_str(), slot.x / w, slot.y / h, slot.size / w, slot.size / h, slot.shown,
              slot.shown);
    }
    fprintf(file, "</atlas>\n");
    return fclose(file) == 0;
  }

 private:
  struct Slot {
    std::string name;
    int x, y, size, shown;
  };
  Image m_image;
  std::vector<Slot> m_slots;
  int m_gap = 0;
  int m_x = 0, m_y = 0, m_rowHeight = 0;
};

inline Color Hue(float h) {
  h = h - std::floor(h);
  float r = std::clamp(std::fabs(h * 6.0f - 3.0f) - 1.0f, 0.0f, 1.0f);
  float g = std::clamp(2.0f - std::fabs(h * 6.0f - 2.0f), 0.0f, 1.0f);
  float b = std::clamp(2.0f - std::fabs(h * 6.0f - 4.0f), 0.0f, 1.0f);
  return {r, g, b};
}

// The values of one attribute in a file of the play material, in file order
// (the items' "icon" attributes, the perks' ids).
inline std::vector<std::string> AttributeValues(const std::string& path,
                                                const std::string& attribute) {
  std::vector<std::string> names;
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return names;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  fclose(file);
  const std::string key = attribute + "=\"";
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
    at += key.size();
    size_t end = text.find('"', at);
    if (end == std::string::npos) break;
    names.push_back(text.substr(at, end - at));
  }
  return names;
}

// Where a step writes, and the play material's folder (with a trailing "/",
// empty when make_client_art was run without it).
struct ArtContext {
  std::string folder;
  std::string material;
};

using ArtStep = bool (*)(const ArtContext&);

// Registers a step at static initialisation; steps run in name order, so the
// output does not depend on link order. Returns true (for the macro).
bool RegisterArtStep(const char* name, ArtStep step, bool needsMaterial);

}  // namespace client_art

// Registers `function` (bool function(const client_art::ArtContext&)) as a
// step; `needsMaterial` steps run only with the play material's folder.
#define CLIENT_ART_STEP(function, needsMaterial)             \
  [[maybe_unused]] static const bool function##_registered = \
      client_art::RegisterArtStep(#function, function, needsMaterial)

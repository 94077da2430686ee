// make_client_art: draws the client's generated pictures as PNG files.
//
//   make_client_art <output folder> [<folder of the play material>]
//
// With the play material's folder it also draws the widgets' atlases (each a
// picture and its description), whose slots follow the items, perks and
// cards of the play material.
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
  // A transparent image starts fully transparent and is written with alpha.
  Image(int width, int height, bool transparent = false)
      : m_width(width),
        m_height(height),
        m_pixels(width * height),
        m_alpha(transparent ? width * height : 0, 0.0f) {}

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

  // A filled convex or concave polygon (even-odd), alpha `a`.
  void Polygon(const std::vector<std::pair<float, float>>& points, Color color, float a) {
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
        for (int x = std::max(0, static_cast<int>(xs[i]));
             x < std::min(m_width, static_cast<int>(xs[i + 1])); ++x) {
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
    if (x < 0 || y < 0 || x >= m_width || y >= m_height || a <= 0.0f) return;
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

  int m_width, m_height;
  std::vector<Color> m_pixels;
  std::vector<float> m_alpha;  // empty for an opaque image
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
  image.Polygon({{keepX - 60, keepY + 40},
                 {keepX - 60, keepY - 40},
                 {keepX + 60, keepY - 40},
                 {keepX + 60, keepY + 40}},
                kHill, 1.0f);
  for (float dx : {-70.0f, 55.0f}) {
    image.Polygon({{keepX + dx, keepY + 40},
                   {keepX + dx, keepY - 95},
                   {keepX + dx + 15, keepY - 120},
                   {keepX + dx + 30, keepY - 95},
                   {keepX + dx + 30, keepY + 40}},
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
  image.Polygon({{cx + 6, cy - 150},
                 {cx + 120, cy - 210},
                 {cx + 95, cy - 80},
                 {cx + 120, cy + 40},
                 {cx + 6, cy - 20}},
                {0.20f, 0.17f, 0.18f}, 1.0f);
  image.Polygon({{cx - 6, cy - 150},
                 {cx - 120, cy - 210},
                 {cx - 95, cy - 80},
                 {cx - 120, cy + 40},
                 {cx - 6, cy - 20}},
                {0.20f, 0.17f, 0.18f}, 1.0f);
  image.Polygon(
      {{cx + 95, cy - 80}, {cx + 120, cy - 210}, {cx + 112, cy - 80}, {cx + 120, cy + 40}}, kGold,
      0.8f);
  image.Polygon(
      {{cx - 95, cy - 80}, {cx - 120, cy - 210}, {cx - 112, cy - 80}, {cx - 120, cy + 40}}, kGold,
      0.8f);
  image.Vignette(0.6f);
  return image;
}

// The duel board of the stand-in duel screen: a table of dark wood.
Image DuelBoard() {
  Image image(kWidth, kHeight);
  image.VerticalGradient({0.16f, 0.10f, 0.07f}, {0.26f, 0.17f, 0.11f}, {0.14f, 0.09f, 0.06f}, 0.5f);
  for (int i = 0; i < 12; ++i) {
    float y = kHeight * (i + 0.5f) / 12.0f;
    image.Polygon({{0, y - 1},
                   {static_cast<float>(kWidth), y - 1},
                   {static_cast<float>(kWidth), y + 1},
                   {0, y + 1}},
                  {0.08f, 0.05f, 0.03f}, 0.5f);
  }
  image.Glow(kWidth * 0.5f, kHeight * 0.5f, 520, kGold, 0.18f);
  image.Vignette(0.6f);
  return image;
}

// An atlas being drawn: slots placed left to right in rows of one image,
// and the description that names them.
class AtlasSheet {
 public:
  AtlasSheet(int width, int height) : m_image(width, height, true) {}

  // Places a slot of `size` pixels and hands its top-left corner to `draw`.
  template <typename Draw>
  void Add(const std::string& name, int size, Draw draw) {
    if (m_x + size > m_image.Width()) {
      m_x = 0;
      m_y += m_rowHeight;
      m_rowHeight = 0;
    }
    draw(m_image, static_cast<float>(m_x), static_cast<float>(m_y));
    m_slots.push_back({name, m_x, m_y, size});
    m_x += size;
    m_rowHeight = std::max(m_rowHeight, size);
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
              slot.name.c_str(), slot.x / w, slot.y / h, slot.size / w, slot.size / h, slot.size,
              slot.size);
    }
    fprintf(file, "</atlas>\n");
    return fclose(file) == 0;
  }

 private:
  struct Slot {
    std::string name;
    int x, y, size;
  };
  Image m_image;
  std::vector<Slot> m_slots;
  int m_x = 0, m_y = 0, m_rowHeight = 0;
};

Color Hue(float h) {
  h = h - std::floor(h);
  float r = std::clamp(std::fabs(h * 6.0f - 3.0f) - 1.0f, 0.0f, 1.0f);
  float g = std::clamp(2.0f - std::fabs(h * 6.0f - 2.0f), 0.0f, 1.0f);
  float b = std::clamp(2.0f - std::fabs(h * 6.0f - 4.0f), 0.0f, 1.0f);
  return {r, g, b};
}

// The values of one attribute in a file of the play material, in file order
// (the items' "icon" attributes, the perks' ids).
std::vector<std::string> AttributeValues(const std::string& path, const std::string& attribute) {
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

// One 64-pixel icon per item, each in its own hue: a filled disc with a
// lighter core and a dark blade across it, bright enough that greying shows.
bool ItemsAtlas(const std::string& folder, const std::vector<std::string>& icons,
                const std::vector<std::string>& perks) {
  AtlasSheet sheet(512, 256);
  int index = 0;
  auto icon = [&](const std::string& name) {
    Color base = Hue(static_cast<float>(index++) * 0.137f + 0.02f);
    sheet.Add(name, 64, [&](Image& image, float x, float y) {
      image.Disc(x + 32, y + 32, 31, Mix(base, {0, 0, 0}, 0.15f));
      image.Disc(x + 28, y + 26, 16, Mix(base, {1, 1, 1}, 0.45f));
      image.Polygon({{x + 12, y + 48}, {x + 46, y + 14}, {x + 52, y + 20}, {x + 18, y + 54}},
                    Mix(base, {0, 0, 0}, 0.6f), 1.0f);
    });
  };
  for (const std::string& name : icons) icon(name);
  // Board effects of perks show the perk's aura.
  for (const std::string& perk : perks) icon(perk + "_aura");
  sheet.Add("missing_icon", 64, [](Image& image, float x, float y) {
    image.Disc(x + 32, y + 32, 31, {0.85f, 0.1f, 0.75f});
    image.Rect(x + 28, y + 12, x + 36, y + 40, {1, 1, 1});
    image.Disc(x + 32, y + 49, 4, {1, 1, 1});
  });
  sheet.Add("item_empty", 64, [](Image& image, float x, float y) {
    image.Disc(x + 32, y + 32, 31, {0.12f, 0.12f, 0.16f}, 0.8f);
  });
  sheet.Add("item_slot_locked", 64, [](Image& image, float x, float y) {
    image.Disc(x + 32, y + 32, 31, {0.1f, 0.1f, 0.12f}, 0.9f);
    image.Annulus(x + 32, y + 26, 7, 11, {0.7f, 0.7f, 0.7f});
    image.Rect(x + 20, y + 28, x + 44, y + 46, {0.7f, 0.7f, 0.7f});
  });
  return sheet.Write(folder, "items");
}

// The parts of the item frame. The ring is white: its states tint it by rarity.
bool ItemFrameAtlas(const std::string& folder) {
  AtlasSheet sheet(512, 512);
  const Color bronze = {0.55f, 0.42f, 0.25f};
  sheet.Add("ring", 128, [](Image& image, float x, float y) {
    image.Annulus(x + 64, y + 64, 52, 63, {1, 1, 1});
  });
  sheet.Add("item_border_simple", 128,
            [&](Image& image, float x, float y) { image.Annulus(x + 64, y + 64, 60, 64, bronze); });
  sheet.Add("item_border_weapon", 128, [&](Image& image, float x, float y) {
    image.Annulus(x + 64, y + 64, 58, 64, kGold);
    image.Disc(x + 64, y + 4, 5, kGold);
  });
  sheet.Add("item_border_trinket", 128, [&](Image& image, float x, float y) {
    image.Annulus(x + 64, y + 64, 58, 64, {0.45f, 0.7f, 0.6f});
  });
  sheet.Add("item_queued_glow", 128, [](Image& image, float x, float y) {
    image.Annulus(x + 64, y + 64, 48, 64, {1.0f, 0.85f, 0.4f}, 0.6f);
  });
  sheet.Add("item_glow", 128, [](Image& image, float x, float y) {
    image.Glow(x + 64, y + 64, 63, {1.0f, 0.8f, 0.35f}, 0.7f);
  });
  sheet.Add("item_ap_gem_enabled", 48, [](Image& image, float x, float y) {
    image.Disc(x + 24, y + 24, 22, {0.2f, 0.45f, 0.95f});
    image.Disc(x + 19, y + 18, 7, {0.7f, 0.85f, 1.0f});
  });
  sheet.Add("item_ap_gem_disabled", 48, [](Image& image, float x, float y) {
    image.Disc(x + 24, y + 24, 22, {0.35f, 0.35f, 0.4f});
  });
  sheet.Add("item_value_bg_damage", 48, [](Image& image, float x, float y) {
    image.Disc(x + 24, y + 24, 22, {0.6f, 0.12f, 0.1f});
  });
  sheet.Add("item_value_bg_defense", 48, [](Image& image, float x, float y) {
    image.Disc(x + 24, y + 24, 22, {0.35f, 0.42f, 0.55f});
  });
  sheet.Add("item_value_bg_charges_active", 48, [](Image& image, float x, float y) {
    image.Disc(x + 24, y + 24, 22, {0.15f, 0.55f, 0.25f});
  });
  sheet.Add("item_value_bg_charges_inactive", 48, [](Image& image, float x, float y) {
    image.Disc(x + 24, y + 24, 22, {0.25f, 0.25f, 0.25f});
  });
  sheet.Add("item_value_icon_damage", 32, [](Image& image, float x, float y) {
    image.Polygon({{x + 4, y + 26}, {x + 24, y + 4}, {x + 28, y + 8}, {x + 8, y + 30}}, {1, 1, 1},
                  1);
  });
  sheet.Add("item_value_icon_defense", 32, [](Image& image, float x, float y) {
    image.Polygon(
        {{x + 6, y + 4}, {x + 26, y + 4}, {x + 26, y + 16}, {x + 16, y + 30}, {x + 6, y + 16}},
        {1, 1, 1}, 1);
  });
  // The rings of board effects: green for helpful, red for harmful ones.
  const Color good = {0.25f, 0.85f, 0.35f}, bad = {0.9f, 0.2f, 0.15f};
  sheet.Add("effect_ring_positive", 96,
            [&](Image& image, float x, float y) { image.Annulus(x + 48, y + 48, 40, 47, good); });
  sheet.Add("effect_ring_negative", 96,
            [&](Image& image, float x, float y) { image.Annulus(x + 48, y + 48, 40, 47, bad); });
  sheet.Add("effect_ring_positive_activate", 96, [&](Image& image, float x, float y) {
    image.Annulus(x + 48, y + 48, 34, 48, good, 0.6f);
  });
  sheet.Add("effect_ring_negative_activate", 96, [&](Image& image, float x, float y) {
    image.Annulus(x + 48, y + 48, 34, 48, bad, 0.6f);
  });
  sheet.Add("effect_delayed", 32, [](Image& image, float x, float y) {
    image.Disc(x + 16, y + 16, 14, {0.9f, 0.9f, 0.9f});
    image.Rect(x + 15, y + 6, x + 17, y + 17, {0.1f, 0.1f, 0.1f});
    image.Rect(x + 15, y + 15, x + 24, y + 17, {0.1f, 0.1f, 0.1f});
  });
  return sheet.Write(folder, "item_frame_atlas");
}

// The popup's corners and the heads that "Equip on" lines show, one per hero.
bool PopupAtlas(const std::string& folder) {
  AtlasSheet sheet(256, 128);
  sheet.Add("corner_large", 48, [](Image& image, float x, float y) {
    image.Disc(x + 24, y + 24, 22, kGold);
    image.Disc(x + 24, y + 24, 12, kEmber);
  });
  sheet.Add("corner_small", 24,
            [](Image& image, float x, float y) { image.Disc(x + 12, y + 12, 10, kGold); });
  struct Head {
    const char* hero;
    Color color;
  };
  const Head heads[] = {{"berserker", {0.75f, 0.2f, 0.15f}}, {"crusader", {0.85f, 0.8f, 0.6f}},
                        {"pirate", {0.2f, 0.5f, 0.75f}},     {"witch", {0.45f, 0.25f, 0.6f}},
                        {"assassin", {0.25f, 0.6f, 0.3f}},   {"dummy", {0.5f, 0.5f, 0.5f}},
                        {"lamplighter", {0.9f, 0.7f, 0.2f}}};
  for (const Head& head : heads) {
    sheet.Add(head.hero, 42, [&](Image& image, float x, float y) {
      image.Disc(x + 21, y + 21, 20, head.color);
      image.Disc(x + 21, y + 16, 8, Mix(head.color, {1, 1, 1}, 0.5f));
    });
  }
  return sheet.Write(folder, "popup_atlas");
}

// A picture per perk ("perk_icon_" + id) and the two borders of the perk icon.
bool PerkAtlas(const std::string& folder, const std::vector<std::string>& perks) {
  AtlasSheet sheet(512, 256);
  int index = 0;
  for (const std::string& id : perks) {
    Color base = Hue(static_cast<float>(index++) * 0.29f + 0.55f);
    sheet.Add("perk_icon_" + id, 96, [&](Image& image, float x, float y) {
      image.Disc(x + 48, y + 48, 46, Mix(base, {0, 0, 0}, 0.2f));
      image.Polygon({{x + 48, y + 14}, {x + 78, y + 66}, {x + 18, y + 66}},
                    Mix(base, {1, 1, 1}, 0.5f), 1);
    });
  }
  sheet.Add("perk_border_enabled", 96,
            [](Image& image, float x, float y) { image.Annulus(x + 48, y + 48, 42, 48, kGold); });
  sheet.Add("perk_border_disabled", 96, [](Image& image, float x, float y) {
    image.Annulus(x + 48, y + 48, 42, 48, {0.4f, 0.4f, 0.42f});
  });
  sheet.Add("perk_glow", 128, [](Image& image, float x, float y) {
    image.Glow(x + 64, y + 64, 63, {1.0f, 0.9f, 0.5f}, 0.8f);
  });
  return sheet.Write(folder, "perk_icons");
}

struct HeroLook {
  const char* id;
  Color color;
};
const HeroLook kHeroes[] = {{"crusader", {0.85f, 0.8f, 0.6f}},  {"witch", {0.45f, 0.25f, 0.6f}},
                            {"assassin", {0.25f, 0.6f, 0.3f}},  {"berserker", {0.75f, 0.2f, 0.15f}},
                            {"pirate", {0.2f, 0.5f, 0.75f}},    {"dummy", {0.5f, 0.5f, 0.5f}},
                            {"lamplighter", {0.9f, 0.7f, 0.2f}}};

// The blazon's parts: each hero's emblem, dirt, glow and special-state look,
// and the health bar, its background, the health icon, stars and drinks.
bool BlazonAtlas(const std::string& folder) {
  AtlasSheet sheet(1024, 1024);
  for (const HeroLook& hero : kHeroes) {
    std::string id = hero.id;
    sheet.Add("blazon_" + id, 128, [&](Image& image, float x, float y) {
      image.Disc(x + 64, y + 64, 63, Mix(hero.color, {0, 0, 0}, 0.55f));
      image.Annulus(x + 64, y + 64, 54, 63, kGold);
    });
    sheet.Add("blazon_" + id + "_dirt", 128, [&](Image& image, float x, float y) {
      image.Disc(x + 64, y + 64, 63, {0.15f, 0.12f, 0.1f}, 0.5f);
    });
    sheet.Add("blazon_" + id + "_glow", 128, [&](Image& image, float x, float y) {
      image.Glow(x + 64, y + 64, 63, Mix(hero.color, {1, 1, 1}, 0.4f), 0.8f);
    });
    sheet.Add(id + "_state", 64, [&](Image& image, float x, float y) {
      image.Polygon({{x + 32, y + 2}, {x + 62, y + 32}, {x + 32, y + 62}, {x + 2, y + 32}},
                    hero.color, 1);
    });
  }
  sheet.Add("hp_bar", 64, [](Image& image, float x, float y) {
    image.Rect(x, y, x + 64, y + 64, {0.8f, 0.1f, 0.1f});
  });
  sheet.Add("bar_background", 64, [](Image& image, float x, float y) {
    image.Rect(x, y, x + 64, y + 64, {0.05f, 0.05f, 0.25f});
  });
  sheet.Add("hp_icon", 48, [](Image& image, float x, float y) {
    image.Disc(x + 16, y + 18, 11, {0.85f, 0.1f, 0.15f});
    image.Disc(x + 32, y + 18, 11, {0.85f, 0.1f, 0.15f});
    image.Polygon({{x + 6, y + 22}, {x + 42, y + 22}, {x + 24, y + 44}}, {0.85f, 0.1f, 0.15f}, 1);
  });
  sheet.Add("star", 32, [](Image& image, float x, float y) {
    image.Polygon({{x + 16, y + 1},
                   {x + 20, y + 12},
                   {x + 31, y + 12},
                   {x + 22, y + 19},
                   {x + 26, y + 31},
                   {x + 16, y + 24},
                   {x + 6, y + 31},
                   {x + 10, y + 19},
                   {x + 1, y + 12},
                   {x + 12, y + 12}},
                  kGold, 1);
  });
  sheet.Add("drink", 32, [](Image& image, float x, float y) {
    image.Rect(x + 8, y + 6, x + 24, y + 28, {0.6f, 0.35f, 0.1f});
  });
  return sheet.Write(folder, "blazon_atlas");
}

// Each hero's token atlas ("<hero>_cards"): the skin layers, the description
// backgrounds, the AP gems, the four card-type icons, glows and one art slot
// per card of the hero's deck file.
bool CardAtlases(const std::string& folder, const std::string& material) {
  for (const HeroLook& hero : kHeroes) {
    std::vector<std::string> arts = AttributeValues(material + hero.id + ".xml", "visual");
    AtlasSheet sheet(1024, 1024);
    Color base = hero.color;
    sheet.Add("token_bg", 128, [&](Image& image, float x, float y) {
      image.Disc(x + 64, y + 64, 63, Mix(base, {0, 0, 0}, 0.6f));
    });
    sheet.Add("token_back", 128, [&](Image& image, float x, float y) {
      image.Disc(x + 64, y + 64, 63, Mix(base, {0, 0, 0}, 0.3f));
      image.Annulus(x + 64, y + 64, 30, 40, kGold);
    });
    sheet.Add("token_fg", 128, [&](Image& image, float x, float y) {
      image.Annulus(x + 64, y + 64, 56, 63, kGold);
    });
    sheet.Add("description_front", 128, [&](Image& image, float x, float y) {
      image.Rect(x, y + 8, x + 128, y + 120, {0.9f, 0.85f, 0.72f});
    });
    sheet.Add("description_back", 128, [&](Image& image, float x, float y) {
      image.Rect(x, y + 8, x + 128, y + 120, Mix(base, {0, 0, 0}, 0.5f));
    });
    sheet.Add("ap_gem_enabled", 48, [](Image& image, float x, float y) {
      image.Disc(x + 24, y + 24, 22, {0.2f, 0.45f, 0.95f});
    });
    sheet.Add("ap_gem_disabled", 48, [](Image& image, float x, float y) {
      image.Disc(x + 24, y + 24, 22, {0.35f, 0.35f, 0.4f});
    });
    const Color kinds[] = {
        {0.3f, 0.8f, 0.3f}, {0.9f, 0.3f, 0.2f}, {0.6f, 0.3f, 0.8f}, {0.7f, 0.7f, 0.7f}};
    for (int kind = 0; kind < 4; ++kind) {
      // The first one carries the base name; the others follow it in order.
      sheet.Add(
          kind == 0 ? "card_type" : "card_type_" + std::to_string(kind), 32,
          [&](Image& image, float x, float y) { image.Disc(x + 16, y + 16, 14, kinds[kind]); });
    }
    sheet.Add("card_type_border", 48,
              [](Image& image, float x, float y) { image.Annulus(x + 24, y + 24, 18, 23, kGold); });
    sheet.Add("token_glow", 128, [&](Image& image, float x, float y) {
      image.Glow(x + 64, y + 64, 63, Mix(base, {1, 1, 1}, 0.5f), 0.8f);
    });
    int index = 0;
    for (const std::string& art : arts) {
      Color tint = Mix(base, Hue(static_cast<float>(index++) * 0.17f), 0.5f);
      sheet.Add(art, 96, [&](Image& image, float x, float y) {
        image.Disc(x + 48, y + 48, 46, tint);
        image.Polygon({{x + 48, y + 12}, {x + 80, y + 70}, {x + 16, y + 70}},
                      Mix(tint, {1, 1, 1}, 0.5f), 1);
      });
    }
    if (!sheet.Write(folder, std::string(hero.id) + "_cards")) return false;
  }
  return true;
}

// Each hero's two portraits, one picture per atlas ("<hero>_blazon_portrait_NN").
bool Portraits(const std::string& folder) {
  for (const HeroLook& hero : kHeroes) {
    for (int portrait = 0; portrait < 2; ++portrait) {
      Image image(128, 128);
      image.VerticalGradient(Mix(hero.color, {1, 1, 1}, 0.3f), hero.color,
                             Mix(hero.color, {0, 0, 0}, 0.5f), 0.5f);
      image.Disc(64, 50, 26, Mix(hero.color, {1, 0.9f, 0.8f}, 0.6f));
      image.Disc(64, 128, 48, Mix(hero.color, {0, 0, 0}, portrait == 0 ? 0.3f : 0.1f));
      char name[128];
      snprintf(name, sizeof(name), "%s_blazon_portrait_%02d.png", hero.id, portrait);
      if (!image.Write(folder + name)) return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: make_client_art <output folder> [<folder of the play material>]\n");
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
  if (argc == 3) {
    std::string material = argv[2];
    if (!material.empty() && material.back() != '/') material += '/';
    std::vector<std::string> icons = AttributeValues(material + "items.xml", "icon");
    std::vector<std::string> perks = AttributeValues(material + "perks.xml", "id");
    if (icons.empty() || perks.empty()) {
      fprintf(stderr, "make_client_art: no item icons or perks in %s\n", material.c_str());
      return 1;
    }
    if (!ItemsAtlas(folder, icons, perks) || !ItemFrameAtlas(folder) || !PopupAtlas(folder) ||
        !PerkAtlas(folder, perks) || !BlazonAtlas(folder) || !Portraits(folder) ||
        !CardAtlases(folder, material)) {
      fprintf(stderr, "make_client_art: cannot write the item atlases in %s\n", folder.c_str());
      return 1;
    }
  }
  return 0;
}

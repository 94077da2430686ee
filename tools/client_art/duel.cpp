// The duel screen's pictures and sounds: one board per hero
// ("game_screen_bg_<hero>": a table under the night sky in the hero's
// colours, the spent-token circle in the middle and the two hand lanes),
// the board's atlas ("game_screen_atlas": AP gems, the end-turn button and
// its timer wheel, deck cover, effects) and short generated tones for the
// named sounds and music loops of "game_screen.xml".
#include <cstring>

#include "tools/client_art/art.h"
#include "tools/client_art/pieces.h"

namespace client_art {
namespace {

// Generates the duel's boards, atlas and tones from code, in two steps that share the table of
// heroes. DuelBoards paints and writes one board for each row and then the common atlas;
// DuelSounds writes the effect tones and then one music loop for each row. Both stop at the first
// file that fails and return false, leaving the files already written in place. Pictures are built
// in layers, so the order of the drawing calls decides what stays visible.
struct BoardLook {
  // Goes into the names of the board and music files and also selects the emblem, so it has to
  // suit all three uses.
  const char* id;
  Color cloth;
  Color trim;
};
// The order matters to the sound: each row's music is pitched one step above the row before, so a
// row inserted in the middle changes the music of those after it.
const BoardLook kBoards[] = {
    {"crusader", {0.30f, 0.26f, 0.18f}, {0.85f, 0.80f, 0.60f}},
    {"witch", {0.20f, 0.12f, 0.26f}, {0.60f, 0.40f, 0.80f}},
    {"assassin", {0.10f, 0.20f, 0.13f}, {0.35f, 0.75f, 0.40f}},
    {"berserker", {0.28f, 0.09f, 0.07f}, {0.85f, 0.30f, 0.20f}},
    {"pirate", {0.08f, 0.17f, 0.26f}, {0.30f, 0.60f, 0.85f}},
    {"dummy", {0.20f, 0.20f, 0.21f}, {0.65f, 0.65f, 0.65f}},
    {"lamplighter", {0.27f, 0.20f, 0.07f}, {0.95f, 0.75f, 0.30f}},
};

// The board covers the widest window (2732 x 1536 logical units, drawn at
// half size); the 4:3 middle holds the play area.
Image Board(const BoardLook& look) {
  const int width = 1366, height = 768;
  Image image(width, height);
  image.VerticalGradient(kNight, Mix(kNight, look.cloth, 0.6f), Mix(look.cloth, kNight, 0.3f),
                         0.5f);
  image.Stars(90, height * 0.25f, 3u);
  // The table top: a wooden rim around the cloth.
  const float left = 120, right = width - 120.0f, top = 24, bottom = height - 16.0f;
  // Three nested rectangles, largest first. What each smaller one leaves uncovered becomes the
  // rim: 8 pixels of wood, then 6 of darkened trim. The sky remains visible only outside x 106 to
  // 1260 and y 10 to 766.
  image.Rect(left - 14, top - 14, right + 14, bottom + 14, {0.20f, 0.12f, 0.07f});
  image.Rect(left - 6, top - 6, right + 6, bottom + 6, Mix(look.trim, {0, 0, 0}, 0.45f));
  image.Rect(left, top, right, bottom, look.cloth);
  for (int i = 0; i < 9; ++i) {
    // The half step puts each line in the middle of one of nine equal bands. The cloth is 728
    // high, so a band is about 80.9 and the first line lies near y 64.4.
    float y = top + (bottom - top) * (i + 0.5f) / 9.0f;
    image.Rect(left, y - 0.5f, right, y + 0.5f, Mix(look.cloth, {0, 0, 0}, 0.25f), 0.5f);
  }
  // The hand lanes of the two sides, under the hands' tokens.
  image.Rect(left + 200, bottom - 106, right - 60, bottom - 4, Mix(look.cloth, {0, 0, 0}, 0.35f),
             0.8f);
  // The upper lane is the lower one turned by half a circle: the margins of 200 and 60 swap sides,
  // and both lanes are 102 high.
  image.Rect(left + 60, top + 4, right - 200, top + 106, Mix(look.cloth, {0, 0, 0}, 0.35f), 0.8f);
  // The spent-token circle in the middle of the table.
  const float cx = width * 0.5f, cy = height * 0.5f;
  // The glow is wider than the disc painted over it, so only a halo from 150 to 230 remains around
  // the circle.
  image.Glow(cx, cy, 230, Mix(look.trim, {1, 1, 1}, 0.2f), 0.22f);
  image.Disc(cx, cy, 150, Mix(look.cloth, {0, 0, 0}, 0.3f));
  // Straddles the disc's edge at 150, covering the seam between disc and halo.
  image.Annulus(cx, cy, 144, 152, look.trim, 0.9f);
  image.Annulus(cx, cy, 118, 121, look.trim, 0.5f);
  // The hero's emblem in the circle, as if inlaid in the table.
  PaintEmblem(image, cx - 74, cy - 72, 150, look.id, Mix(look.cloth, {0, 0, 0}, 0.45f));
  // The lighter copy goes over the dark one, which sits 1 pixel to the right and 3 lower and shows
  // as a shadow. Swapping the two calls would bury the emblem.
  PaintEmblem(image, cx - 75, cy - 75, 150, look.id, Mix(look.trim, look.cloth, 0.45f));
  image.Vignette(0.5f);
  return image;
}

bool BoardAtlas(const std::string& folder) {
  AtlasSheet sheet(1024, 1024);
  // The outer lambda uses the sheet by reference, while the painter copies name, colour and alpha,
  // because those parameters end when this call returns.
  auto gem = [&](const char* name, Color color, float alpha) {
    sheet.Add(name, 64, [=](Image& image, float x, float y) {
      image.Disc(x + 32, y + 32, 26, Mix(color, {0, 0, 0}, 0.45f), alpha);
      image.Polygon({{x + 32, y + 8}, {x + 54, y + 32}, {x + 32, y + 56}, {x + 10, y + 32}}, color,
                    alpha);
      image.Disc(x + 26, y + 24, 6, Mix(color, {1, 1, 1}, 0.7f), alpha);
    });
  };
  gem("ap_gem_full", {0.25f, 0.55f, 1.0f}, 1.0f);
  gem("ap_gem_overcap", {1.0f, 0.75f, 0.2f}, 1.0f);
  gem("ap_gem_spent", {0.35f, 0.37f, 0.45f}, 0.7f);
  // The ring is tested first and wins over waiting, so the "_2" pictures are rings for all three
  // states and the waiting flag matters only without a ring.
  auto button = [&](const char* name, Color color, bool ring, bool waiting = false) {
    sheet.Add(name, 256, [=](Image& image, float x, float y) {
      if (ring) {
        image.Glow(x + 128, y + 128, 127, color, 0.9f);
        // Starts at radius 100, exactly where the disc of the "_1" picture ends, so the ring
        // frames the button when both are centred on the same point.
        image.Annulus(x + 128, y + 128, 100, 118, Mix(color, {1, 1, 1}, 0.3f));
      } else if (waiting) {
        // The other side's turn: an hourglass, nothing that reads "go".
        image.Disc(x + 128, y + 128, 100, Mix(color, {0, 0, 0}, 0.35f));
        image.Annulus(x + 128, y + 128, 88, 100, color);
        const Color sand = Mix(color, {1, 1, 1}, 0.35f);
        image.Rect(x + 92, y + 74, x + 164, y + 84, sand);
        image.Rect(x + 92, y + 172, x + 164, y + 182, sand);
        // The two triangles touch at the cell's centre, 128, 128, which forms the neck of the
        // glass.
        image.Polygon({{x + 100, y + 84}, {x + 156, y + 84}, {x + 128, y + 128}}, sand, 1.0f);
        image.Polygon({{x + 128, y + 128}, {x + 156, y + 172}, {x + 100, y + 172}}, sand, 1.0f);
      } else {
        image.Disc(x + 128, y + 128, 100, Mix(color, {0, 0, 0}, 0.35f));
        image.Annulus(x + 128, y + 128, 88, 100, color);
        // "END" as three bars and an arrow.
        image.Polygon({{x + 92, y + 104},
                       {x + 150, y + 104},
                       {x + 150, y + 88},
                       {x + 182, y + 128},
                       {x + 150, y + 168},
                       {x + 150, y + 152},
                       {x + 92, y + 152}},
                      Mix(color, {1, 1, 1}, 0.5f), 1.0f);
      }
    });
  };
  button("end_turn_gold_1", kGold, false);
  button("end_turn_gold_2", kGold, true);
  button("end_turn_green_1", {0.3f, 0.75f, 0.35f}, false);
  button("end_turn_green_2", {0.3f, 0.75f, 0.35f}, true);
  button("end_turn_wait_1", {0.45f, 0.47f, 0.52f}, false, true);
  button("end_turn_wait_2", {0.45f, 0.47f, 0.52f}, true);
  sheet.Add("timer_wheel", 256, [](Image& image, float x, float y) {
    image.Annulus(x + 128, y + 128, 104, 116, {0.15f, 0.12f, 0.1f});
    // Half the ring lit: the wheel turns half a circle in a turn.
    for (int i = 0; i < 24; ++i) {
      // Angles run from 0 to 172.5 degrees. The sine is subtracted because y grows downwards,
      // which puts the lit half at the top. Radius 110 is the middle of the ring and a dot of
      // radius 6 fills its width from 104 to 116.
      float a = 3.14159265f * i / 24.0f;
      image.Disc(x + 128 + std::cos(a) * 110, y + 128 - std::sin(a) * 110, 6, kGold);
    }
  });
  // The deck: a stack of token backs, the top one with a starburst.
  sheet.Add("deck_cover", 256, [](Image& image, float x, float y) {
    // Counts down so that the backmost token is painted first and the top one, at offset 0, last.
    // Each deeper token moves 4 pixels right and down and gets a darker rim; the deepest ends at
    // 132 + 104 = 236, inside the cell.
    for (int i = 4; i >= 0; --i) {
      const float cx = x + 116 + i * 4, cy = y + 116 + i * 4;
      image.Disc(cx, cy, 104, kInk);
      image.ShadedEllipse(cx, cy, 100, 100, Mix({0.30f, 0.20f, 0.14f}, kDusk, 0.3f));
      image.Annulus(cx, cy, 92, 100, Mix(kGold, {0, 0, 0}, 0.15f * i));
    }
    const float cx = x + 116, cy = y + 116;
    // Sixteen faint rays, about 0.39 radians apart and 0.2 wide, so the gaps are nearly as wide as
    // the rays. Their length of 88 keeps them clear of the rim, which starts at 92.
    for (int i = 0; i < 16; ++i) {
      const float a = 3.14159265f * 2 * static_cast<float>(i) / 16.0f;
      image.Polygon({{cx, cy},
                     {cx + std::cos(a) * 88, cy + std::sin(a) * 88},
                     {cx + std::cos(a + 0.2f) * 88, cy + std::sin(a + 0.2f) * 88}},
                    kGold, 0.18f);
    }
    image.Annulus(cx, cy, 50, 58, kGold);
    // Covers the inner ends of the rays, which all meet at the centre, and gives the star a plain
    // ground.
    image.Disc(cx, cy, 50, Mix(kNight, kDusk, 0.5f));
    image.Polygon({{cx, cy - 38}, {cx + 10, cy - 10}, {cx + 38, cy}, {cx + 10, cy + 10},
                   {cx, cy + 38}, {cx - 10, cy + 10}, {cx - 38, cy}, {cx - 10, cy - 10}},
                  kGold, 1.0f);
  });
  sheet.Add("ap_text_bg", 128, [](Image& image, float x, float y) {
    image.Rect(x + 4, y + 24, x + 124, y + 104, {0.06f, 0.07f, 0.14f}, 0.9f);
    image.Rect(x + 4, y + 24, x + 124, y + 28, kGold);
    image.Rect(x + 4, y + 100, x + 124, y + 104, kGold);
  });
  sheet.Add("effect_parry", 128, [](Image& image, float x, float y) {
    image.Disc(x + 64, y + 64, 60, {0.15f, 0.2f, 0.3f});
    image.Polygon({{x + 30, y + 96}, {x + 92, y + 26}, {x + 100, y + 34}, {x + 38, y + 104}},
                  {0.85f, 0.85f, 0.9f}, 1.0f);
    // The first blade mirrored about x 64: each offset becomes 128 minus itself, as 30 becomes 98.
    image.Polygon({{x + 98, y + 96}, {x + 36, y + 26}, {x + 28, y + 34}, {x + 90, y + 104}},
                  {0.85f, 0.85f, 0.9f}, 1.0f);
  });
  sheet.Add("splash", 128, [](Image& image, float x, float y) {
    image.Glow(x + 64, y + 64, 63, {1, 1, 1}, 1.0f);
  });
  sheet.Add("bolt", 64, [](Image& image, float x, float y) {
    image.Glow(x + 32, y + 32, 31, {0.6f, 0.5f, 1.0f}, 1.0f);
    image.Disc(x + 32, y + 32, 9, {1, 1, 1});
  });
  sheet.Add("spark", 32, [](Image& image, float x, float y) {
    image.Glow(x + 16, y + 16, 15, {1.0f, 0.9f, 0.6f}, 1.0f);
  });
  sheet.Add("dust", 32, [](Image& image, float x, float y) {
    image.Glow(x + 16, y + 16, 15, {0.7f, 0.65f, 0.6f}, 0.6f);
  });
  sheet.Add("chat_bubble", 128, [](Image& image, float x, float y) {
    image.Rect(x + 4, y + 8, x + 124, y + 100, {0.95f, 0.92f, 0.85f});
    // The tail shares the bubble's bottom edge at y 100 and its colour, so the two read as one
    // shape.
    image.Polygon({{x + 20, y + 100}, {x + 44, y + 100}, {x + 18, y + 124}}, {0.95f, 0.92f, 0.85f},
                  1.0f);
  });
  sheet.Add("arrow", 128, [](Image& image, float x, float y) {
    image.Polygon({{x + 64, y + 120},
                   {x + 120, y + 56},
                   {x + 84, y + 56},
                   {x + 84, y + 4},
                   {x + 44, y + 4},
                   {x + 44, y + 56},
                   {x + 8, y + 56}},
                  kGold, 1.0f);
  });
  return sheet.Write(folder, "game_screen_atlas");
}

// A mono 16-bit WAV of summed sines with a short attack and a decay.
bool WriteTone(const std::string& path, const std::vector<float>& frequencies, float seconds,
               bool loop) {
  const int rate = 22050;
  // The fraction of a frame is cut off. A loop of 2 seconds gives 44100 frames, or 88200 bytes of
  // samples.
  const int frames = static_cast<int>(seconds * rate);
  std::vector<int16_t> samples(frames);
  for (int i = 0; i < frames; ++i) {
    float t = static_cast<float>(i) / rate;
    // A one-shot tone rises to full level in 5 milliseconds, which avoids a click, and decays to
    // about 2 percent by its end, whatever its length. A loop holds one level throughout, as a
    // decay would be heard at each repeat.
    float envelope = loop ? 0.5f : std::min(1.0f, t * 200.0f) * std::exp(-4.0f * t / seconds);
    float value = 0;
    for (float f : frequencies) value += std::sin(2.0f * 3.14159265f * f * t);
    // Dividing by the number of sines keeps chords and single notes within the same peak, 0.25 for
    // a tone and 0.125 for a loop. The list must not be empty, or this divides zero by zero.
    value *= 0.25f * envelope / static_cast<float>(frequencies.size());
    samples[i] = static_cast<int16_t>(std::clamp(value, -1.0f, 1.0f) * 32767.0f);
  }
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return false;
  // Both helpers write the machine's own byte order. WAV fields are little-endian, so the header
  // is right on little-endian machines.
  auto u32 = [&](uint32_t v) { fwrite(&v, 4, 1, file); };
  auto u16 = [&](uint16_t v) { fwrite(&v, 2, 1, file); };
  const uint32_t dataBytes = static_cast<uint32_t>(frames * 2);
  fwrite("RIFF", 1, 4, file);
  // The size counts what follows this field: 4 bytes of "WAVE", 24 of the format chunk and 8 of
  // the data chunk's header make 36, plus the samples.
  u32(36 + dataBytes);
  fwrite("WAVEfmt ", 1, 8, file);
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(rate);
  // Bytes per second: one channel of 2 bytes per frame. This, the 2 below and the 16 bits have to
  // change together with the sample type.
  u32(rate * 2);
  u16(2);
  u16(16);
  fwrite("data", 1, 4, file);
  u32(dataBytes);
  fwrite(samples.data(), 2, samples.size(), file);
  // Closing flushes what is still buffered, so its result is what the caller gets.
  return fclose(file) == 0;
}

bool DuelBoards(const ArtContext& context) {
  for (const BoardLook& look : kBoards) {
    // The folder is joined directly to the file name, so it has to end with a separator.
    if (!Board(look).Write(context.folder + "game_screen_bg_" + look.id + ".png")) return false;
  }
  return BoardAtlas(context.folder);
}

bool DuelSounds(const ArtContext& context) {
  struct Tone {
    const char* name;
    std::vector<float> frequencies;
    float seconds;
  } tones[] = {
      {"versus", {220, 330, 440}, 0.8f},       {"play_card", {660, 990}, 0.18f},
      {"select_card", {880}, 0.08f},           {"draw_card", {520, 780}, 0.15f},
      {"play_trinket", {740, 1110}, 0.25f},    {"male_hurt", {140, 210}, 0.3f},
      {"female_hurt", {300, 450}, 0.3f},       {"play_shield", {330, 495}, 0.25f},
      {"parry_activated", {990, 1320}, 0.2f},  {"end_turn", {440, 330}, 0.3f},
      {"turn_expiring", {1000}, 0.5f},         {"hit", {180, 90}, 0.2f},
      {"magic", {600, 900, 1200}, 0.35f},      {"block", {250, 375}, 0.2f},
      {"banner_drops", {262, 330, 392}, 0.9f},
  };
  for (const Tone& tone : tones) {
    if (!WriteTone(context.folder + "duel_" + tone.name + ".wav", tone.frequencies, tone.seconds,
                   false)) {
      return false;
    }
  }
  // Each loop is a root with its fifth and octave. The factor 1.0595 is about a semitone, so the
  // seven rows climb from 110 Hz to about 155.6 Hz.
  float root = 110.0f;
  for (const BoardLook& look : kBoards) {
    if (!WriteTone(context.folder + "duel_music_" + look.id + ".wav",
                   {root, root * 1.5f, root * 2.0f}, 2.0f, true)) {
      return false;
    }
    root *= 1.0595f;
  }
  return true;
}

}  // namespace

// The two steps write different files and share only the constant table, so neither needs the
// other to have run.
CLIENT_ART_STEP(DuelBoards, false);
CLIENT_ART_STEP(DuelSounds, false);

}  // namespace client_art

// The game-over flag's three sounds, "duel_victory_sound.wav",
// "duel_defeat_sound.wav" and "duel_draw_sound.wav": short chords that rise
// for a victory, fall for a defeat and hold for a draw.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/client_art/art.h"

namespace client_art {
namespace {

constexpr int kRate = 22050;

// A mono 16-bit WAV of notes played one after another, each a sum of sines
// with a short attack and a decay.
bool WriteMelody(const std::string& path, const std::vector<std::vector<float>>& notes,
                 float noteSeconds) {
  const int noteFrames = static_cast<int>(noteSeconds * kRate);
  std::vector<int16_t> samples;
  samples.reserve(notes.size() * static_cast<size_t>(noteFrames));
  for (const std::vector<float>& chord : notes) {
    for (int i = 0; i < noteFrames; ++i) {
      const float t = static_cast<float>(i) / kRate;
      const float envelope = std::min(1.0f, t * 200.0f) * std::exp(-3.0f * t / noteSeconds);
      float value = 0.0f;
      for (float f : chord) value += std::sin(2.0f * 3.14159265f * f * t);
      value *= 0.3f * envelope / static_cast<float>(chord.size());
      samples.push_back(static_cast<int16_t>(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
    }
  }
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return false;
  auto u32 = [&](uint32_t v) { fwrite(&v, 4, 1, file); };
  auto u16 = [&](uint16_t v) { fwrite(&v, 2, 1, file); };
  const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
  fwrite("RIFF", 1, 4, file);
  u32(36 + dataBytes);
  fwrite("WAVEfmt ", 1, 8, file);
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(kRate);
  u32(kRate * 2);
  u16(2);
  u16(16);
  fwrite("data", 1, 4, file);
  u32(dataBytes);
  fwrite(samples.data(), 2, samples.size(), file);
  return fclose(file) == 0;
}

bool GameOverSounds(const ArtContext& context) {
  const std::string folder = context.folder + "duel_";
  return WriteMelody(folder + "victory_sound.wav",
                     {{262, 330}, {330, 392}, {392, 523}, {523, 659, 784}}, 0.3f) &&
         WriteMelody(folder + "defeat_sound.wav", {{392, 466}, {330, 392}, {262, 311}, {196, 233}},
                     0.35f) &&
         WriteMelody(folder + "draw_sound.wav", {{330, 440}, {330, 440}, {294, 440}}, 0.35f);
}

}  // namespace

CLIENT_ART_STEP(GameOverSounds, false);

}  // namespace client_art

// A particle system's frame without drawing: spawning, ageing with swap
// removals, two curves per particle, motion under gravity and the sort back
// into spawn order, at steady states of about 100, 1000 and 10000 live
// particles. No context exists, so the atlas page is never uploaded and
// nothing is drawn.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/temp_folder.h"
#include "engine/filesystem/package.h"
#include "engine/platform/files.h"
#include "engine/render/particle_system.h"
#include "engine/render/scene.h"
#include "engine/support/xml.h"

namespace {

// A 1 x 1 RGBA PNG: the atlas of one slot.
const unsigned char kDotPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
    0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
    0xda, 0x63, 0x64, 0x60, 0xf8, 0x5f, 0x0f, 0x00, 0x02, 0x87, 0x01, 0x80, 0xeb, 0x47,
    0xba, 0x92, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Entities of this scene queue nowhere: the benchmark never draws.
class QuietScene : public Scene {
 public:
  std::vector<Entity*>* GetCurrentRenderList() override { return nullptr; }
};

class Files {
 public:
  Files() {
    if (m_folder.path().empty()) return;
    std::filesystem::path root = m_folder.path();
    std::filesystem::create_directories(root / "fx.pak");
    Write(root / "fx.pak" / "pak_version", "1\n", 2);
    Write(root / "fx.pak" / "dot.png", kDotPng, sizeof kDotPng);
    PSetInstallFolder(m_folder.path().c_str());
    m_ok = m_package.Open("fx.pak");
  }
  bool ok() const { return m_ok; }
  Package* package() { return &m_package; }

 private:
  static void Write(const std::filesystem::path& path, const void* data, size_t size) {
    FILE* file = fopen(path.c_str(), "wb");
    fwrite(data, 1, size, file);
    fclose(file);
  }
  // Before the package, which goes first.
  bench::TempFolder m_folder{"pellux-bench-particles"};
  Package m_package;
  bool m_ok = false;
};

Files& GetFiles() {
  static Files files;
  return files;
}

void BM_ParticleFrame(benchmark::State& state) {
  Files& files = GetFiles();
  if (!files.ok()) {
    state.SkipWithError("the package did not open");
    return;
  }
  // Lives of 0.5 to 1.5 s: about `rate` particles alive.
  std::string description =
      "<particles name=\"fx\" atlas=\"dot\" emission_shape=\"circle\" runup_time=\"2\">"
      "<values><rate>" +
      std::to_string(state.range(0)) +
      "</rate><lifespan>0.5</lifespan><lifespan_var>1</lifespan_var>"
      "<emission_radius>10</emission_radius><init_lin_speed>40</init_lin_speed>"
      "<init_lin_speed_var>20</init_lin_speed_var><emit_angle_var>360</emit_angle_var>"
      "<init_rot_speed_var>90</init_rot_speed_var><gravity>0 50</gravity></values>"
      "<particle_anim channel=\"color\" constant_interval=\"0.5\">"
      "<keys>1 1 1 0  1 0.5 0 1  0 0 0 0</keys></particle_anim>"
      "<particle_anim channel=\"scale\" constant_interval=\"1\" timing=\"seconds\">"
      "<keys>0.5 0.5  2 2</keys></particle_anim>"
      "</particles>";
  QuietScene scene;
  scene.GetEffectsRandom().Seed(1, 2);
  XML document;
  ParticleSystem system(&scene);
  if (!document.Parse(description.c_str()) ||
      !system.LoadFromXML(document.GetRoot(), files.package())) {
    state.SkipWithError("the particle system did not load");
    return;
  }
  for (auto _ : state) {
    system.Update(1.0f / 60.0f);
    benchmark::DoNotOptimize(system.GetParticles().data());
  }
  state.counters["live"] = static_cast<double>(system.GetParticles().size());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(system.GetParticles().size()));
}
BENCHMARK(BM_ParticleFrame)->Arg(100)->Arg(1000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();

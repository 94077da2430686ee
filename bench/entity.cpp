// The entity core's per-frame costs: the update pass over a tree, path
// lookups and channel writes from text.
#include "engine/entity/entity.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/entity/entity_state.h"
#include "engine/entity/state_process.h"
#include "engine/render/scene.h"

namespace {

// The render list is emptied by the caller, as the scene does per layer.
class BenchScene : public Scene {
 public:
  std::vector<Entity*>* GetCurrentRenderList() override { return &list; }
  std::vector<Entity*> list;
};

class IdleProcess : public StateProcess {
 public:
  using StateProcess::StateProcess;
  Transition* Update(float) override { return nullptr; }
};

// `panels` children of the root, each with `items` children; every entity
// has one current state with one process.
Entity* BuildTree(Scene* scene, int panels, int items) {
  auto withState = [](Entity* e) {
    auto* state = new EntityState(e);
    state->SetName("idle");
    state->AddProcess(new IdleProcess(state));
    e->AddState(state);
    e->SetCurrentStateIndex(0);
  };
  Entity* root = new Entity(scene);
  for (int p = 0; p < panels; ++p) {
    Entity* panel = new Entity(scene);
    panel->SetName(("panel_" + std::to_string(p)).c_str());
    panel->SetPosition({float(p), 0.0f, 0.0f});
    withState(panel);
    root->AddChild(panel);
    for (int i = 0; i < items; ++i) {
      Entity* item = new Entity(scene);
      item->SetName(("item_" + std::to_string(i)).c_str());
      item->SetRotation2D(float(i));
      withState(item);
      panel->AddChild(item);
    }
  }
  root->Start();
  return root;
}

void BM_UpdateTree(benchmark::State& state) {
  BenchScene scene;
  scene.list.reserve(1024 * 2);
  int side = static_cast<int>(state.range(0));
  Entity* root = BuildTree(&scene, side, side);
  for (auto _ : state) {
    scene.list.clear();
    root->Update(1.0f / 60.0f);
    benchmark::DoNotOptimize(scene.list.data());
  }
  state.SetItemsProcessed(state.iterations() * (1 + side + side * side));
  delete root;
}
BENCHMARK(BM_UpdateTree)->Arg(8)->Arg(32);

void BM_FindChild(benchmark::State& state) {
  BenchScene scene;
  Entity* root = BuildTree(&scene, 32, 32);
  for (auto _ : state) benchmark::DoNotOptimize(root->FindChild("panel_31.item_31"));
  delete root;
}
BENCHMARK(BM_FindChild);

void BM_SetChannelFromText(benchmark::State& state) {
  BenchScene scene;
  Entity entity(&scene);
  AnimationChannel position = entity.FindChannel("position");
  AnimationChannel rotation = entity.FindChannel("rotation2d");
  for (auto _ : state) {
    benchmark::DoNotOptimize(position.SetFromString("10.5 -20.25 3", true));
    benchmark::DoNotOptimize(rotation.SetFromString("45", true));
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_SetChannelFromText);

}  // namespace

BENCHMARK_MAIN();

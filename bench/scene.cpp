// The scene's per-frame costs that need no drawing context: delivering a
// frame's messages to entity paths, resolving relative targets and the
// render pass's batching over a full render list.
#include "engine/render/scene.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/entity/entity.h"

namespace {

class QuietEntity : public Entity {
 public:
  QuietEntity(Scene* scene, const char* className) : Entity(scene), m_className(className) {}
  void ProcessMessage(const char*, const char*, const char*) override { ++received; }
  void Render() override { benchmark::DoNotOptimize(this); }
  const char* GetClassName() const override { return m_className; }
  int received = 0;

 private:
  const char* m_className;
};

class BenchScene : public Scene {
 public:
  using Scene::DeliverMessages;
};

// Two layers, the second with `panels` panels of `items` items each, every
// item with an "icon" child.
void BuildLayers(BenchScene* scene, int panels, int items) {
  scene->AddLayer("back", new Entity(scene), Scene::LayerType_2D, Scene::LayerFlag_Enabled);
  Entity* root = new Entity(scene);
  for (int p = 0; p < panels; ++p) {
    Entity* panel = new QuietEntity(scene, "panel");
    panel->SetName(("panel" + std::to_string(p)).c_str());
    root->AddChild(panel);
    for (int i = 0; i < items; ++i) {
      Entity* item = new QuietEntity(scene, "item");
      item->SetName(("item" + std::to_string(i)).c_str());
      panel->AddChild(item);
      Entity* icon = new QuietEntity(scene, "icon");
      icon->SetName("icon");
      item->AddChild(icon);
    }
  }
  scene->AddLayer("front", root, Scene::LayerType_2D, Scene::LayerFlag_Enabled);
}

// A frame's worth of messages (64) to entity paths, queued and delivered.
void BM_DeliverMessages(benchmark::State& state) {
  BenchScene scene;
  BuildLayers(&scene, 20, 20);
  std::vector<std::string> targets;
  for (int m = 0; m < 64; ++m) {
    targets.push_back("panel" + std::to_string(m % 20) + ".item" + std::to_string(m % 17));
  }
  for (auto _ : state) {
    for (const std::string& target : targets) {
      scene.EnqueueMessage(target.c_str(), "state_changed", "1", "panel0.item0");
    }
    scene.DeliverMessages();
  }
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_DeliverMessages);

void BM_ResolveParentTarget(benchmark::State& state) {
  BenchScene scene;
  BuildLayers(&scene, 20, 20);
  for (auto _ : state) {
    benchmark::DoNotOptimize(scene.ResolveTarget("$parent(1).item3", "panel19.item19.icon"));
  }
}
BENCHMARK(BM_ResolveParentTarget);

// 1024 entities in runs of `run` entities of one class.
void BM_RenderEntityList(benchmark::State& state) {
  BenchScene scene;
  const char* classes[] = {"sprite", "text_area", "particles"};
  Entity* root = new Entity(&scene);
  std::vector<Entity*> list;
  for (int i = 0; i < 1024; ++i) {
    Entity* entity = new QuietEntity(&scene, classes[(i / state.range(0)) % 3]);
    root->AddChild(entity);
    list.push_back(entity);
  }
  scene.AddLayer("main", root, Scene::LayerType_2D, Scene::LayerFlag_Enabled);
  for (auto _ : state) RenderEntityList(list);
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_RenderEntityList)->Arg(1)->Arg(32);

}  // namespace

BENCHMARK_MAIN();

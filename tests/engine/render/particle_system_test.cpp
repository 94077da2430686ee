// Particle systems: loading and its errors, emission over fixed steps,
// lifetimes, motion, curves per particle, the order of random draws, the
// messages, and drawing read back from the window.
#include "engine/render/particle_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/engine_types.h"
#include "engine/entity/animation_curve.h"
#include "engine/render/atlas.h"
#include "engine/render/frame_recorder.h"
#include "engine/render/gl_functions.h"
#include "engine/render/opengl.h"
#include "engine/support/pcg32.h"
#include "engine/support/xml.h"
#include "tests/engine/render/image_files.h"
#include "tests/engine/render/scene_fixture.h"
#include "tests/support/test_folders.h"

namespace {

using scene_test::ProbeEntity;
using scene_test::ProbeScene;
using Particle = ParticleSystem::Particle;

// One white 8 x 8 page cut into four 4 x 4 slots, "a" to "d" in reading order.
constexpr char kAtlas[] =
    "<atlas num_slots=\"4\">\n"
    "  <slot x=\"0\" y=\"0\" width=\"0.5\" height=\"0.5\" px_width=\"4\" px_height=\"4\" "
    "name=\"a\"/>\n"
    "  <slot x=\"0.5\" y=\"0\" width=\"0.5\" height=\"0.5\" px_width=\"4\" px_height=\"4\" "
    "name=\"b\"/>\n"
    "  <slot x=\"0\" y=\"0.5\" width=\"0.5\" height=\"0.5\" px_width=\"4\" px_height=\"4\" "
    "name=\"c\"/>\n"
    "  <slot x=\"0.5\" y=\"0.5\" width=\"0.5\" height=\"0.5\" px_width=\"4\" px_height=\"4\" "
    "name=\"d\"/>\n"
    "</atlas>\n";

// A description of the system "fx" on that atlas with `attributes` and `body`.
std::string Emitter(const std::string& attributes, const std::string& body = "") {
  return "<particles name=\"fx\" atlas=\"fx\" " + attributes + ">" + body + "</particles>";
}

std::string Values(const std::string& values) { return "<values>" + values + "</values>"; }

class ParticleTest : public scene_test::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    WritePackageFile("fx.png", EncodePNG(SolidRGBA(8, 8, 255, 255, 255)));
    WritePackageFile("fx.xml", kAtlas);
    // The shipped shaders, with the prelude every shader is compiled behind.
    for (const char* name :
         {"particles.vsh", "particles.fsh", "shader_common.vsh", "shader_common.fsh"}) {
      std::string text = ReadSourceFile((std::string("data/base/") + name).c_str());
      ASSERT_FALSE(text.empty()) << name << " not found in " << SourceFolder();
      WritePackageFile(name, text);
    }
    UseAsBasePackage();
    m_scene = std::make_unique<ProbeScene>(&m_journal);
    m_root = m_scene->AddProbeLayer("main");
    m_scene->GetEffectsRandom().Seed(20240601u, 7u);
  }

  void TearDown() override {
    m_scene.reset();
    // The next test may draw on another context.
    ParticleSystem::ShutdownType();
    SceneTest::TearDown();
  }

  // A system loaded from `xml` below the layer root, or null when the load
  // failed.
  ParticleSystem* Load(const std::string& xml) {
    XML document;
    EXPECT_TRUE(document.Parse(xml.c_str()));
    if (!document.GetRoot()) return nullptr;
    auto* system = new ParticleSystem(m_scene.get());
    if (!system->LoadFromXML(document.GetRoot(), m_package)) {
      delete system;
      return nullptr;
    }
    m_root->AddChild(system);
    return system;
  }

  // The window's pixel at (x, y), counted from the top-left corner as the
  // scene's 2D space is.
  Pixel WindowPixel(int x, int y) {
    RenderTarget window;
    window.framebuffer = TestApp().GetDefaultFramebuffer();
    window.width = 64;
    window.height = 64;
    return ReadPixel(window, x, 63 - y);
  }

  std::unique_ptr<ProbeScene> m_scene;
  ProbeEntity* m_root = nullptr;
};

// ---- Loading ---------------------------------------------------------------------------

TEST_F(ParticleTest, LoadsAttributesChannelsAndAnimations) {
  ParticleSystem* system = Load(
      "<particles name=\"fx\" atlas=\"fx\" pack=\"test.pak\" base_slot=\"c\" additive=\"1\" "
      "auto_rotate=\"true\" max_particles=\" 12abc\" emission_shape=\"rectangle\">" +
      Values("<rate>40</rate><rate_var>5</rate_var><lifespan>2.5</lifespan>"
             "<emission_rect_min>-3 -4</emission_rect_min><init_color>1 0 0 0.5</init_color>"
             "<init_slot>1</init_slot><gravity>0 9.5</gravity>"
             "<emission_enabled>0</emission_enabled><position>5 6 0</position>") +
      "<particle_anim channel=\"alpha\" constant_interval=\"1\"><keys>1 0</keys></particle_anim>"
      "<particle_anim channel=\"linear_speed\" constant_interval=\"1\" timing=\"seconds\">"
      "<keys>0 10</keys></particle_anim>"
      "</particles>");
  ASSERT_NE(system, nullptr) << m_log.Added();
  ASSERT_NE(system->GetAtlas(), nullptr);
  EXPECT_EQ(system->GetBaseSlot(), 2);
  EXPECT_TRUE(system->IsAdditive());
  EXPECT_TRUE(system->IsAutoRotate());
  EXPECT_EQ(system->GetMaxParticles(), 12);
  EXPECT_EQ(system->GetEmissionShape(), ParticleSystem::EmissionShape_Rectangle);
  EXPECT_FALSE(system->IsEmissionEnabled());
  EXPECT_EQ(system->GetInitColor().w, 0.5f);
  EXPECT_EQ(system->GetPosition().x, 5.0f);

  // The channels are the system's own fields; other names reach the entity.
  struct ChannelCase {
    const char* name;
    ChannelType type;
    float first;
  };
  const ChannelCase channels[] = {
      {"rate", ChannelType_Float, 40.0f},         {"rate_var", ChannelType_Float, 5.0f},
      {"lifespan", ChannelType_Float, 2.5f},      {"emission_rect_min", ChannelType_Vector2, -3.0f},
      {"gravity", ChannelType_Vector2, 0.0f},     {"init_color", ChannelType_Vector4, 1.0f},
      {"emit_chance", ChannelType_Float, 100.0f}, {"init_scale", ChannelType_Vector2, 1.0f},
  };
  for (const ChannelCase& c : channels) {
    AnimationChannel channel = system->FindChannel(c.name);
    ASSERT_TRUE(channel.IsValid()) << c.name;
    EXPECT_EQ(channel.entity, system) << c.name;
    EXPECT_EQ(channel.type, c.type) << c.name;
    EXPECT_EQ(*static_cast<const float*>(channel.value), c.first) << c.name;
  }
  EXPECT_EQ(*static_cast<const int32_t*>(system->FindChannel("init_slot").value), 1);
  EXPECT_EQ(system->FindChannel("emission_enabled").type, ChannelType_Bool);
  EXPECT_EQ(system->FindChannel("positionX").value, &system->GetPosition().x);

  const std::vector<ParticleSystem::ParticleAnimation>& animations = system->GetAnimations();
  ASSERT_EQ(animations.size(), 2u);
  EXPECT_EQ(animations[0].timing, ParticleSystem::Timing_Lifespan);
  EXPECT_EQ(animations[0].fieldOffset, offsetof(Particle, animColor) + offsetof(Vector4, w));
  EXPECT_EQ(animations[1].timing, ParticleSystem::Timing_Seconds);
  EXPECT_EQ(animations[1].fieldOffset, offsetof(Particle, animLinearSpeed));
  EXPECT_TRUE(system->IsVelocityAnimated());
  EXPECT_EQ(system->GetRunupTime(), 0.0f);
  EXPECT_TRUE(system->GetParticles().empty());
}

TEST_F(ParticleTest, DefaultsMatchAPointEmitterThatNeverSpawns) {
  ParticleSystem* system = Load(Emitter(""));
  ASSERT_NE(system, nullptr) << m_log.Added();
  EXPECT_EQ(system->GetBaseSlot(), 0);
  EXPECT_FALSE(system->IsAdditive());
  EXPECT_EQ(system->GetMaxParticles(), 2147483647);
  EXPECT_EQ(system->GetEmissionShape(), ParticleSystem::EmissionShape_Point);
  EXPECT_TRUE(system->IsEmissionEnabled());
  EXPECT_FLOAT_EQ(system->GetRunupInterval(), 1.0f / 30.0f);
  system->Simulate(10.0f);
  EXPECT_TRUE(system->GetParticles().empty());  // rate 0
}

struct LoadErrorCase {
  const char* label;
  std::string xml;
  const char* error;
};

class ParticleLoadErrorTest : public ParticleTest,
                              public ::testing::WithParamInterface<LoadErrorCase> {};

TEST_P(ParticleLoadErrorTest, FailsWithItsMessage) {
  const LoadErrorCase& c = GetParam();
  EXPECT_EQ(Load(c.xml), nullptr);
  EXPECT_TRUE(m_log.Contains(c.error)) << m_log.Added();
  // A failed load keeps no atlas alive.
  Atlas* atlas = Atlas::Get(m_package, "fx");
  ASSERT_NE(atlas, nullptr);
  EXPECT_EQ(atlas->GetRefCount(), 1);
  atlas->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParticleLoadErrorTest,
    ::testing::Values(
        LoadErrorCase{"NoAtlas", "<particles name=\"fx\"/>",
                      "No atlas name given for particle system 'fx'."},
        LoadErrorCase{"Shape", Emitter("emission_shape=\"square\""),
                      "Invalid emission shape 'square' for emitter 'fx'."},
        // Read in document order: the shape fails before the atlas is missed.
        LoadErrorCase{"ShapeFirst", "<particles name=\"fx\" emission_shape=\"Circle\"/>",
                      "Invalid emission shape 'Circle' for emitter 'fx'."},
        LoadErrorCase{"Pack", Emitter("pack=\"nowhere.pak\""),
                      "Cannot open package 'nowhere.pak' for particle system 'fx'."},
        LoadErrorCase{"Atlas", "<particles name=\"fx\" atlas=\"smoke\"/>",
                      "Cannot load atlas 'smoke' for particle system 'fx'."},
        LoadErrorCase{"BaseSlot", Emitter("base_slot=\"e\""),
                      "Cannot find base slot 'e' in atlas 'fx' for particle system 'fx'."},
        LoadErrorCase{"Timing",
                      Emitter("",
                              "<particle_anim channel=\"alpha\" constant_interval=\"1\" "
                              "timing=\"frames\"><keys>1 0</keys></particle_anim>"),
                      "Invalid timing 'frames' in particle animation for 'fx'."},
        LoadErrorCase{"Field",
                      Emitter("",
                              "<particle_anim channel=\"size\" constant_interval=\"1\">"
                              "<keys>1 0</keys></particle_anim>"),
                      "Invalid field 'size' requested for particle system 'fx'."},
        LoadErrorCase{"Curve",
                      Emitter("",
                              "<particle_anim channel=\"alpha\"><keys>1 0</keys>"
                              "</particle_anim>"),
                      "Invalid combination of key duration modes in 'alpha' animation for 'fx'."},
        LoadErrorCase{"Entity", Emitter("", Values("<speed>1</speed>")),
                      "Invalid channel 'speed' requested for entity 'fx'."}),
    [](const ::testing::TestParamInfo<LoadErrorCase>& info) { return info.param.label; });

TEST_F(ParticleTest, AFailedSceneLoadStopsAfterTheAttributes) {
  m_scene->SetState(SceneServices::LoadState_Failed);
  ParticleSystem* system =
      Load("<particles name=\"fx\" additive=\"1\" runup_time=\"1\">" + Values("<rate>10</rate>") +
           "<particle_anim channel=\"nothing\"/></particles>");
  ASSERT_NE(system, nullptr) << m_log.Added();
  EXPECT_TRUE(system->IsAdditive());
  EXPECT_EQ(system->GetAtlas(), nullptr);
  EXPECT_TRUE(system->GetAnimations().empty());
  EXPECT_TRUE(system->GetParticles().empty());  // no run-up either
  EXPECT_FALSE(m_log.Contains("ERROR")) << m_log.Added();
}

TEST_F(ParticleTest, TheTypeIsRegisteredAsParticlesBelowEntity) {
  RegisterEngineEntityTypes();
  Entity::InitSubclasses();
  Entity* entity = Entity::CreateSubclass("particles", m_scene.get());
  ASSERT_NE(entity, nullptr) << m_log.Added();
  EXPECT_NE(dynamic_cast<ParticleSystem*>(entity), nullptr);
  EXPECT_STREQ(entity->GetClassName(), "particles");
  EXPECT_STREQ(entity->GetSuperclassName(), "entity");
  delete entity;
  Entity::ShutdownSubclasses();
}

// ---- Run-up ----------------------------------------------------------------------------

struct RunupCase {
  const char* time;
  const char* interval;
  int steps;
};

class ParticleRunupTest : public ParticleTest, public ::testing::WithParamInterface<RunupCase> {};

TEST_P(ParticleRunupTest, SimulatesWholeStepsUntilTheTimeIsReached) {
  const RunupCase& c = GetParam();
  // Three particles a step of 0.3 s; none dies.
  ParticleSystem* system = Load(
      Emitter(std::string("runup_time=\"") + c.time + "\" runup_interval=\"" + c.interval + "\"",
              Values("<rate>10</rate><lifespan>100</lifespan>")));
  ASSERT_NE(system, nullptr) << m_log.Added();
  const std::vector<Particle>& particles = system->GetParticles();
  ASSERT_EQ(particles.size(), static_cast<size_t>(3 * c.steps));
  if (c.steps > 0) {
    EXPECT_NEAR(particles[0].age, 0.3f * c.steps, 1e-5f);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ParticleRunupTest,
                         ::testing::Values(RunupCase{"1.0", "0.3", 4}, RunupCase{"0.3", "0.3", 1},
                                           RunupCase{"0.01", "0.3", 1}, RunupCase{"0", "0.3", 0},
                                           RunupCase{"-1", "0.3", 0}));

TEST_F(ParticleTest, ARunupIntervalThatCannotAdvanceFallsBackToTheDefault) {
  ParticleSystem* system = Load(Emitter("runup_time=\"1\" runup_interval=\"0\"",
                                        Values("<rate>30</rate><lifespan>100</lifespan>")));
  ASSERT_NE(system, nullptr);
  EXPECT_TRUE(m_log.Contains("Invalid runup interval '0' for particle system 'fx'"))
      << m_log.Added();
  // About 30 steps of 1/30 s, one particle each.
  EXPECT_NEAR(static_cast<double>(system->GetParticles().size()), 30.0, 1.0);
  EXPECT_NEAR(system->GetParticles()[0].age, 1.0f, 0.04f);
}

// ---- Emission ----------------------------------------------------------------------------

TEST_F(ParticleTest, TheFractionOfAParticleIsCarriedToTheNextStep) {
  ParticleSystem* system = Load(Emitter("", Values("<rate>10</rate><lifespan>100</lifespan>")));
  ASSERT_NE(system, nullptr);
  std::vector<size_t> counts;
  std::vector<float> remainders;
  for (int frame = 0; frame < 6; ++frame) {
    system->Simulate(0.05f);
    counts.push_back(system->GetParticles().size());
    remainders.push_back(system->GetEmissionRemainder());
  }
  EXPECT_EQ(counts, (std::vector<size_t>{0, 1, 1, 2, 2, 3}));
  EXPECT_EQ(remainders, (std::vector<float>{0.5f, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f}));
  for (size_t i = 0; i < system->GetParticles().size(); ++i) {
    EXPECT_EQ(system->GetParticles()[i].id, i);
  }
}

TEST_F(ParticleTest, HalfAChanceSpawnsAboutHalf) {
  ParticleSystem* system = Load(Emitter(
      "", Values("<rate>1000</rate><lifespan>100</lifespan><emit_chance>50</emit_chance>")));
  ASSERT_NE(system, nullptr);
  system->Simulate(1.0f);
  size_t spawned = system->GetParticles().size();
  EXPECT_GT(spawned, 430u);
  EXPECT_LT(spawned, 570u);
  // Ids count spawned particles only.
  EXPECT_EQ(system->GetNextId(), spawned);
}

TEST_F(ParticleTest, NoMoreThanMaxParticlesLiveAndSpawnsResumeWhenTheyDie) {
  ParticleSystem* system =
      Load(Emitter("max_particles=\"5\"", Values("<rate>100</rate><lifespan>1</lifespan>")));
  ASSERT_NE(system, nullptr);
  bool emptied = false;
  for (int step = 0; step < 30; ++step) {
    system->Simulate(0.1f);
    const std::vector<Particle>& particles = system->GetParticles();
    ASSERT_LE(particles.size(), 5u) << "step " << step;
    if (particles.empty()) {
      emptied = true;
      // The whole first batch died in this step; the next one refills.
      system->Simulate(0.1f);
      ASSERT_EQ(system->GetParticles().size(), 5u);
      for (const Particle& p : system->GetParticles()) EXPECT_GE(p.id, 5u);
      break;
    }
    EXPECT_EQ(particles.size(), 5u) << "step " << step;
  }
  EXPECT_TRUE(emptied);
}

TEST_F(ParticleTest, CircleAndRectangleShapesPlaceParticlesInside) {
  ParticleSystem* circle = Load(Emitter(
      "emission_shape=\"circle\"",
      Values("<rate>400</rate><lifespan>10</lifespan><emission_radius>4</emission_radius>")));
  ASSERT_NE(circle, nullptr);
  circle->Simulate(1.0f);
  ASSERT_EQ(circle->GetParticles().size(), 400u);
  float farthest = 0.0f;
  int left = 0, top = 0;
  for (const Particle& p : circle->GetParticles()) {
    float distance = std::hypot(p.position.x, p.position.y);
    EXPECT_LE(distance, 4.0f * 1.00001f);
    farthest = std::max(farthest, distance);
    left += p.position.x < 0.0f;
    top += p.position.y < 0.0f;
  }
  // Spread over the disk, not bunched at its centre or on one side.
  EXPECT_GT(farthest, 3.8f);
  EXPECT_NEAR(left, 200, 50);
  EXPECT_NEAR(top, 200, 50);

  ParticleSystem* rectangle = Load(
      "<particles name=\"box\" atlas=\"fx\" emission_shape=\"rectangle\">" +
      Values("<rate>400</rate><lifespan>10</lifespan><emission_rect_min>-2 1</emission_rect_min>"
             "<emission_rect_max>3 5</emission_rect_max>") +
      "</particles>");
  ASSERT_NE(rectangle, nullptr);
  rectangle->Simulate(1.0f);
  Vector4 bounds{100.0f, 100.0f, -100.0f, -100.0f};
  for (const Particle& p : rectangle->GetParticles()) {
    bounds = {std::min(bounds.x, p.position.x), std::min(bounds.y, p.position.y),
              std::max(bounds.z, p.position.x), std::max(bounds.w, p.position.y)};
  }
  EXPECT_GE(bounds.x, -2.0f);
  EXPECT_GE(bounds.y, 1.0f);
  EXPECT_LE(bounds.z, 3.0f);
  EXPECT_LE(bounds.w, 5.0f);
  EXPECT_LT(bounds.x, -1.9f);
  EXPECT_GT(bounds.w, 4.9f);
}

// ---- Random draws --------------------------------------------------------------------------

struct ChanceCase {
  const char* label;
  float chance, chanceVar;
  bool rolls;
};

class ParticleDrawOrderTest : public ParticleTest,
                              public ::testing::WithParamInterface<ChanceCase> {};

// Replays the documented order of draws on a copy of the scene's generator:
// the rate, the chance, then per slot the roll (below 100 only) and the
// fields of a new particle.
TEST_P(ParticleDrawOrderTest, EveryDrawComesFromTheScenesStreamInOrder) {
  const ChanceCase& c = GetParam();
  ParticleSystem* system = Load(Emitter(
      "emission_shape=\"rectangle\"",
      Values("<rate>20</rate><rate_var>10</rate_var><lifespan>5</lifespan>"
             "<lifespan_var>2</lifespan_var><emission_rect_min>-10 -5</emission_rect_min>"
             "<emission_rect_max>10 5</emission_rect_max><init_rot>10</init_rot>"
             "<init_rot_var>20</init_rot_var><init_scale>1 2</init_scale>"
             "<init_scale_var>0.5 0.25</init_scale_var><init_color>0.5 0.5 0.5 0.5</init_color>"
             "<init_color_var>0.5 0.25 0.125 0.5</init_color_var><init_slot>1</init_slot>"
             "<init_slot_var>2</init_slot_var><emit_angle>-45</emit_angle>"
             "<emit_angle_var>90</emit_angle_var><init_lin_speed>5</init_lin_speed>"
             "<init_lin_speed_var>10</init_lin_speed_var><init_rot_speed>-30</init_rot_speed>"
             "<init_rot_speed_var>60</init_rot_speed_var><emit_chance>" +
             std::to_string(c.chance) + "</emit_chance><emit_chance_var>" +
             std::to_string(c.chanceVar) + "</emit_chance_var>")));
  ASSERT_NE(system, nullptr) << m_log.Added();

  PCG32 reference = m_scene->GetEffectsRandom();
  const float dt = 0.5f;
  system->Simulate(dt);

  float rate = reference.RangeFloat(20.0f, 30.0f);
  int slots = static_cast<int>(std::floor(rate * dt));
  float chance = reference.RangeFloat(c.chance, c.chance + c.chanceVar);
  std::vector<Particle> expected;
  int rolls = 0;
  for (int slot = 0; slot < slots; ++slot) {
    if (chance < 100.0f) {
      ++rolls;
      if (reference.RangeFloat(0.0f, 100.0f) >= chance) continue;
    }
    Particle p{};
    p.lifespan = reference.RangeFloat(5.0f, 7.0f);
    p.position.x = reference.RangeFloat(-10.0f, 10.0f);
    p.position.y = reference.RangeFloat(-5.0f, 5.0f);
    p.rotation = reference.RangeFloat(10.0f, 30.0f);
    p.scale.x = reference.RangeFloat(1.0f, 1.5f);
    p.scale.y = reference.RangeFloat(2.0f, 2.25f);
    p.color.x = reference.RangeFloat(0.5f, 1.0f);
    p.color.y = reference.RangeFloat(0.5f, 0.75f);
    p.color.z = reference.RangeFloat(0.5f, 0.625f);
    p.color.w = reference.RangeFloat(0.5f, 1.0f);
    p.slot = reference.Range(1, 3);
    p.direction = reference.RangeFloat(-45.0f, 45.0f);
    p.linearSpeed = reference.RangeFloat(5.0f, 15.0f);
    p.rotationSpeed = reference.RangeFloat(-30.0f, 30.0f);
    expected.push_back(p);
  }
  EXPECT_EQ(rolls > 0, c.rolls);
  // Nothing else was drawn.
  EXPECT_EQ(reference, m_scene->GetEffectsRandom());

  const std::vector<Particle>& particles = system->GetParticles();
  ASSERT_EQ(particles.size(), expected.size());
  ASSERT_GT(particles.size(), 0u);
  for (size_t i = 0; i < particles.size(); ++i) {
    const Particle& p = particles[i];
    const Particle& e = expected[i];
    SCOPED_TRACE("particle " + std::to_string(i));
    EXPECT_EQ(p.id, i);
    EXPECT_EQ(p.lifespan, e.lifespan);
    EXPECT_FLOAT_EQ(p.age, dt);
    EXPECT_EQ(p.scale.x, e.scale.x);
    EXPECT_EQ(p.scale.y, e.scale.y);
    EXPECT_EQ(p.color.x, e.color.x);
    EXPECT_EQ(p.color.w, e.color.w);
    EXPECT_EQ(p.slot, e.slot);
    EXPECT_EQ(p.direction, e.direction);
    EXPECT_EQ(p.linearSpeed, e.linearSpeed);
    EXPECT_EQ(p.rotationSpeed, e.rotationSpeed);
    // One step of motion and turning after the spawn.
    float theta = e.direction * 0.017453292f;
    EXPECT_NEAR(p.velocity.x, std::cos(theta) * e.linearSpeed, 1e-4f);
    EXPECT_NEAR(p.velocity.y, std::sin(theta) * e.linearSpeed, 1e-4f);
    EXPECT_NEAR(p.position.x, e.position.x + p.velocity.x * dt, 1e-4f);
    EXPECT_NEAR(p.position.y, e.position.y + p.velocity.y * dt, 1e-4f);
    EXPECT_NEAR(p.rotation, e.rotation + e.rotationSpeed * dt, 1e-4f);
    EXPECT_EQ(p.animScale.x, 1.0f);
    EXPECT_EQ(p.animColor.w, 1.0f);
    EXPECT_EQ(p.animSlot, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ParticleDrawOrderTest,
                         ::testing::Values(ChanceCase{"Rolls", 60.0f, 30.0f, true},
                                           ChanceCase{"Certain", 100.0f, 0.0f, false},
                                           ChanceCase{"AboveCertain", 150.0f, 0.0f, false}),
                         [](const ::testing::TestParamInfo<ChanceCase>& info) {
                           return info.param.label;
                         });

TEST_F(ParticleTest, ASeededStreamRepeatsTheSameParticles) {
  const std::string description =
      Emitter("emission_shape=\"circle\"",
              Values("<rate>30</rate><rate_var>20</rate_var><lifespan>0.5</lifespan>"
                     "<lifespan_var>1</lifespan_var><emission_radius>6</emission_radius>"
                     "<init_lin_speed>10</init_lin_speed><init_lin_speed_var>5</init_lin_speed_var>"
                     "<emit_angle_var>360</emit_angle_var><emit_chance>70</emit_chance>"
                     "<init_slot_var>4</init_slot_var><gravity>0 20</gravity>") +
                  "<particle_anim channel=\"scale\" constant_interval=\"1\"><keys>1 1 0 0</keys>"
                  "</particle_anim>");
  auto run = [&](uint64_t seed) {
    ProbeScene scene(nullptr);
    ProbeEntity* root = scene.AddProbeLayer("main");
    scene.GetEffectsRandom().Seed(seed, 3u);
    XML document;
    EXPECT_TRUE(document.Parse(description.c_str()));
    auto* system = new ParticleSystem(&scene);
    EXPECT_TRUE(system->LoadFromXML(document.GetRoot(), m_package));
    root->AddChild(system);
    for (int frame = 0; frame < 40; ++frame) system->Update(1.0f / 30.0f);
    const std::vector<Particle>& live = system->GetParticles();
    return std::string(reinterpret_cast<const char*>(live.data()), live.size() * sizeof(Particle));
  };
  std::string first = run(99);
  ASSERT_GT(first.size(), 10 * sizeof(Particle));
  EXPECT_EQ(run(99), first);
  EXPECT_NE(run(100), first);
}

// ---- Lifetimes and motion --------------------------------------------------------------------

TEST_F(ParticleTest, AParticleWithoutLifespanIsDrawnForOneFrame) {
  ParticleSystem* system = Load(Emitter("", Values("<position>32 32</position><rate>10</rate>")));
  ASSERT_NE(system, nullptr);
  m_scene->SetLoaded();
  m_scene->Update(0.1f);  // the first frame starts the scene and steps by 0
  EXPECT_TRUE(system->GetParticles().empty());
  m_scene->Update(0.1f);
  ASSERT_EQ(system->GetParticles().size(), 1u);
  EXPECT_EQ(system->GetVertices().size(), 4u);
  EXPECT_EQ(WindowPixel(32, 32), (Pixel{255, 255, 255, 255}));
  system->StopEmission();
  m_scene->Update(0.1f);
  EXPECT_TRUE(system->GetParticles().empty());
  EXPECT_EQ(WindowPixel(32, 32), (Pixel{0, 0, 0, 255}));
}

struct FallCase {
  bool autoRotate;
  float rotation;
};

class ParticleFallTest : public ParticleTest, public ::testing::WithParamInterface<FallCase> {};

TEST_P(ParticleFallTest, GravityAcceleratesBeforeThePositionMoves) {
  const FallCase& c = GetParam();
  ParticleSystem* system = Load(Emitter(c.autoRotate ? "auto_rotate=\"1\"" : "",
                                        Values("<rate>10</rate><lifespan>100</lifespan>"
                                               "<gravity>0 100</gravity><init_rot>30</init_rot>")));
  ASSERT_NE(system, nullptr);
  system->Simulate(0.1f);
  system->StopEmission();
  for (int step = 1; step < 10; ++step) system->Simulate(0.1f);
  ASSERT_EQ(system->GetParticles().size(), 1u);
  const Particle& p = system->GetParticles()[0];
  EXPECT_NEAR(p.velocity.x, 0.0f, 1e-5f);
  EXPECT_NEAR(p.velocity.y, 100.0f, 1e-3f);
  // 10 + 20 + ... + 100 units per second, each for 0.1 s.
  EXPECT_NEAR(p.position.y, 55.0f, 1e-3f);
  EXPECT_NEAR(p.rotation, c.rotation, 1e-4f);
  EXPECT_NEAR(p.age, 1.0f, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParticleFallTest,
                         ::testing::Values(FallCase{false, 30.0f}, FallCase{true, 90.0f}));

TEST_F(ParticleTest, RotationSpeedTurnsEachStep) {
  ParticleSystem* system = Load(Emitter(
      "", Values("<rate>4</rate><lifespan>100</lifespan><init_rot_speed>90</init_rot_speed>") +
              "<particle_anim channel=\"rotation_speed\" constant_interval=\"1\" "
              "timing=\"seconds\"><keys>10 10</keys></particle_anim>"));
  ASSERT_NE(system, nullptr);
  system->Simulate(0.25f);
  system->StopEmission();
  system->Simulate(0.25f);
  ASSERT_EQ(system->GetParticles().size(), 1u);
  EXPECT_NEAR(system->GetParticles()[0].rotation, 50.0f, 1e-4f);
}

// ---- Curves per particle -----------------------------------------------------------------

TEST_F(ParticleTest, LifespanCurvesFollowEachParticlesOwnAge) {
  ParticleSystem* system = Load(
      Emitter("", Values("<rate>2</rate><lifespan>2</lifespan>") +
                      "<particle_anim channel=\"color\" constant_interval=\"1\">"
                      "<keys>1 1 1 1  1 1 1 0</keys></particle_anim>"
                      "<particle_anim channel=\"scale\" constant_interval=\"1\" timing=\"seconds\">"
                      "<keys>1 1  3 5</keys></particle_anim>"));
  ASSERT_NE(system, nullptr);
  for (int step = 0; step < 3; ++step) system->Simulate(0.5f);
  const std::vector<Particle>& particles = system->GetParticles();
  ASSERT_EQ(particles.size(), 3u);
  for (const Particle& p : particles) {
    // Sampled before the step aged the particle.
    float sampledAge = p.age - 0.5f;
    SCOPED_TRACE("particle " + std::to_string(p.id));
    EXPECT_NEAR(p.animColor.w, 1.0f - sampledAge / 2.0f, 1e-5f);
    EXPECT_EQ(p.animColor.x, 1.0f);
    EXPECT_NEAR(p.animScale.x, 1.0f + 2.0f * sampledAge, 1e-5f);
    EXPECT_NEAR(p.animScale.y, 1.0f + 4.0f * sampledAge, 1e-5f);
    // The particle's own colour is left alone.
    EXPECT_EQ(p.color.w, 1.0f);
  }
  EXPECT_NE(particles[0].animColor.w, particles[2].animColor.w);

  // At the end of its life the oldest is invisible; one step later it is gone.
  system->StopEmission();
  system->Simulate(0.5f);
  system->Simulate(0.5f);
  ASSERT_EQ(particles[0].id, 0u);
  EXPECT_EQ(particles[0].age, 2.5f);
  EXPECT_EQ(particles[0].animColor.w, 0.0f);
  system->Simulate(0.5f);
  EXPECT_NE(particles[0].id, 0u);
}

TEST_F(ParticleTest, DirectionAndSpeedCurvesSteerTheVelocity) {
  ParticleSystem* system = Load(Emitter(
      "auto_rotate=\"1\"",
      Values("<rate>2</rate><lifespan>100</lifespan><init_lin_speed>10</init_lin_speed>") +
          "<particle_anim channel=\"direction\" constant_interval=\"1\" timing=\"seconds\">"
          "<keys>0 90</keys></particle_anim>"
          "<particle_anim channel=\"linear_speed\" constant_interval=\"1\" timing=\"seconds\">"
          "<keys>0 10</keys></particle_anim>"));
  ASSERT_NE(system, nullptr);
  ASSERT_TRUE(system->IsVelocityAnimated());
  system->Simulate(0.5f);
  system->StopEmission();
  const Particle& first = system->GetParticles()[0];
  EXPECT_NEAR(first.velocity.x, 10.0f, 1e-4f);
  EXPECT_NEAR(first.velocity.y, 0.0f, 1e-4f);
  system->Simulate(0.5f);
  const Particle& p = system->GetParticles()[0];
  // 45 degrees at 15 units per second, and the rotation follows.
  float speed = 15.0f * std::sqrt(0.5f);
  EXPECT_NEAR(p.velocity.x, speed, 1e-4f);
  EXPECT_NEAR(p.velocity.y, speed, 1e-4f);
  EXPECT_NEAR(p.position.x, 5.0f + speed * 0.5f, 1e-4f);
  EXPECT_NEAR(p.rotation, 45.0f, 1e-4f);
  // The drawn direction is not changed by the curve.
  EXPECT_EQ(p.direction, 0.0f);
}

// ---- Messages and operations ---------------------------------------------------------------

TEST_F(ParticleTest, MessagesStopClearAndRestartWithoutABurst) {
  ParticleSystem* system = Load(Emitter("", Values("<rate>10</rate><lifespan>100</lifespan>")));
  ASSERT_NE(system, nullptr);
  system->Simulate(0.05f);
  system->Simulate(0.05f);
  system->Simulate(0.05f);
  ASSERT_EQ(system->GetParticles().size(), 1u);
  ASSERT_FLOAT_EQ(system->GetEmissionRemainder(), 0.5f);

  system->ProcessMessage("stop_and_clear", "", "test");
  EXPECT_TRUE(system->GetParticles().empty());
  EXPECT_FALSE(system->IsEmissionEnabled());
  system->Simulate(1.0f);
  EXPECT_TRUE(system->GetParticles().empty());

  system->ProcessMessage("start_emission", "", "test");
  EXPECT_TRUE(system->IsEmissionEnabled());
  system->Simulate(0.05f);
  EXPECT_TRUE(system->GetParticles().empty());  // the old half particle is gone
  system->Simulate(0.05f);
  EXPECT_EQ(system->GetParticles().size(), 1u);
  EXPECT_EQ(system->GetParticles()[0].id, 1u);  // ids are never reused

  system->ProcessMessage("clear", "", "test");
  EXPECT_TRUE(system->GetParticles().empty());
  EXPECT_TRUE(system->IsEmissionEnabled());

  // The channel switches emission without touching the carried fraction.
  system->Simulate(0.05f);
  system->ProcessMessage("stop_emission", "", "test");
  system->Simulate(1.0f);
  EXPECT_TRUE(system->GetParticles().empty());
  system->ProcessMessage("set_channel", "emission_enabled 1", "test");
  system->Simulate(0.05f);
  EXPECT_EQ(system->GetParticles().size(), 1u);

  // Other messages are the entity's.
  system->ProcessMessage("set_channel", "rate 0", "test");
  system->Simulate(10.0f);
  EXPECT_EQ(system->GetParticles().size(), 1u);
  system->ProcessMessage("sparkle", "", "test");
  EXPECT_TRUE(m_log.Contains("Unknown message 'sparkle' sent by 'test' to 'fx'."));
}

TEST_F(ParticleTest, ANewInitialColourCanRecolourTheLiveParticles) {
  ParticleSystem* system = Load(Emitter(
      "", Values("<rate>2</rate><lifespan>100</lifespan>") +
              "<particle_anim channel=\"alpha\" constant_interval=\"1\"><keys>0.5 0.5</keys>"
              "</particle_anim>"));
  ASSERT_NE(system, nullptr);
  system->Simulate(1.0f);
  ASSERT_EQ(system->GetParticles().size(), 2u);
  system->SetInitColor({1.0f, 0.0f, 0.0f, 1.0f}, false);
  EXPECT_EQ(system->GetParticles()[0].color.y, 1.0f);
  system->SetInitColor({0.0f, 1.0f, 0.0f, 0.25f}, true);
  for (const Particle& p : system->GetParticles()) {
    EXPECT_EQ(p.color.x, 0.0f);
    EXPECT_EQ(p.color.w, 0.25f);
    EXPECT_EQ(p.animColor.w, 0.5f);
  }
  system->Simulate(1.0f);
  EXPECT_EQ(system->GetParticles().back().color.y, 1.0f);
  EXPECT_EQ(system->GetParticles().back().color.w, 0.25f);
}

TEST_F(ParticleTest, UpdateRunsWhileHiddenAndRestoresSpawnOrderUnlessAdditive) {
  const std::string values =
      Values("<rate>20</rate><lifespan>0.1</lifespan><lifespan_var>1</lifespan_var>");
  ParticleSystem* sorted = Load(Emitter("", values));
  ParticleSystem* additive =
      Load("<particles name=\"add\" atlas=\"fx\" additive=\"1\">" + values + "</particles>");
  ASSERT_NE(sorted, nullptr);
  ASSERT_NE(additive, nullptr);
  sorted->SetVisible(false);
  auto ascending = [](const std::vector<Particle>& particles) {
    for (size_t i = 1; i < particles.size(); ++i) {
      if (particles[i - 1].id > particles[i].id) return false;
    }
    return true;
  };
  bool additiveShuffled = false;
  for (int frame = 0; frame < 40; ++frame) {
    sorted->Update(0.1f);
    additive->Update(0.1f);
    EXPECT_TRUE(ascending(sorted->GetParticles())) << "frame " << frame;
    if (!ascending(additive->GetParticles())) additiveShuffled = true;
  }
  EXPECT_GT(sorted->GetNextId(), 40u);
  EXPECT_TRUE(additiveShuffled);
}

// ---- Drawing ---------------------------------------------------------------------------------

TEST_F(ParticleTest, DrawsTintedQuadsInTheEmittersSpace) {
  ParticleSystem* system =
      Load(Emitter("", Values("<position>16 20</position><rate>1</rate><lifespan>100</lifespan>"
                              "<init_scale>2 2</init_scale><init_color>1 0.5 0 1</init_color>")));
  ASSERT_NE(system, nullptr);
  system->Simulate(1.0f);
  m_scene->SetLoaded();
  m_scene->Update(0.0f);
  // An 8 x 8 quad centred on the emitter.
  EXPECT_EQ(WindowPixel(16, 20), (Pixel{255, 127, 0, 255}));
  EXPECT_EQ(WindowPixel(13, 17), (Pixel{255, 127, 0, 255}));
  EXPECT_EQ(WindowPixel(16, 25), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(WindowPixel(21, 20), (Pixel{0, 0, 0, 255}));

  // Live particles move with their emitter.
  system->SetPosition({40.0f, 44.0f, 0.0f});
  m_scene->Update(0.0f);
  EXPECT_EQ(WindowPixel(40, 44), (Pixel{255, 127, 0, 255}));
  EXPECT_EQ(WindowPixel(16, 20), (Pixel{0, 0, 0, 255}));

  // Hidden: still simulated, not drawn.
  system->SetVisible(false);
  m_scene->Update(1.0f);
  EXPECT_EQ(system->GetParticles().size(), 2u);
  EXPECT_EQ(WindowPixel(40, 44), (Pixel{0, 0, 0, 255}));
}

// With a redraw interval the quads of the last rebuild are drawn until the
// interval has passed, while the particles move on; a new colour or a clear
// rebuilds at the next draw.
TEST_F(ParticleTest, ARedrawIntervalHoldsTheDrawnQuadsBetweenRebuilds) {
  ParticleSystem* system = Load(Emitter(
      "redraw_interval=\"0.5\"",
      Values("<position>4 20</position><rate>4</rate><lifespan>100</lifespan>"
             "<init_lin_speed>40</init_lin_speed><init_scale>2 2</init_scale>")));
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->GetRedrawInterval(), 0.5f);
  system->Simulate(0.25f);
  system->StopEmission();
  ASSERT_EQ(system->GetParticles().size(), 1u);
  m_scene->SetLoaded();
  m_scene->Update(0.0f);
  // The quad's centre in the emitter's space.
  auto centre = [&] {
    const std::vector<ParticleSystem::Vertex>& v = system->GetVertices();
    return Vector2{(v[0].x + v[2].x) / 2, (v[0].y + v[2].y) / 2};
  };
  ASSERT_EQ(system->GetVertices().size(), 4u);
  const Vector2 drawn = centre();
  const float start = system->GetParticles()[0].position.x;
  EXPECT_EQ(drawn.x, start);
  auto pixelAt = [&](const Vector2& at) {
    return WindowPixel(static_cast<int>(at.x) + 4, static_cast<int>(at.y) + 20);
  };
  ASSERT_LT(drawn.x, 20.0f) << "the quad stays inside the window";
  EXPECT_EQ(pixelAt(drawn), (Pixel{255, 255, 255, 255}));

  // 0.4 s later the particle has moved 16 units, the quad has not.
  m_scene->Update(0.2f);
  m_scene->Update(0.2f);
  EXPECT_GT(system->GetParticles()[0].position.x, start + 15.0f);
  EXPECT_EQ(centre().x, drawn.x);
  EXPECT_EQ(pixelAt(drawn), (Pixel{255, 255, 255, 255}));

  // Past 0.5 s the quad follows.
  m_scene->Update(0.2f);
  EXPECT_EQ(centre().x, system->GetParticles()[0].position.x);
  EXPECT_EQ(pixelAt(drawn), (Pixel{0, 0, 0, 255}));

  // A new colour for the live particles shows at once.
  system->SetInitColor({1.0f, 0.0f, 0.0f, 1.0f}, true);
  m_scene->Update(0.0f);
  EXPECT_EQ(system->GetVertices()[0].g, 0);
  EXPECT_EQ(system->GetVertices()[0].r, 255);
}

// A frame that repeats the one before it is not drawn again. A rebuild with
// more particles than any before must not make the next frame differ too.
TEST_F(ParticleTest, TheFrameAfterARebuildRepeatsAsTheParticlesGrow) {
  ParticleSystem* system = Load(Emitter(
      "redraw_interval=\"0.5\" max_particles=\"100\"",
      Values("<position>4 20</position><rate>4</rate><lifespan>100</lifespan>"
             "<init_scale>2 2</init_scale>")));
  ASSERT_NE(system, nullptr);
  m_scene->SetLoaded();
  auto frame = [&](float seconds) {
    FrameRecorder::BeginFrame();
    m_scene->Update(seconds);
    return FrameRecorder::EndFrame();
  };
  // The first frames make and label the buffers, which draws them both.
  system->Simulate(0.25f);
  FrameRecorder::Invalidate();
  frame(0.0f);
  frame(0.0f);
  for (int rebuild = 1; rebuild <= 40; ++rebuild) {
    size_t before = system->GetVertices().size();
    EXPECT_TRUE(frame(0.5f)) << "rebuild " << rebuild;
    EXPECT_GT(system->GetVertices().size(), before) << "rebuild " << rebuild;
    EXPECT_FALSE(frame(0.0f)) << "the frame after rebuild " << rebuild;
  }
}

// At a reduced resolution the particles go through a target of that share
// of the viewport and land where they would at full resolution; the target
// follows the viewport's size and goes with a clear.
TEST_F(ParticleTest, AReducedResolutionDrawsThroughASmallerTarget) {
  ParticleSystem* system = Load(Emitter(
      "resolution=\"0.25\"",
      Values("<position>32 32</position><rate>1</rate><lifespan>100</lifespan>"
             "<init_scale>6 6</init_scale><init_color>1 0.5 0 1</init_color>")));
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->GetResolution(), 0.25f);
  system->Simulate(1.0f);
  m_scene->SetLoaded();
  m_scene->Update(0.0f);
  EXPECT_EQ(system->GetReducedTarget().width, 16u);
  EXPECT_EQ(system->GetReducedTarget().height, 16u);
  EXPECT_NE(system->GetReducedTarget().framebuffer, 0u);
  // A 24 x 24 quad centred on (32, 32): opaque inside, nothing far outside,
  // and the window's framebuffer bound again afterwards.
  for (auto [x, y] : {std::pair{32, 32}, {27, 27}, {37, 37}}) {
    Pixel pixel = WindowPixel(x, y);
    EXPECT_EQ(pixel.a, 255) << x << "," << y;
    EXPECT_NEAR(pixel.r, 255, 2) << x << "," << y;
    EXPECT_NEAR(pixel.g, 127, 3) << x << "," << y;
    EXPECT_EQ(pixel.b, 0) << x << "," << y;
  }
  for (auto [x, y] : {std::pair{4, 4}, {60, 32}, {32, 60}}) {
    EXPECT_EQ(WindowPixel(x, y), (Pixel{0, 0, 0, 255})) << x << "," << y;
  }
  system->Clear();
  EXPECT_EQ(system->GetReducedTarget().framebuffer, 0u);
}

// Reduced systems drawn one after another share the first one's target and
// reach the frame in one composite, with the colours that compositing each
// in turn gives: the later system's layer lies over the earlier one's.
TEST_F(ParticleTest, ReducedSystemsDrawnInARowShareOneTarget) {
  auto emitter = [](const char* name, const char* position, const char* color) {
    return "<particles name=\"" + std::string(name) +
           "\" atlas=\"fx\" resolution=\"0.25\">" +
           Values(std::string("<position>") + position +
                  "</position><rate>1</rate><lifespan>100</lifespan>"
                  "<init_scale>6 6</init_scale><init_color>" +
                  color + "</init_color>") +
           "</particles>";
  };
  ParticleSystem* below = Load(emitter("below", "28 32", "1 0 0 1"));
  // Alpha 0.5 reaches the blend as 0.25 (the vertex alpha is squared).
  ParticleSystem* above = Load(emitter("above", "36 32", "0 1 0 0.5"));
  ASSERT_NE(below, nullptr);
  ASSERT_NE(above, nullptr);
  below->Simulate(1.0f);
  above->Simulate(1.0f);
  m_scene->SetLoaded();
  m_scene->Update(0.0f);
  EXPECT_EQ(below->GetReducedTarget().width, 16u);
  EXPECT_EQ(above->GetReducedTarget().framebuffer, 0u) << "the second draws into the first's";
  // Red alone, green at a quarter over red, green at a quarter over black.
  const struct {
    int x;
    Pixel expected;
  } cases[] = {{19, {255, 0, 0, 255}}, {32, {191, 127, 0, 255}}, {45, {0, 127, 0, 255}}};
  for (const auto& c : cases) {
    Pixel pixel = WindowPixel(c.x, 32);
    EXPECT_NEAR(pixel.r, c.expected.r, 3) << c.x;
    EXPECT_NEAR(pixel.g, c.expected.g, 3) << c.x;
    EXPECT_EQ(pixel.b, 0) << c.x;
  }
  for (int x : {4, 60}) EXPECT_EQ(WindowPixel(x, 32), (Pixel{0, 0, 0, 255})) << x;
}

TEST_F(ParticleTest, QuadsTurnWithTheirRotationAndShowTheirSlot) {
  ParticleSystem* system = Load(Emitter(
      "base_slot=\"b\"", Values("<position>32 32</position><rate>1</rate><lifespan>100</lifespan>"
                                "<init_scale>6 1</init_scale><init_rot>90</init_rot>"
                                "<init_slot>2</init_slot>")));
  ASSERT_NE(system, nullptr);
  system->Simulate(1.0f);
  m_scene->SetLoaded();
  m_scene->Update(0.0f);
  // 24 x 4 turned upright.
  EXPECT_EQ(WindowPixel(32, 42), (Pixel{255, 255, 255, 255}));
  EXPECT_EQ(WindowPixel(32, 22), (Pixel{255, 255, 255, 255}));
  EXPECT_EQ(WindowPixel(40, 32), (Pixel{0, 0, 0, 255}));

  // Slot b + 2 is d, the bottom-right quarter of the page; corners in the
  // order (-x, -y), (x, -y), (x, y), (-x, y) before turning.
  const std::vector<ParticleSystem::Vertex>& vertices = system->GetVertices();
  ASSERT_EQ(vertices.size(), 4u);
  const float uvs[4][2] = {{0.5f, 0.5f}, {1.0f, 0.5f}, {1.0f, 1.0f}, {0.5f, 1.0f}};
  const float corners[4][2] = {{2.0f, -12.0f}, {2.0f, 12.0f}, {-2.0f, 12.0f}, {-2.0f, -12.0f}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(vertices[k].u, uvs[k][0]) << k;
    EXPECT_EQ(vertices[k].v, uvs[k][1]) << k;
    EXPECT_NEAR(vertices[k].x, corners[k][0], 1e-4f) << k;
    EXPECT_NEAR(vertices[k].y, corners[k][1], 1e-4f) << k;
  }
}

struct BlendCase {
  bool additive;
  int red;
};

class ParticleBlendTest : public ParticleTest, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(ParticleBlendTest, AdditiveSystemsAddAndRestoreTheBlending) {
  ParticleSystem* system =
      Load(Emitter(GetParam().additive ? "additive=\"1\"" : "",
                   Values("<position>32 32</position><rate>2</rate><lifespan>100</lifespan>"
                          "<init_color>0.4 0 0 1</init_color>")));
  ASSERT_NE(system, nullptr);
  system->Simulate(1.0f);
  m_scene->SetLoaded();
  m_scene->Update(0.0f);
  Pixel pixel = WindowPixel(32, 32);
  EXPECT_NEAR(pixel.r, GetParam().red, 1);
  EXPECT_EQ(pixel.g, 0);
  GLint source = 0, destination = 0;
  glGetIntegerv(GL_BLEND_SRC_RGB, &source);
  glGetIntegerv(GL_BLEND_DST_RGB, &destination);
  EXPECT_EQ(source, GL_ONE);
  EXPECT_EQ(destination, GL_ONE_MINUS_SRC_ALPHA);
}

// Two particles of 0.4 red: one covers the other, or they add.
INSTANTIATE_TEST_SUITE_P(Cases, ParticleBlendTest,
                         ::testing::Values(BlendCase{false, 102}, BlendCase{true, 204}));

TEST_F(ParticleTest, AlphaReachesBlendingSquared) {
  // A grey backdrop, then a white system at half alpha over it.
  ParticleSystem* backdrop =
      Load("<particles name=\"grey\" atlas=\"fx\">" +
           Values("<position>32 32</position><rate>1</rate><lifespan>100</lifespan>"
                  "<init_scale>4 4</init_scale><init_color>0.5 0.5 0.5 1</init_color>") +
           "</particles>");
  ParticleSystem* system =
      Load(Emitter("", Values("<position>32 32</position><rate>1</rate><lifespan>100</lifespan>"
                              "<init_color>1 1 1 0.5</init_color>")));
  ASSERT_NE(backdrop, nullptr);
  ASSERT_NE(system, nullptr);
  backdrop->Simulate(1.0f);
  system->Simulate(1.0f);
  m_scene->SetLoaded();
  m_scene->Update(0.0f);

  const ParticleSystem::Vertex& vertex = system->GetVertices()[0];
  EXPECT_EQ(vertex.r, 127);  // 0.5 premultiplied
  EXPECT_EQ(vertex.a, 63);   // 0.25, not 0.5
  // 127 + 127 * (1 - 63 / 255) over the backdrop's 127.
  double expected = 127.0 + 127.0 * (1.0 - 63.0 / 255.0);
  EXPECT_NEAR(WindowPixel(32, 32).r, expected, 1.5);
  EXPECT_EQ(WindowPixel(32, 38).r, 127);  // only the backdrop
}

TEST_F(ParticleTest, SlotsOutsideTheAtlasAreNotDrawn) {
  ParticleSystem* system = Load(Emitter(
      "base_slot=\"b\"", Values("<position>32 32</position><rate>40</rate><lifespan>100</lifespan>"
                                "<init_slot>-2</init_slot><init_slot_var>6</init_slot_var>")));
  ASSERT_NE(system, nullptr);
  system->Simulate(1.0f);
  size_t inside = 0;
  for (const Particle& p : system->GetParticles()) inside += p.slot >= -1 && p.slot <= 2;
  ASSERT_GT(inside, 0u);
  ASSERT_LT(inside, system->GetParticles().size());
  m_scene->SetLoaded();
  m_scene->Update(0.0f);
  EXPECT_EQ(system->GetVertices().size(), 4 * inside);
  EXPECT_EQ(WindowPixel(32, 32), (Pixel{255, 255, 255, 255}));

  // None inside: nothing is drawn at all.
  system->ProcessMessage("set_channel", "init_slot 9", "test");
  system->ProcessMessage("set_channel", "init_slot_var 0", "test");
  system->Clear();
  system->Simulate(1.0f);
  m_scene->Update(0.0f);
  EXPECT_TRUE(system->GetVertices().empty());
  EXPECT_EQ(WindowPixel(32, 32), (Pixel{0, 0, 0, 255}));
}

// A system with a bound on its particles has room for all of them (and a
// composite quad) from the first draw.
TEST_F(ParticleTest, TheIndexBufferOnlyGrowsAndClearReleasesTheBuffers) {
  ParticleSystem* system = Load(Emitter(
      "max_particles=\"6\"", Values("<position>32 32</position><rate>4</rate><lifespan>1</lifespan>")));
  ASSERT_NE(system, nullptr);
  system->Simulate(1.0f);
  m_scene->SetLoaded();
  m_scene->Update(0.0f);
  VertexArray buffers = system->GetVertexArray();
  ASSERT_NE(buffers.vertexBuffer, 0u);
  ASSERT_NE(buffers.indexBuffer, 0u);
  auto getBufferParameter = DriverFunction<PFNGLGETBUFFERPARAMETERIVPROC>("glGetBufferParameteriv");
  auto indexBytes = [&](ParticleSystem* of = nullptr) {
    GLint size = 0;
    UnbindVertexArray();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, (of ? of : system)->GetVertexArray().indexBuffer);
    getBufferParameter(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    return size;
  };
  EXPECT_EQ(indexBytes(), 7 * 6 * 4);

  if (GetGLFeatures().debugActive) {
    auto getLabel = DriverFunction<PFNGLGETOBJECTLABELPROC>("glGetObjectLabel");
    char label[64] = {};
    getLabel(GL_BUFFER, buffers.vertexBuffer, sizeof label, nullptr, label);
    EXPECT_STREQ(label, "VBO for particles 'fx\"");
    if (buffers.vao != 0) {
      getLabel(GL_VERTEX_ARRAY, buffers.vao, sizeof label, nullptr, label);
      EXPECT_STREQ(label, "VAO for particles 'fx\"");
    }
  }

  // The four die while two more are born: the buffers stay, and so does the
  // room.
  system->ProcessMessage("set_channel", "lifespan 100", "test");
  system->Simulate(0.25f);
  system->Simulate(0.25f);
  ASSERT_EQ(system->GetParticles().size(), 2u);
  m_scene->Update(0.0f);
  EXPECT_EQ(system->GetVertices().size(), 8u);
  EXPECT_EQ(system->GetVertexArray().vertexBuffer, buffers.vertexBuffer);
  EXPECT_EQ(indexBytes(), 7 * 6 * 4);
  EXPECT_EQ(WindowPixel(32, 32), (Pixel{255, 255, 255, 255}));

  // Cleared, then drawn again from new buffers.
  system->Clear();
  EXPECT_EQ(system->GetVertexArray().vertexBuffer, 0u);
  EXPECT_EQ(system->GetVertexArray().indexBuffer, 0u);
  EXPECT_TRUE(system->GetVertices().empty());
  system->Simulate(0.25f);
  m_scene->Update(0.0f);
  EXPECT_NE(system->GetVertexArray().vertexBuffer, 0u);
  EXPECT_EQ(indexBytes(), 7 * 6 * 4);
  EXPECT_EQ(WindowPixel(32, 32), (Pixel{255, 255, 255, 255}));

  // Without a bound the room doubles when it runs out.
  ParticleSystem* unbounded = Load(
      Emitter("", Values("<position>32 32</position><rate>1000</rate><lifespan>100</lifespan>")));
  ASSERT_NE(unbounded, nullptr);
  unbounded->Simulate(0.1f);
  m_scene->Update(0.0f);
  ASSERT_EQ(unbounded->GetParticles().size(), 100u);
  EXPECT_EQ(indexBytes(unbounded), 100 * 6 * 4);
  unbounded->Simulate(0.01f);
  m_scene->Update(0.0f);
  ASSERT_EQ(unbounded->GetParticles().size(), 110u);
  EXPECT_EQ(indexBytes(unbounded), 200 * 6 * 4);
}

}  // namespace

// Particle systems: 2D emitters that spawn textured quads from an atlas,
// move, rotate and age them, animate their fields with curves over their
// lives and draw them all with one call.
//
// The emission parameters are channels of the entity, so that state
// processes and messages can change them while the system runs; the look is
// a range of atlas slots counted from a base slot. Every random choice comes
// from the scene's effects generator, in a fixed order, so a seeded scene
// repeats its effects exactly. Particles live in the emitter's local space:
// moving the emitter moves its live particles with it.
//
// Description (after the entity's own attributes and sections):
//
//   <particles name="sparks" atlas="fx" base_slot="spark_0" additive="1"
//              auto_rotate="0" runup_time="1.0" runup_interval="0.1"
//              max_particles="200" emission_shape="circle">
//     <values>
//       <rate>40</rate> <lifespan>0.5</lifespan> <lifespan_var>0.25</lifespan_var>
//       <init_lin_speed>100</init_lin_speed> <emit_angle_var>360</emit_angle_var>
//       <emission_radius>8</emission_radius> <gravity>0 200</gravity>
//     </values>
//     <particle_anim channel="alpha" constant_interval="1" timing="lifespan">
//       <keys>1 0</keys>
//     </particle_anim>
//   </particles>
//
//   atlas            atlas name (required)
//   pack             package of the atlas (default: the package being loaded)
//   base_slot        the slot that particle slot 0 refers to (default: slot 0)
//   additive         "true" or "1": blended by adding, not sorted
//   auto_rotate      "true" or "1": the rotation follows the direction of motion
//   runup_time       seconds simulated at load time (decimal)
//   runup_interval   the step of that simulation (decimal; default 1/30 s)
//   redraw_interval  seconds between rebuilds of the drawn quads (decimal;
//                    default 0, every frame); in between the last quads are
//                    drawn again, so a screen whose only motion is a slow
//                    system repeats its frames, which are then not drawn
//   resolution       below 1, the share of the viewport's pixels (each way)
//                    that the particles are drawn at, into a target of their
//                    own that is then scaled onto the frame: for large, soft
//                    particles (mist, smoke) that lose nothing at fewer pixels.
//                    Such systems drawn one after another (not additive, at
//                    one resolution) share the first one's target, which goes
//                    onto the frame once, after the last
//   max_particles    live particles at most (decimal prefix)
//   emission_shape   "point" (default), "circle" or "rectangle"
//
// A particle_anim element is an animation curve (animation_curve.h) over one
// particle field, sampled at age / lifespan (timing "lifespan", the default:
// 0 to 1 over the life) or at the age in seconds (timing "seconds"). Fields:
//   rotation, direction, linear_speed, rotation_speed   float offsets
//   scale                                              vector2 factor
//   color                                              vector4 factor
//   alpha                                              float, the colour factor's alpha
//   slot                                               int offset
//
// Every variance (channels ending in _var) widens a draw: the value drawn
// lies between the base and base + variance.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/entity/entity.h"
#include "engine/render/render_utils.h"
#include "engine/support/vector_math.h"

class Atlas;
class AnimationCurve;
class RenderProgram;
// The particle systems' shader program, for looking at its name and defines.
const RenderProgram& ParticleRenderProgram();

class Package;
class SceneServices;
struct PCG32;

class ParticleSystem : public Entity {
 public:
  enum EmissionShape : int32_t {
    EmissionShape_Point = 0,
    EmissionShape_Circle = 1,
    EmissionShape_Rectangle = 2,
  };

  enum Timing : int32_t {
    Timing_Lifespan = 0,  // curve time is age / lifespan
    Timing_Seconds = 1,   // curve time is the age
  };

  // One live particle (116 bytes). The animated fields are written only by
  // the particle animations; each curve writes through a field offset that
  // is rebased onto every particle in turn.
  struct Particle {
    uint32_t id;
    float lifespan;
    float age;
    Vector2 position;
    float rotation;  // degrees
    Vector2 scale;
    Vector4 color;  // straight RGBA
    int32_t slot;
    float direction;  // degrees
    float linearSpeed;
    Vector2 velocity;
    float rotationSpeed;  // degrees per second
    // Animated: factors start at 1, offsets at 0.
    Vector2 animScale;
    Vector4 animColor;
    int32_t animSlot;
    float animDirection;
    float animLinearSpeed;
    float animRotation;
    float animRotationSpeed;
  };

  // One corner as the "particles" shaders read it (20 bytes).
  struct Vertex {
    float x, y;
    float u, v;
    uint8_t r, g, b, a;  // premultiplied, alpha squared
  };

  struct ParticleAnimation {
    AnimationCurve* curve;  // owned
    Timing timing;
    // Where the curve's field lies in a Particle.
    uint32_t fieldOffset;
  };

  explicit ParticleSystem(SceneServices* scene);
  // Gives back the atlas, releases the GPU buffers, deletes the curves.
  ~ParticleSystem() override;

  // The entity update (only while visible), then the simulation (always),
  // then, unless additive, the particles in spawn order.
  void Update(float seconds) override;
  void Render() override;
  // Puts the target that a run of reduced systems shares onto the frame.
  void EndRenderBatch() override;
  bool LoadFromXML(XMLNode* element, Package* package) override;
  AnimationChannel FindChannel(const char* name) override;
  // "start_emission", "stop_emission", "clear" and "stop_and_clear"; other
  // messages go to the entity.
  void ProcessMessage(const char* name, const char* arguments, const char* sender) override;
  const char* GetClassName() const override { return "particles"; }
  const char* GetSuperclassName() const override { return "entity"; }

  // One step of `dt` seconds: emission, then ageing, motion and animation of
  // every live particle.
  void Simulate(float dt);
  // Switching emission on drops the fraction of a particle carried over, so
  // that a restart does not begin with a burst; writing the channel keeps it.
  void StartEmission();
  void StopEmission();
  // With `applyToAll`, every live particle takes the colour too (their
  // animated colour factors stay).
  void SetInitColor(const Vector4& color, bool applyToAll);
  // Drops every particle and the vertex and index data and releases the GPU
  // buffers; the next draw makes them again. Ids keep counting.
  void Clear();

  // The channel of a particle field for a curve: the field's offset in a
  // Particle and no entity. "direction" and "linear_speed" make the
  // velocity follow the animation. Another name logs an error and gives an
  // invalid channel.
  AnimationChannel InfoForField(const char* name);

  // ---- Inspection --------------------------------------------------------------------

  const std::vector<Particle>& GetParticles() const { return m_particles; }
  // The vertices of the latest rebuild, four per particle drawn.
  const std::vector<Vertex>& GetVertices() const { return m_vertices; }
  const std::vector<ParticleAnimation>& GetAnimations() const { return m_animations; }
  const VertexArray& GetVertexArray() const { return m_vertexArray; }
  Atlas* GetAtlas() const { return m_atlas; }
  int32_t GetBaseSlot() const { return m_baseSlot; }
  uint32_t GetNextId() const { return m_nextId; }
  bool IsAdditive() const { return m_additive; }
  bool IsAutoRotate() const { return m_autoRotate; }
  bool IsEmissionEnabled() const { return m_emissionEnabled != 0; }
  int32_t GetMaxParticles() const { return m_maxParticles; }
  int32_t GetEmissionShape() const { return m_emissionShape; }
  bool IsVelocityAnimated() const { return m_velocityAnimated; }
  float GetEmissionRemainder() const { return m_emissionRemainder; }
  float GetRunupTime() const { return m_runupTime; }
  float GetRunupInterval() const { return m_runupInterval; }
  float GetRedrawInterval() const { return m_redrawInterval; }
  float GetResolution() const { return m_resolution; }
  const RenderTarget& GetReducedTarget() const { return m_reducedTarget; }
  const Vector4& GetInitColor() const { return m_initColor; }

  // ---- The type ("particles" below "entity") -----------------------------------------

  static bool InitType();
  // Releases the compiled "particles" program; call it while the context
  // that compiled it is current.
  static void ShutdownType();
  static Entity* Create(SceneServices* scene);

 private:
  PCG32& Random();
  // Step 1 and 2 of a simulation step: the new particles of `dt` seconds.
  void Spawn(PCG32& random, float dt);
  // Fills m_vertices for the particles whose slot exists; returns the page
  // of the last one drawn, or -1 when none can be drawn.
  int32_t BuildVertices();
  // The reduced-resolution target at the current viewport's size; false
  // when it cannot be made.
  bool PrepareReducedTarget();
  // The clip space the vertices cover (with `wvp`), padded for the filter of
  // `target`, as min x, min y, max x, max y (all 0 when none shows).
  Vector4 CoveredClipRect(const Matrix3x4& wvp, const RenderTarget& target) const;
  // The quad that puts a reduced target onto the frame over that clip space.
  void AppendCompositeQuad(const Vector4& covered);
  // Puts the open run of reduced systems onto the frame, if there is one.
  static void CompositeRun();
  // The run's composite through this system's buffers: its last quad, or
  // `covered` in its place when `newQuad`.
  void DrawComposite(uint32_t texture, const Vector4& covered, bool newQuad);

  Atlas* m_atlas = nullptr;  // one reference held
  int32_t m_baseSlot = 0;
  uint32_t m_nextId = 0;
  bool m_additive = false;
  bool m_autoRotate = false;
  uint8_t m_emissionEnabled = 1;  // a bool channel: one byte
  int32_t m_maxParticles = 2147483647;
  int32_t m_emissionShape = EmissionShape_Point;
  float m_emissionRadius = 0.0f;
  Vector2 m_emissionRectMin;
  Vector2 m_emissionRectMax;
  float m_rate = 0.0f, m_rateVar = 0.0f;
  float m_emitChance = 100.0f, m_emitChanceVar = 0.0f;
  float m_lifespan = 0.0f, m_lifespanVar = 0.0f;
  float m_emitAngle = 0.0f, m_emitAngleVar = 0.0f;
  float m_initLinSpeed = 0.0f, m_initLinSpeedVar = 0.0f;
  float m_initRot = 0.0f, m_initRotVar = 0.0f;
  float m_initRotSpeed = 0.0f, m_initRotSpeedVar = 0.0f;
  Vector2 m_initScale{1.0f, 1.0f};
  Vector2 m_initScaleVar;
  Vector4 m_initColor{1.0f, 1.0f, 1.0f, 1.0f};
  Vector4 m_initColorVar;
  int32_t m_initSlot = 0, m_initSlotVar = 0;
  Vector2 m_gravity;
  std::vector<ParticleAnimation> m_animations;
  bool m_velocityAnimated = false;
  float m_emissionRemainder = 0.0f;
  float m_runupTime = 0.0f;
  float m_runupInterval = 1.0f / 30.0f;
  float m_redrawInterval = 0.0f;
  float m_sinceVertices = 0.0f;  // seconds simulated since the last rebuild
  bool m_verticesStale = true;   // rebuilt at the next draw whatever the time
  int32_t m_drawnPage = -1;      // of the latest rebuild
  float m_resolution = 1.0f;
  RenderTarget m_reducedTarget;  // while m_resolution is below 1
  std::vector<Vertex> m_upload;  // what the latest draw sent
  VertexArray m_vertexArray;
  std::vector<Particle> m_particles;
  std::vector<Vertex> m_vertices;
  std::vector<uint32_t> m_indices;
};

#include "engine/render/particle_system.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/entity/animation_curve.h"
#include "engine/filesystem/package.h"
#include "engine/platform/log.h"
#include "engine/platform/text.h"
#include "engine/render/atlas.h"
#include "engine/render/gl_functions.h"
#include "engine/render/opengl.h"
#include "engine/render/render_program.h"
#include "engine/render/scene.h"
#include "engine/support/pcg32.h"

static_assert(sizeof(ParticleSystem::Particle) == 116, "particle record layout");
static_assert(sizeof(ParticleSystem::Vertex) == 20, "particle vertex layout");

namespace {

constexpr float kRadiansToDegrees = 57.29578f;
// An eighth of a turn: the concentric mapping's angle unit.
constexpr float kQuarterPi = 0.7853982f;
constexpr float kDefaultRunupInterval = 1.0f / 30.0f;
constexpr size_t kReservedParticles = 128;

const VertexDeclEntry kParticleDeclaration[] = {
    {0, "v_position", 2, GL_FLOAT, 0, 0, sizeof(ParticleSystem::Vertex)},
    {1, "v_texcoord", 2, GL_FLOAT, 8, 0, sizeof(ParticleSystem::Vertex)},
    {2, "v_color", 4, GL_UNSIGNED_BYTE, 16, 1, sizeof(ParticleSystem::Vertex)},
    {0, nullptr, 0, 0, 0, 0, 0},
};

RenderProgram g_particleProgram("particles", nullptr);

int32_t SaturatingAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX));
}

// A draw between base and base + variance.
float Draw(PCG32& random, float base, float variance) {
  return random.RangeFloat(base, base + variance);
}

// A point of the unit disk by the concentric mapping of the square [-1, 1]^2,
// which keeps an even spread without rejecting draws.
Vector2 UnitDiskPoint(PCG32& random) {
  float a = random.RangeFloat(-1.0f, 1.0f);
  float b = random.RangeFloat(-1.0f, 1.0f);
  float r, phi;
  if (a > -b) {
    if (a > b) {
      r = a;
      phi = b / a;
    } else {
      r = b;
      phi = 2.0f - a / b;
    }
  } else if (a < b) {
    r = -a;
    phi = 4.0f + b / a;
  } else {
    r = -b;
    phi = b != 0.0f ? 6.0f - a / b : 0.0f;
  }
  return {sinf(phi * kQuarterPi) * r, cosf(phi * kQuarterPi) * r};
}

// [0, 1] to a byte, truncating; anything that is not a number above 0
// (NaN included) is 0.
uint8_t ToByte(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 1.0f) return 255;
  return static_cast<uint8_t>(value * 255.0f);
}

PCG32& FallbackRandom() {
  static PCG32 random;
  return random;
}

// Reduced systems drawn one after another in a render pass share the first
// one's target, which the last one puts onto the frame once: each composite
// is a pass over the pixels it covers, and blending premultiplied layers in
// one target first gives the frame the same colours.
struct ReducedRun {
  ParticleSystem* first = nullptr;  // owns the target
  ParticleSystem* last = nullptr;   // composites it
  RenderTarget target;
  float resolution = 0.0f;
  uint32_t framebuffer = 0;  // where it goes, and on which part
  Vector4 viewport;
  Vector4 covered;  // the clip space the run covers: min x, min y, max x, max y
};
ReducedRun g_run;

bool SameRect(const Vector4& a, const Vector4& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// Rectangles as min x, min y, max x, max y; an empty one adds nothing.
Vector4 UniteRects(const Vector4& a, const Vector4& b) {
  if (!(a.x < a.z && a.y < a.w)) return b;
  if (!(b.x < b.z && b.y < b.w)) return a;
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.z, b.z), std::max(a.w, b.w)};
}

}  // namespace

const RenderProgram& ParticleRenderProgram() { return g_particleProgram; }

ParticleSystem::ParticleSystem(SceneServices* scene) : Entity(scene) {
  m_particles.reserve(kReservedParticles);
}

ParticleSystem::~ParticleSystem() {
  if (m_atlas) m_atlas->Release();
  m_atlas = nullptr;
  DestroyVertexArray(&m_vertexArray);
  if (g_run.first == this || g_run.last == this) g_run = ReducedRun();
  if (m_reducedTarget.framebuffer != 0) FreeRenderTarget(&m_reducedTarget);
  for (ParticleAnimation& animation : m_animations) delete animation.curve;
  m_animations.clear();
}

PCG32& ParticleSystem::Random() {
  // Entities always belong to a scene; a detached one still gets a stream.
  return m_scene ? m_scene->GetEffectsRandom() : FallbackRandom();
}

// ---- Loading ----------------------------------------------------------------------------

bool ParticleSystem::LoadFromXML(XMLNode* element, Package* package) {
  if (!Entity::LoadFromXML(element, package)) return false;
  std::string fullName = GetFullName();

  const char* atlasName = nullptr;
  const char* packName = nullptr;
  const char* baseSlotName = nullptr;
  for (XMLAttr attribute : XMLAttributes(element)) {
    const char* name = attribute.name;
    const char* value = attribute.value;
    if (strcmp(name, "atlas") == 0) {
      atlasName = value;
    } else if (strcmp(name, "pack") == 0) {
      packName = value;
    } else if (strcmp(name, "base_slot") == 0) {
      baseSlotName = value;
    } else if (strcmp(name, "additive") == 0) {
      m_additive = ParseFlag(value);
    } else if (strcmp(name, "auto_rotate") == 0) {
      m_autoRotate = ParseFlag(value);
    } else if (strcmp(name, "runup_time") == 0) {
      m_runupTime = ParseFloatPrefix(value);
    } else if (strcmp(name, "runup_interval") == 0) {
      m_runupInterval = ParseFloatPrefix(value);
    } else if (strcmp(name, "resolution") == 0) {
      m_resolution = ParseFloatPrefix(value);
    } else if (strcmp(name, "redraw_interval") == 0) {
      m_redrawInterval = ParseFloatPrefix(value);
    } else if (strcmp(name, "max_particles") == 0) {
      m_maxParticles = ParseIntegerPrefix(value);
    } else if (strcmp(name, "emission_shape") == 0) {
      if (strcmp(value, "point") == 0) {
        m_emissionShape = EmissionShape_Point;
      } else if (strcmp(value, "circle") == 0) {
        m_emissionShape = EmissionShape_Circle;
      } else if (strcmp(value, "rectangle") == 0) {
        m_emissionShape = EmissionShape_Rectangle;
      } else {
        PLOG_ERROR("Invalid emission shape '%s' for emitter '%s'.", value, fullName.c_str());
        return false;
      }
    }
  }

  // A scene that will be thrown away gathers no atlases.
  if (m_scene && m_scene->GetLoadState() == SceneServices::LoadState_Failed) return true;

  if (!atlasName) {
    PLOG_ERROR("No atlas name given for particle system '%s'.", fullName.c_str());
    return false;
  }
  // A package named here is open only for the load: the atlas keeps what it
  // needs of it.
  Package ownPackage;
  if (packName) {
    if (!ownPackage.Open(packName)) {
      PLOG_ERROR("Cannot open package '%s' for particle system '%s'.", packName, fullName.c_str());
      return false;
    }
    package = &ownPackage;
  }
  if (!package && m_scene) package = m_scene->GetPackage();
  Atlas* atlas = package ? Atlas::Get(package, atlasName) : nullptr;
  if (!atlas) {
    PLOG_ERROR("Cannot load atlas '%s' for particle system '%s'.", atlasName, fullName.c_str());
    return false;
  }
  if (m_atlas) m_atlas->Release();
  m_atlas = atlas;
  if (baseSlotName) {
    int32_t base = atlas->FindSlot(baseSlotName);
    if (base < 0) {
      PLOG_ERROR("Cannot find base slot '%s' in atlas '%s' for particle system '%s'.", baseSlotName,
                 atlasName, fullName.c_str());
      return false;
    }
    m_baseSlot = base;
  }

  for (XMLNode* child = element->first_node(); child; child = child->next_sibling()) {
    if (child->type() != rapidxml::node_element || !XMLNodeNameIs(child, "particle_anim")) {
      continue;
    }
    Timing timing = Timing_Lifespan;
    for (XMLAttr attribute : XMLAttributes(child)) {
      if (!attribute.Is("timing")) continue;
      const char* value = attribute.value;
      if (strcmp(value, "seconds") == 0) {
        timing = Timing_Seconds;
      } else if (strcmp(value, "lifespan") == 0) {
        timing = Timing_Lifespan;
      } else {
        PLOG_ERROR("Invalid timing '%s' in particle animation for '%s'.", value, fullName.c_str());
        return false;
      }
    }
    auto* curve = new AnimationCurve();
    uint32_t fieldOffset = 0;
    bool loaded = curve->LoadFromXML(child, fullName.c_str(), [&](const char* field) {
      AnimationChannel channel = InfoForField(field);
      fieldOffset = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(channel.value));
      return channel;
    });
    if (!loaded) {
      delete curve;
      return false;
    }
    m_animations.push_back({curve, timing, fieldOffset});
  }

  if (m_runupTime > 0.0f && std::isfinite(m_runupTime)) {
    float interval = m_runupInterval;
    // A step that does not advance would never reach the run-up time.
    if (!(interval > 0.0f) || !std::isfinite(interval)) {
      PLOG_WARNING("Invalid runup interval '%g' for particle system '%s'; using %g s.",
                   static_cast<double>(interval), fullName.c_str(),
                   static_cast<double>(kDefaultRunupInterval));
      interval = kDefaultRunupInterval;
    }
    float simulated = 0.0f;
    do {
      Simulate(interval);
      float next = simulated + interval;
      // Far past the precision of the count the sum stops growing.
      if (next == simulated) break;
      simulated = next;
    } while (simulated < m_runupTime);
  }
  return true;
}

AnimationChannel ParticleSystem::InfoForField(const char* name) {
  struct Field {
    const char* name;
    ChannelType type;
    size_t offset;
    bool drivesVelocity;
  };
  static const Field kFields[] = {
      {"rotation", ChannelType_Float, offsetof(Particle, animRotation), false},
      {"scale", ChannelType_Vector2, offsetof(Particle, animScale), false},
      {"color", ChannelType_Vector4, offsetof(Particle, animColor), false},
      {"alpha", ChannelType_Float, offsetof(Particle, animColor) + offsetof(Vector4, w), false},
      {"slot", ChannelType_Int, offsetof(Particle, animSlot), false},
      {"direction", ChannelType_Float, offsetof(Particle, animDirection), true},
      {"linear_speed", ChannelType_Float, offsetof(Particle, animLinearSpeed), true},
      {"rotation_speed", ChannelType_Float, offsetof(Particle, animRotationSpeed), false},
  };
  if (!name) name = "";
  for (const Field& field : kFields) {
    if (strcmp(name, field.name) != 0) continue;
    if (field.drivesVelocity) m_velocityAnimated = true;
    // No entity: the curve is rebased onto each particle before it is sampled.
    return {nullptr, reinterpret_cast<void*>(static_cast<uintptr_t>(field.offset)), field.type,
            false};
  }
  PLOG_ERROR("Invalid field '%s' requested for particle system '%s'.", name, GetFullName().c_str());
  return {};
}

// ---- Channels and messages ----------------------------------------------------------------

AnimationChannel ParticleSystem::FindChannel(const char* name) {
  struct Own {
    const char* name;
    ChannelType type;
    void* value;
  };
  const Own own[] = {
      {"emission_enabled", ChannelType_Bool, &m_emissionEnabled},
      {"emission_radius", ChannelType_Float, &m_emissionRadius},
      {"emission_rect_min", ChannelType_Vector2, &m_emissionRectMin},
      {"emission_rect_max", ChannelType_Vector2, &m_emissionRectMax},
      {"rate", ChannelType_Float, &m_rate},
      {"rate_var", ChannelType_Float, &m_rateVar},
      {"emit_chance", ChannelType_Float, &m_emitChance},
      {"emit_chance_var", ChannelType_Float, &m_emitChanceVar},
      {"lifespan", ChannelType_Float, &m_lifespan},
      {"lifespan_var", ChannelType_Float, &m_lifespanVar},
      {"emit_angle", ChannelType_Float, &m_emitAngle},
      {"emit_angle_var", ChannelType_Float, &m_emitAngleVar},
      {"init_lin_speed", ChannelType_Float, &m_initLinSpeed},
      {"init_lin_speed_var", ChannelType_Float, &m_initLinSpeedVar},
      {"init_rot", ChannelType_Float, &m_initRot},
      {"init_rot_var", ChannelType_Float, &m_initRotVar},
      {"init_rot_speed", ChannelType_Float, &m_initRotSpeed},
      {"init_rot_speed_var", ChannelType_Float, &m_initRotSpeedVar},
      {"init_scale", ChannelType_Vector2, &m_initScale},
      {"init_scale_var", ChannelType_Vector2, &m_initScaleVar},
      {"init_color", ChannelType_Vector4, &m_initColor},
      {"init_color_var", ChannelType_Vector4, &m_initColorVar},
      {"init_slot", ChannelType_Int, &m_initSlot},
      {"init_slot_var", ChannelType_Int, &m_initSlotVar},
      {"gravity", ChannelType_Vector2, &m_gravity},
  };
  if (name) {
    for (const Own& channel : own) {
      if (strcmp(name, channel.name) == 0) return {this, channel.value, channel.type, false};
    }
  }
  return Entity::FindChannel(name);
}

void ParticleSystem::ProcessMessage(const char* name, const char* arguments, const char* sender) {
  const char* message = name ? name : "";
  if (strcmp(message, "start_emission") == 0) {
    StartEmission();
  } else if (strcmp(message, "stop_emission") == 0) {
    StopEmission();
  } else if (strcmp(message, "clear") == 0) {
    Clear();
  } else if (strcmp(message, "stop_and_clear") == 0) {
    StopEmission();
    Clear();
  } else {
    Entity::ProcessMessage(name, arguments, sender);
  }
}

void ParticleSystem::StartEmission() {
  m_emissionEnabled = 1;
  m_emissionRemainder = 0.0f;
}

void ParticleSystem::StopEmission() { m_emissionEnabled = 0; }

void ParticleSystem::SetInitColor(const Vector4& color, bool applyToAll) {
  m_initColor = color;
  if (!applyToAll) return;
  for (Particle& particle : m_particles) particle.color = color;
  m_verticesStale = true;
}

void ParticleSystem::Clear() {
  m_particles.clear();
  m_vertices.clear();
  m_verticesStale = true;
  m_indices.clear();
  // A run open on this system's buffers or target is put on the frame first.
  if (g_run.first == this || g_run.last == this) CompositeRun();
  DestroyVertexArray(&m_vertexArray);
  if (m_reducedTarget.framebuffer != 0) FreeRenderTarget(&m_reducedTarget);
}

// ---- Simulation ---------------------------------------------------------------------------

void ParticleSystem::Update(float seconds) {
  // The entity part stops while the system is hidden; its particles go on.
  Entity::Update(seconds);
  Simulate(seconds);
  m_sinceVertices += seconds;
  if (m_additive) return;
  // Swap removals disturb the spawn order; newer particles are drawn on top.
  auto byId = [](const Particle& a, const Particle& b) { return a.id < b.id; };
  if (!std::is_sorted(m_particles.begin(), m_particles.end(), byId)) {
    std::sort(m_particles.begin(), m_particles.end(), byId);
  }
}

void ParticleSystem::Spawn(PCG32& random, float dt) {
  float rate = Draw(random, m_rate, m_rateVar);
  float amount = rate * dt + m_emissionRemainder;
  float whole = std::floor(amount);
  m_emissionRemainder = amount - whole;
  int64_t room = int64_t{m_maxParticles} - static_cast<int64_t>(m_particles.size());
  // Compared as floats before converting: a huge or non-numeric amount must
  // not overflow the count.
  int64_t count = 0;
  if (room > 0 && whole > 0.0f) {
    count = whole >= static_cast<float>(room) ? room : static_cast<int64_t>(whole);
  }
  float chance = Draw(random, m_emitChance, m_emitChanceVar);

  for (int64_t i = 0; i < count; ++i) {
    if (chance < 100.0f && random.RangeFloat(0.0f, 100.0f) >= chance) continue;
    Particle p{};
    p.id = m_nextId++;
    p.lifespan = Draw(random, m_lifespan, m_lifespanVar);
    p.age = 0.0f;
    switch (m_emissionShape) {
      case EmissionShape_Circle:
        p.position = UnitDiskPoint(random) * m_emissionRadius;
        break;
      case EmissionShape_Rectangle:
        p.position.x = random.RangeFloat(m_emissionRectMin.x, m_emissionRectMax.x);
        p.position.y = random.RangeFloat(m_emissionRectMin.y, m_emissionRectMax.y);
        break;
      default:
        p.position = {0.0f, 0.0f};
        break;
    }
    p.rotation = Draw(random, m_initRot, m_initRotVar);
    p.scale.x = Draw(random, m_initScale.x, m_initScaleVar.x);
    p.scale.y = Draw(random, m_initScale.y, m_initScaleVar.y);
    p.color.x = Draw(random, m_initColor.x, m_initColorVar.x);
    p.color.y = Draw(random, m_initColor.y, m_initColorVar.y);
    p.color.z = Draw(random, m_initColor.z, m_initColorVar.z);
    p.color.w = Draw(random, m_initColor.w, m_initColorVar.w);
    // No draw at all when the variance is 0.
    p.slot = random.Range(m_initSlot, SaturatingAdd(m_initSlot, m_initSlotVar));
    p.direction = Draw(random, m_emitAngle, m_emitAngleVar);
    p.linearSpeed = Draw(random, m_initLinSpeed, m_initLinSpeedVar);
    float theta = p.direction * kDegreesToRadians;
    p.velocity = Vector2{cosf(theta), sinf(theta)} * p.linearSpeed;
    p.rotationSpeed = Draw(random, m_initRotSpeed, m_initRotSpeedVar);
    p.animScale = {1.0f, 1.0f};
    p.animColor = {1.0f, 1.0f, 1.0f, 1.0f};
    m_particles.push_back(p);
  }
}

void ParticleSystem::Simulate(float dt) {
  PCG32& random = Random();
  if (m_emissionEnabled) Spawn(random, dt);

  size_t i = 0;
  while (i < m_particles.size()) {
    Particle& p = m_particles[i];
    if (p.age > p.lifespan) {
      // The last particle takes the place; this index is processed again.
      p = m_particles.back();
      m_particles.pop_back();
      continue;
    }
    for (const ParticleAnimation& animation : m_animations) {
      float t = p.age;
      if (animation.timing == Timing_Lifespan) {
        // A particle without a life span lives one step, at age 0: it is
        // sampled at the start of its curve rather than at 0 / 0.
        t = p.lifespan > 0.0f ? p.age / p.lifespan : 0.0f;
      }
      animation.curve->SetChannelValue(reinterpret_cast<uint8_t*>(&p) + animation.fieldOffset);
      animation.curve->Evaluate(t);
    }
    if (m_velocityAnimated) {
      float theta = (p.direction + p.animDirection) * kDegreesToRadians;
      p.velocity = Vector2{cosf(theta), sinf(theta)} * (p.linearSpeed + p.animLinearSpeed);
    }
    p.velocity = p.velocity + m_gravity * dt;
    p.position = p.position + p.velocity * dt;
    if (m_autoRotate) {
      p.rotation = m_velocityAnimated ? p.direction + p.animDirection
                                      : atan2f(p.velocity.y, p.velocity.x) * kRadiansToDegrees;
    } else {
      p.rotation += (p.rotationSpeed + p.animRotationSpeed) * dt;
    }
    p.age += dt;
    ++i;
  }
}

// ---- Drawing ------------------------------------------------------------------------------

int32_t ParticleSystem::BuildVertices() {
  m_vertices.clear();
  const std::vector<Atlas::SlotInfo>& slots = m_atlas->GetSlots();
  int32_t page = -1;
  for (const Particle& p : m_particles) {
    int64_t index = int64_t{m_baseSlot} + p.slot + p.animSlot;
    // Slots outside the atlas are not drawn.
    if (index < 0 || index >= static_cast<int64_t>(slots.size())) continue;
    const Atlas::SlotInfo& slot = slots[static_cast<size_t>(index)];
    float theta = (p.rotation + p.animRotation) * kDegreesToRadians;
    float c = cosf(theta), s = sinf(theta);
    float hx = 0.5f * p.scale.x * slot.pixelWidth * p.animScale.x;
    float hy = 0.5f * p.scale.y * slot.pixelHeight * p.animScale.y;
    float a = p.color.w * p.animColor.w;
    // Premultiplied, with the alpha itself squared.
    uint8_t r = ToByte(p.color.x * p.animColor.x * a);
    uint8_t g = ToByte(p.color.y * p.animColor.y * a);
    uint8_t b = ToByte(p.color.z * p.animColor.z * a);
    uint8_t alpha = ToByte(a * a);
    const float corners[4][2] = {{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}};
    const float uvs[4][2] = {{slot.x, slot.y},
                             {slot.x + slot.width, slot.y},
                             {slot.x + slot.width, slot.y + slot.height},
                             {slot.x, slot.y + slot.height}};
    for (int k = 0; k < 4; ++k) {
      float x = corners[k][0], y = corners[k][1];
      m_vertices.push_back({p.position.x + x * c - y * s, p.position.y + x * s + y * c, uvs[k][0],
                            uvs[k][1], r, g, b, alpha});
    }
    page = slot.page;
  }
  return page;
}

void ParticleSystem::Render() {
  if (!m_atlas || m_particles.empty()) return;
  PushGLDebugGroup("ParticleSystem::Render()");

  if (m_vertexArray.vertexBuffer == 0) {
    GLuint buffers[2] = {0, 0};
    glGenBuffers(2, buffers);
    std::string name = GetFullName();
    std::string bufferLabel = "VBO for particles '" + name + "\"";
    std::string arrayLabel = "VAO for particles '" + name + "\"";
    // Bound once so that they exist as buffers before they are labelled.
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    LabelGLObject(GLObject_Buffer, buffers[0], bufferLabel.c_str());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    LabelGLObject(GLObject_Buffer, buffers[1], bufferLabel.c_str());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    CreateVertexArray(&m_vertexArray, buffers[0], buffers[1], kParticleDeclaration,
                      arrayLabel.c_str());
  }

  // Between rebuilds the last vertices are drawn again: the frame then
  // repeats byte for byte and is not drawn at all (frame_recorder.h).
  bool due = !(m_sinceVertices < m_redrawInterval);
  if (m_verticesStale || due) {
    m_drawnPage = BuildVertices();
    m_verticesStale = false;
    // Rebuilds keep to the interval's beat unless a frame skipped past one.
    m_sinceVertices = due && m_sinceVertices < 2.0f * m_redrawInterval
                          ? m_sinceVertices - m_redrawInterval
                          : 0.0f;
  }
  int32_t page = m_drawnPage;
  size_t drawn = m_vertices.size() / 4;
  // A program that failed to build was logged once; drawing without one
  // would only add GL errors.
  if (page >= 0 && g_particleProgram.GetVariant(0, kParticleDeclaration)->program != 0) {
    static const Matrix3x4 kIdentity;
    Scene* scene = m_scene ? Scene::Of(m_scene) : nullptr;
    const Matrix3x4& projection = scene ? scene->GetProjMat2D() : kIdentity;
    Matrix3x4 wvp = projection * m_worldMatrix;
    bool reduced = scene && m_resolution > 0.0f && m_resolution < 1.0f;
    // In a render pass a reduced system that is not additive may draw into
    // the target of the one drawn just before it, for the same part of the
    // same frame at the same resolution.
    const bool runs = reduced && !m_additive && GetRenderListEntity() == this;
    const bool joins = runs && g_run.last != nullptr && g_run.resolution == m_resolution &&
                       g_run.framebuffer == scene->GetRenderTarget().framebuffer &&
                       SameRect(g_run.viewport, scene->GetViewport());
    // Whatever a run holds goes onto the frame before anything else does.
    if (!joins) CompositeRun();
    if (reduced && !joins && !PrepareReducedTarget()) reduced = false;
    const RenderTarget& target = joins ? g_run.target : m_reducedTarget;

    // With a reduced target, one more quad after the particles': the part
    // of the target they cover, in clip space, scaled onto the frame.
    m_upload.assign(m_vertices.begin(), m_vertices.end());
    Vector4 covered;
    if (reduced) {
      covered = CoveredClipRect(wvp, target);
      AppendCompositeQuad(covered);
    }
    size_t quads = m_upload.size() / 4;
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexArray.vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_upload.size() * sizeof(Vertex)),
                 m_upload.data(), GL_DYNAMIC_DRAW);

    g_particleProgram.Bind(0, &m_vertexArray);
    // The index buffer is part of the bound vertex array from here on.
    if (m_indices.size() < quads * 6) {
      // A frame that uploads indices differs from the next one, which is
      // then drawn too: room for as many quads as the system can draw (and
      // the composite's) at once when it has a bound, else in doubling steps.
      constexpr size_t kMostAtOnce = 4096;
      size_t most = static_cast<size_t>(m_maxParticles) + 1;
      size_t wanted = most <= kMostAtOnce ? most : std::max<size_t>(2 * m_indices.size() / 6, 64);
      wanted = std::max(wanted, quads);
      for (uint32_t k = static_cast<uint32_t>(m_indices.size() / 6); k < wanted; ++k) {
        const uint32_t quad[6] = {4 * k, 4 * k + 1, 4 * k + 2, 4 * k, 4 * k + 2, 4 * k + 3};
        m_indices.insert(m_indices.end(), quad, quad + 6);
      }
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_vertexArray.indexBuffer);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                   static_cast<GLsizeiptr>(m_indices.size() * sizeof(uint32_t)), m_indices.data(),
                   GL_STATIC_DRAW);
    }

    GLint wvpLocation = g_particleProgram.GetUniformLocation("g_wvpMat");
    glUniform4fv(wvpLocation, 3, &wvp.m[0][0]);
    // Every slot of one system lies on one page: the last particle's.
    glBindTexture(GL_TEXTURE_2D, m_atlas->GetPageTexture(page));
    glUniform1i(g_particleProgram.GetUniformLocation("g_texture"), 0);

    if (m_additive) glBlendFunc(GL_ONE, GL_ONE);
    if (reduced) {
      // The same clip space on fewer pixels, from transparent black; the
      // blend accumulates premultiplied colour and coverage alike, so the
      // target goes onto the frame as one premultiplied layer.
      scene->PushRenderTarget(target, true);
      if (!joins) {
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);  // the frame's own, as Scene::BeginFrame sets it
      }
    }
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(drawn * 6), GL_UNSIGNED_INT, nullptr);
    if (reduced) scene->PopRenderTarget();
    if (reduced && !runs) {
      glUniform4fv(wvpLocation, 3, &kIdentity.m[0][0]);
      glBindTexture(GL_TEXTURE_2D, m_reducedTarget.texture);
      glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT,
                     reinterpret_cast<const void*>(drawn * 6 * sizeof(uint32_t)));
    }
    if (m_additive) glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    g_particleProgram.Unbind();
    if (reduced && runs) {
      if (!joins) {
        g_run.first = this;
        g_run.target = m_reducedTarget;
        g_run.resolution = m_resolution;
        g_run.framebuffer = scene->GetRenderTarget().framebuffer;
        g_run.viewport = scene->GetViewport();
        g_run.covered = covered;
      } else {
        g_run.covered = UniteRects(g_run.covered, covered);
      }
      g_run.last = this;
    }
  }
  PopGLDebugGroup();
}

void ParticleSystem::EndRenderBatch() { CompositeRun(); }

void ParticleSystem::CompositeRun() {
  if (g_run.last == nullptr) return;
  ReducedRun run = g_run;
  g_run = ReducedRun();
  run.last->DrawComposite(run.target.texture, run.covered, run.first != run.last);
}

void ParticleSystem::DrawComposite(uint32_t texture, const Vector4& covered, bool newQuad) {
  if (m_upload.size() < 4 || m_vertexArray.vertexBuffer == 0) return;
  glBindBuffer(GL_ARRAY_BUFFER, m_vertexArray.vertexBuffer);
  if (newQuad) {
    // The run's quad in place of this system's own.
    m_upload.resize(m_upload.size() - 4);
    AppendCompositeQuad(covered);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_upload.size() * sizeof(Vertex)),
                 m_upload.data(), GL_DYNAMIC_DRAW);
  }
  g_particleProgram.Bind(0, &m_vertexArray);
  static const Matrix3x4 kIdentity;
  glUniform4fv(g_particleProgram.GetUniformLocation("g_wvpMat"), 3, &kIdentity.m[0][0]);
  glBindTexture(GL_TEXTURE_2D, texture);
  glUniform1i(g_particleProgram.GetUniformLocation("g_texture"), 0);
  const size_t quad = m_upload.size() / 4 - 1;
  glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT,
                 reinterpret_cast<const void*>(quad * 6 * sizeof(uint32_t)));
  g_particleProgram.Unbind();
}

bool ParticleSystem::PrepareReducedTarget() {
  const Vector4& viewport = Scene::Of(m_scene)->GetViewport();
  auto pixels = [this](float size) {
    float scaled = std::ceil(size * m_resolution);
    return scaled >= 1.0f && scaled <= 16384.0f ? static_cast<uint32_t>(scaled) : 1u;
  };
  uint32_t width = pixels(viewport.z), height = pixels(viewport.w);
  if (m_reducedTarget.framebuffer != 0 && m_reducedTarget.width == width &&
      m_reducedTarget.height == height) {
    return true;
  }
  if (m_reducedTarget.framebuffer != 0) FreeRenderTarget(&m_reducedTarget);
  if (!AllocRenderTarget(&m_reducedTarget, width, height, false)) {
    m_reducedTarget = RenderTarget();
    return false;  // logged; drawn at full resolution instead
  }
  return true;
}

Vector4 ParticleSystem::CoveredClipRect(const Matrix3x4& wvp, const RenderTarget& target) const {
  float minX = 1.0f, minY = 1.0f, maxX = -1.0f, maxY = -1.0f;
  for (const Vertex& v : m_vertices) {
    float x = wvp.m[0][0] * v.x + wvp.m[0][1] * v.y + wvp.m[0][3];
    float y = wvp.m[1][0] * v.x + wvp.m[1][1] * v.y + wvp.m[1][3];
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  }
  // Two texels more on each side for the filter, within the frame.
  float padX = 4.0f / static_cast<float>(target.width);
  float padY = 4.0f / static_cast<float>(target.height);
  minX = std::max(minX - padX, -1.0f);
  minY = std::max(minY - padY, -1.0f);
  maxX = std::min(maxX + padX, 1.0f);
  maxY = std::min(maxY + padY, 1.0f);
  if (!(minX < maxX && minY < maxY)) return Vector4{};  // nothing on screen
  return Vector4{minX, minY, maxX, maxY};
}

void ParticleSystem::AppendCompositeQuad(const Vector4& covered) {
  auto corner = [](float x, float y) {
    return Vertex{x, y, (x + 1.0f) * 0.5f, (y + 1.0f) * 0.5f, 255, 255, 255, 255};
  };
  m_upload.push_back(corner(covered.x, covered.y));
  m_upload.push_back(corner(covered.z, covered.y));
  m_upload.push_back(corner(covered.z, covered.w));
  m_upload.push_back(corner(covered.x, covered.w));
}

// ---- The type -----------------------------------------------------------------------------

bool ParticleSystem::InitType() { return true; }

void ParticleSystem::ShutdownType() { g_particleProgram.Reset(); }

Entity* ParticleSystem::Create(SceneServices* scene) { return new ParticleSystem(scene); }

#include "engine/render/sprite.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>
#include <vector>

#include "engine/filesystem/package.h"
#include "engine/platform/log.h"
#include "engine/platform/text.h"
#include "engine/render/gl_functions.h"
#include "engine/render/opengl.h"
#include "engine/render/render_program.h"
#include "engine/render/render_utils.h"
#include "engine/render/scene.h"
#include "engine/render/scene_host.h"

namespace {

// Bits of the variant mask, in the order of the program's optional defines.
enum SpriteDefine : uint32_t {
  Define_Textured = 1,
  Define_TransformColor = 2,
  Define_NormalMap = 4,
  Define_Batched = 8,
  Define_OneTexture = 16,     // a batch with at most one texture reads one unit
  Define_NoTexture = 32,      // a batch of plain quads reads none
  Define_ThreeTextures = 64,  // a batch of three textures reads a third unit
  Define_RoundCut = 128,      // a batch holding a round cut quad
};
const char* const kSpriteDefines[] = {"TEXTURED",       "TRANSFORM_COLOR", "NORMALMAP",
                                      "BATCHED",        "ONE_TEXTURE",     "NO_TEXTURE",
                                      "THREE_TEXTURES", "ROUND_CUT",       nullptr};
RenderProgram g_spriteProgram("sprite", kSpriteDefines);

// Plain sprites, text areas and round cut quads in a run of the render list
// are drawn together: each quad's corners go through its matrix here, and
// one draw takes the run while it needs no more than three textures (a
// widget's own atlas, its picture's and a glyph page). On a software
// rasteriser the state and uniforms of a draw cost far more than the few
// vertices it moves.
constexpr int kBatchUnits = 3;
struct BatchVertex {
  Sprite::BatchCorner corner;
  float unit;        // -1 plain white, else the texture unit
  float coverage;    // 1: the texel's alpha in all four channels
  float desaturate;  // of a round cut quad; 0 for the others
  // The corner on the unit square, the cut's squared radius and its sweep;
  // a quad without a cut keeps all of itself (radius and sweep beyond it).
  float local[2];
  float radius2;
  float sweep;
};
static_assert(sizeof(BatchVertex) == 64, "the declaration reads 64-byte vertices");
const VertexDeclEntry kBatchDeclaration[] = {
    {0, "v_position", 3, GL_FLOAT, 0, 0, sizeof(BatchVertex)},
    {1, "v_texCoord", 2, GL_FLOAT, 12, 0, sizeof(BatchVertex)},
    {2, "v_color", 4, GL_FLOAT, 20, 0, sizeof(BatchVertex)},
    {3, "v_select", 3, GL_FLOAT, 36, 0, sizeof(BatchVertex)},
    {4, "v_cut", 4, GL_FLOAT, 48, 0, sizeof(BatchVertex)},
    {0, nullptr, 0, 0, 0, 0, 0},
};
// Beyond every corner's distance from the centre (0.5) and a full turn.
constexpr float kNoCutRadius2 = 1.0f;
constexpr float kNoCutSweep = 7.0f;
// 16-bit indices reach 16384 quads; a flush comes well before.
constexpr size_t kMaxBatchQuads = 4096;

struct SpriteBatch {
  std::vector<BatchVertex> vertices;
  uint32_t textures[kBatchUnits] = {};
  bool roundCut = false;
  VertexArray array;
  bool made = false;
  uint32_t generation = 0;
};
SpriteBatch g_batch;

void MakeBatchArray() {
  if (g_batch.made && g_batch.generation == GetRendererGeneration()) return;
  GLuint buffers[2] = {0, 0};
  glGenBuffers(2, buffers);
  std::vector<uint16_t> indices;
  indices.reserve(kMaxBatchQuads * 6);
  for (size_t quad = 0; quad < kMaxBatchQuads; ++quad) {
    uint16_t first = static_cast<uint16_t>(quad * 4);
    for (uint16_t corner : {0, 1, 2, 2, 1, 3}) indices.push_back(first + corner);
  }
  // The index buffer binding belongs to whichever vertex array object is bound.
  if (GetGLFeatures().vertexArrayObjects) glBindVertexArray(0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint16_t)),
               indices.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  CreateVertexArray(&g_batch.array, buffers[0], buffers[1], kBatchDeclaration,
                    "VAO for sprite batches");
  g_batch.made = true;
  g_batch.generation = GetRendererGeneration();
}

// Rec. 709 luminance weights: a fully desaturated colour is grey of the
// same brightness.
constexpr float kLuminance[3] = {0.212671f, 0.71516f, 0.072169f};

// The atlas slot base + slot, or -1 when that is not one of the atlas's.
int32_t SlotIndex(const TextureInfo& info) {
  int64_t index = static_cast<int64_t>(info.baseSlot) + info.slot;
  if (!info.atlas || index < 0 || index >= static_cast<int64_t>(info.atlas->GetSlots().size())) {
    return -1;
  }
  return static_cast<int32_t>(index);
}

// Whether the image of the unit square under the matrix's 2D part can reach
// the clip square [-1, 1]^2 (its bounding box overlaps it).
bool ReachesClipSquare(const Matrix3x4& m) {
  float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (int corner = 0; corner < 4; ++corner) {
    float u = static_cast<float>(corner & 1), v = static_cast<float>(corner >> 1);
    float x = m.m[0][0] * u + m.m[0][1] * v + m.m[0][3];
    float y = m.m[1][0] * u + m.m[1][1] * v + m.m[1][3];
    minX = fminf(minX, x);
    maxX = fmaxf(maxX, x);
    minY = fminf(minY, y);
    maxY = fmaxf(maxY, y);
  }
  return maxX >= -1.0f && minX <= 1.0f && maxY >= -1.0f && minY <= 1.0f;
}

}  // namespace

const RenderProgram& SpriteRenderProgram() { return g_spriteProgram; }

// ---- TextureInfo -------------------------------------------------------------------

bool TextureInfo::ChangeBaseSlot(const char* name, Entity* owner) {
  if (!atlas) return false;
  if (!name || !*name) {
    baseSlot = 0;
    return true;
  }
  int32_t index = atlas->FindSlot(name);
  if (index < 0) {
    PLOG_ERROR("Cannot find base slot '%s' in atlas '%s' for '%s'.", name, atlas->GetName().c_str(),
               owner ? owner->GetFullName().c_str() : "");
    return false;
  }
  baseSlot = index;
  return true;
}

void TextureInfo::Clear() {
  if (atlas) atlas->Release();
  atlas = nullptr;
  slot = 0;
  baseSlot = 0;
}

// ---- Sprite ----------------------------------------------------------------------------

Sprite::Sprite(SceneServices* scene) : Entity(scene) {}

Sprite::~Sprite() {
  m_visual.Clear();
  m_normalMap.Clear();
}

bool Sprite::LoadFromXML(XMLNode* element, Package* package) {
  // The entity's values come first: they may set the initial slot and the
  // pivot that the slot selection below reads.
  if (!Entity::LoadFromXML(element, package)) return false;
  m_loadedPivot = m_pivot;

  m_flags = kDefaultFlags;
  const char* atlasName = nullptr;
  const char* packName = nullptr;
  const char* baseSlot = nullptr;
  const char* atlasNameNM = nullptr;
  const char* baseSlotNM = nullptr;
  for (XMLAttr attribute : XMLAttributes(element)) {
    const char* name = attribute.name;
    const char* value = attribute.value;
    if (strcmp(name, "atlas") == 0) {
      atlasName = value;
    } else if (strcmp(name, "pack") == 0) {
      packName = value;
    } else if (strcmp(name, "base_slot") == 0) {
      baseSlot = value;
    } else if (strcmp(name, "center_pivot") == 0) {
      SetFlag(Flag_CenterPivot, ParseFlag(value));
    } else if (strcmp(name, "use_atlas_pivot") == 0) {
      SetFlag(Flag_UseAtlasPivot, ParseFlag(value));
    } else if (strcmp(name, "use_atlas_size") == 0) {
      SetFlag(Flag_UseAtlasSize, ParseFlag(value));
    } else if (strcmp(name, "size") == 0) {
      float width = 0.0f, height = 0.0f;
      const char* rest = ParseChannelFloat(value, &width);
      if (!rest || !ParseChannelFloat(rest, &height)) {
        PLOG_ERROR("Invalid size value '%s' for '%s'.", value, GetFullName().c_str());
        return false;
      }
      m_size = {width, height};
    } else if (strcmp(name, "alpha_hit_test") == 0) {
      SetFlag(Flag_AlphaHitTest, ParseFlag(value));
    } else if (strcmp(name, "use_solid_color") == 0) {
      SetFlag(Flag_UseSolidColor, ParseFlag(value));
    } else if (strcmp(name, "cover_window") == 0) {
      SetFlag(Flag_CoverWindow, ParseFlag(value));
    } else if (strcmp(name, "atlas_nm") == 0) {
      atlasNameNM = value;
    } else if (strcmp(name, "base_slot_nm") == 0) {
      baseSlotNM = value;
    }
  }

  // A package named here is open only for the load: the atlases are loaded
  // by then and keep what they need.
  Package ownPackage;
  if (packName) {
    if (!ownPackage.Open(packName)) {
      PLOG_ERROR("Cannot open package '%s' for entity '%s'.", packName, GetFullName().c_str());
      return false;
    }
    package = &ownPackage;
  }
  if (atlasName && !SetVisual(package, atlasName, baseSlot, m_visual.initialSlot)) return false;
  if (atlasNameNM) {
    Package* source = package ? package : (m_scene ? m_scene->GetPackage() : nullptr);
    // A missing normal map costs the sprite its relief only.
    if (Atlas* atlas = source ? Atlas::Get(source, atlasNameNM) : nullptr) {
      SetVisualNM(atlas, baseSlotNM);
      atlas->Release();
    }
  }
  return true;
}

AnimationChannel Sprite::FindChannel(const char* name) {
  struct Own {
    const char* name;
    ChannelType type;
    void* value;
    bool viaEntity;
  };
  const Own own[] = {
      {"rotation", ChannelType_Float, &m_rotation2d, false},
      {"rotation_offset", ChannelType_Float, &m_rotation2dOffset, false},
      {"size", ChannelType_Vector2, &m_size, false},
      {"flip", ChannelType_Vector2, &m_flip, false},
      {"color", ChannelType_Vector4, &m_color, false},
      {"alpha", ChannelType_Float, &m_color.w, false},
      {"slot", ChannelType_Int, &m_visual.slot, true},
      {"initial_slot", ChannelType_Int, &m_visual.initialSlot, false},
      {"subrect", ChannelType_Vector4, &m_subrect, false},
      {"saturation", ChannelType_Float, &m_saturation, false},
      {"brightness", ChannelType_Float, &m_brightness, false},
      {"contrast", ChannelType_Float, &m_contrast, false},
  };
  if (name) {
    for (const Own& channel : own) {
      if (strcmp(name, channel.name) == 0) {
        return {this, channel.value, channel.type, channel.viaEntity};
      }
    }
  }
  return Entity::FindChannel(name);
}

bool Sprite::SetChannel(void* valuePointer, const void* newValue) {
  if (valuePointer == &m_visual.slot) {
    int32_t slot;
    memcpy(&slot, newValue, sizeof slot);
    return ChangeSlot(static_cast<unsigned>(slot));
  }
  return Entity::SetChannel(valuePointer, newValue);
}

// ---- The visual ------------------------------------------------------------------

bool Sprite::SetVisual(Package* package, const char* atlasName, const char* baseSlotName,
                       unsigned slot) {
  if (m_scene && m_scene->GetLoadState() == SceneServices::LoadState_Failed) return true;
  if (!package && m_scene) package = m_scene->GetPackage();
  if (!package) {
    PLOG_ERROR("NULL package for '%s'.", GetFullName().c_str());
    return false;
  }
  Atlas* atlas = Atlas::Get(package, atlasName ? atlasName : "");
  if (!atlas) return false;
  bool result = SetVisual(atlas, baseSlotName, slot);
  // The visual holds a reference of its own.
  atlas->Release();
  return result;
}

bool Sprite::SetVisual(Atlas* atlas, const char* baseSlotName, unsigned slot) {
  if (!atlas) {
    m_visual.Clear();
    return true;
  }
  int32_t base = 0;
  if (baseSlotName && *baseSlotName) {
    base = atlas->FindSlot(baseSlotName);
    if (base < 0) {
      PLOG_ERROR("Cannot find base slot '%s' in atlas '%s' for '%s'.", baseSlotName,
                 atlas->GetName().c_str(), GetFullName().c_str());
      return false;
    }
  }
  return SetVisualByIndex(atlas, base, slot);
}

bool Sprite::SetVisualByIndex(Atlas* atlas, int32_t baseSlot, unsigned slot) {
  // The new reference first: the atlas may be the one held now, and giving
  // that back first could delete it.
  if (atlas) atlas->AddRef();
  m_visual.Clear();
  m_visual.atlas = atlas;
  m_visual.baseSlot = baseSlot;
  ChangeSlot(slot);
  return true;
}

bool Sprite::SetVisualNM(Atlas* atlas, const char* baseSlotName) {
  if (!atlas || !baseSlotName || !*baseSlotName) return false;
  int32_t base = atlas->FindSlot(baseSlotName);
  if (base < 0) {
    PLOG_ERROR("Cannot find base slot '%s' in atlas '%s' for '%s'.", baseSlotName,
               atlas->GetName().c_str(), GetFullName().c_str());
    return false;
  }
  atlas->AddRef();
  m_normalMap.Clear();
  m_normalMap.atlas = atlas;
  m_normalMap.baseSlot = base;
  return true;
}

void Sprite::CopyVisual(const Sprite* other) {
  SetVisualByIndex(other->m_visual.atlas, other->m_visual.baseSlot,
                   static_cast<unsigned>(other->m_visual.slot));
}

bool Sprite::SetBaseSlot(const char* name) {
  if (!m_visual.ChangeBaseSlot(name, this)) return false;
  return ChangeSlot(static_cast<unsigned>(m_visual.slot));
}

bool Sprite::ChangeSlot(unsigned slot) {
  Atlas* atlas = m_visual.atlas;
  if (!atlas) return false;
  int64_t index = static_cast<int64_t>(m_visual.baseSlot) + slot;
  const std::vector<Atlas::SlotInfo>& slots = atlas->GetSlots();
  if (index < 0 || index >= static_cast<int64_t>(slots.size())) {
    PLOG_ERROR("Invalid slot %u for '%s'.", static_cast<unsigned>(index), GetFullName().c_str());
    return false;
  }
  const Atlas::SlotInfo& info = slots[static_cast<size_t>(index)];
  if (m_flags & Flag_UseAtlasSize) m_size = {info.pixelWidth, info.pixelHeight};
  if (m_flags & Flag_CenterPivot) {
    m_pivot.x = m_size.x * 0.5f;
    m_pivot.y = m_size.y * 0.5f;
  } else if (m_flags & Flag_UseAtlasPivot) {
    m_pivot.x = info.pivot.x * info.pixelWidth;
    m_pivot.y = info.pivot.y * info.pixelHeight;
  } else {
    m_pivot = {m_loadedPivot.x * info.pixelWidth, m_loadedPivot.y * info.pixelHeight, 0.0f};
  }
  m_visual.slot = static_cast<int32_t>(slot);
  // Size and pivot show in this frame already.
  UpdateLocalTransform(0.0f);
  UpdateWorldTransform(0.0f);
  return true;
}

// ---- Transforms ------------------------------------------------------------------

void Sprite::CoverWindow() {
  m_coverMargins = {0.0f, 0.0f, 0.0f, 0.0f};
  SceneHost* host = SceneHost::Get();
  const float width = host ? host->GetWindowWidth() : 0.0f;
  const float height = host ? host->GetWindowHeight() : 0.0f;
  const float e = std::fabs(m_flip.x * m_scale.x * m_scaleOffset.x);
  const float f = std::fabs(m_flip.y * m_scale.y * m_scaleOffset.y);
  if (width <= 0.0f || height <= 0.0f || e <= 0.0f || f <= 0.0f) return;
  if (m_size.x <= 0.0f || m_size.y <= 0.0f) return;
  // The window's corners in the parent's space (window pixels are world
  // units of a 2D layer).
  static const Matrix3x4 kIdentity;
  const Matrix3x4& parent =
      m_parent ? m_parent->GetWorldMatrix(false)
               : (m_scene ? Scene::Of(m_scene)->GetRootMatrix() : kIdentity);
  const Matrix3x4 toParent = parent.Inverse();
  const Vector3 a = toParent.TransformPoint({0.0f, 0.0f, 0.0f});
  const Vector3 b = toParent.TransformPoint({width, height, 0.0f});
  const float left = std::min(a.x, b.x), right = std::max(a.x, b.x);
  const float top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);

  if (m_coverSize.x <= 0.0f || m_coverSize.y <= 0.0f) {
    // The first frame: what the description placed is the design's rectangle.
    m_coverSize = {m_size.x * e, m_size.y * f};
    m_coverCentre = {m_position.x - e * m_pivot.x + m_coverSize.x * 0.5f,
                     m_position.y - f * m_pivot.y + m_coverSize.y * 0.5f, m_position.z};
  }
  const Vector3& c = m_coverCentre;
  const float halfW = m_coverSize.x * 0.5f, halfH = m_coverSize.y * 0.5f;
  if (m_visual.atlas) {
    // A picture set after a solid frame or two takes its design rectangle back.
    m_size = {m_coverSize.x / e, m_coverSize.y / f};
    m_position.x = c.x - halfW + e * m_pivot.x;
    m_position.y = c.y - halfH + f * m_pivot.y;
    m_coverMargins = {std::max(0.0f, (c.x - halfW) - left) / e,
                      std::max(0.0f, (c.y - halfH) - top) / f,
                      std::max(0.0f, right - (c.x + halfW)) / e,
                      std::max(0.0f, bottom - (c.y + halfH)) / f};
    return;
  }
  float k = std::max((right - left) / m_coverSize.x, (bottom - top) / m_coverSize.y);
  // About a centre inside the window, far enough to reach every edge; a
  // shade moved out of the window (a popup sliding off) keeps its offset.
  if (c.x > left && c.x < right && c.y > top && c.y < bottom) {
    k = std::max({k, (c.x - left) / halfW, (right - c.x) / halfW, (c.y - top) / halfH,
                  (bottom - c.y) / halfH});
  }
  m_size = {m_coverSize.x * k / e, m_coverSize.y * k / f};
  m_position.x = c.x - halfW * k + e * m_pivot.x;
  m_position.y = c.y - halfH * k + f * m_pivot.y;
}

void Sprite::AddCoverMargins(const Atlas::SlotInfo& slot, const Vector4& texTransform) {
  const Vector4& m = m_coverMargins;
  if (m.x <= 0.0f && m.y <= 0.0f && m.z <= 0.0f && m.w <= 0.0f) return;
  const Matrix3x4 toClip = Scene::Of(m_scene)->GetProjMat2D() * m_worldMatrix;
  // Per axis, three bands: the margin before the picture, the picture, the
  // margin after it. In the margins the texture coordinate stays on the
  // middle of the edge texel: the picture's edge drawn out (a mirror would
  // show its moon twice and its ground on its head).
  struct Band {
    float from, length, texFrom, texScale;
  };
  // Half a texel, as a fraction of the slot (whose size is in page units).
  const std::vector<Atlas::Page>& pages = m_visual.atlas->GetPages();
  const Atlas::Page* page =
      slot.page >= 0 && static_cast<size_t>(slot.page) < pages.size() ? &pages[slot.page] : nullptr;
  const float texelsU = page ? static_cast<float>(page->width) * slot.width : 0.0f;
  const float texelsV = page ? static_cast<float>(page->height) * slot.height : 0.0f;
  const float halfU = texelsU >= 1.0f ? 0.5f / texelsU : 0.0f;
  const float halfV = texelsV >= 1.0f ? 0.5f / texelsV : 0.0f;
  const Band across[3] = {{-m.x, m.x, halfU, 0.0f},
                          {0.0f, m_size.x, 0.0f, 1.0f},
                          {m_size.x, m.z, 1.0f - halfU, 0.0f}};
  const Band down[3] = {{-m.y, m.y, halfV, 0.0f},
                        {0.0f, m_size.y, 0.0f, 1.0f},
                        {m_size.y, m.w, 1.0f - halfV, 0.0f}};
  const uint32_t texture = m_visual.atlas->GetPageTexture(slot.page);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      if ((i == 1 && j == 1) || across[i].length <= 0.0f || down[j].length <= 0.0f) continue;
      Matrix3x4 band = Matrix3x4::Scale({across[i].length, down[j].length, 0.0f});
      band.m[0][3] = across[i].from;
      band.m[1][3] = down[j].from;
      const Vector4 tex{texTransform.x * across[i].texScale, texTransform.y * down[j].texScale,
                        texTransform.z + texTransform.x * across[i].texFrom,
                        texTransform.w + texTransform.y * down[j].texFrom};
      BatchCorner corners[4];
      MakeBatchCorners(toClip * band, &tex, m_color, corners);
      AddBatchQuad(corners, texture, false);
    }
  }
}

void Sprite::UpdateLocalTransform(float seconds) {
  if (m_flags & Flag_CoverWindow) CoverWindow();
  // T(position) R(rotation2d + offset) S(flip * scale * scale offset) T(-pivot),
  // in the plane: z passes through unchanged.
  float theta = (m_rotation2d + m_rotation2dOffset) * kDegreesToRadians;
  float c = cosf(theta), s = sinf(theta);
  float e = m_flip.x * m_scale.x * m_scaleOffset.x;
  float f = m_flip.y * m_scale.y * m_scaleOffset.y;
  float(&m)[3][4] = m_localMatrix.m;
  m[0][0] = e * c;
  m[0][1] = -f * s;
  m[0][2] = 0.0f;
  m[0][3] = m_position.x - e * c * m_pivot.x + f * s * m_pivot.y;
  m[1][0] = e * s;
  m[1][1] = f * c;
  m[1][2] = 0.0f;
  m[1][3] = m_position.y - e * s * m_pivot.x - f * c * m_pivot.y;
  m[2][0] = 0.0f;
  m[2][1] = 0.0f;
  m[2][2] = 1.0f;
  m[2][3] = 0.0f;
}

void Sprite::ComputeRenderMatrix(Matrix3x4* out) {
  static const Matrix3x4 kIdentity;
  const Matrix3x4& projection = m_scene ? Scene::Of(m_scene)->GetProjMat2D() : kIdentity;
  Matrix3x4 size = Matrix3x4::Scale({m_size.x, m_size.y, 1.0f});
  // The unit square onto the sub-rectangle, flattened to z = 0.
  Matrix3x4 subrect;
  subrect.m[0][0] = m_subrect.z - m_subrect.x;
  subrect.m[0][3] = m_subrect.x;
  subrect.m[1][1] = m_subrect.w - m_subrect.y;
  subrect.m[1][3] = m_subrect.y;
  subrect.m[2][2] = 0.0f;
  *out = projection * m_worldMatrix * size * subrect;
}

const Atlas::SlotInfo* Sprite::ComputeRenderInfo(const TextureInfo& info, Vector4* texTransform) {
  *texTransform = {1.0f, 1.0f, 0.0f, 0.0f};
  if (!info.atlas) return nullptr;
  int32_t index = SlotIndex(info);
  if (index < 0) {
    PLOG_ERROR("Invalid slot %u for '%s'.",
               static_cast<unsigned>(static_cast<int64_t>(info.baseSlot) + info.slot),
               GetFullName().c_str());
    return nullptr;
  }
  const Atlas::SlotInfo& slot = info.atlas->GetSlots()[static_cast<size_t>(index)];
  float x0 = m_subrect.x, y0 = m_subrect.y, x1 = m_subrect.z, y1 = m_subrect.w;
  *texTransform = {slot.width * (x1 - x0), slot.height * (y1 - y0), slot.x + slot.width * x0,
                   slot.y + slot.height * y0};
  return &slot;
}

Sprite::ColorTransform Sprite::ComputeColorTransform(float saturation, float brightness,
                                                     float contrast) {
  ColorTransform transform;
  float s = saturation + 1.0f;
  float c = contrast + 1.0f;
  float o = (1.0f - s) * c;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) transform.rows[i][j] = o * kLuminance[j];
    transform.rows[i][i] += c * s;
  }
  transform.translation = (1.0f - c) * 0.5f + brightness;
  return transform;
}

// ---- Drawing -----------------------------------------------------------------------

void Sprite::Render() {
  bool textured = m_visual.atlas != nullptr;
  if ((!textured && !(m_flags & Flag_UseSolidColor)) || m_color.w == 0.0f) return;

  Matrix3x4 wvp;
  ComputeRenderMatrix(&wvp);
  if (!ReachesClipSquare(wvp)) return;

  Vector4 texTransform, texTransformNM;
  const Atlas::SlotInfo* slot = nullptr;
  if (textured) {
    // A base-slot change can leave the current slot outside the atlas: the
    // sprite is skipped rather than drawn as a blank quad.
    slot = ComputeRenderInfo(m_visual, &texTransform);
    if (!slot) return;
  }
  const Atlas::SlotInfo* slotNM =
      m_normalMap.atlas ? ComputeRenderInfo(m_normalMap, &texTransformNM) : nullptr;

  uint32_t mask = 0;
  if (textured) mask |= Define_Textured;
  if (m_saturation != 0.0f || m_brightness != 0.0f || m_contrast != 0.0f) {
    mask |= Define_TransformColor;
  }
  if (slotNM) mask |= Define_NormalMap;

  // Only a plain sprite that its list draws may wait for the list's close;
  // a subclass's Render, or a Render called by another entity, draws around
  // it in an order the batch would not keep.
  float a = m_color.w;
  if (mask == (mask & Define_Textured) && GetRenderListEntity() == this &&
      typeid(*this) == typeid(Sprite)) {
    BatchCorner corners[4];
    MakeBatchCorners(wvp, textured ? &texTransform : nullptr, m_color, corners);
    AddBatchQuad(corners, textured ? m_visual.atlas->GetPageTexture(slot->page) : 0, false);
    if (textured && (m_flags & Flag_CoverWindow)) AddCoverMargins(*slot, texTransform);
    return;
  }
  FlushBatch();

  const VertexArray* quad = GetGlobalQuad();
  // A variant that failed to build was logged once; drawing with no program
  // would only add GL errors.
  if (g_spriteProgram.GetVariant(mask, quad->declaration)->program == 0) return;

  PushGLDebugGroup("Sprite::Render()");
  g_spriteProgram.Bind(mask, quad);
  glUniform4fv(g_spriteProgram.GetUniformLocation("g_wvpMat"), 3, &wvp.m[0][0]);
  glUniform4f(g_spriteProgram.GetUniformLocation("g_color"), m_color.x * a, m_color.y * a,
              m_color.z * a, a);
  glUniform4f(g_spriteProgram.GetUniformLocation("g_additiveColor"), 0.0f, 0.0f, 0.0f, 0.0f);
  if (textured) {
    glUniform4fv(g_spriteProgram.GetUniformLocation("g_texTransform"), 1, &texTransform.x);
    glUniform1i(g_spriteProgram.GetUniformLocation("g_texture"), 0);
    glBindTexture(GL_TEXTURE_2D, m_visual.atlas->GetPageTexture(slot->page));
  } else {
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  ColorTransform colorTransform = ComputeColorTransform(m_saturation, m_brightness, m_contrast);
  glUniform3fv(g_spriteProgram.GetUniformLocation("g_colorXformMat"), 3,
               &colorTransform.rows[0][0]);
  glUniform1f(g_spriteProgram.GetUniformLocation("g_colorXformTrans"), colorTransform.translation);
  if (slotNM) {
    glUniform4fv(g_spriteProgram.GetUniformLocation("g_texTransformNM"), 1, &texTransformNM.x);
    glUniform1i(g_spriteProgram.GetUniformLocation("g_textureNM"), 1);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, m_normalMap.atlas->GetPageTexture(slotNM->page));
    glActiveTexture(GL_TEXTURE0);
  }
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  if (slotNM) {
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
  }
  g_spriteProgram.Unbind();
  PopGLDebugGroup();
}

void Sprite::EndRenderBatch() { FlushBatch(); }

const char* Sprite::GetRenderBatchName() const {
  return typeid(*this) == typeid(Sprite) ? "quads" : GetClassName();
}

void Sprite::MakeBatchCorners(const Matrix3x4& wvp, const Vector4* texTransform,
                              const Vector4& color, BatchCorner corners[4]) {
  const float a = color.w;
  for (int corner = 0; corner < 4; ++corner) {
    float u = static_cast<float>(corner & 1), v = static_cast<float>(corner >> 1);
    BatchCorner& out = corners[corner];
    out.x = wvp.m[0][0] * u + wvp.m[0][1] * v + wvp.m[0][3];
    out.y = wvp.m[1][0] * u + wvp.m[1][1] * v + wvp.m[1][3];
    out.z = wvp.m[2][0] * u + wvp.m[2][1] * v + wvp.m[2][3];
    out.u = texTransform ? u * texTransform->x + texTransform->z : 0.0f;
    out.v = texTransform ? v * texTransform->y + texTransform->w : 0.0f;
    out.r = color.x * a;
    out.g = color.y * a;
    out.b = color.z * a;
    out.a = a;
  }
}

void Sprite::AddBatchQuad(const BatchCorner corners[4], uint32_t texture, bool coverage,
                          const RoundCut* cut) {
  if (g_batch.vertices.size() / 4 >= kMaxBatchQuads) FlushBatch();
  float unit = -1.0f;
  if (texture != 0) {
    uint32_t* textures = g_batch.textures;
    int slot = 0;
    while (slot < kBatchUnits && textures[slot] != texture && textures[slot] != 0) ++slot;
    if (slot == kBatchUnits) {
      FlushBatch();
      slot = 0;
    }
    textures[slot] = texture;
    unit = static_cast<float>(slot);
  }
  if (cut != nullptr) g_batch.roundCut = true;
  for (int corner = 0; corner < 4; ++corner) {
    BatchVertex vertex;
    vertex.corner = corners[corner];
    vertex.unit = unit;
    vertex.coverage = coverage ? 1.0f : 0.0f;
    vertex.desaturate = cut ? cut->desaturate : 0.0f;
    vertex.local[0] = static_cast<float>(corner & 1);
    vertex.local[1] = static_cast<float>(corner >> 1);
    vertex.radius2 = cut ? cut->radius2 : kNoCutRadius2;
    vertex.sweep = cut ? cut->sweep : kNoCutSweep;
    g_batch.vertices.push_back(vertex);
  }
}

void Sprite::FlushBatch() {
  if (g_batch.vertices.empty()) {
    for (uint32_t& texture : g_batch.textures) texture = 0;
    g_batch.roundCut = false;
    return;
  }
  MakeBatchArray();
  // Most batches need one texture or none; reading more units for every
  // pixel would multiply the cost of large quads on a software rasteriser.
  // The units fill in order, so the count says which are in use.
  const uint32_t* textures = g_batch.textures;
  int used = 0;
  while (used < kBatchUnits && textures[used] != 0) ++used;
  uint32_t variant = Define_Batched | (used <= 1 ? Define_OneTexture : 0u) |
                     (used == 0 ? Define_NoTexture : 0u) |
                     (used == 3 ? Define_ThreeTextures : 0u) |
                     (g_batch.roundCut ? Define_RoundCut : 0u);
  if (g_spriteProgram.GetVariant(variant, kBatchDeclaration)->program != 0) {
    PushGLDebugGroup("Sprite::FlushBatch()");
    glBindBuffer(GL_ARRAY_BUFFER, g_batch.array.vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(g_batch.vertices.size() * sizeof(BatchVertex)),
                 g_batch.vertices.data(), GL_STREAM_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    g_spriteProgram.Bind(variant, &g_batch.array);
    glUniform1i(g_spriteProgram.GetUniformLocation("g_texture"), 0);
    if (used >= 2) glUniform1i(g_spriteProgram.GetUniformLocation("g_texture1"), 1);
    if (used == 3) glUniform1i(g_spriteProgram.GetUniformLocation("g_texture2"), 2);
    // Units past the ones in use are not read.
    for (int unit = used - 1; unit >= 0; --unit) {
      glActiveTexture(GL_TEXTURE0 + unit);
      glBindTexture(GL_TEXTURE_2D, textures[unit]);
    }
    if (used == 0) glBindTexture(GL_TEXTURE_2D, 0);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(g_batch.vertices.size() / 4 * 6),
                   GL_UNSIGNED_SHORT, nullptr);
    for (int unit = used - 1; unit >= 1; --unit) {
      glActiveTexture(GL_TEXTURE0 + unit);
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    g_spriteProgram.Unbind();
    PopGLDebugGroup();
  }
  g_batch.vertices.clear();
  for (uint32_t& texture : g_batch.textures) texture = 0;
  g_batch.roundCut = false;
}

// ---- Cursors ---------------------------------------------------------------------------

bool Sprite::HitTest(const Vector3& origin, const Vector3& direction, int* out) {
  if (out) *out = 0;
  Vector2 local;
  if (!IsPointInRectLocal({0.0f, 0.0f, m_size.x, m_size.y}, {origin.x, origin.y},
                          Matrix2x3::From(m_worldMatrix), 0, &local)) {
    return false;
  }
  if (!m_visual.atlas || !(m_flags & Flag_AlphaHitTest)) return true;
  // Any coverage counts: only fully transparent texels let the cursor through.
  return m_visual.atlas->GetAlpha(SlotIndex(m_visual), {local.x / m_size.x, local.y / m_size.y}) >
         0;
}

// ---- The type ------------------------------------------------------------------------------

bool Sprite::InitType() { return true; }

void Sprite::ShutdownType() {
  g_spriteProgram.Reset();
  g_batch.vertices.clear();
  if (g_batch.made && g_batch.generation == GetRendererGeneration()) {
    DestroyVertexArray(&g_batch.array);
  }
  g_batch = SpriteBatch();
}

Entity* Sprite::Create(SceneServices* scene) { return new Sprite(scene); }

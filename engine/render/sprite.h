// Sprites: entities that draw one slot of an atlas as a textured, tinted quad.
//
// The slot drawn is chosen relative to a named base slot, so a description
// or a widget can switch looks (frames of an animation, the pressed image of
// a button) by a small index. By default the sprite takes its size and pivot
// from the slot and tests cursor hits against the slot's alpha mask. A
// sub-rectangle crops quad and slot alike, a saturation, brightness and
// contrast transform recolours it, and a second slot can serve as its normal
// map. A sprite without an atlas draws only when it uses a solid colour.
//
// The local transform is built from rotation2d (the sprite's "rotation"
// channel) rather than the entity's quaternion, and leaves the size out, so
// children are not stretched by it.
#pragma once

#include <cstdint>
#include <lua.hpp>

#include "engine/entity/entity.h"
#include "engine/render/atlas.h"
#include "engine/support/vector_math.h"

class RenderProgram;
// The sprites' shader program, for looking at its name and defines.
const RenderProgram& SpriteRenderProgram();

class Package;
class SceneServices;

// One atlas slot reference of a sprite. The holder owns one reference of the
// atlas while it is set.
struct TextureInfo {
  Atlas* atlas = nullptr;
  // Counted from the base slot: the slot drawn is atlas slot baseSlot + slot.
  int32_t slot = 0;
  // The slot a description asks for when it sets the visual while loading.
  int32_t initialSlot = 0;
  int32_t baseSlot = 0;

  // The base slot by name (empty or null: slot 0). False, with an error line
  // naming `owner`, without an atlas or for a name the atlas lacks.
  bool ChangeBaseSlot(const char* name, Entity* owner);
  // Gives back the atlas reference and forgets atlas, base and slot; the
  // initial slot stays, it belongs to the description.
  void Clear();
};

class Sprite : public Entity {
 public:
  enum Flags : uint32_t {
    Flag_UseAtlasSize = 1,
    Flag_CenterPivot = 2,
    Flag_UseAtlasPivot = 4,
    Flag_AlphaHitTest = 8,
    Flag_UseSolidColor = 16,
    // A backdrop that covers the whole window ("cover_window" in a
    // description): a solid colour grows to the window's edges; a picture
    // keeps its rectangle, so that it still lines up with what stands on it,
    // and its edge texels are drawn out to the window's edges.
    Flag_CoverWindow = 32,
  };
  // Size and pivot from the slot, alpha hit test on.
  static constexpr uint32_t kDefaultFlags =
      Flag_UseAtlasSize | Flag_UseAtlasPivot | Flag_AlphaHitTest;

  explicit Sprite(SceneServices* scene);
  // Gives back the references of the visual and the normal map.
  ~Sprite() override;

  void Render() override;
  // Draws the quads held back since the last close (see Render).
  void EndRenderBatch() override;
  // "quads" for a plain sprite: its runs share the batch with text areas.
  const char* GetRenderBatchName() const override;
  // Draws what is held back, if anything; drawing code that may run between
  // a sprite and its list's close calls this before its own draws.
  static void FlushBatch();

  // One corner of a quad held back in the batch: clip-space position,
  // texture coordinates and premultiplied colour.
  struct BatchCorner {
    float x, y, z;
    float u, v;
    float r, g, b, a;
  };
  // A round cut of a quad (a round picture that fills up as it gets ready):
  // what lies outside the circle about the square's centre with squared
  // radius `radius2` (in square units) is left out, `desaturate` (0 to 1)
  // greys the texels, and outside the clockwise sweep from the top up to
  // `sweep` radians they keep 0.3 of their light.
  struct RoundCut {
    float radius2;
    float desaturate;
    float sweep;
  };
  // Holds back a quad with corners in the order (0,0) (1,0) (0,1) (1,1) of
  // its square, textured by `texture` (0: plain white). `coverage` takes the
  // texel's alpha for all four channels, as glyph pages hold coverage only;
  // `cut` (null for none) cuts the quad round.
  static void AddBatchQuad(const BatchCorner corners[4], uint32_t texture, bool coverage,
                           const RoundCut* cut = nullptr);
  // The corners of the unit square under `wvp`, at `texTransform` (scale u,
  // scale v, offset u, offset v; null: untextured), in `color` premultiplied.
  static void MakeBatchCorners(const Matrix3x4& wvp, const Vector4* texTransform,
                               const Vector4& color, BatchCorner corners[4]);
  // The entity's part first, then the sprite's attributes (sprite.cpp).
  bool LoadFromXML(XMLNode* element, Package* package) override;
  AnimationChannel FindChannel(const char* name) override;
  bool SetChannel(void* valuePointer, const void* newValue) override;
  // Tests the rectangle (0, 0)-(size) in local space; with a visual and the
  // alpha hit test flag, a transparent texel of the slot is a miss. The
  // direction is ignored; `*out` (when given) is set to 0.
  bool HitTest(const Vector3& origin, const Vector3& direction, int* out) override;
  const char* GetClassName() const override { return "sprite"; }
  const char* GetSuperclassName() const override { return "entity"; }
  // With Flag_CoverWindow, size and position follow the window first.
  void UpdateLocalTransform(float seconds) override;

  // ---- The visual ------------------------------------------------------------

  // Looks the atlas up in `package` (null: the scene's) and sets it. Does
  // nothing and succeeds while the scene's load has failed, so a failing
  // load does not pile up atlases.
  bool SetVisual(Package* package, const char* atlasName, const char* baseSlotName, unsigned slot);
  // A null atlas clears the visual. An unknown base slot name keeps the old
  // visual and fails.
  bool SetVisual(Atlas* atlas, const char* baseSlotName, unsigned slot);
  // Replaces the visual (taking a reference of `atlas`), then selects `slot`;
  // true even when that slot does not exist.
  bool SetVisualByIndex(Atlas* atlas, int32_t baseSlot, unsigned slot);
  // The normal map: slot 0 from the named base slot. False for a null atlas,
  // an empty name or a name the atlas lacks.
  bool SetVisualNM(Atlas* atlas, const char* baseSlotName);
  // The other sprite's atlas, base slot and slot.
  void CopyVisual(const Sprite* other);
  // A new base slot with the same relative slot.
  bool SetBaseSlot(const char* name);
  // Selects base + slot. With the flags, size and pivot follow the slot, and
  // the transforms are recomputed at once. False (nothing changes) without
  // an atlas or for a slot past the atlas's last.
  bool ChangeSlot(unsigned slot);

  // The texture transform of `info` for the sub-rectangle (scale u, scale v,
  // offset u, offset v) and its slot; without an atlas (1, 1, 0, 0) and no
  // slot, for a slot out of range no slot (logged).
  const Atlas::SlotInfo* ComputeRenderInfo(const TextureInfo& info, Vector4* texTransform);
  // The scene's 2D projection times the world matrix times the size, applied
  // to the sub-rectangle of the unit square.
  void ComputeRenderMatrix(Matrix3x4* out);

  // ---- Values ------------------------------------------------------------------

  const Vector2& GetSize() const { return m_size; }
  void SetSize(const Vector2& size) { m_size = size; }
  const Vector2& GetFlip() const { return m_flip; }
  void SetFlip(const Vector2& flip) { m_flip = flip; }
  const Vector4& GetColor() const { return m_color; }
  void SetColor(const Vector4& color) { m_color = color; }
  const Vector4& GetSubrect() const { return m_subrect; }
  void SetSubrect(const Vector4& subrect) { m_subrect = subrect; }
  float GetSaturation() const { return m_saturation; }
  float GetBrightness() const { return m_brightness; }
  float GetContrast() const { return m_contrast; }
  void SetColorTransform(float saturation, float brightness, float contrast) {
    m_saturation = saturation;
    m_brightness = brightness;
    m_contrast = contrast;
  }
  uint32_t GetFlags() const { return m_flags; }
  void SetFlags(uint32_t flags) { m_flags = flags; }
  void SetFlag(uint32_t flag, bool on) { m_flags = on ? (m_flags | flag) : (m_flags & ~flag); }
  const TextureInfo& GetVisual() const { return m_visual; }
  const TextureInfo& GetNormalMap() const { return m_normalMap; }
  int32_t GetSlot() const { return m_visual.slot; }

  // ---- The type ("sprite" below "entity") ------------------------------------------

  static bool InitType();
  // Releases the compiled variants of the "sprite" program; call it while the
  // context that compiled them is current.
  static void ShutdownType();
  static Entity* Create(SceneServices* scene);
  // GetAtlasName, SetVisual, GetSlot, SetSlot, SetBaseSlot, SetAlphaHitTest,
  // SetUseAtlasPivot, SetCenterPivot.
  static const luaL_Reg* GetScriptMethods();

  // The colour transform as the shader takes it: three rows that map an RGB
  // colour, and a translation added to each component.
  struct ColorTransform {
    float rows[3][3];
    float translation;
  };
  static ColorTransform ComputeColorTransform(float saturation, float brightness, float contrast);

 protected:
  Vector2 m_size;
  Vector2 m_flip{1.0f, 1.0f};
  // Straight (not premultiplied) RGBA tint.
  Vector4 m_color{1.0f, 1.0f, 1.0f, 1.0f};
  // x0, y0, x1, y1 as fractions of the quad and of the slot.
  Vector4 m_subrect{0.0f, 0.0f, 1.0f, 1.0f};
  float m_saturation = 0.0f;
  float m_brightness = 0.0f;
  float m_contrast = 0.0f;
  uint32_t m_flags = kDefaultFlags;
  TextureInfo m_visual;
  TextureInfo m_normalMap;
  // The pivot the description gave, read as fractions of the slot when
  // neither pivot flag is set. Kept apart from the pivot itself so that
  // repeated slot changes do not scale it again.
  Vector3 m_loadedPivot;
  // The rectangle a solid covering sprite was given before it first covered
  // the window; each frame grows it from there.
  Vector2 m_coverSize;
  Vector3 m_coverCentre;
  // How far the window reaches past a covering picture's rectangle, in its
  // own units: left, top, right, bottom.
  Vector4 m_coverMargins;

  // A solid colour's size and position that cover the window, from
  // m_coverSize about its centre in the parent's space; a picture's margins.
  void CoverWindow();
  // The picture's edge texels drawn out over the margins, in the batch.
  void AddCoverMargins(const Atlas::SlotInfo& slot, const Vector4& texTransform);
};

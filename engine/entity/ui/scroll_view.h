// Scroll views: a window onto content that may be larger than it. The
// children are laid out on the content area, drawn clipped to the window and
// scrolled by dragging, with a rubber band past the ends, a bounce back to
// them and inertia after a flick. Plain translated and scaled views clip with
// a viewport; rotated, sheared, mirrored or masked ones draw through an
// offscreen target.
#pragma once

#include <cstdint>
#include <lua.hpp>
#include <vector>

#include "engine/entity/entity.h"
#include "engine/render/render_utils.h"

class RenderProgram;
// The view's plain and masking shader programs, for looking at their names.
const RenderProgram& ScrollViewSpriteProgram();
const RenderProgram& ScrollViewMaskProgram();

class Atlas;

class ScrollView : public Entity {
 public:
  enum Direction : uint32_t { Direction_Horizontal = 1, Direction_Vertical = 2 };
  enum MaskSizeMode : uint32_t { MaskSize_Fill, MaskSize_Atlas, MaskSize_Fixed };
  enum Motion : int32_t { Motion_Idle, Motion_Inertia, Motion_BounceBelow, Motion_BounceAbove };

  static constexpr uint64_t kNoCursor = ~uint64_t{0};

  explicit ScrollView(SceneServices* scene);
  ~ScrollView() override;

  bool LoadFromXML(XMLNode* element, Package* package) override;
  void Update(float seconds) override;
  void Render() override;
  AnimationChannel FindChannel(const char* name) override;
  bool HitTest(const Vector3& origin, const Vector3& direction, int* out) override;
  bool ProcessCursor(const AppCursor& cursor) override;
  const char* GetClassName() const override { return "scroll_view"; }
  const char* GetSuperclassName() const override { return "entity"; }

  // Null name: no mask. False (after an error line) when the atlas or the
  // slot is missing.
  bool SetMaskAtlas(const char* atlasName, const char* baseSlotName);

  // The larger of content - window and 0, per axis.
  Vector2 GetMaxOffset() const;
  // Offset / largest offset per axis; 0 for an axis that cannot scroll.
  Vector2 GetOffsetPercentage() const;

  uint32_t GetDirection() const { return m_direction; }
  void SetDirection(uint32_t direction) { m_direction = direction; }
  const Vector2& GetWindowSize() const { return m_windowSize; }
  void SetWindowSize(const Vector2& size) { m_windowSize = size; }
  const Vector2& GetContentSize() const { return m_contentSize; }
  void SetContentSize(const Vector2& size) { m_contentSize = size; }
  const Vector2& GetOffset() const { return m_offset; }
  void SetOffset(const Vector2& offset) { m_offset = offset; }
  bool GetAutoScroll() const { return m_autoScroll; }
  void SetAutoScroll(bool autoScroll) { m_autoScroll = autoScroll; }
  MaskSizeMode GetMaskSizeMode() const { return m_maskSizeMode; }
  bool GetMaskInvert() const { return m_maskInvert; }
  Atlas* GetMaskAtlas() const { return m_maskAtlas; }
  int32_t GetMaskBaseSlot() const { return m_maskBaseSlot; }
  bool DrawsThroughTarget() const { return m_drawThroughTarget; }
  const RenderTarget& GetRenderTarget() const { return m_target; }
  uint64_t GetBoundCursor() const { return m_boundCursor; }
  int32_t GetMotion(int axis) const { return m_motion[axis]; }
  float GetVelocity(int axis) const { return m_velocity[axis]; }
  float GetAcceleration(int axis) const { return m_acceleration[axis]; }

  static bool InitType();
  static void ShutdownType();
  static Entity* Create(SceneServices* scene);
  static const luaL_Reg* GetScriptMethods();  // scroll_view_lua.cpp

 private:
  bool Scrolls(int axis) const { return (m_direction & (1u << axis)) != 0; }
  // A wheel turn over the view; true when something took it.
  bool TakeWheel(const AppCursor& cursor);
  void DragStep(float seconds);
  void InertiaStep(float seconds);
  void StartInertia(int axis);
  void StartBounce(int axis, bool fromBelow);
  void Stop(int axis);
  void ReleaseMask();
  void DrawTargetQuad(const Matrix3x4& projection);

  uint32_t m_direction = Direction_Vertical;
  Vector2 m_windowSize;
  Vector2 m_contentSize;
  Vector2 m_offset;
  Atlas* m_maskAtlas = nullptr;
  int32_t m_maskBaseSlot = 0;
  int32_t m_maskSlot = 0;
  // The missing mask slot last reported: the error comes once, not each frame.
  int64_t m_reportedMaskSlot = -1;
  Vector2 m_maskOffset;
  Vector2 m_maskSize;
  MaskSizeMode m_maskSizeMode = MaskSize_Fill;
  bool m_maskInvert = false;
  bool m_autoScroll = true;
  std::vector<Entity*> m_renderList;
  bool m_drawThroughTarget = false;
  uint64_t m_boundCursor = kNoCursor;
  Vector2 m_pressPosition;
  Vector2 m_offsetAtPress;
  int32_t m_motion[2] = {};
  float m_velocity[2] = {};
  float m_acceleration[2] = {};
  Vector2 m_samples[5];
  int m_nextSample = 0;
  RenderTarget m_target;
};

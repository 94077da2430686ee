/*
 * Shows a window onto larger content and moves that content by drag, flick and wheel.
 * ProcessCursor binds a pressed cursor to the view; each Update then lets DragStep follow that
 * cursor, or InertiaStep carry on the flick or bounce that its release started. Update also shifts
 * the children by the offset, collects them in the view's own render list and chooses how to clip
 * them, so it has to run before Render. Render draws that list through a viewport, or into a
 * texture that DrawTargetQuad puts on screen, with a mask if one is set.
 */
#include "engine/entity/ui/scroll_view.h"

#include <cmath>
#include <cstring>
#include <string>

#include "engine/entity/cursor.h"
#include "engine/platform/log.h"
#include "engine/platform/text.h"
#include "engine/render/atlas.h"
#include "engine/render/gl_functions.h"
#include "engine/render/opengl.h"
#include "engine/render/render_program.h"
#include "engine/render/scene.h"

namespace {

// Pressing and moving this far (squared, in the view's space) turns a tap on
// a child into a drag of the view.
constexpr float kDragThresholdSquared = 64.0f;
// Resistance past an end: the overshoot is raised to this power.
constexpr float kRubberBand = 0.8f;
// InertiaStep multiplies these by the frame's seconds, so they are content units per second, or
// per second squared for the accelerations. A bounce starts at 100 and speeds up towards the end
// it returns to.
constexpr float kBounceSpeed = 100.0f;
constexpr float kBounceAcceleration = 1000.0f;
constexpr float kMinFlickSpeed = 300.0f;
// A flick is capped here, so with the deceleration below it coasts for at most about 1500 / 200 =
// 7.5 seconds.
constexpr float kMaxFlickSpeed = 1500.0f;
constexpr float kInertiaDeceleration = 200.0f;
// Inertia carries this far past an end before it turns into a bounce.
constexpr float kInertiaOvershoot = 50.0f;
// Content units one wheel notch moves.
constexpr float kWheelStep = 90.0f;

// Lets one loop serve x and y; this overload returns a reference, so callers can assign through
// it.
float& Axis(Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }
float Axis(const Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }

// The view's own programs: the target drawn as a plain textured quad, or
// through a mask.
RenderProgram g_viewSpriteProgram("sprite", nullptr);
RenderProgram g_maskedQuadProgram("masked_quad", nullptr);

// Reset forgets added defines, so the shut-down clears this too.
bool g_texturedAdded = false;

void EnsureTexturedDefine() {
  if (g_texturedAdded) return;
  g_viewSpriteProgram.AddDefine("TEXTURED");
  g_texturedAdded = true;
}

}  // namespace

const RenderProgram& ScrollViewSpriteProgram() { return g_viewSpriteProgram; }
const RenderProgram& ScrollViewMaskProgram() { return g_maskedQuadProgram; }

ScrollView::ScrollView(SceneServices* scene) : Entity(scene) { m_renderList.reserve(32); }

ScrollView::~ScrollView() {
  FreeRenderTarget(&m_target);
  ReleaseMask();
}

// May be called repeatedly: the pointer is cleared after the release, so the atlas reference is
// given back once.
void ScrollView::ReleaseMask() {
  if (m_maskAtlas) m_maskAtlas->Release();
  m_maskAtlas = nullptr;
}

bool ScrollView::LoadFromXML(XMLNode* element, Package* package) {
  if (!Entity::LoadFromXML(element, package)) return false;
  m_autoScroll = true;
  m_maskSizeMode = MaskSize_Fill;
  // The two mask attributes may come in either order, so they are only noted here and applied
  // together after the loop.
  const char* maskAtlas = nullptr;
  const char* maskBaseSlot = nullptr;
  for (XMLAttr attribute : XMLAttributes(element)) {
    const char* value = attribute.value;
    if (attribute.Is("direction")) {
      if (strcmp(value, "horizontal") == 0) {
        m_direction = Direction_Horizontal;
      } else if (strcmp(value, "vertical") == 0) {
        m_direction = Direction_Vertical;
      } else if (strcmp(value, "both") == 0) {
        // The directions are bits, so both axes can be on at once.
        m_direction = Direction_Horizontal | Direction_Vertical;
      } else {
        PLOG_ERROR("Invalid scroll direction '%s' for '%s'.", value, GetFullName().c_str());
        return false;
      }
    } else if (attribute.Is("mask_atlas")) {
      maskAtlas = value;
    } else if (attribute.Is("mask_base_slot")) {
      maskBaseSlot = value;
    } else if (attribute.Is("mask_size_mode")) {
      if (strcmp(value, "fill") == 0) {
        m_maskSizeMode = MaskSize_Fill;
      } else if (strcmp(value, "atlas") == 0) {
        m_maskSizeMode = MaskSize_Atlas;
      } else if (strcmp(value, "fixed") == 0) {
        m_maskSizeMode = MaskSize_Fixed;
      } else {
        PLOG_ERROR("Invalid mask size mode '%s' for '%s'.", value, GetFullName().c_str());
        return false;
      }
    } else if (attribute.Is("mask_invert")) {
      m_maskInvert = ParseFlag(value);
    } else if (attribute.Is("auto_scroll")) {
      m_autoScroll = ParseFlag(value);
    }
  }
  return SetMaskAtlas(maskAtlas, maskBaseSlot);
}

// A null atlas name removes the mask and counts as success. An atlas without a slot name starts at
// slot 0. An unknown slot name fails and drops the atlas again, so a failed call leaves the view
// without a mask.
bool ScrollView::SetMaskAtlas(const char* atlasName, const char* baseSlotName) {
  ReleaseMask();
  m_maskBaseSlot = 0;
  m_maskSlot = 0;
  if (!atlasName) return true;
  m_maskAtlas = Atlas::Get(m_scene ? m_scene->GetPackage() : nullptr, atlasName);
  if (!m_maskAtlas) {
    PLOG_ERROR("Cannot load mask atlas '%s' for '%s'.", atlasName, GetFullName().c_str());
    return false;
  }
  if (!baseSlotName || !*baseSlotName) return true;
  int32_t slot = m_maskAtlas->FindSlot(baseSlotName);
  if (slot >= 0) {
    m_maskBaseSlot = slot;
    return true;
  }
  PLOG_ERROR("Cannot find base slot '%s' in atlas '%s' for mask of '%s'.", baseSlotName, atlasName,
             GetFullName().c_str());
  ReleaseMask();
  return false;
}

// Content of 1000 in a window of 300 can scroll by 700; content smaller than its window gives 0,
// never a negative limit.
Vector2 ScrollView::GetMaxOffset() const {
  return {std::fmax(m_contentSize.x - m_windowSize.x, 0.0f),
          std::fmax(m_contentSize.y - m_windowSize.y, 0.0f)};
}

// The result is a fraction, not a percentage: an offset of 350 out of 700 reads 0.5. While the
// content is pulled past an end it lies below 0 or above 1.
Vector2 ScrollView::GetOffsetPercentage() const {
  // An axis without room to scroll reads 0 rather than a division by zero.
  Vector2 maxOffset = GetMaxOffset();
  Vector2 result;
  for (int axis = 0; axis < 2; ++axis) {
    float largest = Axis(maxOffset, axis);
    Axis(result, axis) = largest > 0.0f ? Axis(m_offset, axis) / largest : 0.0f;
  }
  return result;
}

// The channels point straight at the fields, so an animation changes them without a call to the
// view. That is why the window size is compared in Render and the mask slot is checked at each
// draw. Other names, and null, go to the base class.
AnimationChannel ScrollView::FindChannel(const char* name) {
  if (name) {
    if (strcmp(name, "window_size") == 0) return {this, &m_windowSize, ChannelType_Vector2, false};
    if (strcmp(name, "content_size") == 0)
      return {this, &m_contentSize, ChannelType_Vector2, false};
    if (strcmp(name, "offset") == 0) return {this, &m_offset, ChannelType_Vector2, false};
    if (strcmp(name, "mask_offset") == 0) return {this, &m_maskOffset, ChannelType_Vector2, false};
    if (strcmp(name, "mask_size") == 0) return {this, &m_maskSize, ChannelType_Vector2, false};
    if (strcmp(name, "mask_slot") == 0) return {this, &m_maskSlot, ChannelType_Int, false};
  }
  return Entity::FindChannel(name);
}

// Tests the window, not the content: children scrolled out of the window cannot be hit, because
// ProcessCursor gives up when this fails.
bool ScrollView::HitTest(const Vector3& origin, const Vector3& direction, int* out) {
  (void)direction;
  if (out) *out = 0;
  return IsPointInRect({0.0f, 0.0f, m_windowSize.x, m_windowSize.y}, {origin.x, origin.y},
                       Matrix2x3::From(m_worldMatrix), 0);
}

// ---- Motion ------------------------------------------------------------------------

void ScrollView::Stop(int axis) {
  m_velocity[axis] = 0.0f;
  m_acceleration[axis] = 0.0f;
  m_motion[axis] = Motion_Idle;
}

// "From below" means the offset is under 0 and has to grow, so speed and acceleration are
// positive; past the far end both are negative.
void ScrollView::StartBounce(int axis, bool fromBelow) {
  m_velocity[axis] = fromBelow ? kBounceSpeed : -kBounceSpeed;
  m_acceleration[axis] = fromBelow ? kBounceAcceleration : -kBounceAcceleration;
  m_motion[axis] = fromBelow ? Motion_BounceBelow : Motion_BounceAbove;
}

// Uses the fastest of the recorded speeds, so a slow last frame before the release does not cancel
// the flick. The sign turns round because content follows the cursor: samples of -200, -900 and
// -400 give a speed of +900, which the deceleration uses up in 4.5 seconds.
void ScrollView::StartInertia(int axis) {
  if (!m_autoScroll) return;
  float strongest = 0.0f;
  for (const Vector2& sample : m_samples) {
    float value = Axis(sample, axis);
    if (std::fabs(value) > std::fabs(strongest)) strongest = value;
  }
  float v = -strongest;
  if (std::fabs(v) < kMinFlickSpeed) {
    Stop(axis);
    return;
  }
  v = std::fmin(std::fmax(v, -kMaxFlickSpeed), kMaxFlickSpeed);
  m_velocity[axis] = v;
  m_acceleration[axis] = v > 0.0f ? -kInertiaDeceleration : kInertiaDeceleration;
  m_motion[axis] = Motion_Inertia;
}

void ScrollView::DragStep(float seconds) {
  if (m_boundCursor == kNoCursor) return;
  const AppCursor* cursor = m_scene ? m_scene->FindCursor(m_boundCursor) : nullptr;
  if (!cursor) {
    m_boundCursor = kNoCursor;
    return;
  }
  // A zero step (a paused frame) records no speed rather than a division by 0.
  if (seconds > 0.0f) {
    // The samples form a ring of five, so the oldest speed is overwritten and only the latest
    // frames count for a flick.
    m_samples[m_nextSample] = {(cursor->x - cursor->previousX) / seconds,
                               (cursor->y - cursor->previousY) / seconds};
    m_nextSample = (m_nextSample + 1) % 5;
  }
  Vector2 maxOffset = GetMaxOffset();
  uint32_t button = cursor->ButtonBits(0);
  if ((button & 2u) == 0) {
    // The drag ends here. An axis past one of its ends bounces back whatever the cursor's speed;
    // only an axis within its ends can go on by inertia.
    for (int axis = 0; axis < 2; ++axis) {
      if (!Scrolls(axis)) continue;
      float offset = Axis(m_offset, axis);
      if (offset < 0.0f) {
        StartBounce(axis, true);
      } else if (offset > Axis(maxOffset, axis)) {
        StartBounce(axis, false);
      } else if (button == 1u) {
        StartInertia(axis);
      }
    }
    m_boundCursor = kNoCursor;
    return;
  }
  // The scroll shift is not part of m_worldMatrix at this point, so the moving content does not
  // feed back into the distance dragged.
  Vector3 local = m_worldMatrix.Inverse().TransformPoint({cursor->x, cursor->y, 0.0f});
  Vector2 delta{local.x - m_pressPosition.x, local.y - m_pressPosition.y};
  for (int axis = 0; axis < 2; ++axis) {
    if (!Scrolls(axis)) continue;
    // Worked out from the offset at the press rather than added up per frame, so the resistance
    // below is applied once to the whole overshoot and not again on each frame.
    float raw = Axis(m_offsetAtPress, axis) - Axis(delta, axis);
    float largest = Axis(maxOffset, axis);
    if (raw < 0.0f) {
      // The sign is taken out first because a negative base with a fractional power gives NaN. A
      // pull of 32 past the start shows as 16, since 32 to the power 0.8 is 16.
      raw = -std::pow(-raw, kRubberBand);
    } else if (raw > largest) {
      raw = largest + std::pow(raw - largest, kRubberBand);
    }
    Axis(m_offset, axis) = raw;
  }
}

void ScrollView::InertiaStep(float seconds) {
  // A held cursor owns the offset; moving it here as well would work against DragStep.
  if (m_boundCursor != kNoCursor) return;
  Vector2 maxOffset = GetMaxOffset();
  for (int axis = 0; axis < 2; ++axis) {
    if (!Scrolls(axis) || m_motion[axis] == Motion_Idle) continue;
    float& offset = Axis(m_offset, axis);
    float largest = Axis(maxOffset, axis);
    offset += m_velocity[axis] * seconds;
    m_velocity[axis] += m_acceleration[axis] * seconds;
    switch (m_motion[axis]) {
      case Motion_Inertia:
        if (offset < -kInertiaOvershoot) {
          StartBounce(axis, true);
        } else if (offset > largest + kInertiaOvershoot) {
          StartBounce(axis, false);
        } else if (m_acceleration[axis] * m_velocity[axis] > 0.0f) {
          // During inertia the acceleration opposes the speed, so equal signs mean the speed has
          // passed zero. At speed 10 and acceleration -200, a step of 0.1 seconds gives -10;
          // without this stop the content would start to run backwards.
          Stop(axis);
        }
        break;
      case Motion_BounceBelow:
        if (offset >= 0.0f) {
          // A step can carry the offset beyond the end, so it is set exactly on it.
          offset = 0.0f;
          Stop(axis);
        }
        break;
      case Motion_BounceAbove:
        if (offset <= largest) {
          offset = largest;
          Stop(axis);
        }
        break;
      default:
        Stop(axis);
        break;
    }
  }
}

// ---- Frame ---------------------------------------------------------------------------

void ScrollView::Update(float seconds) {
  // A hidden view does not join the render list, and its motion stands still until it is shown
  // again.
  if (!IsVisible()) return;
  if (m_scene) {
    if (std::vector<Entity*>* list = m_scene->GetCurrentRenderList()) list->push_back(this);
  }
  // DragStep converts the cursor with the world matrix, so this frame's transforms have to be
  // ready before it runs.
  UpdateCurrentState(seconds);
  UpdateLocalTransform(seconds);
  UpdateWorldTransform(seconds);
  if (!m_ignoreCursorEvents) {
    DragStep(seconds);
    InertiaStep(seconds);
  }
  Matrix3x4 world = m_worldMatrix;
  // The children take their place from this matrix, so the shift by the offset scrolls them all.
  // The unshifted matrix is put back after they update, because hit tests, dragging and Render
  // need the window's own place.
  m_worldMatrix = world * Matrix3x4::Translation({-m_offset.x, -m_offset.y, 0.0f});
  const auto& m = m_worldMatrix.m;
  auto zero = [](float value) { return std::fabs(value) <= 0.00001f; };
  // A viewport can only cut out an upright rectangle. A rotated, skewed or mirrored view therefore
  // goes through the texture, as does any view with a mask.
  bool axisAligned = zero(m[0][1]) && zero(m[0][2]) && zero(m[1][0]) && zero(m[1][2]) &&
                     zero(m[2][0]) && zero(m[2][1]) && m[0][0] >= 0.0f && m[1][1] >= 0.0f &&
                     m[2][2] >= 0.0f;
  m_drawThroughTarget = !axisAligned || m_maskAtlas != nullptr;
  m_renderList.clear();
  // While this list is on top, children that add themselves to the current render list land in it
  // and not in the outer one. The pop has to follow so that later siblings go to the outer list
  // again.
  if (m_scene) Scene::Of(m_scene)->PushRenderList(&m_renderList);
  UpdateChildren(seconds);
  if (m_scene) Scene::Of(m_scene)->PopRenderList();
  m_worldMatrix = world;
}

void ScrollView::Render() {
  if (!m_scene) return;
  PushGLDebugGroup("ScrollView::Render()");
  const Matrix3x4& w = m_worldMatrix;
  if (m_drawThroughTarget) {
    // Negative sizes are raised to 0 first, since converting a negative float to an unsigned
    // integer is undefined. Fractions are cut off: 300.7 becomes 300.
    uint32_t width = static_cast<uint32_t>(std::fmax(m_windowSize.x, 0.0f));
    uint32_t height = static_cast<uint32_t>(std::fmax(m_windowSize.y, 0.0f));
    if (!m_target.framebuffer || m_target.width != width || m_target.height != height) {
      FreeRenderTarget(&m_target);
      if (!AllocRenderTarget(&m_target, width, height, true)) {
        // The early return closes the debug group too, or the groups would no longer pair up.
        PopGLDebugGroup();
        return;
      }
      std::string suffix = GetName() + "\"";
      std::string label = "Render Target for '" + suffix;
      LabelGLObject(GLObject_Framebuffer, m_target.framebuffer, label.c_str());
      label = "Color Buffer for '" + suffix;
      LabelGLObject(GLObject_Texture, m_target.texture, label.c_str());
      label = "Depth Buffer for '" + suffix;
      if (m_target.depthBuffer)
        LabelGLObject(GLObject_Renderbuffer, m_target.depthBuffer, label.c_str());
    }
    // Taken before the render target is pushed, because the finished quad is drawn with the outer
    // projection.
    Matrix3x4 projection = Scene::Of(m_scene)->GetProjMat2D();
    Scene::Of(m_scene)->PushRenderTarget(m_target, true);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The children's matrices include the view's own placement. Its inverse cancels that, so the
    // window's corner falls on the target's origin even when the view is rotated.
    Scene::Of(m_scene)->PushProjMat2D(Scene::Of(m_scene)->GetProjMat2D() * w.Inverse());
    RenderEntityList(m_renderList);
    Scene::Of(m_scene)->PopProjMat2D();
    Scene::Of(m_scene)->PopRenderTarget();
    DrawTargetQuad(projection);
  } else {
    // On whole pixels: GL takes the viewport in whole pixels, and a window
    // that sits or ends a fraction off would stretch its content by that
    // fraction and shift it, so nearest-sampled text drops or doubles rows.
    const float left = std::round(w.m[0][3]);
    const float top = std::round(w.m[1][3]);
    const float right = std::round(w.m[0][3] + w.m[0][0] * m_windowSize.x + w.m[0][1] * m_windowSize.y);
    const float bottom =
        std::round(w.m[1][3] + w.m[1][0] * m_windowSize.x + w.m[1][1] * m_windowSize.y);
    // The size comes from the rounded edges, not from a rounded width. A window from 10.4 to 110.7
    // becomes 10 to 111, so 101 wide.
    Vector4 rect{left, top, right - left, bottom - top};
    Scene::Of(m_scene)->PushViewport(rect, true);
    // Shifts by the same rounded corner the viewport uses, so content and viewport stay in step.
    Scene::Of(m_scene)->PushProjMat2D(Scene::Of(m_scene)->GetProjMat2D() *
                                      Matrix3x4::Translation({-left, -top, 0.0f}));
    RenderEntityList(m_renderList);
    Scene::Of(m_scene)->PopProjMat2D();
    Scene::Of(m_scene)->PopViewport();
  }
  PopGLDebugGroup();
}

void ScrollView::DrawTargetQuad(const Matrix3x4& projection) {
  const Atlas::SlotInfo* maskSlot = nullptr;
  if (m_maskAtlas) {
    // Added in 64 bits, so two large slot numbers cannot overflow before the range check.
    int64_t index = int64_t{m_maskBaseSlot} + m_maskSlot;
    if (index < 0 || index >= static_cast<int64_t>(m_maskAtlas->GetSlots().size())) {
      // An animated slot can stay out of range for many frames; remembering the index keeps the
      // same message from being logged on each of them. The view is not drawn meanwhile.
      if (index != m_reportedMaskSlot) {
        PLOG_ERROR("NULL mask atlas or invalid slot %u for '%s'.", static_cast<unsigned>(index),
                   GetFullName().c_str());
        m_reportedMaskSlot = index;
      }
      return;
    }
    m_reportedMaskSlot = -1;
    maskSlot = &m_maskAtlas->GetSlots()[static_cast<size_t>(index)];
  }
  EnsureTexturedDefine();
  const VertexArray* quad = GetGlobalQuad();
  RenderProgram& program = maskSlot ? g_maskedQuadProgram : g_viewSpriteProgram;
  // Neither program has optional defines: TEXTURED is always on.
  const uint32_t mask = 0;
  if (program.GetVariant(mask, quad->declaration)->program == 0) return;

  Matrix3x4 wvp =
      projection * m_worldMatrix * Matrix3x4::Scale({m_windowSize.x, m_windowSize.y, 1.0f});
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, m_target.texture);
  program.Bind(mask, quad);
  if (maskSlot) {
    float mw = m_windowSize.x, mh = m_windowSize.y;
    // In fill mode the mask covers the window; the other modes take the slot's own pixel size or
    // the mask_size field.
    if (m_maskSizeMode == MaskSize_Atlas) {
      mw = maskSlot->pixelWidth;
      mh = maskSlot->pixelHeight;
    } else if (m_maskSizeMode == MaskSize_Fixed) {
      mw = m_maskSize.x;
      mh = m_maskSize.y;
    }
    float left = m_maskOffset.x / m_windowSize.x, top = m_maskOffset.y / m_windowSize.y;
    float sx = mw / m_windowSize.x, sy = mh / m_windowSize.y;
    float su = maskSlot->width, sv = maskSlot->height, ou = maskSlot->x, ov = maskSlot->y;
    // Turns v into 1 - v, because row 0 of a GL texture is its bottom row while the view's y runs
    // downwards.
    glUniform4f(program.GetUniformLocation("g_colorUVTransform"), 1.0f, -1.0f, 0.0f, 1.0f);
    // Maps a window fraction t to the atlas as ou + (t - left) * su / sx. A mask 100 wide at
    // offset 50 in a window of 200 has left 0.25 and sx 0.5; with a slot at 0.3 that is 0.1 wide,
    // t = 0.25 gives 0.3 and t = 0.75 gives 0.4. Those two fractions are also the horizontal
    // limits in g_maskRect.
    glUniform4f(program.GetUniformLocation("g_maskUVTransform"), su / sx, sv / sy,
                ou - (su / sx) * left, ov - (sv / sy) * top);
    glUniform1i(program.GetUniformLocation("g_colorTex"), 0);
    glUniform1i(program.GetUniformLocation("g_maskTex"), 1);
    glUniform1f(program.GetUniformLocation("g_maskInvert"), m_maskInvert ? 1.0f : 0.0f);
    glUniform4f(program.GetUniformLocation("g_maskRect"), left, top, left + sx, top + sy);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, m_maskAtlas->GetPageTexture(maskSlot->page));
    glActiveTexture(GL_TEXTURE0);
  } else {
    // White, no added colour and an identity matrix leave the target's colours as they were drawn.
    static const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    glUniform4f(program.GetUniformLocation("g_texTransform"), 1.0f, -1.0f, 0.0f, 1.0f);
    glUniform4f(program.GetUniformLocation("g_color"), 1.0f, 1.0f, 1.0f, 1.0f);
    glUniform4f(program.GetUniformLocation("g_additiveColor"), 0.0f, 0.0f, 0.0f, 0.0f);
    glUniform1i(program.GetUniformLocation("g_texture"), 0);
    glUniform3fv(program.GetUniformLocation("g_colorXformMat"), 3, kIdentity);
    glUniform1f(program.GetUniformLocation("g_colorXformTrans"), 0.0f);
  }
  // The matrix goes up as three rows of four floats, which relies on its elements lying one after
  // another in memory.
  glUniform4fv(program.GetUniformLocation("g_wvpMat"), 3, &wvp.m[0][0]);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  if (maskSlot) {
    // Takes the mask off unit 1 and makes unit 0 active again, so later draws do not inherit
    // either.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
  }
  program.Unbind();
}

bool ScrollView::ProcessCursor(const AppCursor& cursor) {
  if (!IsVisible()) return false;
  if (!HitTest({cursor.x, cursor.y, 0.0f}, {0.0f, 0.0f, 1.0f}, nullptr)) return false;
  // A wheel turn is handled apart from presses and never starts a drag.
  if (cursor.wheel != 0.0f) return TakeWheel(cursor);
  Vector3 local = m_worldMatrix.Inverse().TransformPoint({cursor.x, cursor.y, 0.0f});
  if (!m_ignoreCursorEvents && m_boundCursor == kNoCursor && cursor.ButtonBits(0) == 2u) {
    // The view binds the cursor even if a child then takes the press, so a drag that begins on a
    // button can still scroll.
    m_boundCursor = cursor.id;
    m_pressPosition = {local.x, local.y};
    m_offsetAtPress = m_offset;
    // Cleared so that speeds from an earlier drag cannot start a flick after this one.
    for (Vector2& sample : m_samples) sample = {};
    m_nextSample = 0;
  }
  bool dragging = false;
  if (m_boundCursor == cursor.id && !cursor.IsHover()) {
    float dx = local.x - m_pressPosition.x;
    float dy = local.y - m_pressPosition.y;
    // A move of 5 by 6 gives 61 and the children still get the cursor; 6 by 6 gives 72 and they no
    // longer do. The offset itself follows the cursor from the first move, as DragStep does not
    // look at this limit.
    dragging = dx * dx + dy * dy >= kDragThresholdSquared;
  }
  if (!dragging && OfferCursorToChildren(cursor)) return true;
  OfferCursorToState(cursor);
  // A view that ignores the cursor returns false here, so the event counts as not taken unless a
  // child took it.
  return !m_ignoreCursorEvents;
}

bool ScrollView::TakeWheel(const AppCursor& cursor) {
  // What the content shows under the cursor (a nested view, a scroll
  // process) turns first; otherwise the wheel scrolls this view, vertically
  // when it can, within its ends.
  if (OfferCursorToChildren(cursor) || OfferCursorToState(cursor)) return true;
  if (m_ignoreCursorEvents || m_boundCursor != kNoCursor) return false;
  const int axis = Scrolls(1) ? 1 : 0;
  if (!Scrolls(axis)) return false;
  const float largest = Axis(GetMaxOffset(), axis);
  float& offset = Axis(m_offset, axis);
  // Unlike a drag, the wheel has no give past the ends: at offset 50 a notch of +1 gives -40,
  // which becomes 0.
  offset = std::fmin(std::fmax(offset - cursor.wheel * kWheelStep, 0.0f), largest);
  // Ends any flick or bounce on this axis, which would otherwise move the offset on from the new
  // place. The turn counts as taken even when the offset was already at its end.
  Stop(axis);
  return true;
}

// ---- The type ----------------------------------------------------------------------

bool ScrollView::InitType() {
  // Has the define in place before the first draw; the repeated call in DrawTargetQuad then does
  // nothing.
  EnsureTexturedDefine();
  return true;
}

void ScrollView::ShutdownType() {
  g_viewSpriteProgram.Reset();
  g_maskedQuadProgram.Reset();
  g_texturedAdded = false;
}
Entity* ScrollView::Create(SceneServices* scene) { return new ScrollView(scene); }

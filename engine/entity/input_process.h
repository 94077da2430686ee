// The input process: the state process that turns cursor input on its entity
// into trigger firings, so that screen descriptions express clicks as data.
//
// It follows one cursor at a time. The scene offers each cursor that pressed
// or released a button, or moved its wheel, down the entity tree before the
// layer updates (Entity::ProcessCursor); a press of button 0 that reaches
// this process binds the cursor. Later in the same frame the state updates
// the process and CheckTrigger decides from the bound cursor, looked up
// again through the scene, whether to fire. A cursor the scene no longer
// reports (a lifted touch, or input blocked by a modal layer) ends the
// binding.
//
//   type          fires
//   tap           when the bound cursor is released over the entity
//   touch_down    in the frame button 0 goes down on the entity
//   touch_up      when the cursor pressed on the entity is released anywhere
//                 or disappears
//   drag          never while held, but moves the entity with the cursor;
//                 on release when fire_on_release is set
//   cursor_moved  in each frame the pressed cursor has moved (repeatedly)
//   scroll        in each frame the wheel moved over the entity (repeatedly)
//   hover         once the mouse has rested over the entity, with no button
//                 down, for `delay` seconds (0.5 by default)
//   hover_end     when such a hover ends: the mouse left the entity, pressed
//                 a button, left the window, or something above (a popup, a
//                 modal layer) took it
//
// A hover comes from the scene's hover offer (AppCursor::kHover), which goes
// where a press would go: presses and hovers stop at the same entity, so
// nothing under a popup is hovered. A hover pair beside a touch_down and
// touch_up pair shows with the mouse what a press and hold shows.
//
// Description (besides everything a trigger reads):
//
//   <input type="drag" fire_on_release="true" bind_on_start="false"
//          pass_through="false" render_on_top="true">
//     <message target="SCENE" name="card_dropped"/>
//   </input>
//
// bind_on_start takes a cursor that is already down when the state is
// entered (a touch_down whose transition leads to a drag state hands the
// cursor over that way); pass_through lets the offer go on to the next
// process and the entities below; render_on_top raises the entity of a drag
// that binds on start while its state is current. A hover or hover_end that
// binds on start takes the hover under way when the state is entered (a
// hover whose transition led there): hover_end then fires as soon as it ends.
#pragma once

#include <cstdint>
#include <lua.hpp>

#include "engine/entity/state_process.h"
#include "engine/support/vector_math.h"

class InputProcess : public TriggerProcess {
 public:
  enum Type : uint32_t {
    Type_Tap = 0,
    Type_TouchDown = 1,
    Type_TouchUp = 2,
    Type_Drag = 3,
    Type_CursorMoved = 4,
    Type_Scroll = 5,
    Type_Hover = 6,
    Type_HoverEnd = 7,
  };

  static constexpr float kDefaultHoverDelay = 0.5f;

  static constexpr uint64_t kNoCursor = ~uint64_t{0};

  explicit InputProcess(EntityState* owner) : TriggerProcess(owner) {}

  // "pellux.state_processes.input".
  const char* GetLuaClassName() const override;
  // Unbinds; with bind_on_start, binds a cursor whose button 0 is down,
  // preferring one over the entity.
  void Start() override;
  // Lowers a drag's entity again (see render_on_top).
  void Stop() override;
  // The type and flags, then the trigger's part. An unnamed process is named
  // after its type; cursor_moved and scroll never fire only once.
  bool LoadFromXML(XMLNode* element) override;
  // Binds a cursor that pressed button 0 on the entity, notes the release of
  // the bound one, or (scroll) the cursor whose wheel moved. Consumes what it
  // takes unless pass_through is set.
  bool HandleInput(const AppCursor& cursor) override;
  const char* GetTypeName() const override;
  const char* GetSuperTypeName() const override;
  bool CheckTrigger(float seconds) override;
  // A scroll's message without argument text carries the wheel notches of
  // the frame (positive away from the player, as the window reports them).
  std::string FiringArgument() const override;

  // The type word of a type ("tap", ...), or null past the last.
  static const char* GetTypeWord(uint32_t type);
  // The script methods of "pellux.state_processes.input" (input_process_lua.cpp).
  static const luaL_Reg* GetScriptMethods();

  uint32_t GetType() const { return m_type; }
  bool GetFireOnRelease() const { return m_fireOnRelease; }
  bool GetBindOnStart() const { return m_bindOnStart; }
  bool GetPassThrough() const { return m_passThrough; }
  bool GetRenderOnTop() const { return m_renderOnTop; }
  bool IsBound() const { return m_boundCursor != kNoCursor; }
  uint64_t GetBoundCursor() const { return m_boundCursor; }
  const Vector2& GetEntityStartPos() const { return m_entityStartPos; }
  const Vector2& GetCursorStartPos() const { return m_cursorStartPos; }
  const Vector2& GetLastCursorPos() const { return m_lastCursorPos; }
  // The wheel notches of this frame's scroll firing; 0 in every other frame.
  float GetWheelValue() const { return m_wheelValue; }
  float GetHoverDelay() const { return m_hoverDelay; }
  // Whether the hover has lasted its delay (hover fired, hover_end is due).
  bool IsHovered() const { return m_hoverBegun; }

 private:
  void Bind(const AppCursor& cursor);
  void Unbind() { m_boundCursor = kNoCursor; }
  bool IsHoverType() const { return m_type == Type_Hover || m_type == Type_HoverEnd; }
  bool CheckHover(float seconds);

  uint32_t m_type = Type_Tap;
  bool m_fireOnRelease = false;
  bool m_bindOnStart = false;
  bool m_passThrough = false;
  // The bound cursor was offered with button 0 released in this frame.
  bool m_releaseSeen = false;
  bool m_renderOnTop = true;
  uint64_t m_boundCursor = kNoCursor;
  // The cursor whose wheel moved over the entity in this frame; 0 for none.
  uint64_t m_wheelCursor = 0;
  Vector2 m_entityStartPos;
  Vector2 m_cursorStartPos;
  // The cursor position at binding and after each cursor_moved firing.
  Vector2 m_lastCursorPos;
  float m_wheelValue = 0.0f;
  float m_hoverDelay = kDefaultHoverDelay;
  // The hover offer reached the process in this frame.
  bool m_hoverOffered = false;
  // Offered in consecutive frames since the first, for m_hoverTime seconds.
  bool m_hovering = false;
  float m_hoverTime = 0.0f;
  bool m_hoverBegun = false;
};

// One pointer as the application tracks it and entities answer it.
#pragma once

#include <cstdint>

// One pointer: the mouse (id 1) or a touch.
struct AppCursor {
  uint64_t id;
  float x, y;
  float previousX, previousY;
  float wheel;  // notches this frame, positive away from the user
  // Per button b (0-14): bit 2b+1 down now, bit 2b down at the end of the
  // previous frame. Bit 31: transient (exists only while moving or held).
  uint32_t state;
  // Bit b: button b went down and up within this frame. Its release is held
  // back to the next frame, so that readers see the press and then the
  // release (a quick touchpad tap delivers both at once).
  uint32_t heldReleases = 0;

  static constexpr uint32_t kTransient = 0x80000000u;
  // The id of a hover offer, a cursor in no list: the scene makes one each
  // frame where the mouse rests with no button down and offers it down the
  // entity tree as it offers a press, so that the entity a press would reach
  // is the one the mouse hovers (InputProcess types hover and hover_end).
  static constexpr uint64_t kHoverId = ~uint64_t{0} - 1;
  bool IsHover() const { return id == kHoverId; }
  // 2 pressed this frame, 1 released this frame, 3 held, 0 up.
  uint32_t ButtonBits(int button) const { return (state >> (2 * button)) & 3u; }
  // Whether button b (0-14) went up during this frame.
  bool IsButtonReleased(int button) const {
    return button >= 0 && button <= 14 && ButtonBits(button) == 1;
  }
};

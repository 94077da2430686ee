// The application's cursor list: window input in, once-a-frame ageing out.
#include "engine/app/pellux_app.h"
#include "engine/platform/log.h"

namespace {
constexpr int kButtonCount = 15;
constexpr uint64_t kMouseId = 1;
uint32_t DownBit(int button) { return 1u << (2 * button + 1); }
// Every button's two bits.
constexpr uint32_t kAllButtonBits = 0x3FFFFFFFu;
}  // namespace

void PelluxApp::CursorLeft(uint64_t id) {
  if (id == kMouseId) m_mouseInWindow = false;
}

bool PelluxApp::GetHoverPosition(float* x, float* y) {
  if (!m_mouseInWindow) return false;
  // A button down now, or let go in this frame, belongs to the press.
  if (const AppCursor* mouse = FindCursor(kMouseId)) {
    if (mouse->state & kAllButtonBits) return false;
  }
  *x = m_mouseX;
  *y = m_mouseY;
  return true;
}

AppCursor* PelluxApp::FindCursor(uint64_t id) {
  for (AppCursor& cursor : m_cursors) {
    if (cursor.id == id) return &cursor;
  }
  return nullptr;
}

void PelluxApp::NoteMouse(uint64_t id, float x, float y, bool touch) {
  if (id != kMouseId || touch) return;
  m_mouseInWindow = true;
  m_mouseX = x;
  m_mouseY = y;
}

void PelluxApp::CancelCursors() { m_cursors.clear(); }
void PelluxApp::ClearCursors() { m_cursors.clear(); }

void PelluxApp::CursorButtonPressed(uint64_t id, float x, float y, int32_t button) {
  bool touch = button < 0;
  NoteMouse(id, x, y, touch);
  if (touch) button = 0;
  if (AppCursor* cursor = FindCursor(id)) {
    cursor->x = x;
    cursor->y = y;
    if (button < kButtonCount) {
      cursor->state |= DownBit(button);
      cursor->heldReleases &= ~(1u << button);
    }
    return;
  }
  AppCursor cursor{id, x, y, x, y, 0.0f, touch ? AppCursor::kTransient : 0u};
  if (button < kButtonCount) cursor.state |= DownBit(button);
  m_cursors.insert(m_cursors.begin(), cursor);
}

void PelluxApp::CursorMoved(uint64_t id, float x, float y, bool touch) {
  NoteMouse(id, x, y, touch);
  if (AppCursor* cursor = FindCursor(id)) {
    cursor->x = x;
    cursor->y = y;
    return;
  }
  AppCursor cursor{id, x, y, x, y, 0.0f, AppCursor::kTransient};
  if (touch) {
    PLOG_WARNING("Cursor %llu is a touch, but it wasn't present in our list.",
                 static_cast<unsigned long long>(id));
    cursor.state |= DownBit(0);
  }
  m_cursors.insert(m_cursors.begin(), cursor);
}

void PelluxApp::CursorButtonReleased(uint64_t id, float x, float y, int32_t button) {
  NoteMouse(id, x, y, button < 0);
  AppCursor* cursor = FindCursor(id);
  if (cursor == nullptr) {
    PLOG_WARNING("Got up event for touch id %llu which isn't in the list.",
                 static_cast<unsigned long long>(id));
    return;
  }
  cursor->x = x;
  cursor->y = y;
  if (button < 0) button = 0;
  if (button >= kButtonCount) return;
  if (cursor->ButtonBits(button) == 2) {
    // Pressed in this very frame: it stays down until the frame is over.
    cursor->heldReleases |= 1u << button;
  } else {
    cursor->state &= ~DownBit(button);
  }
}

void PelluxApp::CursorWheelMoved(float x, float y, float notches) {
  NoteMouse(kMouseId, x, y, false);
  if (AppCursor* cursor = FindCursor(1)) {
    cursor->x = x;
    cursor->y = y;
    cursor->wheel = notches;
    return;
  }
  m_cursors.insert(m_cursors.begin(), AppCursor{1, x, y, x, y, notches, 0u});
}

void PelluxApp::UpdateCursors() {
  size_t i = 0;
  while (i < m_cursors.size()) {
    AppCursor& cursor = m_cursors[i];
    cursor.wheel = 0;
    cursor.previousX = cursor.x;
    cursor.previousY = cursor.y;
    uint32_t down = cursor.state & 0xAAAAAAAAu;
    cursor.state = down | (down >> 1);
    bool up = !(cursor.state & DownBit(0));
    // Releases held back from this frame: the next one sees them.
    for (int button = 0; cursor.heldReleases != 0 && button < kButtonCount; ++button) {
      if (cursor.heldReleases & (1u << button)) cursor.state &= ~DownBit(button);
    }
    cursor.heldReleases = 0;
    if ((cursor.state & AppCursor::kTransient) && up) {
      // The last cursor takes this place and is examined next.
      cursor = m_cursors.back();
      m_cursors.pop_back();
      continue;
    }
    ++i;
  }
}

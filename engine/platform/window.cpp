// The main window on SDL: creation, window modes, the OpenGL context and the
// translation of SDL's events into the client's input operations.
#include "engine/platform/window.h"

#include <cmath>
#include <cstring>
#include <string>

#include "engine/platform/clock.h"
#include "engine/platform/files.h"
#include "engine/platform/log.h"
#include "engine/platform/threads.h"
#include "engine/platform/window_sdl.h"

namespace {

SDL_Window* g_window = nullptr;
SDL_GLContext g_mainContext = nullptr;
PWindowClient* g_client = nullptr;
PCriticalSection g_glContextLock;
bool g_videoStarted = false;
bool g_wantDebugContext = false;

// The size and mode last reported to the client, so that the echo of our own
// resize is not reported twice.
int32_t g_reportedWidth = -1;
int32_t g_reportedHeight = -1;
int32_t g_reportedMode = -1;

// A resize is taken once its events have stopped for this long: X11 reports
// every step of a border drag, and the application should see only the end.
constexpr uint64_t kResizeSettleNs = 100'000'000;
bool g_resizePending = false;
// The window's pixels may be gone (shown again, uncovered, resized): the next
// frame must be presented even if it repeats the last one.
bool g_windowExposed = false;
int32_t g_resizeMode = 0;
uint64_t g_resizeChangedAt = 0;

// Modifiers of the last key event. Text events carry none of their own, and
// the key event that produced the text comes just before it.
uint16_t g_lastKeyMods = 0;

// What the client was told is down, so that losing the focus can let it go:
// the releases would reach whichever window has the focus then.
bool g_keyDown[256] = {};
bool g_mouseDown = false;
float g_mouseX = 0.0f;
float g_mouseY = 0.0f;

constexpr float kMaxWheelNotches = 3.0f;
constexpr int32_t kKeyV = 0x56;

void ForgetHeldInput() {
  memset(g_keyDown, 0, sizeof g_keyDown);
  g_mouseDown = false;
}

void ReleaseHeldInput() {
  for (int32_t code = 0; code < 256; ++code) {
    if (!g_keyDown[code]) continue;
    g_keyDown[code] = false;
    g_client->KeyReleased(code);
  }
  if (g_mouseDown) {
    g_mouseDown = false;
    g_client->CursorButtonReleased(1, g_mouseX, g_mouseY, 0);
  }
}

// The close button or Alt+F4; false when the client agreed to end.
bool RequestClose() {
  PLog("[WND] The player asked to close the window.");
  return !g_client->CloseRequested();
}

// The smallest windowed client size, never more than the screen.
void ApplyMinimumSize() {
  int32_t width = 0, height = 0;
  g_client->GetMinimumWindowSize(&width, &height);
  if (width <= 0 || height <= 0) return;
  int32_t screenWidth = 0, screenHeight = 0;
  PGetScreenSize(&screenWidth, &screenHeight);
  if (screenWidth > 0 && width > screenWidth) width = screenWidth;
  if (screenHeight > 0 && height > screenHeight) height = screenHeight;
  SDL_SetWindowMinimumSize(g_window, width, height);
}

void SetContextAttributes(bool extended) {
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  if (extended) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, g_wantDebugContext ? SDL_GL_CONTEXT_DEBUG_FLAG : 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  }
}

// The frame the window had when it last had one: a fullscreen window has
// none, but the window it is about to become gets it back.
int g_knownBorders[4] = {0, 0, 0, 0};

// Window decoration sizes; all 0 where the video driver has none or does not know them yet.
void GetBorders(int* top, int* left, int* bottom, int* right) {
  *top = *left = *bottom = *right = 0;
  if (g_window == nullptr) return;
  if (!(SDL_GetWindowFlags(g_window) & SDL_WINDOW_FULLSCREEN) &&
      SDL_GetWindowBordersSize(g_window, top, left, bottom, right) == 0 &&
      (*top | *left | *bottom | *right) != 0) {
    g_knownBorders[0] = *top;
    g_knownBorders[1] = *left;
    g_knownBorders[2] = *bottom;
    g_knownBorders[3] = *right;
    return;
  }
  *top = g_knownBorders[0];
  *left = g_knownBorders[1];
  *bottom = g_knownBorders[2];
  *right = g_knownBorders[3];
}

// A window that turned windowed before the desktop framed it (made
// fullscreen, or just made) is fitted inside the desktop's free area once its
// frame is known, for this long.
constexpr uint64_t kFrameWaitNs = 3'000'000'000;
uint64_t g_fitFrameUntil = 0;

void FitOnceFramed() {
  if (g_fitFrameUntil == 0) return;
  if (PGetTimeNs() > g_fitFrameUntil || g_client->GetWindowMode() != 0 ||
      (SDL_GetWindowFlags(g_window) & SDL_WINDOW_FULLSCREEN)) {
    g_fitFrameUntil = 0;
    return;
  }
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(g_window, &top, &left, &bottom, &right) != 0 ||
      (top | left | bottom | right) == 0) {
    return;
  }
  g_fitFrameUntil = 0;
  GetBorders(&top, &left, &bottom, &right);  // remembered from now on
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(g_window), &usable) != 0) return;
  int width = 0, height = 0;
  SDL_GetWindowSize(g_window, &width, &height);
  const int freeWidth = usable.w - left - right;
  const int freeHeight = usable.h - top - bottom;
  float size[2] = {static_cast<float>(width), static_cast<float>(height)};
  PFitWindowSize(size, freeWidth, freeHeight);
  const int fittedWidth = static_cast<int>(size[0]);
  const int fittedHeight = static_cast<int>(size[1]);
  if (fittedWidth == width && fittedHeight == height) return;
  PLog("[WND] The window's frame (%d, %d, %d, %d) leaves %dx%d of the desktop; fitting %dx%d.",
       top, left, bottom, right, freeWidth, freeHeight, width, height);
  SDL_SetWindowSize(g_window, fittedWidth, fittedHeight);
  SDL_SetWindowPosition(g_window, usable.x + left + (freeWidth - fittedWidth) / 2,
                        usable.y + top + (freeHeight - fittedHeight) / 2);
  PHandleWindowResize(0);
}

// The size the window really has. A fullscreen window asks its window
// manager for the screen, and SDL takes the answer for granted: without a
// window manager, or before it answers, the X window keeps its old size.
void GetRealSize(int* width, int* height) {
  if ((SDL_GetWindowFlags(g_window) & SDL_WINDOW_FULLSCREEN) &&
      PGetX11WindowSize(g_window, width, height)) {
    return;
  }
  SDL_GetWindowSize(g_window, width, height);
}

// Without a window manager nothing grants a fullscreen request: the window
// is laid over the screen's bounds by hand instead, SDL still taking it for
// a plain window, and it gets its old place and size back when it leaves.
bool g_coveringByHand = false;
SDL_Rect g_uncoveredRect = {0, 0, 0, 0};

void CoverScreenByHand() {
  SDL_Rect bounds;
  if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(g_window), &bounds) != 0) {
    int32_t width = 0, height = 0;
    PGetScreenSize(&width, &height);
    bounds = {0, 0, width, height};
  }
  SDL_GetWindowPosition(g_window, &g_uncoveredRect.x, &g_uncoveredRect.y);
  SDL_GetWindowSize(g_window, &g_uncoveredRect.w, &g_uncoveredRect.h);
  PLog("[WND] No window manager grants fullscreen; covering the screen (%d, %d) %dx%d by hand.",
       bounds.x, bounds.y, bounds.w, bounds.h);
  g_coveringByHand = true;
  SDL_SetWindowPosition(g_window, bounds.x, bounds.y);
  SDL_SetWindowSize(g_window, bounds.w, bounds.h);
  SDL_RaiseWindow(g_window);
}

void UncoverScreenByHand() {
  g_coveringByHand = false;
  PLog("[WND] Leaving the hand-made fullscreen for (%d, %d) %dx%d.", g_uncoveredRect.x,
       g_uncoveredRect.y, g_uncoveredRect.w, g_uncoveredRect.h);
  SDL_SetWindowSize(g_window, g_uncoveredRect.w, g_uncoveredRect.h);
  SDL_SetWindowPosition(g_window, g_uncoveredRect.x, g_uncoveredRect.y);
}

// A window manager may grant fullscreen a while after the request, to a size
// SDL already reports, so no size event follows: for this long after going
// fullscreen the real size is looked at each pump.
constexpr uint64_t kFullscreenWaitNs = 3'000'000'000;
uint64_t g_watchFullscreenUntil = 0;

void ReportSize(int32_t width, int32_t height, int32_t mode) {
  g_reportedWidth = width;
  g_reportedHeight = height;
  g_reportedMode = mode;
  g_client->SetWindowSize(static_cast<uint32_t>(width), static_cast<uint32_t>(height), mode);
}

void NoteResize(int32_t mode) {
  g_resizePending = true;
  g_resizeMode = mode;
  g_resizeChangedAt = PGetTimeNs();
}

void TakeSettledResize() {
  if (!g_resizePending || PGetTimeNs() - g_resizeChangedAt < kResizeSettleNs) return;
  g_resizePending = false;
  int width = 0, height = 0;
  GetRealSize(&width, &height);
  if (width == g_reportedWidth && height == g_reportedHeight && g_resizeMode == g_reportedMode) {
    return;
  }
  PHandleWindowResize(g_resizeMode);
}

void WatchFullscreenSize() {
  if (g_watchFullscreenUntil == 0) return;
  if (PGetTimeNs() > g_watchFullscreenUntil || g_client->GetWindowMode() != 2) {
    g_watchFullscreenUntil = 0;
    return;
  }
  int width = 0, height = 0;
  GetRealSize(&width, &height);
  if (width != g_reportedWidth || height != g_reportedHeight) PHandleWindowResize(2);
}

// False when the window is to close.
bool HandleWindowEvent(const SDL_WindowEvent& event) {
  int32_t mode = g_client->GetWindowMode();
  switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
      return RequestClose();
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
      g_windowExposed = true;
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      g_client->ActivationChanged(true);
      break;
    case SDL_WINDOWEVENT_LEAVE:
      g_client->CursorLeft(1);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      g_lastKeyMods = 0;
      ReleaseHeldInput();
      g_client->ActivationChanged(false);
      break;
    case SDL_WINDOWEVENT_MAXIMIZED:
      NoteResize(1);
      break;
    case SDL_WINDOWEVENT_RESTORED:
      g_windowExposed = true;
      // Also sent when a minimised window comes back; only leaving the
      // maximised state changes the mode.
      if (mode == 1 || (g_resizePending && g_resizeMode == 1)) NoteResize(0);
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      g_windowExposed = true;
      NoteResize(g_resizePending ? g_resizeMode : mode);
      break;
    default:
      break;
  }
  return true;
}

// Alt held (as on Windows, Control with Alt is AltGr and counts as typing).
bool IsAltChord(uint16_t mods, SDL_Keycode key) {
  bool alt = (mods & KMOD_ALT) != 0 || key == SDLK_LALT || key == SDLK_RALT;
  return alt && (mods & KMOD_CTRL) == 0;
}

// False when the window is to close.
bool HandleKeyDown(const SDL_KeyboardEvent& event) {
  g_lastKeyMods = event.keysym.mod;
  SDL_Keycode key = event.keysym.sym;
  if (IsAltChord(event.keysym.mod, key)) {
    // Alt+Enter toggles fullscreen; holding it does not toggle again. Alt+F4
    // closes, as desktops without a window manager of their own expect.
    if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && !event.repeat) {
      PSetFullscreen(g_client->GetWindowMode() != 2);
    } else if (key == SDLK_F4 && !event.repeat) {
      return RequestClose();
    }
    return true;
  }
  if (key == SDLK_F11 && (event.keysym.mod & (KMOD_CTRL | KMOD_SHIFT | KMOD_GUI)) == 0) {
    if (!event.repeat) PSetFullscreen(g_client->GetWindowMode() != 2);
    return true;
  }
  int32_t code = PTranslateKeyCode(key);
  if (code == 0) return true;
  if (code > 0 && code < 256) g_keyDown[code] = true;
  g_client->KeyPressed(code);
  if (code == kKeyV && (event.keysym.mod & KMOD_CTRL) != 0) {
    char* text = SDL_GetClipboardText();
    if (text != nullptr && text[0] != '\0') g_client->TextPasted(text);
    SDL_free(text);
  }
  return true;
}

void HandleKeyUp(const SDL_KeyboardEvent& event) {
  g_lastKeyMods = event.keysym.mod;
  SDL_Keycode key = event.keysym.sym;
  if (IsAltChord(event.keysym.mod, key)) return;
  int32_t code = PTranslateKeyCode(key);
  if (code == 0) return;
  // A release already given when the focus went is not given twice.
  if (code > 0 && code < 256) {
    if (!g_keyDown[code]) return;
    g_keyDown[code] = false;
  }
  g_client->KeyReleased(code);
}

// Decodes one UTF-8 sequence at `text`; returns its length and sets `valid`.
// Overlong forms, surrogates and values above U+10FFFF are invalid.
size_t DecodeUTF8(const unsigned char* text, bool* valid) {
  unsigned char lead = text[0];
  size_t length;
  uint32_t value;
  if (lead < 0x80) {
    *valid = true;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {
    *valid = false;
    return 1;
  }
  for (size_t i = 1; i < length; ++i) {
    if ((text[i] & 0xC0) != 0x80) {  // also stops at the terminator
      *valid = false;
      return i;
    }
    value = (value << 6) | (text[i] & 0x3F);
  }
  static constexpr uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  *valid = value >= kSmallest[length] && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
  return length;
}

// Typed text arrives one whole code point at a time; malformed bytes become
// the replacement character.
void HandleTextInput(const SDL_TextInputEvent& event) {
  if (IsAltChord(g_lastKeyMods, SDLK_UNKNOWN)) return;
  const unsigned char* text = reinterpret_cast<const unsigned char*>(event.text);
  while (*text != '\0') {
    bool valid = false;
    size_t length = DecodeUTF8(text, &valid);
    char character[16];
    if (valid) {
      memcpy(character, text, length);
      character[length] = '\0';
    } else {
      memcpy(character, "\xEF\xBF\xBD", 4);
    }
    text += length;
    g_client->TextEntered(character);
  }
}

void HandleWheel(const SDL_MouseWheelEvent& event) {
  float notches = event.preciseY != 0.0f ? event.preciseY : static_cast<float>(event.y);
  if (event.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
  if (notches == 0.0f) return;  // a sideways scroll
  notches = std::fmax(-kMaxWheelNotches, std::fmin(kMaxWheelNotches, notches));
  g_client->CursorWheelMoved(static_cast<float>(event.mouseX), static_cast<float>(event.mouseY),
                             notches);
}

}  // namespace

bool PStartVideo() {
  if (g_videoStarted) {
    // Tests switch between video drivers within one process. The old
    // driver's OpenGL library stays loaded (see below).
    const char* wanted = SDL_getenv("SDL_VIDEODRIVER");
    const char* current = SDL_GetCurrentVideoDriver();
    if (wanted == nullptr || current == nullptr || SDL_strcasecmp(wanted, current) == 0)
      return true;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    g_videoStarted = false;
  }
  // A press inside the window and a release outside it is no click of ours.
  SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
  // A fullscreen window stays when another window takes the focus.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // The close button is a request the application may answer with its quit
  // prompt; only PRequestQuit (and an end signal) ends the loop outright.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // End signals are the process layer's (PWatchEndSignals).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    PLOG_ERROR("Cannot start the video system: %s.", SDL_GetError());
    return false;
  }
  // The OpenGL library stays loaded while video runs, which is until the
  // process ends: unloading the driver gains nothing and strands its memory.
  if (SDL_GL_LoadLibrary(nullptr) != 0) {
    PLOG_ERROR("Cannot load the OpenGL library: %s.", SDL_GetError());
  }
  g_videoStarted = true;
  return true;
}

SDL_Window* PGetSDLWindow() { return g_window; }

namespace {

// The counterpart of the Windows icon resource "window_icon": a 32-bit
// bitmap with alpha in the install data folder, read before any package is
// open. A missing or broken icon leaves the desktop's default one.
void SetWindowIcon(SDL_Window* window) {
  std::string path = std::string(PGetInstallFolder()) + "window_icon.bmp";
  SDL_Surface* icon = SDL_LoadBMP(path.c_str());
  if (icon == nullptr) {
    PLog("Cannot load the window icon '%s': %s", path.c_str(), SDL_GetError());
    return;
  }
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

}  // namespace

void PCreateMainWindow(PWindowClient* client) {
  PInitCriticalSection(&g_glContextLock);
  g_client = client;
  g_reportedWidth = g_reportedHeight = g_reportedMode = -1;
  g_resizePending = false;
  g_lastKeyMods = 0;
  ForgetHeldInput();
  memset(g_knownBorders, 0, sizeof g_knownBorders);
  g_coveringByHand = false;
  bool video = PStartVideo();
  PCHECK(video);

  int32_t mode = 3;
  PWindowRect rect;
  PComputeWindowRect(&mode, &rect);

  // The pixel format goes with the window: double-buffered RGB with 24 depth bits.
  g_wantDebugContext = g_client->IsGLDebugRequested();
  SetContextAttributes(true);
  g_window = SDL_CreateWindow("", rect.x, rect.y, rect.clientWidth, rect.clientHeight,
                              rect.flags | SDL_WINDOW_OPENGL);
  if (g_window == nullptr) PLOG_ERROR("Cannot create the main window: %s.", SDL_GetError());
  PCHECK(g_window != nullptr);
  SDL_SetWindowTitle(g_window, g_client->GetWindowTitle());
  SetWindowIcon(g_window);
  ApplyMinimumSize();

  bool extended = true;
  g_mainContext = PCreateGLContext(nullptr);
  if (g_mainContext != nullptr) {
    PLog("SDL_GL_CreateContext with 2.1 compatibility attributes succeeded, main context %p.",
         g_mainContext);
  } else {
    PLog("Cannot create context with extended attributes, will keep using the legacy context.");
    extended = false;
    SetContextAttributes(false);
    g_mainContext = SDL_GL_CreateContext(g_window);
    if (g_mainContext == nullptr) {
      PLOG_ERROR("cannot create context, error: %s.", SDL_GetError());
    } else {
      PLog("Created legacy OpenGL context: %p.", g_mainContext);
    }
  }
  PCHECK(g_mainContext != nullptr);
  bool current = PSetCurrentGLContext(g_mainContext);
  PCHECK(current);

  g_client->InitOpenGL();
  if (g_wantDebugContext) {
    if (extended) {
      g_client->EnableGLDebug();
    } else {
      PLog(
          "OpenGL debugging was requested, but cannot be enabled because we have a legacy "
          "context.");
      g_wantDebugContext = false;
    }
  }
  PHandleWindowResize(mode);
  g_fitFrameUntil = mode == 0 ? PGetTimeNs() + kFrameWaitNs : 0;
  g_watchFullscreenUntil = mode == 2 ? PGetTimeNs() + kFullscreenWaitNs : 0;
}

void PDestroyMainWindow() {
  if (g_window != nullptr) {
    if (g_mainContext != nullptr) {
      SDL_GL_MakeCurrent(g_window, nullptr);
      PDestroyGLContext(g_mainContext);
      g_mainContext = nullptr;
    }
    SDL_DestroyWindow(g_window);
    g_window = nullptr;
    PDeleteCriticalSection(&g_glContextLock);
  }
  // What is still queued was meant for the window that is gone.
  if (g_videoStarted) SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  g_client = nullptr;
}

bool PHasMainWindow() { return g_window != nullptr; }

void PFitWindowSize(float size[2], int32_t screenWidth, int32_t screenHeight) {
  float aspect = size[0] / size[1];
  if (size[0] > static_cast<float>(screenWidth)) {
    size[0] = static_cast<float>(screenWidth);
    size[1] = size[0] / aspect;
  }
  if (size[1] > static_cast<float>(screenHeight)) {
    size[1] = static_cast<float>(screenHeight);
    size[0] = aspect * size[1];
  }
}

void PComputeWindowRect(int32_t* mode, PWindowRect* rect) {
  float size[2] = {0.0f, 0.0f};
  int32_t preferredMode = g_client->GetWindowMode();
  g_client->ValidateWindowSize(size, &preferredMode);
  if (*mode == 3) *mode = preferredMode;
  if (size[0] < 1.0f || size[1] < 1.0f) {
    size[0] = 1280.0f;
    size[1] = 960.0f;
    if (g_client->GetSupportedOrientations() & 1) {
      size[0] = 960.0f;
      size[1] = 1280.0f;
      *mode = 0;
    }
  }

  int32_t screenWidth = 0, screenHeight = 0;
  PGetScreenSize(&screenWidth, &screenHeight);
  PFitWindowSize(size, screenWidth, screenHeight);

  int top = 0, left = 0, bottom = 0, right = 0;
  if (*mode == 2) {
    // Resizable all the same: SDL fixes the size of a window made without
    // it, and the window left fullscreen could then neither be dragged nor
    // maximised.
    rect->flags = SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_RESIZABLE;
    rect->clientWidth = screenWidth;
    rect->clientHeight = screenHeight;
  } else {
    rect->flags =
        SDL_WINDOW_RESIZABLE | (*mode == 1 ? static_cast<uint32_t>(SDL_WINDOW_MAXIMIZED) : 0u);
    // The frame, once the desktop has given the window one, and the
    // desktop's panels stay clear of the window: a client area as large as
    // the screen would put the bottom of the game under its edge.
    GetBorders(&top, &left, &bottom, &right);
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
      PFitWindowSize(size, usable.w - left - right, usable.h - top - bottom);
    } else {
      PFitWindowSize(size, screenWidth - left - right, screenHeight - top - bottom);
    }
    rect->clientWidth = static_cast<int32_t>(size[0]);
    rect->clientHeight = static_cast<int32_t>(size[1]);
  }
  rect->width = rect->clientWidth + left + right;
  rect->height = rect->clientHeight + top + bottom;
  int32_t outerX = (screenWidth - rect->width) / 2;
  int32_t outerY = (screenHeight - rect->height) / 2;
  if (outerX < 0) outerX = 0;
  if (outerY < 0) outerY = 0;
  // SDL places windows by their client area.
  rect->x = outerX + left;
  rect->y = outerY + top;
  PLog(
      "[WND] Screen resolution %dx%d, requested window size %dx%d, computed window rect "
      "(%d, %d) -> (%d, %d).",
      screenWidth, screenHeight, static_cast<int32_t>(size[0]), static_cast<int32_t>(size[1]),
      -left, -top, rect->clientWidth + right, rect->clientHeight + bottom);
}

void PHandleWindowResize(int32_t mode) {
  int width = 0, height = 0;
  GetRealSize(&width, &height);
  PLog("[WND] Window resized, mode %d, new client area (%d, %d) -> (%d, %d), size %dx%d.", mode, 0,
       0, width, height, width, height);

  float size[2] = {static_cast<float>(width), static_cast<float>(height)};
  g_client->ValidateWindowSize(size, &mode);
  int validatedWidth = static_cast<int>(std::floor(size[0] + 0.5f));
  int validatedHeight = static_cast<int>(std::floor(size[1] + 0.5f));
  // A window has at least one pixel each way; a smaller answer would wrap
  // around as an unsigned size.
  if (validatedWidth < 1) validatedWidth = 1;
  if (validatedHeight < 1) validatedHeight = 1;
  PLog("[WND] Validated size: %dx%d.", validatedWidth, validatedHeight);

  if (validatedWidth != width || validatedHeight != height) {
    int x = 0, y = 0, top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowPosition(g_window, &x, &y);
    GetBorders(&top, &left, &bottom, &right);
    PLog("[WND] Adjusted window rect for requested size: (%d, %d) -> (%d, %d).", x - left, y - top,
         x + validatedWidth + right, y + validatedHeight + bottom);
    SDL_SetWindowSize(g_window, validatedWidth, validatedHeight);
    SDL_GetWindowSize(g_window, &width, &height);
    PLog("[WND] Client rectangle after resize: (%d, %d) -> (%d, %d), size %dx%d.", 0, 0, width,
         height, width, height);
  }
  ReportSize(width, height, mode);
}

void PSetFullscreen(bool fullscreen) {
  if (g_window == nullptr) return;
  int32_t mode = fullscreen ? 2 : 0;
  PWindowRect rect;
  PComputeWindowRect(&mode, &rect);
  if (mode == 2 && g_coveringByHand) {
    // Already covering the screen.
  } else if (mode == 2 && !PHasWindowManager(g_window) &&
             !(SDL_GetWindowFlags(g_window) & SDL_WINDOW_FULLSCREEN)) {
    CoverScreenByHand();
  } else if (mode == 2) {
    if (g_client->GetWindowMode() == 1) SDL_RestoreWindow(g_window);
    SDL_SetWindowFullscreen(g_window, SDL_WINDOW_FULLSCREEN_DESKTOP);
  } else if (g_coveringByHand) {
    UncoverScreenByHand();
  } else {
    SDL_SetWindowFullscreen(g_window, 0);
    SDL_SetWindowResizable(g_window, SDL_TRUE);
    SDL_SetWindowSize(g_window, rect.clientWidth, rect.clientHeight);
    SDL_SetWindowPosition(g_window, rect.x, rect.y);
  }
  // The switch itself is reported here, not as a settled resize.
  g_resizePending = false;
  PHandleWindowResize(mode);
  if (mode == 0) g_fitFrameUntil = PGetTimeNs() + kFrameWaitNs;
  g_watchFullscreenUntil = mode == 2 ? PGetTimeNs() + kFullscreenWaitNs : 0;
}

bool PPumpWindowEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (!PMainWndProc(event)) return false;
  }
  if (g_window != nullptr) {
    FitOnceFramed();
    TakeSettledResize();
    WatchFullscreenSize();
  }
  return true;
}

void PRequestQuit() {
  SDL_Event event{};
  event.type = SDL_QUIT;
  if (SDL_PushEvent(&event) < 0)
    PLOG_ERROR("Cannot request the end of the main loop: %s.", SDL_GetError());
}

bool PMainWndProc(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      return false;
    case SDL_WINDOWEVENT:
      return HandleWindowEvent(event.window);
    case SDL_KEYDOWN:
      return HandleKeyDown(event.key);
    case SDL_KEYUP:
      HandleKeyUp(event.key);
      break;
    case SDL_TEXTINPUT:
      HandleTextInput(event.text);
      break;
    case SDL_MOUSEMOTION:
      g_mouseX = static_cast<float>(event.motion.x);
      g_mouseY = static_cast<float>(event.motion.y);
      g_client->CursorMoved(1, static_cast<float>(event.motion.x),
                            static_cast<float>(event.motion.y), false);
      // A finger has no hover: the mouse SDL makes of it rests where it
      // was lifted.
      if (event.motion.which == SDL_TOUCH_MOUSEID) g_client->CursorLeft(1);
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (event.button.button == SDL_BUTTON_LEFT) {
        g_mouseDown = true;
        g_mouseX = static_cast<float>(event.button.x);
        g_mouseY = static_cast<float>(event.button.y);
        g_client->CursorButtonPressed(1, static_cast<float>(event.button.x),
                                      static_cast<float>(event.button.y), 0);
        if (event.button.which == SDL_TOUCH_MOUSEID) g_client->CursorLeft(1);
      }
      break;
    case SDL_MOUSEBUTTONUP:
      if (event.button.button == SDL_BUTTON_LEFT) {
        g_mouseDown = false;
        g_mouseX = static_cast<float>(event.button.x);
        g_mouseY = static_cast<float>(event.button.y);
        g_client->CursorButtonReleased(1, static_cast<float>(event.button.x),
                                       static_cast<float>(event.button.y), 0);
        if (event.button.which == SDL_TOUCH_MOUSEID) g_client->CursorLeft(1);
      }
      break;
    case SDL_MOUSEWHEEL:
      HandleWheel(event.wheel);
      break;
    default:
      break;
  }
  return true;
}

void PSwapMainWindow() {
  if (g_window == nullptr) return;
  // A swap of an offscreen (pbuffer) surface does nothing, not even flush:
  // the software renderer would pile up frames until something reads back.
  static auto flush = reinterpret_cast<void (*)()>(SDL_GL_GetProcAddress("glFlush"));
  if (flush != nullptr) flush();
  SDL_GL_SwapWindow(g_window);
}

bool PTakeWindowExposed() {
  bool exposed = g_windowExposed;
  g_windowExposed = false;
  return exposed;
}

bool PSetSwapInterval(int32_t interval) { return SDL_GL_SetSwapInterval(interval) == 0; }

void* PGetGLProcAddress(const char* name) { return SDL_GL_GetProcAddress(name); }

PGLContext PCreateGLContext(PGLContext share) {
  SDL_GLContext context;
  {
    PScopedLock lock(&g_glContextLock);
    if (share != nullptr) {
      // SDL shares with whatever context is current.
      SDL_GL_MakeCurrent(g_window, static_cast<SDL_GLContext>(share));
      SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    }
    context = SDL_GL_CreateContext(g_window);
    if (share != nullptr) SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
  }
  if (context != nullptr) {
    PLOG_DEBUG("created context %p.", context);
  } else {
    PLOG_ERROR("cannot create context, error: %s.", SDL_GetError());
  }
  return context;
}

bool PSetCurrentGLContext(PGLContext context) {
  if (context == nullptr) {
    PLOG_DEBUG("detached GL context from thread %x", PGetCurrentThreadID());
    SDL_GL_MakeCurrent(g_window, nullptr);
    return true;
  }
  if (SDL_GL_MakeCurrent(g_window, static_cast<SDL_GLContext>(context)) != 0) {
    PLOG_ERROR("cannot activate context %p on thread %x, error: %s.", context,
               PGetCurrentThreadID(), SDL_GetError());
    return false;
  }
  PLOG_DEBUG("activated GL context %p on thread %x", context, PGetCurrentThreadID());
  return true;
}

void PDestroyGLContext(PGLContext context) {
  PScopedLock lock(&g_glContextLock);
  SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
  PLOG_DEBUG("destroyed GL context %p.", context);
}

PGLContext PGetGLContext() { return g_mainContext; }

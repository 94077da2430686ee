// The main window, its OpenGL context and its input.
//
// One SDL window carries the OpenGL (compatibility profile) context that
// everything is drawn with. The window layer knows nothing of the application
// object: it asks its PWindowClient for the window policy and reports input to
// it, and the application layer supplies the client.
//
// Window modes: 0 windowed, 1 maximised, 2 fullscreen (the desktop's own
// mode, never a display-mode change); 3 only as a request: the client's
// preferred mode.
#pragma once

#include <cstdint>

union SDL_Event;

// What the window asks of the application and tells it. Everything is called
// on the main thread.
class PWindowClient {
 public:
  virtual ~PWindowClient() = default;

  virtual const char* GetWindowTitle() = 0;
  // The current mode, as last given to SetWindowSize.
  virtual int32_t GetWindowMode() = 0;
  // Bit 0 set: the application prefers a portrait window.
  virtual int32_t GetSupportedOrientations() = 0;
  // Called with (0, 0) for the preferred size and mode, or with the current
  // client size after a resize; may change both.
  virtual void ValidateWindowSize(float size[2], int32_t* mode) = 0;
  virtual void SetWindowSize(uint32_t width, uint32_t height, int32_t mode) = 0;
  // The smallest client size a windowed drag may reach; 0 for no limit. A
  // limit larger than the screen is cut to the screen.
  virtual void GetMinimumWindowSize(int32_t* width, int32_t* height) { *width = *height = 0; }
  // The player asked to close the window (its close button, Alt+F4). True
  // ends the main loop; false keeps it running, say while the application
  // asks whether to quit.
  virtual bool CloseRequested() { return true; }

  // OpenGL start-up, with the new context current.
  virtual void InitOpenGL() = 0;
  // Whether the context should be created with debugging support, and the
  // switch that turns debug output on once such a context exists.
  virtual bool IsGLDebugRequested() = 0;
  virtual void EnableGLDebug() = 0;

  virtual void CursorButtonPressed(uint64_t id, float x, float y, int32_t button) = 0;
  virtual void CursorMoved(uint64_t id, float x, float y, bool touch) = 0;
  virtual void CursorButtonReleased(uint64_t id, float x, float y, int32_t button) = 0;
  virtual void CursorWheelMoved(float x, float y, float notches) = 0;
  // The mouse left the window, or a touch drove the mouse events just given.
  virtual void CursorLeft(uint64_t id) { (void)id; }
  // One whole code point as UTF-8.
  virtual void TextEntered(const char* utf8) = 0;
  virtual void TextPasted(const char* text) = 0;
  // Windows virtual-key codes.
  virtual void KeyPressed(int32_t key) = 0;
  virtual void KeyReleased(int32_t key) = 0;
  // Keys and the mouse button still down when the window loses the focus
  // are released first: their releases would go to another window.
  virtual void ActivationChanged(bool active) = 0;
};

// Creates the window and its context, runs the OpenGL start-up and gives the
// client its first window size. A window or context that cannot be created
// is a failed check. The client must outlive the window.
void PCreateMainWindow(PWindowClient* client);
// Destroys the context and the window. SDL's video system and the OpenGL
// library stay up for the rest of the process.
void PDestroyMainWindow();
bool PHasMainWindow();

// The styles of the SDL window for a mode.
struct PWindowRect {
  uint32_t flags;                     // SDL_WINDOW_* flags
  int32_t x, y;                       // top-left corner of the outer window
  int32_t width, height;              // outer size
  int32_t clientWidth, clientHeight;  // requested client size
};
// Fits a requested client size to the screen, keeping its aspect ratio:
// first the width, then the height.
void PFitWindowSize(float size[2], int32_t screenWidth, int32_t screenHeight);
// Asks the client for its preferred size (and, for mode 3, its mode) and
// fits it to the primary screen.
void PComputeWindowRect(int32_t* mode, PWindowRect* rect);
// Lets the client validate the current client size, resizes the window when
// it asks for another size, and reports the final size.
void PHandleWindowResize(int32_t mode);
// Mode 2 when true, else mode 0.
void PSetFullscreen(bool fullscreen);

// Takes the pending events and hands them to PMainWndProc. False when the
// quit event was seen, or a close request the client agreed to; the events
// behind it stay queued.
bool PPumpWindowEvents();
// Asks the main loop to end as a closed window would: the next pump answers
// false. Any thread.
void PRequestQuit();
// Handles one event; false for the quit event or an agreed close request.
// Alt+Enter and F11 toggle fullscreen, Alt+F4 is a close request.
bool PMainWndProc(const SDL_Event& event);
// Presents the back buffer.
void PSwapMainWindow();
// Whether the window was shown, uncovered or resized since the last call, so
// that what it showed may be lost.
bool PTakeWindowExposed();
// 1 waits for vertical sync, 0 does not. False when the driver refuses.
bool PSetSwapInterval(int32_t interval);
// The window's OpenGL entry point of that name, or null.
void* PGetGLProcAddress(const char* name);

// The engine's key code (a Windows virtual-key code) for an SDL key code, or
// 0 for a key the engine has no code for.
int32_t PTranslateKeyCode(int32_t sdlKeyCode);

// OpenGL contexts for the main window (opaque SDL_GLContext values).
using PGLContext = void*;
PGLContext PCreateGLContext(PGLContext share);
bool PSetCurrentGLContext(PGLContext context);
void PDestroyGLContext(PGLContext context);
PGLContext PGetGLContext();

// Window-bound system services (main thread).
void PGetScreenSize(int32_t* width, int32_t* height);
// The refresh rate of the main window's display in Hz, or 0 when unknown.
int32_t PGetDisplayRefreshRate();
// Brings the main window to the front and gives it the keyboard focus.
void PBringWindowToFront();
// Opens an http or https address in the user's browser; other addresses are
// refused with an error line.
void POpenURL(const char* url);
// Starts the file as a program of its own (no shell). False, with an error
// line, when it cannot be started.
bool PLaunchFile(const char* path);
// A modal information box; 1 when it was shown and closed, 0 when it could
// not be shown (its text then goes to the log).
int32_t PMessageBox(const char* title, const char* text);
// Puts the text on the system clipboard; false when there is none. While a
// recorder is set (tests), the text goes to it instead and the call succeeds.
bool PSetClipboardText(const char* text);
using PClipboardRecorder = void (*)(const char* text, void* user);
// A null recorder gives the system clipboard back.
void PSetClipboardRecorder(PClipboardRecorder recorder, void* user);

/*
 * Three helpers that talk to the X server through Xlib, beside SDL. Each opens its own connection
 * to the named display, makes its request and closes the connection again, so calls share no
 * state. The two that take an SDL window first ask SDL for its X window id, and give up when SDL
 * runs on another video system.
 */
#include "tests/engine/platform/x11_close_message.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

bool SendX11CloseMessage(const char* displayName, SDL_Window* sdlWindow) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(sdlWindow, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  const Window window = info.info.x11.window;
  Display* display = XOpenDisplay(displayName);
  if (display == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
  return true;
}

bool GetX11WindowRect(const char* displayName, SDL_Window* sdlWindow, int* x, int* y, int* width,
                      int* height) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(sdlWindow, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  Display* display = XOpenDisplay(displayName);
  if (display == nullptr) return false;
  XWindowAttributes attributes{};
  Window child = 0;
  bool known = XGetWindowAttributes(display, info.info.x11.window, &attributes) != 0;
  // Maps the window's own corner (0, 0) to the root window, because x and y in the attributes are
  // relative to the parent, which may be a window manager's frame.
  known = known && XTranslateCoordinates(display, info.info.x11.window, attributes.root, 0, 0, x,
                                         y, &child) != 0;
  XCloseDisplay(display);
  *width = attributes.width;
  *height = attributes.height;
  return known;
}

long GetX11ScreenPixel(const char* displayName, int x, int y) {
  Display* display = XOpenDisplay(displayName);
  if (display == nullptr) return -1;
  long colour = -1;
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (image != nullptr) {
    // Only the low 24 bits are kept, so a colour that was read cannot be taken for the -1 of a
    // failure.
    colour = static_cast<long>(XGetPixel(image, 0, 0) & 0xFFFFFFu);
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return colour;
}

// What the X server itself says of the window and its desktop. SDL keeps the
// size it last asked for: on a desktop without a window manager a fullscreen
// request is never granted, yet SDL answers with the screen's size.
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>

#include "engine/platform/shared_library.h"
#include "engine/platform/window_sdl.h"

namespace {

// Xlib is SDL's, loaded by its X11 driver; nothing of ours links it.
struct Xlib {
  Status (*getAttributes)(Display*, Window, XWindowAttributes*) = nullptr;
  Atom (*internAtom)(Display*, const char*, Bool) = nullptr;
  Window (*getSelectionOwner)(Display*, Atom) = nullptr;
  int (*getProperty)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                     unsigned long*, unsigned char**) = nullptr;
  int (*free)(void*) = nullptr;
};

template <typename Function>
void Load(void* library, const char* name, Function* target) {
  *target = reinterpret_cast<Function>(PGetSharedLibrarySymbol(library, name));
}

const Xlib& GetXlib() {
  static const Xlib xlib = [] {
    Xlib loaded;
    void* library = POpenSharedLibrary("libX11.so.6");
    if (library == nullptr) return loaded;
    Load(library, "XGetWindowAttributes", &loaded.getAttributes);
    Load(library, "XInternAtom", &loaded.internAtom);
    Load(library, "XGetSelectionOwner", &loaded.getSelectionOwner);
    Load(library, "XGetWindowProperty", &loaded.getProperty);
    Load(library, "XFree", &loaded.free);
    return loaded;
  }();
  return xlib;
}

bool GetX11Info(SDL_Window* window, SDL_SysWMinfo* info) {
  SDL_VERSION(&info->version);
  return window != nullptr && SDL_GetWindowWMInfo(window, info) &&
         info->subsystem == SDL_SYSWM_X11;
}

}  // namespace

bool PGetX11WindowSize(SDL_Window* window, int* width, int* height) {
  SDL_SysWMinfo info;
  const Xlib& xlib = GetXlib();
  if (!GetX11Info(window, &info) || xlib.getAttributes == nullptr) return false;
  XWindowAttributes attributes{};
  if (xlib.getAttributes(info.info.x11.display, info.info.x11.window, &attributes) == 0) {
    return false;
  }
  if (attributes.width < 1 || attributes.height < 1) return false;
  *width = attributes.width;
  *height = attributes.height;
  return true;
}

// A window manager owns the screen's WM_Sn selection (ICCCM) or names its
// check window on the root (EWMH); some do only one of the two. Only atoms
// that exist already are looked at: none means no manager ever ran.
bool PHasWindowManager(SDL_Window* window) {
  SDL_SysWMinfo info;
  const Xlib& xlib = GetXlib();
  if (!GetX11Info(window, &info)) return true;
  if (xlib.internAtom == nullptr || xlib.getSelectionOwner == nullptr ||
      xlib.getProperty == nullptr || xlib.free == nullptr) {
    return true;
  }
  Display* display = info.info.x11.display;
  XWindowAttributes attributes{};
  if (xlib.getAttributes == nullptr ||
      xlib.getAttributes(display, info.info.x11.window, &attributes) == 0 ||
      attributes.screen == nullptr) {
    return true;
  }
  int screen = 0;
  for (; screen < ScreenCount(display); ++screen) {
    if (ScreenOfDisplay(display, screen) == attributes.screen) break;
  }
  char selection[32];
  SDL_snprintf(selection, sizeof selection, "WM_S%d", screen);
  const Atom owned = xlib.internAtom(display, selection, True);
  if (owned != None && xlib.getSelectionOwner(display, owned) != None) return true;

  const Atom check = xlib.internAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int read = xlib.getProperty(display, attributes.root, check, 0, 1, False, XA_WINDOW,
                                    &type, &format, &count, &after, &data);
  const bool named = read == Success && type == XA_WINDOW && format == 32 && count == 1 &&
                     data != nullptr && *reinterpret_cast<unsigned long*>(data) != 0;
  if (data != nullptr) xlib.free(data);
  return named;
}

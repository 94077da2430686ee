// The X window's size as the X server has it. SDL keeps the size it last
// asked for: on a desktop without a window manager a fullscreen request is
// never granted, yet SDL answers with the screen's size.
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include "engine/platform/shared_library.h"
#include "engine/platform/window_sdl.h"

namespace {

using GetAttributes = Status (*)(Display*, Window, XWindowAttributes*);

// Xlib is SDL's, loaded by its X11 driver; nothing of ours links it.
GetAttributes LoadGetAttributes() {
  void* library = POpenSharedLibrary("libX11.so.6");
  if (library == nullptr) return nullptr;
  return reinterpret_cast<GetAttributes>(PGetSharedLibrarySymbol(library, "XGetWindowAttributes"));
}

}  // namespace

bool PGetX11WindowSize(SDL_Window* window, int* width, int* height) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
    return false;
  }
  static const GetAttributes getAttributes = LoadGetAttributes();
  if (getAttributes == nullptr) return false;
  XWindowAttributes attributes{};
  if (getAttributes(info.info.x11.display, info.info.x11.window, &attributes) == 0) return false;
  if (attributes.width < 1 || attributes.height < 1) return false;
  *width = attributes.width;
  *height = attributes.height;
  return true;
}

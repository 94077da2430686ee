// The system services that belong with the main window: screen size, focus,
// web pages, starting programs, message boxes and the clipboard.
#include <spawn.h>
#include <strings.h>

#include <cstring>

#include "engine/platform/log.h"
#include "engine/platform/window.h"
#include "engine/platform/window_sdl.h"

extern char** environ;

void PGetScreenSize(int32_t* width, int32_t* height) {
  *width = 0;
  *height = 0;
  if (!PStartVideo()) return;
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
    *width = mode.w;
    *height = mode.h;
  }
}

int32_t PGetDisplayRefreshRate() {
  if (!PStartVideo()) return 0;
  SDL_Window* window = PGetSDLWindow();
  int display = window != nullptr ? SDL_GetWindowDisplayIndex(window) : 0;
  SDL_DisplayMode mode;
  if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) != 0) return 0;
  return mode.refresh_rate;
}

void PBringWindowToFront() {
  if (SDL_Window* window = PGetSDLWindow()) SDL_RaiseWindow(window);
}

void POpenURL(const char* url) {
  // Addresses come from data and servers: only web pages are opened, never a
  // local file or another scheme's handler. The log shows the address without
  // its query, which may carry a session token.
  const int shown = static_cast<int>(strcspn(url, "?#"));
  const char* cut = url[shown] != '\0' ? "?..." : "";
  bool web = strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0;
  for (const char* c = url; web && *c != '\0'; ++c) {
    if (static_cast<unsigned char>(*c) <= ' ') web = false;
  }
  if (!web) {
    PLOG_ERROR("Refusing to open '%.*s%s': only http and https addresses are opened.", shown, url,
               cut);
    return;
  }
  if (!PStartVideo() || SDL_OpenURL(url) != 0) {
    PLOG_ERROR("Cannot open '%.*s%s': %s.", shown, url, cut, SDL_GetError());
  }
}

bool PLaunchFile(const char* path) {
  char* arguments[] = {const_cast<char*>(path), nullptr};
  pid_t child = 0;
  int result = posix_spawn(&child, path, nullptr, nullptr, arguments, environ);
  if (result != 0) PLOG_ERROR("Cannot start '%s': %s.", path, strerror(result));
  return result == 0;
}

int32_t PMessageBox(const char* title, const char* text) {
  if (PStartVideo() &&
      SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title, text, PGetSDLWindow()) == 0) {
    return 1;
  }
  // Without a desktop to show it on, the message at least reaches the log.
  PLOG_ERROR("Cannot show message box '%s' (%s): %s", title, SDL_GetError(), text);
  return 0;
}

namespace {
PClipboardRecorder g_clipboardRecorder = nullptr;
void* g_clipboardRecorderUser = nullptr;
}  // namespace

void PSetClipboardRecorder(PClipboardRecorder recorder, void* user) {
  g_clipboardRecorder = recorder;
  g_clipboardRecorderUser = user;
}

bool PSetClipboardText(const char* text) {
  if (g_clipboardRecorder) {
    g_clipboardRecorder(text != nullptr ? text : "", g_clipboardRecorderUser);
    return true;
  }
  return PStartVideo() && SDL_SetClipboardText(text) == 0;
}

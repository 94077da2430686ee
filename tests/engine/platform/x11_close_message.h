// What a window manager sends a window when its close button is pressed, and
// what the X server says of a window, kept apart from the tests: Xlib's macros
// clash with GoogleTest's names.
#pragma once

struct SDL_Window;

// Sends WM_DELETE_WINDOW to the SDL window's X window on that display;
// false when it is no X window or the display cannot be opened.
bool SendX11CloseMessage(const char* display, SDL_Window* window);
// The X window's place on the root window and its size; false when it is no
// X window.
bool GetX11WindowRect(const char* display, SDL_Window* window, int* x, int* y, int* width,
                      int* height);
// The colour the screen shows at a root window point, as 0xRRGGBB; -1 when
// it cannot be read.
long GetX11ScreenPixel(const char* display, int x, int y);

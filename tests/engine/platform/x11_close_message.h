// What a window manager sends a window when its close button is pressed, and
// what the X server says of a window, kept apart from the tests: Xlib's macros
// clash with GoogleTest's names.
#pragma once

struct SDL_Window;

// Sends WM_DELETE_WINDOW to the SDL window's X window on that display;
// false when it is no X window or the display cannot be opened.
bool SendX11CloseMessage(const char* display, SDL_Window* window);
// The size the X server gives the SDL window's X window, asked over a
// connection of our own; false when it is no X window.
bool GetX11WindowSize(const char* display, SDL_Window* window, int* width, int* height);

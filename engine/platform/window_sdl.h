// Shared between the SDL window files of the platform layer only.
#pragma once

#include <SDL2/SDL.h>

// Starts SDL's video subsystem once; false (with SDL's message logged) when
// there is no usable video device.
bool PStartVideo();
// The main window, or null before PCreateMainWindow.
SDL_Window* PGetSDLWindow();
// The window's size as its X server has it; false off X11 (SDL's own size is
// then the real one).
bool PGetX11WindowSize(SDL_Window* window, int* width, int* height);
// Whether a window manager runs on the window's X screen; true off X11,
// where the video driver itself grants fullscreen.
bool PHasWindowManager(SDL_Window* window);

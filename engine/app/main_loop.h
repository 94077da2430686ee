// Start-up, the main loop and the frame.
//
// RunApp owns the application object from the entry point on: it brings up
// the platform layer, opens the window, runs one frame per pass until the
// window closes, and deletes the object (which tears the engine down).
#pragma once

class PelluxApp;

// Runs the application to its end; deletes it and clears g_app. Returns the
// application's exit status.
int RunApp(PelluxApp* app);
// PInitialize, then PMainLoop.
void PRun();
// Platform start-up: arguments, signals, folders, preferences, OS name.
void PInitialize();
// The install data folder and the user folder (around PelluxApp::PreInit).
void PInitPaths();
// Window, loop, PelluxApp::Shutdown.
void PMainLoop();
// One frame of `seconds` (0 on the first).
void RunAppFrame(float seconds);

// OpenGL start-up: entry points, extensions, vertical sync and debug output.
#pragma once

// Called once by the window layer right after the main context became current.
void PelluxInitOpenGL();
// Turns the driver's debug output on or off.
void PelluxEnableOpenGLDebug(bool enable);

#include "engine/render/opengl.h"

#include "engine/platform/window.h"

// Entry points beyond OpenGL 1.1 are not loaded yet; only the frame pacing is
// set up, since the main loop itself never waits.
void PelluxInitOpenGL() { PSetSwapInterval(1); }

void PelluxEnableOpenGLDebug(bool enable) {}

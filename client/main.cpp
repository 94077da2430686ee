// Corveline's entry point: the game's application object, run by the engine.
// The crash handler is installed by the application as soon as its user
// folder exists (CorvelineApp::Initialize).
#include "client/app/corveline_app.h"
#include "engine/app/main_loop.h"

int main() { return RunApp(new CorvelineApp()); }

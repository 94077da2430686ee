// Corveline's entry point. Until the game's own application class arrives, the
// client runs the engine's application with its default operations: a window
// that clears to black, with the base package open.
#include <GL/gl.h>

#include "engine/app/main_loop.h"
#include "engine/app/pellux_app.h"
#include "engine/platform/window.h"
#include "engine/render/texture_lod_bias.h"
#include "pellux_config.h"

namespace {

class CorvelineShellApp final : public PelluxApp {
 public:
  void PreInit() override {
    PelluxApp::PreInit();
    SetTextureLODBiasFromCommandLine(GetCommandLine());
  }
  void Initialize() override {
    int32_t width = 0, height = 0;
    PGetScreenSize(&width, &height);
    SetTextureLODBiasForScreen(width, height);
    PelluxApp::Initialize();
  }
  void Update(float seconds) override { glClear(GL_COLOR_BUFFER_BIT); }
  const char* GetName() override { return "Corveline"; }
  const char* GetUserFolderName() override { return "corveline"; }
  const uint8_t* GetPackageKey(int32_t* length) override {
    *length = kPelluxPackageKeyLength;
    return kPelluxPackageKey;
  }
};

}  // namespace

int main() {
  RunApp(new CorvelineShellApp());
  return 0;
}

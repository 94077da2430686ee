// Shared fixture of the renderer tests: one real OpenGL context for the whole
// test program (SDL's offscreen video driver, EGL on Mesa), an application
// object with a base package, temporary data folders and a package of test
// files, and counters of selected OpenGL calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/filesystem/package.h"
#include "engine/render/gl_functions.h"
#include "engine/render/render_utils.h"
#include "tests/support/log_tail.h"
#include "tests/support/minimal_app.h"
#include "tests/support/test_folders.h"

// Started with "DebugGL=1", as a developer would run the game.
class RenderTestApp : public MinimalApp {
 public:
  RenderTestApp() : MinimalApp("render-test") { m_commandLine.Parse({"DebugGL=1"}); }
  void SetBasePackage(Package* package) { m_basePackage = package; }
  // As the start-up does: parse the options, then hand them down.
  void ParseOptions(const std::vector<std::string>& options) {
    m_commandLine.Parse(options);
    ConnectEngine();
  }
};

// The one application object; installed as g_app by EnsureGLContext.
RenderTestApp& TestApp();

// Creates the window and its context on first use (with the counting
// resolver in front of the driver) and makes this the main thread. False
// when SDL's offscreen driver cannot give a context.
bool EnsureGLContext();

// Calls made through the entry points the start-up loaded.
struct GLCallCounts {
  int enableVertexAttribArray = 0;
  int disableVertexAttribArray = 0;
  int createShader = 0;
  int getUniformLocation = 0;
};
GLCallCounts& GLCalls();
// The driver's entry points, with counting stand-ins for the ones above.
void* CountingResolver(const char* name);

// A driver entry point the engine does not load (for checks), or a failed
// assertion.
template <typename Function>
Function DriverFunction(const char* name) {
  void* function = CountingResolver(name);
  EXPECT_NE(function, nullptr) << name;
  return reinterpret_cast<Function>(function);
}

// Colour of one pixel.
struct Pixel {
  uint8_t r, g, b, a;
  bool operator==(const Pixel&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Pixel& p);

class RenderTest : public TestFolders {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Files of the package "test.pak" in the install folder.
  void WritePackageFile(const std::string& name, const std::string& contents);
  std::string PackagePath(const std::string& name) const;
  // Opens "test.pak" (again, so that files written since are seen).
  Package* OpenPackage();
  // Makes "test.pak" the application's base package.
  void UseAsBasePackage();

  // Clears the target to transparent black, draws the unit quad over the
  // rectangle (clip-space x, y, width, height) with the program bound, and
  // reads the pixel at (x, y).
  void ClearTarget(const RenderTarget& target);
  Pixel ReadPixel(const RenderTarget& target, int x, int y);

  // Set by a test that provokes OpenGL errors on purpose.
  bool m_expectGLErrors = false;
  LogTail m_log;
  Package* m_package = nullptr;
};

// A vertex shader that places the unit quad at the clip-space rectangle
// u_rect (x, y, width, height) and a fragment shader whose colour comes from
// defines: RED, GREEN and BLUE each set their channel to 1, and u_tint is
// added to the result.
extern const char* const kFlatVertexShader;
extern const char* const kFlatFragmentShader;

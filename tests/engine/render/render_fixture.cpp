#include "tests/engine/render/render_fixture.h"

#include <SDL2/SDL.h>
#include <stdlib.h>

#include <cstring>
#include <ostream>

#include "engine/platform/log.h"
#include "engine/platform/threads.h"
#include "engine/platform/window.h"
#include "engine/render/opengl.h"
#include "tests/support/install_check.h"

const char* const kFlatVertexShader =
    "attribute vec3 v_position;\n"
    "uniform vec4 u_rect;\n"
    "void main() {\n"
    "  gl_Position = vec4(u_rect.xy + v_position.xy * u_rect.zw, 0.0, 1.0);\n"
    "}\n";

const char* const kFlatFragmentShader =
    "uniform mediump vec4 u_tint;\n"
    "void main() {\n"
    "  lowp vec4 color = vec4(0.0, 0.0, 0.0, 1.0);\n"
    "#ifdef RED\n"
    "  color.r = 1.0;\n"
    "#endif\n"
    "#ifdef GREEN\n"
    "  color.g = 1.0;\n"
    "#endif\n"
    "#ifdef BLUE\n"
    "  color.b = 1.0;\n"
    "#endif\n"
    "  gl_FragColor = color + u_tint;\n"
    "}\n";

namespace {

GLCallCounts g_counts;

PFNGLENABLEVERTEXATTRIBARRAYPROC g_realEnable = nullptr;
PFNGLDISABLEVERTEXATTRIBARRAYPROC g_realDisable = nullptr;
PFNGLCREATESHADERPROC g_realCreateShader = nullptr;
PFNGLGETUNIFORMLOCATIONPROC g_realGetUniformLocation = nullptr;

void GLAPIENTRY CountEnable(GLuint index) {
  ++g_counts.enableVertexAttribArray;
  g_realEnable(index);
}
void GLAPIENTRY CountDisable(GLuint index) {
  ++g_counts.disableVertexAttribArray;
  g_realDisable(index);
}
GLuint GLAPIENTRY CountCreateShader(GLenum type) {
  ++g_counts.createShader;
  return g_realCreateShader(type);
}
GLint GLAPIENTRY CountGetUniformLocation(GLuint program, const GLchar* name) {
  ++g_counts.getUniformLocation;
  return g_realGetUniformLocation(program, name);
}

// The window layer's view of the tests: a small window whose context is set
// up exactly as the main loop does it.
class TestWindowClient : public PWindowClient {
 public:
  const char* GetWindowTitle() override { return "render test"; }
  int32_t GetWindowMode() override { return 0; }
  int32_t GetSupportedOrientations() override { return 12; }
  void ValidateWindowSize(float size[2], int32_t* mode) override {
    size[0] = 64.0f;
    size[1] = 64.0f;
    *mode = 0;
  }
  void SetWindowSize(uint32_t, uint32_t, int32_t) override {}
  void InitOpenGL() override { PelluxInitOpenGL(); }
  bool IsGLDebugRequested() override { return g_app->GetCommandLine().GetInt("DebugGL", 0) == 1; }
  void EnableGLDebug() override { PelluxEnableOpenGLDebug(true); }
  void CursorButtonPressed(uint64_t, float, float, int32_t) override {}
  void CursorMoved(uint64_t, float, float, bool) override {}
  void CursorButtonReleased(uint64_t, float, float, int32_t) override {}
  void CursorWheelMoved(float, float, float) override {}
  void TextEntered(const char*) override {}
  void TextPasted(const char*) override {}
  void KeyPressed(int32_t) override {}
  void KeyReleased(int32_t) override {}
  void ActivationChanged(bool) override {}
};

TestWindowClient g_windowClient;
bool g_tried = false;
bool g_haveContext = false;
PGLContext g_context = nullptr;

// Closes the window after the last test, while the process still runs.
class WindowEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    if (g_haveContext && PGetGLContext() == g_context) PDestroyMainWindow();
    g_haveContext = false;
  }
};
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new WindowEnvironment);

}  // namespace

RenderTestApp& TestApp() {
  static RenderTestApp* app = new RenderTestApp();
  return *app;
}

GLCallCounts& GLCalls() { return g_counts; }

void* CountingResolver(const char* name) {
  void* real = PGetGLProcAddress(name);
  if (real == nullptr) return nullptr;
  if (strcmp(name, "glEnableVertexAttribArray") == 0) {
    g_realEnable = reinterpret_cast<PFNGLENABLEVERTEXATTRIBARRAYPROC>(real);
    return reinterpret_cast<void*>(CountEnable);
  }
  if (strcmp(name, "glDisableVertexAttribArray") == 0) {
    g_realDisable = reinterpret_cast<PFNGLDISABLEVERTEXATTRIBARRAYPROC>(real);
    return reinterpret_cast<void*>(CountDisable);
  }
  if (strcmp(name, "glCreateShader") == 0) {
    g_realCreateShader = reinterpret_cast<PFNGLCREATESHADERPROC>(real);
    return reinterpret_cast<void*>(CountCreateShader);
  }
  if (strcmp(name, "glGetUniformLocation") == 0) {
    g_realGetUniformLocation = reinterpret_cast<PFNGLGETUNIFORMLOCATIONPROC>(real);
    return reinterpret_cast<void*>(CountGetUniformLocation);
  }
  return real;
}

bool EnsureGLContext() {
  g_app = &TestApp();
  PSetMainThreadID(PGetCurrentThreadID());
  if (g_tried && !g_haveContext) return false;
  // Other tests of this program make and close windows of their own.
  if (g_haveContext && PHasMainWindow() && PGetGLContext() == g_context) return true;
  g_tried = true;
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  int32_t width = 0, height = 0;
  PGetScreenSize(&width, &height);
  if (width <= 0) return false;
  SetGLProcResolver(CountingResolver);
  if (PHasMainWindow()) PDestroyMainWindow();
  PCreateMainWindow(&g_windowClient);
  g_haveContext = PHasMainWindow();
  g_context = PGetGLContext();
  if (g_haveContext) TestApp().InitGLState();
  return g_haveContext;
}

std::ostream& operator<<(std::ostream& out, const Pixel& p) {
  return out << "(" << int(p.r) << ", " << int(p.g) << ", " << int(p.b) << ", " << int(p.a) << ")";
}

void RenderTest::SetUp() {
  TestFolders::SetUp();
  PELLUX_SKIP_UNLESS_INSTALLED(EnsureGLContext()) << "no OpenGL context on SDL's offscreen driver";
  WritePackageFile("pak_version", "1\n");
  m_log = LogTail();
  while (glGetError() != GL_NO_ERROR) {
  }
}

void RenderTest::TearDown() {
  if (g_haveContext) {
    TestApp().SetBasePackage(nullptr);
    if (!m_expectGLErrors) {
      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
      EXPECT_FALSE(m_log.Contains(" API ERROR ")) << "OpenGL reported errors:\n" << m_log.Added();
    }
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  delete m_package;
  m_package = nullptr;
  TestFolders::TearDown();
}

void RenderTest::WritePackageFile(const std::string& name, const std::string& contents) {
  WriteInstallFile("test.pak/" + name, contents);
}

std::string RenderTest::PackagePath(const std::string& name) const {
  return m_install + "test.pak/" + name;
}

Package* RenderTest::OpenPackage() {
  delete m_package;
  m_package = new Package();
  EXPECT_TRUE(m_package->Open("test.pak"));
  return m_package;
}

void RenderTest::UseAsBasePackage() { TestApp().SetBasePackage(OpenPackage()); }

void RenderTest::ClearTarget(const RenderTarget& target) {
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
  glViewport(0, 0, static_cast<GLsizei>(target.width), static_cast<GLsizei>(target.height));
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

Pixel RenderTest::ReadPixel(const RenderTarget& target, int x, int y) {
  Pixel pixel{};
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
  return pixel;
}

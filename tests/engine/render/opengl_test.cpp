// OpenGL start-up on a real context: the capability log, the extension set,
// entry points with the "EXT" fallback, a driver without the debug and
// vertex-array-object extensions, and debug messages, labels and groups.
#include "engine/render/opengl.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "engine/platform/window.h"
#include "engine/render/render_program.h"
#include "tests/engine/render/render_fixture.h"

namespace {

// Names the stand-in driver does not export.
std::vector<std::string> g_hidden;

void* HidingResolver(const char* name) {
  if (std::find(g_hidden.begin(), g_hidden.end(), name) != g_hidden.end()) return nullptr;
  return CountingResolver(name);
}

class OpenGLTest : public RenderTest {
 protected:
  void TearDown() override {
    // Back to the whole driver, with everything loaded again.
    if (!g_hidden.empty()) {
      g_hidden.clear();
      SetGLProcResolver(CountingResolver);
      LoadGLFunctions();
    }
    RenderTest::TearDown();
  }
};

std::vector<std::string> LinesAfter(const std::string& text, const std::string& heading) {
  std::vector<std::string> lines;
  std::istringstream in(text.substr(text.find(heading)));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    size_t indent = line.find("    GL_");
    if (indent == std::string::npos) break;
    lines.push_back(line.substr(indent + 4));
  }
  return lines;
}

}  // namespace

TEST_F(OpenGLTest, StartUpLogsTheDriverItsSortedExtensionsAndFeatures) {
  PelluxInitOpenGL();
  std::string log = m_log.Added();
  int32_t width = 0, height = 0;
  PGetScreenSize(&width, &height);
  EXPECT_NE(
      log.find("Screen resolution: " + std::to_string(width) + "x" + std::to_string(height) + "."),
      std::string::npos);
  EXPECT_NE(log.find(std::string("OpenGL version ") +
                     reinterpret_cast<const char*>(glGetString(GL_VERSION)) + ", SL version "),
            std::string::npos);

  std::vector<std::string> names = LinesAfter(log, "OpenGL extensions:\n");
  ASSERT_GT(names.size(), 10u);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  for (const std::string& name : names) EXPECT_TRUE(HasGLExtension(name.c_str())) << name;
  std::string driverText = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  EXPECT_EQ(names.size(),
            static_cast<size_t>(std::count(driverText.begin(), driverText.end(), ' ') +
                                (driverText.back() == ' ' ? 0 : 1)));
  EXPECT_FALSE(HasGLExtension("GL_KHR"));  // a prefix is not a member
  EXPECT_FALSE(HasGLExtension("GL_no_such_extension"));

  EXPECT_NE(log.find("Loading OpenGL functions..."), std::string::npos);
  EXPECT_NE(log.find("Done loading OpenGL functions."), std::string::npos);
  EXPECT_EQ(log.find("not found"), std::string::npos);

  // This driver offers everything; the flags and the feature lines agree.
  const GLFeatures& features = GetGLFeatures();
  EXPECT_TRUE(features.vertexArrayObjects);
  EXPECT_TRUE(features.debugOutput);
  EXPECT_TRUE(features.debugActive);  // "DebugGL=1"
  EXPECT_NE(glGenVertexArrays, nullptr);
  EXPECT_NE(glObjectLabel, nullptr);
  for (const char* line :
       {"    VAO support: YES", "    debug support: YES", "    mipmap gen support: YES",
        "    compressed texture support: YES", "OpenGL debugging requested."}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

TEST_F(OpenGLTest, EntryPointsFallBackToTheirExtNames) {
  // A driver that only exports the EXT forms of the framebuffer functions.
  g_hidden = {"glGenFramebuffers", "glBindFramebuffer", "glCheckFramebufferStatus",
              "glFramebufferTexture2D"};
  SetGLProcResolver(HidingResolver);
  EXPECT_EQ(loadExtFunc("glGenFramebuffers", true), PGetGLProcAddress("glGenFramebuffersEXT"));
  LoadGLFunctions();
  EXPECT_EQ(reinterpret_cast<void*>(glBindFramebuffer), PGetGLProcAddress("glBindFramebufferEXT"));
  EXPECT_FALSE(m_log.Contains("not found"));

  RenderTarget target;
  ASSERT_TRUE(AllocRenderTarget(&target, 4, 4, false));
  ClearTarget(target);
  EXPECT_EQ(ReadPixel(target, 1, 1), (Pixel{0, 0, 0, 0}));
  FreeRenderTarget(&target);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);

  // An optional function missing under both names only logs.
  g_hidden.push_back("glGenerateMipmap");
  g_hidden.push_back("glGenerateMipmapEXT");
  EXPECT_EQ(loadExtFunc("glGenerateMipmap", false), nullptr);
  EXPECT_TRUE(m_log.Contains("    GL function 'glGenerateMipmap' not found."));
}

TEST_F(OpenGLTest, MissingRequiredFunctionShowsTheDriverAndEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        RemoveTree(m_root);  // the child ends without its tear-down
        g_hidden.assign({"glCreateShader", "glCreateShaderEXT"});
        SetGLProcResolver(HidingResolver);
        LoadGLFunctions();
      },
      testing::ExitedWithCode(1),
      "'ERROR'.*Error: cannot find OpenGL function glCreateShader\\.\n\nOpenGL info:\n"
      "    Version number: [0-9]+\\.[0-9]+\n    Version string: [^\n]+\n    SL version: "
      "[^\n]+\n    Vendor: [^\n]+\n    Renderer: [^\n]+\n\nPlease check that you meet the "
      "minimum system requirements\\.");
}

TEST_F(OpenGLTest, DebugMessagesAreNamedAndTheProgramsOwnAnnotationsIgnored) {
  ASSERT_TRUE(GetGLFeatures().debugActive);
  struct Case {
    GLenum source, type;
    GLuint id;
    GLenum severity;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {GL_DEBUG_SOURCE_THIRD_PARTY, GL_DEBUG_TYPE_PERFORMANCE, 7, GL_DEBUG_SEVERITY_LOW, "slow",
       "[GLDEBUG LOW] THIRD_PARTY PERF 7: slow"},
      {GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_ERROR, 8, GL_DEBUG_SEVERITY_HIGH, "broken",
       "[GLDEBUG HIGH] APP ERROR 8: broken"},
      {GL_DEBUG_SOURCE_THIRD_PARTY, GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR, 9, GL_DEBUG_SEVERITY_MEDIUM,
       "old", "[GLDEBUG MEDIUM] THIRD_PARTY DEPRECATION 9: old"},
      {GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_PORTABILITY, 10, GL_DEBUG_SEVERITY_NOTIFICATION,
       "port", "[GLDEBUG NOTICE] APP PORTABILITY 10: port"},
      {GL_DEBUG_SOURCE_THIRD_PARTY, GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR, 11, GL_DEBUG_SEVERITY_HIGH,
       "ub", "[GLDEBUG HIGH] THIRD_PARTY UNDEFINED 11: ub"},
      {GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, 12, GL_DEBUG_SEVERITY_LOW, "other",
       "[GLDEBUG LOW] APP OTHER 12: other"},
      // Only the program's own markers are ignored.
      {GL_DEBUG_SOURCE_THIRD_PARTY, GL_DEBUG_TYPE_MARKER, 13, GL_DEBUG_SEVERITY_NOTIFICATION,
       "tool marker", "[GLDEBUG NOTICE] THIRD_PARTY MARKER 13: tool marker"},
  };
  for (const Case& c : cases) {
    LogTail log;
    glDebugMessageInsert(c.source, c.type, c.id, c.severity, -1, c.text);
    EXPECT_TRUE(log.Contains(c.expected)) << c.expected << "\n" << log.Added();
  }

  LogTail own;
  InsertGLDebugMarker("frame start");
  PushGLDebugGroup("Sprite::Render");
  PopGLDebugGroup();
  EXPECT_FALSE(own.Contains("GLDEBUG")) << own.Added();

  // The driver's own messages arrive as well.
  m_expectGLErrors = true;
  LogTail driver;
  glBindBuffer(0x1234, 0);
  EXPECT_TRUE(driver.Contains("[GLDEBUG HIGH] API ERROR ")) << driver.Added();
  glGetError();

  PelluxEnableOpenGLDebug(false);
  EXPECT_TRUE(m_log.Contains("OpenGL debug messages disabled."));
  LogTail silent;
  glDebugMessageInsert(GL_DEBUG_SOURCE_THIRD_PARTY, GL_DEBUG_TYPE_OTHER, 1, GL_DEBUG_SEVERITY_HIGH,
                       -1, "unheard");
  EXPECT_FALSE(silent.Contains("unheard"));
  PelluxEnableOpenGLDebug(true);
  EXPECT_TRUE(m_log.Contains("OpenGL debug messages enabled."));
  LogTail heard;
  glDebugMessageInsert(GL_DEBUG_SOURCE_THIRD_PARTY, GL_DEBUG_TYPE_OTHER, 2, GL_DEBUG_SEVERITY_HIGH,
                       -1, "heard");
  EXPECT_TRUE(heard.Contains("[GLDEBUG HIGH] THIRD_PARTY OTHER 2: heard"));
}

TEST_F(OpenGLTest, LabelsNameEveryKindOfObjectOnlyWhileDebugIsActive) {
  GLuint buffer = 0, texture = 0, framebuffer = 0, renderbuffer = 0, vao = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glGenRenderbuffers(1, &renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  GLuint shader = glCreateShader(GL_VERTEX_SHADER);
  GLuint program = glCreateProgram();
  struct Case {
    int32_t kind;
    GLenum identifier;
    GLuint id;
  };
  const Case cases[] = {
      {GLObject_Buffer, GL_BUFFER, buffer},
      {GLObject_Shader, GL_SHADER, shader},
      {GLObject_Program, GL_PROGRAM, program},
      {GLObject_VertexArray, GL_VERTEX_ARRAY, vao},
      {GLObject_Texture, GL_TEXTURE, texture},
      {GLObject_Framebuffer, GL_FRAMEBUFFER, framebuffer},
      {GLObject_Renderbuffer, GL_RENDERBUFFER, renderbuffer},
  };
  auto LabelOf = [](GLenum identifier, GLuint id) {
    char text[64] = {};
    GLsizei length = 0;
    glGetObjectLabel(identifier, id, sizeof text, &length, text);
    return std::string(text, static_cast<size_t>(length));
  };

  // Debug off ("DebugGL=0"): nothing is labelled.
  TestApp().ParseOptions({"DebugGL=0"});
  PelluxInitOpenGL();
  EXPECT_FALSE(GetGLFeatures().debugActive);
  for (const Case& c : cases) {
    LabelGLObject(c.kind, c.id, "unseen");
    EXPECT_EQ(LabelOf(c.identifier, c.id), "") << c.kind;
  }

  TestApp().ParseOptions({"DebugGL=1"});
  PelluxInitOpenGL();
  ASSERT_TRUE(GetGLFeatures().debugActive);
  for (const Case& c : cases) {
    std::string label = "object of kind " + std::to_string(c.kind);
    LabelGLObject(c.kind, c.id, label.c_str());
    EXPECT_EQ(LabelOf(c.identifier, c.id), label);
  }
  // An unknown kind does nothing (and provokes no error).
  LabelGLObject(7, buffer, "nothing");
  LabelGLObject(-1, buffer, "nothing");
  EXPECT_EQ(LabelOf(GL_BUFFER, buffer), "object of kind 0");

  glBindVertexArray(0);
  glDeleteVertexArrays(1, &vao);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glDeleteBuffers(1, &buffer);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDeleteTextures(1, &texture);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glDeleteRenderbuffers(1, &renderbuffer);
  glDeleteShader(shader);
  glDeleteProgram(program);
}

// A driver without GL_KHR_debug and GL_ARB_vertex_array_object (Mesa told to
// hide them), in a process of its own: the override is read once per process.
class OpenGLDriverTest : public TestFolders {};

namespace {

// Runs in the child; returns what went wrong, empty when nothing did.
std::string CheckDriverWithoutDebugAndVertexArrayObjects(const std::string& install) {
  std::ostringstream failures;
  auto Check = [&](bool condition, const char* what) {
    if (!condition) failures << "failed: " << what << "\n";
  };
  setenv("MESA_EXTENSION_OVERRIDE", "-GL_KHR_debug -GL_ARB_vertex_array_object", 1);
  LogTail log;
  if (!EnsureGLContext()) return "no context";
  Check(!HasGLExtension("GL_KHR_debug"), "no GL_KHR_debug");
  Check(!HasGLExtension("GL_ARB_vertex_array_object"), "no GL_ARB_vertex_array_object");
  Check(glDebugMessageControl == nullptr && glObjectLabel == nullptr &&
            glPushDebugGroup == nullptr && glGetObjectPtrLabel == nullptr,
        "debug functions not loaded");
  Check(glGenVertexArrays == nullptr, "vertex array functions not loaded");
  Check(!GetGLFeatures().debugActive && !GetGLFeatures().debugOutput, "debug inactive");
  Check(log.Contains("ERROR: OpenGL debug was requested, but debug support is not present."),
        "debug request refused");
  Check(log.Contains("    VAO support: NO") && log.Contains("    debug support: NO"),
        "features logged");
  // Annotations do nothing.
  LabelGLObject(GLObject_Buffer, 1, "label");
  PushGLDebugGroup("group");
  PopGLDebugGroup();
  InsertGLDebugMarker("marker");

  // The quad draws through attribute pointers set at every bind.
  WriteFile(install + "base.pak/pak_version", "1\n");
  WriteFile(install + "base.pak/flat.vsh", kFlatVertexShader);
  WriteFile(install + "base.pak/flat.fsh", kFlatFragmentShader);
  Package package;
  Check(package.Open("base.pak"), "package");
  TestApp().SetBasePackage(&package);
  const VertexArray* quad = GetGlobalQuad();
  Check(quad->vao == 0 && quad->vertexBuffer != 0, "quad without a vertex array object");
  RenderTarget target;
  Check(AllocRenderTarget(&target, 8, 8, false), "render target");
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
  glViewport(0, 0, 8, 8);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  RenderProgram program("flat", nullptr);
  program.AddDefine("GREEN");
  program.Bind(0, quad);
  glUniform4f(program.GetUniformLocation("u_rect"), -1.0f, -1.0f, 1.0f, 2.0f);  // left half
  glUniform4f(program.GetUniformLocation("u_tint"), 0, 0, 0, 0);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  program.Unbind();
  uint8_t left[4] = {}, right[4] = {};
  glReadPixels(1, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, left);
  glReadPixels(6, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, right);
  Check(left[1] == 255 && left[0] == 0 && left[3] == 255, "left half drawn green");
  Check(right[1] == 0 && right[3] == 0, "right half untouched");
  Check(glGetError() == GL_NO_ERROR, "no GL error");
  program.Reset();
  FreeRenderTarget(&target);
  TestApp().SetBasePackage(nullptr);
  return failures.str();
}

}  // namespace

TEST_F(OpenGLDriverTest, WorksWithoutDebugOutputAndVertexArrayObjects) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string install = m_install;
  EXPECT_EXIT(
      {
        std::string failures = CheckDriverWithoutDebugAndVertexArrayObjects(install);
        RemoveTree(m_root);  // the child ends without its tear-down
        fprintf(stderr, "%s%s", failures.c_str(), failures.empty() ? "all checks passed\n" : "");
        fflush(stderr);
        _exit(failures.empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "all checks passed");
}

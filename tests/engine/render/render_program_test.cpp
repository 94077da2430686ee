// Shader programs with define variants, drawn for real: the colour a variant
// draws tells which defines its text received.
#include "engine/render/render_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/render/render_fixture.h"

namespace {

const char* const kColourDefines[] = {"RED", "GREEN", "BLUE", nullptr};

class RenderProgramTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    WritePackageFile("flat.vsh", kFlatVertexShader);
    WritePackageFile("flat.fsh", kFlatFragmentShader);
    ASSERT_TRUE(AllocRenderTarget(&m_target, 4, 4, false));
  }
  void TearDown() override {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    FreeRenderTarget(&m_target);
    RenderTest::TearDown();
  }

  // Draws the quad over the whole target with the mask's variant and reads
  // the colour back.
  Pixel Draw(RenderProgram& program, uint32_t mask) {
    ClearTarget(m_target);
    program.Bind(mask, GetGlobalQuad());
    glUniform4f(program.GetUniformLocation("u_rect"), -1.0f, -1.0f, 2.0f, 2.0f);
    glUniform4f(program.GetUniformLocation("u_tint"), 0.0f, 0.0f, 0.0f, 0.0f);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    program.Unbind();
    return ReadPixel(m_target, 2, 2);
  }

  RenderTarget m_target;
};

constexpr Pixel kBlack{0, 0, 0, 255};
constexpr Pixel kRed{255, 0, 0, 255};
constexpr Pixel kGreen{0, 255, 0, 255};
constexpr Pixel kYellow{255, 255, 0, 255};
constexpr Pixel kMagenta{255, 0, 255, 255};

GLint CurrentProgram() {
  GLint program = -1;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  return program;
}

}  // namespace

TEST_F(RenderProgramTest, MaskSelectsTheDefinesAndEachVariantIsCompiledOnce) {
  UseAsBasePackage();
  RenderProgram program("flat", kColourDefines);
  GLCalls() = GLCallCounts();
  EXPECT_EQ(Draw(program, 5), kMagenta);  // RED and BLUE
  EXPECT_EQ(GLCalls().createShader, 2);
  RenderProgram::Variant* variant = program.GetVariant(5, nullptr);
  ASSERT_NE(variant->program, 0u);

  EXPECT_EQ(Draw(program, 5), kMagenta);
  EXPECT_EQ(GLCalls().createShader, 2);  // nothing compiled again
  EXPECT_EQ(program.GetVariant(5, nullptr), variant);
  EXPECT_EQ(program.GetVariantCount(), 1u);

  EXPECT_EQ(Draw(program, 2), kGreen);
  EXPECT_EQ(GLCalls().createShader, 4);
  // A bit beyond the optional defines changes no text, but is a variant.
  EXPECT_EQ(Draw(program, 8), kBlack);
  EXPECT_EQ(program.GetVariantCount(), 3u);
  EXPECT_EQ(program.GetVariant(5, nullptr), variant);  // earlier variants stay put

  program.Bind(5, GetGlobalQuad());
  EXPECT_EQ(CurrentProgram(), static_cast<GLint>(variant->program));
  program.Unbind();
  EXPECT_EQ(CurrentProgram(), 0);
  program.Reset();
}

TEST_F(RenderProgramTest, AddedDefinesReachOnlyLaterVariantsUntilReset) {
  UseAsBasePackage();
  RenderProgram program("flat", kColourDefines);
  EXPECT_EQ(Draw(program, 0), kBlack);
  program.AddDefine("GREEN");
  EXPECT_EQ(Draw(program, 0), kBlack);   // compiled before: keeps its text
  EXPECT_EQ(Draw(program, 1), kYellow);  // added GREEN, then optional RED

  program.Reset();
  EXPECT_EQ(program.GetVariantCount(), 0u);
  EXPECT_EQ(program.GetName(), "flat");
  GLCalls() = GLCallCounts();
  EXPECT_EQ(Draw(program, 1), kRed);  // compiled again, without GREEN
  EXPECT_EQ(GLCalls().createShader, 2);
  program.Reset();
}

TEST_F(RenderProgramTest, KeepsTheFirst32DefineNames) {
  WritePackageFile("many.vsh", kFlatVertexShader);
  WritePackageFile("many.fsh",
                   "uniform vec4 u_tint;\n"
                   "void main() {\n"
                   "  vec4 color = vec4(0.0, 0.0, 0.0, 1.0);\n"
                   "#ifdef D31\n  color.r = 1.0;\n#endif\n"
                   "#ifdef D0\n  color.g = 1.0;\n#endif\n"
                   "  gl_FragColor = color + u_tint;\n"
                   "}\n");
  UseAsBasePackage();
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("D" + std::to_string(i));
  std::vector<const char*> list;
  for (const std::string& name : names) list.push_back(name.c_str());
  list.push_back(nullptr);
  RenderProgram program("many", list.data());
  EXPECT_EQ(program.GetOptionalDefineCount(), 32u);
  EXPECT_EQ(Draw(program, 0x80000000u), kRed);
  EXPECT_EQ(Draw(program, 0x80000001u), kYellow);

  RenderProgram none("flat", nullptr);
  EXPECT_EQ(none.GetOptionalDefineCount(), 0u);
  EXPECT_EQ(Draw(none, 7), kBlack);
  program.Reset();
  none.Reset();
}

TEST_F(RenderProgramTest, UniformLocationsAreCachedPerVariantIncludingMissingOnes) {
  UseAsBasePackage();
  RenderProgram program("flat", kColourDefines);
  program.Bind(1, GetGlobalQuad());
  GLCalls() = GLCallCounts();
  GLint rect = program.GetUniformLocation("u_rect");
  EXPECT_GE(rect, 0);
  EXPECT_EQ(program.GetUniformLocation("u_rect"), rect);
  EXPECT_EQ(program.GetUniformLocation("u_missing"), -1);
  EXPECT_EQ(program.GetUniformLocation("u_missing"), -1);
  EXPECT_EQ(GLCalls().getUniformLocation, 2);

  // Another variant is another program with a cache of its own.
  program.Bind(2, GetGlobalQuad());
  EXPECT_GE(program.GetUniformLocation("u_rect"), 0);
  EXPECT_EQ(GLCalls().getUniformLocation, 3);
  program.Bind(1, GetGlobalQuad());
  EXPECT_EQ(program.GetUniformLocation("u_rect"), rect);
  EXPECT_EQ(GLCalls().getUniformLocation, 3);
  program.Unbind();
  program.Reset();
}

TEST_F(RenderProgramTest, FailedVariantStaysCachedAsProgramZero) {
  WritePackageFile("broken.vsh", kFlatVertexShader);
  WritePackageFile("broken.fsh", "void main() { gl_FragColor = nonsense; }\n");
  UseAsBasePackage();
  RenderProgram program("broken", nullptr);
  GLCalls() = GLCallCounts();
  program.Bind(0, GetGlobalQuad());
  EXPECT_TRUE(m_log.Contains("Failed to compile fragment shader 'broken.fsh'."));
  EXPECT_EQ(program.GetVariant(0, nullptr)->program, 0u);
  EXPECT_EQ(CurrentProgram(), 0);
  EXPECT_EQ(program.GetUniformLocation("u_rect"), -1);
  int created = GLCalls().createShader;
  program.Bind(0, GetGlobalQuad());
  EXPECT_EQ(GLCalls().createShader, created);  // not compiled again
  program.Unbind();
  program.Reset();
}

TEST_F(RenderProgramTest, UniformWithoutABoundVariantIsAProgrammingError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  RenderProgram program("flat", kColourDefines);
  EXPECT_DEATH(program.GetUniformLocation("u_rect"), "m_boundProg");
}

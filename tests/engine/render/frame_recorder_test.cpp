#include "engine/render/frame_recorder.h"

#include <gtest/gtest.h>

#include "engine/render/render_program.h"
#include "engine/render/render_utils.h"
#include "tests/engine/render/render_fixture.h"
#include "tests/support/install_check.h"

namespace {

::testing::AssertionResult Near(const Pixel& actual, const Pixel& expected) {
  auto near = [](uint8_t a, uint8_t b) { return a - b <= 1 && b - a <= 1; };
  if (near(actual.r, expected.r) && near(actual.g, expected.g) && near(actual.b, expected.b) &&
      near(actual.a, expected.a)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << actual << " is not " << expected;
}

// An 8x8 target and the flat program: each frame clears the target and draws
// quads over it, the way a scene's frame does.
class FrameRecorderTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    PELLUX_SKIP_UNLESS_INSTALLED(EnsureGLContext())
        << "no OpenGL context on SDL's offscreen driver";
    WritePackageFile("flat.vsh", kFlatVertexShader);
    WritePackageFile("flat.fsh", kFlatFragmentShader);
    UseAsBasePackage();
    ASSERT_TRUE(AllocRenderTarget(&m_target, 8, 8, false));
    m_program.AddDefine("RED");
    // Built outside the frames: linking lets a frame through.
    m_program.Bind(0, GetGlobalQuad());
    m_program.Unbind();
    glDisable(GL_BLEND);
    FrameRecorder::Invalidate();
  }
  void TearDown() override {
    m_program.Reset();
    FreeRenderTarget(&m_target);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    TestApp().SetBasePackage(nullptr);
    RenderTest::TearDown();
  }

  // Clears to blue and draws the left half in red plus `tint` with half
  // alpha, with blending off as the frame finds it; then blends a quarter of
  // `tint` red at half alpha over the top right, leaving blending on.
  void Draw(float tint) {
    glBindFramebuffer(GL_FRAMEBUFFER, m_target.framebuffer);
    glViewport(0, 0, 8, 8);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    m_program.Bind(0, GetGlobalQuad());
    glUniform4f(m_program.GetUniformLocation("u_rect"), -1.0f, -1.0f, 1.0f, 2.0f);
    glUniform4f(m_program.GetUniformLocation("u_tint"), 0.0f, tint, 0.0f, -0.5f);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUniform4f(m_program.GetUniformLocation("u_rect"), 0.0f, 0.0f, 1.0f, 1.0f);
    glUniform4f(m_program.GetUniformLocation("u_tint"), tint * 0.5f - 1.0f, 0.0f, 0.0f, -0.5f);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    m_program.Unbind();
  }
  // A frame as the main loop makes it; blending goes off again between frames.
  bool Frame(float tint) {
    FrameRecorder::BeginFrame();
    Draw(tint);
    bool drawn = FrameRecorder::EndFrame();
    glDisable(GL_BLEND);
    return drawn;
  }
  // Left, bottom right and top right pixels.
  std::vector<Pixel> Read() {
    return {ReadPixel(m_target, 1, 4), ReadPixel(m_target, 6, 1), ReadPixel(m_target, 6, 6)};
  }
  void Wipe() { ClearTarget(m_target); }

  RenderTarget m_target;
  RenderProgram m_program{"flat", nullptr};
};

TEST_F(FrameRecorderTest, AFrameIsDrawnAsIfNothingHeldItBack) {
  Draw(0.5f);
  glDisable(GL_BLEND);
  std::vector<Pixel> direct = Read();
  EXPECT_TRUE(Near(direct[0], {255, 128, 0, 128}));  // written as is, not blended
  EXPECT_EQ(direct[1], (Pixel{0, 0, 255, 255}));
  EXPECT_TRUE(Near(direct[2], {64, 0, 128, 255}));  // blended over the blue
  Wipe();
  EXPECT_TRUE(Frame(0.5f));
  EXPECT_EQ(Read(), direct);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(FrameRecorderTest, OnlyAFrameThatRepeatsThePresentedOneIsDropped) {
  void* loadedBind = reinterpret_cast<void*>(glBindFramebuffer);
  ASSERT_TRUE(Frame(0.5f));
  std::vector<Pixel> shown = Read();

  // What the target holds now is not what a drawn frame would leave.
  Wipe();
  EXPECT_FALSE(Frame(0.5f));
  EXPECT_EQ(Read()[0], (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(reinterpret_cast<void*>(glBindFramebuffer), loadedBind);

  // One changed uniform is a new frame.
  EXPECT_TRUE(Frame(1.0f));
  EXPECT_TRUE(Near(Read()[0], {255, 255, 0, 128}));
  EXPECT_TRUE(Near(Read()[2], {128, 0, 128, 255}));
  // The frame before the last is not the one on screen.
  EXPECT_TRUE(Frame(0.5f));
  EXPECT_EQ(Read(), shown);

  Wipe();
  FrameRecorder::Invalidate();
  EXPECT_TRUE(Frame(0.5f));
  EXPECT_EQ(Read(), shown);
}

TEST_F(FrameRecorderTest, AnUploadDrawsWhatWasHeldAndLetsTheRestThrough) {
  ASSERT_TRUE(Frame(0.5f));
  std::vector<Pixel> shown = Read();
  Wipe();
  GLuint texture = 0;
  glGenTextures(1, &texture);

  FrameRecorder::BeginFrame();
  Draw(0.5f);
  EXPECT_TRUE(FrameRecorder::IsRecording());
  const uint8_t texel[4] = {1, 2, 3, 4};
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_FALSE(FrameRecorder::IsRecording());
  EXPECT_EQ(Read(), shown);  // drawn at the upload, though it repeats the shown frame
  glBindFramebuffer(GL_FRAMEBUFFER, m_target.framebuffer);
  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(Read()[1], (Pixel{0, 255, 0, 255}));  // straight through
  EXPECT_TRUE(FrameRecorder::EndFrame());
  glDisable(GL_BLEND);

  // Nothing to compare the next frame with, then the usual.
  EXPECT_TRUE(Frame(0.5f));
  EXPECT_EQ(Read(), shown);
  EXPECT_FALSE(Frame(0.5f));
  glDeleteTextures(1, &texture);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(FrameRecorderTest, BufferContentsAreCompared) {
  const float a[8] = {0, 0, 1, 0, 0, 1, 1, 1};
  float b[8] = {0, 0, 1, 0, 0, 1, 1, 1};
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  auto frame = [&](const float* vertices) {
    FrameRecorder::BeginFrame();
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof a, vertices, GL_STREAM_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    Draw(0.5f);
    return FrameRecorder::EndFrame();
  };
  EXPECT_TRUE(frame(a));
  EXPECT_FALSE(frame(b));
  b[7] = 0.5f;
  EXPECT_TRUE(frame(b));
  glDeleteBuffers(1, &buffer);
}

}  // namespace

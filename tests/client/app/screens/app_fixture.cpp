/*
 * Runs the client application in tests without a desktop: StartApp builds it over copied packages
 * and points its scenes at an offscreen render target, and the input helpers call its handlers
 * directly, running frames in between. One window is made by the first StartApp and shared by
 * later tests, while the application, the target and the folders belong to a single test. The
 * measuring helpers read the target back and compare pixels, mostly between a frame with some text
 * hidden and the same frame with it shown.
 */
#include "tests/client/app/screens/app_fixture.h"

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "engine/app/main_loop.h"
#include "engine/entity/ui/button.h"
#include "engine/platform/clock.h"
#include "engine/platform/system.h"
#include "engine/platform/threads.h"
#include "engine/platform/window.h"
#include "engine/render/atlas.h"
#include "engine/render/gl_functions.h"
#include "engine/render/opengl.h"
#include "engine/render/screenshot.h"
#include "tests/support/waiting.h"

// Allocations that the system libraries under SDL and EGL keep until the
// process ends.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:libSDL2-2.0.so\nleak:libEGL_mesa.so\nleak:libgallium\n"
         "leak:swrast_dri.so\nleak:libLLVM\n";
}

namespace client_test {
namespace {

// The window layer's view of whichever application the test runs.
class TestWindowClient : public PWindowClient {
 public:
  const char* GetWindowTitle() override { return "client test"; }
  int32_t GetWindowMode() override { return 0; }
  int32_t GetSupportedOrientations() override { return 12; }
  // Whatever size is asked for, the window layer gets the fixed one. Tests at other sizes change
  // the render target and the application's size instead.
  void ValidateWindowSize(float size[2], int32_t* mode) override {
    size[0] = kWindowWidth;
    size[1] = kWindowHeight;
    *mode = 0;
  }
  void SetWindowSize(uint32_t width, uint32_t height, int32_t mode) override {
    if (g_app) g_app->SetWindowSize(width, height, mode);
  }
  // A close pushed as the window's event reaches the application, as in the
  // main loop.
  bool CloseRequested() override { return g_app == nullptr || g_app->CloseRequested(); }
  void InitOpenGL() override { PelluxInitOpenGL(); }
  bool IsGLDebugRequested() override { return false; }
  void EnableGLDebug() override {}
  // Input from the window layer is dropped here, since tests call the application's handlers
  // themselves and stray events would disturb them.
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

// Destroys the shared window once, after the last test, because StartApp reuses an existing window
// and the fixture's TearDown leaves it open.
class WindowEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    if (PHasMainWindow()) PDestroyMainWindow();
  }
};
// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// object, so nothing here deletes it.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new WindowEnvironment);

}  // namespace

void ClientAppTest::SetUp() {
  TestFolders::SetUp();
  // The name is appended without a separator, so m_install has to end in one. A package that
  // cannot be copied throws and fails the test here.
  for (const char* pak : {"base.pak", "game.pak", "client.pak"}) {
    std::filesystem::copy_file(std::string(PELLUX_DATA_FOLDER) + "/" + pak, m_install + pak);
  }
  // Must be set before the window is created, as SDL picks its video driver when video starts.
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("XDG_RUNTIME_DIR", m_root.c_str(), 1);
  m_log = LogTail();
}

void ClientAppTest::TearDown() {
  // The application goes first, while the framebuffer it draws into and the folders it runs from
  // still exist. A test that never called StartApp has framebuffer 0 and nothing to free.
  m_app.reset();
  if (m_target.framebuffer) FreeRenderTarget(&m_target);
  m_target = RenderTarget();
  // The arguments are global to the process, so they are emptied to keep one test's options out of
  // the next.
  PSetArguments({});
  TestFolders::TearDown();
}

void ClientAppTest::StartApp(const std::vector<std::string>& options) {
  // Development mode: no single-instance lock between the tests.
  std::vector<std::string> arguments = {"corveline", "NoSteam=1", "Mode=dev"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  PSetArguments(arguments);
  // The Steam object is moved out, leaving m_steam null: a second StartApp in the same test runs
  // without it unless the test sets another.
  m_app = std::make_unique<TestClientApp>(std::move(m_steam));
  g_app = m_app.get();
  PSetMainThreadID(PGetCurrentThreadID());
  m_app->PreInit();
  m_app->ConnectEngine();
  // An assertion that fails here only leaves StartApp, so a caller that goes on to use the
  // application should check HasFatalFailure first.
  if (!PHasMainWindow()) {
    PCreateMainWindow(&g_windowClient);
    ASSERT_TRUE(PHasMainWindow()) << "no window on SDL's offscreen driver";
  }
  m_app->SetWindowSize(m_width, m_height, 0);
  m_app->Initialize();
  // A second StartApp in one test would otherwise leak the earlier target. Allocation needs the
  // window's GL context, so it comes after the window.
  if (m_target.framebuffer) FreeRenderTarget(&m_target);
  ASSERT_TRUE(AllocRenderTarget(&m_target, m_width, m_height, true));
  m_app->DrawInto(m_target.framebuffer);
}

// Needs a started application. The new framebuffer is handed over before the size changes, so
// nothing triggered by the resize draws into the freed one. m_width and m_height must match the
// target, because the pixel helpers index frames by them.
void ClientAppTest::ResizeWindow(int width, int height) {
  m_width = width;
  m_height = height;
  if (m_target.framebuffer) FreeRenderTarget(&m_target);
  ASSERT_TRUE(AllocRenderTarget(&m_target, width, height, true));
  m_app->DrawInto(m_target.framebuffer);
  m_app->SetWindowSize(width, height, 0);
}

void ClientAppTest::Frame(float seconds) {
  RunAppFrame(seconds);
  // In place of the swap: without it the software renderer piles up frames
  // until something reads back, and a texture upload then waits for them all.
  glFlush();
}

// World positions of 2D layers are window pixels already (the layer's root
// carries the logical space); sizes are in logical units.
void ClientAppTest::Click(Sprite* sprite, float seconds) {
  ASSERT_NE(sprite, nullptr);
  const float scale = m_app->Get2DLogicalSpace().scale;
  const Vector3 at = sprite->GetWorldPos();
  const Vector2 size = sprite->GetSize();
  const Vector3 pivot = sprite->GetPivot();
  // Steps from the pivot to the middle. For a sprite 200 units wide at scale 0.5, pivot 0 adds 50
  // pixels, pivot 0.5 adds none and pivot 1 takes 50 away.
  const float x = at.x + size.x * scale * (0.5f - pivot.x);
  const float y = at.y + size.y * scale * (0.5f - pivot.y);
  m_app->CursorMoved(1, x, y, false);
  Frame(seconds);
  m_app->CursorButtonPressed(1, x, y, 0);
  Frame(seconds);
  m_app->CursorButtonReleased(1, x, y, 0);
  Frame(seconds);
}

// Works through the full world matrix, where Click uses only position and scale, so it also suits
// sprites under rotated or scaled parents. Local space runs from 0 to the size, so the pivot needs
// no term here.
Vector3 ClientAppTest::CentreOf(Sprite* sprite) {
  EXPECT_NE(sprite, nullptr);
  if (!sprite) return {};
  const Vector2 size = sprite->GetSize();
  return sprite->GetWorldMatrix(true).TransformPoint({size.x * 0.5f, size.y * 0.5f, 0.0f});
}

void ClientAppTest::PressKey(int32_t key) {
  m_app->KeyPressed(key);
  m_app->KeyReleased(key);
  Frame();
}

// Sends no cursor move, unlike Click: a target that reacts to hovering needs the cursor brought
// there beforehand.
void ClientAppTest::ClickAt(const Vector3& at) {
  m_app->CursorButtonPressed(1, at.x, at.y, 0);
  Frame();
  Frame();
  m_app->CursorButtonReleased(1, at.x, at.y, 0);
  Frame();
  Frame();
}

void ClientAppTest::DragUp(Sprite* sprite) { DragUpFrom(CentreOf(sprite)); }

void ClientAppTest::DragUpFrom(const Vector3& from) {
  m_app->CursorMoved(1, from.x, from.y, false);
  Frame();
  m_app->CursorButtonPressed(1, from.x, from.y, 0);
  Frame();
  // Each move gets its own frame, so the drag is seen as gradual travel. Window y grows downwards:
  // the tenth step ends at from.y - 250, exactly where the button is let go.
  for (int step = 1; step <= 10; ++step) {
    m_app->CursorMoved(1, from.x, from.y - 25.0f * step, true);
    Frame();
  }
  m_app->CursorButtonReleased(1, from.x, from.y - 250.0f, 0);
  Frame();
  Frame();
}

bool ClientAppTest::RunUntil(const std::function<bool()>& done, float seconds) {
  return WaitUntil(done, [&] { Frame(seconds); });
}

void ClientAppTest::ReachFirstScreen() {
  // The menu can exist before it becomes the current scene, so all three conditions are asked. On
  // a timeout the log lines added so far explain what held it up.
  ASSERT_TRUE(RunUntil([&] {
    return m_app->GetLoadingScreen() == nullptr && m_app->GetMenuScreen() != nullptr &&
           m_app->GetScene() == m_app->GetMenuScreen();
  })) << m_log.Added();
}

// Binds the target itself, since a frame may leave another framebuffer bound. The PNG goes to the
// working directory, and a later call with the same name replaces it.
std::vector<uint8_t> ClientAppTest::ReadFrame(const char* name) {
  glBindFramebuffer(GL_FRAMEBUFFER, m_target.framebuffer);
  std::vector<uint8_t> pixels = ReadFramePixels(m_width, m_height);
  WritePNGFile((std::string(name) + ".png").c_str(), pixels.data(), m_width, m_height);
  return pixels;
}

// Measures the length of a transformed segment, so rotation does not change the result: a font
// size of 40 under a scale of 0.46875 gives 18.75 pixels.
float DrawnPixels(TextArea* area) {
  const Matrix3x4& world = area->GetWorldMatrix(true);
  const float size = static_cast<float>(area->GetFontSize());
  const Vector3 top = world.TransformPoint({0.0f, 0.0f, 0.0f});
  const Vector3 bottom = world.TransformPoint({0.0f, size, 0.0f});
  return std::hypot(bottom.x - top.x, bottom.y - top.y);
}

// Anything else that changes between the two frames, such as an animation, counts as ink, so the
// scene must be at rest. All areas are hidden together; those measured in one call should stand
// more than a font size apart, or they pick up each other's glyphs. Every area ends up visible,
// whatever it was before.
std::vector<int> ClientAppTest::InkHeights(const std::vector<TextArea*>& areas) {
  for (TextArea* area : areas) area->SetVisible(false);
  Frame();
  const std::vector<uint8_t> without = ReadFrame("legibility_without");
  for (TextArea* area : areas) area->SetVisible(true);
  Frame();
  const std::vector<uint8_t> with = ReadFrame("legibility_with");
  std::vector<int> heights;
  for (TextArea* area : areas) {
    const Matrix3x4& world = area->GetWorldMatrix(true);
    const Vector2 box = area->GetWindowSize();
    const Vector3 from = world.TransformPoint({0.0f, 0.0f, 0.0f});
    const Vector3 to = world.TransformPoint({box.x, box.y, 0.0f});
    const float slack = DrawnPixels(area);
    heights.push_back(InkedRows(with, without, from.x, to.x, from.y - slack, to.y + slack));
  }
  return heights;
}

std::vector<int> ClientAppTest::LineInkHeights(TextArea* area) {
  area->SetVisible(false);
  Frame();
  const std::vector<uint8_t> without = ReadFrame("legibility_without");
  area->SetVisible(true);
  Frame();
  const std::vector<uint8_t> with = ReadFrame("legibility_with");
  area->UpdateLayout(true);
  std::vector<int32_t> lines;
  for (const TextArea::GlyphExtent& glyph : area->GetGlyphExtents()) {
    if (glyph.right > glyph.left && (lines.empty() || lines.back() != glyph.line)) {
      lines.push_back(glyph.line);
    }
  }
  const Matrix3x4& world = area->GetWorldMatrix(true);
  const float width = area->GetWindowSize().x;
  std::vector<int> heights;
  for (int32_t line : lines) {
    const float top = area->GetLineExtent(line).x;
    // Still in the area's own units: a line starting at 40 with an ascent of 30 has its baseline
    // at 70, and the world matrix then turns both into window pixels.
    const float baseline = top + static_cast<float>(area->GetLines()[line].ascent);
    const Vector3 from = world.TransformPoint({0.0f, top, 0.0f});
    const Vector3 to = world.TransformPoint({width, baseline, 0.0f});
    heights.push_back(InkedRows(with, without, from.x, to.x, from.y, to.y));
  }
  return heights;
}

// Both frames must be RGBA of the current m_width by m_height. Blank rows between the first and
// last inked row are counted too, so the result is a height and not a number of inked rows.
int ClientAppTest::InkedRows(const std::vector<uint8_t>& with, const std::vector<uint8_t>& without,
                             float fromX, float toX, float fromY, float toY) const {
  const int x0 = std::clamp(static_cast<int>(fromX), 0, m_width - 1);
  const int x1 = std::clamp(static_cast<int>(toX), 0, m_width - 1);
  const int y0 = std::clamp(static_cast<int>(fromY), 0, m_height - 1);
  const int y1 = std::clamp(static_cast<int>(toY), 0, m_height - 1);
  int top = -1, bottom = -1;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const size_t at = (static_cast<size_t>(y) * m_width + x) * 4;
      int difference = 0;
      for (int c = 0; c < 3; ++c) difference += std::abs(with[at + c] - without[at + c]);
      // The three colour differences are summed and alpha is ignored: 20 + 20 + 20 is not ink, 21
      // + 20 + 20 is. This keeps faint edge pixels from adding rows. One such pixel settles the
      // row.
      if (difference > 60) {
        if (top < 0) top = y;
        bottom = y;
        break;
      }
    }
  }
  // Ink from row 100 to row 112 gives 13; no ink gives 0.
  return top < 0 ? 0 : bottom - top + 1;
}

int ClientAppTest::BareEdgeLines(const std::vector<uint8_t>& frame) const {
  auto black = [&](int x, int y) {
    const uint8_t* p = &frame[(static_cast<size_t>(y) * m_width + x) * 4];
    return p[0] == 0 && p[1] == 0 && p[2] == 0;
  };
  // Looks at three pixels going inwards from the edge, so the frame must be at least three pixels
  // each way.
  auto run = [&](int x, int y, int dx, int dy) {
    return black(x, y) && black(x + dx, y + dy) && black(x + 2 * dx, y + 2 * dy);
  };
  int bare = 0;
  // Each row is tested at both ends and each column at both ends, so a wholly black 1280 x 720
  // frame counts 2 * 720 + 2 * 1280 = 4000.
  for (int y = 0; y < m_height; ++y) {
    bare += run(0, y, 1, 0) ? 1 : 0;
    bare += run(m_width - 1, y, -1, 0) ? 1 : 0;
  }
  for (int x = 0; x < m_width; ++x) {
    bare += run(x, 0, 0, 1) ? 1 : 0;
    bare += run(x, m_height - 1, 0, -1) ? 1 : 0;
  }
  return bare;
}

std::vector<std::string> ClientAppTest::ButtonsOutsideTheWindow(Scene* scene) const {
  std::vector<std::string> outside;
  const float w = static_cast<float>(m_width), h = static_cast<float>(m_height);
  std::function<void(Entity*)> visit = [&](Entity* entity) {
    // Returning here skips the children as well, so a button under a hidden parent is never
    // reported.
    if (!entity->IsVisible()) return;
    if (auto* button = dynamic_cast<Button*>(entity); button && button->GetSprite()) {
      Sprite* sprite = button->GetSprite();
      const Matrix3x4& world = sprite->GetWorldMatrix(true);
      // Takes two opposite corners; the min and max below keep the test right for a mirrored
      // sprite, whose corners swap sides.
      const Vector3 a = world.TransformPoint({0.0f, 0.0f, 0.0f});
      const Vector3 b = world.TransformPoint({sprite->GetSize().x, sprite->GetSize().y, 0.0f});
      // Half a pixel of rounding either way.
      if (std::min(a.x, b.x) < -0.5f || std::min(a.y, b.y) < -0.5f ||
          std::max(a.x, b.x) > w + 0.5f || std::max(a.y, b.y) > h + 0.5f) {
        outside.push_back(button->GetFullName());
      }
    }
    for (Entity* child : entity->GetChildren()) visit(child);
  };
  for (unsigned i = 0; i < scene->GetLayerCount(); ++i) {
    const Scene::Layer* layer = scene->GetLayer(i);
    if (layer->type != Scene::LayerType_2D || !(layer->flags & Scene::LayerFlag_Enabled)) continue;
    if (layer->root) visit(layer->root);
  }
  return outside;
}

}  // namespace client_test

// What the loading screen draws at 1280 x 720: its background picture, the
// panels and the tip. The frames are saved beside the test as PNG files.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "client/app/loading_screen.h"
#include "client/sessions/tavern_game_session.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_state.h"
#include "engine/filesystem/package.h"
#include "game/play_material_db.h"
#include "tests/client/app/screens/app_fixture.h"

namespace client_test {
namespace {

struct Rgb {
  int r, g, b;
};

// A picture of "client.pak", decoded.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  Rgb At(int x, int y) const {
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2]};
  }
};

Picture ReadPicture(const char* name) {
  Picture picture;
  Package package;
  if (!package.Open("client.pak")) return picture;
  uint32_t size = 0;
  uint8_t* data = package.ReadFile(name, &size, false);
  if (!data) return picture;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, data, size)) {
    image.format = PNG_FORMAT_RGBA;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr);
  }
  free(data);
  return picture;
}

Rgb PixelAt(const std::vector<uint8_t>& frame, int x, int y) {
  const uint8_t* p = &frame[(static_cast<size_t>(y) * kWindowWidth + x) * 4];
  return {p[0], p[1], p[2]};
}

int Distance(Rgb a, Rgb b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

class LoadingScreenPixelsTest : public ClientAppTest {
 protected:
  // The loading screen over a duel held loading, its fade-in over; the
  // duel screen in `*held`.
  void ShowLoadingScreen(HeldScreen** held) {
    StartApp();
    ReachFirstScreen();
    m_app->makeDuel = [held](GameSession* session) { return *held = new HeldScreen(session); };
    PlayerConfig one, two;
    one.hero = "pirate";  // no picture of its own: the generic one, with a tip
    one.items[0] = "cutlass";
    two.hero = "crusader";
    two.items[0] = "rusted_blade";
    auto* session = new TavernGameSession();
    ASSERT_TRUE(session->init(one, two));
    m_app->StartGame(session);
    m_app->ProcessMessage("fade_out_done", "", "fader");
    ASSERT_TRUE(RunUntil([&] { return *held != nullptr; }));
    LoadingScreen* loading = m_app->GetLoadingScreen();
    ASSERT_NE(loading, nullptr);
    // The fader's fade-in ends after 0.3 s of frame time.
    ASSERT_TRUE(RunUntil(
        [&] { return loading->GetFader()->GetCurrentState()->GetName() == "shown"; }, 0.05f));
    Frame();
  }
};

TEST_F(LoadingScreenPixelsTest, BackgroundPanelsAndTipAt1280x720) {
  HeldScreen* held = nullptr;
  ASSERT_NO_FATAL_FAILURE(ShowLoadingScreen(&held));
  LoadingScreen* loading = m_app->GetLoadingScreen();
  std::vector<uint8_t> frame = ReadFrame("loading_screen_1280x720");
  held->Release();

  Picture background = ReadPicture("loading_screen_generic.png");
  ASSERT_GT(background.width, 0);
  // The background spans the window's width (2732 x 1536 logical units at
  // 720 / 1536 pixels a unit, centred).
  auto backgroundAt = [&](int x, int y) {
    float scale = 720.0f / 1536.0f;
    float left = (kWindowWidth - 2732.0f * scale) * 0.5f;
    int u = static_cast<int>((x + 0.5f - left) / (2732.0f * scale) * background.width);
    int v = static_cast<int>((y + 0.5f) / 720.0f * background.height);
    return background.At(std::clamp(u, 0, background.width - 1),
                         std::clamp(v, 0, background.height - 1));
  };
  // Sky between the stars and the hills.
  for (auto [x, y] : {std::pair{640, 382}, std::pair{60, 300}, std::pair{1220, 400}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    EXPECT_LE(Distance(PixelAt(frame, x, y), backgroundAt(x, y)), 10);
  }
  // The loading box: gold border, dark fill.
  EXPECT_LE(Distance(PixelAt(frame, 498, 640), {214, 171, 82}), 16);
  Rgb fill = PixelAt(frame, 515, 628);
  EXPECT_LT(fill.r, 40);
  EXPECT_LT(fill.b, 60);
  EXPECT_GT(Distance(fill, backgroundAt(515, 628)), 8);
  // The tip's box holds text: many of its pixels are not the background.
  int changed = 0, total = 0;
  for (int y = 540; y < 604; ++y) {
    for (int x = 266; x < 1014; ++x) {
      ++total;
      if (Distance(PixelAt(frame, x, y), backgroundAt(x, y)) > 40) ++changed;
    }
  }
  EXPECT_GT(changed, total / 100) << changed << " of " << total;
  // The copyright line sits below the box only when there is no tip.
  EXPECT_FALSE(loading->GetCopyright()->IsVisible());
}

struct Shape {
  int width, height;
};

class LoadingScreenShapeTest : public LoadingScreenPixelsTest,
                               public ::testing::WithParamInterface<Shape> {};

// In a window wider than 16:9 or narrower than 4:3 the picture keeps its
// place and size in the logical space and is drawn on out to the window's
// edges; the loading box stays whole inside the window.
TEST_P(LoadingScreenShapeTest, TheBackgroundCoversTheWindowAndTheBoxStaysInside) {
  m_width = GetParam().width;
  m_height = GetParam().height;
  HeldScreen* held = nullptr;
  ASSERT_NO_FATAL_FAILURE(ShowLoadingScreen(&held));
  LoadingScreen* loading = m_app->GetLoadingScreen();
  const std::string name =
      "loading_screen_" + std::to_string(m_width) + "x" + std::to_string(m_height);
  std::vector<uint8_t> frame = ReadFrame(name.c_str());
  held->Release();
  EXPECT_EQ(BareEdgeLines(frame), 0);

  Picture background = ReadPicture("loading_screen_generic.png");
  ASSERT_GT(background.width, 0);
  const float w = static_cast<float>(m_width), h = static_cast<float>(m_height);
  const LogicalSpace2D space = m_app->Get2DLogicalSpace();
  const float drawnWidth = 2732.0f * space.scale, drawnHeight = 1536.0f * space.scale;
  const float left = space.xOffset - 342.0f * space.scale, top = space.yOffset;
  auto at = [&](const std::vector<uint8_t>& rgba, int x, int y) {
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * m_width + x) * 4];
    return Rgb{p[0], p[1], p[2]};
  };
  // Near the window's corners and edges, where a 16:9 picture left strips.
  for (auto [x, y] : {std::pair{2, 60}, std::pair{m_width - 3, 60}, std::pair{m_width / 2, 2},
                      std::pair{m_width / 2, m_height - 3}, std::pair{2, m_height - 3}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    // Past the picture, its edge texel.
    const float u = std::clamp((x + 0.5f - left) / drawnWidth, 0.0f, 1.0f);
    const float v = std::clamp((y + 0.5f - top) / drawnHeight, 0.0f, 1.0f);
    Rgb expected =
        background.At(std::clamp(static_cast<int>(u * background.width), 0, background.width - 1),
                      std::clamp(static_cast<int>(v * background.height), 0, background.height - 1));
    EXPECT_LE(Distance(at(frame, x, y), expected), 12);
  }
  auto* border = dynamic_cast<Sprite*>(loading->FindEntity("loading_box.border"));
  ASSERT_NE(border, nullptr);
  const Matrix3x4& world = border->GetWorldMatrix(true);
  const Vector3 a = world.TransformPoint({0.0f, 0.0f, 0.0f});
  const Vector3 b = world.TransformPoint({border->GetSize().x, border->GetSize().y, 0.0f});
  EXPECT_GE(a.x, 0.0f);
  EXPECT_GE(a.y, 0.0f);
  EXPECT_LE(b.x, w);
  EXPECT_LE(b.y, h);
}

INSTANTIATE_TEST_SUITE_P(Shapes, LoadingScreenShapeTest,
                         ::testing::Values(Shape{2560, 1080}, Shape{1024, 1024}, Shape{1280, 720}),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace client_test

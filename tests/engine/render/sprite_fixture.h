// Shared pieces of the sprite and widget drawing tests: the sprite shaders
// from the source tree in the test package, atlases painted from a table of
// slots, and a scene whose frame draws into an offscreen target that the test
// reads back (transparent before each draw, so premultiplied colours are
// read as they were blended).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/entity/entity.h"
#include "engine/filesystem/package.h"
#include "engine/render/atlas.h"
#include "engine/render/scene.h"
#include "engine/render/sprite.h"
#include "tests/engine/render/image_files.h"
#include "tests/engine/render/render_fixture.h"
#include "tests/engine/support/lua_test_helpers.h"

namespace sprite_test {

// A scene that is loaded from the start, reads its atlases from its own copy
// of "test.pak" and lets the test run one frame's render state by hand.
class DrawScene : public Scene {
 public:
  DrawScene() {
    m_package = new Package();
    EXPECT_TRUE(m_package->Open("test.pak"));
    SetLoadState(LoadState_Loaded);
    root = new Entity(this);
  }
  ~DrawScene() override { delete root; }

  void SetState(LoadState state) { SetLoadState(state); }
  // Empties the render stacks and binds the window, as a frame starts.
  void StartFrame() { BeginFrame(); }

  // Owns what the test adds; not a layer, so nothing else updates it.
  Entity* root;
};

// One slot of a painted atlas: a rectangle of the page in pixels, filled
// with `left` (and its right half with `right` when that is given). The
// slot's own pixel size is the rectangle's unless `pixelWidth` is set.
struct PaintedSlot {
  std::string name;
  int x, y, width, height;
  std::vector<uint8_t> left;
  std::vector<uint8_t> right = {};
  const char* pivot = nullptr;
  float pixelWidth = 0.0f, pixelHeight = 0.0f;
};

// Channel values within `tolerance` of each other.
inline ::testing::AssertionResult PixelNear(const Pixel& actual, const Pixel& expected,
                                            int tolerance = 1) {
  auto near = [tolerance](uint8_t a, uint8_t b) { return std::abs(int(a) - int(b)) <= tolerance; };
  if (near(actual.r, expected.r) && near(actual.g, expected.g) && near(actual.b, expected.b) &&
      near(actual.a, expected.a)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "pixel " << actual << ", expected " << expected;
}

inline constexpr Pixel kTransparent{0, 0, 0, 0};

class SpriteDrawTest : public RenderTest {
 protected:
  static constexpr int kTargetSize = 128;

  void SetUp() override {
    RenderTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    TestApp().SetWindowSize(64, 64, 0);
    for (const char* file :
         {"sprite.vsh", "sprite.fsh", "shader_common.vsh", "shader_common.fsh"}) {
      std::string text = lua_test::ReadSourceFile((std::string("data/base/") + file).c_str());
      ASSERT_FALSE(text.empty()) << file << " not found in " << SourceFolder();
      WritePackageFile(file, text);
    }
    UseAsBasePackage();
    ASSERT_TRUE(AllocRenderTarget(&m_target, kTargetSize, kTargetSize, false));
  }

  void TearDown() override {
    if (!IsSkipped()) {
      delete m_scene;
      m_scene = nullptr;
      // The variants belong to this context.
      Sprite::ShutdownType();
      FreeRenderTarget(&m_target);
    }
    RenderTest::TearDown();
  }

  // The page "<name>.png" and its description, one slot per entry in order.
  void WriteAtlas(const std::string& name, int pageWidth, int pageHeight,
                  const std::vector<PaintedSlot>& slots) {
    PngImage page = SolidRGBA(pageWidth, pageHeight, 0, 0, 0, 0);
    std::string description = "<atlas num_pages=\"1\">\n";
    for (const PaintedSlot& slot : slots) {
      for (int y = slot.y; y < slot.y + slot.height; ++y) {
        for (int x = slot.x; x < slot.x + slot.width; ++x) {
          bool rightHalf = !slot.right.empty() && x >= slot.x + slot.width / 2;
          const std::vector<uint8_t>& color = rightHalf ? slot.right : slot.left;
          std::copy(color.begin(), color.end(), page.pixels.begin() + (y * pageWidth + x) * 4);
        }
      }
      float pixelWidth = slot.pixelWidth > 0.0f ? slot.pixelWidth : float(slot.width);
      float pixelHeight = slot.pixelHeight > 0.0f ? slot.pixelHeight : float(slot.height);
      description += "  <slot name=\"" + slot.name + "\" x=\"" +
                     std::to_string(float(slot.x) / pageWidth) + "\" y=\"" +
                     std::to_string(float(slot.y) / pageHeight) + "\" width=\"" +
                     std::to_string(float(slot.width) / pageWidth) + "\" height=\"" +
                     std::to_string(float(slot.height) / pageHeight) + "\" px_width=\"" +
                     std::to_string(int(pixelWidth)) + "\" px_height=\"" +
                     std::to_string(int(pixelHeight)) + "\"";
      if (slot.pivot) description += " pivot=\"" + std::string(slot.pivot) + "\"";
      description += "/>\n";
    }
    description += "</atlas>\n";
    WritePackageFile(name + ".png", EncodePNG(page));
    WritePackageFile(name + ".xml", description);
  }

  DrawScene* GetScene() {
    if (!m_scene) m_scene = new DrawScene();
    return m_scene;
  }

  // A new entity of type T under the scene's root.
  template <class T>
  T* Add(const char* name, const Vector3& position = {}) {
    T* entity = new T(GetScene());
    entity->SetName(name);
    entity->SetPosition(position);
    GetScene()->root->AddChild(entity);
    return entity;
  }

  // Takes an entity out of the scene's tree and deletes it.
  static void Discard(Entity* entity) {
    if (Entity* parent = entity->GetParent()) parent->RemoveChild(entity);
    delete entity;
  }

  // One frame of the scene's root into the target (cleared to transparent):
  // update with 0 seconds, then the render pass over what queued itself.
  void Draw() {
    DrawScene* scene = GetScene();
    scene->StartFrame();
    scene->PushRenderTarget(m_target, true);
    ClearTarget(m_target);
    scene->root->Update(0.0f);
    RenderEntityList(*scene->GetCurrentRenderList());
    scene->PopRenderTarget();
  }

  // The pixel at (x, y) counted from the target's top-left corner, as the
  // scene's 2D projection counts.
  Pixel At(int x, int y) { return ReadPixel(m_target, x, kTargetSize - 1 - y); }

  RenderTarget m_target;
  DrawScene* m_scene = nullptr;
};

}  // namespace sprite_test

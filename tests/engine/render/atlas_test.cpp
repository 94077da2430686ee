// Texture atlases on a real context: the shared registry and its reference
// counts, descriptions, mip chains and the LOD bias, the accepted image
// formats (read back from the textures), broken files, and pages decoded on
// loading threads that the main thread uploads within its budget.
#include "engine/render/atlas.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "engine/platform/clock.h"
#include "engine/platform/threads.h"
#include "tests/engine/render/image_files.h"
#include "tests/engine/render/render_fixture.h"
#include "tests/support/waiting.h"

namespace {

// The fake clock's time in nanoseconds for the test of the background order. It stands at
// namespace scope because the clock there is a lambda without captures, which has nowhere else to
// keep it.
uint64_t g_uploadOrderNow = 0;
// The colour type numbers of the PNG header. The tables below write colour with alpha as a plain
// 6.
constexpr int kPngGrey = 0, kPngRGB = 2, kPngPalette = 3, kPngGreyAlpha = 4;

using IsObject = GLboolean(GLAPIENTRY*)(GLuint);

// Starts and ends a test with the atlas code's global state at its defaults: no LOD bias, the real
// upload clock and a queue that takes pages. Tests may change all three, and a change left behind
// would show up in whichever test runs next.
class AtlasTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    // A skip or a fatal failure inside the base's SetUp only leaves that function, so it has to be
    // asked for here before the atlas state is touched.
    if (IsSkipped() || HasFatalFailure()) return;
    g_textureLODBias = 0;
    Atlas::SetUploadClock(nullptr);
    Atlas::InitUploadQueue();
  }
  void TearDown() override {
    g_textureLODBias = 0;
    Atlas::SetUploadClock(nullptr);
    // Comes after the clock is put back, so that this pass is timed by real time and not by a
    // test's fake clock. The pass also deletes textures whose atlas was released on a loading
    // thread, which the next test would otherwise inherit.
    Atlas::UploadPendingPages();
    RenderTest::TearDown();
  }

  void WritePNG(const std::string& name, const PngImage& image) {
    WritePackageFile(name, EncodePNG(image));
  }

  // The texture's pixels at a level, in the page's own format.
  static std::vector<uint8_t> TextureLevel(uint32_t texture, int level, GLenum format, int* width,
                                           int* height) {
    // Leaves texture 0 bound afterwards, not whatever was bound before, and so does
    // TextureParameter. A test that needs a binding has to make it after calling them.
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, height);
    // Any format other than GL_ALPHA and GL_RGB counts as four channels, so those two and GL_RGBA
    // are the ones to pass.
    int channels = format == GL_ALPHA ? 1 : format == GL_RGB ? 3 : 4;
    std::vector<uint8_t> pixels(static_cast<size_t>(*width) * *height * channels);
    glGetTexImage(GL_TEXTURE_2D, level, format, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return pixels;
  }

  static GLint TextureParameter(uint32_t texture, GLenum name) {
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
  }
};

// Atlas::Get on a thread of its own, as a scene's loader calls it.
Atlas* GetOnLoaderThread(Package* package, const char* name) {
  // The job lives in this function's stack frame and the thread writes its result into it. The
  // wait has to come before the return: it keeps the frame alive while the thread uses it, and
  // makes the result visible to the caller.
  struct Job {
    Package* package;
    const char* name;
    Atlas* atlas;
  } job{package, name, nullptr};
  PThreadHandle thread = PStartThread(
      [](void* argument) {
        auto* job = static_cast<Job*>(argument);
        job->atlas = Atlas::Get(job->package, job->name);
      },
      &job);
  PWaitForThread(thread);
  return job.atlas;
}

// Drops one reference away from the main thread and returns how many are left. When that was the
// last one, a texture the atlas already had outlives the call until the main thread's next
// UploadPendingPages.
int32_t ReleaseOnLoaderThread(Atlas* atlas) {
  struct Job {
    Atlas* atlas;
    int32_t left;
  } job{atlas, -1};
  PThreadHandle thread = PStartThread(
      [](void* argument) {
        auto* job = static_cast<Job*>(argument);
        job->left = job->atlas->Release();
      },
      &job);
  PWaitForThread(thread);
  return job.left;
}

}  // namespace

TEST_F(AtlasTest, RegistrySharesOneAtlasPerPackageAndNameAndCountsReferences) {
  WritePNG("ui.png", SolidRGBA(4, 2, 10, 20, 30));
  // The second package has an image of the same name but another size, so a width of 2 rather than
  // 4 shows which file was loaded. It lies outside the fixture's own package and therefore gets
  // its version file here.
  WriteInstallFile("other.pak/pak_version", "1\n");
  WriteInstallFile("other.pak/ui.png", EncodePNG(SolidRGBA(2, 2, 1, 2, 3)));
  Package* package = OpenPackage();
  Package other;
  ASSERT_TRUE(other.Open("other.pak"));

  Atlas* atlas = Atlas::Get(package, "ui");
  ASSERT_NE(atlas, nullptr);
  EXPECT_EQ(atlas->GetName(), "test.pak/ui");
  EXPECT_EQ(atlas->GetRefCount(), 1);
  EXPECT_EQ(Atlas::Get(package, "ui"), atlas);
  EXPECT_EQ(atlas->GetRefCount(), 2);

  Atlas* elsewhere = Atlas::Get(&other, "ui");
  ASSERT_NE(elsewhere, nullptr);
  EXPECT_NE(elsewhere, atlas);
  EXPECT_EQ(elsewhere->GetName(), "other.pak/ui");
  EXPECT_EQ(elsewhere->GetPages()[0].width, 2);
  EXPECT_EQ(elsewhere->Release(), 0);

  // Two calls of Get have made the count 2. AddRef makes it 3 and the releases take it to 2, 1 and
  // 0, where the atlas is deleted. The texture's number is fetched before the last release, as the
  // atlas cannot be asked for it afterwards.
  EXPECT_EQ(atlas->AddRef(), 3);
  EXPECT_EQ(atlas->Release(), 2);
  EXPECT_EQ(atlas->Release(), 1);
  uint32_t texture = atlas->GetPageTexture(0);
  EXPECT_EQ(atlas->Release(), 0);
  EXPECT_FALSE(DriverFunction<IsObject>("glIsTexture")(texture));  // deleted with the atlas

  // Gone from the registry: the next Get loads it anew.
  LogTail log;
  // The load message in a fresh log tail proves that the files were read again. Comparing pointers
  // would not, since a new atlas may get the address of the deleted one.
  atlas = Atlas::Get(package, "ui");
  ASSERT_NE(atlas, nullptr);
  EXPECT_TRUE(log.Contains("Page 0 of atlas 'test.pak/ui' loaded in "));
  EXPECT_EQ(atlas->GetRefCount(), 1);
  EXPECT_EQ(atlas->Release(), 0);

  EXPECT_EQ(Atlas::Get(nullptr, "ui"), nullptr);
  EXPECT_TRUE(m_log.Contains("NULL package for name 'ui'."));
  EXPECT_EQ(Atlas::Get(package, "nothing"), nullptr);
  EXPECT_TRUE(m_log.Contains("Cannot find page 0 for atlas 'test.pak/nothing'."));
}

// A name whose key or file names would be cut is refused, rather than being
// taken for the atlas whose name it was cut to.
TEST_F(AtlasTest, NamesTooLongForTheirKeyAreRefused) {
  // That ending has 15 characters, so the longest file name comes to 255.
  const std::string longest(240, 'n');  // "_4095-mip15.png" still fits after it
  WritePNG(longest + ".png", SolidRGBA(2, 2, 1, 2, 3));
  Package* package = OpenPackage();
  Atlas* atlas = Atlas::Get(package, longest.c_str());
  ASSERT_NE(atlas, nullptr);
  EXPECT_EQ(atlas->GetName(), "test.pak/" + longest);
  // The first name is one character over the limit. The other two differ from each other, and from
  // the loaded atlas, only after character 240: cut there, both would find the atlas already in
  // the registry instead of failing.
  for (const std::string& name :
       {longest + "x", longest + std::string(30, 'y'), longest + std::string(30, 'z')}) {
    LogTail log;
    EXPECT_EQ(Atlas::Get(package, name.c_str()), nullptr);
    // The start of the name and the end of the sentence are looked for separately, so the test
    // does not depend on how much of the long name the log keeps.
    EXPECT_TRUE(log.Contains("ERROR: Atlas name '" + name.substr(0, 200)));
    EXPECT_TRUE(log.Contains("' is too long.")) << log.Added().substr(0, 300);
  }
  // Still 1: none of the refused names was answered with another reference to the loaded atlas.
  EXPECT_EQ(atlas->GetRefCount(), 1);
  EXPECT_EQ(atlas->Release(), 0);
}

TEST_F(AtlasTest, AnImageWithoutDescriptionIsOneSlotCoveringIt) {
  WritePNG("card.png", SolidRGBA(6, 3, 1, 2, 3));
  Atlas* atlas = Atlas::Get(OpenPackage(), "card");
  ASSERT_NE(atlas, nullptr);
  EXPECT_TRUE(m_log.Contains("Page 0 of atlas 'test.pak/card' will be loaded on the main thread."));
  // The slot's place and size are fractions of the page, 0 to 1, while pixelWidth and pixelHeight
  // are in pixels. The 6x3 image therefore gives a 1.0 by 1.0 slot of 6 by 3 pixels, with the
  // pivot at its first corner.
  ASSERT_EQ(atlas->GetSlots().size(), 1u);
  const Atlas::SlotInfo& slot = atlas->GetSlots()[0];
  EXPECT_EQ(slot.x, 0.0f);
  EXPECT_EQ(slot.y, 0.0f);
  EXPECT_EQ(slot.width, 1.0f);
  EXPECT_EQ(slot.height, 1.0f);
  EXPECT_EQ(slot.pivot.x, 0.0f);
  EXPECT_EQ(slot.pivot.y, 0.0f);
  EXPECT_EQ(slot.pixelWidth, 6.0f);
  EXPECT_EQ(slot.pixelHeight, 3.0f);
  EXPECT_EQ(slot.name, "");
  EXPECT_EQ(slot.page, 0);
  EXPECT_EQ(atlas->FindSlot(""), -1);  // the unnamed slot is not in the name index
  ASSERT_EQ(atlas->GetPages().size(), 1u);
  const Atlas::Page& page = atlas->GetPages()[0];
  EXPECT_NE(page.texture, 0u);
  EXPECT_EQ(page.pixels[0], nullptr);  // uploaded and freed at once
  EXPECT_EQ(page.glFormat, static_cast<uint32_t>(GL_RGBA));
  // The only reference has to go before the next Get. While the atlas lived, the registry would
  // hand it back without reading the description written below.
  atlas->Release();

  // Unreadable description text also means a single image.
  WritePackageFile("card.xml", "<atlas num_pages=");
  atlas = Atlas::Get(OpenPackage(), "card");
  ASSERT_NE(atlas, nullptr);
  EXPECT_EQ(atlas->GetSlots().size(), 1u);
  EXPECT_EQ(atlas->GetSlots()[0].pixelWidth, 6.0f);
  atlas->Release();
}

TEST_F(AtlasTest, DescriptionGivesPagesAndSlotsFoundByName) {
  WritePNG("ui_0.png", SolidRGBA(4, 4, 255, 0, 0));
  WritePNG("ui_1.png", SolidRGBA(2, 2, 0, 0, 255));
  WritePNG("ui.png", SolidRGBA(1, 1, 9, 9, 9));  // not read: the atlas has two pages
  // Five of these elements become slots, numbered in file order: star 0, arrow 1, the unnamed one
  // 2, the second star 3 and banner 4. The group and the element with the phone prefix take no
  // number, and num_slots="9" does not count. Arrow's leading space in x and double space in pivot
  // have to parse as well.
  WritePackageFile("ui.xml",
                   "<?xml version=\"1.0\"?>\n"
                   "<!-- two pages -->\n"
                   "<atlas num_slots=\"9\" num_pages=\"2\">\n"
                   "  <slot x=\"0\" y=\"0.5\" width=\"0.5\" height=\"0.25\" px_width=\"2\" "
                   "px_height=\"1\" name=\"star\" pivot=\"center\"/>\n"
                   "  <slot x=\" 0.25\" y=\"0\" width=\"1\" height=\"1\" px_width=\"2\" "
                   "px_height=\"2\" name=\"arrow\" page=\"1\" pivot=\"0.25  0.75\"/>\n"
                   "  <group/>\n"
                   "  <slot x=\"0\" y=\"0\" width=\"1\" height=\"1\" px_width=\"4\" "
                   "px_height=\"4\"/>\n"
                   "  <phone:slot x=\"0\" y=\"0\" width=\"1\" height=\"1\" px_width=\"4\" "
                   "px_height=\"4\" name=\"phone_only\"/>\n"
                   "  <slot x=\"0\" y=\"0\" width=\"1\" height=\"1\" px_width=\"4\" "
                   "px_height=\"4\" name=\"star\"/>\n"
                   "  <slot x=\"0\" y=\"0\" width=\"1\" height=\"1\" px_width=\"4\" "
                   "px_height=\"4\" name=\"banner\" phone:name=\"phone\"/>\n"
                   "</atlas>\n");
  Atlas* atlas = Atlas::Get(OpenPackage(), "ui");
  ASSERT_NE(atlas, nullptr) << m_log.Added();
  ASSERT_EQ(atlas->GetPages().size(), 2u);
  EXPECT_EQ(atlas->GetPages()[0].width, 4);
  EXPECT_EQ(atlas->GetPages()[1].width, 2);
  int width = 0, height = 0;
  // Index 2 is the blue byte of the first pixel. Of the three images only ui_1.png is pure blue,
  // so this shows that page 1 was read from the right file.
  EXPECT_EQ(TextureLevel(atlas->GetPageTexture(1), 0, GL_RGBA, &width, &height)[2], 255);

  const std::vector<Atlas::SlotInfo>& slots = atlas->GetSlots();
  ASSERT_EQ(slots.size(), 5u);
  EXPECT_EQ(slots[0].y, 0.5f);
  EXPECT_EQ(slots[0].height, 0.25f);
  EXPECT_EQ(slots[0].pixelWidth, 2.0f);
  // The word "center" stands for 0.5, 0.5. A slot may instead give two numbers, as arrow does.
  EXPECT_EQ(slots[0].pivot.x, 0.5f);
  EXPECT_EQ(slots[0].pivot.y, 0.5f);
  EXPECT_EQ(slots[1].x, 0.25f);
  EXPECT_EQ(slots[1].page, 1);
  EXPECT_EQ(slots[1].pivot.x, 0.25f);
  EXPECT_EQ(slots[1].pivot.y, 0.75f);
  EXPECT_EQ(slots[2].name, "");
  EXPECT_EQ(slots[2].page, 0);

  EXPECT_EQ(atlas->FindSlot("arrow"), 1);
  EXPECT_EQ(atlas->FindSlot("star"), 0);  // of two slots named alike, the first
  EXPECT_EQ(atlas->FindSlot("banner"), 4);
  EXPECT_EQ(atlas->FindSlot("phone_only"), -1);  // filtered out on this device
  // The prefixed attribute on banner is left out like the prefixed element: the slot keeps its
  // plain name and cannot be found under the other one.
  EXPECT_EQ(atlas->FindSlot("phone"), -1);
  // Near misses for the name index: a prefix of a name, a name with one letter more, one that
  // sorts after all the others, and one that differs only in case. A lookup that compared loosely
  // would take one of them for a hit.
  EXPECT_EQ(atlas->FindSlot("sta"), -1);
  EXPECT_EQ(atlas->FindSlot("stars"), -1);
  EXPECT_EQ(atlas->FindSlot("zzz"), -1);
  EXPECT_EQ(atlas->FindSlot("Arrow"), -1);
  atlas->Release();

  // One page: the page file is named after the atlas itself.
  WritePackageFile("one.xml",
                   "<atlas num_pages=\"1\"><slot x=\"0\" y=\"0\" width=\"1\" height=\"1\" "
                   "px_width=\"1\" px_height=\"1\" name=\"only\"/></atlas>");
  WritePNG("one.png", SolidRGBA(1, 1, 0, 255, 0));
  // A decoy of another size: a width of 1 below shows that a page count of 1 reads one.png and not
  // the numbered file.
  WritePNG("one_0.png", SolidRGBA(3, 3, 0, 0, 0));
  atlas = Atlas::Get(OpenPackage(), "one");
  ASSERT_NE(atlas, nullptr);
  EXPECT_EQ(atlas->GetPages()[0].width, 1);
  EXPECT_EQ(atlas->FindSlot("only"), 0);
  atlas->Release();
}

TEST_F(AtlasTest, BrokenDescriptionsFailTheAtlas) {
  const std::string slot =
      "<slot x=\"0\" y=\"0\" width=\"1\" height=\"1\" px_width=\"1\" px_height=\"1\"/>";
  struct Case {
    std::string description;
    std::string expected;
  };
  // The cases pin down what a description must hold. A count that is no number reads as 0 and is
  // refused like 0. A slot needs its place, size and pixel size as numbers, and a page from 0 to
  // the count less one, so page 2 of 2 fails. A pivot is "center" or two numbers. Where a good
  // slot comes first, the message has to name slot 1.
  const Case cases[] = {
      {"<sheet/>", "Cannot find <atlas> node in description file for atlas 'test.pak/bad'."},
      {"<atlas num_pages=\"0\"/>", "Invalid page count 0 in description."},
      {"<atlas num_pages=\"-3\"/>", "Invalid page count -3 in description."},
      {"<atlas num_pages=\"many\"/>", "Invalid page count 0 in description."},
      {"<atlas num_pages=\"100000000\"/>", "Invalid page count 100000000 in description."},
      {"<atlas num_pages=\"3\"/>", "Cannot find page 2 for atlas 'test.pak/bad'."},
      {"<atlas><slot/></atlas>", "Invalid definition for slot 0 in atlas 'test.pak/bad'."},
      {"<atlas>" + slot + "<slot x=\"0\" y=\"0\" width=\"1\" height=\"1\" px_width=\"1\"/></atlas>",
       "Invalid definition for slot 1 in atlas 'test.pak/bad'."},
      {"<atlas><slot x=\"abc\" y=\"0\" width=\"1\" height=\"1\" px_width=\"1\" "
       "px_height=\"1\"/></atlas>",
       "Invalid definition for slot 0 in atlas 'test.pak/bad'."},
      {"<atlas num_pages=\"2\"><slot x=\"0\" y=\"0\" width=\"1\" height=\"1\" px_width=\"1\" "
       "px_height=\"1\" page=\"2\"/></atlas>",
       "Invalid definition for slot 0 in atlas 'test.pak/bad'."},
      {"<atlas><slot x=\"0\" y=\"0\" width=\"1\" height=\"1\" px_width=\"1\" px_height=\"1\" "
       "page=\"-1\"/></atlas>",
       "Invalid definition for slot 0 in atlas 'test.pak/bad'."},
      {"<atlas><slot x=\"0\" y=\"0\" width=\"1\" height=\"1\" px_width=\"1\" px_height=\"1\" "
       "pivot=\"left\"/></atlas>",
       "Invalid pivot value 'left' for slot 0 in atlas 'test.pak/bad'."},
      {"<atlas>" + slot +
           "<slot x=\"0\" y=\"0\" width=\"1\" height=\"1\" px_width=\"1\" px_height=\"1\" "
           "pivot=\"0.5\"/></atlas>",
       "Invalid pivot value '0.5' for slot 1 in atlas 'test.pak/bad'."},
  };
  // These images are all valid, so the atlas can fail only through its description. With
  // num_pages="3" pages 0 and 1 are found, and page 2 is the first one missing.
  WritePNG("bad.png", SolidRGBA(2, 2, 0, 0, 0));
  WritePNG("bad_0.png", SolidRGBA(2, 2, 0, 0, 0));
  WritePNG("bad_1.png", SolidRGBA(2, 2, 0, 0, 0));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    WritePackageFile("bad.xml", c.description);
    LogTail log;
    // The name is the same in each round. That works because a failed Get leaves nothing in the
    // registry, so the next round reads its own description.
    EXPECT_EQ(Atlas::Get(OpenPackage(), "bad"), nullptr);
    EXPECT_TRUE(log.Contains(c.expected)) << log.Added();
  }
}

TEST_F(AtlasTest, MipChainStartsAtTheLodBiasAndEndsAtTheFirstGap) {
  struct Case {
    const char* name;
    std::vector<int> levels;  // mip files present; level m is 8x4 >> m
    uint32_t bias;
    // The number of the mip file that becomes level 0 of the texture.
    int expectedStart;
    uint32_t expectedMips;
  };
  // A bias of 1 drops the 8x4 file and starts at 4x2. A bias of 5 goes past the chain and stops at
  // its last file, level 2. With files 0, 1 and 3 the chain is 0 and 1, since 2 is missing. The
  // last case has sizes 8x4, 4x2, 2x1, 1x1 and 1x1: shifted sizes stay at 1 at least.
  const Case cases[] = {
      {"full chain", {0, 1, 2}, 0, 0, 3},         {"bias skips the finest", {0, 1, 2}, 1, 1, 2},
      {"no full image", {1, 2}, 0, 1, 2},         {"bias beyond the chain", {0, 1, 2}, 5, 2, 1},
      {"gap ends the chain", {0, 1, 3}, 0, 0, 2}, {"down to one pixel", {0, 1, 2, 3, 4}, 0, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder per case, numbered by the case's place in the table. Sharing one would let an
    // earlier case's files fill the gap a later case needs.
    std::string folder = std::string("mips") + std::to_string(&c - cases) + ".pak/";
    WriteInstallFile(folder + "pak_version", "1\n");
    for (int level : c.levels) {
      std::string file = level == 0 ? "b.png" : "b-mip" + std::to_string(level) + ".png";
      // Each level in a colour of its own.
      WriteInstallFile(folder + file,
                       EncodePNG(SolidRGBA(std::max(8 >> level, 1), std::max(4 >> level, 1),
                                           static_cast<uint8_t>(40 * level), 0, 0)));
    }
    Package package;
    ASSERT_TRUE(package.Open(folder.substr(0, folder.size() - 1).c_str()));
    // Has to be set before Get, which reads the bias when it chooses the files to load.
    g_textureLODBias = c.bias;
    LogTail log;
    Atlas* atlas = Atlas::Get(&package, "b");
    ASSERT_NE(atlas, nullptr) << log.Added();
    const Atlas::Page& page = atlas->GetPages()[0];
    EXPECT_EQ(page.numMips, c.expectedMips);
    EXPECT_EQ(page.width, 8 >> c.expectedStart);
    EXPECT_TRUE(log.Contains("(" + std::to_string(c.expectedMips) + " mips starting at " +
                             std::to_string(c.expectedStart) + ")."))
        << log.Added();
    // The slot has the image's full size whatever was skipped.
    EXPECT_EQ(atlas->GetSlots()[0].pixelWidth, 8.0f);
    EXPECT_EQ(atlas->GetSlots()[0].pixelHeight, 4.0f);

    for (uint32_t level = 0; level < c.expectedMips; ++level) {
      int width = 0, height = 0;
      std::vector<uint8_t> pixels =
          TextureLevel(page.texture, static_cast<int>(level), GL_RGBA, &width, &height);
      // Turns the texture's level back into the number of the file it came from. With a bias of 1,
      // level 0 is file 1, so 4x2 pixels with a red of 40 are expected.
      int source = c.expectedStart + static_cast<int>(level);
      EXPECT_EQ(width, std::max(8 >> source, 1));
      EXPECT_EQ(height, std::max(4 >> source, 1));
      EXPECT_EQ(pixels[0], 40 * source) << "level " << level;
    }
    // GL assumes by default that a chain goes down to 1x1, and treats a texture whose chain ends
    // sooner as incomplete. The maximum level tells it where this one stops.
    EXPECT_EQ(TextureParameter(page.texture, GL_TEXTURE_MAX_LEVEL),
              static_cast<GLint>(c.expectedMips) - 1);
    // A lone level gets plain linear filtering, since there is no second level to blend with.
    EXPECT_EQ(TextureParameter(page.texture, GL_TEXTURE_MIN_FILTER),
              c.expectedMips == 1 ? GL_LINEAR : GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(TextureParameter(page.texture, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(TextureParameter(page.texture, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(TextureParameter(page.texture, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    GLfloat lodBias = 0.0f;
    glBindTexture(GL_TEXTURE_2D, page.texture);
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, &lodBias);
    glBindTexture(GL_TEXTURE_2D, 0);
    // This is GL's own bias, which makes sampling prefer a slightly finer level. It is separate
    // from g_textureLODBias, which decides what is loaded at all, and stays the same in all these
    // cases.
    EXPECT_EQ(lodBias, -0.5f);
    atlas->Release();
  }
}

TEST_F(AtlasTest, MipOfTheWrongFormatEndsTheChainButThePageLoads) {
  struct Case {
    const char* name;
    std::string mip1;
    const char* expected;
  };
  // The right size for mip 1 of an 8x4 page, 4x2, but with three channels where the page has four,
  // so only the channel count is wrong.
  PngImage rgb{4, 2, kPngRGB, 8, false, Fill(4, 2, {1, 2, 3}), {}, {}};
  const Case cases[] = {
      {"wrong size", EncodePNG(SolidRGBA(3, 2, 0, 0, 0)),
       "Invalid format for mip 1 of page 0 for atlas 'test.pak/b': expected 4x2@4BPP, got "
       "3x2@4BPP."},
      {"wrong channels", EncodePNG(rgb),
       "Invalid format for mip 1 of page 0 for atlas 'test.pak/b': expected 4x2@4BPP, got "
       "4x2@3BPP."},
      {"undecodable", "not a png", "Cannot load mip 1 of page 0 for atlas 'test.pak/b'."},
  };
  WritePNG("b.png", SolidRGBA(8, 4, 0, 0, 0));
  // A valid mip 2, present in each case. The count of 1 below therefore shows that loading stops
  // at the bad mip and does not step over it.
  WritePNG("b-mip2.png", SolidRGBA(2, 1, 0, 0, 0));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WritePackageFile("b-mip1.png", c.mip1);
    LogTail log;
    Atlas* atlas = Atlas::Get(OpenPackage(), "b");
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->GetPages()[0].numMips, 1u);
    EXPECT_TRUE(log.Contains(c.expected)) << log.Added();
    // Lets the atlas go before the next round, which would otherwise get this one back instead of
    // reading the new mip file.
    atlas->Release();
  }
}

TEST_F(AtlasTest, ImageFormatsBecomeTheirTextureFormats) {
  // 5 x 3 pixels: odd rows, so the row packing shows.
  const int w = 5, h = 3;
  std::vector<uint8_t> rgba, rgb, grey, greyAlpha, indices;
  // Values that differ from pixel to pixel, so that a shifted row or swapped channel shows. The
  // grey runs from 0 to 224 in steps of 16, the alpha of the RGBA image from 0 to 238 in steps of
  // 17.
  for (int i = 0; i < w * h; ++i) {
    uint8_t v = static_cast<uint8_t>(i * 16);
    rgba.insert(rgba.end(), {v, static_cast<uint8_t>(255 - v), 77, static_cast<uint8_t>(i * 17)});
    rgb.insert(rgb.end(), {v, 5, static_cast<uint8_t>(255 - v)});
    grey.push_back(v);
    greyAlpha.insert(greyAlpha.end(), {v, static_cast<uint8_t>(255 - v)});
    indices.push_back(static_cast<uint8_t>(i % 3));
  }
  const std::vector<uint8_t> palette = {200, 100, 50, 255, 255, 255, 10, 20, 30};
  // One alpha for each palette colour, in order. The first colour (200, 100, 50) with alpha 128
  // gives 100.4, 50.2 and 25.1, rounded to 100, 50 and 25. The second has alpha 0 and loses its
  // colour altogether.
  const std::vector<uint8_t> alphas = {128, 0, 255};
  // Palette colours with their alpha premultiplied: c * a / 255 rounded, so
  // an opaque colour stays exactly as it is.
  const std::vector<uint8_t> premultiplied[3] = {
      {100, 50, 25, 128}, {0, 0, 0, 0}, {10, 20, 30, 255}};
  std::vector<uint8_t> paletteRGBA, paletteRGB, greyAlphaRGBA;
  for (int i = 0; i < w * h; ++i) {
    const std::vector<uint8_t>& p = premultiplied[i % 3];
    paletteRGBA.insert(paletteRGBA.end(), p.begin(), p.end());
    // Without alphas the palette's three-byte entries are copied as they are. Pixel 4 has index 1
    // and takes bytes 3 to 5.
    paletteRGB.insert(paletteRGB.end(), palette.begin() + (i % 3) * 3,
                      palette.begin() + (i % 3) * 3 + 3);
    // The grey goes into all three colour channels and the alpha is carried over. Unlike the
    // palette's colours these are not premultiplied: pixel 1 keeps its grey of 16 beside an alpha
    // of 239.
    greyAlphaRGBA.insert(greyAlphaRGBA.end(),
                         {grey[i], grey[i], grey[i], static_cast<uint8_t>(255 - grey[i])});
  }
  struct Case {
    const char* name;
    PngImage image;
    GLenum format;
    std::vector<uint8_t> expected;
    // Whether the page should keep a copy of its alpha for hit tests. In the table below that is
    // so for the images that become RGBA. The grey one has no mask, though its texture holds
    // nothing but alpha.
    bool alphaMask;
  };
  const Case cases[] = {
      {"RGBA unchanged", {w, h, 6, 8, false, rgba, {}, {}}, GL_RGBA, rgba, true},
      {"interlaced RGBA", {w, h, 6, 8, true, rgba, {}, {}}, GL_RGBA, rgba, true},
      {"RGB", {w, h, kPngRGB, 8, false, rgb, {}, {}}, GL_RGB, rgb, false},
      {"grey as alpha", {w, h, kPngGrey, 8, false, grey, {}, {}}, GL_ALPHA, grey, false},
      {"grey with alpha widened",
       {w, h, kPngGreyAlpha, 8, false, greyAlpha, {}, {}},
       GL_RGBA,
       greyAlphaRGBA,
       true},
      {"palette", {w, h, kPngPalette, 8, false, indices, palette, {}}, GL_RGB, paletteRGB, false},
      {"palette with transparency premultiplied",
       {w, h, kPngPalette, 8, false, indices, palette, alphas},
       GL_RGBA,
       paletteRGBA,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WritePNG("image.png", c.image);
    Atlas* atlas = Atlas::Get(OpenPackage(), "image");
    ASSERT_NE(atlas, nullptr) << m_log.Added();
    const Atlas::Page& page = atlas->GetPages()[0];
    EXPECT_EQ(page.glFormat, static_cast<uint32_t>(c.format));
    int width = 0, height = 0;
    EXPECT_EQ(TextureLevel(page.texture, 0, c.format, &width, &height), c.expected);
    EXPECT_EQ(width, w);
    EXPECT_EQ(height, h);
    // Asks the driver how the texture is stored: eight bits of alpha and no red, so one byte a
    // pixel was kept and the image was not widened to colour.
    if (c.format == GL_ALPHA) {
      GLint red = -1, alpha = -1;
      glBindTexture(GL_TEXTURE_2D, page.texture);
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_RED_SIZE, &red);
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_ALPHA_SIZE, &alpha);
      glBindTexture(GL_TEXTURE_2D, 0);
      EXPECT_EQ(red, 0);
      EXPECT_EQ(alpha, 8);
    }
    // The alpha mask keeps the image's own alpha, before premultiplication.
    EXPECT_EQ(!page.alphaMask.empty(), c.alphaMask);
    if (c.alphaMask) {
      ASSERT_EQ(page.alphaMask.size(), static_cast<size_t>(w * h));
      // The fourth byte of each expected pixel serves here even for the premultiplied palette,
      // because premultiplying changes the colours and leaves the alpha alone.
      for (int i = 0; i < w * h; ++i) EXPECT_EQ(page.alphaMask[i], c.expected[i * 4 + 3]) << i;
    }
    atlas->Release();
  }

  // JPEG: RGB, no alpha mask, so every hit test passes.
  WritePackageFile("photo.jpg", EncodeJPEG(16, 8, 3, Fill(16, 8, {10, 200, 90})));
  Atlas* atlas = Atlas::Get(OpenPackage(), "photo");
  ASSERT_NE(atlas, nullptr);
  const Atlas::Page& page = atlas->GetPages()[0];
  EXPECT_EQ(page.glFormat, static_cast<uint32_t>(GL_RGB));
  EXPECT_TRUE(page.alphaMask.empty());
  int width = 0, height = 0;
  std::vector<uint8_t> pixels = TextureLevel(page.texture, 0, GL_RGB, &width, &height);
  EXPECT_EQ(width, 16);
  // Pixel 37 is column 5 of row 2 in an image 16 wide, a place away from the edges. JPEG loses a
  // little even on a flat colour, hence the tolerance of 4.
  EXPECT_NEAR(pixels[3 * 37], 10, 4);
  EXPECT_NEAR(pixels[3 * 37 + 1], 200, 4);
  EXPECT_NEAR(pixels[3 * 37 + 2], 90, 4);
  for (Vector2 uv : {Vector2{0, 0}, Vector2{0.5f, 0.5f}, Vector2{1, 1}}) {
    EXPECT_EQ(atlas->GetAlpha(0, uv), 255);
  }
  atlas->Release();
}

TEST_F(AtlasTest, AlphaLookupMapsTheSlotOntoTheMask) {
  // 8 x 4 pixels, alpha = 16 x + y.
  PngImage image;
  image.width = 8;
  image.height = 4;
  // Each texel gets an alpha that tells its place, as y stays below 16: column 4 of row 2 has 66,
  // and the largest, at 7, 3, is 115. A wrong lookup thus shows which texel it hit.
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      image.pixels.insert(image.pixels.end(), {0, 0, 0, static_cast<uint8_t>(16 * x + y)});
    }
  }
  WritePNG("mask.png", image);
  // The slot is the lower right quarter of the page, columns 4 to 7 and rows 2 and 3, so its own
  // 0, 0 is texel 4, 2.
  WritePackageFile("mask.xml",
                   "<atlas><slot x=\"0.5\" y=\"0.5\" width=\"0.5\" height=\"0.5\" px_width=\"4\" "
                   "px_height=\"2\" name=\"corner\"/></atlas>");
  Atlas* atlas = Atlas::Get(OpenPackage(), "mask");
  ASSERT_NE(atlas, nullptr);
  struct Case {
    Vector2 uv;
    int x, y;
  };
  // For 0.3, 0.6 the column is (0.5 + 0.3 x 0.5) x 8 = 5.2 and the row (0.5 + 0.6 x 0.5) x 4 =
  // 3.2, both cut to whole numbers. The point -0.5, 0.0 gives column 2, outside the slot but still
  // on the page: the clamp is to the page's edges, not the slot's.
  const Case cases[] = {
      {{0.0f, 0.0f}, 4, 2},  {{0.3f, 0.6f}, 5, 3},   {{0.99f, 0.99f}, 7, 3},
      {{1.0f, 1.0f}, 7, 3},  {{5.0f, 9.0f}, 7, 3},    // clamped to the last texel
      {{-0.5f, 0.0f}, 2, 2}, {{-9.0f, -9.0f}, 0, 0},  // and to the first
  };
  for (const Case& c : cases) {
    EXPECT_EQ(atlas->GetAlpha(0, c.uv), 16 * c.x + c.y) << c.uv.x << ", " << c.uv.y;
  }
  // A slot number out of range answers 255, as a page without a mask does, so a hit test on it
  // passes.
  EXPECT_EQ(atlas->GetAlpha(1, Vector2{0, 0}), 255);
  EXPECT_EQ(atlas->GetAlpha(-1, Vector2{0, 0}), 255);
  atlas->Release();
}

namespace {

// `png` with the size in its header replaced (and the header's check sum made
// good again): a file whose pixels were never there.
std::string WithPngSize(std::string png, uint32_t width, uint32_t height) {
  // Signature (8), IHDR length (4) and type (4), then width and height.
  for (int i = 0; i < 4; ++i) {
    // PNG stores numbers with the highest byte first. A width of 8193 is written as the bytes 0,
    // 0, 32 and 1.
    png[16 + i] = static_cast<char>(width >> (24 - 8 * i));
    png[20 + i] = static_cast<char>(height >> (24 - 8 * i));
  }
  // The check sum covers the chunk's type and its 13 bytes of data but not its length, so it
  // starts at byte 12 and is stored at byte 29. With the old sum left in, the file would be
  // refused as damaged before its size was looked at.
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 4 + 13);
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
  return png;
}

// `jpeg` with the size in its frame header replaced.
std::string WithJpegSize(std::string jpeg, uint16_t width, uint16_t height) {
  // Starts after the two bytes that open a JPEG, and the bound keeps the last byte written, i + 8,
  // inside the string. The first baseline frame header found is changed and the search ends there.
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (static_cast<uint8_t>(jpeg[i]) == 0xFF && static_cast<uint8_t>(jpeg[i + 1]) == 0xC0) {
      // Marker, length (2), precision (1), then height and width.
      jpeg[i + 5] = static_cast<char>(height >> 8);
      // The cast keeps the low byte, so a height of 9000 becomes 35 and 40. In this header the
      // height comes before the width, the other way round than in PNG.
      jpeg[i + 6] = static_cast<char>(height);
      jpeg[i + 7] = static_cast<char>(width >> 8);
      jpeg[i + 8] = static_cast<char>(width);
      return jpeg;
    }
  }
  // Marks the test as failed without leaving the function, which still has to return a string.
  ADD_FAILURE() << "no baseline frame header";
  return jpeg;
}

}  // namespace

TEST_F(AtlasTest, BrokenImagesFailThePage) {
  // Noise, so that most of each file is image data.
  std::vector<uint8_t> noise(64 * 64 * 4);
  // A fixed seed gives the same files in each run, so the places where they are cut stay the same
  // too. The top byte of the state is used because the low bits of such a generator repeat after a
  // short while.
  uint32_t seed = 12345;
  for (uint8_t& byte : noise)
    byte = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  PngImage noisy{64, 64, 6, 8, false, noise, {}, {}};
  std::string png = EncodePNG(noisy);
  std::string jpeg =
      EncodeJPEG(64, 64, 3, std::vector<uint8_t>(noise.begin(), noise.begin() + 64 * 64 * 3));
  // Four channels of two bytes each make eight bytes a pixel.
  PngImage deep{2, 2, 6, 16, false, std::vector<uint8_t>(2 * 2 * 8, 7), {}, {}};
  // At four bits a pixel a row of 4 fits in 2 bytes, so the two rows take 4 bytes.
  PngImage smallPalette{
      4, 2, kPngPalette, 4, false, std::vector<uint8_t>(2 * 2, 0), {1, 2, 3, 4, 5, 6}, {}};
  struct Case {
    const char* name;
    const char* file;
    std::string bytes;
    // Pieces of text that must all appear in the log. The PNG that is cut short needs two, so that
    // the wording libpng puts between them does not matter.
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"not a PNG", "broken.png", "GIF89a....", {"Invalid PNG signature for 'test.pak/broken'."}},
      {"PNG cut short",
       "broken.png",
       png.substr(0, png.size() / 2),
       {"libpng message for 'test.pak/broken': ", "cannot decompress PNG for 'test.pak/broken'."}},
      {"16-bit PNG",
       "broken.png",
       EncodePNG(deep),
       {"unsupported bit depth 16 for PNG 'test.pak/broken'."}},
      {"4-bit palette",
       "broken.png",
       EncodePNG(smallPalette),
       {"unsupported bit depth 4 for PNG 'test.pak/broken'."}},
      {"JPEG header cut",
       "broken.jpg",
       jpeg.substr(0, 20),
       {"Cannot read JPEG header for 'test.pak/broken'."}},
      {"JPEG data cut",
       "broken.jpg",
       jpeg.substr(0, jpeg.size() - 200),
       {"Cannot decode JPEG for 'test.pak/broken'."}},
      {"not a JPEG",
       "broken.jpg",
       "plain text",
       {"Cannot read JPEG header for 'test.pak/broken'."}},
      {"grey JPEG",
       "broken.jpg",
       EncodeJPEG(8, 8, 1, std::vector<uint8_t>(64, 128)),
       {"Unsupported number of compunents 1 for 'test.pak/broken'."}},
      // Sizes over the cap are refused from the header: these files hold a few
      // bytes of pixels, and decoding them would ask for gigabytes first.
      {"PNG too wide",
       "broken.png",
       WithPngSize(EncodePNG(SolidRGBA(1, 1, 1, 2, 3)), 8193, 1),
       {"PNG 'test.pak/broken' is 8193x1, larger than 8192x8192."}},
      {"PNG far too large",
       "broken.png",
       WithPngSize(EncodePNG(SolidRGBA(1, 1, 1, 2, 3)), 30000, 30000),
       {"PNG 'test.pak/broken' is 30000x30000, larger than 8192x8192."}},
      {"JPEG too high",
       "broken.jpg",
       WithJpegSize(EncodeJPEG(8, 8, 3, std::vector<uint8_t>(8 * 8 * 3, 90)), 8, 9000),
       {"JPEG 'test.pak/broken' is 8x9000, larger than 8192x8192."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both endings are cleared, since the cases take turns between PNG and JPEG under one name,
    // and a file left from the case before could be loaded instead.
    RemoveTree(PackagePath("broken.png"));
    RemoveTree(PackagePath("broken.jpg"));
    WritePackageFile(c.file, c.bytes);
    // On a loading thread, which must neither stop the program nor hang.
    for (bool loader : {false, true}) {
      LogTail log;
      Package* package = OpenPackage();
      Atlas* atlas = loader ? GetOnLoaderThread(package, "broken") : Atlas::Get(package, "broken");
      EXPECT_EQ(atlas, nullptr);
      for (const std::string& text : c.expected) {
        EXPECT_TRUE(log.Contains(text)) << text << "\n" << log.Added();
      }
      EXPECT_TRUE(log.Contains("Cannot load mip 0 of page 0 for atlas 'test.pak/broken'."));
      EXPECT_TRUE(log.Contains("Cannot load any mips for page 0 of atlas 'test.pak/broken'."));
      // The failed load leaves nothing behind in the upload queue, whichever thread it ran on.
      EXPECT_FALSE(Atlas::HasPendingUploads());
    }
  }
}

// A loader waiting for the queue is woken by the upload that empties it, by
// the deletion of the atlas whose pages were queued, and by the queue's
// shutdown; with nothing queued it does not wait at all.
TEST_F(AtlasTest, WaitingForUploadsEndsWhenTheQueueEmpties) {
  WritePNG("ui.png", SolidRGBA(2, 2, 0, 0, 255, 255));
  // There is nothing to check afterwards: if this call waited, the test would hang here.
  Atlas::WaitForUploads();  // nothing queued
  // Runs WaitForUploads on a thread of its own and raises a flag once it has returned. The flag is
  // atomic because the main thread polls it while that thread runs, and the object has to outlive
  // the thread, which holds a pointer to it.
  struct Waiter {
    std::atomic<bool> done{false};
    PThreadHandle thread = nullptr;
    void Start() {
      thread = PStartThread(
          [](void* argument) {
            Atlas::WaitForUploads();
            static_cast<Waiter*>(argument)->done = true;
          },
          this);
    }
  };
  // Waits for the waiter's end with a generous bound, uploading nothing.
  auto finished = [](Waiter& waiter) {
    bool done = WaitUntil([&] { return waiter.done.load(); });
    if (!done) {
      // Shutting the queue down wakes a waiter that the tested ending did not, so the wait for the
      // thread below returns and the test reports a failure instead of hanging. The queue is then
      // opened again for the rounds that follow.
      Atlas::ShutdownUploadQueue();  // lets the thread go
      Atlas::InitUploadQueue();
    }
    PWaitForThread(waiter.thread);
    return done;
  };
  enum class Ending { kUpload, kAtlasDeleted, kShutdown };
  for (Ending ending : {Ending::kUpload, Ending::kAtlasDeleted, Ending::kShutdown}) {
    SCOPED_TRACE(static_cast<int>(ending));
    // The load has to run on another thread: on the main thread the page would be uploaded at once
    // and nothing would be queued to wait for.
    Atlas* atlas = GetOnLoaderThread(OpenPackage(), "ui");
    ASSERT_NE(atlas, nullptr);
    ASSERT_TRUE(Atlas::HasPendingUploads());
    Waiter waiter;
    waiter.Start();
    switch (ending) {
      case Ending::kUpload:
        Atlas::UploadPendingPages();
        break;
      case Ending::kAtlasDeleted:
        atlas->Release();
        // The reference is gone, and the null keeps the clean-up at the end of the round from
        // releasing it twice.
        atlas = nullptr;
        break;
      case Ending::kShutdown:
        Atlas::ShutdownUploadQueue();
        break;
    }
    EXPECT_TRUE(finished(waiter));
    // Opens the queue again for what follows. The atlas of this round is still held, though its
    // page was dropped from the queue, and the next line releases it.
    if (ending == Ending::kShutdown) Atlas::InitUploadQueue();
    if (atlas) atlas->Release();
  }
}

TEST_F(AtlasTest, PagesDecodedOnALoaderThreadWaitForTheMainThread) {
  WritePNG("ui_0.png", SolidRGBA(4, 4, 255, 0, 0, 255));
  WritePNG("ui_0-mip1.png", SolidRGBA(2, 2, 0, 255, 0, 255));
  WritePNG("ui_1.png", SolidRGBA(2, 2, 0, 0, 255, 128));
  WritePackageFile("ui.xml",
                   "<atlas num_pages=\"2\"><slot x=\"0\" y=\"0\" width=\"1\" height=\"1\" "
                   "px_width=\"2\" px_height=\"2\" page=\"1\"/></atlas>");
  Atlas* atlas = GetOnLoaderThread(OpenPackage(), "ui");
  ASSERT_NE(atlas, nullptr);
  EXPECT_FALSE(m_log.Contains("will be loaded on the main thread"));
  EXPECT_TRUE(Atlas::HasPendingUploads());
  for (const Atlas::Page& page : atlas->GetPages()) {
    // The state between decoding and upload: no texture yet, and the pixels kept in memory until
    // the main thread takes them.
    EXPECT_EQ(page.texture, 0u);
    EXPECT_NE(page.pixels[0], nullptr);
  }
  EXPECT_NE(atlas->GetPages()[0].pixels[1], nullptr);
  // The mask is there before any upload: hit tests work while loading.
  EXPECT_EQ(atlas->GetAlpha(0, Vector2{0.5f, 0.5f}), 128);

  Atlas::UploadPendingPages();
  EXPECT_FALSE(Atlas::HasPendingUploads());
  EXPECT_TRUE(m_log.Contains("Page 0 of atlas 'test.pak/ui' uploaded in "));
  EXPECT_TRUE(m_log.Contains(" ms (2 mips)."));
  EXPECT_TRUE(m_log.Contains("Page 1 of atlas 'test.pak/ui' uploaded in "));
  const Atlas::Page& first = atlas->GetPages()[0];
  ASSERT_NE(first.texture, 0u);
  // The pixels of all mips are freed once the texture holds them, including level 1.
  EXPECT_EQ(first.pixels[0], nullptr);
  EXPECT_EQ(first.pixels[1], nullptr);
  int width = 0, height = 0;
  // Index 1 is the green byte. Only the mip file is green, so level 1 came from that file and was
  // not computed from the red page.
  EXPECT_EQ(TextureLevel(first.texture, 1, GL_RGBA, &width, &height)[1], 255);  // green mip
  EXPECT_EQ(width, 2);
  EXPECT_EQ(TextureParameter(first.texture, GL_TEXTURE_MAX_LEVEL), 1);
  EXPECT_EQ(TextureLevel(atlas->GetPageTexture(1), 0, GL_RGBA, &width, &height),
            Fill(2, 2, {0, 0, 255, 128}));
  EXPECT_EQ(atlas->Release(), 0);
}

// Within a loader thread's deferred loads, Get hands back an atlas with its
// slots at once; its pages are decoded (and queued for upload) by the time
// the thread finishes them, and a page that cannot load fails the finish.
TEST_F(AtlasTest, DeferredLoadsFinishWithEveryPageAndReportABrokenOne) {
  const char* slot =
      "<slot name=\"s\" x=\"0\" y=\"0\" width=\"1\" height=\"1\" px_width=\"4\" "
      "px_height=\"4\"/>";
  WritePNG("a.png", SolidRGBA(4, 4, 255, 0, 0, 255));
  WritePackageFile("a.xml", std::string("<atlas>") + slot + "</atlas>");
  WritePNG("b_0.png", SolidRGBA(4, 4, 0, 255, 0, 255));
  WritePNG("b_1.png", SolidRGBA(2, 2, 0, 0, 255, 255));
  WritePackageFile("b.xml", std::string("<atlas num_pages=\"2\">") + slot + "</atlas>");
  // A description without an image: the slots can be read, and only the page fails.
  WritePackageFile("broken.xml", std::string("<atlas>") + slot + "</atlas>");
  struct Job {
    Package* package;
    Atlas* atlases[3] = {};
    int32_t slots[2] = {-1, -1};
    // Both flags start at the opposite of what is expected, so a call that did not run cannot pass
    // for a good result.
    bool finished = false, finishedBroken = true;
  } job{OpenPackage()};
  PThreadHandle thread = PStartThread(
      [](void* argument) {
        auto* job = static_cast<Job*>(argument);
        Atlas::BeginDeferredLoads();
        for (int i = 0; i < 2; ++i) {
          job->atlases[i] = Atlas::Get(job->package, i == 0 ? "a" : "b");
          // Asks for the slot right after Get, before the loads are finished, because slots come
          // from the description and need no page.
          if (job->atlases[i]) job->slots[i] = job->atlases[i]->FindSlot("s");
        }
        job->finished = Atlas::FinishDeferredLoads();
        // A second batch of its own, so that the broken atlas cannot affect the result of the
        // first.
        Atlas::BeginDeferredLoads();
        // Unlike a plain Get, which returns null for a missing page, this one has already handed
        // out the atlas when the page fails. The failure shows only in FinishDeferredLoads, and
        // the reference still has to be released, as the end of the test does.
        job->atlases[2] = Atlas::Get(job->package, "broken");
        job->finishedBroken = Atlas::FinishDeferredLoads();
      },
      &job);
  PWaitForThread(thread);
  for (Atlas* atlas : job.atlases) ASSERT_NE(atlas, nullptr);
  EXPECT_EQ(job.slots[0], 0);
  EXPECT_EQ(job.slots[1], 0);
  EXPECT_TRUE(job.finished);
  EXPECT_FALSE(job.finishedBroken);
  EXPECT_TRUE(m_log.Contains("Cannot find page 0 for atlas 'test.pak/broken'."));
  for (int i = 0; i < 2; ++i) {
    // Checked after the thread has ended and before the first upload, which would free the pixels
    // again.
    for (const Atlas::Page& page : job.atlases[i]->GetPages()) EXPECT_NE(page.pixels[0], nullptr);
  }

  Atlas::UploadPendingPages();
  int width = 0, height = 0;
  EXPECT_EQ(TextureLevel(job.atlases[0]->GetPageTexture(0), 0, GL_RGBA, &width, &height),
            Fill(4, 4, {255, 0, 0, 255}));
  EXPECT_EQ(TextureLevel(job.atlases[1]->GetPageTexture(1), 0, GL_RGBA, &width, &height),
            Fill(2, 2, {0, 0, 255, 255}));
  for (Atlas* atlas : job.atlases) EXPECT_EQ(atlas->Release(), 0);
}

// Background loads: a held atlas has its slots at once but no page until the
// thread starts its background loads; the finish and the wait for uploads
// leave it out. Asked for again in the foreground it loads with the others.
// Its pages queue behind the others, and a draw on the main thread (the
// page's texture) or a hit test waits for them instead.
TEST_F(AtlasTest, BackgroundLoadsWaitForTheirStartAndForTheirFirstDraw) {
  const char* slot =
      "<slot name=\"s\" x=\"0\" y=\"0\" width=\"1\" height=\"1\" px_width=\"4\" "
      "px_height=\"4\"/>";
  const char* names[] = {"shown", "later", "promoted"};
  // A red value per atlas, so that the pixels read back at the end tell whose page was uploaded.
  const uint8_t reds[] = {255, 10, 20};
  for (int i = 0; i < 3; ++i) {
    WritePNG(std::string(names[i]) + ".png", SolidRGBA(4, 4, reds[i], 0, 0, 100));
    WritePackageFile(std::string(names[i]) + ".xml", std::string("<atlas>") + slot + "</atlas>");
  }
  struct Job {
    Package* package;
    Atlas* atlases[3] = {};
    int32_t heldSlot = -1;
    bool finished = false;
    // The steps on which the two threads meet: 1 when the foreground loads are finished, 2 when
    // the wait for uploads is over, 3 set by the main thread to let the background loads start,
    // and 4 when they are done.
    std::atomic<int> phase{0};
  } job{OpenPackage()};
  PThreadHandle thread = PStartThread(
      [](void* argument) {
        auto* job = static_cast<Job*>(argument);
        Atlas::BeginDeferredLoads();
        // From here until it is switched off, Get holds the page loads back on this thread. The
        // description is still read at once, which the slot lookup below shows.
        Atlas::SetBackgroundLoads(true);
        job->atlases[1] = Atlas::Get(job->package, "later");
        job->atlases[2] = Atlas::Get(job->package, "promoted");
        if (job->atlases[1]) job->heldSlot = job->atlases[1]->FindSlot("s");
        Atlas::SetBackgroundLoads(false);
        job->atlases[0] = Atlas::Get(job->package, "shown");
        // The same atlas in the foreground: its held load starts now.
        Atlas* again = Atlas::Get(job->package, "promoted");
        // Only the call was wanted, for moving the load forward. The extra reference goes back,
        // and the one from the first Get stays for the main thread.
        if (again) again->Release();
        job->finished = Atlas::FinishDeferredLoads();
        job->phase = 1;
        // Only the pages of the foreground atlases keep this wait.
        Atlas::WaitForUploads();
        job->phase = 2;
        // Keeps the background load from starting until the main thread has seen that the atlas
        // called later has neither pixels nor a texture.
        WaitUntil([job] { return job->phase.load() == 3; });
        Atlas::StartBackgroundLoads();
        Atlas::FinishBackgroundLoads();
        // A background page still queued does not hold a loader up.
        Atlas::WaitForUploads();
        job->phase = 4;
      },
      &job);
  ASSERT_TRUE(WaitUntil([&] { return job.phase.load() == 1; }));
  for (Atlas* atlas : job.atlases) ASSERT_NE(atlas, nullptr);
  EXPECT_TRUE(job.finished);
  EXPECT_EQ(job.heldSlot, 0);
  // The pages of shown and promoted. The third atlas has no pixels yet, so it has nothing in the
  // queue.
  EXPECT_EQ(Atlas::GetQueuedPageCount(), 2u);
  EXPECT_EQ(job.atlases[1]->GetPages()[0].pixels[0], nullptr);
  EXPECT_TRUE(job.atlases[2]->GetPages()[0].pixels[0] != nullptr);

  // The loader is now blocked in WaitForUploads and only this thread can empty the queue, so the
  // wait has to upload pages as it polls.
  ASSERT_TRUE(WaitUntil([&] { return job.phase.load() == 2; }, [] { Atlas::UploadPendingPages(); }));
  EXPECT_NE(job.atlases[0]->GetPages()[0].texture, 0u);
  EXPECT_NE(job.atlases[2]->GetPages()[0].texture, 0u);
  EXPECT_EQ(job.atlases[1]->GetPages()[0].texture, 0u);
  EXPECT_EQ(job.atlases[1]->GetPages()[0].pixels[0], nullptr);
  job.phase = 3;
  ASSERT_TRUE(WaitUntil([&] { return job.phase.load() == 4; }));
  // The loader got past its second wait with this page still queued, since the main thread has
  // uploaded nothing since phase 2.
  EXPECT_EQ(Atlas::GetQueuedPageCount(), 1u);
  EXPECT_NE(job.atlases[1]->GetPages()[0].pixels[0], nullptr);
  EXPECT_EQ(job.atlases[1]->GetPages()[0].texture, 0u);
  PWaitForThread(thread);

  // The draw takes the page up at once, whatever the frame's uploads did.
  EXPECT_EQ(job.atlases[1]->GetAlpha(0, Vector2{0.5f, 0.5f}), 100);
  // On the main thread, asking for the texture of a queued page uploads it there and then and
  // takes it out of the queue, as the count of 0 below shows.
  uint32_t texture = job.atlases[1]->GetPageTexture(0);
  ASSERT_NE(texture, 0u);
  EXPECT_EQ(Atlas::GetQueuedPageCount(), 0u);
  EXPECT_TRUE(m_log.Contains("Page 0 of atlas 'test.pak/later' uploaded at once for a draw."));
  int width = 0, height = 0;
  EXPECT_EQ(TextureLevel(texture, 0, GL_RGBA, &width, &height), Fill(4, 4, {10, 0, 0, 100}));
  for (Atlas* atlas : job.atlases) EXPECT_EQ(atlas->Release(), 0);
}

// Pages queued in the background wait behind every other page, however late
// the others come, and go ahead once the main thread or a loader wants them.
TEST_F(AtlasTest, BackgroundPagesQueueBehindTheOthersUntilSomeoneWantsThem) {
  for (const char* name : {"early", "late", "wanted"}) {
    WritePNG(std::string(name) + ".png", SolidRGBA(2, 2, 1, 2, 3, 255));
    WritePackageFile(std::string(name) + ".xml",
                     "<atlas><slot x=\"0\" y=\"0\" width=\"1\" height=\"1\" px_width=\"2\" "
                     "px_height=\"2\"/></atlas>");
  }
  struct Job {
    Package* package;
    Atlas* background[2] = {};
  } job{OpenPackage()};
  // Waits for the thread at once, so that both background pages are in the queue, early before
  // wanted, when the next load adds its own.
  PWaitForThread(PStartThread(
      [](void* argument) {
        auto* job = static_cast<Job*>(argument);
        Atlas::BeginDeferredLoads();
        Atlas::SetBackgroundLoads(true);
        job->background[0] = Atlas::Get(job->package, "early");
        job->background[1] = Atlas::Get(job->package, "wanted");
        // Nothing was asked for in the foreground, so this has no page to wait for. The held loads
        // start with the call after it.
        Atlas::FinishDeferredLoads();
        Atlas::StartBackgroundLoads();
        Atlas::FinishBackgroundLoads();
      },
      &job));
  ASSERT_NE(job.background[0], nullptr);
  ASSERT_NE(job.background[1], nullptr);
  Atlas* late = GetOnLoaderThread(OpenPackage(), "late");
  ASSERT_NE(late, nullptr);
  // A loader that asks for a queued background atlas wants it drawn soon.
  Atlas* wanted = GetOnLoaderThread(OpenPackage(), "wanted");
  // The same atlas, now with two references. Asking for it from a loader again has also moved its
  // page out of the background.
  ASSERT_EQ(wanted, job.background[1]);
  ASSERT_EQ(Atlas::GetQueuedPageCount(), 3u);

  // One page a frame: the budget ends after each.
  g_uploadOrderNow = 0;
  // Each look at the clock adds 30 ms, more than the 20 ms a frame may spend, so the budget is
  // used up after the first page.
  Atlas::SetUploadClock([] { return g_uploadOrderNow += 30'000'000; });
  std::vector<Atlas*> order;
  for (int frame = 0; frame < 3; ++frame) {
    Atlas::UploadPendingPages();
    for (Atlas* atlas : {job.background[0], late, wanted}) {
      // Notes an atlas in the first frame that finds it with a texture, which gives the order in
      // which the pages went up.
      if (atlas->GetPages()[0].texture != 0 &&
          std::find(order.begin(), order.end(), atlas) == order.end()) {
        order.push_back(atlas);
      }
    }
  }
  // In plain order of arrival this would be early, wanted, late. Late goes first as the only page
  // queued in the foreground from the start. Wanted then passes early, but not the page that was
  // already ahead of it.
  EXPECT_EQ(order, (std::vector<Atlas*>{late, wanted, job.background[0]}));
  EXPECT_EQ(late->Release(), 0);
  // One reference remains, the one the background load took, and the loop below releases it.
  EXPECT_EQ(wanted->Release(), 1);
  for (Atlas* atlas : job.background) EXPECT_EQ(atlas->Release(), 0);
}

namespace {

// The time of the upload tests' fake clocks, in nanoseconds, set to 0 again before a new clock
// takes over.
uint64_t g_fakeNow = 0;
// Every look at the clock finds 7 ms more gone: one page takes 7 ms.
uint64_t SevenMillisecondsPerRead() { return g_fakeNow += 7'000'000; }

}  // namespace

TEST_F(AtlasTest, UploadsStopAfterTheBudgetAndGoOnNextFrame) {
  std::string description = "<atlas num_pages=\"10\">";
  for (int i = 0; i < 10; ++i) {
    WritePNG("many_" + std::to_string(i) + ".png", SolidRGBA(2, 2, 0, 0, 0));
  }
  WritePackageFile("many.xml", description + "</atlas>");
  g_fakeNow = 0;
  Atlas* atlas = GetOnLoaderThread(OpenPackage(), "many");
  ASSERT_NE(atlas, nullptr);
  // Set after the load, and therefore advanced by the uploads alone.
  Atlas::SetUploadClock(SevenMillisecondsPerRead);
  // Takes the variable by reference, so it counts the pages of whichever atlas is held at the
  // time, even after a new one is loaded below.
  auto Uploaded = [&] {
    int count = 0;
    for (const Atlas::Page& page : atlas->GetPages()) count += page.texture != 0;
    return count;
  };
  // The limit is checked after each page: 7 and 14 ms leave room for another, 21 ms do not. So
  // each frame takes three pages until one is left, and the fourth frame ends with an empty queue
  // and postpones nothing.
  const struct {
    int uploaded;
    const char* postponing;
  } frames[] = {
      {3,
       "Texture upload exceeded maximum allowed time (21.0 ms taken / 20.0 ms limit), "
       "postponing remaning 7 pages (3 processed this frame)."},
      {6, "postponing remaning 4 pages (3 processed this frame)."},
      {9, "postponing remaning 1 pages (3 processed this frame)."},
      {10, nullptr},
  };
  for (const auto& frame : frames) {
    LogTail log;
    Atlas::UploadPendingPages();
    EXPECT_EQ(Uploaded(), frame.uploaded);
    if (frame.postponing != nullptr) {
      EXPECT_TRUE(log.Contains(frame.postponing)) << log.Added();
    } else {
      EXPECT_FALSE(log.Contains("postponing"));
    }
    // The reading that ends one page also starts the next. A page therefore costs one reading, 7
    // ms, and three of them the 21.0 ms in the message.
    EXPECT_TRUE(log.Contains("uploaded in 7.000 ms (1 mips)."));
  }
  EXPECT_FALSE(Atlas::HasPendingUploads());
  atlas->Release();

  // However slow the pages, each frame uploads at least one.
  g_fakeNow = 0;
  // The first page alone takes 50 ms, over the limit. Without the rule that one page goes up
  // regardless, a slow machine would not finish loading.
  Atlas::SetUploadClock([] { return g_fakeNow += 50'000'000; });
  atlas = GetOnLoaderThread(OpenPackage(), "many");
  ASSERT_NE(atlas, nullptr);
  Atlas::UploadPendingPages();
  EXPECT_EQ(Uploaded(), 1);
  // Nine pages are still queued here. The queue must not keep them, as their atlas is deleted by
  // this call.
  atlas->Release();
  EXPECT_FALSE(Atlas::HasPendingUploads());  // the rest went with the atlas

  // At the real pace these small pages all go up in one frame.
  Atlas::SetUploadClock(nullptr);
  atlas = GetOnLoaderThread(OpenPackage(), "many");
  ASSERT_NE(atlas, nullptr);
  Atlas::UploadPendingPages();
  EXPECT_EQ(Uploaded(), 10);
  atlas->Release();
}

TEST_F(AtlasTest, PagesOfADeletedAtlasAreNeverUploaded) {
  auto isTexture = DriverFunction<IsObject>("glIsTexture");
  // Page 0 is queued, then page 1 is missing: the load fails and the atlas
  // goes, with its queued page.
  WritePNG("half_0.png", SolidRGBA(2, 2, 0, 0, 0));
  // Promises two pages where only half_0.png exists.
  WritePackageFile("half.xml", "<atlas num_pages=\"2\"/>");
  EXPECT_EQ(GetOnLoaderThread(OpenPackage(), "half"), nullptr);
  EXPECT_TRUE(m_log.Contains("Cannot find page 1 for atlas 'test.pak/half'."));
  EXPECT_FALSE(Atlas::HasPendingUploads());

  // Released on the loading thread before the frame came round.
  WritePNG("ui.png", SolidRGBA(2, 2, 0, 0, 0));
  Atlas* atlas = GetOnLoaderThread(OpenPackage(), "ui");
  ASSERT_NE(atlas, nullptr);
  EXPECT_TRUE(Atlas::HasPendingUploads());
  EXPECT_EQ(ReleaseOnLoaderThread(atlas), 0);
  EXPECT_FALSE(Atlas::HasPendingUploads());
  LogTail log;
  // A pass over the emptied queue, which must not come upon the page of the deleted atlas. The
  // fresh log tail would show an upload.
  Atlas::UploadPendingPages();
  EXPECT_FALSE(log.Contains("uploaded"));

  // Released on a loading thread after the upload: the texture is deleted by
  // the main thread's next frame.
  atlas = GetOnLoaderThread(OpenPackage(), "ui");
  ASSERT_NE(atlas, nullptr);
  Atlas::UploadPendingPages();
  uint32_t texture = atlas->GetPageTexture(0);
  ASSERT_TRUE(isTexture(texture));
  EXPECT_EQ(ReleaseOnLoaderThread(atlas), 0);
  // GL calls belong to the thread that has the context, so the release on the loader only leaves
  // the texture to be deleted. It still exists until the main thread's pass below.
  EXPECT_TRUE(isTexture(texture));
  Atlas::UploadPendingPages();
  EXPECT_FALSE(isTexture(texture));
}

TEST_F(AtlasTest, DisabledQueueTakesNoPages) {
  WritePNG("ui.png", SolidRGBA(2, 2, 0, 0, 0));
  Atlas::ShutdownUploadQueue();
  Atlas* atlas = GetOnLoaderThread(OpenPackage(), "ui");
  // With the queue closed the load itself still succeeds. The decoded page has nowhere to go and
  // stays with the atlas.
  ASSERT_NE(atlas, nullptr);
  EXPECT_FALSE(Atlas::HasPendingUploads());
  // Opening the queue again does not bring in pages that were decoded while it was closed.
  Atlas::InitUploadQueue();
  EXPECT_FALSE(Atlas::HasPendingUploads());
  Atlas::UploadPendingPages();
  // Asking for a texture on the main thread uploads a page that is queued. This one is not, so the
  // answer stays 0.
  EXPECT_EQ(atlas->GetPageTexture(0), 0u);
  EXPECT_EQ(atlas->Release(), 0);

  // Shutting down empties the queue.
  atlas = GetOnLoaderThread(OpenPackage(), "ui");
  EXPECT_TRUE(Atlas::HasPendingUploads());
  // Here the page was queued first and the shutdown drops it. The atlas stays valid without a
  // texture, and its reference is released as usual.
  Atlas::ShutdownUploadQueue();
  EXPECT_FALSE(Atlas::HasPendingUploads());
  Atlas::InitUploadQueue();
  Atlas::UploadPendingPages();
  EXPECT_EQ(atlas->GetPageTexture(0), 0u);
  EXPECT_EQ(atlas->Release(), 0);
}

TEST_F(AtlasTest, ConcurrentLoadsOfOneAtlasShareIt) {
  WritePNG("ui.png", SolidRGBA(64, 64, 0, 0, 0));
  // Two loading threads, each with a package of its own.
  Package first, second;
  // Two Package objects on one folder: the atlas is shared by the package's name, not by the
  // object that opened it.
  ASSERT_TRUE(first.Open("test.pak"));
  ASSERT_TRUE(second.Open("test.pak"));
  struct Job {
    Package* package;
    Atlas* atlas = nullptr;
  } jobs[2] = {{&first}, {&second}};
  PThreadHandle threads[2];
  for (Job& job : jobs) {
    // The job's address less the array's start gives its index, which picks the place for the
    // thread's handle.
    threads[&job - jobs] = PStartThread(
        [](void* argument) {
          auto* job = static_cast<Job*>(argument);
          job->atlas = Atlas::Get(job->package, "ui");
        },
        &job);
  }
  for (PThreadHandle thread : threads) PWaitForThread(thread);
  ASSERT_NE(jobs[0].atlas, nullptr);
  // Whichever thread came first, both must get the same atlas with a reference each. Two atlases
  // here would mean that both threads missed it in the registry and loaded it separately.
  EXPECT_EQ(jobs[0].atlas, jobs[1].atlas);
  EXPECT_EQ(jobs[0].atlas->GetRefCount(), 2);
  Atlas::UploadPendingPages();
  EXPECT_NE(jobs[0].atlas->GetPageTexture(0), 0u);
  EXPECT_EQ(jobs[0].atlas->Release(), 1);
  EXPECT_EQ(jobs[1].atlas->Release(), 0);
}

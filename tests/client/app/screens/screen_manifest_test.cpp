// The screen descriptions of "client.pak" hold everything their code looks up
// (the manifests say what), so a missing entity is named here by path rather
// than found by the assertion that stops the client.
#include "tools/screen_manifest/screen_manifest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "engine/filesystem/package.h"
#include "pellux_config.h"
#include "tests/support/minimal_app.h"
#include "tests/support/test_folders.h"

namespace {

// Compares each manifest in the client's source folder with the screen description packed in the
// package, then tries parsing, checking and filling on short inline texts. In the package test a
// manifest is parsed first, because it names the description to read; that text has its references
// spliced in and goes to CheckScreen with lookups that ask the same open package. CheckScreen
// returns its findings as sentences, so the inline tests compare exact wording. FillScreen is
// judged by checking its result again with the same manifest.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The description with every entity reference replaced by the file it names
// (renamed as the reference says, with the reference's extra children), as
// the loader builds it: sub-screens live in files of their own.
std::string ExpandEntityRefs(const std::string& text, Package& package, int depth = 0) {
  // Groups: 1 the name, 2 the file, 4 the body, which stays empty for a self-closing reference.
  // The attributes must come in this order. The body is matched lazily, so one reference ends at
  // its own closing tag and does not swallow the next.
  static const std::regex kRef(
      R"re(<entity_ref\s+name="([^"]*)"\s+file="([^"]*)"\s*(/>|>([\s\S]*?)</entity_ref>))re");
  static const std::regex kChildren(R"re(<children>[\s\S]*</children>)re");
  std::string out;
  auto last = text.cbegin();
  for (std::sregex_iterator it(text.begin(), text.end(), kRef), end; it != end; ++it) {
    const std::smatch& ref = *it;
    out.append(last, ref[0].first);
    last = ref[0].second;
    uint32_t size = 0;
    uint8_t* data = package.ReadFile(ref[2].str().c_str(), &size, true);
    // A file that cannot be read leaves nothing in place of its reference, so the check then
    // misses the entities it would have held. The depth limit ends files that refer to each other
    // in a circle: references at depths 0 to 4 are expanded, those at 5 dropped.
    if (!data || depth > 4) {
      free(data);
      continue;
    }
    std::string file(reinterpret_cast<char*>(data), size);
    free(data);
    file = ExpandEntityRefs(file, package, depth + 1);
    // The root element: the first tag that is not a declaration or comment.
    size_t root = file.find('<');
    // A declaration followed by a comment takes two rounds; one that is never closed gives npos
    // and ends the loop.
    while (root != std::string::npos &&
           (file.compare(root, 2, "<?") == 0 || file.compare(root, 4, "<!--") == 0)) {
      root = file.compare(root, 2, "<?") == 0 ? file.find("?>", root) : file.find("-->", root);
      root = root == std::string::npos ? root : file.find('<', root);
    }
    if (root == std::string::npos) continue;
    // What stands before the root must go before the renaming, since a name attribute in a comment
    // would otherwise be the first match, and a declaration may not stand inside another document.
    file.erase(0, root);
    file =
        std::regex_replace(file, std::regex(R"re(name="[^"]*")re"), "name=\"" + ref[1].str() + "\"",
                           std::regex_constants::format_first_only);
    std::smatch extra;
    // A named copy is needed because extra keeps iterators into the searched string.
    const std::string body = ref[4].str();
    if (std::regex_search(body, extra, kChildren)) {
      // The last closing tag is the root's, so the extra children land inside the root, after its
      // own.
      const size_t close = file.rfind("</");
      if (close != std::string::npos) file.insert(close, extra[0].str());
    }
    out += file;
  }
  out.append(last, text.cend());
  return out;
}

class ScreenManifestTest : public TestFolders {};

TEST_F(ScreenManifestTest, EveryScreenHoldsWhatItsCodeBinds) {
  // The package key comes from the application.
  MinimalApp app("manifest-test", kPelluxPackageKey, kPelluxPackageKeyLength);
  UseApp(&app);
  std::filesystem::copy_file(std::string(PELLUX_DATA_FOLDER) + "/client.pak",
                             m_install + "client.pak");
  Package package;
  ASSERT_TRUE(package.Open("client.pak"));
  // The first lookup accepts an atlas by its XML or by either picture format; the second needs the
  // XML, so a bare picture has no slots. Both borrow the package, which must stay open while they
  // are in use.
  AtlasLookup atlases{[&](const std::string& atlas) {
                        return package.Exists((atlas + ".xml").c_str()) ||
                               package.Exists((atlas + ".png").c_str()) ||
                               package.Exists((atlas + ".jpg").c_str());
                      },
                      [&](const std::string& atlas, const std::string& slot) {
                        uint32_t size = 0;
                        uint8_t* data = package.ReadFile((atlas + ".xml").c_str(), &size, true);
                        if (!data) return false;
                        std::string text(reinterpret_cast<char*>(data), size);
                        free(data);
                        // The quotes on both sides make this an exact name: a slot 'top' is not
                        // found in 'top_left'.
                        return text.find("name=\"" + slot + "\"") != std::string::npos;
                      }};
  int screens = 0;
  for (const auto& file :
       std::filesystem::directory_iterator(std::string(PELLUX_CLIENT_SOURCE) + "/manifests")) {
    SCOPED_TRACE(file.path().filename().string());
    Manifest manifest;
    std::string error;
    ASSERT_TRUE(ParseManifest(ReadText(file.path()), &manifest, &error)) << error;
    // The package holds the description the build packed.
    uint32_t size = 0;
    uint8_t* data = package.ReadFile(manifest.screen.c_str(), &size, true);
    ASSERT_NE(data, nullptr) << manifest.screen;
    std::string description(reinterpret_cast<char*>(data), size);
    free(data);
    description = ExpandEntityRefs(description, package);
    std::vector<std::string> problems = CheckScreen(manifest, description, atlases);
    // An expectation rather than an assertion, so one bad screen does not hide the problems of the
    // next.
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    ++screens;
  }
  // An empty manifests folder would pass the loop without a single check; this count rules that
  // out.
  EXPECT_GE(screens, 3);
  package.Close();
  UseApp(nullptr);
}

// A loading screen description with something missing, each named by path.
TEST(ScreenManifestCheckTest, NamesWhatIsMissingAndFillMendsIt) {
  const std::string manifestText =
      "screen loading_screen.xml LoadingScreen\n"
      "entity background sprite\n"
      "entity fader sprite\n"
      "state fader fade_out\n"
      "entity loading_box\n"
      "entity loading_box.copyright text_area\n"
      "optional tip text_area\n";
  Manifest manifest;
  std::string error;
  ASSERT_TRUE(ParseManifest(manifestText, &manifest, &error)) << error;
  AtlasLookup none{[](const std::string&) { return true; },
                   [](const std::string&, const std::string&) { return true; }};
  // The paths in the manifest leave out the scene and the layer: it is 'background', not
  // 'l.background'. The optional tip is absent, and the text must still pass.
  const std::string kWhole =
      "<scene><layer type=\"2d\" name=\"l\">"
      "<sprite name=\"background\"/>"
      "<entity name=\"loading_box\"><children><text_area name=\"copyright\"/></children></entity>"
      "<sprite name=\"fader\"><states><state name=\"fade_out\"/></states></sprite>"
      "</layer></scene>";
  struct Case {
    const char* name;
    std::string from, to;  // replaced in the whole description
    std::string problem;
  } cases[] = {
      {"missing child", "<text_area name=\"copyright\"/>", "",
       "loading_screen.xml: missing entity 'loading_box.copyright' (bound by LoadingScreen)"},
      {"missing parent", "<entity name=\"loading_box\">", "<entity name=\"box\">",
       "loading_screen.xml: missing entity 'loading_box' (bound by LoadingScreen)"},
      {"missing state", "<state name=\"fade_out\"/>", "<state name=\"fade\"/>",
       "loading_screen.xml: entity 'fader' lacks the state 'fade_out' (bound by LoadingScreen)"},
      {"wrong type", "<sprite name=\"background\"/>", "<entity name=\"background\"/>",
       "loading_screen.xml: entity 'background' is a 'entity', not a 'sprite' (bound by "
       "LoadingScreen)"},
  };
  EXPECT_TRUE(CheckScreen(manifest, kWhole, none).empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string broken = kWhole;
    broken.replace(broken.find(c.from), c.from.size(), c.to);
    std::vector<std::string> problems = CheckScreen(manifest, broken, none);
    ASSERT_FALSE(problems.empty());
    EXPECT_EQ(problems[0], c.problem);
    // A wrong type is the author's to mend; missing entities get placeholders.
    if (std::string(c.name) == "wrong type") continue;
    std::vector<std::string> added;
    std::string filled = FillScreen(manifest, broken, &added);
    EXPECT_FALSE(added.empty());
    EXPECT_TRUE(CheckScreen(manifest, filled, none).empty()) << filled;
  }
}

// An entity file (no <scene>) is checked below its root element.
TEST(ScreenManifestCheckTest, EntityFilesAreCheckedBelowTheirRoot) {
  Manifest manifest;
  std::string error;
  ASSERT_TRUE(
      ParseManifest("screen box.xml Box\n"
                    "entity frame.top sprite\n"
                    "state icon normal\n",
                    &manifest, &error))
      << error;
  AtlasLookup none{[](const std::string&) { return true; },
                   [](const std::string&, const std::string&) { return true; }};
  const std::string kWhole =
      "<!-- a box --><sprite name=\"box\"><children>"
      "<entity name=\"frame\"><children><sprite name=\"top\"/></children></entity>"
      "<sprite name=\"icon\"><states><state name=\"normal\"/></states></sprite>"
      "</children></sprite>";
  EXPECT_TRUE(CheckScreen(manifest, kWhole, none).empty());
  std::string broken = kWhole;
  // 20 is the length of the removed tag. The frame stays with an empty children block, so exactly
  // one path is missing and one is filled in.
  broken.replace(broken.find("<sprite name=\"top\"/>"), 20, "");
  std::vector<std::string> problems = CheckScreen(manifest, broken, none);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0], "box.xml: missing entity 'frame.top' (bound by Box)");
  std::vector<std::string> added;
  EXPECT_TRUE(CheckScreen(manifest, FillScreen(manifest, broken, &added), none).empty());
  EXPECT_EQ(added, std::vector<std::string>{"frame.top"});
}

// An absent screen line belongs to no line, so its message has no number; the others count from 1
// and quote the text. 'state fader' lacks the state's name and 'widget' is no known keyword.
TEST(ScreenManifestCheckTest, MalformedManifestsAreRefusedWithTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"entity a\n", "no 'screen' line"},
      {"screen s.xml S\nstate fader\n", "line 2: cannot read 'state fader'"},
      {"screen s.xml S\nwidget x\n", "line 2: cannot read 'widget x'"},
  };
  for (const Case& c : cases) {
    Manifest manifest;
    std::string error;
    EXPECT_FALSE(ParseManifest(c.text, &manifest, &error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace

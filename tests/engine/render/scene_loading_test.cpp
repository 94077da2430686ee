// Scene loading and the scene's script class: descriptions built on the
// loading thread, the load states the application watches, the failures of
// a description, the wait for atlas uploads, the functions of "pellux.Scene",
// the scene script's message function and the rule that a loading scene is
// not deleted.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/engine_types.h"
#include "engine/entity/entity.h"
#include "engine/filesystem/package.h"
#include "engine/platform/clock.h"
#include "engine/platform/threads.h"
#include "engine/render/atlas.h"
#include "engine/render/scene.h"
#include "engine/support/lua_host.h"
#include "tests/engine/render/image_files.h"
#include "tests/engine/render/scene_fixture.h"
#include "tests/engine/support/lua_test_helpers.h"
#include "tests/support/install_check.h"
#include "tests/support/minimal_app.h"
#include "tests/support/waiting.h"

namespace {

using LoadState = SceneServices::LoadState;
using FileMap = std::vector<std::pair<std::string, std::string>>;

// ---- Entity types of the tests ----------------------------------------------------------

// "gate": its load waits until the test opens the gate (or 10 s pass), so
// that the test sees the loader at work.
std::atomic<bool> g_gateOpen{true};
// Raised on the loader's thread and polled on the test's, so it has to be atomic. SetUp puts it
// back to 0; a count left by an earlier test would end a wait for the next arrival at once, before
// that loader had reached the gate.
std::atomic<int> g_gateArrivals{0};
// Holds the id of the thread that last entered a gate's load. It means something once
// g_gateArrivals is above 0, which is why tests look at the counter first.
std::atomic<uint32_t> g_gateThread{0};

class GateEntity : public Entity {
 public:
  using Entity::Entity;
  bool LoadFromXML(XMLNode* element, Package* package) override {
    // The id is stored before the counter goes up. A test that has seen the new count is then sure
    // to read the id of the thread that arrived; with the two lines swapped it could still read
    // the old one.
    g_gateThread = PGetCurrentThreadID();
    ++g_gateArrivals;
    // The result of the wait is dropped on purpose: when the time runs out the entity loads as if
    // the gate had opened, so a test that stops early with the gate closed delays the loader but
    // does not hang it.
    WaitUntil([] { return g_gateOpen.load(); });
    return Entity::LoadFromXML(element, package);
  }
  // The names given here are the same two strings that StartTypes passes to RegisterSubclass for
  // this type. Change them together, since tests compare GetClassName with the element name used
  // in the XML.
  const char* GetClassName() const override { return "gate"; }
  const char* GetSuperclassName() const override { return "entity"; }
};

// "textured": takes the atlas its "atlas" attribute names while it loads.
class TexturedEntity : public Entity {
 public:
  using Entity::Entity;
  // The entity owns the one reference that Atlas::Get gave it and hands it back here. The pointer
  // is null when the element had no "atlas" attribute or the atlas could not be had.
  ~TexturedEntity() override {
    if (atlas) atlas->Release();
  }
  bool LoadFromXML(XMLNode* element, Package* package) override {
    if (XMLAttribute* name = element->first_attribute("atlas")) {
      atlas = Atlas::Get(package, name->value());
      // A missing atlas fails the whole element, and the base class does not get to read it.
      // Without the attribute the entity loads like a plain one and `atlas` stays null.
      if (!atlas) return false;
    }
    // The mode has to be sampled during the load, because it belongs to the moment and not to the
    // entity: the call takes no argument. Asked after the scene is loaded, it could not tell one
    // entity from another.
    loadedInBackground = Atlas::IsLoadingInBackground();
    return Entity::LoadFromXML(element, package);
  }
  const char* GetClassName() const override { return "textured"; }
  const char* GetSuperclassName() const override { return "entity"; }
  Atlas* atlas = nullptr;
  bool loadedInBackground = false;
};

// "hit": hit by rays through window pixels x and y from 0 to 31.
class HitEntity : public Entity {
 public:
  using Entity::Entity;
  // The range is half open, so 0 hits and 32 misses. The cursor tests rely on it: (5, 6) and (8,
  // 9) are inside, (50, 50) is outside. Neither the direction nor the out value is used, so
  // callers get nothing but the yes or no.
  bool HitTest(const Vector3& origin, const Vector3&, int*) override {
    return origin.x >= 0.0f && origin.x < 32.0f && origin.y >= 0.0f && origin.y < 32.0f;
  }
  const char* GetClassName() const override { return "hit"; }
  const char* GetSuperclassName() const override { return "entity"; }
};

// The static initializer registers the types one time per process, however many tests call this.
// The engine's own types go first, because the three test types name "entity" as their superclass.
void StartTypes() {
  static bool registered = [] {
    RegisterEngineEntityTypes();
    Entity::RegisterSubclass(
        "gate", "entity", nullptr, nullptr,
        [](SceneServices* scene) -> Entity* { return new GateEntity(scene); }, nullptr);
    Entity::RegisterSubclass(
        "textured", "entity", nullptr, nullptr,
        [](SceneServices* scene) -> Entity* { return new TexturedEntity(scene); }, nullptr);
    Entity::RegisterSubclass(
        "hit", "entity", nullptr, nullptr,
        [](SceneServices* scene) -> Entity* { return new HitEntity(scene); }, nullptr);
    return true;
  }();
  (void)registered;
  // Unlike the registration above, this pair runs on each call, so every test that gets this far
  // starts with subclasses set up anew. It has to stay behind the registration, or the first
  // InitSubclasses would run without the test types.
  Entity::ShutdownSubclasses();
  Entity::InitSubclasses();
}

// ---- The application and the fixture ------------------------------------------------------

// The render tests' application with a logical 2D space that is not the
// identity, so that placements and conversions show. Never deleted: its
// destructor would shut the engine's registries down.
class SpaceApp : public RenderTestApp {
 public:
  // An origin of (10, 20) and a scale of 2. A 2D root is therefore placed at (10, 20, 0) with
  // scale (2, 2, 1), and the window position (30, 60) becomes ((30 - 10) / 2, (60 - 20) / 2) =
  // (10, 20) in logical units.
  LogicalSpace2D Get2DLogicalSpace() override { return {10.0f, 20.0f, 2.0f}; }
};

// One application serves all tests of the process and is built at the first call. That call comes
// from the fixture's SetUp after the base fixture has prepared its context, which InitGLState
// works on.
SpaceApp& Space() {
  static SpaceApp* app = [] {
    auto* created = new SpaceApp();
    created->InitGLState();
    return created;
  }();
  return *app;
}

// The first result of `code` as tostring gives it, "(nothing)" without one,
// or "error: " and the error. The stack is left as it was.
std::string Script(lua_State* L, const std::string& code) {
  // Everything below is measured from this height, so the helper also works on a stack that
  // already holds values.
  int top = lua_gettop(L);
  std::string result;
  // The prefix makes the text an expression, so "g_scene:GetName()" runs as "return
  // g_scene:GetName()". Code with several statements must come wrapped as "(function() ...
  // end)()". If the text does not compile, the call is skipped; both failures leave their error on
  // top of the stack, where the next line reads it.
  if (luaL_loadstring(L, ("return " + code).c_str()) != LUA_OK ||
      lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
    result = std::string("error: ") + lua_tostring(L, -1);
  } else if (lua_gettop(L) == top) {
    // LUA_MULTRET keeps the number of results as the function gave it. An unchanged height means
    // no value at all, which tests tell apart from a returned nil: that one comes out as "nil".
    result = "(nothing)";
  } else {
    // Index top + 1 is the first result, whatever follows it. luaL_tolstring honours __tostring,
    // so vectors and engine objects print as scripts see them, and it pushes the text as one more
    // stack value.
    result = luaL_tolstring(L, top + 1, nullptr);
  }
  // Drops the results, the error and the text pushed by luaL_tolstring together. `result` already
  // holds a copy, so the string may be collected afterwards.
  lua_settop(L, top);
  return result;
}

// Runs each test under the SpaceApp with a fresh base package, and plays the main thread's part: a
// loader that queued atlas pages gets no further until the test runs RunFramesWhileLoading or
// uploads them itself.
class SceneLoadingTest : public scene_test::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    // A skip or a fatal failure in the base SetUp returns from that function alone, so it has to
    // be asked for here. Going on would use a context that may not exist.
    if (IsSkipped() || HasFatalFailure()) return;
    std::string socket = ReadWholeFile("/usr/share/lua/5.2/socket.lua");
    PELLUX_SKIP_UNLESS_INSTALLED(!socket.empty()) << "Debian's socket.lua is not installed";
    // Every scene's script state is made over the base package.
    WritePackageFile("socket.lua", socket);
    WritePackageFile("pelluxlib.lua", lua_test::ReadSourceFile("data/base/pelluxlib.lua"));
    // From here on g_app is the SpaceApp, which TearDown takes as the sign that there is something
    // to undo. The calls below that go through Space() and the scenes the tests build then work
    // with the same application.
    UseApp(&Space());
    Space().SetWindowSize(64, 64, 0);
    Space().ClearCursors();
    Space().SetBasePackage(OpenPackage());
    StartTypes();
    Atlas::InitUploadQueue();
    // A test that stops at a failed ASSERT can leave the gate closed. Without this line the next
    // test with a gate entity would sit out the gate's full waiting time.
    g_gateOpen = true;
    g_gateArrivals = 0;
    m_log = LogTail();
  }

  void TearDown() override {
    // False when SetUp ended before it switched applications, for instance because socket.lua is
    // missing. There is then no base package or upload queue of this fixture to clear.
    if (g_app == &Space()) {
      // Pages still queued would hold up the next test's loader, because a scene waits for any
      // foreground page in the queue and not just its own.
      Atlas::UploadPendingPages();
      Space().SetBasePackage(nullptr);
      Space().ClearCursors();
      // The switch back comes before the base TearDown, so the base fixture ends with the
      // application it began with.
      UseApp(&TestApp());
    }
    SceneTest::TearDown();
  }

  // The folder package `name` in the install folder.
  void WriteFolderPackage(const std::string& name, const FileMap& files) {
    // File names in the map are relative to the package folder. Nothing is removed first: writing
    // "scene.pak" twice in one test replaces files of the same name and leaves the others where
    // they are.
    WriteInstallFile(name + "/pak_version", "1\n");
    for (const auto& [file, contents] : files) WriteInstallFile(name + "/" + file, contents);
  }

  // Frames as the application runs them while a screen loads: the atlas
  // uploads run, the loading scene is not updated. False when the load
  // never ends.
  static bool RunFramesWhileLoading(Scene& scene) {
    // Ends on any state but Loading, so true covers Failed as well as Loaded and callers check
    // which one they got. A scene that was not started is Idle and gives true at once. The second
    // function runs while waiting; without it a load with atlases would not end.
    return WaitUntil([&] { return scene.GetLoadState() != SceneServices::LoadState_Loading; },
                     [] { Atlas::UploadPendingPages(); });
  }

  // Writes "scene.pak" with `files` and loads "main.xml" from it to the end.
  std::unique_ptr<Scene> LoadScene(const FileMap& files) {
    WriteFolderPackage("scene.pak", files);
    auto scene = std::make_unique<Scene>();
    // These are EXPECTs because an ASSERT cannot return from a function that gives back a value.
    // The caller may still receive a failed scene and has to look at its load state before using
    // layers or the script state.
    EXPECT_TRUE(scene->StartLoading("scene.pak", "main.xml")) << m_log.Added();
    EXPECT_TRUE(RunFramesWhileLoading(*scene));
    return scene;
  }

  // Lists direct children in their order, not their descendants, so a comparison with it checks
  // both the order in the description and that nothing extra was built.
  static std::vector<std::string> ChildNames(const Entity* entity) {
    std::vector<std::string> names;
    for (const Entity* child : entity->GetChildren()) names.push_back(child->GetName());
    return names;
  }

  // The milliseconds of the line "Scene '<name>' loaded in <ms> ms.", or -1.
  double LoggedLoadTime(const std::string& name) {
    // The -1 for a missing or unreadable line is below any real time, so a plain "at least 0"
    // check also proves that the line was written. From "Scene 'main.xml' loaded in 12.5 ms." it
    // gives 12.5.
    std::string log = m_log.Added();
    std::string prefix = "Scene '" + name + "' loaded in ";
    size_t at = log.find(prefix);
    if (at == std::string::npos) return -1.0;
    double ms = -1.0;
    sscanf(log.c_str() + at + prefix.size(), "%lf", &ms);
    return ms;
  }
};

using Floats = std::vector<float>;
// Puts a vector into a form that gtest can compare and print. The comparison is exact, which works
// here because the expected values, such as 10, 20 and 2, have exact float forms.
Floats Components(const Vector3& v) { return {v.x, v.y, v.z}; }

// ---- Loading on the loader's thread ----------------------------------------------------------

TEST_F(SceneLoadingTest, ADescriptionLoadsOnItsOwnThreadWhileTheStateReadsLoading) {
  // The description mixes what is built with what is passed over. "pc:entity" becomes "desktop"
  // while "phone:entity" is left out, the reference's name "badge" replaces the file's own
  // "inner", and the notes element between the layers takes no number, so "world" is layer 1.
  WriteFolderPackage(
      "scene.pak",
      {{"main.xml",
        "<scene script_file=\"main.lua\" script_init_func=\"OnStart\">\n"
        "  <layer type=\"2d\" name=\"ui\" message_script_func=\"OnRoot\">\n"
        "    <gate name=\"panel\"><children><entity name=\"ok\"/></children></gate>\n"
        "    <entity_ref name=\"badge\" file=\"badge.xml\"/>\n"
        "    <pc:entity name=\"desktop\"/>\n"
        "    <phone:entity name=\"handheld\"/>\n"
        "  </layer>\n"
        "  <notes>not a layer</notes>\n"
        "  <layer type=\"3d\" name=\"world\"><entity name=\"camera\"/></layer>\n"
        "</scene>\n"},
       {"badge.xml", "<entity name=\"inner\"><children><entity name=\"dot\"/></children></entity>"},
       {"main.lua",
        "nameSeenWhileLoading = g_scene:GetName()\n"
        "startedAtFirstUpdate = false\n"
        "function OnStart() startedAtFirstUpdate = true end\n"}});
  // Closed before the load starts. Closing it afterwards would race with the loader, which could
  // pass the gate before the test looked at the Loading state.
  g_gateOpen = false;
  Scene scene;
  EXPECT_EQ(scene.GetLoadState(), SceneServices::LoadState_Idle);
  ASSERT_TRUE(scene.StartLoading("scene.pak", "main.xml"));
  EXPECT_TRUE(
      m_log.Contains("Loading scene 'main.xml' from pack 'scene.pak' in the background..."));

  // A wait that runs out is reported by the next line. The count must be exactly 1: the
  // description has one gate, and the loader stands in it until the test lets it go.
  WaitUntil([] { return g_gateArrivals.load() != 0; });
  ASSERT_EQ(g_gateArrivals.load(), 1);
  EXPECT_NE(g_gateThread.load(), PGetCurrentThreadID());
  // While the loader works, frames leave the scene alone.
  EXPECT_EQ(scene.GetLoadState(), SceneServices::LoadState_Loading);
  // This frame arrives in the middle of the load, with the loader held inside the panel's
  // LoadFromXML. It must neither start the scene nor move the load state.
  scene.Update(0.1f);
  EXPECT_FALSE(scene.IsStarted());
  EXPECT_EQ(scene.GetLoadState(), SceneServices::LoadState_Loading);

  g_gateOpen = true;
  ASSERT_TRUE(RunFramesWhileLoading(scene));
  ASSERT_EQ(scene.GetLoadState(), SceneServices::LoadState_Loaded) << m_log.Added();
  EXPECT_GE(LoggedLoadTime("main.xml"), 0.0);
  EXPECT_EQ(scene.GetName(), "main.xml");
  ASSERT_NE(scene.GetPackage(), nullptr);
  EXPECT_EQ(scene.GetPackage()->GetName(), "scene.pak");

  ASSERT_EQ(scene.GetLayerCount(), 2u);
  Scene::Layer* ui = scene.GetLayer(0);
  EXPECT_EQ(ui->name, "ui");
  EXPECT_EQ(ui->type, Scene::LayerType_2D);
  // The layer's name stays on the layer and the root has an empty one. That is why paths such as
  // "panel.ok" start at the root's children and carry no layer name.
  EXPECT_EQ(ui->root->GetName(), "");
  EXPECT_EQ(ui->root->GetMessageScriptFunction(), "OnRoot");
  EXPECT_EQ(ChildNames(ui->root), (std::vector<std::string>{"panel", "badge", "desktop"}));
  EXPECT_NE(scene.FindEntity("panel.ok"), nullptr);
  EXPECT_NE(scene.FindEntity("badge.dot"), nullptr);
  EXPECT_STREQ(scene.FindEntity("panel")->GetClassName(), "gate");
  Scene::Layer* world = scene.GetLayer(1);
  EXPECT_EQ(world->type, Scene::LayerType_3D);
  EXPECT_EQ(ChildNames(world->root), (std::vector<std::string>{"camera"}));

  // The 2D root sits in the logical space; the 3D root stays where it was.
  EXPECT_EQ(Components(ui->root->GetPosition()), (Floats{10.0f, 20.0f, 0.0f}));
  EXPECT_EQ(Components(ui->root->GetScale()), (Floats{2.0f, 2.0f, 1.0f}));
  EXPECT_EQ(Components(world->root->GetPosition()), (Floats{0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(Components(world->root->GetScale()), (Floats{1.0f, 1.0f, 1.0f}));

  // The script ran on the loader, with the scene's functions at hand; its
  // init function waits for the first frame.
  lua_State* L = scene.GetLuaState();
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(Script(L, "nameSeenWhileLoading"), "main.xml");
  EXPECT_EQ(Script(L, "startedAtFirstUpdate"), "false");
  // The first update after the load is what starts the scene and calls the script's init function,
  // so the variable changes from "false" to "true" across this one line.
  scene.Update(0.1f);
  EXPECT_TRUE(scene.IsStarted());
  EXPECT_EQ(Script(L, "startedAtFirstUpdate"), "true");
}

// One layer element and what it must turn into. In `flags`, 1 stands for enabled and 2 for modal:
// no attributes give 1, enabled="0" with modal="1" gives 2, both set give 3, and two unrecognised
// words give 0.
struct LayerCase {
  const char* element;
  const char* name;
  Scene::LayerType type;
  uint32_t flags;
  const char* rootClass;
};

TEST_F(SceneLoadingTest, LayerAttributesAndTheirDefaults) {
  const LayerCase cases[] = {
      {"<layer type=\"2d\"/>", "layer", Scene::LayerType_2D, 1u, "entity"},
      {"<layer type=\"3d\" name=\"m\" enabled=\"0\" modal=\"1\"/>", "m", Scene::LayerType_3D, 2u,
       "entity"},
      {"<layer name=\"t\" type=\"2d\" enabled=\"true\" modal=\"true\"/>", "t", Scene::LayerType_2D,
       3u, "entity"},
      // Only "true" and "1" set a flag.
      {"<layer type=\"2d\" name=\"f\" enabled=\"yes\" modal=\"TRUE\"/>", "f", Scene::LayerType_2D,
       0u, "entity"},
      {"<layer type=\"2d\" name=\"g\" root_class=\"hit\"/>", "g", Scene::LayerType_2D, 1u, "hit"},
  };
  // All cases go into one scene, in order, so case i is layer i. This also shows that the
  // attributes of one layer do not leak into the next.
  std::string description = "<scene>";
  for (const LayerCase& c : cases) description += c.element;
  description += "</scene>";
  std::unique_ptr<Scene> scene = LoadScene({{"main.xml", description}});
  ASSERT_EQ(scene->GetLoadState(), SceneServices::LoadState_Loaded) << m_log.Added();
  // Fatal, because the loop below asks for a layer per case and a short list would leave it
  // without one to look at.
  ASSERT_EQ(scene->GetLayerCount(), std::size(cases));
  for (unsigned int i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].element);
    Scene::Layer* layer = scene->GetLayer(i);
    EXPECT_EQ(layer->name, cases[i].name);
    EXPECT_EQ(layer->type, cases[i].type);
    EXPECT_EQ(layer->flags, cases[i].flags);
    EXPECT_STREQ(layer->root->GetClassName(), cases[i].rootClass);
  }
  EXPECT_EQ(scene->FindLayer("m"), scene->GetLayer(1));
}

// ---- Failures --------------------------------------------------------------------------------

struct FailureCase {
  // Also becomes the last part of the test's name through the function at the end of the suite, so
  // it must be unique there and made of letters, digits and underscores.
  const char* label;
  FileMap files;
  // All of these must appear in the log. A failure inside a script or a root class writes two
  // lines: one for the cause and one for what the scene could not do because of it.
  std::vector<const char*> logged;
  // Counts finished layers. A broken second layer leaves 1, but a layer whose own child fails to
  // load does not count, so "UnknownEntityClass" expects 0.
  unsigned int layersBuilt;
};

// Lets gtest print the label when a case fails, where it would otherwise print the bytes of the
// struct.
std::ostream& operator<<(std::ostream& out, const FailureCase& c) { return out << c.label; }

class SceneFailureTest : public SceneLoadingTest,
                         public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SceneFailureTest, ABrokenDescriptionEndsInTheFailedState) {
  const FailureCase& c = GetParam();
  std::unique_ptr<Scene> scene = LoadScene(c.files);
  EXPECT_EQ(scene->GetLoadState(), SceneServices::LoadState_Failed);
  // The collected log goes into the failure text, so a changed message can be seen next to the
  // expected one.
  for (const char* text : c.logged) EXPECT_TRUE(m_log.Contains(text)) << text << m_log.Added();
  EXPECT_FALSE(m_log.Contains("Scene 'main.xml' loaded in"));
  EXPECT_EQ(scene->GetLayerCount(), c.layersBuilt);
  // A failed scene is never started or drawn.
  scene->Update(0.1f);
  EXPECT_FALSE(scene->IsStarted());
}

// The three script cases hold a valid layer and still expect none, because the script is run
// before the layers are built and its failure ends the load there. "UpperCaseType" fixes that the
// type is compared with regard to case.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, SceneFailureTest,
    ::testing::Values(
        FailureCase{"WrongRoot",
                    {{"main.xml", "<screen><layer type=\"2d\"/></screen>"}},
                    {"Root node is not <scene>."},
                    0},
        FailureCase{"NotXML", {{"main.xml", "<scene><layer"}}, {"Cannot parse XML"}, 0},
        FailureCase{"MissingFile",
                    {{"other.xml", "<scene/>"}},
                    {"Cannot read scene file 'main.xml' from pack 'scene.pak'."},
                    0},
        FailureCase{"LayerWithoutType",
                    {{"main.xml", "<scene><layer name=\"ui\"/></scene>"}},
                    {"No type specified for layer #0."},
                    0},
        FailureCase{"LayerWithoutAttributes",
                    {{"main.xml", "<scene><layer/></scene>"}},
                    {"No type specified for layer #0."},
                    0},
        FailureCase{"UpperCaseType",
                    {{"main.xml", "<scene><layer type=\"2D\"/></scene>"}},
                    {"Unknown layer type '2D' for layer #0."},
                    0},
        // The layers built before the bad one stay until the scene goes.
        FailureCase{"SecondLayerBroken",
                    {{"main.xml", "<scene><layer type=\"2d\"/><layer type=\"flat\"/></scene>"}},
                    {"Unknown layer type 'flat' for layer #1."},
                    1},
        FailureCase{"UnknownRootClass",
                    {{"main.xml", "<scene><layer type=\"2d\" root_class=\"nothing\"/></scene>"}},
                    {"No subclass called 'nothing'.",
                     "Cannot create root entity of type 'nothing' for layer #0."},
                    0},
        FailureCase{"UnknownEntityClass",
                    {{"main.xml", "<scene><layer type=\"3d\"><entity/><nope/></layer></scene>"}},
                    {"No subclass called 'nope'."},
                    0},
        FailureCase{"MissingEntityFile",
                    {{"main.xml",
                      "<scene><layer type=\"2d\"><entity_ref file=\"gone.xml\"/></layer></scene>"}},
                    {"Cannot load entity ref: file 'gone.xml' not found in package 'scene.pak'."},
                    0},
        FailureCase{"MissingScript",
                    {{"main.xml", "<scene script_file=\"gone.lua\"><layer type=\"2d\"/></scene>"}},
                    {"Cannot load scene script from file 'scene.pak/gone.lua'."},
                    0},
        FailureCase{"BrokenScript",
                    {{"main.xml", "<scene script_file=\"bad.lua\"><layer type=\"2d\"/></scene>"},
                     {"bad.lua", "function ("}},
                    {"Error parsing script file scene.pak/bad.lua",
                     "Cannot load scene script from file 'scene.pak/bad.lua'."},
                    0},
        FailureCase{
            "FailingScript",
            {{"main.xml", "<scene script_file=\"bad.lua\"><layer type=\"2d\"/></scene>"},
             {"bad.lua", "error('no layers for you')"}},
            {"no layers for you", "Cannot load scene script from file 'scene.pak/bad.lua'."},
            0}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.label; });

TEST_F(SceneLoadingTest, AStartThatCannotOpenItsPackageLeavesTheSceneIdle) {
  WriteFolderPackage("scene.pak", {{"main.xml", "<scene><layer type=\"2d\"/></scene>"}});
  Scene scene;
  // This failure is reported by the return value, on the caller's thread. No loader runs, so the
  // state must not become Failed; that state is kept for loads that began.
  EXPECT_FALSE(scene.StartLoading("none.pak", "main.xml"));
  EXPECT_TRUE(m_log.Contains("No package named 'none.pak'."));
  EXPECT_EQ(scene.GetLoadState(), SceneServices::LoadState_Idle);
  EXPECT_EQ(scene.GetPackage(), nullptr);

  // Nothing was taken: the same scene can still load.
  ASSERT_TRUE(scene.StartLoading("scene.pak", "main.xml"));
  ASSERT_TRUE(RunFramesWhileLoading(scene));
  EXPECT_EQ(scene.GetLoadState(), SceneServices::LoadState_Loaded);
  // The description names no script file, yet the scene has a script state with g_scene in it. The
  // scene functions can thus be called on any loaded scene.
  EXPECT_NE(Script(scene.GetLuaState(), "g_scene"), "nil");
}

TEST_F(SceneLoadingTest, ASceneLoadsOnlyOnce) {
  std::unique_ptr<Scene> scene = LoadScene({{"main.xml", "<scene><layer type=\"2d\"/></scene>"}});
  ASSERT_EQ(scene->GetLoadState(), SceneServices::LoadState_Loaded);
  lua_State* L = scene->GetLuaState();

  // A second start is refused even for the same package and file. The checks that follow show that
  // the refusal comes before anything is touched: the state stays Loaded and the script state is
  // the same object.
  EXPECT_FALSE(scene->StartLoading("scene.pak", "main.xml"));
  EXPECT_TRUE(m_log.Contains("Scene which already has a pack."));
  EXPECT_EQ(scene->GetLoadState(), SceneServices::LoadState_Loaded);
  EXPECT_EQ(scene->GetLuaState(), L);

  // This goes round StartLoading and hands the scene a parsed description directly. The rule is
  // kept in LoadFromXML itself, so the valid 3D layer is turned away and the count stays 1.
  XML document;
  ASSERT_TRUE(document.Parse("<scene><layer type=\"3d\"/></scene>"));
  EXPECT_FALSE(scene->LoadFromXML(document.GetRoot()));
  EXPECT_TRUE(m_log.Contains("Scene already contains layers."));
  EXPECT_EQ(scene->GetLayerCount(), 1u);
}

// ---- Atlas uploads ---------------------------------------------------------------------------

TEST_F(SceneLoadingTest, ASceneIsLoadedOnlyOnceTheMainThreadUploadedItsPages) {
  // The atlas attribute is the file name without its extension: "ui" finds ui.png in the scene's
  // own package.
  WriteFolderPackage("scene.pak",
                     {{"ui.png", EncodePNG(SolidRGBA(4, 4, 200, 100, 50))},
                      {"main.xml",
                       "<scene><layer type=\"2d\"><textured name=\"picture\" atlas=\"ui\"/>"
                       "</layer></scene>"}});
  Scene scene;
  ASSERT_TRUE(scene.StartLoading("scene.pak", "main.xml"));
  // Shows that the loader has decoded the picture and queued its page. The time held below thus
  // starts when the upload is the thing still missing, and not while the file is being read.
  WaitUntil([] { return Atlas::HasPendingUploads(); });
  ASSERT_TRUE(Atlas::HasPendingUploads()) << m_log.Added();

  // Without the main thread's uploads the loader waits, however long.
  constexpr double kHeldSeconds = 0.35;
  uint64_t held = PGetTimeNs();
  // Nothing in this loop uploads, so each look must find Loading. With 20 ms of sleep per pass
  // there are at most eighteen looks in the 0.35 s.
  while (PGetTimeSince(held) < kHeldSeconds) {
    EXPECT_EQ(scene.GetLoadState(), SceneServices::LoadState_Loading);
    PSleep(20);
  }
  EXPECT_EQ(scene.GetLoadState(), SceneServices::LoadState_Loading);

  // The first uploads of this test happen in here, on the test's thread, and they release the
  // loader.
  ASSERT_TRUE(RunFramesWhileLoading(scene));
  ASSERT_EQ(scene.GetLoadState(), SceneServices::LoadState_Loaded) << m_log.Added();
  auto* picture = dynamic_cast<TexturedEntity*>(scene.FindEntity("picture"));
  ASSERT_NE(picture, nullptr);
  ASSERT_NE(picture->atlas, nullptr);
  EXPECT_NE(picture->atlas->GetPageTexture(0), 0u);
  EXPECT_FALSE(Atlas::HasPendingUploads());
  // The logged time includes the wait.
  EXPECT_GE(LoggedLoadTime("main.xml"), kHeldSeconds * 1000.0) << m_log.Added();
}

// What the first frame does not draw (a layer disabled at load, the
// children of an entity hidden by its values) takes its atlases in the
// background: the load waits only for the others' pages, and the first draw
// of a background atlas waits for its own.
TEST_F(SceneLoadingTest, AtlasesOfWhatIsHiddenAtLoadComeInTheBackground) {
  // The order of the five atlases matters. "b" sits two levels under a hidden entity and "d" in a
  // disabled layer, while "c" and "e" come right after them: they show that background loading is
  // switched off again when the hidden part ends.
  FileMap files = {
      {"main.xml",
       "<scene>\n"
       "  <layer type=\"2d\" name=\"shown\">\n"
       "    <textured name=\"plain\" atlas=\"a\"/>\n"
       "    <entity name=\"hidden\"><values><visibility>0</visibility></values><children>\n"
       "      <entity name=\"deeper\"><children><textured name=\"inside\" atlas=\"b\"/>"
       "</children></entity>\n"
       "    </children></entity>\n"
       "    <textured name=\"after\" atlas=\"c\"/>\n"
       "  </layer>\n"
       "  <layer type=\"2d\" name=\"popup\" enabled=\"0\"><textured name=\"popped\" "
       "atlas=\"d\"/></layer>\n"
       "  <layer type=\"2d\" name=\"top\"><textured name=\"last\" atlas=\"e\"/></layer>\n"
       "</scene>\n"}};
  // Five separate pictures give five atlases, so that the pages of one entity say nothing about
  // those of another. A shared atlas would blur which entity had caused the upload.
  for (const char* name : {"a", "b", "c", "d", "e"}) {
    files.push_back({std::string(name) + ".png", EncodePNG(SolidRGBA(4, 4, 9, 8, 7))});
  }
  std::unique_ptr<Scene> scene = LoadScene(files);
  ASSERT_EQ(scene->GetLoadState(), SceneServices::LoadState_Loaded) << m_log.Added();
  const struct {
    const char* path;
    bool background;
  } cases[] = {{"plain", false}, {"hidden.deeper.inside", true}, {"after", false},
               {"popped", true}, {"last", false}};
  for (const auto& c : cases) {
    // The paths carry no layer name, and the search also finds "popped", whose layer is disabled.
    // The cast gives null for an entity of another class, which the next line catches together
    // with a missing one.
    auto* entity = dynamic_cast<TexturedEntity*>(scene->FindEntity(c.path));
    ASSERT_NE(entity, nullptr) << c.path;
    ASSERT_NE(entity->atlas, nullptr) << c.path;
    EXPECT_EQ(entity->loadedInBackground, c.background) << c.path;
    // The foreground pages were up before the scene said it was loaded.
    if (!c.background) {
      // Reads the stored texture as it is. This must come before GetPageTexture below, which can
      // itself bring the page in and would hide a foreground page that was late.
      EXPECT_NE(entity->atlas->GetPages()[0].texture, 0u) << c.path;
    }
    EXPECT_NE(entity->atlas->GetPageTexture(0), 0u) << c.path;
  }
}

TEST_F(SceneLoadingTest, ASceneWaitsForPagesThatOthersQueued) {
  WriteFolderPackage("other.pak", {{"fx.png", EncodePNG(SolidRGBA(2, 2, 0, 0, 255))}});
  Package other;
  ASSERT_TRUE(other.Open("other.pak"));
  // Decoded away from the main thread, as another scene's loader would.
  struct Job {
    Package* package;
    Atlas* atlas;
  } job{&other, nullptr};
  // The job lies on this function's stack, which works because the thread is waited for in the
  // same statement. The wait also means that the atlas pointer is written before it is read below.
  PWaitForThread(PStartThread(
      [](void* argument) {
        auto* job = static_cast<Job*>(argument);
        job->atlas = Atlas::Get(job->package, "fx");
      },
      &job));
  ASSERT_NE(job.atlas, nullptr);
  ASSERT_TRUE(Atlas::HasPendingUploads());

  WriteFolderPackage("scene.pak", {{"main.xml", "<scene><layer type=\"2d\"/></scene>"}});
  Scene scene;
  ASSERT_TRUE(scene.StartLoading("scene.pak", "main.xml"));
  // The scene itself uses no atlas, so its load would be over almost at once. Still reading
  // Loading after 250 ms can thus only come from the page that the other thread queued.
  PSleep(250);
  EXPECT_EQ(scene.GetLoadState(), SceneServices::LoadState_Loading);
  ASSERT_TRUE(RunFramesWhileLoading(scene));
  EXPECT_EQ(scene.GetLoadState(), SceneServices::LoadState_Loaded);
  EXPECT_NE(job.atlas->GetPageTexture(0), 0u);
  // A result of 0 means that the test held the last reference: waiting for a foreign page does not
  // make the scene an owner of it. The atlas also goes before `other`, the package it came from.
  EXPECT_EQ(job.atlas->Release(), 0);
}

// ---- The script class -------------------------------------------------------------------------

// A loaded scene of two layers whose script keeps what reaches its message
// function, with more scripts in its own package and in "other.pak".
class SceneScriptTest : public SceneLoadingTest {
 protected:
  void SetUp() override {
    SceneLoadingTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    WriteFolderPackage("other.pak", {{"other.lua", "included = 'other'"}});
    // The script posts a message while it is being loaded. With no frame run yet it stays queued,
    // so tests of this class begin with one message waiting. OnMessage answers false for the name
    // "unhandled" and true for all others.
    scene =
        LoadScene({{"main.xml",
                    "<scene script_file=\"main.lua\" message_script_func=\"OnMessage\">"
                    "<layer type=\"2d\" name=\"ui\">"
                    "<entity name=\"panel\"><children><entity name=\"ok\"/><hit name=\"target\"/>"
                    "</children></entity><entity name=\"second\"/></layer>"
                    "<layer type=\"3d\" name=\"world\"><entity name=\"camera\"/></layer></scene>"},
                   {"main.lua",
                    "received = {}\n"
                    "g_scene:PostMessage('SCENE', 'posted_while_loading')\n"
                    "function OnMessage(name, arguments, sender)\n"
                    "  received[#received + 1] = name .. '|' .. arguments .. '|' .. sender\n"
                    "  return name ~= 'unhandled'\n"
                    "end\n"},
                   {"extra.lua", "included = 'scene'"},
                   {"broken.lua", "included = "}});
    // A fatal failure in SetUp keeps the test body from running, so tests may use `L` and both
    // layers without checking them again.
    ASSERT_EQ(scene->GetLoadState(), SceneServices::LoadState_Loaded) << m_log.Added();
    L = scene->GetLuaState();
    // Starts the log afresh behind the load. The function tests demand that certain words are
    // absent, and lines from loading should not count against them.
    m_log = LogTail();
  }

  std::unique_ptr<Scene> scene;
  // Belongs to `scene` and goes with it. A test that resets the scene must not use this pointer
  // afterwards.
  lua_State* L = nullptr;
};

struct ScriptCase {
  const char* code;
  // A text that starts with "error: " is matched loosely: the rest may stand anywhere in the real
  // error, as Lua puts a position in front and details behind. Other texts must match in full.
  const char* result;  // the whole result, or its start for errors
  const char* logged;  // null: nothing from these functions in the log
};

std::ostream& operator<<(std::ostream& out, const ScriptCase& c) { return out << c.code; }

class SceneFunctionTest : public SceneScriptTest,
                          public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(SceneFunctionTest, ScriptsSeeTheirScene) {
  const ScriptCase& c = GetParam();
  std::string result = Script(L, c.code);
  // rfind with position 0 is a "starts with" test. The 7 below is the length of "error: ", so
  // "error: bad argument #1 to 'GenFXRand'" searches for "bad argument #1 to 'GenFXRand'", and the
  // line after it makes sure that the result is an error and not a value with the same words.
  if (std::string(c.result).rfind("error: ", 0) == 0) {
    EXPECT_NE(result.find(c.result + 7), std::string::npos) << result;
    EXPECT_EQ(result.rfind("error: ", 0), 0u) << result;
  } else {
    EXPECT_EQ(result, c.result);
  }
  if (c.logged) {
    EXPECT_TRUE(m_log.Contains(c.logged)) << m_log.Added();
  } else {
    // A case without an expected line also proves silence: a lookup that merely finds nothing,
    // such as an unknown entity or layer name, gives nil without a complaint, unlike an index out
    // of range.
    EXPECT_FALSE(m_log.Contains("in Lua Scene:")) << m_log.Added();
    EXPECT_FALSE(m_log.Contains("ERROR")) << m_log.Added();
  }
}

// Scripts count layers from 1 and the log counts from 0, so index 3 is reported as 2 and index 0
// as -1. GenFXRand(7, 3) accepts its bounds in either order and leaves out the larger one, giving
// 3 to 6; equal bounds give that number. With 400 draws a missing value is very unlikely. The
// window position (30, 60) becomes (10, 20) through the SpaceApp's origin and scale.
INSTANTIATE_TEST_SUITE_P(
    Functions, SceneFunctionTest,
    ::testing::Values(
        ScriptCase{"g_scene.Log('hello from the script')", "(nothing)",
                   "[LUA] hello from the script"},
        ScriptCase{"g_scene:GetName()", "main.xml", nullptr},
        // Layers by number and by name.
        ScriptCase{"g_scene:FindEntity(1, 'panel.ok').fullName", "panel.ok", nullptr},
        ScriptCase{"g_scene:FindEntity('world', 'camera').name", "camera", nullptr},
        ScriptCase{"g_scene:FindEntity(2, 'panel')", "nil", nullptr},
        ScriptCase{"g_scene:FindEntity(1, 'panel.nothing')", "nil", nullptr},
        ScriptCase{"g_scene:FindEntity('nowhere', 'panel')", "nil", nullptr},
        ScriptCase{"g_scene:FindEntity(3, 'panel')", "nil",
                   "Layer index 2 out of range in Lua Scene:FindEntity()."},
        ScriptCase{"g_scene:FindEntity(0, 'panel')", "nil",
                   "Layer index -1 out of range in Lua Scene:FindEntity()."},
        ScriptCase{"g_scene:FindEntity(true, 'panel')",
                   "error: expected first argument to be layer index or layer name.", nullptr},
        // Lua counts a method's arguments after the scene.
        ScriptCase{"g_scene:FindEntity(1, {})", "error: bad argument #2 to 'FindEntity'", nullptr},
        ScriptCase{"#g_scene:FindEntities(1)", "2", nullptr},
        ScriptCase{"g_scene:FindEntities('ui')[1].name .. g_scene:FindEntities('ui')[2].name",
                   "panelsecond", nullptr},
        ScriptCase{"g_scene:FindEntities(5)", "nil",
                   "Layer index 4 out of range in Lua Scene:FindEntities()."},
        ScriptCase{"g_scene:GetRootEntity('world') == g_scene:FindEntity(2, 'camera').parent",
                   "true", nullptr},
        ScriptCase{"'[' .. g_scene:GetRootEntity(1).name .. ']'", "[]", nullptr},
        ScriptCase{"g_scene:GetRootEntity(9)", "nil",
                   "Layer index 8 out of range in Lua Scene:FindEntity()."},
        // The entities' "scene" is the same object as g_scene.
        ScriptCase{"g_scene == g_scene:FindEntity(1, 'panel').scene", "true", nullptr},
        ScriptCase{"g_scene:GenFXRand(5, 5)", "5", nullptr},
        ScriptCase{"(function() local seen = {} for i = 1, 400 do "
                   "seen[g_scene:GenFXRand(7, 3)] = true end local keys = {} "
                   "for k in pairs(seen) do keys[#keys + 1] = k end table.sort(keys) "
                   "return table.concat(keys, ',') end)()",
                   "3,4,5,6", nullptr},
        ScriptCase{"g_scene:GenFXRand('a', 1)", "error: bad argument #1 to 'GenFXRand'", nullptr},
        ScriptCase{"g_scene:GetDeltaTime()", "0", nullptr},
        ScriptCase{"g_scene:GetLayerFlags(2)", "1", nullptr},
        ScriptCase{"g_scene:GetLayerFlags(3)", "nil",
                   "Layer index 2 out of range in Lua Scene:GetLayerFlags()."},
        ScriptCase{"g_scene:CheckLayerFlags(0, 1)", "false",
                   "Layer index -1 out of range in Lua Scene:CheckLayerFlags()."},
        ScriptCase{"g_scene:SetLayerFlags(7, 1)", "(nothing)",
                   "Layer index 6 out of range in Lua Scene:SetLayerFlags()."},
        ScriptCase{"g_scene:ClearLayerFlags(-1, 1)", "(nothing)",
                   "Layer index -2 out of range in Lua Scene:ClearLayerFlags()."},
        // The flag functions take numbers only.
        ScriptCase{"g_scene:GetLayerFlags('ui')", "error: bad argument #1 to 'GetLayerFlags'",
                   nullptr},
        ScriptCase{"tostring(g_scene:WorldToLogicalPos(Vector(2, 30, 60)))", "(10, 20)", nullptr},
        ScriptCase{"tostring(g_scene.WorldToLogicalPos(Vector(2, 10, 20)))", "(0, 0)", nullptr},
        ScriptCase{"tostring(g_scene.Get2DLogicalSpace())", "(10, 20, 2)", nullptr},
        ScriptCase{"g_scene:IncludeScript('extra.lua') or included", "scene", nullptr},
        ScriptCase{"g_scene:IncludeScript('other.pak', 'other.lua') or included", "other", nullptr},
        ScriptCase{"g_scene:IncludeScript('gone.lua')",
                   "error: cannot open script file in IncludeScript()",
                   "Cannot load script 'scene.pak/gone.lua' in IncludeScript()."},
        ScriptCase{"g_scene:IncludeScript('broken.lua')",
                   "error: cannot open script file in IncludeScript()",
                   "Cannot load script 'scene.pak/broken.lua' in IncludeScript()."},
        ScriptCase{"g_scene:IncludeScript('other.pak', 'extra.lua')",
                   "error: cannot open script file in IncludeScript()",
                   "Cannot load script 'other.pak/extra.lua' in IncludeScript()."},
        ScriptCase{"g_scene:IncludeScript('none.pak', 'other.lua')",
                   "error: cannot open package in IncludeScript()",
                   "Cannot open package 'none.pak' in IncludeScript()"},
        ScriptCase{"g_scene:IncludeScript()", "error: (string expected, got userdata)", nullptr},
        ScriptCase{"g_scene:AddEntity(1, 'nope', 'x')", "nil", "No subclass called 'nope'."},
        ScriptCase{"g_scene:AddEntity(4, 'entity', 'x')", "nil",
                   "Layer index 3 out of range in Lua Scene:FindEntity()."},
        ScriptCase{"g_scene:PostMessage('SCENE')", "(nothing)",
                   "Invalid number of arguments for PostMessage"},
        ScriptCase{"g_scene:PostMessage('SCENE', 'a', 'b', 'c', 'd')", "(nothing)",
                   "Invalid number of arguments for PostMessage"},
        ScriptCase{"g_scene.GetName(g_scene:FindEntity(1, 'panel'))",
                   "error: expected wrapped engine object", nullptr}));

// Every function that works on its scene refuses to run without one.
TEST_F(SceneScriptTest, FunctionsOfTheSceneRaiseSelfIsNullWithoutIt) {
  // Called with a dot, the first argument takes the scene's place, so nil stands there. The two
  // calls with empty parentheses leave it out altogether. The other arguments are valid, so a
  // missing scene is the one thing left to refuse.
  const char* calls[] = {
      "FindEntity(nil, 1, 'panel')",
      "FindEntities(nil, 1)",
      "GetRootEntity(nil, 1)",
      "FindCursorForEntity(nil, nil)",
      "PostMessage(nil, 'SCENE', 'x')",
      "GetName()",
      "AddEntity(nil, 1, 'entity', 'x')",
      "IncludeScript(nil, 'extra.lua')",
      "GetValue(nil, 'k')",
      "SetValue(nil, 'k', 'v')",
      "RemoveValue(nil, 'k')",
      "GetDeltaTime()",
      "GenFXRand(nil, 1, 2)",
      "GetLayerFlags(nil, 1)",
      "SetLayerFlags(nil, 1, 1)",
      "CheckLayerFlags(nil, 1, 1)",
      "ClearLayerFlags(nil, 1, 1)",
  };
  for (const char* call : calls) {
    // The whole text is compared here, which also fixes that this error comes without a script
    // position in front.
    EXPECT_EQ(Script(L, std::string("g_scene.") + call), "error: self is NULL") << call;
  }
  // Checks that the refusals came before any effect: PostMessage queued nothing and, on the next
  // line, AddEntity left the root with "panel" and "second".
  EXPECT_EQ(scene->GetQueuedMessageCount(), 1u);  // only the one posted while loading
  EXPECT_EQ(scene->GetLayer(0)->root->GetChildren().size(), 2u);
}

TEST_F(SceneScriptTest, AddEntityAppendsAChildOfTheNamedClass) {
  // The full name has no prefix because the parent is the layer's root, whose name is empty.
  EXPECT_EQ(Script(L, "g_scene:AddEntity('ui', 'hit', 'added').fullName"), "added");
  Entity* root = scene->GetLayer(0)->root;
  // The root began with "panel" and "second", so the new child is the third and, being appended,
  // the last. Fatal, since the next line takes the last element.
  ASSERT_EQ(root->GetChildren().size(), 3u);
  Entity* added = root->GetChildren().back();
  EXPECT_EQ(added->GetName(), "added");
  EXPECT_STREQ(added->GetClassName(), "hit");
  EXPECT_EQ(added->GetScene(), scene.get());
  EXPECT_EQ(scene->FindEntity("added"), added);
}

TEST_F(SceneScriptTest, LayerFlagsChangeWhatTheNextFrameDoes) {
  // The mask goes 1, then 1 | 12 = 13, so flag 8 is found. Clearing 9, which is 8 + 1, leaves 4,
  // and the check for 9 then finds neither of its bits. Setting adds to the flags and does not
  // replace them.
  EXPECT_EQ(Script(L,
                   "(function() local r = {} r[1] = g_scene:GetLayerFlags(1) "
                   "g_scene:SetLayerFlags(1, 4 + 8) r[2] = g_scene:GetLayerFlags(1) "
                   "r[3] = tostring(g_scene:CheckLayerFlags(1, 8)) "
                   "g_scene:ClearLayerFlags(1, 9) r[4] = g_scene:GetLayerFlags(1) "
                   "r[5] = tostring(g_scene:CheckLayerFlags(1, 9)) "
                   "return table.concat(r, ' ') end)()"),
            "1 13 true 4 false");
  EXPECT_EQ(scene->GetLayer(0)->flags, 4u);
  // The second layer kept its default, so the calls above reached the layer they named and no
  // other.
  EXPECT_EQ(scene->GetLayer(1)->flags, 1u);
  // A negative mask wraps into 32 bits.
  EXPECT_EQ(
      Script(L, "(function() g_scene:SetLayerFlags(2, -1) return g_scene:GetLayerFlags(2) end)()"),
      "4294967295");
  EXPECT_EQ(scene->GetLayer(1)->flags, 0xFFFFFFFFu);
}

TEST_F(SceneScriptTest, FindCursorForEntityGivesTheCursorAsATable) {
  // Cursor 7 goes down at (5, 6), the frame step makes that its previous position, and it then
  // moves to (8, 9). The state 3 found below is 1, down last frame, plus 2, down now.
  Space().CursorButtonPressed(7, 5.0f, 6.0f, 0);
  Space().UpdateCursors();  // held since the last frame
  Space().CursorMoved(7, 8.0f, 9.0f, false);
  Space().CursorButtonPressed(9, 50.0f, 50.0f, 1);  // outside the target
  const char* target = "g_scene:FindEntity(1, 'panel.target')";
  // `arguments` is pasted right behind the target, so it must be empty or begin with a comma. The
  // Lua text folds the cursor table into one line of id, position, previous position and state, or
  // "none" for nil.
  auto find = [&](const std::string& arguments) {
    return Script(L, "(function() local c = g_scene:FindCursorForEntity(" + std::string(target) +
                         arguments +
                         ") if not c then return 'none' end return string.format('%d %s %s %d', "
                         "c.id, tostring(c.pos), tostring(c.prevPos), c.state) end)()");
  };
  EXPECT_EQ(find(""), "7 (8, 9) (5, 6) 3");     // mask 2, button 0
  EXPECT_EQ(find(", 1"), "7 (8, 9) (5, 6) 3");  // down last frame
  EXPECT_EQ(find(", 2, 1"), "none");            // button 1 is another cursor's, elsewhere
  EXPECT_EQ(find(", 2, 0, 'extra'"), "none");   // too many arguments
  EXPECT_EQ(Script(L, "g_scene:FindCursorForEntity()"), "nil");
  // The plain entity "panel" is not hit, although cursor 7 lies over its child "target". The
  // search tests the entity it is given and does not count hits on its children.
  EXPECT_EQ(Script(L, "g_scene:FindCursorForEntity(g_scene:FindEntity(1, 'panel'))"), "nil");

  // The frame step has to come before the release. It turns "down now" into "down last frame" and
  // sets the previous position to (8, 9); the release then clears the 2 and leaves state 1.
  Space().UpdateCursors();
  Space().CursorButtonReleased(7, 8.0f, 9.0f, 0);
  EXPECT_EQ(find(""), "none");                  // up now
  EXPECT_EQ(find(", 1"), "7 (8, 9) (8, 9) 1");  // but down last frame
}

TEST_F(SceneScriptTest, TheValueStoreOutlivesTheScene) {
  const std::string key = "'scene_loading_test.value'";
  EXPECT_EQ(Script(L, "g_scene:GetValue(" + key + ")"), "nil");
  EXPECT_EQ(Script(L, "g_scene:SetValue(" + key + ", 'first')"), "(nothing)");
  EXPECT_EQ(Script(L, "g_scene:SetValue(" + key + ", 12)"), "(nothing)");
  // The number 12 replaced 'first' and comes back as a string: the store keeps text, so scripts
  // must convert numbers themselves.
  EXPECT_EQ(Script(L, "type(g_scene:GetValue(" + key + "))"), "string");
  // A table is refused with an error and the old value survives, as the "12" read by the next
  // scene shows.
  EXPECT_EQ(Script(L, "g_scene:SetValue(" + key + ", {})").rfind("error: ", 0), 0u);

  // The next screen's script reads what this one stored.
  scene.reset();
  std::unique_ptr<Scene> next = LoadScene({{"main.xml", "<scene><layer type=\"2d\"/></scene>"}});
  ASSERT_EQ(next->GetLoadState(), SceneServices::LoadState_Loaded);
  // A script state of its own, made for the second scene. `L` went away with the first one, so all
  // calls from here on use this pointer.
  lua_State* nextL = next->GetLuaState();
  EXPECT_EQ(Script(nextL, "g_scene:GetValue(" + key + ")"), "12");
  // Besides testing the removal, this cleans up. The store outlives scenes, so a value left here
  // would break the opening "nil" check if the test ran again in the same process. The last call
  // shows that removing an absent key is quiet.
  EXPECT_EQ(Script(nextL, "g_scene:RemoveValue(" + key + ")"), "(nothing)");
  EXPECT_EQ(Script(nextL, "g_scene:GetValue(" + key + ")"), "nil");
  EXPECT_EQ(Script(nextL, "g_scene:RemoveValue(" + key + ")"), "(nothing)");
}

// ---- The script's message function -----------------------------------------------------------

TEST_F(SceneScriptTest, TheMessageFunctionReceivesTheScenesMessages) {
  // Enqueueing delivers nothing. Messages from the engine side and from the script share one queue
  // and wait for the next update, which is why `received` is still empty before it.
  scene->EnqueueMessage("SCENE", "ping", "1 2", "tester");
  scene->EnqueueMessage("SCENE", "unhandled", "", "tester");
  EXPECT_EQ(Script(L, "g_scene:PostMessage('SCENE', 'hello')"), "(nothing)");
  EXPECT_EQ(Script(L, "g_scene:PostMessage('SCENE', 'full', 'a b', 'me')"), "(nothing)");
  // "$self" of a post without a sender is the sender "script", which names nothing.
  EXPECT_EQ(Script(L, "g_scene:PostMessage('$self', 'lost')"), "(nothing)");
  EXPECT_EQ(Script(L, "#received"), "0");

  scene->Update(0.25f);
  // The message posted during loading comes first, then the others in the order they were queued.
  // A post without arguments or sender arrives with empty arguments and the sender "script".
  // "lost" is missing because it had no destination.
  EXPECT_EQ(Script(L, "table.concat(received, ';')"),
            "posted_while_loading||script;ping|1 2|tester;unhandled||tester;hello||script;"
            "full|a b|me");
  // This line in the log follows from OnMessage giving false for that name. The function did
  // receive the message, as the list above shows; its return value decides whether the message
  // counts as handled.
  EXPECT_TRUE(m_log.Contains("Unknown message 'unhandled' sent to scene by 'tester'."));
  EXPECT_FALSE(m_log.Contains("Unknown message 'ping'"));
  EXPECT_TRUE(m_log.Contains("Unknown destination 'script' for message 'lost' sent by 'script'."));
  // The message that found no destination has left the queue as well, so it is not tried again in
  // the next frame.
  EXPECT_EQ(scene->GetQueuedMessageCount(), 0u);
  // The real frame time, though the roots saw 0 on this first frame.
  EXPECT_EQ(Script(L, "g_scene:GetDeltaTime()"), "0.25");
}

// ---- A derived screen's class -----------------------------------------------------------------

class Screen : public Scene {
 public:
  // The same text must stand here, in LuaRegisterClass, in LuaCheckSelf and in the value
  // RegisterScriptClass returns. A mismatch would leave the scene bound to a class without its
  // methods, or make Ping refuse its own scene.
  const char* GetLuaClassName() const override { return "test.Screen"; }
  const char* RegisterScriptClass(lua_State* luaState) override {
    // The base class is registered first because its name is needed as the parent of the new one.
    // Through that link g_scene still finds FindEntity and the other scene functions.
    const char* base = Scene::RegisterScriptClass(luaState);
    static const luaL_Reg kMethods[] = {
        {"Ping",
         [](lua_State* L) {
           Screen* self = LuaCheckSelf<Screen>(L, "test.Screen");
           // The joined string is a temporary that lives until the end of this statement, which is
           // enough, as lua_pushstring copies the text. The 1 returned next is the number of
           // results.
           lua_pushstring(L, ("pong from " + self->GetName()).c_str());
           return 1;
         }},
        {nullptr, nullptr},
    };
    LuaRegisterClass(luaState, "test.Screen", kMethods, base);
    return "test.Screen";
  }
};

TEST_F(SceneLoadingTest, ADerivedScreenIsBoundUnderItsOwnClass) {
  WriteFolderPackage(
      "scene.pak",
      {{"main.xml", "<scene><layer type=\"2d\"><entity name=\"e\"/></layer></scene>"}});
  Screen screen;
  ASSERT_TRUE(screen.StartLoading("scene.pak", "main.xml"));
  ASSERT_TRUE(RunFramesWhileLoading(screen));
  ASSERT_EQ(screen.GetLoadState(), SceneServices::LoadState_Loaded);
  lua_State* L = screen.GetLuaState();
  EXPECT_EQ(Script(L, "g_scene:Ping()"), "pong from main.xml");
  EXPECT_EQ(Script(L, "g_scene:FindEntity(1, 'e').name"), "e");  // inherited
  // Equality holds for the derived class too: an entity's scene leads to the same script object as
  // g_scene, not to a second wrapper under the base class.
  EXPECT_EQ(Script(L, "g_scene == g_scene:FindEntity(1, 'e').scene"), "true");
  EXPECT_NE(Script(L, "tostring(g_scene)").find("test.Screen"), std::string::npos);
}

// ---- A loading scene is never deleted ---------------------------------------------------------

TEST_F(SceneLoadingTest, DeletingASceneWhileItsLoaderRunsStopsTheProgram) {
  // In this style gtest runs the test program anew for the child instead of just forking. That
  // suits a process with several threads, since a fork carries over the calling thread alone.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  WriteFolderPackage("scene.pak",
                     {{"main.xml", "<scene><layer type=\"2d\"><gate/></layer></scene>"}});
  // The block runs in a child process, so the closed gate and the scene do not touch this one.
  // Waiting for the arrival makes sure that the delete meets a loader in the middle of its work,
  // held by the gate. The text is matched against what the child writes to stderr.
  EXPECT_DEATH(
      {
        g_gateOpen = false;
        Scene* scene = new Scene();
        scene->StartLoading("scene.pak", "main.xml");
        while (g_gateArrivals.load() == 0) PSleep(1);
        delete scene;
      },
      "deleted while its loading thread still runs");
}

// The loader lets go of the scene when it writes the final state: an owner
// that deletes it the moment the state changes pulls nothing from under it
// (the sanitizers watch).
TEST_F(SceneLoadingTest, ASceneMayBeDeletedAsSoonAsTheStateLeavesLoading) {
  WriteFolderPackage(
      "scene.pak", {{"good.xml", "<scene><layer type=\"2d\"><entity name=\"a\"/></layer></scene>"},
                    {"bad.xml", "<scene><layer type=\"2d\"><nope/></layer></scene>"}});
  // Twenty rounds, ten for each outcome, since success and failure both write a final state. One
  // round would seldom hit the short moment in which a loader could still be using the scene.
  for (int round = 0; round < 20; ++round) {
    bool good = round % 2 == 0;
    auto* scene = new Scene();
    ASSERT_TRUE(scene->StartLoading("scene.pak", good ? "good.xml" : "bad.xml"));
    uint64_t start = PGetTimeNs();
    // Spins without sleeping so that the delete follows the change of state as closely as
    // possible; a polite wait would give the loader time to finish and hide a late access. No
    // uploads are run, as neither description has an atlas. The limit of 10 s ends a load that
    // hangs.
    while (scene->GetLoadState() == SceneServices::LoadState_Loading &&
           PGetTimeSince(start) < 10.0) {
    }
    EXPECT_EQ(scene->GetLoadState(),
              good ? SceneServices::LoadState_Loaded : SceneServices::LoadState_Failed);
    delete scene;
  }
}

// ---- The sample scene of the base package -----------------------------------------------------

TEST_F(SceneLoadingTest, TheSampleSceneLoadsAndAnswersItsMessage) {
  // Copies the real sample files into the test package, so this test depends on their content: a
  // layer "overlay" that starts disabled, the start message in the log, and a handler for
  // "show_overlay". A change to the samples has to keep these or change them here.
  std::string description = lua_test::ReadSourceFile("data/base/test_scene.xml");
  std::string script = lua_test::ReadSourceFile("data/base/test_scene.lua");
  ASSERT_FALSE(description.empty());
  ASSERT_FALSE(script.empty());
  WriteFolderPackage("scene.pak", {{"test_scene.xml", description}, {"test_scene.lua", script}});
  Scene scene;
  ASSERT_TRUE(scene.StartLoading("scene.pak", "test_scene.xml"));
  ASSERT_TRUE(RunFramesWhileLoading(scene));
  ASSERT_EQ(scene.GetLoadState(), SceneServices::LoadState_Loaded) << m_log.Added();
  Scene::Layer* overlay = scene.FindLayer("overlay");
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->flags & Scene::LayerFlag_Enabled, 0u);

  // The start is logged in this first frame, so the scene has been started before the message
  // below is queued.
  scene.Update(0.1f);
  EXPECT_TRUE(m_log.Contains("[LUA] test scene started"));
  scene.EnqueueMessage("SCENE", "show_overlay", "", "tester");
  // Handles the queued message. The flag is read through the pointer taken before, so this also
  // shows that showing the overlay changes the existing layer.
  scene.Update(0.1f);
  EXPECT_NE(overlay->flags & Scene::LayerFlag_Enabled, 0u);
  EXPECT_FALSE(m_log.Contains("ERROR")) << m_log.Added();
}

}  // namespace

// The entity and state-process type registries: registration before and
// after start-up, superclass resolution, refused names and creation.
//
// The registries are process-wide and their records live for the whole run,
// so every test uses type names of its own (and holds once per process:
// a repeated run finds its names taken).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/app/engine_types.h"
#include "tests/engine/entity/entity_fixtures.h"

namespace {

using entity_test::TestScene;
using Strings = std::vector<std::string>;

// The init and shutdown callbacks are plain functions with no context argument, so they write to
// this one shared log. Entries stay in call order, which is what the tests compare.
Strings& Calls() {
  static Strings calls;
  return calls;
}

// The calls that name one of `types`: other tests' types stay registered.
Strings CallsOf(const Strings& types) {
  Strings calls;
  for (const std::string& call : Calls()) {
    // An entry is a verb, a space and a type name, so "init my_widget" gives "my_widget". The
    // whole name is compared, which keeps "early_widget" from also picking up "early_widget_b".
    std::string type = call.substr(call.find(' ') + 1);
    if (std::find(types.begin(), types.end(), type) != types.end()) calls.push_back(call);
  }
  return calls;
}

// An entity whose class name says which factory made it.
class NamedEntity : public Entity {
 public:
  NamedEntity(SceneServices* scene, const char* className)
      : Entity(scene), m_className(className) {}
  const char* GetClassName() const override { return m_className; }

 private:
  // Held as a bare pointer, so the text must outlive the entity. The factories pass constexpr
  // arrays at namespace scope, which last for the whole run.
  const char* m_className;
};

// The name is a template argument so that each type gets a function of its own whose pointer can
// be registered. This is why the names are namespace-scope arrays: a string literal cannot be a
// template argument.
template <const char* kName>
bool InitType() {
  Calls().push_back(std::string("init ") + kName);
  return true;
}

template <const char* kName>
void ShutdownType() {
  Calls().push_back(std::string("shutdown ") + kName);
}

template <const char* kName>
Entity* CreateType(SceneServices* scene) {
  // The entity reports the name of its factory, not the name that was asked for. "early_widget"
  // registered with CreateType<kEarlyOther> therefore yields "early_widget_b".
  return new NamedEntity(scene, kName);
}

template <const char* kName>
bool Register(const char* superclass) {
  return Entity::RegisterSubclass(kName, superclass, InitType<kName>, ShutdownType<kName>,
                                  CreateType<kName>, nullptr);
}

class TypeRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    entity_test::RegisterTestProcessTypes();
    // Cleared after the registries are started, so that anything logged during start-up is not
    // counted as the test's own.
    Calls().clear();
  }
  // Leaves the registries started, as the test found them.
  void TearDown() override { entity_test::RegisterTestProcessTypes(); }

  // The class name of a new entity of that type, or "" when none was made.
  std::string Create(const char* name) {
    Entity* entity = Entity::CreateSubclass(name, &scene);
    // Copied into a string before the entity is deleted. The caller of CreateSubclass owns the
    // entity, and a refused name gives null.
    std::string className = entity ? entity->GetClassName() : "";
    delete entity;
    return className;
  }

  TestScene scene;
};

constexpr char kMyWidget[] = "my_widget";
constexpr char kMyWidget2[] = "my_widget2";

// The engine's whole entity type table, in the order the engine registers it.
TEST_F(TypeRegistryTest, TheEngineEntityTypesAreRegisteredInTheirOrder) {
  const Strings kTable = {"entity",      "sprite",     "particles", "nine_patch",
                          "scroll_view", "button",     "text_area", "radio_group",
                          "input_field", "scroll_bar", "slider"};
  // First registration of each engine name (tests may register some again).
  Strings order;
  for (const auto& [name, superclass] : Entity::GetRegisteredSubclasses()) {
    if (std::find(kTable.begin(), kTable.end(), name) == kTable.end()) continue;
    if (std::find(order.begin(), order.end(), name) != order.end()) continue;
    order.push_back(name);
    // "entity" is the root of the table and the one name here with an empty superclass; the other
    // ten sit directly below it.
    EXPECT_EQ(superclass, name == "entity" ? "" : "entity") << name;
  }
  EXPECT_EQ(order, kTable);
}

TEST_F(TypeRegistryTest, TheEngineTypesAreRegistered) {
  EXPECT_EQ(Create("entity"), "entity");
  LogTail log;
  // An abstract type is a known name that yields no object, and its message differs from the one
  // for an unknown name. The null state does not matter, as no process is made.
  EXPECT_EQ(StateProcess::CreateSubclass("state_process", nullptr), nullptr);
  EXPECT_EQ(StateProcess::CreateSubclass("trigger", nullptr), nullptr);
  EXPECT_TRUE(log.Contains("State process subclass 'state_process' is abstract."));
  EXPECT_TRUE(log.Contains("State process subclass 'trigger' is abstract."));
}

TEST_F(TypeRegistryTest, AfterStartUpARegistrationTakesEffectAtOnce) {
  EXPECT_TRUE(Register<kMyWidget>("entity"));
  // The init call is already in the log when Register returns, with no InitSubclasses in between.
  // The whole log can be compared because SetUp emptied it.
  EXPECT_EQ(Calls(), (Strings{"init my_widget"}));
  EXPECT_EQ(Create("my_widget"), "my_widget");
  // Below a type registered after start-up too.
  EXPECT_TRUE(Register<kMyWidget2>("my_widget"));
  EXPECT_EQ(Create("my_widget2"), "my_widget2");

  // A subclass has to go before its superclass, so my_widget2 is shut down ahead of my_widget. The
  // log is filtered because types left by other tests may be shut down here too.
  Entity::ShutdownSubclasses();
  EXPECT_EQ(
      CallsOf({"my_widget", "my_widget2"}),
      (Strings{"init my_widget", "init my_widget2", "shutdown my_widget2", "shutdown my_widget"}))
      << "shut down newest first";
  LogTail log;
  EXPECT_EQ(Create("my_widget"), "");
  EXPECT_TRUE(log.Contains("No subclass called 'my_widget'.")) << "shut down, the map is empty";
}

constexpr char kLonely[] = "lonely";
constexpr char kDashed[] = "my-widget";
constexpr char kDigitFirst[] = "9lives";
constexpr char kEmpty[] = "";
constexpr char kSelfish[] = "selfish";
constexpr char kTwice[] = "twice_widget";
constexpr char kOrphan[] = "orphan_widget";

TEST_F(TypeRegistryTest, RefusedRegistrationsCannotBeCreated) {
  // Takes the name first, so that the kTwice row below is a second registration of it.
  ASSERT_TRUE(Register<kTwice>("entity"));
  struct Case {
    // Each row needs its own instantiation of Register, since the type name is part of the
    // function and only the superclass is passed at run time.
    bool (*registration)(const char*);
    const char* superclass;
    const char* name;
    const char* error;
  };
  const Case cases[] = {
      {Register<kLonely>, "", "lonely",
       "Attempt to register entity subclass 'lonely' without a superclass."},
      {Register<kDashed>, "entity", "my-widget",
       "Attempt to register entity subclass with invalid name 'my-widget'."},
      {Register<kDigitFirst>, "entity", "9lives",
       "Attempt to register entity subclass with invalid name '9lives'."},
      {Register<kEmpty>, "entity", "", "Attempt to register entity subclass with invalid name ''."},
      {Register<kSelfish>, "selfish", "selfish",
       "Attempt to register entity subclass 'selfish' with itself as the superclass."},
      {Register<kTwice>, "entity", "twice_widget",
       "Attempt to register entity subclass 'twice_widget' which already exists."},
      {Register<kOrphan>, "nowhere", "orphan_widget",
       "Cannot find superclass 'nowhere' for entity class 'orphan_widget'."},
  };
  for (const Case& c : cases) {
    // A new tail for each row, so a message from an earlier row cannot satisfy this one.
    LogTail log;
    EXPECT_FALSE(c.registration(c.superclass)) << c.name;
    EXPECT_TRUE(log.Contains(c.error)) << c.name << "\n" << log.Added();
  }
  EXPECT_EQ(Calls(), (Strings{"init twice_widget"})) << "no refused type was initialised";

  // The two refusals leave different traces. "orphan_widget" is remembered as a type that failed
  // to initialise, while "lonely" was turned away before it became known at all.
  LogTail log;
  EXPECT_EQ(Create("orphan_widget"), "");
  EXPECT_TRUE(
      log.Contains("Attempt to create subclass 'orphan_widget' which failed to initialize."));
  EXPECT_EQ(Create("lonely"), "");
  EXPECT_TRUE(log.Contains("No subclass called 'lonely'."));
  // The refused second registration leaves the first one usable.
  EXPECT_EQ(Create("twice_widget"), "twice_widget");
}

constexpr char kEarly[] = "early_widget";
constexpr char kEarlyOther[] = "early_widget_b";  // a second factory for the same name
constexpr char kLeaf[] = "a_leaf";
constexpr char kBranch[] = "z_branch";

TEST_F(TypeRegistryTest, BeforeStartUpRegistrationsWaitAndTheLaterOfOneNameWins) {
  // Shut down first and clear the log second, or the shutdown calls of earlier types would fail
  // the check that nothing has been logged.
  Entity::ShutdownSubclasses();
  Calls().clear();
  // Both registrations of this name return true: before start-up a clash is not detected, and it
  // comes to light in InitSubclasses. A true result here is no promise that the type will exist.
  EXPECT_TRUE(Register<kEarly>("entity"));
  EXPECT_TRUE(Entity::RegisterSubclass("early_widget", "entity", InitType<kEarlyOther>, nullptr,
                                       CreateType<kEarlyOther>, nullptr));
  // The leaf comes first by name and by registration: its superclass must
  // still be initialised before it.
  EXPECT_TRUE(Register<kBranch>("entity"));
  EXPECT_TRUE(Register<kLeaf>("z_branch"));
  EXPECT_TRUE(Calls().empty()) << "nothing is initialised before start-up";
  LogTail before;
  EXPECT_EQ(Create("early_widget"), "");
  EXPECT_TRUE(before.Contains("No subclass called 'early_widget'."));

  LogTail log;
  // By name the order is a_leaf, early_widget, z_branch. Reaching a_leaf pulls in its superclass
  // z_branch first, then comes early_widget, and z_branch is not initialised again when its own
  // turn comes.
  Entity::InitSubclasses();
  EXPECT_TRUE(
      log.Contains("Attempt to register entity subclass 'early_widget' which already exists."));
  EXPECT_EQ(Create("early_widget"), "early_widget_b");
  EXPECT_EQ(Create("a_leaf"), "a_leaf");
  EXPECT_EQ(CallsOf({"z_branch", "a_leaf", "early_widget", "early_widget_b"}),
            (Strings{"init z_branch", "init a_leaf", "init early_widget_b"}))
      << "in name order, each once and after its superclass; the refused one never";

  // The winner of early_widget has no shutdown function.
  Calls().clear();
  // The losing registration does have a shutdown function, which would log "shutdown
  // early_widget". Its absence below shows that a refused type is not shut down either.
  Entity::ShutdownSubclasses();
  EXPECT_EQ(CallsOf({"z_branch", "a_leaf", "early_widget", "early_widget_b"}),
            (Strings{"shutdown a_leaf", "shutdown z_branch"}))
      << "newest registration first";
}

constexpr char kCycleA[] = "cycle_a";
constexpr char kCycleB[] = "cycle_b";

TEST_F(TypeRegistryTest, ASuperclassChainThatLoopsIsRefused) {
  Entity::ShutdownSubclasses();
  // The results are ignored because the loop can't be seen yet: cycle_b is unknown when cycle_a
  // names it. InitSubclasses finds it once both are there.
  Register<kCycleA>("cycle_b");
  Register<kCycleB>("cycle_a");
  LogTail log;
  Entity::InitSubclasses();
  EXPECT_TRUE(log.Contains("Superclass chain of entity class 'cycle_a' leads back to itself."));
  EXPECT_EQ(Create("cycle_a"), "");
  // Both members of the loop fail, although the chain message checked above names cycle_a, the
  // first by name.
  EXPECT_EQ(Create("cycle_b"), "");
  EXPECT_TRUE(log.Contains("Attempt to create subclass 'cycle_b' which failed to initialize."));
  EXPECT_EQ(Create("entity"), "entity") << "other types are unaffected";
}

// ---- State processes -----------------------------------------------------------------------

StateProcess* CreateProbe(EntityState* state) {
  // Matches the factory signature RegisterSubclass expects and passes the state on, so the test
  // can check that it arrives.
  return new entity_test::ProbeProcess(state, nullptr, "made");
}

TEST_F(TypeRegistryTest, ProcessTypesAreCreatedByNameForTheirState) {
  Entity* owner = scene.Add("owner");
  EntityState* state = entity_test::AddState(owner, "idle");
  EXPECT_TRUE(StateProcess::RegisterSubclass("probe_a", "state_process", CreateProbe, nullptr));
  StateProcess* process = StateProcess::CreateSubclass("probe_a", state);
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(process->GetOwnerState(), state);
  // The process belongs to the caller of CreateSubclass and is not attached to the state by being
  // created.
  delete process;

  struct Case {
    const char* name;
    const char* error;
  };
  const Case failures[] = {
      {"nope", "No state process subclass called 'nope'."},
      {"trigger", "State process subclass 'trigger' is abstract."},
      {"", "No state process subclass called ''."},
  };
  for (const Case& c : failures) {
    LogTail log;
    EXPECT_EQ(StateProcess::CreateSubclass(c.name, state), nullptr) << c.name;
    EXPECT_TRUE(log.Contains(c.error)) << c.name;
  }

  // The second row relies on "probe_a" having been registered at the top of this test.
  const Case refusals[] = {
      {"probe-b", "Attempt to register state process subclass with invalid name 'probe-b'."},
      {"probe_a", "Attempt to register state process subclass 'probe_a' which already exists."},
  };
  for (const Case& c : refusals) {
    LogTail log;
    EXPECT_FALSE(StateProcess::RegisterSubclass(c.name, "state_process", CreateProbe, nullptr));
    EXPECT_TRUE(log.Contains(c.error)) << c.name;
  }
}

TEST_F(TypeRegistryTest, ProcessTypesRegisteredBeforeStartUpWaitForIt) {
  StateProcess::ShutdownSubclasses();
  // A superclass that does not exist does not stop a process type.
  EXPECT_TRUE(StateProcess::RegisterSubclass("probe_early", "nowhere", CreateProbe, nullptr));
  LogTail log;
  // Safe to look up with a null state: the name is not known yet, so the factory does not run.
  EXPECT_EQ(StateProcess::CreateSubclass("probe_early", nullptr), nullptr);
  EXPECT_TRUE(log.Contains("No state process subclass called 'probe_early'."));
  StateProcess::InitSubclasses();
  // The same name now works, even with a missing superclass. For an entity type that would be an
  // error, as "orphan_widget" shows.
  StateProcess* process = StateProcess::CreateSubclass("probe_early", nullptr);
  EXPECT_NE(process, nullptr);
  delete process;
}

}  // namespace

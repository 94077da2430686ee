// Entity descriptions: attributes, the three sections, device-prefixed names,
// children, entity references and entity files.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/engine/entity/description_fixtures.h"

namespace {

using entity_test::DescriptionTest;
using entity_test::Journal;
using Strings = std::vector<std::string>;

void ExpectVector(const Vector3& v, float x, float y, float z) {
  EXPECT_FLOAT_EQ(v.x, x);
  EXPECT_FLOAT_EQ(v.y, y);
  EXPECT_FLOAT_EQ(v.z, z);
}

float FloatChannel(Entity* entity, const char* name) {
  AnimationChannel channel = entity->FindChannel(name);
  return channel.IsValid() ? *static_cast<float*>(channel.value) : NAN;
}

// ---- Attributes and sections ----------------------------------------------------------

TEST_F(DescriptionTest, AttributesSetNameScriptFunctionAndFlags) {
  Entity* e = Load(
      R"(<entity name="door" message_script_func="OnDoor" ignore_cursor_events="1"
                 move_parent="true" debug_states="true" unknown="ignored"/>)");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetName(), "door");
  EXPECT_EQ(e->GetMessageScriptFunction(), "OnDoor");
  EXPECT_TRUE(e->GetIgnoreCursorEvents());
  EXPECT_TRUE(e->GetMoveParent());
  EXPECT_TRUE(e->GetDebugStates());

  Entity* plain = Load(R"(<entity ignore_cursor_events="yes" move_parent="TRUE"/>)");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->GetName(), "");
  EXPECT_FALSE(plain->GetIgnoreCursorEvents()) << "only true and 1 are flags";
  EXPECT_FALSE(plain->GetMoveParent());
  EXPECT_FALSE(plain->GetDebugStates());
}

TEST_F(DescriptionTest, TheTransformIsResetExceptScaleAndVisibility) {
  auto* e = new Entity(&scene);
  e->SetPosition({1, 2, 3});
  e->SetPivot({4, 5, 6});
  e->SetRotation2D(30.0f);
  e->SetScale({2, 2, 2});
  e->SetVisible(false);
  XML document;
  ASSERT_TRUE(document.Parse("<entity/>"));
  ASSERT_TRUE(e->LoadFromXML(document.GetRoot(), &package));
  ExpectVector(e->GetPosition(), 0, 0, 0);
  ExpectVector(e->GetPivot(), 0, 0, 0);
  EXPECT_FLOAT_EQ(e->GetRotation().z, 0.0f);
  EXPECT_FLOAT_EQ(e->GetRotation().w, 1.0f);
  EXPECT_FLOAT_EQ(e->GetRotation2D(), 30.0f) << "rotation2d keeps its value";
  ExpectVector(e->GetScale(), 2, 2, 2);
  EXPECT_FALSE(e->IsVisible());
  delete e;
}

TEST_F(DescriptionTest, SectionsLoadAsValuesStatesChildrenWhateverTheirOrder) {
  OpenScenePackage({});
  Entity* e = Load(R"(
    <journal name="panel">
      <children><journal name="kid"/></children>
      <states><state name="idle"><probe name="p"/></state></states>
      <values><position>1 2</position></values>
    </journal>)");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(Journal(), (Strings{"load panel from scene.pak", "channel position", "create probe",
                                "load kid from scene.pak"}));
  ExpectVector(e->GetPosition(), 1, 2, 0);
}

TEST_F(DescriptionTest, TheLastOccurrenceOfASectionOrAttributeCounts) {
  Entity* e = Load(R"(
    <entity name="first" name="second">
      <values><position>1 2 3</position></values>
      <children><entity name="early"/></children>
      <values><scale>3 3 3</scale></values>
      <children><entity name="late"/></children>
    </entity>)");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetName(), "second");
  ExpectVector(e->GetPosition(), 0, 0, 0);
  ExpectVector(e->GetScale(), 3, 3, 3);
  EXPECT_EQ(ChildNames(e), (Strings{"late"}));
}

TEST_F(DescriptionTest, DevicePrefixesSelectWhatCountsOnThisDevice) {
  // This platform is a pc.
  Entity* e = Load(R"(
    <entity pc:name="pc_name" phone:message_script_func="OnPhone">
      <pc:values>
        <pc:position>1 2 3</pc:position>
        <phone:position>7 7 7</phone:position>
        <not_pc:scale>9 9 9</not_pc:scale>
      </pc:values>
      <tablet:values><position>8 8 8</position></tablet:values>
      <children>
        <entity name="everywhere"/>
        <not_phone:entity name="not_on_phones"/>
        <tablet:entity name="tablets_only"/>
      </children>
    </entity>)");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetName(), "pc_name");
  EXPECT_EQ(e->GetMessageScriptFunction(), "");
  ExpectVector(e->GetPosition(), 1, 2, 3);
  ExpectVector(e->GetScale(), 1, 1, 1);
  EXPECT_EQ(ChildNames(e), (Strings{"everywhere", "not_on_phones"}));
}

// ---- Values ------------------------------------------------------------------------------

TEST_F(DescriptionTest, ValuesSetChannelsAndDeclareUserChannels) {
  Entity* e = Load(R"(
    <entity name="e">
      <values>
        <position>10 20</position>
        <visibility>0</visibility>
        <rotation2d>90</rotation2d>
        <custom name="speed" type="float">2.5</custom>
        <custom name="offset" type="vector3"></custom>
        <custom name="label" type="string">hello there</custom>
        <custom name="count" type="int">4</custom>
        <custom name="count" type="int">5</custom>
      </values>
    </entity>)");
  ASSERT_NE(e, nullptr);
  ExpectVector(e->GetPosition(), 10, 20, 0);
  EXPECT_FALSE(e->IsVisible());
  EXPECT_NEAR(e->GetRotation().z, std::sqrt(0.5f), 1e-5f) << "rotation2d rebuilds the rotation";
  EXPECT_FLOAT_EQ(FloatChannel(e, "speed"), 2.5f);
  AnimationChannel offset = e->FindChannel("offset");
  ASSERT_TRUE(offset.IsValid());
  EXPECT_EQ(offset.type, ChannelType_Vector3);
  ExpectVector(*static_cast<Vector3*>(offset.value), 0, 0, 0);
  EXPECT_STREQ(static_cast<const char*>(e->FindChannel("label").value), "hello there");
  EXPECT_EQ(*static_cast<int32_t*>(e->FindChannel("count").value), 5)
      << "declaring again with the same type keeps the channel";
}

TEST_F(DescriptionTest, TheFirstBadValueFailsTheLoad) {
  struct Case {
    const char* values;
    std::vector<const char*> errors;  // in order
  };
  const std::vector<Case> cases = {
      {"<visibility>true</visibility>",
       {"Cannot set channel 'visibility' of entity 'e' to value 'true'."}},
      {"<positionX></positionX>", {"Cannot set channel 'positionX' of entity 'e' to value ''."}},
      {"<custom name=\"speed\" type=\"float\"></custom>",
       {"Cannot set channel 'speed' of entity 'e' to value ''."}},
      {"<custom name=\"speed\">1</custom>",
       {"Name and type attributes must be provided for custom channels, entity 'e'."}},
      {"<custom type=\"float\">1</custom>",
       {"Name and type attributes must be provided for custom channels, entity 'e'."}},
      {"<custom name=\"speed\" type=\"double\">1</custom>",
       {"Invalid type 'double' for custom channel 'speed', entity 'e'."}},
      {"<custom name=\"speed\" type=\"float\">1</custom>"
       "<custom name=\"speed\" type=\"int\">2</custom>",
       {"Cannot add channel 'speed' to entity 'e', type int: channel already exists and has type "
        "'float'.",
        "Cannot set channel 'speed' of entity 'e' to value '2'."}},
      {"<nonsense>1</nonsense>", {"Invalid channel 'nonsense' requested for entity 'e'."}},
  };
  for (const Case& c : cases) {
    LogTail log;
    // The element after the bad one would log an error of its own if it were read.
    std::string xml = std::string("<entity name=\"e\"><values>") + c.values +
                      "<after_the_error>1</after_the_error></values></entity>";
    EXPECT_EQ(Load(xml), nullptr) << c.values;
    size_t at = 0;
    for (const char* error : c.errors) {
      size_t found = log.Added().find(error, at);
      EXPECT_NE(found, std::string::npos)
          << c.values << ": missing or out of order: " << error << "\n"
          << log.Added();
      if (found != std::string::npos) at = found;
    }
    EXPECT_FALSE(log.Contains("after_the_error")) << c.values << "\n" << log.Added();
  }
}

// ---- States ------------------------------------------------------------------------------

TEST_F(DescriptionTest, TheInitialStateIsNamedOrTheFirst) {
  const char* states =
      R"(<states><state name="a"><probe name="a"/></state><state name="b"/></states>)";
  Entity* named = Load(std::string(R"(<entity initial_state="b">)") + states + "</entity>");
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->GetCurrentState()->GetName(), "b");

  Entity* first = Load(std::string("<entity>") + states + "</entity>");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetCurrentState()->GetName(), "a");
  EXPECT_EQ(StateNames(first), (Strings{"a", "b"}));

  Entity* none = Load(R"(<entity name="bare" debug_states="true"/>)");
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->GetCurrentState(), nullptr);
  LogTail log;
  none->Start();
  EXPECT_TRUE(log.Contains("[STATE_DBG] Entity 'bare': no states in Start()."));

  LogTail failure;
  EXPECT_EQ(Load(std::string(R"(<entity name="e" initial_state="c">)") + states + "</entity>"),
            nullptr);
  EXPECT_TRUE(failure.Contains("Invalid initial state 'c' requested for entity 'e'."));
}

TEST_F(DescriptionTest, AnEntityLoadedWhileItsSceneRunsEntersItsStateAtOnce) {
  const char* xml =
      R"(<entity><states><state name="idle"><probe name="p"/></state></states></entity>)";
  ASSERT_NE(Load(xml), nullptr);
  EXPECT_EQ(Journal(), (Strings{"create probe"})) << "a loading scene starts its entities later";

  Journal().clear();
  scene.loadState = SceneServices::LoadState_Loaded;
  ASSERT_NE(Load(xml), nullptr);
  EXPECT_EQ(Journal(), (Strings{"create probe", "p.start"}));
}

TEST_F(DescriptionTest, StateFailuresNameTheirCause) {
  struct Case {
    const char* states;
    const char* error;
  };
  const Case cases[] = {
      {"<state name=\"a\"/><idle/>", "Invalid child node 'idle' for <states> in 'e'."},
      // Filtered, but not skipped: a state for another device fails.
      {"<phone:state name=\"a\"/>", "Invalid child node 'phone:state' for <states> in 'e'."},
      {"<state name=\"a\"><gizmo/></state>", "No state process subclass called 'gizmo'."},
      {"<state name=\"a\"><trigger/></state>", "State process subclass 'trigger' is abstract."},
  };
  for (const Case& c : cases) {
    LogTail log;
    EXPECT_EQ(Load(std::string("<entity name=\"e\"><states>") + c.states + "</states></entity>"),
              nullptr)
        << c.states;
    EXPECT_TRUE(log.Contains(c.error)) << c.states << "\n" << log.Added();
  }
  Entity* pc = Load(R"(<entity><states><pc:state name="a"/></states></entity>)");
  ASSERT_NE(pc, nullptr);
  EXPECT_EQ(StateNames(pc), (Strings{"a"}));
}

// ---- Children ----------------------------------------------------------------------------

TEST_F(DescriptionTest, ChildrenAreCreatedByTypeInDocumentOrder) {
  Entity* e = Load(R"(
    <entity name="panel">
      <children>
        <journal name="a"><children><entity name="deep"/></children></journal>
        <!-- a comment is no child -->
        <entity name="b"/>
      </children>
    </entity>)");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(ChildNames(e), (Strings{"a", "b"}));
  EXPECT_STREQ(e->GetChildren()[0]->GetClassName(), "journal");
  EXPECT_EQ(e->FindChild("a.deep")->GetFullName(), "panel.a.deep");
}

TEST_F(DescriptionTest, AChildThatCannotBeMadeFailsItsParent) {
  struct Case {
    const char* children;
    const char* error;
  };
  const Case cases[] = {
      {"<entity name=\"ok\"/><gizmo name=\"x\"/>", "No subclass called 'gizmo'."},
      {"<entity name=\"kid\" initial_state=\"nope\"/>",
       "Invalid initial state 'nope' requested for entity 'kid'."},
      {"<entity><children><entity><values><nope/></values></entity></children></entity>",
       "Invalid channel 'nope' requested for entity ''."},
  };
  for (const Case& c : cases) {
    LogTail log;
    EXPECT_EQ(
        Load(std::string("<entity name=\"p\"><children>") + c.children + "</children></entity>"),
        nullptr)
        << c.children;
    EXPECT_TRUE(log.Contains(c.error)) << c.children << "\n" << log.Added();
  }
}

// ---- Entity references and files ---------------------------------------------------------

const char kCardFile[] = R"(
  <journal name="card">
    <values><custom name="value" type="int">3</custom></values>
    <states><state name="idle"/><state name="open"/></states>
  </journal>)";

int IntChannel(Entity* entity, const char* name) {
  AnimationChannel channel = entity->FindChannel(name);
  return channel.IsValid() ? *static_cast<int32_t*>(channel.value) : -999;
}

TEST_F(DescriptionTest, AReferenceLoadsItsFileAndAppliesItsOwnSections) {
  OpenScenePackage({{"card.xml", kCardFile}});
  Entity* e = Load(R"(
    <entity name="hand">
      <children>
        <entity_ref name="first" file="card.xml">
          <values><custom name="value" type="int">5</custom></values>
          <states><state name="idle"/><state name="burning"/></states>
          <values><custom name="value" type="int">7</custom></values>
          <children><entity name="glow"/></children>
          <other>ignored</other>
        </entity_ref>
        <entity_ref file="card.xml"/>
      </children>
    </entity>)");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(ChildNames(e), (Strings{"first", "card"}));
  Entity* first = e->GetChildren()[0];
  EXPECT_STREQ(first->GetClassName(), "journal");
  EXPECT_EQ(IntChannel(first, "value"), 7) << "every values element counts, in order";
  EXPECT_EQ(StateNames(first), (Strings{"idle", "open", "idle", "burning"}));
  EXPECT_EQ(first->GetCurrentState(), first->GetStates()[0]) << "the file chose the state";
  EXPECT_EQ(first->FindState("idle"), first->GetStates()[0]) << "the file's state comes first";
  EXPECT_EQ(ChildNames(first), (Strings{"glow"}));
  EXPECT_EQ(IntChannel(e->GetChildren()[1], "value"), 3);
}

TEST_F(DescriptionTest, AReferenceToAnotherPackageLoadsFromItButItsOwnChildrenDoNot) {
  OpenScenePackage({{"card.xml", kCardFile}});
  WritePackage("ui.pak", {{"icon.xml", R"(<journal name="icon"><children>
                                             <journal name="frame"/></children></journal>)"}});
  Entity* e = Load(R"(
    <entity name="hand">
      <children>
        <entity_ref file="icon.xml" pack="ui.pak">
          <children><entity_ref name="inner" file="card.xml"/></children>
        </entity_ref>
      </children>
    </entity>)");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(Journal(), (Strings{"load icon from ui.pak", "load frame from ui.pak",
                                "load card from scene.pak"}));
  EXPECT_NE(e->FindChild("icon.frame"), nullptr);
  EXPECT_NE(e->FindChild("icon.inner"), nullptr);
}

TEST_F(DescriptionTest, ReferenceFailuresFailTheEnclosingLoad) {
  OpenScenePackage({
      {"card.xml", kCardFile},
      {"gizmo.xml", "<gizmo/>"},
      {"broken.xml", "<entity><values></entity>"},
      {"loop.xml", R"(<entity><children><entity_ref file="loop.xml"/></children></entity>)"},
  });
  struct Case {
    const char* reference;
    std::vector<const char*> errors;
  };
  const std::vector<Case> cases = {
      {R"(<entity_ref name="x"/>)", {"Missing 'file' attribute in entity reference."}},
      {R"(<entity_ref file=""/>)",
       {"Cannot load entity ref: file '' not found in package 'scene.pak'."}},
      {R"(<entity_ref file="card.xml" pack="nope.pak"/>)",
       {"Unable to load entity ref: package 'nope.pak' not found."}},
      {R"(<entity_ref file="missing.xml"/>)",
       {"Cannot load entity ref: file 'missing.xml' not found in package 'scene.pak'."}},
      {R"(<entity_ref file="gizmo.xml"/>)",
       {"No subclass called 'gizmo'.",
        "Cannot load entity ref: file 'gizmo.xml' not found in package 'scene.pak'."}},
      {R"(<entity_ref file="broken.xml"/>)",
       {"Cannot parse XML", "Cannot load entity ref: file 'broken.xml' not found"}},
      {R"(<entity_ref file="card.xml"><values><nope>1</nope></values></entity_ref>)",
       {"Invalid channel 'nope' requested for entity 'card'."}},
      {R"(<entity_ref file="card.xml"><states><nope/></states></entity_ref>)",
       {"Invalid child node 'nope' for <states> in 'card'."}},
      {R"(<entity_ref file="card.xml"><children><gizmo/></children></entity_ref>)",
       {"No subclass called 'gizmo'."}},
      // A file that refers to itself ends at the nesting limit instead of the stack's end.
      {R"(<entity_ref file="loop.xml"/>)", {"Entity file 'loop.xml' is nested more than"}},
  };
  for (const Case& c : cases) {
    LogTail log;
    EXPECT_EQ(Load(std::string("<entity><children>") + c.reference + "</children></entity>"),
              nullptr)
        << c.reference;
    for (const char* error : c.errors) {
      EXPECT_TRUE(log.Contains(error)) << c.reference << "\n" << log.Added();
    }
  }
}

TEST_F(DescriptionTest, LoadFromFileTakesTheTypeFromTheRootAsWritten) {
  OpenScenePackage({
      {"card.xml", kCardFile},
      {"pc.xml", "<pc:entity/>"},
      {"empty.xml", ""},
  });
  Entity* card = Entity::LoadFromFile(&package, "card.xml", &scene);
  ASSERT_NE(card, nullptr);
  EXPECT_STREQ(card->GetClassName(), "journal");
  EXPECT_EQ(card->GetName(), "card");
  EXPECT_EQ(card->GetParent(), nullptr);
  delete card;

  LogTail log;
  EXPECT_EQ(Entity::LoadFromFile(&package, "pc.xml", &scene), nullptr);
  EXPECT_TRUE(log.Contains("No subclass called 'pc:entity'.")) << "no device filter on the root";
  EXPECT_EQ(Entity::LoadFromFile(&package, "empty.xml", &scene), nullptr);
  EXPECT_EQ(Entity::LoadFromFile(&package, "missing.xml", &scene), nullptr);
}

}  // namespace

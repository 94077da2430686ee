// Pieces of the description tests: an entity type and a process
// type that write what happens to them into a journal, and a scene whose
// package is a folder in a temporary install folder.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/filesystem/package.h"
#include "tests/engine/entity/entity_fixtures.h"
#include "tests/support/test_folders.h"

namespace entity_test {

inline std::vector<std::string>& Journal() {
  static std::vector<std::string> journal;
  return journal;
}

// Type "journal": notes each load ("load <name> from <package>") and each
// channel lookup ("channel <name>").
class JournalEntity : public Entity {
 public:
  using Entity::Entity;
  bool LoadFromXML(XMLNode* element, Package* package) override {
    XMLAttribute* name = element->first_attribute("name");
    Journal().push_back(std::string("load ") + (name ? name->value() : "") + " from " +
                        (package ? package->GetName() : "nothing"));
    return Entity::LoadFromXML(element, package);
  }
  AnimationChannel FindChannel(const char* name) override {
    Journal().push_back(std::string("channel ") + name);
    return Entity::FindChannel(name);
  }
  const char* GetClassName() const override { return "journal"; }
  const char* GetSuperclassName() const override { return "entity"; }
};

// The registries with the engine's types, the trigger test types, "journal"
// and the process type "probe" (a ProbeProcess writing into the journal;
// its creation is noted as "create probe").
inline void StartJournalTypes() {
  static bool registered = [] {
    RegisterTestProcessTypes();
    Entity::RegisterSubclass(
        "journal", "entity", nullptr, nullptr,
        [](SceneServices* scene) -> Entity* { return new JournalEntity(scene); }, nullptr);
    StateProcess::RegisterSubclass(
        "probe", "state_process",
        [](EntityState* state) -> StateProcess* {
          Journal().push_back("create probe");
          return new ProbeProcess(state, &Journal(), "");
        },
        nullptr);
    return true;
  }();
  (void)registered;
  RegisterTestProcessTypes();
  Journal().clear();
}

using FileMap = std::map<std::string, std::string>;

// A test scene whose package "scene.pak" is a folder of the files a test
// writes. The scene counts as loading, so loads enter no state.
class DescriptionTest : public TestFolders {
 protected:
  void SetUp() override {
    TestFolders::SetUp();
    StartJournalTypes();
    scene.loadState = SceneServices::LoadState_Loading;
  }

  // Writes a folder package into the install folder.
  void WritePackage(const std::string& name, const FileMap& files) {
    WriteInstallFile(name + "/pak_version", "1\n");
    for (const auto& [file, contents] : files) WriteInstallFile(name + "/" + file, contents);
  }

  void OpenScenePackage(const FileMap& files) {
    WritePackage("scene.pak", files);
    ASSERT_TRUE(package.Open("scene.pak"));
    scene.package = &package;
  }

  // A new entity of the root element's type, loaded from `xml` with the
  // scene's package and placed below the scene root; null when it failed.
  Entity* Load(const std::string& xml) {
    XML document;
    EXPECT_TRUE(document.Parse(xml.c_str())) << xml;
    XMLNode* root = document.GetRoot();
    if (!root) return nullptr;
    Entity* entity = Entity::CreateSubclass(root->name(), &scene);
    if (!entity) return nullptr;
    if (!entity->LoadFromXML(root, &package)) {
      delete entity;
      return nullptr;
    }
    scene.root->AddChild(entity);
    return entity;
  }

  static std::vector<std::string> ChildNames(const Entity* entity) {
    std::vector<std::string> names;
    for (const Entity* child : entity->GetChildren()) names.push_back(child->GetName());
    return names;
  }

  static std::vector<std::string> StateNames(const Entity* entity) {
    std::vector<std::string> names;
    for (const EntityState* state : entity->GetStates()) names.push_back(state->GetName());
    return names;
  }

  TestScene scene;
  Package package;
};

}  // namespace entity_test

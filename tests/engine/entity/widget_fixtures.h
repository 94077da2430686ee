// Shared pieces of the widget tests: the widgets' shared descriptions from
// the source tree in "base.pak" of a temporary install folder, a scene run in
// the order of a real frame (cursor offers, then the update), and cursor
// sequences fed through the application as the window would.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/app/pellux_app.h"
#include "engine/entity/entity.h"
#include "engine/support/xml.h"
#include "tests/engine/entity/entity_fixtures.h"
#include "tests/engine/support/lua_test_helpers.h"
#include "tests/support/log_tail.h"
#include "tests/support/minimal_app.h"
#include "tests/support/test_folders.h"

namespace widget_test {

class WidgetScene : public entity_test::TestScene {
 public:
  void Frame(float seconds) {
    renderList.clear();
    Layer layer;
    layer.root = root;
    DispatchCursorEvents(layer);
    DispatchHover(layer);
    root->Update(seconds);
  }
};

class WidgetTest : public TestFolders {
 protected:
  void SetUp() override {
    TestFolders::SetUp();
    m_previousApp = g_app;
    UseApp(&app);
    entity_test::RegisterTestProcessTypes();
  }
  void TearDown() override {
    UseApp(m_previousApp);
    TestFolders::TearDown();
  }

  // data/base/<file> as "base.pak/<file>", with the package's version file
  // and the art the looks name.
  void InstallDescription(const char* file) {
    WriteInstallFile("base.pak/pak_version", lua_test::ReadSourceFile("data/base/pak_version"));
    std::string text = lua_test::ReadSourceFile((std::string("data/base/") + file).c_str());
    ASSERT_FALSE(text.empty()) << file << " not found in " << SourceFolder();
    WriteInstallFile(std::string("base.pak/") + file, text);
    for (const char* art : {"controls_atlas.png", "controls_atlas.xml"}) {
      std::string bytes = ReadWholeFile(std::string(PELLUX_ART_FOLDER) + "/" + art);
      ASSERT_FALSE(bytes.empty()) << art << " not painted in " << PELLUX_ART_FOLDER;
      WriteInstallFile(std::string("base.pak/") + art, bytes);
    }
  }

  // A widget of the element's type loaded from `xml` under the scene's root
  // and started; null (with the entity deleted) when the load fails.
  template <class T>
  T* Load(const std::string& xml) {
    XML document;
    EXPECT_TRUE(document.Parse(xml.c_str())) << xml;
    if (!document.GetRoot()) return nullptr;
    Entity* entity = Entity::CreateSubclass(document.GetRoot()->name(), &scene);
    T* widget = dynamic_cast<T*>(entity);
    EXPECT_NE(widget, nullptr) << xml;
    if (!widget || !widget->LoadFromXML(document.GetRoot(), nullptr)) {
      delete entity;
      return nullptr;
    }
    scene.root->AddChild(widget);
    widget->Start();
    widget->UpdateTransforms();
    return widget;
  }

  // One pass of the main loop: events separated by ";" (press X Y, release
  // X Y, move X Y), the scene's frame, then the ageing of the cursors.
  void Frame(const std::string& events = "") {
    std::stringstream list(events);
    std::string event;
    while (std::getline(list, event, ';')) {
      std::istringstream in(event);
      std::string verb;
      if (!(in >> verb)) continue;
      float x = 0.0f, y = 0.0f;
      in >> x >> y;
      if (verb == "press")
        app.CursorButtonPressed(1, x, y, 0);
      else if (verb == "release")
        app.CursorButtonReleased(1, x, y, 0);
      else if (verb == "move")
        app.CursorMoved(1, x, y, false);
      else if (verb == "wheel") {
        float notches = 0.0f;
        in >> notches;
        app.CursorWheelMoved(x, y, notches);
      } else
        ADD_FAILURE() << "unknown event " << verb;
    }
    scene.Frame(1.0f / 60.0f);
    app.UpdateCursors();
  }

  // The messages posted since the last call.
  std::vector<entity_test::Message> Posted() {
    std::vector<entity_test::Message> posted = scene.messages;
    scene.messages.clear();
    return posted;
  }

  MinimalApp app{"widget-test"};
  WidgetScene scene;
  LogTail log;

 private:
  PelluxApp* m_previousApp = nullptr;
};

}  // namespace widget_test

// Shared fixture of the play material tests: a small but complete "game.pak"
// as a folder package in the temporary install folder. Each test edits the
// files it is about and loads.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "engine/app/pellux_app.h"
#include "game/play_material_db.h"
#include "tests/support/log_tail.h"
#include "tests/support/minimal_app.h"
#include "tests/support/test_folders.h"

using FileMap = std::map<std::string, std::string>;

// Two heroes, knight and witch, with one of everything.
inline FileMap MinimalMaterial() {
  return {
      {"decks.xml", R"(<decks><deck id="knight"/><deck id="witch"/></decks>)"},
      {"knight.xml", R"(<deck name="Knight" default_items="sword none none none"
                          item_restriction_code="knight" state_name="Guard">
                          <progression><level hp="30"/></progression>
                          <card name="Strike" function="Strike"><tags>melee</tags></card>
                        </deck>)"},
      {"witch.xml", R"(<deck name="Witch" default_items="staff none charm none"
                         item_restriction_code="witch" state_name="Hex">
                         <progression><level hp="25"/></progression>
                         <card name="Curse" function="Curse"><tags>debuff</tags></card>
                       </deck>)"},
      {"perks.xml", R"(<perks><perk id="grit" name="Grit" stat="wins">
                         <levels><level statVal="1" perkVal="1"/></levels></perk></perks>)"},
      {"items.xml", R"(<items>
                         <item id="sword" name="Sword" type="weapon_1h" heroes="knight"/>
                         <item id="staff" name="Staff" type="weapon_2h" heroes="witch"/>
                         <item id="charm" name="Charm" type="trinket" heroes="knight witch"/>
                       </items>)"},
      {"ranks.xml", R"(<ranks><rank rating="0" title="Stone"/></ranks>)"},
      {"tutorial.xml", R"(<tutorial><challenge opponent="witch" reward="10"/></tutorial>)"},
      {"bots_solo.xml", R"(<bots_solo><knight><bot deck="witch">
                             <inventory>staff none none none</inventory></bot></knight></bots_solo>)"},
      {"daily_quests.xml",
       R"(<daily_quests><quest id="win" reward="5">Win.</quest></daily_quests>)"},
      {"arena_sets.xml", R"(<arena_sets><deck_sets deck="knight"><set name="Plain">
                              <inventory>sword none none none</inventory></set></deck_sets></arena_sets>)"},
      {"cosmetic_items.xml",
       R"(<cosmetic_items><item id="knight_plain" name="Plain"/></cosmetic_items>)"},
      {"emotes.xml", R"(<emotes><emote deck="knight" type="0" short="Hi"/></emotes>)"},
      {"season_cosmetic_rewards.xml",
       R"(<season_reward_items><item id="banner"/></season_reward_items>)"},
      {"store_boxes.xml", R"(<store_boxes><box name="Box"/></store_boxes>)"},
  };
}

class MaterialTest : public TestFolders {
 protected:
  void SetUp() override {
    TestFolders::SetUp();
    m_previousApp = g_app;
    UseApp(&m_app);
    files = MinimalMaterial();
  }
  void TearDown() override {
    UseApp(m_previousApp);
    TestFolders::TearDown();
  }

  // Writes `files` as the folder package "game.pak", replacing what was there.
  void WritePackage() {
    RemoveTree(m_install + "game.pak");
    WriteInstallFile("game.pak/pak_version", std::to_string(version) + "\n");
    for (const auto& [name, contents] : files) WriteInstallFile("game.pak/" + name, contents);
  }
  // Writes the package and loads it into `db`, keeping what the load logged.
  bool Load(bool devMode = false, const std::string& seenItems = "") {
    WritePackage();
    LogTail tail;
    bool loaded = db.load(devMode, seenItems);
    log = tail.Added();
    return loaded;
  }
  bool Logged(const std::string& text) const { return log.find(text) != std::string::npos; }
  int CountLogged(const std::string& text) const {
    int count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }
  // The first deck file, with `attributes` on its root and `body` inside.
  void SetKnight(const std::string& attributes, const std::string& body) {
    files["knight.xml"] = "<deck " + attributes + ">" + body + "</deck>";
  }
  const Deck& Knight() const { return *db.decks.at(0); }

  MinimalApp m_app;
  PelluxApp* m_previousApp = nullptr;
  FileMap files;
  uint32_t version = 7;
  PlayMaterialDB db;
  std::string log;
};

// The default items the knight needs to load at all.
inline constexpr const char* kKnightItems = R"(default_items="sword none none none")";

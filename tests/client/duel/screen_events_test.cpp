// The duel screen's table of interface events against the shipped
// descriptions it loads: every event it handles has a sender, and every
// event a description posts to the screen has a handler or a named reason
// not to.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "client/duel/game_screen.h"
#include "engine/support/xml.h"
#include "tests/engine/support/lua_test_helpers.h"

namespace duel_test {
namespace {

// The descriptions the duel screen loads itself (the rest it reaches
// through their "entity_ref" files).
const char* const kScreenFiles[] = {
    "game_screen.xml",   "blazon.xml",          "card.xml",
    "effect.xml",        "item_frame.xml",      "spent_token.xml",
    "reward_box.xml",    "combat_log_turn.xml", "combat_log_action.xml",
    "combat_log_effect_feedback.xml",
};

// Events the screen handles whose sender is code, not a description.
const std::map<std::string, std::string> kPostedByCode = {
    {"mute_emotes", "the options dialog's first button, set when the dialog is built"},
    {"restart_challenge", "the options dialog's first button in a challenge"},
    {"settings_changed", "the settings dialog, once it has stored its values"},
};

// Posters whose events are not the screen's own: the screen passes every
// event it does not handle on to them.
const std::map<std::string, std::string> kOtherReceivers = {
    {"store.xml", "the store's events, which the store handles"},
    {"settings_dialog.xml", "the settings dialog's events, which the dialog handles"},
    {"popup.xml", "the popup's own buttons, which no popup of the duel shows"},
};

// Names of the card's states that only the menu's token list and class
// description enter; the duel's cards never do.
const std::map<std::string, std::string> kMenuCardEvents = {
    {"show_tokens", "the class description's face-down card"},
    {"classdesc_zoom_token", "a card of the token list"},
    {"classdesc_dismiss_token", "a zoomed card of the token list"},
};

// name -> the files posting it to "SCENE".
using Posters = std::map<std::string, std::set<std::string>>;

std::string ReadDescription(const std::string& file) {
  std::string text = lua_test::ReadSourceFile(("data/client/" + file).c_str());
  if (text.empty()) text = lua_test::ReadSourceFile(("data/base/" + file).c_str());
  return text;
}

void Walk(const XMLNode* node, const std::function<void(const XMLNode*)>& visit) {
  visit(node);
  for (const XMLNode* child = node->first_node(); child; child = child->next_sibling()) {
    if (child->type() == rapidxml::node_element) Walk(child, visit);
  }
}

bool AttrIs(const XMLNode* node, const char* name, const char* value) {
  const char* found = XMLFindAttribute(node, name);
  return found && strcmp(found, value) == 0;
}

// What every shipped description the screen loads posts to "SCENE": the
// messages of state processes, buttons and scroll bars.
Posters CollectPosters(std::vector<std::string>* missing) {
  Posters posters;
  std::set<std::string> seen;
  std::vector<std::string> todo(std::begin(kScreenFiles), std::end(kScreenFiles));
  while (!todo.empty()) {
    const std::string file = todo.back();
    todo.pop_back();
    if (!seen.insert(file).second) continue;
    std::string text = ReadDescription(file);
    XML document;
    if (text.empty() || !document.Parse(text.c_str()) || !document.GetRoot()) {
      missing->push_back(file);
      continue;
    }
    Walk(document.GetRoot(), [&](const XMLNode* node) {
      const char* ref = XMLNodeNameIs(node, "entity_ref") ? XMLFindAttribute(node, "file") : nullptr;
      if (ref && strstr(ref, ".xml")) todo.push_back(ref);
      if (XMLNodeNameIs(node, "message") && AttrIs(node, "target", "SCENE")) {
        if (const char* name = XMLFindAttribute(node, "name")) posters[name].insert(file);
      }
      if (AttrIs(node, "msg_target", "SCENE")) {
        if (const char* name = XMLFindAttribute(node, "msg_name")) posters[name].insert(file);
      }
      if (AttrIs(node, "message_target", "SCENE")) {
        if (const char* name = XMLFindAttribute(node, "message_name")) posters[name].insert(file);
      }
    });
  }
  return posters;
}

TEST(ScreenEventsTest, EveryHandledEventHasASenderAndEveryPostedEventAHandler) {
  std::vector<std::string> missing;
  const Posters posters = CollectPosters(&missing);
  EXPECT_TRUE(missing.empty()) << "unreadable: " << testing::PrintToString(missing);
  ASSERT_GT(posters.size(), 40u);

  std::set<std::string> handled;
  for (int i = 0; i < GameScreen::Msg_Count; ++i) {
    const char* name = GameScreen::kHandledMessageNames[i];
    EXPECT_TRUE(handled.insert(name).second) << name << " is in the table twice";
    EXPECT_EQ(GameScreen::FindHandledMessage(name), i) << name;
    const bool posted = posters.count(name) != 0;
    const bool byCode = kPostedByCode.count(name) != 0;
    EXPECT_TRUE(posted || byCode) << "nothing sends \"" << name << "\"";
    EXPECT_FALSE(posted && byCode) << "\"" << name << "\" has a sender in a description";
  }
  EXPECT_EQ(GameScreen::FindHandledMessage("no_such_event"), GameScreen::Msg_Count);

  for (const auto& [name, files] : posters) {
    if (handled.count(name)) continue;
    if (kMenuCardEvents.count(name) && files == std::set<std::string>{"card.xml"}) continue;
    for (const std::string& file : files) {
      EXPECT_TRUE(kOtherReceivers.count(file))
          << file << " posts \"" << name << "\", which nothing handles";
    }
  }
}

}  // namespace
}  // namespace duel_test

// The menu's event dispatcher: every name of the event list, posted as its
// widget posts it, reaches its handler and nothing else; names that are not
// in the list, and the two that go on after their action, reach the
// settings dialog, the store and the scene script in that order; while a
// web transaction is in flight exactly the guarded names do nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "client/app/store.h"
#include "client/menu/menu_screen.h"
#include "tests/client/menu/menu_fixture.h"
#include "tests/support/log_tail.h"

namespace menu_test {
namespace {

struct EventLine {
  std::string name, sender, arguments, handler;
  // name@sender pairs posted first.
  std::vector<std::pair<std::string, std::string>> context;
};

std::vector<EventLine> ReadEventList() {
  std::ifstream in(std::string(MENU_TEST_DATA) + "/menu_events.txt");
  std::vector<EventLine> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    EventLine event;
    std::getline(fields, event.name, '\t');
    std::getline(fields, event.sender, '\t');
    std::getline(fields, event.arguments, '\t');
    std::getline(fields, event.handler, '\t');
    std::string context, step;
    std::getline(fields, context, '\t');
    std::istringstream steps(context == "-" ? "" : context);
    while (std::getline(steps, step, ',')) {
      const size_t at = step.find('@');
      std::string sender = step.substr(at + 1);
      event.context.emplace_back(step.substr(0, at), sender == "-" ? "" : sender);
    }
    if (event.sender == "-") event.sender.clear();
    if (event.arguments == "-") event.arguments.clear();
    lines.push_back(event);
  }
  return lines;
}

// The events that leave the menu for a duel, the patcher or the desktop,
// or sign the player out: posted last, each in a menu of its own.
const std::set<std::string> kLeaving = {"play_solo",
                                        "start_tavern_game",
                                        "start_arena_game",
                                        "start_online_game",
                                        "logout",
                                        "logout_prompt_yes",
                                        "exit",
                                        "new_player_begin",
                                        "start_tutorial_challenge",
                                        "matchmaker_arrow_stopped",
                                        "update_patch_binary"};

const std::set<std::string> kGuarded = {
    "back",       "cancel_lobby",       "cancel_join",      "store_close",
    "login",      "register",           "show_forgot_pass", "toggle_remember_pass",
    "reset_pass", "forgot_pass_change", "lootbox_back",     "lootbox_ok"};

class MenuDispatchTest : public MenuTest {
 protected:
  void SignIn() {
    // Past the tutorial, the menu opens on its main page; rich enough for
    // every purchase the events may start.
    WebApiAccount ada = ReturningAda();
    ada.gold = 100000;
    ada.stats["shards"] = 100000;
    ASSERT_NO_FATAL_FAILURE(SignInWith(ada));
    Menu()->SetDispatchTrace(&m_trace);
  }
  // Posts the event as its widget would and runs the frame that delivers it.
  // The steps that bring the menu where the event's widget is. With
  // `frames` each runs in a frame of its own and its requests are waited
  // for; without, they are delivered at once and no reply is taken in.
  void PrepareFor(const EventLine& event, bool frames) {
    for (const auto& [name, sender] : event.context) {
      if (!frames) {
        Menu()->ProcessMessage(name.c_str(), "", sender.c_str());
        continue;
      }
      Menu()->EnqueueMessage("SCENE", name.c_str(), "", sender.c_str());
      Frame();
      Settle();
    }
  }
  void PostEvent(const EventLine& event) {
    PrepareFor(event, true);
    m_trace.clear();
    Menu()->EnqueueMessage("SCENE", event.name.c_str(), event.arguments.c_str(),
                           event.sender.c_str());
    Frame();
  }
  bool Traced(const std::string& name, const std::string& step) const {
    return std::find(m_trace.begin(), m_trace.end(), name + ": " + step) != m_trace.end();
  }
  std::vector<std::string> StepsOf(const std::string& name) const {
    std::vector<std::string> steps;
    for (const std::string& entry : m_trace) {
      if (entry.compare(0, name.size() + 2, name + ": ") == 0) {
        steps.push_back(entry.substr(name.size() + 2));
      }
    }
    return steps;
  }

  std::vector<std::string> m_trace;
};

TEST_F(MenuDispatchTest, TheTableMatchesTheEventListInItsOrder) {
  std::vector<EventLine> events = ReadEventList();
  ASSERT_EQ(events.size(), 218u);
  std::vector<std::string> listed;
  for (const EventLine& event : events) listed.push_back(event.name);
  std::vector<std::string> table = MenuScreen::EventNames();
  // The token list's own close button is the one name the description adds.
  table.erase(std::remove(table.begin(), table.end(), "close_token_list"), table.end());
  EXPECT_EQ(table, listed);
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), listed.size());
}

// Near 30 s on a loaded machine (21 s at load 45): each of the 217
// events is posted and its frame drawn over the whole menu, one after the
// other in one menu, so that a handler that breaks the next one shows.
TEST_F(MenuDispatchTest, EveryListedEventReachesItsHandlerAndStopsThere) {
  SignIn();
  std::vector<EventLine> events = ReadEventList();
  ASSERT_EQ(events.size(), 218u);
  for (const EventLine& event : events) {
    if (kLeaving.count(event.name)) continue;
    SCOPED_TRACE(event.name);
    ASSERT_TRUE(Settle());
    LogTail log;
    PostEvent(event);
    ASSERT_NE(Menu(), nullptr);
    std::vector<std::string> steps = StepsOf(event.name);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps[0], event.handler);
    if (event.name == "unlock_anim_complete" || event.name == "cancel_buy") {
      // Their own work, then the fallbacks: the store takes "cancel_buy".
      ASSERT_EQ(steps.size(), 2u);
      EXPECT_EQ(steps[1], event.name == "cancel_buy" ? "store" : "script");
    } else {
      EXPECT_EQ(steps.size(), 1u) << ::testing::PrintToString(steps);
    }
    EXPECT_EQ(log.Contains("Unknown message '" + event.name + "'"),
              event.name == "unlock_anim_complete");
  }
}

class MenuLeavingEventTest : public MenuDispatchTest,
                             public ::testing::WithParamInterface<const char*> {};

TEST_P(MenuLeavingEventTest, ReachesItsHandler) {
  std::vector<EventLine> events = ReadEventList();
  auto event = std::find_if(events.begin(), events.end(),
                            [](const EventLine& e) { return e.name == GetParam(); });
  ASSERT_NE(event, events.end());
  SignIn();
  m_trace.clear();
  MenuScreen* menu = Menu();
  menu->EnqueueMessage("SCENE", event->name.c_str(), event->arguments.c_str(),
                       event->sender.c_str());
  Frame();
  EXPECT_EQ(StepsOf(event->name), std::vector<std::string>{event->handler});
  // The frame that starts a duel or a sign-out may have replaced the menu.
  if (Menu() == menu) menu->SetDispatchTrace(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Events, MenuLeavingEventTest,
                         ::testing::Values("play_solo", "start_tavern_game", "start_arena_game",
                                           "start_online_game", "logout", "logout_prompt_yes",
                                           "exit", "new_player_begin", "start_tutorial_challenge",
                                           "matchmaker_arrow_stopped",
                                           "update_patch_binary"));

TEST_F(MenuDispatchTest, NamesOutsideTheListReachTheFallbacks) {
  SignIn();
  // Exact comparison: a capital or a blank makes another name.
  for (const char* name : {"Back", "back ", "BACK", "open_lootbox", "lootbox_show_done"}) {
    SCOPED_TRACE(name);
    LogTail log;
    PostEvent({name, "", "", "", {}});
    EXPECT_EQ(StepsOf(name), std::vector<std::string>{"script"});
    EXPECT_TRUE(log.Contains(std::string("Unknown message '") + name + "'"));
  }
  // The settings dialog takes its own toggles, the store its own messages;
  // neither reaches the script.
  Post("show_settings");
  LogTail log;
  PostEvent({"toggle_music", "settings_dialog.music_check", "", "", {}});
  EXPECT_EQ(StepsOf("toggle_music"), std::vector<std::string>{"settings dialog"});
  Post("store_show");
  PostEvent({"store_hint_yes", "store.hint.yes", "", "", {}});
  EXPECT_EQ(StepsOf("store_hint_yes"), std::vector<std::string>{"store"});
  EXPECT_FALSE(log.Contains("Unknown message"));
}

TEST_F(MenuDispatchTest, WithATransactionInFlightExactlyTheGuardedNamesDoNothing) {
  SignIn();
  WebApiScript slow;
  slow.delayMs = 60000;
  slow.body = R"({"status":"serverMaintenance"})";
  m_peer.Script("getPlayerData", slow);
  // Some events need loaded data (the arena's tickets, a selected item),
  // which the menu does not take in while a request is out: their places
  // are reached first, and their events go first.
  std::vector<EventLine> events = ReadEventList();
  std::stable_partition(events.begin(), events.end(),
                        [](const EventLine& e) { return !e.context.empty(); });
  std::set<std::string> reached;
  for (const EventLine& event : events) {
    std::string steps;
    for (const auto& [name, sender] : event.context) steps += name + "@" + sender + ",";
    if (!event.context.empty() && reached.insert(steps).second) PrepareFor(event, true);
  }
  Post("show_daily_quests");
  ASSERT_TRUE(Menu()->IsTransactionInFlight());
  std::set<std::string> dropped;
  for (const EventLine& event : events) {
    if (kLeaving.count(event.name)) continue;
    ASSERT_TRUE(Menu()->IsTransactionInFlight()) << event.name;
    m_trace.clear();
    Menu()->ProcessMessage(event.name.c_str(), event.arguments.c_str(), event.sender.c_str());
    if (StepsOf(event.name).empty()) dropped.insert(event.name);
  }
  EXPECT_EQ(dropped, kGuarded);
  m_peer.Stop();
}

TEST_F(MenuDispatchTest, ABuyboxWithoutAStoreBoxRecordChangesNothing) {
  SignIn();
  const size_t requests = m_peer.Requests().size();
  LogTail log;
  // Offer 99 has no record in "store_boxes.xml".
  PostEvent({"buybox", "store.frame.lootbox_container.buy_button_99.image", "", "", {}});
  EXPECT_EQ(StepsOf("buybox"), std::vector<std::string>{"MenuScreen::BuyBoxWithMoney"});
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_Connection));
  EXPECT_FALSE(log.Contains("Cannot purchase the box pack"));
  EXPECT_EQ(m_peer.Requests().size(), requests);
}

// A few events whose effect shows on the screen, beside the trace.
TEST_F(MenuDispatchTest, EventsShowTheirHandlersEffects) {
  SignIn();
  MenuScreen* menu = Menu();
  struct Case {
    const char* name;
    std::function<bool()> effect;
  };
  const std::vector<Case> cases = {
      {"fade_in_done", [&] { return !Layer(MenuScreen::SceneLayer_Fader); }},
      {"enter_practice",
       [&] { return menu->GetSubmenuStack().back() == MenuScreen::Submenu_Practice; }},
      {"go_back", [&] { return menu->GetSubmenuStack().back() == MenuScreen::Submenu_Main; }},
      {"show_quit_prompt", [&] { return menu->GetQuitPrompt().IsVisible(); }},
      {"close_quit_prompt", [&] { return !menu->GetQuitPrompt().IsVisible(); }},
      {"version_toggle_details", [&] { return menu->GetVersionDetails(); }},
      {"version_toggle_details", [&] { return !menu->GetVersionDetails(); }},
      {"enter_tutorial",
       [&] { return menu->GetSubmenuStack().back() == MenuScreen::Submenu_Tutorial; }},
      {"tutorial_back", [&] { return menu->GetSubmenuStack().back() == MenuScreen::Submenu_Main; }},
      {"report_bug",
       [&] {
         Entity* popup =
             menu->GetLayer(MenuScreen::SceneLayer_ModalDialogs)->root->FindChild("bug_popup");
         return popup && popup->IsVisible() && Layer(MenuScreen::SceneLayer_ModalDialogs);
       }},
      {"close_bug_report", [&] { return !Layer(MenuScreen::SceneLayer_ModalDialogs); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Post(c.name);
    Settle();
    EXPECT_TRUE(RunUntil(c.effect)) << ::testing::PrintToString(menu->GetSubmenuStack());
  }
}

TEST_F(MenuDispatchTest, TheButtonTextsAlternate) {
  SignIn();
  TextArea* text = Menu()->GetCharacterSheet().GetCustomizeButtonText();
  ASSERT_NE(text, nullptr);
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    Post("change_customize_button_text");
    std::string now = TextOf(text);
    now.resize(strnlen(now.c_str(), now.size()));
    seen.push_back(now);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"New Items!", "Inventory", "New Items!"}));
}

}  // namespace
}  // namespace menu_test

// The menu's web API reply handlers against a hostile server. For each
// handler the peer's own reply is fetched, then served changed in one way
// (every number at a 64-bit end, every value of another kind, every member
// but "status" gone, code bytes in every text, every value buried deep,
// nesting past the reader's limit). The client stays up, logs what it
// refused, and the screen still works: the peer's own reply, served again,
// is handled as usual.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "client/app/corveline_app.h"
#include "client/app/stand_in_screen.h"
#include "client/app/store.h"
#include "client/menu/arena_menu.h"
#include "client/menu/lobby_menu.h"
#include "client/menu/menu_coffers.h"
#include "client/menu/menu_fullscreen.h"
#include "client/menu/menu_quests.h"
#include "client/menu/solo_play_menu.h"
#include "engine/entity/entity.h"
#include "engine/platform/clock.h"
#include "engine/platform/window.h"
#include "engine/support/json.h"
#include "tests/client/menu/menu_fixture.h"
#include "tests/support/log_tail.h"
#include "tests/support/waiting.h"

namespace {

using json = nlohmann::json;
using menu_test::MenuTest;

// ---- The hostile forms of a reply ------------------------------------------------------

enum Change { Int64Max, Int64Min, WrongKinds, MissingMembers, CodeBytes, Buried, TooDeep };

// The enum value is the index, so the names must keep the enum's order: WrongKinds is 2 and gives
// kNames[2]. The result becomes part of a test name, where letters, digits and underscores are
// accepted.
const char* ChangeName(Change change) {
  static const char* const kNames[] = {"Int64Max",  "Int64Min", "WrongKinds", "MissingMembers",
                                       "CodeBytes", "Buried",   "TooDeep"};
  return kNames[change];
}

// Whether the handler must log a refusal: a value it cannot use is refused
// aloud; extreme numbers and odd texts may be taken as they come.
bool MustLog(Change change) {
  return change == WrongKinds || change == MissingMembers || change == TooDeep;
}

// Goes down through objects and arrays and changes the leaves, so keys and shape stay. Under
// Int64Max, {"gold": 250, "inventory": ["steel_sword"]} becomes {"gold": 9223372036854775807,
// "inventory": ["steel_sword"]}.
json Changed(const json& value, Change change) {
  if (value.is_object() || value.is_array()) {
    // A container is swapped whole before any recursion, so the handler meets a text in place of
    // an object and a 7 in place of a list. The WrongKinds leaf cases below therefore see just the
    // plain values that sit directly in the reply.
    if (change == WrongKinds) return value.is_object() ? json("text") : json(7);
    json out = value;
    for (auto& member : out) member = Changed(member, change);
    return out;
  }
  switch (change) {
    case Int64Max:
      // Fractions count as numbers and become integers too; booleans do not and stay as they are.
      return value.is_number() ? json(std::numeric_limits<int64_t>::max()) : value;
    case Int64Min:
      return value.is_number() ? json(std::numeric_limits<int64_t>::min()) : value;
    case WrongKinds:
      // The digits come first, so a reader that stops at the first non-digit would take this for
      // 12.
      if (value.is_number()) return "12abc";
      if (value.is_string()) return json{{"x", json::array({1})}};
      return json::array();
    case CodeBytes:
      // The literal is split before "atlas" because a hex escape swallows any hex digit after it:
      // "\x91a" would be read as one escape.
      return value.is_string() ? json(value.get<std::string>() +
                                      "\x81\xff\x10\x10\xff\x85\x01\x91"
                                      "atlas/slot\x91")
                               : value;
    case Buried: {
      json deep = value;
      // json::array() always adds a level, whereas plain braces around one JSON value may be taken
      // as a copy. A 5 ends up inside 200 arrays, on top of the containers it already sat in.
      for (int i = 0; i < 200; ++i) deep = json::array({deep});
      return deep;
    }
    // HostileBody() answers MissingMembers and TooDeep itself and does not call Changed() for
    // them.
    default:
      return value;
  }
}

// The reply in that form, its "status" kept so that the handler reads on.
std::string HostileBody(const json& reply, Change change) {
  if (change == TooDeep) {
    // The depth follows the limit's constant, so it stays past the limit when that changes. The
    // brackets balance, which leaves the depth as the one thing wrong with the text.
    const int depth = kJsonMaxDepth + 10;
    return R"({"status": "success", "x": )" + std::string(depth, '[') + std::string(depth, ']') +
           "}";
  }
  json out = json::object();
  out["status"] = reply.value("status", "success");
  if (change == MissingMembers) return out.dump();
  for (const auto& [key, value] : reply.items()) {
    if (key != "status") out[key] = Changed(value, change);
  }
  // Code bytes are not UTF-8: sent as the raw bytes a server could send.
  return out.dump(-1, ' ', false, json::error_handler_t::ignore);
}

// ---- The handlers ---------------------------------------------------------------------

class HostileRepliesTest;

// One row of the table the tests run over. send runs twice in a test, first against the changed
// reply and then against the peer's own, so it has to start from the main menu both times.
struct Handler {
  // First half of the test's name. The test body also compares it with "PurchaseVerify" to choose
  // the method it scripts.
  const char* name;
  const char* method;
  // The request body the peer is asked with for its own reply (the session added).
  json request;
  // Asks as the screen does, and waits for the answer.
  std::function<void(HostileRepliesTest&)> send;
  // After the peer's own reply: the screen shows what it should.
  std::function<bool(HostileRepliesTest&)> works;
};

// The parameter pairs a row index of Handlers() with a change. Handlers() is a static member so
// that its lambdas have the fixture's own access, and public because the suite is instantiated
// outside the class.
class HostileRepliesTest : public MenuTest,
                           public testing::WithParamInterface<std::tuple<int, Change>> {
 public:
  static const std::vector<Handler>& Handlers();

 protected:
  void SetUp() override {
    MenuTest::SetUp();
    // A skip or a fatal failure in the base set-up returns from that function alone, so it has to
    // be looked for here before the fixture is used.
    if (IsSkipped() || HasFatalFailure()) return;
    // The tickets, their time and the store items are shared by the whole process; an earlier
    // test's values could answer a request that this test means to send.
    g_arenaTickets.clear();
    g_arenaTicketsTime = 0;
    Store::ClearStoreItems();
    // Keeps the addresses instead of opening a browser. The lambda holds this, so TearDown() must
    // replace it before the fixture goes away.
    Store::s_openURL = [this](const char* url) { m_opened.push_back(url); };
    WebApiAccount ada;
    ada.email = "ada@example.org";
    ada.password = "first-password";
    ada.displayName = "Ada";
    ada.trackingID = "track-ada";
    ada.gold = 250;
    ada.inventory = {"steel_sword"};
    ada.stats = {{"tutorial_claimed_rewards", 0x7fffffff},
                 {"common_box", 9},
                 {"multiplayer_rating", 1500},
                 {"daily_quest_id_1", "win_games"},
                 {"daily_quest_val_1", 1}};
    // Nine coffers to match the common_box count of 9, which the PlayerDataAndQuests row checks.
    ada.coffers.assign(9, WebApiCoffer{{"rusted_blade", "cutlass"}});
    m_peer.AddAccount(ada);
    // A copy of ada with its own address, name and stats. The Ladder row looks for row 1 of the
    // list, so a second rated account is needed.
    WebApiAccount bo = ada;
    bo.email = "bo@example.org";
    bo.displayName = "Bo";
    bo.stats = {{"multiplayer_rating", 1700}};
    m_peer.AddAccount(bo);
    // A fixed list of three, with IDs 1000 to 1002 and a password on the middle one. The LobbyList
    // row checks rows 0 and 2.
    m_peer.AddRoute("getLobbyList", [](const json&) {
      json list = json::array();
      for (int i = 0; i < 3; ++i) {
        list.push_back({{"name", "Lobby " + std::to_string(i)},
                        {"lobbyID", 1000 + i},
                        {"hasPassword", i == 1}});
      }
      return json{{"status", "success"}, {"lobbyList", list}};
    });
    // The saved password has to be in place before StartMenu(), which is given the same email; the
    // session token is asserted further down.
    m_keyring.secrets["ada@example.org"] = "first-password";
    StartMenu({{"email", "ada@example.org"}});
    m_app->makeDuel = [this](GameSession* session) {
      m_session = session;
      return new StandInScreen("stand_in_duel.xml", session);
    };
    ASSERT_TRUE(Settle());
    Frame();
    ASSERT_FALSE(g_clientApp->GetSessionToken().empty());
    ASSERT_EQ(Menu()->GetSubmenuStack(), std::vector<int32_t>{0});
    // The clock is frozen last, after the menu has settled. From here on the tests move time with
    // Advance().
    m_clock.emplace();
  }
  void TearDown() override {
    // Undoes SetUp() in reverse: the clock and the globals are restored before the base fixture is
    // taken down.
    m_clock.reset();
    Store::s_openURL = [](const char* url) { POpenURL(url); };
    Store::ClearStoreItems();
    g_arenaTickets.clear();
    MenuTest::TearDown();
  }

  // The peer's own reply to the handler's request.
  json PeerReply(const Handler& handler) {
    // The handler is const, so the session goes into a copy. The request uses its own HTTP client
    // and leaves the menu's state alone.
    json request = handler.request;
    request["session"] = g_clientApp->GetSessionToken();
    const std::string base = m_peer.BaseURL();
    // The search starts behind the scheme, so its two slashes are not found. A base that continues
    // with host:5000/api/ yields /api/ followed by the method; no separator is added.
    const std::string path = base.substr(base.find('/', strlen("http://"))) + handler.method;
    httplib::Client client("127.0.0.1", m_peer.Port());
    auto answer = client.Post(path.c_str(), request.dump(), "application/json");
    if (!answer || answer->status != 200) return json();
    // With exceptions turned off, text that is not JSON gives a discarded value instead of a
    // throw.
    return json::parse(answer->body, nullptr, false);
  }

 public:
  // For messages whose handler needs to know the sender, such as which item was touched. The frame
  // afterwards lets the menu take the message from its queue.
  void PostFrom(const char* name, const char* sender, const char* arguments = "") {
    Menu()->EnqueueMessage("SCENE", name, arguments, sender);
    Frame();
  }
  // Past every cache of the menu (lists, ladder, tickets, catalogue).
  void Later() {
    m_clock->Advance(3600.0);
    Store::ClearStoreItems();
  }
  // The store has its own request flag, so some rows wait for it as well as for Settle().
  bool StoreSettled() {
    return RunUntil([&] { return !Menu()->GetStore()->IsRequestInFlight(); });
  }
  Store& TheStore() { return *Menu()->GetStore(); }
  // Back to the main menu with no popup, as the player would leave it.
  void BackToMain() {
    Post("dismiss_connection_error");
    MenuCoffers& coffers = Menu()->Coffers();
    // A coffer is left step by step: wait for the reveal, flip the items, confirm, then wait for
    // the result. The second if is not an else, because the wait ends in the state it handles.
    if (coffers.GetState() == MenuCoffers::State_Opening) {
      ASSERT_TRUE(RunUntil([&] { return coffers.GetState() == MenuCoffers::State_Revealed; }));
    }
    if (coffers.GetState() == MenuCoffers::State_Revealed) {
      // The item names count from 1, so the loop runs from item_1 up to and including kSlots.
      for (int k = 1; k <= MenuCoffers::kSlots; ++k) {
        PostFrom("lootbox_flip_item",
                 ("lootbox_popup.item_" + std::to_string(k) + ".touch").c_str());
      }
      Post("lootbox_ok");
      ASSERT_TRUE(RunUntil([&] {
        return coffers.GetState() == MenuCoffers::State_Shown ||
               coffers.GetState() == MenuCoffers::State_Empty;
      }));
    }
    if (Layer(MenuScreen::SceneLayer_DailyQuests)) Post("close_daily_quests");
    if (Menu()->Fullscreen().GetRoot()->IsVisible()) Post("close_fullscreen_popup");
    if (Layer(MenuScreen::SceneLayer_Store)) PostFrom("store_close", "test");
    // Outstanding replies are waited for before the submenus are popped, so that a late one does
    // not change the screen after the way back.
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(StoreSettled());
    while (Menu()->GetSubmenuStack().size() > 1) Menu()->PopSubmenu();
    Frame();
  }

  // Optional because the clock must start after the menu and end before the base fixture.
  std::optional<FrozenClock> m_clock;
  GameSession* m_session = nullptr;
  std::vector<std::string> m_opened;
};

// Built on the first call and then kept. The suite takes its range from the size, so a new row
// adds seven tests by itself.
const std::vector<Handler>& HostileRepliesTest::Handlers() {
  static const std::vector<Handler> kHandlers = {
      {"PlayerDataAndQuests", "getPlayerData", json::object(),
       [](HostileRepliesTest& t) {
         t.Post("show_daily_quests");
         ASSERT_TRUE(t.Settle());
         t.Frame();
       },
       [](HostileRepliesTest& t) {
         // A count of 9 shows that the peer's value has replaced whatever the changed reply left
         // in the stats.
         return t.Layer(MenuScreen::SceneLayer_DailyQuests) &&
                t.Menu()->GetStats().get("common_box").asInt64() == 9 &&
                menu_test::TextOf(t.Menu()->Quests().GetItem(0).description) == "Win 3 games.";
       }},
      {"StoreCatalogue",
       "getStoreItems",
       {{"platform", "braintree"}},
       [](HostileRepliesTest& t) {
         // Later() empties the catalogue between the two runs, so items found afterwards come from
         // the second opening.
         t.TheStore().Open(0, true, nullptr);
         ASSERT_TRUE(t.StoreSettled());
         t.Frame();
       },
       [](HostileRepliesTest&) { return !Store::StoreItems().empty(); }},
      {"Ladder", "getLadder", json::object(),
       [](HostileRepliesTest& t) {
         t.PostFrom("online_details", "test", "0");
         ASSERT_TRUE(t.Settle());
         t.Frame();
       },
       [](HostileRepliesTest& t) {
         return t.Menu()->Fullscreen().GetRoot()->IsVisible() &&
                t.Menu()->Fullscreen().GetLadderRow(1).contentRoot->IsVisible();
       }},
      {"LobbyList",
       "getLobbyList",
       {{"offset", 0}, {"count", 10}, {"filter", ""}},
       [](HostileRepliesTest& t) {
         t.Post("enter_online");
         t.Post("custom_game");
         ASSERT_TRUE(t.Settle());
         t.Frame();
       },
       [](HostileRepliesTest& t) {
         LobbyMenu& lobby = t.Menu()->GetLobbyMenu();
         return lobby.GetRow(0).root->IsVisible() && lobby.GetRow(2).root->IsVisible();
       }},
      {"Arena", "getArenaTickets", json::object(),
       [](HostileRepliesTest& t) {
         t.Post("enter_arena");
         ASSERT_TRUE(t.Settle());
         ASSERT_TRUE(t.StoreSettled());
         t.Frame();
       },
       [](HostileRepliesTest& t) {
         return t.Menu()->GetSubmenuStack().back() == MenuScreen::Submenu_Arena;
       }},
      {"Coffers",
       "openBox",
       {{"item", "common_box"}},
       [](HostileRepliesTest& t) {
         // The count the coffers show comes with the player data.
         t.Post("show_daily_quests");
         ASSERT_TRUE(t.Settle());
         t.Post("close_daily_quests");
         t.Post("open_box");
         t.Post("open_lootBox");
         ASSERT_TRUE(t.Settle());
         t.Frame();
       },
       [](HostileRepliesTest& t) {
         return t.Menu()->Coffers().GetState() == MenuCoffers::State_Opening;
       }},
      {"SoloSeeds",
       "requestSoloMission",
       {{"playerHero", "crusader"}, {"mission", 1}, {"stage", 0}},
       [](HostileRepliesTest& t) {
         t.Post("enter_practice");
         // The icon's 1_0 is mission 1, stage 0, the same pair the row's request asks the peer
         // for.
         t.PostFrom("solo_mission_icon_pressed", "solo_play_screen.missions.mission_1_0");
         t.Post("play_solo");
         ASSERT_TRUE(t.Settle());
         t.Frame();
       },
       [](HostileRepliesTest& t) { return t.RunUntil([&] { return t.m_session != nullptr; }); }},
      {"PurchaseVerify", "getPlayerData", json::object(),
       [](HostileRepliesTest& t) {
         t.TheStore().Open(0, true, nullptr);
         ASSERT_TRUE(t.StoreSettled());
         const std::string page =
             "http://127.0.0.1:" + std::to_string(t.m_peer.Port()) + "/purchase";
         t.m_app->SetBraintreePurchaseURL(page.c_str());
         ASSERT_TRUE(t.TheStore().PurchaseStoreItem("store_box_sturdy"));
         ASSERT_FALSE(t.m_opened.empty());
         // The player pays in the browser and comes back.
         httplib::Client browser("127.0.0.1", t.m_peer.Port());
         // The latest address is used, because m_opened still holds the first run's when send runs
         // again.
         const std::string& url = t.m_opened.back();
         // The client already knows the host, so it gets the address from "/purchase" on,
         // including any query behind it.
         ASSERT_TRUE(browser.Get(url.substr(url.find("/purchase")).c_str()));
         t.m_clock->Advance(10.0);
         // Regaining focus stands for the player's return, so it must follow the visit to the
         // page; the reply is then awaited.
         t.m_app->ActivationChanged(true);
         ASSERT_TRUE(t.StoreSettled());
         t.Frame();
       },
       [](HostileRepliesTest& t) { return !t.TheStore().IsBrowserPurchasePending(); }},
  };
  return kHandlers;
}

TEST_P(HostileRepliesTest, TheClientRefusesAndTheScreenStillWorks) {
  const Handler& handler = Handlers()[std::get<0>(GetParam())];
  const Change change = std::get<1>(GetParam());
  const json own = PeerReply(handler);
  // The peer must know the request itself, otherwise the changed reply would be built from an
  // error and test nothing.
  ASSERT_EQ(own.value("status", ""), "success") << own.dump();
  // The verify reply is the player data the purchase leaves.
  const char* method =
      std::string(handler.name) == "PurchaseVerify" ? "verifyPurchase" : handler.method;
  // Scripted after the peer's reply was fetched, or PeerReply() would get the changed one back.
  // For PurchaseVerify the catalogue and the purchase run as usual and just the last step is
  // changed.
  m_peer.Script(method, {200, HostileBody(own, change), 0});
  // Created right before send, so log lines from the set-up cannot satisfy the check.
  LogTail log;
  handler.send(*this);
  // An ASSERT inside send leaves the lambda alone, so the test has to stop here itself.
  ASSERT_FALSE(HasFatalFailure());
  // Menu() can become null when a duel takes the menu's place, so it is checked before each frame.
  for (int i = 0; i < 3 && Menu() != nullptr; ++i) Frame();
  if (MustLog(change)) {
    EXPECT_TRUE(log.Contains("ERROR") || log.Contains("WARNING")) << log.Added();
  }
  // A mission the client took starts its duel: the menu has done its part.
  if (m_session != nullptr) {
    // A started duel means the reply was accepted, which is wrong for a change that must be
    // refused. The second round is skipped, as there is no menu to return to.
    EXPECT_FALSE(MustLog(change)) << log.Added();
    return;
  }

  m_peer.ClearScript(method);
  BackToMain();
  // Without this the second send could be served from a cache and would not show that the handler
  // copes with a new reply.
  Later();
  handler.send(*this);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(handler.works(*this)) << log.Added();
}

// Eight rows times seven changes give 56 tests.
INSTANTIATE_TEST_SUITE_P(
    EveryHandler, HostileRepliesTest,
    testing::Combine(testing::Range(0, static_cast<int>(HostileRepliesTest::Handlers().size())),
                     testing::Values(Int64Max, Int64Min, WrongKinds, MissingMembers, CodeBytes,
                                     Buried, TooDeep)),
    [](const testing::TestParamInfo<std::tuple<int, Change>>& info) {
      // Gives names such as Ladder_WrongKinds, which must be unique within the suite.
      return std::string(HostileRepliesTest::Handlers()[std::get<0>(info.param)].name) + "_" +
             ChangeName(std::get<1>(info.param));
    });

}  // namespace

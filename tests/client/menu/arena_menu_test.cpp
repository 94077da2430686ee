// The arena submenu against the web API peer: the ticket slider and its
// numerals, selecting, buying and cancelling tickets, the cached offers and
// the cursor functions of the menu's script class.
#include "client/menu/arena_menu.h"

#include <gtest/gtest.h>

#include <lua.hpp>
#include <string>
#include <vector>

#include "client/app/popup.h"
#include "client/app/store.h"
#include "client/menu/online_menu.h"
#include "engine/entity/animation_channel.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/input_process.h"
#include "engine/entity/ui/button.h"
#include "engine/platform/clock.h"
#include "engine/render/text_area.h"
#include "game/item.h"
#include "game/mode_tables.h"
#include "game/perk.h"
#include "game/play_material_db.h"
#include "game/player_config.h"
#include "tests/client/menu/menu_fixture.h"
#include "tests/support/waiting.h"

namespace menu_test {
namespace {

// Drives the arena submenu through a signed-in menu and a scripted web API peer, then reads the
// result back from entities, statistics, logs and the peer's list of requests. The fixture resets
// the cached offers and signs in; each test then posts menu messages or calls the arena directly.
// Requests need Settle before their outcome can be checked, and often a Frame after it. Ticket
// positions count from 0 on the slider, while the ticket id in the statistics counts from 1, with
// 0 for no ticket held.
std::string StateOf(Entity* entity) {
  EntityState* state = entity ? entity->GetCurrentState() : nullptr;
  return state ? state->GetName() : "";
}

// The offers and their fetch time are globals that outlive a test, so SetUp clears both; otherwise
// the number of getArenaTickets requests would depend on which test ran before.
class ArenaTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    // A fatal failure or skip in the base SetUp only returns from that function, so it has to be
    // checked here before the peer is used.
    if (IsSkipped() || HasFatalFailure()) return;
    g_arenaTickets.clear();
    g_arenaTicketsTime = 0;
    ASSERT_TRUE(m_peer.LoadScenario("default"));  // Ada holds 250 gold
    m_keyring.secrets["ada@example.org"] = "first-password";
  }
  // The asserts here leave only this helper, not the calling test. The scenario and the stored
  // password must be in place before it runs, which SetUp takes care of.
  void SignInAndEnter() {
    StartMenu({{"email", "ada@example.org"}});
    ASSERT_EQ(Menu()->GetSubmenuStack(), std::vector<int32_t>{0});
    Post("enter_arena");
    ASSERT_TRUE(Settle());
    Frame();
    ASSERT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Arena);
  }
  ArenaMenu& Arena() { return Menu()->GetArenaMenu(); }
  size_t Count(const std::string& method) {
    size_t count = 0;
    for (const std::string& m : Methods()) count += m == method;
    return count;
  }
  // Counts from 0, so Notch(0) carries the numeral I. Gives null when there is no such notch.
  Entity* Notch(int index) {
    return Arena().GetNotchGroup()->FindChild(("ticket_notch_" + std::to_string(index)).c_str());
  }
  int64_t Gold() { return Menu()->GetStats().get("gold").asInt64(); }
  // Whether the currency header ends with this gold.
  bool HeaderShows(int64_t gold) {
    const std::string text = TextOf(dynamic_cast<TextArea*>(Menu()->FindEntity("gold_text")));
    // The leading space keeps a shorter number from matching the tail of a longer one: " 50" is
    // not found at the end of "... 250".
    const std::string shown = " " + std::to_string(gold);
    // The length is compared first because the subtraction below is unsigned and would wrap for a
    // text shorter than the number.
    return text.size() >= shown.size() &&
           text.compare(text.size() - shown.size(), shown.size(), shown) == 0;
  }
};

TEST(ArenaNumeralsTest, TicketsOneToTwelve) {
  const char* expected[] = {"I",   "II",   "III", "IV", "V",  "VI",
                            "VII", "VIII", "IX",  "X",  "XI", "XII"};
  for (int i = 1; i <= 12; ++i) EXPECT_EQ(ArenaMenu::ToRomanNumeral(i), expected[i - 1]);
  // 1994 needs three subtractive pairs in one number: M, CM for 900, XC for 90 and IV for 4.
  EXPECT_EQ(ArenaMenu::ToRomanNumeral(1994), "MCMXCIV");
}

// Every hero a player can choose (development heroes aside).
TEST_F(ArenaTest, EveryHeroHasThreeArenaSets) {
  SignInAndEnter();
  PlayMaterialDB released;
  ASSERT_TRUE(released.load(false, ""));
  // With an empty index the loop below would pass without checking a single hero.
  ASSERT_FALSE(released.heroIndex.empty());
  for (const auto& [hero, index] : released.heroIndex) {
    const std::vector<ArenaSet>* sets = released.findArenaSets(hero);
    ASSERT_NE(sets, nullptr) << hero;
    EXPECT_GE(sets->size(), 3u) << hero;
  }
}

// Each set card says under the pointer, and on a press, what its set holds:
// the set's name, its items by name and its perk; the press selects it too.
TEST_F(ArenaTest, ASetCardShowsWhatItHoldsUnderThePointerAndWhenPressed) {
  SignInAndEnter();
  const std::string hero = Menu()->GetOnlineMenu().Loadouts().GetSelectedHeroId();
  const std::vector<ArenaSet>* sets = g_playMaterialDB.findArenaSets(hero);
  ASSERT_TRUE(sets && sets->size() >= 3u);
  Popup& tooltip = Menu()->GetTooltipPopup();
  auto cardMiddle = [&](int set) {
    auto* card = dynamic_cast<Button*>(
        Menu()->FindEntity(("arena_screen.frame.arena_set_" + std::to_string(set)).c_str()));
    // A lambda that returns a value cannot use ASSERT, so a missing card is reported here and the
    // origin is returned in its place.
    EXPECT_NE(card, nullptr);
    return card ? MiddleOf(card->GetSprite()) : Vector2{0, 0};
  };
  // Returns nothing so that it may use ASSERT. A fatal failure leaves only the lambda, which is
  // why the callers wrap it in ASSERT_NO_FATAL_FAILURE.
  auto expectSetText = [&](const ArenaSet& set) {
    ASSERT_TRUE(tooltip.IsVisible());
    const std::string text = tooltip.GetPlainText();
    EXPECT_EQ(text.rfind(set.name, 0), 0u) << text;
    for (const std::string& id : set.inventory) {
      const Item* item = g_playMaterialDB.findItem(id);
      // Ids the database does not know are passed over; only known items must appear by name.
      if (item) {
        EXPECT_NE(text.find(item->name), std::string::npos) << id << ": " << text;
      }
    }
    const Perk* perk = g_playMaterialDB.findPerk(set.perk);
    ASSERT_NE(perk, nullptr) << set.perk;
    EXPECT_NE(text.find("Perk: " + perk->name), std::string::npos) << text;
  };
  // Frames of 0.1 s needed to outlast the hover delay. The cast drops a fraction, and the two
  // extra frames cover that with one to spare: a delay of 0.25 s would give 2 + 2 = 4 frames, or
  // 0.4 s.
  const int wait = static_cast<int>(InputProcess::kDefaultHoverDelay / 0.1f) + 2;
  for (int set = 0; set < 3; ++set) {
    SCOPED_TRACE(set);
    const Vector2 at = cardMiddle(set);
    m_app->CursorMoved(1, at.x, at.y, false);
    for (int i = 0; i < wait; ++i) Frame(0.1f);
    ASSERT_NO_FATAL_FAILURE(expectSetText((*sets)[static_cast<size_t>(set)]));
    // Over the panel's help text below the cards it goes.
    m_app->CursorMoved(1, at.x, at.y + 200.0f, false);
    for (int i = 0; i < wait; ++i) Frame(0.1f);
    EXPECT_FALSE(tooltip.IsVisible());
  }
  // A press shows it and still selects the set.
  ClickAt(cardMiddle(2));
  EXPECT_EQ(Arena().GetSelectedSet(), 2);
  ASSERT_NO_FATAL_FAILURE(expectSetText((*sets)[2]));
  // Leaving the arena puts it away.
  Post("back");
  Frame();
  EXPECT_FALSE(tooltip.IsVisible());
}

TEST_F(ArenaTest, NotchesSitEvenlyUpToTheLastAndClicksPickTheNearest) {
  SignInAndEnter();
  // The peer offers five tickets; the group says where the last notch sits.
  AnimationChannel last = Arena().GetNotchGroup()->FindChannel("last_notch_x");
  ASSERT_TRUE(last.IsValid());
  *static_cast<float*>(last.value) = 400.0f;
  // Entering again lays the notches out from the changed channel: five tickets leave four gaps, so
  // 400 / 4 puts them 100 apart.
  Arena().EnterArenaMenu();
  ASSERT_EQ(Arena().GetNotchGroup()->GetChildren().size(), 5u);
  const char* numerals[] = {"I", "II", "III", "IV", "V"};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(Notch(i), nullptr);
    EXPECT_FLOAT_EQ(Notch(i)->GetPosition().x, 100.0f * i);
    auto* number = dynamic_cast<TextArea*>(Notch(i)->FindChild("number"));
    EXPECT_NE(TextOf(number).find(numerals[i]), std::string::npos);
  }
  const float origin = Arena().GetNotchGroup()->GetPosition().x;
  struct Case {
    float x;
    int ticket;
  } cases[] = {{origin + 140, 1}, {origin + 160, 2}, {origin + 990, 4}, {origin - 300, 0}};
  // Offsets are divided by the spacing of 100 and go to the nearest notch: 140 is 1.4 and gives 1,
  // 160 is 1.6 and gives 2. Past either end the first or last ticket is taken, so 990 gives 4 and
  // -300 gives 0.
  for (const Case& c : cases) {
    Arena().SelectTicketAt(c.x);
    EXPECT_EQ(Arena().GetSelectedTicket(), c.ticket) << c.x;
    EXPECT_FLOAT_EQ(Arena().GetTicketCursor()->GetPosition().x,
                    Arena().GetCursorStartX() + 100.0f * c.ticket);
  }
  // The cursor dragged near a notch snaps to it.
  Vector3 p = Arena().GetTicketCursor()->GetPosition();
  // 290 from the start is 2.9 spacings, so the nearest notch is 3.
  p.x = Arena().GetCursorStartX() + 290;
  Arena().GetTicketCursor()->SetPosition(p);
  Arena().SnapTicketCursor();
  EXPECT_EQ(Arena().GetSelectedTicket(), 3);

  // The script class's cursor limits: the start and the last notch.
  lua_State* L = Menu()->GetLuaState();
  ASSERT_EQ(luaL_dostring(L, "return g_scene:GetArenaTicketCursorLimits()"), 0)
      << lua_tostring(L, -1);
  // The function returns two values, so the first limit lies at -2 and the last at -1. The last is
  // 4 gaps of 100 past the start. Both are popped afterwards to leave the stack as it was.
  EXPECT_FLOAT_EQ(static_cast<float>(lua_tonumber(L, -2)), Arena().GetCursorStartX());
  EXPECT_FLOAT_EQ(static_cast<float>(lua_tonumber(L, -1)), Arena().GetCursorStartX() + 400);
  lua_pop(L, 2);
  // 110 past the group's origin is 1.1 spacings, which picks ticket 1.
  ASSERT_EQ(
      luaL_dostring(
          L, ("g_scene:ArenaTicketSelectorClicked(" + std::to_string(origin + 110) + ")").c_str()),
      0)
      << lua_tostring(L, -1);
  EXPECT_EQ(Arena().GetSelectedTicket(), 1);
  EXPECT_EQ(StateOf(Arena().GetNotchGroup()->GetParent()->FindChild("sound")), "button_click");
  // Without a position the click reads 0: left of the slider, the first ticket.
  ASSERT_GT(origin, 50.0f);
  // The origin lies right of 0, so a click read as 0 has a negative offset and ends at the first
  // ticket. Ticket 1 was selected just before, so the change to 0 is visible.
  ASSERT_EQ(luaL_dostring(L, "g_scene:ArenaTicketSelectorClicked()"), 0) << lua_tostring(L, -1);
  EXPECT_EQ(Arena().GetSelectedTicket(), 0);
}

TEST_F(ArenaTest, TheDraggedCursorStaysOnTheSliderAndSettlesOnANotch) {
  SignInAndEnter();
  Entity* cursor = Arena().GetTicketCursor();
  const float spacing = Arena().GetNotchSpacing();
  const Vector3 start = cursor->GetPosition();
  lua_State* L = Menu()->GetLuaState();
  // Stands for one step of a drag. The test moves the cursor entity itself before each run, and
  // the script then limits its position and picks the ticket.
  const char* drag =
      "ArenaCursorDragged(g_scene:FindEntity(2, 'arena_screen.frame.ticket_cursor'), nil)";
  // Past the last notch and off the line: back to the end of the slider.
  cursor->SetPosition({start.x + 9 * spacing, start.y, start.z});
  ASSERT_EQ(luaL_dostring(L, drag), 0) << lua_tostring(L, -1);
  // Nine spacings is past the end: five tickets have their last notch 4 spacings from the start.
  EXPECT_FLOAT_EQ(cursor->GetPosition().x, Arena().GetCursorStartX() + 4 * spacing);
  EXPECT_EQ(Arena().GetSelectedTicket(), 4);
  // Near the second notch: it lights, and the release puts the cursor on it.
  cursor->SetPosition({start.x + 1.3f * spacing, start.y, start.z});
  // 1.3 spacings is nearest to notch 1. The drag only selects it; the cursor's place on the notch
  // is checked after the release.
  ASSERT_EQ(luaL_dostring(L, drag), 0) << lua_tostring(L, -1);
  EXPECT_EQ(Arena().GetSelectedTicket(), 1);
  Post("arena_cursor_released");
  EXPECT_FLOAT_EQ(cursor->GetPosition().x, Arena().GetCursorStartX() + spacing);
  EXPECT_EQ(StateOf(Arena().GetNotchGroup()->GetParent()->FindChild("sound")), "button_click");
}

TEST_F(ArenaTest, CursorLimitsWithFewerThanTwoTicketsGiveTheStartTwice) {
  SignInAndEnter();
  // With no ticket or one there is no gap between notches to measure, so both limits must fall
  // back to the start. The outputs begin at -1 so that one left unwritten would not pass for a
  // limit.
  for (int tickets : {0, 1}) {
    g_arenaTickets.assign(static_cast<size_t>(tickets), ArenaOffer());
    float first = -1, last = -1;
    Arena().GetCursorLimits(&first, &last);
    EXPECT_EQ(first, Arena().GetCursorStartX());
    EXPECT_EQ(last, Arena().GetCursorStartX()) << tickets;
  }
}

TEST_F(ArenaTest, TooLittleGoldTurnsTheTextRedAndSendsNothing) {
  SignInAndEnter();
  // Three spacings past the group's origin is ticket index 3, the fourth offer, whose price of 400
  // is above the 250 gold held.
  Arena().SelectTicketAt(Arena().GetNotchGroup()->GetPosition().x + 3 * Arena().GetNotchSpacing());
  ASSERT_EQ(Arena().GetSelectedTicket(), 3);  // 400 gold
  // y is the green part of the colour: 0.2 while the gold falls short, 0.66 once the first ticket
  // is selected again.
  EXPECT_FLOAT_EQ(Arena().GetBuyTextColour().y, 0.2f);
  Post("arena_buy_ticket");
  EXPECT_EQ(Count("buyArenaTicket"), 0u);
  EXPECT_EQ(StateOf(Arena().GetNotchGroup()->GetParent()->FindChild("sound")), "denied_delayed");
  Arena().SelectTicketAt(Arena().GetNotchGroup()->GetPosition().x);
  EXPECT_FLOAT_EQ(Arena().GetBuyTextColour().y, 0.66f);
}

TEST_F(ArenaTest, BuyingAndCancellingApplyTheGoldAfter) {
  SignInAndEnter();
  // One spacing picks index 1, which is stored as ticket id 2 after the purchase. Its price of 200
  // leaves 250 - 200 = 50 gold.
  Arena().SelectTicketAt(Arena().GetNotchGroup()->GetPosition().x + Arena().GetNotchSpacing());
  Post("arena_buy_ticket");  // ticket 2, 200 gold
  ASSERT_TRUE(Settle());
  Frame();
  EXPECT_EQ(Count("buyArenaTicket"), 1u);
  EXPECT_EQ(Gold(), 50);
  EXPECT_TRUE(HeaderShows(50));
  EXPECT_EQ(Menu()->GetStats().get("arena_ticket_id").asInt64(), 2);
  EXPECT_FALSE(Arena().GetBuyButton()->IsVisible());
  EXPECT_TRUE(Arena().GetCancelButton()->IsVisible());
  EXPECT_TRUE(Arena().GetPlayButton()->IsVisible());
  EXPECT_EQ(StateOf(Arena().GetTicketCursor()), "locked");
  // An owned ticket locks the slider.
  Arena().SelectTicketAt(Arena().GetNotchGroup()->GetPosition().x);
  // The click on the first notch would select 0 on a free slider, so staying at 1 shows the lock.
  EXPECT_EQ(Arena().GetSelectedTicket(), 1);

  Post("arena_cancel_ticket");
  ASSERT_TRUE(Settle());
  Frame();
  // Cancelling returns the whole price: 50 + 200 = 250.
  EXPECT_EQ(Gold(), 250);
  EXPECT_TRUE(HeaderShows(250));
  EXPECT_EQ(Menu()->GetStats().get("arena_ticket_id").asInt64(), 0);
  EXPECT_TRUE(Arena().GetBuyButton()->IsVisible());
  EXPECT_FALSE(Arena().GetCancelButton()->IsVisible());
  EXPECT_EQ(StateOf(Arena().GetTicketCursor()), "idle");
}

TEST_F(ArenaTest, APriceMismatchMarksTheOffersStale) {
  m_peer.AddRoute("buyArenaTicket", [](const nlohmann::json&) {
    return nlohmann::json{{"status", "invalidPrice"}};
  });
  SignInAndEnter();
  // Entering the arena must have stamped the offers; without this check, the zero expected after
  // the refusal would prove nothing.
  ASSERT_NE(g_arenaTicketsTime, 0u);
  Post("arena_buy_ticket");
  ASSERT_TRUE(Settle());
  EXPECT_EQ(g_arenaTicketsTime, 0u);
  EXPECT_NE(Menu()->GetConnectionPopup().GetPlainText().find("price mismatch"), std::string::npos);
}

TEST_F(ArenaTest, ReenteringWithinTenMinutesSendsNoRequest) {
  // Holds time still so that only Advance moves it; the ten-minute limit could not be hit exactly
  // with a running clock.
  FrozenClock clock;
  SignInAndEnter();
  EXPECT_EQ(Count("getArenaTickets"), 1u);
  Post("back");
  Frame();
  // Exactly 600 seconds still counts as fresh, so the request count stays at 1.
  clock.Advance(600.0);
  Post("enter_arena");
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Count("getArenaTickets"), 1u);
  EXPECT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Arena);
  // Past ten minutes the offers are fetched again.
  Post("back");
  // Added to the 600 already passed this makes 600.001 seconds, just beyond the limit, and a
  // second request goes out.
  clock.Advance(0.001);
  Post("enter_arena");
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Count("getArenaTickets"), 2u);
}

TEST_F(ArenaTest, ARealMoneyTicketShowsPriceZeroAndNoCancel) {
  SignInAndEnter();
  Json reply;
  // A price of -1 marks a ticket that was not paid for with gold. Ticket id 5 is the fifth offer,
  // index 4 on the slider.
  ASSERT_TRUE(reply.parse(R"({"status": "success", "session": "s", "displayName": "Ada",
    "fullAccount": true, "serverTS": 1700000000, "trackingID": "t",
    "playerData": {"inventory": [], "heroConfigs": {}, "matchHistory": [],
      "stats": {"gold": 250, "arena_ticket_id": 5, "arena_ticket_price": -1,
                "arena_reward_win": 900}}})"));
  // The reply brings a session of its own, so the token from the real sign-in is kept and put back
  // once the player data has been applied.
  const std::string token = m_app->GetSessionToken();
  Menu()->UpdatePlayerData(reply, false);
  m_app->SetSession(token);
  Arena().EnterArenaMenu();
  EXPECT_EQ(Arena().GetSelectedTicket(), 4);
  EXPECT_FALSE(Arena().GetCancelButton()->IsVisible());
  EXPECT_FALSE(Arena().GetBuyButton()->IsVisible());
  EXPECT_TRUE(Arena().GetPlayButton()->IsVisible());
  const std::string price = TextOf(Arena().GetPriceValue());
  ASSERT_FALSE(price.empty());
  EXPECT_EQ(price.back(), '0');
  // The marker itself must not reach the screen as a price.
  EXPECT_EQ(price.find("-1"), std::string::npos);
}

// A ticket bought with real money is priced as the store sells it: the
// catalogue's price text of the offer's store item.
TEST_F(ArenaTest, ARealMoneyTicketShowsTheStoreItemsPrice) {
  // The catalogue is shared by the whole process, so items from an earlier test are dropped before
  // the new route is set up.
  Store::ClearStoreItems();
  m_peer.AddRoute("getStoreItems", [](const nlohmann::json&) {
    // The price is in hundredths: 499 must appear as 4.99 in the item's price text.
    nlohmann::json ticket = {{"itemID", "arena_ticket_premium"}, {"platformID", "pf_ticket"},
                             {"category", "arena_ticket"}, {"sortKey", 1},
                             {"enabled", true}, {"price", 499},
                             {"title", "Arena ticket"}, {"description", "Arena ticket"},
                             {"dataVersion", 1}};
    return nlohmann::json{{"status", "success"}, {"items", {ticket}}};
  });
  // The held ticket comes with the account at sign-in here, so the arena is entered only once and
  // no player data is patched in.
  WebApiAccount cy = ReturningAda();
  cy.email = "cy@example.org";
  cy.gold = 250;
  cy.stats["arena_ticket_id"] = 5;
  cy.stats["arena_ticket_price"] = -1;
  cy.stats["arena_reward_win"] = 900;
  ASSERT_NO_FATAL_FAILURE(SignInWith(cy));
  Post("enter_arena");
  ASSERT_TRUE(Settle());
  Frame();
  ASSERT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Arena);
  const StoreItem* item = Store::FindStoreItem("arena_ticket_premium");
  ASSERT_NE(item, nullptr);
  EXPECT_NE(item->priceText.find("4.99"), std::string::npos) << item->priceText;
  EXPECT_EQ(Arena().GetSelectedTicket(), 4);
  EXPECT_FALSE(Arena().PaysWithGold());
  const std::string price = TextOf(Arena().GetPriceValue());
  // The label is compared by its tail, as other text may stand before the price. The size check
  // keeps the unsigned subtraction from wrapping.
  ASSERT_GE(price.size(), item->priceText.size());
  EXPECT_EQ(price.substr(price.size() - item->priceText.size()), item->priceText);
  EXPECT_FALSE(Arena().GetCancelButton()->IsVisible());
  ReadFrame("arena_real_money_ticket");
}

TEST_F(ArenaTest, StartingAnArenaGameSendsTheSetAndRecordsTheTicket) {
  SignInAndEnter();
  Menu()->EnqueueMessage("SCENE", "arena_select_set", "", "arena_screen.frame.arena_set_2");
  Frame();
  EXPECT_EQ(Arena().GetSelectedSet(), 2);
  EXPECT_EQ(TextOf(Arena().GetSetName(2)).find(' '), std::string::npos);
  PlayerConfig config;
  Arena().FillArenaConfig(&config);
  // The hero's id and the chosen set's index, joined by a colon.
  EXPECT_EQ(config.hero, "crusader:2");
  Post("start_arena_game");
  EXPECT_EQ(g_returnSubmenu, MenuScreen::Submenu_Arena);
  // The default of 0 differs from the chosen set, so a preference that was never written fails
  // here.
  EXPECT_EQ(m_app->GetPrefInt("arena_set_index", 0), 2);
  EXPECT_EQ(m_app->m_arenaSetIndex, 2);
}

// A ticket the offers do not hold (one past them, or 2^63 - 1, which an int
// cast wrapped to -2) is refused with a log line: the arena shows no ticket
// held and the slider stays usable.
TEST_F(ArenaTest, ATicketBeyondTheOffersIsRefused) {
  SignInAndEnter();
  const int offers = static_cast<int>(g_arenaTickets.size());
  ASSERT_GT(offers, 1);
  for (const std::string& ticket :
       {std::to_string(offers + 1), std::string("9223372036854775807")}) {
    // With five offers the cases are 6, the first id past the end, and the largest 64-bit value.
    SCOPED_TRACE(ticket);
    Json reply;
    ASSERT_TRUE(reply.parse(R"({"status": "success", "session": "s", "displayName": "Ada",
      "fullAccount": true, "serverTS": 1700000000, "trackingID": "t",
      "playerData": {"inventory": [], "heroConfigs": {}, "matchHistory": [],
        "stats": {"gold": 250, "arena_ticket_id": )" +
                            ticket + R"(, "arena_ticket_price": 9223372036854775807}}})"));
    const std::string token = m_app->GetSessionToken();
    Menu()->UpdatePlayerData(reply, false);
    m_app->SetSession(token);
    // Created just before the arena is entered, so that the refusal has to come from this entry.
    LogTail log;
    Arena().EnterArenaMenu();
    EXPECT_TRUE(log.Contains("Refusing arena ticket '" + ticket + "': the offers hold " +
                             std::to_string(offers) + " tickets."))
        << log.Added();
    EXPECT_GE(Arena().GetSelectedTicket(), 0);
    EXPECT_LT(Arena().GetSelectedTicket(), offers);
    EXPECT_TRUE(Arena().GetBuyButton()->IsVisible());
    EXPECT_FALSE(Arena().GetPlayButton()->IsVisible());
    PlayerConfig config;
    Arena().FillArenaConfig(&config);
    // FillArenaConfig also records the ticket in the application. The refused id becomes 0, no
    // ticket, and the price of 2^63 - 1 is held at the largest 32-bit value instead of wrapping.
    EXPECT_EQ(m_app->m_arenaTicketId, 0);
    EXPECT_EQ(m_app->m_arenaTicketPrice, INT32_MAX);
  }
}

// A hero without the arena's sets cannot enter it: logged, and the menu says
// the server cannot help rather than stopping.
TEST_F(ArenaTest, AHeroWithoutArenaSetsIsRefused) {
  SignInAndEnter();
  Post("back");
  const std::string hero = Menu()->GetHeroConfigs(0).GetSelectedHeroId();
  std::vector<ArenaSet>* sets = g_playMaterialDB.findArenaSets(hero);
  ASSERT_NE(sets, nullptr);
  // The sets belong to the global database that other tests read. This copy is put back before the
  // checks, and nothing between clearing and restoring can return early.
  const std::vector<ArenaSet> kept = *sets;
  sets->clear();
  LogTail log;
  Post("enter_arena");
  Frame();
  *sets = kept;
  EXPECT_TRUE(log.Contains("Hero '" + hero + "' has 0 arena sets; the arena needs 3."))
      << log.Added();
  EXPECT_NE(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Arena);
}

}  // namespace
}  // namespace menu_test

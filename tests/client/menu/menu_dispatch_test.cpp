// The menu's event dispatcher: every name of the event list, posted as its
// widget posts it, reaches its handler and nothing else; names that are not
// in the list, and the two that go on after their action, reach the
// settings dialog, the store and the scene script in that order; while a
// web transaction is in flight exactly the guarded names do nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "client/app/store.h"
#include "client/menu/character_sheet.h"
#include "client/menu/inventory.h"
#include "client/menu/menu_fullscreen.h"
#include "client/menu/menu_options.h"
#include "client/menu/menu_screen.h"
#include "client/menu/online_menu.h"
#include "client/menu/token_list.h"
#include "engine/render/text_area.h"
#include "engine/support/xml.h"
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

// ---- The descriptions and the dispatcher -----------------------------------

// The names the menu's descriptions post, by description file: the buttons'
// and radio groups' "msg_name", the input fields' "execute_message", the
// scroll bars' "message_name" and the states' <message> actions. Descriptions come from "menu_screen.xml", the
// files it refers to, and the templates the menu code builds entities from.
// Each name with the files that post it and the path of one entity that does
// (from its description's root down, as the scene names it).
struct Posters {
  std::set<std::string> files;
  std::string sender;
};
using PostedNames = std::map<std::string, Posters>;

void CollectPosted(XMLNode* node, const std::string& file, const std::string& path,
                   PostedNames* posted, std::vector<std::string>* refs) {
  // Entities are a description's top elements, a layer's and <children>'s.
  const bool entities = node->parent() == nullptr || XMLNodeNameIs(node, "layer") ||
                        XMLNodeNameIs(node, "children");
  for (XMLNode* child = node->first_node(); child; child = child->next_sibling()) {
    if (child->type() != rapidxml::node_element) continue;
    std::string at = path;
    const char* own = XMLFindAttribute(child, "name");
    if (entities && own) at = at.empty() ? own : at + "." + own;
    auto post = [&](const char* name, const std::string& sender) {
      Posters& posters = (*posted)[name];
      posters.files.insert(file);
      if (posters.sender.empty()) posters.sender = sender;
    };
    // A button sends from its image.
    const std::string image = XMLNodeNameIs(child, "button") ? at + ".image" : at;
    if (const char* name = XMLFindAttribute(child, "msg_name")) post(name, image);
    if (const char* name = XMLFindAttribute(child, "execute_message")) post(name, at);
    if (const char* name = XMLFindAttribute(child, "message_name")) post(name, at);
    if (XMLNodeNameIs(child, "message")) {
      if (const char* name = XMLFindAttribute(child, "name")) post(name, path);
    }
    // Entity references; the scripts post nothing.
    if (const char* ref = XMLFindAttribute(child, "file")) {
      const std::string file = ref;
      if (file.size() > 4 && file.compare(file.size() - 4, 4, ".xml") == 0) refs->push_back(file);
    }
    CollectPosted(child, file, at, posted, refs);
  }
}

PostedNames ShippedMenuPosts() {
  std::vector<std::string> todo = {"menu_screen.xml",
                                   // Built by the menu's code from templates.
                                   "arena_ticket_notch.xml", "dropdown_elem.xml",
                                   "fullscreen_popup_rank_badge.xml", "history_row.xml",
                                   "inventory_cell.xml", "ladder_row.xml", "shop_gem.xml",
                                   "item_frame.xml"};
  for (const char* hero : {"assassin", "berserker", "crusader", "dummy", "pirate", "witch"}) {
    for (const char* index : {"00", "01"}) {
      const std::string portrait = std::string(hero) + "_menu_portrait_" + index + ".xml";
      if (std::ifstream(std::string(PELLUX_CLIENT_SOURCE) + "/" + portrait)) {
        todo.push_back(portrait);
      }
    }
  }
  PostedNames posted;
  std::set<std::string> read;
  while (!todo.empty()) {
    const std::string file = todo.back();
    todo.pop_back();
    if (!read.insert(file).second) continue;
    std::ifstream in(std::string(PELLUX_CLIENT_SOURCE) + "/" + file, std::ios::binary);
    EXPECT_TRUE(in) << file;
    std::stringstream text;
    text << in.rdbuf();
    XML xml;
    EXPECT_TRUE(xml.Parse(text.str().c_str())) << file;
    CollectPosted(xml.GetDocument(), file, "", &posted, &todo);
  }
  return posted;
}

// Handled names that no description posts, each with where it comes from.
const std::map<std::string, const char*> kRaisedElsewhere = {
    // Buttons and fields whose message the code sets.
    {"join_game", "the lobby password popup's field, set to it for joining"},
    {"inventory_compare", "the item popup's buttons"},
    {"inventory_equip", "the item popup's buttons"},
    {"inventory_replace", "the item popup's buttons"},
    {"inventory_sell", "the item popup's buttons"},
    {"inventory_buy", "the item popup's buttons"},
    {"next_message", "the inbox popup's button"},
    {"lootbox_store", "the coffer popup's button in its empty state"},
    {"update_patch_binary", "the update dialog's button"},
    {"settings_changed", "the settings dialog when it applies"},
    {"close_quit_prompt", "the quit prompt's button"},
    {"dismiss_connection_error", "the connection popup's button"},
    {"logout_prompt_yes", "the logout prompt's button"},
    {"close_logout_prompt", "the logout prompt's button"},
    // Vocabulary of the event list that nothing of this client sends: the
    // phones' panels, the app stores, sponsored videos, animations and
    // widgets of the description set this client does not ship. Each does
    // nothing, or what another widget's name already does.
    {"go_back", "no widget: the submenus go back with \"back\""},
    {"item_pressed", "no widget: the menu's item frames only show their tooltip (the duel's are used)"},
    {"class_unlock", "no widget: heroes are not unlocked here"},
    {"unlock_anim_complete", "no widget: heroes are not unlocked here"},
    {"unlock_class_close", "no widget: heroes are not unlocked here"},
    {"cancel_join", "no widget: the private lobby is left with \"cancel_lobby\""},
    {"reset_pass_back", "no widget: the reset groups go back with \"reset_pass_back_2\""},
    {"menu_out_complete", "no submenu animation"},
    {"solo_in_complete", "no submenu animation"},
    {"main_in_complete", "no submenu animation"},
    {"character_in_complete", "no submenu animation"},
    {"arena_in_complete", "no submenu animation"},
    {"private_in_complete", "no submenu animation"},
    {"online_in_complete", "no submenu animation"},
    {"join_left_arrow", "no widget: the join list is one page"},
    {"join_right_arrow", "no widget: the join list is one page"},
    {"close_popup", "no widget: the item popup goes when the inventory is redrawn or left"},
    {"new_feature_ok", "no widget: no feature popup is shipped"},
    {"inv_mainhand", "no widget: the filter dropdown chooses the slot's items"},
    {"inv_offhand", "no widget: the filter dropdown chooses the slot's items"},
    {"inv_trinket", "no widget: the filter dropdown chooses the slot's items"},
    {"inventory_open_store", "no widget: the store opens from the main menu"},
    {"buy_upgrade", "no widget: heroes are not upgraded for money here"},
    {"itempopup_back", "no widget: the items popup closes with \"itempopup_continue\""},
    {"show_credits", "no widget: this client has no credits page"},
    {"visit_forum", "no widget: the bug report popup links the forum"},
    {"cancel_account_box", "no widget: the account box's groups close with their back buttons"},
    {"register_login_link", "no widget: the register group goes back with \"register_back\""},
    {"show_mobile_perk_tooltip", "phones only"},
    {"hide_mobile_perk_tooltip", "phones only"},
    {"show_mobile_state_tooltip", "phones only"},
    {"hide_mobile_state_tooltip", "phones only"},
    {"store_show_premium", "no widget: the store opens on its coffers, the premium page a tab away"},
    {"open_terms_conditions", "no widget: no terms page is linked from the menu"},
    {"update_open_appstore", "app stores only"},
    {"watch_ad", "no sponsored videos here"},
    {"close_ad_reward", "no sponsored videos here"},
    {"change_store_button_offer_text", "no animation: the store button's text stays"},
    {"change_customize_button_text", "no animation: the sheet button's text stays"},
    {"open_upgrade", "no widget: heroes are not upgraded for money here"},
    {"menu_anim_check", "no animation"},
    {"lootbox_show_item_tooltip", "no widget: the coffer's items are shown without tooltips"},
    {"lootbox_hide_item_tooltip", "no widget: the coffer's items are shown without tooltips"},
    {"test_appsflyer_purchase", "no widget: a test hook of other platforms"},
};

// Posted names that are not the dispatcher's and reach something else.
const std::map<std::string, const char*> kPostedForOthers = {
    {"fade_out_done", "the application, which waits for the fader"},
    {"popup_button", "replaced by each popup's own message before it shows"},
    {"popup_special", "replaced by each popup's own message before it shows"},
    {"card_arrived", "the cards of the duel's description, shared with the token list"},
    {"card_played", "the cards of the duel's description, shared with the token list"},
    {"card_pressed", "the cards of the duel's description, shared with the token list"},
    {"card_missplay", "the cards of the duel's description, shared with the token list"},
    {"hand_card_hover", "the cards of the duel's description, shared with the token list"},
    {"hand_card_hover_end", "the cards of the duel's description, shared with the token list"},
    {"remote_card_play_finished", "the cards of the duel's description"},
};

TEST(MenuDescriptionsTest, EveryHandledNameHasASenderAndEveryPostedNameAHandler) {
  const PostedNames posted = ShippedMenuPosts();
  std::set<std::string> handled;
  std::vector<std::string> silent;
  for (const std::string& name : MenuScreen::EventNames()) {
    handled.insert(name);
    if (!posted.count(name) && !kRaisedElsewhere.count(name)) silent.push_back(name);
  }
  // The event list and the names the menu's own widgets add.
  EXPECT_GE(handled.size(), 218u);
  EXPECT_EQ(silent, std::vector<std::string>{}) << "handled, but nothing sends them";
  // A name listed as raised elsewhere that a description posts is listed wrongly.
  for (const auto& [name, where] : kRaisedElsewhere) {
    EXPECT_TRUE(handled.count(name)) << name;
    EXPECT_FALSE(posted.count(name)) << name << " is posted by "
                                     << *posted.at(name).files.begin() << ", not " << where;
  }
  std::vector<std::string> unheard;
  for (const auto& [name, posters] : posted) {
    if (handled.count(name) || kPostedForOthers.count(name)) continue;
    // The settings dialog's and the store's own names (the test below posts them).
    if (posters.files.count("settings_dialog.xml") || posters.files.count("store.xml")) continue;
    unheard.push_back(name + " (" + *posters.files.begin() + ")");
  }
  EXPECT_EQ(unheard, std::vector<std::string>{}) << "posted, but no handler takes them";
}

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

// Every listed event, posted where its widget posts it, stops at its own row:
// nothing of it reaches the fallbacks (but the two that go on by design).
// Near 30 s on a loaded machine (21 s at load 45): each of the 217 events is
// posted and its frame drawn over the whole menu, one after the other in one
// menu, so that a handler that breaks the next one shows.
TEST_F(MenuDispatchTest, EveryListedEventStopsAtItsOwnRow) {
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

// Each event changes what it is there for: the submenu, a layer, a popup, a
// mode or a request. Played in one session, in an order a player could take,
// so that each event starts where the one before it left the menu.
TEST_F(MenuDispatchTest, EachEventHasItsEffect) {
  SignIn();
  MenuScreen* menu = Menu();
  auto top = [&] { return menu->GetSubmenuStack().back(); };
  auto shown = [&](uint32_t layer, const char* path) {
    Entity* entity = menu->GetLayer(layer)->root->FindChild(path);
    return entity != nullptr && entity->IsVisible();
  };
  size_t asked = 0;
  auto sent = [&](const std::string& method) {
    const std::vector<std::string> methods = Methods();
    return std::find(methods.begin() + std::min(asked, methods.size()), methods.end(), method) !=
           methods.end();
  };
  CharacterSheet& sheet = menu->GetCharacterSheet();
  Inventory& inventory = menu->GetInventory();
  Entity* hint = menu->Options().GetHintRoot();
  const bool ascending = inventory.IsSortAscending();
  using M = MenuScreen;
  struct Case {
    const char* name;
    const char* arguments;
    const char* sender;
    std::function<bool()> effect;
  };
  const std::vector<Case> cases = {
      {"fade_in_done", "", "", [&] { return !Layer(M::SceneLayer_Fader); }},
      {"enter_practice", "", "", [&] { return top() == M::Submenu_Practice; }},
      // The practice hint, though it was never offered.
      {"screen_info", "", "screen_info_button", [&] { return hint->IsVisible(); }},
      {"new_player_hint_apply", "10", "hint.button_1",
       [&] { return !hint->IsVisible() && m_app->GetPrefInt("visited_practice", 0) == 1; }},
      {"show_info_box", "", "solo_play_screen.missions.info_button",
       [&] { return menu->GetInfoBox().IsVisible(); }},
      {"close_info_box", "", "info_box.close_button",
       [&] {
         return !menu->GetInfoBox().IsVisible() &&
                m_app->GetPrefInt("seen_info_tooltips", 0) == 1 << M::InfoTooltip_Practice;
       }},
      {"back", "", "back_button.button", [&] { return top() == M::Submenu_Main; }},
      {"enter_tavern", "", "", [&] { return top() == M::Submenu_Tavern; }},
      // Back from the second player's loadout, the sheet is the player's own
      // again, in its plain look.
      {"customize_tavern_player", "", "",
       [&] { return top() == M::Submenu_Customize && sheet.GetSelectedConfig() == 1; }},
      {"back", "", "back_button.button",
       [&] {
         return top() == M::Submenu_Tavern && sheet.GetMode() == 0 &&
                sheet.GetPlayerSheet().slotNames[0]->IsVisible() &&
                !sheet.GetPlayerSheet().itemNames[0]->IsVisible();
       }},
      {"go_back", "", "", [&] { return top() == M::Submenu_Main; }},
      // The hints' answers: the perks page, and the Forge's weapons by rarity.
      {"new_player_hint_apply", "5", "hint.button_1",
       [&] {
         return top() == M::Submenu_Customize && sheet.GetSelectedConfig() == 0 &&
                sheet.GetMode() == 1;
       }},
      {"back", "", "back_button.button", [&] { return top() == M::Submenu_Main; }},
      {"new_player_hint_apply", "1", "hint.button_1",
       [&] {
         return top() == M::Submenu_Customize && inventory.GetMode() == InventoryMode_Forge &&
                inventory.GetFilter() == InventoryFilter_MainHand &&
                inventory.GetSortMode() == SortMode_Rarity;
       }},
      {"back", "", "back_button.button", [&] { return top() == M::Submenu_Main; }},
      {"customize_player", "", "",
       [&] { return top() == M::Submenu_Customize && sheet.GetSelectedConfig() == 0; }},
      {"select_character_sheet_mode", "1", "", [&] { return sheet.GetPerksGroup()->IsVisible(); }},
      // From the perks page back to the equipment.
      {"toggle_class_description", "", "",
       [&] { return sheet.GetMode() == 0 && sheet.GetPlayerSheet().equipmentGrp->IsVisible(); }},
      {"toggle_class_description", "", "",
       [&] { return sheet.GetMode() == 2 && sheet.GetClassDescGroup()->IsVisible(); }},
      {"toggle_class_description", "", "", [&] { return sheet.GetMode() == 0; }},
      {"inventory_show_filter_dropdown", "", "", [&] { return Layer(M::SceneLayer_Dropdown); }},
      {"close_dropdown", "", "", [&] { return !Layer(M::SceneLayer_Dropdown); }},
      {"inventory_show_sort_dropdown", "", "", [&] { return Layer(M::SceneLayer_Dropdown); }},
      {"close_dropdown", "", "", [&] { return !Layer(M::SceneLayer_Dropdown); }},
      {"inventory_sort_arrow", "", "",
       [&] { return inventory.IsSortAscending() != ascending; }},
      {"inventory_tab_selected", "", "inventory.tabs.tab_1",
       [&] { return inventory.GetMode() == InventoryMode_Armory; }},
      {"inventory_tab_selected", "", "inventory.tabs.tab_0",
       [&] { return inventory.GetMode() == InventoryMode_Forge; }},
      // Leaving the customise submenu saves and sends the loadouts.
      {"back", "", "back_button.button",
       [&] { return top() == M::Submenu_Main && sent("updateHeroConfigs"); }},
      {"enter_online", "", "", [&] { return top() == M::Submenu_Multiplayer; }},
      {"online_select_unranked", "", "",
       [&] { return menu->GetOnlineMenu().GetOnlineMode() == 1; }},
      {"online_select_ranked", "", "",
       [&] { return menu->GetOnlineMenu().GetOnlineMode() == 0; }},
      {"online_details", "0", "online_screen.details_button",
       [&] { return menu->Fullscreen().GetRoot()->IsVisible(); }},
      {"close_fullscreen_popup", "", "",
       [&] { return !menu->Fullscreen().GetRoot()->IsVisible() && Layer(M::SceneLayer_Main); }},
      {"show_daily_quests", "", "",
       [&] { return sent("getPlayerData") && Layer(M::SceneLayer_DailyQuests); }},
      {"close_daily_quests", "", "", [&] { return !Layer(M::SceneLayer_DailyQuests); }},
      {"custom_game", "", "", [&] { return top() == M::Submenu_JoinLobby; }},
      {"back", "", "back_button.button", [&] { return top() == M::Submenu_Multiplayer; }},
      {"back", "", "back_button.button", [&] { return top() == M::Submenu_Main; }},
      // The offers may be cached from an earlier menu of the run.
      {"enter_arena", "", "", [&] { return top() == M::Submenu_Arena; }},
      {"back", "", "back_button.button", [&] { return top() == M::Submenu_Main; }},
      {"show_options", "", "options_button",
       [&] { return shown(M::SceneLayer_ModalDialogs, "options_dialog"); }},
      {"report_bug", "", "options_dialog.report_bug_button",
       [&] {
         return Layer(M::SceneLayer_ModalDialogs) && !shown(M::SceneLayer_ModalDialogs, "options_dialog") &&
                shown(M::SceneLayer_ModalDialogs, "bug_popup");
       }},
      {"close_bug_report", "", "", [&] { return !Layer(M::SceneLayer_ModalDialogs); }},
      {"show_options", "", "options_button",
       [&] { return shown(M::SceneLayer_ModalDialogs, "options_dialog"); }},
      {"show_change_displayName", "", "",
       [&] { return shown(M::SceneLayer_ModalDialogs, "change_username_popup"); }},
      {"close_options", "", "", [&] { return !Layer(M::SceneLayer_ModalDialogs); }},
      {"show_quit_prompt", "", "", [&] { return menu->GetQuitPrompt().IsVisible(); }},
      {"close_quit_prompt", "", "", [&] { return !menu->GetQuitPrompt().IsVisible(); }},
      {"version_toggle_details", "", "", [&] { return menu->GetVersionDetails(); }},
      {"version_toggle_details", "", "", [&] { return !menu->GetVersionDetails(); }},
      {"show_tokens", "", "", [&] { return menu->GetTokenList().GetRoot()->IsVisible(); }},
      {"close_token_list", "", "", [&] { return !menu->GetTokenList().GetRoot()->IsVisible(); }},
      {"enter_tutorial", "", "", [&] { return top() == M::Submenu_Tutorial; }},
      {"tutorial_back", "", "", [&] { return top() == M::Submenu_Main; }},
      {"store_show", "", "", [&] { return Layer(M::SceneLayer_Store); }},
      {"store_close", "", "", [&] { return !Layer(M::SceneLayer_Store); }},
      // An e-mail account's profile is its match history.
      {"account_button", "", "",
       [&] { return menu->Fullscreen().GetRoot()->IsVisible(); }},
      {"close_fullscreen_popup", "", "", [&] { return !menu->Fullscreen().GetRoot()->IsVisible(); }},
      {"logout", "", "options_dialog.logout_button",
       [&] { return Layer(M::SceneLayer_AccountBox) && menu->GetSubmenuStack().empty(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.arguments);
    asked = Methods().size();
    menu->EnqueueMessage("SCENE", c.name, c.arguments, c.sender);
    Frame();
    // The cases build on each other: after the first miss the rest would
    // each wait out the bound.
    ASSERT_TRUE(RunUntil([&] { return !menu->IsTransactionInFlight() && c.effect(); }))
        << ::testing::PrintToString(menu->GetSubmenuStack()) << "\n" << m_log.Added();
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

// What the descriptions post outside the dispatcher's table is the settings
// dialog's or the store's: each such name stops there, none reaches the script.
TEST_F(MenuDispatchTest, PostedNamesOutsideTheTableStopAtTheSettingsDialogOrTheStore) {
  SignIn();
  const std::vector<std::string> table = MenuScreen::EventNames();
  Post("show_settings");
  Post("store_show");
  ASSERT_TRUE(Settle());
  for (const auto& [name, posters] : ShippedMenuPosts()) {
    if (std::find(table.begin(), table.end(), name) != table.end()) continue;
    if (kPostedForOthers.count(name)) continue;
    SCOPED_TRACE(name + " from " + posters.sender);
    m_trace.clear();
    Menu()->ProcessMessage(name.c_str(), "", posters.sender.c_str());
    const std::vector<std::string> steps = StepsOf(name);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_TRUE(steps[0] == "settings dialog" || steps[0] == "store") << steps[0];
  }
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
  EXPECT_EQ(seen, (std::vector<std::string>{"NEW ITEMS!", "INVENTORY", "NEW ITEMS!"}));
}

}  // namespace
}  // namespace menu_test

// The menu's interface events: every button, state and animation of the
// description posts a message to "SCENE"; the name picks the action by exact
// comparison, in the order of the table below (no two names are equal, so
// the index finds the same row a scan would). After its action the
// dispatcher returns, except for "unlock_anim_complete" and "cancel_buy",
// which go on to the fallbacks as an unknown name does: the settings
// dialog, then the store, then the scene script.
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "client/app/analytics.h"
#include "client/app/bug_report.h"
#include "client/app/corveline_app.h"
#include "client/app/item_frame.h"
#include "client/menu/menu_achievements.h"
#include "client/menu/menu_coffers.h"
#include "client/menu/menu_fullscreen.h"
#include "client/menu/menu_inbox.h"
#include "client/menu/menu_options.h"
#include "client/menu/menu_quests.h"
#include "client/menu/menu_screen.h"
#include "client/menu/menu_update.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/ui/button.h"
#include "engine/platform/log.h"
#include "engine/platform/window.h"
#include "engine/render/text_area.h"
#include "engine/render/text_markup.h"
#include "game/play_material_db.h"

namespace {

// The community's pages the options dialog opens.
constexpr char kCommunityChatURL[] = "https://corveline.example/community/chat";
// Opened by "bug_report_forum", which leaves the dialogs as they are, whereas "visit_forum" closes
// them before it opens its page. Both addresses are compiled in and go straight to POpenURL; the
// terms page has an address held in a member and is tested first.
constexpr char kMenuBugReportForumURL[] = "https://corveline.example/forum/bug-reports";

using Row = MenuScreen::EventRow;

// A row's action; `m`, `arguments` and `sender` are the message's.
#define ON(...)                                                                                    \
  [](MenuScreen& m, [[maybe_unused]] const char* arguments, [[maybe_unused]] const char* sender) { \
    (void)m;                                                                                       \
    __VA_ARGS__                                                                                    \
  }

// The row's action runs even while a web transaction is in flight, so use this for actions that
// can stand that. The name is kept as a pointer, and the index built from the table refers to the
// same characters, so pass a string literal. The handler is a label for the trace and is not
// looked up or called.
Row Plain(const char* name, const char* handler, MenuScreen::Action action) {
  return {name, handler, action, false};
}
// Dropped while a web transaction of the menu is in flight.
Row Guarded(const char* name, const char* handler, MenuScreen::Action action) {
  // A dropped message counts as handled: Dispatch returns true for it, so neither the settings
  // dialog, the store nor the scene script gets to see it. The rows that use this mostly leave a
  // screen or start a request, such as "back", "login" and "lootbox_ok", where a second click
  // could cut across the one still being answered.
  return {name, handler, action, true};
}

// A row with this action is not the same as having no row. The name is found, traced and reported
// as handled, so it ends here; without the row it would travel on to the settings dialog, the
// store and the scene script.
void NoAction(MenuScreen&, const char*, const char*) {}

// A text area's text up to its end or first nul.
std::string TextOf(const TextArea* area) {
  // The area must not be null; the two button-text rows that call this test it first. The bytes
  // are copied, so the result stays valid when the caller then gives the same area a new text.
  const std::vector<unsigned char>& bytes = area->GetTextBytes();
  std::string text(bytes.begin(), bytes.end());
  // A stored terminator would otherwise be part of the string: six bytes "STORE" plus nul would
  // not compare equal to "STORE", and the alternating labels would stick on one text. strnlen is
  // given the size, so text without a nul keeps its full length.
  text.resize(strnlen(text.c_str(), text.size()));
  return text;
}

}  // namespace

// "The sheet leaves": the player's sheet plays "out" when it has that state
// and is not in it already; otherwise it is just shown.
static void SheetLeaves(Entity* sheet) {
  // The sheet is used without a null test, so callers must hand over a bound one.
  // MenuCoffers::Open makes the same choice for itself and does test the pointer.
  EntityState* out = sheet->FindState("out");
  if (!out || sheet->GetCurrentState() == out) {
    // Taken by a sheet without an "out" state and by one that is already in it. The second case
    // matters when two of the store rows follow each other: the animation is not started again.
    sheet->SetVisible(true);
  } else {
    sheet->EnterState("out", true);
  }
}

void MenuScreen::ShowBugReport() {
  // The report is started from the options dialog, and the notice shown at the end shares the
  // modal layer with it, so the dialog makes room first.
  m_optionsDlgRoot->SetVisible(false);
  const std::string& log = g_clientApp->GetPreviousGameLog();
  // The app keeps ownership of the log; this is a copy. An empty log, as before the first game, is
  // replaced by a marker line, so the saved report says that there was no game instead of being
  // blank.
  const std::string text = log.empty() ? std::string("--- NO PREVIOUS GAME ---\n") : log;
  std::string path;
  // The path is filled in by the save and is needed for the notice. When saving fails the method
  // ends here, before a layer or popup is switched on, so the player is not told about a report
  // that does not exist.
  if (!SaveBugReport(text, true, CurrentLocalTime(), &path)) return;
  // The menu's notice is a plain box with one text area, not a popup.
  Entity* popup = LayerEntity(SceneLayer_ModalDialogs, "bug_popup");
  // By now the report has been saved. A layout without the popup costs the player the notice, not
  // the report.
  if (!popup) return;
  // A popup whose "text" child is absent or of another type is still shown, with whatever text its
  // description gave it.
  if (auto* area = dynamic_cast<TextArea*>(popup->FindChild("text"))) {
    TextAreaBuffer notice;
    BuildBugReportNotice(notice, true, path);
    area->SetText(notice.bytes);
  }
  // Layer, background and popup each have their own switch and are all needed for the notice to be
  // seen. The "close_bug_report" row leaves again through CloseModalDialogs.
  SetLayerEnabled(SceneLayer_ModalDialogs, true);
  m_modalDialogsBg->SetVisible(true);
  popup->SetVisible(true);
}

// The table is built on the first call and then lives to the end of the program. Dispatch keeps
// pointers to its rows, so the vector must stay constant: adding or removing a row at run time
// could move the others and leave those pointers dangling. The actions are lambdas without
// captures, so what they work on has to come through the screen they are given or through globals.
const std::vector<MenuScreen::EventRow>& MenuScreen::EventTable() {
  // For a new row, choose a name that is not taken yet, as a repeated one fails the check in
  // Dispatch, and choose Guarded if the action must wait for a running transaction. Arguments and
  // sender arrive as text and are never null when the message came through ProcessMessage. Rows
  // that need a number use atoi or atof, which give 0 for text without digits, so
  // "select_character_sheet_mode" with an empty argument selects mode 0.
  static const std::vector<Row> kTable = {
    Plain("fade_in_done", "MenuScreen fader off", ON(m.SetLayerEnabled(SceneLayer_Fader, false);)),
    Plain("enter_practice", "MenuScreen::PushSubmenu", ON(m.PushSubmenu(Submenu_Practice);)),
    Plain("enter_tavern", "MenuScreen::PushSubmenu", ON(m.PushSubmenu(Submenu_Tavern);)),

    // Private lobbies, the join-lobby list and the lobby chat.
    Plain("custom_game", "LobbyMenu join list", ON({
            if (m.m_online->RequireDisplayName()) m.PushSubmenu(Submenu_JoinLobby);
          })),
    Plain("open_create_popup", "LobbyMenu::ShowLobbyPasswordPopup",
          ON(m.m_lobby->ShowLobbyPasswordPopup(true);)),
    Plain("open_join_popup", "LobbyMenu::OpenJoinPopup", ON(m.m_lobby->OpenJoinPopup();)),
    Plain("create_game", "LobbyMenu::CreateLobby", ON({
            PLog("Create game");
            m.m_lobby->CreateLobby();
            m.m_lobby->CloseLobbyPasswordPopup();
          })),
    Plain("join_game", "LobbyMenu::JoinLobby", ON({
            PLog("Join game");
            m.m_lobby->JoinLobby();
            m.m_lobby->CloseLobbyPasswordPopup();
          })),
    Plain("chat_widget_shown", "LobbyMenu::ChatShown", ON(m.m_lobby->ChatShown(true);)),
    Plain("chat_widget_hidden", "LobbyMenu::ChatShown", ON(m.m_lobby->ChatShown(false);)),
    Plain("lobby_ready", "LobbyMenu::ToggleReady", ON(m.m_lobby->ToggleReady();)),
    Plain("close_lobby_password", "LobbyMenu::CloseLobbyPasswordPopup",
          ON(m.m_lobby->CloseLobbyPasswordPopup();)),
    Plain("send_message", "LobbyMenu::SendChatMessage", ON(m.m_lobby->SendChatMessage();)),
    Plain("chat_button_pressed", "LobbyMenu::ToggleChat", ON(m.m_lobby->ToggleChat();)),

    Plain("go_back", "MenuScreen::PopSubmenu", ON(m.PopSubmenu();)),
    // The hero arrows: the solo-play sheets, else the player's own sheet;
    // an arrow of neither is offered to the fallbacks.
    Plain("class_prev", "SwitchHero", ON({
            if (!m.m_soloPlay.SwitchSheetHero(sender, -1) &&
                !m.m_characterSheet.SwitchHero(sender, -1)) {
              // Both sheets are asked in turn, and the second is asked only when the first did not
              // recognise the sender, so a click moves one hero. Dispatch still reports the
              // message as handled after this call, which keeps ProcessMessage from offering it to
              // the fallbacks a second time.
              m.Fallback("class_prev", arguments, sender);
            }
          })),
    Plain("class_next", "SwitchHero", ON({
            if (!m.m_soloPlay.SwitchSheetHero(sender, 1) &&
                !m.m_characterSheet.SwitchHero(sender, 1)) {
              // The counterpart of "class_prev" with a step of +1. The two rows should be changed
              // together, or an arrow would work in one direction only.
              m.Fallback("class_next", arguments, sender);
            }
          })),
    // Item frames: inside the coffer popup its own tooltip, else the menu's.
    // The profile's rank rewards show what they hold in the profile's own,
    // the arena's set cards their items and perk in the menu's.
    Plain("show_item_tooltip", "ItemFrame::ShowTooltip", ON({
            const std::string_view path = sender;
            if (path.substr(0, path.find('.')) == "menu_fullscreen_popup") {
              // The first part of the sender's path decides who owns the tooltip. For
              // "menu_fullscreen_popup.row_2.item" that is the text before the first dot. A sender
              // without a dot makes find return npos, and substr then yields the whole path, so a
              // bare root name matches as well.
              m.Fullscreen().ShowRewardTooltip(sender);
              // The fullscreen popup has dealt with the sender. Going on would look the same path
              // up in the main layer and could show a second tooltip.
              return;
            }
            if (path.substr(0, path.find('.')) == "arena_screen") {
              // A set card is not a single item frame, so the arena resolves the sender itself
              // instead of leaving it to the parent lookup below.
              m.GetArenaMenu().ShowSetTooltip(sender);
              return;
            }
            const bool coffer = path.substr(0, path.find('.')) == "lootbox_popup";
            Entity* entity = coffer ? m.LayerEntity(SceneLayer_LootBox, sender)
                                    : m.LayerEntity(SceneLayer_Main, sender);
            auto* frame = entity ? dynamic_cast<ItemFrame*>(entity->GetParent()) : nullptr;
            // An open item popup of the grid already describes an item.
            const bool cell = path.substr(0, path.find('.')) == "inventory";
            if (cell && m.m_inventory.GetItemPopup().IsVisible()) frame = nullptr;
            if (frame) {
              // The coffers have a popup of their own because theirs is a child of the coffer
              // popup's root, while m_tooltipPopup belongs to the menu. Hiding does not repeat
              // this choice: "hide_item_tooltip" hides both of these and the fullscreen popup's,
              // whichever was shown.
              Popup& shown = coffer ? m.Coffers().GetTooltipPopup() : m.m_tooltipPopup;
              // Reached only when the sender's direct parent is an ItemFrame.
              // MenuCoffers::ShowItemTooltip, behind "lootbox_show_item_tooltip", is more lenient
              // and climbs as many parents as it takes.
              frame->ShowTooltip(shown, 0.0f);
              // The armory's and forge's tooltips look like their item popup.
              if (cell) shown.SetLargeCorner(-1);
            }
          })),
    Plain("hide_item_tooltip", "Popup::Hide", ON({
            m.Coffers().GetTooltipPopup().Hide();
            m.m_tooltipPopup.Hide();
            m.Fullscreen().HideRewardTooltip();
          })),
    Plain("item_pressed", "Inventory::UnequipSlot", ON({
            if (!m.m_submenuStack.empty() && m.m_submenuStack.back() == Submenu_Customize &&
                !m.IsLayerEnabled(SceneLayer_LootBox)) {
              // Unequipping is limited to the moment when the customize submenu is on top and the
              // coffer popup is not over it, so a press on an item frame elsewhere does not change
              // the loadout. The stack is tested for being empty first, since back() on an empty
              // vector is undefined.
              m.m_inventory.UnequipSlot(sender);
            }
          })),
    Plain("class_unlock", "nothing", NoAction),
    Plain("unlock_anim_complete", "CharacterSheet::SelectNextHero", ON({
            m.m_characterSheet.SelectNextHero(0, 0);
            m.m_characterSheet.RefreshPlayerSheet(0);
            m.m_characterSheet.SetEquipmentMode(false, false);
            m.Fallback("unlock_anim_complete", arguments, sender);
          })),
    Plain("unlock_class_close", "MenuScreen unlock popup off", ON({
            m.SetLayerEnabled(SceneLayer_FeaturePopups, false);
            m.m_unlockFeaturePopupRoot->SetVisible(false);
          })),
    Plain("customize_player", "CharacterSheet::CustomizePlayer",
          ON(m.m_characterSheet.CustomizePlayer(0);)),
    // The store on its skins tab; the loadouts are saved and sent first.
    Plain("customize_appearance", "Store::Open", ON({
            m.m_characterSheet.SetSelectedConfig(0);
            m.m_characterSheet.UploadHeroConfigs();
            m.m_store->Open(Store::StoreTab_Cosmetics, false, &m.m_heroConfigs[0]);
            SheetLeaves(m.m_playerSheetRoot);
          })),
    Plain("customize_tavern_player", "CharacterSheet::CustomizePlayer",
          ON(m.m_characterSheet.CustomizePlayer(1);)),
    // From the equipment the description; from the perks or the
    // description back to the equipment.
    Plain("toggle_class_description", "CharacterSheet::SelectMode", ON({
            const bool equipment = m.m_characterSheet.GetPlayerSheet().equipmentGrp->IsVisible();
            m.m_characterSheet.SelectMode(equipment ? 2 : 0);
          })),
    // Signed out the form came from the login group's link: back there.
    Plain("register_back", "MenuScreen account box off", ON({
            if (g_clientApp->GetSessionToken().empty()) {
              // An empty session token is the sign of being signed out. There is no submenu to
              // return to in that case, so the login group takes the form's place.
              m.ShowLoginGroup();
              // Without this return the lines below would switch the account box off and the main
              // layer on, and so put a signed-out player into the menu.
              return;
            }
            m.SetLayerEnabled(SceneLayer_AccountBox, false);
            m.SetLayerEnabled(SceneLayer_Main, true);
            m.ReenterCurrentSubmenu(true);
          })),
    Guarded("cancel_lobby", "LobbyMenu::LeaveLobby", ON(m.m_lobby->LeaveLobby();)),
    Guarded("cancel_join", "LobbyMenu::ResetLobbyReadyState", ON({
              m.m_lobby->ResetLobbyReadyState();
              m.GoBack();
            })),
    // A submenu with an animate-in group plays its "out" first; its end
    // posts "menu_out_complete", which goes back.
    Guarded("back", "MenuScreen::GoBack", ON({
              if (m.m_submenuStack.empty()) return;
              const AnimateIn& animate = m.m_submenuAnimateIn[m.m_submenuStack.back()];
              if (animate.flag && animate.entity && m.m_submenuStack.size() > 1) {
                // Nothing is popped yet. The submenu stays on the stack while its group moves out,
                // and "menu_out_complete" then calls GoBack after testing the stack's size again,
                // because the stack may have changed during the animation.
                animate.entity->EnterState("out", true);
                // Falling through would go back at once and a second time when the animation ends,
                // which from the third level would land on the first. The size test here and below
                // also means that the lowest submenu is not left by this row: with one entry
                // nothing happens.
                return;
              }
              if (m.m_submenuStack.size() > 1) m.GoBack();
            })),
    Plain("login_back", "MenuScreen::ShowWelcomeScreen", ON(m.ShowWelcomeScreen();)),
    Plain("reset_pass_back", "MenuScreen::ShowLoginGroup", ON(m.ShowLoginGroup();)),
    Plain("reset_pass_back_2", "MenuScreen::ShowLoginGroup", ON(m.ShowLoginGroup();)),
    Plain("confirm_back", "MenuScreen::ShowLoginGroup", ON(m.ShowLoginGroup();)),
    Guarded("store_close", "Store close", ON({
              m.m_store->ProcessMessage("store_close", "", "");
              // Enters the submenu again and reopens the coffers if they wait.
              m.Coffers().StoreClosed();
            })),
    Plain("premium_store", "Store::Open", ON({
            m.SetLayerEnabled(SceneLayer_DailyQuests, false);
            m.m_store->Open(Store::StoreTab_Premium, true, nullptr);
          })),
    Plain("menu_out_complete", "MenuScreen::GoBack", ON({
            if (m.m_submenuStack.size() > 1) m.GoBack();
          })),
    Plain("solo_in_complete", "nothing", NoAction),
    Plain("main_in_complete", "nothing", NoAction),
    Plain("character_in_complete", "nothing", NoAction),
    Plain("arena_in_complete", "nothing", NoAction),
    Plain("private_in_complete", "nothing", NoAction),
    Plain("online_in_complete", "nothing", NoAction),
    Plain("tutorial_back", "TutorialMenu::Leave", ON(m.m_tutorial->Leave();)),

    // The inventory grid, its dropdowns and cells.
    Plain("inventory_select_item", "Inventory::SelectCell", ON({
            m.m_inventory.SelectCell(sender);
            m.m_inventory.ClearDragStart();
          })),
    Plain("inventory_item_released", "Inventory::DropItem", ON({
            m.m_inventory.DropItem(sender);
            m.m_inventory.ClearDragStart();
          })),
    Plain("inventory_dragging", "Inventory::Dragging", ON(m.m_inventory.Dragging();)),
    // The wheel's notches: towards the player (negative) is the next page.
    Plain("inventory_scroll", "Inventory::Scroll", ON({
            const double notches = atof(arguments);
            if (notches != 0.0)
              m.m_inventory.Scroll(notches < 0.0 ? Inventory::kRows : -Inventory::kRows);
          })),
    Plain("inventory_right_arrow", "Inventory::Scroll",
          ON(m.m_inventory.Scroll(Inventory::kRows);)),
    Plain("inventory_left_arrow", "Inventory::Scroll",
          ON(m.m_inventory.Scroll(-Inventory::kRows);)),
    Plain("inventory_sort_arrow", "Inventory::ToggleSortDirection",
          ON(m.m_inventory.ToggleSortDirection();)),
    // The join list shows every lobby on one scrolling page.
    Plain("join_left_arrow", "nothing", NoAction),
    Plain("join_right_arrow", "nothing", NoAction),
    Plain("ladder_scroll", "MenuFullscreen::FillLadderRows",
          ON(m.Fullscreen().FillLadderRows(atoi(arguments));)),
    Plain("history_scroll", "MenuFullscreen::FillHistoryRows",
          ON(m.Fullscreen().FillHistoryRows(atoi(arguments));)),
    Plain("start_tavern_game", "SoloPlayMenu::StartTavernGame",
          ON(m.m_soloPlay.StartTavernGame();)),
    Plain("play_solo", "SoloPlayMenu::PlaySolo", ON(m.m_soloPlay.PlaySolo();)),
    Plain("inventory_tab_selected", "Inventory::SelectTab", ON(m.m_inventory.SelectTab(sender);)),
    Plain("inventory_show_filter_dropdown", "MenuDropdown::ShowFilterDropdown",
          ON(m.m_dropdown.ShowFilterDropdown();)),
    Plain("inventory_show_sort_dropdown", "MenuDropdown::ShowSortDropdown",
          ON(m.m_dropdown.ShowSortDropdown();)),
    Plain("close_popup", "Popup::Hide", ON(m.m_inventory.GetItemPopup().Hide();)),
    Plain("new_feature_ok", "MenuQuests::Refresh", ON({
            if (Entity* container = m.m_featurePopupRoot->FindChild("container")) {
              // The container is hidden on its own in addition to the layer. If the layout has
              // none, the rest of the action still runs: the layer goes off and the quests are
              // refreshed with those completed in the last game, taken as a copy.
              container->SetVisible(false);
            }
            m.SetLayerEnabled(SceneLayer_FeaturePopups, false);
            const std::vector<std::string> completed = g_clientApp->GetLastGame().completedQuestIds;
            m.Quests().Refresh(false, &completed, -1);
          })),
    Plain("close_dropdown", "MenuDropdown::Close", ON(m.m_dropdown.Close();)),
    Plain("select_dropdown", "MenuDropdown::Select", ON(m.m_dropdown.Select(sender);)),
    Plain("inv_mainhand", "Inventory::QuickFilter",
          ON(m.m_inventory.QuickFilter(ItemSlot_MainHand);)),
    Plain("inv_offhand", "Inventory::QuickFilter",
          ON(m.m_inventory.QuickFilter(ItemSlot_OffHand);)),
    Plain("inv_trinket", "Inventory::QuickFilter",
          ON(m.m_inventory.QuickFilter(ItemSlot_Trinket1);)),
    Plain("inventory_compare", "Inventory::ShowCompare", ON({
            m.m_characterSheet.SelectMode(0);
            m.m_inventory.ShowCompare();
          })),
    Plain("inventory_equip", "Inventory::EquipSelected", ON(m.m_inventory.EquipSelected();)),
    Plain("inventory_open_store", "Store::Open", ON({
            m.m_store->Open(Store::StoreTab_Coffers, true, nullptr);
            SheetLeaves(m.m_playerSheetRoot);
          })),
    Plain("inventory_replace", "Inventory::ReplaceSelected",
          ON(m.m_inventory.ReplaceSelected(sender);)),
    // Crafting, salvage and hero upgrades.
    Plain("inventory_sell", "ItemShop::ConfirmItemTransaction",
          ON(m.m_itemShop.ConfirmItemTransaction(ItemShop::Action_Salvage);)),
    Plain("inventory_buy", "ItemShop::ConfirmItemTransaction",
          ON(m.m_itemShop.ConfirmItemTransaction(ItemShop::Action_Craft);)),
    Plain("item_transaction_yes", "ItemShop::Accept", ON(m.m_itemShop.Accept();)),
    Plain("item_transaction_cancel", "ItemShop::Cancel", ON(m.m_itemShop.Cancel();)),
    Plain("buy_upgrade", "ItemShop::UpgradeHero", ON(m.m_itemShop.UpgradeHero();)),
    Plain("itempopup_continue", "MenuAchievements::HideItemsPopup",
          ON(m.Achievements().HideItemsPopup(false);)),
    Plain("itempopup_back", "MenuAchievements::HideItemsPopup",
          ON(m.Achievements().HideItemsPopup(true);)),
    // A mode outside 0 to 2 (a faulty description) shows the equipment
    // page rather than stopping the client.
    Plain("select_character_sheet_mode", "CharacterSheet::SelectMode",
          ON(m.m_characterSheet.SelectMode(atoi(arguments));)),
    Plain("enter_tutorial", "MenuScreen::PushSubmenu", ON({
            m.CloseModalDialogs();
            m.PushSubmenu(Submenu_Tutorial);
          })),
    // Online play and arena tickets. (The registration gate never closes
    // on this platform: every account may play and buy.)
    Plain("enter_online", "MenuScreen::PushSubmenu", ON(m.PushSubmenu(Submenu_Multiplayer);)),
    Plain("enter_arena", "ArenaMenu::OpenArena", ON(m.m_arena->OpenArena(true);)),
    Plain("arena_select_set", "ArenaMenu::SelectSet", ON(m.m_arena->SelectSet(sender);)),
    Plain("arena_cursor_released", "ArenaMenu::CursorReleased", ON(m.m_arena->CursorReleased();)),
    Plain("show_info_box", "MenuScreen::ShowInfoBox",
          ON(m.ShowInfoBox(m.LayerEntity(SceneLayer_Main, sender));)),
    Plain("screen_info", "screen info", ON({
            if (m.IsLayerEnabled(SceneLayer_Store)) {
              // With the store up, the button belongs to the store. The call goes to it directly
              // and its result is not used, so the message does not reach the fallbacks even if
              // the store has no use for it.
              m.m_store->ProcessMessage("screen_info", arguments, sender);
            } else {
              // The menu picks the help for the screen it is showing. This is tried only when the
              // store layer is off, since the submenu under the store is still the current one.
              m.ShowScreenInfo();
            }
          })),
    Plain("lootbox_hint_yes", "MenuCoffers::HideHint", ON(m.Coffers().HideHint();)),
    Plain("close_info_box", "MenuScreen::CloseInfoBox", ON(m.CloseInfoBox();)),
    Plain("buybox_gold", "MenuCoffers::BuyForGold", ON(m.Coffers().BuyForGold();)),
    Plain("buybox", "MenuScreen::BuyBoxWithMoney", ON(m.BuyBoxWithMoney(sender);)),
    Plain("update_info_button", "MenuScreen::UpdateInfoButton",
          ON(m.UpdateInfoButton(m.LayerEntity(SceneLayer_Main, sender));)),
    Plain("arena_buy_ticket", "ArenaMenu::BuyTicket", ON(m.m_arena->BuyTicket();)),
    Plain("arena_cancel_ticket", "ArenaMenu::CancelTicket", ON(m.m_arena->CancelTicket();)),
    Plain("start_arena_game", "ArenaMenu::StartArenaGame", ON(m.m_arena->StartArenaGame();)),
    Plain("change_username", "MenuOptions::ConfirmChangeUserName",
          ON(m.Options().ConfirmChangeUserName();)),
    Plain("mpregister_create", "MenuScreen::ShowRegisterGroup", ON({
            m.SetLayerEnabled(SceneLayer_AccountPrompts, false);
            m.ShowRegisterGroup();
          })),
    Plain("mpregister_login", "MenuScreen::Login", ON({
            m.SetLayerEnabled(SceneLayer_AccountPrompts, false);
            m.Login(true);
          })),
    Plain("mpregister_cancel", "MenuScreen account prompts off", ON({
            m.SetLayerEnabled(SceneLayer_AccountPrompts, false);
            m.SetLayerEnabled(SceneLayer_AccountBox, false);
            m.ClearFocus();
          })),
    Guarded("reset_pass", "MenuScreen::SendPasswordResetCode", ON(m.SendPasswordResetCode();)),
    Guarded("forgot_pass_change", "MenuScreen::UsePasswordResetCode",
            ON(m.UsePasswordResetCode();)),
    Plain("start_online_game", "OnlineMenu::StartOnlineGame", ON({
            if (!m.m_online->RequireDisplayName()) return;
            g_returnSubmenu = Submenu_Multiplayer;
            m.m_online->StartOnlineGame();
          })),
    Plain("cancel_matchmaking", "OnlineMenu::CancelPendingOnlineSession",
          ON(m.m_online->CancelPendingOnlineSession();)),
    Plain("show_quit_prompt", "MenuScreen::ShowQuitPrompt", ON(m.ShowQuitPrompt();)),
    Plain("close_quit_prompt", "MenuScreen::CloseQuitPrompt", ON(m.CloseQuitPrompt();)),
    Plain("close_logout_prompt", "MenuScreen::CloseLogoutPrompt", ON(m.CloseLogoutPrompt();)),
    Plain("logout_prompt_yes", "MenuOptions::Logout", ON({
            m.CloseModalDialogs();
            m.Options().Logout();
          })),
    Plain("exit", "PRequestQuit", ON(PRequestQuit();)),
    Plain("new_player_begin", "MenuScreen::CreateAnonymousAccount",
          ON(m.CreateAnonymousAccount();)),
    Plain("start_tutorial_challenge", "TutorialMenu::StartChallengeFromSender",
          ON(m.m_tutorial->StartChallengeFromSender(sender);)),

    // Options, settings and leaving.
    Plain("show_options", "MenuOptions::ShowOptionsDialog", ON(m.Options().ShowOptionsDialog();)),
    Plain("close_options", "MenuScreen::CloseModalDialogs", ON(m.CloseModalDialogs();)),
    Plain("show_settings", "MenuScreen::ShowSettings", ON(m.ShowSettings();)),
    Plain("show_credits", "MenuScreen::CloseModalDialogs", ON(m.CloseModalDialogs();)),
    Plain("visit_forum", "POpenURL", ON({
            m.CloseModalDialogs();
            POpenURL(kCommunityChatURL);
          })),
    Plain("settings_ok", "MenuScreen::CloseSettings", ON(m.CloseSettings(true);)),
    Plain("settings_cancel", "MenuScreen::CloseSettings", ON(m.CloseSettings(false);)),
    Plain("logout", "MenuOptions::RequestLogout", ON(m.Options().RequestLogout();)),

    // The token list of a hero class.
    Plain("show_tokens", "TokenList::Show", ON({
            const auto found =
                g_playMaterialDB.heroIndex.find(m.m_heroConfigs[0].GetSelectedHeroId());
            m.m_tokenList.Show(found != g_playMaterialDB.heroIndex.end() ? found->second : 0);
          })),
    Plain("token_list_class_prev", "TokenList::Step", ON(m.m_tokenList.Step(-1);)),
    Plain("token_list_class_next", "TokenList::Step", ON(m.m_tokenList.Step(1);)),
    // Not an event of the shared vocabulary: the token list's own close
    // button (its description posts it).
    Plain("close_token_list", "TokenList::Close", ON(m.m_tokenList.Close();)),
    Plain("close_fullscreen_popup", "MenuScreen::CloseFullscreenPopup",
          ON(m.CloseFullscreenPopup();)),

    // Daily quests and seasons.
    Plain("show_daily_quests", "MenuQuests::RequestPlayerData",
          ON(m.Quests().RequestPlayerData();)),
    Plain("close_daily_quests", "MenuQuests::Close", ON(m.Quests().Close();)),
    Plain("quest_check_anim_done", "MenuQuests::CheckAnimationDone",
          ON(m.Quests().CheckAnimationDone(sender);)),
    Plain("quest_disappear_anim_done", "MenuQuests::DisappearDone",
          ON(m.Quests().DisappearDone(sender);)),
    Plain("daily_quest_reroll", "MenuQuests::Reroll", ON(m.Quests().Reroll(atoi(arguments));)),
    Plain("premium_reward_claim", "MenuQuests::ClaimPremiumReward",
          ON(m.Quests().ClaimPremiumReward();)),
    Plain("season_rank_appear_anim_done", "MenuQuests::ShowSeasonButton",
          ON(m.Quests().ShowSeasonButton(MenuQuests::Season_Rank);)),
    Plain("season_items_appear_anim_done", "MenuQuests::ShowSeasonButton",
          ON(m.Quests().ShowSeasonButton(MenuQuests::Season_Items);)),
    Plain("season_gold_appear_anim_done", "MenuQuests::ShowSeasonButton",
          ON(m.Quests().ShowSeasonButton(MenuQuests::Season_Gold);)),
    Plain("season_overlay_appear_anim_done", "MenuQuests::ShowSeasonButton",
          ON(m.Quests().ShowSeasonButton(MenuQuests::Season_Overlay);)),
    Plain("season_newrank_appear_anim_done", "MenuQuests::ShowSeasonButton",
          ON(m.Quests().ShowSeasonButton(MenuQuests::Season_NewRank);)),
    Plain("season_oldrank_next", "MenuQuests::SeasonNext",
          ON(m.Quests().SeasonNext(MenuQuests::Season_Rank);)),
    Plain("season_overlay_next", "MenuQuests::SeasonNext",
          ON(m.Quests().SeasonNext(MenuQuests::Season_Overlay);)),
    Plain("season_items_next", "MenuQuests::SeasonNext",
          ON(m.Quests().SeasonNext(MenuQuests::Season_Items);)),
    Plain("season_gold_next", "MenuQuests::SeasonNext",
          ON(m.Quests().SeasonNext(MenuQuests::Season_Gold);)),
    Plain("season_thanks", "MenuQuests::ClaimSeasonRewards", ON({
            PLog("Season thanks button press");
            m.Quests().ClaimSeasonRewards();
          })),
    // The wheel's notches, three rows each, towards the player downwards.
    Plain("fullscreen_popup_scroll", "MenuFullscreen::Scroll",
          ON(m.Fullscreen().Scroll(-3.0f * static_cast<float>(atof(arguments)));)),
    Plain("classdesc_zoom_token", "TokenList::Zoom", ON(m.m_tokenList.Zoom(sender);)),
    Plain("classdesc_dismiss_token", "TokenList::Zoom", ON(m.m_tokenList.Zoom(nullptr);)),

    // The account box.
    Plain("cancel_account_box", "MenuScreen::CancelAccountBox", ON(m.CancelAccountBox();)),
    Plain("register_login_link", "MenuScreen::ShowLoginGroup", ON(m.ShowLoginGroup();)),
    Plain("login_register_link", "MenuScreen::ShowRegisterGroup", ON(m.ShowRegisterGroup();)),
    Plain("forgot_pass_cancel_link", "MenuScreen::ShowLoginGroup", ON(m.ShowLoginGroup();)),
    // An e-mail account sees its match history; an anonymous one registers.
    Plain("account_button", "account button", ON({
            if (m.HasEmailAccount()) {
              // Opens the fullscreen popup on a fixed page. The "online_details" row calls the
              // same method with the page taken from its argument, so the numbering is shared with
              // the interface description and cannot be changed in one place alone.
              m.Fullscreen().Show(1);
            } else {
              // Adding an e-mail address starts from the register form. "register_back" returns
              // from there to the menu for such an account, as it has a session token.
              m.ShowRegisterGroup();
            }
          })),
    Guarded("toggle_remember_pass", "MenuScreen remember password", ON({
              m.m_rememberPassword = !m.m_rememberPassword;
              m.ShowRememberPassword();
            })),
    Guarded("show_forgot_pass", "MenuScreen::ShowResetEmailGroup", ON(m.ShowResetEmailGroup();)),
    Guarded("register", "MenuScreen::Register", ON(m.Register();)),
    Plain("confirm_code", "MenuScreen::VerifyEmail", ON(m.VerifyEmail();)),
    Plain("resend_code", "MenuScreen::ResendVerificationEmail", ON(m.ResendVerificationEmail();)),
    Guarded("login", "MenuScreen::Login", ON(m.Login(false);)),
    Plain("new_player_login", "MenuScreen::ShowLoginGroup", ON(m.ShowLoginGroup();)),

    Plain("online_select_ranked", "OnlineMenu::SelectMode", ON(m.m_online->SelectMode(0);)),
    Plain("online_select_unranked", "OnlineMenu::SelectMode", ON(m.m_online->SelectMode(1);)),
    Plain("online_details", "MenuFullscreen::Show", ON(m.Fullscreen().Show(atoi(arguments));)),
    Plain("fullscreen_popup_tab_selected", "MenuFullscreen::TabSelected",
          ON(m.Fullscreen().TabSelected(sender);)),

    // The character sheet's perks and tooltips.
    Plain("perk_box_touched", "CharacterSheet::TouchPerkBox",
          ON(m.m_characterSheet.TouchPerkBox(sender);)),
    Plain("show_perk_tooltip", "CharacterSheet::ShowPerkTooltip",
          ON(m.m_characterSheet.ShowPerkTooltip(sender);)),
    Plain("hide_perk_tooltip", "Popup::Hide", ON(m.m_tooltipPopup.Hide();)),
    // The phones' perk panel is never bound here.
    Plain("show_mobile_perk_tooltip", "nothing", NoAction),
    Plain("hide_mobile_perk_tooltip", "nothing", NoAction),
    Plain("show_mobile_state_tooltip", "Popup::ShowTooltip", ON({
            Entity* senderEntity = m.LayerEntity(SceneLayer_Main, sender);
            if (!senderEntity) PFailedCheck("senderEntity", __FILE__, __LINE__);
            const Deck* hero = g_playMaterialDB.findHero(m.m_heroConfigs[0].GetSelectedHeroId());
            if (!hero) PFailedCheck("selDeck", __FILE__, __LINE__);
            TextAreaBuffer text;
            CharacterSheet::BuildStateDescription(text, *hero, 38);
            m.m_tooltipPopup.SetRichText(text);
            m.m_tooltipPopup.SetSize(650, 100, true);
            const Vector3 at = senderEntity->GetWorldPos();
            m.m_tooltipPopup.ShowTooltip({at.x, at.y}, 0.0f, {20.0f, 20.0f});
          })),
    Plain("hide_mobile_state_tooltip", "Popup::Hide", ON(m.m_tooltipPopup.Hide();)),

    // Tavern and practice games.
    Plain("difficulty_next", "SoloPlayMenu::ChangeDifficulty",
          ON(m.m_soloPlay.ChangeDifficulty(1);)),
    Plain("difficulty_prev", "SoloPlayMenu::ChangeDifficulty",
          ON(m.m_soloPlay.ChangeDifficulty(-1);)),
    Plain("solo_mission_icon_pressed", "SoloPlayMenu::MissionIconPressed",
          ON(m.m_soloPlay.MissionIconPressed(sender);)),

    Plain("store_show", "Store::Open", ON({
            m.ReenterCurrentSubmenu(false);
            m.m_store->Open(Store::StoreTab_Coffers, true, nullptr);
          })),
    Plain("store_show_premium", "Store::Open", ON({
            m.m_store->Open(Store::StoreTab_Premium, true, nullptr);
            SheetLeaves(m.m_playerSheetRoot);
          })),
    Plain("open_terms_conditions", "MenuScreen::OpenTermsConditions", ON(m.OpenTermsConditions();)),
    Plain("version_toggle_details", "MenuScreen::UpdateVersionLabel",
          ON(m.UpdateVersionLabel(!m.m_versionDetails);)),

    // The client update dialog.
    Plain("update_open_appstore", "MenuUpdateDialog app store", ON({
            PLOG_ERROR("update_open_appstore should not be sent except on iOS and Android.");
            m.SetLayerEnabled(SceneLayer_UpdateDialog, false);
          })),
    Plain("update_retry", "MenuUpdateDialog::Retry", ON(m.UpdateDialog().Retry();)),
    Plain("update_dismiss", "MenuUpdateDialog::Dismiss", ON(m.UpdateDialog().Dismiss();)),
    Plain("update_patch_binary", "MenuUpdateDialog::PatchBinary",
          ON(m.UpdateDialog().PatchBinary();)),
    Plain("dismiss_connection_error", "MenuScreen::DismissConnectionError",
          ON(m.DismissConnectionError();)),
    Plain("matchmaker_arrow_stopped", "OnlineMenu::HandOverToDuel",
          ON(m.m_online->HandOverToDuel();)),
    Plain("dismiss_matchmaking_error", "OnlineMenu::DismissMatchmakingError",
          ON(m.m_online->DismissMatchmakingError();)),

    // Bug reports.
    Plain("report_bug", "MenuScreen::ShowBugReport", ON(m.ShowBugReport();)),
    Plain("bug_report_forum", "POpenURL", ON(POpenURL(kMenuBugReportForumURL);)),
    Plain("close_bug_report", "MenuScreen::CloseModalDialogs", ON(m.CloseModalDialogs();)),

    // The inbox.
    Plain("next_message", "MenuInbox::Next", ON(m.Inbox().Next();)),
    Plain("message_item_touched", "MenuInbox::ItemTouched", ON(m.Inbox().ItemTouched(sender);)),
    Plain("message_item_released", "MenuInbox::ItemReleased", ON(m.Inbox().ItemReleased();)),

    // Hints, settings and account changes.
    Plain("new_player_hint_apply", "MenuOptions::ApplyNewPlayerHint", ON({
            m.Options().CloseNewPlayerHint();
            const int index = atoi(arguments);
            if (index >= 0 && index < MenuOptions::kHints) m.Options().ApplyNewPlayerHint(index);
          })),
    Plain("new_player_hint_dismiss", "MenuOptions::DismissNewPlayerHint",
          ON(m.Options().DismissNewPlayerHint(atoi(arguments));)),
    Plain("settings_changed", "MenuOptions::UpdateMusicIndicator", ON({
            m.Options().UpdateMusicIndicator();
            m.Options().UpdateMenuParticles();
          })),
    Plain("show_reset_progress", "MenuOptions::ShowResetProgressPopup",
          ON(m.Options().ShowResetProgressPopup();)),
    Plain("reset_progress", "MenuOptions::ConfirmResetProgress",
          ON(m.Options().ConfirmResetProgress();)),
    Plain("show_change_password", "MenuOptions::ShowChangePasswordPopup",
          ON(m.Options().ShowChangePasswordPopup();)),
    Plain("change_password", "MenuOptions::ConfirmChangePassword",
          ON(m.Options().ConfirmChangePassword();)),
    Plain("show_change_displayName", "MenuOptions::ShowChangeUserNamePopup",
          ON(m.Options().ShowChangeUserNamePopup("Enter the new display name.");)),

    // Sponsored videos, achievements, rate-us.
    Plain("watch_ad", "nothing", NoAction),
    Plain("close_ad_reward", "ad reward popup hide", ON({
            if (Entity* popup = m.m_inventoryRoot->FindChild("ad_reward_popup")) {
              // The popup is looked up at each close and not kept as a member, so a layout without
              // it makes the message do nothing.
              popup->SetVisible(false);
            }
          })),
    Plain("achievements_button_pressed", "nothing", NoAction),
    Plain("reset_achievements", "CorvelineApp::AchievementsReset",
          ON(g_clientApp->AchievementsReset();)),
    // The offer text alternates with the plain label.
    Plain("change_store_button_offer_text", "store button offer text", ON({
            TextArea* offer = m.m_storeButtonTextOffer;
            if (!offer) return;
            const bool plain = TextOf(offer) == "STORE";
            offer->SetText(plain ? m.m_storeButtonOfferText.c_str() : "STORE");
          })),
    Plain("change_customize_button_text", "customize button text", ON({
            TextArea* text = m.m_characterSheet.GetCustomizeButtonText();
            if (!text) return;
            const bool inventory = TextOf(text) == "INVENTORY";
            text->SetText(inventory ? "NEW ITEMS!" : "INVENTORY");
          })),
    Plain("rate_yes", "MenuAchievements::AnswerRateUs", ON(m.Achievements().AnswerRateUs(true);)),
    Plain("rate_no", "MenuAchievements::AnswerRateUs", ON(m.Achievements().AnswerRateUs(false);)),
    Plain("open_upgrade", "nothing", NoAction),

    // Coffers.
    Guarded("lootbox_back", "MenuCoffers::Back", ON(m.Coffers().Back();)),
    Plain("lootbox_transition_done", "MenuCoffers::TransitionDone",
          ON(m.Coffers().TransitionDone();)),
    Plain("menu_anim_check", "MenuScreen::ReenterCurrentSubmenu",
          ON(m.ReenterCurrentSubmenu(true);)),
    Plain("cancel_buy", "MenuScreen::ReenterCurrentSubmenu", ON({
            m.ReenterCurrentSubmenu(true);
            m.Fallback("cancel_buy", arguments, sender);
          })),
    Plain("lootBox_show_done", "MenuCoffers::StartOpening", ON({
            if (!g_app->GetPrefBool("fast_open_boxes", false)) return;
            m.SetLayerEnabled(SceneLayer_LootBox, true);
            m.Coffers().GetBackButton()->SetEnabled(false);
            m.Coffers().StartOpening();
          })),
    Plain("lootbox_item_moved", "MenuCoffers::FlipArriving", ON(m.Coffers().FlipArriving();)),
    Plain("open_lootBox", "MenuCoffers::StartOpening", ON({
            m.SetLayerEnabled(SceneLayer_LootBox, true);
            m.Coffers().GetBackButton()->SetEnabled(false);
            m.Coffers().StartOpening();
          })),
    Plain("open_box", "MenuCoffers::Open", ON(m.Coffers().Open();)),
    Guarded("lootbox_ok", "MenuCoffers::Ok", ON(m.Coffers().Ok();)),
    Plain("lootbox_store", "MenuCoffers::OpenStore", ON(m.Coffers().OpenStore();)),
    Plain("box_open_complete", "MenuCoffers::SetState",
          ON(m.Coffers().SetState(MenuCoffers::State_Revealed);)),
    Plain("lootbox_flip_item", "MenuCoffers::FlipFromSender",
          ON(m.Coffers().FlipFromSender(sender);)),
    Plain("lootbox_show_item_tooltip", "MenuCoffers::ShowItemTooltip",
          ON(m.Coffers().ShowItemTooltip(sender);)),
    Plain("lootbox_hide_item_tooltip", "nothing", NoAction),

    Plain("lobby_pressed", "LobbyMenu::SelectLobbyRow", ON(m.m_lobby->SelectLobbyRow(sender);)),
    Plain("search", "LobbyMenu::EnterJoinLobbyMenu", ON(m.m_lobby->EnterJoinLobbyMenu();)),
    // Purchase attribution, which records nothing on this platform.
    Plain("test_appsflyer_purchase", "Analytics::RecordPurchase", ON({
            if (Analytics* analytics = g_clientApp->GetAnalytics()) {
              // The app may have no analytics object, hence the test around the call. The values
              // are fixed sample data and do not come from the message.
              analytics->RecordPurchase(1, "test_purchase", "test_0", "USD");
            }
          })),
  };
  // Returned by reference without a copy. Callers may keep pointers to the rows, and Dispatch
  // does, because the table is static and constant.
  return kTable;
}

#undef ON

// Lists what Dispatch knows, in table order. Names that are understood only by the settings
// dialog, the store or the scene script are not in it, so a name absent from this list can still
// have an effect.
std::vector<std::string> MenuScreen::EventNames() {
  std::vector<std::string> names;
  // Each name is copied into a string of its own, so the caller may change or keep the list
  // without touching the table. NoAction rows are included like the others.
  for (const EventRow& row : EventTable()) names.push_back(row.name);
  return names;
}

// The result says whether the name has a row, not whether something was done. It is true for a
// dropped message and for a NoAction row as well, and ProcessMessage goes to the fallbacks only on
// false. The name must not be null, since the lookup turns it into a string_view.
bool MenuScreen::Dispatch(const char* name, const char* arguments, const char* sender) {
  // Built once, on the first message. Its keys point at the names in the table and its values at
  // the rows, so the index owns no text and depends on EventTable living at least as long, which
  // the static vector there ensures.
  static const std::unordered_map<std::string_view, const EventRow*> kIndex = [] {
    std::unordered_map<std::string_view, const EventRow*> index;
    for (const EventRow& row : EventTable()) {
      // emplace leaves an existing entry alone and says so in second. Taking the row by reference
      // in the loop matters: a copy would make &row the address of a temporary loop variable.
      const bool unique = index.emplace(row.name, &row).second;
      // Two rows with one name would leave the later one unreachable without a sign of it. The
      // check turns such a mistake into a failure on the first message, whichever name that
      // message has.
      if (!unique) PFailedCheck("event names are unique", __FILE__, __LINE__);
    }
    return index;
  }();
  auto found = kIndex.find(name);
  // False sends the message on to Fallback. Matching is exact and respects case: "open_lootBox"
  // has a row, "open_lootbox" has none and would pass to the fallbacks.
  if (found == kIndex.end()) return false;
  const EventRow& row = *found->second;
  // Tested at the time of the click, not when the button is drawn, so buttons need not be greyed
  // out during a request. Nothing is queued: the player has to press again after the reply. A
  // dropped message is not traced either.
  if (row.guarded && IsTransactionInFlight()) return true;
  // Traced before the action runs, so that the trace still names the event if the action stops the
  // program or sends the client to another screen.
  Trace(name, row.handler);
  row.action(*this, arguments, sender);
  // True even if the action passed the message on by calling Fallback itself, as "cancel_buy"
  // does. Returning false there would run the fallbacks twice.
  return true;
}

// Reached in two ways: from ProcessMessage for a name without a row, and from within a row's
// action that wants the message to go further. It does not call Dispatch, so an action can use it
// without coming back to itself.
void MenuScreen::Fallback(const char* name, const char* arguments, const char* sender) {
  // The settings dialog's own toggles, then the store; the rest is the
  // scene script's.
  if (g_clientApp->SettingsDialogMessage(m_settingsDialog, name, arguments, sender)) {
    Trace(name, "settings dialog");
    return;
  }
  // The store may not exist yet, and the test comes first so that such a message simply passes to
  // the script. An action in the table that uses m_store makes no such test and relies on the
  // store being there.
  if (m_store && m_store->ProcessMessage(name, arguments, sender)) {
    Trace(name, "store");
    return;
  }
  Trace(name, "script");
  // The call names the base class on purpose. An unqualified call would come back to
  // MenuScreen::ProcessMessage, which finds no row, calls Fallback again and so on without end.
  Scene::ProcessMessage(name, arguments, sender);
}

// The entry point for messages. For "open_box" the index finds a row and MenuCoffers::Open runs;
// for a name without a row, Dispatch returns false and Fallback offers it to the dialog, the store
// and the script in turn.
void MenuScreen::ProcessMessage(const char* name, const char* arguments, const char* sender) {
  // Without a name there is nothing to look up or trace, and a null pointer must not reach the
  // string_view in Dispatch.
  if (!name) return;
  // Null becomes empty text here, once for all rows. The actions hand these pointers to atoi and
  // atof or build a string_view from them, which is undefined for null; with empty text the
  // numbers come out as 0 and the sender matches no path.
  if (!arguments) arguments = "";
  if (!sender) sender = "";
  if (!Dispatch(name, arguments, sender)) Fallback(name, arguments, sender);
}

void MenuScreen::OpenTermsConditions() {
  // This address sits in a member and is not a constant like the two community pages, so it is
  // tested on each call before it is handed to the system. An address that fails the test is not
  // opened in some other way.
  if (!IsSafeExternalURL(m_termsURL)) {
    // The refusal goes to the log alone: the player sees no message, and the button appears to do
    // nothing. The address itself is left out of the log line.
    PLOG_ERROR("Not opening the terms page: the address is not an https URL.");
    return;
  }
  POpenURL(m_termsURL.c_str());
}

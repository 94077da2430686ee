// The menu's interface events: every button, state and animation of the
// description posts a message to "SCENE"; the name picks the action by exact
// comparison. A name the table does not hold goes on to the scene script.
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "client/app/corveline_app.h"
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
#include "game/play_material_db.h"

namespace {

using Action = std::function<void(MenuScreen&, const char*, const char*)>;

// The action runs only while no web request of the menu is in flight.
Action Guarded(void (*action)(MenuScreen&)) {
  return [action](MenuScreen& menu, const char*, const char*) {
    if (!menu.IsTransactionInFlight()) action(menu);
  };
}

Action Plain(void (*action)(MenuScreen&)) {
  return [action](MenuScreen& menu, const char*, const char*) { action(menu); };
}

}  // namespace

const std::vector<std::pair<std::string, MenuScreen::Action>>& MenuScreen::EventTable() {
  static const std::vector<std::pair<std::string, Action>> kTable = {
      {"fade_in_done", Plain([](MenuScreen& m) { m.SetLayerEnabled(SceneLayer_Fader, false); })},
      // Practice and tavern games.
      {"enter_practice", Plain([](MenuScreen& m) { m.PushSubmenu(Submenu_Practice); })},
      {"enter_tavern", Plain([](MenuScreen& m) { m.PushSubmenu(Submenu_Tavern); })},
      // The bot sheet's and the second tavern sheet's arrows; the player's own
      // sheet is the character sheet's.
      // The hero arrows: the solo-play sheets, else the player's own sheet.
      {"class_prev",
       [](MenuScreen& m, const char* arguments, const char* sender) {
         if (!m.m_soloPlay.SwitchSheetHero(sender, -1) &&
             !m.m_characterSheet.SwitchHero(sender, -1)) {
           m.Fallback("class_prev", arguments, sender);
         }
       }},
      {"class_next",
       [](MenuScreen& m, const char* arguments, const char* sender) {
         if (!m.m_soloPlay.SwitchSheetHero(sender, 1) &&
             !m.m_characterSheet.SwitchHero(sender, 1)) {
           m.Fallback("class_next", arguments, sender);
         }
       }},
      {"start_tavern_game", Plain([](MenuScreen& m) { m.m_soloPlay.StartTavernGame(); })},
      {"play_solo", Plain([](MenuScreen& m) { m.m_soloPlay.PlaySolo(); })},
      {"difficulty_next", Plain([](MenuScreen& m) { m.m_soloPlay.ChangeDifficulty(1); })},
      {"difficulty_prev", Plain([](MenuScreen& m) { m.m_soloPlay.ChangeDifficulty(-1); })},
      {"solo_mission_icon_pressed",
       [](MenuScreen& m, const char*, const char* sender) {
         m.m_soloPlay.MissionIconPressed(sender);
       }},
      {"go_back", Plain([](MenuScreen& m) { m.PopSubmenu(); })},
      {"register_back", Plain([](MenuScreen& m) {
         m.SetLayerEnabled(SceneLayer_AccountBox, false);
         m.SetLayerEnabled(SceneLayer_Main, true);
         m.ReenterCurrentSubmenu(true);
       })},
      {"back", Guarded([](MenuScreen& m) {
         if (m.m_submenuStack.empty()) return;
         const AnimateIn& animate = m.m_submenuAnimateIn[m.m_submenuStack.back()];
         if (animate.flag && animate.entity && m.m_submenuStack.size() > 1) {
           animate.entity->EnterState("out", true);
           return;
         }
         if (m.m_submenuStack.size() > 1) m.GoBack();
       })},
      {"login_back", Plain([](MenuScreen& m) { m.ShowWelcomeScreen(); })},
      {"reset_pass_back", Plain([](MenuScreen& m) { m.ShowLoginGroup(); })},
      {"reset_pass_back_2", Plain([](MenuScreen& m) { m.ShowLoginGroup(); })},
      {"confirm_back", Plain([](MenuScreen& m) { m.ShowLoginGroup(); })},
      {"menu_out_complete", Plain([](MenuScreen& m) {
         if (m.m_submenuStack.size() > 1) m.GoBack();
       })},
      {"solo_in_complete", Plain([](MenuScreen&) {})},
      {"main_in_complete", Plain([](MenuScreen&) {})},
      {"character_in_complete", Plain([](MenuScreen&) {})},
      {"arena_in_complete", Plain([](MenuScreen&) {})},
      {"private_in_complete", Plain([](MenuScreen&) {})},
      {"online_in_complete", Plain([](MenuScreen&) {})},
      {"menu_anim_check", Plain([](MenuScreen& m) { m.ReenterCurrentSubmenu(true); })},
      {"register_login_link", Plain([](MenuScreen& m) { m.ShowLoginGroup(); })},
      {"forgot_pass_cancel_link", Plain([](MenuScreen& m) { m.ShowLoginGroup(); })},
      {"new_player_login", Plain([](MenuScreen& m) { m.ShowLoginGroup(); })},
      {"login_register_link", Plain([](MenuScreen& m) { m.ShowRegisterGroup(); })},
      {"account_button", Plain([](MenuScreen& m) {
         // An e-mail account sees its match history; an anonymous one registers.
         if (m.HasEmailAccount()) {
           m.Fullscreen().Show(1);
         } else {
           m.ShowRegisterGroup();
         }
       })},
      {"toggle_remember_pass", Guarded([](MenuScreen& m) {
         m.m_rememberPassword = !m.m_rememberPassword;
         if (m.m_accountBox.rememberPassButton) {
           const int slot = m.m_rememberPassword ? 1 : 0;
           m.m_accountBox.rememberPassButton->SetSlots(slot, slot);
         }
       })},
      {"show_forgot_pass", Guarded([](MenuScreen& m) { m.ShowResetEmailGroup(); })},
      {"register", Guarded([](MenuScreen& m) { m.Register(); })},
      {"confirm_code", Plain([](MenuScreen& m) { m.VerifyEmail(); })},
      {"resend_code", Plain([](MenuScreen& m) { m.ResendVerificationEmail(); })},
      {"login", Guarded([](MenuScreen& m) { m.Login(false); })},
      {"reset_pass", Guarded([](MenuScreen& m) { m.SendPasswordResetCode(); })},
      {"forgot_pass_change", Guarded([](MenuScreen& m) { m.UsePasswordResetCode(); })},
      {"mpregister_create", Plain([](MenuScreen& m) {
         m.SetLayerEnabled(SceneLayer_AccountPrompts, false);
         m.ShowRegisterGroup();
       })},
      {"mpregister_login", Plain([](MenuScreen& m) {
         m.SetLayerEnabled(SceneLayer_AccountPrompts, false);
         m.Login(true);
       })},
      {"mpregister_cancel", Plain([](MenuScreen& m) {
         m.SetLayerEnabled(SceneLayer_AccountPrompts, false);
         m.SetLayerEnabled(SceneLayer_AccountBox, false);
         m.ClearFocus();
       })},
      {"new_player_begin", Plain([](MenuScreen& m) { m.CreateAnonymousAccount(); })},
      {"cancel_account_box", Plain([](MenuScreen& m) { m.CancelAccountBox(); })},
      {"open_terms_conditions", Plain([](MenuScreen& m) { m.OpenTermsConditions(); })},
      {"show_settings", Plain([](MenuScreen& m) { m.ShowSettings(); })},
      {"settings_ok", Plain([](MenuScreen& m) { m.CloseSettings(true); })},
      {"settings_cancel", Plain([](MenuScreen& m) { m.CloseSettings(false); })},
      {"show_quit_prompt", Plain([](MenuScreen& m) { m.ShowQuitPrompt(); })},
      {"close_quit_prompt", Plain([](MenuScreen& m) { m.CloseQuitPrompt(); })},
      {"close_logout_prompt", Plain([](MenuScreen& m) { m.CloseLogoutPrompt(); })},
      {"exit", Plain([](MenuScreen&) { PRequestQuit(); })},
      {"show_info_box",
       [](MenuScreen& m, const char*, const char* sender) {
         m.ShowInfoBox(m.LayerEntity(SceneLayer_Main, sender));
       }},
      {"update_info_button",
       [](MenuScreen& m, const char*, const char* sender) {
         m.UpdateInfoButton(m.LayerEntity(SceneLayer_Main, sender));
       }},
      {"close_info_box", Plain([](MenuScreen& m) { m.CloseInfoBox(); })},
      {"version_toggle_details",
       Plain([](MenuScreen& m) { m.UpdateVersionLabel(!m.m_versionDetails); })},
      {"dismiss_connection_error", Plain([](MenuScreen& m) { m.DismissConnectionError(); })},
      // The character sheet.
      {"perk_box_touched", [](MenuScreen& m, const char*, const char* sender) {
         m.m_characterSheet.TouchPerkBox(sender);
       }},
      {"show_perk_tooltip", [](MenuScreen& m, const char*, const char* sender) {
         m.m_characterSheet.ShowPerkTooltip(sender);
       }},
      {"customize_player", Plain([](MenuScreen& m) { m.m_characterSheet.CustomizePlayer(0); })},
      {"customize_tavern_player",
       Plain([](MenuScreen& m) { m.m_characterSheet.CustomizePlayer(1); })},
      // The store on its skins tab; the loadouts are saved and sent first.
      {"customize_appearance", Plain([](MenuScreen& m) {
         m.m_characterSheet.SetSelectedConfig(0);
         m.m_characterSheet.UploadHeroConfigs();
         m.m_store->Open(Store::StoreTab_Cosmetics, false, &m.m_heroConfigs[0]);
         Entity* sheet = m.m_playerSheetRoot;
         EntityState* out = sheet->FindState("out");
         if (!out || sheet->GetCurrentState() == out) {
           sheet->SetVisible(true);
         } else {
           sheet->EnterState("out", true);
         }
       })},
      {"toggle_class_description", Plain([](MenuScreen& m) {
         m.m_characterSheet.SelectMode(m.m_characterSheet.GetMode() == 2 ? 0 : 2);
       })},
      {"select_character_sheet_mode", [](MenuScreen& m, const char* arguments, const char*) {
         m.m_characterSheet.SelectMode(atoi(arguments));
       }},
      {"show_tokens", Plain([](MenuScreen& m) {
         const auto found = g_playMaterialDB.heroIndex.find(m.m_heroConfigs[0].GetSelectedHeroId());
         m.m_tokenList.Show(found != g_playMaterialDB.heroIndex.end() ? found->second : 0);
       })},
      {"token_list_class_prev", Plain([](MenuScreen& m) { m.m_tokenList.Step(-1); })},
      {"token_list_class_next", Plain([](MenuScreen& m) { m.m_tokenList.Step(1); })},
      {"classdesc_zoom_token", [](MenuScreen& m, const char*, const char* sender) {
         m.m_tokenList.Zoom(sender);
       }},
      {"classdesc_dismiss_token", Plain([](MenuScreen& m) { m.m_tokenList.Zoom(nullptr); })},
      {"close_token_list", Plain([](MenuScreen& m) { m.m_tokenList.Close(); })},
      {"unlock_anim_complete", Plain([](MenuScreen& m) {
         m.m_characterSheet.SelectNextHero(0, 0);
         m.m_characterSheet.RefreshPlayerSheet(0);
         m.m_characterSheet.SetEquipmentMode(false, false);
       })},
      {"unlock_class_close", Plain([](MenuScreen& m) {
         m.SetLayerEnabled(SceneLayer_FeaturePopups, false);
         m.m_unlockFeaturePopupRoot->SetVisible(false);
       })},
      // The inventory grid, its dropdowns and cells.
      {"inventory_right_arrow", Plain([](MenuScreen& m) { m.m_inventory.Scroll(Inventory::kRows); })},
      {"inventory_left_arrow", Plain([](MenuScreen& m) { m.m_inventory.Scroll(-Inventory::kRows); })},
      {"inventory_scroll", [](MenuScreen& m, const char* arguments, const char*) {
         m.m_inventory.Scroll(atof(arguments) >= 1.0 ? Inventory::kRows : -Inventory::kRows);
       }},
      {"inventory_sort_arrow", Plain([](MenuScreen& m) { m.m_inventory.ToggleSortDirection(); })},
      {"inventory_tab_selected", [](MenuScreen& m, const char*, const char* sender) {
         m.m_inventory.SelectTab(sender);
       }},
      {"inv_mainhand", Plain([](MenuScreen& m) { m.m_inventory.QuickFilter(ItemSlot_MainHand); })},
      {"inv_offhand", Plain([](MenuScreen& m) { m.m_inventory.QuickFilter(ItemSlot_OffHand); })},
      {"inv_trinket", Plain([](MenuScreen& m) { m.m_inventory.QuickFilter(ItemSlot_Trinket1); })},
      {"inventory_show_filter_dropdown",
       Plain([](MenuScreen& m) { m.m_dropdown.ShowFilterDropdown(); })},
      {"inventory_show_sort_dropdown", Plain([](MenuScreen& m) { m.m_dropdown.ShowSortDropdown(); })},
      {"select_dropdown", [](MenuScreen& m, const char*, const char* sender) {
         m.m_dropdown.Select(sender);
       }},
      {"close_dropdown", Plain([](MenuScreen& m) { m.m_dropdown.Close(); })},
      {"inventory_select_item", [](MenuScreen& m, const char*, const char* sender) {
         m.m_inventory.SelectCell(sender);
         m.m_inventory.ClearDragStart();
       }},
      {"close_popup", Plain([](MenuScreen& m) { m.m_inventory.GetItemPopup().Hide(); })},
      {"inventory_dragging", Plain([](MenuScreen& m) { m.m_inventory.Dragging(); })},
      {"inventory_item_released", [](MenuScreen& m, const char*, const char* sender) {
         m.m_inventory.DropItem(sender);
         m.m_inventory.ClearDragStart();
       }},
      {"inventory_compare", Plain([](MenuScreen& m) {
         m.m_characterSheet.SelectMode(0);
         m.m_inventory.ShowCompare();
       })},
      {"inventory_equip", Plain([](MenuScreen& m) { m.m_inventory.EquipSelected(); })},
      {"inventory_replace", [](MenuScreen& m, const char*, const char* sender) {
         m.m_inventory.ReplaceSelected(sender);
       }},
      {"item_pressed", [](MenuScreen& m, const char*, const char* sender) {
         if (!m.m_submenuStack.empty() && m.m_submenuStack.back() == Submenu_Customize &&
             !m.IsLayerEnabled(SceneLayer_LootBox)) {
           m.m_inventory.UnequipSlot(sender);
         }
       }},
      // Crafting, salvage and hero upgrades.
      {"inventory_buy",
       Plain([](MenuScreen& m) { m.m_itemShop.ConfirmItemTransaction(ItemShop::Action_Craft); })},
      {"inventory_sell",
       Plain([](MenuScreen& m) { m.m_itemShop.ConfirmItemTransaction(ItemShop::Action_Salvage); })},
      {"item_transaction_yes", Plain([](MenuScreen& m) { m.m_itemShop.Accept(); })},
      {"item_transaction_cancel", Plain([](MenuScreen& m) { m.m_itemShop.Cancel(); })},
      {"buy_upgrade", Plain([](MenuScreen& m) { m.m_itemShop.UpgradeHero(); })},
      // The store.
      {"store_close", Guarded([](MenuScreen& m) {
         m.m_store->ProcessMessage("store_close", "", "");
         // Enters the submenu again and reopens the coffers if they wait.
         m.Coffers().StoreClosed();
       })},
      {"premium_store", Plain([](MenuScreen& m) {
         m.SetLayerEnabled(SceneLayer_DailyQuests, false);
         m.m_store->Open(Store::StoreTab_Premium, true, nullptr);
       })},
      {"screen_info", [](MenuScreen& m, const char* arguments, const char* sender) {
         if (m.IsLayerEnabled(SceneLayer_Store)) {
           m.m_store->ProcessMessage("screen_info", arguments, sender);
         } else if (m.IsLayerEnabled(SceneLayer_LootBox)) {
           m.Coffers().ShowScreenInfo();
         }
       }},
      {"buybox", [](MenuScreen& m, const char*, const char* sender) { m.BuyBoxWithMoney(sender); }},
      {"store_show", Plain([](MenuScreen& m) {
         m.ReenterCurrentSubmenu(false);
         m.m_store->Open(Store::StoreTab_Coffers, true, nullptr);
       })},
      {"store_show_premium",
       Plain([](MenuScreen& m) { m.m_store->Open(Store::StoreTab_Premium, true, nullptr); })},
      {"cancel_buy", [](MenuScreen& m, const char* arguments, const char* sender) {
         m.ReenterCurrentSubmenu(true);
         m.Fallback("cancel_buy", arguments, sender);
       }},
      // Online play, private lobbies and arena tickets.
      {"enter_online", Plain([](MenuScreen& m) { m.PushSubmenu(Submenu_Multiplayer); })},
      {"enter_arena", Plain([](MenuScreen& m) { m.m_arena->OpenArena(true); })},
      {"custom_game", Plain([](MenuScreen& m) {
         if (m.m_online->RequireDisplayName()) m.PushSubmenu(Submenu_JoinLobby);
       })},
      {"open_create_popup", Plain([](MenuScreen& m) { m.m_lobby->ShowLobbyPasswordPopup(true); })},
      {"open_join_popup", Plain([](MenuScreen& m) { m.m_lobby->OpenJoinPopup(); })},
      {"create_game", Plain([](MenuScreen& m) {
         PLog("Create game");
         m.m_lobby->CreateLobby();
         m.m_lobby->CloseLobbyPasswordPopup();
       })},
      {"join_game", Plain([](MenuScreen& m) {
         PLog("Join game");
         m.m_lobby->JoinLobby();
         m.m_lobby->CloseLobbyPasswordPopup();
       })},
      {"chat_widget_shown", Plain([](MenuScreen& m) { m.m_lobby->ChatShown(true); })},
      {"chat_widget_hidden", Plain([](MenuScreen& m) { m.m_lobby->ChatShown(false); })},
      {"lobby_ready", Plain([](MenuScreen& m) { m.m_lobby->ToggleReady(); })},
      {"close_lobby_password", Plain([](MenuScreen& m) { m.m_lobby->CloseLobbyPasswordPopup(); })},
      {"send_message", Plain([](MenuScreen& m) { m.m_lobby->SendChatMessage(); })},
      {"chat_button_pressed", Plain([](MenuScreen& m) { m.m_lobby->ToggleChat(); })},
      {"cancel_lobby", Guarded([](MenuScreen& m) { m.m_lobby->LeaveLobby(); })},
      {"cancel_join", Guarded([](MenuScreen& m) {
         m.m_lobby->ResetLobbyReadyState();
         m.GoBack();
       })},
      {"join_left_arrow", Plain([](MenuScreen&) {})},
      {"join_right_arrow", Plain([](MenuScreen&) {})},
      {"arena_select_set",
       [](MenuScreen& m, const char*, const char* sender) { m.m_arena->SelectSet(sender); }},
      {"arena_cursor_released", Plain([](MenuScreen& m) { m.m_arena->CursorReleased(); })},
      {"arena_buy_ticket", Plain([](MenuScreen& m) { m.m_arena->BuyTicket(); })},
      {"arena_cancel_ticket", Plain([](MenuScreen& m) { m.m_arena->CancelTicket(); })},
      {"start_arena_game", Plain([](MenuScreen& m) { m.m_arena->StartArenaGame(); })},
      {"start_online_game", Plain([](MenuScreen& m) {
         if (!m.m_online->RequireDisplayName()) return;
         g_returnSubmenu = Submenu_Multiplayer;
         m.m_online->StartOnlineGame();
       })},
      {"cancel_matchmaking",
       Plain([](MenuScreen& m) { m.m_online->CancelPendingOnlineSession(); })},
      {"online_select_ranked", Plain([](MenuScreen& m) { m.m_online->SelectMode(0); })},
      {"online_select_unranked", Plain([](MenuScreen& m) { m.m_online->SelectMode(1); })},
      {"matchmaker_arrow_stopped", Plain([](MenuScreen& m) { m.m_online->HandOverToDuel(); })},
      {"dismiss_matchmaking_error",
       Plain([](MenuScreen& m) { m.m_online->DismissMatchmakingError(); })},
      {"lobby_pressed",
       [](MenuScreen& m, const char*, const char* sender) { m.m_lobby->SelectLobbyRow(sender); }},
      {"search", Plain([](MenuScreen& m) { m.m_lobby->EnterJoinLobbyMenu(); })},

      // The tutorial.
      {"enter_tutorial", Plain([](MenuScreen& m) {
         m.CloseModalDialogs();
         m.PushSubmenu(Submenu_Tutorial);
       })},
      {"tutorial_back", Plain([](MenuScreen& m) { m.m_tutorial->Leave(); })},
      {"start_tutorial_challenge", [](MenuScreen& m, const char*, const char* sender) {
         m.m_tutorial->StartChallengeFromSender(sender);
       }},

      // The full-screen popup: ladder, match history and ranks.
      {"ladder_scroll", [](MenuScreen& m, const char* arguments, const char*) {
         m.Fullscreen().FillLadderRows(atoi(arguments));
       }},
      {"history_scroll", [](MenuScreen& m, const char* arguments, const char*) {
         m.Fullscreen().FillHistoryRows(atoi(arguments));
       }},
      {"close_fullscreen_popup", Plain([](MenuScreen& m) { m.CloseFullscreenPopup(); })},
      {"fullscreen_popup_scroll", [](MenuScreen& m, const char* arguments, const char*) {
         m.Fullscreen().Scroll(static_cast<float>(atoi(arguments)));
       }},
      {"online_details", [](MenuScreen& m, const char* arguments, const char*) {
         m.Fullscreen().Show(atoi(arguments));
       }},
      {"fullscreen_popup_tab_selected", [](MenuScreen& m, const char*, const char* sender) {
         // The touch area sits in its tab: the tab is the sender's parent.
         std::string path = sender;
         const size_t dot = path.rfind('.');
         if (dot != std::string::npos && path.compare(dot + 1, std::string::npos, "touch") == 0) {
           path.resize(dot);
         }
         m.Fullscreen().TabSelected(path.c_str());
       }},

      // The client update dialog.
      {"update_open_appstore", Plain([](MenuScreen& m) {
         PLOG_ERROR("update_open_appstore should not be sent except on iOS and Android.");
         m.SetLayerEnabled(SceneLayer_UpdateDialog, false);
       })},
      {"update_retry", Plain([](MenuScreen& m) { m.UpdateDialog().Retry(); })},
      {"update_patch_binary", Plain([](MenuScreen& m) { m.UpdateDialog().PatchBinary(); })},

      // The inbox.
      {"next_message", Plain([](MenuScreen& m) { m.Inbox().Next(); })},
      {"message_item_touched",
       [](MenuScreen& m, const char*, const char* sender) { m.Inbox().ItemTouched(sender); }},
      {"message_item_released", Plain([](MenuScreen& m) { m.Inbox().ItemReleased(); })},

      // Options, logout and account changes, hints and indicators.
      {"change_username", Plain([](MenuScreen& m) { m.Options().ConfirmChangeUserName(); })},
      {"logout_prompt_yes", Plain([](MenuScreen& m) {
         m.CloseModalDialogs();
         m.Options().Logout();
       })},
      {"show_options", Plain([](MenuScreen& m) { m.Options().ShowOptionsDialog(); })},
      {"close_options", Plain([](MenuScreen& m) { m.CloseModalDialogs(); })},
      {"show_credits", Plain([](MenuScreen& m) { m.CloseModalDialogs(); })},
      {"logout", Plain([](MenuScreen& m) { m.Options().RequestLogout(); })},
      {"close_bug_report", Plain([](MenuScreen& m) { m.CloseModalDialogs(); })},
      {"new_player_hint_apply", [](MenuScreen& m, const char* arguments, const char*) {
         m.Options().CloseNewPlayerHint();
         const int index = atoi(arguments);
         if (index >= 0 && index < MenuOptions::kHints) m.Options().ApplyNewPlayerHint(index);
       }},
      {"new_player_hint_dismiss", [](MenuScreen& m, const char* arguments, const char*) {
         m.Options().DismissNewPlayerHint(atoi(arguments));
       }},
      {"settings_changed", Plain([](MenuScreen& m) {
         m.Options().UpdateMusicIndicator();
         m.Options().UpdateMenuParticles();
       })},
      {"show_reset_progress", Plain([](MenuScreen& m) { m.Options().ShowResetProgressPopup(); })},
      {"reset_progress", Plain([](MenuScreen& m) { m.Options().ConfirmResetProgress(); })},
      {"show_change_password",
       Plain([](MenuScreen& m) { m.Options().ShowChangePasswordPopup(); })},
      {"change_password", Plain([](MenuScreen& m) { m.Options().ConfirmChangePassword(); })},
      {"show_change_displayName", Plain([](MenuScreen& m) {
         m.Options().ShowChangeUserNamePopup("Enter the new display name.");
       })},

      // Daily quests and seasons.
      {"new_feature_ok", Plain([](MenuScreen& m) {
         if (Entity* container = m.m_featurePopupRoot->FindChild("container")) {
           container->SetVisible(false);
         }
         m.SetLayerEnabled(SceneLayer_FeaturePopups, false);
         const std::vector<std::string> completed = g_clientApp->GetLastGame().completedQuestIds;
         m.Quests().Refresh(false, &completed, -1);
       })},
      {"show_daily_quests", Plain([](MenuScreen& m) { m.Quests().RequestPlayerData(); })},
      {"close_daily_quests", Plain([](MenuScreen& m) { m.Quests().Close(); })},
      {"quest_check_anim_done", [](MenuScreen& m, const char*, const char* sender) {
         m.Quests().CheckAnimationDone(sender);
       }},
      {"quest_disappear_anim_done",
       [](MenuScreen& m, const char*, const char* sender) { m.Quests().DisappearDone(sender); }},
      {"daily_quest_reroll", [](MenuScreen& m, const char* arguments, const char*) {
         m.Quests().Reroll(atoi(arguments));
       }},
      {"premium_reward_claim", Plain([](MenuScreen& m) { m.Quests().ClaimPremiumReward(); })},
      {"season_rank_appear_anim_done",
       Plain([](MenuScreen& m) { m.Quests().ShowSeasonButton(MenuQuests::Season_Rank); })},
      {"season_items_appear_anim_done",
       Plain([](MenuScreen& m) { m.Quests().ShowSeasonButton(MenuQuests::Season_Items); })},
      {"season_gold_appear_anim_done",
       Plain([](MenuScreen& m) { m.Quests().ShowSeasonButton(MenuQuests::Season_Gold); })},
      {"season_overlay_appear_anim_done",
       Plain([](MenuScreen& m) { m.Quests().ShowSeasonButton(MenuQuests::Season_Overlay); })},
      {"season_newrank_appear_anim_done",
       Plain([](MenuScreen& m) { m.Quests().ShowSeasonButton(MenuQuests::Season_NewRank); })},
      {"season_oldrank_next",
       Plain([](MenuScreen& m) { m.Quests().SeasonNext(MenuQuests::Season_Rank); })},
      {"season_overlay_next",
       Plain([](MenuScreen& m) { m.Quests().SeasonNext(MenuQuests::Season_Overlay); })},
      {"season_items_next",
       Plain([](MenuScreen& m) { m.Quests().SeasonNext(MenuQuests::Season_Items); })},
      {"season_gold_next",
       Plain([](MenuScreen& m) { m.Quests().SeasonNext(MenuQuests::Season_Gold); })},
      {"season_thanks", Plain([](MenuScreen& m) {
         PLog("Season thanks button press");
         m.Quests().ClaimSeasonRewards();
       })},

      // Achievements, rate-us, sponsored videos and the purchased items popup.
      {"itempopup_continue",
       Plain([](MenuScreen& m) { m.Achievements().HideItemsPopup(false); })},
      {"itempopup_back", Plain([](MenuScreen& m) { m.Achievements().HideItemsPopup(true); })},
      {"watch_ad", Plain([](MenuScreen&) {})},
      {"achievements_button_pressed", Plain([](MenuScreen&) {})},
      {"reset_achievements", Plain([](MenuScreen&) { g_clientApp->AchievementsReset(); })},
      {"rate_yes", Plain([](MenuScreen& m) { m.Achievements().AnswerRateUs(true); })},
      {"rate_no", Plain([](MenuScreen& m) { m.Achievements().AnswerRateUs(false); })},
      {"open_upgrade", Plain([](MenuScreen&) {})},

      // Coffers, the currency header and buying a coffer with gold.
      {"buybox_gold", Plain([](MenuScreen& m) { m.Coffers().BuyForGold(); })},
      {"lootbox_back", Guarded([](MenuScreen& m) { m.Coffers().Back(); })},
      {"lootbox_transition_done", Plain([](MenuScreen& m) { m.Coffers().TransitionDone(); })},
      {"lootBox_show_done", Plain([](MenuScreen& m) {
         if (!g_app->GetPrefBool("fast_open_boxes", false)) return;
         m.SetLayerEnabled(SceneLayer_LootBox, true);
         m.Coffers().GetBackButton()->SetEnabled(false);
         m.Coffers().StartOpening();
       })},
      {"lootbox_item_moved", Plain([](MenuScreen& m) { m.Coffers().FlipArriving(); })},
      {"open_lootBox", Plain([](MenuScreen& m) {
         m.SetLayerEnabled(SceneLayer_LootBox, true);
         m.Coffers().GetBackButton()->SetEnabled(false);
         m.Coffers().StartOpening();
       })},
      {"open_box", Plain([](MenuScreen& m) { m.Coffers().Open(); })},
      {"lootbox_ok", Guarded([](MenuScreen& m) { m.Coffers().Ok(); })},
      {"lootbox_store", Plain([](MenuScreen& m) { m.Coffers().OpenStore(); })},
      {"box_open_complete",
       Plain([](MenuScreen& m) { m.Coffers().SetState(MenuCoffers::State_Revealed); })},
      {"lootbox_flip_item",
       [](MenuScreen& m, const char*, const char* sender) { m.Coffers().FlipFromSender(sender); }},
      {"lootbox_show_item_tooltip",
       [](MenuScreen& m, const char*, const char* sender) { m.Coffers().ShowItemTooltip(sender); }},
      {"lootbox_hide_item_tooltip", Plain([](MenuScreen&) {})},
      {"lootbox_hint_yes", Plain([](MenuScreen& m) { m.Coffers().HideHint(); })},
  };
  return kTable;
}

bool MenuScreen::Dispatch(const char* name, const char* arguments, const char* sender) {
  static const std::unordered_map<std::string_view, const Action*> kIndex = [] {
    std::unordered_map<std::string_view, const Action*> index;
    for (const auto& [event, action] : EventTable()) index.emplace(event, &action);
    return index;
  }();
  auto found = kIndex.find(name);
  if (found == kIndex.end()) return false;
  (*found->second)(*this, arguments, sender);
  return true;
}

void MenuScreen::Fallback(const char* name, const char* arguments, const char* sender) {
  // The settings dialog's own toggles, then the store; the rest is the
  // scene script's.
  if (g_clientApp->SettingsDialogMessage(m_settingsDialog, name, arguments, sender)) return;
  if (m_store && m_store->ProcessMessage(name, arguments, sender)) return;
  Scene::ProcessMessage(name, arguments, sender);
}

void MenuScreen::ProcessMessage(const char* name, const char* arguments, const char* sender) {
  if (!name) return;
  if (!arguments) arguments = "";
  if (!sender) sender = "";
  if (!Dispatch(name, arguments, sender)) Fallback(name, arguments, sender);
}

void MenuScreen::OpenTermsConditions() {
  if (!IsSafeExternalURL(m_termsURL)) {
    PLOG_ERROR("Not opening the terms page: the address is not an https URL.");
    return;
  }
  POpenURL(m_termsURL.c_str());
}

// The menu's interface events: every button, state and animation of the
// description posts a message to "SCENE"; the name picks the action by exact
// comparison. A name the table does not hold goes on to the scene script.
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "client/app/corveline_app.h"
#include "client/menu/menu_screen.h"
#include "engine/entity/entity.h"
#include "engine/entity/ui/button.h"
#include "engine/platform/log.h"
#include "engine/platform/window.h"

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
         // The signed-in profile popup belongs to the account screens; an
         // anonymous account registers.
         if (!m.HasEmailAccount()) m.ShowRegisterGroup();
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
      // The store.
      {"store_close", Guarded([](MenuScreen& m) {
         m.m_store->ProcessMessage("store_close", "", "");
         m.ReenterCurrentSubmenu(true);
       })},
      {"premium_store", Plain([](MenuScreen& m) {
         m.SetLayerEnabled(SceneLayer_DailyQuests, false);
         m.m_store->Open(Store::StoreTab_Premium, true, nullptr);
       })},
      {"screen_info", [](MenuScreen& m, const char* arguments, const char* sender) {
         if (m.IsLayerEnabled(SceneLayer_Store)) m.m_store->ProcessMessage("screen_info", arguments, sender);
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

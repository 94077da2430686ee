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
      // Practice and tavern games.
      {"enter_practice", Plain([](MenuScreen& m) { m.PushSubmenu(Submenu_Practice); })},
      {"enter_tavern", Plain([](MenuScreen& m) { m.PushSubmenu(Submenu_Tavern); })},
      // The bot sheet's and the second tavern sheet's arrows; the player's own
      // sheet is the character sheet's.
      {"class_prev",
       [](MenuScreen& m, const char* arguments, const char* sender) {
         if (!m.m_soloPlay.SwitchSheetHero(sender, -1)) m.Fallback("class_prev", arguments, sender);
       }},
      {"class_next",
       [](MenuScreen& m, const char* arguments, const char* sender) {
         if (!m.m_soloPlay.SwitchSheetHero(sender, 1)) m.Fallback("class_next", arguments, sender);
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
      {"close_info_box", Plain([](MenuScreen& m) { m.m_infoBox.Hide(); })},
      {"version_toggle_details",
       Plain([](MenuScreen& m) { m.UpdateVersionLabel(!m.m_versionDetails); })},
      {"dismiss_connection_error", Plain([](MenuScreen& m) { m.DismissConnectionError(); })},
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
  // The settings dialog's own toggles, then (once it is on this screen) the
  // store; the rest is the scene script's.
  if (g_clientApp->SettingsDialogMessage(m_settingsDialog, name, arguments, sender)) return;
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

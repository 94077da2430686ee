// The services of the application that both screens use: the game's entity
// types, the settings dialog, bug reports and the sponsored-video reward
// pieces.
#include "client/app/ad_reward.h"
#include "client/app/bug_report.h"
#include "client/app/chat_widget.h"
#include "client/app/corveline_app.h"
#include "client/app/item_frame.h"
#include "client/app/popup.h"
#include "client/app/settings_dialog.h"
#include "client/duel/effect_icon.h"

namespace {

// The window, the preferences and the active scene of the application.
SettingsHost g_settingsHost;

}  // namespace

void CorvelineApp::RegisterEntityTypes() {
  // The base types go in first, then the game's own widgets. RegisterGameWidgetTypes names
  // "entity" and "sprite" as parents, so those have to be known by then.
  PelluxApp::RegisterEntityTypes();
  RegisterGameWidgetTypes();
  RegisterDuelWidgetTypes();
  RegisterChatWidgetType();
}

// The leading :: reaches the free function of the same name; without it this method would call
// itself without end.
void CorvelineApp::InitSettingsDialog(SettingsDialog& dialog, Entity* root) {
  ::InitSettingsDialog(dialog, root);
}

// Opening and applying share the one g_settingsHost, so both work on the same window and
// preferences; cancelling needs no host.
void CorvelineApp::OpenSettingsDialog(SettingsDialog& dialog) {
  ::OpenSettingsDialog(dialog, g_settingsHost);
}

bool CorvelineApp::SettingsDialogMessage(SettingsDialog& dialog, const char* name,
                                         const char* arguments, const char* sender) {
  // Only the message name decides what happens; the arguments and the sender are dropped here.
  return ::SettingsDialogMessage(dialog, name);
}

void CorvelineApp::ApplySettingsDialog(SettingsDialog& dialog) {
  ::ApplySettingsDialog(dialog, g_settingsHost);
}

void CorvelineApp::CancelSettingsDialog(SettingsDialog& dialog) { ::CancelSettingsDialog(dialog); }

void CorvelineApp::WriteBugReport(Popup* popup, bool userInitiated, const std::string& text) {
  std::string path;
  // Saving comes before the popup is looked at, so a null popup still leaves a report on disk, and
  // a failed save shows no notice naming a file.
  if (!SaveBugReport(text, userInitiated, CurrentLocalTime(), &path)) return;
  if (popup == nullptr) return;
  TextAreaBuffer notice;
  BuildBugReportNotice(notice, userInitiated, path);
  popup->SetRichText(notice);
  // Fitting follows SetRichText because the popup has to hold the notice before it can be sized.
  FitBugReportPopup(*popup);
  popup->Show(0.0f, 0);
}

bool CorvelineApp::FillAdRewardRequest(JsonValue& body, const char* rewardType,
                                       const std::string& playerName) {
  return ::FillAdRewardRequest(body, m_sessionToken, rewardType, playerName);
}

void CorvelineApp::ShowAdRewardPopup(Popup* popup, int gold) {
  TextAreaBuffer text;
  BuildAdRewardText(text, gold);
  popup->SetRichText(text);
  popup->SetSize(700, 354, true);
}

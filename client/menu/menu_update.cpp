/*
 * Polls two engine states once a frame, the update check and the update process, and turns their
 * results into looks of one popup. Update first handles a finished check, which may start a
 * download, and then the process state, so both can act in one frame. A handled result is reset,
 * otherwise the same dialog would be set up again in the next frame. Bind has to run first,
 * because the other methods use the entities it finds without testing them.
 */
#include "client/menu/menu_update.h"

#include <string>

#include "client/app/corveline_app.h"
#include "client/menu/menu_screen.h"
#include "engine/app/updater.h"
#include "engine/entity/animation_channel.h"
#include "engine/entity/entity.h"
#include "engine/entity/ui/button.h"
#include "engine/filesystem/package.h"
#include "engine/platform/log.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "engine/render/text_markup.h"

namespace {

// The message's box: three wrapped lines and the button row under them.
constexpr int kDialogTextHeight = 340;

// The file and line reported are those of this helper, so `what` is what tells one failed lookup
// from another.
void Check(bool bound, const char* what) {
  if (!bound) PFailedCheck(what, __FILE__, __LINE__);
}

}  // namespace

void MenuUpdateDialog::Bind() {
  Entity* layer = m_menu.LayerRoot(MenuScreen::SceneLayer_UpdateDialog);
  Entity* root = layer->FindChild("update_popup");
  Check(root != nullptr, "updatePopupRoot");
  m_popup.Init(root, false);
  m_progressBar = root->FindChild("progress_bar");
  m_button = root->FindChild("button");
  m_continueButton = root->FindChild("continue_button");
  Check(m_progressBar && m_button && m_continueButton,
        "m_updateDlg.progressBarBg && m_updateDlg.button && continueButton");
  // Kept because ShowError moves the button beside Continue; SetButton puts it back from this
  // value.
  m_buttonPos = m_button->GetPosition();
  m_body = dynamic_cast<Sprite*>(m_progressBar->FindChild("body"));
  m_percent = dynamic_cast<TextArea*>(m_progressBar->FindChild("percent"));
  Check(m_body && m_percent, "m_updateDlg.progressBarBody && m_updateDlg.progressPercent");
  // The width in the layout counts as 100 percent. SetProgress scales from it and not from the
  // current size, so repeated calls do not add up.
  m_bodyWidth = m_body->GetSize().x;
  m_popup.Hide();
}

void MenuUpdateDialog::ShowText(int penY, int size, const char* text) {
  TextAreaBuffer buffer;
  buffer.AppendCode(TextEscape_HorizAlign, 1);
  buffer.AppendCode(TextEscape_MovePen, 0, penY);
  buffer.AppendCode(TextEscape_Size, size);
  buffer.Append(text);
  m_popup.SetRichText(buffer);
}

// Returns to the one-button layout, undoing what ShowError may have left. ShowError therefore has
// to call this before it moves the button and shows Continue.
void MenuUpdateDialog::SetButton(const char* label, const char* message) {
  if (auto* button = dynamic_cast<Button*>(m_button)) {
    button->SetText(label);
    button->SetMessage("SCENE", message, "");
  }
  m_button->SetVisible(true);
  m_button->SetPosition(m_buttonPos);
  m_continueButton->SetVisible(false);
}

// With a full width of 400, 25 percent gives a body 100 wide. Nothing is clamped here, so the body
// stays within its full width for 0 to 100.
void MenuUpdateDialog::SetProgress(int percent) {
  Vector2 size = m_body->GetSize();
  size.x = m_bodyWidth * static_cast<float>(percent) / 100.0f;
  m_body->SetSize(size);
  m_percent->SetText((std::to_string(percent) + "%").c_str());
}

void MenuUpdateDialog::ShowError() {
  ShowText(80, 34, "Auto-update failed.\nPlease check your internet connection and try again.");
  m_progressBar->SetVisible(false);
  SetButton("Retry", "update_retry");
  // Nothing was replaced, so the game as it is still plays: Retry and
  // Continue side by side.
  AnimationChannel pair = m_button->FindChannel("pair_pos");
  // Without a usable "pair_pos" channel the button stays where SetButton placed it.
  if (pair.IsValid() && pair.type == ChannelType_Vector2) {
    const Vector2 at = *static_cast<const Vector2*>(pair.value);
    m_button->SetPosition({at.x, at.y, 0.0f});
  }
  m_continueButton->SetVisible(true);
  m_canDismiss = true;
}

bool MenuUpdateDialog::Dismiss() {
  if (!m_canDismiss || !m_menu.IsLayerEnabled(MenuScreen::SceneLayer_UpdateDialog)) return false;
  m_canDismiss = false;
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_UpdateDialog, false);
  return true;
}

void MenuUpdateDialog::Update() {
  const uint32_t check = g_app->GetUpdateCheckState();
  if ((check & Updater::UpdateCheck_Finished) && !(check & Updater::UpdateCheck_Running)) {
    bool show = false;
    // An outdated binary goes before outdated packs: with both flags set, the pack update is not
    // started from this result.
    if (check & Updater::UpdateCheck_BinaryOutdated) {
      show = true;
      if (g_clientApp->IsSteamEnabled()) {
        ShowText(30, 34,
                 "The game must be updated. Please exit the game and update it from Steam.");
        SetButton("Exit", "exit");
        m_progressBar->SetVisible(false);
      } else {
        ShowText(50, 36, "Downloading client update");
        m_progressBar->SetVisible(true);
        m_button->SetVisible(false);
        g_app->StartBinaryUpdate();
      }
    } else if (check & Updater::UpdateCheck_PacksOutdated) {
      show = true;
      ShowText(50, 36, "Updating game content");
      m_progressBar->SetVisible(true);
      m_button->SetVisible(false);
      // Cleared before the update starts, so that BasePacksReplaced in the Finished case speaks of
      // this update alone.
      g_clientApp->ClearBasePacksReplaced();
      // The menu's package is closed while files are being updated; the Finished case opens it
      // again when the menu is kept.
      if (Package* package = m_menu.GetPackage()) package->Close();
      g_app->StartFileUpdate();
    } else if (check & Updater::UpdateCheck_Error) {
      // The index could not be read or did not verify: nothing was replaced.
      show = true;
      ShowError();
    }
    if (show) {
      m_popup.SetSize(800, kDialogTextHeight, false);
      m_popup.ShowAt({1024, 768}, 0.0f, 0);
      SetProgress(0);
      m_menu.SetLayerEnabled(MenuScreen::SceneLayer_UpdateDialog, true);
      m_menu.SetLayerEnabled(MenuScreen::SceneLayer_Messages, false);
    }
    // Also reached when no flag asked for a dialog, so an up-to-date result is consumed as well.
    g_app->ResetUpdateCheckResult();
  }

  switch (g_app->GetUpdateProcessState()) {
    case Updater::UpdateProcessState_BinaryReady:
      ShowText(80, 34, "The game must be restarted to complete the update.");
      m_progressBar->SetVisible(false);
      SetButton("Restart", "update_patch_binary");
      g_app->ResetUpdateProcessState();
      break;
    case Updater::UpdateProcessState_Finished:
      // Reset before the loading below, so that a menu built by ReloadMenu does not meet Finished
      // again.
      g_app->ResetUpdateProcessState();
      if (!g_clientApp->LoadPlayMaterial()) {
        g_app->StopAfterFailedLoad("its play material (game.pak)");
        break;
      }
      if (g_clientApp->BasePacksReplaced()) {
        // The menu's own packages changed: it is built again from them.
        g_clientApp->ReloadMenu();
      } else {
        m_menu.SetLayerEnabled(MenuScreen::SceneLayer_UpdateDialog, false);
        if (Package* package = m_menu.GetPackage()) package->Open("client.pak");
      }
      break;
    case Updater::UpdateProcessState_Error:
      ShowError();
      g_app->ResetUpdateProcessState();
      break;
    case Updater::UpdateProcessState_DownloadingBinary:
    case Updater::UpdateProcessState_UpdatingFiles:
      SetProgress(g_app->GetUpdateProgress());
      break;
    default:
      break;
  }
}

// The old result is dropped before the new check starts, so Update cannot take the earlier error
// for the new answer. Dismissal is off until ShowError allows it again.
void MenuUpdateDialog::Retry() {
  m_canDismiss = false;
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_UpdateDialog, false);
  g_app->ResetUpdateCheckResult();
  g_app->StartUpdateCheck();
}

void MenuUpdateDialog::PatchBinary() { g_app->LaunchPatcher(); }

/*
 * Runs the tutorial screen: a column of challenge rows, a completion popup and the start of a
 * challenge's duel. Bind must come first, as it finds the entities the rest works on.
 * EnterTutorialMenu then derives what each row shows from two inputs, the bit mask of claimed
 * rewards and the global index of the challenge that just ended. A press on a row goes from the
 * sender's name to an index, then to a session that is handed to the client app.
 */
#include "client/menu/tutorial_menu.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "client/app/corveline_app.h"
#include "client/menu/menu_screen.h"
#include "client/sessions/tutorial_game_session.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/require_child.h"
#include "engine/entity/ui/button.h"
#include "engine/platform/log.h"
#include "engine/platform/window.h"
#include "engine/render/text_area.h"
#include "engine/render/text_markup.h"
#include "engine/support/json.h"
#include "game/play_material_db.h"

namespace {

const char kCompleteDescription[] =
    "CONGRATULATIONS!\n\nYou have completed the tutorial.\nDon't forget to claim your "
    "rewards.\n\n";

bool HasState(Entity* entity, const char* state) {
  return entity != nullptr && entity->FindState(state) != nullptr;
}

// A null entity, or one without a current state, gives false.
bool InState(Entity* entity, const char* state) {
  EntityState* current = entity ? entity->GetCurrentState() : nullptr;
  return current != nullptr && current->GetName() == state;
}

}  // namespace

// A reward of 50 reads "Reward: 50 gold", or "Claimed: 50 gold" once claimed; zero or less leaves
// the text empty.
std::string TutorialMenu::RewardText(const TutorialChallenge& challenge, bool claimed) {
  if (challenge.reward <= 0) return "";
  const std::string gold = std::to_string(challenge.reward) + " gold";
  return claimed ? "Claimed: " + gold : "Reward: " + gold;
}

// ---- Binding ---------------------------------------------------------------

void TutorialMenu::Bind() {
  Entity* main = m_menu.LayerRoot(MenuScreen::SceneLayer_Main);
  m_root = RequireChild(main, "tutorial_screen", "m_tutorialScreen.root");
  m_optionsButton = RequireChild(m_root, "options_button", "m_tutorialScreen.m_optionsButton");
  // These two buttons are optional, unlike the children fetched with RequireChild, so each use
  // tests them for null.
  m_backButton = m_root->FindChild("back_button");
  m_quitButton = m_root->FindChild("quit_button");
  for (int i = 0; i < kChallenges; ++i) {
    const std::string name = "challenge_" + std::to_string(i + 1);
    Challenge& row = m_challenges[i];
    row.root = RequireChild(m_root, name.c_str(), "challengeRoot");
    row.bgr = RequireChild(row.root, "completed_bgr", "challenges[i].bgr");
    row.check = RequireChild(row.root, "check", "challenges[i].check");
    row.playButton = RequireChild(row.root, "play", "challenges[i].playButton");
    row.selected = RequireChild(row.root, "selection", "challenges[i].selected");
    row.reward = RequireChild<TextArea>(row.root, "reward", "challenges[i].reward");
    // Checked here because EnterTutorialMenu enters both states without looking them up first.
    if (!HasState(row.check, "idle") || !HasState(row.check, "apply")) {
      PFailedCheck("challenges[i].check states", __FILE__, __LINE__);
    }
  }

  CompletePopup& popup = m_completePopup;
  popup.root = RequireChild(m_root, "tutorial_complete", "m_tutorialCompletePopup.root");
  popup.bgr = RequireChild(popup.root, "background", "m_tutorialCompletePopup.bgr");
  popup.title = RequireChild<TextArea>(popup.root, "title", "m_tutorialCompletePopup.title");
  popup.description =
      RequireChild<TextArea>(popup.root, "description", "m_tutorialCompletePopup.description");
  popup.image = RequireChild(popup.root, "icon", "m_tutorialCompletePopup.image");
  popup.buttons[0] =
      RequireChild<Button>(popup.root, "button_1", "m_tutorialCompletePopup.buttons[0]");
  popup.buttons[1] =
      RequireChild<Button>(popup.root, "button_2", "m_tutorialCompletePopup.buttons[1]");
  popup.root->SetVisible(false);
  popup.image->SetVisible(false);
  popup.buttons[1]->SetVisible(false);
  popup.title->SetText("Tutorial");
  TextAreaBuffer text;
  text.AppendCode(TextEscape_Size, 78);
  text.Append(kCompleteDescription);
  popup.description->SetText(text.bytes);
  popup.buttons[0]->SetText("Continue");
  popup.buttons[0]->SetMessage("SCENE", "tutorial_back", "");
}

void TutorialMenu::Layout(float left) {
  for (Entity* docked : {m_optionsButton, m_backButton, m_quitButton}) {
    if (!docked) continue;
    Vector3 position = docked->GetPosition();
    position.x = left + kLeftEdgeInset;
    docked->SetPosition(position);
  }
}

// ---- Entering ----------------------------------------------------------------

int64_t TutorialMenu::ClaimedRewards() const {
  // A bit mask, not a count: bit i stands for challenge i, so 3 (binary 11) means the first two
  // rewards are claimed.
  return m_menu.GetStats().get("tutorial_claimed_rewards").asInt64();
}

void TutorialMenu::EnterStateIfAway(Entity* entity, const char* state) {
  // Entering a state the entity is already in would start it again, so that case is skipped.
  // HasState also filters out a null entity.
  if (HasState(entity, state) && !InState(entity, state)) entity->EnterState(state, true);
}

bool TutorialMenu::HasBack() const { return m_menu.m_backButton->IsVisible(); }

bool TutorialMenu::IsCompletePopupVisible() const {
  return m_completePopup.root && m_completePopup.root->IsVisible();
}

void TutorialMenu::EnterTutorialMenu() {
  // The challenge that just ended is shown once.
  const int32_t completed = g_completedTutorialChallenge;
  g_completedTutorialChallenge = -1;
  const uint64_t claimed = static_cast<uint64_t>(ClaimedRewards());
  const int count =
      static_cast<int>(std::min<size_t>(g_playMaterialDB.tutorialChallenges.size(), kChallenges));
  // Tests the bit of the last challenge: with four challenges, 7 >> 3 is 0 (not claimed) and 15 >>
  // 3 is 1 (claimed). An empty list counts as claimed, which also keeps the shift from going to
  // -1.
  const bool lastClaimed = count == 0 || ((claimed >> (count - 1)) & 1u) != 0;

  // The popup needs a challenge that just ended. For accounts created after the tutorial rewards,
  // the last reward must be claimed as well; for other accounts any ended challenge is enough.
  const bool popup =
      completed >= 0 && (lastClaimed || !m_menu.AccountCreatedAfterTutorialRewards());
  m_completePopup.root->SetVisible(popup);
  // Back and quit exclude each other, and the popup hides both. HasBack reads its answer from this
  // button's visibility.
  m_menu.m_backButton->SetVisible(!popup && lastClaimed);
  if (m_backButton) m_backButton->SetVisible(m_menu.m_backButton->IsVisible());
  // A player who cannot go back yet can still leave the game from here.
  if (m_quitButton) m_quitButton->SetVisible(!popup && !lastClaimed);

  // Only the first unclaimed row gets the play button. With claimed = 1 and four challenges, row 0
  // is checked, row 1 is playable, and rows 2 and 3 keep the background without a button.
  bool playableFound = false;
  for (int i = 0; i < kChallenges; ++i) {
    Challenge& row = m_challenges[i];
    // A row the play material has no challenge for is left out.
    row.root->SetVisible(i < count);
    if (i >= count) continue;
    row.bgr->SetVisible(true);
    row.playButton->SetVisible(false);
    row.reward->SetText(RewardText(g_playMaterialDB.tutorialChallenges[static_cast<size_t>(i)],
                                   ((claimed >> i) & 1u) != 0)
                            .c_str());
    if ((claimed >> i) & 1u) {
      row.check->SetVisible(true);
      // Only the challenge that just ended enters "apply"; rows claimed earlier go straight to
      // "idle".
      row.check->EnterState(i == completed ? "apply" : "idle", true);
    } else if (!playableFound) {
      playableFound = true;
      row.bgr->SetVisible(false);
      row.playButton->SetVisible(true);
      row.check->SetVisible(false);
      row.check->EnterState("idle", true);
    } else {
      row.check->SetVisible(false);
      row.check->EnterState("idle", true);
    }
    row.selected->SetVisible(row.playButton->IsVisible());
  }

  // The tutorial has no character sheet: it leaves, or stays away.
  Entity* sheet = m_menu.m_playerSheetRoot;
  if (HasState(sheet, "out")) {
    EnterStateIfAway(sheet, "out");
  } else if (sheet) {
    sheet->SetVisible(true);
  }
}

// ---- Starting a challenge ------------------------------------------------------

int32_t TutorialMenu::ChallengeIndexFromSender(const char* sender) {
  // Only the character right after the last underscore counts: "challenge_3" gives 2. A null name,
  // a missing underscore, a name ending in one, or a digit outside 1 to kChallenges gives -1.
  const char* underscore = sender ? strrchr(sender, '_') : nullptr;
  if (!underscore) return -1;
  const char digit = underscore[1];
  if (digit < '1' || digit > '0' + kChallenges) return -1;
  return digit - '1';
}

void TutorialMenu::StartChallengeFromSender(const char* sender) {
  if (!sender || !strchr(sender, '_')) PFailedCheck("underscore", __FILE__, __LINE__);
  const int32_t index = ChallengeIndexFromSender(sender);
  if (index < 0 || index >= kChallenges) {
    PFailedCheck("challengeIdx >= 0 && challengeIdx < 4", __FILE__, __LINE__);
  }
  // Only a challenge up to the next unclaimed one may start, and only one:
  // a second press while the duel loads would report a start that is dropped.
  if (index > ClaimedRewards() || g_clientApp->GetLoadingScreen()) return;
  StartTutorialMission(index);
}

GameSession* TutorialMenu::MakeTutorialSession(int32_t index, const std::string& sessionToken) {
  // The unique_ptr deletes the session when init fails. On success release() gives it up, and the
  // caller owns the raw pointer.
  auto session = std::make_unique<TutorialGameSession>(g_clientApp);
  if (!session->init(index, sessionToken)) return nullptr;
  return session.release();
}

bool TutorialMenu::StartTutorialMission(int32_t index) {
  // A claimed reward is not claimed again: the session gets no token.
  const bool claimed = ((static_cast<uint64_t>(ClaimedRewards()) >> index) & 1u) != 0;
  const std::string token = claimed ? std::string() : g_clientApp->GetSessionToken();
  g_returnSubmenu = MenuScreen::Submenu_Tutorial;
  // The session is made before the event is recorded and the fade begins, so a failure leaves the
  // menu on screen with just the error box. An unset makeSession ends the same way as a failed
  // init.
  GameSession* session = makeSession ? makeSession(index, token) : nullptr;
  if (!session) {
    PMessageBox("Error", "Cannot initialize game.");
    return false;
  }
  const std::string failKey = "tutorial_fail_count_" + std::to_string(index);
  const int32_t failCount = g_app->GetPrefInt(failKey.c_str(), 0);
  JsonValue parameters(JsonValue::Type_Object);
  parameters.member("missionIndex").setInt64(index);
  parameters.member("missionFailCount").setInt64(failCount);
  g_clientApp->TrackingRecordEvent("tutorialMissionStarted", parameters);
  // The fader's layer is switched on before the fader enters its state.
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_Fader, true);
  if (Entity* fader = m_menu.m_fader) fader->EnterState("fade_out", true);
  g_clientApp->StartGame(session);
  return true;
}

// ---- Leaving ---------------------------------------------------------------------

void TutorialMenu::Leave() {
  m_completePopup.root->SetVisible(false);
  EnterStateIfAway(m_menu.m_playerSheetRoot, "out");
  EnterStateIfAway(m_menu.m_mainMenuGrp, "out");
  // With a single entry on the stack there is no submenu to return to, so the menu stays where it
  // is.
  if (m_menu.GetSubmenuStack().size() > 1) m_menu.GoBack();
}

// The tutorial submenu (submenu 6): one row per challenge of "tutorial.xml".
// A challenge whose reward was claimed carries a check mark, the first
// unclaimed one can be played, later ones wait. The challenge just finished
// (g_completedTutorialChallenge, set by the tutorial session) animates its
// mark once, and may open the completion popup.
//
// Progress is the account statistic "tutorial_claimed_rewards": bit i set =
// the reward of challenge i was claimed. Losses are counted by the session
// in the preferences "tutorial_fail_count_<index>".
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class Button;
class Entity;
class GameSession;
class MenuScreen;
class TextArea;
struct TutorialChallenge;

class TutorialMenu {
 public:
  static constexpr int kChallenges = 4;
  // Accounts created from then on (seconds since 1970) see the completion
  // popup only once the whole tutorial is claimed.
  static constexpr int64_t kTutorialRewardsSince = 1554670800;

  struct Challenge {
    Entity* root = nullptr;
    Entity* bgr = nullptr;    // shown unless the row can be played
    Entity* check = nullptr;  // states "idle" and "apply"
    Entity* playButton = nullptr;
    Entity* selected = nullptr;
    TextArea* reward = nullptr;  // the gold the challenge pays, or that it paid
  };
  struct CompletePopup {
    Entity* root = nullptr;
    Entity* bgr = nullptr;
    TextArea* title = nullptr;
    TextArea* description = nullptr;
    Entity* image = nullptr;
    Button* buttons[2] = {};
  };

  explicit TutorialMenu(MenuScreen& menu) : m_menu(menu) {}

  // Binds "tutorial_screen" of the main layer; a missing part stops the program.
  void Bind();
  // The enter handler of submenu 6: rebuilds the rows from the claimed
  // rewards and takes the challenge that just ended.
  void EnterTutorialMenu();
  // "start_tutorial_challenge": the challenge number follows the last "_"
  // of the sender's name.
  void StartChallengeFromSender(const char* sender);
  // False (with the "Error" box) when the session cannot be initialised.
  bool StartTutorialMission(int32_t index);
  // "tutorial_back", also the completion popup's button.
  void Leave();
  // The screen's options, back and quit buttons at the window's left edge.
  void Layout(float left);

  bool IsCompletePopupVisible() const;
  // True while the screen offers BACK (the last challenge is claimed).
  bool HasBack() const;
  const Challenge& GetChallenge(int index) const { return m_challenges[index]; }
  const CompletePopup& GetCompletePopup() const { return m_completePopup; }
  Entity* GetRoot() const { return m_root; }

  // Makes and initialises the session of a challenge; null when that fails.
  // Tests may replace it to see the token a challenge starts with.
  using SessionFactory =
      std::function<GameSession*(int32_t index, const std::string& sessionToken)>;
  SessionFactory makeSession = &MakeTutorialSession;
  static GameSession* MakeTutorialSession(int32_t index, const std::string& sessionToken);

  // The challenge number a sender names (its text after the last "_" starts
  // with the digit); -1 when the sender has no "_" or no digit 1 to 4 there.
  static int32_t ChallengeIndexFromSender(const char* sender);
  // A row's reward line: what winning pays, or that it was paid; nothing for
  // a challenge that pays no gold.
  static std::string RewardText(const TutorialChallenge& challenge, bool claimed);

 private:
  int64_t ClaimedRewards() const;
  void EnterStateIfAway(Entity* entity, const char* state);

  MenuScreen& m_menu;
  Entity* m_root = nullptr;
  Entity* m_optionsButton = nullptr;
  // The screen's own picture of the menu's back button; may be absent.
  Entity* m_backButton = nullptr;
  // In BACK's place while the tutorial has no back; may be absent.
  Entity* m_quitButton = nullptr;
  Challenge m_challenges[kChallenges];
  CompletePopup m_completePopup;
};

// The menu as a player goes through it, duels included: frames of simulated
// time, clicks through the window's input, and the first practice mission
// won by the duel screen's own input (PELLUX_AUTOPLAY).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "client/app/corveline_app.h"
#include "client/app/store.h"
#include "client/duel/game_screen.h"
#include "client/menu/menu_coffers.h"
#include "client/sessions/ai_game_session.h"
#include "engine/entity/ui/button.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "tests/client/fake_steam.h"
#include "tests/client/markup_text.h"
#include "tests/client/menu/menu_fixture.h"
#include "tests/support/waiting.h"

namespace menu_test {

// The names a duel's game-over shows under its two blazons, screen side 0
// (the player's) first, as the player reads them.
inline std::vector<std::string> GameOverNames(GameScreen* duel) {
  std::vector<std::string> names;
  for (const char* side : {"blazon_p0", "blazon_p1"}) {
    const std::string path = std::string("game_over_grp.game_over.") + side + ".name";
    auto* name = dynamic_cast<TextArea*>(duel->FindEntity(path.c_str()));
    names.push_back(name && IsEntityShown(duel, name) ? PlainTextOf(name->GetTextBytes()) : "");
  }
  return names;
}

class PlayedMenuTest : public MenuTest {
 protected:
  void TearDown() override {
    unsetenv("PELLUX_AUTOPLAY");
    MenuTest::TearDown();
  }
  GameScreen* Duel() { return dynamic_cast<GameScreen*>(m_app->GetGameScreen()); }
  // The duel is the current scene and its loading screen is gone.
  bool DuelOnScreen() {
    return Duel() && m_app->GetScene() == Duel() && m_app->GetLoadingScreen() == nullptr;
  }
  // Frames of a tenth of a second until `done`, for at most `seconds` of
  // wall time (a sanitized build on a busy machine is slow): a duel's turns
  // and animations want simulated time, the screens load in real time.
  bool Play(const std::function<bool()>& done, double seconds = 300.0) {
    return WaitUntil(
        done, [&] { Frame(0.1f); }, seconds, 0);
  }
  void ClickButton(Scene* scene, const char* path) {
    auto* button = dynamic_cast<Button*>(scene->FindEntity(path));
    ASSERT_NE(button, nullptr) << path;
    Click(button->GetSprite());
  }
  // The duel's MENU, then `button` of its dialog (Quit or Surrender) and YES
  // to the question it asks, all by clicks.
  void LeaveByTheMenu(GameScreen* duel, const char* button) {
    ClickButton(duel, "align1.options_button");
    ASSERT_TRUE(Play([&] { return duel->IsLayerOn(GameScreen::SceneLayer_Options); }, 60.0))
        << m_log.Added();
    for (int i = 0; i < 5; ++i) Frame(0.1f);
    ClickButton(duel, button);
    Entity* question = duel->FindEntity("leave_confirm");
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(Play([&] { return question->IsVisible(); })) << m_log.Added();
    for (int i = 0; i < 5; ++i) Frame(0.1f);
    ClickButton(duel, "leave_confirm.yes_button");
  }
  // Whether an analytics event of that name left, with `field` in its body.
  bool EventSent(const char* name, const char* field = nullptr) const {
    for (const auto& [url, body] : m_events) {
      if (body.find(std::string("\"") + name + "\"") != std::string::npos &&
          (!field || body.find(field) != std::string::npos)) {
        return true;
      }
    }
    return false;
  }
  bool StoreSettled() {
    return RunUntil([&] { return !Menu()->GetStore()->IsRequestInFlight(); });
  }
  // The store opened and its second box pack bought through Steam, which
  // authorizes order `orderID`; the store stays open on its thank-you.
  void BuyBoxPackThroughSteam(FakeSteam* steam, uint64_t orderID) {
    Post("store_show");
    ASSERT_TRUE(StoreSettled());
    Frame();
    Menu()->EnqueueMessage("SCENE", "buybox", "",
                           "store.frame.lootbox_container.buy_button_2.image");
    Frame();
    ASSERT_NE(Menu()->GetStore()->PurchaseItem(), nullptr);
    ASSERT_TRUE(StoreSettled());
    MicroTxnAuthorizationResponse_t answer = {};
    answer.m_ulOrderID = orderID;
    answer.m_bAuthorized = 1;
    steam->Post(answer);
    Frame();
    ASSERT_TRUE(StoreSettled());
    ASSERT_TRUE(StoreSettled());
    Frame();
  }
  // From the main menu: a coffer opened, to its items shown.
  void OpenCoffer() {
    Post("open_box");
    Post("open_lootBox");
    ASSERT_TRUE(Settle());
    Frame();
    ASSERT_TRUE(RunUntil([&] {
      return Menu()->Coffers().GetState() == MenuCoffers::State_Revealed;
    })) << m_log.Added();
  }
  // The opened coffer's "OK": the next coffer shown, or none left; then
  // back to the menu.
  void CloseCoffer() {
    Post("lootbox_ok");
    ASSERT_TRUE(RunUntil([&] {
      const int32_t state = Menu()->Coffers().GetState();
      return state == MenuCoffers::State_Empty || state == MenuCoffers::State_Shown;
    })) << m_log.Added();
    Post("lootbox_back");
    Frame();
  }
  // From the practice submenu's selected stage: "PLAY" (clicked where it is
  // drawn with `clickPlay`, else its event posted), the duel fought to its
  // end, the game-over screen and its "CONTINUE" clicked, back in the menu
  // once it has its player data again. Fails unless the duel was won.
  void WinPracticeDuel(bool clickPlay = false) { PlayPracticeDuel(clickPlay, true); }
  // The same for a duel of any outcome, kept in m_lastResult.
  void PlayPracticeDuel(bool clickPlay, bool mustWin) {
    m_app->realDuel = true;
    setenv("PELLUX_AUTOPLAY", "1", 1);
    if (clickPlay) {
      ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(Menu()->FindEntity("solo_play_screen.play_button")));
    } else {
      Post("play_solo");
    }
    ASSERT_TRUE(Play([&] { return DuelOnScreen(); })) << m_log.Added();
    GameScreen* duel = Duel();
    auto* session = dynamic_cast<AiGameSession*>(duel->GetSession());
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(Play([&] { return duel->GetGamePhase() == GameScreen::GamePhase_GameOver; }))
        << m_log.Added();
    m_lastResult = session->m_result;
    if (mustWin) {
      ASSERT_EQ(session->m_result, GameSessionResult_Victory) << "the duel was lost";
    }
    EXPECT_EQ(duel->GetMessagesSkipped(), 0u) << m_log.Added();
    // The game-over screen comes once the loser's blazon has fallen.
    ASSERT_TRUE(Play([&] { return duel->IsLayerOn(GameScreen::SceneLayer_GameOver); }))
        << m_log.Added();
    auto* flag = dynamic_cast<Sprite*>(duel->FindEntity("game_over_grp.game_over.flag"));
    ASSERT_NE(flag, nullptr);
    if (m_lastResult != GameSessionResult_Defeat) {
      // A draw flies the victory flag with the draw's decoration.
      EXPECT_EQ(flag->GetVisual().baseSlot, flag->GetVisual().atlas->FindSlot("flag_victory"));
    }
    ASSERT_TRUE(Play([&] {
      return duel->GetCurrentRewardBox() >= static_cast<int32_t>(duel->GetRewardBoxes().size());
    }));
    // The flag has dropped to its place, as the player sees it.
    ASSERT_TRUE(Play([&] { return flag->GetPosition().y > -61.0f; }));
    Frame(0.1f);
    ReadFrame("played_menu_game_over");
    m_gameOverRewards.clear();
    for (const GameScreen::RewardBox& box : duel->GetRewardBoxes()) {
      if (box.root->IsVisible() && box.description) {
        m_gameOverRewards.push_back(MarkupText(box.description->GetTextBytes()));
      }
    }
    m_gameOverNames = GameOverNames(duel);
    ClickButton(duel, "game_over_grp.exit_button");
    EXPECT_EQ(m_app->GetLastGame().result, m_lastResult);
    ASSERT_TRUE(Play([&] {
      return Menu() && m_app->GetScene() == Menu() && m_app->GetLoadingScreen() == nullptr &&
             !Menu()->IsTransactionInFlight() && Menu()->GetStats().get("gold").asInt64() != 0;
    })) << m_log.Added();
    unsetenv("PELLUX_AUTOPLAY");
    for (int i = 0; i < 10; ++i) Frame(0.1f);
  }

  // The texts of the reward boxes the last duel's game-over showed.
  std::vector<std::string> m_gameOverRewards;
  // The names under its two blazons, the player's side first.
  std::vector<std::string> m_gameOverNames;
  int32_t m_lastResult = 0;
};

}  // namespace menu_test

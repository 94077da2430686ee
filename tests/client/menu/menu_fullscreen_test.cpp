// The full-screen popup against the web API peer: the held ladder, the
// statistics header, the ladder rows and what a short ladder leaves empty.
#include "client/menu/menu_fullscreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "client/app/popup.h"
#include "client/menu/menu_options.h"
#include "client/menu/online_menu.h"
#include "engine/entity/input_process.h"
#include "engine/entity/ui/button.h"
#include "engine/entity/ui/scroll_bar.h"
#include "game/play_material_db.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "tests/client/menu/menu_fixture.h"
#include "tests/support/waiting.h"

namespace menu_test {
namespace {

// The text with its markup codes (and their operands) left out.
std::string Plain(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0x81) {
      i += 4;
    } else if (c == 0x87) {
      i += 1;
    } else if (c >= 0x82 && c <= 0x91 && c != 0x87) {
      continue;
    } else {
      out += text[i];
    }
  }
  return out;
}

class MenuFullscreenTest : public MenuTest {
 protected:
  void SignIn(nlohmann::json stats, int others = 2,
              nlohmann::json extra = nlohmann::json::object()) {
    for (int i = 0; i < others; ++i) {
      WebApiAccount other;
      other.email = "p" + std::to_string(i) + "@example.org";
      other.displayName = "Player " + std::to_string(i);
      other.stats = {{"multiplayer_rating", 2000 - 100 * i}, {"ranked_wins", 40 - i}};
      m_peer.AddAccount(other);
    }
    WebApiAccount ada;
    ada.email = "ada@example.org";
    ada.password = "pw-ada-1";
    ada.displayName = "Ada";
    ada.trackingID = "track-ada";
    ada.stats = std::move(stats);
    ada.extraPlayerData = std::move(extra);
    m_peer.AddAccount(ada);
    m_keyring.secrets["ada@example.org"] = "pw-ada-1";
    StartMenu({{"email", "ada@example.org"}});
    ASSERT_TRUE(Settle());
  }
  MenuFullscreen& Popup() { return Menu()->Fullscreen(); }
  void Open(int tab) {
    Menu()->EnqueueMessage("SCENE", "online_details", std::to_string(tab).c_str(), "test");
    Frame();
    ASSERT_TRUE(Settle());
    Frame();
  }
  // PLAY ONLINE, past the screen's first-visit hint, then DETAILS, all by
  // the mouse.
  void OpenByClicks() {
    ASSERT_TRUE(RunUntil([&] { return !Layer(MenuScreen::SceneLayer_Fader); }));
    ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(Menu()->FindEntity("main_menu_grp.online_button")));
    ASSERT_TRUE(Settle());
    Frames(10);
    DismissFirstVisitHint();
    ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(Menu()->FindEntity("online_screen.details_button")));
    ASSERT_TRUE(Settle());
    Frames(4);
    ASSERT_TRUE(Popup().GetRoot()->IsVisible());
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame(0.1f);
  }
  // The pointer moved there and held past the engine's hover delay.
  void HoverAt(Vector2 at) {
    m_app->CursorMoved(1, at.x, at.y, false);
    Frames(static_cast<int>(InputProcess::kDefaultHoverDelay / 0.1f) + 2);
  }
  void ClickTab(int tab) {
    auto* touch = dynamic_cast<Button*>(Popup().GetRoot()->FindChild(
        ("tabs.tab_" + std::to_string(tab) + ".touch").c_str()));
    ASSERT_NE(touch, nullptr);
    ClickAt(MiddleOf(touch->GetSprite()));
    Frames(2);
    ASSERT_EQ(Popup().GetTab(), tab);
  }
  int Asked(const char* method) {
    const std::vector<std::string> methods = Methods();
    return static_cast<int>(std::count(methods.begin(), methods.end(), method));
  }
};

TEST_F(MenuFullscreenTest, TheLadderIsHeldTenMinutes) {
  SignIn({{"multiplayer_rating", 1500}});
  FrozenClock clock;
  // Open waits for any request it starts to be answered, so that the peer
  // has each one recorded before it is counted.
  Open(0);
  ASSERT_TRUE(m_peer.WaitForRequests("getLadder", 1));
  EXPECT_EQ(Asked("getLadder"), 1);
  EXPECT_TRUE(Popup().GetRoot()->IsVisible());
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_Main));
  Post("close_fullscreen_popup");
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_Main));
  clock.Advance(600.0);
  Open(0);
  EXPECT_EQ(Asked("getLadder"), 1);
  EXPECT_TRUE(Popup().GetRoot()->IsVisible());
  Post("close_fullscreen_popup");
  clock.Advance(0.001);
  Open(0);
  ASSERT_TRUE(m_peer.WaitForRequests("getLadder", 2));
  EXPECT_EQ(Asked("getLadder"), 2);
}

TEST_F(MenuFullscreenTest, AShortLadderHidesTheRowsItDoesNotFill) {
  SignIn({{"multiplayer_rating", 1500}});
  Open(0);
  // Ada is third of three.
  for (int row = 1; row <= 3; ++row) {
    EXPECT_TRUE(Popup().GetLadderRow(row).contentRoot->IsVisible()) << row;
  }
  for (int row = 4; row <= 10; ++row) {
    EXPECT_FALSE(Popup().GetLadderRow(row).contentRoot->IsVisible()) << row;
  }
  EXPECT_EQ(Popup().GetLadderScrollBar()->GetMaxPosition(), 0);
  EXPECT_FALSE(Popup().GetLadderScrollBar()->IsVisible());
  const MenuFullscreen::LadderRow& own = Popup().GetLadderRow(3);
  EXPECT_EQ(TextOf(own.name), "Ada");
  EXPECT_EQ(own.name->GetColor().y, 1.0f);
  EXPECT_EQ(own.name->GetColor().x, 0.0f);
  EXPECT_EQ(TextOf(Popup().GetLadderRow(1).name), "Player 0");
  EXPECT_EQ(TextOf(Popup().GetLadderRow(0).name), "Player Name");
}

// Numbers of 19 digits fit their cells, and only the row whose position is
// the player's whole-number position is marked as the player's.
TEST_F(MenuFullscreenTest, LadderNumbersFitAndOnlyTheOwnRowIsMarked) {
  SignIn({{"multiplayer_rating", 1500}});
  Open(0);
  Json reply;
  ASSERT_TRUE(reply.parse(R"({"status": "success", "ladder": [
      {"position": 9223372036854775807, "displayName": "Huge", "rating": 9223372036854775807,
       "winRatio": -9223372036854775807},
      {"displayName": "No position", "rating": "12"},
      {"position": 7.0, "displayName": "Fraction", "rating": 5},
      {"position": 3, "displayName": "Ada", "rating": 1500, "winRatio": 40}]})"));
  Popup().ShowLadder(reply);
  Frame();
  const MenuFullscreen::LadderRow& huge = Popup().GetLadderRow(1);
  EXPECT_EQ(TextOf(huge.position), "9999999+");
  EXPECT_EQ(TextOf(huge.rating), "9999999+");
  EXPECT_EQ(TextOf(huge.winRatio), "0");
  // Refused as a string: no rating, which reads as the starting one.
  EXPECT_EQ(TextOf(Popup().GetLadderRow(2).rating), "100");
  // Without a position of the player's own, no row is the player's.
  for (int row = 1; row <= 4; ++row) {
    EXPECT_EQ(Popup().GetLadderRow(row).name->GetColor().x, 1.0f) << row;
  }
  ASSERT_TRUE(reply.parse(R"({"status": "success", "position": 3, "ladder": [
      {"displayName": "No position"}, {"position": 3, "displayName": "Ada"}]})"));
  Popup().ShowLadder(reply);
  Frame();
  EXPECT_EQ(Popup().GetLadderRow(1).name->GetColor().x, 1.0f);
  EXPECT_EQ(Popup().GetLadderRow(2).name->GetColor().x, 0.0f);
}

TEST_F(MenuFullscreenTest, AnotherPlayersNameCannotCarryMarkup) {
  SignIn({{"multiplayer_rating", 1}}, 0);
  WebApiAccount mallory;
  mallory.email = "m@example.org";
  // Escapes that a decoding append would turn into a colour code.
  mallory.displayName = "Mal\\81\\ff\\00\\00\\ffory";
  mallory.stats = {{"multiplayer_rating", 3000}};
  m_peer.AddAccount(mallory);
  Open(0);
  const std::string name = TextOf(Popup().GetLadderRow(1).name);
  EXPECT_EQ(name.find('\x81'), std::string::npos);
  EXPECT_EQ(name, "Mal\\81\\ff\\00\\00\\ffory");
}

TEST_F(MenuFullscreenTest, TheHeaderShowsRatingAndWinRatio) {
  struct Case {
    int wins, draws, losses, rating;
    const char* ratio;
    const char* shownRating;
  } cases[] = {
      {2, 1, 1, 50, "N/A", "100"},
      {3, 0, 2, 1450, "60%", "1450"},
      {0, 0, 5, 99, "0%", "100"},
      {2, 0, 1, 100, "N/A", "100"},
  };
  SignIn({{"multiplayer_rating", 1500}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ratio);
    Json reply;
    ASSERT_TRUE(reply.parse(R"({"fullAccount":true,"displayName":"Ada",
      "playerData":{"inventory":[],"heroConfigs":{},"stats":{}}})"));
    JsonValue& stats = reply.member("playerData").member("stats");
    stats.member("ranked_wins").setInt64(c.wins);
    stats.member("ranked_draws").setInt64(c.draws);
    stats.member("ranked_losses").setInt64(c.losses);
    stats.member("multiplayer_rating").setInt64(c.rating);
    Menu()->UpdatePlayerData(reply, false);
    Open(1);
    const std::string right = Plain(TextOf(Popup().GetRightText()));
    EXPECT_NE(right.find(std::string("Win Ratio: ") + c.ratio + "\n"), std::string::npos) << right;
    const std::string left = Plain(TextOf(Popup().GetLeftText()));
    EXPECT_NE(left.find(std::string("Rating: ") + c.shownRating + "\n"), std::string::npos) << left;
    Post("close_fullscreen_popup");
  }
  EXPECT_EQ(MenuFullscreen::WinRatioText(3, 0, 2), "60%");
  EXPECT_EQ(MenuFullscreen::WinRatioText(2, 1, 1), "N/A");
  EXPECT_EQ(MenuFullscreen::WinRatioText(2, 0, 1), "N/A");
}

TEST_F(MenuFullscreenTest, TheRanksPageMarksThePlayersRank) {
  SignIn({{"multiplayer_rank", 2}, {"multiplayer_rating", 1500}});
  Open(2);
  Entity* first = Popup().GetBadge(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(TextOf(dynamic_cast<TextArea*>(first->FindChild("rating"))), "100");
  EXPECT_TRUE(first->FindChild("starting_rank")->IsVisible());
  EXPECT_TRUE(Popup().GetBadge(2)->FindChild("selection")->IsVisible());
  EXPECT_TRUE(Popup().GetBadge(1)->FindChild("overlay")->IsVisible());
  EXPECT_FALSE(Popup().GetBadge(3)->FindChild("overlay")->IsVisible());
}

// The LADDER tab, clicked like the others, shows their statistics header,
// and its rows fill the header's width below it in text as large as the
// header's.
TEST_F(MenuFullscreenTest, TheLadderTabHasTheHeaderAndRowsAcrossThePanel) {
  SignIn({{"multiplayer_rating", 1500}, {"tutorial_claimed_rewards", 15}});
  ASSERT_NO_FATAL_FAILURE(OpenByClicks());
  ASSERT_NO_FATAL_FAILURE(ClickTab(1));
  ASSERT_NO_FATAL_FAILURE(ClickTab(0));
  Frame();
  auto* header = dynamic_cast<Sprite*>(Popup().GetHeaderBg());
  ASSERT_NE(header, nullptr);
  EXPECT_TRUE(header->IsVisible());
  EXPECT_NE(Plain(TextOf(Popup().GetLeftText())).find("Rating: 1500"), std::string::npos);
  const Vector3 top = header->GetLogicalWorldPos({});
  const float headerBottom = top.y + header->GetSize().y;
  for (int row = 0; row <= 3; ++row) {
    SCOPED_TRACE(row);
    const MenuFullscreen::LadderRow& r = Popup().GetLadderRow(row);
    ASSERT_TRUE(r.contentRoot->IsVisible());
    const Vector3 at = r.contentRoot->GetLogicalWorldPos({});
    EXPECT_GE(at.y, headerBottom);
    EXPECT_GE(at.x, top.x);
    EXPECT_LE(at.x + r.contentRoot->GetSize().x, top.x + header->GetSize().x);
    EXPECT_GE(r.contentRoot->GetSize().x, 0.9f * header->GetSize().x);
    EXPECT_GE(r.name->GetFontSize(), Popup().GetLeftText()->GetFontSize());
  }
  // The scroll bar stays inside the panel, right of the rows.
  const Vector3 bar = Popup().GetLadderScrollBar()->GetLogicalWorldPos({});
  EXPECT_GE(bar.x, Popup().GetLadderRow(1).contentRoot->GetLogicalWorldPos({}).x +
                       Popup().GetLadderRow(1).contentRoot->GetSize().x);
  EXPECT_LE(bar.x, top.x + header->GetSize().x);
}

// 1280 x 720 shows the 2048 x 1536 canvas at 720 / 1536, centred.
struct Pixel {
  int r, g, b;
};
Pixel At(const std::vector<uint8_t>& frame, float logicalX, float logicalY) {
  constexpr float kScale = 720.0f / 1536.0f;
  constexpr float kOffsetX = (1280.0f - 2048.0f * kScale) / 2.0f;
  const int x = static_cast<int>(kOffsetX + logicalX * kScale);
  const int y = static_cast<int>(logicalY * kScale);
  const uint8_t* p = &frame[(static_cast<size_t>(y) * 1280 + x) * 4];
  return {p[0], p[1], p[2]};
}

TEST_F(MenuFullscreenTest, WithThreeEntriesRowFoursPlaceShowsTheBackground) {
  SignIn({{"multiplayer_rating", 1500}});
  ASSERT_TRUE(RunUntil([&] { return !Layer(MenuScreen::SceneLayer_Fader); }));
  Open(0);
  Frame();
  const std::vector<uint8_t> frame = ReadFrame("fullscreen_ladder");
  // Row 3 (an entry) and row 4 (empty), right of the name column's text.
  const Vector3 row3 = Popup().GetLadderRow(3).root->GetLogicalWorldPos({});
  const Vector3 row4 = Popup().GetLadderRow(4).root->GetLogicalWorldPos({});
  const Pixel entry = At(frame, row3.x + 1000, row3.y + 39);
  const Pixel empty = At(frame, row4.x + 1000, row4.y + 39);
  // The row's own colour, then the navy of the game's panels (0.07, 0.08, 0.15).
  EXPECT_TRUE(std::abs(empty.r - 18) <= 6 && std::abs(empty.g - 20) <= 6 &&
              std::abs(empty.b - 38) <= 6)
      << empty.r << " " << empty.g << " " << empty.b;
  EXPECT_GT(std::abs(entry.g - empty.g) + std::abs(entry.b - empty.b), 20)
      << entry.r << " " << entry.g << " " << entry.b;
}

}  // namespace
}  // namespace menu_test

namespace menu_test {
namespace {

// The wheel over the popup's box scrolls the ladder, three rows a notch,
// downwards when turned towards the player, through the window's input.
TEST_F(MenuFullscreenTest, TheWheelScrollsTheLadder) {
  SignIn({{"multiplayer_rating", 1500}}, 30);
  Open(0);
  ASSERT_GT(Popup().GetLadderScrollBar()->GetMaxPosition(), 3);
  EXPECT_TRUE(Popup().GetLadderScrollBar()->IsVisible());
  auto* box = dynamic_cast<Sprite*>(Popup().GetRoot()->FindChild("wheel_area"));
  ASSERT_NE(box, nullptr);
  const Vector2 at = MiddleOf(box);
  auto wheel = [&](float notches) {
    m_app->CursorMoved(1, at.x, at.y, false);
    Frame();
    m_app->CursorWheelMoved(at.x, at.y, notches);
    Frame();
    Frame();
  };
  const int32_t top = Popup().GetLadderScrollBar()->GetPosition();
  wheel(-1.0f);
  EXPECT_EQ(Popup().GetLadderScrollBar()->GetPosition(), top + 3);
  wheel(1.0f);
  EXPECT_EQ(Popup().GetLadderScrollBar()->GetPosition(), top);
}

}  // namespace
}  // namespace menu_test

namespace menu_test {
namespace {

// A new account has no rating yet: the multiplayer screen, the profile's
// header and its own ladder row all read the starting 100.
TEST_F(MenuFullscreenTest, ANewAccountReadsTheStartingRatingOnEveryPage) {
  SignIn({{"tutorial_claimed_rewards", 15}});
  ASSERT_NO_FATAL_FAILURE(OpenByClicks());
  ASSERT_NO_FATAL_FAILURE(ClickTab(1));
  EXPECT_NE(Plain(TextOf(Popup().GetLeftText())).find("Rating: 100\n"), std::string::npos)
      << Plain(TextOf(Popup().GetLeftText()));
  ASSERT_NO_FATAL_FAILURE(ClickTab(0));
  // Ada is third of three, below the two rated players.
  const MenuFullscreen::LadderRow& own = Popup().GetLadderRow(3);
  ASSERT_TRUE(own.contentRoot->IsVisible());
  EXPECT_EQ(TextOf(own.name), "Ada");
  EXPECT_EQ(TextOf(own.rating), "100");
  EXPECT_EQ(TextOf(Popup().GetLadderRow(1).rating), "2000");
  EXPECT_EQ(TextOf(Menu()->GetOnlineMenu().GetRating()), "100");
}

// An empty history says so and has no bar to scroll; a full one has its bar
// and its ratings read as the header's do.
TEST_F(MenuFullscreenTest, TheHistoryPageSaysWhenNoGameWasPlayed) {
  std::string games = "[";
  for (int i = 0; i < 12; ++i) {
    games += std::string(i ? "," : "") + R"({"result": 1, "player_rating_before": )" +
             std::to_string(i == 0 ? 0 : 1000 + i) +
             R"(, "opponent_rating_before": 40, "player_rating_diff": 8, "player_hero": "crusader",
                "opponent_hero": "witch", "opponent_name": "Rival"})";
  }
  games += "]";
  const struct {
    std::string history;
    bool empty;
  } cases[] = {{"[]", true}, {games, false}, {"[]", true}};
  SignIn({{"tutorial_claimed_rewards", 15}});
  ASSERT_NO_FATAL_FAILURE(OpenByClicks());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.history.substr(0, 60));
    Json reply;
    ASSERT_TRUE(reply.parse(R"({"fullAccount":true,"displayName":"Ada","playerData":{"inventory":[],
        "heroConfigs":{},"stats":{},"matchHistory":)" + c.history + "}}"));
    Menu()->UpdatePlayerData(reply, false);
    ASSERT_NO_FATAL_FAILURE(ClickTab(1));
    TextArea* empty = Popup().GetHistoryEmptyText();
    EXPECT_EQ(empty->IsVisible(), c.empty);
    // The page holds ranked duels only; the empty page says so, since a
    // player who has just won practice duels looks for them here.
    EXPECT_EQ(TextOf(empty),
              "No ranked duels played yet.\nPractice and tutorial duels are not listed here.");
    EXPECT_EQ(Popup().GetHistoryScrollBar()->IsVisible(), !c.empty);
    EXPECT_EQ(Popup().GetHistoryRow(0).contentRoot->IsVisible(), !c.empty);
    if (!c.empty) {
      EXPECT_NE(Plain(TextOf(Popup().GetHistoryRow(0).playerRating)).find("100"),
                std::string::npos);
      EXPECT_NE(Plain(TextOf(Popup().GetHistoryRow(0).opponentRating)).find("100"),
                std::string::npos);
      EXPECT_NE(Plain(TextOf(Popup().GetHistoryRow(1).playerRating)).find("1001"),
                std::string::npos);
    }
    ASSERT_NO_FATAL_FAILURE(ClickTab(0));
    EXPECT_FALSE(Popup().GetPage(1)->IsVisible());
  }
}

// The pointer over a rank's coffer shows what the rank gives; leaving it, or
// another tab, puts the tooltip away.
TEST_F(MenuFullscreenTest, ARanksRewardShowsWhatItHoldsUnderThePointer) {
  SignIn({{"multiplayer_rating", 1500}, {"tutorial_claimed_rewards", 15}});
  ASSERT_NO_FATAL_FAILURE(OpenByClicks());
  ASSERT_NO_FATAL_FAILURE(ClickTab(2));
  const auto& ranks = g_playMaterialDB.ranks;
  ASSERT_GE(ranks.size(), 3u);
  auto& tooltip = Popup().GetTooltip();
  for (size_t i = 1; i < ranks.size(); ++i) {
    SCOPED_TRACE(ranks[i].title);
    auto* touch = dynamic_cast<Sprite*>(Popup().GetBadge(static_cast<int>(i))->FindChild("box_touch"));
    ASSERT_NE(touch, nullptr);
    ASSERT_TRUE(touch->IsVisible());
    const Vector2 at = MiddleOf(touch);
    HoverAt(at);
    ASSERT_TRUE(tooltip.IsVisible());
    const std::string text = tooltip.GetPlainText();
    EXPECT_NE(text.find(ranks[i].title), std::string::npos) << text;
    EXPECT_NE(text.find(std::to_string(ranks[i].gold) + " gold"), std::string::npos) << text;
    bool named = false;
    for (const StoreBox& box : g_playMaterialDB.storeBoxes) {
      if (box.chestType == ranks[i].box) named = text.find(box.description) != std::string::npos;
    }
    EXPECT_TRUE(named) << text;
    // Away from the coffer, over the badge's empty paper.
    HoverAt({at.x, at.y + 200.0f});
    EXPECT_FALSE(tooltip.IsVisible());
  }
  // A click shows it too; the way to a tab puts it away.
  ClickAt(MiddleOf(dynamic_cast<Sprite*>(Popup().GetBadge(1)->FindChild("box_touch"))));
  EXPECT_TRUE(tooltip.IsVisible());
  ASSERT_NO_FATAL_FAILURE(ClickTab(1));
  EXPECT_FALSE(tooltip.IsVisible());
  // The first rank has no coffer to point at.
  EXPECT_FALSE(Popup().GetBadge(0)->FindChild("box_touch")->IsVisible());
}

}  // namespace
}  // namespace menu_test

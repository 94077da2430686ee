/*
 * Drives the real client menu from tests: input and scene messages go in, frames run, and results
 * are read back from widgets, recorded peer requests and captured analytics events. SetUp starts
 * the peer and installs the keyring before StartMenu launches the application, because StartMenu
 * takes the peer's URL. Sign-in helpers fill the peer and keyring first, then start the menu and
 * wait for its requests to finish. The click helpers all end in ClickAt, which works in window
 * pixels.
 */
#include "tests/client/menu/menu_fixture.h"

#include <algorithm>

#include "client/menu/menu_options.h"
#include "engine/entity/ui/button.h"
#include "engine/platform/clock.h"
#include "engine/platform/system.h"
#include "engine/render/text_area.h"
#include "game/play_material_db.h"
#include "tools/local_server/game_rewards.h"

namespace menu_test {

std::string TextOf(const TextArea* area) {
  // Built from the byte range rather than a C string, so a zero byte among markup operands does
  // not cut the text short.
  const std::vector<unsigned char>& bytes = area->GetTextBytes();
  return std::string(bytes.begin(), bytes.end());
}

float LabelWidth(Button* button) {
  TextArea* label = button->GetLabel();
  label->UpdateLayout(false);
  float left = 0.0f, right = 0.0f;
  bool any = false;
  for (const TextArea::GlyphExtent& glyph : label->GetGlyphExtents()) {
    // The first glyph seeds both edges; starting from 0 would stretch the span. Glyphs covering 12
    // to 40 give 28, not 40, and a label without glyphs gives 0.
    left = any ? std::min(left, glyph.left) : glyph.left;
    right = any ? std::max(right, glyph.right) : glyph.right;
    any = true;
  }
  return right - left;
}

void MenuTest::SetUp() {
  client_test::ClientAppTest::SetUp();
  ASSERT_TRUE(m_peer.Start());
  MenuScreen::SetCredentialStore(&m_keyring);
  g_returnSubmenu = 0;
}

void MenuTest::TearDown() {
  client_test::ClientAppTest::TearDown();
  // The keyring is a member of this fixture and dies with it, so the static setter gets null once
  // the application is torn down.
  MenuScreen::SetCredentialStore(nullptr);
  m_peer.Stop();
}

void MenuTest::StartMenu(const std::map<std::string, std::string>& prefs,
                         const std::vector<std::string>& options) {
  std::vector<std::string> all = {"LobbyURL=" +
                                  (m_lobbyURL.empty() ? m_peer.BaseURL() : m_lobbyURL)};
  all.insert(all.end(), options.begin(), options.end());
  StartApp(all);
  m_app->GetAnalytics()->SetSender([this](const std::string& url, const std::string& body) {
    m_events.emplace_back(url, body);
  });
  for (const auto& [key, value] : prefs) m_app->SetPref(key.c_str(), value.c_str());
  m_app->makeMenu = [] { return new MenuScreen(); };
  ReachFirstScreen();
  // The cast in Menu() also gives null when another kind of screen is showing.
  ASSERT_NE(Menu(), nullptr);
  // Coffers and practice stages pay what the game's data says they are worth.
  PayFromPlayMaterial(g_playMaterialDB, &m_peer);
  // The menu's first update runs Start.
  Frame();
}

bool MenuTest::Settle() {
  // Menu() is looked up again on each poll and dereferenced unchecked, so a menu must be showing
  // throughout.
  return RunUntil([&] { return !Menu()->IsTransactionInFlight(); });
}

void MenuTest::StartAnonymously() {
  StartMenu();
  Post("new_player_begin");
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(RunUntil([&] { return !Layer(MenuScreen::SceneLayer_Fader); }));
}

WebApiAccount MenuTest::ReturningAda() {
  WebApiAccount ada;
  ada.email = "ada@example.org";
  ada.password = "pw-ada-1";
  ada.displayName = "Ada";
  ada.trackingID = "track-ada";
  ada.stats["tutorial_claimed_rewards"] = 0x7fffffff;
  return ada;
}

void MenuTest::SignInWith(const WebApiAccount& account) {
  m_peer.AddAccount(account);
  m_keyring.secrets[account.email] = account.password;
  StartMenu({{"email", account.email}});
  ASSERT_TRUE(Settle());
}

std::vector<std::string> MenuTest::Methods() const {
  std::vector<std::string> methods;
  for (const WebApiPeerRequest& request : m_peer.Requests()) {
    // Requests with no method are skipped, so indexes here need not match those of Requests().
    if (!request.method.empty()) methods.push_back(request.method);
  }
  return methods;
}

Vector2 MenuTest::MiddleOf(Sprite* sprite) {
  const float scale = m_app->Get2DLogicalSpace().scale;
  const Vector3 at = sprite->GetWorldPos();
  const Vector2 size = sprite->GetSize();
  const Vector3 pivot = sprite->GetPivot();
  // The pivot is the fraction of the size lying before the position. With x 10, width 200, scale
  // 0.5 and pivot 0, the middle is 10 + 200 * 0.5 * 0.5 = 60; a pivot of 0.5 adds nothing.
  return {at.x + size.x * scale * (0.5f - pivot.x), at.y + size.y * scale * (0.5f - pivot.y)};
}

void MenuTest::DismissFirstVisitHint() {
  MenuOptions& options = Menu()->Options();
  if (!options.GetHintRoot()->IsVisible()) return;
  ClickAt(MiddleOf(options.GetHintButton(1)->GetSprite()));
  for (int i = 0; i < 10; ++i) Frame(0.1f);
  EXPECT_FALSE(options.GetHintRoot()->IsVisible());
}

void MenuTest::ClickAt(Vector2 at) {
  // Each input gets its own frame, so the move, press and release are not handled together in one
  // update.
  m_app->CursorMoved(1, at.x, at.y, false);
  Frame();
  m_app->CursorButtonPressed(1, at.x, at.y, 0);
  Frame();
  m_app->CursorButtonReleased(1, at.x, at.y, 0);
  Frame();
  Frame();
}

void MenuTest::ClickButtonEntity(Entity* entity) {
  auto* button = dynamic_cast<Button*>(entity);
  // Also catches a null entity. A failure returns only from this helper, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop too.
  ASSERT_NE(button, nullptr);
  ClickAt(MiddleOf(button->GetSprite()));
}

void MenuTest::Post(const char* name) {
  Menu()->EnqueueMessage("SCENE", name, "", "test");
  Frame();
}

}  // namespace menu_test

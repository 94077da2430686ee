// The menu screen in the client application over the built packages, its
// web API on a loopback peer and its keyring a double in memory.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "client/menu/credential_store.h"
#include "client/menu/menu_screen.h"
#include "client/sessions/network_game_session.h"
#include "engine/render/sprite.h"
#include "tests/client/app/screens/app_fixture.h"
#include "tools/local_server/web_api_peer.h"

class Button;

namespace menu_test {

// A keyring in memory; `available` false plays a desktop without one.
class MemoryCredentialStore : public CredentialStore {
 public:
  bool IsAvailable() override { return available; }
  bool Store(const std::string& email, const std::string& password) override {
    if (!available) return false;
    secrets[email] = password;
    return true;
  }
  bool Read(const std::string& email, std::string* password) override {
    auto found = secrets.find(email);
    if (!available || found == secrets.end()) return false;
    *password = found->second;
    return true;
  }
  bool Remove(const std::string& email) override {
    secrets.erase(email);
    return available;
  }

  bool available = true;
  std::map<std::string, std::string> secrets;
};

// A menu screen of another description (for the broken ones), whose network
// sessions reach a game server on `gameServerPort`.
class TestMenuScreen : public MenuScreen {
 public:
  TestMenuScreen(const char* package, const char* description, uint16_t gameServerPort = 0)
      : MenuScreen(package, description), m_gameServerPort(gameServerPort) {}

 protected:
  NetworkGameSession* MakeNetworkSession() override {
    NetworkGameSession* session = MenuScreen::MakeNetworkSession();
    session->setServerPorts(1, m_gameServerPort);
    return session;
  }

 private:
  uint16_t m_gameServerPort;
};

class MenuTest : public client_test::ClientAppTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The application on the peer; `prefs` are set before the menu is built.
  void StartMenu(const std::map<std::string, std::string>& prefs = {},
                 const std::vector<std::string>& options = {});
  MenuScreen* Menu() const { return dynamic_cast<MenuScreen*>(m_app->GetMenuScreen()); }
  // Frames until no menu request is in flight (false when one stays).
  bool Settle();
  // Esc, and the menu's answer to it run to its end.
  void EscapeAndSettle() {
    PressEscape();
    ASSERT_TRUE(Settle());
    Frame();
  }
  // Starts the menu and signs in as a new anonymous player, then waits until
  // the fade is over.
  void StartAnonymously();
  // Ada, a returning player past the tutorial, for the test to add to.
  static WebApiAccount ReturningAda();
  // Gives the account to the peer and its password to the keyring, then
  // starts the menu, which signs in with it.
  void SignInWith(const WebApiAccount& account);
  // The web API methods the peer was asked, in order.
  std::vector<std::string> Methods() const;
  // Posts an interface event as a widget would and delivers it.
  void Post(const char* name);
  bool Layer(uint32_t layer) { return Menu()->IsLayerEnabled(layer); }
  // The middle of a sprite in window pixels (2D layer roots carry the
  // logical space; sizes are logical units).
  Vector2 MiddleOf(Sprite* sprite);
  // A mouse click there as the window delivers it: move, press, release.
  void ClickAt(Vector2 at);
  void ClickButtonEntity(Entity* button);
  // A new player's first visit to a submenu opens a hint over it: dismissed
  // by a click on its second button, then a second of frames.
  void DismissFirstVisitHint();

  WebApiPeer m_peer;
  // The web API StartMenu points the client at: the peer's unless set.
  std::string m_lobbyURL;
  MemoryCredentialStore m_keyring;
  // Analytics events as they leave: (url, body).
  std::vector<std::pair<std::string, std::string>> m_events;
};

// The text of a text area, markup codes included.
std::string TextOf(const TextArea* area);
// The drawn width of a button's label, from its first glyph's left to its
// last glyph's right, in the button's units.
float LabelWidth(Button* button);

}  // namespace menu_test

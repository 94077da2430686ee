// A private lobby between two clients, as two people would meet: this test's
// menu hosts it, and the client program, run as a process of its own against
// the same web API peer and driven by scripted interface events, finds it in
// the lobby list, joins, and readies up while the host chats. The test plays
// the matchmaker for both: one loopback peer per client, relaying the lobby's
// picture and its chat lines to both.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "client/app/chat_widget.h"
#include "client/app/corveline_app.h"
#include "client/menu/lobby_menu.h"
#include "client/menu/online_menu.h"
#include "client/sessions/protocol.h"
#include "engine/entity/ui/input_field.h"
#include "engine/render/text_area.h"
#include "tests/client/menu/client_process.h"
#include "tests/client/menu/menu_fixture.h"
#include "tests/peers/game_server_peer.h"
#include "tests/support/test_folders.h"
#include "tests/support/waiting.h"

namespace menu_test {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint64_t kLobbyId = 77;

void PutU64(Bytes& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// What the matchmaker knows of the lobby; both peers' threads share it.
struct Lobby {
  std::mutex lock;
  std::string names[2] = {"Host", ""};
  std::string configs[2] = {"hero=crusader item0=rusted_blade", ""};
  bool ready[2] = {false, false};

  Bytes Update(uint8_t localIndex) {
    std::lock_guard<std::mutex> guard(lock);
    Bytes out;
    PutU64(out, kLobbyId);
    out.push_back(static_cast<uint8_t>(names[0].size()));
    out.push_back(localIndex);
    for (const std::string& name : names) out.push_back(static_cast<uint8_t>(name.size()));
    for (const std::string& config : configs) out.push_back(static_cast<uint8_t>(config.size()));
    out.push_back(ready[0]);
    out.push_back(ready[1]);
    out.insert(out.end(), names[0].begin(), names[0].end());
    for (int i = 0; i < 2; ++i) {
      out.insert(out.end(), names[i].begin(), names[i].end());
      out.insert(out.end(), configs[i].begin(), configs[i].end());
    }
    return out;
  }
};

Bytes ChatFrame(uint8_t sender, const std::string& text) {
  Bytes out;
  PutU64(out, kLobbyId);
  out.push_back(sender);
  out.push_back(static_cast<uint8_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

class PeerMenu : public MenuScreen {
 public:
  explicit PeerMenu(uint16_t matchmaker) : m_matchmaker(matchmaker) {}

 protected:
  NetworkGameSession* MakeNetworkSession() override {
    NetworkGameSession* session = MenuScreen::MakeNetworkSession();
    session->setServerPorts(m_matchmaker, 1);
    session->channel().setBlockingTimeout(2000);
    return session;
  }

 private:
  uint16_t m_matchmaker;
};

class LobbyTwoClientsTest : public MenuTest {
 protected:
  void TearDown() override {
    MenuTest::TearDown();
    hostPeer.Stop();
    guestPeer.Stop();
  }

  // Everything either client sends to the lobby goes to both.
  void Relay() {
    hostPeer.SetFrameHandler([this](GameServerPeer&, const GameServerPeer::Frame& frame) {
      if (frame.size() < 3) return;
      if (frame[2] == MatchmakerRequest_CreateLobby) {
        hostPeer.SendFrame(MatchmakerReply_LobbyUpdated, lobby.Update(0));
      } else if (frame[2] == MatchmakerRequest_LobbyChat && frame.size() >= 13) {
        const std::string text(frame.begin() + 13, frame.end());
        hostPeer.SendFrame(MatchmakerReply_LobbyChat, ChatFrame(0, text));
        guestPeer.SendFrame(MatchmakerReply_LobbyChat, ChatFrame(0, text));
      }
    });
    guestPeer.SetFrameHandler([this](GameServerPeer&, const GameServerPeer::Frame& frame) {
      if (frame.size() < 3) return;
      if (frame[2] == MatchmakerRequest_JoinLobby) {
        {
          std::lock_guard<std::mutex> guard(lobby.lock);
          lobby.names[1] = "Bo";
          lobby.configs[1] = "hero=witch item0=ashwood_staff";
        }
      } else if (frame[2] == MatchmakerRequest_LobbyReady && frame.size() > 18) {
        std::lock_guard<std::mutex> guard(lobby.lock);
        lobby.ready[1] = frame[18] != 0;
      } else {
        return;
      }
      guestPeer.SendFrame(MatchmakerReply_LobbyUpdated, lobby.Update(1));
      hostPeer.SendFrame(MatchmakerReply_LobbyUpdated, lobby.Update(0));
    });
  }

  // Starts the client program as the guest: signed in anonymously, to the
  // lobby list, the first row, past the basic-items hint into the lobby,
  // ready, and once the host's line has come, the chat opened and the end.
  // Each step waits for what it needs, so a slow machine only takes longer.
  bool StartGuest(ClientProcess& guest, const std::string& home, uint16_t matchmakerPort) {
    return guest.Start(home,
                       "wait 120 visible background.welcome_grp.new_player_btn\n"
                       "post new_player_begin - -\n"
                       "wait 60 log Anonymous account creation request finished\n"
                       "wait 60 hidden background.welcome_grp.new_player_btn\n"
                       "post enter_online - -\n"
                       "post custom_game - -\n"
                       "wait 60 log Get lobby list request finished\n"
                       "wait 60 visible join_lobby_screen.frame.gamerow_0\n"
                       "post lobby_pressed - join_lobby_screen.frame.gamerow_0\n"
                       "post open_join_popup - -\n"
                       "post open_join_popup - -\n"
                       "wait 60 log [NETSESS]Lobby updated.\n"
                       "post lobby_ready - -\n"
                       "wait 60 log Private game, ready button pressed\n"
                       "wait 90 log [NETSESS]Lobby chat message.\n"
                       "post chat_button_pressed - -\n"
                       "frames 10\n"
                       "exit\n",
                       {"Mode=dev", "LobbyURL=" + m_peer.BaseURL(),
                        "Matchmaker=127.0.0.1:" + std::to_string(matchmakerPort)},
                       "guest.png");
  }

  GameServerPeer hostPeer;
  GameServerPeer guestPeer;
  Lobby lobby;
};

TEST_F(LobbyTwoClientsTest, AGuestProcessJoinsTheHostedLobbyAndGetsTheChat) {
  GameServerPeerOptions options;
  options.protocolVersion = kMatchmakerProtocolVersion;
  ASSERT_TRUE(hostPeer.Start(options));
  // The guest program is told its matchmaker's port with the address.
  ASSERT_TRUE(guestPeer.Start(options));
  Relay();
  m_peer.AddRoute("getLobbyList", [](const nlohmann::json&) {
    return nlohmann::json{
        {"status", "success"},
        {"lobbyList", {{{"name", "Host"}, {"lobbyID", kLobbyId}, {"hasPassword", false}}}}};
  });

  // The host: signed in, a lobby of its own.
  StartApp({"LobbyURL=" + m_peer.BaseURL(), "Matchmaker=127.0.0.1"});
  const uint16_t port = hostPeer.Port();
  m_app->makeMenu = [port] { return new PeerMenu(port); };
  ReachFirstScreen();
  ASSERT_NE(Menu(), nullptr);
  Frame();
  Post("new_player_begin");
  ASSERT_TRUE(Settle());
  Post("enter_online");
  Post("custom_game");
  ASSERT_TRUE(Settle());
  Post("open_create_popup");
  Post("create_game");  // the basic-items hint
  Post("open_create_popup");
  Post("create_game");
  LobbyMenu& host = Menu()->GetLobbyMenu();
  ASSERT_TRUE(RunUntil([&] {
    NetworkGameSession* session = Menu()->GetPendingOnlineSession();
    return session && session->state() == NetworkGameSession::State_Lobby;
  }));
  ASSERT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_PrivateLobby);

  // The guest, as a program of its own.
  const std::string home = m_root + "/guest/";
  ClientProcess guest;
  ASSERT_TRUE(StartGuest(guest, home, guestPeer.Port()));
  bool chatted = false, exited = false;
  // The guest's script waits up to 120 s for its first screen and 60 to 90 s
  // for each later step; only a fault uses this bound up.
  WaitUntil([&] { return exited; }, [&] {
    Frame();
    NetworkGameSession* session = Menu()->GetPendingOnlineSession();
    bool guestReady = false;
    {
      std::lock_guard<std::mutex> guard(lobby.lock);
      guestReady = lobby.ready[1];
    }
    // The line goes out once the guest is in and ready, as its script waits.
    if (!chatted && guestReady && session && !session->lobbyInfo().playerConfigs[1].empty()) {
      host.GetChatWidget()->GetInputField()->SetText("welcome, Bo");
      Post("send_message");
      chatted = true;
    }
    exited = guest.Ended();
  }, 600.0, 5);
  if (!exited) guest.Wait(0);
  const std::string log = guest.Log();
  ASSERT_TRUE(exited) << log;
  EXPECT_EQ(guest.ExitStatus(), 0) << log;
  EXPECT_NE(log.find("ended at line 18."), std::string::npos) << log;
  EXPECT_EQ(log.find("Assertion failed"), std::string::npos) << log;
  // The guest found the lobby, joined it and got the host's line.
  EXPECT_NE(log.find("Get lobby list request finished, status: 'success'."), std::string::npos)
      << log;
  EXPECT_NE(log.find("[NETSESS]Lobby updated."), std::string::npos) << log;
  EXPECT_NE(log.find("[NETSESS]Lobby chat message."), std::string::npos) << log;
  EXPECT_NE(log.find("Private game, ready button pressed"), std::string::npos) << log;

  // The host sees the guest, ready, and the chat holds the join and its line,
  // once the relayed frames have come.
  ASSERT_TRUE(chatted);
  bool joined = false, line = false;
  RunUntil([&] {
    for (const ChatLine& chat : host.GetChatWidget()->GetLines()) {
      joined = joined || (!chat.parts.empty() && chat.parts[0] == "Bo has joined the lobby.\n");
      line = line || (chat.parts.size() > 1 && chat.parts[1] == "welcome, Bo\n");
    }
    return joined && line && TextOf(host.GetOpponentName()) == "Bo" &&
           host.GetOpponentReady()->IsVisible();
  });
  EXPECT_EQ(TextOf(host.GetOpponentName()), "Bo");
  EXPECT_TRUE(host.GetOpponentReady()->IsVisible());
  EXPECT_TRUE(joined);
  EXPECT_TRUE(line);
  ReadFrame("lobby_two_clients_host");
  // The guest's last frame, beside the host's, for looking at.
  std::error_code ignored;
  std::filesystem::copy_file(home + "guest.png", "lobby_two_clients_guest.png",
                             std::filesystem::copy_options::overwrite_existing, ignored);
  std::filesystem::copy_file(guest.LogPath(), "lobby_two_clients_guest.log",
                             std::filesystem::copy_options::overwrite_existing, ignored);
}

}  // namespace
}  // namespace menu_test

// The client update dialog on the engine's signed index, served by a
// loopback HTTP peer from an update folder made here with a fresh signer
// key: outdated packs download with progress and replace the old ones; a
// missing or bad index signature replaces nothing and shows the error. A
// newer client binary brings its patcher: one that checks out is started
// through the platform's process start and the client quits; one that does
// not is deleted and the dialog shows the error. The local server program's
// own test update is played through the dialog by clicks, and the dialog's
// parts are measured where the window draws them.
#include "client/menu/menu_update.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "client/app/corveline_app.h"
#include "engine/entity/ui/button.h"
#include "engine/filesystem/package.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "engine/support/rc4.h"
#include "engine/support/sha1.h"
#include "engine/support/sha256.h"
#include "tests/client/menu/menu_fixture.h"
#include "tests/peers/http_peer.h"
#include "tests/support/log_tail.h"
#include "tests/support/server_process.h"
#include "tests/support/test_folders.h"

namespace menu_test {
namespace {

void PutU32(std::string* bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[offset + i] = static_cast<char>(value >> (8 * i));
}

// A blob pack as the updater checks it: version, format version, the SHA-1
// of every byte from 28 on, then filler.
std::string MakePack(uint32_t version, size_t size) {
  std::string pack(size, '\0');
  for (size_t i = 28; i < size; ++i) pack[i] = static_cast<char>(i * 7 + version);
  PutU32(&pack, 0, version);
  PutU32(&pack, 4, 1);
  uint8_t digest[20];
  SHA1Digest(reinterpret_cast<const uint8_t*>(pack.data()) + 28, size - 28, digest);
  memcpy(&pack[8], digest, sizeof digest);
  return pack;
}

// The client keeps its update URL with a trailing "/" and the engine puts
// another before each name.
const char kIndex[] = "//index.xml";
const char kSig[] = "//index.xml.sig";
const char kPack[] = "//extra.pak";

class MenuUpdateTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    ASSERT_GE(sodium_init(), 0);
    crypto_sign_keypair(m_public, m_secret);
    ASSERT_TRUE(m_http.Start());
    // The installed copy of the pack the index will call outdated.
    std::ofstream(m_user + "extra.pak", std::ios::binary) << MakePack(1, 300);
    const std::string pack = MakePack(2, 300);
    uint8_t digest[32];
    SHA256Digest(reinterpret_cast<const uint8_t*>(pack.data()), pack.size(), digest);
    m_index =
        "<content binary_version=\"1\">\n  <pack name=\"extra.pak\" file_version=\"2\" "
        "format_version=\"1\" size=\"300\" sha256=\"" +
        HexEncode(digest, sizeof digest) + "\"/>\n</content>\n";
    m_http.ServeFile(kIndex, m_index);
    m_http.ServeDrip(kPack, pack, 4);
  }
  void TearDown() override {
    MenuTest::TearDown();
    m_http.Stop();
  }
  std::string Sign(const std::string& message) const {
    std::string signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<uint8_t*>(signature.data()), nullptr,
                         reinterpret_cast<const uint8_t*>(message.data()), message.size(),
                         m_secret);
    return signature;
  }
  // Ada signs in; her menu starts the update check.
  void SignIn() {
    WebApiAccount ada;
    ada.email = "ada@example.org";
    ada.password = "pw-ada-1";
    ada.displayName = "Ada";
    m_peer.AddAccount(ada);
    m_keyring.secrets["ada@example.org"] = "pw-ada-1";
    StartApp({"LobbyURL=" + m_peer.BaseURL(), "UpdateEnabled=1", "UpdateURL=" + m_http.Url("")});
    ASSERT_TRUE(m_app->SetPatcherSignerKey(HexEncode(m_public, sizeof m_public).c_str()));
    m_app->SetPref("email", "ada@example.org");
    m_app->makeMenu = [] { return new MenuScreen(); };
    ReachFirstScreen();
    ASSERT_NE(Menu(), nullptr);
    Frame();
  }
  uint32_t InstalledVersion() {
    std::ifstream in(m_user + "extra.pak", std::ios::binary);
    std::string head(4, '\0');
    in.read(head.data(), 4);
    uint32_t version = 0;
    for (int i = 3; i >= 0; --i) version = (version << 8) | static_cast<uint8_t>(head[i]);
    return version;
  }
  // The index fails its check: the dialog shows the error, nothing is
  // replaced, and a retry checks again.
  void ExpectRefused() {
    SignIn();
    ASSERT_TRUE(RunUntil([&] { return Layer(MenuScreen::SceneLayer_UpdateDialog); }));
    EXPECT_NE(DialogText().find("Auto-update failed."), std::string::npos);
    auto* button = dynamic_cast<Button*>(Menu()->UpdateDialog().GetButton());
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->IsVisible());
    EXPECT_EQ(TextOf(button->GetLabel()), "Retry");
    for (int i = 0; i < 30; ++i) Frame();
    EXPECT_EQ(InstalledVersion(), 1u);
    Post("update_retry");
    EXPECT_FALSE(Layer(MenuScreen::SceneLayer_UpdateDialog));
    ASSERT_TRUE(RunUntil([&] { return Layer(MenuScreen::SceneLayer_UpdateDialog); }));
    EXPECT_EQ(InstalledVersion(), 1u);
    // Nothing was replaced: the player goes on with the game as it is.
    Entity* go_on = Menu()->FindEntity("update_popup.continue_button");
    ASSERT_NE(go_on, nullptr);
    EXPECT_TRUE(go_on->IsVisible());
    ClickButtonEntity(go_on);
    EXPECT_FALSE(Layer(MenuScreen::SceneLayer_UpdateDialog));
  }
  std::string DialogText() { return TextOf(Menu()->UpdateDialog().GetPopup().GetTextArea()); }

  HttpPeer m_http;
  uint8_t m_public[crypto_sign_PUBLICKEYBYTES];
  uint8_t m_secret[crypto_sign_SECRETKEYBYTES];
  std::string m_index;
};

TEST_F(MenuUpdateTest, OutdatedPacksDownloadWithProgressAndReplaceTheOldOnes) {
  m_http.ServeFile(kSig, Sign(m_index));
  SignIn();
  ASSERT_TRUE(RunUntil([&] { return Layer(MenuScreen::SceneLayer_UpdateDialog); }));
  EXPECT_NE(DialogText().find("Updating game content"), std::string::npos);
  EXPECT_TRUE(Menu()->UpdateDialog().GetProgressBar()->IsVisible());
  EXPECT_FALSE(Menu()->UpdateDialog().GetButton()->IsVisible());
  std::set<std::string> shown;
  ASSERT_TRUE(RunUntil([&] {
    shown.insert(TextOf(Menu()->UpdateDialog().GetPercent()));
    return !Layer(MenuScreen::SceneLayer_UpdateDialog);
  }));
  // Some step between nothing and everything was shown.
  bool between = false;
  for (const std::string& percent : shown) {
    between = between || (percent != "0%" && percent != "100%" && !percent.empty());
  }
  EXPECT_TRUE(between) << ::testing::PrintToString(shown);
  EXPECT_EQ(InstalledVersion(), 2u);
  // The menu goes on with its package open again.
  EXPECT_TRUE(Menu()->GetPackage()->IsOpen());
}

TEST_F(MenuUpdateTest, AMissingIndexSignatureReplacesNothingAndShowsTheError) {
  m_http.ServeReply(kSig, 404, "");
  ExpectRefused();
}

TEST_F(MenuUpdateTest, ABadIndexSignatureReplacesNothingAndShowsTheError) {
  std::string signature = Sign(m_index);
  signature[5] ^= 1;
  m_http.ServeFile(kSig, signature);
  ExpectRefused();
}

// The patcher of the next client build, signed or not, in the update folder;
// the index (signed) names that build.
class MenuPatcherTest : public MenuUpdateTest {
 protected:
  static constexpr uint32_t kNextBuild = 2020031701;
  void SetUp() override {
    MenuUpdateTest::SetUp();
    m_patcherName = "patch-" + std::to_string(kNextBuild) + "-linux.exe";
    m_index = "<content binary_version=\"" + std::to_string(kNextBuild) + "\"/>\n";
    m_http.ServeFile(kIndex, m_index);
    m_http.ServeFile(kSig, Sign(m_index));
    // The patcher records that it ran, and where from.
    m_patcher = "#!/bin/sh\necho \"$0\" > '" + m_user + "patcher-ran'\n";
  }
  void ServePatcher(const std::string& signature) {
    m_http.ServeFile("//" + m_patcherName, m_patcher);
    m_http.ServeFile("//" + m_patcherName + ".sig", signature);
  }
  // Ada's menu fetches the patcher and offers the restart.
  void ReachRestart() {
    SignIn();
    ASSERT_TRUE(RunUntil([&] { return Layer(MenuScreen::SceneLayer_UpdateDialog); }));
    EXPECT_NE(DialogText().find("Downloading client update"), std::string::npos);
    auto* button = dynamic_cast<Button*>(Menu()->UpdateDialog().GetButton());
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(RunUntil([&] { return button->IsVisible(); }));
    EXPECT_NE(DialogText().find("The game must be restarted to complete the update."),
              std::string::npos);
    EXPECT_EQ(TextOf(button->GetLabel()), "Restart");
    EXPECT_TRUE(UserFileExists(m_patcherName));
  }
  bool UserFileExists(const std::string& name) const { return std::ifstream(m_user + name).good(); }
  std::string ReadUserFile(const std::string& name) const {
    std::ifstream in(m_user + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string m_patcherName;
  std::string m_patcher;
};

TEST_F(MenuPatcherTest, AGoodPatcherIsStartedAndTheClientQuits) {
  ServePatcher(Sign(m_patcher));
  ReachRestart();
  // The quit ends the process: the restart runs in a child (a fork) of this
  // one, without frames, so that only the launch and the quit happen there.
  EXPECT_EXIT(Menu()->ProcessMessage("update_patch_binary", "", "update_popup.button"),
              ::testing::ExitedWithCode(0), "");
  ASSERT_TRUE(RunUntil([&] { return !ReadUserFile("patcher-ran").empty(); }));
  EXPECT_EQ(ReadUserFile("patcher-ran"), m_user + m_patcherName + "\n");
}

TEST_F(MenuPatcherTest, ABadPatcherIsDeletedAndTheDialogShowsTheError) {
  std::string signature = Sign(m_patcher);
  signature[9] ^= 1;
  ServePatcher(signature);
  ReachRestart();
  LogTail log;
  Post("update_patch_binary");
  Frame();
  EXPECT_TRUE(log.Contains("failed its signature check, deleting it."));
  EXPECT_FALSE(UserFileExists(m_patcherName));
  EXPECT_FALSE(UserFileExists(m_patcherName + ".sig"));
  EXPECT_NE(DialogText().find("Auto-update failed."), std::string::npos);
  auto* button = dynamic_cast<Button*>(Menu()->UpdateDialog().GetButton());
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->IsVisible());
  EXPECT_EQ(TextOf(button->GetLabel()), "Retry");
  // The client goes on; nothing was started.
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_FALSE(UserFileExists("patcher-ran"));
}


// The local server started with --offer-update: a newer client build on a
// port of its own, signed with a key it prints. A new player of that server
// meets the dialog at sign-in.
class OfferedUpdateTest : public MenuTest {
 protected:
  static constexpr uint32_t kOffered = 2020031799;
  void SetUp() override {
    MenuTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    m_data = MakeTempFolder();
    m_lobbyURL =
        m_server.Start(LOCAL_SERVER_PATH, m_data, {"--offer-update", std::to_string(kOffered)});
    ASSERT_FALSE(m_lobbyURL.empty()) << m_server.Output();
    // "update offered: UpdateURL=<URL> UpdateSignerKey=<HEX>"
    std::istringstream line(m_server.Output().substr(m_server.Output().find("update offered: ")));
    std::string head;
    line >> head >> head >> m_updateURL >> m_signerKey;
    ASSERT_EQ(m_updateURL.rfind("UpdateURL=http://127.0.0.1:", 0), 0u) << m_server.Output();
    ASSERT_EQ(m_signerKey.rfind("UpdateSignerKey=", 0), 0u) << m_server.Output();
  }
  void TearDown() override {
    MenuTest::TearDown();
    m_server.Stop();
    RemoveTree(m_data);
  }
  // NEW PLAYER pressed on a client that checks for updates there; with
  // `signerKey` it takes the server's key.
  void NewPlayer(bool signerKey) {
    std::vector<std::string> options = {"UpdateEnabled=1", m_updateURL};
    if (signerKey) options.push_back(m_signerKey);
    ASSERT_NO_FATAL_FAILURE(StartMenu({}, options));
    // The welcome screen takes clicks once its fade is over.
    ASSERT_TRUE(RunUntil([&] {
      return Menu()->GetAccountBox().welcomeGrp->IsVisible() && !Layer(MenuScreen::SceneLayer_Fader);
    }));
    ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(Menu()->GetAccountBox().newPlayerButton));
    ASSERT_TRUE(RunUntil([&] { return Layer(MenuScreen::SceneLayer_UpdateDialog); }));
  }
  struct Rect {
    float left, top, right, bottom;
    bool Holds(const Rect& o) const {
      return o.left >= left && o.right <= right && o.top >= top && o.bottom <= bottom;
    }
  };
  Rect RectOf(Entity* entity, Vector2 size) {
    const float scale = m_app->Get2DLogicalSpace().scale;
    const Vector3 at = entity->GetWorldPos();
    return {at.x, at.y, at.x + size.x * scale, at.y + size.y * scale};
  }
  // The frame holds its title and every button shown, the shade behind it
  // covers the window, and the labels read at 1280 x 720 (12 pixels and up).
  void ExpectTheDialogsLook(const char* shot) {
    for (int i = 0; i < 10; ++i) Frame(0.1f);
    ReadFrame(shot);
    Popup& popup = Menu()->UpdateDialog().GetPopup();
    const float scale = m_app->Get2DLogicalSpace().scale;
    const Rect frame = RectOf(popup.GetBackground(), popup.GetBackground()->GetSize());
    TextArea* text = popup.GetTextArea();
    text->UpdateLayout(false);
    const float textBottom =
        text->GetWorldPos().y + static_cast<float>(text->GetTextHeight()) * scale;
    auto* title = dynamic_cast<TextArea*>(Menu()->FindEntity("update_popup.title"));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->IsVisible());
    EXPECT_EQ(TextOf(title), "GAME UPDATE");
    EXPECT_TRUE(frame.Holds(RectOf(title, title->GetWindowSize())));
    EXPECT_GE(title->GetFontSize() * scale, 12.0f);
    for (Entity* entity : {Menu()->UpdateDialog().GetButton(),
                           Menu()->FindEntity("update_popup.continue_button")}) {
      auto* button = dynamic_cast<Button*>(entity);
      ASSERT_NE(button, nullptr);
      if (!button->IsVisible()) continue;
      SCOPED_TRACE(TextOf(button->GetLabel()));
      const Rect at = RectOf(button->GetSprite(), button->GetSprite()->GetSize());
      EXPECT_TRUE(frame.Holds(at));
      // Below the message, and not pressed against the frame's bottom edge.
      EXPECT_LE(textBottom, at.top);
      EXPECT_GE(frame.bottom - at.bottom, 6.0f) << at.bottom << " in " << frame.bottom;
      EXPECT_GE(button->GetLabel()->GetFontSize() * scale, 12.0f);
    }
    Scene::Layer* layer = Menu()->GetLayer(MenuScreen::SceneLayer_UpdateDialog);
    ASSERT_NE(layer, nullptr);
    auto* dim = dynamic_cast<Sprite*>(layer->root->FindChild("dim"));
    ASSERT_NE(dim, nullptr);
    EXPECT_TRUE(dim->IsVisible());
    EXPECT_GE(dim->GetColor().w, 0.5f);
    EXPECT_TRUE(RectOf(dim, dim->GetSize()).Holds({0, 0, 1280, 720}));
  }

  ServerProcess m_server;
  std::string m_data;
  std::string m_updateURL;
  std::string m_signerKey;
};

TEST_F(OfferedUpdateTest, TheSignedUpdateDownloadsItsPatcherAndOffersTheRestartInItsFrame) {
  ASSERT_NO_FATAL_FAILURE(NewPlayer(true));
  auto* button = dynamic_cast<Button*>(Menu()->UpdateDialog().GetButton());
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(RunUntil([&] { return button->IsVisible(); }));
  EXPECT_NE(TextOf(Menu()->UpdateDialog().GetPopup().GetTextArea())
                .find("The game must be restarted to complete the update."),
            std::string::npos);
  EXPECT_EQ(TextOf(button->GetLabel()), "Restart");
  ASSERT_NO_FATAL_FAILURE(ExpectTheDialogsLook("update_restart"));
  // What Restart starts is MenuPatcherTest's: a click there would quit this
  // process, and a forked child cannot run frames to deliver it.
}

TEST_F(OfferedUpdateTest, WithoutItsKeyTheUpdateIsRefusedAndRetryAndContinueAnswerClicks) {
  ASSERT_NO_FATAL_FAILURE(NewPlayer(false));
  auto* retry = dynamic_cast<Button*>(Menu()->UpdateDialog().GetButton());
  auto* goOn = dynamic_cast<Button*>(Menu()->FindEntity("update_popup.continue_button"));
  ASSERT_TRUE(retry && goOn);
  EXPECT_NE(TextOf(Menu()->UpdateDialog().GetPopup().GetTextArea()).find("Auto-update failed."),
            std::string::npos);
  EXPECT_EQ(TextOf(retry->GetLabel()), "Retry");
  ASSERT_TRUE(retry->IsVisible() && goOn->IsVisible());
  ASSERT_NO_FATAL_FAILURE(ExpectTheDialogsLook("update_refused"));
  // Retry checks again: the dialog closes, then the same refusal comes back.
  ClickAt(MiddleOf(retry->GetSprite()));
  Frame();
  ASSERT_TRUE(RunUntil([&] { return Layer(MenuScreen::SceneLayer_UpdateDialog); }));
  ASSERT_TRUE(RunUntil([&] { return goOn->IsVisible(); }));
  for (int i = 0; i < 5; ++i) Frame(0.1f);
  ClickAt(MiddleOf(goOn->GetSprite()));
  Frame();
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_UpdateDialog));
}

}  // namespace
}  // namespace menu_test

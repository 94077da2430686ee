// The client update dialog on the engine's signed index, served by a
// loopback HTTP peer from an update folder made here with a fresh signer
// key: outdated packs download with progress and replace the old ones; a
// missing or bad index signature replaces nothing and shows the error. A
// newer client binary brings its patcher: one that checks out is started
// through the platform's process start and the client quits; one that does
// not is deleted and the dialog shows the error.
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
#include "engine/render/text_area.h"
#include "engine/support/sha1.h"
#include "engine/support/sha256.h"
#include "tests/client/menu/menu_fixture.h"
#include "tests/peers/http_peer.h"
#include "tests/support/log_tail.h"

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

std::string Hex(const uint8_t* bytes, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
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
        Hex(digest, sizeof digest) + "\"/>\n</content>\n";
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
    ASSERT_TRUE(m_app->SetPatcherSignerKey(Hex(m_public, sizeof m_public).c_str()));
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

}  // namespace
}  // namespace menu_test

// Start-up options: the mode, URLs, flags and the environment block they
// give, texture detail, window sizes and which packs the updater fetches.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/platform/files.h"
#include "engine/render/atlas.h"
#include "pellux_config.h"
#include "tests/client/app/screens/app_fixture.h"
#include "tests/support/log_tail.h"

namespace client_test {
namespace {

// The log lines from "CLIENT ENVIRONMENT:" on, without their time stamps.
std::vector<std::string> EnvironmentBlock(const std::string& log) {
  std::vector<std::string> lines;
  // 24 is the length of a time stamp, so the text begins at the start of the marker's own line: a
  // marker at 124 gives 100. When it is missing, npos minus 24 is still far beyond the end, min
  // falls back to the size, and the result is an empty list.
  std::istringstream in(log.substr(std::min(log.size(), log.find("CLIENT ENVIRONMENT:") - 24)));
  std::string line;
  while (std::getline(in, line) && lines.size() < 9) {
    // "YYYY-MM-DD HH:MM:SS.mmm " comes first.
    if (line.size() > 24) lines.push_back(line.substr(24));
  }
  return lines;
}

// One row is one start: the options given and whether a .git folder was found, then the mode,
// lobby URL, flags and log block they must lead to. tracking has a default, so only rows with a
// server on this machine fill it in.
struct OptionsCase {
  const char* name;
  std::vector<std::string> options;
  bool git;
  bool dev;
  std::string lobbyURL;
  uint32_t flags;  // CorvelineApp::EnvFlags
  std::vector<std::string> block;
  // Where the analytics events go, without the key.
  std::string tracking = kCorvelineTrackingEndpoint;
};

std::string Prod() { return kCorvelineLobbyURLProd; }
std::string Dev() { return kCorvelineLobbyURLDev; }
std::string Tracking() { return kCorvelineTrackingEndpoint; }
std::string Local() { return kCorvelineLobbyURLLocal; }
std::string LocalTracking() { return kCorvelineTrackingEndpointLocal; }

// The rows show the order of rank: a Mode option beats a found .git folder, which beats the
// production default, and an unknown mode counts as not given. Development turns updates off
// unless UpdateEnabled is read as true; 'yes' is not.
std::vector<OptionsCase> Cases() {
  const uint32_t kDev = CorvelineApp::EnvFlag_DevMode;
  const uint32_t kNoUpdate = CorvelineApp::EnvFlag_NoAutoUpdate;
  const uint32_t kLobby = CorvelineApp::EnvFlag_LobbyURLFromCmdline;
  // Puts the nine log lines together in their logged order. The matchmaker line is fixed, as no
  // row sets one. The defaults stand at the end, so a row with its own tracking URL has to spell
  // out the update and palette arguments too.
  auto block = [](const char* steam, const char* mode, const char* update, const char* lobbyLabel,
                  const std::string& lobby, const char* trackingLabel, const char* updateURL = "",
                  const char* updateLabel = "default", const char* palette = "[default] FALSE",
                  const std::string& tracking = Tracking()) {
    return std::vector<std::string>{
        "CLIENT ENVIRONMENT:",
        std::string("  Steam Client:      ") + steam,
        std::string("  Mode:              ") + mode,
        std::string("  Autoupdate:        ") + update,
        std::string("  Lobby URL:         [") + lobbyLabel + "] '" + lobby + "'",
        std::string("  Update URL:        [") + updateLabel + "] '" + updateURL + "'",
        "  Matchmaker:        [default] ''",
        std::string("  Palette Textures:  ") + palette,
        std::string("  Tracking URL:      [") + trackingLabel + "] '" + tracking + "'",
    };
  };
  // All rows but one pass NoSteam=1; the row without it shows the other source label,
  // '[steamapi]'. A URL given without a closing slash is expected with one, so '/api' at the end
  // becomes '/api/'. With LobbyURL=prod in development only the lobby changes: the tracking label
  // stays 'dev mode'.
  return {
      {"production by default",
       {"NoSteam=1"},
       false,
       false,
       Prod(),
       0,
       block("[cmdline] FALSE", "[default] PRODUCTION", "[default] TRUE", "default", Prod(),
             "default")},
      {"a .git folder means development",
       {},
       true,
       true,
       Dev(),
       kDev | kNoUpdate,
       block("[steamapi] FALSE", "[found .git] DEV", "[dev mode] FALSE", "dev mode", Dev(),
             "dev mode")},
      {"Mode=prod beside .git",
       {"NoSteam=1", "Mode=prod"},
       true,
       false,
       Prod(),
       0,
       block("[cmdline] FALSE", "[cmdline] PRODUCTION", "[default] TRUE", "default", Prod(),
             "default")},
      {"an unknown Mode keeps the .git result",
       {"NoSteam=1", "Mode=staging"},
       true,
       true,
       Dev(),
       kDev | kNoUpdate,
       block("[cmdline] FALSE", "[found .git] DEV", "[dev mode] FALSE", "dev mode", Dev(),
             "dev mode")},
      // A server on another port of this machine takes the events at its
      // own address.
      {"LobbyURL without a slash",
       {"NoSteam=1", "LobbyURL=http://127.0.0.1:9/api"},
       false,
       false,
       "http://127.0.0.1:9/api/",
       kLobby,
       block("[cmdline] FALSE", "[default] PRODUCTION", "[default] TRUE", "cmdline",
             "http://127.0.0.1:9/api/", "cmdline", "", "default", "[default] FALSE",
             "http://127.0.0.1:9/collect/api"),
       "http://127.0.0.1:9/collect/api"},
      {"LobbyURL with a slash",
       {"NoSteam=1", "LobbyURL=https://example.test/x/"},
       false,
       false,
       "https://example.test/x/",
       kLobby,
       block("[cmdline] FALSE", "[default] PRODUCTION", "[default] TRUE", "cmdline",
             "https://example.test/x/", "default")},
      {"plain HTTP beyond this machine is refused",
       {"NoSteam=1", "LobbyURL=http://example.test/api/"},
       false,
       false,
       Prod(),
       0,
       block("[cmdline] FALSE", "[default] PRODUCTION", "[default] TRUE", "default", Prod(),
             "default")},
      {"LobbyURL keyword in development",
       {"NoSteam=1", "Mode=dev", "LobbyURL=prod"},
       false,
       true,
       Prod(),
       kDev | kNoUpdate | kLobby,
       block("[cmdline] FALSE", "[cmdline] DEV", "[dev mode] FALSE", "cmdline", Prod(),
             "dev mode")},
      {"UpdateEnabled=yes changes nothing",
       {"NoSteam=1", "Mode=dev", "UpdateEnabled=yes"},
       false,
       true,
       Dev(),
       kDev | kNoUpdate,
       block("[cmdline] FALSE", "[cmdline] DEV", "[dev mode] FALSE", "dev mode", Dev(),
             "dev mode")},
      {"UpdateEnabled=1 in development",
       {"NoSteam=1", "UpdateEnabled=1"},
       true,
       true,
       Dev(),
       kDev,
       block("[cmdline] FALSE", "[found .git] DEV", "[cmdline] TRUE", "dev mode", Dev(),
             "dev mode")},
      // The server on this machine takes the analytics events as well.
      {"LobbyURL=localhost",
       {"NoSteam=1", "LobbyURL=localhost"},
       false,
       false,
       Local(),
       kLobby,
       block("[cmdline] FALSE", "[default] PRODUCTION", "[default] TRUE", "cmdline", Local(),
             "cmdline", "", "default", "[default] FALSE", LocalTracking()),
       LocalTracking()},
      {"LobbyURL=local in development",
       {"NoSteam=1", "LobbyURL=local"},
       true,
       true,
       Local(),
       kDev | kNoUpdate | kLobby,
       block("[cmdline] FALSE", "[found .git] DEV", "[dev mode] FALSE", "cmdline", Local(),
             "cmdline", "", "default", "[default] FALSE", LocalTracking()),
       LocalTracking()},
      {"UpdateURL and palette textures",
       {"NoSteam=1", "UpdateURL=https://up.test/files", "UsePaletteTexures=1"},
       false,
       false,
       Prod(),
       CorvelineApp::EnvFlag_UpdateURLFromCmdline,
       block("[cmdline] FALSE", "[default] PRODUCTION", "[default] TRUE", "default", Prod(),
             "default", "https://up.test/files/", "cmdline", "[cmdline] TRUE")},
  };
}

class StartupOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The texture bias is a global that outlives an application, so it is cleared before and after
    // each test. With the desktop hidden, message boxes end up in the log, where the tests look
    // for them.
    g_textureLODBias = 0;
    HideDesktop();
  }
  void TearDown() override { g_textureLODBias = 0; }
};

TEST_F(StartupOptionsTest, OptionsGiveModeURLsFlagsAndTheEnvironmentBlock) {
  for (const OptionsCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // A new application for each row, so no option, URL or flag of the row before is left over.
    TestClientApp app;
    app.ParseOptions(c.options);
    LogTail log;
    app.ReadStartupOptions(c.git);
    EXPECT_EQ(app.IsDevMode(), c.dev);
    EXPECT_EQ(app.GetLobbyURL(), c.lobbyURL);
    // The web API holds its own base URL and must have been given the final one, closing slash
    // included.
    EXPECT_EQ(app.GetWebApi()->BaseURL(), c.lobbyURL);
    EXPECT_EQ(app.GetEnvFlags(), c.flags);
    EXPECT_EQ(EnvironmentBlock(log.Added()), c.block) << log.Added();
    EXPECT_STREQ(app.GetName(), c.dev ? "Corveline - DEV" : "Corveline");
    EXPECT_STREQ(app.GetUserFolderName(), c.dev ? "corveline_dev" : "corveline");
    // The analytics key goes to the collector only, never to the log.
    const std::string key = c.dev ? kCorvelineTrackingKeyDev : kCorvelineTrackingKeyProd;
    // The key goes with the mode, not with the endpoint: a local server in development gets the
    // development key. The block above shows the URL without it.
    EXPECT_EQ(app.GetTrackingURL(), c.tracking + "/" + key + "/");
    EXPECT_EQ(app.GetAnalytics()->URL(), c.tracking + "/" + key + "/");
    EXPECT_EQ(log.Added().find(key), std::string::npos);
  }
}

// Requests would carry passwords and session tokens in clear: the option is
// refused at start-up, in the log and in a message that names it.
TEST_F(StartupOptionsTest, APlainHTTPLobbyURLToAnotherMachineIsRefusedByName) {
  // A refused URL leaves the server of the current mode: the development one in development, the
  // production one in production. The scheme counts in capitals too, and an address in a private
  // network is still another machine.
  struct Case {
    const char* option;
    const char* mode;
    bool refused;
  } cases[] = {
      {"LobbyURL=http://example.test/api/", "Mode=prod", true},
      {"LobbyURL=HTTP://192.168.1.20:8080/api", "Mode=prod", true},
      {"LobbyURL=http://example.test/api", "Mode=dev", true},  // the dev server stays
      {"LobbyURL=http://127.0.0.1:8080/api/", "Mode=prod", false},
      {"LobbyURL=http://localhost:8080/api/", "Mode=prod", false},
      {"LobbyURL=https://example.test/api/", "Mode=prod", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    TestClientApp app;
    app.ParseOptions({"NoSteam=1", c.mode, c.option});
    LogTail log;
    app.ReadStartupOptions(false);
    // 9 is the length of 'LobbyURL='.
    const std::string given = std::string(c.option).substr(9);
    EXPECT_EQ(log.Contains("ERROR: The option LobbyURL='"), c.refused) << log.Added();
    EXPECT_EQ(log.Contains("Cannot show message box 'Error'"), c.refused) << log.Added();
    if (c.refused) {
      EXPECT_TRUE(log.Contains("plain HTTP is allowed only to this machine")) << log.Added();
      EXPECT_EQ(app.GetLobbyURL(), app.IsDevMode() ? Dev() : Prod());
      EXPECT_EQ(app.GetEnvFlags() & CorvelineApp::EnvFlag_LobbyURLFromCmdline, 0u);
    } else {
      EXPECT_EQ(app.GetLobbyURL().rfind(given, 0), 0u) << app.GetLobbyURL();
    }
  }
}

// A negative option counts as not given, so the size decides: 1280 by 1024 gets bias 1, 1920 by
// 1080 gets 0. The sides may come in either order and are logged with the longer first. An option
// of 2 wins over the small screen.
TEST_F(StartupOptionsTest, TextureDetailFollowsTheOptionElseTheScreen) {
  struct Case {
    const char* option;
    int32_t width, height;
    uint32_t bias;
    const char* line;
  } cases[] = {
      {"TextureLODBias=-3", 1280, 1024, 1,
       "Set texture LOD bias to 1 due to small screen resolution (1280x1024)."},
      {"TextureLODBias=-3", 1024, 1280, 1,
       "Set texture LOD bias to 1 due to small screen resolution (1280x1024)."},
      {"", 1920, 1080, 0, "Using full resolution textures."},
      {"TextureLODBias=2", 1280, 1024, 2, "Texture LOD bias set to 2 from the command line."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + std::to_string(c.width));
    g_textureLODBias = 0;
    TestClientApp app;
    app.ParseOptions({"NoSteam=1", c.option});
    LogTail log;
    app.ReadStartupOptions(false);
    // Comes after the options are read, since an option outranks the size, which is passed in so
    // that no real screen matters.
    app.ChooseTextureLODBias(c.width, c.height);
    EXPECT_EQ(g_textureLODBias, c.bias);
    EXPECT_TRUE(log.Contains(c.line)) << log.Added();
    EXPECT_STREQ(app.GetPackageVariants(), c.bias ? "rgb" : "hd,rgb,rgb_hd");
  }
}

// A pack is skipped if its name carries the other colour format, or hd while the bias is above 0.
// client_rgb_hd.pak fails with palette textures for its colour, and with bias 1 for its hd;
// game.pak carries neither mark and is fetched.
TEST_F(StartupOptionsTest, PacksOfTheOtherColourFormatAreNotFetched) {
  struct Case {
    bool palette;
    uint32_t bias;
    const char* pack;
    bool fetched;
  } cases[] = {
      {true, 0, "client_rgb_hd.pak", false},
      {true, 0, "client_pal_hd.pak", true},
      {true, 0, "game.pak", true},
      {false, 0, "client_pal.pak", false},
      {false, 0, "client_hd.pak", true},
      {false, 1, "client_hd.pak", false},
      {false, 1, "client_rgb_hd.pak", false},
      {false, 1, "client_rgb.pak", true},
      {true, 1, "client_pal.pak", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pack) + (c.palette ? " palette" : " rgb") + " bias " +
                 std::to_string(c.bias));
    TestClientApp app;
    app.ParseOptions({"NoSteam=1", c.palette ? "UsePaletteTexures=true" : "UsePaletteTexures=0"});
    app.ReadStartupOptions(false);
    // Set by hand instead of through ChooseTextureLODBias, and after the options are read, so each
    // row gets exactly its own bias.
    g_textureLODBias = c.bias;
    EXPECT_EQ(app.ShouldUpdatePackage(c.pack), c.fetched);
  }
}

// The server's update URL and matchmaker give way to the command line's.
TEST_F(StartupOptionsTest, ServerSettingsYieldToTheCommandLine) {
  // logged tells whether the setter takes effect. With a command line value in place the server's
  // is passed over and the usual line stays out of the log; an empty value from the server still
  // counts and is logged.
  struct Case {
    std::vector<std::string> options;
    const char* updateURL;
    const char* matchmaker;
    std::string wantUpdate, wantMatchmaker;
    bool logged;
  } cases[] = {
      {{}, "https://up.test/x", "mm.test", "https://up.test/x/", "mm.test", true},
      {{}, "", "", "", "", true},  // an empty URL clears it, no "/" added
      {{"UpdateURL=https://mine.test/", "Matchmaker=my.test"},
       "https://up.test/x",
       "mm.test",
       "https://mine.test/",
       "my.test",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.updateURL);
    TestClientApp app;
    std::vector<std::string> options = c.options;
    options.push_back("NoSteam=1");
    app.ParseOptions(options);
    app.ReadStartupOptions(false);
    LogTail log;
    app.SetUpdateURL(c.updateURL);
    app.SetMatchmakerAddress(c.matchmaker);
    EXPECT_STREQ(app.GetUpdateURL(), c.wantUpdate.c_str());
    EXPECT_EQ(app.GetMatchmakerAddress(), c.wantMatchmaker);
    EXPECT_EQ(log.Contains("Set autoupdate URL to '" + c.wantUpdate + "'."), c.logged);
    EXPECT_EQ(log.Contains("Set matchmaker address to '" + c.wantMatchmaker + "'."), c.logged);
  }
}

// A local server on ports of its own: the game server's port from the
// command line, a value that is no port refused with the reason.
TEST_F(StartupOptionsTest, TheGameServerPortComesFromTheCommandLine) {
  // 65536 and -5 do not fit a 16-bit port: cut down they would become 0 and 65531, so the range
  // has to be tested on the wider number. Refused values leave the default port in force.
  struct Case {
    const char* option;
    uint16_t want;
    bool refused;
  } cases[] = {
      {nullptr, kGameServerPort, false},
      {"GameServerPort=40123", 40123, false},
      {"GameServerPort=0", kGameServerPort, true},
      {"GameServerPort=65536", kGameServerPort, true},
      {"GameServerPort=-5", kGameServerPort, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option ? c.option : "none");
    TestClientApp app;
    std::vector<std::string> options = {"NoSteam=1"};
    if (c.option) options.push_back(c.option);
    app.ParseOptions(options);
    LogTail log;
    app.ReadStartupOptions(false);
    EXPECT_EQ(app.GetGameServerPort(), c.want);
    EXPECT_EQ(log.Contains("Ignoring GameServerPort="), c.refused);
  }
}

class WindowSizeTest : public TestFolders {};

TEST_F(WindowSizeTest, FirstSizeComesFromThePreferencesAndResizesSnapToAnAspect) {
  // One application serves the whole test: its preferences and the size it last saw carry over, so
  // the steps depend on their order.
  TestClientApp app;
  app.SetPrefInt("wnd_width", 1100);
  app.SetPrefInt("wnd_height", 600);
  app.SetPrefInt("wnd_mode", 7);
  // A size of 0 by 0 asks for the first size of the window. It is taken from the preferences
  // without snapping: 1100 by 600 is not 16:9 and stays.
  float size[2] = {0, 0};
  int32_t mode = 0;
  app.ValidateWindowSize(size, &mode);
  EXPECT_EQ(size[0], 1100.0f);
  EXPECT_EQ(size[1], 600.0f);
  EXPECT_EQ(mode, 2);  // out of range

  // First row: against 1100 by 600 the width moved 200 and the height 350, so 950 stays and 950 *
  // 4 / 3 gives 1266.667. The last row is narrower than the smallest window and is still left
  // alone, because its mode is not windowed.
  struct Case {
    float width, height;
    int32_t mode;
    float wantWidth, wantHeight;
    const char* line;
  } cases[] = {
      // 1300/950 is nearest 4:3; the height moved more, so it stays.
      {1300, 950, 0, 1266.667f, 950, "Snapping to aspect ratio: 4:3"},
      // The width moved more: it stays, the height follows 16:9.
      {1600, 620, 0, 1600, 900, "Snapping to aspect ratio: 16:9"},
      // Below the smallest window: grown to it, keeping the snapped shape.
      {800, 600, 0, 1024, 768, "Snapping to aspect ratio: 4:3"},
      {900, 500, 0, 1024, 576, "Snapping to aspect ratio: 16:9"},
      // Only windowed sizes snap.
      {1000, 700, 1, 1000, 700, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    float resized[2] = {c.width, c.height};
    int32_t resizedMode = c.mode;
    LogTail log;
    app.ValidateWindowSize(resized, &resizedMode);
    EXPECT_NEAR(resized[0], c.wantWidth, 0.01f);
    EXPECT_NEAR(resized[1], c.wantHeight, 0.01f);
    if (c.line) {
      EXPECT_TRUE(log.Contains(c.line)) << log.Added();
    }
  }

  // The window layer holds drags to the same smallest size.
  int32_t minimum[2] = {0, 0};
  // 1024 by 576 is 16:9. A 4:3 window of the same width is 768 high, which is why 800 by 600 grew
  // to that.
  app.GetMinimumWindowSize(&minimum[0], &minimum[1]);
  EXPECT_EQ(minimum[0], 1024);
  EXPECT_EQ(minimum[1], 576);

  // A remembered size below it (an old or edited file) starts at it; none
  // at all leaves the window layer's default.
  struct First {
    int32_t width, height;
    float wantWidth, wantHeight;
  } firsts[] = {{640, 480, 1024, 768}, {0, 0, 0, 0}, {-5, 700, -5, 700}};
  // 640 by 480 is enlarged by 1.6 on both sides to 1024 by 768. A width of 0 or below counts as
  // nothing remembered, and the stored pair comes back as it is, without growing.
  for (const First& f : firsts) {
    SCOPED_TRACE(std::to_string(f.width) + "x" + std::to_string(f.height));
    app.SetPrefInt("wnd_width", f.width);
    app.SetPrefInt("wnd_height", f.height);
    float first[2] = {0, 0};
    app.ValidateWindowSize(first, &mode);
    EXPECT_FLOAT_EQ(first[0], f.wantWidth);
    EXPECT_FLOAT_EQ(first[1], f.wantHeight);
  }

  // An accepted windowed size is remembered for the next start.
  app.SetWindowSize(1280, 720, 0);
  EXPECT_EQ(app.GetPrefInt("wnd_width", 0), 1280);
  EXPECT_EQ(app.GetPrefInt("wnd_mode", -1), 0);
  EXPECT_EQ(PFileExists("prefs.xml"), 1);
  LogicalSpace2D space = app.Get2DLogicalSpace();
  // 720 / 1536 is 0.46875. A 4:3 area of that height is 960 wide, and half of the remaining 320
  // gives the offset of 160.
  EXPECT_FLOAT_EQ(space.scale, 720.0f / 1536.0f);
  EXPECT_FLOAT_EQ(space.xOffset, 160.0f);
}

TEST(HexEncodeUpperTest, HighNibbleFirst) {
  // Covers leading zeros, which must be kept: 0x0f gives '0F' and not 'F'. 0xa5 shows the order of
  // the two digits.
  const uint8_t bytes[] = {0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(HexEncodeUpper(bytes, 4), "000FA5FF");
  EXPECT_TRUE(ParseBoolText("true"));
  EXPECT_TRUE(ParseBoolText("1"));
  // The match is exact: capitals and other words count as false, in line with UpdateEnabled=yes
  // having no effect in the table above.
  EXPECT_FALSE(ParseBoolText("TRUE"));
  EXPECT_FALSE(ParseBoolText("yes"));
}

}  // namespace
}  // namespace client_test

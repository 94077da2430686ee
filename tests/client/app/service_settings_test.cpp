/*
 * Checks the values the client hands to its services: the web API settings, the analytics platform
 * fields and the crash message. Addresses and version text are compared with the build's own
 * constants, so these tests follow the configuration. The timeout, the channel words and the
 * message wording are spelled out here and must be edited along with the code.
 */
#include "client/app/service_settings.h"

#include <gtest/gtest.h>

#include "client/app/crash_report.h"
#include "engine/platform/system.h"
#include "pellux_config.h"

namespace {

TEST(ServiceSettings, WebApiTakesTheBuildsDevelopmentServerAndAccounts) {
  const WebApi::Settings settings = WebApiSettingsForBuild(kCorvelineLobbyURLProd);
  EXPECT_EQ(settings.baseURL, kCorvelineLobbyURLProd);
  EXPECT_EQ(settings.devBaseURL, kCorvelineLobbyURLDev);
  EXPECT_EQ(settings.allowTestAccountRedirect, kCorvelineDevBuild);
  EXPECT_EQ(settings.timeoutMs, 60000);
  // The account table has no length but ends in a null pointer, so the loop counts up to it. A
  // table holding only the null gives 0.
  size_t accounts = 0;
  while (kCorvelineTestAccounts[accounts] != nullptr) ++accounts;
  EXPECT_EQ(settings.testAccounts.size(), accounts);
  // Every built-in address is one the client may use as it is.
  for (const char* url : {kCorvelineLobbyURLProd, kCorvelineLobbyURLDev, kCorvelineLobbyURLLocal}) {
    EXPECT_TRUE(WebApi::IsSafeURL(url)) << url;
    EXPECT_EQ(std::string(url).back(), '/') << url;
  }
  EXPECT_TRUE(WebApi::IsSafeURL(kCorvelineTrackingEndpoint));
}

TEST(ServiceSettings, AnalyticsPlatformValues) {
  PQueryOSName();
  char osName[256];
  PGetOSName(osName, sizeof osName);
  for (bool steam : {false, true}) {
    // The second argument is a number that has to come back as decimal text, 42 as "42".
    const AnalyticsPlatform platform = MakeAnalyticsPlatform(steam, 42);
    EXPECT_EQ(platform.operatingSystem, "WINDOWS");
    EXPECT_EQ(platform.distributionChannel, steam ? "STEAM" : "WEBSITE");
    EXPECT_EQ(platform.platform, "DESKTOP");
    EXPECT_EQ(platform.operatingSystemVersion, osName);
    EXPECT_EQ(platform.clientVersion, kCorvelineVersionText);
    EXPECT_EQ(platform.dataVersion, "42");
  }
}

TEST(CrashReport, MessageNamesTheReportAndTheSupportAddress) {
  EXPECT_EQ(CrashMessageText("/home/a/.local/share/corveline/crash.2026-12-26-17-00-00.42.txt",
                             "help@example.org"),
            "Corveline has crashed. A log file has been saved to:\n\n"
            "/home/a/.local/share/corveline/crash.2026-12-26-17-00-00.42.txt\n\n"
            "Please e-mail this file to help@example.org to allow us to investigate the bug.\n\n"
            "We apologize for the problem.");
}

}  // namespace

/*
 * Turns the build's constants into the records that the web API client and the analytics module
 * take. The caller adds only what is known at run time: the base URL, the Steam flag and the data
 * version.
 */
#include "client/app/service_settings.h"

#include "engine/platform/system.h"
#include "pellux_config.h"

WebApi::Settings WebApiSettingsForBuild(const std::string& baseURL) {
  WebApi::Settings settings;
  settings.baseURL = baseURL;
  settings.devBaseURL = kCorvelineLobbyURLDev;
  // The account list must end with a null pointer, which stops the loop; a list holding only that
  // null adds no accounts.
  for (const char* const* account = kCorvelineTestAccounts; *account != nullptr; ++account) {
    settings.testAccounts.emplace_back(*account);
  }
  settings.allowTestAccountRedirect = kCorvelineDevBuild;
  return settings;
}

AnalyticsPlatform MakeAnalyticsPlatform(bool steamEnabled, uint32_t dataVersion) {
  AnalyticsPlatform platform;
  // The collector's reports group the desktop client under this name.
  platform.operatingSystem = "WINDOWS";
  char osName[256];
  PGetOSName(osName, sizeof osName);
  platform.operatingSystemVersion = osName;
  platform.platform = "DESKTOP";
  platform.distributionChannel = steamEnabled ? "STEAM" : "WEBSITE";
  platform.clientVersion = kCorvelineVersionText;
  platform.dataVersion = std::to_string(dataVersion);
  return platform;
}

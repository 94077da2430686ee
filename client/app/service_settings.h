// The build's settings for the web API and analytics (pellux_config.h), in
// the forms those modules take.
#pragma once

#include <cstdint>
#include <string>

#include "client/app/analytics.h"
#include "client/app/web_api.h"

// The settings of the client's WebApi over `baseURL`: the development URL and
// the vendor test accounts of the build; the redirect only in development builds.
WebApi::Settings WebApiSettingsForBuild(const std::string& baseURL);

// The six values of every analytics event: this system, "DESKTOP", the
// channel, the build's version and the version of "game.pak".
AnalyticsPlatform MakeAnalyticsPlatform(bool steamEnabled, uint32_t dataVersion);

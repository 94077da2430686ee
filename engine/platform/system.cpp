#include "engine/platform/system.h"

#include <dirent.h>
#include <sys/random.h>
#include <sys/utsname.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/platform/text.h"

#ifndef PELLUX_VERSION_TEXT
#define PELLUX_VERSION_TEXT "0.0.0"
#endif

namespace {

std::vector<std::string> g_arguments;
std::string g_osName;

bool ReadFirstLine(const std::string& path, std::string* line) {
  std::ifstream in(path);
  if (!in) return false;
  std::getline(in, *line);
  while (!line->empty() && IsWhitespace(line->back())) line->pop_back();
  return true;
}

}  // namespace

void PInitArguments() {
  g_arguments.clear();
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string argument;
  while (std::getline(in, argument, '\0')) g_arguments.push_back(argument);
}

void PSetArguments(const std::vector<std::string>& arguments) { g_arguments = arguments; }

int32_t PGetArgCount() { return static_cast<int32_t>(g_arguments.size()); }

void PGetArg(int32_t index, char* buffer, size_t size) {
  const char* text = (index >= 0 && index < PGetArgCount()) ? g_arguments[index].c_str() : "";
  CopyText(buffer, size, text);
}

int32_t PGetDeviceType() { return 0; }

bool PGetBatteryStatusFrom(const char* powerSupplyFolder, int32_t* percent, int32_t* pluggedIn) {
  *percent = 100;
  *pluggedIn = 1;
  DIR* dir = opendir(powerSupplyFolder);
  if (dir == nullptr) return true;  // no power-supply class: a desktop on mains
  bool haveBattery = false, haveMains = false, mainsOnline = false;
  int32_t charge = 100;
  std::string batteryStatus;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::string base = std::string(powerSupplyFolder) + "/" + entry->d_name + "/";
    std::string type;
    if (!ReadFirstLine(base + "type", &type)) continue;
    if (type == "Battery" && !haveBattery) {
      haveBattery = true;
      std::string capacity;
      if (ReadFirstLine(base + "capacity", &capacity)) {
        int64_t value = 0;
        charge = ParseWholeNumber(capacity.c_str(), &value) && value >= 0
                     ? (value > 100 ? 100 : static_cast<int32_t>(value))
                     : 100;
      }
      ReadFirstLine(base + "status", &batteryStatus);
    } else if (type == "Mains") {
      haveMains = true;
      std::string online;
      if (ReadFirstLine(base + "online", &online) && online == "1") mainsOnline = true;
    }
  }
  closedir(dir);
  if (!haveBattery) return true;
  *percent = charge;
  // Only a known offline state counts as unplugged.
  if (haveMains) {
    *pluggedIn = mainsOnline ? 1 : 0;
  } else {
    *pluggedIn = batteryStatus == "Discharging" ? 0 : 1;
  }
  return true;
}

bool PGetBatteryStatus(int32_t* percent, int32_t* pluggedIn) {
  return PGetBatteryStatusFrom("/sys/class/power_supply", percent, pluggedIn);
}

bool PGetWifiStatusFrom(const char* wirelessFile, int32_t* networkKind, int32_t* quality) {
  *networkKind = 2;
  *quality = 0;
  std::ifstream in(wirelessFile);
  std::string line;
  // Two header lines, then "iface: status link level noise ...".
  for (int header = 0; header < 2 && std::getline(in, line); ++header) {
  }
  while (std::getline(in, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::istringstream fields(line.substr(colon + 1));
    std::string status;
    double link = 0;
    if (!(fields >> status >> link)) continue;
    // Link quality is out of 70 in the wireless extensions' usual scale.
    int32_t value = static_cast<int32_t>(link * 100.0 / 70.0);
    *networkKind = 1;
    *quality = value < 0 ? 0 : (value > 100 ? 100 : value);
    break;
  }
  return true;
}

bool PGetWifiStatus(int32_t* networkKind, int32_t* quality) {
  return PGetWifiStatusFrom("/proc/net/wireless", networkKind, quality);
}

void PGetAppVersion(char* buffer, size_t size) {
  if (size == 0) return;
  int major = 0, minor = 0, build = 0;
  if (sscanf(PELLUX_VERSION_TEXT, "%d.%d.%d", &major, &minor, &build) != 3)
    major = minor = build = 0;
  FormatText(buffer, size, "%d.%d.%d", major, minor, build);
}

void PQueryOSNameFrom(const char* osReleaseFile) {
  g_osName = "Linux";
  std::ifstream in(osReleaseFile);
  std::string line, pretty;
  while (std::getline(in, line)) {
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    pretty = line.substr(12);
    if (pretty.size() >= 2 && (pretty.front() == '"' || pretty.front() == '\'') &&
        pretty.back() == pretty.front()) {
      pretty = pretty.substr(1, pretty.size() - 2);
    }
    break;
  }
  if (!pretty.empty()) g_osName = pretty.substr(0, 127);
  utsname names{};
  if (uname(&names) == 0 && names.release[0] != '\0') {
    if (!g_osName.empty()) g_osName += ' ';
    g_osName += names.release;
  }
}

void PQueryOSName() { PQueryOSNameFrom("/etc/os-release"); }

void PGetOSName(char* buffer, size_t size) { CopyText(buffer, size, g_osName.c_str()); }

void PGenerateUUID(char* buffer, size_t size) {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  char text[37];
  FormatText(text, sizeof text,
             "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
             bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
             bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  CopyText(buffer, size, text);
}

void PSetFrameRateLimit(int32_t) {}
void PShowSoftKeyboard(const char*, int32_t, int32_t) {}
void PHideSoftKeyboard() {}
float PGetSoftKeyboardHeight() { return 0.0f; }

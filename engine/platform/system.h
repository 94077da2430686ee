// Arguments and the small operating-system queries the engine and game use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reads the process's arguments (from /proc/self/cmdline: the engine is not
// handed argv). Argument 0 is the program.
void PInitArguments();
// Replaces the argument list; for tests and embedders that do have argv.
void PSetArguments(const std::vector<std::string>& arguments);
int32_t PGetArgCount();
void PGetArg(int32_t index, char* buffer, size_t size);

// 0 personal computer, 1 tablet, 2 phone.
int32_t PGetDeviceType();

bool PGetBatteryStatus(int32_t* percent, int32_t* pluggedIn);
// The same, read from a power-supply folder laid out like /sys/class/power_supply.
bool PGetBatteryStatusFrom(const char* powerSupplyFolder, int32_t* percent, int32_t* pluggedIn);

// Network kind 1 on wireless (quality 0-100), 2 otherwise. Always true.
bool PGetWifiStatus(int32_t* networkKind, int32_t* quality);
// The same, read from a file laid out like /proc/net/wireless.
bool PGetWifiStatusFrom(const char* wirelessFile, int32_t* networkKind, int32_t* quality);

// "major.minor.build" of this build.
void PGetAppVersion(char* buffer, size_t size);

void PQueryOSName();
// The same, reading the release description from `osReleaseFile`.
void PQueryOSNameFrom(const char* osReleaseFile);
void PGetOSName(char* buffer, size_t size);

// A random version-4 UUID, lower case, 8-4-4-4-12.
void PGenerateUUID(char* buffer, size_t size);

// Touch-device services: no effect on this platform.
void PSetFrameRateLimit(int32_t framesPerSecond);
void PShowSoftKeyboard(const char* text, int32_t setting1, int32_t setting2);
void PHideSoftKeyboard();
float PGetSoftKeyboardHeight();

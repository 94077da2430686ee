// The smallest application object, for tests and fuzzers of code that reaches
// the application (package key and variants, preferences, the scene host).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine/app/pellux_app.h"

class MinimalApp : public PelluxApp {
 public:
  explicit MinimalApp(const char* name = "test-app", const uint8_t* key = nullptr,
                      int32_t keyLength = 0)
      : m_name(name), m_key(key), m_keyLength(keyLength) {}

  void Update(float) override {}
  const char* GetName() override { return m_name; }
  const uint8_t* GetPackageKey(int32_t* length) override {
    *length = m_keyLength;
    return m_key;
  }
  const char* GetPackageVariants() override { return variants; }
  // The key of enciphered packages (those the data build writes); null for none.
  // The application in use hands it down at once.
  void SetPackageKey(const uint8_t* key, int32_t length) {
    m_key = key;
    m_keyLength = length;
    if (g_app == this) ConnectEngine();
  }

  const std::map<std::string, std::string>& Prefs() const { return m_preferences.GetAll(); }

  const char* variants = nullptr;

 private:
  const char* m_name;
  const uint8_t* m_key;
  int32_t m_keyLength;
};

// Installs `app` as the one application object and hands the engine below it
// what it takes from the application, as the start-up does; null takes it
// all back.
inline void UseApp(PelluxApp* app) {
  g_app = app;
  if (app != nullptr) {
    app->ConnectEngine();
  } else {
    PelluxApp::DisconnectEngine();
  }
}

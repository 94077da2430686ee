// Preferences: a map of key to text kept in "prefs.xml" in the user folder,
// read at start-up and saved whole on request (the file's form is described
// in preferences.cpp). The application owns one; any thread may read and set
// entries.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine/platform/threads.h"

class Preferences {
 public:
  Preferences() { PInitCriticalSection(&m_lock); }
  ~Preferences() { PDeleteCriticalSection(&m_lock); }
  Preferences(const Preferences&) = delete;
  Preferences& operator=(const Preferences&) = delete;

  // Replaces the entries by those of the file; none when it is missing or
  // unreadable. An unreadable file is kept as "prefs.xml.bad" (one copy): it
  // may hold the only key to an anonymous account.
  void Load();
  // Writes every entry; the previous file stays when the new one cannot be
  // written (false, with the system's reason in the log).
  bool Save();
  // True once after the first save that failed: the player is to be told.
  bool TakeSaveFailure();
  // Whether the last save failed.
  bool LastSaveFailed() const { return m_lastSaveFailed; }

  std::string Get(const char* key, const char* defaultValue);
  int32_t GetInt(const char* key, int32_t defaultValue);
  bool GetBool(const char* key, bool defaultValue);
  void Set(const char* key, const char* value);
  void SetInt(const char* key, int32_t value);
  void SetBool(const char* key, bool value);

  // Every entry, unlocked: read it only while no other thread sets entries.
  const std::map<std::string, std::string>& GetAll() const { return m_values; }

 private:
  void KeepUnreadableFile();
  // Logs a failed save with the system's reason and marks it; false.
  bool SaveFailed(const char* what, const std::string& reason);

  std::map<std::string, std::string> m_values;
  PCriticalSection m_lock;
  bool m_lastSaveFailed = false;
  // 0 no failure yet, 1 a failure not yet told, 2 told.
  int m_saveFailureNotice = 0;
};

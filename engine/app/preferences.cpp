// The file, as written (8-bit text, line feeds only, no XML declaration):
//
//   <prefs>
//   \t<key>value</key>        one line per entry, in byte order of the keys
//   </prefs>
//
// Values have '&', '<' and '>' written as the standard entity references and
// every byte below 0x20 as a numeric character reference ("&#9;"), so a value
// always stays on its line and reads back as it was. Reading accepts any
// document whose root element is "prefs" (device prefixes honoured); each
// child element is one entry, its text the value with leading whitespace
// dropped; empty or whitespace-only texts are not entries, and a later
// element of the same name replaces an earlier one.
#include "engine/app/preferences.h"

#include <cstring>
#include <string>

#include "engine/platform/files.h"
#include "engine/platform/log.h"
#include "engine/platform/text.h"
#include "engine/support/xml.h"

namespace {

const char kPrefsFile[] = "prefs.xml";
// Written whole first, then moved over the old file in one rename, so a crash
// or a full disk leaves the previous preferences as they were.
const char kPrefsTempFile[] = "prefs.xml.tmp";
// Where an unreadable file goes instead of being overwritten by the next save.
const char kPrefsBadFile[] = "prefs.xml.bad";

// Whether the XML reader reads `key` back as this element name: a name ends
// at whitespace, '/', '>' or '?', and "<!" starts a comment or declaration.
bool IsWritableKey(const std::string& key) {
  if (key.empty() || key[0] == '!') return false;
  for (char c : key) {
    if (IsWhitespace(c) || c == '/' || c == '>' || c == '?') return false;
  }
  return true;
}

void AppendEscaped(std::string* out, const std::string& value) {
  for (char c : value) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '&') {
      *out += "&amp;";
    } else if (c == '<') {
      *out += "&lt;";
    } else if (c == '>') {
      *out += "&gt;";
    } else if (byte < 0x20) {
      char reference[8];
      FormatText(reference, sizeof reference, "&#%u;", byte);
      *out += reference;
    } else {
      *out += c;
    }
  }
}

}  // namespace

void Preferences::Load() {
  std::map<std::string, std::string> loaded;
  XML xml;
  bool unreadable = false;
  if (PFileExists(kPrefsFile) == 0) {
    // The first start.
  } else if (!xml.ParseFile(kPrefsFile)) {
    unreadable = true;
  } else {
    XMLNode* root = xml.GetRoot();
    if (root == nullptr || !XMLNodeNameIs(root, "prefs")) {
      PLOG_ERROR("Root node is not <prefs> in prefs.xml.");
      unreadable = true;
    } else {
      for (XMLNode* node = root->first_node(); node != nullptr; node = node->next_sibling()) {
        if (node->type() != rapidxml::node_element) continue;
        const char* value = SkipWhitespace(node->value());
        if (*value != '\0') loaded[node->name()] = value;
      }
    }
  }
  if (unreadable) KeepUnreadableFile();
  PScopedLock lock(&m_lock);
  m_values.swap(loaded);
}

void Preferences::KeepUnreadableFile() {
  char path[1024];
  PGetUserFilePath(path, sizeof path, kPrefsBadFile);
  // A folder in its place is not a file to keep; it stays for the save to report.
  if (PFileExists(kPrefsFile) != 1) return;
  if (PRenameUserFile(kPrefsFile, kPrefsBadFile)) {
    PLOG_ERROR("Cannot read prefs.xml; it is kept as '%s' and the settings start anew.", path);
  } else {
    PLOG_ERROR("Cannot read prefs.xml, nor keep it as '%s': %s.", path, PLastFileError().c_str());
  }
}

bool Preferences::TakeSaveFailure() {
  PScopedLock lock(&m_lock);
  if (m_saveFailureNotice != 1) return false;
  m_saveFailureNotice = 2;
  return true;
}

bool Preferences::SaveFailed(const char* what, const std::string& reason) {
  PLOG_ERROR("Cannot save prefs.xml: %s: %s.", what, reason.c_str());
  PScopedLock lock(&m_lock);
  m_lastSaveFailed = true;
  if (m_saveFailureNotice == 0) m_saveFailureNotice = 1;
  return false;
}

bool Preferences::Save() {
  std::string text = "<prefs>\n";
  {
    PScopedLock lock(&m_lock);
    for (const auto& [key, value] : m_values) {
      // One bad name would make the whole file unreadable at the next start.
      if (!IsWritableKey(key)) {
        PLOG_ERROR("Preference key '%s' is not an XML name; not saved.", key.c_str());
        continue;
      }
      text += "\t<";
      text += key;
      text += '>';
      AppendEscaped(&text, value);
      text += "</";
      text += key;
      text += ">\n";
    }
  }
  text += "</prefs>\n";

  // The file may hold the remembered account, so only the owner may read it.
  FILE* file = POpenUserFilePrivate(kPrefsTempFile);
  if (file == nullptr) {
    return SaveFailed("cannot open prefs.xml.tmp for writing", PLastFileError());
  }
  const bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
  std::string reason = written ? std::string() : PLastFileError();
  // A full disk often shows only when the data is flushed.
  if (!PCommitFile(file) && written) reason = PLastFileError();
  if (!reason.empty()) {
    PDeleteFile(kPrefsTempFile);
    return SaveFailed("cannot write prefs.xml.tmp", reason);
  }
  if (!PReplaceFile(kPrefsFile, kPrefsTempFile)) {
    reason = PLastFileError();
    PDeleteFile(kPrefsTempFile);
    return SaveFailed("cannot move prefs.xml.tmp over prefs.xml", reason);
  }
  PScopedLock lock(&m_lock);
  m_lastSaveFailed = false;
  return true;
}

std::string Preferences::Get(const char* key, const char* defaultValue) {
  PScopedLock lock(&m_lock);
  auto found = m_values.find(key);
  if (found != m_values.end()) return found->second;
  return defaultValue != nullptr ? defaultValue : "";
}

int32_t Preferences::GetInt(const char* key, int32_t defaultValue) {
  int64_t value = 0;
  if (!ParseWholeNumber(Get(key, "").c_str(), &value)) return defaultValue;
  // Only the low 32 bits count.
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

bool Preferences::GetBool(const char* key, bool defaultValue) {
  std::string value = Get(key, "");
  if (value.empty()) return defaultValue;
  return ParseFlag(value.c_str());
}

void Preferences::Set(const char* key, const char* value) {
  PScopedLock lock(&m_lock);
  m_values[key] = value != nullptr ? value : "";
}

void Preferences::SetInt(const char* key, int32_t value) {
  char text[16];
  FormatText(text, sizeof text, "%d", value);
  Set(key, text);
}

void Preferences::SetBool(const char* key, bool value) { Set(key, value ? "true" : "false"); }

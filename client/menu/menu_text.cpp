/*
 * Turns raw text into what the menu can use: it trims and changes case, loads a word list, formats
 * server dates in local time and fills text areas. The string helpers leave their input alone and
 * return a new string. The word list reader relies on the trimming to clean each line. Bad input
 * gives an empty list or "N/A" instead of an error to the caller.
 */
#include "client/menu/menu_text.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "engine/filesystem/package.h"
#include "engine/platform/log.h"
#include "engine/render/text_area.h"
#include "engine/render/text_markup.h"
#include "engine/support/json.h"

namespace {

// A fixed set of four characters, so the result doesn't depend on the locale and bytes of UTF-8
// letters never count as space.
bool IsSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

}  // namespace

std::string TrimText(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  // For text that is all spaces, begin has reached end, so this returns an empty string.
  return text.substr(begin, end - begin);
}

std::string SkipSpaces(const std::string& text) {
  size_t begin = 0;
  while (begin < text.size() && IsSpace(text[begin])) ++begin;
  return text.substr(begin);
}

std::string LowerCaseASCII(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    // Only A to Z change; other bytes, including those of UTF-8 sequences, pass through as they
    // are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string UpperCaseASCII(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::vector<std::string> ReadMatureWords(Package* package) {
  std::vector<std::string> words;
  uint32_t size = 0;
  uint8_t* data = package ? package->ReadFile("mature_words.txt", &size, true) : nullptr;
  if (!data) {
    PLOG_ERROR("The word list 'mature_words.txt' is missing.");
    return words;
  }
  std::string text(reinterpret_cast<char*>(data), size);
  // The buffer belongs to this function once read, and the string above holds its own copy.
  free(data);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline runs to the end of the text; start then passes the size and
    // the loop stops.
    if (end == std::string::npos) end = text.size();
    std::string word = TrimText(text.substr(start, end - start));
    // Trimming comes first, so blank lines, indented '#' lines and the '\r' of Windows line ends
    // all drop out.
    if (!word.empty() && word[0] != '#') words.push_back(word);
    start = end + 1;
  }
  return words;
}

std::string FormatServerDate(const JsonValue& date, const char* format) {
  // The date may be a bare string or an object that holds it under "$date".
  const JsonValue& text = date.type() == JsonValue::Type_Object ? date.get("$date") : date;
  if (text.type() != JsonValue::Type_String || text.stringValue().empty()) return "N/A";
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // Reading stops after the seconds, so "2024-03-05T14:07:09.250Z" still yields six fields.
  if (sscanf(text.asString(), "%u-%u-%uT%u:%u:%u", &year, &month, &day, &hour, &minute, &second) !=
      6) {
    return "N/A";
  }
  struct tm broken = {};
  // struct tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2.
  broken.tm_year = static_cast<int>(year) - 1900;
  broken.tm_mon = static_cast<int>(month) - 1;
  broken.tm_mday = static_cast<int>(day);
  broken.tm_hour = static_cast<int>(hour);
  broken.tm_min = static_cast<int>(minute);
  broken.tm_sec = static_cast<int>(second);
  // timegm reads the fields as UTC, where mktime would take them as local time and shift them
  // wrongly.
  const time_t utc = timegm(&broken);
  struct tm local = {};
  localtime_r(&utc, &local);
  char buffer[128];
  // strftime returns 0 if the result doesn't fit, leaving the buffer undefined; building the
  // string from the length then gives an empty one.
  const size_t length =
      strftime(buffer, sizeof buffer, format ? format : "%d %b %Y\n%H:%M", &local);
  return std::string(buffer, length);
}

void SetPlainText(TextArea* area, const std::string& text) {
  TextAreaBuffer buffer;
  buffer.AppendPlainUntrusted(text.data(), text.size());
  area->SetText(buffer.bytes);
}

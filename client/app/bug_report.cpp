#include "client/app/bug_report.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "client/app/popup.h"
#include "engine/entity/ui/button.h"
#include "engine/platform/files.h"
#include "engine/platform/log.h"
#include "engine/platform/window.h"
#include "engine/render/sprite.h"
#include "pellux_config.h"

namespace {

// At the notice's 26-unit text (about 16 units a letter of a path) a line
// this long fits its 900-unit box with room to spare.
constexpr size_t kPathLineChars = 44;

bool IsIdentifierChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
}

bool IsEmailLocalChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || strchr("._%+-", c) != nullptr;
}

bool IsDomainChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-';
}

bool StartsWithNoCase(std::string_view text, size_t at, const char* word) {
  size_t n = strlen(word);
  if (at + n > text.size()) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
  }
  return true;
}

// Where the value of a secret key ends, for a value starting at `at`: a
// quoted value (plain or backslash-escaped quotes, as JSON inside a log line
// shows them) runs to its closing quote, a bare one to a blank or separator.
// `valueStart` and `valueEnd` bracket the part that is masked.
bool FindValue(std::string_view text, size_t at, size_t* valueStart, size_t* valueEnd) {
  if (at >= text.size()) return false;
  if (text.substr(at, 2) == "\\\"") {
    size_t close = text.find("\\\"", at + 2);
    *valueStart = at + 2;
    *valueEnd = close == std::string_view::npos ? text.size() : close;
    return true;
  }
  if (text[at] == '"' || text[at] == '\'') {
    char quote = text[at];
    size_t i = at + 1;
    while (i < text.size() && text[i] != quote && text[i] != '\n') {
      i += text[i] == '\\' && i + 1 < text.size() ? 2 : 1;
    }
    *valueStart = at + 1;
    *valueEnd = std::min(i, text.size());
    return true;
  }
  size_t i = at;
  while (i < text.size() && strchr(" \t\r\n&,;}]\"'", text[i]) == nullptr) ++i;
  if (i == at) return false;
  *valueStart = at;
  *valueEnd = i;
  return true;
}

// At a key holding a secret word, the range of its value; false elsewhere.
bool SecretValueAt(std::string_view text, size_t at, size_t* valueStart, size_t* valueEnd) {
  static const char* const kWords[] = {"session", "token", "password"};
  const char* word = nullptr;
  for (const char* candidate : kWords) {
    if (StartsWithNoCase(text, at, candidate)) word = candidate;
  }
  if (word == nullptr) return false;
  size_t i = at + strlen(word);
  while (i < text.size() && IsIdentifierChar(text[i])) ++i;
  // The key's closing quote, plain or escaped, then blanks.
  if (text.substr(i, 2) == "\\\"") {
    i += 2;
  } else if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
    ++i;
  }
  while (i < text.size() && text[i] == ' ') ++i;
  if (i >= text.size() || (text[i] != ':' && text[i] != '=')) return false;
  ++i;
  while (i < text.size() && text[i] == ' ') ++i;
  return FindValue(text, i, valueStart, valueEnd);
}

}  // namespace

LocalTime CurrentLocalTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  LocalTime time;
  time.year = local.tm_year + 1900;
  time.month = local.tm_mon + 1;
  time.day = local.tm_mday;
  time.hour = local.tm_hour;
  time.minute = local.tm_min;
  time.second = local.tm_sec;
  time.millisecond = static_cast<int>(now.tv_nsec / 1000000);
  return time;
}

std::string BugReportFileName(const LocalTime& t) {
  char name[256];
  snprintf(name, sizeof(name), "report_%d_%02d_%02d_%02d_%02d_%02d_%03d.txt", t.year, t.month,
           t.day, t.hour, t.minute, t.second, t.millisecond);
  return name;
}

std::string MaskLogSecrets(std::string_view log) {
  std::string out;
  out.reserve(log.size());
  size_t i = 0;
  while (i < log.size()) {
    size_t valueStart = 0, valueEnd = 0;
    // A secret word anywhere in a key counts ("sessionToken", "x-session"):
    // masking a harmless value costs less than leaking a real one.
    if (SecretValueAt(log, i, &valueStart, &valueEnd)) {
      out.append(log.substr(i, valueStart - i));
      if (valueEnd > valueStart) out += "***";
      i = valueEnd;
      continue;
    }
    if (log[i] == '@' && i > 0 && IsEmailLocalChar(log[i - 1])) {
      size_t domainEnd = i + 1;
      while (domainEnd < log.size() && IsDomainChar(log[domainEnd])) ++domainEnd;
      std::string_view domain = log.substr(i + 1, domainEnd - i - 1);
      if (domain.find('.') != std::string_view::npos && domain.front() != '.') {
        // Take the local part back off what was copied.
        size_t localStart = out.size();
        while (localStart > 0 && IsEmailLocalChar(out[localStart - 1])) --localStart;
        out.resize(localStart + 1);
        out += "***@";
        out.append(domain);
        i = domainEnd;
        continue;
      }
    }
    out += log[i];
    ++i;
  }
  return out;
}

std::string BugReportContent(const std::string& text, std::string_view log) {
  return text + "\n---CLIENT LOG---\n" + MaskLogSecrets(log) + "\n---END CLIENT LOG---\n";
}

bool SaveBugReport(const std::string& text, bool userInitiated, const LocalTime& time,
                   std::string* path) {
  if (userInitiated) PLog("User initiated bug report.");
  std::string content = BugReportContent(text, PGetLogText());
  std::string name = BugReportFileName(time);
  *path = std::string(PGetUserFolder()) + name;
  // Written beside the report and renamed over it: the report holds the
  // player's log, so only the player may read it (0600).
  std::string temporary = name + ".tmp";
  FILE* file = POpenUserFilePrivate(temporary.c_str());
  bool written =
      file != nullptr && fwrite(content.data(), 1, content.size(), file) == content.size();
  if (file != nullptr) written = PCommitFile(file) && written;
  if (!written || !PReplaceFile(name.c_str(), temporary.c_str())) {
    if (file != nullptr) PDeleteFile(temporary.c_str());
    PMessageBox("Error", ("Cannot save bug report to '" + *path + "'.").c_str());
    return false;
  }
  PLog("Report saved to file '%s'.", path->c_str());
  return true;
}

std::vector<std::string> BreakPathAtSlashes(const std::string& path, size_t maxChars) {
  std::vector<std::string> lines;
  std::string line;
  size_t at = 0;
  while (at < path.size()) {
    const size_t slash = path.find('/', at);
    const size_t end = slash == std::string::npos ? path.size() : slash + 1;
    std::string part = path.substr(at, end - at);
    at = end;
    if (part.size() > maxChars) {
      if (!line.empty()) lines.push_back(line);
      line.clear();
      part = maxChars > 3 ? "..." + part.substr(part.size() - (maxChars - 3)) : part.substr(0, maxChars);
      lines.push_back(part);
      continue;
    }
    if (line.size() + part.size() > maxChars) {
      lines.push_back(line);
      line.clear();
    }
    line += part;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

void FitBugReportPopup(Popup& popup) {
  // Laid out once to measure the text, then with the button strip below it.
  popup.SetSize(kBugReportTextWidth, 1, true);
  const int text = popup.GetTextHeight();
  popup.SetSize(kBugReportTextWidth, text + kBugReportButtonStrip, true);
}

void PlaceBugReportButtons(const Popup& popup, Button* const* buttons, int count) {
  constexpr float kGap = 30.0f;
  const Vector2 origin = popup.GetScrollOrigin();
  const Vector2 box = popup.GetScrollWindowSize();
  float total = 0.0f;
  for (int i = 0; i < count; ++i) total += buttons[i]->GetSprite()->GetSize().x;
  total += kGap * static_cast<float>(std::max(count - 1, 0));
  float x = origin.x + (box.x - total) * 0.5f;
  for (int i = 0; i < count; ++i) {
    const Vector2 size = buttons[i]->GetSprite()->GetSize();
    const float y = origin.y + box.y - (kBugReportButtonStrip + size.y) * 0.5f;
    const Vector3 at = buttons[i]->GetPosition();
    buttons[i]->SetPosition({x, y, at.z});
    x += size.x + kGap;
  }
}

void BuildBugReportNotice(TextAreaBuffer& b, bool userInitiated, const std::string& path) {
  b.AppendCode(TextEscape_Color, 255, 168, 0, 255);
  b.AppendCode(TextEscape_Size, 38);
  b.AppendCode(TextEscape_Style, 1);
  b.AppendCode(TextEscape_HorizAlign, 1);
  b.Append(userInitiated ? "BUG?" : "OOPS!");
  b.AppendCode(TextEscape_ResetStyle);
  b.AppendCode(TextEscape_ResetColor);
  b.AppendCode(TextEscape_Size, 26);
  b.AppendCode(TextEscape_ResetHorizAlign);
  b.AppendCode(TextEscape_MovePen, 0, 20);
  b.Append(userInitiated ? "If you have noticed a bug, please report it to us at "
                         : "The game has encountered a bug. Please report this at ");
  b.Append(kCorvelineSupportAddress);
  b.Append(" or on the forum at ");
  b.AppendCode(TextEscape_Color, 255, 168, 0, 255);
  b.Append("this link");
  b.AppendCode(TextEscape_ResetColor);
  b.Append(".\n\n");
  b.Append("A debug log has been saved at:\n\n");
  b.AppendCode(TextEscape_HorizAlign, 1);
  // The path comes from the environment (the home folder): shown as plain
  // text. The text area breaks a line that is too long wherever it must,
  // inside a name too: the path comes broken at its folders instead.
  const std::vector<std::string> lines = BreakPathAtSlashes(path + ".", kPathLineChars);
  for (const std::string& line : lines) {
    b.AppendPlainUntrusted(line.data(), line.size());
    b.Append("\n");
  }
  b.Append("\n");
  b.AppendCode(TextEscape_ResetHorizAlign);
  b.Append("Please attach this file to your report.\n\n");
}

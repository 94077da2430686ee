// Bug reports: a text file in the user folder with the caller's text (a
// game log, say) and the client's log, and the notice that tells the player
// where it lies.
//
// File layout, written whole and binary, without a terminator:
//   <caller's text>"\n---CLIENT LOG---\n"<client log>"\n---END CLIENT LOG---\n"
// The client log has account secrets masked (MaskLogSecrets), because the
// player is asked to send the file to strangers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/text_markup.h"

class Button;
class Popup;

// A moment of local time, down to the millisecond.
struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};
LocalTime CurrentLocalTime();

// "report_%d_%02d_%02d_%02d_%02d_%02d_%03d.txt": two reports within one
// millisecond share the name, and the second replaces the first.
std::string BugReportFileName(const LocalTime& time);

// The log with the values of "session", "token" and "password" keys (any
// identifier holding one of those words, followed by ":" or "=") replaced by
// "***", and each e-mail address shortened to its first letter, "***" and
// its domain.
std::string MaskLogSecrets(std::string_view log);

// The file's whole content for `text` and the log `log` (masked here).
std::string BugReportContent(const std::string& text, std::string_view log);

// Writes the report named after `time` and sets `path` to its full path in
// the user folder. A file that cannot be written shows the "Error" box and
// answers false.
bool SaveBugReport(const std::string& text, bool userInitiated, const LocalTime& time,
                   std::string* path);

// The notice shown in a popup after a report was saved at `path`. The path
// stands on lines of its own, broken only after a "/".
void BuildBugReportNotice(TextAreaBuffer& buffer, bool userInitiated, const std::string& path);

// `path` in lines of at most `maxChars`, each break after a "/"; a part
// longer than a line keeps its end, after "...".
std::vector<std::string> BreakPathAtSlashes(const std::string& path, size_t maxChars);

// The notice's text box, and the strip below the text kept for the popup's
// buttons (a 70-unit row with a margin above and below).
constexpr int kBugReportTextWidth = 900;
constexpr int kBugReportButtonStrip = 110;

// Sizes `popup` to its notice and the button strip below it; then lays
// `count` buttons side by side in that strip, centred, inside the frame.
void FitBugReportPopup(Popup& popup);
void PlaceBugReportButtons(const Popup& popup, Button* const* buttons, int count);

// Small text helpers of the menu: trimming, ASCII case, the server's dates
// and the word list that display names are checked against.
#pragma once

#include <string>
#include <vector>

class JsonValue;
class Package;
class TextArea;

// Shows a text from outside (a server, a peer) as plain characters: no code
// or escape in it takes effect.
void SetPlainText(TextArea* area, const std::string& text);

// Without leading and trailing tab, line feed, carriage return and blank.
std::string TrimText(const std::string& text);
// Without the leading ones only.
std::string SkipSpaces(const std::string& text);
// Only 'A'-'Z' and 'a'-'z' change.
std::string LowerCaseASCII(const std::string& text);
std::string UpperCaseASCII(const std::string& text);

// "mature_words.txt" of the package: one lower-case word a line, "#"
// comments. Empty (with an error line) when the file is missing.
std::vector<std::string> ReadMatureWords(Package* package);

// A server date, "%u-%u-%uT%u:%u:%u" in UTC as text or as the member "$date"
// of an object, in local time with the strftime format (by default
// "%d %b %Y\n%H:%M"); "N/A" for anything else.
std::string FormatServerDate(const JsonValue& date, const char* format = nullptr);

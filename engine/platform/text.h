// Bounded text helpers shared by every source file.
//
// Texts are built in fixed caller buffers: a helper never writes past the
// buffer, always terminates it, and tells the caller when it had to cut.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#if defined(__GNUC__)
#define PELLUX_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define PELLUX_PRINTF(fmt, args)
#endif

// printf-style formatting into `buffer` of `size` bytes. Returns the length
// written, or -1 when the text was cut. A size of 0 writes nothing and returns 0.
int FormatText(char* buffer, size_t size, const char* format, ...) PELLUX_PRINTF(3, 4);
int FormatTextV(char* buffer, size_t size, const char* format, va_list args);

// Copies at most `most` characters of `source`, stopping at its terminator or
// when only the terminator still fits. Always terminates; returns the count
// copied. A null or zero-sized buffer gives 0; a null source an empty text.
int CopyText(char* buffer, size_t size, const char* source, size_t most = SIZE_MAX);

// Blank, tab, line feed or carriage return.
inline bool IsWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// The same, also accepting the terminator.
inline bool IsWhitespaceOrEnd(char c) { return c == '\0' || IsWhitespace(c); }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline const char* SkipWhitespace(const char* text) {
  while (IsWhitespace(*text)) ++text;
  return text;
}

// Whole base-10 number: leading whitespace skipped, optional sign, at least
// one digit, then the end or whitespace. Overflow wraps like 64-bit two's
// complement arithmetic instead of being undefined.
bool ParseWholeNumber(const char* text, int64_t* value);

// A decimal prefix read like atoi: leading whitespace, an optional sign, the
// digits up to the first other character, 0 without digits. A value beyond the
// 32-bit range reads as its nearest end instead of overflowing.
int32_t ParseIntegerPrefix(const char* text);
// A decimal prefix read like atof (strtof): 0 without a number or for null.
float ParseFloatPrefix(const char* text);

// True exactly for "true" and "1".
bool ParseFlag(const char* text);

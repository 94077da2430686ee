#include "engine/entity/ui/description_check.h"

#include <cstdarg>

#include "engine/platform/text.h"

void FailDescriptionCheck(const char* file, unsigned line, const char* format, ...) {
  char condition[512];
  va_list args;
  va_start(args, format);
  FormatTextV(condition, sizeof(condition), format, args);
  va_end(args);
  PFailedCheck(condition, file, line);
}

// Checks of what a widget needs in its shared description file. A widget's
// code relies on states, processes, actions and children being there; a
// description without them is a broken package, so the check is fatal and
// names the missing part (the condition text is formatted).
#pragma once

#include "engine/platform/log.h"

[[noreturn]] void FailDescriptionCheck(const char* file, unsigned line, const char* format, ...)
    PELLUX_PRINTF(3, 4);

#define PCHECK_DESCRIPTION(condition, ...) \
  ((condition) ? static_cast<void>(0) : FailDescriptionCheck(__FILE__, __LINE__, __VA_ARGS__))

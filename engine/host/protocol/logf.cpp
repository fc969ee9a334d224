/*
 * Hands the variable arguments to logLineV as a va_list.
 */
#include "host/protocol/logf.h"

#include <cstdarg>

#include "voice/core/log_line.h"

void logf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  logLineV(format, args);
  va_end(args);
}

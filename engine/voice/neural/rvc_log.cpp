/*
 * Forwards printf-style arguments as a va_list to the shared line logger.
 */
#include "voice/neural/rvc_log.h"

#include <cstdarg>

#include "voice/core/log_line.h"

void rvcLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  logLineV(format, args);
  va_end(args);
}

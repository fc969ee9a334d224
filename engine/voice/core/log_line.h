#pragma once

#include <cstdarg>

// Writes the printf-style text, every CR or LF in it written as a space, and one line feed to standard error as one
// write, then returns.
// Safe from any thread: concurrent calls never interleave within a line.
void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Same as logLine, with the values in a va_list.
void logLineV(const char* format, va_list args);

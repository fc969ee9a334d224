#pragma once

// Writes the printf-style text (C99 rules, no line feed of its own) and one line feed to standard error as one
// whole line, then flushes; callable from any thread, lines never interleave.
void logf(const char* format, ...) __attribute__((format(printf, 1, 2)));

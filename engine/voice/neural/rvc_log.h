#pragma once

// Diagnostic line of the neural side: the printf-style text (formats begin with "[rvc] ") and a line feed to standard
// error as one whole line, flushed. Safe from the worker, capture and main threads alike.
void rvcLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

/*
 * Formats a message into one string and writes it straight to the standard error descriptor,
 * holding one mutex for the whole write so that even a write done in several pieces stays
 * together.
 */
#include "voice/core/log_line.h"

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>

namespace {
std::mutex g_logMutex;

void writeAll(const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = ::write(STDERR_FILENO, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A write may take only part of the bytes; the loop goes on with the remainder.
    data += written;
    size -= static_cast<size_t>(written);
  }
}
}  // namespace

void logLineV(const char* format, va_list args) {
  char stackBuffer[1024];
  va_list copy;
  // The first pass uses up the copy, which leaves args unread for the second pass over long texts.
  va_copy(copy, args);
  int length = std::vsnprintf(stackBuffer, sizeof stackBuffer - 1, format, copy);
  va_end(copy);
  if (length < 0) return;
  std::string line;
  if (static_cast<size_t>(length) < sizeof stackBuffer - 1) {
    line.assign(stackBuffer, static_cast<size_t>(length));
  } else {
    // A text of 1022 characters still fits the stack buffer, 1023 lands here. The extra byte holds
    // the terminating NUL and is cut off afterwards.
    line.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(line.data(), line.size(), format, args);
    line.resize(static_cast<size_t>(length));
  }
  // Texts from elsewhere (a runtime's error message) may hold line breaks; one call stays one line.
  std::replace_if(
      line.begin(), line.end(), [](char ch) { return ch == '\r' || ch == '\n'; }, ' ');
  line.push_back('\n');
  std::lock_guard<std::mutex> lock(g_logMutex);
  std::fflush(stderr);  // stdio output written earlier goes first
  writeAll(line.data(), line.size());
}

void logLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  logLineV(format, args);
  va_end(args);
}

/*
 * Captures stderr around single logLine calls and compares the whole output: a carriage return or
 * line feed in the message becomes one space, and one line feed ends the line.
 */
#include <gtest/gtest.h>

#include <string>

#include "voice/core/log_line.h"

namespace {

TEST(LogLine, EveryCallIsExactlyOneLine) {
  // 2203 characters with breaks in the middle and at the end, so cut-off text and unreplaced
  // breaks would both show.
  const std::string longText = std::string(1500, 'x') + "\r\n" + std::string(700, 'y') + "\n";
  struct Case {
    std::string text;
    std::string line;
  };
  const Case cases[] = {
      {"plain", "[rvc] plain\n"},
      {"", "[rvc] \n"},
      {"Fehler\nin Zeile 2", "[rvc] Fehler in Zeile 2\n"},
      {"a\r\nb\rc\n", "[rvc] a  b c \n"},
      {"\n\n", "[rvc]   \n"},
      // Longer than the stack buffer.
      {longText, "[rvc] " + std::string(1500, 'x') + "  " + std::string(700, 'y') + " \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    testing::internal::CaptureStderr();
    logLine("[rvc] %s", c.text.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
  }
}

TEST(LogLine, BreaksInTheFormatItselfBecomeSpacesToo) {
  testing::internal::CaptureStderr();
  // The carriage return behind %d becomes the space after the 3.
  logLine("[engine] eins\nzwei %d\r", 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[engine] eins zwei 3 \n");
}

}  // namespace

/*
 * Checks the protocol loop's line framing, its error replies and its limit on line length, without
 * starting the engine. Each test passes raw bytes to serve, which runs the loop on two temporary
 * files with echoHandler as the command handler and returns every byte written. Because the echo
 * reply repeats the command name, the expected output shows which lines reached the handler and in
 * which order.
 */
#include "host/protocol/protocol_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace {
// Echoes the command name; "throw" raises, "quit" ends the loop.
std::string echoHandler(const jm::Value& request) {
  const std::string cmd = request.get("cmd").str("?");
  // The quotes in the message make the test prove that exception text is escaped before it goes
  // into the JSON reply.
  if (cmd == "throw") throw std::runtime_error("kaputt \"x\"");
  if (cmd == "quit") return kQuitSentinel;
  return "{\"got\":\"" + jm::escape(cmd) + "\"}";
}

// Runs the loop over `input` with the given line limit and returns everything it wrote.
std::string serve(const std::string& input, size_t maxLine = 1 << 24) {
  FILE* in = std::tmpfile();
  FILE* out = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), in);
  // The loop reads the descriptor, not the stdio buffer, so the bytes must be flushed and the
  // offset set back to 0 first.
  std::fflush(in);
  std::rewind(in);
  runProtocolLoop(fileno(in), fileno(out), echoHandler, [maxLine] { return maxLine; });
  // The end offset gives the size of the output. pread then reads from offset 0 regardless of the
  // descriptor's position, which is now at the end.
  std::string written(static_cast<size_t>(lseek(fileno(out), 0, SEEK_END)), '\0');
  pread(fileno(out), written.data(), written.size(), 0);
  std::fclose(in);
  std::fclose(out);
  return written;
}

const std::string kParseError = "{\"ok\":false,\"error\":\"JSON-Parse-Fehler\"}\n";
}  // namespace

TEST(ProtocolLoop, Framing) {
  struct Case {
    const char* what;
    std::string input, output;
  };
  // Inputs holding a NUL pass their byte count, since a string built from a bare literal would end
  // at the NUL: 11 + 1 + 11 + 1 = 24 bytes for the two commands.
  const Case cases[] = {
      {"empty line", "\n", ""},
      {"carriage returns only", "\r\r\n", ""},
      {"spaces only", "   \n", kParseError},
      {"CR LF", "{\"cmd\":\"a\"}\r\n", "{\"got\":\"a\"}\n"},
      {"several CRs", "{\"cmd\":\"a\"}\r\r\r\n", "{\"got\":\"a\"}\n"},
      {"surrounding white space", " \t{\"cmd\":\"a\"}  \v\f\n", "{\"got\":\"a\"}\n"},
      {"trailing garbage", "{\"cmd\":\"a\"}x\n", kParseError},
      {"two values", "{\"cmd\":\"a\"}{\"cmd\":\"b\"}\n", kParseError},
      {"not an object", "[1]\n", "{\"got\":\"?\"}\n"},
      {"NUL between two commands", std::string("{\"cmd\":\"a\"}\0{\"cmd\":\"b\"}\n", 24), kParseError},
      {"NUL inside a string", std::string("{\"cmd\":\"a\0b\"}\n", 14), "{\"got\":\"a\\u0000b\"}\n"},
      {"unfinished last line", "{\"cmd\":\"a\"}\n{\"cmd\":\"b\"}", "{\"got\":\"a\"}\n"},
      {"replies in order", "{\"cmd\":\"a\"}\n\n{\"cmd\":\"b\"}\n", "{\"got\":\"a\"}\n{\"got\":\"b\"}\n"},
      {"quit ends reading", "{\"cmd\":\"quit\"}\n{\"cmd\":\"a\"}\n", "{\"ok\":true,\"bye\":true}\n"},
      {"failure becomes a reply", "{\"cmd\":\"throw\"}\n{\"cmd\":\"a\"}\n",
       "{\"ok\":false,\"error\":\"kaputt \\\"x\\\"\"}\n{\"got\":\"a\"}\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(serve(c.input), c.output) << c.what;
}

TEST(ProtocolLoop, ByeLineIs23Bytes) {
  EXPECT_EQ(serve("{\"cmd\":\"quit\"}\n").size(), 23u);
}

TEST(ProtocolLoop, LinesLongerThanAReadAreReadWhole) {
  // Lengths just below, at and above 65536, and one several times larger; the JSON around the name
  // adds 10 bytes to each line.
  for (size_t length : {65535u, 65536u, 65537u, 300000u}) {
    const std::string name(length, 'n');
    EXPECT_EQ(serve("{\"cmd\":\"" + name + "\"}\n{\"cmd\":\"b\"}\n"), "{\"got\":\"" + name + "\"}\n{\"got\":\"b\"}\n")
        << length;
  }
}

TEST(ProtocolLoop, TooLongLineGetsOneReplyAndIsSkipped) {
  const std::string tooLong = "{\"ok\":false,\"error\":\"Zeile zu lang\"}\n";
  const std::string atLimit = "{\"cmd\":\"" + std::string(100 - 10, 'x') + "\"}";  // exactly 100 bytes
  ASSERT_EQ(atLimit.size(), 100u);
  EXPECT_EQ(serve(atLimit + "\n", 100), "{\"got\":\"" + std::string(90, 'x') + "\"}\n");
  EXPECT_EQ(serve(atLimit + " \n{\"cmd\":\"b\"}\n", 100), tooLong + "{\"got\":\"b\"}\n");
  // Far longer than one read, and the reader keeps in step with the lines after it.
  const std::string huge(1 << 20, 'y');
  EXPECT_EQ(serve(huge + "\n{\"cmd\":\"b\"}\n" + huge + "\n", 100), tooLong + "{\"got\":\"b\"}\n" + tooLong);
  // Cut off by the end of input: no reply.
  EXPECT_EQ(serve(huge, 100), "");
}

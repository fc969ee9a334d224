/*
 * Runs the request loop: LineReader supplies a line, answer parses it and calls the handler, and
 * writeAll sends the reply before the next line is read. Replies therefore keep the order of the
 * requests. The loop ends at end of input or when the handler returns kQuitSentinel.
 */
#include "host/protocol/protocol_loop.h"

#include <unistd.h>
#include <cerrno>
#include <exception>

#include "host/protocol/line_reader.h"

namespace {
const char kParseError[] = "{\"ok\":false,\"error\":\"JSON-Parse-Fehler\"}";
const char kTooLong[] = "{\"ok\":false,\"error\":\"Zeile zu lang\"}";
const char kBye[] = "{\"ok\":true,\"bye\":true}";

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Writes the whole text; a closed or failing output is not detected, the loop goes on until its input ends.
void writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    done += static_cast<size_t>(written);
  }
}

// The reply for one non-empty line: the parse-error text unless the line is exactly one JSON value.
std::string answer(const std::string& line, const RequestHandler& handle) {
  jm::Parser parser(line);
  while (parser.pos < line.size() && isSpace(line[parser.pos])) ++parser.pos;
  jm::Value request;
  if (!parser.value(request)) return kParseError;
  while (parser.pos < line.size() && isSpace(line[parser.pos])) ++parser.pos;
  // Anything but white space after the value is refused, so "{} x" gets the parse error and does
  // not reach the handler.
  if (parser.pos != line.size()) return kParseError;
  return handle(request);
}
}  // namespace

void runProtocolLoop(int inFd, int outFd, const RequestHandler& handle, const std::function<size_t()>& maxLineBytes) {
  LineReader reader(inFd);
  std::string line;
  line.reserve(size_t{1} << 20);
  for (;;) {
    // The limit is asked for anew before each line, so it can follow changes a command made.
    const LineReader::Result result = reader.next(line, maxLineBytes());
    if (result == LineReader::Result::End) return;
    std::string reply;
    if (result == LineReader::Result::TooLong) {
      reply = kTooLong;
    } else {
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
      // A line holding only a carriage return also counts as empty and gets no reply.
      if (line.empty()) continue;
      try {
        reply = answer(line, handle);
      } catch (const std::exception& e) {
        reply = "{\"ok\":false,\"error\":\"" + jm::escape(e.what()) + "\"}";
      }
    }
    line.clear();
    // Compared before the line feed is added, or the sentinel would not match.
    if (reply == kQuitSentinel) {
      writeAll(outFd, std::string(kBye) + "\n");
      return;
    }
    reply += '\n';
    writeAll(outFd, reply);
  }
}

#include <csignal>

#include "host/protocol_mode.h"

int main() {
  // A write to a closed pipe must be an error result, not the end of the process.
  std::signal(SIGPIPE, SIG_IGN);
  return runProtocolMode();
}

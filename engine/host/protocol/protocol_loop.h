#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "host/json/json.h"

// The reply a handler returns to end the loop; the loop answers it with {"ok":true,"bye":true}.
inline constexpr const char* kQuitSentinel = "__quit__";

// The reply text for one well-formed request (no line feed), or kQuitSentinel.
using RequestHandler = std::function<std::string(const jm::Value& request)>;

// Serves the control protocol until end of input or quit: one command per line from inFd, exactly one reply line
// (text and a line feed, written at once) per non-empty line to outFd. maxLineBytes gives the longest line accepted
// at the moment; longer lines get "Zeile zu lang". Exceptions of the handler become error replies. Main thread.
void runProtocolLoop(int inFd, int outFd, const RequestHandler& handle, const std::function<size_t()>& maxLineBytes);

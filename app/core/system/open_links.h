#pragma once
// Handing web addresses and the chat client's link to the desktop's opener.
#include <string>

#include "core/result.h"

namespace zp::shell {

// "Nur http(s)-URLs erlaubt" unless `url` starts with "https://" or "http://"; then "Ungültige URL" when it holds '&'
// or '"'; else starts `xdg-open url` (one argument, no shell) without waiting. The system's text when it cannot
// start. Main thread.
Result open_url(const std::string& url);

// Starts `xdg-open discord://` without waiting; the system's text when it cannot start. Main thread.
Result open_discord();

}  // namespace zp::shell

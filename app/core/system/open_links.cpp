/*
 * Hands links to xdg-open as a detached child, so success means the opener was started, not that
 * anything was opened.
 */
#include "core/system/open_links.h"

#include "core/process/child_process.h"

namespace zp::shell {
namespace {

Result open_with_desktop(const std::string& address) {
  std::string error;
  if (!spawn_detached({"xdg-open", address}, error)) return Result::failure(error);
  return Result::success("null");
}

}  // namespace

Result open_url(const std::string& url) {
  if (!url.starts_with("https://") && !url.starts_with("http://")) return Result::failure("Nur http(s)-URLs erlaubt");
  if (url.find_first_of("&\"") != std::string::npos) return Result::failure("Ungültige URL");
  return open_with_desktop(url);
}

Result open_discord() {
  return open_with_desktop("discord://");
}

}  // namespace zp::shell

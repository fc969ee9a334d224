/*
 * Reads the link to the running program with a buffer that grows until the path fits.
 */
#include "core/process/program_path.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/process/system_text.h"

namespace zp::shell {

bool own_program_path(std::string& path, std::string& error) {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) {
      error = system_text(errno);
      return false;
    }
    // readlink does not report truncation, so a full buffer counts as cut short: 4096 of 4096
    // bytes means another try with 8192.
    if (static_cast<size_t>(length) < buffer.size()) {
      path.assign(buffer.data(), static_cast<size_t>(length));
      return true;
    }
    buffer.resize(buffer.size() * 2);  // the link may have been cut short
  }
}

}  // namespace zp::shell

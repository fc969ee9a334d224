#include "core/files/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/process/pipe_write.h"
#include "core/process/system_text.h"
#include "core/process/unique_fd.h"

namespace zp::shell {

bool replace_file(const std::string& path, const std::string& text, std::string& error) {
  std::error_code made;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), made);
  if (made) {
    error = made.message();
    return false;
  }
  std::string pattern = path + ".tmp.XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  UniqueFd file(::mkostemp(name.data(), O_CLOEXEC));
  if (!file.valid()) {
    error = system_text(errno);
    return false;
  }
  const std::string temporary(name.data());
  // mkostemp makes the file 0600; the files kept here are read by the user's other programs as any other.
  bool written = ::fchmod(file.get(), 0644) == 0;
  if (!written) error = system_text(errno);
  written = written && write_all(file.get(), text, error);
  // A full disk may only show at close.
  if (::close(file.release()) != 0 && written) {
    error = system_text(errno);
    written = false;
  }
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) {
    error = system_text(errno);
    written = false;
  }
  if (!written) ::unlink(temporary.c_str());
  return written;
}

}  // namespace zp::shell

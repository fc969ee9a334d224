#include "core/system/autostart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/process/pipe_write.h"
#include "core/process/system_text.h"
#include "core/process/unique_fd.h"
#include "core/system/installed_program.h"

namespace zp::shell {
namespace {

// Writes `text` to `path` through `path`.tmp and a rename, so a reader never sees half a file.
bool write_replacing(const std::string& path, const std::string& text, std::string& error) {
  const std::string temporary = path + ".tmp";
  UniqueFd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!file.valid()) {
    error = system_text(errno);
    return false;
  }
  if (!write_all(file.get(), text, error)) {
    ::unlink(temporary.c_str());
    return false;
  }
  // A full disk may only show at close.
  if (::close(file.release()) != 0) {
    error = system_text(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    error = system_text(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::string desktop_exec_value(const std::string& program) {
  // Quoting rule first (", `, $, \ take a backslash inside the quotes), then the string escapes of the value
  // (each backslash doubled, control characters as \n \t \r), and a literal % is %%.
  std::string quoted;
  for (const char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  std::string value = "\"";
  for (const char c : quoted) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      case '%':
        value += "%%";
        break;
      default:
        value += c;
    }
  }
  value += '"';
  return value;
}

std::string autostart_entry_text(const std::string& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Zirpomat\n"
         "Exec=" +
         desktop_exec_value(program) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::string autostart_entry_path() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (config && *config) {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home ? home : "") + "/.config";
  }
  return base + "/autostart/zirpomat.desktop";
}

Result set_autostart(bool on) {
  const std::string path = autostart_entry_path();
  if (!on) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Result::failure(system_text(errno));
    return Result::success("null");
  }
  std::string program, error;
  if (!installed_program_path(program, error)) return Result::failure(error);
  std::error_code made;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), made);
  if (made) return Result::failure(made.message());
  if (!write_replacing(path, autostart_entry_text(program), error)) return Result::failure(error);
  return Result::success("null");
}

}  // namespace zp::shell

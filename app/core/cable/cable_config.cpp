#include "core/cable/cable_config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "core/cable/cable_modules.h"
#include "core/files/config_dir.h"
#include "core/files/replace_file.h"
#include "core/process/system_text.h"
#include "core/process/unique_fd.h"

namespace zp::shell {
namespace {

constexpr std::string_view kBlockBegin = "### Zirpomat virtual cable: begin";
constexpr std::string_view kBlockEnd = "### Zirpomat virtual cable: end";

// A text as a SPA-JSON string: quotes and backslashes escaped.
std::string spa_json_string(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

std::string module_line(std::string_view module, std::string_view arguments) {
  return std::string(module) + ' ' + std::string(arguments);
}

std::string default_pa_block() {
  // A module that fails (a cable made by hand as well) must not stop the server's start; the lines after the block
  // fail loudly again, as the user wrote them.
  return std::string(kBlockBegin) + "\n.nofail\nload-module " + module_line(kCableSinkModule, kCableSinkArguments) +
         "\nload-module " + module_line(kCableSourceModule, kCableSourceArguments) + "\n.fail\n" +
         std::string(kBlockEnd) + "\n";
}

// The file's text, nothing when it does not exist; false with the system's text when it exists but cannot be read.
bool read_if_present(const std::string& path, std::optional<std::string>& text, std::string& error) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) {
    if (errno == ENOENT) {
      text.reset();
      return true;
    }
    error = system_text(errno);
    return false;
  }
  std::string all;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      error = system_text(errno);
      return false;
    }
    all.append(buffer, static_cast<size_t>(got));
  }
  text = std::move(all);
  return true;
}

}  // namespace

bool pipewire_dropin_path(std::string& path, std::string& error) {
  if (!user_config_dir(path, error)) return false;
  path += "/pipewire/pipewire-pulse.conf.d/zirpomat-cable.conf";
  return true;
}

std::string pipewire_dropin_text() {
  return "# Zirpomat's virtual cable, made again at every start of the pulse server.\n"
         "pulse.cmd = [\n"
         "  { cmd = \"load-module\" args = " +
         spa_json_string(module_line(kCableSinkModule, kCableSinkArguments)) +
         " flags = [ ] }\n"
         "  { cmd = \"load-module\" args = " +
         spa_json_string(module_line(kCableSourceModule, kCableSourceArguments)) +
         " flags = [ ] }\n"
         "]\n";
}

bool pulse_default_pa_path(std::string& path, std::string& error) {
  if (!user_config_dir(path, error)) return false;
  path += "/pulse/default.pa";
  return true;
}

std::string default_pa_with_cable(const std::optional<std::string>& existing) {
  // A user file replaces the system's one, so a new file keeps the system's set-up by including it.
  if (!existing) return ".include /etc/pulse/default.pa\n\n" + default_pa_block();
  std::istringstream lines(*existing);
  for (std::string line; std::getline(lines, line);) {
    if (line == kBlockBegin) return *existing;
  }
  std::string text = *existing;
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text + "\n" + default_pa_block();
}

bool keep_cable(bool pipewire, std::string& error) {
  std::string path;
  if (pipewire) return pipewire_dropin_path(path, error) && replace_file(path, pipewire_dropin_text(), error);
  if (!pulse_default_pa_path(path, error)) return false;
  std::optional<std::string> existing;
  if (!read_if_present(path, existing, error)) return false;
  const std::string text = default_pa_with_cable(existing);
  if (existing && text == *existing) return true;
  return replace_file(path, text, error);
}

}  // namespace zp::shell

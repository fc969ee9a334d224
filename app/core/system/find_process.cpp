/*
 * Answers whether a program is running by walking the numbered folders of /proc and comparing
 * names. find_process gathers up to three names for each process through process_names and stops
 * at the first one process_name_matches accepts. A file that cannot be read just adds no name, so
 * a process that ends during the scan does not make it fail.
 */
#include "core/system/find_process.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>

#include "core/process/system_text.h"

namespace zp::shell {
namespace {

std::string file_name_part(const std::string& path) {
  // Backslashes count as well, so C:\Games\a.exe gives a.exe.
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string without_exe(const std::string& name) {
  static constexpr char kExe[] = ".exe";
  if (name.size() < 4) return name;
  for (size_t i = 0; i < 4; ++i) {
    // tolower is undefined for negative values, hence the cast. Game.EXE gives Game.
    if (std::tolower(static_cast<unsigned char>(name[name.size() - 4 + i])) != kExe[i]) return name;
  }
  return name.substr(0, name.size() - 4);
}

bool equal_ignoring_ascii_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string read_small_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // A file that did not open reads as an empty string, which the callers take as no name.
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

bool is_valid_process_name(const std::string& name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool allowed =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

std::vector<std::string> process_names(const std::string& proc_entry) {
  std::vector<std::string> names;
  // The kernel cuts comm to 15 characters, so longer names can only match through the exe link or
  // argv[0] below.
  std::string comm = read_small_file(proc_entry + "/comm");
  if (!comm.empty() && comm.back() == '\n') comm.pop_back();
  if (!comm.empty()) names.push_back(comm);

  char target[4096];
  const ssize_t length = ::readlink((proc_entry + "/exe").c_str(), target, sizeof target);
  if (length > 0) {
    std::string exe(target, static_cast<size_t>(length));
    static constexpr char kDeleted[] = " (deleted)";  // the kernel's mark for a replaced program file
    // sizeof counts the terminating zero, so 10 characters go: "game (deleted)" with 14 becomes
    // "game". A name that is nothing but the mark stays.
    if (exe.size() > sizeof kDeleted - 1 && exe.ends_with(kDeleted)) exe.resize(exe.size() - (sizeof kDeleted - 1));
    names.push_back(file_name_part(exe));
  }

  const std::string command_line = read_small_file(proc_entry + "/cmdline");
  // Arguments are separated by zero bytes; without one, find returns npos and the whole text is
  // taken.
  const std::string first_argument = command_line.substr(0, command_line.find('\0'));
  if (!first_argument.empty()) names.push_back(file_name_part(first_argument));
  return names;
}

bool process_name_matches(const std::string& candidate, const std::string& wanted) {
  return equal_ignoring_ascii_case(without_exe(candidate), without_exe(wanted));
}

Result find_process(const std::string& name) {
  if (!is_valid_process_name(name)) return Result::failure("Ungültiger Prozessname");
  // The deleter closes the folder on the early return too.
  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) return Result::failure(system_text(errno));
  while (const dirent* entry = ::readdir(proc.get())) {
    const std::string pid = entry->d_name;
    // Skips entries that are no process, such as self or meminfo.
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    for (const std::string& known : process_names("/proc/" + pid)) {
      if (process_name_matches(known, name)) return Result::success("true");
    }
  }
  return Result::success("false");
}

}  // namespace zp::shell

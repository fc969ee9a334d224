#pragma once
// Whether a program of a given name is running.
#include <string>
#include <vector>

#include "core/result.h"

namespace zp::shell {

// At least one character, only A-Z, a-z, 0-9, '-', '.', '_'.
bool is_valid_process_name(const std::string& name);

// The names a process is known by: its comm, and the file names (split at '/' and '\') of its exe link and argv[0].
std::vector<std::string> process_names(const std::string& proc_entry);

// True when `candidate` and `wanted` are equal ignoring ASCII case, each without a trailing ".exe".
bool process_name_matches(const std::string& candidate, const std::string& wanted);

// "Ungültiger Prozessname" for a name outside the rule (nothing scanned); else "true" or "false" as the value after
// scanning /proc. The system's text when /proc cannot be read. Main thread.
Result find_process(const std::string& name);

}  // namespace zp::shell

#pragma once
// Child programs started without a shell: the engine with piped standard streams, and tools left to run.
#include <sys/types.h>

#include <string>
#include <vector>

#include "core/process/unique_fd.h"

namespace zp::shell {

// A started child with the shell's ends of its standard input and output pipes (both close-on-exec).
struct PipedChild {
  pid_t pid = -1;
  UniqueFd input;   // writing end of the child's standard input, non-blocking
  UniqueFd output;  // reading end of the child's standard output
};

// Starts `program` with no arguments, this process's environment, working folder and standard error, and new pipes
// for its standard input and output; no other descriptor reaches it. False with the system's text in `error` when the
// start fails.
bool spawn_piped(const std::string& program, PipedChild& child, std::string& error);

// Kills `pid` with SIGKILL without waiting for it; a failure is ignored.
void kill_child(pid_t pid);

// Kills `pid` with SIGKILL and waits until it has ended; failures are ignored.
void kill_and_wait(pid_t pid);

// Starts `argv` (argv[0] looked up in PATH) with only the standard streams, without waiting for it; a detached thread
// reaps it when it ends. False with the system's text in `error` when it cannot be started.
bool spawn_detached(const std::vector<std::string>& argv, std::string& error);

}  // namespace zp::shell

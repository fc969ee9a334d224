/*
 * Starts the engine program as a child process, collects its standard output and error through two
 * pipes until both reach end of file, then reaps it for its exit code. A failed pipe or spawn
 * throws, while a failure of the child itself shows only in the returned exit code.
 */
#include "host/tools/tool_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "support/child_process.h"

ToolRun runEngineTool(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  std::vector<std::string> entries = zptest::changedEnvironment(env);
  std::vector<char*> envp = zptest::spawnArray(entries);
  std::vector<std::string> words{ZP_ENGINE_PATH};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv = zptest::spawnArray(words);

  // Close-on-exec keeps these four descriptors out of the engine; the dup2 copies at 1 and 2 do
  // not inherit the flag.
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write ends, or read would never report end of file and the loop
  // below would not finish.
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    close(out[0]);
    close(err[0]);
    throw std::runtime_error("posix_spawn: " + std::string(std::strerror(rc)));
  }

  // Both streams are drained together, so a child that fills one pipe never blocks.
  ToolRun run;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[65536];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(fds[i].fd);
        // poll ignores a negative descriptor, so a finished stream keeps its slot while the other
        // one is drained.
        fds[i].fd = -1;
        --open;
      } else {
        sinks[i]->append(buf, static_cast<size_t>(n));
      }
    }
  }
  for (pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

/*
 * Runs the engine as a child and talks to it in lines over two pipes. request sends a line through
 * send and takes the answer from readLine, which keeps surplus bytes in pending_ for the next
 * readLine or readRest. readRest returns only when the output ends, so a child that runs until its
 * input ends needs closeInput first.
 */
#include "support/engine_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "support/child_process.h"

EngineProcess::EngineProcess(const std::string& program, const std::map<std::string, std::string>& env) {
  std::vector<std::string> entries = zptest::changedEnvironment(env);
  // envp points into the strings of `entries`, so both have to stay alive and unchanged until
  // posix_spawn returns.
  std::vector<char*> envp = zptest::spawnArray(entries);

  int toChild[2], fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  const int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // With the child's ends still open here, reads from out_ would never report the end of output
  // after the child exits.
  close(toChild[0]);
  close(fromChild[1]);
  in_ = toChild[1];
  out_ = fromChild[0];
  // posix_spawn returns its error number instead of setting errno.
  if (rc != 0) throw std::runtime_error("posix_spawn: " + std::string(std::strerror(rc)));
}

EngineProcess::~EngineProcess() {
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void EngineProcess::send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // A pipe may accept only part of the bytes, so the loop continues from `done`.
    const ssize_t n = write(in_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("write to engine failed");
    done += static_cast<size_t>(n);
  }
}

std::string EngineProcess::readLine(bool* eof) {
  if (eof) *eof = false;
  for (;;) {
    // One read can bring several lines or a part of one: from "a\nb" this returns "a" and leaves
    // "b" pending. If the output ends there, "b" stays for readRest.
    const size_t lf = pending_.find('\n');
    if (lf != std::string::npos) {
      std::string line = pending_.substr(0, lf);
      pending_.erase(0, lf + 1);
      return line;
    }
    char buf[65536];
    const ssize_t n = read(out_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (eof) *eof = true;
      return "";
    }
    pending_.append(buf, static_cast<size_t>(n));
  }
}

std::string EngineProcess::request(const std::string& line) {
  send(line + "\n");
  // Without the eof flag, an empty reply line and the end of output both come back as "".
  return readLine();
}

std::string EngineProcess::readRest() {
  std::string rest = pending_;
  pending_.clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = read(out_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return rest;
    rest.append(buf, static_cast<size_t>(n));
  }
}

void EngineProcess::closeInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

void EngineProcess::closeOutput() {
  if (out_ >= 0) close(out_);
  out_ = -1;
}

int EngineProcess::wait() {
  int status = 0;
  if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
  // Keeps the destructor from signalling a pid that has been reaped and may belong to another
  // process.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string enginePath() {
  return ZP_ENGINE_PATH;
}

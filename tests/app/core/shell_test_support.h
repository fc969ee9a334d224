#pragma once
// Helpers of the shell core tests: temporary folders, files, waiting for conditions, this process's children.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace zptest {

// A fresh folder under the temporary folder, removed with everything in it at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text, bool executable = false);

// Polls `condition` until it holds or `limit` has passed; its last result. The limit only keeps a broken test from
// hanging: nothing relies on it being reached or not.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(60));

// Pids of the processes whose parent is this process (zombies included).
std::vector<pid_t> childrenOfThisProcess();

// The state letter of /proc/<pid>/stat ('Z' for a zombie), or 0 when there is no such process.
char processState(pid_t pid);

// Sets or (empty value) removes an environment variable of this process for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_value_;
  std::string old_value_;
};

}  // namespace zptest

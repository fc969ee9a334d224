/*
 * Reads and writes whole files for the tests and looks up this process's children and process
 * states through the shared process-status helpers.
 */
#include "app/core/shell_test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "support/proc_stat.h"

namespace zptest {

// A file that cannot be opened gives the same empty text as an empty one, so a test can poll a
// file that does not exist yet.
std::string readFile(const std::string& path) {
  std::string text;
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return text;
  char buffer[65536];
  ssize_t count;
  // An interrupted read is repeated; another error ends the loop with the text read so far.
  while ((count = ::read(file, buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR)) {
    if (count > 0) text.append(buffer, static_cast<size_t>(count));
  }
  ::close(file);
  return text;
}

void writeFile(const std::string& path, const std::string& text, bool executable) {
  {
    // The inner scope closes the stream, so the text is written out before the mode is set and a
    // script is not still open for writing when it is run.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
  }
  ::chmod(path.c_str(), executable ? 0755 : 0644);
}

std::vector<pid_t> childrenOfThisProcess() {
  std::vector<pid_t> children;
  for (const ProcStat& child : childrenOf(::getpid())) children.push_back(child.pid);
  return children;
}

char processState(pid_t pid) {
  const auto stat = readProcStat(pid);
  return stat ? stat->state : 0;
}

}  // namespace zptest

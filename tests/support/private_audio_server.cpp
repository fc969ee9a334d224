/*
 * Runs a private sound server through a bash script that takes the word start or stop and the
 * server's folder. The constructor makes the folder and starts the server; stop and start can then
 * follow each other in the same folder. An empty folder_ means that the folder could not be made,
 * and start and the destructor then leave the script alone.
 */
#include "support/private_audio_server.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "support/child_process.h"

namespace zptest {

namespace {

const char* scriptPath(AudioServerScript script) {
  return script == AudioServerScript::PulseAudio ? ZP_PULSE_SERVER_SCRIPT : ZP_PIPEWIRE_SERVER_SCRIPT;
}

}  // namespace

PrivateAudioServer::PrivateAudioServer(AudioServerScript script, std::vector<std::string> options,
                                       const std::string& folderPrefix, NameInEnvironment name)
    : script_(script), options_(std::move(options)), name_(name) {
  // Under /tmp, not TMPDIR: a socket path holds at most 107 bytes.
  std::string pattern = "/tmp/" + folderPrefix + "XXXXXX";
  if (!::mkdtemp(pattern.data())) return;
  folder_ = pattern;
  start();
}

PrivateAudioServer::~PrivateAudioServer() {
  // PULSE_SERVER gets its old state back before the server it names goes away.
  server_env_.reset();
  if (folder_.empty()) return;
  stop();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string PrivateAudioServer::address() const {
  const std::string socket = script_ == AudioServerScript::PulseAudio ? "/native" : "/runtime/pulse/native";
  return "unix:" + folder_ + socket;
}

pid_t PrivateAudioServer::pid() const {
  pid_t pid = -1;
  const char* file = script_ == AudioServerScript::PulseAudio ? "/server.pid" : "/pipewire-pulse.pid";
  // A missing or empty file leaves the -1 in place.
  std::ifstream(folder_ + file) >> pid;
  return pid;
}

void PrivateAudioServer::stop() {
  runProgram({"bash", scriptPath(script_), "stop", folder_});
  started_ = false;
}

bool PrivateAudioServer::start() {
  if (folder_.empty()) return false;
  std::vector<std::string> argv = {"bash", scriptPath(script_), "start", folder_};
  argv.insert(argv.end(), options_.begin(), options_.end());
  std::string printed;  // pipewire_server.sh prints the address, which address() gives
  started_ = runProgram(argv, &printed) == 0;
  // Made once only: on a restart, a second ScopedEnv would save this server's address as the old
  // value, and the first, destroyed by the assignment, would then undo the setting.
  if (started_ && name_ == NameInEnvironment::Yes && !server_env_) {
    server_env_ = std::make_unique<ScopedEnv>("PULSE_SERVER", address());
  }
  return started_;
}

}  // namespace zptest

#pragma once
// A private PulseAudio server, or a PipeWire instance with its pulse server, of one test or benchmark.
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "support/scoped_env.h"

namespace zptest {

// Which of the tests' scripts starts the server: pulse_server.sh or pipewire_server.sh.
enum class AudioServerScript { PulseAudio, PipeWire };

// Whether PULSE_SERVER names the server while it runs (and gets its old value back after), or stays untouched.
enum class NameInEnvironment { Yes, No };

// Starts the server of `script` with the script's `options` (the words after its folder) in a new folder
// "/tmp/<folderPrefix>XXXXXX" that it owns; stopped, by the process ids its script recorded, and removed with the
// object. The test helpers act only on a server whose folder name holds "zp-pulse-".
class PrivateAudioServer {
 public:
  explicit PrivateAudioServer(AudioServerScript script, std::vector<std::string> options = {},
                              const std::string& folderPrefix = "zp-pulse-",
                              NameInEnvironment name = NameInEnvironment::Yes);
  ~PrivateAudioServer();
  PrivateAudioServer(const PrivateAudioServer&) = delete;
  PrivateAudioServer& operator=(const PrivateAudioServer&) = delete;

  // True while the last start succeeded and no stop came after it.
  bool started() const { return started_; }
  // The server's address, "unix:<socket>", as PULSE_SERVER takes it.
  std::string address() const;
  const std::string& folder() const { return folder_; }
  // The id of the process serving the pulse protocol, from its pid file; -1 when it is not known.
  pid_t pid() const;
  // Stops everything the script started (PULSE_SERVER keeps naming the server); a later start uses the same folder.
  void stop();
  // Starts the server again after a stop; true when it runs.
  bool start();

 private:
  AudioServerScript script_;
  std::vector<std::string> options_;
  NameInEnvironment name_;
  std::string folder_;
  bool started_ = false;
  std::unique_ptr<ScopedEnv> server_env_;
};

}  // namespace zptest

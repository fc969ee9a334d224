#pragma once
// Keeping the virtual cable for the audio server's next start, in the user's configuration folder only.
#include <optional>
#include <string>

namespace zp::shell {

// `<config>/pipewire/pipewire-pulse.conf.d/zirpomat-cable.conf` and its whole text: one load-module entry per device.
// The paths are false with the reason in `error` when there is no configuration folder.
bool pipewire_dropin_path(std::string& path, std::string& error);
std::string pipewire_dropin_text();

// `<config>/pulse/default.pa`.
bool pulse_default_pa_path(std::string& path, std::string& error);

// The user's default.pa with the cable block: a new file that includes the system's one first when there is none,
// the text unchanged when it holds the block already, else the text with the block appended.
std::string default_pa_with_cable(const std::optional<std::string>& existing);

// Writes the drop-in (PipeWire) or adds the block to default.pa (PulseAudio), making missing folders; false with
// the system's text in `error`. Blocks for the file operations only.
bool keep_cable(bool pipewire, std::string& error);

}  // namespace zp::shell

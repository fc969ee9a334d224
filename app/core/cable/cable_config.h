#pragma once
// Keeping the virtual cable for the audio server's next start, in the user's configuration folder only.
#include <optional>
#include <string>

namespace zp::shell {

// `$XDG_CONFIG_HOME`, or `~/.config` when it is unset or empty.
std::string user_config_dir();

// `<config>/pipewire/pipewire-pulse.conf.d/zirpomat-cable.conf` and its whole text: one load-module entry per device.
std::string pipewire_dropin_path();
std::string pipewire_dropin_text();

// `<config>/pulse/default.pa`.
std::string pulse_default_pa_path();

// The user's default.pa with the cable block: a new file that includes the system's one first when there is none,
// the text unchanged when it holds the block already, else the text with the block appended.
std::string default_pa_with_cable(const std::optional<std::string>& existing);

// Writes the drop-in (PipeWire) or adds the block to default.pa (PulseAudio), making missing folders; false with
// the system's text in `error`. Blocks for the file operations only.
bool keep_cable(bool pipewire, std::string& error);

}  // namespace zp::shell

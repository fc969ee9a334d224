#pragma once
// The virtual cable's devices and the fixed module lines that make them on a PulseAudio-speaking server.
#include <string_view>

namespace zp::shell {

// The null sink the engine plays into and the source over its monitor that chat programs record from.
inline constexpr std::string_view kCableSinkName = "zp_cable";
inline constexpr std::string_view kCableSourceName = "zp_cable_out";

// Module names and their arguments; the description quoting reads the same on PulseAudio and on PipeWire.
inline constexpr std::string_view kCableSinkModule = "module-null-sink";
inline constexpr std::string_view kCableSinkArguments =
    "sink_name=zp_cable rate=48000 channels=2 sink_properties='device.description=\"CABLE Input (Zirpomat)\"'";
inline constexpr std::string_view kCableSourceModule = "module-remap-source";
inline constexpr std::string_view kCableSourceArguments =
    "source_name=zp_cable_out master=zp_cable.monitor "
    "source_properties='device.description=\"CABLE Output (Zirpomat)\"'";

}  // namespace zp::shell

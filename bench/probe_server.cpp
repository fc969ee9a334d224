/*
 * Builds the probe by removing a cable module already on the server, then loading a null sink and
 * three two-channel devices remapped onto it. The null sink must come first, because the others
 * name it or its monitor as their master. Loading stops at the first failure.
 */
#include "probe_server.h"

#include <cstdlib>

#include "support/pulse_test_server.h"

// A failed pactl call also gives -1, just like no match.
int moduleWith(const std::string& needle) {
  std::string modules;
  if (!zptest::pactl({"list", "short", "modules"}, &modules)) return -1;
  size_t at = modules.find(needle);
  if (at == std::string::npos) return -1;
  // Steps back from the match to its line's start, where atoi reads the index up to the tab: "7",
  // tab, "module-null-sink" gives 7. Without an earlier newline the match is in the first line, at
  // offset 0.
  const size_t lineStart = modules.rfind('\n', at);
  return std::atoi(modules.c_str() + (lineStart == std::string::npos ? 0 : lineStart + 1));
}

// Channel names are those of the server's default six-channel map, which the players and recorders use too.
bool loadProbe() {
  // The trailing space keeps longer sink names from matching.
  const int cable = moduleWith("sink_name=zp_cable ");  // the probe's cable must be the one the engine finds
  if (cable >= 0) zptest::unloadModule(cable);
  return zptest::loadModule("module-null-sink", {"sink_name=zp_probe", "rate=48000", "channels=6", "norewinds=1"}) >=
             0 &&
         zptest::loadModule("module-remap-source", {"source_name=zp_probe_mic", "master=zp_probe.monitor", "channels=2",
                                                    "master_channel_map=front-left,front-left-of-center",
                                                    "channel_map=front-left,front-right", "remix=no"}) >= 0 &&
         zptest::loadModule("module-remap-sink",
                            {"sink_name=zp_probe_out", "master=zp_probe", "channels=2",
                             "master_channel_map=front-center,front-right", "channel_map=front-left,front-right",
                             "remix=no", "sink_properties=device.description=Probe-Ausgang"}) >= 0 &&
         zptest::loadModule("module-remap-sink", {"sink_name=zp_probe_cable", "master=zp_probe", "channels=2",
                                                  "master_channel_map=front-right-of-center,rear-center",
                                                  "channel_map=front-left,front-right", "remix=no",
                                                  "sink_properties=\"device.description='CABLE Input (Probe)'\""}) >= 0;
}

/*
 * Turns a backend's listing into flat device records. The default input is worked out here rather
 * than copied from the server, so that the cable's recording side is not picked.
 */
#include "host/audio/device_enumeration.h"

#include "host/audio/device_names.h"

bool zpIsCableOutput(const ZpEndpoint& input) {
  return input.id == "zp_cable_out" || lower(input.name).find("cable output") != std::string::npos;
}

std::string zpDefaultInputId(const ZpEndpointListing& listing) {
  const ZpEndpoint* first = nullptr;
  for (const ZpEndpoint& input : listing.inputs) {
    if (input.id.empty() || zpIsCableOutput(input)) continue;
    if (input.id == listing.defaultInput) return input.id;
    // Only a fallback: the search goes on, since the server's default may stand later in the list
    // and takes precedence.
    if (!first) first = &input;
  }
  return first ? first->id : std::string();
}

ZpDeviceList zpDevicesFromListing(const ZpEndpointListing& listing) {
  ZpDeviceList devices;
  auto add = [&devices](const std::vector<ZpEndpoint>& endpoints, const std::string& defaultId, bool isInput) {
    for (const ZpEndpoint& endpoint : endpoints) {
      if (endpoint.id.empty()) continue;
      devices.push_back({endpoint.id, endpoint.name, isInput, !defaultId.empty() && endpoint.id == defaultId});
    }
  };
  add(listing.inputs, zpDefaultInputId(listing), true);
  add(listing.outputs, listing.defaultOutput, false);
  return devices;
}

ZpDeviceList zpEnumerateDevices() {
  return zpDevicesFromListing(zpAudioBackend().listEndpoints());
}

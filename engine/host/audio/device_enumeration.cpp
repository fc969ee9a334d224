#include "host/audio/device_enumeration.h"

ZpDeviceList zpDevicesFromListing(const ZpEndpointListing& listing) {
  ZpDeviceList devices;
  auto add = [&devices](const std::vector<ZpEndpoint>& endpoints, const std::string& defaultId, bool isInput) {
    for (const ZpEndpoint& endpoint : endpoints) {
      if (endpoint.id.empty()) continue;
      devices.push_back({endpoint.id, endpoint.name, isInput, !defaultId.empty() && endpoint.id == defaultId});
    }
  };
  add(listing.inputs, listing.defaultInput, true);
  add(listing.outputs, listing.defaultOutput, false);
  return devices;
}

ZpDeviceList zpEnumerateDevices() {
  return zpDevicesFromListing(zpAudioBackend().listEndpoints());
}

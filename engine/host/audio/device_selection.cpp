/*
 * Maps a stored device choice to an id and looks for the virtual cable, each as a search over a
 * list with a wrapper that enumerates first.
 */
#include "host/audio/device_selection.h"

#include "host/audio/device_enumeration.h"
#include "host/audio/device_names.h"

std::string zpResolveDeviceIn(const ZpDeviceList& devices, const std::string& query, bool isInput) {
  if (query.empty() || query == "default") return {};
  for (const ZpDevice& device : devices) {
    if (device.isInput == isInput && device.id == query) return device.id;
  }
  // Exact ids take precedence over names; after that the first partial match wins, so "usb" finds
  // "My USB Headset".
  const std::string wanted = lower(query);
  for (const ZpDevice& device : devices) {
    if (device.isInput != isInput) continue;
    const std::string name = lower(device.name);
    if (!name.empty() && name.find(wanted) != std::string::npos) return device.id;
  }
  // An unmatched query is returned as it is, so the caller tries it as an id instead of quietly
  // getting the default.
  return query;
}

std::string zpResolveDevice(const std::string& query, bool isInput) {
  if (query.empty() || query == "default") return {};
  return zpResolveDeviceIn(zpEnumerateDevices(), query, isInput);
}

bool zpFindCableIn(const ZpDeviceList& devices, std::string& id, std::string& name) {
  for (const ZpDevice& device : devices) {
    if (device.isInput) continue;
    if (zpIsCableName(device.name)) {
      id = device.id;
      name = device.name;
      return true;
    }
  }
  return false;
}

bool zpFindCable(std::string& id, std::string& name) {
  try {
    return zpFindCableIn(zpEnumerateDevices(), id, name);
  } catch (...) {
    return false;
  }
}

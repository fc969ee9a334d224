#include "host/audio/device_selection.h"

#include <cctype>

#include "host/audio/device_enumeration.h"

std::string lower(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string zpResolveDeviceIn(const ZpDeviceList& devices, const std::string& query, bool isInput) {
  if (query.empty() || query == "default") return {};
  for (const ZpDevice& device : devices) {
    if (device.isInput == isInput && device.id == query) return device.id;
  }
  const std::string wanted = lower(query);
  for (const ZpDevice& device : devices) {
    if (device.isInput != isInput) continue;
    const std::string name = lower(device.name);
    if (!name.empty() && name.find(wanted) != std::string::npos) return device.id;
  }
  return query;
}

std::string zpResolveDevice(const std::string& query, bool isInput) {
  if (query.empty() || query == "default") return {};
  return zpResolveDeviceIn(zpEnumerateDevices(), query, isInput);
}

bool zpFindCableIn(const ZpDeviceList& devices, std::string& id, std::string& name) {
  for (const ZpDevice& device : devices) {
    if (device.isInput) continue;
    const std::string lowered = lower(device.name);
    const bool cableInput = lowered.find("cable input") != std::string::npos;
    const bool vendorCable =
        lowered.find("vb-audio") != std::string::npos && lowered.find("cable") != std::string::npos;
    if (cableInput || vendorCable) {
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

/*
 * Assembles the device list reply as JSON text, with ids and names escaped, or an error object
 * when listing fails.
 */
#include "host/audio/devices_json.h"

#include <exception>

#include "host/audio/device_enumeration.h"
#include "host/audio/device_selection.h"
#include "host/json/json.h"

namespace {

void appendDevices(std::string& out, const ZpDeviceList& devices, bool inputs) {
  bool first = true;
  for (const ZpDevice& device : devices) {
    if (device.isInput != inputs) continue;
    if (!first) out += ',';
    first = false;
    out += "{\"id\":\"" + jm::escape(device.id) + "\",\"name\":\"" + jm::escape(device.name) + "\"";
    if (device.isDefault) out += ",\"default\":true";
    out += '}';
  }
}

}  // namespace

std::string devicesJson() {
  std::string reply = "{\"ok\":true,\"inputs\":[";
  std::string cable = "false";
  try {
    const ZpDeviceList devices = zpEnumerateDevices();
    std::string cableId;
    std::string cableName;
    // Enumerates a second time; if only this attempt fails, the cable is reported as absent and
    // the device list still goes out.
    if (zpFindCable(cableId, cableName)) cable = "true";
    appendDevices(reply, devices, true);
    reply += "],\"outputs\":[";
    appendDevices(reply, devices, false);
  } catch (const std::exception& e) {
    // Returns a fresh object, because `reply` may already hold half of the success answer.
    return "{\"ok\":false,\"error\":\"" + jm::escape(e.what()) + "\"}";
  }
  reply += "],\"cable\":" + cable + "}";
  return reply;
}

#pragma once

#include <string>

#include "host/audio/device.h"

// Main thread: the device id to open for a stored choice `query` on the input (`isInput`) or output side; the empty
// string stands for the server's default. Enumerates unless the query is empty or "default"; enumeration errors pass.
std::string zpResolveDevice(const std::string& query, bool isInput);

// The same rules over a given list. Pure.
std::string zpResolveDeviceIn(const ZpDeviceList& devices, const std::string& query, bool isInput);

// Main thread: finds the virtual cable among the outputs; true with its id and name set, false with both untouched
// (also when the enumeration fails).
bool zpFindCable(std::string& id, std::string& name);

// The same search over a given list. Pure.
bool zpFindCableIn(const ZpDeviceList& devices, std::string& id, std::string& name);

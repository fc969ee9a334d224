#pragma once

#include "host/audio/audio_backend.h"
#include "host/audio/device.h"

// Main thread: the server's devices as records, listed afresh on every call. Throws std::runtime_error with a German
// message when the audio server cannot be reached.
ZpDeviceList zpEnumerateDevices();

// The records of one listing: inputs, then outputs, each in listing order; devices without an id are left out;
// `isDefault` marks the device whose id equals the non-empty default of its direction. Pure.
ZpDeviceList zpDevicesFromListing(const ZpEndpointListing& listing);

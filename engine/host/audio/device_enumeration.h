#pragma once

#include "host/audio/audio_backend.h"
#include "host/audio/device.h"

// Main thread: the server's devices as records, listed afresh on every call. Throws std::runtime_error with a German
// message when the audio server cannot be reached.
ZpDeviceList zpEnumerateDevices();

// The records of one listing: inputs, then outputs, each in listing order; devices without an id are left out;
// `isDefault` marks the output whose id equals the non-empty default sink, and the input zpDefaultInputId names. Pure.
ZpDeviceList zpDevicesFromListing(const ZpEndpointListing& listing);

// The input a start records when none was chosen: the server's default source when it is a listed input (so no
// monitor of a sink) and not the cable's output, else the first listed input that is not the cable's output; empty
// when there is none. Pure.
std::string zpDefaultInputId(const ZpEndpointListing& listing);

// True for the virtual cable's own recording side: the source "zp_cable_out", or a source whose description holds
// "cable output" in any letter case.
bool zpIsCableOutput(const ZpEndpoint& input);

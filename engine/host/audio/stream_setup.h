#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "host/audio/audio_backend.h"

// Control-thread steps that playback and recording streams share.

// Most channels a stream asks for: the voice and the effects are at most stereo, and the server mixes a wider
// device's channels down.
inline constexpr int kMaxStreamChannels = 2;

// Connects `port`, looks up device `id` (empty: the direction's default) and checks that it offers 32-bit float.
// `format` becomes the device's format. `direction` ("Capture" or "Render") names the stream in the German message
// that `err` receives on failure.
bool zpFindStreamFormat(ZpStreamPort& port, const std::string& id, const char* direction, ZpMixFormat& format,
                        std::string& err);

// The format a stream asks the server for on a device offering `device`: `wantRate` Hz and `wantChannels` channels,
// each 0 meaning the device's own, its channel count at most kMaxStreamChannels. The server converts.
ZpMixFormat zpRequestedFormat(const ZpMixFormat& device, int wantRate, int wantChannels);

// Creates the stream on `port` asking for `format` with the shared buffer length; `format` becomes the one the stream
// runs in. False with a German message in `err`.
bool zpInitializeStream(ZpStreamPort& port, ZpMixFormat& format, const char* direction, std::string& err);

// Starts the stream on `port`; false with a German message in `err`.
bool zpStartStream(ZpStreamPort& port, const char* direction, std::string& err);

// Ends a stream thread: sets `stopFlag`, interrupts `port` (may be null) so its wait returns at once, and joins
// `thread` when it runs.
void zpStopStreamThread(std::atomic<bool>& stopFlag, ZpStreamPort* port, std::thread& thread);

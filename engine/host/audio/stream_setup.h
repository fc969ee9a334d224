#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "host/audio/audio_backend.h"

// Control-thread steps that playback and recording streams share.

// Connects `port`, looks up device `id` (empty: the direction's default) and checks that it offers 32-bit float.
// `format` becomes the device's format. `direction` ("Capture" or "Render") names the stream in the German message
// that `err` receives on failure.
bool zpFindStreamFormat(ZpStreamPort& port, const std::string& id, const char* direction, ZpMixFormat& format,
                        std::string& err);

// Creates the stream on `port` in `format` with the shared buffer length; false with a German message in `err`.
bool zpInitializeStream(ZpStreamPort& port, const ZpMixFormat& format, const char* direction, std::string& err);

// Starts the stream on `port`; false with a German message in `err`.
bool zpStartStream(ZpStreamPort& port, const char* direction, std::string& err);

// Ends a stream thread: sets `stopFlag`, interrupts `port` (may be null) so its wait returns at once, and joins
// `thread` when it runs.
void zpStopStreamThread(std::atomic<bool>& stopFlag, ZpStreamPort* port, std::thread& thread);

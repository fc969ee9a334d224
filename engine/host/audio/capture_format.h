#pragma once

#include <string>

// Main thread: the sample rate and channel count that a capture stream on device `id` (empty: the default input)
// will run in, asked of the audio server before any stream opens; false when the device cannot be reached.
bool zpCaptureFormat(const std::string& id, int& sampleRate, int& channels);

#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Reads a 16-bit PCM or 32-bit float WAV file into interleaved floats (16-bit values v as v / 32768) with its rate
// and channel count. A data chunk that claims more bytes than the file holds is cut to the bytes present; nothing
// beyond them is allocated. On failure returns false with a German message and leaves the outputs as they were.
bool wavRead(const std::string& path, std::vector<float>& samples, int& sampleRate, int& channels, std::string& error);

// Writes `count` samples of one channel as a 32-bit float WAV file (44-byte header), replacing an existing file.
// Returns false with a German message when the sizes do not fit the header or the file cannot be written whole.
bool wavWriteFloat(const std::string& path, const float* samples, std::size_t count, int sampleRate,
                   std::string& error);

#pragma once

#include <string>
#include <vector>

// The input steps the offline tools share, each logging its failure after the tool's tag (such as "[selftest]").

// Reads WAV file `path` into `samples`, `rate` and `channels`; false after logging the reason.
bool readToolWav(const char* tag, const std::string& path, std::vector<float>& samples, int& rate, int& channels);

// `signal` becomes the mono mix of `samples` resampled from `rate` to `outRate`; false after logging that the
// resampler refused the ratio.
bool toolMonoAt(const char* tag, const std::vector<float>& samples, int channels, int rate, int outRate,
                std::vector<float>& signal);

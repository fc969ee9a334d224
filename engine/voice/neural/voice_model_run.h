#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "voice/neural/ort_session.h"

// Content features per frame of the voice model's `phone` input.
inline constexpr int64_t kVoiceContentDim = 768;
// Noise channels of the voice model's `noise` input.
inline constexpr int64_t kVoiceNoiseChannels = 192;
// The voice model's inputs by name, in the order voiceModelRun passes them.
inline constexpr const char* kVoiceModelInputs[] = {"phone", "phone_lengths", "pitch", "pitchf", "sid", "noise"};

// One run of the voice model of speaker 0 over T = pitch.size() frames: `phone` holds T × kVoiceContentDim content
// features, `pitch` the coarse and `pitchf` the pitch in Hz of each frame, `noise` kVoiceNoiseChannels × T values.
// On success `out` holds the samples and `shape` their dimensions; fails with the runtime's message. Allocates.
bool voiceModelRun(OrtSessionImpl& voice, const std::vector<float>& phone, const std::vector<int64_t>& pitch,
                   const std::vector<float>& pitchf, const std::vector<float>& noise, std::vector<float>& out,
                   std::vector<int64_t>& shape, std::string& err);

#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Standard base64 (with padding) of `size` bytes.
inline std::string base64Encode(const unsigned char* bytes, std::size_t size) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    std::uint32_t n = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  if (i < size) {
    std::uint32_t n = bytes[i] << 16 | (i + 1 < size ? bytes[i + 1] << 8 : 0);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < size ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// One `sb_play` command line as the page sends it: `seconds` of a 440 Hz tone at `rate` Hz on `channels` channels,
// as base64 of interleaved little-endian 32-bit floats (30 s of 48 kHz stereo is about 15 MB of text).
inline std::string sbPlayLine(double seconds = 30.0, int rate = 48000, int channels = 2) {
  std::size_t frames = static_cast<std::size_t>(seconds * rate);
  std::vector<float> samples(frames * channels);
  for (std::size_t f = 0; f < frames; ++f) {
    float s = 0.5f * std::sin(6.2831853f * 440.0f * static_cast<float>(f) / static_cast<float>(rate));
    for (int c = 0; c < channels; ++c) samples[f * channels + c] = s;
  }
  static_assert(std::endian::native == std::endian::little, "the line carries little-endian floats");
  std::vector<unsigned char> bytes(samples.size() * sizeof(float));
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return "{\"cmd\":\"sb_play\",\"rate\":" + std::to_string(rate) + ",\"ch\":" + std::to_string(channels) +
         ",\"b64\":\"" + base64Encode(bytes.data(), bytes.size()) + "\"}";
}

/*
 * Compares device names by lowercase substring.
 */
#include "host/audio/device_names.h"

#include <cctype>

std::string lower(const std::string& text) {
  std::string out = text;
  // Without the unsigned char cast, bytes from 0x80 up could reach tolower as negative values,
  // which is undefined.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool zpIsCableName(const std::string& name) {
  const std::string lowered = lower(name);
  if (lowered.find("cable input") != std::string::npos) return true;
  return lowered.find("vb-audio") != std::string::npos && lowered.find("cable") != std::string::npos;
}

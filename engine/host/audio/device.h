#pragma once

#include <string>
#include <vector>

// One listed audio device of the audio server: a source (input) or a sink (output).
struct ZpDevice {
  std::string id;          // the server's device name (UTF-8); never empty in a listed record; compared bytewise
  std::string name;        // the device's description (UTF-8); empty when the server gives none
  bool isInput = false;    // true for a source, false for a sink
  bool isDefault = false;  // the input a start records by default (zpDefaultInputId), or the default sink
};

// Every input first, then every output, each group in the server's order. A value; callers own their copy.
using ZpDeviceList = std::vector<ZpDevice>;

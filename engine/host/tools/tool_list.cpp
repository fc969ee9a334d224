/*
 * Prints the device JSON and a line feed to standard output, then flushes.
 */
#include <cstdio>
#include <string>

#include "host/audio/devices_json.h"
#include "host/tools/tools.h"

int runListTool() {
  const std::string text = devicesJson() + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return 0;
}

/*
 * Prints the device JSON and a line feed to standard output.
 */
#include <cstdio>
#include <string>

#include "host/devices_json.h"
#include "host/tools.h"

int runListTool() {
  const std::string text = devicesJson() + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return 0;
}

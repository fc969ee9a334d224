// Turns the autostart entry on for this very program file, so a test can run it from a path of its choosing.
#include <cstdio>

#include "core/system/autostart.h"

int main() {
  const zp::shell::Result result = zp::shell::set_autostart(true);
  if (!result.ok) std::fprintf(stderr, "%s\n", result.text.c_str());
  return result.ok ? 0 : 1;
}

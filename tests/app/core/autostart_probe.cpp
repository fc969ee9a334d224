// Turns the autostart entry on for this very program file, so a test can run it from a path of its choosing. With a
// file name as argument it first waits until that file exists, so the test can change the program file meanwhile.
#include <unistd.h>

#include <cstdio>

#include "core/system/autostart.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    for (int waited = 0; ::access(argv[1], F_OK) != 0; ++waited) {
      if (waited == 6000) return 2;
      ::usleep(10000);
    }
  }
  const zp::shell::Result result = zp::shell::set_autostart(true);
  if (!result.ok) std::fprintf(stderr, "%s\n", result.text.c_str());
  return result.ok ? 0 : 1;
}

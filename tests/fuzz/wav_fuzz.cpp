// wavRead on arbitrary files: no crash, and never more samples than the file's bytes can hold (a header that claims
// gigabytes must not become a large allocation; libFuzzer's malloc limit catches one that does).

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/wav/wav.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// One in-memory regular file, rewritten for every input.
int fileFd() {
  static const int fd = memfd_create("zp-wav-fuzz", 0);
  require(fd >= 0);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = fileFd();
  require(ftruncate(fd, 0) == 0);
  require(pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  std::vector<float> samples{0.5f};
  int rate = -7;
  int channels = -7;
  std::string error;
  if (wavRead(path, samples, rate, channels, error)) {
    require(error.empty());
    require(rate > 0 && channels > 0);
    require(samples.size() % static_cast<std::size_t>(channels) == 0);
    // At least 2 bytes per sample, after the 12-byte RIFF head and two 8-byte chunk heads.
    require(size >= 28 && samples.size() <= (size - 28) / 2);
  } else {
    require(!error.empty());
    // Failure leaves the outputs as they were.
    require(samples.size() == 1 && samples[0] == 0.5f && rate == -7 && channels == -7);
  }
  return 0;
}

#include "host/wav/wav.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

static_assert(std::endian::native == std::endian::little, "samples are copied as little-endian bytes");

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A pipe's data is read in steps of this size, doubling, so a lying size never becomes one large allocation.
constexpr std::size_t kStreamStep = 1 << 20;

// The largest sample count whose sizes (36 + 4 n for the RIFF chunk) fit the header's 32-bit fields.
constexpr std::size_t kMaxWriteSamples = (UINT32_MAX - 36) / 4;

std::uint16_t le16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void put16(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* p, std::uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

// Skips n bytes; a stream that cannot seek is read and discarded. False when the file ends first or cannot seek.
bool skipBytes(std::FILE* f, std::uint64_t n) {
  if (n <= static_cast<std::uint64_t>(LLONG_MAX) && fseeko(f, static_cast<off_t>(n), SEEK_CUR) == 0) return true;
  char scratch[4096];
  while (n > 0) {
    std::size_t got = std::fread(scratch, 1, static_cast<std::size_t>(std::min<std::uint64_t>(n, sizeof scratch)), f);
    if (got == 0) return false;
    n -= got;
  }
  return true;
}

// Bytes left from the current position of a regular file; false for pipes and devices.
bool bytesLeft(std::FILE* f, std::uint64_t& left) {
  struct stat st;
  off_t at = ftello(f);
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || at < 0) return false;
  left = st.st_size > at ? static_cast<std::uint64_t>(st.st_size - at) : 0;
  return true;
}

// Reads up to `claimed` bytes, stopping where the file ends; a regular file is read in one call.
std::vector<unsigned char> readUpTo(std::FILE* f, std::uint64_t claimed) {
  std::uint64_t want = claimed;
  std::uint64_t left = 0;
  bool known = bytesLeft(f, left);
  if (known) want = std::min(want, left);
  std::vector<unsigned char> bytes;
  std::size_t step = known ? static_cast<std::size_t>(want) : kStreamStep;
  while (bytes.size() < want) {
    std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(want - bytes.size(), std::max(step, bytes.size())));
    std::size_t old = bytes.size();
    bytes.resize(old + n);
    std::size_t got = std::fread(bytes.data() + old, 1, n, f);
    bytes.resize(old + got);
    if (got < n) break;
  }
  return bytes;
}

struct Format {
  std::uint16_t tag = 0;
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t bits = 0;
};

}  // namespace

bool wavRead(const std::string& path, std::vector<float>& samples, int& sampleRate, int& channels, std::string& error) {
  File file(std::fopen(path.c_str(), "rb"));
  // A folder opens here but holds no bytes to read; it is a file that cannot be opened, not a malformed one.
  struct stat st;
  if (!file || (fstat(fileno(file.get()), &st) == 0 && S_ISDIR(st.st_mode))) {
    error = "kann nicht öffnen: " + path;
    return false;
  }
  std::FILE* f = file.get();
  unsigned char riff[12];
  if (std::fread(riff, 1, sizeof riff, f) != sizeof riff || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0) {
    error = "kein RIFF/WAVE: " + path;
    return false;
  }

  Format format;
  bool haveFormat = false;
  bool haveData = false;
  std::vector<unsigned char> data;
  unsigned char head[8];
  while (std::fread(head, 1, sizeof head, f) == sizeof head) {
    std::uint32_t size = le32(head + 4);
    if (std::memcmp(head, "fmt ", 4) == 0) {
      unsigned char area[40] = {};
      std::size_t inArea = std::min<std::size_t>(size, sizeof area);
      bool whole = std::fread(area, 1, inArea, f) == inArea;
      format = {le16(area), le16(area + 2), le32(area + 4), le16(area + 14)};
      haveFormat = true;
      if (!whole || (size > sizeof area && !skipBytes(f, size - sizeof area))) break;
    } else if (std::memcmp(head, "data", 4) == 0) {
      data = readUpTo(f, size);
      haveData = true;
      break;
    } else if (!skipBytes(f, size)) {
      break;
    }
    if ((size & 1) && !skipBytes(f, 1)) break;
  }
  file.reset();

  if (!haveData || !haveFormat) {
    error = "fmt/data-Chunk fehlt: " + path;
    return false;
  }
  if (format.tag != 1 && format.tag != 3) {
    error = "nur PCM16/Float32 unterstützt";
    return false;
  }
  if (format.tag == 1 && format.bits != 16) {
    error = "nur 16-bit PCM unterstützt";
    return false;
  }
  if (format.tag == 3 && format.bits != 32) {
    error = "nur PCM16/Float32 unterstützt";
    return false;
  }
  if (format.channels == 0) {
    error = "ungültige Kanalzahl: 0";
    return false;
  }
  if (format.rate == 0 || format.rate > INT_MAX) {
    error = "ungültige Samplerate: " + std::to_string(format.rate);
    return false;
  }

  std::size_t bytesPerSample = format.tag == 1 ? 2 : 4;
  std::size_t count = data.size() / bytesPerSample / format.channels * format.channels;
  std::vector<float> out(count);
  if (format.tag == 1) {
    for (std::size_t i = 0; i < count; ++i) {
      out[i] = static_cast<float>(static_cast<std::int16_t>(le16(data.data() + 2 * i))) / 32768.0f;
    }
  } else if (count > 0) {
    std::memcpy(out.data(), data.data(), count * sizeof(float));
  }
  samples = std::move(out);
  sampleRate = static_cast<int>(format.rate);
  channels = format.channels;
  return true;
}

bool wavWriteFloat(const std::string& path, const float* samples, std::size_t count, int sampleRate,
                   std::string& error) {
  // Checked before opening, so a refused call leaves an existing file alone.
  if (count > kMaxWriteSamples) {
    error = "zu viele Samples für eine WAV-Datei: " + path;
    return false;
  }
  if (sampleRate <= 0 || static_cast<std::uint64_t>(sampleRate) * 4 > UINT32_MAX) {
    error = "ungültige Samplerate: " + std::to_string(sampleRate);
    return false;
  }
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    error = "kann nicht schreiben: " + path;
    return false;
  }
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(4 * count);
  const std::uint32_t rate = static_cast<std::uint32_t>(sampleRate);
  unsigned char header[44];
  std::memcpy(header, "RIFF", 4);
  put32(header + 4, 36 + dataBytes);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  put32(header + 16, 16);
  put16(header + 20, 3);
  put16(header + 22, 1);
  put32(header + 24, rate);
  put32(header + 28, 4 * rate);
  put16(header + 32, 4);
  put16(header + 34, 32);
  std::memcpy(header + 36, "data", 4);
  put32(header + 40, dataBytes);

  bool written = std::fwrite(header, 1, sizeof header, file.get()) == sizeof header &&
                 (count == 0 || std::fwrite(samples, sizeof(float), count, file.get()) == count);
  // The close flushes the buffer and so may be the first to see a full disk.
  bool closed = std::fclose(file.release()) == 0;
  if (!written || !closed) {
    error = "Schreibfehler: " + path;
    return false;
  }
  return true;
}

/*
 * Checks wavRead and wavWriteFloat against files put together byte by byte, so the reader is
 * judged without relying on the writer. Small builders nest: payloads go into chunks, chunks go
 * into a RIFF file, and the WavFiles fixture supplies the path it is stored under. A table of
 * crafted files drives one parameterized test, while separate tests cover a pipe, paths that
 * cannot be opened, a full device and sizes that must be refused. Written files are compared with
 * a header made by the same builders and then read back.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "host/wav/wav.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using std::string_literals::operator""s;

// Low byte first whatever the host's byte order: 0x1234 becomes 34 12.
std::string le16(std::uint16_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

// The low half comes first, so 44100 (0xAC44) becomes 44 AC 00 00.
std::string le32(std::uint32_t v) {
  return le16(v & 0xFFFF) + le16(v >> 16);
}

// One chunk; the size field says `claimed` when given, else the payload's size, which then gets its pad byte.
std::string chunk(const std::string& id, const std::string& payload, std::optional<std::uint32_t> claimed = {}) {
  std::string out = id + le32(claimed.value_or(static_cast<std::uint32_t>(payload.size()))) + payload;
  // The pad byte is not counted in the size field: "abc" is stored with size 3 but takes four
  // bytes. With a claimed size no pad is added, so the chunk stops exactly at its payload and a
  // test can end the file there.
  if (!claimed && payload.size() % 2 == 1) out += '\0';
  return out;
}

std::string fmtPayload(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  // Bytes per frame, from which the byte rate follows: 2 channels of 16 bits give 4, and at 44100
  // Hz that makes 176400 bytes per second.
  std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
  return le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
}

std::string fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  return chunk("fmt ", fmtPayload(tag, channels, rate, bits));
}

std::string riff(const std::string& chunks) {
  // The size field leaves out its own 8-byte head but counts the four letters of "WAVE", so an
  // empty chunk list gives 4.
  return "RIFF" + le32(static_cast<std::uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

std::string pcm16(const std::vector<std::int16_t>& values) {
  std::string out;
  // The cast keeps the two's complement bits: -32768 turns into 0x8000 and is stored as 00 80.
  for (std::int16_t v : values) out += le16(static_cast<std::uint16_t>(v));
  return out;
}

std::string f32(const std::vector<float>& values) {
  std::string out(values.size() * 4, '\0');
  // Copies the raw bit patterns, so negative zero and subnormals survive. The bytes are in host
  // order, which matches the file format on a little-endian machine. An empty vector may hand out
  // a null pointer, which memcpy must not get even for zero bytes.
  if (!values.empty()) std::memcpy(out.data(), values.data(), out.size());
  return out;
}

void writeFile(const std::string& path, const std::string& bytes) {
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before the caller goes on. Binary mode keeps them unchanged, and an existing file is replaced.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// GoogleTest builds a new fixture object for each test, table rows included, so every one works in
// its own dir_ and fixed names such as "in.wav" can be reused.
class WavFiles : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir_.file(name); }

  zptest::TempDir dir_;
};

// Has to stay above kReadCases: globals in one source file are initialized from top to bottom, and
// the table copies this string while it is being built.
const std::string kPcmMono = fmt(1, 1, 16000, 16);

// One crafted file and its expected outcome. A non-empty error selects the failure branch of the
// test, where samples, rate and channels of the row are not looked at.
struct ReadCase {
  const char* name;
  std::string bytes;
  std::vector<float> samples;  // expected on success
  int rate;
  int channels;
  std::string error;  // expected on failure (empty: success)
  // The path is known only at run time, so the row holds the fixed part of the message and the
  // test appends the file name.
  bool errorHasPath;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of dumping
// the bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.name;
}

// Expected PCM values are the integer divided by 32768, so 16384 gives 0.5 and 32767 stays just
// below 1. Only whole frames count: five 16-bit values in stereo are 10 bytes, which hold two
// frames of 4 bytes and so four samples. The same holds after a cut: 12 bytes of stereo float
// claimed as 1000 leave one 8-byte frame, hence two samples.
const ReadCase kReadCases[] = {
    {"Pcm16Stereo",
     riff(fmt(1, 2, 44100, 16) + chunk("data", pcm16({16384, -32768, 32767, 0, -16384, 1}))),
     {0.5f, -1.0f, 32767.0f / 32768.0f, 0.0f, -0.5f, 1.0f / 32768.0f},
     44100,
     2,
     "",
     false},
    {"Float32MonoUnclamped",
     riff(fmt(3, 1, 48000, 32) + chunk("data", f32({1.5f, -0.25f, -0.0f, 1e-40f}))),
     {1.5f, -0.25f, -0.0f, 1e-40f},
     48000,
     1,
     "",
     false},
    {"ListChunkBetweenFormatAndData",
     riff(kPcmMono + chunk("LIST", "INFOISFT\x04\0\0\0abcd"s) + chunk("data", pcm16({16384}))),
     {0.5f},
     16000,
     1,
     "",
     false},
    {"FormatChunkOf18Bytes",
     riff(chunk("fmt ", fmtPayload(3, 1, 8000, 32) + le16(0)) + chunk("data", f32({0.75f}))),
     {0.75f},
     8000,
     1,
     "",
     false},
    {"FormatChunkLongerThan40",
     riff(chunk("fmt ", fmtPayload(1, 1, 22050, 16) + std::string(34, 'x')) + chunk("data", pcm16({-16384}))),
     {-0.5f},
     22050,
     1,
     "",
     false},
    {"OddFormatChunkLongerThan40WithPad",
     riff(chunk("fmt ", fmtPayload(1, 1, 22050, 16) + std::string(25, 'x')) + chunk("data", pcm16({-16384}))),
     {-0.5f},
     22050,
     1,
     "",
     false},
    // Only tag, channels, rate and bits count: a zero byte rate and block alignment change nothing.
    {"ByteRateAndBlockAlignIgnored",
     riff(chunk("fmt ", le16(1) + le16(2) + le32(16000) + le32(0) + le16(0) + le16(16)) +
          chunk("data", pcm16({16384, -16384, 1}))),
     {0.5f, -0.5f},
     16000,
     2,
     "",
     false},
    {"OddChunkWithPadByte",
     riff(kPcmMono + chunk("junk", "abc") + chunk("data", pcm16({16384, 0}))),
     {0.5f, 0.0f},
     16000,
     1,
     "",
     false},
    {"LaterFormatChunkReplacesEarlier",
     riff(kPcmMono + fmt(3, 2, 48000, 32) + chunk("data", f32({0.1f, 0.2f, 0.3f, 0.4f}))),
     {0.1f, 0.2f, 0.3f, 0.4f},
     48000,
     2,
     "",
     false},
    {"ChunksAfterDataAreNeverRead",
     riff(kPcmMono + chunk("data", pcm16({16384})) + fmt(3, 2, 48000, 32)),
     {0.5f},
     16000,
     1,
     "",
     false},
    {"IncompleteFrameDropped",
     riff(fmt(1, 2, 16000, 16) + chunk("data", pcm16({1, 2, 3, 4, 5}))),
     {1 / 32768.0f, 2 / 32768.0f, 3 / 32768.0f, 4 / 32768.0f},
     16000,
     2,
     "",
     false},
    {"LeftoverBytesDropped",
     riff(fmt(3, 1, 16000, 32) + chunk("data", f32({0.5f, 0.25f}) + "\x01\x02\x03")),
     {0.5f, 0.25f},
     16000,
     1,
     "",
     false},
    {"EmptyData", riff(kPcmMono + chunk("data", "")), {}, 16000, 1, "", false},
    // A data chunk that claims more than the file holds (streaming recorders) is cut to what is there.
    {"DataClaimsFourGigabytes",
     riff(kPcmMono + chunk("data", pcm16({16384, -16384, 0}), 0xFFFFFFFF)),
     {0.5f, -0.5f, 0.0f},
     16000,
     1,
     "",
     false},
    {"DataClaimsMoreCutMidFrame",
     riff(fmt(3, 2, 48000, 32) + chunk("data", f32({0.1f, 0.2f, 0.3f}), 1000)),
     {0.1f, 0.2f},
     48000,
     2,
     "",
     false},

    {"DataBeforeFormat", riff(chunk("data", pcm16({1})) + kPcmMono), {}, 0, 0, "fmt/data-Chunk fehlt: ", true},
    {"NoData", riff(kPcmMono), {}, 0, 0, "fmt/data-Chunk fehlt: ", true},
    {"NoFormat", riff(chunk("data", pcm16({1}))), {}, 0, 0, "fmt/data-Chunk fehlt: ", true},
    {"NoChunks", riff(""), {}, 0, 0, "fmt/data-Chunk fehlt: ", true},
    {"SkippedChunkClaimsBeyondEnd",
     riff(kPcmMono + chunk("LIST", "ab", 0xFFFFFFF0) + chunk("data", pcm16({1}))),
     {},
     0,
     0,
     "fmt/data-Chunk fehlt: ",
     true},
    {"FileEndsInsideFormatChunk",
     riff(chunk("fmt ", fmtPayload(1, 1, 16000, 16).substr(0, 6), 16)),
     {},
     0,
     0,
     "fmt/data-Chunk fehlt: ",
     true},
    {"FileEndsInsideChunkHead", riff(kPcmMono + "dat"), {}, 0, 0, "fmt/data-Chunk fehlt: ", true},
    {"EmptyFile", "", {}, 0, 0, "kein RIFF/WAVE: ", true},
    {"ShorterThanRiffHeader", "RIFF\x04\0\0\0WAV"s, {}, 0, 0, "kein RIFF/WAVE: ", true},
    {"BigEndianRiff", "RIFX" + riff(kPcmMono).substr(4), {}, 0, 0, "kein RIFF/WAVE: ", true},
    {"NotWave", "RIFF\x04\0\0\0AVI "s + kPcmMono, {}, 0, 0, "kein RIFF/WAVE: ", true},
    {"Pcm24", riff(fmt(1, 1, 48000, 24) + chunk("data", "abc")), {}, 0, 0, "nur 16-bit PCM unterstützt", false},
    {"Pcm8", riff(fmt(1, 1, 8000, 8) + chunk("data", "ab")), {}, 0, 0, "nur 16-bit PCM unterstützt", false},
    {"FormatChunkShorterThan16LeavesBitsZero",
     riff(chunk("fmt ", le16(1) + le16(1)) + chunk("data", pcm16({1}))),
     {},
     0,
     0,
     "nur 16-bit PCM unterstützt",
     false},
    {"Float64",
     riff(fmt(3, 1, 48000, 64) + chunk("data", "12345678")),
     {},
     0,
     0,
     "nur PCM16/Float32 unterstützt",
     false},
    {"Extensible",
     riff(fmt(0xFFFE, 2, 48000, 16) + chunk("data", pcm16({1, 2}))),
     {},
     0,
     0,
     "nur PCM16/Float32 unterstützt",
     false},
    {"ALaw", riff(fmt(6, 1, 8000, 8) + chunk("data", "ab")), {}, 0, 0, "nur PCM16/Float32 unterstützt", false},
    {"ZeroChannels",
     riff(fmt(1, 0, 48000, 16) + chunk("data", pcm16({1, 2}))),
     {},
     0,
     0,
     "ungültige Kanalzahl: 0",
     false},
    {"ZeroRate", riff(fmt(3, 1, 0, 32) + chunk("data", f32({0.5f}))), {}, 0, 0, "ungültige Samplerate: 0", false},
    {"RateBeyondInt",
     riff(fmt(3, 1, 0x80000000u, 32) + chunk("data", f32({0.5f}))),
     {},
     0,
     0,
     "ungültige Samplerate: 2147483648",
     false},
};

class WavReadTable : public WavFiles, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(WavReadTable, Reads) {
  const ReadCase& c = GetParam();
  std::string file = path("in.wav");
  writeFile(file, c.bytes);
  // Starting values no row expects. On success they show that the samples are replaced rather than
  // appended to and that error is left alone; on failure they show that none of the three results
  // was touched.
  std::vector<float> samples = {9.0f};
  int rate = -7, channels = -7;
  std::string error = "untouched";
  bool ok = wavRead(file, samples, rate, channels, error);
  if (c.error.empty()) {
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(rate, c.rate);
    EXPECT_EQ(channels, c.channels);
    ASSERT_EQ(samples.size(), c.samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
      // Compares bits because == treats -0.0f and 0.0f as equal, which would hide a lost sign.
      EXPECT_EQ(std::memcmp(&samples[i], &c.samples[i], 4), 0) << "sample " << i << ": " << samples[i];
    }
  } else {
    ASSERT_FALSE(ok);
    EXPECT_EQ(error, c.errorHasPath ? c.error + file : c.error);
    EXPECT_EQ(samples, std::vector<float>{9.0f});
    EXPECT_EQ(rate, -7);
    EXPECT_EQ(channels, -7);
  }
}

// The row names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Crafted, WavReadTable, ::testing::ValuesIn(kReadCases),
                         [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// Linux lets a folder be opened for reading and fails only at the read, so it takes a different
// route from a missing name, yet both must end in the same message.
TEST_F(WavFiles, MissingFileOrFolderCannotBeOpened) {
  std::string folder = path("ordner.wav");
  fs::create_directory(folder);
  for (const std::string& file : {path("nicht-da.wav"), folder}) {
    std::vector<float> samples;
    int rate = 0, channels = 0;
    std::string error;
    EXPECT_FALSE(wavRead(file, samples, rate, channels, error));
    EXPECT_EQ(error, "kann nicht öffnen: " + file);
  }
}

// A pipe cannot seek and tells no size: chunks are skipped by reading, and a lying data size is read in growing
// steps until the stream ends.
TEST_F(WavFiles, LyingSizeThroughAPipe) {
  // 786437 samples are 3145748 bytes, 20 more than 3 MiB, so the data does not end on a round
  // block size.
  std::vector<float> expected(3 * 1024 * 1024 / 4 + 5);
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<float>(i % 1000) / 1000.0f;
  // The LIST payload has an odd length, 5001 bytes, so a pad byte follows it; the data chunk is
  // found only if that byte is skipped too.
  std::string bytes =
      riff(fmt(3, 1, 48000, 32) + chunk("LIST", std::string(5001, 'l')) + chunk("data", f32(expected), 0xFFFFFFFF));
  std::string fifo = path("pipe.wav");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Needs its own thread: opening a FIFO blocks until the other end is opened, and the pipe buffer
  // is far smaller than these bytes, so writing must overlap with reading.
  std::thread writer([&] {
    int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    for (std::size_t done = 0; done < bytes.size();) {
      // write may take only part of what it is given, so the loop resumes after the bytes already
      // accepted.
      ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // Closing the last write end is what gives the reader its end of file, since the claimed size
    // is never reached.
    close(fd);
  });
  std::vector<float> samples;
  int rate = 0, channels = 0;
  std::string error;
  bool ok = wavRead(fifo, samples, rate, channels, error);
  // Join before the first ASSERT, which returns from the test on failure: destroying a joinable
  // thread ends the program, and the thread still uses the local bytes and fifo.
  writer.join();
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(rate, 48000);
  EXPECT_EQ(channels, 1);
  EXPECT_EQ(samples, expected);
}

TEST_F(WavFiles, WrittenFileHasTheFixedHeaderAndReadsBack) {
  std::string file = path("out.wav");
  // Decreasing sizes into one path: each write replaces the longer file before it.
  for (std::size_t n : {8192u, 480u, 21u, 1u, 0u}) {
    std::vector<float> written(n);
    for (std::size_t i = 0; i < n; ++i) written[i] = std::sin(0.01f * static_cast<float>(i)) * 1.25f;
    // Values that a clamp, a flush to zero or a detour through integers would change. The 1.25
    // scale above also takes the longer sine runs past 1.
    if (n >= 4) {
      written[0] = -0.0f;
      written[1] = 1e-40f;
      written[2] = std::numeric_limits<float>::infinity();
      written[3] = -2.5f;
    }
    std::string error;
    ASSERT_TRUE(wavWriteFloat(file, written.data(), n, 22050, error)) << error;
    // Also proves truncation: after 8192 samples the file has 32812 bytes, and 480 samples must
    // bring it down to 1964.
    EXPECT_EQ(fs::file_size(file), 44 + 4 * n);

    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The 36 is made of 4 bytes for "WAVE", 24 for the whole format chunk and 8 for the data
    // chunk's head. With 21 samples the data size is 84 and the RIFF size 120, in a file of 128
    // bytes.
    std::string header = "RIFF" + le32(static_cast<std::uint32_t>(36 + 4 * n)) + "WAVEfmt " + le32(16) + le16(3) +
                         le16(1) + le32(22050) + le32(4 * 22050) + le16(4) + le16(32) + "data" +
                         le32(static_cast<std::uint32_t>(4 * n));
    EXPECT_EQ(bytes.substr(0, 44), header) << n;
    EXPECT_EQ(bytes.substr(44), f32(written)) << n;

    std::vector<float> read;
    int rate = 0, channels = 0;
    ASSERT_TRUE(wavRead(file, read, rate, channels, error)) << error;
    EXPECT_EQ(rate, 22050);
    EXPECT_EQ(channels, 1);
    // Compared as bytes for the sake of the -0.0f put in above.
    EXPECT_EQ(f32(read), f32(written));
  }
}

TEST_F(WavFiles, WriteIntoMissingFolderFails) {
  std::string file = path("fehlt/out.wav");
  float s = 0.5f;
  std::string error;
  EXPECT_FALSE(wavWriteFloat(file, &s, 1, 16000, error));
  EXPECT_EQ(error, "kann nicht schreiben: " + file);
}

// /dev/full can be opened but refuses written data with "no space left", so the expected message
// is the one for a failed write, not the one for a failed open.
TEST_F(WavFiles, FullDeviceIsAWriteFailure) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  // Small enough to sit in the stdio buffer until the close, and large enough to need several flushes.
  for (std::size_t n : {1u, 100000u}) {
    std::vector<float> samples(n, 0.25f);
    std::string error;
    EXPECT_FALSE(wavWriteFloat("/dev/full", samples.data(), n, 48000, error)) << n;
    EXPECT_EQ(error, "Schreibfehler: /dev/full");
  }
}

// The three bytes of "old" act as a witness: opening the file for writing would already truncate
// it, so its size must still be 3 after each refusal.
TEST_F(WavFiles, SizesBeyondTheHeaderFieldsAreRefusedBeforeTheFileIsTouched) {
  std::string file = path("keep.wav");
  writeFile(file, "old");
  float s = 0.5f;
  struct Case {
    std::size_t count;
    int rate;
    std::string error;
  };
  // The first count is the smallest that does not fit: 1073741815 * 4 + 36 is exactly 2^32, one
  // more than the RIFF size field can hold. For the largest size_t the same sum wraps round to 32
  // in 64 bits, so a check done after multiplying would let it pass. The last rate is positive,
  // but 4 bytes per frame bring its byte rate to 2^32 as well.
  const Case cases[] = {
      {(0xFFFFFFFFu - 36) / 4 + 1, 48000, "zu viele Samples für eine WAV-Datei: " + file},
      {std::numeric_limits<std::size_t>::max(), 48000, "zu viele Samples für eine WAV-Datei: " + file},
      {1, 0, "ungültige Samplerate: 0"},
      {1, -48000, "ungültige Samplerate: -48000"},
      {1, 0x40000000, "ungültige Samplerate: 1073741824"},
  };
  for (const Case& c : cases) {
    std::string error;
    // The count is refused before any sample is read, so one real sample behind the pointer suffices.
    EXPECT_FALSE(wavWriteFloat(file, &s, c.count, c.rate, error)) << c.count << " " << c.rate;
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(fs::file_size(file), 3u);
  }
}

}  // namespace

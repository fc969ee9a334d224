/*
 * Simulates an audio server whose streams follow the script in FakeAudioBackend's public fields.
 * The render and capture ports pass the common steps of opening, starting and waiting to a
 * FakeStream, and add their own block or packet handling. Ports report back into the backend
 * through atomics and, for the last device, format and block, under its mutex. The other script
 * fields are read without a lock, so they must be set before streams run.
 */
#include "support/fake_audio_backend.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace zptest {

namespace {

// How long a fake stream waits for its next pass.
constexpr auto kFakePeriod = std::chrono::milliseconds(1);

// What both fake directions share: the scripted open and a wait that always asks for a pass.
class FakeStream {
 public:
  // The port keeps a reference to the backend and still uses it in its destructor, so the backend
  // must outlive its ports.
  FakeStream(FakeAudioBackend& backend, bool isInput) : backend(backend), isInput(isInput) { ++backend.livePorts; }
  ~FakeStream() { --backend.livePorts; }

  bool connect(std::string& detail) {
    if (backend.failAt != FakeAudioBackend::Step::Connect) return true;
    detail = backend.failDetail;
    return false;
  }

  bool findEndpoint(const std::string& id, ZpMixFormat& mix) {
    // The port doing the lookup is itself counted, so a value of 1 means that no other port was
    // alive.
    backend.livePortsAtLookup = backend.livePorts.load();
    const ZpEndpointListing& listing = backend.listing;
    // An empty id selects the default device of this direction. The name must also appear in that
    // direction's list, so an unlisted default fails like an unknown id.
    const std::string name = id.empty() ? (isInput ? listing.defaultInput : listing.defaultOutput) : id;
    if (name.empty()) return false;
    bool listed = false;
    for (const ZpEndpoint& endpoint : isInput ? listing.inputs : listing.outputs) listed |= endpoint.id == name;
    if (!listed) return false;
    const auto format = backend.formats.find(name);
    mix = format == backend.formats.end() ? ZpMixFormat{} : format->second;
    device = name;
    deviceFormat = mix;
    return true;
  }

  bool initialize(ZpMixFormat& format, std::string& detail) {
    if (backend.failAt == FakeAudioBackend::Step::Initialize) {
      detail = backend.failDetail;
      return false;
    }
    // Writes the device's own format back through the reference, so the caller learns what the
    // stream really runs in. deviceFormat comes from findEndpoint, which therefore has to run
    // first.
    if (!backend.convertsFormats) format = deviceFormat;
    channels = format.channels;
    backend.noteOpened(device, format);
    return true;
  }

  bool start() {
    // commitWrite uses this flag to tell the pre-fill from played blocks; it is set even when the
    // start is scripted to fail.
    started = true;
    return backend.failAt != FakeAudioBackend::Step::Start;
  }

  bool wait() {
    if (interrupted) return false;
    std::this_thread::sleep_for(kFakePeriod);
    // Checked again after the sleep, so an interrupt that arrives during it ends the wait without
    // granting another pass. Nothing resets the flag, so an interrupted stream stays so.
    return !interrupted;
  }

  FakeAudioBackend& backend;
  const bool isInput;
  std::string device;
  ZpMixFormat deviceFormat;
  int channels = 2;
  bool started = false;
  std::atomic<bool> interrupted{false};
};

// A fake port of interface `Port` whose shared steps go to a FakeStream.
template <class Port>
class FakeStreamPort : public Port {
 public:
  bool connect(std::string& detail) override { return stream.connect(detail); }
  bool findEndpoint(const std::string& id, ZpMixFormat& mix) override { return stream.findEndpoint(id, mix); }
  bool initialize(ZpMixFormat& format, int, std::string& detail) override { return stream.initialize(format, detail); }
  double periodMs() const override { return stream.backend.period; }
  bool start() override { return stream.start(); }
  void interrupt() override { stream.interrupted = true; }
  bool wait(int) override { return stream.wait(); }

 protected:
  FakeStreamPort(FakeAudioBackend& backend, bool isInput) : stream(backend, isInput) {}

  FakeStream stream;
};

class FakeRenderPort : public FakeStreamPort<ZpRenderPort> {
 public:
  explicit FakeRenderPort(FakeAudioBackend& backend) : FakeStreamPort(backend, false) {}

  int writableFrames() override { return stream.backend.framesPerPass; }
  int queuedFrames() override { return stream.backend.queuedFrames; }
  void nudge() override { ++stream.backend.nudges; }
  // Reading and clearing in one step reports each underflow once: with 3 scripted, the first call
  // returns 3 and the next 0.
  int takeUnderflows() override { return stream.backend.underflows.exchange(0); }
  float* beginWrite(int& frames) override {
    // Filled with a marker, so a block the stream did not write completely shows.
    block.assign(static_cast<size_t>(frames) * static_cast<size_t>(stream.channels), 9.0f);
    return block.data();
  }
  void commitWrite(int frames) override {
    // Keeps only the committed part: after beginWrite for 480 stereo frames the block holds 960
    // samples, and committing 100 frames leaves 200.
    block.resize(static_cast<size_t>(frames) * static_cast<size_t>(stream.channels));
    // A block committed before the start is only noted as pre-fill; it neither replaces the last
    // played block nor counts as a render pass.
    if (!stream.started) {
      stream.backend.prefilled = true;
      return;
    }
    stream.backend.notePlayed(block);
    ++stream.backend.renderPasses;
  }

 private:
  std::vector<float> block;
};

class FakeCapturePort : public FakeStreamPort<ZpCapturePort> {
 public:
  explicit FakeCapturePort(FakeAudioBackend& backend) : FakeStreamPort(backend, true) {}

  bool wait(int timeoutMs) override {
    // Arms one packet for this pass. nextPacket disarms it again, so a caller that loops until
    // false gets at most one packet per wait.
    pendingInPass = true;
    return FakeStreamPort::wait(timeoutMs);
  }

  bool nextPacket(const float*& data, int& frames, bool& silent) override {
    const std::vector<FakePacket>& packets = stream.backend.packets;
    if (!pendingInPass || next >= packets.size()) return false;
    pendingInPass = false;
    const FakePacket& packet = packets[next];
    // The value is written even for a packet flagged silent, so a stream that ignores the flag
    // passes it on visibly. The data stays valid until the next packet overwrites `samples`.
    samples.assign(static_cast<size_t>(packet.frames) * static_cast<size_t>(stream.channels), packet.value);
    data = samples.data();
    frames = packet.frames;
    silent = packet.silent;
    return true;
  }
  void releasePacket() override {
    // Only the release moves on to the next packet; one that was not released is delivered again
    // in the next pass.
    ++next;
    ++stream.backend.releasedPackets;
  }
  int maxPacketFrames() const override {
    if (stream.backend.maxPacketFrames > 0) return stream.backend.maxPacketFrames;
    // Starting at 1 keeps the bound positive when no packets are scripted; packets of 480 and 960
    // frames give 960.
    int largest = 1;
    for (const FakePacket& packet : stream.backend.packets) largest = std::max(largest, packet.frames);
    return largest;
  }

 private:
  std::vector<float> samples;
  size_t next = 0;
  bool pendingInPass = false;
};

}  // namespace

ZpEndpointListing FakeAudioBackend::listEndpoints() {
  // Counted before the check, so failing calls count too. With failListFromCall at 3, calls 1 and
  // 2 return the listing and call 3 onwards throws.
  const int call = ++listCalls;
  if (failListFromCall > 0 && call >= failListFromCall) throw std::runtime_error(listError);
  return listing;
}

std::unique_ptr<ZpRenderPort> FakeAudioBackend::makeRenderPort() {
  return std::make_unique<FakeRenderPort>(*this);
}

std::unique_ptr<ZpCapturePort> FakeAudioBackend::makeCapturePort() {
  return std::make_unique<FakeCapturePort>(*this);
}

void FakeAudioBackend::noteOpened(const std::string& device, const ZpMixFormat& format) {
  // Device and format change under one lock, and the getters return copies, so a test can read
  // them while a stream is being opened on another thread.
  std::lock_guard<std::mutex> lock(mutex_);
  lastDevice_ = device;
  lastFormat_ = format;
}

void FakeAudioBackend::notePlayed(const std::vector<float>& block) {
  std::lock_guard<std::mutex> lock(mutex_);
  lastBlock_ = block;
}

std::string FakeAudioBackend::lastDevice() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastDevice_;
}

ZpMixFormat FakeAudioBackend::lastFormat() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastFormat_;
}

std::vector<float> FakeAudioBackend::lastBlock() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastBlock_;
}

}  // namespace zptest

/*
 * Runs one PulseAudio stream in either direction, with playback and recording ports on top of a
 * shared core. `findEndpoint` must come first, as it stores the device name and channel map that
 * `initialize` opens the stream with; `start` then uncorks it. The stream's callbacks only set a
 * flag or count, which `wait` turns into passes for the stream thread. Playback is paced by server
 * requests until the source first nudges, and from then on by nudges with a time-out as fallback.
 */
#include "host/audio/pulse/pulse_stream_port.h"

#include <pulse/introspect.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Largest block one render pass asks for; the rest follows in the next pass.
constexpr size_t kMaxPassFrames = 1 << 16;

struct DeviceInfo {
  pa_sample_spec sampleSpec{};
  pa_channel_map map{};
  bool found = false;
};

template <typename Info>
void onDeviceInfo(pa_context*, const Info* info, int eol, void* userdata) {
  // The end marker and an error both have a non-zero `eol`, so `found` stays false when the server
  // knows no such device.
  if (eol != 0 || !info) return;
  auto* device = static_cast<DeviceInfo*>(userdata);
  device->sampleSpec = info->sample_spec;
  device->map = info->channel_map;
  device->found = true;
}

struct DefaultQuery {
  bool isInput = false;
  std::string name;  // empty when the server names no default
};

void onServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
  auto* query = static_cast<DefaultQuery*>(userdata);
  const char* chosen = nullptr;
  if (info) chosen = query->isInput ? info->default_source_name : info->default_sink_name;
  query->name = chosen ? chosen : "";
}

void onSuccess(pa_stream*, int success, void* userdata) {
  *static_cast<bool*>(userdata) = success != 0;
}

}  // namespace

PulseStreamCore::~PulseStreamCore() {
  if (!stream) return;
  // The callbacks hold a pointer to this object, so they are detached before the disconnect can
  // trigger further events.
  pa_stream_set_write_callback(stream, nullptr, nullptr);
  pa_stream_set_read_callback(stream, nullptr, nullptr);
  pa_stream_set_underflow_callback(stream, nullptr, nullptr);
  pa_stream_disconnect(stream);
  pa_stream_unref(stream);
}

bool PulseStreamCore::findEndpoint(const std::string& id, ZpMixFormat& mix) {
  std::string name = id;
  // The default is resolved to a name with an extra round trip, so that `initialize` later opens
  // the very device probed here.
  if (name.empty()) {
    DefaultQuery query{isInput, {}};
    if (!connection.finish(pa_context_get_server_info(connection.context, onServerInfo, &query))) return false;
    name = query.name;
    if (name.empty()) return false;
  }
  DeviceInfo device;
  pa_operation* operation =
      isInput
          ? pa_context_get_source_info_by_name(connection.context, name.c_str(), onDeviceInfo<pa_source_info>, &device)
          : pa_context_get_sink_info_by_name(connection.context, name.c_str(), onDeviceInfo<pa_sink_info>, &device);
  if (!connection.finish(operation) || !device.found) return false;
  deviceName = name;
  deviceMap = device.map;
  // The device's own sample coding is ignored: the stream is opened as float and the server
  // converts. Only rate and channel count are taken over.
  mix = {ZpSampleType::Float, 32, static_cast<int>(device.sampleSpec.rate), device.sampleSpec.channels};
  return true;
}

bool PulseStreamCore::initialize(ZpMixFormat& format, int bufferMs, std::string& detail) {
  pa_sample_spec sampleSpec{};
  sampleSpec.format = PA_SAMPLE_FLOAT32NE;
  sampleSpec.rate = static_cast<uint32_t>(std::max(format.sampleRate, 0));
  // Clamping comes before the narrowing cast, so 258 channels become 255 and are refused instead
  // of wrapping to 2.
  sampleSpec.channels = static_cast<uint8_t>(std::clamp(format.channels, 0, 255));
  if (!pa_sample_spec_valid(&sampleSpec) || sampleSpec.channels != format.channels) {
    detail = "ungültiges Format (" + std::to_string(format.sampleRate) + " Hz, " + std::to_string(format.channels) +
             " Kanäle)";
    return false;
  }
  // The device's speaker layout is usable only if the channel counts agree; otherwise a default
  // layout for the requested count replaces it.
  pa_channel_map map = deviceMap;
  if (map.channels != sampleSpec.channels)
    pa_channel_map_init_extend(&map, sampleSpec.channels, PA_CHANNEL_MAP_DEFAULT);

  stream = pa_stream_new(connection.context, "Zirpomat", &sampleSpec, &map);
  if (!stream) {
    detail = connection.lastError();
    return false;
  }
  frameBytes = pa_frame_size(&sampleSpec);
  // Callbacks are attached before connecting, so that a request arriving while the stream becomes
  // ready is not lost.
  if (isInput) {
    pa_stream_set_read_callback(stream, onRequest, this);
  } else {
    pa_stream_set_write_callback(stream, onRequest, this);
    pa_stream_set_underflow_callback(stream, onUnderflow, this);
  }

  // For 10 ms of 48000 Hz stereo float this gives 480 frames of 8 bytes, 3840 bytes; the playback
  // target below is then 11520 bytes, or 30 ms.
  const auto bytes = static_cast<uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(bufferMs) * 1000, &sampleSpec));
  pa_buffer_attr attr{};
  // The largest unsigned value leaves the choice to the server, here and in the fields below.
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.fragsize = isInput ? bytes : static_cast<uint32_t>(-1);
  // Playback: one request per period, and the device side takes a period at a time as well (early requests), so the
  // server wakes once per period too; a nudged render thread takes the requests in at its nudges. The buffer holds
  // that period, one queued ahead and room for a late pass. The render thread writes silence only where the stream is
  // about to run dry. A stream that ran dry all the same plays again with the next frame written: waiting for more
  // would stall it, since a stalled stream asks for nothing.
  attr.minreq = isInput ? static_cast<uint32_t>(-1) : bytes;
  attr.tlength = isInput ? static_cast<uint32_t>(-1) : 3 * bytes;
  attr.prebuf = isInput ? static_cast<uint32_t>(-1) : static_cast<uint32_t>(frameBytes);
  // A stream whose device goes away must fail, not move to another device.
  const auto timing = isInput ? PA_STREAM_ADJUST_LATENCY : PA_STREAM_EARLY_REQUESTS;
  // Corked, so that no audio flows until `start`.
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE | timing);
  const int connected = isInput
                            ? pa_stream_connect_record(stream, deviceName.c_str(), &attr, flags)
                            : pa_stream_connect_playback(stream, deviceName.c_str(), &attr, flags, nullptr, nullptr);
  if (connected < 0) {
    detail = connection.lastError();
    return false;
  }
  const bool settled = connection.runUntil(
      [this] {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        // A failed stream also ends the wait; the state check after it tells the two apart.
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
      },
      PulseConnection::Clock::now() + PulseConnection::kTimeout);
  if (!settled) {
    detail = "Zeitüberschreitung";
    return false;
  }
  if (pa_stream_get_state(stream) != PA_STREAM_READY) {
    detail = connection.lastError();
    return false;
  }
  if (const pa_sample_spec* running = pa_stream_get_sample_spec(stream)) {
    format.sampleRate = static_cast<int>(running->rate);
    format.channels = running->channels;
  }
  const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream);
  if (granted) {
    // The server may grant other sizes than those requested, so period and buffer are read back
    // from its answer. 3840 bytes in the format above yield a period of 10.0 ms.
    const uint32_t period = isInput ? granted->fragsize : granted->minreq;
    grantedPeriodMs = static_cast<double>(pa_bytes_to_usec(period, &sampleSpec)) / 1000.0;
    grantedBufferBytes = isInput ? granted->fragsize : granted->tlength;
    // Limiting to INT_MAX before the cast prevents overflow, and the lower bound keeps the packet
    // size at 1 or more. A `maxlength` of 4194304 bytes with 8-byte frames gives 524288.
    grantedMaxFrames = std::max(1, static_cast<int>(std::min<size_t>(granted->maxlength / frameBytes, INT_MAX)));
  }
  return true;
}

bool PulseStreamCore::start() {
  bool ok = false;
  // Cork with 0 means uncork. The operation completing only shows that the server answered; `ok`
  // says whether it agreed.
  return connection.finish(pa_stream_cork(stream, 0, onSuccess, &ok)) && ok;
}

void PulseStreamCore::interrupt() {
  // The flag is set before the wake-up, so that a waiter roused by it finds the flag and returns
  // false.
  interrupted.store(true);
  connection.wakeup();
}

// Lets a thread that sleeps elsewhere than in the main loop catch up on server events without
// blocking. The interrupt is tested again afterwards because it may arrive during the dispatch.
bool PulseStreamCore::takeInArrived() {
  if (interrupted.load()) return false;
  connection.dispatchPending();
  signalled = false;
  return !interrupted.load();
}

bool PulseStreamCore::wait(int timeoutMs) {
  const auto deadline = PulseConnection::Clock::now() + std::chrono::milliseconds(timeoutMs);
  // A request dispatched earlier, outside this call, has already set the flag and ends the wait
  // without touching the loop.
  while (!signalled) {
    if (interrupted.load()) return false;
    if (PulseConnection::Clock::now() >= deadline) {
      // A request that was taken but not served must not stall the stream: work still pending counts as asked.
      return pendingBytes() > 0;
    }
    connection.iterate(deadline);
  }
  // One flag covers all requests since the last pass; the amount to serve is read from the byte
  // counts instead.
  signalled = false;
  return !interrupted.load();
}

size_t PulseStreamCore::pendingBytes() const {
  if (!stream || pa_stream_get_state(stream) != PA_STREAM_READY) return 0;
  const size_t bytes = isInput ? pa_stream_readable_size(stream) : pa_stream_writable_size(stream);
  // The library reports an error as the largest size_t, which would otherwise look like an
  // enormous amount of work.
  return bytes == static_cast<size_t>(-1) ? 0 : bytes;
}

void PulseStreamCore::onRequest(pa_stream*, size_t, void* userdata) {
  static_cast<PulseStreamCore*>(userdata)->signalled = true;
}

void PulseStreamCore::onUnderflow(pa_stream*, void* userdata) {
  ++static_cast<PulseStreamCore*>(userdata)->underflows;
}

void PulseRenderPort::nudge() {
  // Set before the raise: from now on `wait` sleeps on `nudged` rather than in the server loop.
  nudgedOnce.store(true);
  nudged.raise();
}

void PulseRenderPort::interrupt() {
  // The stream thread may be sleeping in either place, so both are woken. The core goes first,
  // because its flag must be set when the raised event lets `takeInArrived` test it.
  core.interrupt();
  nudged.raise();
}

bool PulseRenderPort::wait(int timeoutMs) {
  if (!nudgedOnce.load()) return core.wait(timeoutMs);
  const double periodMs = core.periodMs();
  // Without a nudge the thread still wakes after one and a half periods to take in server
  // requests: 10 ms gives 15 ms. The lower bound of 1 keeps very short periods from turning into a
  // busy loop.
  const int fallbackMs = periodMs > 0 ? std::max(1, static_cast<int>(std::lround(periodMs * 1.5))) : timeoutMs;
  const bool wasNudged = nudged.wait(std::min(timeoutMs, fallbackMs));
  if (!core.takeInArrived()) return false;
  // A nudge leads to a pass even if the buffer has no room; a time-out does so only when the
  // server wants data.
  return wasNudged || core.pendingBytes() > 0;
}

int PulseRenderPort::writableFrames() {
  // The frame size is 0 until `initialize` has set it, and the division needs it.
  if (core.frameBytes == 0) return 0;
  return static_cast<int>(std::min(core.pendingBytes() / core.frameBytes, kMaxPassFrames));
}

int PulseRenderPort::queuedFrames() {
  if (core.frameBytes == 0 || !core.stream || pa_stream_get_state(core.stream) != PA_STREAM_READY) return 0;
  // What the server has not asked for again yet is still queued; the stream learns of the playing by its requests.
  const size_t buffer = core.bufferBytes();
  const size_t writable = core.pendingBytes();
  // With a buffer of 11520 bytes and 3840 writable, 7680 bytes or 960 stereo frames are queued.
  // After running dry the writable size can exceed the buffer, and the unsigned difference would
  // wrap.
  return writable >= buffer ? 0 : static_cast<int>((buffer - writable) / core.frameBytes);
}

float* PulseRenderPort::beginWrite(int& frames) {
  if (frames <= 0) return nullptr;
  size_t bytes = static_cast<size_t>(frames) * core.frameBytes;
  void* data = nullptr;
  // `bytes` goes in as the wish and comes back as the size of the block, which may differ.
  if (pa_stream_begin_write(core.stream, &data, &bytes) < 0 || !data) return nullptr;
  const size_t granted = bytes / core.frameBytes;
  // A block too small for a whole frame is of no use and is handed back, since it would otherwise
  // stay open.
  if (granted == 0) {
    pa_stream_cancel_write(core.stream);
    return nullptr;
  }
  frames = static_cast<int>(granted);
  // Remembered for `commitWrite`, which must pass the same pointer and no more than this many
  // bytes.
  block = data;
  blockBytes = granted * core.frameBytes;
  return static_cast<float*>(data);
}

void PulseRenderPort::commitWrite(int frames) {
  // A negative count becomes 0 and one beyond the block is cut to its size.
  const size_t bytes = std::min(static_cast<size_t>(std::max(frames, 0)) * core.frameBytes, blockBytes);
  if (bytes > 0) {
    // No free function is given, since the memory came from `pa_stream_begin_write`. Offset 0 with
    // a relative seek appends directly after the previous write.
    pa_stream_write(core.stream, block, bytes, nullptr, 0, PA_SEEK_RELATIVE);
  } else {
    pa_stream_cancel_write(core.stream);
  }
  block = nullptr;
  blockBytes = 0;
}

bool PulseCapturePort::nextPacket(const float*& data, int& frames, bool& silent) {
  if (core.pendingBytes() == 0) return false;
  const void* samples = nullptr;
  size_t bytes = 0;
  // Zero bytes mean that nothing was peeked, so returning false is right: no `releasePacket` is
  // due.
  if (pa_stream_peek(core.stream, &samples, &bytes) < 0 || bytes == 0) return false;
  // The library reports a gap as a null pointer with a length, so `frames` still counts the
  // missing time.
  silent = samples == nullptr;  // a hole in the stream
  data = static_cast<const float*>(samples);
  frames = static_cast<int>(bytes / core.frameBytes);
  return true;
}

void PulseCapturePort::releasePacket() {
  // Until this call another peek yields the same packet and its samples remain readable;
  // afterwards the pointer from `nextPacket` is invalid.
  pa_stream_drop(core.stream);
}

#pragma once

#include <memory>
#include <string>
#include <vector>

// The narrow interface between the device layer and an audio server. The device list and the streams are written
// against it; the PulseAudio implementation serves the engine, a scripted fake serves the tests.

// Sample coding of a device's format.
enum class ZpSampleType { Float, Integer };

// The format a device offers its streams: interleaved samples of one coding.
struct ZpMixFormat {
  ZpSampleType type = ZpSampleType::Float;
  int bitsPerSample = 32;
  int sampleRate = 48000;  // frames per second
  int channels = 2;        // samples per frame
};

// True for 32-bit float, the only coding the streams accept.
inline bool isFloatFormat(const ZpMixFormat& format) {
  return format.type == ZpSampleType::Float && format.bitsPerSample == 32;
}

// One device as the server lists it.
struct ZpEndpoint {
  std::string id;    // the server's device name; may be empty when the server gives none
  std::string name;  // its description; empty when it has none
};

// The server's devices at one moment. A direction the server could not list is empty.
struct ZpEndpointListing {
  std::vector<ZpEndpoint> inputs;   // sources without the monitors of sinks, in the server's order
  std::vector<ZpEndpoint> outputs;  // sinks, in the server's order
  std::string defaultInput;         // id of the server's default source; empty when it names none
  std::string defaultOutput;        // id of the server's default sink; empty when it names none
};

// One stream on the server. The steps up to `start` run on the control thread inside a stream's open, in the order
// declared; afterwards only the stream's own thread drives it, except `interrupt`. Every step with a server round
// trip gives up after a few seconds.
class ZpStreamPort {
 public:
  virtual ~ZpStreamPort() = default;

  // Reaches the audio server; false with the reason in `detail`.
  virtual bool connect(std::string& detail) = 0;
  // Looks the device up (an empty id: the server's default of the stream's direction) and reports the format it
  // offers; false when there is no such device.
  virtual bool findEndpoint(const std::string& id, ZpMixFormat& mix) = 0;
  // Creates the stream asking for `format` with buffers of `bufferMs` milliseconds, connected but not started, and
  // sets `format` to what the stream really runs in; false with the reason in `detail`.
  virtual bool initialize(ZpMixFormat& format, int bufferMs, std::string& detail) = 0;
  // The period the server granted after `initialize`, in milliseconds.
  virtual double periodMs() const = 0;
  // Starts the stream; false when it did not start.
  virtual bool start() = 0;

  // Any thread: makes the running and every later `wait` return false at once.
  virtual void interrupt() = 0;
  // Stream thread: waits at most `timeoutMs` for the stream to ask for a pass; true when it asked. A failed stream
  // waits the whole time, so callers never spin.
  virtual bool wait(int timeoutMs) = 0;
};

// A playback stream.
class ZpRenderPort : public ZpStreamPort {
 public:
  // Frames the stream takes now; 0 when none, or when the stream has failed.
  virtual int writableFrames() = 0;
  // Frames written and not yet played, as far as the stream knows now; 0 when none, or when the stream has failed.
  virtual int queuedFrames() = 0;
  // A device block for at most `frames` frames (at least 1); null when none can be had. `frames` becomes the size of
  // the block, whose first frames the caller fills and hands over with `commitWrite`.
  virtual float* beginWrite(int& frames) = 0;
  // Queues the first `frames` frames of the block from `beginWrite` for playback (0 to its size; 0 gives it back).
  virtual void commitWrite(int frames) = 0;
  // Any thread: the source has new audio; the running or the next `wait` returns true at once, as for a request.
  virtual void nudge() = 0;
  // The times the server reported playing silence because the stream ran dry, since the last call.
  virtual int takeUnderflows() = 0;
};

// A recording stream.
class ZpCapturePort : public ZpStreamPort {
 public:
  // The next recorded packet: true with its frames (possibly 0) and either its samples or `silent` set (then `data`
  // must not be read); false when none is ready or the stream has failed. A true result is followed by
  // `releasePacket`.
  virtual bool nextPacket(const float*& data, int& frames, bool& silent) = 0;
  // Gives the packet from `nextPacket` back to the stream.
  virtual void releasePacket() = 0;
  // The most frames one packet can hold, at least 1; known after `initialize`.
  virtual int maxPacketFrames() const = 0;
};

// An audio server: its device list and its streams.
class ZpAudioBackend {
 public:
  virtual ~ZpAudioBackend() = default;

  // The devices and defaults. Throws std::runtime_error with a German message when the server cannot be reached.
  virtual ZpEndpointListing listEndpoints() = 0;
  // A new, unconnected playback or recording stream.
  virtual std::unique_ptr<ZpRenderPort> makeRenderPort() = 0;
  virtual std::unique_ptr<ZpCapturePort> makeCapturePort() = 0;
};

// The backend every device call and stream uses: PulseAudio unless a test chose another.
ZpAudioBackend& zpAudioBackend();

// Makes `backend` the one in use (null: back to PulseAudio). Tests only; call while no stream is open. The backend
// must outlive its use.
void zpSetAudioBackend(ZpAudioBackend* backend);

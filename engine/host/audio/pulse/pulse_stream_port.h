#pragma once

#include <pulse/channelmap.h>
#include <pulse/stream.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <utility>

#include "host/audio/audio_backend.h"
#include "host/audio/pulse/pulse_connection.h"
#include "host/audio/pulse/wake_event.h"

// What a playback and a recording stream on PulseAudio share: a connection of its own, the device lookup, the
// corked connect with 20 ms buffer attributes, the start and the wait on the stream's requests.
class PulseStreamCore {
 public:
  explicit PulseStreamCore(bool isInput) : isInput(isInput) {}
  ~PulseStreamCore();
  PulseStreamCore(const PulseStreamCore&) = delete;
  PulseStreamCore& operator=(const PulseStreamCore&) = delete;

  // The steps of ZpStreamPort, with its contracts. The device's own format is always offered as 32-bit float: the
  // server converts the sample coding. The granted period is the fragment size (recording) or the minimum request
  // (playback).
  bool connect(std::string& detail) { return connection.connect(detail); }
  bool findEndpoint(const std::string& id, ZpMixFormat& mix);
  bool initialize(ZpMixFormat& format, int bufferMs, std::string& detail);
  double periodMs() const { return grantedPeriodMs; }
  // The granted buffer length in frames, at least 1: no packet or hole of a recording stream is longer.
  int maxFrames() const { return grantedMaxFrames; }
  // The granted playback buffer (recording: fragment) in bytes.
  size_t bufferBytes() const { return grantedBufferBytes; }
  bool start();
  void interrupt();
  bool wait(int timeoutMs);
  // Takes in what the server sent since, without waiting for more; false when interrupted.
  bool takeInArrived();
  // Playback: the underflows the server reported since the last call.
  int takeUnderflows() { return std::exchange(underflows, 0); }

  // Bytes the stream holds now for this direction (writable or readable); 0 when none or the stream has failed.
  size_t pendingBytes() const;

  pa_stream* stream = nullptr;
  size_t frameBytes = 0;  // bytes per frame of the stream's format

 private:
  static void onRequest(pa_stream*, size_t, void* userdata);
  static void onUnderflow(pa_stream*, void* userdata);

  const bool isInput;
  PulseConnection connection;
  std::string deviceName;  // the looked-up device; streams are pinned to it
  pa_channel_map deviceMap{};
  double grantedPeriodMs = 0;
  int grantedMaxFrames = 1;
  size_t grantedBufferBytes = 0;
  bool signalled = false;  // set by the stream's request callback (on the driving thread), cleared by wait
  int underflows = 0;      // counted by the stream's underflow callback (on the driving thread)
  std::atomic<bool> interrupted{false};
};

// A stream port of interface `Port` whose shared steps go to a PulseStreamCore.
template <class Port>
class PulseStreamPort : public Port {
 public:
  bool connect(std::string& detail) override { return core.connect(detail); }
  bool findEndpoint(const std::string& id, ZpMixFormat& mix) override { return core.findEndpoint(id, mix); }
  bool initialize(ZpMixFormat& format, int bufferMs, std::string& detail) override {
    return core.initialize(format, bufferMs, detail);
  }
  double periodMs() const override { return core.periodMs(); }
  bool start() override { return core.start(); }
  void interrupt() override { core.interrupt(); }
  bool wait(int timeoutMs) override { return core.wait(timeoutMs); }

 protected:
  explicit PulseStreamPort(bool isInput) : core(isInput) {}

  PulseStreamCore core;
};

// A playback stream on PulseAudio; a block is the server's own memory from pa_stream_begin_write.
class PulseRenderPort : public PulseStreamPort<ZpRenderPort> {
 public:
  PulseRenderPort() : PulseStreamPort(false) {}

  int writableFrames() override;
  int queuedFrames() override;
  float* beginWrite(int& frames) override;
  void commitWrite(int frames) override;
  void nudge() override;
  int takeUnderflows() override { return core.takeUnderflows(); }
  void interrupt() override;
  // Until the first nudge, the server's requests pace the stream. From then on it wakes at each nudge, not at the
  // requests, which it takes in then. Without a nudge for one and a half periods it asks for a pass all the same
  // when the stream has room, so that a stalled source still meets the stream before it runs dry.
  bool wait(int timeoutMs) override;

 private:
  WakeEvent nudged;
  std::atomic<bool> nudgedOnce{false};
  void* block = nullptr;  // from pa_stream_begin_write until commitWrite
  size_t blockBytes = 0;
};

// A recording stream on PulseAudio; a hole in the stream is a silent packet.
class PulseCapturePort : public PulseStreamPort<ZpCapturePort> {
 public:
  PulseCapturePort() : PulseStreamPort(true) {}

  bool nextPacket(const float*& data, int& frames, bool& silent) override;
  void releasePacket() override;
  int maxPacketFrames() const override { return core.maxFrames(); }
};

/*
 * Opens a recording stream on the control thread, then hands its packets to push on a thread of
 * its own. open resolves the device, settles the format and sizes the silence buffer before that
 * thread starts, so threadMain reads channels and the buffer without a lock. close sets stopFlag,
 * joins the thread and only then destroys the port the thread was using.
 */
#include "host/audio/zp_capture.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

#include "host/audio/audio_backend.h"
#include "host/audio/device_enumeration.h"
#include "host/audio/realtime_thread.h"
#include "host/audio/stream_setup.h"
#include "host/audio/stream_timing.h"

struct ZpCapture::Impl {
  std::unique_ptr<ZpCapturePort> port;
  std::vector<float> zeros;  // the largest packet the stream can deliver, as silence
  std::thread thread;
};

ZpCapture::ZpCapture() = default;

ZpCapture::~ZpCapture() {
  close();
}

bool ZpCapture::open(const std::string& id, Push newPush, std::string& err, int wantRate, int wantChannels) {
  // A failed open returns with impl still set and isOpen false; testing impl releases that
  // remainder as well as a running stream.
  if (impl) close();
  push = std::move(newPush);
  impl = std::make_unique<Impl>();
  impl->port = zpAudioBackend().makeCapturePort();
  ZpCapturePort& port = *impl->port;

  // The server's own default source may be a monitor or the cable's output, which would record the desktop's sound
  // or the engine itself.
  std::string device = id;
  if (device.empty()) {
    try {
      device = zpDefaultInputId(zpAudioBackend().listEndpoints());
    } catch (const std::exception& e) {
      err = e.what();
      return false;
    }
    if (device.empty()) {
      err = "Capture-Endpoint nicht gefunden: (Standard)";
      return false;
    }
  }
  ZpMixFormat deviceFormat;
  if (!zpFindStreamFormat(port, device, "Capture", deviceFormat, err)) return false;
  ZpMixFormat format = zpRequestedFormat(deviceFormat, wantRate, wantChannels);
  if (!zpInitializeStream(port, format, "Capture", err)) return false;
  channels = format.channels;
  sampleRate = format.sampleRate;
  periodMs = port.periodMs();
  impl->zeros.assign(static_cast<size_t>(port.maxPacketFrames()) * static_cast<size_t>(channels), 0.0f);
  if (!zpStartStream(port, "Capture", err)) return false;
  // After an earlier close the flag is still true, and the new thread would end before its first
  // wait.
  stopFlag = false;
  impl->thread = std::thread(&ZpCapture::threadMain, this);
  isOpen = true;
  return true;
}

void ZpCapture::close() {
  if (!impl) return;
  zpStopStreamThread(stopFlag, impl->port.get(), impl->thread);
  impl.reset();
  isOpen = false;
}

void ZpCapture::threadMain() {
  zpTryRealtimePriority();
  ZpCapturePort& port = *impl->port;
  const float* zeros = impl->zeros.data();
  // Converts samples back to frames: 1920 zeros at 2 channels are 960 frames.
  const int zeroFrames = static_cast<int>(impl->zeros.size() / static_cast<size_t>(channels));
  while (!stopFlag) {
    if (!port.wait(kStreamWaitMs)) continue;
    const float* data = nullptr;
    int frames = 0;
    bool silent = false;
    bool any = false;
    while (port.nextPacket(data, frames, silent)) {
      any = any || frames > 0;
      if (push && frames > 0) {
        // With zeroFrames at 960, a silent packet of 2000 frames goes out as 960, 960 and 80.
        if (silent) {
          // A server that broke its own bound still gets its silence through, in pieces.
          for (int done = 0; done < frames; done += zeroFrames) push(zeros, std::min(zeroFrames, frames - done));
        } else {
          push(data, frames);
        }
      }
      // Comes after push because the callback reads the packet's memory in place.
      port.releasePacket();
      silent = false;
    }
    if (any && pushed) pushed();
  }
}

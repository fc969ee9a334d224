/*
 * Takes a stream from connection to running in steps that build on one another: find the device's
 * format, derive the requested one from it, initialize, start. A step that fails returns false at
 * once with its message in err and undoes nothing, so the port stays with the caller for release.
 */
#include "host/audio/stream_setup.h"

#include <algorithm>

#include "host/audio/stream_timing.h"

bool zpFindStreamFormat(ZpStreamPort& port, const std::string& id, const char* direction, ZpMixFormat& format,
                        std::string& err) {
  std::string detail;
  if (!port.connect(detail)) {
    err = "Verbindung zum Audio-Server fehlgeschlagen: " + detail;
    return false;
  }
  if (!port.findEndpoint(id, format)) {
    err = std::string(direction) + "-Endpoint nicht gefunden: " + (id.empty() ? std::string("(Standard)") : id);
    return false;
  }
  if (!isFloatFormat(format)) {
    err = "Mix-Format ist nicht float32 — wird nicht unterstützt";
    return false;
  }
  return true;
}

ZpMixFormat zpRequestedFormat(const ZpMixFormat& device, int wantRate, int wantChannels) {
  ZpMixFormat format = device;
  format.sampleRate = wantRate > 0 ? wantRate : device.sampleRate;
  // The cap applies only to the device's own count: a 6-channel device with wantChannels 0 gives
  // 2, while wantChannels 6 stays 6.
  format.channels = wantChannels > 0 ? wantChannels : std::min(device.channels, kMaxStreamChannels);
  return format;
}

bool zpInitializeStream(ZpStreamPort& port, ZpMixFormat& format, const char* direction, std::string& err) {
  std::string detail;
  if (!port.initialize(format, kStreamBufferMs, detail)) {
    err = std::string(direction) + "-Stream-Verbindung fehlgeschlagen: " + detail;
    return false;
  }
  return true;
}

bool zpStartStream(ZpStreamPort& port, const char* direction, std::string& err) {
  if (!port.start()) {
    err = std::string(direction) + " Start fehlgeschlagen";
    return false;
  }
  return true;
}

void zpStopStreamThread(std::atomic<bool>& stopFlag, ZpStreamPort* port, std::thread& thread) {
  // The flag goes first: a thread woken by the interrupt before it was set would go back into its
  // wait and hold up the join.
  stopFlag = true;
  if (port) port->interrupt();
  if (thread.joinable()) thread.join();
}

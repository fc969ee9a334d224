/*
 * Turns one parsed request into one reply text. dispatch reads cmd, finds its row in kCommands and
 * runs that handler, which reads further members through the small helpers, acts on the Engine and
 * builds the JSON by hand. State carries over from one command to the next through the Engine, so
 * order matters: sb_play is refused while the engine is not running, and its clip must match the
 * engine's current rate and channel count. Text from the client or the engine goes through
 * jm::escape before it enters a reply.
 */
#include "host/protocol/dispatcher.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "host/audio/devices_json.h"
#include "host/json/base64.h"
#include "voice/dsp/presets.h"

namespace {

// Inserts the text as it is, so callers must escape it first; the fixed German texts contain
// nothing that needs it.
std::string errorReply(const std::string& escapedText) {
  return "{\"ok\":false,\"error\":\"" + escapedText + "\"}";
}

// One printf-style reply text of any length.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  // The first pass only measures. It uses up the copied argument list, because args itself is
  // still needed for the second pass.
  const int length = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  // One byte more than the text, since vsnprintf also writes a terminating NUL; the resize below
  // cuts it off. A negative (failed) length counts as 0.
  std::string out(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), fmt, args);
  va_end(args);
  out.resize(out.size() - 1);
  return out;
}

// Replies are JSON: a number that is not finite is sent as 0.
double finite(double x) {
  return std::isfinite(x) ? x : 0.0;
}

const char* word(bool b) {
  return b ? "true" : "false";
}

std::string textMember(const jm::Value& request, const std::string& key) {
  return request.get(key).str("");
}

// The string member itself, without a copy; null when it is missing or no string.
const std::string* stringMemberRef(const jm::Value& request, const std::string& key) {
  const auto* object = std::get_if<jm::Object>(&request.data);
  if (!object) return nullptr;
  const auto it = object->find(key);
  return it == object->end() ? nullptr : std::get_if<std::string>(&it->second.data);
}

// A missing value or one of another type reads as 0, so handlers cannot tell it from a sent 0.
double numberMember(const jm::Value& request, const std::string& key) {
  const jm::Value v = request.get(key);
  return v.kind() == jm::Kind::Number ? std::get<double>(v.data) : 0.0;
}

// The number truncated toward zero, when it is finite and within the int range.
bool toInt(double x, int& out) {
  if (!std::isfinite(x)) return false;
  // Truncation comes before the range test, so 2147483647.5 still fits as 2147483647. Converting a
  // double outside the int range would be undefined.
  const double t = std::trunc(x);
  if (t < std::numeric_limits<int>::min() || t > std::numeric_limits<int>::max()) return false;
  out = static_cast<int>(t);
  return true;
}

bool endsWithOnnxIgnoringCase(const std::string& name) {
  static const char kSuffix[] = ".onnx";
  // Without this test, size() - 5 below would wrap around for short names.
  if (name.size() < 5) return false;
  for (size_t i = 0; i < 5; ++i) {
    // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes.
    const unsigned char c = static_cast<unsigned char>(name[name.size() - 5 + i]);
    if (std::tolower(c) != kSuffix[i]) return false;
  }
  return true;
}

std::string listPresets(const Engine& engine) {
  std::vector<std::string> names;
  // A directory that cannot be opened gives an empty rvc list, not an error reply.
  if (DIR* dir = opendir(engine.modelDir.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      // These two names are left out of the list only in this exact spelling, although the suffix
      // test ignores case.
      if (endsWithOnnxIgnoringCase(name) && name != "hubert_v2.onnx" && name != "rmvpe.onnx") {
        names.push_back(std::move(name));
      }
    }
    closedir(dir);
  }
  for (std::string& name : names) {
    // Only the lower-case suffix is cut: "anna.onnx" becomes "anna", while "Anna.ONNX" stays
    // whole. A file named just ".onnx" keeps its name rather than becoming empty.
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".onnx") == 0) name.resize(name.size() - 5);
  }
  // The system's directory order is not stable; clients get the listed names in bytewise order.
  std::sort(names.begin(), names.end());
  std::string reply = "{\"ok\":true,\"presets\":" + presetListJson() + ",\"rvc\":[";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) reply += ',';
    reply += '"' + jm::escape(names[i]) + '"';
  }
  reply += "],\"modelDir\":\"" + jm::escape(engine.modelDir) + "\"}";
  return reply;
}

std::string status(const Engine& engine) {
  // The strings made by jm::escape live until this full expression ends, so their c_str() pointers
  // hold while format reads them.
  return format(
      "{\"ok\":true,\"running\":%s,\"engine\":\"%s\",\"voice\":\"%s\",\"sampleRate\":%d,\"channels\":%d,"
      "\"cableActive\":%s,\"latencyMs\":%.1f,\"level\":%.3f,\"underruns\":%lu,\"muted\":%s,\"monitor\":%s}",
      word(engine.running.load()), jm::escape(engine.model->kind()).c_str(), jm::escape(engine.voice).c_str(),
      engine.sampleRate, engine.channels, word(engine.cableActive), finite(engine.latencyMs()),
      finite(engine.level.load()), static_cast<unsigned long>(engine.underruns()), word(engine.muted.load()),
      word(engine.monitorGain.load() > 0.0f));
}

std::string getLevel(const Engine& engine) {
  const float level = engine.level.load();
  // Level 0.5 gives about -6.0 dB. The floor of -120 is the value at 0.000001 and keeps log10 away
  // from zero.
  const float db = level > 0.000001f ? 20.0f * std::log10(level) : -120.0f;
  return format("{\"ok\":true,\"level\":%.4f,\"db\":%.1f}", finite(level), finite(db));
}

std::string getLatency(const Engine& engine) {
  return format("{\"ok\":true,\"latencyMs\":%.1f,\"procUsPerBlock\":%.0f,\"underruns\":%lu}",
                finite(engine.latencyMs()), finite(engine.procUs.load()),
                static_cast<unsigned long>(engine.underruns()));
}

// Checks run from cheap to costly: engine state, format, then decoding and size. The clip reaches
// the engine only after all have passed.
std::string sbPlay(Engine& engine, const jm::Value& request) {
  if (!engine.running.load()) return errorReply("Engine läuft nicht — Power-Button drücken");
  int rate = 0;
  int ch = 0;
  // No conversion happens here, so a differing format is refused. Fractions are truncated first: a
  // rate of 48000.7 matches 48000, and a missing member counts as 0.
  if (!toInt(numberMember(request, "rate"), rate) || !toInt(numberMember(request, "ch"), ch) ||
      rate != engine.sampleRate || ch != engine.channels) {
    return errorReply("Samplerate/Kanäle passen nicht zur Engine");
  }
  const std::string* text = stringMemberRef(request, "b64");
  const std::vector<uint8_t> bytes = text ? base64Decode(*text) : std::vector<uint8_t>();
  // A sample takes 4 bytes, so any remainder means a cut-off one. A missing b64 arrives here as an
  // empty vector.
  if (bytes.empty() || bytes.size() % 4 != 0) return errorReply("ungültige PCM-Daten");
  // 30 s of 4-byte samples is 120 bytes per unit of rate and channel: 48000 × 2 × 120 = 11520000
  // bytes. longestCommand uses the same factor for the line limit, so change both together.
  const uint64_t maxBytes = static_cast<uint64_t>(rate) * static_cast<uint64_t>(ch) * 120u;
  if (bytes.size() > maxBytes) return errorReply("Sound zu lang (max 30 s)");

  std::vector<float> samples(bytes.size() / 4);
  for (size_t i = 0; i < samples.size(); ++i) {
    const uint8_t* b = &bytes[4 * i];
    // Building the bits from single bytes reads little-endian samples alike on every host; memcpy
    // then reinterprets them as a float without breaking aliasing rules.
    const uint32_t bits = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    float sample;
    std::memcpy(&sample, &bits, sizeof sample);
    // NaN and infinity become silence, so they do not enter the engine's audio.
    samples[i] = std::isfinite(sample) ? sample : 0.0f;
  }
  // Must be computed before the move below gives the samples away. 96000 samples at 48000 Hz and 2
  // channels give 1.00 s.
  const double seconds = static_cast<double>(samples.size()) / (static_cast<double>(rate) * ch);
  engine.sbPlay(std::move(samples));
  return format("{\"ok\":true,\"seconds\":%.2f}", seconds);
}

std::string startEngine(Engine& engine, const jm::Value&) {
  std::string err;
  if (!engine.start(err)) return errorReply(jm::escape(err));
  return std::string("{\"ok\":true,\"cableActive\":") + word(engine.cableActive) + "}";
}

std::string stopEngine(Engine& engine, const jm::Value&) {
  engine.stop();
  return "{\"ok\":true}";
}

std::string setInput(Engine& engine, const jm::Value& request) {
  engine.setInput(textMember(request, "id"));
  return "{\"ok\":true}";
}

std::string setOutput(Engine& engine, const jm::Value& request) {
  engine.setOutput(textMember(request, "id"));
  return "{\"ok\":true}";
}

std::string setMute(Engine& engine, const jm::Value& request) {
  // Values above 0.5 mute. A value that is not a number reads as 0 and so unmutes.
  engine.muted.store(numberMember(request, "value") > 0.5);
  return std::string("{\"ok\":true,\"muted\":") + word(engine.muted.load()) + "}";
}

std::string setMonitor(Engine& engine, const jm::Value& request) {
  engine.monitorGain.store(numberMember(request, "value") > 0.5 ? 1.0f : 0.0f);
  return std::string("{\"ok\":true,\"monitor\":") + word(engine.monitorGain.load() > 0.0f) + "}";
}

std::string setModelDir(Engine& engine, const jm::Value& request) {
  std::string dir = textMember(request, "path");
  // "id" is accepted when "path" is missing or empty.
  if (dir.empty()) dir = textMember(request, "id");
  if (dir.empty()) return errorReply("fehlendes Feld 'path'");
  // Only stores the path without opening it; the next list_presets reads from it.
  engine.modelDir = dir;
  return "{\"ok\":true,\"modelDir\":\"" + jm::escape(engine.modelDir) + "\"}";
}

std::string setVoice(Engine& engine, const jm::Value& request) {
  const std::string id = textMember(request, "id");
  std::string err;
  if (!engine.setVoice(id, err)) return errorReply(jm::escape(err));
  return "{\"ok\":true,\"voice\":\"" + jm::escape(id) + "\"}";
}

std::string setParam(Engine& engine, const jm::Value& request) {
  const double value = numberMember(request, "value");
  std::string err;
  if (!engine.setParam(textMember(request, "name"), value, err)) return errorReply(jm::escape(err));
  return "{\"ok\":true}";
}

std::string sbStop(Engine& engine, const jm::Value&) {
  engine.sbStop();
  return "{\"ok\":true}";
}

std::string sbVol(Engine& engine, const jm::Value& request) {
  // The volume is limited to 0 through 1 and the reply shows the stored result, so 1.7 is answered
  // with 1.00.
  engine.sbVol.store(static_cast<float>(std::clamp(numberMember(request, "value"), 0.0, 1.0)));
  return format("{\"ok\":true,\"vol\":%.2f}", static_cast<double>(engine.sbVol.load()));
}

// One table row. Handlers are plain function pointers, so a lambda in the table must not capture
// anything.
struct Command {
  const char* name;
  std::string (*handler)(Engine& engine, const jm::Value& request);
};

// The protocol's vocabulary in its order; the first equal name runs.
constexpr Command kCommands[] = {
    {"list_devices", [](Engine&, const jm::Value&) { return devicesJson(); }},
    {"list_presets", [](Engine& engine, const jm::Value&) { return listPresets(engine); }},
    {"status", [](Engine& engine, const jm::Value&) { return status(engine); }},
    {"start", startEngine},
    {"stop", stopEngine},
    {"set_input", setInput},
    {"set_output", setOutput},
    {"set_mute", setMute},
    {"set_monitor", setMonitor},
    {"set_model_dir", setModelDir},
    {"set_voice", setVoice},
    {"set_param", setParam},
    {"get_level", [](Engine& engine, const jm::Value&) { return getLevel(engine); }},
    {"get_latency", [](Engine& engine, const jm::Value&) { return getLatency(engine); }},
    {"sb_play", sbPlay},
    {"sb_stop", sbStop},
    {"sb_vol", sbVol},
    {"quit", [](Engine&, const jm::Value&) { return std::string(kQuitSentinel); }},
};

}  // namespace

std::string dispatch(Engine& engine, const jm::Value& request) {
  const std::string cmd = textMember(request, "cmd");
  if (cmd.empty()) return errorReply("fehlendes Feld 'cmd'");
  for (const Command& command : kCommands) {
    // Names are compared exactly, including case. The handler's reply goes back unchanged, which
    // is how quit passes kQuitSentinel to the loop.
    if (cmd == command.name) return command.handler(engine, request);
  }
  return errorReply("unbekanntes Kommando: " + jm::escape(cmd));
}

#include "voice/neural/onnx_rvc_model.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

#include "voice/neural/model_dirs.h"
#include "voice/neural/rvc_log.h"

namespace {
constexpr int kConvRate = 16000;
constexpr int kVoiceRate = 40000;

// The model file of a voice name: a name with a slash or backslash is a path already.
std::string voicePath(const std::string& modelDir, const std::string& name) {
  if (name.find_first_of("/\\") != std::string::npos) return name;
  const std::string ext = ".onnx";
  const bool hasExt = name.size() >= ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0;
  return modelDir + "/" + name + (hasExt ? "" : ext);
}
}  // namespace

OnnxRvcModel::OnnxRvcModel()
    : modelDir(defaultVoiceModelDir()),
      inRing(std::make_unique<RingBuffer>(kInRingFloats)),
      outRing(std::make_unique<RingBuffer>(kOutRingMinFloats)) {}

OnnxRvcModel::~OnnxRvcModel() {
  stopWorker();
}

void OnnxRvcModel::stopWorker() {
  running = false;
  wake = true;
  if (worker.joinable()) worker.join();
}

void OnnxRvcModel::startWorker() {
  running = true;
  worker = std::thread(&OnnxRvcModel::workerMain, this);
}

void OnnxRvcModel::resetStreams() {
  const double chunkAtDevice =
      std::max(0.0, std::ceil(static_cast<double>(conv.chunkSamples) * sampleRate / kConvRate));
  const uint64_t outFloats = std::max<uint64_t>(kOutRingMinFloats, 3 * static_cast<uint64_t>(chunkAtDevice) + 1);
  inRing = std::make_unique<RingBuffer>(kInRingFloats);
  outRing = std::make_unique<RingBuffer>(outFloats);
  history.assign(kHistory, 0.0f);
  pending.clear();
  tail.clear();
  hasTail = false;
  chunksDone = 0;
  framesIn = 0;
  convertedOut = 0;
  inRefused_ = 0;
  inRefusedFrames_ = 0;
  if (inRs) inRs->reset();
  if (outRs) outRs->reset();
}

void OnnxRvcModel::init(int newChannels, float newSampleRate) {
  channels = newChannels;
  sampleRate = newSampleRate;
  stopWorker();
  inRs.reset();
  outRs.reset();
  resetStreams();
  const int rate = static_cast<int>(sampleRate);
  try {
    inRs = std::make_unique<PolyphaseResampler>(rate, kConvRate, 16);
    outRs = std::make_unique<PolyphaseResampler>(kVoiceRate, rate, 12);
  } catch (const std::runtime_error& e) {
    rvcLog("[rvc] Resampler-Fehler: %s", e.what());
    inRs.reset();
    outRs.reset();
    return;
  }
  mono_.assign(kPieceFrames, 0.0f);
  played_.assign(kPieceFrames, 0.0f);
  // Room for one piece's output, so the capture thread never grows the vector.
  resampled_.clear();
  resampled_.reserve(static_cast<size_t>(std::ceil(static_cast<double>(kPieceFrames) * kConvRate / rate)) + 64);
  if (ready) startWorker();
}

bool OnnxRvcModel::load(const std::string& name, std::string& err) {
  stopWorker();
  ready = false;
  const std::string path = voicePath(modelDir, name);
  if (!conv.init(modelDir, err)) return false;
  if (!conv.loadVoice(path, err)) return false;
  basePitchFactor = conv.f0Factor.load(std::memory_order_relaxed);
  pitchSemitones = 0;

  // The warm-up is the first real conversion; a voice that cannot convert would only ever play silence.
  const std::vector<float> silence(static_cast<size_t>(conv.chunkSamples) + kHistory + kLookAhead);
  std::vector<float> discarded;
  if (!conv.convertChunk(silence.data(), discarded, err)) return false;

  resetStreams();
  currentPath = path;
  ready = true;
  if (inRs) startWorker();
  rvcLog("[rvc] Stimme geladen: %s (chunk %d ms, provider=%s)", path.c_str(), conv.chunkSamples / 16,
         conv.voiceProvider().c_str());
  return true;
}

void OnnxRvcModel::process(float* interleaved, int frames) {
  if (!ready || !inRs) return;
  bool produced = false;
  int64_t accepted = 0;
  for (int start = 0; start < frames; start += kPieceFrames) {
    const int piece = std::min(kPieceFrames, frames - start);
    const float* block = interleaved + static_cast<size_t>(start) * channels;
    for (int i = 0; i < piece; i++) {
      float sum = 0.0f;
      for (int c = 0; c < channels; c++) sum += block[static_cast<size_t>(i) * channels + c];
      mono_[i] = sum / static_cast<float>(channels);
    }
    resampled_.clear();
    inRs->push(mono_.data(), static_cast<size_t>(piece), resampled_);
    accepted += piece;
    if (resampled_.empty()) continue;
    const uint64_t stored = inRing->write(resampled_.data(), resampled_.size());
    if (stored < resampled_.size()) {
      const uint64_t refused = resampled_.size() - stored;
      inDropped.fetch_add(refused);
      // Refused input never plays, so its frames are no delay. Counted over all refusals: a piece's output may hold
      // samples of the frames before it, so its share cut to the piece, or rounded alone, drifts in a long overload.
      inRefused_ += refused;
      const int64_t refusedFrames = std::llround(static_cast<double>(inRefused_) * sampleRate / kConvRate);
      accepted -= refusedFrames - inRefusedFrames_;
      inRefusedFrames_ = refusedFrames;
    }
    produced = true;
  }
  if (produced) wake = true;
  framesIn.fetch_add(accepted);
  if (chunksDone.load() == 0) return;
  for (int start = 0; start < frames; start += kPieceFrames) {
    const int piece = std::min(kPieceFrames, frames - start);
    convertedOut.fetch_add(static_cast<int64_t>(outRing->read(played_.data(), static_cast<uint64_t>(piece))));
    float* block = interleaved + static_cast<size_t>(start) * channels;
    for (int i = 0; i < piece; i++) {
      for (int c = 0; c < channels; c++) block[static_cast<size_t>(i) * channels + c] = played_[i];
    }
  }
}

int OnnxRvcModel::latencySamples() const {
  if (!ready || !inRs) return 0;
  // The converted stream lines up with the kept input sample for sample, so the frame taken in now plays after every
  // kept frame not yet played: the chunk's wait, the conversion, the worker's wake-up and every short read are in it.
  const int64_t played = convertedOut.load();
  if (played > 0) return static_cast<int>(std::clamp<int64_t>(framesIn.load() - played, 0, INT_MAX));
  const double sr = sampleRate;
  // What waits in outRing is no delay of its own: a chunk's first sample plays as soon as the chunk is converted and
  // its last one a chunk later, so every sample waits one chunk in all, which the chunk term already counts.
  const double waiting = static_cast<double>(inRing->available() + conv.chunkSamples + kLookAhead) * sr / kConvRate;
  return static_cast<int>(waiting + 0.001 * lastChunkMs.load() * sr);
}

void OnnxRvcModel::setPitchSemitones(float semitones) {
  pitchSemitones = std::clamp(semitones, -12.0f, 12.0f);
  const float f = std::pow(2.0f, pitchSemitones / 12.0f) * basePitchFactor;
  // Also false for not-a-number.
  conv.f0Factor.store(f > 0.05f && f < 20.0f ? f : 1.0f, std::memory_order_relaxed);
}

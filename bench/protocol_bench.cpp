// The control protocol's costs: a status round trip through the running engine program, and the in-process work of
// the two characteristic lines (status, and a 30 s sb_play of about 15 MB) beside nlohmann-json parsing them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/engine/engine.h"
#include "host/json/base64.h"
#include "host/json/json.h"
#include "host/protocol/dispatcher.h"
#include "sb_play_line.h"
#include "support/engine_process.h"
#include "timing_reporter.h"

namespace {

const std::string kStatusLine = R"({"cmd":"status"})";

const std::string& sbPlay() {
  static const std::string line = sbPlayLine();
  return line;
}

// What the engine does with a status line: parse it and compose the reply.
void statusOurs(benchmark::State& state) {
  Engine engine;
  for (auto _ : state) {
    jm::Parser parser(kStatusLine);
    jm::Value request;
    parser.value(request);
    benchmark::DoNotOptimize(dispatch(engine, request));
  }
}

void statusNlohmann(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(kStatusLine));
}

// What the engine does with an sb_play line before the soundboard takes it: parse it and decode the samples.
void sbPlayOurs(benchmark::State& state) {
  for (auto _ : state) {
    jm::Parser parser(sbPlay());
    jm::Value request;
    if (!parser.value(request)) {
      state.SkipWithError("line not read");
      break;
    }
    const auto& b64 = std::get<std::string>(std::get<jm::Object>(request.data).at("b64").data);
    benchmark::DoNotOptimize(base64Decode(b64));
  }
}

// nlohmann-json parsing the same line, then the same decoder on its string.
void sbPlayNlohmann(benchmark::State& state) {
  for (auto _ : state) {
    const nlohmann::json request = nlohmann::json::parse(sbPlay());
    benchmark::DoNotOptimize(base64Decode(request["b64"].get_ref<const std::string&>()));
  }
}

// Median and 99th percentile of `count` status round trips through the engine program, in microseconds.
void printStatusRoundTrip(int count) {
  EngineProcess engine(enginePath(), {{"PULSE_SERVER", "unix:/nonexistent/zirpomat-bench"}});
  for (int i = 0; i < 100; ++i) engine.request(kStatusLine);  // warm-up
  std::vector<double> us;
  us.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::string reply = engine.request(kStatusLine);
    const auto t1 = std::chrono::steady_clock::now();
    if (reply.rfind("{\"ok\":true,\"running\":", 0) != 0) {
      std::printf("status round trip: unexpected reply %s\n", reply.c_str());
      return;
    }
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  std::sort(us.begin(), us.end());
  std::printf("status round trip through the engine program (%d): median %.1f us, p99 %.1f us\n", count,
              us[us.size() / 2], us[us.size() * 99 / 100]);
}

void printRatio(const TimingReporter& reporter, const char* line, const char* ours, const char* unit, double scale) {
  const double oursSeconds = reporter.seconds(std::string(line) + "/ours");
  const double theirs = reporter.seconds(std::string(line) + "/nlohmann");
  if (oursSeconds <= 0 || theirs <= 0) return;
  std::printf("%-8s ours (%s) %.3f %s, nlohmann %.3f %s, ratio ours/nlohmann %.3f\n", line, ours, oursSeconds * scale,
              unit, theirs * scale, unit, oursSeconds / theirs);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("status/ours", statusOurs);
  benchmark::RegisterBenchmark("status/nlohmann", statusNlohmann);
  benchmark::RegisterBenchmark("sb_play/ours", sbPlayOurs)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("sb_play/nlohmann", sbPlayNlohmann)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  printStatusRoundTrip(5000);
  printRatio(reporter, "status", "parse and reply", "us", 1e6);
  printRatio(reporter, "sb_play", "parse and decode", "ms", 1e3);
  std::printf("sb_play line: %zu bytes; nlohmann parses each line, and decodes the sb_play samples with our decoder\n",
              sbPlay().size());
  return 0;
}

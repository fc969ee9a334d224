/*
 * Times jm::Parser against nlohmann::json on a short status command and on the long line from
 * sbPlayLine, then prints the ratio of each pair. The benchmarks are registered as line name plus
 * "/ours" or "/nlohmann"; RatioReporter stores times under those names during the run, and
 * printRatio joins them afterwards.
 */
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "host/json/json.h"
#include "sb_play_line.h"

namespace {

const std::string kStatusLine = R"({"cmd":"status"})";

// Built on the first call and then kept; callers evaluate it as an argument, before the timed loop
// starts.
const std::string& sbPlay() {
  static const std::string line = sbPlayLine();
  return line;
}

void parseOurs(benchmark::State& state, const std::string& line) {
  for (auto _ : state) {
    // Parser and value are new in each iteration, so building and destroying the value tree is
    // timed too, as it is for nlohmann.
    jm::Parser p(line);
    jm::Value v;
    if (!p.value(v)) {
      state.SkipWithError("line not read");
      break;
    }
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}

void parseNlohmann(benchmark::State& state, const std::string& line) {
  for (auto _ : state) {
    nlohmann::json v = nlohmann::json::parse(line);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}

// Prints the usual table and keeps each run's real time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Without a terminal the table keeps its columns but drops colour, so no escape codes reach a
  // redirected output.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Aggregate rows are skipped, and with repetitions the last one wins. The time is in the
      // benchmark's own unit, so both halves of a pair need the same unit for the ratio to hold.
      if (run.run_type == Run::RT_Iteration) seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
  }

  void printRatio(const std::string& line) const {
    auto ours = seconds_.find(line + "/ours");
    auto theirs = seconds_.find(line + "/nlohmann");
    // A command-line filter can leave out one half of a pair; then no ratio is printed.
    if (ours == seconds_.end() || theirs == seconds_.end() || theirs->second <= 0) return;
    std::printf("ratio ours/nlohmann %-8s %.3f\n", line.c_str(), ours->second / theirs->second);
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("status/ours", parseOurs, kStatusLine);
  benchmark::RegisterBenchmark("status/nlohmann", parseNlohmann, kStatusLine);
  benchmark::RegisterBenchmark("sb_play/ours", [](benchmark::State& s) {
    parseOurs(s, sbPlay());
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("sb_play/nlohmann", [](benchmark::State& s) {
    parseNlohmann(s, sbPlay());
  })->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.printRatio("status");
  reporter.printRatio("sb_play");
  std::printf("sb_play line: %zu bytes\n", sbPlay().size());
  return 0;
}

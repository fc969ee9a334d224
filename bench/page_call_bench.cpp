// The window's main thread on one page call of engine_raw with a 15 MB soundboard line: the message text taken from
// the script's value, read, and handed to the command table, which passes it on to a task worker. The worker's part
// (reading the arguments, the engine exchange) is not counted: the page waits for it, the window does not.
#include <benchmark/benchmark.h>
#include <jsc/jsc.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "core/command_dispatcher.h"
#include "sb_play_line.h"
#include "window/shell_message.h"

namespace {

// The token commands are not called here.
class NoTokens : public zp::shell::TokenStore {
 public:
  bool store(const std::string&, std::string& error) override { return refuse(error); }
  bool load(std::optional<std::string>&, std::string& error) override { return refuse(error); }
  bool clear(std::string& error) override { return refuse(error); }

 private:
  static bool refuse(std::string& error) {
    error = "kein Speicher";
    return false;
  }
};

// One answer of the command table, awaited outside the timed part.
class Answer {
 public:
  void give() {
    std::lock_guard lock(mutex_);
    given_ = true;
    wake_.notify_all();
  }
  void await() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return given_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool given_ = false;
};

// What the page's script posts for invoke('engine_raw', {json: line}).
constexpr const char* kPostedMessage = "JSON.stringify({ kind: 'invoke', cmd: 'engine_raw', args: { json: line } })";

const std::string& soundboardLine() {
  static const std::string line = sbPlayLine();
  return line;
}

double g_longestSeconds = 0;

void mainThreadShare(benchmark::State& state) {
  JSCContext* context = jsc_context_new();
  JSCValue* line = jsc_value_new_string(context, soundboardLine().c_str());
  jsc_context_set_value(context, "line", line);
  g_object_unref(line);
  JSCValue* value = jsc_context_evaluate(context, kPostedMessage, -1);

  zp::shell::EngineSlot slot;
  // No engine: the worker's start fails at once, which the main thread's share does not depend on.
  zp::shell::EngineBridge bridge(slot, {"/nonexistent/engine"});
  NoTokens tokens;
  zp::shell::WorkerPool tasks(2), blocking(1);
  zp::shell::CommandTable table(bridge, tokens, tasks, blocking);

  for (auto _ : state) {
    Answer answer;
    const auto start = std::chrono::steady_clock::now();
    char* text = jsc_value_to_string(value);
    zp::window::ShellMessage message = zp::window::readShellMessage(text);
    g_free(text);
    table.dispatch(message.head["cmd"].get<std::string>(), std::move(message.argsJson),
                   [&answer](bool, std::string) { answer.give(); });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    g_longestSeconds = std::max(g_longestSeconds, seconds);
    answer.await();
  }
  g_object_unref(value);
  g_object_unref(context);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("engine_raw_15MB/main_thread", mainThreadShare)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(10);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("engine_raw with a %zu-byte line: the main thread's longest share %.1f ms\n", soundboardLine().size(),
              g_longestSeconds * 1000);
  return 0;
}

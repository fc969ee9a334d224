// The window's main thread on one page call of engine_raw with a 15 MB soundboard line: each message text taken from
// the script's value and read, and the call handed to the command table, which passes it on to a task worker. The
// worker's part (reading the arguments, the engine exchange) is not counted: the page waits for it, the window does
// not. Between two messages the main loop serves the window, so the longest single message is the longest freeze.
#include <benchmark/benchmark.h>
#include <jsc/jsc.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "core/command_dispatcher.h"
#include "sb_play_line.h"
#include "window/shell_message.h"
#include "window/shell_script.h"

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

// What the page's script posts for invoke('engine_raw', {json: line}), made by the script's own function: the
// arguments' pieces ahead of the call, which carries the rest.
std::string postedMessagesScript() {
  return "(() => { const pieces = []; const call = (" + std::string(zp::window::invokeMessagesSource()) +
         ")('engine_raw', JSON.stringify({ json: line }), (piece) => pieces.push(piece)); return [...pieces, call]; "
         "})()";
}

const std::string& soundboardLine() {
  static const std::string line = sbPlayLine();
  return line;
}

// Per call, in seconds of the main thread's processor time: the shell's own share (reading the messages and handing
// the call over), the whole share with the script values' conversion to text, and the longest single message.
std::vector<double> g_shell, g_call, g_message;
size_t g_messages = 0;

void mainThreadShare(benchmark::State& state) {
  JSCContext* context = jsc_context_new();
  JSCValue* line = jsc_value_new_string(context, soundboardLine().c_str());
  jsc_context_set_value(context, "line", line);
  g_object_unref(line);
  const std::string script = postedMessagesScript();
  JSCValue* posted = jsc_context_evaluate(context, script.c_str(), -1);
  std::vector<JSCValue*> messages;
  for (guint i = 0; jsc_value_object_has_property(posted, std::to_string(i).c_str()); ++i) {
    messages.push_back(jsc_value_object_get_property_at_index(posted, i));
  }
  g_object_unref(posted);
  g_messages = messages.size();

  zp::shell::EngineSlot slot;
  // No engine: the worker's start fails at once, which the main thread's share does not depend on.
  zp::shell::EngineBridge bridge(slot, {"/nonexistent/engine"});
  NoTokens tokens;
  zp::shell::WorkerPool tasks(2), blocking(1);
  zp::shell::CommandTable table(bridge, tokens, tasks, blocking);

  zp::window::ShellMessageReader reader;
  // The main thread's own processor time: what it spends, whatever else the machine runs meanwhile.
  const auto now = [] {
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
  };
  double shellTotal = 0;
  for (auto _ : state) {
    Answer answer;
    double shell = 0, call = 0, longestMessage = 0;
    for (JSCValue* value : messages) {
      const double start = now();
      char* text = jsc_value_to_string(value);
      const double converted = now();
      zp::window::ShellMessage message = reader.read(text);
      g_free(text);
      if (message.head["kind"] == "invoke") {
        table.dispatch(message.head["cmd"].get<std::string>(), std::move(message.argsJson),
                       [&answer](bool, std::string) { answer.give(); });
      }
      const double end = now();
      shell += end - converted;
      call += end - start;
      longestMessage = std::max(longestMessage, end - start);
    }
    state.SetIterationTime(call);
    shellTotal += shell;
    g_shell.push_back(shell);
    g_call.push_back(call);
    g_message.push_back(longestMessage);
    answer.await();
  }
  state.counters["shell_ms"] = shellTotal * 1000 / static_cast<double>(state.iterations());
  for (JSCValue* value : messages) g_object_unref(value);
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
  std::printf(
      "engine_raw with a %zu-byte line in %zu messages, the main thread's processor time per call in ms:\n"
      "                                                           median  longest\n",
      soundboardLine().size(), g_messages);
  const auto line = [](const char* what, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    if (values.empty()) return;
    std::printf("  %-55s %7.1f %8.1f\n", what, values[values.size() / 2] * 1000, values.back() * 1000);
  };
  line("the shell reading the messages and handing the call over", g_shell);
  line("with the conversion of the script's values to text", g_call);
  line("the longest message, one stretch without the main loop", g_message);
  return 0;
}

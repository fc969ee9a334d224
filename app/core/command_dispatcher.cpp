/*
 * Maps command names to small adapters that read their arguments, call a service and return a
 * Result. A call is looked up by name, then bundled with its unparsed arguments and a copy of its
 * action, and the bundle runs in place or on the task pool. Parsing, action and answer all happen
 * inside the bundle, so both routes report errors alike. The free functions at the end serve the
 * rest of the shell through one lasting table and the process's engine bridge.
 */
#include "core/command_dispatcher.h"

#include <exception>

#include "core/bridge/engine_commands.h"
#include "core/cable/cable_setup.h"
#include "core/command_args.h"
#include "core/system/autostart.h"
#include "core/system/find_process.h"
#include "core/system/open_links.h"
#include "core/token/secret_token_store.h"

namespace zp::shell {
namespace {

// An engine reply line as the page receives it: a JSON string.
Result as_json_text(Result result) {
  // An error text stays plain, because it rejects the page's call and is not read as JSON.
  if (!result.ok) return result;
  // Invalid UTF-8 is replaced by U+FFFD, where a strict dump would throw. The reply {"ok":true}
  // becomes "{\"ok\":true}", a string and not an object.
  result.text = nlohmann::json(result.text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return result;
}

void answer(const Responder& respond, Result result) {
  respond(result.ok, std::move(result.text));
}

}  // namespace

CommandTable::CommandTable(EngineBridge& bridge, TokenStore& tokens, WorkerPool& tasks, WorkerPool& blocking)
    : tasks_(tasks) {
  // The actions capture these pointers by value, so they stay usable after the constructor
  // returns, for as long as the services themselves live.
  EngineBridge* engine = &bridge;
  WorkerPool* exchanges = &blocking;
  TokenStore* store = &tokens;
  commands_ = {
      {"engine_spawn",
       {RunsOn::main,
        [engine](const std::string&, const nlohmann::json&) { return as_json_text(engine_spawn(*engine)); }}},
      {"engine_start",
       {RunsOn::task,
        [engine, exchanges](const std::string&, const nlohmann::json&) {
          return as_json_text(engine_start(*engine, *exchanges));
        }}},
      {"engine_set_voice",
       {RunsOn::task,
        [engine, exchanges](const std::string& name, const nlohmann::json& args) {
          std::string id, error;
          if (!read_text_arg(name, args, "id", id, error)) return Result::failure(error);
          return as_json_text(engine_set_voice(*engine, *exchanges, id));
        }}},
      {"engine_get_level",
       {RunsOn::task,
        [engine, exchanges](const std::string&, const nlohmann::json&) {
          return as_json_text(engine_get_level(*engine, *exchanges));
        }}},
      {"engine_get_latency",
       {RunsOn::task,
        [engine, exchanges](const std::string&, const nlohmann::json&) {
          return as_json_text(engine_get_latency(*engine, *exchanges));
        }}},
      {"engine_stop",
       {RunsOn::task,
        [engine, exchanges](const std::string&, const nlohmann::json&) {
          return as_json_text(engine_stop(*engine, *exchanges));
        }}},
      {"engine_raw",
       {RunsOn::task,
        [engine, exchanges](const std::string& name, const nlohmann::json& args) {
          std::string json, error;
          if (!read_text_arg(name, args, "json", json, error)) return Result::failure(error);
          return as_json_text(engine_raw(*engine, *exchanges, json));
        }}},
      {"find_process",
       {RunsOn::main,
        [](const std::string& name, const nlohmann::json& args) {
          std::string process, error;
          if (!read_text_arg(name, args, "name", process, error)) return Result::failure(error);
          return find_process(process);
        }}},
      {"open_url",
       {RunsOn::main,
        [](const std::string& name, const nlohmann::json& args) {
          std::string url, error;
          if (!read_text_arg(name, args, "url", url, error)) return Result::failure(error);
          return open_url(url);
        }}},
      {"open_discord", {RunsOn::main, [](const std::string&, const nlohmann::json&) { return open_discord(); }}},
      {"set_autostart",
       {RunsOn::main,
        [](const std::string& name, const nlohmann::json& args) {
          bool on = false;
          std::string error;
          if (!read_bool_arg(name, args, "on", on, error)) return Result::failure(error);
          return set_autostart(on);
        }}},
      {"setup_cable", {RunsOn::task, [](const std::string&, const nlohmann::json&) { return setup_cable(); }}},
      {"token_set",
       {RunsOn::task,
        [store](const std::string& name, const nlohmann::json& args) {
          std::string token, error;
          if (!read_text_arg(name, args, "token", token, error)) return Result::failure(error);
          if (!store->store(token, error)) return Result::failure(error);
          return Result::success("null");
        }}},
      {"token_get",
       {RunsOn::task,
        [store](const std::string&, const nlohmann::json&) {
          std::optional<std::string> token;
          std::string error;
          if (!store->load(token, error)) return Result::failure(error);
          // No stored token is a success with null, not an error. This dump is strict, unlike the
          // one for engine replies: a token that is not UTF-8 throws, and `dispatch` turns that
          // into a failed answer.
          return Result::success(token ? nlohmann::json(*token).dump() : "null");
        }}},
      {"token_clear",
       {RunsOn::task,
        [store](const std::string&, const nlohmann::json&) {
          std::string error;
          if (!store->clear(error)) return Result::failure(error);
          return Result::success("null");
        }}},
  };
}

void CommandTable::dispatch(const std::string& name, std::string args_json, const Responder& respond) {
  const auto found = commands_.find(name);
  if (found == commands_.end()) {
    respond(false, "Command " + name + " not found");
    return;
  }
  const Command& command = found->second;
  // The bundle owns copies of the name, the responder and the action, since the caller's
  // references may be gone by the time a worker runs it. `args_json` is moved in, as nothing here
  // needs it afterwards.
  auto run = [name, args_json = std::move(args_json), respond, action = command.action] {
    nlohmann::json args;
    std::string error;
    // Bad arguments are answered here and end the call, so an action always receives an object.
    if (!parse_command_args(name, args_json, args, error)) return answer(respond, Result::failure(error));
    try {
      answer(respond, action(name, args));
    } catch (const std::exception& failure) {
      // Without this, an action that throws would leave the page's call unanswered and let the
      // exception escape into the worker or the main thread.
      answer(respond, Result::failure(failure.what()));
    }
  };
  if (command.runs_on == RunsOn::main) {
    run();
  } else {
    tasks_.post(std::move(run));
  }
}

// The table is built on the first call and reused by every later one, so the services are fetched
// only once for it.
void dispatch_command(const std::string& name, std::string args_json, Responder respond) {
  // Never destroyed: task answers may come while the process ends.
  static CommandTable* table = new CommandTable(process_bridge(), process_token_store(), task_pool(), blocking_pool());
  table->dispatch(name, std::move(args_json), respond);
}

// Goes straight to the bridge without building the table, which lets the listener be in place
// before the first command.
void on_engine_ended(std::function<void()> listener) {
  process_bridge().on_engine_ended(std::move(listener));
}

// Needs no table either, so it can run when no command was ever dispatched.
void exit_cleanup() {
  process_bridge().exit_cleanup();
}

}  // namespace zp::shell

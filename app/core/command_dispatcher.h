#pragma once
// The table of the page's commands over the services they use.
#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "core/bridge/engine_bridge.h"
#include "core/command_table.h"
#include "core/result.h"
#include "core/runtime/worker_pool.h"
#include "core/token/token_store.h"

namespace zp::shell {

class CommandTable {
 public:
  // `tasks` runs the asynchronous commands, `blocking` their engine exchanges; all must outlive every answer.
  CommandTable(EngineBridge& bridge, TokenStore& tokens, WorkerPool& tasks, WorkerPool& blocking);

  // Main-thread commands answer before this returns; task commands take `args_json` along unparsed, read their
  // arguments and answer on `tasks`. A name outside the table answers "Command <name> not found". Main thread.
  void dispatch(const std::string& name, std::string args_json, const Responder& respond);

 private:
  enum class RunsOn { main, task };
  // Reads its arguments from the object and gives the value as JSON text, or an error text.
  using Action = std::function<Result(const std::string& name, const nlohmann::json& args)>;
  struct Command {
    RunsOn runs_on;
    Action action;
  };

  std::map<std::string, Command> commands_;
  WorkerPool& tasks_;
};

}  // namespace zp::shell

// The window's web process ending under it: killed, the window loads the page again in a new one and tells the
// command table, as a page about to unload does; stopped (hung), closing the window still ends it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "app/window/fake_commands.h"
#include "app/window/live_window.h"
#include "support/proc_stat.h"

namespace {

// The state letter of process `pid` from /proc, 0 when it is gone.
char processState(pid_t pid) {
  const auto stat = zptest::readProcStat(pid);
  return stat ? stat->state : 0;
}

bool alive(pid_t pid) {
  const char state = processState(pid);
  return state != 0 && state != 'Z' && state != 'X';
}

// WebKitWebProcess as /proc names it: a process name holds at most 15 characters.
constexpr const char* kWebProcessName = "WebKitWebProces";

// The living web processes among this program's children.
std::vector<pid_t> webProcesses() {
  std::vector<pid_t> found;
  for (const zptest::ProcStat& child : zptest::childrenOf(getpid())) {
    if (child.state != 'Z' && child.name == kWebProcessName) found.push_back(child.pid);
  }
  return found;
}

// The fake table, with the names of the commands the window called itself (not the page) noted.
struct NotedCommands {
  std::mutex mutex;
  std::vector<std::string> names;
};

zp::window::CommandHandler notingCommands(NotedCommands& noted) {
  zp::window::CommandHandler fake = zptest::fakeCommands();
  return [&noted, fake](const std::string& name, const std::string& args, zp::window::CommandResponder respond) {
    {
      std::lock_guard<std::mutex> lock(noted.mutex);
      noted.names.push_back(name);
    }
    fake(name, args, std::move(respond));
  };
}

bool called(NotedCommands& noted, const std::string& name) {
  std::lock_guard<std::mutex> lock(noted.mutex);
  return std::find(noted.names.begin(), noted.names.end(), name) != noted.names.end();
}

TEST(WebProcess, AKilledWebProcessGivesWayToANewOneWithThePageLoadedAgain) {
  NotedCommands noted;
  zptest::LiveWindow window(notingCommands(noted));
  ASSERT_EQ(window.eval("window.zpMark = 'alt'; return window.zpMark;"), "\"alt\"");
  std::vector<pid_t> before;
  ASSERT_TRUE(zptest::spinGtkUntil([&] { return (before = webProcesses()).size() == 1; }));
  ASSERT_EQ(kill(before[0], SIGKILL), 0);
  // A new document: the page itself loaded, without the old one's mark, in a web process other than the killed one.
  // The new process shows an empty document first, so only the page's title tells the reload has arrived.
  std::string state;
  EXPECT_TRUE(zptest::spinGtkUntil([&] {
    const std::vector<pid_t> now = webProcesses();
    if (now.size() != 1 || now[0] == before[0]) return false;
    state = window.eval("return [document.readyState, document.title, String(window.zpMark)].join('|');");
    return state == "\"complete|Fenster-Probe|undefined\"";
  })) << "last state " << state;
  EXPECT_TRUE(called(noted, "engine_stop")) << "the engine's audio kept running behind a page that was lost";
}

TEST(WebProcess, ClosingTheWindowEndsAHungWebProcess) {
  auto window = std::make_unique<zptest::LiveWindow>(zptest::fakeCommands());
  std::vector<pid_t> processes;
  ASSERT_TRUE(zptest::spinGtkUntil([&] { return (processes = webProcesses()).size() == 1; }));
  const pid_t hung = processes[0];
  ASSERT_EQ(kill(hung, SIGSTOP), 0);
  window->shell().act("close");
  ASSERT_TRUE(zptest::spinGtkUntil([&] { return window->closed(); }));
  window.reset();
  EXPECT_TRUE(zptest::spinGtkUntil([&] { return !alive(hung); }, 10000)) << "state " << processState(hung);
  if (alive(hung)) kill(hung, SIGKILL);
}

}  // namespace

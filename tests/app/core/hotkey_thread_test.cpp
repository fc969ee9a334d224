/*
 * Runs the hotkey thread against a real X server and compares what it prints and which slots it
 * emits. The fixture starts Xvfb, points DISPLAY at it and sends stderr to a file. A test then
 * starts the thread, waits for its count line and presses keys through xdotool. The slots arrive
 * through a callback into a list guarded by a mutex, which the tests poll. The last test does
 * without a server and redirects stderr itself.
 */
#include "core/hotkey_thread.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "app/core/shell_test_support.h"
#include "support/child_process.h"
#include "support/poll_with_sleeps.h"

namespace zp::shell {
namespace {

// A private X server per test (its own display number), the test's stderr in a file, and the slots emitted.
class HotkeyThreadTest : public ::testing::Test {
 protected:
  // The order matters: the server has to report its display number before DISPLAY can be set, and
  // DISPLAY has to be set before the hotkey thread or xdotool connects.
  void SetUp() override {
    server_ = std::make_unique<zptest::ChildProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"}, true);
    ASSERT_TRUE(server_->running());
    std::string number;
    // The number may arrive in pieces, so reading goes on until the newline. The loop also ends
    // when nothing more can be read, which the assertion below turns into a failure.
    while (number.find('\n') == std::string::npos && server_->readSome(number)) {
    }
    ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb gave no display number";
    std::string display = ":";  // appended, not `":" + …`: GCC 12 at -O3 warns falsely on that form
    // The newline is left out: "99\n" gives ":99".
    display.append(number, 0, number.find('\n'));
    display_ = std::make_unique<zptest::ScopedEnv>("DISPLAY", display);
    std::fflush(stderr);
    // Keeps the original stderr open under another number, so TearDown can put it back.
    saved_stderr_ = ::dup(2);
    const int log = ::open(dir_.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::dup2(log, 2);
    ::close(log);
  }
  void TearDown() override {
    std::fflush(stderr);
    ::dup2(saved_stderr_, 2);
    ::close(saved_stderr_);
    server_.reset();  // the hotkey thread's connection ends with the server
  }

  void startHotkeys() {
    // The callback may run while the test is polling slots(), so both sides take mutex_.
    ASSERT_TRUE(spawn_hotkey_thread([this](int slot) {
      std::lock_guard lock(mutex_);
      slots_.push_back(slot);
    }));
  }
  std::string stderrText() const { return zptest::readFile(dir_.file("stderr")); }
  bool waitForCountLine() {
    // The count line comes after the attempts to register, so keys sent once it is there are not
    // too early to be caught.
    return zptest::pollWithSleepsUntil([&] { return stderrText().find(" registriert\n") != std::string::npos; });
  }
  std::vector<int> slots() {
    std::lock_guard lock(mutex_);
    return slots_;
  }
  bool waitForSlots(size_t count) {
    // More slots than asked for also end the wait; the exact comparison in the test then shows the
    // surplus.
    return zptest::pollWithSleepsUntil([&] { return slots().size() >= count; });
  }
  static void xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_EQ(zptest::runProgram(argv), 0);
  }

  zptest::TempDir dir_;
  std::unique_ptr<zptest::ChildProcess> server_;
  std::unique_ptr<zptest::ScopedEnv> display_;
  int saved_stderr_ = -1;
  std::mutex mutex_;
  std::vector<int> slots_;
};

TEST_F(HotkeyThreadTest, AllSixKeysAreRegisteredAndEachGivesItsSlot) {
  startHotkeys();
  ASSERT_TRUE(waitForCountLine());
  // The whole text is compared, so an additional message would fail too. The literal is split
  // because the F of "F6" would otherwise be read as a further hex digit of \x93.
  EXPECT_EQ(stderrText(),
            "[hotkeys] 6 von 6 globalen Hotkeys (F1\xe2\x80\x93"
            "F6) registriert\n");
  // A slot is the key's number minus one. The shuffled order tells real slots from a mere running
  // count.
  for (const char* key : {"F2", "F1", "F6", "F3", "F5", "F4"}) xdotool({"key", key});
  ASSERT_TRUE(waitForSlots(6));
  EXPECT_EQ(slots(), (std::vector<int>{1, 0, 5, 2, 4, 3}));
}

// Each check ends with a plain F1, so everything the keys before it emitted has arrived by then.
TEST_F(HotkeyThreadTest, LockKeysDoNotMatterOtherModifiersDo) {
  startHotkeys();
  ASSERT_TRUE(waitForCountLine());
  xdotool({"key", "Num_Lock"});
  // F5 is pressed with Num Lock on and F2 with both locks on; both locks are off again before the
  // keys with other modifiers follow.
  xdotool({"key", "F5"});
  xdotool({"key", "Caps_Lock"});
  xdotool({"key", "F2"});
  xdotool({"key", "Num_Lock"});
  xdotool({"key", "Caps_Lock"});
  // Only the plain F1 may emit here. Had shift+F6 come through, a 5 would stand before the final
  // 0.
  xdotool({"key", "shift+F6", "ctrl+F3", "alt+F4", "F1"});
  ASSERT_TRUE(waitForSlots(3));
  EXPECT_EQ(slots(), (std::vector<int>{4, 1, 0}));
}

TEST_F(HotkeyThreadTest, AKeyHeldByAnotherClientIsNotCountedAndNotReceived) {
  zptest::ChildProcess holder({ZP_GRAB_KEY_HELPER_PATH}, true);
  std::string ready;
  // The helper must own F3 before the hotkey thread starts, since the X server gives a key to the
  // client that grabs it first.
  while (ready.find("ready\n") == std::string::npos && holder.readSome(ready)) {
  }
  ASSERT_EQ(ready, "ready\n");
  startHotkeys();
  ASSERT_TRUE(waitForCountLine());
  EXPECT_EQ(stderrText(),
            "[hotkeys] 5 von 6 globalen Hotkeys (F1\xe2\x80\x93"
            "F6) registriert\n");
  xdotool({"key", "Num_Lock", "F3", "Num_Lock", "F3", "F2"});  // none of F3's lock variants stayed ours either
  ASSERT_TRUE(waitForSlots(1));
  EXPECT_EQ(slots(), std::vector<int>{1});
}

TEST_F(HotkeyThreadTest, AHeldKeyRepeats) {
  startHotkeys();
  ASSERT_TRUE(waitForCountLine());
  xdotool({"keydown", "F4"});
  // The result is kept and asserted after the keyup, so F4 is released even when the wait fails.
  // Three slots from one press need at least two repeats.
  const bool repeated = waitForSlots(3);
  xdotool({"keyup", "F4"});
  ASSERT_TRUE(repeated);
  const std::vector<int> seen = slots();
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int slot) { return slot == 3; }));
}

TEST(HotkeyThreadWithoutDisplay, ReportsNoneAndEnds) {
  zptest::TempDir dir;
  zptest::ScopedEnv no_display("DISPLAY", std::nullopt);
  std::fflush(stderr);
  const int saved = ::dup(2);
  const int log = ::open(dir.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ::dup2(log, 2);
  ::close(log);
  // The start succeeds even without a display; the failure shows only in the count line, as 0 of
  // 6.
  ASSERT_TRUE(spawn_hotkey_thread([](int) {}));
  // The outcome is stored and stderr restored before the assertion, which would otherwise leave
  // the test with descriptor 2 still on the file.
  const bool reported =
      zptest::pollWithSleepsUntil([&] { return zptest::readFile(dir.file("stderr")).find('\n') != std::string::npos; });
  ::dup2(saved, 2);
  ::close(saved);
  ASSERT_TRUE(reported);
  EXPECT_EQ(zptest::readFile(dir.file("stderr")),
            "[hotkeys] 0 von 6 globalen Hotkeys (F1\xe2\x80\x93"
            "F6) registriert\n");
}

}  // namespace
}  // namespace zp::shell

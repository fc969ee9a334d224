/*
 * Checks the text helpers and the line channel under the bridge without starting an engine. The
 * first tables pair an input with its exact set_voice command or UTF-8 verdict. The channel tests
 * follow lines from a sender to a receiver, and what each half notices once the other is gone.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/bridge/line_channel.h"
#include "core/bridge/set_voice_text.h"
#include "core/bridge/utf8_check.h"

namespace zp::shell {
namespace {

using namespace std::chrono_literals;

TEST(SetVoiceText, QuotesGoAndTheRestIsEscapedLikeTheEngineDoes) {
  struct Case {
    std::string id;
    std::string text;
  };
  const Case cases[] = {
      {"mls_5055", R"({"cmd":"set_voice","id":"mls_5055"})"},
      {"a\"b\"", R"({"cmd":"set_voice","id":"ab"})"},
      {"back\\slash", R"({"cmd":"set_voice","id":"back\\slash"})"},
      {"x\ny\rz\tw", R"({"cmd":"set_voice","id":"x\ny\rz\tw"})"},
      {std::string("\x01\x1f\x00", 3) + "\x7f", "{\"cmd\":\"set_voice\",\"id\":\"\\u0001\\u001f\\u0000\x7f\"}"},
      {"Stimme \xc3\xa4 \xf0\x9f\x8e\xa4", "{\"cmd\":\"set_voice\",\"id\":\"Stimme \xc3\xa4 \xf0\x9f\x8e\xa4\"}"},
      {"", R"({"cmd":"set_voice","id":""})"},
  };
  for (const Case& c : cases) EXPECT_EQ(set_voice_text(c.id), c.text) << c.id;
}

TEST(Utf8Check, AcceptsWellFormedTextOnly) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain {\"ok\":true}", true},
      {"\xc3\xa4\xe2\x80\x93\xf0\x9f\x8e\xa4", true},
      {"\xff", false},
      {"\xc3", false},              // cut short
      {"\xc0\xaf", false},          // overlong slash
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xe2\x28\xa1", false},      // bad continuation
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

TEST(LineChannel, DeliversInOrderThenReportsTimeoutOrClosure) {
  auto [sender, receiver] = make_line_channel();
  std::string line;
  EXPECT_EQ(receiver.receive_for(1ms, line), ReceiveStatus::timed_out);
  EXPECT_TRUE(sender.send("a"));
  EXPECT_TRUE(sender.send("b"));
  EXPECT_TRUE(sender.send("c"));
  EXPECT_EQ(receiver.queued(), 3u);
  ASSERT_EQ(receiver.receive_for(0ms, line), ReceiveStatus::line);
  EXPECT_EQ(line, "a");
  // Three lines were queued and one was taken, so two are discarded; "d" is then the only one
  // left.
  EXPECT_EQ(receiver.discard_waiting(), 2u);
  EXPECT_TRUE(sender.send("d"));
  { LineSender gone = std::move(sender); }
  // Queued lines still come after the sender is gone; then every wait returns at once as closed.
  ASSERT_EQ(receiver.receive_for(60s, line), ReceiveStatus::line);
  EXPECT_EQ(line, "d");
  EXPECT_EQ(receiver.receive_for(60s, line), ReceiveStatus::closed);
  EXPECT_STREQ(receive_failure_text(ReceiveStatus::closed), "channel is empty and sending half is closed");
  EXPECT_STREQ(receive_failure_text(ReceiveStatus::timed_out), "timed out waiting on channel");
}

TEST(LineChannel, SendFailsOnceTheReceiverIsGoneAndAWaitWakesForALineFromAnotherThread) {
  auto [sender, receiver] = make_line_channel();
  // The line comes after about 20 ms, far inside the 60 s wait, so the receiver must be woken by
  // it.
  std::thread later([&sender] {
    std::this_thread::sleep_for(20ms);
    sender.send("late");
  });
  std::string line;
  EXPECT_EQ(receiver.receive_for(60s, line), ReceiveStatus::line);
  EXPECT_EQ(line, "late");
  later.join();
  { LineReceiver gone = std::move(receiver); }
  // The failed send is how a sending thread learns that nobody will take its lines any more.
  EXPECT_FALSE(sender.send("nobody listens"));
}

}  // namespace
}  // namespace zp::shell

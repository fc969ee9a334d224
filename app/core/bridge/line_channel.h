#pragma once
// An unbounded queue of text lines between one sending thread and one receiving thread.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace zp::shell {

namespace detail {
struct ChannelState {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<std::string> lines;
  bool sender_gone = false;
  bool receiver_gone = false;
};
}  // namespace detail

// The sending end; destroying it closes the channel once the queued lines are taken.
class LineSender {
 public:
  explicit LineSender(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {}
  ~LineSender();
  LineSender(LineSender&&) noexcept = default;
  LineSender& operator=(LineSender&&) = delete;
  LineSender(const LineSender&) = delete;
  LineSender& operator=(const LineSender&) = delete;

  // Queues `line`; false when the receiving end is gone (the line is dropped).
  bool send(std::string line);

 private:
  std::shared_ptr<detail::ChannelState> state_;
};

enum class ReceiveStatus { line, timed_out, closed };

// The receiving end; destroying it makes every later send fail.
class LineReceiver {
 public:
  explicit LineReceiver(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {}
  ~LineReceiver();
  LineReceiver(LineReceiver&&) noexcept = default;
  LineReceiver& operator=(LineReceiver&&) = delete;
  LineReceiver(const LineReceiver&) = delete;
  LineReceiver& operator=(const LineReceiver&) = delete;

  // Waits up to `timeout` for the next line; returns at once with `closed` when the sender is gone and the queue empty.
  ReceiveStatus receive_for(std::chrono::milliseconds timeout, std::string& line);
  // Drops every line already queued; returns how many.
  size_t discard_waiting();
  // How many lines are queued now.
  size_t queued() const;

 private:
  std::shared_ptr<detail::ChannelState> state_;
};

// Text of a failed receive, as the engine exchange reports it.
const char* receive_failure_text(ReceiveStatus status);

std::pair<LineSender, LineReceiver> make_line_channel();

}  // namespace zp::shell

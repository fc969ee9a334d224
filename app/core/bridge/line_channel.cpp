/*
 * Connects two threads through a shared state that lives until both ends are gone. Each end sets
 * its own flag under the mutex when destroyed, which is how the other learns of it.
 */
#include "core/bridge/line_channel.h"

namespace zp::shell {

LineSender::~LineSender() {
  if (!state_) return;  // moved from
  {
    // Changing the flag under the mutex keeps a receiver that has just checked it, but is not yet
    // asleep, from missing the wake-up.
    std::lock_guard lock(state_->mutex);
    state_->sender_gone = true;
  }
  state_->arrived.notify_all();
}

bool LineSender::send(std::string line) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->receiver_gone) return false;
    state_->lines.push_back(std::move(line));
  }
  state_->arrived.notify_one();
  return true;
}

LineReceiver::~LineReceiver() {
  if (!state_) return;  // moved from
  std::lock_guard lock(state_->mutex);
  state_->receiver_gone = true;
  // The sender may keep the state alive much longer, so unread lines are freed now.
  state_->lines.clear();
}

ReceiveStatus LineReceiver::receive_for(std::chrono::milliseconds timeout, std::string& line) {
  std::unique_lock lock(state_->mutex);
  const bool ready =
      state_->arrived.wait_for(lock, timeout, [this] { return !state_->lines.empty() || state_->sender_gone; });
  // The queue is looked at before the flag, so lines sent before the sender went are still
  // delivered.
  if (!state_->lines.empty()) {
    line = std::move(state_->lines.front());
    state_->lines.pop_front();
    return ReceiveStatus::line;
  }
  // With the queue empty, ready can only mean that the sender is gone.
  return ready ? ReceiveStatus::closed : ReceiveStatus::timed_out;
}

size_t LineReceiver::discard_waiting() {
  std::lock_guard lock(state_->mutex);
  const size_t count = state_->lines.size();
  state_->lines.clear();
  return count;
}

size_t LineReceiver::queued() const {
  std::lock_guard lock(state_->mutex);
  return state_->lines.size();
}

const char* receive_failure_text(ReceiveStatus status) {
  return status == ReceiveStatus::closed ? "channel is empty and sending half is closed"
                                         : "timed out waiting on channel";
}

std::pair<LineSender, LineReceiver> make_line_channel() {
  auto state = std::make_shared<detail::ChannelState>();
  return {LineSender(state), LineReceiver(state)};
}

}  // namespace zp::shell

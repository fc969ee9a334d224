#pragma once
// Waiting for a condition that another thread or process brings about, by polling it with sleeps in between (a test
// on the GTK loop spins the loop instead: spinGtkUntil).
#include <chrono>
#include <thread>

namespace zptest {

// Polls `condition`, sleeping `pause` between polls, until it holds or `limit` has passed; its last result. The limit
// only keeps a broken test from hanging: nothing relies on it being reached or not.
template <typename Condition>
bool pollWithSleepsUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(60),
                         std::chrono::milliseconds pause = std::chrono::milliseconds(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return condition();
    std::this_thread::sleep_for(pause);
  }
  return true;
}

}  // namespace zptest

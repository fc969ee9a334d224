#pragma once
// Global hotkeys F1 to F6 on a thread of their own.
#include <functional>

namespace zp::shell {

// Starts the detached hotkey thread; emit(slot 0..5) is called on that thread for every press (and key repeat).
// Writes the "[hotkeys] N von 6 …" line on stderr. Returns false when the thread cannot be started.
bool spawn_hotkey_thread(std::function<void(int slot)> emit);

}  // namespace zp::shell

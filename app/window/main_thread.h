#pragma once
// Handing work to the GTK main loop from any thread.
#include <functional>

namespace zp::window {

// Runs `work` on the main loop's thread: at once when called there inside the loop, otherwise as soon as the loop
// gets to it.
void runOnMainThread(std::function<void()> work);

}  // namespace zp::window

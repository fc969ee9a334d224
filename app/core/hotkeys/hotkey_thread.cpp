#include "core/hotkey_thread.h"

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "core/hotkeys/hotkey_grabs.h"

namespace zp::shell {
namespace {

void report_count(int registered) {
  std::fprintf(stderr, "[hotkeys] %d von 6 globalen Hotkeys (F1\u2013F6) registriert\n", registered);
  std::fflush(stderr);
}

// Owns its own connection for the rest of the process; ends when the display goes away.
void run_hotkeys(const std::function<void(int slot)>& emit) {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    report_count(0);
    return;
  }
  const HotkeyGrabs grabs = grab_function_keys(connection);
  report_count(grabs.registered);
  while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
    if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
      const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
      const int slot = hotkey_slot(grabs, press->detail, press->state);
      if (slot >= 0) {
        try {
          emit(slot);
        } catch (...) {
          // A failed emit is dropped; the keys keep working.
        }
      }
    }
    std::free(event);
  }
  xcb_disconnect(connection);
}

}  // namespace

bool spawn_hotkey_thread(std::function<void(int slot)> emit) {
  try {
    std::thread(run_hotkeys, std::move(emit)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace zp::shell

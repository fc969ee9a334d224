#pragma once
// Grabbing F1 to F6 on the X display's root window and telling their presses apart.
#include <xcb/xcb.h>

#include <array>
#include <cstdint>

namespace zp::shell {

// The keys of slots 0..5, as the display's keycodes (0: the key is not on the keyboard or not grabbed).
struct HotkeyGrabs {
  std::array<xcb_keycode_t, 6> keycodes{};
  int registered = 0;  // keys held with every lock combination
};

// Grabs each of F1..F6 on the first screen's root window with no modifier, Lock, Mod2 (NumLock) and both, as checked
// requests. A key any of whose grabs fails (another client holds it) is released again and not counted.
HotkeyGrabs grab_function_keys(xcb_connection_t* connection);

// The slot 0..5 of a key press, or -1 when it is no grabbed key or other modifiers than Lock and Mod2 are down.
int hotkey_slot(const HotkeyGrabs& grabs, xcb_keycode_t keycode, uint16_t state);

}  // namespace zp::shell

/*
 * Looks up the keycodes of six consecutive function keys, grabs them on the root window and maps
 * later key presses back to a slot. The slot index links the steps: find_keycodes fills an array
 * by it, grab_function_keys keeps the entries whose four grabs all succeeded, and hotkey_slot
 * searches what was kept. Zero marks an empty slot throughout, which is unambiguous because X
 * keycodes start at 8.
 */
#include "core/hotkeys/hotkey_grabs.h"

#include <cstdlib>
#include <memory>

namespace zp::shell {
namespace {

constexpr uint32_t kKeysymF1 = 0xffbe;  // F2..F6 follow in order
// X matches a grab's modifiers exactly, so a key grabbed with 0 alone would go silent while
// CapsLock or NumLock is on. The cookie loop relies on there being four entries.
constexpr uint16_t kLockCombinations[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

// First keycode of each function key in the keyboard mapping.
std::array<xcb_keycode_t, 6> find_keycodes(xcb_connection_t* connection) {
  std::array<xcb_keycode_t, 6> keycodes{};
  const xcb_setup_t* setup = xcb_get_setup(connection);
  const int count = setup->max_keycode - setup->min_keycode + 1;
  XcbReply<xcb_get_keyboard_mapping_reply_t> mapping(
      xcb_get_keyboard_mapping_reply(connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count),
                                     nullptr),
      &std::free);
  if (!mapping) return keycodes;
  const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
  const int per_code = mapping->keysyms_per_keycode;
  for (int code = 0; code < count; ++code) {
    for (int column = 0; column < per_code; ++column) {
      // The reply is one flat table, per_code entries to a keycode: with 7 columns, code 2 and
      // column 1 give index 15.
      const uint32_t keysym = keysyms[code * per_code + column];
      if (keysym < kKeysymF1 || keysym >= kKeysymF1 + 6) continue;
      xcb_keycode_t& slot = keycodes[keysym - kKeysymF1];
      // A keysym may appear at several keycodes or columns; the first one found stays. With
      // min_keycode 8, code 59 gives keycode 67.
      if (slot == 0) slot = static_cast<xcb_keycode_t>(setup->min_keycode + code);
    }
  }
  return keycodes;
}

}  // namespace

HotkeyGrabs grab_function_keys(xcb_connection_t* connection) {
  HotkeyGrabs grabs;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  if (!screen) return grabs;
  const std::array<xcb_keycode_t, 6> keycodes = find_keycodes(connection);
  for (size_t key = 0; key < keycodes.size(); ++key) {
    if (keycodes[key] == 0) continue;
    xcb_void_cookie_t cookies[4];
    for (size_t i = 0; i < 4; ++i) {
      // All four requests are sent before the first check, which saves a wait for the server after
      // each one.
      cookies[i] = xcb_grab_key_checked(connection, 1, screen->root, kLockCombinations[i], keycodes[key],
                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    }
    bool all_held = true;
    for (const xcb_void_cookie_t cookie : cookies) {
      if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
        all_held = false;
        std::free(error);
      }
    }
    // A key held in only some lock states would work or fail with CapsLock and NumLock, so a
    // partial set is given up.
    if (!all_held) {
      // Releases only our own grabs: an ungrab never touches another client's.
      for (const uint16_t modifiers : kLockCombinations)
        xcb_ungrab_key(connection, keycodes[key], screen->root, modifiers);
      xcb_flush(connection);
      continue;
    }
    grabs.keycodes[key] = keycodes[key];
    ++grabs.registered;
  }
  return grabs;
}

int hotkey_slot(const HotkeyGrabs& grabs, xcb_keycode_t keycode, uint16_t state) {
  constexpr uint16_t kModifierKeys = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 |
                                     XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5;
  // The first mask drops the pointer button bits, which share this field. State 0x112 (button 1,
  // Mod2, Lock) leaves 0 and passes; 0x3 (Lock, Shift) leaves 1 and is refused.
  if ((state & kModifierKeys & ~(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2)) != 0) return -1;
  // Without this, keycode 0 would match the first empty slot.
  if (keycode == 0) return -1;
  for (size_t slot = 0; slot < grabs.keycodes.size(); ++slot) {
    if (grabs.keycodes[slot] == keycode) return static_cast<int>(slot);
  }
  return -1;
}

}  // namespace zp::shell

// Another X client holding F3: grabs it on the root window without modifiers, says "ready" on stdout, then waits
// until it is ended.
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

// The connection stays open to the end, because the X server drops a client's grabs when its
// connection closes.
int main() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) return 1;
  const xcb_setup_t* setup = xcb_get_setup(connection);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
  // Both ends of the keycode range are in use, hence the + 1: 8 to 255 makes 248 keycodes.
  const int count = setup->max_keycode - setup->min_keycode + 1;
  xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
      connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr);
  if (!mapping) return 1;
  const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
  xcb_keycode_t f3 = 0;
  for (int code = 0; code < count && f3 == 0; ++code) {
    for (int column = 0; column < mapping->keysyms_per_keycode; ++column) {
      // The reply is one flat table with a row per keycode, row 0 being min_keycode. With 7
      // columns and a minimum of 8, row 61 starts at entry 427 and stands for keycode 69.
      if (keysyms[code * mapping->keysyms_per_keycode + column] == 0xffc0) f3 = setup->min_keycode + code;
    }
  }
  std::free(mapping);
  if (f3 == 0) return 1;
  // The check waits for the server's verdict, so "ready" is printed only once the grab is in
  // force.
  xcb_generic_error_t* error = xcb_request_check(
      connection, xcb_grab_key_checked(connection, 1, screen->root, 0, f3, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  if (error) return 1;
  std::printf("ready\n");
  // Stdout into a pipe is buffered, and this process never exits by itself to flush it.
  std::fflush(stdout);
  for (;;) pause();
}

// The live window tests need GTK on the X11 display their runner provides.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    fprintf(stderr, "no X11 display\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}

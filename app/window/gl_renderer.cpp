/*
 * Finds out which OpenGL renderer the display uses and whether its name is that of a software
 * rasterizer. The two functions share no state: displayGlRenderer yields a name that
 * isSoftwareRenderer can judge.
 */
#include "window/gl_renderer.h"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace zp::window {

bool isSoftwareRenderer(std::string_view renderer) {
  std::string lower(renderer);
  // Taken as unsigned char because std::tolower is undefined for negative values.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  constexpr std::array<std::string_view, 4> kSoftware = {"llvmpipe", "softpipe", "swrast", "software"};
  return std::any_of(kSoftware.begin(), kSoftware.end(),
                     [&lower](std::string_view name) { return lower.find(name) != std::string::npos; });
}

std::optional<std::string> displayGlRenderer() {
  GtkWidget* probe = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Realizing creates the GdkWindow the context needs, without showing it.
  gtk_widget_realize(probe);
  std::optional<std::string> renderer;
  GError* error = nullptr;
  if (GdkGLContext* context = gdk_window_create_gl_context(gtk_widget_get_window(probe), &error)) {
    if (gdk_gl_context_realize(context, &error)) {
      gdk_gl_context_make_current(context);
      // Copied while the context is current; a null name leaves the result empty.
      if (const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) renderer = name;
      gdk_gl_context_clear_current();
    }
    g_object_unref(context);
  }
  g_clear_error(&error);
  gtk_widget_destroy(probe);
  return renderer;
}

}  // namespace zp::window

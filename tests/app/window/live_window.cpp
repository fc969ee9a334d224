/*
 * Opens a real shell window for the tests and lets them run scripts in its page, measure it and
 * take its picture. Whatever needs GTK to make progress goes through spinGtkUntil, which runs the
 * main loop on the calling thread until a condition holds; the constructor uses it to wait for the
 * page, and eval to wait for a script's answer. Geometry and pictures come from external X tools
 * that are given the window's id.
 */
#include "app/window/live_window.h"

#include <gdk/gdkx.h>

#include <cstdlib>
#include <sstream>

#include "support/child_process.h"

namespace zptest {

bool spinGtkUntil(const std::function<bool()>& condition, int timeoutMs) {
  // The clock counts microseconds, so 20000 ms become 20000000. Widening before the multiplication
  // keeps long timeouts from overflowing an int.
  const gint64 deadline = g_get_monotonic_time() + gint64{timeoutMs} * 1000;
  while (!condition()) {
    if (g_get_monotonic_time() > deadline) return false;
    // A timer wakes the loop now and then, so conditions outside GTK (other processes) are seen too.
    bool fired = false;
    // The inner loop below does not end before this timer has fired, so the pointer to the local
    // flag stays valid. The timer removes itself after one run, and each slice adds a new one.
    g_timeout_add(
        20,
        [](gpointer flag) {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &fired);
    // The loop runs for the whole slice, so sources of every priority get their turn.
    while (!fired) g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

WindowGeometry xGeometry(unsigned long xid) {
  std::string output;
  // When the tool fails, the result keeps its -1 defaults.
  if (runProgram({"xwininfo", "-id", std::to_string(xid)}, &output) != 0) return {};
  WindowGeometry geometry;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const auto value = [&](const char* label, int& field) {
      // Each line is tried against all four labels: "  Width: 640" sets width to 640, as atoi
      // skips the blank. A label that never appears leaves its field at -1.
      const auto at = line.find(label);
      if (at != std::string::npos) field = std::atoi(line.c_str() + at + std::string(label).size());
    };
    value("Absolute upper-left X:", geometry.x);
    value("Absolute upper-left Y:", geometry.y);
    value("Width:", geometry.width);
    value("Height:", geometry.height);
  }
  return geometry;
}

LiveWindow::LiveWindow(zp::window::CommandHandler command, std::string dataDirectory)
    : dataDirectory_(std::move(dataDirectory)) {
  context_ = zp::context::buildAppContext(zp::context::windowFixturePage());
  if (dataDirectory_.empty()) {
    ownDataDirectory_ = std::make_unique<TempDir>();
    dataDirectory_ = ownDataDirectory_->path();
  }
  // The handler writes closed_, which is declared before shell_ and therefore outlives the window.
  shell_ = std::make_unique<zp::window::ShellWindow>(context_, std::move(command), dataDirectory_,
                                                     [this] { closed_ = true; });
  spinGtkUntil([this] { return !webkit_web_view_is_loading(shell_->webView()); });
  // The view's own loading state can be over before the document is complete, so the page is asked
  // as well. The answer is JSON, hence the quotes inside the expected text.
  spinGtkUntil([this] { return eval("return document.readyState;") == "\"complete\""; });
}

LiveWindow::~LiveWindow() {
  // Ends the window explicitly while the other members, among them the data folder and closed_,
  // still exist.
  shell_.reset();
}

std::string LiveWindow::eval(const std::string& body) {
  if (closed_) return "ERROR: closed";
  struct Call {
    bool done = false;
    std::string result;
  };
  // Shared with the callback, which may come after a timed-out wait has returned.
  auto call = std::make_shared<Call>();
  // The body becomes an async function, so it may use await and must return its result: "return 1
  // + 1;" gives the text "2".
  const std::string wrapped = "return JSON.stringify(await (async () => {" + body + "})());";
  webkit_web_view_call_async_javascript_function(
      shell_->webView(), wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        // Takes over the heap-allocated shared pointer passed as user data and frees it when the
        // callback ends, on success and on error.
        std::unique_ptr<std::shared_ptr<Call>> held(static_cast<std::shared_ptr<Call>*>(data));
        Call* call = held->get();
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (value) {
          // JSON.stringify gives undefined when the body returns nothing, so that case gets a text
          // of its own.
          char* text = jsc_value_is_undefined(value) ? g_strdup("undefined") : jsc_value_to_string(value);
          call->result = text;
          g_free(text);
          g_object_unref(value);
        } else {
          call->result = std::string("ERROR: ") + (error ? error->message : "?");
          if (error) g_error_free(error);
        }
        call->done = true;
      },
      new std::shared_ptr<Call>(call));
  // After a timeout the callback may still come; its own share keeps the Call alive until then.
  if (!spinGtkUntil([&] { return call->done; }, 60000)) return "ERROR: timeout";
  return call->result;
}

double LiveWindow::screenshot(const std::string& path) {
  // A failure of either tool gives -1, which no real deviation can be, so it differs from the 0 of
  // a blank picture.
  if (runProgram({"import", "-window", std::to_string(xid()), path}) != 0) return -1.0;
  std::string deviation;
  if (runProgram({"convert", path, "-format", "%[fx:standard_deviation]", "info:"}, &deviation) != 0) return -1.0;
  return std::atof(deviation.c_str());
}

unsigned long LiveWindow::xid() const {
  // The GDK window exists only once the widget is realized, so the id can be asked for only from
  // then on.
  return GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(shell_->gtkWindow())));
}

}  // namespace zptest

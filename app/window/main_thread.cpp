/*
 * Moves the work to the heap and gives it to the default main context, which runs it once through
 * runWork and then frees it through deleteWork.
 */
#include "window/main_thread.h"

#include <glib.h>

namespace zp::window {
namespace {

gboolean runWork(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void deleteWork(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void runOnMainThread(std::function<void()> work) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &runWork, new std::function<void()>(std::move(work)),
                             &deleteWork);
}

}  // namespace zp::window

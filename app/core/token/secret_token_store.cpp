/*
 * Keeps one token in the desktop keyring through libsecret and makes its asynchronous calls look
 * like blocking ones with a time limit. Each method gives run_bounded one function that starts the
 * call and one that reads its result. run_bounded drives a private main context until on_finished
 * reports or on_give_up ends the wait. Store, load and clear must use the same schema and kind
 * attribute, as these are what the entry is found by.
 */
#include "core/token/secret_token_store.h"

#include <libsecret/secret.h>

#include <functional>

namespace zp::shell {
namespace {

const SecretSchema* token_schema() {
  // Static, so the pointer stays good even for a call that run_bounded has abandoned.
  static const SecretSchema schema = {
      "com.zirpomat.app.Token",
      SECRET_SCHEMA_NONE,
      {{"kind", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

constexpr char kKind[] = "session";
constexpr char kLabel[] = "Zirpomat-Anmeldung";
constexpr char kTimeoutText[] = "Der Schlüsselbund hat nicht rechtzeitig geantwortet (gesperrt?)";

// One asynchronous call in flight: filled by its callback on this thread's own main context.
struct Call {
  bool done = false;
  GAsyncResult* result = nullptr;
};

void on_finished(GObject*, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<Call*>(data);
  // The result is only lent to the callback; this reference keeps it for finish, and run_bounded
  // drops it afterwards.
  call->result = G_ASYNC_RESULT(g_object_ref(result));
  call->done = true;
}

gboolean on_deadline(gpointer data) {
  // This does not end the loop itself: the cancelled call still has to report through on_finished.
  g_cancellable_cancel(G_CANCELLABLE(data));
  return G_SOURCE_REMOVE;
}

gboolean on_give_up(gpointer data) {
  *static_cast<bool*>(data) = true;
  return G_SOURCE_REMOVE;
}

// The caller gets its own reference beside the context's and gives it back with remove_source.
GSource* attach_timeout(GMainContext* context, guint milliseconds, GSourceFunc callback, gpointer data) {
  GSource* source = g_timeout_source_new(milliseconds);
  g_source_set_callback(source, callback, data, nullptr);
  g_source_attach(source, context);
  return source;
}

void remove_source(GSource* source) {
  // Destroying a source that has already fired does no harm, so both timers can be removed
  // whichever of them ran.
  g_source_destroy(source);
  g_source_unref(source);
}

// Starts `begin` on a private main context of this thread and waits for it at most `wait`; then `finish` reads the
// result. A call that does not even end after its cancellation is abandoned (its context and state are leaked on
// purpose, as its callback may still come).
bool run_bounded(std::chrono::milliseconds wait,
                 const std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>& begin,
                 const std::function<bool(GAsyncResult*, GError**)>& finish, std::string& error) {
  GMainContext* context = g_main_context_new();
  // Must come before begin: GLib delivers the callback to the context that is the thread's default
  // when the call starts, and the loop below serves only this one.
  g_main_context_push_thread_default(context);
  GCancellable* cancellable = g_cancellable_new();
  // On the heap because an abandoned call may still write to it after this function has returned.
  auto* call = new Call();
  begin(cancellable, on_finished, call);

  // After the deadline the call is cancelled; it gets two more seconds to end before it is abandoned.
  const auto milliseconds = static_cast<guint>(wait.count());
  bool abandoned = false;
  GSource* deadline = attach_timeout(context, milliseconds, on_deadline, cancellable);
  // With a wait of 5000 ms, cancellation comes at 5000 and giving up at 7000. Both timers also
  // wake the blocking iteration below.
  GSource* give_up = attach_timeout(context, milliseconds + 2000, on_give_up, &abandoned);
  while (!call->done && !abandoned) g_main_context_iteration(context, TRUE);
  remove_source(deadline);
  // This source points at the local `abandoned`, so it must not outlive the function.
  remove_source(give_up);
  const bool cancelled = g_cancellable_is_cancelled(cancellable);

  bool ok = false;
  if (call->done) {
    GError* failure = nullptr;
    ok = finish(call->result, &failure);
    if (!ok) {
      // Cancellation only picks the error text; a call that still succeeds after the deadline
      // counts as a success.
      if (cancelled) {
        error = kTimeoutText;
      } else {
        error = std::string("Schlüsselbund nicht verfügbar: ") + (failure ? failure->message : "unbekannter Fehler");
      }
    }
    if (failure) g_error_free(failure);
    g_object_unref(call->result);
    delete call;
    g_object_unref(cancellable);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  } else {
    error = kTimeoutText;
    // Popped even here, or later calls on this thread would start on the abandoned context.
    g_main_context_pop_thread_default(context);
  }
  return ok;
}

}  // namespace

bool SecretTokenStore::store(const std::string& token, std::string& error) {
  return run_bounded(
      wait_,
      [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        secret_password_store(token_schema(), SECRET_COLLECTION_DEFAULT, kLabel, token.c_str(), cancellable, done, data,
                              "kind", kKind, nullptr);
      },
      [](GAsyncResult* result, GError** failure) { return secret_password_store_finish(result, failure) == TRUE; },
      error);
}

bool SecretTokenStore::load(std::optional<std::string>& token, std::string& error) {
  // Cleared first, so true with an empty `token` means that nothing is stored.
  token.reset();
  return run_bounded(
      wait_,
      [](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        secret_password_lookup(token_schema(), cancellable, done, data, "kind", kKind, nullptr);
      },
      [&token](GAsyncResult* result, GError** failure) {
        gchar* found = secret_password_lookup_finish(result, failure);
        // A null `found` stands for both a failure and a missing entry; only the error tells them
        // apart.
        if (*failure) return false;
        if (found) {
          token = std::string(found);
          secret_password_free(found);
        }
        return true;
      },
      error);
}

bool SecretTokenStore::clear(std::string& error) {
  return run_bounded(
      wait_,
      [](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        secret_password_clear(token_schema(), cancellable, done, data, "kind", kKind, nullptr);
      },
      [](GAsyncResult* result, GError** failure) {
        // The return value is also false when there was nothing to remove, so the error alone
        // decides and clearing twice succeeds.
        secret_password_clear_finish(result, failure);
        return *failure == nullptr;
      },
      error);
}

TokenStore& process_token_store() {
  // Created at the first call and never destroyed, so threads still running at process exit can go
  // on using it.
  static TokenStore* store = new SecretTokenStore();
  return *store;
}

}  // namespace zp::shell

/*
 * Joins the page's injected script to the shell. Each script message arrives in onScriptMessage,
 * is split by the State's reader and dispatched by its kind; the answer goes back through a
 * PendingReply as JSON text. Commands may answer later from another thread, and emitters may be
 * called from any, so both hop to the main thread before touching a reply or the State, which
 * therefore needs no lock. Events travel the other way: they queue in the State until a pending
 * "events" call carries them to the page.
 */
#include "window/script_bridge.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <set>
#include <vector>

#include "window/main_thread.h"
#include "window/shell_message.h"
#include "window/shell_script.h"

namespace zp::window {

using nlohmann::json;

namespace {

// A reply WebKit waits for, with the script context its value is made in. Answered and released on the main
// thread only, whichever thread drops the last reference.
class PendingReply {
 public:
  // Takes its own references, since the reply and the context must outlast the signal handler when
  // a command answers later.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  // The pointers are copied into locals because the release may run after this object is gone;
  // capturing `this` would dangle.
  ~PendingReply() {
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* context = context_;
    runOnMainThread([reply, context] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // Main thread: resolves the page's call with the answer's JSON text.
  void answer(const json& answer) {
    const std::string text = answer.dump();
    JSCValue* value = jsc_value_new_string(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

json failure(std::string text) {
  return {{"ok", false}, {"error", std::move(text)}};
}
json success(json value) {
  return {{"ok", true}, {"value", std::move(value)}};
}

// The command's answer as the page gets it: the value parsed from its JSON text, or the plain error text.
json commandAnswer(bool ok, const std::string& text) {
  if (!ok) return failure(text);
  // Parses without exceptions: malformed text gives a discarded value, which becomes an error
  // answer instead of a throw inside the main loop.
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded()) return failure("Ungültige Antwort des Befehls");
  return success(std::move(value));
}

}  // namespace

// Owned by the bridge through a shared_ptr. The signal handler holds a raw pointer to it and
// emitters hold weak ones, so neither keeps it alive.
struct ScriptBridge::State {
  CommandHandler command;
  WindowAction windowAction;
  ControlsReport controlsMoved;
  std::set<std::string> listened;  // event names the page has listeners for
  json queuedEvents = json::array();
  std::vector<std::shared_ptr<PendingReply>> eventWaiters;
  ShellMessageReader reader;

  // Main thread: an event nobody listens to is dropped, so it never reaches a listener that comes later.
  void emit(const std::string& name, json payload) {
    if (!listened.contains(name)) return;
    queuedEvents.push_back({{"event", name}, {"payload", std::move(payload)}});
    flushEvents();
  }

  // Main thread: a new document listens to nothing yet, and the calls of the one before it are gone with it.
  void startDocument() {
    listened.clear();
    queuedEvents = json::array();
    eventWaiters.clear();
    reader.reset();
    controlsMoved({});
  }

  // Main thread: the page's whole set of listened names; queued events of names it left are dropped.
  void listenTo(std::set<std::string> names) {
    listened = std::move(names);
    json kept = json::array();
    for (json& event : queuedEvents) {
      if (listened.contains(event["event"].get<std::string>())) kept.push_back(std::move(event));
    }
    queuedEvents = std::move(kept);
  }

  // Main thread: hands every queued event to every waiting event call.
  void flushEvents() {
    // Delivery needs both sides. Two events emitted while the page handles an earlier batch stay
    // queued, and its next "events" call gets both in one array, in the order emitted.
    if (queuedEvents.empty() || eventWaiters.empty()) return;
    const json answer = success(queuedEvents);
    for (auto& waiter : eventWaiters) waiter->answer(answer);
    eventWaiters.clear();
    queuedEvents = json::array();
  }
};

namespace {

// Checks only the command's name and the first character of the arguments; empty argument text
// passes as a call without any.
void handleInvoke(ScriptBridge::State& state, ShellMessage message, std::shared_ptr<PendingReply> reply) {
  const json& head = message.head;
  if (!head.contains("cmd") || !head["cmd"].is_string()) {
    reply->answer(failure("Befehlsname fehlt"));
    return;
  }
  if (!message.argsJson.empty() && !looksLikeJsonObject(message.argsJson)) {
    reply->answer(failure("Argumente müssen ein Objekt sein"));
    return;
  }
  // Shared by all copies of the responder. The exchange lets the first answer through and drops
  // later ones, even when two threads answer at the same moment.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  CommandResponder respond = [reply, answered](bool ok, std::string text) {
    if (answered->exchange(true)) return;
    runOnMainThread([reply, ok, text = std::move(text)] { reply->answer(commandAnswer(ok, text)); });
  };
  state.command(head["cmd"].get<std::string>(), std::move(message.argsJson), std::move(respond));
}

gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* state = static_cast<ScriptBridge::State*>(data);
  // Made before any check, so that each branch below has a reply to answer, also for unreadable
  // messages.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  ShellMessage read;
  // A value that is not a string leaves the head null, which the object check below turns into an
  // error answer.
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    read = state->reader.read(text);
    g_free(text);
  }
  const json& message = read.head;
  if (!message.is_object() || !message.contains("kind") || !message["kind"].is_string()) {
    pending->answer(failure("Ungültige Nachricht an die Shell"));
    return TRUE;
  }
  // A copy, because the invoke branch moves the message it came from.
  const std::string kind = message["kind"];
  if (kind == "invoke") {
    handleInvoke(*state, std::move(read), std::move(pending));
  } else if (kind == "args") {
    // The reader has already kept the piece for the invoke that follows; only the acknowledgement
    // is left to do.
    pending->answer(success(nullptr));
  } else if (kind == "events") {
    // Left unanswered until there is something to deliver; the flush answers at once if events are
    // already queued.
    state->eventWaiters.push_back(std::move(pending));
    state->flushEvents();
  } else if (kind == "document") {
    state->startDocument();
    pending->answer(success(nullptr));
  } else if (kind == "listening" && message.contains("names") && message["names"].is_array()) {
    std::set<std::string> names;
    for (const json& name : message["names"]) {
      if (name.is_string()) names.insert(name.get<std::string>());
    }
    state->listenTo(std::move(names));
    pending->answer(success(nullptr));
  } else if (kind == "controls" && message.contains("rects") && message["rects"].is_array()) {
    std::vector<WindowRect> controls;
    for (const json& rect : message["rects"]) {
      // Takes only entries of exactly four numbers, in the order left, top, width, height. Others
      // are skipped without failing the whole report.
      if (rect.is_array() && rect.size() == 4 &&
          std::all_of(rect.begin(), rect.end(), [](const json& n) { return n.is_number(); })) {
        controls.push_back(
            {rect[0].get<double>(), rect[1].get<double>(), rect[2].get<double>(), rect[3].get<double>()});
      }
    }
    state->controlsMoved(std::move(controls));
    pending->answer(success(nullptr));
  } else if (kind == "window" && message.contains("action") && message["action"].is_string()) {
    const std::string action = message["action"];
    pending->answer(state->windowAction(action) ? success(nullptr) : failure("Unbekannte Fensteraktion: " + action));
  } else {
    pending->answer(failure("Ungültige Nachricht an die Shell"));
  }
  return TRUE;
}

}  // namespace

ScriptBridge::ScriptBridge(WebKitUserContentManager* manager, CommandHandler command, WindowAction windowAction,
                           ControlsReport controlsMoved)
    : manager_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(manager))),
      state_(std::make_shared<State>(
          State{std::move(command), std::move(windowAction), std::move(controlsMoved), {}, json::array(), {}, {}})) {
  const std::string handler(kShellMessageHandler);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager_, handler.c_str(), nullptr);
  const std::string signal = "script-message-with-reply-received::" + handler;
  // The detail in the signal's name limits the callback to this handler's messages. The State goes
  // along as a raw pointer, valid until the destructor disconnects it.
  handlerId_ = g_signal_connect(manager_, signal.c_str(), G_CALLBACK(onScriptMessage), state_.get());

  const std::string source(shellScriptSource());
  const char* const allowList[] = {"zp://localhost/*", nullptr};
  // Injected at document start, so the shell object exists before the page's own scripts run, and
  // only into the top frame of the packed page's origin.
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList, nullptr);
  webkit_user_content_manager_add_script(manager_, script);
  webkit_user_script_unref(script);
}

ScriptBridge::~ScriptBridge() {
  // Disconnected before the members are destroyed, because the callback uses the State without
  // owning it.
  g_signal_handler_disconnect(manager_, handlerId_);
  webkit_user_content_manager_unregister_script_message_handler(manager_, std::string(kShellMessageHandler).c_str());
  g_object_unref(manager_);
}

EventEmitter ScriptBridge::emitter() const {
  std::weak_ptr<State> weak = state_;
  return [weak](std::string name, std::string payloadJson) {
    runOnMainThread([weak, name = std::move(name), payloadJson = std::move(payloadJson)] {
      // Locked only here, on the main thread, where the bridge may have gone since the event was
      // emitted.
      auto state = weak.lock();
      if (!state) return;
      json payload = json::parse(payloadJson, nullptr, false);
      // Text that is no valid JSON still produces the event, with a null payload; the text 3
      // arrives as the number 3.
      if (payload.is_discarded()) payload = nullptr;
      state->emit(name, std::move(payload));
    });
  };
}

}  // namespace zp::window

// window.__ZP_SHELL__ in the real window: commands, events, the shell object's shape, policy and navigation.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/window/fake_window_suite.h"
#include "support/temp_dir.h"

namespace {

// Exercises the script interface from both ends: page script calls commands and listens for
// events, while the test emits events through the shell's emitter, often from another thread. Most
// cases share the fixture's static window_, so listeners and globals of one case stay in the page
// for the next unless it is reloaded; a case that needs an untouched document opens its own
// LiveWindow. Emitted events arrive later, so the tests poll a list kept on the page before they
// compare it. Further cases cover the served headers, refused navigation and storage that outlives
// a window.
class ScriptInterface : public zptest::FakeWindowSuite {};

TEST_F(ScriptInterface, InvokeResolvesWithTheValueAndRejectsWithThePlainErrorText) {
  // One call as it is written after the shell object's name, and the JSON text of what became of
  // it.
  struct Case {
    const char* call;
    const char* outcome;
  };
  // The outcomes are compared as text, so key order counts: the args command gives its object back
  // with sorted keys, id, list, n, although the call names id, n, list.
  const std::vector<Case> cases = {
      {"invoke('text', {say: 'hallo'})", R"({"value":"hallo"})"},
      {"invoke('nothing')", R"({"value":null})"},
      {"invoke('truth')", R"({"value":true})"},
      {"invoke('args', {id: 'roboter', n: 2, list: [true, null]})",
       R"({"value":{"id":"roboter","list":[true,null],"n":2}})"},
      {"invoke('later')", R"({"value":"spät"})"},
      {"invoke('fail')", R"({"rejected":"Absichtlich fehlgeschlagen","type":"string"})"},
      {"invoke('nope')", R"({"rejected":"Command nope not found","type":"string"})"},
      {"invoke('args', [1])", R"({"rejected":"Argumente müssen ein Objekt sein","type":"string"})"},
  };
  for (const Case& c : cases) {
    // Success and rejection both become an ordinary result, so one comparison covers either. The
    // typeof shows that a rejection carries a bare string and not an Error object: invoke('nope')
    // gives the message text with type string.
    const std::string body = std::string("try { return {value: await window.__ZP_SHELL__.") + c.call +
                             "}; } catch (e) { return {rejected: e, type: typeof e}; }";
    EXPECT_EQ(window_->eval(body), c.outcome) << c.call;
  }
}

// A soundboard line is some 15 MB: arguments beyond one piece reach the command whole, in order, also when calls with
// small arguments are under way beside them. Cut every 2^20 code units, each piece of the emoji would end inside one.
TEST_F(ScriptInterface, LargeArgumentsReachTheCommandWhole) {
  // The first text mixes a two-byte letter with a quote and a backslash, which JSON must escape,
  // so a slip in encoding or joining changes it. The second is 3 * 2^19 emoji of two code units
  // each, 3145728 in all. Its JSON opens with the nine units {"json":" so every multiple of 2^20
  // falls on the second half of an emoji.
  EXPECT_EQ(window_->eval(R"(
    const big = { json: 'ä"\\'.repeat(1 << 20) + 'ende', n: 7 };
    const song = { json: '🎤'.repeat(3 << 19) };
    const [echo, small, other] = await Promise.all([
      __ZP_SHELL__.invoke('args', big), __ZP_SHELL__.invoke('text', { say: 'hallo' }),
      __ZP_SHELL__.invoke('args', song)]);
    return [JSON.stringify(echo) === JSON.stringify(big), small, other.json === song.json, other.json.length];)"),
            R"([true,"hallo",true,3145728])");
}

TEST_F(ScriptInterface, EmittedEventsReachListenersUntilTheyUnlisten) {
  // The listener for the other name writes into the second list too, so an event delivered under
  // the wrong name would show up there.
  ASSERT_EQ(window_->eval(R"(
    window.heard = {first: [], second: []};
    window.unlistenFirst = await __ZP_SHELL__.event.listen('sb-hotkey', (e) => heard.first.push(e));
    await __ZP_SHELL__.event.listen('sb-hotkey', (e) => heard.second.push(e.payload));
    await __ZP_SHELL__.event.listen('other', (e) => heard.second.push('other'));
    return typeof unlistenFirst;)"),
            "\"function\"");
  const zp::window::EventEmitter emit = window_->shell().emitter();
  // Emits off the main thread. The join only tells that emit has returned; the page hears the
  // event once the main loop has run, hence the wait that follows. The payload is JSON text, so
  // "3" reaches the listener as the number 3.
  std::thread([emit] { emit("sb-hotkey", "3"); }).join();
  ASSERT_TRUE(zptest::spinGtkUntil([] { return window_->eval("return heard.second.length;") == "1"; }));
  const std::string first = window_->eval("return heard.first.map((e) => [e.event, e.payload, typeof e.id]);");
  EXPECT_EQ(first, R"([["sb-hotkey",3,"number"]])");

  EXPECT_EQ(window_->eval("unlistenFirst(); return true;"), "true");
  std::thread([emit] {
    emit("sb-hotkey", "5");
    emit("sb-hotkey", "0");
  }).join();
  // Waiting for the second listener to hear both events gives the first one its chance to be
  // called wrongly before its list is checked.
  ASSERT_TRUE(zptest::spinGtkUntil([] { return window_->eval("return heard.second.length;") == "3"; }));
  EXPECT_EQ(window_->eval("return heard;"), R"({"first":[{"event":"sb-hotkey","id":1,"payload":3}],"second":[3,5,0]})");
}

// Hotkeys pressed while the page starts must not play later as a burst: an event without a listener is dropped, also
// after its last listener left. A window of its own, so no earlier case has listened in its document.
TEST_F(ScriptInterface, NoEventBeforeAListenerThenTheEventsAfterIt) {
  zptest::LiveWindow fresh(zptest::fakeCommands());
  const zp::window::EventEmitter emit = fresh.shell().emitter();
  emit("sb-hotkey", "1");  // on the main thread the emitter acts at once
  // Listens after the event was emitted. An empty list here, and [2,3] further down, show that the
  // 1 was dropped and not merely late.
  ASSERT_EQ(fresh.eval(R"(
    window.heard = [];
    window.unlisten = await __ZP_SHELL__.event.listen('sb-hotkey', (e) => heard.push(e.payload));
    return heard;)"),
            "[]");
  std::thread([emit] {
    emit("sb-hotkey", "2");
    emit("sb-hotkey", "3");
  }).join();
  ASSERT_TRUE(zptest::spinGtkUntil([&] { return fresh.eval("return heard.length;") == "2"; }));
  EXPECT_EQ(fresh.eval("return heard;"), "[2,3]");

  // The answered call comes after the message that the last listener left.
  ASSERT_EQ(fresh.eval("unlisten(); return await __ZP_SHELL__.invoke('nothing');"), "null");
  // No listener is left at this point, so the 4 must vanish. The next listener appends to the same
  // list, where a kept 4 would stand between 3 and 5.
  emit("sb-hotkey", "4");
  ASSERT_EQ(fresh.eval("await __ZP_SHELL__.event.listen('sb-hotkey', (e) => heard.push(e.payload)); return 0;"), "0");
  emit("sb-hotkey", "5");
  ASSERT_TRUE(zptest::spinGtkUntil([&] { return fresh.eval("return heard.length;") == "3"; }));
  EXPECT_EQ(fresh.eval("return heard;"), "[2,3,5]");
}

// The page reloads itself (after signing out): the new document hears its own listeners' events and none from
// before it listened, although the old document listened to the same name.
TEST_F(ScriptInterface, AReloadedPageHearsOnlyItsOwnListeners) {
  ASSERT_EQ(window_->eval(R"(
    await __ZP_SHELL__.event.listen('early', () => {});
    window.oldDocument = true;
    return true;)"),
            "true");
  webkit_web_view_reload(window_->shell().webView());
  // In the old document the expression gives false, in the new one its readyState, so the wait
  // cannot end on the page that is about to go.
  ASSERT_TRUE(zptest::spinGtkUntil([] {
    return window_->eval("return window.oldDocument === undefined && document.readyState;") == "\"complete\"";
  }));
  // An answered call comes after the new document's first message: the shell has heard it.
  ASSERT_EQ(window_->eval("return await __ZP_SHELL__.invoke('nothing');"), "null");
  const zp::window::EventEmitter emit = window_->shell().emitter();
  // The new document has no listener for this name yet. Were the old document's listener still
  // counted, this event would be kept or sent on to the new page.
  emit("early", "1");
  ASSERT_EQ(window_->eval(R"(
    window.early = [];
    await __ZP_SHELL__.event.listen('early', (e) => early.push(e.payload));
    return early;)"),
            "[]");
  std::thread([emit] {
    emit("early", "2");
    emit("early", "3");
  }).join();
  ASSERT_TRUE(zptest::spinGtkUntil([] { return window_->eval("return early.length;") == "2"; }));
  EXPECT_EQ(window_->eval("return early;"), "[2,3]");
}

TEST_F(ScriptInterface, ShellObjectIsFrozenWithOnlyItsMembers) {
  // Outside strict mode an assignment to a read-only property is ignored without an error, so the
  // script runs on after both attempts and can report that nothing changed. isFrozen looks at one
  // object only, which is why the nested objects are checked one by one.
  EXPECT_EQ(window_->eval(R"(
    const shell = window.__ZP_SHELL__;
    const current = shell.window.getCurrent();
    window.__ZP_SHELL__ = null;
    shell.invoke = null;
    return {
      keys: Object.keys(shell), event: Object.keys(shell.event), window: Object.keys(shell.window),
      current: Object.keys(current), label: current.label,
      frozen: [shell, shell.event, shell.window, current].every(Object.isFrozen),
      stillThere: window.__ZP_SHELL__ === shell && typeof shell.invoke === 'function',
      writable: Object.getOwnPropertyDescriptor(window, '__ZP_SHELL__').writable,
    };)"),
            R"({"keys":["invoke","event","window"],"event":["listen"],"window":["getCurrent"],)"
            R"("current":["label","minimize","maximize","unmaximize","toggleMaximize","close","startDragging"],)"
            R"("label":"main","frozen":true,"stillThere":true,"writable":false})");
}

TEST_F(ScriptInterface, ThePolicyHeaderIsServedAndBlocksInlineHandlers) {
  // The policy text is pasted into the expected JSON unescaped, so this comparison holds only
  // while the policy has no double quote or backslash. The script file is expected without the
  // header: get gives null for a header that is absent.
  EXPECT_EQ(window_->eval(R"(
    document.getElementById('inline').click();
    const index = await fetch('/index.html');
    const script = await fetch('/probe.js');
    return {
      inlineRan: window.inlineRan === true,
      header: index.headers.get('content-security-policy'),
      scriptHeader: script.headers.get('content-security-policy'),
      scriptType: script.headers.get('content-type'),
    };)"),
            std::string(R"({"inlineRan":false,"header":")") + std::string(zp::context::windowFixturePage().policy) +
                R"(","scriptHeader":null,"scriptType":"text/javascript; charset=utf-8"})");
  // Violation reports are delivered as events after the blocked click, so the list is polled.
  EXPECT_TRUE(zptest::spinGtkUntil([] {
    return window_->eval("return probe.violations.includes('script-src-attr');") == "true";
  })) << window_->eval("return probe.violations;");
}

TEST_F(ScriptInterface, AMissingPathIsAnsweredWithTheIndexPage) {
  // The status is 200 for a path that does not exist, so a caller can tell a missing file only by
  // its content type or text.
  EXPECT_EQ(window_->eval(R"(
    const missing = await fetch('/assets/nope.png');
    const text = await missing.text();
    return [missing.status, missing.headers.get('content-type'), text.includes('Fenster-Probe')];)"),
            R"([200,"text/html; charset=utf-8",true])");
}

// Counts the navigations the web view is asked to decide, whatever the handlers decide.
std::atomic<int> g_outsideNavigations{0};

// An emission hook sees the signal for every web view in the program and has no say in the
// decision. Returning TRUE keeps it installed; FALSE would remove it after the first call.
gboolean countNavigation(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  // The values are the web view, the decision and the decision type. The type is checked first
  // because only a navigation action carries the decision class that the cast below expects.
  if (count < 3 || g_value_get_enum(&values[2]) != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return TRUE;
  auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&values[1]));
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && g_str_has_prefix(uri, "https://")) ++g_outsideNavigations;
  return TRUE;
}

TEST_F(ScriptInterface, NavigationAwayAndNewWindowsAreRefused) {
  const guint signal = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
  const gulong hook = g_signal_add_emission_hook(signal, 0, &countNavigation, nullptr, nullptr);
  EXPECT_EQ(window_->eval(R"(
    window.stayed = 'ja';
    const opened = window.open('https://example.invalid/');
    location.href = 'https://example.invalid/';
    return opened;)"),
            "null");
  // Without this wait an unchanged address would prove nothing, as the navigation might not have
  // been tried yet.
  ASSERT_TRUE(zptest::spinGtkUntil([] { return g_outsideNavigations.load() >= 1; }));
  EXPECT_EQ(window_->eval("return [location.href, window.stayed];"), R"(["zp://localhost/index.html","ja"])");
  g_signal_remove_emission_hook(signal, hook);
}

}  // namespace

namespace {

TEST(WebsiteData, LocalStorageSurvivesANewWindowOnTheSameFolder) {
  // Declared before both windows, so the folder is destroyed after them.
  const zptest::TempDir folder;
  {
    zptest::LiveWindow first(zptest::fakeCommands(), folder.path());
    ASSERT_EQ(first.eval("localStorage.setItem('zp-onboarded', '1'); return localStorage.getItem('zp-onboarded');"),
              "\"1\"");
    // The first window is closed and gone before the second opens, so the value can only come from
    // the folder and not from a page still running.
    gtk_window_close(first.shell().gtkWindow());
    ASSERT_TRUE(zptest::spinGtkUntil([&] { return first.closed(); }));
  }
  zptest::LiveWindow second(zptest::fakeCommands(), folder.path());
  EXPECT_EQ(second.eval("return localStorage.getItem('zp-onboarded');"), "\"1\"");
}

}  // namespace

// Helpers of the engine control tests: the main window opened signed in, the toasts shown, the badge, the classes
// and the engine commands sent since a mark.
import { harnessForTests } from './harness.mjs';

export const kSignedIn = { 'zp-account': JSON.stringify({ email: 'anna@zirpomat.test', name: 'Anna' }), 'zp-onboarded': '1' };

// Opens the main window; with the shell it waits for the bridge's answer. The toasts are recorded from then on.
export async function openMain(env, t, options = {}) {
  const s = await env.open(t, { ...options, storage: { ...kSignedIn, ...options.storage } });
  await s.passSplash();
  if (options.shell) await s.page.waitForFunction(() => document.getElementById('engine-badge').textContent !== 'MOCK-AUDIO');
  await recordToasts(s.page);
  return s;
}

// The harness of an engine control test file, and openMain on it.
export function engineTests() {
  const env = harnessForTests();
  return { env, openMain: (t, options) => openMain(env, t, options) };
}

// Keeps every toast shown from now on in window.__toasts, also after it has faded.
export const recordToasts = (page) =>
  page.evaluate(() => {
    window.__toasts = [];
    new MutationObserver((records) =>
      records.forEach((r) => r.addedNodes.forEach((n) => window.__toasts.push(n.textContent)))
    ).observe(document.getElementById('toasts'), { childList: true });
  });

// Waits until n toasts have been recorded in all.
export const toastCount = (page, n) => page.waitForFunction((k) => window.__toasts.length >= k, n);

// The toasts recorded so far.
export const toasts = (page) => page.evaluate(() => window.__toasts.slice());

export const badge = (page) =>
  page.evaluate(() => {
    const el = document.getElementById('engine-badge');
    return [el.textContent, el.classList.contains('live')];
  });

export const hasClass = (page, id, cls) =>
  page.evaluate(([i, c]) => document.getElementById(i).classList.contains(c), [id, cls]);

// The commands the page polls the engine with.
export const kPolls = ['get_level', 'get_latency', 'status'];

// The engine commands since a mark, without the polls.
export const sentSince = (engine, mark) => engine.log.slice(mark).filter((c) => !kPolls.includes(c.cmd));

// Page test harness: one browser, one account stand-in, the page servers and one browser context per test file,
// reset for each test; a test fails on a policy violation, a script error or an entry in window.__errors it did not
// expect.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';
import { startAccountStandIn } from '../../../tools/account-stand-in/server.mjs';
import { FakeShell } from './fake_shell.mjs';
import { startStaticServer } from './static_server.mjs';
import { writeSineWav } from './wav_fixture.mjs';

function chromiumPath() {
  if (process.env.ZP_CHROMIUM) return process.env.ZP_CHROMIUM;
  return execFileSync('which', ['chromium'], { encoding: 'utf8' }).trim();
}

// An origin on the loopback address where nothing listens.
export async function unreachableOrigin() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return `http://127.0.0.1:${port}`;
}

// Runs in every document before the page's scripts: reports policy violations, seeds local storage once per tab.
function watchPage(seed) {
  document.addEventListener('securitypolicyviolation', (e) =>
    window.__zpViolation(`${e.violatedDirective} ${e.blockedURI}`)
  );
  if (!seed || !location.protocol.startsWith('http')) return;
  if (sessionStorage.getItem('__zpSeeded')) return;
  sessionStorage.setItem('__zpSeeded', '1');
  for (const [key, value] of Object.entries(seed)) localStorage.setItem(key, value);
}

// Runs in every document on fake timers: they catch what a callback throws and log it with console.error (which the
// page itself never calls); thrown again from a microtask, it reaches the page's error handlers and the test's
// checks as an uncaught error from a real timer does.
function rethrowTimerErrors() {
  const log = console.error.bind(console);
  console.error = (...args) => {
    if (args.length === 1 && args[0] instanceof Error) {
      queueMicrotask(() => {
        throw args[0];
      });
    } else {
      log(...args);
    }
  };
}

const matches = (entry, expected) => (expected instanceof RegExp ? expected.test(entry) : entry === expected);

// Options: mic (the fake microphone's tone, as writeSineWav takes it; amplitude 0 is silence).
export async function startHarness({ mic } = {}) {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'zp-page-'));
  const micWav = path.join(tmp, 'mic.wav');
  writeSineWav(micWav, mic);
  const account = await startAccountStandIn();
  const servers = new Map();
  const browser = await chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--use-fake-device-for-media-stream',
      `--use-file-for-fake-audio-capture=${micWav}`,
      // The network is closed: names other than the loopback address fail at once instead of waiting.
      '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
    ],
  });

  async function serverFor(accountOrigin) {
    if (!servers.has(accountOrigin)) servers.set(accountOrigin, startStaticServer({ accountOrigin }));
    return servers.get(accountOrigin);
  }

  // Opens the page for the case t. Options: shell (fake shell present), mic ('granted' | 'denied'),
  // storage (local storage before the first load), clock (time paused from the first script on, moved only by the
  // test), realTimers (the browser's own timers, for a case that tests what real time does), viewport,
  // accountOrigin (the origin the page is served with), path, prepare(shell) (runs before the first load),
  // initScript (a function run in every document before the page's scripts).
  async function open(t, options = {}) {
    // One browser context serves the file's cases one after another. Playwright resets it between them as its own
    // test runner does (storage, cache, cookies, clock, viewport, other pages) and each case takes off what it added:
    // a fresh context per case costs a new renderer and a cold first load, more than half of a case on a loaded
    // machine.
    const context = await browser._newContextForReuse({ viewport: options.viewport ?? { width: 1440, height: 900 } });
    const page = context.pages()[0] ?? (await context.newPage());
    const added = [];
    const violations = [];
    const pageErrors = [];
    const consoleLines = [];
    const onPageError = (error) => pageErrors.push(error.message);
    const onConsole = (message) => consoleLines.push(message.text());
    t.after(async () => {
      page.off('pageerror', onPageError);
      page.off('console', onConsole);
      // The page stops before what it calls goes away. One that cannot leave (hung or crashed) takes its context
      // with it, and the next case gets a new one.
      if (!(await page.goto('about:blank', { timeout: 10000 }).then(() => true, () => false))) {
        await context.close().catch(() => {});
        return;
      }
      await page.unrouteAll({ behavior: 'ignoreErrors' }).catch(() => {});
      await context.unrouteAll({ behavior: 'ignoreErrors' }).catch(() => {});
      await context.clearPermissions().catch(() => {});
      for (const item of added) await item.dispose().catch(() => {});
    });
    if (options.mic === 'granted') await context.grantPermissions(['microphone']);
    added.push(await context.exposeBinding('__zpViolation', (_source, text) => violations.push(text)));
    const shell = options.shell ? new FakeShell() : null;
    if (shell) {
      added.push(...(await shell.attach(context)));
      await options.prepare?.(shell);
    }
    added.push(await context.addInitScript(watchPage, options.storage ?? null));
    if (!options.realTimers) added.push(await context.addInitScript(rethrowTimerErrors));
    if (options.initScript) added.push(await context.addInitScript(options.initScript));
    page.on('pageerror', onPageError);
    page.on('console', onConsole);
    if (options.clock) {
      // The installed clock runs until the pause, and a pause in its past fails: on a loaded machine a second can
      // pass between the two calls. No document runs yet, so the minute run through at the pause fires nothing.
      const pausedAt = Date.parse('2026-03-02T10:00:01Z');
      await page.clock.install({ time: pausedAt - 60000 });
      await page.clock.pauseAt(pausedAt);
    } else if (!options.realTimers) {
      // Fake timers that run at the pace of real time, so that passSplash can skip the splash's wait.
      await page.clock.install();
    }
    const server = await serverFor(options.accountOrigin ?? account.origin);
    await page.goto(server.origin + (options.path ?? '/'));

    return {
      page,
      context,
      shell,
      engine: shell?.engine ?? null,
      origin: server.origin,
      violations,
      consoleLines,

      errors: () => page.evaluate(() => window.__errors.slice()),

      // Ends the splash: with fake timers by running them at once, otherwise by waiting for the start-up decision.
      async passSplash() {
        if (!options.realTimers) await page.clock.runFor(2500);
        await page.waitForFunction(() =>
          ['login-screen', 'onboarding', 'app'].some((id) => !document.getElementById(id).hidden)
        );
      },

      // The one screen among sign-in, first-run and main window that is shown.
      shownScreen: () =>
        page.evaluate(() => ['login-screen', 'onboarding', 'app'].filter((id) => !document.getElementById(id).hidden)),

      // Fails on anything unexpected: errors lists the window.__errors entries the test expects (texts or
      // patterns, in order), violations the number of policy violations it expects.
      async check({ errors = [], violations: expectedViolations = 0 } = {}) {
        const rest = await page.evaluate(() => window.__errors.slice());
        assert.equal(rest.length, errors.length, `window.__errors: ${JSON.stringify(rest)}`);
        rest.forEach((entry, i) => assert.ok(matches(entry, errors[i]), `window.__errors[${i}] = ${entry}`));
        assert.equal(violations.length, expectedViolations, `policy violations: ${JSON.stringify(violations)}`);
        assert.deepEqual(pageErrors.filter((m) => !errors.some((e) => matches(m, e))), [], 'script errors');
        if (shell) assert.deepEqual(shell.faults, [], 'faults in the fake shell\'s command table');
      },
    };
  }

  return {
    account,
    browser,
    open,
    async close() {
      await browser.close();
      await account.close();
      for (const server of servers.values()) await (await server).close();
      fs.rmSync(tmp, { recursive: true, force: true });
    },
  };
}

// A harness started before the tests of the file or suite this is called in, and closed after them; the object it
// returns is that harness once the tests run.
export function harnessForTests(options) {
  const env = {};
  before(async () => Object.assign(env, await startHarness(options)));
  after(() => env.close?.());
  return env;
}

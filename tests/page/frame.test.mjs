// The page frame: splash and start-up decision, navigation, toasts, error collector, title bar, flame cursor and
// the narrow layout.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startHarness } from './lib/harness.mjs';
import { framesStop, trackFrames } from './lib/frames.mjs';
import { openScreen } from './lib/navigation.mjs';

let env;
before(async () => {
  env = await startHarness();
});
after(() => env?.close());

const kAnna = JSON.stringify({ email: 'anna@zirpomat.test', name: 'Anna Lena Berg' });
const kSignedIn = { 'zp-account': kAnna, 'zp-onboarded': '1' };

const stageText = (page) => page.evaluate(() => document.getElementById('splash-stage').innerText);
const splashFaded = (page) => page.evaluate(() => document.getElementById('splash').classList.contains('fade'));

test('splash shows its stages at 520 ms steps and decides at 2500 ms', async (t) => {
  const s = await env.open(t, { clock: true });
  const timeline = [
    [0, 'WIRD GELADEN…'],
    [519, 'WIRD GELADEN…'],
    [1, 'AUDIO-ENGINE…'],
    [520, 'MODELLE…'],
    [520, 'TREIBER…'],
  ];
  for (const [ms, text] of timeline) {
    await s.page.clock.runFor(ms);
    assert.equal(await stageText(s.page), text, `after +${ms} ms`);
  }
  assert.equal(await splashFaded(s.page), false);
  await s.page.clock.runFor(520); // 2080 ms: the fade starts
  assert.equal(await splashFaded(s.page), true);
  await s.page.clock.runFor(419);
  assert.deepEqual(await s.shownScreen(), []);
  await s.page.clock.runFor(1); // 2500 ms: the decision
  assert.deepEqual(await s.shownScreen(), ['login-screen']);
  // Fading, it ignores the pointer; once faded (the .5 s transition) it is no longer rendered and its video stands.
  assert.equal(await s.page.evaluate(() => getComputedStyle(document.getElementById('splash')).pointerEvents), 'none');
  const splashShown = () =>
    s.page.evaluate(() => {
      const splash = document.getElementById('splash');
      return [splash.getClientRects().length > 0, splash.querySelector('video').paused];
    });
  await s.page.clock.runFor(79);
  assert.deepEqual((await splashShown())[0], true, 'still fading at 2579 ms');
  await s.page.clock.runFor(1);
  assert.deepEqual(await splashShown(), [false, true], 'gone at 2580 ms');
  await s.check();
});

test('start-up decision after the splash', async (t) => {
  const cases = [
    { name: 'no record', storage: {}, screen: 'login-screen' },
    { name: 'no record, first run never done', storage: { 'zp-onboarded': '0' }, screen: 'login-screen' },
    { name: 'record, first run not done', storage: { 'zp-account': kAnna }, screen: 'onboarding' },
    { name: 'record, first run done', storage: kSignedIn, screen: 'app' },
    { name: 'record not JSON', storage: { 'zp-account': '{email:', 'zp-onboarded': '1' }, screen: 'login-screen' },
    { name: 'record a JSON text', storage: { 'zp-account': '"anna"', 'zp-onboarded': '1' }, screen: 'login-screen' },
    { name: 'record an array', storage: { 'zp-account': '["a@b.c"]', 'zp-onboarded': '1' }, screen: 'login-screen' },
    { name: 'record null', storage: { 'zp-account': 'null', 'zp-onboarded': '1' }, screen: 'login-screen' },
    { name: 'record without email', storage: { 'zp-account': '{"name":"Anna"}', 'zp-onboarded': '1' }, screen: 'login-screen' },
    { name: 'record with a number email', storage: { 'zp-account': '{"email":5}', 'zp-onboarded': '1' }, screen: 'login-screen' },
    {
      name: 'local storage refusing every read',
      storage: kSignedIn,
      initScript: () => {
        Storage.prototype.getItem = () => {
          throw new DOMException('Zugriff verweigert', 'SecurityError');
        };
      },
      screen: 'login-screen',
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async (tt) => {
      const s = await env.open(tt, { clock: true, storage: c.storage, initScript: c.initScript });
      await s.passSplash();
      assert.deepEqual(await s.shownScreen(), [c.screen]);
      if (c.screen === 'onboarding') assert.equal(await s.page.isVisible('#ob-1'), true);
      await s.check();
    });
  }
});

test('the decision does not wait for the engine', async (t) => {
  const s = await env.open(t, {
    clock: true,
    shell: true,
    storage: kSignedIn,
    prepare(shell) {
      shell.commands.engine_spawn = () => new Promise(() => {});
    },
  });
  await s.page.clock.runFor(2500);
  assert.deepEqual(await s.shownScreen(), ['app']);
  assert.equal(await s.page.textContent('#engine-badge'), 'MOCK-AUDIO');
  await s.check();
});

test('navigation: a click on a button, its icon or its label shows exactly its screen', async (t) => {
  const s = await env.open(t, { storage: kSignedIn });
  await s.passSplash();
  const onState = () =>
    s.page.evaluate(() => ({
      nav: [...document.querySelectorAll('.nav-item.on')].map((b) => b.dataset.screen),
      screens: [...document.querySelectorAll('.screen.on')].map((e) => e.id),
      visible: [...document.querySelectorAll('.screen')].filter((e) => e.offsetParent !== null).map((e) => e.id),
    }));
  assert.deepEqual(await onState(), { nav: ['home'], screens: ['screen-home'], visible: ['screen-home'] });
  const clicks = [
    ['stimmen', '.nav-icon'],
    ['soundboard', 'span:last-child'],
    ['voicelab', ''],
    ['profile', '.nav-icon'],
    ['einstellungen', 'span:last-child'],
    ['home', '.nav-icon'],
    ['einstellungen', '.nav-icon'],
  ];
  for (const [screen, part] of clicks) {
    await s.page.click(`.nav-item[data-screen="${screen}"] ${part}`.trim());
    const id = `screen-${screen}`;
    assert.deepEqual(await onState(), { nav: [screen], screens: [id], visible: [id] }, `click on ${screen} ${part}`);
  }
  await s.check();
});

test('a toast shows its text, stays 2600 ms, fades for 400 ms and is gone at 3000 ms', async (t) => {
  const s = await env.open(t, { clock: true, storage: { 'zp-onboarded': '1' } });
  await s.passSplash();
  await s.page.fill('#li-email', 'anna@zirpomat.test');
  await s.page.fill('#li-pw', 'anna-passwort');
  await s.page.click('#login-btn');
  await s.page.waitForSelector('.toast');
  const toasts = () => s.page.$$eval('#toasts .toast', (els) => els.map((e) => [e.textContent, e.style.opacity]));
  assert.deepEqual(await toasts(), [['Willkommen zurück, Anna ⚡', '']]);
  await s.page.clock.runFor(2599);
  assert.deepEqual(await toasts(), [['Willkommen zurück, Anna ⚡', '']]);
  await s.page.clock.runFor(1);
  assert.deepEqual(await toasts(), [['Willkommen zurück, Anna ⚡', '0']]);
  await s.page.clock.runFor(400);
  assert.deepEqual(await toasts(), []);
  await s.check();
});

test('error collector: failed media loads and script errors, mirrored as one text', async (t) => {
  const s = await env.open(t, { storage: kSignedIn });
  await s.passSplash();
  const baseline = (await s.errors()).length;
  const cases = [
    { add: () => s.page.evaluate(() => document.body.append(Object.assign(new Image(), { src: 'bilder/gibt-es-nicht.png' }))), entry: '404:bilder/gibt-es-nicht.png' },
    {
      add: () =>
        s.page.evaluate(() => {
          const video = document.createElement('video');
          video.src = 'filme/gibt-es-nicht.mp4';
          document.body.append(video);
        }),
      entry: '404:filme/gibt-es-nicht.mp4',
    },
    {
      add: () => s.page.evaluate(() => setTimeout(() => { throw new Error('kaputt'); })),
      entry: 'Uncaught Error: kaputt',
    },
  ];
  const expected = [];
  for (const c of cases) {
    await c.add();
    expected.push(c.entry);
    await s.page.waitForFunction((n) => window.__errors.length >= n, baseline + expected.length);
  }
  const entries = (await s.errors()).slice(baseline);
  assert.deepEqual(entries, expected);
  const mirror = await s.page.textContent('#__errors');
  assert.equal(mirror, (await s.errors()).join(' | '));
  assert.equal(await s.page.isVisible('#__errors'), false);
  await s.check({ errors: [expected[0], expected[1], /kaputt/] });
});

test('title bar: hidden without the shell', async (t) => {
  const s = await env.open(t, { storage: kSignedIn });
  await s.passSplash();
  assert.equal(await s.page.isVisible('#titlebar'), false);
  assert.equal(await s.page.evaluate(() => document.body.classList.contains('in-shell')), false);
  assert.equal(await s.page.evaluate(() => document.getElementById('app').getBoundingClientRect().top), 0);
  await s.check();
});

test('title bar with the shell: window operations, and a double click toggles maximise only on the free bar', async (t) => {
  const s = await env.open(t, { shell: true, storage: kSignedIn });
  await s.passSplash();
  const bar = await s.page.evaluate(() => {
    const r = document.getElementById('titlebar').getBoundingClientRect();
    return { top: r.top, height: r.height, drag: document.getElementById('titlebar').hasAttribute('data-zp-drag-region') };
  });
  assert.deepEqual(bar, { top: 0, height: 38, drag: true });
  assert.equal(await s.page.evaluate(() => document.getElementById('app').getBoundingClientRect().top), 38);
  const cases = [
    { action: () => s.page.click('#tb-min'), calls: ['minimize'] },
    { action: () => s.page.click('#tb-max'), calls: ['toggleMaximize'] },
    { action: () => s.page.click('#tb-close'), calls: ['close'] },
    { action: () => s.page.click('#tb-max svg'), calls: ['toggleMaximize'] },
    { action: () => s.page.dblclick('#tb-min'), calls: ['minimize', 'minimize'] },
    { action: () => s.page.dblclick('#tb-max'), calls: ['toggleMaximize', 'toggleMaximize'] },
    { action: () => s.page.dblclick('#tb-close svg'), calls: ['close', 'close'] },
    { action: () => s.page.mouse.dblclick(400, 19), calls: ['toggleMaximize'] },
    { action: () => s.page.dblclick('.tb-brand img', { force: true }), calls: ['toggleMaximize'] },
  ];
  for (const c of cases) {
    s.shell.windowCalls.length = 0;
    await c.action();
    await s.shell.settle(s.page);
    assert.deepEqual(s.shell.windowCalls, c.calls, c.action.toString());
  }
  await s.check();
});

const flamePixels = (page) =>
  page.evaluate(() => {
    const canvas = document.getElementById('flame-cursor');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let lit = 0;
    for (let i = 3; i < data.length; i += 4) if (data[i] > 0) lit++;
    return lit;
  });

// Moves the pointer across the window in twelve steps; returns the most lit pixels of the canvas read after a step.
// Read after every step: on a loaded machine the trail can fade before one reading after the last step comes back.
async function sweep(page) {
  let most = 0;
  for (let i = 0; i < 12; i++) {
    await page.mouse.move(300 + i * 25, 300 + i * 10);
    most = Math.max(most, await flamePixels(page));
  }
  return most;
}

// The signed-in main window the flame tests draw in, on the browser's own timers; `initScript` watches its frames.
const openForFlame = (t, initScript) =>
  env.open(t, { storage: kSignedIn, viewport: { width: 1300, height: 800 }, initScript, realTimers: true });

test('flame cursor draws on mouse moves, stops when the pointer rests or it is disabled, draws again when enabled', async (t) => {
  const s = await openForFlame(t, trackFrames);
  await s.passSplash();
  assert.deepEqual(
    await s.page.evaluate(() => {
      const c = document.getElementById('flame-cursor');
      return [c.width, c.height, c.getAttribute('aria-hidden'), getComputedStyle(c).pointerEvents];
    }),
    [1300, 800, 'true', 'none']
  );
  assert.ok((await sweep(s.page)) > 0, 'particles drawn');
  // With the pointer resting inside the window the particles die out, and then no frame is drawn at all.
  await framesStop(s.page);
  assert.equal(await flamePixels(s.page), 0, 'the canvas is clear once the particles are gone');

  await s.page.evaluate(() => {
    window.ZP_FLAME.setEnabled(false);
    window.__frames = 0;
    const raf = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (fn) => {
      window.__frames++;
      return raf(fn);
    };
  });
  assert.deepEqual(await s.page.evaluate(() => [window.ZP_FLAME.enabled, document.body.classList.contains('no-flame')]), [false, true]);
  // Mouse handlers run during each dispatch, so a frame request would be counted by now.
  assert.equal(await sweep(s.page), 0, 'nothing drawn while disabled');
  assert.equal(await s.page.evaluate(() => window.__frames), 0, 'no animation frame while disabled');

  await s.page.evaluate(() => window.ZP_FLAME.setEnabled(true));
  assert.equal(await s.page.evaluate(() => document.body.classList.contains('no-flame')), false);
  assert.ok((await sweep(s.page)) > 0, 'drawn again after enabling');
  await s.check();
});

// A machine that draws few frames: every frame comes 150 ms after it was asked for.
function slowFrames() {
  window.__slowFrames = 0;
  window.__slowPending = 0;
  window.requestAnimationFrame = (callback) => {
    window.__slowFrames++;
    window.__slowPending++;
    return setTimeout(() => {
      window.__slowPending--;
      callback(performance.now());
    }, 150);
  };
}

test('a flame trail ends as soon on a machine that draws few frames, instead of after as many frames', async (t) => {
  const s = await openForFlame(t, slowFrames);
  await s.passSplash();
  await sweep(s.page);
  await s.page.evaluate(() => {
    window.__slowFrames = 0;
  });
  await s.page.waitForFunction(() => window.__slowPending === 0, null, { polling: 100, timeout: 60000 });
  // The longest-lived particle fades in 50 frames at 60 Hz, under a second. A 150 ms frame counts as at most 6 of
  // them, so the trail ends after 9 frames; the old per-frame fading took 50.
  const frames = await s.page.evaluate(() => window.__slowFrames);
  assert.ok(frames <= 10, `frames drawn after the pointer stopped: ${frames}`);
  assert.equal(await flamePixels(s.page), 0, 'the canvas is clear once the particles are gone');
  await s.check();
});

test('an inactive window pauses its endless animations and runs them again with the focus', async (t) => {
  const s = await env.open(t, { storage: kSignedIn });
  await s.page.waitForFunction(() => !document.getElementById('app').hidden);
  await openScreen(s.page, 'einstellungen');
  // The engine's pipeline glows and its dashes flow for ever; the page learns of the focus by the window's events.
  const endless = () =>
    s.page.evaluate(() =>
      document
        .getElementById('screen-einstellungen')
        .getAnimations({ subtree: true })
        .filter((a) => a.effect.getComputedTiming().endTime === Infinity)
        .map((a) => a.playState)
    );
  const setFocus = (focused) =>
    s.page.evaluate((has) => {
      document.hasFocus = () => has;
      window.dispatchEvent(new Event(has ? 'focus' : 'blur'));
    }, focused);
  const running = await endless();
  assert.ok(running.length >= 2, `endless animations on the screen: ${running}`);
  assert.ok(running.every((state) => state === 'running'), `with the focus: ${running}`);
  await setFocus(false);
  assert.deepEqual(await endless(), running.map(() => 'paused'), 'behind another window');
  await setFocus(true);
  assert.deepEqual(await endless(), running, 'with the focus again');
  await s.check();
});

test('narrow layout up to 1180 px: the home screen stacks, its chips share a row, the inspector stays hidden', async (t) => {
  const cases = [
    { width: 1180, heroStacked: true, chipRows: 1, inspector: false },
    { width: 1181, heroStacked: false, chipRows: 3, inspector: true },
  ];
  for (const c of cases) {
    await t.test(`${c.width} px`, async (tt) => {
      const s = await env.open(tt, { storage: kSignedIn, viewport: { width: c.width, height: 660 } });
      await s.passSplash();
      const home = await s.page.evaluate(() => {
        const box = (el) => el.getBoundingClientRect();
        const left = box(document.querySelector('.hero-left'));
        const stats = box(document.querySelector('.hero-stats'));
        const chipTops = ['stat-latenz', 'stat-cpu', 'stat-routing'].map((id) => Math.round(box(document.getElementById(id)).top));
        return { heroStacked: stats.top >= left.bottom, chipRows: new Set(chipTops).size };
      });
      assert.deepEqual(home, { heroStacked: c.heroStacked, chipRows: c.chipRows });
      await openScreen(s.page, 'stimmen');
      await s.page.click('#ki-grid .vcard >> nth=0');
      assert.equal(await s.page.textContent('#insp-name'), 'Jonas', 'the press filled the inspector');
      assert.equal(await s.page.isVisible('#inspector'), c.inspector);
      await s.check();
    });
  }
});

// Every view of the main window as a user reaches it: screen, then the lab's view or the settings pane.
const kViews = [
  ['home'], ['stimmen'], ['soundboard'], ['voicelab', 'einfach'], ['voicelab', 'pro'], ['profile'],
  ['einstellungen', 'audio'], ['einstellungen', 'keys'], ['einstellungen', 'integrations'],
  ['einstellungen', 'general'], ['einstellungen', 'konto'],
];

test('no view is wider than the main area, from the smallest window up', async (t) => {
  for (const viewport of [{ width: 1202, height: 676 }, { width: 1000, height: 600 }]) {
    await t.test(`${viewport.width} × ${viewport.height}`, async (tt) => {
      const s = await env.open(tt, { storage: kSignedIn, viewport });
      await s.passSplash();
      const wide = [];
      for (const [screen, part] of kViews) {
        await openScreen(s.page, screen);
        if (screen === 'voicelab') await s.page.click(`#lab-mode button[data-view="${part}"]`);
        if (screen === 'einstellungen') await s.page.click(`#set-nav button[data-pane="${part}"]`);
        const { scrollWidth, clientWidth } = await s.page.$eval('#main', (m) => ({ scrollWidth: m.scrollWidth, clientWidth: m.clientWidth }));
        if (scrollWidth > clientWidth) wide.push(`${[screen, part].filter(Boolean).join(' / ')}: ${scrollWidth} > ${clientWidth} px`);
      }
      assert.deepEqual(wide, []);
      await s.check();
    });
  }
});

test('page policy: served as the build computes it, and inline code is blocked', async (t) => {
  const { contentSecurityPolicy, scriptHashSources } = await import('../../tools/page/page_policy.mjs');
  const fs = await import('node:fs');
  const path = await import('node:path');
  const { kSrcDir } = await import('./lib/static_server.mjs');
  const scripts = fs.readdirSync(kSrcDir).filter((f) => f.endsWith('.js'));
  assert.equal(scripts.length, 9);
  const files = scripts.map((f) => ({ key: `/${f}`, bytes: fs.readFileSync(path.join(kSrcDir, f)) }));

  const s = await env.open(t, { storage: kSignedIn });
  const response = await s.page.request.get(`${s.origin}/index.html`);
  assert.equal(response.headers()['content-security-policy'], contentSecurityPolicy({ account: env.account.origin }, scriptHashSources(files)));
  assert.equal(await s.page.getAttribute('meta[name="zp-account-origin"]', 'content'), env.account.origin);

  // The markup and the scripts carry no inline script, no handler attribute and no javascript: address.
  const html = fs.readFileSync(path.join(kSrcDir, 'index.html'), 'utf8');
  assert.deepEqual(html.match(/<script(?![^>]*\bsrc=)[^>]*>/gi), null);
  assert.deepEqual(html.match(/\son[a-z]+\s*=/gi), null);
  for (const f of [...scripts, 'index.html']) {
    assert.doesNotMatch(fs.readFileSync(path.join(kSrcDir, f), 'utf8'), /javascript:/i, f);
  }

  await s.passSplash();
  const ran = await s.page.evaluate(() => {
    window.__inlineRan = false;
    const script = document.createElement('script');
    script.textContent = 'window.__inlineRan = true';
    document.body.append(script);
    const button = document.createElement('button');
    button.setAttribute('onclick', 'window.__inlineRan = true');
    document.body.append(button);
    button.click();
    return window.__inlineRan;
  });
  assert.equal(ran, false);
  await waitUntil(() => s.violations.length >= 2);
  await s.check({ violations: 2 });
});

async function waitUntil(condition) {
  const deadline = Date.now() + 10000;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error('timed out');
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

test('an audio context made before any gesture runs after the first press while the first run listens', async (t) => {
  const cases = [
    { name: 'pointer press', press: (page) => page.mouse.click(20, 880) },
    { name: 'key press', press: (page) => page.keyboard.press('Shift') },
  ];
  for (const c of cases) {
    await t.test(c.name, async (tt) => {
      const s = await env.open(tt, {
        mic: 'granted',
        storage: { 'zp-account': kAnna },
        // Headless chromium lets every context run; this one follows the rule users' browsers apply: a context
        // starts suspended and resumes only once the user pressed something (the test's own scripts run with a
        // gesture of their own, so the press is told by its events).
        initScript: () => {
          window.__contexts = [];
          let pressed = false;
          for (const kind of ['pointerdown', 'keydown']) window.addEventListener(kind, () => (pressed = true), true);
          const Base = window.AudioContext;
          window.AudioContext = class extends Base {
            constructor(...args) {
              super(...args);
              window.__contexts.push(this);
              super.suspend();
            }
            resume() {
              if (pressed) return super.resume();
              return Promise.reject(new DOMException('Keine Nutzergeste', 'NotAllowedError'));
            }
          };
        },
      });
      await s.passSplash();
      // The first run's meter opens the microphone, which makes the context.
      await s.page.waitForFunction(() => window.__contexts.length === 1 && window.__contexts[0].state === 'suspended');
      assert.deepEqual(await s.shownScreen(), ['onboarding']);
      await c.press(s.page);
      await s.page.waitForFunction(() => window.__contexts[0].state === 'running');
      await s.check();
    });
  }
});

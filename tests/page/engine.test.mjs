// Engine control from the page: the bridge and its badge, power, mute, the voice switch and the stop on unload.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { badge, engineTests, hasClass, kSignedIn, sentSince, toastCount, toasts } from './lib/engine_page.mjs';

const { env, openMain } = engineTests();

test('bridge boot: the badge, ZP_ENGINE.live and the ready event per spawn outcome', async (t) => {
  const cases = [
    { name: 'no shell', shell: false, badge: 'MOCK-AUDIO', bridge: false, ready: 0 },
    { name: 'live engine', shell: true, badge: 'DSP-ENGINE ● BEREIT', bridge: true, live: true, ready: 1 },
    { name: 'spawn answers ok false', shell: true, spawn: () => '{"ok":false,"error":"x"}', badge: 'MOCK-AUDIO', bridge: true, live: false, ready: 1 },
    { name: 'spawn fails', shell: true, spawnError: 'Engine konnte nicht gestartet werden', badge: 'MOCK-AUDIO', bridge: true, live: false, ready: 0 },
    { name: 'spawn answers no JSON', shell: true, spawn: () => 'bereit', badge: 'MOCK-AUDIO', bridge: true, live: false, ready: 0 },
  ];
  for (const c of cases) {
    await t.test(c.name, async (tt) => {
      let release;
      const gate = new Promise((resolve) => (release = resolve));
      const s = await env.open(tt, {
        shell: c.shell,
        storage: kSignedIn,
        prepare(shell) {
          const spawn = shell.commands.engine_spawn;
          shell.engine.spawnError = c.spawnError ?? null;
          shell.commands.engine_spawn = async (sh, args) => {
            await gate;
            return c.spawn ? c.spawn() : spawn(sh, args);
          };
        },
      });
      await s.page.evaluate(() => {
        window.__ready = 0;
        window.addEventListener('zp-engine-ready', () => window.__ready++);
      });
      release?.();
      if (c.shell) await s.shell.settle(s.page);
      await s.passSplash();
      // One more round through the shell lets the spawn reply's handler run.
      if (c.shell) await s.page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
      assert.deepEqual(await badge(s.page), [c.badge, false]);
      assert.equal(await s.page.evaluate(() => 'ZP_ENGINE' in window), c.bridge);
      if (c.bridge) assert.equal(await s.page.evaluate(() => window.ZP_ENGINE.live), c.live);
      assert.equal(await s.page.evaluate(() => window.__ready), c.ready);
      if (c.shell) assert.deepEqual(s.shell.commandNames.filter((n) => n === 'engine_spawn'), ['engine_spawn']);
      await s.check();
    });
  }
});

test('power button: engine start and stop, badge, classes, toasts and the values sent at power on', async (t) => {
  const cases = [
    {
      name: 'on with neutral sliders sends the voice, then starts',
      clicks: 1,
      sent: [{ cmd: 'set_voice', id: 'roboter' }, { cmd: 'start' }],
      badge: ['DSP-ENGINE ● LIVE', true], power: true, toasts: ['Audio-Engine läuft'],
    },
    {
      name: 'on and off',
      clicks: 2,
      sent: [{ cmd: 'set_voice', id: 'roboter' }, { cmd: 'start' }, { cmd: 'stop' }],
      badge: ['DSP-ENGINE ● BEREIT', false], power: false, toasts: ['Audio-Engine läuft', 'Audio-Engine gestoppt'],
    },
    {
      name: 'home pitch 3 and volume 80 follow the start',
      pitch: '3', volume: '80', clicks: 1,
      sent: [{ cmd: 'set_voice', id: 'roboter' }, { cmd: 'start' }, { cmd: 'set_param', name: 'pitch', value: 3 }, { cmd: 'set_param', name: 'gain', value: 0.8 }],
      badge: ['DSP-ENGINE ● LIVE', true], power: true, toasts: ['Audio-Engine läuft'],
    },
    {
      name: 'home volume 0 alone',
      volume: '0', clicks: 1,
      sent: [{ cmd: 'set_voice', id: 'roboter' }, { cmd: 'start' }, { cmd: 'set_param', name: 'gain', value: 0 }],
      badge: ['DSP-ENGINE ● LIVE', true], power: true, toasts: ['Audio-Engine läuft'],
    },
    {
      name: 'voice switch off: no voice before the start',
      voiceOff: true, clicks: 1,
      sent: [{ cmd: 'set_voice', id: 'original' }, { cmd: 'start' }],
      badge: ['DSP-ENGINE ● LIVE', true], power: true, toasts: ['Stimmenwechsel aus — Originalstimme', 'Audio-Engine läuft'],
    },
    {
      name: 'start refused: nothing changes, the engine says why',
      prepare: (e) => (e.replyFailures.start = 'Capture: Verbindung zum Audio-Server fehlgeschlagen: Connection refused'), clicks: 1,
      sent: [{ cmd: 'set_voice', id: 'roboter' }, { cmd: 'start' }],
      badge: ['DSP-ENGINE ● BEREIT', false], power: false,
      toasts: ['Audio-Engine konnte nicht starten: Capture: Verbindung zum Audio-Server fehlgeschlagen: Connection refused'],
    },
    {
      name: 'start reply that is no JSON: the reply is the reason',
      prepare: (e) => (e.commands.start = () => 'kaputt'), clicks: 1,
      sent: [{ cmd: 'set_voice', id: 'roboter' }, { cmd: 'start' }],
      badge: ['DSP-ENGINE ● BEREIT', false], power: false, toasts: ['Audio-Engine konnte nicht starten: kaputt'],
    },
    {
      name: 'start without a reply in time: the shell says why',
      prepare: (e) => (e.exchangeFailures.start = 'Engine-Antwort Timeout: timed out waiting on channel'), clicks: 1,
      sent: [{ cmd: 'set_voice', id: 'roboter' }, { cmd: 'start' }],
      badge: ['DSP-ENGINE ● BEREIT', false], power: false,
      toasts: ['Audio-Engine konnte nicht starten: Engine-Antwort Timeout: timed out waiting on channel'],
    },
    {
      name: 'start to an engine that has ended: the shell says why',
      prepare: (e) => (e.exchangeFailures.start = 'Engine stdin: Broken pipe'), clicks: 1,
      sent: [{ cmd: 'set_voice', id: 'roboter' }, { cmd: 'start' }],
      badge: ['DSP-ENGINE ● BEREIT', false], power: false, toasts: ['Audio-Engine konnte nicht starten: Engine stdin: Broken pipe'],
    },
    {
      name: 'muted while off: the engine is muted before the start',
      mute: true, clicks: 1,
      sent: [{ cmd: 'set_mute', value: 1 }, { cmd: 'set_voice', id: 'roboter' }, { cmd: 'start' }],
      badge: ['DSP-ENGINE ● LIVE', true], power: true, toasts: ['Mikrofon stumm', 'Audio-Engine läuft'], engineMuted: true,
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async (tt) => {
      const s = await openMain(tt, { shell: true });
      c.prepare?.(s.engine);
      const mark = s.engine.log.length;
      if (c.pitch) await s.page.fill('#home-pitch', c.pitch);
      if (c.volume) await s.page.fill('#home-vol', c.volume);
      // Past the sliders' debounces (250 ms at most): they have run, sending nothing while the engine is off.
      if (c.pitch || c.volume) await s.page.clock.runFor(300);
      if (c.voiceOff) await s.page.click('#controlbar .toggle');
      if (c.mute) await s.page.click('#cb-mute svg');
      for (let i = 0; i < c.clicks; i++) await s.page.click('#cb-power');
      await toastCount(s.page, c.toasts.length);
      await s.page.clock.runFor(400); // the slider debounces have passed: what they send would show
      await s.shell.settle(s.page);
      assert.deepEqual(sentSince(s.engine, mark), c.sent);
      assert.deepEqual(await badge(s.page), c.badge);
      assert.equal(await hasClass(s.page, 'cb-power', 'on'), c.power);
      assert.deepEqual(await toasts(s.page), c.toasts);
      if (c.engineMuted) assert.equal(s.engine.muted, true);
      await s.check();
    });
  }
});

test('browser-only mode: the power button toggles the page alone', async (t) => {
  const s = await openMain(t);
  await s.page.click('#cb-power');
  assert.equal(await hasClass(s.page, 'cb-power', 'on'), true);
  await s.page.click('#cb-power');
  assert.equal(await hasClass(s.page, 'cb-power', 'on'), false);
  assert.deepEqual(await toasts(s.page), ['Audio-Engine läuft', 'Audio-Engine gestoppt']);
  assert.deepEqual(await badge(s.page), ['MOCK-AUDIO', false]);
  await s.check();
});

test('mute button: the class follows every click on the button or its icon, and the engine gets each state', async (t) => {
  const s = await openMain(t, { shell: true });
  const mark = s.engine.log.length;
  const clicks = [
    ['#cb-mute svg', true, 'Mikrofon stumm'],
    ['#cb-mute', false, 'Mikrofon an'],
    ['#cb-mute svg path', true, 'Mikrofon stumm'],
  ];
  for (const [i, [target, muted, text]] of clicks.entries()) {
    await s.page.click(target);
    await toastCount(s.page, i + 1);
    assert.equal(await hasClass(s.page, 'cb-mute', 'muted-off'), muted, target);
    assert.equal((await toasts(s.page)).pop(), text);
  }
  await s.shell.settle(s.page);
  assert.deepEqual(sentSince(s.engine, mark).map((c) => c.value), [1, 0, 1]);
  await s.check();
});

test('voice switch: what it sends with the audio on and off', async (t) => {
  const s = await openMain(t, { shell: true });
  const setVoices = () => s.shell.calls.filter((c) => c.cmd === 'engine_set_voice' || c.cmd === 'engine_raw')
    .map((c) => (c.cmd === 'engine_set_voice' ? `hook:${c.args.id}` : JSON.parse(c.args.json)))
    .filter((c) => typeof c === 'string' || c.cmd === 'set_voice')
    .map((c) => (typeof c === 'string' ? c : `raw:${c.id}`));
  const toggle = async (expectToast) => {
    const n = (await toasts(s.page)).length;
    await s.page.click('#controlbar .toggle');
    await toastCount(s.page, n + expectToast);
    await s.shell.settle(s.page);
  };
  // Audio off: only the hook sends.
  await toggle(1);
  assert.deepEqual(setVoices(), ['hook:original']);
  await toggle(1);
  assert.deepEqual(setVoices(), ['hook:original', 'hook:roboter']);
  // Audio on: the awaited command, then the hook.
  await s.page.click('#cb-power');
  await s.page.waitForFunction(() => document.getElementById('cb-power').classList.contains('on'));
  const mark = setVoices().length;
  await toggle(1);
  await toggle(1);
  assert.deepEqual(setVoices().slice(mark), ['raw:original', 'hook:original', 'raw:roboter', 'hook:roboter']);
  assert.deepEqual((await toasts(s.page)).slice(-2), ['Stimmenwechsel aus — Originalstimme', 'Stimmenwechsel an']);
  await s.check();
});

test('page unload stops the engine', async (t) => {
  const s = await openMain(t, { shell: true });
  await s.page.click('#cb-power');
  await s.page.waitForFunction(() => document.getElementById('cb-power').classList.contains('on'));
  await s.page.reload();
  await s.page.waitForFunction(() => document.getElementById('engine-badge').textContent === 'DSP-ENGINE ● BEREIT');
  const names = s.shell.commandNames.filter((n) => n.startsWith('engine_') && n !== 'engine_raw');
  assert.deepEqual(names, ['engine_spawn', 'engine_start', 'engine_stop', 'engine_spawn']);
  assert.equal(s.engine.running, false);
  await s.check();
});

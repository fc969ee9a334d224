// Engine control from the page: the monitor button and the voice test on both roads, the home sliders and the two polls.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openScreen } from './lib/navigation.mjs';
import { engineTests, hasClass, sentSince, toastCount, toasts } from './lib/engine_page.mjs';

const { openMain } = engineTests();

test('monitor button and "Stimme testen" on the engine road', async (t) => {
  const cases = [
    {
      name: 'Mich hören while off starts the engine quietly, then the monitor; a second click ends it',
      clicks: ['#cb-hear', '#cb-hear'],
      sent: [{ cmd: 'start' }, { cmd: 'set_monitor', value: 1 }, { cmd: 'set_monitor', value: 0 }],
      hear: false, power: true, toasts: ['Du hörst dich jetzt (Monitor an)', 'Monitor aus'],
    },
    {
      name: 'Mich hören with the start refused',
      prepare: (e) => (e.replyFailures.start = 'Kein Aufnahmegerät'),
      clicks: ['#cb-hear'],
      sent: [{ cmd: 'start' }],
      hear: false, power: false, toasts: ['Audio-Engine konnte nicht starten: Kein Aufnahmegerät'],
    },
    {
      name: 'Stimme testen while off',
      clicks: ['#home-test'],
      sent: [{ cmd: 'start' }, { cmd: 'set_voice', id: 'roboter' }, { cmd: 'set_monitor', value: 1 }],
      hear: true, power: true, toasts: ['„Roboter“ läuft — sprich ins Mikro. „Mich hören“ stoppt wieder'],
    },
    {
      name: 'Stimme testen with the voice switch off still sends the voice',
      voiceOff: true,
      clicks: ['#home-test'],
      sent: [{ cmd: 'start' }, { cmd: 'set_voice', id: 'roboter' }, { cmd: 'set_monitor', value: 1 }],
      hear: true, power: true, toasts: ['Stimmenwechsel aus — Originalstimme', '„Roboter“ läuft — sprich ins Mikro. „Mich hören“ stoppt wieder'],
    },
    {
      name: 'Stimme testen with the start refused',
      prepare: (e) => (e.replyFailures.start = 'Kein Aufnahmegerät'),
      clicks: ['#home-test'],
      sent: [{ cmd: 'start' }],
      hear: false, power: false, toasts: ['Audio-Engine konnte nicht starten: Kein Aufnahmegerät'],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async (tt) => {
      const s = await openMain(tt, { shell: true });
      c.prepare?.(s.engine);
      if (c.voiceOff) {
        await s.page.click('#controlbar .toggle');
        await toastCount(s.page, 1);
      }
      const mark = s.engine.log.length;
      for (const target of c.clicks) {
        const n = (await toasts(s.page)).length;
        await s.page.click(target);
        await toastCount(s.page, n + 1);
      }
      await s.shell.settle(s.page);
      assert.deepEqual(sentSince(s.engine, mark), c.sent);
      assert.equal(await hasClass(s.page, 'cb-hear', 'on'), c.hear);
      assert.equal(await hasClass(s.page, 'cb-power', 'on'), c.power);
      assert.deepEqual(await toasts(s.page), c.toasts);
      await s.check();
    });
  }
});

test('monitor button and "Stimme testen" on the browser road', async (t) => {
  const cases = [
    { name: 'granted: Mich hören plays the browser monitor and stops it again', mic: 'granted', clicks: ['#cb-hear'], hear: true, monitor: true, toasts: [] },
    { name: 'granted: a second click stops it without a toast', mic: 'granted', clicks: ['#cb-hear', '#cb-hear'], hear: false, monitor: false, toasts: [] },
    { name: 'denied: Mich hören has no signal', mic: 'denied', clicks: ['#cb-hear'], hear: false, monitor: false, toasts: ['Kein Mic-Signal für „Mich hören“'] },
    { name: 'granted: Stimme testen starts the monitor', mic: 'granted', clicks: ['#home-test'], hear: false, monitor: true, toasts: ['Stimme läuft — „Mich hören“ in der Leiste stoppt wieder'] },
    { name: 'denied: Stimme testen plays the preview instead', mic: 'denied', clicks: ['#home-test'], hear: false, monitor: false, clip: '/assets/previews/roboter.mp3', toasts: ['Stimme läuft — „Mich hören“ in der Leiste stoppt wieder'] },
  ];
  for (const c of cases) {
    await t.test(c.name, async (tt) => {
      const s = await openMain(tt, { mic: c.mic });
      await s.page.route('**/assets/previews/*.mp3', (route) => route.fulfill({ status: 404, body: '' }));
      await s.page.evaluate(() => {
        window.__clips = [];
        const play = HTMLMediaElement.prototype.play;
        HTMLMediaElement.prototype.play = function () {
          window.__clips.push(new URL(this.src).pathname);
          return play.call(this).catch(() => {});
        };
      });
      for (const [i, target] of c.clicks.entries()) {
        const n = (await toasts(s.page)).length;
        await s.page.click(target);
        // Each click ends in a changed monitor state or a toast.
        await s.page.waitForFunction(
          ([want, k]) => window.ZP_AUDIO.monitorOn === want || window.__toasts.length > k,
          [i % 2 === 0, n]
        );
      }
      await s.page.waitForFunction((want) => window.ZP_AUDIO.monitorOn === want, c.monitor);
      await toastCount(s.page, c.toasts.length);
      assert.equal(await hasClass(s.page, 'cb-hear', 'on'), c.hear);
      assert.deepEqual(await toasts(s.page), c.toasts);
      if (c.clip) assert.deepEqual(await s.page.evaluate(() => window.__clips), [c.clip]);
      await s.check();
    });
  }
});

test('browser road: power off stops the monitor and clears the listen control that started it', async (t) => {
  const listen = [
    { name: '"Mich hören" in the control bar', start: async (page) => page.click('#cb-hear'), lit: (page) => hasClass(page, 'cb-hear', 'on') },
    {
      name: 'the voice lab\'s "Mich hören"',
      start: async (page) => {
        await openScreen(page, 'voicelab');
        await page.click('#screen-voicelab .toggle-line');
      },
      lit: (page) => page.isChecked('#lab-hear'),
    },
  ];
  for (const c of listen) {
    await t.test(c.name, async (tt) => {
      const s = await openMain(tt, { mic: 'granted' });
      await s.page.click('#cb-power');
      await c.start(s.page);
      await s.page.waitForFunction(() => window.ZP_AUDIO.monitorOn);
      assert.equal(await c.lit(s.page), true);
      await s.page.click('#cb-power');
      assert.equal(await s.page.evaluate(() => window.ZP_AUDIO.monitorOn), false);
      assert.equal(await c.lit(s.page), false, 'cleared with the monitor');
      // The next press starts the monitor again and lights the control.
      await c.start(s.page);
      await s.page.waitForFunction(() => window.ZP_AUDIO.monitorOn);
      assert.equal(await c.lit(s.page), true);
      await s.check();
    });
  }
});

test('home sliders send their values after their delays while the audio runs, and nothing while it is off', async (t) => {
  const s = await openMain(t, { shell: true, clock: true });
  const mark = s.engine.log.length;
  await s.page.fill('#home-pitch', '-5');
  await s.page.clock.runFor(300);
  await s.shell.settle(s.page);
  assert.deepEqual(sentSince(s.engine, mark), [], 'audio off');
  await s.page.click('#cb-power');
  await s.page.waitForFunction(() => document.getElementById('cb-power').classList.contains('on'));
  const onMark = s.engine.log.length;
  await s.page.fill('#home-pitch', '7');
  await s.page.fill('#home-vol', '55');
  await s.page.clock.runFor(149);
  await s.shell.settle(s.page);
  assert.deepEqual(sentSince(s.engine, onMark), []);
  await s.page.clock.runFor(1);
  await s.shell.settle(s.page);
  assert.deepEqual(sentSince(s.engine, onMark), [{ cmd: 'set_param', name: 'gain', value: 0.55 }]);
  await s.page.clock.runFor(100);
  await s.shell.settle(s.page);
  assert.deepEqual(sentSince(s.engine, onMark), [
    { cmd: 'set_param', name: 'gain', value: 0.55 },
    { cmd: 'set_param', name: 'pitch', value: 7 },
  ]);
  await s.check();
});

test('level poll: one get_level in flight at most, bars and speaking rings from the reply', async (t) => {
  const s = await openMain(t, { shell: true, clock: true });
  const levels = () => s.engine.log.filter((c) => c.cmd === 'get_level').length;
  await s.page.clock.runFor(600);
  assert.equal(levels(), 0, 'no poll while the audio is off');
  await s.page.click('#cb-power');
  await s.page.waitForFunction(() => document.getElementById('cb-power').classList.contains('on'));
  s.engine.level = 0.3;
  let answerLevel;
  s.engine.delays.get_level = new Promise((resolve) => (answerLevel = resolve));
  for (let i = 0; i < 10; i++) {
    await s.page.clock.runFor(150);
    await s.shell.settle(s.page);
  }
  assert.equal(levels(), 1, 'a busy engine gets no second get_level');
  answerLevel();
  await s.page.waitForFunction(() => document.getElementById('cb-ring').classList.contains('on'), null, { timeout: 20000 });
  const heights = await s.page.$$eval('#cb-eq i', (els) => els.map((e) => parseFloat(e.style.height)));
  // lv = min(1, 2.2 * 0.3) = 0.66; each bar 100 * lv * (0.7 .. 1.0)
  heights.forEach((h) => assert.ok(h >= 46.2 - 1e-9 && h < 66, `bar height ${h}`));
  assert.equal(await hasClass(s.page, 'home-ring', 'on'), true);
  s.engine.delays.get_level = 0;
  s.engine.level = 0.01;
  await s.page.clock.runFor(150);
  await s.page.waitForFunction(() => !document.getElementById('cb-ring').classList.contains('on'));
  assert.equal(levels(), 2);
  assert.deepEqual(await s.page.$$eval('#cb-eq i', (els) => els.map((e) => e.style.height)), ['12%', '12%', '12%', '12%', '12%']);
  // Muted: the bars still move, the rings stay off.
  s.engine.level = 0.3;
  await s.page.click('#cb-mute');
  await s.page.clock.runFor(150);
  await s.page.waitForFunction(() => parseFloat(document.querySelector('#cb-eq i').style.height) > 40);
  assert.equal(await hasClass(s.page, 'cb-ring', 'on'), false);
  // Off: bars at rest.
  await s.page.click('#cb-power');
  await s.page.waitForFunction(() => !document.getElementById('cb-power').classList.contains('on'));
  await s.page.clock.runFor(150);
  assert.deepEqual(await s.page.$$eval('#cb-eq i', (els) => els.map((e) => e.style.height)), ['15%', '15%', '15%', '15%', '15%']);
  assert.ok(!s.shell.commandNames.includes('engine_get_level') && !s.shell.commandNames.includes('engine_get_latency'));
  await s.check();
});

const statsShown = (page) =>
  page.evaluate(() => {
    const chip = (id) => [document.getElementById(id).className, document.querySelector(`#${id} .stat-val`).textContent];
    const lat = document.getElementById('cb-lat');
    return {
      lat: [lat.textContent, lat.className],
      cpu: document.getElementById('cb-cpu').textContent,
      latenz: chip('stat-latenz'),
      cpuChip: chip('stat-cpu'),
      routing: chip('stat-routing'),
    };
  });

test('statistics poll: thresholds, CPU share and the routing chip', async (t) => {
  const s = await openMain(t, { shell: true, clock: true });
  await s.page.clock.runFor(1500);
  assert.deepEqual(await statsShown(s.page), {
    lat: ['—', ''], cpu: '—', latenz: ['stat-chip', '—'], cpuChip: ['stat-chip', '—'], routing: ['stat-chip', '● Bereit'],
  }, 'live, audio off');
  await s.page.click('#cb-power');
  await s.page.waitForFunction(() => document.getElementById('cb-power').classList.contains('on'));
  const rows = [
    { latencyMs: 34.4, procUs: 50, lat: ['34 ms', 'ok'], chip: 'stat-chip', cpu: '1 %', routing: ['stat-chip ok', '● Verbunden'] },
    { latencyMs: 35, procUs: 12000, lat: ['35 ms', 'warn'], chip: 'stat-chip warn', cpu: '99 %', routing: ['stat-chip ok', '● Verbunden'] },
    { latencyMs: 59.4, procUs: 149, lat: ['59 ms', 'warn'], chip: 'stat-chip warn', cpu: '1 %', routing: ['stat-chip ok', '● Verbunden'] },
    { latencyMs: 60, procUs: 151, lat: ['60 ms', 'bad'], chip: 'stat-chip bad', cpu: '2 %', routing: ['stat-chip ok', '● Verbunden'] },
    { latencyMs: 12, procUs: 4260, lat: ['12 ms', 'ok'], chip: 'stat-chip', cpu: '43 %', cable: false, routing: ['stat-chip warn', '○ Kein Cable'] },
    { latencyMs: 20, procUs: 300, lat: ['20 ms', 'ok'], chip: 'stat-chip', cpu: '3 %', status: '{"ok":true,"running":true}', routing: ['stat-chip warn', '○ Kein Cable'] },
  ];
  const status = s.engine.commands.status;
  for (const row of rows) {
    s.engine.latencyMs = row.latencyMs;
    s.engine.procUs = row.procUs;
    s.engine.cableActive = row.cable ?? true;
    s.engine.commands.status = row.status ? () => row.status : status;
    await s.page.clock.runFor(1500);
    await s.shell.settle(s.page);
    await s.page.waitForFunction((want) => document.getElementById('cb-lat').textContent === want, row.lat[0]);
    assert.deepEqual(await statsShown(s.page), {
      lat: row.lat, cpu: row.cpu, latenz: [row.chip, row.lat[0]], cpuChip: ['stat-chip', row.cpu], routing: row.routing,
    }, `latency ${row.latencyMs}, ${row.procUs} µs`);
  }
  // A failing status leaves every value as it was.
  s.engine.latencyMs = 44;
  s.engine.exchangeFailures.status = 'Engine-Antwort Timeout: x';
  const before = await statsShown(s.page);
  await s.page.clock.runFor(1500);
  await s.shell.settle(s.page);
  await s.shell.settle(s.page);
  assert.deepEqual(await statsShown(s.page), before);
  await s.check();
});

test('statistics poll in browser-only mode: Browser-Mock', async (t) => {
  const s = await openMain(t, { clock: true });
  await s.page.clock.runFor(1500);
  assert.deepEqual(await statsShown(s.page), {
    lat: ['—', ''], cpu: '—', latenz: ['stat-chip', '—'], cpuChip: ['stat-chip', '—'], routing: ['stat-chip warn', '● Browser-Mock'],
  });
  await s.page.click('#cb-power');
  await s.page.clock.runFor(1500);
  assert.equal((await statsShown(s.page)).routing[1], '● Browser-Mock');
  await s.check();
});

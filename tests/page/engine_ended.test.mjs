// An engine that has ended, told by the shell's event "engine-ended": the control bar shows it off, its meters and
// latency at rest, and one toast says so; a failing exchange alone is no end.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startHarness } from './lib/harness.mjs';
import { badge, openMain, toasts } from './lib/engine_page.mjs';

let env;
before(async () => {
  env = await startHarness();
});
after(() => env?.close());

const kEndedToast = 'Audio-Engine beendet — bitte Zirpomat neu starten';

// What the control bar and the home chips show.
const barShown = (page) =>
  page.evaluate(() => {
    const chip = (id) => [document.getElementById(id).className, document.querySelector(`#${id} .stat-val`).textContent];
    return {
      badge: [document.getElementById('engine-badge').textContent, document.getElementById('engine-badge').classList.contains('live')],
      power: document.getElementById('cb-power').classList.contains('on'),
      hear: document.getElementById('cb-hear').classList.contains('on'),
      bars: [...document.querySelectorAll('#cb-eq i')].map((bar) => bar.style.height),
      ring: document.getElementById('cb-ring').classList.contains('on'),
      lat: document.getElementById('cb-lat').textContent,
      latenz: chip('stat-latenz'),
      routing: chip('stat-routing'),
    };
  });

const kOff = {
  badge: ['DSP-ENGINE ● BEENDET', false],
  power: false,
  hear: false,
  bars: ['15%', '15%', '15%', '15%', '15%'],
  ring: false,
  lat: '—',
  latenz: ['stat-chip', '—'],
  routing: ['stat-chip bad', '○ Engine beendet'],
};

// Audio on with the monitor, a loud level and a latency of 60 ms, all shown.
async function runAudio(s) {
  s.engine.level = 0.3;
  s.engine.latencyMs = 60;
  await s.page.click('#cb-power');
  await s.page.waitForFunction(() => document.getElementById('cb-power').classList.contains('on'));
  await s.page.click('#cb-hear');
  await s.page.waitForFunction(() => document.getElementById('cb-hear').classList.contains('on'));
  await s.page.clock.runFor(1500);
  await s.shell.settle(s.page);
  await s.page.waitForFunction(() => document.getElementById('cb-lat').textContent === '60 ms');
  await s.page.waitForFunction(() => document.getElementById('cb-ring').classList.contains('on'));
  assert.deepEqual(await badge(s.page), ['DSP-ENGINE ● LIVE', true]);
}

// Runs the polls' timers a few times, letting their exchanges through the shell.
async function runPolls(s) {
  for (let i = 0; i < 3; i++) {
    await s.page.clock.runFor(1500);
    await s.shell.settle(s.page);
    await s.shell.settle(s.page);
  }
}

test('the ended engine is shown off, with one toast, whether the audio ran or not', async (t) => {
  const cases = [
    { name: 'while the audio runs', audio: true },
    { name: 'while the audio is off', audio: false },
  ];
  for (const c of cases) {
    await t.test(c.name, async (tt) => {
      const s = await openMain(env, tt, { shell: true, clock: true });
      if (c.audio) await runAudio(s);
      const shownBefore = (await toasts(s.page)).length;
      // The engine is gone: every exchange fails from now on, as the shell fails them.
      for (const cmd of ['get_level', 'get_latency', 'status', 'start', 'stop', 'set_voice']) {
        s.engine.exchangeFailures[cmd] = 'Engine stdin: Broken pipe';
      }
      assert.equal(await s.shell.emit(s.page, 'engine-ended', null), 1, 'the page listens for the event');
      assert.equal(await s.shell.emit(s.page, 'engine-ended', null), 1);
      await s.page.waitForFunction(() => document.getElementById('engine-badge').textContent === 'DSP-ENGINE ● BEENDET');
      await runPolls(s);
      assert.deepEqual(await barShown(s.page), kOff);
      assert.deepEqual((await toasts(s.page)).slice(shownBefore), [kEndedToast]);
      const polls = s.engine.log.filter((c) => c.cmd === 'get_level' || c.cmd === 'get_latency').length;
      await runPolls(s);
      assert.equal(s.engine.log.filter((c) => c.cmd === 'get_level' || c.cmd === 'get_latency').length, polls,
        'no polls go to an ended engine');
      await s.check();
    });
  }
});

test('a reply time-out is no ended engine: the bar stays live and no toast comes', async (t) => {
  const s = await openMain(env, t, { shell: true, clock: true });
  await runAudio(s);
  const before = await barShown(s.page);
  const shownBefore = (await toasts(s.page)).length;
  for (const cmd of ['get_level', 'get_latency', 'status']) {
    s.engine.exchangeFailures[cmd] = 'Engine-Antwort Timeout: timed out waiting on channel';
  }
  await runPolls(s);
  assert.deepEqual(await barShown(s.page), before);
  assert.deepEqual((await toasts(s.page)).slice(shownBefore), []);
  await s.check();
});

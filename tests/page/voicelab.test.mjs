// The voice lab: sliders to engine parameters, the pending send per parameter, the dial, listening, the name
// dialog and the own voices it stores.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startHarness } from './lib/harness.mjs';
import { openScreen } from './lib/navigation.mjs';
import { logAfter, setSlider, switchEngineOn, toastTexts, waitForLiveBridge,
  settleLiveBoot, waitForToast } from './lib/sound_page.mjs';

let env;
before(async () => {
  env = await startHarness();
});
after(() => env?.close());

const kSignedIn = { 'zp-account': JSON.stringify({ email: 'anna@zirpomat.test', name: 'Anna' }), 'zp-onboarded': '1' };
const kParamOrder = ['pitch', 'ringmod', 'formant', 'bandpass', 'drive', 'reverb', 'echo', 'gain'];

async function openLab(t, options = {}) {
  const s = await env.open(t, { clock: true, ...options, storage: { ...kSignedIn, ...options.storage } });
  await s.passSplash();
  if (options.shell) await settleLiveBoot(s);
  await openScreen(s.page, 'voicelab');
  return s;
}

async function paramsSince(s, start) {
  await s.shell.settle(s.page);
  await s.page.evaluate(() => new Promise((resolve) => queueMicrotask(resolve)));
  // Replies are answered in order; a status exchange behind them marks that all have arrived.
  await s.engine.exchange('{"cmd":"status"}');
  s.engine.log.pop();
  return s.engine.log
    .slice(start)
    .filter((c) => c.cmd === 'set_param')
    .map((c) => [c.name, c.value]);
}

function assertParams(actual, expected, label) {
  assert.equal(actual.length, expected.length, `${label}: ${JSON.stringify(actual)}`);
  expected.forEach(([name, value], i) => {
    assert.equal(actual[i][0], name, label);
    assert.ok(Math.abs(actual[i][1] - value) < 1e-9, `${label}: ${name} ${actual[i][1]} ≠ ${value}`);
  });
}

test('each slider sends its mapped value 120 ms after the move and shows its read-out', async (t) => {
  const s = await openLab(t, { shell: true });
  await switchEngineOn(s);
  const rows = [
    ['lab-fein', -50, 'pitch', -4, '-50'],
    ['lab-fein', 0, 'pitch', 0, '0'],
    ['lab-fein', 50, 'pitch', 4, '50'],
    ['lab-korn', 0, 'ringmod', 0, '0'],
    ['lab-korn', 50, 'ringmod', 30, '50'],
    ['lab-korn', 100, 'ringmod', 60, '100'],
    ['lab-pitch', -12, 'pitch', -12, '-12'],
    ['lab-pitch', 0, 'pitch', 0, '0'],
    ['lab-pitch', 12, 'pitch', 12, '12'],
    ['lab-formant', 0, 'formant', -8, '0'],
    ['lab-formant', 50, 'formant', 0, '50'],
    ['lab-formant', 100, 'formant', 8, '100'],
    ['lab-bp', 0, 'bandpass', 0, 'aus'],
    ['lab-bp', 99, 'bandpass', 99, 'aus'],
    ['lab-bp', 100, 'bandpass', 100, '100 Hz'],
    ['lab-bp', 2000, 'bandpass', 2000, '2000 Hz'],
    ['lab-bp', 4000, 'bandpass', 4000, '4000 Hz'],
    ['lab-drive', 0, 'drive', 0, '0'],
    ['lab-drive', 50, 'drive', 2, '50'],
    ['lab-drive', 100, 'drive', 4, '100'],
    ['lab-reverb', 0, 'reverb', 0, '0'],
    ['lab-reverb', 50, 'reverb', 0.3, '50'],
    ['lab-reverb', 100, 'reverb', 0.6, '100'],
    ['lab-echo', 0, 'echo', 0, '0'],
    ['lab-echo', 50, 'echo', 0.25, '50'],
    ['lab-echo', 100, 'echo', 0.5, '100'],
    ['lab-gain', 0, 'gain', 0, '0'],
    ['lab-gain', 50, 'gain', 0.5, '50'],
    ['lab-gain', 100, 'gain', 1, '100'],
  ];
  for (const [id, value, name, sent, readout] of rows) {
    const label = `${id} at ${value}`;
    const start = s.engine.log.length;
    await setSlider(s.page, id, value);
    assert.equal(await s.page.textContent(`#${id}-val`), readout, label);
    await s.page.clock.runFor(119);
    assertParams(await paramsSince(s, start), [], `${label} before 120 ms`);
    await s.page.clock.runFor(1);
    assertParams(await paramsSince(s, start), [[name, sent]], label);
  }
  await s.check();
});

test('two controls of one parameter within 120 ms send only the later value', async (t) => {
  const s = await openLab(t, { shell: true });
  await switchEngineOn(s);
  const rows = [
    { first: ['lab-fein', 50], second: ['lab-pitch', 3], sent: [['pitch', 3]] },
    { first: ['lab-pitch', -5], second: ['lab-fein', -25], sent: [['pitch', -2]] },
    { first: ['lab-formant', 100], second: ['lab-korn', 10], sent: [['ringmod', 6], ['formant', 8]] },
  ];
  for (const row of rows) {
    const start = s.engine.log.length;
    await setSlider(s.page, ...row.first);
    await s.page.clock.runFor(100);
    await setSlider(s.page, ...row.second);
    await s.page.clock.runFor(120);
    const sent = await paramsSince(s, start);
    assertParams(
      sent.sort((a, b) => kParamOrder.indexOf(a[0]) - kParamOrder.indexOf(b[0])),
      row.sent,
      `${row.first} then ${row.second}`
    );
  }
  await s.check();
});

async function dragDial(page, dx, dy) {
  const box = await page.locator('#lab-dial').boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx, y + dy, { steps: 5 });
  await page.mouse.up();
  // Moves after the release change nothing.
  await page.mouse.move(x + dx + 30, y + dy - 30, { steps: 2 });
}

test('dial: a drag moves it by one point per 2 px, also after character presses, and sends formant', async (t) => {
  const s = await openLab(t, { shell: true });
  await switchEngineOn(s);
  // Each press runs the lab set-up again; the dial must still move at its own rate.
  await s.page.click('#lab-chars .starter:nth-child(1)');
  await s.page.click('#lab-chars .starter:nth-child(2)');
  // Each character button shows its picture at 56 px, whatever the first run's starters measure.
  const shown = await s.page.$$eval('#lab-chars .starter', (els) =>
    els.map((e) => {
      const box = e.querySelector('img').getBoundingClientRect();
      return [e.textContent, e.classList.contains('on'), `${box.width}×${box.height}`];
    })
  );
  assert.deepEqual(shown, [
    ['Yuki', false, '56×56'], ['Lena', true, '56×56'], ['Nora', false, '56×56'], ['Der Erzähler', false, '56×56'], ['Dämon', false, '56×56'],
  ]);
  assert.equal(await s.page.getAttribute('#lab-out-ava', 'src'), 'assets/voices/lena.jpeg');
  const rows = [
    { dx: 0, dy: -40, shown: '40', deg: 136, formant: -1.6 },
    { dx: 20, dy: 0, shown: '50', deg: 160, formant: 0 },
    { dx: 10, dy: 10, shown: '50', deg: 160, formant: 0 },
    { dx: 0, dy: -400, shown: '100', deg: 280, formant: 8 },
    { dx: -300, dy: 300, shown: '0', deg: 40, formant: -8 },
  ];
  for (const row of rows) {
    const label = `drag ${row.dx},${row.dy}`;
    const start = s.engine.log.length;
    await dragDial(s.page, row.dx, row.dy);
    assert.equal(await s.page.textContent('#lab-dial-val'), row.shown, label);
    const deg = await s.page.evaluate(() => document.getElementById('lab-dial').style.getPropertyValue('--dial-deg'));
    assert.equal(deg, `${row.deg}deg`, label);
    await s.page.clock.runFor(120);
    assertParams(await paramsSince(s, start), [['formant', row.formant]], label);
  }
  await s.check();
});

test('nothing reaches the engine while it does not run', async (t) => {
  const cases = [
    { name: 'engine live, audio off', shell: true },
    { name: 'no shell', shell: false },
  ];
  for (const c of cases) {
    await t.test(c.name, async (tt) => {
      const s = await openLab(tt, { shell: c.shell });
      for (const [id, value] of [['lab-fein', 20], ['lab-korn', 40], ['lab-bp', 800], ['lab-gain', 30]]) {
        await setSlider(s.page, id, value);
      }
      await dragDial(s.page, 0, -30);
      await s.page.clock.runFor(500);
      assert.equal(await s.page.textContent('#lab-dial-val'), '35');
      if (c.shell) {
        await s.shell.settle(s.page);
        assert.deepEqual(s.engine.commandNames, []);
      }
      await s.check();
    });
  }
});

test('view switch shows exactly one view; "Zufalls-Stimme" picks any catalogue voice and sends nothing', async (t) => {
  const s = await openLab(t, { shell: true });
  const views = () => s.page.evaluate(() => ['lab-einfach', 'lab-pro'].filter((id) => !document.getElementById(id).hidden));
  const marked = () =>
    s.page.$$eval('#lab-mode button', (els) => els.filter((e) => e.classList.contains('on')).map((e) => e.textContent));
  assert.deepEqual([await views(), await marked()], [['lab-einfach'], ['Einfach']]);
  await s.page.click('#lab-mode button:nth-child(2)');
  assert.deepEqual([await views(), await marked()], [['lab-pro'], ['Pro-Ansicht']]);
  await s.page.click('#lab-mode button:nth-child(1)');
  assert.deepEqual([await views(), await marked()], [['lab-einfach'], ['Einfach']]);

  const rows = [
    { random: 0, name: 'Jonas', img: 'assets/voices/jonas.jpeg', marked: [] },
    { random: 0.999, name: 'Cyborg', img: 'assets/voices/cyborg.jpeg', marked: [] },
    { random: 19.5 / 30, name: 'Yuki', img: 'assets/voices/yuki.jpeg', marked: ['Yuki'] },
  ];
  for (const row of rows) {
    await s.page.evaluate(() => document.getElementById('toasts').replaceChildren());
    await s.page.evaluate((r) => {
      window.__random = Math.random;
      Math.random = () => r;
    }, row.random);
    await s.page.click('#lab-random');
    await s.page.evaluate(() => (Math.random = window.__random));
    assert.deepEqual(await toastTexts(s.page), [`🎲 Zufalls-Stimme: ${row.name}`]);
    assert.equal(await s.page.getAttribute('#lab-out-ava', 'src'), row.img);
    assert.deepEqual(
      await s.page.$$eval('#lab-chars .starter.on', (els) => els.map((e) => e.textContent)),
      row.marked
    );
  }
  await s.shell.settle(s.page);
  assert.deepEqual(s.engine.commandNames, []);
  await s.check();
});

test('both views stand wholly inside the main area in a small window', async (t) => {
  const parts = { einfach: ['#lab-chars', '.lab-dial-box', '.lab-sliders'], pro: ['.lab-box'] };
  for (const viewport of [{ width: 1202, height: 676 }, { width: 1000, height: 600 }]) {
    await t.test(`${viewport.width} × ${viewport.height}`, async (tt) => {
      const s = await openLab(tt, { clock: false, viewport });
      for (const [view, selectors] of Object.entries(parts)) {
        await s.page.click(`#lab-mode button[data-view="${view}"]`);
        const cut = await s.page.evaluate(
          ({ id, sels }) => {
            const main = document.getElementById('main');
            const left = main.getBoundingClientRect().left;
            const right = left + main.clientWidth;
            return sels
              .flatMap((sel) => [...document.querySelectorAll(`#${id} ${sel}`)])
              .map((el) => el.getBoundingClientRect())
              .filter((b) => b.width === 0 || b.left < left || b.right > right)
              .map((b) => `${Math.round(b.left)}–${Math.round(b.right)} px outside ${Math.round(left)}–${Math.round(right)} px`);
          },
          { id: `lab-${view}`, sels: selectors }
        );
        assert.deepEqual(cut, [], view);
      }
      await s.check();
    });
  }
});

test('"Mich hören" with the engine: start, character voice, all parameters at once, monitor on and off', async (t) => {
  const s = await openLab(t, { shell: true });
  await s.page.click('#lab-chars .starter:nth-child(5)');
  await setSlider(s.page, 'lab-pitch', 3);
  await setSlider(s.page, 'lab-fein', 50);
  await setSlider(s.page, 'lab-bp', 500);
  await setSlider(s.page, 'lab-reverb', 33);
  await s.page.clock.runFor(200);
  await s.page.click('#screen-voicelab .toggle-line');
  await s.page.waitForFunction(() => document.getElementById('cb-hear').classList.contains('on'));
  await paramsSince(s, 0);
  assert.deepEqual(s.engine.log, [
    { cmd: 'start' },
    { cmd: 'set_voice', id: 'daemon' },
    { cmd: 'set_param', name: 'pitch', value: 3 },
    { cmd: 'set_param', name: 'ringmod', value: 0 },
    { cmd: 'set_param', name: 'formant', value: 0 },
    { cmd: 'set_param', name: 'bandpass', value: 500 },
    { cmd: 'set_param', name: 'drive', value: 0 },
    { cmd: 'set_param', name: 'reverb', value: 0.198 },
    { cmd: 'set_param', name: 'echo', value: 0 },
    { cmd: 'set_param', name: 'gain', value: 1 },
    { cmd: 'set_monitor', value: 1 },
  ]);
  assert.equal(await s.page.textContent('#engine-badge'), 'DSP-ENGINE ● LIVE');
  assert.equal(await s.page.evaluate(() => document.getElementById('cb-power').classList.contains('on')), true);

  const start = s.engine.log.length;
  await s.page.click('#screen-voicelab .toggle-line');
  await logAfter(s, start, 'set_monitor');
  assert.deepEqual(s.engine.log.slice(start), [{ cmd: 'set_monitor', value: 0 }]);
  assert.equal(await s.page.evaluate(() => document.getElementById('cb-hear').classList.contains('on')), false);
  assert.equal(s.engine.voice, 'daemon', 'the engine keeps the lab voice');
  assert.equal(await s.page.textContent('#cb-name'), 'Roboter', 'the page keeps its current voice');
  await s.check();
});

test('"Mich hören" that cannot start switches itself off again', async (t) => {
  const cases = [
    {
      name: 'engine refuses the start',
      shell: true,
      prepare: (e) => (e.replyFailures.start = 'kein Gerät'),
      toast: 'Audio-Engine konnte nicht starten: kein Gerät',
    },
    {
      name: 'shell fails the start',
      shell: true,
      prepare: (e) => (e.exchangeFailures.start = 'Engine-Antwort Timeout: weg'),
      toast: 'Audio-Engine konnte nicht starten: Engine-Antwort Timeout: weg',
    },
    { name: 'no shell, microphone refused', shell: false, mic: 'denied', toast: 'Kein Mic-Signal für „Mich hören“' },
  ];
  for (const c of cases) {
    await t.test(c.name, async (tt) => {
      const s = await openLab(tt, { shell: c.shell, mic: c.mic });
      if (c.prepare) c.prepare(s.engine);
      await s.page.click('#screen-voicelab .toggle-line');
      await waitForToast(s.page, c.toast);
      assert.equal(await s.page.isChecked('#lab-hear'), false);
      assert.equal(await s.page.evaluate(() => document.getElementById('cb-power').classList.contains('on')), false);
      if (c.shell) {
        await s.shell.settle(s.page);
        assert.deepEqual(s.engine.commandNames, ['start']);
      }
      await s.check();
    });
  }
});

test('"Mich hören" without the shell runs the browser monitor and stops it', async (t) => {
  const s = await openLab(t, { mic: 'granted' });
  await s.page.click('#lab-chars .starter:nth-child(3)');
  const monitor = () => s.page.evaluate(() => window.ZP_AUDIO.monitorOn);
  await s.page.click('#screen-voicelab .toggle-line');
  await s.page.waitForFunction(() => window.ZP_AUDIO.monitorOn);
  assert.equal(await s.page.isChecked('#lab-hear'), true);
  await s.page.click('#screen-voicelab .toggle-line');
  assert.equal(await monitor(), false);
  assert.deepEqual(await toastTexts(s.page), []);
  await s.check();
});

const ownVoiceNames = (page) => page.$$eval('#custom-grid .vc-name', (els) => els.map((e) => e.textContent));
const typeThen = async (page, text, confirm) => {
  await page.fill('.modal-card input', text);
  await confirm();
};
const storedVoices = (page) => page.evaluate(() => localStorage.getItem('zp-custom-voices'));
const dialogShown = (page) => page.locator('.modal').count();

test('name dialog: default name, 40 characters at most, and every way to cancel', async (t) => {
  const s = await openLab(t, { shell: true });
  await s.page.click('#lab-save');
  assert.equal(await s.page.textContent('.modal-card h3'), 'Name für deine Stimme:');
  assert.deepEqual(
    await s.page.evaluate(() => {
      const field = document.querySelector('.modal-card input');
      return [field.value, field === document.activeElement, field.selectionStart, field.selectionEnd];
    }),
    ['Meine Roboter', true, 0, 13]
  );
  await s.page.keyboard.type('x'.repeat(50));
  assert.equal(await s.page.inputValue('.modal-card input'), 'x'.repeat(40));
  await s.page.click('.modal-card button:has-text("Abbrechen")');

  const cancels = [
    { name: 'Escape', run: () => s.page.keyboard.press('Escape') },
    { name: 'backdrop', run: () => s.page.mouse.click(10, 300) },
    { name: 'Abbrechen', run: () => s.page.click('.modal-card button:has-text("Abbrechen")') },
    { name: 'blank name', run: () => typeThen(s.page, '    ', () => s.page.keyboard.press('Enter')) },
    { name: 'empty name', run: () => typeThen(s.page, '', () => s.page.click('.modal-card button:has-text("Speichern")')) },
  ];
  for (const c of cancels) {
    await s.page.click('#lab-save');
    assert.equal(await dialogShown(s.page), 1, c.name);
    await c.run();
    assert.equal(await dialogShown(s.page), 0, c.name);
    assert.equal(await storedVoices(s.page), null, c.name);
  }
  // A press inside the card keeps the dialog.
  await s.page.click('#lab-save');
  await s.page.click('.modal-card h3');
  assert.equal(await dialogShown(s.page), 1);
  await s.check();
});

test('saving stores the own voice and shows it under "Eigene Stimmen", its name as text', async (t) => {
  const s = await openLab(t, { shell: true });
  await setSlider(s.page, 'lab-pitch', 3);
  await setSlider(s.page, 'lab-fein', 50);
  await setSlider(s.page, 'lab-echo', 37);
  const saves = [
    { name: 'Bassmonster', typed: '  Bassmonster  ', confirm: () => s.page.keyboard.press('Enter') },
    { name: '<b>Fett</b>', typed: '<b>Fett</b>', confirm: () => s.page.click('.modal-card button:has-text("Speichern")') },
  ];
  for (const save of saves) {
    await s.page.evaluate(() => document.getElementById('toasts').replaceChildren());
    await s.page.click('#lab-save');
    await s.page.fill('.modal-card input', save.typed);
    await save.confirm();
    assert.deepEqual(await toastTexts(s.page), [`„${save.name}“ gespeichert — unter „Eigene Stimmen“`]);
  }
  const stored = JSON.parse(await storedVoices(s.page));
  assert.equal(stored.length, 2);
  stored.forEach((voice, i) => {
    assert.match(voice.id, /^custom-\d+$/);
    const { id, ...rest } = voice;
    assert.deepEqual(rest, {
      engine: 'roboter',
      name: saves[i].name,
      cat: 'klassiker',
      kind: 'ki',
      img: 'assets/voices/roboter.jpeg',
      preset: 'roboter',
      preview: 'assets/previews/roboter.mp3',
      desc: 'Eigene Labor-Stimme',
      vcat: 'Eigene',
      labParams: { pitch: 3, ringmod: 0, formant: 0, bandpass: 0, drive: 0, reverb: 0, echo: 0.185, gain: 1 },
    });
    assert.deepEqual(Object.keys(voice.labParams), kParamOrder);
  });
  await openScreen(s.page, 'stimmen');
  assert.equal(await s.page.isVisible('#custom-section'), true);
  assert.match(await s.page.textContent('#custom-section .row-title'), /^🧪 Eigene Stimmen/);
  assert.deepEqual(await ownVoiceNames(s.page), ['Bassmonster', '<b>Fett</b>']);
  assert.equal(await s.page.locator('#custom-grid .vc-name b').count(), 0);
  await s.check();
});

const kOwnVoice = {
  id: 'custom-1767000000000',
  engine: 'daemon',
  name: 'Höllenhund',
  cat: 'horror',
  kind: 'ki',
  img: 'assets/voices/daemon.jpeg',
  preset: 'daemon',
  preview: 'assets/previews/daemon.mp3',
  desc: 'Eigene Labor-Stimme',
  vcat: 'Eigene',
  labParams: { pitch: -3, reverb: 0.3 },
};

test('stored own voices at start', async (t) => {
  const cases = [
    { name: 'none stored', stored: null, shown: [] },
    { name: 'not JSON', stored: '[{"id":', shown: [] },
    { name: 'an object', stored: '{"id":"custom-1"}', shown: [] },
    { name: 'one voice', stored: JSON.stringify([kOwnVoice]), shown: ['Höllenhund'] },
    { name: 'entries that are no records', stored: JSON.stringify([null, 7, kOwnVoice, 'x']), shown: ['Höllenhund'] },
    { name: 'a name with markup', stored: JSON.stringify([{ ...kOwnVoice, name: '<img src=x>Fies' }]), shown: ['<img src=x>Fies'] },
  ];
  for (const c of cases) {
    await t.test(c.name, async (tt) => {
      const storage = c.stored === null ? {} : { 'zp-custom-voices': c.stored };
      const s = await openLab(tt, { storage });
      await openScreen(s.page, 'stimmen');
      assert.equal(await s.page.isVisible('#custom-section'), c.shown.length > 0);
      assert.deepEqual(await ownVoiceNames(s.page), c.shown);
      assert.equal(await s.page.locator('#custom-grid .vc-name img').count(), 0);
      await s.check();
    });
  }
});

test('an own voice: selecting sends its base voice, then its parameters after 350 ms; delete removes it everywhere', async (t) => {
  const recent = ['ki-yuki', kOwnVoice.id, 'ki-mia'];
  const s = await openLab(t, {
    shell: true,
    storage: { 'zp-custom-voices': JSON.stringify([kOwnVoice]), 'zp-recent': JSON.stringify(recent) },
  });
  await switchEngineOn(s);
  await openScreen(s.page, 'stimmen');
  const start = s.engine.log.length;
  await s.page.click('#custom-grid .vcard');
  await logAfter(s, start, 'set_voice');
  assert.deepEqual(s.engine.log.slice(start), [{ cmd: 'set_voice', id: 'daemon' }]);
  await s.page.clock.runFor(349);
  assertParams(await paramsSince(s, start), [], 'before 350 ms');
  await s.page.clock.runFor(1);
  assertParams(await paramsSince(s, start), [['pitch', -3], ['reverb', 0.3]], 'at 350 ms');
  assert.equal(await s.page.textContent('#cb-name'), 'Höllenhund');

  const homeRecent = () => s.page.$$eval('#home-recent .vc-name', (els) => els.map((e) => e.textContent));
  assert.deepEqual(await homeRecent(), ['Yuki', 'Höllenhund', 'Mia']);
  await s.page.evaluate(() => document.getElementById('toasts').replaceChildren());
  const before = s.engine.log.length;
  const sentSince = () => s.engine.log.slice(before).filter((c) => !['get_level', 'get_latency', 'status'].includes(c.cmd));
  await s.page.click('#custom-grid .cv-del');
  assert.deepEqual(await toastTexts(s.page), ['„Höllenhund“ gelöscht']);
  assert.equal(await s.page.isVisible('#custom-section'), false);
  assert.deepEqual(await homeRecent(), ['Yuki', 'Mia']);
  assert.deepEqual(
    await s.page.evaluate(() => [localStorage.getItem('zp-custom-voices'), localStorage.getItem('zp-recent')]),
    ['[]', JSON.stringify(['ki-yuki', 'ki-mia'])]
  );
  await s.page.clock.runFor(400);
  await s.shell.settle(s.page);
  assert.deepEqual(sentSince(), [], 'the delete mark selects nothing');
  await s.check();
});

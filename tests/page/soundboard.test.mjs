// The soundboard: tiles, the engine path with sb_play, local playback, import, hotkeys, volume and "Leiser Alle".
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startHarness } from './lib/harness.mjs';
import {
  expectedFrames,
  kBuiltinSounds,
  kFixtureAmplitude,
  logAfter,
  serveSoundFixtures,
  setSlider,
  sineWav,
  switchEngineOn,
  toastTexts,
  waitForLiveBridge,
  settleLiveBoot,
  waitForToast,
} from './lib/sound_page.mjs';
import { openScreen } from './lib/navigation.mjs';

let env;
before(async () => {
  env = await startHarness();
});
after(() => env?.close());

const kSignedIn = { 'zp-account': JSON.stringify({ email: 'anna@zirpomat.test', name: 'Anna' }), 'zp-onboarded': '1' };

async function openBoard(t, options = {}) {
  const s = await env.open(t, { storage: kSignedIn, ...options });
  await serveSoundFixtures(s.page, options);
  await s.passSplash();
  if (options.shell) await settleLiveBoot(s);
  await openScreen(s.page, 'soundboard');
  return s;
}

const tiles = (page) => page.locator('#sb-grid .stile');
const litTiles = (page) =>
  page.$$eval('#sb-grid .stile', (els) => els.flatMap((e, i) => (e.classList.contains('lit') ? [i] : [])));

// Counts the page's local playback: buffer sources started and stopped, media elements played and paused.
function watchLocalPlayback(page) {
  return page.evaluate(() => {
    const seen = { started: 0, stopped: 0, played: [], paused: [] };
    window.__playback = seen;
    const start = AudioBufferSourceNode.prototype.start;
    // Offline renders for the engine are no playback.
    const local = (node) => !(node.context instanceof OfflineAudioContext);
    AudioBufferSourceNode.prototype.start = function (...args) {
      if (local(this)) seen.started++;
      return start.apply(this, args);
    };
    const stop = AudioScheduledSourceNode.prototype.stop;
    AudioScheduledSourceNode.prototype.stop = function (...args) {
      if (local(this)) seen.stopped++;
      return stop.apply(this, args);
    };
    const play = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function () {
      seen.played.push(this.src);
      return play.call(this);
    };
    const pause = HTMLMediaElement.prototype.pause;
    HTMLMediaElement.prototype.pause = function () {
      pause.call(this);
      seen.paused.push(this.src);
    };
  });
}
const playback = (page) => page.evaluate(() => window.__playback);

// Interleaved samples of the last accepted sb_play, checked against the frame count and a mono source.
function checkSoundSent(engine, { seconds, rate, ch }) {
  const samples = engine.sound;
  assert.ok(samples, 'a sound was accepted');
  assert.equal(samples.length, expectedFrames(seconds, rate) * ch);
  let peak = 0;
  for (let i = 0; i < samples.length; i += ch) {
    for (let c = 1; c < ch; c++) assert.equal(samples[i + c], samples[i], `channel ${c} of frame ${i / ch}`);
    peak = Math.max(peak, Math.abs(samples[i]));
  }
  // The page sends the samples unscaled: the engine applies the soundboard volume itself.
  assert.ok(Math.abs(peak - kFixtureAmplitude) < 0.05, `peak ${peak}`);
}

async function importFile(page, file, via) {
  if (via === 'picker') {
    const chooser = page.waitForEvent('filechooser');
    await page.click('#sb-grid .stile.add');
    await (await chooser).setFiles(file);
    return;
  }
  await page.evaluate((files) => {
    const transfer = new DataTransfer();
    for (const f of files) transfer.items.add(new File([new Uint8Array(f.bytes)], f.name, { type: f.mimeType }));
    document.getElementById('sb-main').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
  }, [].concat(file).map((f) => ({ name: f.name, mimeType: f.mimeType, bytes: [...f.buffer] })));
}

test('tiles: six built-in sounds in order, then the import tile; a press lights its tile for 900 ms', async (t) => {
  const s = await openBoard(t, { clock: true });
  const shown = await s.page.$$eval('#sb-grid .stile', (els) =>
    els.map((e) => ({
      img: e.querySelector('.st-img')?.getAttribute('src') ?? null,
      alt: e.querySelector('.st-img')?.alt ?? null,
      key: e.querySelector('.st-key')?.textContent ?? null,
      name: e.querySelector('.st-name')?.textContent ?? null,
      add: e.classList.contains('add'),
      text: e.classList.contains('add') ? e.textContent : null,
    }))
  );
  assert.deepEqual(shown, [
    ...kBuiltinSounds.map((b) => ({ img: b.img, alt: b.name, key: b.key, name: b.name, add: false, text: null })),
    { img: null, alt: null, key: null, name: null, add: true, text: '+Sound' },
  ]);

  await tiles(s.page).nth(2).click();
  assert.deepEqual(await litTiles(s.page), [2]);
  await s.page.clock.runFor(899);
  assert.deepEqual(await litTiles(s.page), [2]);
  await s.page.clock.runFor(1);
  assert.deepEqual(await litTiles(s.page), []);

  // A second press inside the 900 ms starts the time again.
  await tiles(s.page).nth(0).click();
  await s.page.clock.runFor(500);
  await tiles(s.page).nth(0).click();
  await s.page.clock.runFor(500);
  assert.deepEqual(await litTiles(s.page), [0]);
  await s.page.clock.runFor(400);
  assert.deepEqual(await litTiles(s.page), []);

  // The meter bars jump with a press and drop back to 15 % after 700 ms.
  await tiles(s.page).nth(1).click();
  const heights = () => s.page.$$eval('#cb-eq i', (bars) => bars.map((b) => parseFloat(b.style.height)));
  assert.ok((await heights()).every((h) => h >= 45 && h <= 100), `${await heights()}`);
  await s.page.clock.runFor(700);
  assert.deepEqual(await heights(), [15, 15, 15, 15, 15]);
  await s.check();
});

// Each bar's rendered height as a share of the meter box, once its height transition has ended.
const barShares = (page) =>
  page.evaluate(async () => {
    const box = document.getElementById('cb-eq');
    const bars = [...box.querySelectorAll('i')];
    await Promise.all(bars.flatMap((b) => b.getAnimations()).map((a) => a.finished.catch(() => {})));
    return bars.map((b) => b.getBoundingClientRect().height / box.clientHeight);
  });

test('a press holds the meter jump for 700 ms against the level roads, which take over after it', async (t) => {
  // after: the bar height the level road shows once the jump is over (a level of 0.05 polls as 12 %).
  const rows = [
    { name: 'browser audio with the microphone open', options: { mic: 'granted' }, after: '15%' },
    { name: 'engine live but off', options: { shell: true }, after: '15%' },
    { name: 'engine running', options: { shell: true }, running: true, after: '12%' },
  ];
  for (const row of rows) {
    await t.test(row.name, async (tt) => {
      const s = await openBoard(tt, { clock: true, ...row.options });
      if (!row.options.shell) assert.equal(await s.page.evaluate(() => window.ZP_AUDIO.initMic()), true);
      if (row.running) {
        s.engine.level = 0.05;
        await s.page.click('#cb-power');
        await s.page.waitForFunction(() => document.getElementById('cb-power').classList.contains('on'));
      }
      await tiles(s.page).nth(1).click();
      await s.page.clock.runFor(500);
      const shares = await barShares(s.page);
      assert.ok(shares.every((share) => share >= 0.45 && share <= 1.001), `bars at 500 ms: ${shares}`);
      await s.page.clock.runFor(400);
      await s.page.waitForFunction(
        (h) => [...document.querySelectorAll('#cb-eq i')].every((b) => b.style.height === h),
        row.after
      );
      await s.check();
    });
  }
});

test('board rail and context menu', async (t) => {
  const s = await openBoard(t);
  const rows = [
    { action: () => s.page.click('.sb-board:nth-child(2)'), heading: 'Fortnite-Board', on: [1] },
    { action: () => s.page.click('.sb-board:nth-child(1)'), heading: 'Mein erstes Soundboard', on: [0] },
  ];
  for (const row of rows) {
    await row.action();
    assert.equal(await s.page.textContent('#sb-name'), row.heading);
    assert.deepEqual(
      await s.page.$$eval('.sb-board', (els) => els.flatMap((e, i) => (e.classList.contains('on') ? [i] : []))),
      row.on
    );
  }
  await tiles(s.page).nth(4).click({ button: 'right' });
  assert.deepEqual(await toastTexts(s.page), ['„Traurige Posaune“ — Tastenkürzel · Umbenennen · Lautstärke · Entfernen']);
  assert.deepEqual(await litTiles(s.page), [], 'a right click plays nothing');
  await s.check();
});

// Counts the page's offline renders and base64 encodings, the work a press may do before its sb_play.
function watchSoundWork(page) {
  return page.evaluate(() => {
    const seen = { renders: 0, encodings: 0 };
    window.__soundWork = seen;
    const render = OfflineAudioContext.prototype.startRendering;
    OfflineAudioContext.prototype.startRendering = function (...args) {
      seen.renders++;
      return render.apply(this, args);
    };
    const encode = window.btoa;
    window.btoa = (text) => {
      seen.encodings++;
      return encode(text);
    };
  });
}
const soundWork = (page) => page.evaluate(() => ({ ...window.__soundWork }));

test('engine path: status once per start, then sb_play with cmd, rate, ch, b64 and every sample of the sound', async (t) => {
  const formats = [
    { rate: 48000, ch: 2 },
    { rate: 44100, ch: 1 },
  ];
  for (const format of formats) {
    await t.test(`${format.rate} Hz, ${format.ch} channel(s)`, async (tt) => {
      const s = await openBoard(tt, {
        shell: true,
        clock: true,
        prepare(shell) {
          shell.engine.sampleRate = format.rate;
          shell.engine.channels = format.ch;
        },
      });
      await switchEngineOn(s);
      await openScreen(s.page, 'soundboard');
      for (const [slot, sound] of kBuiltinSounds.entries()) {
        const start = s.engine.log.length;
        await tiles(s.page).nth(slot).click();
        const sent = await logAfter(s, start, 'sb_play');
        // The format is asked at the first press after the engine's start and kept for the later ones.
        assert.deepEqual(sent.map((c) => c.cmd), slot === 0 ? ['status', 'sb_play'] : ['sb_play'], sound.name);
        const play = sent.at(-1);
        assert.deepEqual(Object.keys(play), ['cmd', 'rate', 'ch', 'b64']);
        assert.deepEqual([play.rate, play.ch], [format.rate, format.ch]);
        assert.match(play.b64, /^[A-Za-z0-9+/]+={0,2}$/);
        checkSoundSent(s.engine, { seconds: sound.seconds, ...format });
      }
      // A held key repeats the slot: the same bytes go out again, neither rendered nor encoded anew.
      await watchSoundWork(s.page);
      const start = s.engine.log.length;
      await s.shell.emit(s.page, 'sb-hotkey', 5);
      await s.shell.emit(s.page, 'sb-hotkey', 5);
      let sent;
      do sent = await logAfter(s, start, 'sb_play');
      while (sent.filter((c) => c.cmd === 'sb_play').length < 2);
      assert.deepEqual(sent.map((c) => c.cmd), ['sb_play', 'sb_play']);
      assert.equal(sent[0].b64, sent[1].b64);
      assert.deepEqual(await soundWork(s.page), { renders: 0, encodings: 0 });
      assert.deepEqual(await toastTexts(s.page), []);
      await s.check();
    });
  }
});

test('engine path: after the engine restarts in another format, the next press asks for it and sends in it', async (t) => {
  const s = await openBoard(t, { shell: true, clock: true });
  await switchEngineOn(s);
  await openScreen(s.page, 'soundboard');
  let start = s.engine.log.length;
  await tiles(s.page).nth(0).click();
  assert.deepEqual((await logAfter(s, start, 'sb_play')).map((c) => c.cmd), ['status', 'sb_play']);

  // Power off, the engine's device changes to 44.1 kHz mono, power on again.
  await s.page.click('#cb-power');
  await s.page.waitForFunction(() => !document.getElementById('cb-power').classList.contains('on'));
  s.engine.sampleRate = 44100;
  s.engine.channels = 1;
  await s.page.click('#cb-power');
  await s.page.waitForFunction(() => document.getElementById('cb-power').classList.contains('on'));
  await s.shell.settle(s.page);
  assert.equal(s.engine.running, true);

  start = s.engine.log.length;
  await tiles(s.page).nth(0).click();
  const sent = (await logAfter(s, start, 'sb_play')).filter((c) => c.cmd === 'status' || c.cmd === 'sb_play');
  assert.deepEqual(sent.map((c) => c.cmd), ['status', 'sb_play']);
  assert.deepEqual([sent[1].rate, sent[1].ch], [44100, 1]);
  checkSoundSent(s.engine, { seconds: kBuiltinSounds[0].seconds, rate: 44100, ch: 1 });
  assert.deepEqual(await toastTexts(s.page), ['Audio-Engine gestoppt', 'Audio-Engine läuft']);
  await s.check();
});

test('engine path failures become toasts and nothing plays locally', async (t) => {
  const cases = [
    {
      name: 'engine refuses the sound',
      prepare: (e) => (e.replyFailures.sb_play = 'Sound zu lang (max 30 s)'),
      toast: 'Sound fehlgeschlagen: Sound zu lang (max 30 s)',
    },
    {
      name: 'refusal without a text',
      prepare: (e) => (e.commands.sb_play = () => '{"ok":false}'),
      toast: 'Sound fehlgeschlagen: ?',
    },
    {
      name: 'shell rejects sb_play',
      prepare: (e) => (e.exchangeFailures.sb_play = 'Engine-Antwort Timeout: keine Antwort'),
      toast: 'Sound konnte nicht zur Engine: Engine-Antwort Timeout: keine Antwort',
    },
    {
      name: 'shell rejects status',
      prepare: (e) => (e.exchangeFailures.status = 'Engine-Antwort Timeout: keine Antwort'),
      toast: 'Sound konnte nicht zur Engine: Engine-Antwort Timeout: keine Antwort',
    },
    {
      name: 'sound file missing',
      missing: ['assets/sounds/nein.wav'],
      toast: 'Sound konnte nicht zur Engine: Sound nicht gefunden: assets/sounds/nein.wav',
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async (tt) => {
      const s = await openBoard(tt, { shell: true, clock: true, missing: c.missing ?? [] });
      await switchEngineOn(s);
      await openScreen(s.page, 'soundboard');
      c.prepare?.(s.engine);
      await watchLocalPlayback(s.page);
      await tiles(s.page).nth(5).click();
      await waitForToast(s.page, c.toast);
      assert.deepEqual(await toastTexts(s.page), [c.toast]);
      assert.deepEqual(await playback(s.page), { started: 0, stopped: 0, played: [], paused: [] });
      await s.check();
    });
  }
});

test('local path: engine live but off, and without the shell', async (t) => {
  const cases = [
    { name: 'engine live, audio off', shell: true, toasts: ['Engine aus — Sound nur lokal hörbar, nicht im Voice-Chat'] },
    { name: 'no shell', shell: false, toasts: [] },
  ];
  for (const c of cases) {
    await t.test(c.name, async (tt) => {
      const s = await openBoard(tt, { shell: c.shell });
      await watchLocalPlayback(s.page);
      await tiles(s.page).nth(0).click();
      await s.page.waitForFunction(() => window.__playback.started === 1);
      assert.deepEqual(await toastTexts(s.page), c.toasts);
      if (c.shell) {
        await s.shell.settle(s.page);
        assert.deepEqual(s.engine.commandNames, [], 'nothing goes to the engine');
      }
      await s.check();
    });
  }
});

test('import through the picker and by drop', async (t) => {
  const wav = sineWav(0.5);
  const cases = [
    { via: 'picker', file: { name: 'Jingle.final.mp3', mimeType: 'audio/mpeg', buffer: wav }, added: 'Jingle.final' },
    { via: 'drop', file: { name: 'Jingle.final.mp3', mimeType: 'audio/mpeg', buffer: wav }, added: 'Jingle.final' },
    { via: 'picker', file: { name: 'X.FLAC', mimeType: '', buffer: wav }, added: 'X' },
    { via: 'drop', file: { name: 'X.FLAC', mimeType: '', buffer: wav }, added: 'X' },
    { via: 'drop', file: { name: 'take 2.m4a', mimeType: '', buffer: wav }, added: 'take 2' },
    { via: 'drop', file: { name: 'memo', mimeType: 'audio/ogg', buffer: wav }, added: 'memo' },
    { via: 'picker', file: { name: 'clip.mp4', mimeType: 'video/mp4', buffer: wav }, refused: true },
    { via: 'drop', file: { name: 'clip.mp4', mimeType: 'video/mp4', buffer: wav }, refused: true },
    { via: 'drop', file: { name: 'notes.txt', mimeType: 'text/plain', buffer: wav }, refused: true },
    {
      via: 'drop',
      file: [
        { name: 'erste.wav', mimeType: 'audio/wav', buffer: wav },
        { name: 'zweite.wav', mimeType: 'audio/wav', buffer: wav },
      ],
      added: 'erste',
    },
    { via: 'drop', file: { name: '<b>fett</b>.wav', mimeType: 'audio/wav', buffer: wav }, added: '<b>fett</b>' },
  ];
  const s = await openBoard(t);
  const imported = [];
  for (const c of cases) {
    await s.page.evaluate(() => document.getElementById('toasts').replaceChildren());
    await importFile(s.page, c.file, c.via);
    const expectedToast = c.refused ? 'Nur Audiodateien (mp3 · wav · ogg …)' : `„${c.added}“ hinzugefügt`;
    await waitForToast(s.page, expectedToast);
    if (!c.refused) imported.push(c.added);
    const label = `${c.via} ${[].concat(c.file).map((f) => f.name)}`;
    assert.deepEqual(await toastTexts(s.page), [expectedToast], label);
    const after = await s.page.$$eval('#sb-grid .stile', (els) =>
      els
        .slice(6)
        .map((e) =>
          e.classList.contains('add')
            ? '+'
            : [
                e.querySelector('.st-name').textContent,
                e.querySelector('.st-key').textContent,
                e.querySelector('.st-glyph')?.textContent,
                e.querySelector('.st-img'),
              ]
        )
    );
    assert.deepEqual(after, [...imported.map((name) => [name, '', '♪', null]), '+'], label);
  }
  assert.equal(await s.page.locator('#sb-grid b').count(), 0, 'names are text, never markup');
  await s.check();
});

test('an imported sound reaches the engine without a policy violation, and plays locally while the engine is off', async (t) => {
  const s = await openBoard(t, { shell: true, clock: true });
  await importFile(s.page, { name: 'Jingle.final.mp3', mimeType: 'audio/wav', buffer: sineWav(0.7) }, 'picker');
  await watchLocalPlayback(s.page);
  await tiles(s.page).nth(6).click();
  await s.page.waitForFunction(() => window.__playback.played.length === 1);
  assert.match((await playback(s.page)).played[0], /^blob:/);

  await switchEngineOn(s);
  await openScreen(s.page, 'soundboard');
  await s.page.evaluate(() => document.getElementById('toasts').replaceChildren());
  const start = s.engine.log.length;
  await tiles(s.page).nth(6).click();
  await logAfter(s, start, 'sb_play');
  checkSoundSent(s.engine, { seconds: 0.7, rate: 48000, ch: 2 });
  assert.deepEqual(await toastTexts(s.page), []);
  await s.check();
});

test('hotkeys: the shell event plays its slot on any screen', async (t) => {
  const s = await openBoard(t, { shell: true, clock: true });
  const rows = [
    { screen: 'home', payload: 0, lit: [0] },
    { screen: 'einstellungen', payload: 5, lit: [5] },
    { screen: 'soundboard', payload: '3', lit: [3] },
    { screen: 'home', payload: 6, lit: [] },
    { screen: 'home', payload: -1, lit: [] },
  ];
  for (const row of rows) {
    await openScreen(s.page, row.screen);
    assert.equal(await s.shell.emit(s.page, 'sb-hotkey', row.payload), 1);
    assert.deepEqual(await litTiles(s.page), row.lit, `payload ${row.payload} on ${row.screen}`);
    await s.page.clock.runFor(900);
  }
  // Without the shell's key grab the page itself ignores F1 to F6.
  await openScreen(s.page, 'soundboard');
  await s.page.keyboard.press('F2');
  assert.deepEqual(await litTiles(s.page), []);
  await s.check();
});

test('hotkeys without the shell: F1 to F6 only on the soundboard screen and not while typing', async (t) => {
  const s = await openBoard(t, { clock: true });
  const rows = [
    { screen: 'soundboard', key: 'F1', lit: [0] },
    { screen: 'soundboard', key: 'F6', lit: [5] },
    { screen: 'soundboard', key: 'F7', lit: [] },
    { screen: 'home', key: 'F3', lit: [] },
    { screen: 'soundboard', focus: '#sb-name', key: 'F4', lit: [] },
    // A moved slider keeps the focus but takes no typing.
    { screen: 'soundboard', press: '#sb-vol', key: 'F4', lit: [3] },
  ];
  for (const row of rows) {
    await openScreen(s.page, row.screen);
    if (row.focus) await s.page.focus(row.focus);
    if (row.press) await s.page.click(row.press);
    await s.page.keyboard.press(row.key);
    assert.deepEqual(await litTiles(s.page), row.lit, `${row.key} on ${row.screen} ${row.focus ?? row.press ?? ''}`);
    await s.page.evaluate(() => document.activeElement.blur());
    await s.page.clock.runFor(900);
  }
  assert.equal(await s.page.textContent('#sb-name'), 'Mein erstes Soundboard', 'the keys typed nothing');
  await s.check();
});

test('volume: sb_vol while the engine is stopped; "Leiser Alle" stops local sounds and the engine', async (t) => {
  // Long enough to be still playing when "Leiser Alle" is pressed.
  const s = await openBoard(t, { shell: true, lengths: { 'assets/sounds/applaus.wav': 20 } });
  await setSlider(s.page, 'sb-vol', 50);
  await setSlider(s.page, 'sb-vol', 0);
  while ((await logAfter(s, 0, 'sb_vol')).length < 2);
  assert.deepEqual(s.engine.log, [
    { cmd: 'sb_vol', value: 0.5 },
    { cmd: 'sb_vol', value: 0 },
  ]);
  assert.equal(s.engine.running, false);
  await setSlider(s.page, 'sb-vol', 100);

  await importFile(s.page, { name: 'lang.wav', mimeType: 'audio/wav', buffer: sineWav(20) }, 'drop');
  await watchLocalPlayback(s.page);
  await tiles(s.page).nth(6).click();
  await tiles(s.page).nth(3).click();
  await s.page.waitForFunction(() => window.__playback.played.length === 1 && window.__playback.started === 1);
  const start = s.engine.log.length;
  await s.page.click('#sb-stop');
  await logAfter(s, start, 'sb_stop');
  const seen = await playback(s.page);
  assert.equal(seen.stopped, 1);
  assert.deepEqual(seen.paused, seen.played);
  assert.equal(await s.page.evaluate(() => [...document.querySelectorAll('audio')].length), 0);
  await waitForToast(s.page, 'Alle Sounds gestoppt');
  await s.check();
});

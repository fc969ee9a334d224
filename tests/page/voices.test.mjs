// The voice catalogue and the voices screen: cards, search, chips, trending, the current voice, the stored lists,
// preview clips and keyboard use.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startHarness } from './lib/harness.mjs';
import { openScreen } from './lib/navigation.mjs';
import { sineWavBytes } from './lib/wav_fixture.mjs';
import fs from 'node:fs';
import path from 'node:path';

let env;
const clipBytes = sineWavBytes({ seconds: 20, hz: 330, amplitude: 0.2 });
before(async () => {
  env = await startHarness();
});
after(() => env?.close());

const kSignedIn = { 'zp-account': JSON.stringify({ email: 'anna@zirpomat.test', name: 'Anna' }), 'zp-onboarded': '1' };
const kNames = [
  'Jonas', 'Opa Willi', 'Der Erzähler', 'Finn', 'Lukas', 'Markus', 'Thomas', 'Jürgen', 'Leon', 'Ben', 'Sophia', 'Felix',
  'Noah', 'Paul', 'Luca', 'Elias', 'Moritz', 'Henry', 'Mia', 'Yuki', 'Nora', 'Lena', 'Roboter', 'Dämon', 'Alien', 'Kawaii',
  'Deep Voice', 'Chipmunk', 'Funkgerät', 'Cyborg',
];
const kTrending = ['Yuki', 'Dämon', 'Mia', 'Roboter', 'Chipmunk', 'Lena', 'Jonas'];
const kDefaultRecent = ['Roboter', 'Dämon', 'Chipmunk', 'Mia', 'Yuki', 'Funkgerät'];

async function openVoices(t, options = {}) {
  const s = await env.open(t, { ...options, storage: { ...kSignedIn, ...options.storage } });
  await s.passSplash();
  await openScreen(s.page, 'stimmen');
  return s;
}

const names = (page, selector) => page.$$eval(`${selector} .vc-name`, (els) => els.map((e) => e.textContent));
const visible = (page, selector) => page.isVisible(selector);

test('catalogue: thirty cards in table order with their pictures, and every preview clip is served', async (t) => {
  const s = await openVoices(t);
  assert.deepEqual(await names(s.page, '#ki-grid'), kNames);
  const voices = await s.page.evaluate(() => window.ZP_VOICES_RVC.map((v) => [v.img, v.preview, v.preset === v.engine]));
  const imgs = await s.page.$$eval('#ki-grid .vc-img', (els) =>
    els.map((e) => [e.getAttribute('src'), e.alt, e.loading, e.decoding])
  );
  imgs.forEach(([src, alt, loading, decoding], i) => {
    assert.equal(src, voices[i][0]);
    assert.equal(alt, kNames[i]);
    assert.equal(loading, 'lazy');
    // Off the script thread, so a screen of thirty cards does not wait for their pictures.
    assert.equal(decoding, 'async');
    assert.equal(voices[i][2], true, 'preset equals the engine name');
  });
  assert.equal(voices[5][0], 'assets/voices/markus.jpeg');
  // The server answers a missing file with the page itself, so only the served bytes tell a clip from a gap.
  for (const [, preview] of voices) {
    const file = path.join(import.meta.dirname, '../../src', preview);
    assert.ok(fs.existsSync(file), `${preview} is in the page`);
    const served = await s.page.evaluate(async (u) => {
      const response = await fetch(u);
      return { type: response.headers.get('content-type'), bytes: (await response.arrayBuffer()).byteLength };
    }, preview);
    assert.deepEqual(served, { type: 'audio/mpeg', bytes: fs.statSync(file).size }, preview);
  }
  await s.check();
});

test('search matches display names only, ignoring case; any query hides the trending row', async (t) => {
  const s = await openVoices(t);
  const cases = [
    { query: 'der', grid: ['Der Erzähler'] },
    { query: 'shotcaller', grid: [] },
    { query: '  ROBO ', grid: ['Roboter'] },
    { query: 'mia', grid: ['Mia'] },
    { query: '', grid: kNames },
  ];
  for (const c of cases) {
    await s.page.fill('#voice-search', c.query);
    assert.deepEqual(await names(s.page, '#ki-grid'), c.grid, `query "${c.query}"`);
    const empty = c.grid.length === 0;
    assert.equal(await visible(s.page, '#stimmen-empty'), empty, `empty state for "${c.query}"`);
    assert.equal(await visible(s.page, '#ki-section'), !empty);
    assert.equal(await visible(s.page, '#trending-title'), c.query === '');
    assert.equal(await visible(s.page, '#lib-trending'), c.query === '');
  }
  assert.equal(await s.page.textContent('#stimmen-empty p'), 'Keine Stimme gefunden.Versuch\'s mit „Roboter“.');
  await s.check();
});

test('chips filter by category; Favoriten without favourites shows the empty state', async (t) => {
  const s = await openVoices(t);
  const labels = await s.page.$$eval('#cat-chips .chip', (els) => els.map((e) => [e.textContent, !!e.querySelector('img')]));
  assert.deepEqual(labels, [
    ['Alle', false], ['KI-Stimmen', true], ['Studio', true], ['Klassiker', true], ['Shooter', true], ['Anime', true],
    ['Horror', true], ['Funk & Radio', true], ['Favoriten', true],
  ]);
  const cases = [
    { chip: 'ki', count: 17 },
    { chip: 'studio', grid: ['Leon'] },
    { chip: 'klassiker', grid: ['Opa Willi', 'Der Erzähler', 'Roboter', 'Deep Voice', 'Chipmunk'] },
    { chip: 'shooter', grid: ['Jonas', 'Cyborg'] },
    { chip: 'anime', grid: ['Yuki', 'Kawaii'] },
    { chip: 'horror', grid: ['Dämon', 'Alien'] },
    { chip: 'funk', grid: ['Funkgerät'] },
    { chip: 'favoriten', grid: [] },
    { chip: 'alle', count: 30 },
  ];
  for (const c of cases) {
    await s.page.click(`#cat-chips .chip[data-cat="${c.chip}"]`);
    const grid = await names(s.page, '#ki-grid');
    if (c.grid) assert.deepEqual(grid, c.grid, c.chip);
    else assert.equal(grid.length, c.count, c.chip);
    assert.deepEqual(await s.page.$$eval('#cat-chips .chip.on', (els) => els.map((e) => e.dataset.cat)), [c.chip]);
    assert.equal(await visible(s.page, '#stimmen-empty'), grid.length === 0, c.chip);
    assert.equal(await visible(s.page, '#ki-section'), grid.length > 0, c.chip);
    assert.equal(await visible(s.page, '#lib-trending'), c.chip === 'alle', c.chip);
  }
  // A chip and a query together.
  await s.page.click('#cat-chips .chip[data-cat="klassiker"]');
  await s.page.fill('#voice-search', 'o');
  assert.deepEqual(await names(s.page, '#ki-grid'), ['Opa Willi', 'Roboter', 'Deep Voice']);
  await s.check();
});

test('trending rows on both screens in trending order with their ranks; recent row from the defaults', async (t) => {
  const s = await openVoices(t);
  for (const row of ['#lib-trending', '#home-trending']) {
    assert.deepEqual(await names(s.page, row), kTrending, row);
    assert.deepEqual(await s.page.$$eval(`${row} .vc-rank`, (els) => els.map((e) => e.textContent)), ['1', '2', '3', '4', '5', '6', '7']);
  }
  assert.equal(await s.page.$$eval('#ki-grid .vc-rank', (els) => els.length), 0, 'grid cards carry no rank');
  assert.deepEqual(await names(s.page, '#home-recent'), kDefaultRecent);
  await s.check();
});

const current = (page) =>
  page.evaluate(() => ({
    cbName: document.getElementById('cb-name').textContent,
    cbAva: document.getElementById('cb-ava').getAttribute('src'),
    homeName: document.getElementById('home-voice-name').textContent,
    homeImg: document.getElementById('home-voice-img').getAttribute('src'),
    homeDesc: document.getElementById('home-voice-desc').textContent,
    labAva: document.getElementById('lab-out-ava').getAttribute('src'),
    active: [...document.querySelectorAll('#ki-grid .vcard.active .vc-name')].map((e) => e.textContent),
    trendingActive: [...document.querySelectorAll('#lib-trending .vcard.active .vc-name, #home-trending .vcard.active .vc-name')].map((e) => e.textContent),
    inspector: document.getElementById('insp-name').textContent,
    stored: localStorage.getItem('zp-recent'),
  }));

const card = (name, row = '#ki-grid') => `${row} .vcard:has(.vc-name:text-is("${name}"))`;

test('selecting a voice shows it everywhere, keeps the recent list rules and reaches the engine through the hook', async (t) => {
  // The neural voices chosen here have their model files: the engine takes every choice.
  const prepare = (shell) => ['mls_5055', 'v24_male_thirties', 'anime'].forEach((name) => shell.engine.models.add(name));
  const s = await openVoices(t, { shell: true, prepare });
  await s.page.waitForFunction(() => window.ZP_ENGINE.live);
  const steps = [
    { name: 'Leon', img: 'assets/voices/mls_5055.jpeg', desc: 'Studio-Stimme', recent: ['Leon', ...kDefaultRecent.slice(0, 5)], sent: ['mls_5055'] },
    { name: 'Dämon', img: 'assets/voices/daemon.jpeg', desc: 'Horror-Stimme', recent: ['Leon', ...kDefaultRecent.slice(0, 5)], sent: ['daemon'] },
    { name: 'Markus', img: 'assets/voices/markus.jpeg', desc: 'Der Stratege', recent: ['Markus', 'Leon', 'Roboter', 'Dämon', 'Chipmunk', 'Mia'], sent: ['v24_male_thirties'] },
    { name: 'Kawaii', img: 'assets/voices/anime.jpeg', desc: 'Anime-Charakter', recent: ['Kawaii', 'Markus', 'Leon', 'Roboter', 'Dämon', 'Chipmunk'], sent: ['anime'] },
  ];
  for (const step of steps) {
    const before = s.shell.calls.length;
    await s.page.click(card(step.name));
    await s.shell.settle(s.page);
    const shown = await current(s.page);
    assert.deepEqual(
      { ...shown, stored: JSON.parse(shown.stored).length },
      {
        cbName: step.name, cbAva: step.img, homeName: step.name, homeImg: step.img, homeDesc: step.desc, labAva: step.img,
        active: [step.name], trendingActive: ['Roboter', 'Roboter'], inspector: step.name, stored: 6,
      },
      step.name
    );
    assert.deepEqual(await names(s.page, '#home-recent'), step.recent, step.name);
    const sent = s.shell.calls.slice(before).filter((c) => c.cmd === 'engine_set_voice').map((c) => c.args.id);
    assert.deepEqual(sent, step.sent, step.name);
  }
  assert.equal(await s.page.isVisible('#screen-stimmen'), true, 'a card press does not change the screen');
  assert.deepEqual(s.engine.log.filter((c) => c.cmd === 'set_voice').map((c) => c.id), ['mls_5055', 'daemon', 'v24_male_thirties', 'anime']);
  assert.deepEqual(s.engine.commandNames.filter((n) => n !== 'list_devices'), ['set_voice', 'set_voice', 'set_voice', 'set_voice'], 'audio stays off');

  // With the voice switch off a selection changes the page only.
  await s.page.click('#controlbar .toggle');
  await s.shell.settle(s.page);
  const sentBefore = s.shell.calls.length;
  await s.page.click(card('Yuki'));
  await s.shell.settle(s.page);
  assert.equal((await current(s.page)).cbName, 'Yuki');
  assert.deepEqual(s.shell.calls.slice(sentBefore), []);
  await s.check();
});

test('stored recent and favourite lists are read defensively', async (t) => {
  const cases = [
    { name: 'no lists', storage: {}, recent: kDefaultRecent, favorites: [] },
    { name: 'empty recent array keeps the defaults', storage: { 'zp-recent': '[]', 'zp-fav': '["ki-yuki"]' }, recent: kDefaultRecent, favorites: ['Yuki'] },
    { name: 'recent not JSON: defaults, favourites not read', storage: { 'zp-recent': 'ki-mia,', 'zp-fav': '["ki-yuki"]' }, recent: kDefaultRecent, favorites: [] },
    { name: 'unknown ids and null are skipped', storage: { 'zp-recent': '[null,"ki-mia","custom-1","ki-lena"]' }, recent: ['Mia', 'Lena'], favorites: [] },
    { name: 'favourites not an array', storage: { 'zp-recent': '["ki-nora"]', 'zp-fav': '{"ki-yuki":1}' }, recent: ['Nora'], favorites: [] },
    { name: 'favourites not JSON', storage: { 'zp-fav': '[ki-yuki' }, recent: kDefaultRecent, favorites: [] },
    { name: 'recent a JSON text', storage: { 'zp-recent': '"ki-mia"', 'zp-fav': '["ki-cyborg","ki-alien"]' }, recent: kDefaultRecent, favorites: ['Alien', 'Cyborg'] },
  ];
  for (const c of cases) {
    await t.test(c.name, async (tt) => {
      const s = await openVoices(tt, { storage: c.storage });
      assert.deepEqual(await names(s.page, '#home-recent'), c.recent);
      await s.page.click('#cat-chips .chip[data-cat="favoriten"]');
      assert.deepEqual(await names(s.page, '#ki-grid'), c.favorites);
      await s.check();
    });
  }
});

test('inspector: favourite button, the two sliders and their delayed sends while the engine runs', async (t) => {
  const s = await openVoices(t, { shell: true, storage: { 'zp-fav': '["ki-mia"]' } });
  await s.page.waitForFunction(() => window.ZP_ENGINE.live);
  assert.equal(await s.page.isVisible('#inspector'), false, 'hidden until the first card press');
  await s.page.click(card('Mia'));
  assert.equal(await s.page.textContent('#insp-fav'), '♥ Favorit');
  await s.page.click('#insp-fav');
  assert.equal(await s.page.textContent('#insp-fav'), '♡ Als Favorit');
  assert.equal(await s.page.evaluate(() => localStorage.getItem('zp-fav')), '[]');
  await s.page.click(card('Alien'));
  assert.deepEqual(await s.page.evaluate(() => [document.getElementById('insp-name').textContent, document.getElementById('insp-desc').textContent]), ['Alien', 'Außerirdisch']);
  await s.page.click('#insp-fav');
  assert.equal(await s.page.evaluate(() => localStorage.getItem('zp-fav')), '["ki-alien"]');

  // Audio off: the read-outs follow, nothing is sent.
  await s.page.fill('#insp-pitch', '-4');
  await s.page.waitForFunction(() => document.getElementById('insp-pitch-val').textContent === '-4');
  await s.page.click('#cb-power');
  await s.page.waitForFunction(() => document.getElementById('cb-power').classList.contains('on'));
  await s.page.fill('#insp-pitch', '5');
  await s.page.fill('#insp-vol', '40');
  await s.page.waitForFunction(() => document.getElementById('insp-vol-val').textContent === '40 %');
  await s.page.waitForFunction(() => document.getElementById('insp-pitch-val').textContent === '5');
  await s.shell.settle(s.page);
  // The two delays run independently: the order of the two sends is not fixed.
  assert.deepEqual(
    s.engine.log.filter((c) => c.cmd === 'set_param').sort((a, b) => a.name.localeCompare(b.name)),
    [{ cmd: 'set_param', name: 'gain', value: 0.4 }, { cmd: 'set_param', name: 'pitch', value: 5 }]
  );
  // Opening the panel again resets the sliders.
  await s.page.click(card('Mia'));
  assert.deepEqual(await s.page.evaluate(() => ['insp-pitch', 'insp-pitch-val', 'insp-vol', 'insp-vol-val'].map((id) => {
    const el = document.getElementById(id);
    return el.value ?? el.textContent;
  })), ['0', '0', '100', '100 %']);
  await s.check();
});

// Where the inspector stands: inside the window, above the floating control bar, and right of the whole grid.
const inspectorPlace = (page) =>
  page.evaluate(() => {
    const box = document.getElementById('inspector').getBoundingClientRect();
    const bar = document.getElementById('controlbar').getBoundingClientRect();
    const grid = document.getElementById('ki-grid').getBoundingClientRect();
    return {
      name: document.getElementById('insp-name').textContent,
      inSight: box.height > 0 && box.top >= 0 && box.left >= 0 && box.right <= innerWidth && box.bottom <= bar.top,
      besideGrid: box.left >= grid.right,
      scrolled: document.getElementById('main').scrollTop,
    };
  });

test('inspector stands beside the grid, in sight at a press and while the catalogue scrolls', async (t) => {
  for (const viewport of [{ width: 1600, height: 950 }, { width: 1202, height: 676 }]) {
    await t.test(`${viewport.width} × ${viewport.height}`, async (tt) => {
      const s = await openVoices(tt, { viewport });
      // The press may scroll the card into view first.
      await s.page.click('#ki-grid .vcard >> nth=0');
      const pressed = await inspectorPlace(s.page);
      assert.deepEqual({ ...pressed, scrolled: 0 }, { name: 'Jonas', inSight: true, besideGrid: true, scrolled: 0 });
      const scrolled = pressed.scrolled + 700;
      await s.page.evaluate((top) => {
        document.getElementById('main').scrollTop = top;
      }, scrolled);
      assert.deepEqual(await inspectorPlace(s.page), { name: 'Jonas', inSight: true, besideGrid: true, scrolled });
      // A card that the scrolling brought into view.
      await s.page.evaluate(() => {
        const bar = document.getElementById('controlbar').getBoundingClientRect();
        const shown = [...document.querySelectorAll('#ki-grid .vcard')].filter((c) => c.getBoundingClientRect().top >= 0 && c.getBoundingClientRect().bottom <= bar.top);
        shown[shown.length - 1].click();
      });
      const place = await inspectorPlace(s.page);
      assert.notEqual(place.name, 'Jonas');
      assert.deepEqual({ ...place, name: 'Jonas' }, { name: 'Jonas', inSight: true, besideGrid: true, scrolled });
      await s.check();
    });
  }
});

// Preview clips are served from a tone file and every play() is recorded. The window is tall enough to show every
// card without scrolling, so no card slides under a resting pointer; timers run only when the test runs them.
async function openWithClips(t) {
  const s = await openVoices(t, { clock: true, viewport: { width: 1440, height: 2600 } });
  await s.page.route('**/assets/previews/*.mp3', (route) =>
    route.fulfill({ status: 200, contentType: 'audio/wav', body: clipBytes })
  );
  await s.page.evaluate(() => {
    window.__clips = [];
    const play = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function () {
      window.__clips.push(this);
      return play.call(this);
    };
  });
  // A press gives the page its user activation, as a user's first click would.
  await s.page.click('#voice-search');
  return s;
}

const clipState = (page) =>
  page.evaluate(() => {
    const clips = window.__clips;
    const last = clips[clips.length - 1];
    return {
      clips: clips.length,
      src: last ? new URL(last.src).pathname : null,
      playing: clips.filter((c) => !c.paused).length,
      cards: [...document.querySelectorAll('.vcard.playing .vc-name')].map((e) => e.textContent),
      live: [...document.querySelectorAll('.vc-live')].filter((e) => !e.hidden).length,
    };
  });

// Runs {name, act, want} steps; want holds the members of clipState to compare. A step that expects a playing clip
// waits for it first.
async function runClipSteps(s, steps) {
  for (const step of steps) {
    await step.act();
    if (step.want.cards.length || step.name.startsWith('Vorschau')) {
      await s.page
        .waitForFunction(() => window.__clips.filter((c) => !c.paused).length === 1)
        .catch(async (error) => assert.fail(`${step.name}: ${error.message}; ${JSON.stringify(await clipState(s.page))}`));
    }
    const got = await clipState(s.page);
    for (const [key, value] of Object.entries(step.want)) assert.deepEqual(got[key], value, `${step.name}: ${key}`);
  }
}

test('preview clips: hover, play control, Vorschau and selection', async (t) => {
  const s = await openWithClips(t);
  const yuki = card('Yuki');
  const lena = card('Lena');
  const run = (ms) => s.page.clock.runFor(ms);
  const steps = [
    { name: 'resting 499 ms plays nothing', act: async () => { await s.page.hover(yuki); await run(499); }, want: { clips: 0, cards: [] } },
    { name: 'at 500 ms the clip plays', act: () => run(1), want: { clips: 1, src: '/assets/previews/yuki.mp3', cards: ['Yuki'], live: 1 } },
    { name: 'leaving stops it', act: () => s.page.hover('#voice-search'), want: { clips: 1, playing: 0, cards: [], live: 0 } },
    { name: 'the play control starts a clip', act: () => s.page.click(`${lena} .vc-play`), want: { clips: 2, src: '/assets/previews/lena.mp3', cards: ['Lena'], live: 1 } },
    { name: 'it keeps playing after leaving', act: async () => { await s.page.hover('#voice-search'); await run(700); }, want: { clips: 2, cards: ['Lena'], live: 0 } },
    { name: 'a second press on the play control stops it', act: () => s.page.click(`${lena} .vc-play`), want: { clips: 2, playing: 0, cards: [] } },
    { name: 'a press within 500 ms of entering keeps playing through the hover time', act: async () => { await s.page.hover(yuki); await run(200); await s.page.click(`${yuki} .vc-play`); await run(700); }, want: { clips: 3, src: '/assets/previews/yuki.mp3', cards: ['Yuki'] } },
    { name: 'Vorschau restarts the clip without a card', act: async () => { await s.page.click(lena); await s.page.click('#insp-preview'); await s.page.click('#insp-preview'); }, want: { clips: 5, src: '/assets/previews/lena.mp3', cards: [] } },
    { name: 'selecting a voice stops any clip', act: () => s.page.click(card('Mia')), want: { clips: 5, playing: 0, cards: [] } },
  ];
  await runClipSteps(s, steps);
  assert.equal((await current(s.page)).cbName, 'Mia', 'the play control never selects');
  await s.check();
});

test('a card press ends its preview: neither its pending hover nor the card rebuilt under the pointer starts it again', async (t) => {
  const s = await openWithClips(t);
  const run = (ms) => s.page.clock.runFor(ms);
  const rest = async (name, ms) => {
    await s.page.hover('#voice-search');
    await s.page.hover(card(name));
    await run(ms);
  };
  const steps = [
    { name: 'a press inside the hover time', act: async () => { await rest('Mia', 200); await s.page.click(card('Mia')); await run(700); }, want: { clips: 0, cards: [] } },
    { name: 'a press on a card whose hover clip plays stops it', act: async () => { await rest('Jonas', 500); await s.page.click(card('Jonas')); }, want: { clips: 1, playing: 0, cards: [] } },
    { name: 'the pointer rests on the rebuilt card', act: () => run(700), want: { clips: 1, playing: 0, cards: [] } },
    { name: 'leaving and entering again plays it', act: () => rest('Jonas', 500), want: { clips: 2, src: '/assets/previews/jonas.mp3', cards: ['Jonas'] } },
  ];
  await runClipSteps(s, steps);
  await s.check();
});

test('a clip that cannot load clears the playing mark without a message', async (t) => {
  // Timers run only when the test runs them: the pointer rests on the card, whose hover would play the clip again.
  const s = await openVoices(t, { clock: true });
  await s.page.route('**/assets/previews/*.mp3', (route) => route.fulfill({ status: 200, contentType: 'audio/wav', body: 'kein Ton' }));
  await s.page.click(`${card('Nora')} .vc-play`);
  await s.page.waitForFunction(() => !document.querySelector('.vcard.playing'));
  assert.equal(await s.page.$$eval('.vc-live:not([hidden])', (els) => els.length), 0);
  assert.equal(await s.page.$$eval('.toast', (els) => els.length), 0);
  await s.check();
});

test('keyboard: chips, cards and play controls are reachable and operable', async (t) => {
  const s = await openWithClips(t);
  const focused = () => s.page.evaluate(() => {
    const el = document.activeElement;
    return el.classList.contains('vc-play') ? 'play:' + el.closest('.vcard').querySelector('.vc-name').textContent
      : el.classList.contains('chip') ? 'chip:' + el.dataset.cat
      : el.classList.contains('vcard') ? 'card:' + el.querySelector('.vc-name').textContent : el.id;
  });
  // From the search box the next stops are the chips, in order.
  await s.page.focus('#voice-search');
  const stops = [];
  for (let i = 0; i < 12; i++) {
    await s.page.keyboard.press('Tab');
    stops.push(await focused());
  }
  assert.deepEqual(stops, [
    'chip:alle', 'chip:ki', 'chip:studio', 'chip:klassiker', 'chip:shooter', 'chip:anime', 'chip:horror', 'chip:funk',
    'chip:favoriten', 'card:Yuki', 'play:Yuki', 'card:Dämon',
  ]);
  await s.page.focus('#cat-chips .chip[data-cat="horror"]');
  await s.page.keyboard.press('Enter');
  assert.deepEqual(await names(s.page, '#ki-grid'), ['Dämon', 'Alien']);
  await s.page.focus('#cat-chips .chip[data-cat="alle"]');
  await s.page.keyboard.press('Space');
  assert.equal((await names(s.page, '#ki-grid')).length, 30);

  const keyCases = [
    { key: 'Enter', target: 'play', voice: 'Cyborg', want: { playing: 1, cards: ['Cyborg'] }, selected: 'Roboter' },
    { key: 'Enter', target: 'play', voice: 'Cyborg', want: { playing: 0, cards: [] }, selected: 'Roboter' },
    { key: 'Space', target: 'play', voice: 'Alien', want: { playing: 1, cards: ['Alien'] }, selected: 'Roboter' },
    { key: 'Enter', target: 'card', voice: 'Nora', want: { playing: 0, cards: [] }, selected: 'Nora' },
    { key: 'Space', target: 'card', voice: 'Felix', want: { playing: 0, cards: [] }, selected: 'Felix' },
  ];
  for (const c of keyCases) {
    const sel = `#ki-grid ${card(c.voice).replace('#ki-grid ', '')}${c.target === 'play' ? ' .vc-play' : ''}`;
    await s.page.focus(sel);
    await s.page.keyboard.press(c.key);
    const got = await clipState(s.page);
    for (const [key, value] of Object.entries(c.want)) assert.deepEqual(got[key], value, `${c.key} on ${c.target} of ${c.voice}: ${key}`);
    assert.equal((await current(s.page)).cbName, c.selected, `${c.key} on ${c.target} of ${c.voice}`);
  }
  await s.check();
});

// The engine's answer to a voice choice: a voice it cannot load is toasted and put back to the voice the engine has,
// on every road a choice takes (voice card, voice switch, "Stimme testen", first-run starter); a later choice is
// never undone by an earlier refusal, and a choice without an answer stays shown.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startHarness } from './lib/harness.mjs';
import { openScreen, settled } from './lib/navigation.mjs';
import { kSignedIn, openMain as openEngineMain, toastCount, toasts } from './lib/engine_page.mjs';

let env;
before(async () => {
  env = await startHarness({ mic: { hz: 1000, amplitude: 0.5, seconds: 20 } });
});
after(() => env?.close());

const openMain = (t, options) => openEngineMain(env, t, options);
const refused = (name, engine) => `„${name}“ nicht verfügbar: unbekannte Stimme: ${engine} (weder RVC-Modell noch DSP-Preset)`;
const card = (name) => `#ki-grid .vcard:has(.vc-name:text-is("${name}"))`;

// Every place that shows the current voice, and the voice switch.
const shownVoice = (page) =>
  page.evaluate(() => ({
    bar: document.getElementById('cb-name').textContent,
    barPicture: document.getElementById('cb-ava').getAttribute('src'),
    home: document.getElementById('home-voice-name').textContent,
    homePicture: document.getElementById('home-voice-img').getAttribute('src'),
    cards: [...document.querySelectorAll('#ki-grid .vcard.active .vc-name, #home-recent .vcard.active .vc-name')].map(
      (e) => e.textContent
    ),
    switchOn: document.getElementById('cb-voice-on').checked,
  }));
const voiceShown = (name, picture, switchOn = true) => ({
  bar: name, barPicture: `assets/voices/${picture}.jpeg`, home: name, homePicture: `assets/voices/${picture}.jpeg`,
  cards: [name, name], switchOn,
});

const clickCard = async (s, name) => {
  await openScreen(s.page, 'stimmen');
  await s.page.click(card(name));
};
const flipSwitch = (s) => s.page.click('#controlbar .toggle');

test('a voice the engine refuses is toasted and put back on every road', async (t) => {
  const cases = [
    {
      name: 'card: back to the voice the page started with',
      act: (s) => clickCard(s, 'Jonas'),
      toasts: [refused('Jonas', 'jonas')], shown: voiceShown('Roboter', 'roboter'), engineVoice: 'original',
    },
    {
      name: 'card: back to the voice the engine took last',
      act: async (s) => {
        await clickCard(s, 'Dämon');
        await s.shell.settle(s.page);
        await s.page.click(card('Jonas'));
      },
      toasts: [refused('Jonas', 'jonas')], shown: voiceShown('Dämon', 'daemon'), engineVoice: 'daemon',
    },
    {
      name: 'voice switch with the audio off: the switch goes off again',
      act: async (s) => {
        await flipSwitch(s);
        await clickCard(s, 'Jonas');
        await flipSwitch(s);
      },
      toasts: ['Stimmenwechsel aus — Originalstimme', 'Stimmenwechsel an', refused('Jonas', 'jonas')],
      shown: voiceShown('Roboter', 'roboter', false), engineVoice: 'original',
    },
    {
      name: 'voice switch with the audio on',
      act: async (s) => {
        await s.page.click('#cb-power');
        await toastCount(s.page, 1);
        await flipSwitch(s);
        await clickCard(s, 'Leon');
        await flipSwitch(s);
      },
      toasts: ['Audio-Engine läuft', 'Stimmenwechsel aus — Originalstimme', 'Stimmenwechsel an', refused('Leon', 'mls_5055')],
      shown: voiceShown('Roboter', 'roboter', false), engineVoice: 'original',
    },
    {
      name: '"Stimme testen": no monitor and no "läuft"',
      act: async (s) => {
        await flipSwitch(s);
        await clickCard(s, 'Jonas');
        await openScreen(s.page, 'home');
        await s.page.click('#home-test');
      },
      toasts: ['Stimmenwechsel aus — Originalstimme', refused('Jonas', 'jonas')],
      shown: voiceShown('Roboter', 'roboter', false), engineVoice: 'original', monitor: false,
    },
    {
      name: 'no answer in time (a neural voice still loading): the choice stays, nothing is said',
      prepare: (shell) => (shell.engine.exchangeFailures.set_voice = 'Engine-Antwort Timeout: timed out waiting on channel'),
      act: (s) => clickCard(s, 'Jonas'),
      toasts: [], shown: voiceShown('Jonas', 'jonas'), engineVoice: 'original',
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async (tt) => {
      const s = await openMain(tt, { shell: true, prepare: c.prepare });
      await c.act(s);
      await toastCount(s.page, c.toasts.length);
      await s.shell.settle(s.page);
      await openScreen(s.page, 'stimmen');
      assert.deepEqual(await toasts(s.page), c.toasts);
      assert.deepEqual(await shownVoice(s.page), c.shown);
      assert.equal(s.engine.voice, c.engineVoice);
      if ('monitor' in c) assert.equal(s.engine.monitor, c.monitor);
      await s.check();
    });
  }
});

test('a starter the engine refuses is toasted and the mark goes back to the voice the engine has', async (t) => {
  const s = await env.open(t, {
    shell: true,
    mic: 'granted',
    storage: { 'zp-account': kSignedIn['zp-account'] },
  });
  await s.passSplash();
  await s.page.evaluate(() => {
    window.__toasts = [];
    new MutationObserver((records) =>
      records.forEach((r) => r.addedNodes.forEach((n) => window.__toasts.push(n.textContent)))
    ).observe(document.getElementById('toasts'), { childList: true });
  });
  await s.page.waitForFunction(() => window.ZP_ENGINE && window.ZP_ENGINE.live);
  await s.page.waitForFunction(() => !document.getElementById('ob-1-next').disabled, null, { timeout: 10000 });
  await s.page.click('#ob-1-next');
  await settled(s.page, 'ob-2');
  const marked = () =>
    s.page.evaluate(() => [...document.querySelectorAll('#ob-starters .starter.on')].map((b) => b.textContent));
  await s.page.click('#ob-starters .starter:has-text("Yuki")');
  await s.shell.settle(s.page);
  await s.page.click('#ob-starters .starter:has-text("Der Erzähler")');
  await toastCount(s.page, 1);
  assert.deepEqual(await toasts(s.page), [refused('Der Erzähler', 'erzaehler')]);
  assert.deepEqual(await marked(), ['Yuki']);
  assert.equal(s.engine.voice, 'yuki');
  // The demo plays the starter the engine has.
  await s.page.click('#ob-micbtn');
  await s.page.waitForFunction(() => window.ZP_AUDIO.monitorOn);
  assert.equal(await s.page.textContent('#ob-2-hint'), 'Du hörst dich jetzt als „Yuki“. Tippe erneut zum Stoppen.');
  await s.check();
});

test('a refusal that arrives after a later accepted choice undoes nothing', async (t) => {
  let answerJonas;
  const jonasHeld = new Promise((resolve) => (answerJonas = resolve));
  const s = await openMain(t, {
    shell: true,
    // The shell answers the first choice last: its refusal comes after the later choice was taken.
    prepare(shell) {
      const setVoice = shell.commands.engine_set_voice;
      shell.commands.engine_set_voice = async (sh, args) => {
        if (args.id === 'jonas') await jonasHeld;
        return setVoice(sh, args);
      };
    },
  });
  await clickCard(s, 'Jonas');
  await s.page.click(card('Dämon'));
  await s.page.waitForFunction(() => document.getElementById('cb-name').textContent === 'Dämon');
  // The engine took Dämon while Jonas's answer is still held.
  while (s.engine.voice !== 'daemon') await new Promise((resolve) => setTimeout(resolve, 20));
  assert.deepEqual(await toasts(s.page), []);
  answerJonas();
  await toastCount(s.page, 1);
  await s.shell.settle(s.page);
  assert.deepEqual(await toasts(s.page), [refused('Jonas', 'jonas')]);
  assert.deepEqual(await shownVoice(s.page), voiceShown('Dämon', 'daemon'));
  // A refusal later still puts the page back to Dämon, the engine's voice.
  await s.page.click(card('Leon'));
  await toastCount(s.page, 2);
  assert.deepEqual(await shownVoice(s.page), voiceShown('Dämon', 'daemon'));
  await s.check();
});

test('in a plain browser a voice choice changes the page alone', async (t) => {
  const s = await openMain(t);
  await clickCard(s, 'Jonas');
  await s.page.waitForFunction(() => document.getElementById('cb-name').textContent === 'Jonas');
  await flipSwitch(s);
  await flipSwitch(s);
  await toastCount(s.page, 2);
  assert.deepEqual(await toasts(s.page), ['Stimmenwechsel aus — Originalstimme', 'Stimmenwechsel an']);
  assert.deepEqual(await shownVoice(s.page), voiceShown('Jonas', 'jonas'));
  await s.check();
});

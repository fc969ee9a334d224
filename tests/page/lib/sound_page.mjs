// Helpers of the soundboard and voice-lab tests: sound fixtures served in place of the built-in files, slider and
// toast access, and the engine switched on the way a user does it from the lab.
import assert from 'node:assert/strict';
import { openScreen } from './navigation.mjs';
import { sineWavBytes } from './wav_fixture.mjs';

// The built-in sounds as the page lists them: file, name, key, picture and the length of its fixture.
export const kBuiltinSounds = [
  { file: 'assets/sounds/airhorn.wav', name: 'Airhorn', key: 'F1', img: 'assets/sounds/airhorn.jpeg', seconds: 1.2 },
  { file: 'assets/sounds/boom.wav', name: 'Drama-Boom', key: 'F2', img: 'assets/sounds/boom.jpeg', seconds: 1.3 },
  { file: 'assets/sounds/vine.wav', name: 'Vine Boom', key: 'F3', img: 'assets/sounds/vine-boom.jpeg', seconds: 0.9 },
  { file: 'assets/sounds/applaus.wav', name: 'Applaus', key: 'F4', img: 'assets/sounds/applaus.jpeg', seconds: 2.2 },
  {
    file: 'assets/sounds/posaune.wav',
    name: 'Traurige Posaune',
    key: 'F5',
    img: 'assets/sounds/traurige-posaune.jpeg',
    seconds: 2.6,
  },
  { file: 'assets/sounds/nein.wav', name: 'Nein!', key: 'F6', img: 'assets/sounds/nein.jpeg', seconds: 0.8 },
];

export const kFixtureRate = 22050;
export const kFixtureAmplitude = 0.5;

// A 440 Hz sine WAV of seconds, at the fixtures' rate and amplitude unless given.
export const sineWav = (seconds, rate = kFixtureRate, amplitude = kFixtureAmplitude) =>
  sineWavBytes({ seconds, rate, amplitude });

// Frames the page must send for a fixture of that many seconds: its decoded duration times the rate, rounded up.
export const expectedFrames = (seconds, rate) => Math.ceil((Math.round(seconds * kFixtureRate) / kFixtureRate) * rate);

// Serves the fixture of each built-in sound file; missing lists files answered 404 instead, lengths maps files
// to other lengths in seconds.
export async function serveSoundFixtures(page, { missing = [], lengths = {} } = {}) {
  for (const sound of kBuiltinSounds) {
    await page.route(`**/${sound.file}`, (route) =>
      missing.includes(sound.file)
        ? route.fulfill({ status: 404, body: '' })
        : route.fulfill({ status: 200, contentType: 'audio/wav', body: sineWav(lengths[sound.file] ?? sound.seconds) })
    );
  }
}

// Sets a range input the way a drag does: the value, then an input event.
export function setSlider(page, id, value) {
  return page.evaluate(
    ([sliderId, v]) => {
      const slider = document.getElementById(sliderId);
      slider.value = String(v);
      slider.dispatchEvent(new Event('input', { bubbles: true }));
    },
    [id, value]
  );
}

export const toastTexts = (page) => page.$$eval('#toasts .toast', (els) => els.map((e) => e.textContent));

export async function waitForToast(page, text) {
  await page.waitForFunction(
    (t) => [...document.querySelectorAll('#toasts .toast')].some((e) => e.textContent === t),
    text
  );
}

export const waitForLiveBridge = (page) =>
  page.waitForFunction(() => document.getElementById('engine-badge').textContent === 'DSP-ENGINE ● BEREIT');

// The live bridge, then the boot's device-list request answered and the log emptied, so a test sees only the
// commands it causes.
export async function settleLiveBoot(s) {
  await waitForLiveBridge(s.page);
  for (let i = 0; i < 500 && !s.engine.log.some((c) => c.cmd === 'list_devices'); i++) await s.page.waitForTimeout(20);
  await s.shell.settle(s.page);
  s.engine.log.length = 0;
}

// Switches the engine's audio on through the lab's listen switch and back off the monitor, as a user would.
export async function switchEngineOn(s) {
  await waitForLiveBridge(s.page);
  await openScreen(s.page, 'voicelab');
  await s.page.click('#screen-voicelab .toggle-line');
  await s.page.waitForFunction(() => document.getElementById('cb-hear').classList.contains('on'));
  await s.page.click('#screen-voicelab .toggle-line');
  await s.page.waitForFunction(() => !document.getElementById('cb-hear').classList.contains('on'));
  await s.shell.settle(s.page);
  assert.equal(s.engine.running, true);
}

// Resolves to the engine's log entries from index start on, without the meter polls, once a command of that name
// has arrived there.
export async function logAfter(s, start, name) {
  for (;;) {
    await s.shell.settle(s.page);
    const entries = s.engine.log.slice(start).filter((c) => c.cmd !== 'get_level' && c.cmd !== 'get_latency');
    if (entries.some((c) => c.cmd === name)) return entries;
    await s.page.waitForTimeout(20);
  }
}

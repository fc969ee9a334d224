// First-run setup: the microphone check, the listening demo with its starters, the app cards and the finish; and
// one whole new-user run in browser-only mode.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { recordToasts } from './lib/engine_page.mjs';
import { harnessForTests } from './lib/harness.mjs';
import { settled } from './lib/navigation.mjs';

const kAccount = { 'zp-account': JSON.stringify({ email: 'anna@zirpomat.test', name: 'Anna' }) };

async function openSetup(env, t, options = {}) {
  const s = await env.open(t, { mic: 'granted', ...options, storage: { ...kAccount, ...options.storage } });
  await s.passSplash();
  assert.deepEqual(await s.shownScreen(), ['onboarding']);
  await recordToasts(s.page);
  return s;
}

const shownStep = (page) =>
  page.evaluate(() => [1, 2, 3].filter((i) => !document.getElementById('ob-' + i).hidden));
const progress = (page) =>
  page.evaluate(() => [...document.querySelectorAll('#ob-progress > span')].map((e) => (e.classList.contains('on') ? 1 : 0)));
const isLive = (page) => page.evaluate(() => document.getElementById('ob-micbtn').classList.contains('live'));

// Skips steps 1 and 2 by their own buttons, as far as step n.
async function goToStep(s, n) {
  if (n >= 2) {
    await s.page.waitForFunction(() => !document.getElementById('ob-1-next').disabled, null, { timeout: 10000 });
    await s.page.click('#ob-1-next');
  }
  if (n >= 3) await s.page.click('#ob-2-skip');
  assert.deepEqual(await shownStep(s.page), [n]);
  await settled(s.page, `ob-${n}`);
}

describe('with a tone microphone', () => {
  const env = harnessForTests({ mic: { hz: 1000, amplitude: 0.5, seconds: 20 } });

  test('step 1: the bars move and "Weiter" is enabled once the signal lasts', async (t) => {
    const s = await openSetup(env, t, { realTimers: true });
    assert.deepEqual(await shownStep(s.page), [1]);
    assert.deepEqual(await progress(s.page), [1, 0, 0, 0, 0]);
    assert.equal(await s.page.textContent('#ob-input'), 'Standard-Mikrofon (System)');
    // The link to a Windows settings page has no target in the browser on Linux but may on Windows.
    assert.equal(await s.page.evaluate(() => document.getElementById('ob-sound-settings').hidden), false);
    await s.page.waitForFunction(() => !document.getElementById('ob-1-next').disabled);
    const view = await s.page.evaluate(() => ({
      bars: [...document.querySelectorAll('#ob-bars i')].map((b) => parseFloat(b.style.height)),
      db: document.getElementById('ob-db').textContent,
      hint: document.getElementById('ob-1-hint').textContent,
      error: document.getElementById('ob-mic-error').hidden,
    }));
    assert.equal(view.bars.length, 16);
    assert.ok(Math.max(...view.bars) > 20, `bars ${view.bars}`);
    assert.ok(Math.min(...view.bars) >= 4, `bars ${view.bars}`);
    // A 1 kHz sine at half scale: rms -9 dB.
    assert.ok(Math.abs(Number(view.db) + 9) <= 2, `db ${view.db}`);
    assert.equal(view.hint, '✓ Signal erkannt – sieht gut aus.');
    assert.equal(view.error, true);
    await s.page.screenshot({ path: '/tmp/zp-onboarding-step1.png' });
    await s.page.click('#ob-1-next');
    assert.deepEqual(await shownStep(s.page), [2]);
    assert.deepEqual(await progress(s.page), [1, 1, 1, 0, 0]);
    await s.check();
  });

  test('step 1: a denied microphone shows the error box and enables "Weiter"', async (t) => {
    const s = await openSetup(env, t, { mic: 'denied' });
    await s.page.waitForFunction(() => !document.getElementById('ob-mic-error').hidden, null, { timeout: 6500 });
    assert.equal(await s.page.evaluate(() => document.getElementById('ob-1-next').disabled), false);
    assert.equal(await s.page.textContent('#ob-1-hint'), 'Wir hören nichts – prüfe dein Mikrofon.');
    await s.page.screenshot({ path: '/tmp/zp-onboarding-denied.png' });
    await s.check();
  });

  test('step 1 in the shell: the link to the Windows sound settings is not shown', async (t) => {
    const s = await openSetup(env, t, { shell: true });
    assert.equal(await s.page.evaluate(() => document.getElementById('ob-sound-settings').hidden), true);
    await s.check();
  });

  test('step 2: one tap starts, the next stops; the 8 s timer and "Nochmal" stop; then one tap starts', async (t) => {
    const s = await openSetup(env, t);
    await goToStep(s, 2);
    const starters = await s.page.evaluate(() =>
      [...document.querySelectorAll('#ob-starters .starter')].map((b) => {
        const box = b.querySelector('img').getBoundingClientRect();
        return [b.textContent, b.classList.contains('on'), `${box.width}×${box.height}`];
      })
    );
    assert.deepEqual(starters, [['Yuki', false, '64×64'], ['Der Erzähler', false, '64×64'], ['Roboter', true, '64×64']]);
    const monitorOn = () => s.page.evaluate(() => window.ZP_AUDIO.monitorOn);
    const tap = async () => {
      await s.page.click('#ob-micbtn');
      await s.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
    };
    const steps = [
      ['tap', true],
      ['tap', false],
      ['tap', true],
      ['timer', false],
      ['tap', true],
      ['retry', false],
      ['tap', true],
      ['tap', false],
    ];
    for (const [action, live] of steps) {
      if (action === 'tap') await tap();
      if (action === 'retry') await s.page.click('#ob-2-retry');
      // The demo's own timer ends it after 8 s.
      await s.page.waitForFunction((on) => window.ZP_AUDIO.monitorOn === on, live, { timeout: 15000 });
      assert.equal(await isLive(s.page), live, `${action} → live ${live}`);
      assert.equal(await monitorOn(), live);
    }
    assert.equal(await s.page.textContent('#ob-2-hint'), 'Du hörst dich jetzt als „Roboter“. Tippe erneut zum Stoppen.');
    assert.deepEqual(
      await s.page.evaluate(() => ['ob-2-next', 'ob-2-retry'].map((id) => document.getElementById(id).hidden)),
      [false, false]
    );
    await s.check();
  });

  test('step 2: a starter marks only itself and reaches the engine through the preset hook while live', async (t) => {
    const s = await openSetup(env, t, { shell: true, prepare: (shell) => shell.engine.models.add('erzaehler') });
    await s.page.waitForFunction(() => window.ZP_ENGINE && window.ZP_ENGINE.live);
    await goToStep(s, 2);
    const mark = s.shell.calls.length;
    await s.page.click('#ob-starters .starter:has-text("Der Erzähler")');
    await s.shell.settle(s.page);
    assert.deepEqual(
      s.shell.calls.slice(mark).filter((c) => c.cmd === 'engine_set_voice'),
      [{ cmd: 'engine_set_voice', args: { id: 'erzaehler' } }]
    );
    assert.deepEqual(
      await s.page.evaluate(() => [...document.querySelectorAll('#ob-starters .starter.on')].map((b) => b.textContent)),
      ['Der Erzähler']
    );
    // The browser monitor plays the microphone unchanged for this starter; the page's own voice stays.
    await s.page.click('#ob-micbtn');
    await s.page.waitForFunction(() => window.ZP_AUDIO.monitorOn);
    assert.equal(await s.page.textContent('#ob-2-hint'), 'Du hörst dich jetzt als „Der Erzähler“. Tippe erneut zum Stoppen.');
    assert.equal(await s.page.textContent('#cb-name'), 'Roboter');
    // "Nochmal" rebuilds the row with the chosen starter still marked.
    await s.page.click('#ob-2-retry');
    assert.deepEqual(
      await s.page.evaluate(() => [...document.querySelectorAll('#ob-starters .starter')].map((b) => b.classList.contains('on'))),
      [false, true, false]
    );
    await s.check();
  });

  test('"Überspringen" stands in the screen\'s corner from the moment its step appears', async (t) => {
    const s = await openSetup(env, t);
    const corner = (id) =>
      s.page.evaluate((skip) => {
        const box = document.getElementById(skip).getBoundingClientRect();
        return [Math.round(innerWidth - box.right), Math.round(innerHeight - box.bottom)];
      }, id);
    await s.page.waitForFunction(() => !document.getElementById('ob-1-next').disabled, null, { timeout: 10000 });
    const places = [];
    for (const [button, step] of [['ob-1-next', 2], ['ob-2-skip', 3]]) {
      await s.page.evaluate((id) => document.getElementById(id).click(), button);
      const revealing = await corner(`ob-${step}-skip`);
      await settled(s.page, `ob-${step}`);
      places.push(revealing, await corner(`ob-${step}-skip`));
    }
    assert.equal(new Set(places.map(String)).size, 1, JSON.stringify(places));
    await s.check();
  });

  test('step 3: app cards, a closed guide marks its card, finishing by "Weiter" and by "Überspringen"', async (t) => {
    for (const finish of ['#ob-3-next', '#ob-3-skip']) {
      await t.test(finish, async (tt) => {
        const s = await openSetup(env, tt);
        await goToStep(s, 3);
        assert.deepEqual(await progress(s.page), [1, 1, 1, 1, 1]);
        const cards = () =>
          s.page.evaluate(() =>
            [...document.querySelectorAll('#ob-apps .ob-app')].map((c) => [
              c.querySelector('.ob-app-name').textContent,
              c.className.replace('card ob-app', '').trim(),
              c.lastChild.textContent,
            ])
          );
        assert.deepEqual(await cards(), [
          ['Discord', '', 'Verbinden'],
          ['Fortnite', '', 'Verbinden'],
          ['Valorant', '', 'Verbinden'],
          ['CS2', '', 'Verbinden'],
          ['TeamSpeak', 'off', 'Nicht installiert'],
          ['OBS Studio', '', 'Verbinden'],
        ]);
        // Without shell and engine neither check can run; closing the guide still marks the card.
        await s.page.click('.ob-app[data-app="discord"] button');
        await s.page.waitForFunction(() =>
          [...document.querySelectorAll('.modal .conn-text')].every((e) => e.textContent.endsWith('(nicht prüfbar)'))
        );
        await s.page.screenshot({ path: '/tmp/zp-onboarding-guide.png' });
        await s.page.click('.modal-card h2');
        assert.equal((await cards())[0][1], '');
        await s.page.click('.guide-actions button:text-is("Verstanden")');
        assert.deepEqual((await cards())[0], ['Discord', 'done', '● Eingerichtet']);
        await s.page.screenshot({ path: '/tmp/zp-onboarding-step3.png' });
        await s.page.click(finish);
        assert.deepEqual(await s.shownScreen(), ['app']);
        assert.equal(await s.page.evaluate(() => localStorage.getItem('zp-onboarded')), '1');
        await s.page.waitForFunction(() => window.__toasts.length > 0);
        assert.deepEqual(await s.page.evaluate(() => window.__toasts), ['Willkommen beim Zirpomat ⚡']);
        await s.check();
      });
    }
  });

  test('a whole new-user run in browser-only mode: sign-in, first run, main window', async (t) => {
    const s = await env.open(t, { mic: 'granted' });
    await s.passSplash();
    assert.deepEqual(await s.shownScreen(), ['login-screen']);
    await s.page.fill('#li-email', 'ohne.name@zirpomat.test');
    await s.page.fill('#li-pw', 'ohne-name-pw');
    await s.page.click('#login-btn');
    await s.page.waitForFunction(() => !document.getElementById('onboarding').hidden);
    await goToStep(s, 2);
    await s.page.click('#ob-micbtn');
    await s.page.waitForFunction(() => window.ZP_AUDIO.monitorOn);
    await s.page.click('#ob-2-next');
    assert.equal(await s.page.evaluate(() => window.ZP_AUDIO.monitorOn), false);
    await s.page.click('.ob-app[data-app="obs"] button');
    await s.page.mouse.click(5, 500);
    assert.equal(await s.page.locator('.modal').count(), 0);
    await s.page.click('#ob-3-next');
    assert.deepEqual(await s.shownScreen(), ['app']);
    assert.equal(await s.page.evaluate(() => localStorage.getItem('zp-onboarded')), '1');
    assert.deepEqual(await s.errors(), []);
    await s.check();
  });
});

describe('with a silent microphone', () => {
  const env = harnessForTests({ mic: { amplitude: 0, seconds: 5 } });

  test('step 1: "Weiter" stays disabled while only silence arrives', async (t) => {
    const s = await openSetup(env, t);
    // Two seconds of level frames: far more than the 600 ms the signal needs.
    await s.page.evaluate(
      () =>
        new Promise((resolve) => {
          const start = performance.now();
          const off = window.ZP_AUDIO.onLevel(() => {
            if (performance.now() - start > 2000) {
              off();
              resolve();
            }
          });
        })
    );
    const view = await s.page.evaluate(() => ({
      next: document.getElementById('ob-1-next').disabled,
      db: document.getElementById('ob-db').textContent,
      hint: document.getElementById('ob-1-hint').textContent,
      error: document.getElementById('ob-mic-error').hidden,
    }));
    assert.deepEqual(view, { next: true, db: '–∞', hint: 'Sprich etwas – die Balken sollten sich bewegen.', error: true });
    await s.check();
  });
});

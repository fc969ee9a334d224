// Browser audio with Chromium's fake microphone: the shared opening, a refused microphone, the level loop, the
// monitor chains, the preview motif and the pitch shifter's crossfade (rendered offline).
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { framesStop, pendingFrames, trackFrames } from './lib/frames.mjs';
import { harnessForTests } from './lib/harness.mjs';

const kSignedIn = { 'zp-account': JSON.stringify({ email: 'anna@zirpomat.test', name: 'Anna' }), 'zp-onboarded': '1' };

// Shell mode with a live engine: the page does not open the microphone by itself.
async function openQuiet(env, t, options = {}) {
  const s = await env.open(t, { shell: true, storage: kSignedIn, ...options });
  await s.page.waitForFunction(() => window.ZP_ENGINE && window.ZP_ENGINE.live);
  return s;
}

// Collects level records until n have arrived; resolves to the last one.
const lastLevel = (page, n = 30) =>
  page.evaluate(
    (count) =>
      new Promise((resolve) => {
        let seen = 0;
        const off = window.ZP_AUDIO.onLevel((level) => {
          if (++seen >= count) {
            off();
            resolve(level);
          }
        });
      }),
    n
  );

describe('a 2 kHz tone at half scale', () => {
  const env = harnessForTests({ mic: { hz: 2000, amplitude: 0.5 } });

  test('initMic: concurrent calls share one opening; the level loop measures the tone', async (t) => {
    const s = await openQuiet(env, t, { mic: 'granted' });
    const result = await s.page.evaluate(async () => {
      let asks = 0;
      const ask = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
      navigator.mediaDevices.getUserMedia = (c) => {
        asks++;
        return ask(c);
      };
      const opened = await Promise.all([window.ZP_AUDIO.initMic(), window.ZP_AUDIO.initMic()]);
      const again = await window.ZP_AUDIO.initMic();
      return { opened, again, asks, error: window.ZP_AUDIO.micError };
    });
    assert.deepEqual(result, { opened: [true, true], again: true, asks: 1, error: null });
    // A subscriber that throws is skipped; the others still get every record.
    await s.page.evaluate(() => window.ZP_AUDIO.onLevel(() => { throw new Error('kaputt'); }));
    const level = await lastLevel(s.page);
    assert.ok(Math.abs(level.rms - 0.5 / Math.SQRT2) < 0.03, `rms ${level.rms}`);
    assert.ok(Math.abs(level.db - 20 * Math.log10(0.5 / Math.SQRT2)) < 1, `db ${level.db}`);
    assert.equal(level.bars.length, 16);
    // 2 kHz lies in bins 21..22 of 93.75 Hz: bar 1 covers bins 21..31.
    const loudest = level.bars.indexOf(Math.max(...level.bars));
    assert.equal(loudest, 1, `bars ${level.bars.map((b) => b.toFixed(2))}`);
    level.bars.forEach((b) => assert.ok(b >= 0 && b <= 1));
    assert.ok(level.bars.slice(4).every((b) => b < 0.05), `far bars ${level.bars.map((b) => b.toFixed(2))}`);
    await s.check();
  });

  test('the level loop runs only while a meter shows the level: the control bar with the power on', async (t) => {
    const s = await env.open(t, { storage: kSignedIn, mic: 'granted', initScript: trackFrames, realTimers: true });
    await s.passSplash();
    assert.equal(await s.page.evaluate(() => window.ZP_AUDIO.initMic()), true);
    const heights = () => s.page.$$eval('#cb-eq i', (bars) => bars.map((bar) => bar.style.height));
    // The microphone is open, but with the power off no meter moves: no frame is asked for.
    await framesStop(s.page);
    await s.page.click('#cb-power');
    // The tone makes the speaking ring turn on and the bars leave their rest height.
    await s.page.waitForFunction(() => document.getElementById('cb-ring').classList.contains('on'));
    assert.notDeepEqual(await heights(), new Array(5).fill('15%'));
    assert.ok((await pendingFrames(s.page)) > 0, 'the loop runs while the bars move');
    await s.page.click('#cb-power');
    await framesStop(s.page);
    assert.deepEqual(await heights(), new Array(5).fill('15%'));
    assert.equal(await s.page.evaluate(() => document.getElementById('cb-ring').classList.contains('on')), false);
    await s.check();
  });

  // Records every stream the page opens and every audio context it makes.
  function watchAudio() {
    window.__streams = [];
    window.__contexts = [];
    const ask = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
    navigator.mediaDevices.getUserMedia = async (c) => {
      const stream = await ask(c);
      window.__streams.push(stream);
      return stream;
    };
    const Base = window.AudioContext;
    window.AudioContext = class extends Base {
      constructor(...args) {
        super(...args);
        window.__contexts.push(this);
      }
    };
    // The streams opened so far, and how many of them still have a live track; the context's state.
    window.__audioState = () => ({
      opened: window.__streams.length,
      live: window.__streams.filter((s) => s.getTracks().some((track) => track.readyState === 'live')).length,
      context: window.__contexts.map((c) => c.state).join() || 'none',
    });
  }
  const audioState = (page) => page.evaluate(() => window.__audioState());
  const waitAudio = (page, want) =>
    page
      .waitForFunction(
        (w) => Object.entries(w).every(([key, value]) => window.__audioState()[key] === value),
        want,
        { polling: 50, timeout: 60000 }
      )
      .catch(async () => assert.fail(`waited for ${JSON.stringify(want)}, have ${JSON.stringify(await audioState(page))}`));
  // Resolves once fn-subscribed level records arrived n times with the tone's level.
  const toneArrives = (page) =>
    page.evaluate(
      () =>
        new Promise((resolve) => {
          let seen = 0;
          const off = window.ZP_AUDIO.onLevel((level) => {
            if (level.rms > 0.3 && ++seen >= 5) {
              off();
              resolve(true);
            }
          });
        })
    );

  test('the microphone is open only while a visible meter or the monitor uses it, and the context runs only then', async (t) => {
    const s = await openQuiet(env, t, { mic: 'granted' });
    await s.page.evaluate(watchAudio);
    assert.equal(await s.page.evaluate(() => window.ZP_AUDIO.initMic()), true);
    // Nobody listens: the stream that initMic opened is closed and the context rests.
    await waitAudio(s.page, { opened: 1, live: 0, context: 'suspended' });
    await s.page.evaluate(() => (window.__off = window.ZP_AUDIO.onLevel(() => {})));
    await waitAudio(s.page, { opened: 2, live: 1, context: 'running' });
    assert.equal(await toneArrives(s.page), true);
    // A hidden page shows no meter: the stream closes and opens again once the page is visible.
    const setHidden = (hidden) =>
      s.page.evaluate((h) => {
        Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
        document.dispatchEvent(new Event('visibilitychange'));
      }, hidden);
    await setHidden(true);
    await waitAudio(s.page, { opened: 2, live: 0, context: 'suspended' });
    await setHidden(false);
    await waitAudio(s.page, { opened: 3, live: 1, context: 'running' });
    await s.page.evaluate(() => window.__off());
    await waitAudio(s.page, { opened: 3, live: 0, context: 'suspended' });
    // The monitor keeps it open while it plays, hidden or not.
    assert.equal(await s.page.evaluate(() => window.ZP_AUDIO.startMonitor('roboter')), true);
    await waitAudio(s.page, { opened: 4, live: 1, context: 'running' });
    await setHidden(true);
    assert.deepEqual(await audioState(s.page), { opened: 4, live: 1, context: 'running' });
    await setHidden(false);
    await s.page.evaluate(() => window.ZP_AUDIO.stopMonitor());
    await waitAudio(s.page, { opened: 4, live: 0, context: 'suspended' });
    // initMic after a close opens the stream again, so that a monitor started on its answer hears the microphone.
    assert.equal(await s.page.evaluate(async () => (await window.ZP_AUDIO.initMic()) && window.__audioState().live), 1);
    await waitAudio(s.page, { opened: 5, live: 0 });
    await s.check();
  });

  test('subscribing and leaving while the microphone opens ends with one open stream or none', async (t) => {
    const cases = [
      { steps: ['on', 'off', 'on'], live: 1 },
      { steps: ['on', 'off'], live: 0 },
      { steps: ['on', 'off', 'on', 'off', 'monitor'], live: 1 },
      { steps: ['on', 'monitor', 'off', 'stop'], live: 0 },
    ];
    for (const c of cases) {
      await t.test(c.steps.join(' '), async (tt) => {
        const s = await openQuiet(env, tt, { mic: 'granted' });
        await s.page.evaluate(watchAudio);
        assert.equal(await s.page.evaluate(() => window.ZP_AUDIO.initMic()), true);
        await waitAudio(s.page, { opened: 1, live: 0 });
        // All steps run in one task, while the new opening is pending.
        await s.page.evaluate((steps) => {
          const offs = [];
          for (const step of steps) {
            if (step === 'on') offs.push(window.ZP_AUDIO.onLevel(() => {}));
            if (step === 'off') offs.shift()();
            if (step === 'monitor') window.ZP_AUDIO.startMonitor('studio');
            if (step === 'stop') window.ZP_AUDIO.stopMonitor();
          }
        }, c.steps);
        await waitAudio(s.page, { opened: 2, live: c.live, context: c.live ? 'running' : 'suspended' });
        assert.deepEqual(await audioState(s.page), { opened: 2, live: c.live, context: c.live ? 'running' : 'suspended' });
        await s.check();
      });
    }
  });

  test('a refused microphone gives its error name and is final', async (t) => {
    const s = await openQuiet(env, t, { mic: 'denied' });
    const result = await s.page.evaluate(async () => {
      let asks = 0;
      const ask = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
      navigator.mediaDevices.getUserMedia = (c) => {
        asks++;
        return ask(c);
      };
      const first = await window.ZP_AUDIO.initMic();
      const second = await window.ZP_AUDIO.initMic();
      return { first, second, asks, error: window.ZP_AUDIO.micError, monitor: window.ZP_AUDIO.startMonitor('roboter') };
    });
    assert.deepEqual(result, { first: false, second: false, asks: 1, error: 'NotAllowedError', monitor: false });
    await s.check();
  });

  test('monitor chain per preset: the nodes between the microphone and the output gain', async (t) => {
    const s = await openQuiet(env, t, { mic: 'granted' });
    await s.page.evaluate(() => {
      window.__nodes = [];
      const proto = BaseAudioContext.prototype;
      for (const kind of ['createBiquadFilter', 'createWaveShaper', 'createOscillator', 'createDelay']) {
        const make = proto[kind];
        proto[kind] = function (...args) {
          const node = make.apply(this, args);
          window.__nodes.push(node);
          return node;
        };
      }
    });
    assert.equal(await s.page.evaluate(() => window.ZP_AUDIO.initMic()), true);
    const describeChain = (preset) =>
      s.page.evaluate((name) => {
        window.__nodes = [];
        const started = window.ZP_AUDIO.startMonitor(name);
        const r = (x) => Math.round(x * 1000) / 1000;
        const parts = window.__nodes.map((n) => {
          if (n instanceof BiquadFilterNode) return [n.type, r(n.frequency.value), r(n.Q.value), r(n.gain.value)];
          if (n instanceof WaveShaperNode) return ['clip', r(Math.atanh(-n.curve[0]))];
          if (n instanceof DelayNode) return ['delay'];
          return [n.type, r(n.frequency.value)];
        });
        return { started, on: window.ZP_AUDIO.monitorOn, parts: parts.filter((p, i) => !(p[0] === 'delay' && parts[i - 1]?.[0] === 'delay')) };
      }, preset);
    const shifter = [['delay'], ['sawtooth', 11.111], ['triangle', 11.111], ['delay'], ['sawtooth', 11.111], ['triangle', 11.111]];
    const cases = [
      { preset: 'roboter', parts: [['sine', 35], ['bandpass', 1200, 0.8, 0]] },
      { preset: 'daemon', parts: [...shifter, ['lowpass', 900, 1, 0], ['clip', 3]] },
      { preset: 'tief', parts: [...shifter, ['lowpass', 2400, 1, 0]] },
      { preset: 'chipmunk', parts: [...shifter, ['highpass', 500, 1, 0]] },
      { preset: 'yuki', parts: [...shifter, ['highshelf', 3000, 1, 5]] },
      { preset: 'lena', parts: [...shifter, ['peaking', 2500, 1, 3]] },
      { preset: 'funk', parts: [['bandpass', 1700, 2.5, 0], ['clip', 4]] },
      { preset: 'studio', parts: [['lowshelf', 200, 1, 3], ['peaking', 3200, 1, 4], ['highshelf', 8000, 1, 2]] },
      { preset: 'asmr', parts: [['highpass', 300, 1, 0], ['peaking', 5000, 2, 5]] },
      { preset: 'original', parts: [] },
      { preset: 'mls_5055', parts: [] },
    ];
    for (const c of cases) {
      assert.deepEqual(await describeChain(c.preset), { started: true, on: true, parts: c.parts }, c.preset);
    }
    // A preset change while the monitor plays rebuilds it; stopping ends it; a change while off is kept for later.
    const rebuilt = await s.page.evaluate(() => {
      window.ZP_AUDIO.startMonitor('roboter');
      window.__nodes = [];
      window.ZP_AUDIO.setMonitorPreset('funk');
      const afterChange = window.__nodes.length;
      window.ZP_AUDIO.stopMonitor();
      const off = window.ZP_AUDIO.monitorOn;
      window.ZP_AUDIO.setMonitorPreset('asmr');
      window.__nodes = [];
      const offChange = window.__nodes.length;
      window.ZP_AUDIO.startMonitor('');
      return { afterChange, off, offChange, resumed: window.__nodes.map((n) => n.type) };
    });
    assert.deepEqual(rebuilt, { afterChange: 2, off: false, offChange: 0, resumed: ['highpass', 'peaking'] });
    await s.check();
  });

  test('preview leaves no oscillator or constant source running', async (t) => {
    const s = await openQuiet(env, t);
    await s.page.mouse.click(10, 890); // a user gesture lets the audio context run
    const result = await s.page.evaluate(async () => {
      const sources = [];
      const proto = BaseAudioContext.prototype;
      for (const kind of ['createOscillator', 'createConstantSource']) {
        const make = proto[kind];
        proto[kind] = function () {
          const node = make.call(this);
          const entry = { type: kind, ended: false };
          node.addEventListener('ended', () => (entry.ended = true));
          sources.push(entry);
          return node;
        };
      }
      const played = ['roboter', 'chipmunk'].map((p) => window.ZP_AUDIO.preview(p, 0.3));
      await new Promise((resolve) => {
        const poll = () => (sources.every((e) => e.ended) ? resolve() : setTimeout(poll, 50));
        poll();
      });
      return { played, count: sources.length };
    });
    // roboter: voice, vibrato, ring carrier; chipmunk: voice, vibrato, and the shifter's two saws, two triangles and two constants.
    assert.deepEqual(result, { played: [true, true], count: 3 + 8 });
    await s.check();
  });

  test('the context runs while a preview or a soundboard sound plays and rests after it', async (t) => {
    const cases = [
      { name: 'preview', play: () => window.ZP_AUDIO.preview('chipmunk', 0.3) },
      { name: 'built-in sound', play: () => window.ZP_AUDIO.playSound('boom', 0.5) },
      { name: 'stopped sound', play: () => window.ZP_AUDIO.playSound('posaune', 0.5) && (window.ZP_AUDIO.stopSounds(), true) },
    ];
    for (const c of cases) {
      await t.test(c.name, async (tt) => {
        const s = await openQuiet(env, tt);
        await s.page.mouse.click(10, 890); // a user gesture lets the audio context run
        await s.page.evaluate(watchAudio);
        const started = await s.page.evaluate((play) => {
          const result = new Function(`return (${play})()`)();
          const context = window.__contexts[0];
          window.__states = [context.state];
          context.addEventListener('statechange', () => window.__states.push(context.state));
          return result;
        }, c.play.toString());
        assert.equal(started, true);
        // The states it went through, repeats folded, from its first run on: it runs while the sound plays, then rests.
        const states = () =>
          s.page.evaluate(() =>
            window.__states
              .slice(window.__states.indexOf('running'))
              .filter((state, i, all) => state !== all[i - 1])
          );
        await s.page
          .waitForFunction(() => window.__states.includes('running') && window.__states.at(-1) === 'suspended', null, {
            polling: 50,
            timeout: 60000,
          })
          .catch(async () => assert.fail(`context states ${JSON.stringify(await states())}`));
        assert.deepEqual(await states(), ['running', 'suspended']);
        await s.check();
      });
    }
  });

  // The microphone of an offline context is a test source, so the chain's output can be read sample by sample.
  async function renderChain(s, preset, source, seconds = 1) {
    return s.page.evaluate(
      async ({ preset, source, seconds }) => {
        window.AudioContext = function () {
          const ctx = new OfflineAudioContext(1, Math.round(48000 * seconds), 48000);
          ctx.createMediaStreamSource = () => {
            const node = source.dc ? ctx.createConstantSource() : ctx.createOscillator();
            if (!source.dc) node.frequency.value = source.hz;
            node.start();
            return node;
          };
          window.__offline = ctx;
          return ctx;
        };
        if (!(await window.ZP_AUDIO.initMic())) return null;
        window.ZP_AUDIO.startMonitor(preset);
        const buffer = await window.__offline.startRendering();
        return Array.from(buffer.getChannelData(0));
      },
      { preset, source, seconds }
    );
  }

  const kSettle = 0.2 * 48000; // both branches have started and filled their delays

  test('pitch shifter: the branch gains sum to 1 (a constant passes at the chain gain)', async (t) => {
    const cases = [
      { preset: 'yuki', gain: 0.9 },
      { preset: 'lena', gain: 0.9 },
      { preset: 'tief', gain: 0.9 * 1.3 },
      { preset: 'original', gain: 0.9 },
      { preset: 'unbekannt', gain: 0.9 },
    ];
    for (const c of cases) {
      await t.test(c.preset, async (tt) => {
        const s = await openQuiet(env, tt, { mic: 'granted' });
        const out = await renderChain(s, c.preset, { dc: true });
        const tail = out.slice(kSettle);
        const worst = Math.max(...tail.map((x) => Math.abs(x - c.gain)));
        assert.ok(worst < 0.01, `${c.preset}: largest deviation from ${c.gain} is ${worst}`);
        await s.check();
      });
    }
  });

  test('pitch shifter: a branch is silent at its delay jump, so a sine comes out without clicks', async (t) => {
    // A 300 Hz sine, shifted by at most 1.55, changes by under 0.1 per sample at these chain gains; a jump of a
    // branch at half gain would change it by up to about 0.9.
    const cases = ['yuki', 'lena', 'tief', 'chipmunk'];
    for (const preset of cases) {
      await t.test(preset, async (tt) => {
        const s = await openQuiet(env, tt, { mic: 'granted' });
        const out = await renderChain(s, preset, { hz: 300 });
        let worst = 0;
        for (let i = kSettle + 1; i < out.length; i++) worst = Math.max(worst, Math.abs(out[i] - out[i - 1]));
        assert.ok(worst < 0.1, `${preset}: largest step between samples ${worst}`);
        const peak = Math.max(...out.slice(kSettle).map(Math.abs));
        assert.ok(peak > 0.2, `${preset}: the sine passes (peak ${peak})`);
        await s.check();
      });
    }
  });
});

describe('a silent microphone', () => {
  const env = harnessForTests({ mic: { amplitude: 0 } });

  test('silence reads -100 dB with all bars at 0', async (t) => {
    const s = await openQuiet(env, t, { mic: 'granted' });
    assert.equal(await s.page.evaluate(() => window.ZP_AUDIO.initMic()), true);
    const level = await lastLevel(s.page);
    assert.deepEqual(level, { rms: 0, db: -100, bars: new Array(16).fill(0) });
    await s.check();
  });
});

// Settings screen: panes, device lists and device change, routing tests, connect guide, start with the system,
// shortcut pills, the program table and the game profiles with their home list.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startHarness } from './lib/harness.mjs';
import { kPolls, kSignedIn, recordToasts, sentSince, toastCount, toasts } from './lib/engine_page.mjs';
import { openScreen } from './lib/navigation.mjs';
import { ShellError } from './lib/mock_engine.mjs';

let env;
before(async () => {
  env = await startHarness();
});
after(() => env?.close());

// Opens the main window on the settings screen; in shell mode waits until the engine bridge reported.
async function openSettings(t, options = {}) {
  const s = await env.open(t, { ...options, storage: { ...kSignedIn, ...options.storage } });
  await s.passSplash();
  if (options.shell && !s.engine.spawnError) await s.page.waitForFunction(() => window.ZP_ENGINE.live);
  else if (options.shell) await s.shell.settle(s.page);
  await recordToasts(s.page);
  await openScreen(s.page, 'einstellungen');
  return s;
}

const optionTexts = (page, id) =>
  page.evaluate((i) => [...document.getElementById(i).options].map((o) => [o.value, o.textContent]), id);

async function powerOn(s) {
  await s.page.click('#cb-power');
  await s.page.waitForFunction(() => document.getElementById('cb-power').classList.contains('on'));
}

test('navigation: each button marks itself and shows only its pane', async (t) => {
  const s = await openSettings(t);
  const shown = () =>
    s.page.evaluate(() => ({
      panes: [...document.querySelectorAll('.set-pane')].filter((p) => !p.hidden).map((p) => p.id),
      marked: [...document.querySelectorAll('#set-nav button.on')].map((b) => b.textContent),
    }));
  assert.deepEqual(await shown(), { panes: ['set-audio'], marked: ['Audio & Routing'] });
  const cases = [
    ['keys', 'Tastenkürzel'],
    ['integrations', 'Integrationen'],
    ['general', 'Allgemein'],
    ['konto', 'Konto'],
    ['audio', 'Audio & Routing'],
  ];
  for (const [key, label] of cases) {
    await s.page.click(`#set-nav button[data-pane="${key}"]`);
    assert.deepEqual(await shown(), { panes: [`set-${key}`], marked: [label] }, key);
  }
  await s.check();
});

test('device lists: filled from list_devices in reply order, " (Standard)" on the defaults, nothing chosen', async (t) => {
  const cases = [
    {
      name: 'live engine',
      shell: true,
      inputs: [['alsa_input.usb-mic', 'USB-Mikrofon (Standard)'], ['alsa_input.pci-analog', 'Eingebautes Mikrofon']],
      outputs: [['alsa_output.pci-analog', 'Kopfhörer (Standard)'], ['zp_cable', 'CABLE Input (Zirpomat)']],
    },
    { name: 'reply ok false', shell: true, prepare: (sh) => (sh.engine.replyFailures.list_devices = 'x'), inputs: [], outputs: [] },
    { name: 'shell call fails', shell: true, prepare: (sh) => (sh.engine.exchangeFailures.list_devices = 'weg'), inputs: [], outputs: [] },
    { name: 'no live engine', shell: true, prepare: (sh) => (sh.engine.spawnError = 'kaputt'), inputs: [], outputs: [] },
    { name: 'no shell', shell: false, inputs: [], outputs: [] },
  ];
  for (const c of cases) {
    await t.test(c.name, async (tt) => {
      const s = await openSettings(tt, { shell: c.shell, prepare: c.prepare });
      if (c.shell) await s.shell.settle(s.page);
      if (c.inputs.length) await s.page.waitForFunction(() => document.getElementById('set-input').options.length > 0);
      assert.deepEqual(await optionTexts(s.page, 'set-input'), c.inputs);
      assert.deepEqual(await optionTexts(s.page, 'set-output'), c.outputs);
      assert.equal(await s.page.evaluate(() => document.getElementById('set-input').selectedIndex), c.inputs.length ? 0 : -1);
      await s.check();
    });
  }
});

test('device change: stored while stopped, restart while running, failures', async (t) => {
  const kHeadsetFirst = {
    inputs: [
      { id: 'headset', name: 'Headset' },
      { id: 'usb', name: 'USB-Mikrofon', default: true },
    ],
    outputs: [{ id: 'spk', name: 'Lautsprecher', default: true }],
  };
  const cases = [
    {
      name: 'input while stopped',
      list: 'set-input',
      value: 'alsa_input.pci-analog',
      sent: [{ cmd: 'set_input', id: 'alsa_input.pci-analog' }],
      toast: 'Gerät gespeichert — aktiv beim nächsten Engine-Start',
      mic: 'Eingebautes Mikrofon',
      power: false,
    },
    {
      name: 'input while running, the default entry',
      devices: kHeadsetFirst,
      running: true,
      list: 'set-input',
      value: 'usb',
      sent: [{ cmd: 'set_input', id: 'usb' }, { cmd: 'stop' }, { cmd: 'start' }],
      toast: 'Gerät gewechselt — Engine neu gestartet',
      mic: 'USB-Mikrofon (Standard)',
      power: true,
    },
    {
      name: 'output while running keeps the microphone line',
      running: true,
      list: 'set-output',
      value: 'zp_cable',
      sent: [{ cmd: 'set_output', id: 'zp_cable' }, { cmd: 'stop' }, { cmd: 'start' }],
      toast: 'Gerät gewechselt — Engine neu gestartet',
      mic: 'Standard (System)',
      power: true,
    },
    {
      name: 'restart answers ok false',
      running: true,
      afterStart: (sh) => (sh.engine.replyFailures.start = 'Kein Aufnahmegerät'),
      list: 'set-output',
      value: 'zp_cable',
      sent: [{ cmd: 'set_output', id: 'zp_cable' }, { cmd: 'stop' }, { cmd: 'start' }],
      toast: 'Engine-Neustart fehlgeschlagen',
      mic: 'Standard (System)',
      power: false,
    },
    {
      name: 'restart fails in the shell',
      running: true,
      afterStart: (sh) => (sh.engine.exchangeFailures.start = 'Engine-Antwort Timeout: x'),
      list: 'set-input',
      value: 'alsa_input.pci-analog',
      sent: [{ cmd: 'set_input', id: 'alsa_input.pci-analog' }, { cmd: 'stop' }, { cmd: 'start' }],
      toast: 'Engine-Neustart fehlgeschlagen',
      mic: 'Eingebautes Mikrofon',
      power: false,
    },
    {
      name: 'set_input rejected',
      running: true,
      afterStart: (sh) => (sh.engine.exchangeFailures.set_input = 'Engine-Antwort Timeout: x'),
      list: 'set-input',
      value: 'alsa_input.pci-analog',
      sent: [{ cmd: 'set_input', id: 'alsa_input.pci-analog' }],
      toast: 'Gerät konnte nicht gesetzt werden',
      mic: 'Standard (System)',
      power: true,
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async (tt) => {
      const s = await openSettings(tt, {
        shell: true,
        prepare: (sh) => {
          if (c.devices) sh.engine.devices = c.devices;
        },
      });
      await s.page.waitForFunction(() => document.getElementById('set-output').options.length > 0);
      if (c.running) await powerOn(s);
      c.afterStart?.(s.shell);
      const mark = s.engine.log.length;
      const shown = (await toasts(s.page)).length;
      await s.page.selectOption(`#${c.list}`, c.value);
      await toastCount(s.page, shown + 1);
      assert.deepEqual((await toasts(s.page)).slice(shown), [c.toast]);
      assert.deepEqual(sentSince(s.engine, mark), c.sent);
      assert.equal(await s.page.textContent('#pipe-mic-name'), c.mic);
      assert.equal(await s.page.evaluate(() => document.getElementById('cb-power').classList.contains('on')), c.power);
      await s.check();
    });
  }
  await t.test('the page state follows a failed restart: the next power press starts again', async (tt) => {
    const s = await openSettings(tt, { shell: true });
    await s.page.waitForFunction(() => document.getElementById('set-output').options.length > 0);
    await powerOn(s);
    s.engine.replyFailures.start = 'Kein Aufnahmegerät';
    await s.page.selectOption('#set-output', 'zp_cable');
    await toastCount(s.page, 2);
    delete s.engine.replyFailures.start;
    const mark = s.engine.log.length;
    await powerOn(s);
    assert.deepEqual(sentSince(s.engine, mark).map((c) => c.cmd), ['set_voice', 'start']);
    await s.check();
  });
});

test('routing tests: read-outs and link states per outcome', async (t) => {
  const noCable = { inputs: [{ id: 'mic', name: 'Mikro', default: true }], outputs: [{ id: 'spk', name: 'Lautsprecher' }] };
  const cases = [
    { name: 'microphone link, engine off', shell: true, link: 0, grade: 'err', read: 'Engine aus — Power-Button drücken', sent: [] },
    { name: 'cable link, engine off', shell: true, link: 1, grade: 'err', read: 'Engine aus — Power-Button drücken', sent: [] },
    { name: 'microphone link, no shell', shell: false, link: 0, grade: 'err', read: 'Engine aus — Power-Button drücken' },
    { name: 'latency rounded', shell: true, running: true, prepare: (sh) => (sh.engine.latencyMs = 21.6), link: 0, grade: 'ok', read: '22 ms ✓', sent: ['get_latency'] },
    { name: 'cable present', shell: true, running: true, link: 1, grade: 'ok', read: 'Verbunden ✓', sent: ['status'] },
    { name: 'cable absent leads to the guide', shell: true, running: true, prepare: (sh) => (sh.engine.devices = noCable), link: 1, grade: 'err', read: 'Virtuelles Kabel fehlt', sent: ['status'], guide: true },
    { name: 'latency rejected', shell: true, running: true, fail: 'get_latency', link: 0, grade: 'err', read: 'Fehler', sent: ['get_latency'] },
    { name: 'status rejected', shell: true, running: true, fail: 'status', link: 1, grade: 'err', read: 'Fehler', sent: ['status'] },
    { name: 'target link: guidance only', shell: true, running: true, link: 2, grade: '', read: 'Anleitung ↑', sent: [], toast: 'In der Ziel-App (Discord, Spiel …) als Mikrofon „CABLE Output“ wählen' },
  ];
  for (const c of cases) {
    await t.test(c.name, async (tt) => {
      const s = await openSettings(tt, { shell: c.shell, prepare: c.prepare });
      if (c.running) await powerOn(s);
      if (c.fail) s.engine.exchangeFailures[c.fail] = 'Engine-Antwort Timeout: x';
      const link = `.pipe-link[data-link="${c.link}"]`;
      // A previous outcome is cleared by the next press.
      await s.page.evaluate((sel) => document.querySelector(sel).classList.add('ok', 'err'), link);
      const mark = s.engine?.log.length ?? 0;
      const shown = (await toasts(s.page)).length;
      await s.page.click(`${link} .pipe-test`);
      await s.page.waitForFunction(
        (sel) => {
          const el = document.querySelector(sel);
          return !el.querySelector('.pipe-test').disabled && el.querySelector('.pipe-read').textContent !== '…';
        },
        link
      );
      const result = await s.page.evaluate((sel) => {
        const el = document.querySelector(sel);
        return { read: el.querySelector('.pipe-read').textContent, grade: ['ok', 'err'].filter((k) => el.classList.contains(k)).join() };
      }, link);
      assert.deepEqual(result, { read: c.read, grade: c.grade });
      if (c.sent) {
        const sent = s.engine.log.slice(mark).map((x) => x.cmd).filter((n) => n !== 'get_level');
        // The statistics poll may send its own pair meanwhile; the test's command is among them exactly once more.
        for (const name of c.sent) assert.ok(sent.includes(name), `${name} in ${sent}`);
        if (!c.sent.length) assert.deepEqual(sent.filter((n) => !kPolls.includes(n)), []);
      }
      if (c.toast) {
        await toastCount(s.page, shown + 1);
        assert.deepEqual((await toasts(s.page)).slice(shown), [c.toast]);
      }
      if (c.guide) {
        await waitGuideDone(s.page);
        const guide = await guideState(s.page);
        assert.deepEqual([guide.heading, guide.cable.text, guide.cableButton], [
          'Mit Discord verbinden',
          'Virtuelles Kabel fehlt — einmalig einrichten',
          'Virtuelles Kabel einrichten',
        ]);
      } else {
        assert.equal(await s.page.locator('.modal').count(), 0);
      }
      await s.check();
    });
  }
});

// The guide's state: heading, both check lines, download button, action buttons.
const guideState = (page) =>
  page.evaluate(() => {
    const modal = document.querySelector('.modal');
    if (!modal) return null;
    const line = (el) => ({
      grade: ['ok', 'err'].filter((k) => el.classList.contains(k)).join(),
      mark: el.querySelector('.conn-mark').textContent,
      text: el.querySelector('.conn-text').textContent,
    });
    const lines = [...modal.querySelectorAll('.conn-line')].map(line);
    return {
      heading: modal.querySelector('h2').textContent,
      cable: lines[0],
      program: lines[1],
      download: !modal.querySelector('.guide-download').hidden,
      cableButton: modal.querySelector('.guide-download').hidden ? null : modal.querySelector('.guide-download').textContent,
      buttons: [...modal.querySelectorAll('.guide-actions button')].map((b) => b.textContent),
    };
  });

const waitGuideDone = (page) =>
  page.waitForFunction(() => {
    const texts = [...document.querySelectorAll('.modal .conn-text')].map((e) => e.textContent);
    return texts.length === 2 && texts.every((x) => !x.endsWith('wird geprüft…'));
  });

async function openGuideFor(s, name) {
  await s.page.click(`#app-table .app-row:has(b:text-is("${name}")) button`);
  await s.page.waitForSelector('.modal');
}

test('routing diagram: every node in its card from a 1202 px window up, narrower it scrolls inside the card', async (t) => {
  // Boxes measured in the page: the nodes that stick out of the card, and whether the main area scrolls sideways.
  const measure = (page) =>
    page.evaluate(() => {
      const card = document.querySelector('#set-audio .pipe').getBoundingClientRect();
      const main = document.getElementById('main');
      const outside = [...document.querySelectorAll('#set-audio .pipe-node')]
        .filter((n) => {
          const b = n.getBoundingClientRect();
          return b.left < card.left || b.right > card.right || b.top < card.top || b.bottom > card.bottom;
        })
        .map((n) => n.querySelector('b').textContent);
      return { outside, mainScrolls: main.scrollWidth > main.clientWidth };
    });
  const cases = [
    { width: 1202, height: 676, fits: true },
    { width: 1600, height: 950, fits: true },
    { width: 1000, height: 600, fits: false },
  ];
  for (const c of cases) {
    await t.test(`${c.width} × ${c.height}`, async (tt) => {
      const s = await openSettings(tt, { viewport: { width: c.width, height: c.height } });
      if (c.fits) assert.deepEqual(await measure(s.page), { outside: [], mainScrolls: false }, 'at start');
      // The read-outs of a press on every "Testen", the longest "Engine aus — Power-Button drücken", take room too.
      for (const link of [0, 1, 2]) {
        await s.page.click(`.pipe-link[data-link="${link}"] .pipe-test`);
        await s.page.waitForFunction((l) => document.querySelector(`.pipe-link[data-link="${l}"] .pipe-read`).textContent !== '…', link);
      }
      if (c.fits) {
        assert.deepEqual(await measure(s.page), { outside: [], mainScrolls: false }, 'with the read-outs');
      } else {
        // Too narrow for the row: the card scrolls, and scrolled to its end it shows the last node.
        assert.equal((await measure(s.page)).mainScrolls, false);
        await s.page.$eval('#set-audio .pipe', (p) => (p.scrollLeft = p.scrollWidth));
        assert.equal((await measure(s.page)).outside.includes('Discord'), false);
      }
      await s.check();
    });
  }
});

test('connect guide: outcome of the cable check and the program check', async (t) => {
  const listReply = (outputs, cable) => () =>
    JSON.stringify({ ok: true, inputs: [], outputs: outputs.map((name, i) => ({ id: `o${i}`, name })), cable });
  const ok = (text) => ({ grade: 'ok', mark: '✓', text });
  const err = (text) => ({ grade: 'err', mark: '✗', text });
  const neutral = (text) => ({ grade: '', mark: '–', text });
  const cableOk = ok('Virtuelles Mikrofon bereit');
  const cableMissing = err('Virtuelles Kabel fehlt — einmalig einrichten');
  const cableUnknown = neutral('Virtuelles Mikrofon (nicht prüfbar)');
  const kTeamSpeak = ['ts3client_win64.exe', 'TeamSpeak.exe', 'ts3client_linux_amd64', 'TeamSpeak'];
  const cases = [
    { name: 'cable flag true, Discord runs', app: 'Discord', running: ['Discord'], cable: cableOk, program: ok('Discord läuft'), probes: ['Discord.exe', 'Discord'] },
    { name: 'cable flag as text, no cable name', app: 'Discord', list: listReply(['Lautsprecher'], 'true'), cable: cableOk, program: err('Discord ist nicht geöffnet'), probes: ['Discord.exe', 'Discord', 'discord'] },
    { name: 'a device named "cable" is no cable the engine found', app: 'OBS Studio', list: listReply(['Lautsprecher', 'mein cAbLe-Gerät'], false), running: ['obs'], cable: cableMissing, download: true, program: ok('OBS Studio läuft'), probes: ['obs64.exe', 'obs'] },
    { name: 'cable absent offers the set-up', app: 'CS2', list: listReply(['Lautsprecher'], false), cable: cableMissing, download: true, program: err('CS2 ist nicht geöffnet'), probes: ['cs2.exe', 'cs2'] },
    { name: 'list_devices rejected', app: 'Fortnite', exchangeFailure: 'Engine-Antwort Timeout: x', cable: cableUnknown, program: err('Fortnite ist nicht geöffnet'), probes: ['FortniteClient-Win64-Shipping.exe'] },
    { name: 'list_devices answers ok false', app: 'Valorant', replyFailure: 'Geräteliste fehlgeschlagen', cable: cableUnknown, program: ok('Valorant läuft'), running: ['VALORANT-Win64-Shipping.exe'], probes: ['VALORANT-Win64-Shipping.exe'] },
    { name: 'no live engine', app: 'Discord', spawnError: 'Engine fehlt', cable: cableUnknown, program: ok('Discord läuft'), running: ['discord'], probes: ['Discord.exe', 'Discord', 'discord'] },
    { name: 'TeamSpeak: the first true probe wins', app: 'TeamSpeak', running: ['ts3client_linux_amd64', 'TeamSpeak'], cable: cableOk, program: ok('TeamSpeak läuft'), probes: kTeamSpeak.slice(0, 3) },
    { name: 'TeamSpeak: a rejected probe counts as not running', app: 'TeamSpeak', rejected: ['ts3client_win64.exe'], running: ['TeamSpeak.exe'], cable: cableOk, program: ok('TeamSpeak läuft'), probes: kTeamSpeak.slice(0, 2) },
    { name: 'TeamSpeak: all probes rejected', app: 'TeamSpeak', rejected: kTeamSpeak, cable: cableOk, program: err('TeamSpeak ist nicht geöffnet'), probes: kTeamSpeak },
    { name: 'no shell', shell: false, app: 'Discord', cable: cableUnknown, program: neutral('Discord (nicht prüfbar)') },
  ];
  for (const c of cases) {
    await t.test(c.name, async (tt) => {
      const shell = c.shell ?? true;
      const s = await openSettings(tt, {
        shell,
        prepare(sh) {
          sh.engine.spawnError = c.spawnError ?? null;
          for (const name of c.running ?? []) sh.runningProcesses.add(name);
          if (c.list) sh.engine.commands.list_devices = c.list;
          if (c.exchangeFailure) sh.engine.exchangeFailures.list_devices = c.exchangeFailure;
          const probe = sh.commands.find_process;
          sh.commands.find_process = (self, args) => {
            if ((c.rejected ?? []).includes(args.name)) throw new ShellError('Prozessliste nicht lesbar');
            return probe(self, args);
          };
        },
      });
      if (shell) await s.shell.settle(s.page);
      // Set only now: the device lists at start are not the guide's concern.
      if (c.replyFailure) s.engine.replyFailures.list_devices = c.replyFailure;
      const mark = s.shell?.calls.length ?? 0;
      await openGuideFor(s, c.app);
      await waitGuideDone(s.page);
      const state = await guideState(s.page);
      assert.equal(state.heading, `Mit ${c.app} verbinden`);
      assert.deepEqual(state.cable, c.cable);
      assert.deepEqual(state.program, c.program);
      assert.equal(state.download, c.download ?? false);
      assert.deepEqual(state.buttons, [...(c.app === 'Discord' ? ['Discord öffnen'] : []), 'Erneut prüfen', 'Verstanden']);
      if (shell) {
        const probes = s.shell.calls.slice(mark).filter((x) => x.cmd === 'find_process').map((x) => x.args.name);
        assert.deepEqual(probes, c.probes);
      }
      if (c.download) assert.equal(state.cableButton, 'Virtuelles Kabel einrichten');
      await s.check();
    });
  }
});

test('connect guide: lines wait for both checks, "Erneut prüfen" runs both again', async (t) => {
  let release = null;
  const s = await openSettings(t, {
    shell: true,
    prepare(sh) {
      const list = sh.engine.commands.list_devices;
      sh.engine.commands.list_devices = async (e, r) => {
        if (release) await new Promise((resolve) => (release.push(resolve)));
        return list(e, r);
      };
    },
  });
  await s.shell.settle(s.page);
  await s.page.waitForFunction(() => document.getElementById('set-output').options.length > 0);
  // The cable check waits; the program check finishes first, and its line stays unwritten.
  release = [];
  await openGuideFor(s, 'Discord');
  const probed = () => s.shell.calls.filter((x) => x.cmd === 'find_process').length;
  while (probed() < 3) await s.shell.settle(s.page);
  await s.shell.settle(s.page);
  const waiting = await guideState(s.page);
  assert.deepEqual([waiting.cable.text, waiting.program.text], ['Virtuelles Mikrofon wird geprüft…', 'Discord wird geprüft…']);
  release.splice(0).forEach((r) => r());
  await waitGuideDone(s.page);
  assert.deepEqual((await guideState(s.page)).program.text, 'Discord ist nicht geöffnet');

  // Again: both lines return to the neutral state, then both checks run once more.
  s.shell.runningProcesses.add('Discord');
  const lists = s.engine.commandNames.filter((n) => n === 'list_devices').length;
  await s.page.click('.guide-actions button:text-is("Erneut prüfen")');
  await s.page.waitForFunction(() => document.querySelectorAll('.modal .conn-mark')[1].textContent === '–');
  const again = await guideState(s.page);
  assert.deepEqual([again.cable, again.program], [
    { grade: '', mark: '–', text: 'Virtuelles Mikrofon wird geprüft…' },
    { grade: '', mark: '–', text: 'Discord wird geprüft…' },
  ]);
  while (!release.length) await s.shell.settle(s.page);
  release.splice(0).forEach((r) => r());
  await waitGuideDone(s.page);
  const done = await guideState(s.page);
  assert.deepEqual([done.cable.text, done.program.text], ['Virtuelles Mikrofon bereit', 'Discord läuft']);
  assert.equal(s.engine.commandNames.filter((n) => n === 'list_devices').length, lists + 1);
  assert.equal(probed(), 3 + 2);
  await s.check();
});

test('connect guide: the button makes the cable, then the guide checks again', async (t) => {
  const noCable = { inputs: [{ id: 'mic', name: 'Mikro', default: true }], outputs: [{ id: 'spk', name: 'Lautsprecher' }] };
  const kRefusal = 'Virtuelles Kabel konnte nicht eingerichtet werden: Modul-Initialisierung fehlgeschlagen';
  const kNotKept = 'Virtuelles Kabel eingerichtet, übersteht aber keinen Neustart des Audio-Servers: Permission denied';
  const cases = [
    { name: 'engine off', sent: ['list_devices'], toast: 'Virtuelles Kabel eingerichtet', cable: 'Virtuelles Mikrofon bereit', button: null },
    { name: 'engine running: started afresh to open the cable', running: true, sent: ['stop', 'start', 'list_devices'], toast: 'Virtuelles Kabel eingerichtet', cable: 'Virtuelles Mikrofon bereit', button: null, cableActive: true },
    { name: 'a refusal shows its text', refusal: kRefusal, sent: [], toast: kRefusal, cable: 'Virtuelles Kabel fehlt — einmalig einrichten', button: 'Virtuelles Kabel einrichten' },
    { name: 'made but not kept: handled as made, with its text', notKept: kNotKept, running: true, sent: ['stop', 'start', 'list_devices'], toast: kNotKept, cable: 'Virtuelles Mikrofon bereit', button: null, cableActive: true },
  ];
  for (const c of cases) {
    await t.test(c.name, async (tt) => {
      const s = await openSettings(tt, {
        shell: true,
        prepare(sh) {
          sh.engine.devices = structuredClone(noCable);
          sh.cableSetupError = c.refusal ?? null;
          // The shell's answer when the cable is made but its configuration cannot be written.
          if (c.notKept) {
            const make = sh.commands.setup_cable;
            sh.commands.setup_cable = (shell, args) => {
              make(shell, args);
              throw new ShellError(c.notKept);
            };
          }
        },
      });
      if (c.running) await powerOn(s);
      await openGuideFor(s, 'Discord');
      await waitGuideDone(s.page);
      assert.equal((await guideState(s.page)).cableButton, 'Virtuelles Kabel einrichten');
      const calls = s.shell.calls.length;
      const mark = s.engine.log.length;
      const shown = (await toasts(s.page)).length;
      await s.page.click('.guide-download');
      await toastCount(s.page, shown + 1);
      await waitGuideDone(s.page);
      if (!c.refusal) await s.page.waitForFunction(() => document.querySelector('.modal .guide-download').hidden);
      await s.shell.settle(s.page);
      assert.deepEqual((await toasts(s.page)).slice(shown), [c.toast]);
      const state = await guideState(s.page);
      assert.deepEqual([state.cable.text, state.cableButton], [c.cable, c.button]);
      assert.equal(s.shell.calls.slice(calls).filter((x) => x.cmd === 'setup_cable').length, 1);
      assert.deepEqual(sentSince(s.engine, mark).map((x) => x.cmd), c.sent);
      assert.equal(await s.page.evaluate(() => document.querySelector('.modal .guide-download').disabled), false);
      if (c.cableActive) {
        assert.equal(s.engine.cableActive, true);
        assert.equal(await s.page.evaluate(() => document.getElementById('cb-power').classList.contains('on')), true);
      }
      await s.check();
    });
  }
});

test('connect guide in a plain browser: the download stays, nothing is set up', async (t) => {
  const s = await openSettings(t, { shell: false });
  // A stand-in engine that finds no cable: without the shell the page can only point to the download.
  await s.page.evaluate(() => {
    window.__opened = [];
    window.open = (url) => window.__opened.push(url);
    window.ZP_ENGINE = {
      live: true,
      cmd: () => Promise.resolve({ ok: true, inputs: [], outputs: [{ id: 'spk', name: 'Lautsprecher' }] }),
    };
  });
  await openGuideFor(s, 'Discord');
  await waitGuideDone(s.page);
  const state = await guideState(s.page);
  assert.deepEqual([state.cable.text, state.cableButton], ['VB-Cable fehlt — einmalig installieren', 'VB-Cable herunterladen (kostenlos)']);
  await s.page.click('.guide-download');
  assert.deepEqual(await s.page.evaluate(() => window.__opened), ['https://vb-audio.com/Cable/']);
  await s.check();
});

test('connect guide: closing by "Verstanden" and the backdrop, not by a press in the card; opening Discord', async (t) => {
  const cases = [
    { name: 'Verstanden', press: (p) => p.click('.guide-actions button:text-is("Verstanden")'), closed: true },
    { name: 'backdrop', press: (p) => p.mouse.click(5, 500), closed: true },
    { name: 'inside the card', press: (p) => p.click('.modal-card .guide-steps'), closed: false },
    { name: 'Discord öffnen', press: (p) => p.click('.guide-actions button:text-is("Discord öffnen")'), closed: false, discord: 1 },
  ];
  for (const c of cases) {
    await t.test(c.name, async (tt) => {
      const s = await openSettings(tt, { shell: true });
      await s.page.click('#set-nav button[data-pane="integrations"]');
      await s.page.click('#int-discord');
      await waitGuideDone(s.page);
      await c.press(s.page);
      await s.shell.settle(s.page);
      assert.equal(await s.page.locator('.modal').count(), c.closed ? 0 : 1);
      assert.equal(s.shell.discordOpened, c.discord ?? 0);
      await s.check();
    });
  }
});

test('program table: status and button per connected mark', async (t) => {
  const s = await openSettings(t);
  const rows = await s.page.evaluate(() =>
    [...document.querySelectorAll('#app-table .app-row')].map((r) => [
      r.querySelector('b').textContent,
      r.querySelector('.app-status').textContent,
      r.querySelector('button').textContent,
    ])
  );
  assert.deepEqual(rows, [
    ['Discord', 'Nutzt Zirpomat ✓', 'Trennen'],
    ['Fortnite', 'Nutzt Zirpomat ✓', 'Trennen'],
    ['Valorant', 'Nutzt Zirpomat ✓', 'Trennen'],
    ['CS2', 'Nutzt Zirpomat ✓', 'Trennen'],
    ['TeamSpeak', 'Nicht verbunden', 'Verbinden'],
    ['OBS Studio', 'Nutzt Zirpomat ✓', 'Trennen'],
  ]);
  await s.check();
});

test('start with the system: initial state, the shell call, a failure reverts switch and stored value', async (t) => {
  const cases = [
    { name: 'stored on, shell turns off', stored: '1', initial: true, shell: true, after: false, storedAfter: '0', shellValue: false, toast: 'Autostart deaktiviert' },
    { name: 'absent, shell turns on', stored: null, initial: false, shell: true, after: true, storedAfter: '1', shellValue: true, toast: 'Autostart aktiviert' },
    { name: 'stored off, shell fails', stored: '0', initial: false, shell: true, fail: true, after: false, storedAfter: '0', shellValue: null, toast: 'Autostart konnte nicht gesetzt werden' },
    { name: 'absent, shell fails', stored: null, initial: false, shell: true, fail: true, after: false, storedAfter: null, shellValue: null, toast: 'Autostart konnte nicht gesetzt werden' },
    { name: 'browser only stores', stored: null, initial: false, shell: false, after: true, storedAfter: '1' },
  ];
  for (const c of cases) {
    await t.test(c.name, async (tt) => {
      const s = await openSettings(tt, {
        shell: c.shell,
        storage: c.stored === null ? {} : { 'zp-autostart': c.stored },
        prepare(sh) {
          if (c.fail) {
            sh.commands.set_autostart = () => {
              throw new ShellError('Autostart-Eintrag nicht schreibbar');
            };
          }
        },
      });
      await s.page.click('#set-nav button[data-pane="general"]');
      const checked = () => s.page.evaluate(() => document.getElementById('set-autostart').checked);
      assert.equal(await checked(), c.initial);
      await s.page.click('#set-general .set-card:has(#set-autostart) .toggle');
      if (c.toast) await toastCount(s.page, 1);
      else await s.page.waitForFunction(() => localStorage.getItem('zp-autostart') === '1');
      assert.equal(await checked(), c.after);
      assert.equal(await s.page.evaluate(() => localStorage.getItem('zp-autostart')), c.storedAfter);
      assert.deepEqual(await toasts(s.page), c.toast ? [c.toast] : []);
      if (c.shell) assert.equal(s.shell.autostart, c.shellValue);
      await s.check();
    });
  }
});

test('shortcut pills: wait for one key press, caught before every other handler', async (t) => {
  const cases = [
    { name: 'Control and Shift held before, then K', held: ['Control', 'Shift'], key: 'K', text: 'STRG + UMSCHALT + K' },
    { name: 'Control alone is the first press', held: [], key: 'Control', text: 'STRG + CONTROL' },
    { name: 'a plain key', held: [], key: 'F2', text: 'F2' },
  ];
  for (const c of cases) {
    await t.test(c.name, async (tt) => {
      const s = await openSettings(tt);
      await s.page.click('#set-nav button[data-pane="keys"]');
      await s.page.evaluate(() => {
        window.__laterKeys = [];
        window.addEventListener('keydown', (e) => window.__laterKeys.push(e.key));
      });
      const pill = '#key-list .key-row:first-child .key-pill';
      for (const key of c.held) await s.page.keyboard.down(key);
      await s.page.click(pill);
      assert.equal(await s.page.textContent(pill), 'Taste drücken…');
      await s.page.keyboard.press(c.key);
      for (const key of c.held) await s.page.keyboard.up(key);
      assert.equal(await s.page.textContent(pill), c.text);
      // The pill stops waiting: the next key reaches the page and changes nothing.
      await s.page.keyboard.press('A');
      assert.equal(await s.page.textContent(pill), c.text);
      assert.deepEqual(await s.page.evaluate(() => window.__laterKeys), [...c.held, 'A']);
      const labels = await s.page.evaluate(() =>
        [...document.querySelectorAll('#key-list .key-row')].map((r) => [r.firstChild.textContent, r.lastChild.textContent])
      );
      assert.deepEqual(labels.slice(1), [
        ['Mich hören', 'STRG + UMSCHALT + H'],
        ['Alle Sounds stoppen', 'STRG + UMSCHALT + X'],
        ['Overlay ein/aus', 'STRG + UMSCHALT + V'],
      ]);
      await s.check();
    });
  }
});

test('game profiles: cards, switches and toasts, the add card, and the home list', async (t) => {
  const s = await openSettings(t);
  await openScreen(s.page, 'profile');
  const cards = await s.page.evaluate(() =>
    [...document.querySelectorAll('#game-grid .game-card')].map((c) => ({
      name: c.querySelector('.game-head b').textContent,
      running: !!c.querySelector('.game-running'),
      binding: c.querySelector('.game-binding').textContent,
      auto: c.querySelector('.game-auto input').checked,
    }))
  );
  assert.deepEqual(cards, [
    { name: 'Fortnite', running: true, binding: 'Dämon · Mein erstes Soundboard', auto: true },
    { name: 'Valorant', running: false, binding: 'Mia · Mein erstes Soundboard', auto: true },
    { name: 'CS2', running: false, binding: 'Funkgerät', auto: false },
  ]);
  const presses = [
    ['#game-grid .game-card:nth-child(3) .toggle', 'CS2-Profil aktiviert sich automatisch'],
    ['#game-grid .game-card:nth-child(1) .toggle', 'Fortnite-Profil: Auto-Aktivierung aus'],
    ['#game-grid .game-add', 'Prozess wählen oder .exe durchsuchen'],
  ];
  for (const [i, [selector, text]] of presses.entries()) {
    await s.page.click(selector);
    await toastCount(s.page, i + 1);
    assert.equal((await toasts(s.page))[i], text);
  }
  await openScreen(s.page, 'home');
  const home = await s.page.evaluate(() => [...document.querySelectorAll('#home-games button')].map((b) => b.textContent));
  assert.deepEqual(home, ['Fortnite — Dämon · läuft', 'Valorant — Mia']);
  await s.page.click('#home-games button:nth-child(2)');
  assert.equal(await s.page.evaluate(() => document.getElementById('screen-profile').classList.contains('on')), true);
  await s.page.screenshot({ path: '/tmp/zp-settings-profiles.png' });
  await s.check();
});

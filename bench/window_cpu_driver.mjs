// Drives the real window through WebKit's remote inspector and prints the CPU that the program and its WebKit
// processes use on each screen, at rest with the engine off (with the focus, then behind another window) and then
// with the engine on while the microphone hears speech. Run by window_cpu.sh on its private display and audio server:
//   node window_cpu_driver.mjs <inspector host:port> <program pid> <mode name> <seconds per figure>
import { createRequire } from 'node:module';
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { kStandInUsers } from '../tools/account-stand-in/users.mjs';

const require = createRequire(import.meta.url);
const { ws: WebSocket } = require('../tests/page/node_modules/playwright-core/lib/utilsBundle');

const [inspector, programPid, mode, secondsText] = process.argv.slice(2);
const seconds = Number(secondsText);
const kScreens = [
  ['home', 'Start'],
  ['stimmen', 'Stimmen'],
  ['soundboard', 'Soundboard'],
  ['voicelab', 'Stimmen-Labor'],
  ['profile', 'Spiel-Profile'],
  ['einstellungen', 'Einstellungen'],
];
const kTicksPerSecond = Number(execFileSync('getconf', ['CLK_TCK']).toString());
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// One page target behind the inspector socket; evaluate() answers with the value a function body returns.
async function connect() {
  const socket = new WebSocket(`ws://${inspector}/socket/1/1/WebPage`);
  const waiting = new Map();
  let next = 0;
  let target = null;
  const targetSeen = new Promise((resolve) => {
    socket.on('message', (raw) => {
      const message = JSON.parse(raw.toString());
      if (message.method === 'Target.targetCreated') {
        target = message.params.targetInfo.targetId;
        resolve();
      } else if (message.method === 'Target.dispatchMessageFromTarget') {
        const inner = JSON.parse(message.params.message);
        const settle = waiting.get(inner.id);
        if (settle) {
          waiting.delete(inner.id);
          settle(inner);
        }
      }
    });
  });
  await new Promise((resolve, reject) => {
    socket.on('open', resolve);
    socket.on('error', reject);
  });
  await targetSeen;
  return {
    async evaluate(body) {
      const id = ++next;
      // WebKit's evaluate does not wait for promises: bodies are synchronous.
      const expression = `JSON.stringify((() => { ${body} })() ?? null)`;
      const answer = new Promise((resolve) => waiting.set(id, resolve));
      socket.send(
        JSON.stringify({
          id,
          method: 'Target.sendMessageToTarget',
          params: {
            targetId: target,
            message: JSON.stringify({ id, method: 'Runtime.evaluate', params: { expression, returnByValue: true } }),
          },
        }),
      );
      // A page still loading may answer late; a call without an answer counts as failed.
      const reply = await Promise.race([answer, sleep(120000).then(() => ({ result: { wasThrown: true, timedOut: true } }))]);
      waiting.delete(id);
      const result = reply.result && reply.result.result;
      if (!result || reply.result.wasThrown) throw new Error(`page: ${JSON.stringify(reply).slice(0, 300)}`);
      return JSON.parse(result.value);
    },
    close: () => socket.close(),
  };
}

async function waitFor(page, what, condition, timeoutMs = 180000) {
  const until = Date.now() + timeoutMs;
  let last = null;
  for (;;) {
    if (await page.evaluate(`return !!(${condition});`).catch((error) => ((last = error), false))) return;
    if (Date.now() > until) {
      const seen = await page
        .evaluate("return [document.readyState, document.getElementById('engine-badge').textContent, window.__errors];")
        .catch((error) => error.message);
      throw new Error(`gave up waiting for ${what}${last ? ` (${last.message})` : ''}; page: ${JSON.stringify(seen)}`);
    }
    await sleep(200);
  }
}

// utime + stime in ticks of every process below `root`, by kind: the program, its WebKit processes, the engine.
function cpuTicks(root) {
  const parents = new Map();
  const stats = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const line = readFileSync(`/proc/${name}/stat`, 'utf8');
      const close = line.lastIndexOf(')');
      const comm = line.slice(line.indexOf('(') + 1, close);
      const fields = line.slice(close + 2).split(' ');
      parents.set(name, fields[1]);
      stats.set(name, { comm, ticks: Number(fields[11]) + Number(fields[12]) });
    } catch {
      // A process that ended while the table was read.
    }
  }
  const below = (pid) => {
    for (let at = pid; at && at !== '0'; at = parents.get(at)) if (at === root) return true;
    return false;
  };
  const sums = { program: 0, web: 0, engine: 0 };
  for (const [pid, stat] of stats) {
    if (pid === root) sums.program += stat.ticks;
    else if (below(pid)) sums[stat.comm === 'engine' ? 'engine' : 'web'] += stat.ticks;
  }
  return sums;
}

// Per cent of one core over `seconds`, by kind.
async function measure() {
  const before = cpuTicks(programPid);
  const started = process.hrtime.bigint();
  await sleep(seconds * 1000);
  const after = cpuTicks(programPid);
  const elapsed = Number(process.hrtime.bigint() - started) / 1e9;
  const percent = (kind) => (100 * (after[kind] - before[kind])) / kTicksPerSecond / elapsed;
  return { program: percent('program'), web: percent('web'), engine: percent('engine') };
}

// The pointer comes into the window, moves a little (the flame trail shows) and then rests inside it, on the title
// bar: resting on a voice card would play that voice's preview.
function pointerRestsInside() {
  const window = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Zirpomat$']).toString().split('\n')[0];
  execFileSync('xdotool', ['mousemove', '--window', window, '400', '300']);
  for (let step = 1; step <= 10; step++) execFileSync('xdotool', ['mousemove', '--window', window, String(400 + 12 * step), '320']);
  execFileSync('xdotool', ['mousemove', '--window', window, '700', '12']);
}

// The names of the animations that run on the page now, each once: what the window still redraws.
async function runningAnimations(page) {
  const names = await page.evaluate(`return [...new Set(document.getAnimations()
    .filter((a) => a.playState === 'running').map((a) => a.animationName || 'transition'))];`);
  return names.length ? names.join(',') : '-';
}

function row(screen, state, figures, running) {
  const cell = (value) => value.toFixed(1).padStart(8);
  console.log(
    `${mode.padEnd(15)} ${state.padEnd(10)} ${screen.padEnd(14)}${cell(figures.program)}${cell(figures.web)}${cell(
      figures.program + figures.web,
    )}${cell(figures.engine)}  ${running}`,
  );
}

async function main() {
  const page = await connect();
  const user = kStandInUsers[0];
  await waitFor(page, 'the sign-in screen', "!document.getElementById('login-screen').hidden");
  await page.evaluate(`
    document.getElementById('li-email').value = ${JSON.stringify(user.email)};
    document.getElementById('li-pw').value = ${JSON.stringify(user.password)};
    document.getElementById('login-form').requestSubmit();`);
  // The first run opens the page microphone; its step ends once it has heard the speech.
  await waitFor(page, 'the first run', "!document.getElementById('onboarding').hidden");
  await waitFor(page, 'the microphone step to hear speech', "!document.getElementById('ob-1-next').disabled");
  await page.evaluate("document.getElementById('ob-1-next').click();");
  await page.evaluate("document.getElementById('ob-2-skip').click();");
  await page.evaluate("document.getElementById('ob-3-skip').click();");
  await waitFor(page, 'the main window', "!document.getElementById('app').hidden");
  await waitFor(page, 'the live engine bridge', 'window.ZP_ENGINE && window.ZP_ENGINE.live');

  const visit = async (screen) => {
    await page.evaluate(`document.querySelector('.nav-item[data-screen="${screen}"]').click();`);
    await waitFor(page, `the screen ${screen}`, `document.getElementById('screen-${screen}').classList.contains('on')`);
    pointerRestsInside();
    await sleep(3000);
  };
  for (const [screen, label] of kScreens) {
    await visit(screen);
    row(label, 'rest', await measure(), await runningAnimations(page));
  }
  // Another window takes the focus, as a game does: the window stays on screen behind it.
  const other = spawn('xmessage', ['-geometry', '200x60+1300+900', 'Spiel'], { stdio: 'ignore' });
  try {
    await waitFor(page, 'the window to lose the focus', "document.body.classList.contains('window-inactive')", 20000);
    for (const [screen, label] of kScreens) {
      await page.evaluate(`document.querySelector('.nav-item[data-screen="${screen}"]').click();`);
      await sleep(3000);
      row(label, 'background', await measure(), await runningAnimations(page));
    }
  } catch (error) {
    console.log(`${mode}: ${error.message}`);
  } finally {
    other.kill();
  }
  execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Zirpomat$', 'windowactivate', '--sync']);
  await waitFor(page, 'the window to have the focus', "!document.body.classList.contains('window-inactive')", 20000);
  await page.evaluate("document.getElementById('cb-power').click();");
  await waitFor(page, 'the engine to run', "document.getElementById('cb-power').classList.contains('on')");
  await waitFor(page, 'the meters to move', "document.getElementById('cb-ring').classList.contains('on')");
  for (const [screen, label] of kScreens) {
    await visit(screen);
    row(label, 'engine on', await measure(), await runningAnimations(page));
  }
  // Minimised, the page is hidden and draws nothing, whatever the engine does.
  execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Zirpomat$', 'windowminimize']);
  await waitFor(page, 'the page to be hidden', "document.visibilityState === 'hidden'", 20000).catch((error) =>
    console.log(`${mode}: ${error.message}`),
  );
  row('Einstellungen', 'minimised', await measure(), await runningAnimations(page));
  const errors = await page.evaluate('return window.__errors;');
  if (errors.length) console.log(`${mode}: page errors ${JSON.stringify(errors)}`);
  page.close();
}

main().catch((error) => {
  console.error(`window_cpu_driver: ${error.message}`);
  process.exit(1);
});

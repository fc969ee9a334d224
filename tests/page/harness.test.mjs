// The harness serves a file's cases from one browser context: nothing a case leaves behind reaches the next one,
// and a case whose page hangs does not hold up the next.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { harnessForTests } from './lib/harness.mjs';

const env = harnessForTests();

// What a later case could inherit from an earlier one.
const leftovers = (page) =>
  page.evaluate(async () => ({
    local: Object.keys(localStorage).sort(),
    session: Object.keys(sessionStorage).filter((key) => key !== '__zpSeeded'),
    microphone: (await navigator.permissions.query({ name: 'microphone' })).state,
    shell: typeof window.__zpShellCall,
    fakeDate: Date.isFake === true,
    engineScript: await fetch('/engine.js').then((reply) => reply.status, () => 'refused'),
  }));

test('a case with a shell, a granted microphone, a route, stored values and a paused clock', async (t) => {
  const s = await env.open(t, { shell: true, mic: 'granted', clock: true, storage: { seeded: '1' } });
  await s.page.route('**/engine.js', (route) => route.abort());
  await s.page.evaluate(() => {
    localStorage.setItem('left', 'x');
    sessionStorage.setItem('left', 'y');
  });
  assert.deepEqual(await leftovers(s.page), {
    local: ['left', 'seeded'],
    session: ['left'],
    microphone: 'granted',
    shell: 'function',
    fakeDate: true,
    engineScript: 'refused',
  });
  await s.check();
});

test('the next case starts as in a new browser: its own storage only, no grant, shell, route or clock', async (t) => {
  const s = await env.open(t, { realTimers: true, storage: { own: '2' } });
  assert.deepEqual(await leftovers(s.page), {
    local: ['own'],
    session: [],
    microphone: 'denied',
    shell: 'undefined',
    fakeDate: false,
    engineScript: 200,
  });
  await s.check();
});

test('a case whose page hangs in a script', async (t) => {
  const s = await env.open(t, { realTimers: true });
  await s.page.evaluate(() =>
    setTimeout(() => {
      for (;;);
    })
  );
});

test('the case after a hang gets a working page', async (t) => {
  const s = await env.open(t, { storage: { own: '3' } });
  await s.passSplash();
  assert.deepEqual(await s.shownScreen(), ['login-screen']);
  assert.equal(await s.page.evaluate(() => localStorage.getItem('own')), '3');
  await s.check();
});

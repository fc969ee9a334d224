// The page frame: boot decision, navigation, toasts, error collector, title bar, flame cursor, layout.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startHarness } from './lib/harness.mjs';

let env;
before(async () => {
  env = await startHarness();
});
after(() => env?.close());

const kSignedIn = JSON.stringify({ email: 'anna@zirpomat.test', name: 'Anna Lena Berg' });

test('without a sign-in record the splash leads to the sign-in screen', async (t) => {
  const s = await env.open(t, { clock: true });
  assert.equal(await s.page.textContent('#splash-stage'), 'WIRD GELADEN…');
  await s.passSplash();
  assert.deepEqual(await s.shownScreen(), ['login-screen']);
  await s.check();
});

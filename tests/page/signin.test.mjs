// Account sign-in against the local account stand-in: replies, the token's way, sign-out, literal texts.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startHarness, unreachableOrigin } from './lib/harness.mjs';
import { openScreen } from './lib/navigation.mjs';

let env;
let downOrigin;
before(async () => {
  env = await startHarness();
  downOrigin = await unreachableOrigin();
});
after(() => env?.close());

const kOnboarded = { 'zp-onboarded': '1' };
const kNoConnection = 'Keine Verbindung zum Konto-Server – prüfe dein Internet.';

// Requests the stand-in received since the given log length, without preflights.
const posts = (since) => env.account.log.slice(since).filter((r) => r.method === 'POST');

async function submit(page, email, password) {
  await page.fill('#li-email', email);
  await page.fill('#li-pw', password);
  await page.click('#login-btn');
}

const waitSettled = (page) =>
  page.waitForFunction(() => {
    const button = document.getElementById('login-btn');
    return !button.disabled && button.textContent === 'Anmelden' &&
      (document.getElementById('login-msg').textContent !== '' || document.getElementById('login-screen').hidden);
  });

const pageView = (page) =>
  page.evaluate(() => ({
    msg: document.getElementById('login-msg').textContent,
    login: !document.getElementById('login-screen').hidden,
    chip: document.getElementById('chip-name').textContent,
    sub: document.getElementById('chip-sub').textContent,
    ava: document.getElementById('chip-ava').textContent,
    greeting: document.getElementById('home-user').textContent,
    konto: document.getElementById('konto-email').textContent,
    toasts: [...document.querySelectorAll('#toasts .toast')].map((e) => e.textContent),
    record: localStorage.getItem('zp-account'),
    // Markup inside any of the texts the page wrote would have made elements.
    injected: document.querySelectorAll('#login-msg *, #chip-name *, #home-user *, #chip-ava *, .toast *').length,
  }));

const signedOutView = { chip: 'Konto', sub: 'Nicht angemeldet', ava: '—', greeting: 'du', konto: '—', toasts: [] };

test('sign-in replies of the service', async (t) => {
  const cases = [
    {
      name: 'name of three words',
      email: 'anna@zirpomat.test',
      password: 'anna-passwort',
      view: { msg: '', login: false, chip: 'Anna', sub: '', ava: 'AL', greeting: 'Anna', konto: 'anna@zirpomat.test', toasts: ['Willkommen zurück, Anna ⚡'] },
      record: { email: 'anna@zirpomat.test', name: 'Anna Lena Berg' },
    },
    {
      name: 'no name in the reply',
      email: 'ohne.name@zirpomat.test',
      password: 'ohne-name-pw',
      view: { msg: '', login: false, chip: 'ohne.name', sub: '', ava: 'O', greeting: 'ohne.name', konto: 'ohne.name@zirpomat.test', toasts: ['Willkommen zurück, ohne.name ⚡'] },
      record: { email: 'ohne.name@zirpomat.test', name: null },
    },
    {
      name: 'success status with a body that is no JSON',
      email: 'kaputt@zirpomat.test',
      password: 'beliebig1',
      view: { msg: '', login: false, chip: 'kaputt', sub: '', ava: 'K', greeting: 'kaputt', konto: 'kaputt@zirpomat.test', toasts: ['Willkommen zurück, kaputt ⚡'] },
      record: { email: 'kaputt@zirpomat.test', name: null },
    },
    {
      name: 'wrong password',
      email: 'anna@zirpomat.test',
      password: 'falsches-pw',
      view: { ...signedOutView, msg: 'E-Mail oder Passwort ist falsch.', login: true },
      record: null,
    },
    {
      name: '500 with an HTML body',
      email: 'fehler500@zirpomat.test',
      password: 'beliebig1',
      view: { ...signedOutView, msg: 'Server-Fehler (500)', login: true },
      record: null,
    },
    {
      name: '403 with an empty object',
      email: 'gesperrt@zirpomat.test',
      password: 'beliebig1',
      view: { ...signedOutView, msg: 'Server-Fehler (403)', login: true },
      record: null,
    },
    {
      name: 'service unreachable',
      accountOrigin: () => downOrigin,
      email: 'anna@zirpomat.test',
      password: 'anna-passwort',
      view: { ...signedOutView, msg: kNoConnection, login: true },
      record: null,
      requests: 0,
    },
    {
      name: 'service error with markup stays text',
      email: 'html.fehler@zirpomat.test',
      password: 'beliebig1',
      view: { ...signedOutView, msg: '<i>e</i>', login: true },
      record: null,
    },
    {
      name: 'name with markup stays text',
      email: 'html.name@zirpomat.test',
      password: 'html-name-pw',
      view: { msg: '', login: false, chip: '<b>x</b>', sub: '', ava: '<', greeting: '<b>x</b>', konto: 'html.name@zirpomat.test', toasts: ['Willkommen zurück, <b>x</b> ⚡'] },
      record: { email: 'html.name@zirpomat.test', name: '<b>x</b>' },
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async (tt) => {
      const s = await env.open(tt, { storage: kOnboarded, accountOrigin: c.accountOrigin?.() });
      await s.passSplash();
      const since = env.account.log.length;
      await submit(s.page, c.email, c.password);
      await waitSettled(s.page);
      const { record, ...view } = await pageView(s.page);
      assert.deepEqual(view, { ...c.view, injected: 0 });
      assert.deepEqual(JSON.parse(record), c.record);
      if (!c.view.login) assert.deepEqual(await s.shownScreen(), ['app']);
      else assert.deepEqual(await s.page.inputValue('#li-email'), c.email, 'the form stays filled');
      const sent = posts(since);
      assert.equal(sent.length, c.requests ?? 1);
      if (sent.length) {
        // Through CORS from the page's own origin: the stand-in saw the preflight and the request.
        assert.deepEqual(sent[0], { method: 'POST', path: '/api/auth/login', origin: s.origin, body: { email: c.email, password: c.password.length } });
        assert.ok(env.account.log.slice(since).some((r) => r.method === 'OPTIONS' && r.path === '/api/auth/login'));
      }
      await s.check();
    });
  }
});

test('a sign-in without the first run done leads to the first-run setup', async (t) => {
  const s = await env.open(t);
  await s.passSplash();
  await submit(s.page, 'anna@zirpomat.test', 'anna-passwort');
  await s.page.waitForSelector('#onboarding:not([hidden])');
  assert.deepEqual(await s.shownScreen(), ['onboarding']);
  await s.check();
});

test('a seven-character password is refused by the form before any request', async (t) => {
  const s = await env.open(t, { storage: kOnboarded });
  await s.passSplash();
  const since = env.account.log.length;
  await submit(s.page, 'anna@zirpomat.test', '1234567');
  assert.equal(await s.page.evaluate(() => document.getElementById('li-pw').validity.tooShort), true);
  assert.deepEqual(await s.shownScreen(), ['login-screen']);
  assert.deepEqual(env.account.log.slice(since), []);
  await s.check();
});

test('a slow reply shows "Verbinde…" and a second submit sends no second request', async (t) => {
  const s = await env.open(t, { storage: kOnboarded });
  await s.passSplash();
  const release = env.account.holdSlowReplies();
  const since = env.account.log.length;
  await submit(s.page, 'langsam@zirpomat.test', 'langsam-pw');
  await waitFor(() => posts(since).length === 1);
  assert.deepEqual(
    await s.page.evaluate(() => [document.getElementById('login-btn').textContent, document.getElementById('login-btn').disabled]),
    ['Verbinde…', true]
  );
  await s.page.press('#li-pw', 'Enter');
  await s.page.evaluate(() => document.getElementById('login-form').requestSubmit());
  release();
  await waitSettled(s.page);
  assert.equal(posts(since).length, 1);
  assert.deepEqual((await pageView(s.page)).toasts, ['Willkommen zurück, Lena ⚡']);
  await s.check();
});

// Polls a condition of the test process (the stand-in's log) until it holds.
async function waitFor(condition, what = 'condition') {
  const deadline = Date.now() + 30000;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

test('the token goes to protected storage in the shell, and never to local storage, the errors or the console', async (t) => {
  const s = await env.open(t, { shell: true, storage: kOnboarded });
  await s.passSplash();
  await submit(s.page, 'anna@zirpomat.test', 'anna-passwort');
  await s.page.waitForSelector('#app:not([hidden])');
  await s.shell.settle(s.page);
  assert.equal(s.shell.token, 'tok-anna-7f3a');
  assert.deepEqual(s.shell.calls.filter((c) => c.cmd.startsWith('token_')), [{ cmd: 'token_set', args: { token: 'tok-anna-7f3a' } }]);
  const stored = await s.page.evaluate(() => JSON.stringify({ ...localStorage }));
  assert.ok(!stored.includes('tok-anna'), stored);
  assert.ok(!stored.includes('anna-passwort'), 'the password is never stored');
  assert.ok(!(await s.errors()).join().includes('tok-'));
  assert.ok(!s.consoleLines.join().includes('tok-'));
  await s.check();
});

test('a record of the older form moves its token out of local storage', async (t) => {
  const legacy = JSON.stringify({ email: 'anna@zirpomat.test', name: 'Anna Lena Berg', token: 'tok-alt-0001' });
  const cases = [
    { name: 'in the shell', shell: true },
    { name: 'in a plain browser', shell: false },
  ];
  for (const c of cases) {
    await t.test(c.name, async (tt) => {
      const s = await env.open(tt, { shell: c.shell, storage: { ...kOnboarded, 'zp-account': legacy } });
      await s.passSplash();
      assert.deepEqual(await s.shownScreen(), ['app']);
      assert.deepEqual(JSON.parse(await s.page.evaluate(() => localStorage.getItem('zp-account'))), {
        email: 'anna@zirpomat.test',
        name: 'Anna Lena Berg',
      });
      assert.equal((await pageView(s.page)).chip, 'Anna');
      if (c.shell) {
        await s.shell.settle(s.page);
        assert.equal(s.shell.token, 'tok-alt-0001');
      }
      // The moved token is the one the sign-out sends.
      const since = env.account.log.length;
      await signOut(s);
      assert.deepEqual(posts(since).map((r) => r.body), [{ token: 'tok-alt-0001' }]);
      await s.check();
    });
  }
});

async function signOut(s) {
  await openScreen(s.page, 'einstellungen');
  await s.page.click('#set-nav [data-pane="konto"]');
  await Promise.all([s.page.waitForEvent('load'), s.page.click('#konto-logout')]);
  await s.passSplash();
}

test('"Abmelden" sends the token, forgets the record and restarts on the sign-in screen', async (t) => {
  const cases = [
    { name: 'signed in through the form, plain browser', shell: false, viaForm: true, sent: [{ token: 'tok-anna-7f3a' }] },
    { name: 'token in protected storage', shell: true, viaForm: false, sent: [{ token: 'tok-gespeichert' }] },
    {
      name: 'protected storage unavailable: the token of this page life',
      shell: true,
      viaForm: true,
      secretServiceError: 'Geschützter Speicher nicht erreichbar',
      sent: [{ token: 'tok-anna-7f3a' }],
    },
    { name: 'service down', shell: true, viaForm: false, accountOrigin: () => downOrigin, sent: [] },
  ];
  for (const c of cases) {
    await t.test(c.name, async (tt) => {
      const storage = c.viaForm ? kOnboarded : { ...kOnboarded, 'zp-account': JSON.stringify({ email: 'anna@zirpomat.test', name: 'Anna Lena Berg' }) };
      const s = await env.open(tt, {
        shell: c.shell,
        storage,
        accountOrigin: c.accountOrigin?.(),
        prepare(shell) {
          shell.token = 'tok-gespeichert';
          shell.secretServiceError = c.secretServiceError ?? null;
        },
      });
      await s.passSplash();
      if (c.viaForm) {
        await submit(s.page, 'anna@zirpomat.test', 'anna-passwort');
        await s.page.waitForSelector('#app:not([hidden])');
      }
      const since = env.account.log.length;
      await signOut(s);
      assert.deepEqual(await s.shownScreen(), ['login-screen']);
      assert.equal(await s.page.evaluate(() => localStorage.getItem('zp-account')), null);
      const { record, ...view } = await pageView(s.page);
      assert.deepEqual(view, { ...signedOutView, msg: '', login: true, injected: 0 });
      if (c.shell && !c.secretServiceError) assert.equal(s.shell.token, null);
      await waitFor(() => posts(since).length >= c.sent.length);
      assert.deepEqual(posts(since).map((r) => [r.path, r.body]), c.sent.map((b) => ['/api/auth/logout', b]));
      await s.check();
    });
  }
});

test('the user chip and the greeting follow the stored record', async (t) => {
  const cases = [
    {
      name: 'signed in: the chip opens the account pane',
      record: { email: 'anna@zirpomat.test', name: '  Anna  ' },
      view: { chip: 'Anna', sub: '', ava: 'A', greeting: 'Anna', konto: 'anna@zirpomat.test' },
      after: ['screen-einstellungen', ['set-konto'], ['app']],
    },
    {
      name: 'a stored name with markup stays text',
      record: { email: 'x@zirpomat.test', name: '<b>x</b> <i>y</i>' },
      view: { chip: '<b>x</b>', sub: '', ava: '<<', greeting: '<b>x</b>', konto: 'x@zirpomat.test' },
      after: ['screen-einstellungen', ['set-konto'], ['app']],
    },
    {
      name: 'a blank name falls back to the address',
      record: { email: 'leer@zirpomat.test', name: '   ' },
      view: { chip: 'leer', sub: '', ava: 'L', greeting: 'leer', konto: 'leer@zirpomat.test' },
      after: ['screen-einstellungen', ['set-konto'], ['app']],
    },
    {
      name: 'record gone while the main window shows: the chip leads to the sign-in screen',
      record: { email: 'anna@zirpomat.test', name: 'Anna' },
      view: { chip: 'Anna', sub: '', ava: 'A', greeting: 'Anna', konto: 'anna@zirpomat.test' },
      forget: true,
      after: ['screen-home', ['set-audio'], ['login-screen']],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async (tt) => {
      const s = await env.open(tt, { storage: { ...kOnboarded, 'zp-account': JSON.stringify(c.record) } });
      await s.passSplash();
      const { msg, login, toasts, record, injected, ...view } = await pageView(s.page);
      assert.deepEqual({ ...view, injected }, { ...c.view, injected: 0 });
      if (c.forget) await s.page.evaluate(() => localStorage.removeItem('zp-account'));
      await s.page.click('#user-chip');
      assert.deepEqual(
        await s.page.evaluate(() => [
          document.querySelector('.screen.on').id,
          [...document.querySelectorAll('.set-pane')].filter((p) => !p.hidden).map((p) => p.id),
        ]),
        c.after.slice(0, 2)
      );
      assert.deepEqual(await s.shownScreen(), c.after[2]);
      await s.check();
    });
  }
});

test('the service pages open through the shell', async (t) => {
  const s = await env.open(t, { shell: true, storage: kOnboarded });
  await s.passSplash();
  await s.page.click('#login-signup');
  await submit(s.page, 'anna@zirpomat.test', 'anna-passwort');
  await s.page.waitForSelector('#app:not([hidden])');
  await openScreen(s.page, 'einstellungen');
  await s.page.click('#set-nav [data-pane="konto"]');
  await s.page.click('#konto-open-web');
  await s.shell.settle(s.page);
  assert.deepEqual(s.shell.openedUrls, [`${env.account.origin}/anmelden`, `${env.account.origin}/konto`]);
  await s.check();
});

test('an account origin that is not HTTPS (and not loopback) is refused without a request', async (t) => {
  const s = await env.open(t, { storage: kOnboarded, accountOrigin: 'http://konto.zirpomat.test' });
  await s.passSplash();
  const since = env.account.log.length;
  await submit(s.page, 'anna@zirpomat.test', 'anna-passwort');
  await waitSettled(s.page);
  assert.equal((await pageView(s.page)).msg, 'Konto-Server-Adresse ungültig (nur HTTPS erlaubt)');
  assert.deepEqual(env.account.log.slice(since), []);
  await s.check();
});

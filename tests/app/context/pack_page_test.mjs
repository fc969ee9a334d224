// The page packer on throw-away page folders: refusals, the account origin, and hashes that follow the scripts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { spawnSync } from 'node:child_process';
import { brotliDecompressSync } from 'node:zlib';

const packer = new URL('../../../tools/page/pack_page.mjs', import.meta.url).pathname;
const kIndex = '<!doctype html><meta name="zp-account-origin" content="https://konto.zirpomat.app"><script src="a.js"></script>';

// A page folder with the given files ({relative path: text}); removed after the test.
function pageFolder(t, files) {
  const dir = mkdtempSync(join(tmpdir(), 'zp-pack-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(join(dir, 'src', path, '..'), { recursive: true });
    writeFileSync(join(dir, 'src', path), text);
  }
  return dir;
}

function pack(dir, extra = []) {
  return spawnSync(process.execPath, [packer, '--src', join(dir, 'src'), '--out', join(dir, 'out'), '--name', 'probe',
    '--function', 'probePage', ...extra], { encoding: 'utf8' });
}

function policyOf(dir) {
  const table = readFileSync(join(dir, 'out', 'probe_table.cpp'), 'utf8');
  return table.match(/"(default-src[^"]*)"/)[1];
}

test('refuses a folder without index.html, an index without the account meta element and a bad origin', (t) => {
  const cases = [
    { files: { 'a.js': 'x' }, extra: [], message: 'enthält keine index.html' },
    { files: { 'index.html': '<p>ohne meta</p>' }, extra: [], message: 'hat kein <meta name="zp-account-origin">' },
    { files: { 'index.html': kIndex }, extra: ['--account', 'javascript:alert(1)'], message: 'ungültiger Konto-Origin' },
  ];
  for (const c of cases) {
    const dir = pageFolder(t, c.files);
    const run = pack(dir, c.extra);
    assert.equal(run.status, 1, run.stderr);
    assert.match(run.stderr, new RegExp(c.message.replace(/[<>"]/g, '.')));
  }
  const missing = pack(join(tmpdir(), 'zp-pack-does-not-exist'));
  assert.equal(missing.status, 1);
  assert.match(missing.stderr, /Seitenordner nicht lesbar/);
});

test('writes the account origin into index.html and connect-src', (t) => {
  const dir = pageFolder(t, { 'index.html': kIndex, 'a.js': '1;' });
  const run = pack(dir, ['--account', 'http://127.0.0.1:8931']);
  assert.equal(run.status, 0, run.stderr);
  assert.match(policyOf(dir), /connect-src 'self' ipc: http:\/\/ipc\.localhost http:\/\/127\.0\.0\.1:8931$/);
  const blob = readFileSync(join(dir, 'out', 'probe.bin'));
  const table = readFileSync(join(dir, 'out', 'probe_table.cpp'), 'utf8');
  const [, offset, compressed] = table.match(/\{"\/index\.html", (\d+)u, (\d+)u, \d+u\}/).map(Number);
  const html = brotliDecompressSync(blob.subarray(offset, offset + compressed)).toString('utf8');
  assert.ok(html.includes('content="http://127.0.0.1:8931"'), html);
});

test('one changed script byte changes that script hash in the policy and nothing else', (t) => {
  const dir = pageFolder(t, { 'index.html': kIndex, 'a.js': 'let a = 1;', 'z/b.js': 'let b = 2;' });
  assert.equal(pack(dir).status, 0);
  const before = policyOf(dir);
  writeFileSync(join(dir, 'src', 'a.js'), 'let a = 2;');
  assert.equal(pack(dir).status, 0);
  const after = policyOf(dir);
  const hashes = (policy) => policy.match(/'sha256-[^']+'/g);
  assert.notEqual(hashes(after)[0], hashes(before)[0]);
  assert.equal(hashes(after)[1], hashes(before)[1]);
  assert.equal(after.replace(hashes(after)[0], ''), before.replace(hashes(before)[0], ''));
});

test('an inline script of index.html adds its hash after the file hashes', (t) => {
  const dir = pageFolder(t, { 'index.html': kIndex + '<script>window.x = 1;</script>', 'a.js': '' });
  assert.equal(pack(dir).status, 0);
  assert.deepEqual(policyOf(dir).match(/'sha256-[^']+'/g), [
    "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='",
    "'sha256-U1BU0BfAhaBREBgsEDDctSYokOF3U7hQUIj6mrtukfw='",
  ]);
});

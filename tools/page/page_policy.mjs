// The page's content-security policy, its script hash list and the account-origin meta element: one code for the
// build's page packer and for the page tests' server, so both serve the page under the same policy.
import { createHash } from 'node:crypto';

// Settings with their production values; the build passes its CMake cache values, the tests their stand-ins.
export const kDefaultOrigins = Object.freeze({
  fontStyle: 'https://fonts.googleapis.com',
  fontFile: 'https://fonts.gstatic.com',
  ipc: 'http://ipc.localhost',
  account: 'https://konto.zirpomat.app',
});

// "'sha256-<Base64 of the SHA-256 of the exact bytes>'", 53 characters.
export function scriptHashSource(bytes) {
  return `'sha256-${createHash('sha256').update(bytes).digest('base64')}'`;
}

// files: [{key: "/app.js", bytes: Buffer}, ...] of the whole page; the hash sources of its scripts in key order.
export function scriptHashSources(files) {
  return files
    .filter((f) => f.key.endsWith('.js'))
    .sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : 0))
    .map((f) => scriptHashSource(f.bytes));
}

// The seven directives in their order, joined by "; ", with the script hashes added to script-src.
export function contentSecurityPolicy(origins, hashSources) {
  const o = { ...kDefaultOrigins, ...origins };
  return [
    "default-src 'self'",
    "img-src 'self' data:",
    "media-src 'self' blob:",
    `style-src 'self' 'unsafe-inline' ${o.fontStyle}`,
    `font-src ${o.fontFile}`,
    ["script-src 'self' 'unsafe-inline'", ...hashSources].join(' '),
    `connect-src 'self' ipc: ${o.ipc} ${o.account}`,
  ].join('; ');
}

const kAccountMeta = /(<meta\s+name="zp-account-origin"\s+content=")[^"]*(")/;

// index.html with its account-origin meta element set to origin; the page reads the origin only from there.
export function withAccountOrigin(html, origin) {
  if (!kAccountMeta.test(html)) throw new Error('index.html hat kein <meta name="zp-account-origin">');
  if (!/^https?:\/\/[A-Za-z0-9.\-\[\]:]+$/.test(origin)) throw new Error(`ungültiger Konto-Origin: ${origin}`);
  return html.replace(kAccountMeta, `$1${origin}$2`);
}

// The hash sources of an HTML page's inline scripts (a <script> without src and with a body), in document order.
export function inlineScriptHashSources(html) {
  const sources = [];
  for (const m of html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi)) {
    if (/\bsrc\s*=/i.test(m[1]) || m[2].length === 0) continue;
    sources.push(scriptHashSource(Buffer.from(m[2], 'utf8')));
  }
  return sources;
}

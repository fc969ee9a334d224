// Serves src/ on the loopback address the way the shell does: the production policy on the page, the account
// origin written into its meta element, and every unknown path answered with /index.html.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { contentSecurityPolicy, scriptHashSources, withAccountOrigin } from '../../../tools/page/page_policy.mjs';

export const kSrcDir = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../../src');

const kMediaTypes = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpeg': 'image/jpeg',
  '.jpg': 'image/jpeg',
  '.mp3': 'audio/mpeg',
  '.wav': 'audio/wav',
  '.mp4': 'video/mp4',
};

// Every file of src/ as {key: "/app.js", bytes}, read once: the hashes are those of the bytes served.
function readPage(dir) {
  const files = [];
  const walk = (folder) => {
    for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
      const full = path.join(folder, entry.name);
      if (entry.isDirectory()) walk(full);
      else files.push({ key: '/' + path.relative(dir, full).split(path.sep).join('/'), bytes: fs.readFileSync(full) });
    }
  };
  walk(dir);
  return files;
}

// Starts the server; resolves to {origin, policy, close()}.
export async function startStaticServer({ accountOrigin, srcDir = kSrcDir }) {
  const files = new Map(readPage(srcDir).map((f) => [f.key, f.bytes]));
  const policy = contentSecurityPolicy({ account: accountOrigin }, scriptHashSources([...files].map(([key, bytes]) => ({ key, bytes }))));
  const indexHtml = Buffer.from(withAccountOrigin(files.get('/index.html').toString('utf8'), accountOrigin));

  const server = http.createServer((request, response) => {
    let key;
    try {
      key = decodeURIComponent(new URL(request.url, 'http://page').pathname).replace(/\/+$/, '');
    } catch {
      key = '';
    }
    if (key === '' || key === '/index.html' || !files.has(key)) {
      response.writeHead(200, {
        'Content-Type': kMediaTypes['.html'],
        'Content-Security-Policy': policy,
        'Cache-Control': 'no-store',
      });
      response.end(indexHtml);
      return;
    }
    response.writeHead(200, {
      'Content-Type': kMediaTypes[path.extname(key).toLowerCase()] || 'application/octet-stream',
      'Cache-Control': 'no-store',
    });
    response.end(files.get(key));
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    policy,
    close() {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}

// Local stand-in of the account service: sign-in and sign-out over HTTP on the loopback address, with CORS.
// Run: node tools/account-stand-in/server.mjs [--port N]  (prints its origin); tests import startAccountStandIn.
import http from 'node:http';
import { fileURLToPath } from 'node:url';
import { kStandInUsers, kWrongPasswordError } from './users.mjs';

const kDefaultSlowMs = 3000;
const kMaxBodyBytes = 64 * 1024;

function corsHeaders(request) {
  return {
    'Access-Control-Allow-Origin': request.headers.origin || '*',
    'Access-Control-Allow-Methods': 'POST, OPTIONS',
    'Access-Control-Allow-Headers': 'Content-Type',
    'Access-Control-Max-Age': '600',
    Vary: 'Origin',
  };
}

function send(request, response, status, type, body) {
  response.writeHead(status, { ...corsHeaders(request), 'Content-Type': type, 'Cache-Control': 'no-store' });
  response.end(body);
}

function sendJson(request, response, status, value) {
  send(request, response, status, 'application/json; charset=utf-8', JSON.stringify(value));
}

function readBody(request) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    request.on('data', (chunk) => {
      size += chunk.length;
      if (size > kMaxBodyBytes) {
        reject(new Error('body too large'));
        request.destroy();
        return;
      }
      chunks.push(chunk);
    });
    request.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    request.on('error', reject);
  });
}

// Starts the stand-in; resolves to {origin, log, holdSlowReplies(), close()}.
// The log lists every request as {method, path, origin, body}; a password in a body is logged as its length only.
export async function startAccountStandIn({ host = '127.0.0.1', port = 0, slowMs = kDefaultSlowMs } = {}) {
  const log = [];
  let slowGate = null;

  function waitSlow() {
    if (slowGate) return slowGate.promise;
    return new Promise((resolve) => setTimeout(resolve, slowMs));
  }

  async function login(request, response, body) {
    const user = kStandInUsers.find((u) => u.email === body.email);
    if (!user || user.password !== body.password) {
      sendJson(request, response, 401, { error: kWrongPasswordError });
      return;
    }
    switch (user.reply) {
      case 'html500':
        send(request, response, 500, 'text/html; charset=utf-8', '<!doctype html><h1>Internal Server Error</h1>');
        return;
      case 'empty403':
        sendJson(request, response, 403, {});
        return;
      case 'nonjson200':
        send(request, response, 200, 'text/plain; charset=utf-8', 'angemeldet');
        return;
      case 'error401':
        sendJson(request, response, 401, { error: user.error });
        return;
      case 'slow':
        await waitSlow();
        break;
      default:
        break;
    }
    const reply = { email: user.email, token: user.token };
    if (user.name !== undefined) reply.name = user.name;
    sendJson(request, response, 200, reply);
  }

  const server = http.createServer(async (request, response) => {
    const path = new URL(request.url, 'http://stand-in').pathname;
    if (request.method === 'OPTIONS') {
      log.push({ method: 'OPTIONS', path, origin: request.headers.origin || null, body: null });
      response.writeHead(204, corsHeaders(request));
      response.end();
      return;
    }
    let body = null;
    try {
      const text = await readBody(request);
      body = text ? JSON.parse(text) : {};
    } catch {
      body = null;
    }
    const logged = body && typeof body.password === 'string' ? { ...body, password: body.password.length } : body;
    log.push({ method: request.method, path, origin: request.headers.origin || null, body: logged });
    if (request.method !== 'POST') {
      sendJson(request, response, 405, { error: 'Nur POST' });
    } else if (body === null || typeof body !== 'object') {
      sendJson(request, response, 400, { error: 'Ungültige Anfrage' });
    } else if (path === '/api/auth/login') {
      await login(request, response, body);
    } else if (path === '/api/auth/logout') {
      sendJson(request, response, 200, { ok: true });
    } else {
      sendJson(request, response, 404, { error: 'Nicht gefunden' });
    }
  });

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, resolve);
  });
  const address = server.address();
  return {
    origin: `http://${host}:${address.port}`,
    log,
    // Slow replies wait until the returned release() is called, instead of their fixed delay.
    holdSlowReplies() {
      let release;
      const promise = new Promise((resolve) => (release = resolve));
      slowGate = { promise };
      return () => {
        slowGate = null;
        release();
      };
    },
    close() {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const portIndex = process.argv.indexOf('--port');
  const port = portIndex > 0 ? Number(process.argv[portIndex + 1]) : 8787;
  const standIn = await startAccountStandIn({ port });
  console.log(`Konto-Stand-in läuft auf ${standIn.origin}`);
}

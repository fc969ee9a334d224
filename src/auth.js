// Account sign-in: the sign-in record in local storage, the session token in protected storage. Exports ZP_ACCOUNT.
(function () {
  'use strict';
  var kRecordKey = 'zp-account';
  var kTokenWaitMs = 2000; // a locked keyring must not hold up the sign-out
  var shell = window.__ZP_SHELL__;
  var hasShell = !!(shell && typeof shell.invoke === 'function');
  // The token for this page's life: the only store in browser-only mode, a fallback when protected storage fails.
  var memoryToken = null;

  // The service origin from the page's meta element; anything but HTTPS is refused, except the loopback host.
  function readOrigin() {
    var meta = document.querySelector('meta[name="zp-account-origin"]');
    if (!meta) return null;
    var url;
    try {
      url = new URL(meta.getAttribute('content') || '');
    } catch (e) {
      return null;
    }
    var loopback = url.hostname === '127.0.0.1' || url.hostname === 'localhost' || url.hostname === '[::1]';
    if (url.protocol === 'https:' || (url.protocol === 'http:' && loopback)) return url.origin;
    return null;
  }
  var origin = readOrigin();

  function isObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  function parseJson(text) {
    try {
      return JSON.parse(text);
    } catch (e) {
      return undefined;
    }
  }

  // The stored record, or null when none is stored or it is not an object with a text email.
  function readRecord() {
    var raw;
    try {
      raw = window.localStorage.getItem(kRecordKey);
    } catch (e) {
      return null;
    }
    if (raw === null) return null;
    var data = parseJson(raw);
    if (!isObject(data) || typeof data.email !== 'string') return null;
    return { email: data.email, name: typeof data.name === 'string' ? data.name : null, token: data.token };
  }

  function writeRecord(record) {
    window.localStorage.setItem(kRecordKey, JSON.stringify({ email: record.email, name: record.name }));
  }

  function quietly(promise) {
    if (promise && typeof promise.catch === 'function') promise.catch(function () {});
    return promise;
  }

  function withTimeout(promise, ms, fallback) {
    return new Promise(function (resolve) {
      var timer = setTimeout(function () { resolve(fallback); }, ms);
      Promise.resolve(promise).then(
        function (value) { clearTimeout(timer); resolve(value); },
        function () { clearTimeout(timer); resolve(fallback); }
      );
    });
  }

  function storeToken(token) {
    memoryToken = token;
    if (hasShell) quietly(shell.invoke('token_set', { token: token }));
  }

  function readToken() {
    if (memoryToken) return Promise.resolve(memoryToken);
    if (!hasShell) return Promise.resolve(null);
    return withTimeout(shell.invoke('token_get', {}), kTokenWaitMs, null).then(function (value) {
      return typeof value === 'string' && value !== '' ? value : null;
    });
  }

  function clearToken() {
    memoryToken = null;
    if (!hasShell) return Promise.resolve();
    return withTimeout(shell.invoke('token_clear', {}), kTokenWaitMs, null);
  }

  function post(path, body, keepalive) {
    return fetch(origin + '/api/auth' + path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
      credentials: 'omit',
      keepalive: keepalive,
    });
  }

  // Every web view words a network failure its own way; the page gets one message for it.
  function networkError() {
    var error = new Error('Failed to fetch');
    error.network = true;
    return error;
  }

  function session() {
    var record = readRecord();
    if (!record) return undefined;
    if (typeof record.token === 'string') {
      // The older form kept the token in the record: it moves to protected storage.
      if (record.token !== '') storeToken(record.token);
      try {
        writeRecord(record);
      } catch (e) {
        /* storage refused the write: the record is still read as signed in */
      }
    }
    return { email: record.email, name: record.name };
  }

  async function login(email, password) {
    if (!origin) throw new Error('Konto-Server-Adresse ungültig (nur HTTPS erlaubt)');
    var response;
    var text;
    try {
      response = await post('/login', { email: email, password: password }, false);
      text = await response.text();
    } catch (e) {
      throw networkError();
    }
    var data = parseJson(text);
    if (!response.ok) {
      var message = isObject(data) && typeof data.error === 'string' && data.error !== '' ? data.error : '';
      throw new Error(message || 'Server-Fehler (' + response.status + ')');
    }
    var reply = isObject(data) ? data : {};
    var record = {
      email: typeof reply.email === 'string' && reply.email !== '' ? reply.email : email,
      name: typeof reply.name === 'string' ? reply.name : null,
    };
    writeRecord(record);
    if (typeof reply.token === 'string' && reply.token !== '') storeToken(reply.token);
    else quietly(clearToken());
    return record;
  }

  // Starts the sign-out request without waiting for it, then forgets the record and the token.
  async function logout() {
    var record = readRecord();
    if (record && typeof record.token === 'string' && record.token !== '') memoryToken = record.token;
    var token = record ? await readToken() : null;
    if (token && origin) {
      quietly(post('/logout', { token: token }, true));
    }
    try {
      window.localStorage.removeItem(kRecordKey);
    } catch (e) {
      /* storage unavailable: nothing to remove */
    }
    await clearToken();
  }

  window.ZP_ACCOUNT = Object.freeze({
    login: login,
    session: session,
    logout: logout,
    origin: origin,
  });
})();

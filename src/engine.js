// Engine bridge, shell mode only: starts the engine process and relays control commands. Exports ZP_ENGINE.
(function () {
  'use strict';
  var shell = window.__ZP_SHELL__;
  if (!shell || typeof shell.invoke !== 'function') return;

  var bridge = { live: false, cmd: cmd, start: start };
  window.ZP_ENGINE = bridge;

  function setBadge(text, live) {
    var badge = document.getElementById('engine-badge');
    if (!badge) return;
    badge.textContent = text;
    badge.classList.toggle('live', live);
  }

  // One control command as JSON text through the shell; resolves to the parsed reply object.
  function cmd(command) {
    return shell.invoke('engine_raw', { json: JSON.stringify(command) }).then(function (text) {
      return JSON.parse(text);
    });
  }

  // Switches the engine's audio on; resolves whether the engine said ok, rejects when the shell call fails.
  function start() {
    return shell.invoke('engine_start', {}).then(function (text) {
      var ok = JSON.parse(text).ok === true;
      if (ok) setBadge('DSP-ENGINE ● LIVE', true);
      return ok;
    });
  }

  function boot() {
    shell.invoke('engine_spawn', {}).then(
      function (text) {
        var reply;
        try {
          reply = JSON.parse(text);
        } catch (e) {
          setBadge('MOCK-AUDIO', false);
          return;
        }
        bridge.live = !!(reply && reply.ok === true);
        setBadge(bridge.live ? 'DSP-ENGINE ● BEREIT' : 'MOCK-AUDIO', false);
        window.dispatchEvent(new Event('zp-engine-ready'));
      },
      function () {
        setBadge('MOCK-AUDIO', false);
      }
    );
  }

  if (document.readyState === 'complete') boot();
  else window.addEventListener('load', boot);
})();

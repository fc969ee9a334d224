// Engine bridge, shell mode only: starts the engine process and relays control commands. Exports ZP_ENGINE.
(function () {
  'use strict';
  var shell = window.__ZP_SHELL__;
  if (!shell || typeof shell.invoke !== 'function') return;

  var bridge = { live: false, cmd: cmd };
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

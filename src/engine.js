// Engine bridge, shell mode only: starts the engine process, switches its audio and relays control commands.
// Exports ZP_ENGINE.
(function () {
  'use strict';
  var shell = window.__ZP_SHELL__;
  if (!shell || typeof shell.invoke !== 'function') return;

  // starts: how often the engine's audio was started, so the page knows when the engine's format may have changed.
  var bridge = { live: false, starts: 0, start: start, stop: stop, cmd: cmd };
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

  // Resolves whether the engine's audio runs; rejects when the shell call fails or the reply is no JSON.
  function start() {
    return shell.invoke('engine_start', {}).then(function (text) {
      var ok = JSON.parse(text).ok === true;
      if (ok) {
        bridge.starts++;
        setBadge('DSP-ENGINE ● LIVE', true);
      }
      return ok;
    });
  }

  // Always resolves; a failed stop leaves nothing for the page to do.
  function stop() {
    return shell.invoke('engine_stop', {}).then(
      function () {},
      function () {}
    ).then(function () {
      if (bridge.live) setBadge('DSP-ENGINE ● BEREIT', false);
    });
  }

  // Every voice choice of the page passes setMonitorPreset; while live it also reaches the engine.
  function patchAudio() {
    var audio = window.ZP_AUDIO;
    if (!audio || audio.__enginePatched) return;
    var original = audio.setMonitorPreset;
    audio.setMonitorPreset = function (name) {
      if (bridge.live) shell.invoke('engine_set_voice', { id: name }).catch(function () {});
      return original.call(audio, name);
    };
    audio.__enginePatched = true;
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
        if (bridge.live) patchAudio();
        window.dispatchEvent(new Event('zp-engine-ready'));
      },
      function () {
        setBadge('MOCK-AUDIO', false);
      }
    );
  }

  window.addEventListener('beforeunload', function () {
    shell.invoke('engine_stop', {}).catch(function () {});
  });

  if (document.readyState === 'complete') boot();
  else window.addEventListener('load', boot);
})();

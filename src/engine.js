// Engine bridge, shell mode only: starts the engine process, switches its audio and relays control commands.
// Exports ZP_ENGINE.
(function () {
  'use strict';
  var shell = window.__ZP_SHELL__;
  if (!shell || typeof shell.invoke !== 'function') return;

  // ended: the shell told that the engine process is gone; it starts no other.
  // starts: how often the engine's audio was started, so the page knows when the engine's format may have changed.
  var bridge = { live: false, ended: false, starts: 0, start: start, stop: stop, cmd: cmd };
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

  // The reply object of a reply text, or null when the text is no JSON object.
  function parseReply(text) {
    try {
      var reply = JSON.parse(text);
      return reply && typeof reply === 'object' ? reply : null;
    } catch (e) {
      return null;
    }
  }

  // Resolves true once the engine's audio runs; rejects with why not as a plain text: the engine's error, the reply
  // itself when it holds none, or the shell's text when no reply came (an engine that has ended, a time-out).
  function start() {
    return shell.invoke('engine_start', {}).then(function (text) {
      var reply = parseReply(text);
      if (!reply || reply.ok !== true) throw reply && typeof reply.error === 'string' ? reply.error : String(text);
      bridge.starts++;
      setBadge('DSP-ENGINE ● LIVE', true);
      return true;
    });
  }

  // Always resolves; a failed stop leaves nothing for the page to do.
  function stop() {
    return shell.invoke('engine_stop', {}).then(
      function () {},
      function () {}
    ).then(function () {
      if (bridge.live && !bridge.ended) setBadge('DSP-ENGINE ● BEREIT', false);
    });
  }

  // Resolves to the engine's reply object, or null when none came: a shell failure, or a neural voice still loading
  // when the shell's wait ran out.
  function setVoice(name) {
    return shell.invoke('engine_set_voice', { id: name }).then(parseReply, function () {
      return null;
    });
  }

  // Every voice choice of the page passes setMonitorPreset; while live it also reaches the engine, and the hooked
  // function returns the promise of the engine's reply (it never rejects).
  function patchAudio() {
    var audio = window.ZP_AUDIO;
    if (!audio || audio.__enginePatched) return;
    var original = audio.setMonitorPreset;
    audio.setMonitorPreset = function (name) {
      var reply = bridge.live ? setVoice(name) : undefined;
      original.call(audio, name);
      return reply;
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

  // The page hears of it once, by the window event "zp-engine-ended".
  function engineEnded() {
    if (bridge.ended) return;
    bridge.ended = true;
    setBadge('DSP-ENGINE ● BEENDET', false);
    window.dispatchEvent(new Event('zp-engine-ended'));
  }

  if (shell.event && typeof shell.event.listen === 'function') {
    Promise.resolve(shell.event.listen('engine-ended', engineEnded)).catch(function () {});
  }

  window.addEventListener('beforeunload', function () {
    shell.invoke('engine_stop', {}).catch(function () {});
  });

  if (document.readyState === 'complete') boot();
  else window.addEventListener('load', boot);
})();

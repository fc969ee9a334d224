// Browser audio: the page's own audio graph, microphone and level meter. Exports ZP_AUDIO.
(function () {
  'use strict';
  var ctx = null;
  var micStream = null;
  var analyser = null;
  var micReady = false;
  var micError = null;
  var opening = null;
  var subscribers = new Set();

  function resumeIfSuspended() {
    if (ctx && ctx.state === 'suspended') ctx.resume().catch(function () {});
  }

  // Created on first need; a context made before any user gesture stays suspended until a gesture resumes it.
  function ensureCtx() {
    if (!ctx) {
      var Ctor = window.AudioContext || window.webkitAudioContext;
      if (!Ctor) return null;
      try {
        ctx = new Ctor();
      } catch (e) {
        return null;
      }
    }
    resumeIfSuspended();
    return ctx;
  }
  window.addEventListener('pointerdown', resumeIfSuspended, true);
  window.addEventListener('keydown', resumeIfSuspended, true);

  function levelLoop() {
    var samples = new Float32Array(analyser.fftSize);
    var spectrum = new Uint8Array(analyser.frequencyBinCount);
    var perBar = Math.floor(spectrum.length / 16);
    function frame() {
      analyser.getFloatTimeDomainData(samples);
      var sum = 0;
      for (var i = 0; i < samples.length; i++) sum += samples[i] * samples[i];
      var rms = Math.sqrt(sum / samples.length);
      analyser.getByteFrequencyData(spectrum);
      var bars = [];
      for (var b = 0; b < 16; b++) {
        var acc = 0;
        for (var k = 0; k < perBar; k++) acc += spectrum[b * perBar + k];
        bars.push(acc / perBar / 255);
      }
      var record = { rms: rms, db: 20 * Math.log10(Math.max(rms, 0.00001)), bars: bars };
      subscribers.forEach(function (fn) {
        fn(record);
      });
      requestAnimationFrame(frame);
    }
    requestAnimationFrame(frame);
  }

  async function openMic() {
    if (!navigator.mediaDevices || typeof navigator.mediaDevices.getUserMedia !== 'function') {
      micError = 'unsupported';
      return false;
    }
    try {
      micStream = await navigator.mediaDevices.getUserMedia({
        audio: { echoCancellation: false, noiseSuppression: false },
      });
    } catch (e) {
      micError = (e && e.name) || 'denied';
      return false;
    }
    var audio = ensureCtx();
    if (!audio) {
      micError = 'no-audio-context';
      return false;
    }
    var source = audio.createMediaStreamSource(micStream);
    analyser = audio.createAnalyser();
    analyser.fftSize = 512;
    analyser.smoothingTimeConstant = 0.55;
    source.connect(analyser);
    micReady = true;
    levelLoop();
    return true;
  }

  // Resolves whether the microphone is open; a failure is final for the page's life.
  function initMic() {
    if (micReady) return Promise.resolve(true);
    if (micError) return Promise.resolve(false);
    if (!opening) {
      opening = openMic().finally(function () {
        opening = null;
      });
    }
    return opening;
  }

  function onLevel(fn) {
    subscribers.add(fn);
    return function () {
      subscribers.delete(fn);
    };
  }

  window.ZP_AUDIO = { initMic: initMic, onLevel: onLevel };
})();

// Browser audio: the page's own audio graph, microphone, level meter, monitor chains and preview motif. Exports ZP_AUDIO.
(function () {
  'use strict';
  var ctx = null;
  var gestureResumed = false;
  var micStream = null;
  var micSource = null;
  var analyser = null;
  var micReady = false;
  var micError = null;
  var opening = null;
  var openingHolds = 0;
  var subscribers = new Set();
  var monitorIn = null;
  var monitorOut = null;
  var monitorChain = null;
  var monitorPlaying = false;
  var previewSources = new Set(); // sources of running previews, until their end events
  var currentPreset = 'roboter';
  var playingSounds = new Set(); // buffer sources and oscillators of local soundboard playback

  function ignore() {}

  // The context runs only while something plays or listens through it; at rest it is suspended.
  function ctxWanted() {
    return !!micStream || monitorPlaying || previewSources.size > 0 || playingSounds.size > 0;
  }

  // Moves the context towards the wanted state; a change of wish while a move is pending is settled when it ends.
  function syncCtx() {
    if (!ctx || ctx.state === 'closed') return;
    var wanted = ctxWanted();
    var move = null;
    if (wanted && ctx.state === 'suspended') move = ctx.resume();
    else if (!wanted && ctx.state === 'running') move = ctx.suspend();
    if (move) move.then(syncCtx, ignore);
  }

  // A context made before any user gesture cannot start: the first gesture starts it (at rest it suspends again at
  // once), a later one whenever something waits to play.
  function resumeOnGesture() {
    if (!ctx || ctx.state !== 'suspended' || (gestureResumed && !ctxWanted())) return;
    ctx.resume().then(function () {
      gestureResumed = true;
      syncCtx();
    }, ignore);
  }
  window.addEventListener('pointerdown', resumeOnGesture, true);
  window.addEventListener('keydown', resumeOnGesture, true);

  // Created on first need; the caller then says what it plays and syncCtx starts the context.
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
    return ctx;
  }

  var samples = new Uint8Array(512);
  var spectrum = new Uint8Array(256);
  var looping = false;

  function levelWanted() {
    return subscribers.size > 0 && document.visibilityState !== 'hidden';
  }

  // The level is measured only while a subscriber shows it and the page is visible: an idle page draws nothing.
  function loopWanted() {
    return !!micStream && levelWanted();
  }

  // One animation frame: the level record, made only when a subscriber wants it, handed to every subscriber.
  function levelFrame() {
    if (!loopWanted()) {
      looping = false;
      return;
    }
    analyser.getByteTimeDomainData(samples);
    var sum = 0;
    for (var i = 0; i < samples.length; i++) {
      var v = (samples[i] - 128) / 128;
      sum += v * v;
    }
    var rms = Math.sqrt(sum / samples.length);
    analyser.getByteFrequencyData(spectrum);
    var bars = [];
    for (var b = 0; b < 16; b++) {
      var acc = 0;
      for (var k = 10 + 11 * b; k <= 20 + 11 * b; k++) acc += spectrum[k];
      bars.push(Math.min(1, (acc / 11 / 255) * 1.6));
    }
    var record = { rms: rms, db: 20 * Math.log10(Math.max(rms, 0.00001)), bars: bars };
    subscribers.forEach(function (fn) {
      try {
        fn(record);
      } catch (e) {
        // A failing subscriber must not stop the others or the loop.
      }
    });
    requestAnimationFrame(levelFrame);
  }

  function startLevelLoop() {
    if (looping || !loopWanted()) return;
    looping = true;
    requestAnimationFrame(levelFrame);
  }

  // The stream is open only while a visible meter, the monitor or a pending initMic needs it.
  function micWanted() {
    return levelWanted() || monitorPlaying || openingHolds > 0;
  }

  function closeMic() {
    micStream.getTracks().forEach(function (track) {
      track.stop();
    });
    micSource.disconnect();
    micStream = null;
    micSource = null;
  }

  // Opens or closes the stream to match what is wanted; at most one opening is pending at a time.
  function syncMic() {
    if (micWanted() && !micStream && !opening && !micError) {
      opening = openMic().finally(function () {
        opening = null;
        syncMic();
      });
    } else if (!micWanted() && micStream) {
      closeMic();
    }
    startLevelLoop();
    syncCtx();
  }
  document.addEventListener('visibilitychange', syncMic);

  async function openMic() {
    if (!navigator.mediaDevices || typeof navigator.mediaDevices.getUserMedia !== 'function') {
      micError = 'unsupported';
      micReady = false;
      return false;
    }
    var stream;
    try {
      stream = await navigator.mediaDevices.getUserMedia({
        audio: { echoCancellation: false, noiseSuppression: false },
      });
    } catch (e) {
      micError = (e && e.name) || 'denied';
      micReady = false;
      return false;
    }
    var audio = ensureCtx();
    if (!audio) {
      stream.getTracks().forEach(function (track) {
        track.stop();
      });
      micError = 'no-audio-context';
      micReady = false;
      return false;
    }
    micStream = stream;
    micSource = audio.createMediaStreamSource(stream);
    if (!analyser) {
      analyser = audio.createAnalyser();
      analyser.fftSize = 512;
      analyser.smoothingTimeConstant = 0.55;
    }
    micSource.connect(analyser);
    if (monitorIn) micSource.connect(monitorIn);
    micReady = true;
    return true;
  }

  // Resolves whether the microphone is open; a failure is final for the page's life. The stream stays open until
  // the caller's next task, so that a subscriber or monitor started right after the answer finds it open.
  function initMic() {
    if (micError) return Promise.resolve(false);
    if (micStream) return Promise.resolve(true);
    openingHolds++;
    syncMic();
    return opening.then(function (open) {
      setTimeout(function () {
        openingHolds--;
        syncMic();
      }, 0);
      return open;
    });
  }

  // Subscribes fn to the level record of every frame; the returned function ends the subscription.
  function onLevel(fn) {
    subscribers.add(fn);
    syncMic();
    return function () {
      subscribers.delete(fn);
      syncMic();
    };
  }

  // ---- Preset chains: each yields {input, output, sources}; sources are stopped when the chain ends ----

  function biquad(audio, type, frequency, q, gain) {
    var filter = audio.createBiquadFilter();
    filter.type = type;
    filter.frequency.value = frequency;
    if (q !== undefined) filter.Q.value = q;
    if (gain !== undefined) filter.gain.value = gain;
    return filter;
  }

  function softClip(audio, a) {
    var shaper = audio.createWaveShaper();
    var curve = new Float32Array(1024);
    for (var i = 0; i < curve.length; i++) curve[i] = Math.tanh(a * (i / 511.5 - 1));
    shaper.curve = curve;
    return shaper;
  }

  // Two cross-faded delay lines whose delays sweep at (1 - rate): playback at rate, window S = 0.09 s.
  function buildPitchShifter(audio, rate, sources) {
    var S = 0.09;
    var input = audio.createGain();
    var output = audio.createGain();
    for (var i = 0; i < 2; i++) {
      var delay = audio.createDelay(1);
      delay.delayTime.value = S / 2;
      var branch = audio.createGain();
      branch.gain.value = 0;

      var saw = audio.createOscillator();
      saw.type = 'sawtooth';
      saw.frequency.value = 1 / S;
      var sweep = audio.createGain();
      sweep.gain.value = ((1 - rate) * S) / 2;
      saw.connect(sweep);
      sweep.connect(delay.delayTime);

      var tri = audio.createOscillator();
      tri.type = 'triangle';
      tri.frequency.value = 1 / S;
      var fade = audio.createGain();
      fade.gain.value = 0.5;
      tri.connect(fade);
      fade.connect(branch.gain);
      var half = audio.createConstantSource();
      half.offset.value = 0.5;
      half.connect(branch.gain);

      input.connect(delay);
      delay.connect(branch);
      branch.connect(output);

      var start = audio.currentTime + (i * S) / 2 + 0.05;
      saw.start(start);
      half.start(start);
      // The sawtooth jumps at half its period; a triangle started a quarter period early is at its minimum
      // there, so the branch is silent at its delay jump.
      tri.start(start - S / 4);
      sources.push(saw, tri, half);
    }
    return { input: input, output: output };
  }

  function chainNodes(audio, preset, sources) {
    switch (preset) {
      case 'roboter': {
        var ring = audio.createGain();
        ring.gain.value = 0;
        var carrier = audio.createOscillator();
        carrier.frequency.value = 35;
        carrier.connect(ring.gain);
        carrier.start();
        sources.push(carrier);
        return { nodes: [ring, biquad(audio, 'bandpass', 1200, 0.8)], gain: 1.0 };
      }
      case 'daemon':
        return {
          nodes: [buildPitchShifter(audio, 0.72, sources), biquad(audio, 'lowpass', 900), softClip(audio, 3)],
          gain: 1.6,
        };
      case 'tief':
        return { nodes: [buildPitchShifter(audio, 0.8, sources), biquad(audio, 'lowpass', 2400)], gain: 1.3 };
      case 'chipmunk':
        return { nodes: [buildPitchShifter(audio, 1.55, sources), biquad(audio, 'highpass', 500)], gain: 1.0 };
      case 'yuki':
        return {
          nodes: [buildPitchShifter(audio, 1.25, sources), biquad(audio, 'highshelf', 3000, undefined, 5)],
          gain: 1.0,
        };
      case 'lena':
        return { nodes: [buildPitchShifter(audio, 1.12, sources), biquad(audio, 'peaking', 2500, 1, 3)], gain: 1.0 };
      case 'funk':
        return { nodes: [biquad(audio, 'bandpass', 1700, 2.5), softClip(audio, 4)], gain: 1.4 };
      case 'studio':
        return {
          nodes: [
            biquad(audio, 'lowshelf', 200, undefined, 3),
            biquad(audio, 'peaking', 3200, 1, 4),
            biquad(audio, 'highshelf', 8000, undefined, 2),
          ],
          gain: 1.0,
        };
      case 'asmr':
        return { nodes: [biquad(audio, 'highpass', 300), biquad(audio, 'peaking', 5000, 2, 5)], gain: 1.5 };
      default:
        return { nodes: [], gain: 1.0 };
    }
  }

  // Connects input through the preset's nodes to a new output gain; a name outside the table passes unchanged.
  function buildChain(audio, input, preset) {
    var sources = [];
    var built = chainNodes(audio, preset, sources);
    var output = audio.createGain();
    output.gain.value = built.gain;
    var tail = input;
    built.nodes.forEach(function (node) {
      tail.connect(node.input || node);
      tail = node.output || node;
    });
    tail.connect(output);
    return { output: output, sources: sources };
  }

  function endChain(chain) {
    chain.sources.forEach(function (source) {
      try {
        source.stop();
      } catch (e) {
        // Already stopped.
      }
    });
    chain.output.disconnect();
  }

  function endMonitor() {
    if (monitorChain) endChain(monitorChain);
    if (monitorOut) monitorOut.disconnect();
    if (monitorIn && micSource) micSource.disconnect(monitorIn);
    monitorChain = null;
    monitorOut = null;
    monitorIn = null;
    monitorPlaying = false;
  }

  function stopMonitor() {
    endMonitor();
    syncMic();
  }

  // The chain hangs on its own input, which the microphone feeds whenever its stream is open.
  function startMonitor(preset) {
    if (!micReady || !ctx) return false;
    endMonitor();
    currentPreset = preset || currentPreset;
    monitorOut = ctx.createGain();
    monitorOut.gain.value = 0.9;
    monitorOut.connect(ctx.destination);
    monitorIn = ctx.createGain();
    if (micSource) micSource.connect(monitorIn);
    monitorChain = buildChain(ctx, monitorIn, currentPreset);
    monitorChain.output.connect(monitorOut);
    monitorPlaying = true;
    syncMic();
    return true;
  }

  function setMonitorPreset(preset) {
    currentPreset = preset;
    if (monitorPlaying) startMonitor(preset);
  }

  // A voice-like motif of seven notes through the preset's chain, needing no microphone; cleans up after itself.
  function preview(preset, seconds) {
    var d = seconds === undefined ? 2.2 : seconds;
    var audio = ensureCtx();
    if (!audio) return false;
    try {
      var t = audio.currentTime;
      var voice = audio.createOscillator();
      voice.type = 'sawtooth';
      var vibrato = audio.createOscillator();
      vibrato.frequency.value = 5.5;
      var depth = audio.createGain();
      depth.gain.value = 4;
      vibrato.connect(depth);
      depth.connect(voice.frequency);
      var envelope = audio.createGain();
      envelope.gain.setValueAtTime(0, t);
      [150, 150, 180, 165, 200, 165, 150].forEach(function (hz, i) {
        var ti = t + (i * d) / 7;
        voice.frequency.setValueAtTime(hz, ti);
        envelope.gain.linearRampToValueAtTime(0.5, ti + 0.03);
        envelope.gain.linearRampToValueAtTime(0.35, ti + d / 7 - 0.04);
      });
      envelope.gain.linearRampToValueAtTime(0, t + d);
      voice.connect(envelope);
      var chain = buildChain(audio, envelope, preset);
      chain.output.connect(audio.destination);
      vibrato.start(t);
      vibrato.stop(t + d);
      voice.start(t);
      voice.stop(t + d + 0.05);
      // The context runs until every source has ended, the chain's included once they are stopped.
      [voice, vibrato].concat(chain.sources).forEach(function (source) {
        previewSources.add(source);
        source.addEventListener('ended', function () {
          previewSources.delete(source);
          syncCtx();
        });
      });
      syncCtx();
      setTimeout(function () {
        endChain(chain);
      }, d * 1000 + 200);
      return true;
    } catch (e) {
      return false;
    }
  }

  // ===== Soundboard sounds =====
  var soundBuffers = new Map(); // URL → promise of the decoded buffer, kept for the page's life once it succeeded
  var soundPCMs = new Map(); // URL, rate and channel count → rendered interleaved samples

  // Fetches (or, for an imported file, reads) the bytes behind url, decodes them once and caches the buffer.
  function loadSoundBuffer(url, upload) {
    if (soundBuffers.has(url)) return soundBuffers.get(url);
    var loading = (upload ? upload.arrayBuffer() : fetchSoundBytes(url)).then(function (bytes) {
      return (ctx || new OfflineAudioContext(1, 1, 44100)).decodeAudioData(bytes);
    });
    soundBuffers.set(url, loading);
    loading.catch(function () {
      soundBuffers.delete(url);
    });
    return loading;
  }

  function fetchSoundBytes(url) {
    return fetch(url).then(function (response) {
      if (!response.ok) throw new Error('Sound nicht gefunden: ' + url);
      return response.arrayBuffer();
    });
  }

  function soundURL(sound) {
    return sound.file || sound.url;
  }

  // Resolves to the sound as interleaved 32-bit floats at rate with ch channels; rendered once per format.
  function soundPCM(sound, rate, ch) {
    var url = soundURL(sound);
    var key = url + '|' + rate + '|' + ch;
    if (soundPCMs.has(key)) return Promise.resolve(soundPCMs.get(key));
    return loadSoundBuffer(url, sound.upload)
      .then(function (buffer) {
        var frames = Math.ceil(buffer.duration * rate);
        var offline = new OfflineAudioContext(ch, frames, rate);
        var source = offline.createBufferSource();
        source.buffer = buffer;
        source.connect(offline.destination);
        source.start(0);
        return offline.startRendering();
      })
      .then(function (rendered) {
        var frames = rendered.length;
        var channels = [];
        for (var c = 0; c < ch; c++) channels.push(rendered.getChannelData(Math.min(c, rendered.numberOfChannels - 1)));
        var samples = new Float32Array(frames * ch);
        for (var i = 0; i < frames; i++) for (var k = 0; k < ch; k++) samples[i * ch + k] = channels[k][i];
        soundPCMs.set(key, samples);
        return samples;
      });
  }

  // Gain of a soundboard volume: the volume clamped to 0..1 (1 when absent), squared.
  function volumeGain(audio, vol) {
    var v = typeof vol === 'number' && isFinite(vol) ? Math.min(1, Math.max(0, vol)) : 1;
    var gain = audio.createGain();
    gain.gain.value = v * v;
    gain.connect(audio.destination);
    return gain;
  }

  // Tracks a started node until it ends or stopSounds stops it; onEnded runs once at that point.
  function track(node, onEnded) {
    playingSounds.add(node);
    node.addEventListener('ended', function () {
      playingSounds.delete(node);
      syncCtx();
      if (onEnded) onEnded();
    });
    syncCtx();
  }

  // Plays a sound file once through the page's audio context; resolves whether it started.
  function playSoundFile(sound, vol, onEnded) {
    return loadSoundBuffer(soundURL(sound), sound.upload)
      .then(function (buffer) {
        var audio = ensureCtx();
        if (!audio) return false;
        var source = audio.createBufferSource();
        source.buffer = buffer;
        source.connect(volumeGain(audio, vol));
        track(source, onEnded);
        source.start();
        return true;
      })
      .catch(function () {
        return false;
      });
  }

  // Synthetic stand-ins of the built-in sounds: each builds its nodes on out at t and returns its end time.
  function tone(audio, out, t, type, hz) {
    var osc = audio.createOscillator();
    osc.type = type;
    osc.frequency.setValueAtTime(hz, t);
    var gain = audio.createGain();
    osc.connect(gain);
    gain.connect(out);
    return { osc: osc, gain: gain.gain };
  }

  function filtered(audio, out, type, hz) {
    var filter = audio.createBiquadFilter();
    filter.type = type;
    filter.frequency.value = hz;
    filter.connect(out);
    return filter;
  }

  var kSynthSounds = {
    airhorn: function (audio, out, t) {
      return [466, 587, 622].map(function (hz) {
        var v = tone(audio, out, t, 'sawtooth', hz);
        v.gain.setValueAtTime(0.12, t);
        v.gain.exponentialRampToValueAtTime(0.001, t + 1.1);
        return [v.osc, t, t + 1.1];
      });
    },
    boom: function (audio, out, t) {
      var v = tone(audio, out, t, 'sine', 120);
      v.osc.frequency.exponentialRampToValueAtTime(28, t + 0.7);
      v.gain.setValueAtTime(0.6, t);
      v.gain.exponentialRampToValueAtTime(0.001, t + 0.9);
      return [[v.osc, t, t + 0.9]];
    },
    applaus: function (audio, out, t) {
      var nodes = [];
      for (var n = 0; n < 26; n++) {
        var burst = audio.createBuffer(1, 2205, 22050);
        var data = burst.getChannelData(0);
        for (var k = 0; k < data.length; k++) data[k] = (Math.random() * 2 - 1) * Math.exp(-k / 300);
        var source = audio.createBufferSource();
        source.buffer = burst;
        var band = audio.createBiquadFilter();
        band.type = 'bandpass';
        band.frequency.value = 1500 + Math.random() * 1500;
        var gain = audio.createGain();
        gain.gain.value = 0.16;
        source.connect(band);
        band.connect(gain);
        gain.connect(out);
        var at = t + Math.random() * 1.3;
        nodes.push([source, at, at + burst.duration]);
      }
      return nodes;
    },
    posaune: function (audio, out, t) {
      return [233, 220, 208, 110].map(function (hz, n) {
        var at = t + n * 0.5;
        var last = n === 3;
        var v = tone(audio, filtered(audio, out, 'lowpass', 900), at, 'sawtooth', hz);
        if (last) v.osc.frequency.linearRampToValueAtTime(hz * 0.9, at + 1.0);
        v.gain.setValueAtTime(0, at);
        v.gain.linearRampToValueAtTime(0.14, at + 0.06);
        v.gain.linearRampToValueAtTime(0.0001, at + (last ? 1.2 : 0.45));
        return [v.osc, at, at + 1.3];
      });
    },
    other: function (audio, out, t) {
      var v = tone(audio, filtered(audio, out, 'lowpass', 1200), t, 'sawtooth', 220);
      v.osc.frequency.linearRampToValueAtTime(140, t + 0.35);
      v.gain.setValueAtTime(0.2, t);
      v.gain.exponentialRampToValueAtTime(0.001, t + 0.5);
      return [[v.osc, t, t + 0.5]];
    },
  };
  kSynthSounds.vine = kSynthSounds.boom;

  // Plays the synthetic stand-in of a built-in sound; returns whether it started. onEnded runs when its last part ends.
  function playSound(id, vol, onEnded) {
    var audio = ensureCtx();
    if (!audio) return false;
    try {
      var build = Object.prototype.hasOwnProperty.call(kSynthSounds, id) ? kSynthSounds[id] : kSynthSounds.other;
      var parts = build(audio, volumeGain(audio, vol), audio.currentTime);
      var left = parts.length;
      parts.forEach(function (part) {
        track(part[0], function () {
          if (--left === 0 && onEnded) onEnded();
        });
        part[0].start(part[1]);
        part[0].stop(part[2]);
      });
      return true;
    } catch (e) {
      return false;
    }
  }

  // Stops every local soundboard sound at once; a stopped node is forgotten at its end event, which needs the
  // context running.
  function stopSounds() {
    playingSounds.forEach(function (node) {
      try {
        node.stop();
      } catch (e) {
        // a node that never started cannot be stopped and sends no end event; it is forgotten all the same
        playingSounds.delete(node);
      }
    });
    syncCtx();
  }

  window.ZP_AUDIO = {
    initMic: initMic,
    onLevel: onLevel,
    soundPCM: soundPCM,
    playSoundFile: playSoundFile,
    playSound: playSound,
    stopSounds: stopSounds,
    startMonitor: startMonitor,
    stopMonitor: stopMonitor,
    setMonitorPreset: setMonitorPreset,
    preview: preview,
    get monitorOn() {
      return monitorPlaying;
    },
    // The first failure of the microphone's opening, or null.
    get micError() {
      return micError;
    },
  };
})();

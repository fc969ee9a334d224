// Page controller: state, every screen's handlers and the boot. Exports nothing.
(function () {
  'use strict';

  // ===== Globals of the earlier scripts, read once =====
  var SHELL = window.__ZP_SHELL__ && typeof window.__ZP_SHELL__.invoke === 'function' ? window.__ZP_SHELL__ : null;
  var ACCOUNT = window.ZP_ACCOUNT;
  var VOICES = window.ZP_VOICES_RVC || [];
  var AUDIO = window.ZP_AUDIO;
  var FLAME = window.ZP_FLAME;

  // ===== Helpers =====
  function $(selector, root) {
    return (root || document).querySelector(selector);
  }

  function $$(selector, root) {
    return Array.prototype.slice.call((root || document).querySelectorAll(selector));
  }

  // Calls fn with the last call's argument once ms have passed without another call.
  function debounce(fn, ms) {
    var timer = null;
    return function (arg) {
      clearTimeout(timer);
      timer = setTimeout(function () {
        fn(arg);
      }, ms);
    };
  }

  // Local storage read that never throws (storage may be switched off).
  function readStored(key) {
    try {
      return window.localStorage.getItem(key);
    } catch (e) {
      return null;
    }
  }

  function catalogueVoice(id) {
    for (var i = 0; i < VOICES.length; i++) if (VOICES[i].id === id) return VOICES[i];
    return undefined;
  }

  // ===== State =====
  var state = {
    screen: 'home',
    voice: catalogueVoice('ki-roboter') || VOICES[0],
    cat: 'alle',
    query: '',
    engineOn: false,
    muted: false,
    voiceOn: true,
    sbVol: 0.8,
    recent: ['ki-roboter', 'ki-daemon', 'ki-chipmunk', 'ki-mia', 'ki-yuki', 'ki-funker'],
    favorites: new Set(),
    labChar: 'ki-roboter',
    labIntensity: 20,
    onboarded: readStored('zp-onboarded') === '1',
  };

  // ===== Frame: toasts =====
  function toast(message) {
    var el = document.createElement('div');
    el.className = 'toast';
    el.textContent = String(message);
    $('#toasts').appendChild(el);
    setTimeout(function () {
      el.style.transition = 'opacity .4s';
      el.style.opacity = '0';
      setTimeout(function () {
        el.remove();
      }, 400);
    }, 2600);
  }

  // ===== Frame: navigation =====
  function navTo(name) {
    state.screen = name;
    $$('.nav-item').forEach(function (button) {
      button.classList.toggle('on', button.dataset.screen === name);
    });
    $$('.screen').forEach(function (screen) {
      screen.classList.toggle('on', screen.id === 'screen-' + name);
    });
  }

  $('#nav').addEventListener('click', function (event) {
    var button = event.target.closest('.nav-item');
    if (button && button.dataset.screen) navTo(button.dataset.screen);
  });

  // ===== Frame: splash and the start-up decision =====
  function runSplash(done) {
    var stages = ['Audio-Engine…', 'Modelle…', 'Treiber…'];
    var line = $('#splash-stage');
    var ticks = 0;
    var timer = setInterval(function () {
      ticks++;
      if (ticks <= stages.length) {
        line.textContent = stages[ticks - 1];
        return;
      }
      clearInterval(timer);
      $('#splash').classList.add('fade');
      setTimeout(done, 420);
      // Once faded it is taken off the page: a transparent splash would go on drawing its video and animation.
      setTimeout(function () {
        $('#splash').hidden = true;
        syncVideos();
      }, 500);
    }, 520);
  }

  // A video plays only while it is on the page and the window is visible. Without compositing, WebKit's video drawing
  // waits for the main thread while it holds the pipeline, so a play, pause or loop seek that comes before the last
  // one has settled can lock the web process for good. Each video therefore takes one step at a time, the next one
  // once the last one's event has come and the main loop has turned. It loops by itself: a loop attribute makes
  // play() seek at once.
  var VIDEO_SETTLE_MS = 120;
  var videoStep = new WeakMap(); // video -> true while its last step settles

  function videoWanted(video) {
    return document.visibilityState !== 'hidden' && video.getClientRects().length > 0;
  }

  // Runs one media command on video and holds its next one back until `event` has come and the main loop has turned.
  function videoCommand(video, event, run) {
    videoStep.set(video, true);
    var settled = false;
    var settle = function () {
      if (settled) return;
      settled = true;
      setTimeout(function () {
        videoStep.delete(video);
        stepVideo(video);
      }, VIDEO_SETTLE_MS);
    };
    video.addEventListener(event, settle, { once: true });
    run(settle);
  }

  // Takes video one step towards playing while shown and standing while not; at its end it goes back to the start.
  function stepVideo(video) {
    if (videoStep.get(video)) return;
    var wanted = videoWanted(video);
    if (wanted && video.ended) {
      videoCommand(video, 'seeked', function () {
        video.currentTime = 0;
      });
    } else if (wanted && video.paused) {
      videoCommand(video, 'playing', function (settle) {
        video.play().catch(settle);
      });
    } else if (!wanted && !video.paused) {
      videoCommand(video, 'pause', function () {
        video.pause();
      });
    }
  }

  function syncVideos() {
    $$('video').forEach(stepVideo);
  }
  $$('video').forEach(function (video) {
    video.addEventListener('ended', function () {
      stepVideo(video);
    });
  });
  document.addEventListener('visibilitychange', function () {
    syncVideos();
    document.body.classList.toggle('page-hidden', document.visibilityState === 'hidden');
  });
  // A window behind another one (as beside a game) runs no animation either: nobody looks at it, and every frame of
  // an animation redraws the whole window.
  function followWindowFocus() {
    document.body.classList.toggle('window-inactive', !document.hasFocus());
  }
  window.addEventListener('blur', followWindowFocus);
  window.addEventListener('focus', followWindowFocus);

  function showMain() {
    $('#onboarding').hidden = true;
    $('#app').hidden = false;
    syncVideos();
  }

  function enterApp() {
    if (!state.onboarded) showOnboarding(1);
    else showMain();
  }

  // ===== Screen: home and control bar =====
  // The live engine bridge, or nothing: every engine road of the page is guarded by it.
  function ENG() {
    var bridge = window.ZP_ENGINE;
    return bridge && bridge.live ? bridge : null;
  }

  function ignore() {}

  // An own voice's lab parameters, sent at once; catalogue voices have none.
  function applyOwnVoiceParams(voice) {
    if (voice && voice.labParams && typeof labApply === 'function') labApply(voice.labParams, true);
  }

  function setPowerLit(on) {
    $('#cb-power').classList.toggle('on', on);
  }

  // Starts the engine's audio; a refusal or a failed shell call is toasted with its reason. True when it runs.
  async function startEngineAudio(bridge) {
    try {
      return await bridge.start();
    } catch (reason) {
      toast('Audio-Engine konnte nicht starten: ' + failureText(reason));
      return false;
    }
  }

  // Starts the engine's audio when it is off; false when it refused or the shell failed.
  async function ensureEngineRunning(bridge) {
    if (state.engineOn) return true;
    if (!(await startEngineAudio(bridge))) return false;
    state.engineOn = true;
    setPowerLit(true);
    return true;
  }

  // ---- Voice choices and the engine's answer ----
  // Each choice sent is numbered. A refusal is toasted and the choice put back to the voice the engine has, unless a
  // later choice was sent since: an earlier refusal never undoes a later choice. No reply at all (a neural voice
  // still loading when the shell's wait ran out) is no refusal, so the chosen voice stays shown.
  var voiceChoices = { sent: 0, accepted: 0, engineVoice: state.voice };

  // reply: the promise of the engine's reply object (nothing in a plain browser); putBack(engineVoice) undoes the
  // choice on the screen. Resolves to the reply object, or nothing.
  function readVoiceReply(voice, reply, putBack) {
    if (!reply) return Promise.resolve(null);
    var number = ++voiceChoices.sent;
    return reply.then(function (answer) {
      if (answer && answer.ok === true && number > voiceChoices.accepted) {
        voiceChoices.accepted = number;
        voiceChoices.engineVoice = voice;
      } else if (answer && answer.ok === false) {
        toast('„' + voice.name + '“ nicht verfügbar: ' + answer.error);
        if (number === voiceChoices.sent) putBack(voiceChoices.engineVoice);
      }
      return answer;
    });
  }

  // The put-back of a choice of the current voice: only while that voice is still shown as current.
  function putBackCurrentVoice(refused) {
    return function (engineVoice) {
      if (state.voice === refused) showCurrentVoice(engineVoice);
    };
  }

  $('#cb-power').addEventListener('click', async function () {
    var turnOn = !state.engineOn;
    var bridge = ENG();
    if (bridge) {
      if (turnOn) {
        // The engine starts on "original" while the page shows its current voice.
        var voice = state.voice;
        if (state.voiceOn) {
          var reply = bridge.cmd({ cmd: 'set_voice', id: voice.engine }).catch(ignore);
          await readVoiceReply(voice, reply, putBackCurrentVoice(voice));
        }
        if (!(await startEngineAudio(bridge))) return;
      } else {
        await bridge.stop();
      }
    }
    state.engineOn = turnOn;
    if (turnOn) applyOwnVoiceParams(state.voice);
    if (turnOn && bridge) {
      var pitch = Number($('#home-pitch').value);
      var volume = Number($('#home-vol').value);
      if (pitch !== 0) bridge.cmd({ cmd: 'set_param', name: 'pitch', value: pitch }).catch(ignore);
      if (volume !== 100) bridge.cmd({ cmd: 'set_param', name: 'gain', value: volume / 100 }).catch(ignore);
    }
    setPowerLit(turnOn);
    if (!turnOn) {
      AUDIO.stopMonitor();
      // Without the engine both listen controls show the browser monitor; the engine keeps its own monitor flag.
      if (!bridge) {
        $('#cb-hear').classList.remove('on');
        $('#lab-hear').checked = false;
      }
      toast('Audio-Engine gestoppt');
    } else {
      toast('Audio-Engine läuft');
    }
  });

  $('#cb-voice-on').addEventListener('change', async function (event) {
    state.voiceOn = event.target.checked;
    var voice = state.voice;
    var bridge = ENG();
    if (bridge && state.engineOn) {
      // Awaited so that an own voice's parameters reach the new voice; the hook's reply below is the one read.
      await bridge.cmd({ cmd: 'set_voice', id: state.voiceOn ? voice.engine : 'original' }).catch(ignore);
      if (state.voiceOn) applyOwnVoiceParams(voice);
    }
    var reply = AUDIO.setMonitorPreset(state.voiceOn ? voice.preset : 'original');
    if (state.voiceOn) {
      readVoiceReply(voice, reply, function (engineVoice) {
        if (!state.voiceOn || state.voice !== voice) return;
        // The engine kept the original voice: the switch shows that, and the voice it had before is current again.
        state.voiceOn = false;
        $('#cb-voice-on').checked = false;
        showCurrentVoice(engineVoice);
      });
    }
    toast(state.voiceOn ? 'Stimmenwechsel an' : 'Stimmenwechsel aus — Originalstimme');
  });

  $('#cb-hear').addEventListener('click', async function () {
    var button = $('#cb-hear');
    var bridge = ENG();
    if (bridge) {
      var wantOn = !button.classList.contains('on');
      if (wantOn && !(await ensureEngineRunning(bridge))) return;
      await bridge.cmd({ cmd: 'set_monitor', value: wantOn ? 1 : 0 }).catch(ignore);
      button.classList.toggle('on', wantOn);
      toast(wantOn ? 'Du hörst dich jetzt (Monitor an)' : 'Monitor aus');
      return;
    }
    if (AUDIO.monitorOn) {
      AUDIO.stopMonitor();
      button.classList.remove('on');
      return;
    }
    await AUDIO.initMic();
    if (AUDIO.startMonitor(state.voice.preset)) button.classList.add('on');
    else toast('Kein Mic-Signal für „Mich hören“');
  });

  $('#cb-mute').addEventListener('click', async function () {
    state.muted = !state.muted;
    $('#cb-mute').classList.toggle('muted-off', state.muted);
    var bridge = ENG();
    if (bridge) await bridge.cmd({ cmd: 'set_mute', value: state.muted ? 1 : 0 }).catch(ignore);
    toast(state.muted ? 'Mikrofon stumm' : 'Mikrofon an');
  });

  // Sends a parameter only while the engine's audio runs; the power button sends the home values at the next start.
  function sendLiveParam(name, value) {
    var bridge = ENG();
    if (bridge && state.engineOn) bridge.cmd({ cmd: 'set_param', name: name, value: value }).catch(ignore);
  }
  var sendHomePitch = debounce(function (input) {
    sendLiveParam('pitch', Number(input.value));
  }, 250);
  var sendHomeVolume = debounce(function (input) {
    sendLiveParam('gain', Number(input.value) / 100);
  }, 150);
  $('#home-pitch').addEventListener('input', function (event) {
    sendHomePitch(event.target);
  });
  $('#home-vol').addEventListener('input', function (event) {
    sendHomeVolume(event.target);
  });

  $('#home-test').addEventListener('click', async function () {
    var voice = state.voice;
    var bridge = ENG();
    if (bridge) {
      if (!(await ensureEngineRunning(bridge))) return;
      var reply = bridge.cmd({ cmd: 'set_voice', id: voice.engine }).catch(ignore);
      var answer = await readVoiceReply(voice, reply, putBackCurrentVoice(voice));
      if (answer && answer.ok === false) return;
      applyOwnVoiceParams(voice);
      await bridge.cmd({ cmd: 'set_monitor', value: 1 }).catch(ignore);
      $('#cb-hear').classList.add('on');
      toast('„' + voice.name + '“ läuft — sprich ins Mikro. „Mich hören“ stoppt wieder');
      return;
    }
    await AUDIO.initMic();
    if (!AUDIO.startMonitor(voice.preset)) previewVoice(voice);
    toast('Stimme läuft — „Mich hören“ in der Leiste stoppt wieder');
  });

  // A soundboard press holds its jump on the level bars for 700 ms; the level roads leave the bars alone meanwhile.
  var meterJump = null;
  function jumpMeter() {
    var bars = $$('#cb-eq i');
    bars.forEach(function (bar) {
      bar.style.height = 45 + Math.random() * 55 + '%';
    });
    clearTimeout(meterJump);
    meterJump = setTimeout(function () {
      meterJump = null;
      bars.forEach(function (bar) {
        bar.style.height = '15%';
      });
    }, 700);
  }

  // Level bars and speaking rings: the page microphone in browser mode, the engine's level poll in shell mode.
  function wireMeter() {
    var bars = $$('#cb-eq i');
    var speaking = false;
    function setSpeaking(on) {
      if (on === speaking) return;
      speaking = on;
      $('#cb-ring').classList.toggle('on', on);
      $('#home-ring').classList.toggle('on', on);
    }
    // height(i): the height of bar i in percent; a bar is written only when its height changes.
    function showBars(height) {
      if (meterJump) return;
      bars.forEach(function (bar, i) {
        var value = height(i) + '%';
        if (bar.style.height !== value) bar.style.height = value;
      });
    }
    // The control bar is on screen with the main window, and only drawn while the window is visible.
    function meterShown() {
      return !$('#app').hidden && document.visibilityState !== 'hidden';
    }
    function rest() {
      showBars(function () {
        return 15;
      });
      setSpeaking(false);
    }
    function showLevel(level) {
      showBars(function (i) {
        return Math.max(12, 100 * (level.bars[3 * i] || 0));
      });
      setSpeaking(level.rms > 0.02);
    }
    // The browser road listens to the page microphone only while its bars move; the level loop stops without it.
    var levelOff = null;
    function followBrowserLevel() {
      var wanted = !ENG() && state.engineOn && !state.muted && meterShown();
      if (wanted && !levelOff) levelOff = AUDIO.onLevel(showLevel);
      if (!wanted && levelOff) {
        levelOff();
        levelOff = null;
      }
      if (!ENG() && (state.muted || !state.engineOn)) rest();
    }
    var pending = false;
    setInterval(async function () {
      followBrowserLevel();
      var bridge = ENG();
      if (!bridge || !meterShown()) return;
      if (!state.engineOn) {
        rest();
        return;
      }
      if (pending) return;
      pending = true;
      try {
        var reply = await bridge.cmd({ cmd: 'get_level' });
        // A reply that comes after the audio went off (or the engine ended) leaves the bars at rest.
        if (state.engineOn && reply && reply.ok === true && Number.isFinite(reply.level)) {
          var lv = Math.min(1, 2.2 * reply.level);
          showBars(function () {
            return Math.max(12, 100 * lv * (0.7 + 0.3 * Math.random()));
          });
          setSpeaking(reply.level > 0.02 && !state.muted);
        }
      } catch (e) {
        // A failed poll leaves the meter as it was.
      } finally {
        pending = false;
      }
    }, 150);
  }

  // Writes only what changed: an unchanged value written again still redraws the window.
  function showText(element, text) {
    if (element.textContent !== text) element.textContent = text;
  }
  function showClass(element, name) {
    if (element.className !== name) element.className = name;
  }

  function setStatChip(id, grade, value) {
    var chip = $('#' + id);
    showClass(chip, 'stat-chip' + (grade ? ' ' + grade : ''));
    showText($('.stat-val', chip), value);
  }

  function latencyGrade(ms) {
    if (ms < 35) return 'ok';
    if (ms < 60) return 'warn';
    return 'bad';
  }

  var statsPending = false;
  async function pollStats() {
    var bridge = ENG();
    if (!bridge || !state.engineOn) {
      showText($('#cb-lat'), '—');
      showClass($('#cb-lat'), '');
      showText($('#cb-cpu'), '—');
      setStatChip('stat-latenz', '', '—');
      setStatChip('stat-cpu', '', '—');
      if (bridge && bridge.ended) setStatChip('stat-routing', 'bad', '○ Engine beendet');
      else if (bridge) setStatChip('stat-routing', '', '● Bereit');
      else setStatChip('stat-routing', 'warn', '● Browser-Mock');
      return;
    }
    if (statsPending) return;
    statsPending = true;
    try {
      var replies = await Promise.all([bridge.cmd({ cmd: 'get_latency' }), bridge.cmd({ cmd: 'status' })]);
      // Replies that come after the audio went off leave the values at rest.
      if (!state.engineOn) return;
      var latency = replies[0];
      var status = replies[1];
      if (latency && latency.ok === true && Number.isFinite(latency.latencyMs) && Number.isFinite(latency.procUsPerBlock)) {
        var ms = Math.round(latency.latencyMs);
        // Processing time as a share of a 10 ms capture block.
        var cpu = Math.min(99, Math.max(1, Math.round(latency.procUsPerBlock / 100)));
        var grade = latencyGrade(ms);
        showText($('#cb-lat'), ms + ' ms');
        showClass($('#cb-lat'), grade);
        showText($('#cb-cpu'), cpu + ' %');
        setStatChip('stat-latenz', grade === 'ok' ? '' : grade, ms + ' ms');
        setStatChip('stat-cpu', '', cpu + ' %');
      }
      if (status && status.ok === true) {
        if (status.cableActive === true) setStatChip('stat-routing', 'ok', '● Verbunden');
        else setStatChip('stat-routing', 'warn', '○ Kein Cable');
      }
    } catch (e) {
      // A failed poll leaves the values as they were.
    } finally {
      statsPending = false;
    }
  }

  // An engine that has ended is shown off at once: the shell does not start another, so it stays off.
  window.addEventListener('zp-engine-ended', function () {
    state.engineOn = false;
    setPowerLit(false);
    $('#cb-hear').classList.remove('on');
    pollStats();
    toast('Audio-Engine beendet — bitte Zirpomat neu starten');
  });

  // ===== Screen: voices =====
  // Catalogue first, then the voice lab's own voices.
  function voiceById(id) {
    var own = typeof customVoices !== 'undefined' ? customVoices : [];
    return catalogueVoice(id) || own.find(function (v) {
      return v.id === id;
    });
  }

  // Both lists are read in one step: text that is not JSON ends it and keeps the defaults.
  function readStoredLists() {
    try {
      var recent = JSON.parse(readStored('zp-recent'));
      if (Array.isArray(recent) && recent.length) {
        state.recent = recent.filter(function (id) {
          return typeof id === 'string';
        });
      }
      var favorites = JSON.parse(readStored('zp-fav'));
      if (Array.isArray(favorites)) {
        state.favorites = new Set(
          favorites.filter(function (id) {
            return typeof id === 'string';
          })
        );
      }
    } catch (e) {
      // Unreadable lists keep the defaults.
    }
  }

  function persistLists() {
    try {
      window.localStorage.setItem('zp-recent', JSON.stringify(state.recent));
      window.localStorage.setItem('zp-fav', JSON.stringify(Array.from(state.favorites)));
    } catch (e) {
      // Storage switched off: the lists live until the page is closed.
    }
  }

  // ---- Preview clips: at most one, owned by the card that shows its playing state ----
  var preview = { clip: null, owner: null, hover: false };

  function stopPreviewFile() {
    if (preview.clip) {
      preview.clip.pause();
    }
    if (preview.owner) preview.owner.classList.remove('playing');
    preview.clip = null;
    preview.owner = null;
    preview.hover = false;
    $$('.vc-live').forEach(function (live) {
      if (!live.hidden) live.hidden = true;
    });
  }

  function playPreviewFile(v, card, auto) {
    if (card && preview.clip && preview.owner === card) {
      stopPreviewFile();
      return false;
    }
    stopPreviewFile();
    var clip = new Audio(v.preview);
    preview.clip = clip;
    preview.owner = card || null;
    preview.hover = !!auto;
    if (card) card.classList.add('playing');
    function end() {
      if (preview.clip === clip) stopPreviewFile();
    }
    clip.addEventListener('ended', end);
    clip.addEventListener('error', end);
    var playing = clip.play();
    if (playing) playing.catch(end);
    return true;
  }

  function previewVoice(v, card, auto) {
    if (v.preview) return playPreviewFile(v, card, auto);
    return AUDIO.preview(v.preset);
  }

  function stopHoverPreview(card) {
    if (preview.clip && preview.hover && preview.owner === card) stopPreviewFile();
  }

  // The voice of a card just pressed under the resting pointer: no hover preview for it until the pointer leaves.
  var hoverHeld = null;

  function showLive(card) {
    $('.vc-live', card).hidden = false;
  }

  function kiCard(v, opts) {
    var card = $('#tpl-vcard').content.firstElementChild.cloneNode(true);
    if (state.voice && state.voice.id === v.id) card.classList.add('active');
    var rank = $('.vc-rank', card);
    if (opts && opts.rank) {
      rank.hidden = false;
      rank.textContent = String(opts.rank);
    } else {
      rank.remove();
    }
    var img = $('.vc-img', card);
    img.src = v.img;
    img.alt = v.name;
    $('.vc-name', card).textContent = v.name;
    $('.vc-cat', card).textContent = v.vcat;

    var hoverTimer = null;
    card.addEventListener('pointerenter', function () {
      clearTimeout(hoverTimer);
      if (hoverHeld === v.id) return;
      hoverTimer = setTimeout(function () {
        if (preview.clip && preview.owner === card) return;
        if (previewVoice(v, card, true)) showLive(card);
      }, 500);
    });
    card.addEventListener('pointerleave', function () {
      clearTimeout(hoverTimer);
      if (hoverHeld === v.id) hoverHeld = null;
      $('.vc-live', card).hidden = true;
      stopHoverPreview(card);
    });

    var play = $('.vc-play', card);
    function pressPlay(event) {
      event.preventDefault();
      event.stopPropagation();
      if (playPreviewFile(v, card, false)) showLive(card);
    }
    play.addEventListener('click', pressPlay);
    play.addEventListener('keydown', function (event) {
      if (event.key === 'Enter' || event.key === ' ') pressPlay(event);
    });
    // Space activates on key release; keep it from reaching the card.
    play.addEventListener('keyup', function (event) {
      if (event.key === ' ') {
        event.preventDefault();
        event.stopPropagation();
      }
    });

    card.addEventListener('click', function () {
      // The press stops the preview; neither this card's pending hover nor its rebuilt twin may start it again.
      clearTimeout(hoverTimer);
      hoverHeld = card.matches(':hover') ? v.id : null;
      selectVoice(v);
      openInspector(v);
    });
    return card;
  }

  // 14 sparkles fly out of the anchor's centre and fade.
  function burst(anchor) {
    var box = anchor.getBoundingClientRect();
    var x = box.left + box.width / 2;
    var y = box.top + box.height / 2;
    for (var i = 0; i < 14; i++) {
      var dot = document.createElement('span');
      dot.className = 'burst-dot';
      dot.style.left = x + 'px';
      dot.style.top = y + 'px';
      dot.style.background = i % 2 === 0 ? '#c376ff' : '#00fff6';
      document.body.appendChild(dot);
      var angle = Math.random() * 2 * Math.PI;
      var distance = 30 + Math.random() * 50;
      var flight = dot.animate(
        [
          { transform: 'translate(-50%, -50%)', opacity: 1 },
          {
            transform:
              'translate(calc(-50% + ' + Math.cos(angle) * distance + 'px), calc(-50% + ' + Math.sin(angle) * distance + 'px))',
            opacity: 0,
          },
        ],
        { duration: 500 + Math.random() * 300, easing: 'cubic-bezier(.2, .9, .3, 1)', fill: 'forwards' }
      );
      flight.onfinish = dot.remove.bind(dot);
    }
  }

  // Makes v the current voice on the screen: control bar, home screen, lab output picture and the active cards.
  function showCurrentVoice(v) {
    state.voice = v;
    $('#cb-ava').src = v.img;
    $('#cb-name').textContent = v.name;
    $('#home-voice-img').src = v.img;
    $('#home-voice-name').textContent = v.name;
    $('#home-voice-desc').textContent = v.desc;
    $('#lab-out-ava').src = v.img;
    renderRecent();
    renderGrid();
  }

  function selectVoice(v) {
    stopPreviewFile();
    if (state.recent.indexOf(v.id) < 0) state.recent.unshift(v.id);
    state.recent = state.recent.slice(0, 6);
    persistLists();
    showCurrentVoice(v);
    if (state.voiceOn) readVoiceReply(v, AUDIO.setMonitorPreset(v.preset), putBackCurrentVoice(v));
    if (v.labParams && typeof labApply === 'function') {
      setTimeout(function () {
        labApply(v.labParams, true);
      }, 350);
    }
    burst($('#cb-ava'));
  }

  function renderChips() {
    var row = $('#cat-chips');
    row.textContent = '';
    window.ZP_DATA.categories.forEach(function (category) {
      var chip = document.createElement('button');
      chip.type = 'button';
      chip.className = 'chip' + (category.id === state.cat ? ' on' : '');
      chip.dataset.cat = category.id;
      if (category.icon) {
        var icon = document.createElement('img');
        icon.src = category.icon;
        icon.alt = '';
        icon.width = 20;
        icon.height = 20;
        chip.appendChild(icon);
      }
      chip.appendChild(document.createTextNode(category.label));
      chip.addEventListener('click', function () {
        state.cat = category.id;
        renderChips();
        renderGrid();
      });
      row.appendChild(chip);
    });
  }

  function matches(v) {
    if (state.cat === 'favoriten' && !state.favorites.has(v.id)) return false;
    if (state.cat !== 'alle' && state.cat !== 'favoriten' && v.cat !== state.cat) return false;
    return !state.query || v.name.toLowerCase().indexOf(state.query) >= 0;
  }

  function renderGrid() {
    var list = VOICES.filter(matches);
    $('#stimmen-empty').hidden = list.length > 0;
    $('#ki-section').hidden = list.length === 0;
    var trendingShown = !state.query && state.cat === 'alle';
    $('#trending-title').hidden = !trendingShown;
    $('#lib-trending').hidden = !trendingShown;
    var grid = $('#ki-grid');
    grid.textContent = '';
    list.forEach(function (v) {
      grid.appendChild(kiCard(v));
    });
  }

  function renderTrending() {
    var trending = VOICES.filter(function (v) {
      return v.trending;
    }).sort(function (a, b) {
      return a.trending - b.trending;
    });
    ['#lib-trending', '#home-trending'].forEach(function (selector) {
      var row = $(selector);
      row.textContent = '';
      trending.forEach(function (v) {
        row.appendChild(kiCard(v, { rank: v.trending }));
      });
    });
  }

  function renderRecent() {
    var row = $('#home-recent');
    row.textContent = '';
    state.recent.forEach(function (id) {
      var v = voiceById(id);
      if (v) row.appendChild(kiCard(v));
    });
  }

  $('#voice-search').addEventListener('input', function (event) {
    state.query = event.target.value.trim().toLowerCase();
    renderGrid();
  });

  // ---- Inspector: filled anew on every card press ----
  var inspectorVoice = null;

  function favLabel() {
    $('#insp-fav').textContent = state.favorites.has(inspectorVoice.id) ? '♥ Favorit' : '♡ Als Favorit';
  }

  function openInspector(v) {
    inspectorVoice = v;
    $('#inspector').hidden = false;
    $('#insp-img').src = v.img;
    $('#insp-img').alt = v.name;
    $('#insp-name').textContent = v.name;
    $('#insp-desc').textContent = v.desc;
    $('#insp-pitch').value = '0';
    $('#insp-pitch-val').textContent = '0';
    $('#insp-vol').value = '100';
    $('#insp-vol-val').textContent = '100 %';
    favLabel();
  }

  var inspectorPitch = debounce(function (value) {
    $('#insp-pitch-val').textContent = value;
    sendLiveParam('pitch', Number(value));
  }, 250);
  var inspectorVolume = debounce(function (value) {
    $('#insp-vol-val').textContent = value + ' %';
    sendLiveParam('gain', Number(value) / 100);
  }, 150);
  $('#insp-pitch').addEventListener('input', function (event) {
    inspectorPitch(event.target.value);
  });
  $('#insp-vol').addEventListener('input', function (event) {
    inspectorVolume(event.target.value);
  });
  $('#insp-preview').addEventListener('click', function () {
    if (inspectorVoice) previewVoice(inspectorVoice);
  });
  $('#insp-fav').addEventListener('click', function () {
    if (!inspectorVoice) return;
    if (state.favorites.has(inspectorVoice.id)) state.favorites.delete(inspectorVoice.id);
    else state.favorites.add(inspectorVoice.id);
    persistLists();
    favLabel();
  });

  // ===== Screen: soundboard =====
  // The text of a failure: the shell rejects with a plain string, everything else with an Error.
  function failureText(error) {
    if (typeof error === 'string') return error;
    return String((error && error.message) || error);
  }

  var builtinSounds = (window.ZP_DATA && window.ZP_DATA.sounds) || [];
  var customSounds = [];
  var localSounds = new Set(); // handles {stop} of the sounds playing on the page itself
  var litTimers = new WeakMap();
  var kAudioFileName = /\.(mp3|wav|ogg|m4a|flac)$/i;

  function allSounds() {
    return builtinSounds.concat(customSounds);
  }

  function soundTile(sound) {
    var tile = $('#tpl-stile').content.firstElementChild.cloneNode(true);
    var img = $('.st-img', tile);
    if (sound.img) {
      img.src = sound.img;
      img.alt = sound.name;
    } else {
      var glyph = document.createElement('span');
      glyph.className = 'st-glyph';
      glyph.textContent = '♪';
      img.replaceWith(glyph);
    }
    $('.st-key', tile).textContent = sound.key || '';
    $('.st-name', tile).textContent = sound.name;
    tile.addEventListener('click', function () {
      fireSound(tile, sound);
    });
    tile.addEventListener('contextmenu', function (event) {
      event.preventDefault();
      toast('„' + sound.name + '“ — Tastenkürzel · Umbenennen · Lautstärke · Entfernen');
    });
    return tile;
  }

  function renderSoundboard() {
    var grid = $('#sb-grid');
    grid.replaceChildren();
    allSounds().forEach(function (sound) {
      grid.appendChild(soundTile(sound));
    });
    var add = document.createElement('button');
    add.type = 'button';
    add.className = 'stile add';
    var plus = document.createElement('span');
    plus.className = 'st-plus';
    plus.textContent = '+';
    var word = document.createElement('span');
    word.textContent = 'Sound';
    add.append(plus, word);
    add.addEventListener('click', pickSoundFile);
    grid.appendChild(add);
  }

  // Base64 of the float array's bytes in memory order (little-endian floats), built from 32 KiB slices.
  function floatsToB64(samples) {
    var bytes = new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength);
    var parts = [];
    for (var i = 0; i < bytes.length; i += 0x8000) {
      parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));
    }
    return btoa(parts.join(''));
  }

  // The engine's format is asked once per start of its audio (only a start can change it), and each sound's base64
  // text is made once per format: a press then sends at once.
  var engineFormat = { starts: -1, asking: null }; // promise of { rate, ch } for the engine's starts count
  var soundTexts = new Map(); // sound URL, rate and channel count → promise of the base64 text of its samples

  function formatOf(engine) {
    if (engineFormat.starts === engine.starts && engineFormat.asking) return engineFormat.asking;
    var asking = engine.cmd({ cmd: 'status' }).then(function (reply) {
      if (!reply || reply.ok !== true) throw new Error((reply && reply.error) || '?');
      return { rate: reply.sampleRate, ch: reply.channels };
    });
    engineFormat = { starts: engine.starts, asking: asking };
    asking.catch(function () {
      if (engineFormat.asking === asking) engineFormat = { starts: -1, asking: null };
    });
    return asking;
  }

  function soundText(sound, format) {
    var key = (sound.file || sound.url) + '|' + format.rate + '|' + format.ch;
    if (soundTexts.has(key)) return soundTexts.get(key);
    var making = AUDIO.soundPCM(sound, format.rate, format.ch).then(floatsToB64);
    soundTexts.set(key, making);
    making.catch(function () {
      soundTexts.delete(key);
    });
    return making;
  }

  async function sendSoundToEngine(engine, sound) {
    var reply;
    try {
      var format = await formatOf(engine);
      var b64 = await soundText(sound, format);
      reply = await engine.cmd({ cmd: 'sb_play', rate: format.rate, ch: format.ch, b64: b64 });
    } catch (error) {
      toast('Sound konnte nicht zur Engine: ' + failureText(error));
      return;
    }
    if (!reply || reply.ok !== true) toast('Sound fehlgeschlagen: ' + ((reply && reply.error) || '?'));
  }

  // Enters a local sound in the set; the returned function takes it out again when it ends or is refused.
  function enterLocalSound(handle) {
    localSounds.add(handle);
    return function () {
      localSounds.delete(handle);
    };
  }

  function playClip(sound) {
    var clip = new Audio(sound.url);
    clip.volume = state.sbVol;
    var leave = enterLocalSound({
      stop: function () {
        clip.pause();
        clip.currentTime = 0;
      },
    });
    clip.addEventListener('ended', leave);
    clip.play().catch(leave);
  }

  function playLocally(sound) {
    if (sound.custom) {
      playClip(sound);
      return;
    }
    var leave = enterLocalSound({ stop: AUDIO.stopSounds });
    if (sound.file) {
      AUDIO.playSoundFile(sound, state.sbVol, leave).then(function (started) {
        if (!started) leave();
      });
    } else if (!AUDIO.playSound(sound.id, state.sbVol, leave)) {
      leave();
    }
  }

  function lightTile(tile) {
    clearTimeout(litTimers.get(tile));
    tile.classList.add('lit');
    litTimers.set(
      tile,
      setTimeout(function () {
        tile.classList.remove('lit');
      }, 900)
    );
  }

  function fireSound(tile, sound) {
    var engine = ENG();
    if (engine && state.engineOn) {
      sendSoundToEngine(engine, sound);
    } else {
      playLocally(sound);
      if (engine) toast('Engine aus — Sound nur lokal hörbar, nicht im Voice-Chat');
    }
    lightTile(tile);
    jumpMeter();
  }

  function fireSlot(i) {
    var sound = allSounds()[i];
    if (!sound) return;
    fireSound($$('#sb-grid .stile:not(.add)')[i] || document.createElement('button'), sound);
  }

  function addCustomSound(file) {
    var type = String(file.type || '');
    if (type.indexOf('audio/') !== 0 && !kAudioFileName.test(file.name)) {
      toast('Nur Audiodateien (mp3 · wav · ogg …)');
      return;
    }
    var dot = file.name.lastIndexOf('.');
    var name = dot >= 0 ? file.name.slice(0, dot) : file.name;
    // The object URL serves local playback; the engine path reads the file itself, since fetch has no blob: access.
    customSounds.push({
      id: 'custom-' + Date.now(),
      name: name,
      key: '',
      custom: true,
      url: URL.createObjectURL(file),
      upload: file,
    });
    renderSoundboard();
    toast('„' + name + '“ hinzugefügt');
  }

  function pickSoundFile() {
    var input = document.createElement('input');
    input.type = 'file';
    input.accept = 'audio/*';
    input.addEventListener('change', function () {
      if (input.files && input.files[0]) addCustomSound(input.files[0]);
    });
    input.click();
  }

  $('#sb-main').addEventListener('dragover', function (event) {
    event.preventDefault();
  });
  $('#sb-main').addEventListener('drop', function (event) {
    event.preventDefault();
    var files = event.dataTransfer && event.dataTransfer.files;
    if (files && files[0]) addCustomSound(files[0]);
  });

  $('.sb-rail').addEventListener('click', function (event) {
    var board = event.target.closest('.sb-board');
    if (!board) return;
    $$('.sb-rail .sb-board').forEach(function (entry) {
      entry.classList.toggle('on', entry === board);
    });
    $('#sb-name').textContent = board.textContent.replace('auto', '').trim();
  });

  $('#sb-vol').addEventListener('input', function (event) {
    state.sbVol = Number(event.target.value) / 100;
    var engine = ENG();
    if (engine) engine.cmd({ cmd: 'sb_vol', value: state.sbVol }).catch(ignore);
  });

  $('#sb-stop').addEventListener('click', function () {
    localSounds.forEach(function (handle) {
      handle.stop();
    });
    localSounds.clear();
    var engine = ENG();
    if (engine) engine.cmd({ cmd: 'sb_stop' }).catch(ignore);
    toast('Alle Sounds gestoppt');
  });

  // Only fields that take typed text hold the keys; a slider or a switch in focus does not.
  var kTextInputTypes = ['text', 'search', 'email', 'url', 'tel', 'password', 'number'];
  function typingTarget(el) {
    if (!el) return false;
    if (el.tagName === 'INPUT') return kTextInputTypes.indexOf(el.type) >= 0;
    return el.tagName === 'TEXTAREA' || el.isContentEditable;
  }

  // The shell grabs F1 to F6 system-wide and reports the slot; a plain browser only sees keys on its own page.
  if (SHELL && SHELL.event && typeof SHELL.event.listen === 'function') {
    Promise.resolve(
      SHELL.event.listen('sb-hotkey', function (event) {
        fireSlot(Number(event.payload));
      })
    ).catch(ignore);
  } else {
    document.addEventListener('keydown', function (event) {
      var slot = /^F([1-6])$/.exec(event.key);
      if (!slot || state.screen !== 'soundboard' || typingTarget(document.activeElement)) return;
      event.preventDefault();
      fireSlot(Number(slot[1]) - 1);
    });
  }


  // ===== Screen: voice lab =====
  var LAB_CHARS = ['ki-yuki', 'ki-lena', 'ki-nora', 'ki-erzaehler', 'ki-daemon'];
  // Slider → engine parameter, in snapshot order: a later slider of the same parameter wins.
  var LAB_MAP = [
    { id: 'lab-fein', param: 'pitch', map: (v) => v * 0.08 },
    { id: 'lab-korn', param: 'ringmod', map: (v) => v * 0.6 },
    { id: 'lab-pitch', param: 'pitch', map: (v) => v },
    { id: 'lab-formant', param: 'formant', map: (v) => ((v - 50) / 50) * 8 },
    { id: 'lab-bp', param: 'bandpass', map: (v) => v },
    { id: 'lab-drive', param: 'drive', map: (v) => (v / 100) * 4 },
    { id: 'lab-reverb', param: 'reverb', map: (v) => (v / 100) * 0.6 },
    { id: 'lab-echo', param: 'echo', map: (v) => (v / 100) * 0.5 },
    { id: 'lab-gain', param: 'gain', map: (v) => v / 100 },
  ];
  var labPending = {}; // parameter name → timer of its one pending send
  var labBound = false;
  var dialTrack = null; // last pointer position while the dial is dragged

  function labVoice(id) {
    return voiceById(id) || VOICES[0];
  }

  function labSendNow(name, value) {
    var engine = ENG();
    if (engine && state.engineOn) engine.cmd({ cmd: 'set_param', name: name, value: value }).catch(ignore);
  }

  // Two controls of one parameter replace each other's pending value; only a running engine receives it.
  function labSend(name, value, immediate) {
    clearTimeout(labPending[name]);
    delete labPending[name];
    if (immediate) {
      labSendNow(name, value);
      return;
    }
    labPending[name] = setTimeout(function () {
      delete labPending[name];
      labSendNow(name, value);
    }, 120);
  }

  function labEntry(id) {
    for (var i = 0; i < LAB_MAP.length; i++) if (LAB_MAP[i].id === id) return LAB_MAP[i];
    return null;
  }

  function labPush(id, immediate) {
    var entry = labEntry(id);
    labSend(entry.param, entry.map(Number($('#' + id).value)), immediate);
  }

  function roundThousandth(x) {
    return Math.round(x * 1000) / 1000;
  }

  function labSnapshot() {
    var params = {};
    LAB_MAP.forEach(function (entry) {
      params[entry.param] = roundThousandth(entry.map(Number($('#' + entry.id).value)));
    });
    return params;
  }

  // Sends every member in member order; a stored record may hold anything, so non-numbers are skipped.
  function labApply(params, immediate) {
    if (!params || typeof params !== 'object') return;
    Object.keys(params).forEach(function (name) {
      var value = params[name];
      if (typeof value === 'number' && isFinite(value)) labSend(name, value, immediate);
    });
  }

  function setDial(value) {
    $('#lab-dial').style.setProperty('--dial-deg', 40 + (value / 100) * 240 + 'deg');
    $('#lab-dial-val').textContent = String(Math.round(value));
  }

  function setLabOutput(voice) {
    $('#lab-out-ava').src = voice.img;
  }

  function sliderReadout(id, value) {
    if (id === 'lab-bp') return value < 100 ? 'aus' : value + ' Hz';
    return String(value);
  }

  function bindLabControls() {
    LAB_MAP.forEach(function (entry) {
      var slider = $('#' + entry.id);
      slider.addEventListener('input', function () {
        $('#' + entry.id + '-val').textContent = sliderReadout(entry.id, Number(slider.value));
        labPush(entry.id, false);
      });
    });
    $('#lab-dial').addEventListener('pointerdown', function (event) {
      event.preventDefault();
      dialTrack = { x: event.clientX, y: event.clientY };
    });
    window.addEventListener('pointermove', function (event) {
      if (!dialTrack) return;
      var moved = (dialTrack.y - event.clientY) * 0.5 + (event.clientX - dialTrack.x) * 0.5;
      dialTrack = { x: event.clientX, y: event.clientY };
      state.labIntensity = Math.min(100, Math.max(0, state.labIntensity + moved));
      setDial(state.labIntensity);
      labSend('formant', ((state.labIntensity - 50) / 50) * 8, false);
    });
    window.addEventListener('pointerup', function () {
      dialTrack = null;
    });
  }

  function characterButton(voice) {
    var button = document.createElement('button');
    button.type = 'button';
    button.className = 'starter' + (voice.id === state.labChar ? ' on' : '');
    var img = document.createElement('img');
    img.src = voice.img;
    img.alt = '';
    var name = document.createElement('span');
    name.textContent = voice.name;
    button.append(img, name);
    button.addEventListener('click', function () {
      state.labChar = voice.id;
      setLabOutput(voice);
      renderLab();
    });
    return button;
  }

  // Rebuilds the character buttons on every call; the dial and the sliders are bound on the first call only.
  function renderLab() {
    var chars = $('#lab-chars');
    chars.replaceChildren();
    LAB_CHARS.forEach(function (id) {
      var voice = catalogueVoice(id);
      if (voice) chars.appendChild(characterButton(voice));
    });
    if (!labBound) {
      labBound = true;
      bindLabControls();
    }
    setDial(state.labIntensity);
  }

  $('#lab-mode').addEventListener('click', function (event) {
    var part = event.target.closest('button[data-view]');
    if (!part) return;
    $$('#lab-mode button').forEach(function (button) {
      button.classList.toggle('on', button === part);
    });
    $('#lab-einfach').hidden = part.dataset.view !== 'einfach';
    $('#lab-pro').hidden = part.dataset.view !== 'pro';
  });

  $('#lab-random').addEventListener('click', function () {
    var voice = VOICES[Math.floor(Math.random() * VOICES.length)];
    state.labChar = voice.id;
    setLabOutput(voice);
    renderLab();
    toast('🎲 Zufalls-Stimme: ' + voice.name);
  });

  async function labHearEngine(engine, on) {
    var hear = $('#lab-hear');
    if (!on) {
      engine.cmd({ cmd: 'set_monitor', value: 0 }).catch(ignore);
      $('#cb-hear').classList.remove('on');
      return;
    }
    if (!state.engineOn) {
      if (!(await startEngineAudio(engine))) {
        hear.checked = false;
        return;
      }
      state.engineOn = true;
      setPowerLit(true);
    }
    await engine.cmd({ cmd: 'set_voice', id: state.labChar.replace(/^ki-/, '') }).catch(ignore);
    labApply(labSnapshot(), true);
    await engine.cmd({ cmd: 'set_monitor', value: 1 }).catch(ignore);
    $('#cb-hear').classList.add('on');
  }

  async function labHearBrowser(on) {
    if (!on) {
      AUDIO.stopMonitor();
      return;
    }
    var started = (await AUDIO.initMic()) && AUDIO.startMonitor(labVoice(state.labChar).preset);
    if (!started) {
      $('#lab-hear').checked = false;
      toast('Kein Mic-Signal für „Mich hören“');
    }
  }

  $('#lab-hear').addEventListener('change', function (event) {
    var engine = ENG();
    if (engine) labHearEngine(engine, event.target.checked);
    else labHearBrowser(event.target.checked);
  });

  // Name dialog: calls cb with the trimmed name; blank, "Abbrechen", Escape and the backdrop call nothing.
  function askName(title, def, cb) {
    var modal = $('#tpl-modal').content.firstElementChild.cloneNode(true);
    var card = $('.modal-card', modal);
    card.classList.add('name-card');
    var heading = document.createElement('h3');
    heading.textContent = title;
    var field = document.createElement('input');
    field.type = 'text';
    field.maxLength = 40;
    field.value = def;
    var buttons = document.createElement('div');
    buttons.className = 'name-buttons';
    var cancel = document.createElement('button');
    cancel.type = 'button';
    cancel.className = 'btn ghost';
    cancel.textContent = 'Abbrechen';
    var save = document.createElement('button');
    save.type = 'button';
    save.className = 'btn btn-grad';
    save.textContent = 'Speichern';
    buttons.append(cancel, save);
    card.append(heading, field, buttons);

    function close() {
      document.removeEventListener('keydown', onKey, true);
      modal.remove();
    }
    function confirm() {
      var name = field.value.trim();
      close();
      if (name) cb(name);
    }
    function onKey(event) {
      if (event.key === 'Escape') {
        event.preventDefault();
        close();
      } else if (event.key === 'Enter' && event.target === field) {
        event.preventDefault();
        confirm();
      }
    }
    cancel.addEventListener('click', close);
    save.addEventListener('click', confirm);
    modal.addEventListener('click', function (event) {
      if (event.target === modal) close();
    });
    document.addEventListener('keydown', onKey, true);
    document.body.appendChild(modal);
    field.focus();
    field.select();
  }

  // Own voices: stored as an array of records; anything else, or records that are no objects, count as none.
  function readCustomVoices() {
    try {
      var stored = JSON.parse(readStored('zp-custom-voices'));
      if (!Array.isArray(stored)) return [];
      return stored.filter(function (voice) {
        return voice && typeof voice === 'object' && !Array.isArray(voice);
      });
    } catch (e) {
      return [];
    }
  }
  var customVoices = readCustomVoices();

  function persistCustom() {
    try {
      window.localStorage.setItem('zp-custom-voices', JSON.stringify(customVoices));
    } catch (e) {
      // storage switched off or full: the list lives on in memory
    }
  }

  function deleteCustomVoice(voice) {
    customVoices = customVoices.filter(function (other) {
      return other !== voice;
    });
    state.recent = state.recent.filter(function (id) {
      return id !== voice.id;
    });
    persistCustom();
    persistLists();
    renderCustomVoices();
    renderRecent();
    toast('„' + voice.name + '“ gelöscht');
  }

  function renderCustomVoices() {
    var grid = $('#custom-grid');
    grid.replaceChildren();
    customVoices.forEach(function (voice) {
      var card = kiCard(voice);
      var mark = document.createElement('span');
      mark.className = 'cv-del';
      mark.title = 'Stimme löschen';
      mark.textContent = '✕';
      mark.addEventListener('click', function (event) {
        event.stopPropagation();
        deleteCustomVoice(voice);
      });
      card.appendChild(mark);
      grid.appendChild(card);
    });
    $('#custom-section').hidden = customVoices.length === 0;
  }

  $('#lab-save').addEventListener('click', function () {
    var base = labVoice(state.labChar);
    askName('Name für deine Stimme:', 'Meine ' + base.name, function (name) {
      customVoices.push({
        id: 'custom-' + Date.now(),
        engine: base.engine,
        name: name,
        cat: base.cat,
        kind: 'ki',
        img: base.img,
        preset: base.engine,
        preview: base.preview,
        desc: 'Eigene Labor-Stimme',
        vcat: 'Eigene',
        labParams: labSnapshot(),
      });
      persistCustom();
      renderCustomVoices();
      toast('„' + name + '“ gespeichert — unter „Eigene Stimmen“');
    });
  });


  // ===== Screen: game profiles =====
  var DATA = window.ZP_DATA || {};

  function makeEl(tag, className, text) {
    var el = document.createElement(tag);
    if (className) el.className = className;
    if (text !== undefined) el.textContent = text;
    return el;
  }

  function makeImg(src, className) {
    var img = makeEl('img', className);
    img.src = src;
    img.alt = '';
    return img;
  }

  function makeSwitch(checked, onChange) {
    var label = makeEl('label', 'toggle');
    var input = makeEl('input');
    input.type = 'checkbox';
    input.checked = checked;
    input.addEventListener('change', function () {
      onChange(input.checked);
    });
    label.append(input, makeEl('span', 'toggle-track'));
    return label;
  }

  function renderGames() {
    var grid = $('#game-grid');
    grid.textContent = '';
    DATA.games.forEach(function (game) {
      var voice = voiceById(game.voice);
      var card = makeEl('div', 'card game-card');
      var head = makeEl('div', 'game-head');
      head.append(makeImg(game.icon, 'game-icon'), makeEl('b', '', game.name));
      // In the head's row, so the name ends before the badge instead of running under it.
      if (game.running) {
        var badge = makeEl('span', 'game-running', 'Läuft gerade');
        badge.prepend(makeEl('i'));
        head.appendChild(badge);
      }
      var binding = makeEl('div', 'game-binding');
      if (voice) binding.appendChild(makeImg(voice.img, 'game-voice-img'));
      binding.appendChild(makeEl('span', '', (voice ? voice.name : game.voice) + (game.board ? ' · ' + game.board : '')));
      var auto = makeEl('div', 'game-auto');
      auto.append(
        makeEl('span', 'muted', 'Auto-Aktivierung'),
        makeSwitch(game.auto, function (on) {
          game.auto = on;
          toast(on ? game.name + '-Profil aktiviert sich automatisch' : game.name + '-Profil: Auto-Aktivierung aus');
        })
      );
      card.append(head, binding, auto);
      grid.appendChild(card);
    });
    var add = makeEl('button', 'game-add');
    add.type = 'button';
    add.append(makeEl('span', 'game-add-plus', '+'), makeEl('span', '', 'Profil'));
    add.addEventListener('click', function () {
      toast('Prozess wählen oder .exe durchsuchen');
    });
    grid.appendChild(add);

    var home = $('#home-games');
    home.textContent = '';
    DATA.games.slice(0, 2).forEach(function (game) {
      var voice = voiceById(game.voice);
      var row = makeEl('button', 'home-game');
      row.type = 'button';
      if (voice) row.appendChild(makeImg(voice.img, 'game-voice-img'));
      var text = makeEl('span');
      text.append(makeEl('b', '', game.name), document.createTextNode(' — ' + (voice ? voice.name : game.voice)));
      if (game.running) text.append(document.createTextNode(' · '), makeEl('span', 'green', 'läuft'));
      row.appendChild(text);
      row.addEventListener('click', function () {
        navTo('profile');
      });
      home.appendChild(row);
    });
  }

  // ===== Screen: settings =====
  // Executables probed per program, in order: the Windows names for programs run through a compatibility layer,
  // then the Linux names.
  var APP_PROCS = {
    Discord: ['Discord.exe', 'Discord', 'discord'],
    'OBS Studio': ['obs64.exe', 'obs'],
    TeamSpeak: ['ts3client_win64.exe', 'TeamSpeak.exe', 'ts3client_linux_amd64', 'TeamSpeak'],
    Steam: ['steam.exe', 'steam'],
    Fortnite: ['FortniteClient-Win64-Shipping.exe'],
    Valorant: ['VALORANT-Win64-Shipping.exe'],
    CS2: ['cs2.exe', 'cs2'],
  };

  function cableDownloadUrl() {
    var meta = document.querySelector('meta[name="zp-cable-download"]');
    return meta ? meta.content : '';
  }

  function openExternal(url) {
    if (SHELL) SHELL.invoke('open_url', { url: url }).catch(function () {});
    else window.open(url, '_blank', 'noopener');
  }

  function showSettingsPane(key) {
    $$('#set-nav button').forEach(function (button) {
      button.classList.toggle('on', button.dataset.pane === key);
    });
    $$('.set-pane').forEach(function (pane) {
      pane.hidden = pane.id !== 'set-' + key;
    });
  }

  $('#set-nav').addEventListener('click', function (event) {
    var button = event.target.closest('button[data-pane]');
    if (button) showSettingsPane(button.dataset.pane);
  });

  function fillDeviceSelect(select, devices) {
    select.textContent = '';
    (Array.isArray(devices) ? devices : []).forEach(function (device) {
      var option = document.createElement('option');
      option.value = String(device.id);
      option.textContent = String(device.name) + (device.default === true ? ' (Standard)' : '');
      select.appendChild(option);
    });
  }

  async function initDeviceSelects() {
    var bridge = ENG();
    if (!bridge) return;
    var reply;
    try {
      reply = await bridge.cmd({ cmd: 'list_devices' });
    } catch (e) {
      return;
    }
    if (!reply || reply.ok !== true) return;
    fillDeviceSelect($('#set-input'), reply.inputs);
    fillDeviceSelect($('#set-output'), reply.outputs);
  }

  async function changeDevice(cmd, sel) {
    var bridge = ENG();
    if (!bridge) return;
    var option = sel.options[sel.selectedIndex];
    if (!option) return;
    try {
      await bridge.cmd({ cmd: cmd, id: option.value });
    } catch (e) {
      toast('Gerät konnte nicht gesetzt werden');
      return;
    }
    if (cmd === 'set_input') $('#pipe-mic-name').textContent = option.textContent;
    if (!state.engineOn) {
      toast('Gerät gespeichert — aktiv beim nächsten Engine-Start');
      return;
    }
    if (await restartEngineAudio(bridge)) toast('Gerät gewechselt — Engine neu gestartet');
  }

  // Stops and starts the running audio, so the engine opens its devices afresh; a failed start turns the power off
  // with "Engine-Neustart fehlgeschlagen". True when it runs again.
  async function restartEngineAudio(bridge) {
    await bridge.stop();
    var started = false;
    try {
      started = await bridge.start();
    } catch (e) {
      started = false;
    }
    if (!started) {
      state.engineOn = false;
      setPowerLit(false);
      toast('Engine-Neustart fehlgeschlagen');
    }
    return started;
  }

  window.addEventListener('zp-engine-ready', initDeviceSelects);
  $('#set-input').addEventListener('change', function (event) {
    changeDevice('set_input', event.target);
  });
  $('#set-output').addEventListener('change', function (event) {
    changeDevice('set_output', event.target);
  });

  // Routing tests: link 0 microphone → engine, 1 engine → virtual microphone, 2 virtual microphone → target program.
  async function runRoutingTest(link, button) {
    var readout = $('.pipe-read', link);
    button.disabled = true;
    readout.textContent = '…';
    link.classList.remove('ok', 'err');
    function finish(grade, text) {
      if (grade) link.classList.add(grade);
      readout.textContent = text;
      button.disabled = false;
    }
    var which = link.dataset.link;
    if (which === '2') {
      toast('In der Ziel-App (Discord, Spiel …) als Mikrofon „CABLE Output“ wählen');
      finish('', 'Anleitung ↑');
      return;
    }
    var bridge = ENG();
    if (!bridge || !state.engineOn) {
      finish('err', 'Engine aus — Power-Button drücken');
      return;
    }
    try {
      if (which === '0') {
        var latency = await bridge.cmd({ cmd: 'get_latency' });
        if (!latency || latency.ok !== true || !Number.isFinite(latency.latencyMs)) throw new Error('latency');
        finish('ok', Math.round(latency.latencyMs) + ' ms ✓');
      } else {
        var status = await bridge.cmd({ cmd: 'status' });
        if (!status || status.ok !== true) throw new Error('status');
        if (status.cableActive === true) {
          finish('ok', 'Verbunden ✓');
        } else {
          finish('err', 'Virtuelles Kabel fehlt');
          // The guide holds the button that makes the cable.
          connectGuide('Discord');
        }
      }
    } catch (e) {
      finish('err', 'Fehler');
    }
  }

  $$('#set-audio .pipe-link').forEach(function (link) {
    var button = $('.pipe-test', link);
    button.addEventListener('click', function () {
      runRoutingTest(link, button);
    });
  });

  function renderAppTable() {
    var table = $('#app-table');
    table.textContent = '';
    DATA.apps.forEach(function (app) {
      var row = makeEl('div', 'app-row');
      var status = makeEl(
        'span',
        app.detected ? 'app-status on' : 'app-status',
        app.detected ? 'Nutzt Zirpomat ✓' : 'Nicht verbunden'
      );
      var button = makeEl('button', app.detected ? 'btn ghost sm' : 'btn btn-grad sm', app.detected ? 'Trennen' : 'Verbinden');
      button.type = 'button';
      button.addEventListener('click', function () {
        connectGuide(app.name);
      });
      row.append(makeEl('span', 'app-icon', app.icon), makeEl('b', '', app.name), status, button);
      table.appendChild(row);
    });
  }

  // True, false, or undefined when it cannot be checked. The engine's own cable search decides: a device that merely
  // has "cable" in its name is no cable the engine plays into, and must not hide the guide's set-up button.
  async function cableInstalled() {
    var bridge = ENG();
    if (!bridge) return undefined;
    var reply;
    try {
      reply = await bridge.cmd({ cmd: 'list_devices' });
    } catch (e) {
      return undefined;
    }
    // An engine error is no statement about the cable.
    if (!reply || reply.ok !== true) return undefined;
    return reply.cable === true || reply.cable === 'true';
  }

  // True when one of the executables runs (probed in order), false when none does, undefined when not checkable.
  async function procRunning(names) {
    if (!SHELL || !names || !names.length) return undefined;
    for (var i = 0; i < names.length; i++) {
      try {
        if ((await SHELL.invoke('find_process', { name: names[i] })) === true) return true;
      } catch (e) {
        // A failed probe counts as not running.
      }
    }
    return false;
  }

  // Draws one check line: grade "ok", "err" or anything else for the neutral state.
  function connLine(el, grade, txt) {
    el.className = 'conn-line' + (grade === 'ok' || grade === 'err' ? ' ' + grade : '');
    $('.conn-mark', el).textContent = grade === 'ok' ? '✓' : grade === 'err' ? '✗' : '–';
    $('.conn-text', el).textContent = txt;
  }

  function guideStep(parts) {
    var li = makeEl('li');
    parts.forEach(function (part) {
      li.appendChild(typeof part === 'string' ? document.createTextNode(part) : makeEl('b', '', part.bold));
    });
    return li;
  }

  // The beginning of the shell's answer when it made the cable but cannot keep it across a restart of the server.
  var kCableNotKept = 'Virtuelles Kabel eingerichtet, übersteht aber keinen Neustart des Audio-Servers: ';

  function connectGuide(name, onClose) {
    var modal = $('#tpl-modal').content.firstElementChild.cloneNode(true);
    var card = $('.modal-card', modal);
    card.classList.add('guide-card');

    var heading = makeEl('h2', 'display-md');
    heading.append('Mit ', makeEl('span', 'grad', name), ' verbinden');
    var intro = makeEl('p', 'muted', name + ' nimmt deine neue Stimme über das virtuelle Mikrofon auf.');

    function makeLine(text) {
      var line = makeEl('div', 'conn-line');
      line.append(makeEl('span', 'conn-mark', '…'), makeEl('span', 'conn-text', text));
      return line;
    }
    var cableLine = makeLine('Virtuelles Mikrofon wird geprüft…');
    var programLine = makeLine(name + ' wird geprüft…');

    // The shell makes the cable on the user's audio server; a plain browser can only point to the download.
    var cableButton = makeEl(
      'button',
      'btn btn-grad sm guide-download',
      SHELL ? 'Virtuelles Kabel einrichten' : 'VB-Cable herunterladen (kostenlos)'
    );
    cableButton.type = 'button';
    cableButton.hidden = true;
    cableButton.addEventListener('click', SHELL ? setUpCable : function () {
      var url = cableDownloadUrl();
      if (url) openExternal(url);
    });

    async function setUpCable() {
      cableButton.disabled = true;
      var made = 'Virtuelles Kabel eingerichtet';
      try {
        await SHELL.invoke('setup_cable', {});
      } catch (e) {
        var text = failureText(e);
        // Made, but only until the audio server restarts: usable now, so the guide goes on as after a success.
        if (text.indexOf(kCableNotKept) !== 0) {
          toast(text);
          cableButton.disabled = false;
          return;
        }
        made = text;
      }
      toast(made);
      // The engine looks for the cable when its audio starts.
      var bridge = ENG();
      if (bridge && state.engineOn) await restartEngineAudio(bridge);
      cableButton.disabled = false;
      check();
    }

    var steps = makeEl('ol', 'guide-steps');
    steps.append(
      guideStep(['Zirpomat-Engine einschalten (Power-Button unten)']),
      guideStep([name + ' öffnen → ', { bold: 'Einstellungen → Sprache & Video' }]),
      guideStep(['Eingabegerät: ', { bold: '„CABLE Output (Zirpomat)“' }, ' wählen']),
      guideStep(['Fertig — deine Squad hört die verwandelte Stimme'])
    );

    var actions = makeEl('div', 'guide-actions');
    function actionButton(text, className, handler) {
      var button = makeEl('button', className, text);
      button.type = 'button';
      button.addEventListener('click', handler);
      actions.appendChild(button);
    }
    function close() {
      modal.remove();
      if (onClose) onClose();
    }
    if (name === 'Discord') {
      actionButton('Discord öffnen', 'btn ghost sm', function () {
        if (SHELL) SHELL.invoke('open_discord', {}).catch(function () {});
      });
    }
    actionButton('Erneut prüfen', 'btn ghost sm', check);
    actionButton('Verstanden', 'btn btn-grad sm', close);

    card.append(heading, intro, cableLine, programLine, cableButton, steps, actions);
    modal.addEventListener('click', function (event) {
      if (event.target === modal) close();
    });
    document.body.appendChild(modal);

    var missingText = SHELL
      ? 'Virtuelles Kabel fehlt — einmalig einrichten'
      : 'VB-Cable fehlt — einmalig installieren';
    async function check() {
      connLine(cableLine, '', 'Virtuelles Mikrofon wird geprüft…');
      connLine(programLine, '', name + ' wird geprüft…');
      var results = await Promise.all([cableInstalled(), procRunning(APP_PROCS[name])]);
      var cable = results[0];
      var running = results[1];
      if (cable === true) connLine(cableLine, 'ok', 'Virtuelles Mikrofon bereit');
      else if (cable === false) connLine(cableLine, 'err', missingText);
      else connLine(cableLine, '', 'Virtuelles Mikrofon (nicht prüfbar)');
      cableButton.hidden = cable !== false;
      if (running === true) connLine(programLine, 'ok', name + ' läuft');
      else if (running === false) connLine(programLine, 'err', name + ' ist nicht geöffnet');
      else connLine(programLine, '', name + ' (nicht prüfbar)');
    }
    check();
  }

  $('#int-discord').addEventListener('click', function () {
    connectGuide('Discord');
  });

  // One pill waits at a time; the first key press anywhere is caught before every other handler.
  var keyCapture = null;
  function renderKeys() {
    var list = $('#key-list');
    list.textContent = '';
    DATA.keybinds.forEach(function (bind) {
      var row = makeEl('div', 'card key-row');
      var pill = makeEl('button', 'key-pill mono', bind.key);
      pill.type = 'button';
      pill.addEventListener('click', function () {
        if (keyCapture) keyCapture.cancel();
        var before = pill.textContent;
        pill.textContent = 'Taste drücken…';
        function onKey(event) {
          event.preventDefault();
          event.stopImmediatePropagation();
          pill.textContent =
            (event.ctrlKey ? 'STRG + ' : '') + (event.shiftKey ? 'UMSCHALT + ' : '') + String(event.key).toUpperCase();
          stop();
        }
        function stop() {
          window.removeEventListener('keydown', onKey, true);
          keyCapture = null;
        }
        window.addEventListener('keydown', onKey, true);
        keyCapture = {
          cancel: function () {
            pill.textContent = before;
            stop();
          },
        };
      });
      row.append(makeEl('span', '', bind.label), pill);
      list.appendChild(row);
    });
  }

  $('#set-flame').addEventListener('change', function (event) {
    FLAME.setEnabled(event.target.checked);
  });

  // Writes the raw stored value; null removes it. Storage may be switched off: the switch still drives the shell.
  function storeAutostart(value) {
    try {
      if (value === null) window.localStorage.removeItem('zp-autostart');
      else window.localStorage.setItem('zp-autostart', value);
    } catch (e) {
      // Nothing to keep without storage.
    }
  }

  $('#set-autostart').addEventListener('change', function (event) {
    var input = event.target;
    var on = input.checked;
    var previous = readStored('zp-autostart');
    storeAutostart(on ? '1' : '0');
    if (!SHELL) return;
    SHELL.invoke('set_autostart', { on: on }).then(
      function () {
        toast(on ? 'Autostart aktiviert' : 'Autostart deaktiviert');
      },
      function () {
        input.checked = !on;
        storeAutostart(previous);
        toast('Autostart konnte nicht gesetzt werden');
      }
    );
  });

  function initAutostartSwitch() {
    $('#set-autostart').checked = readStored('zp-autostart') === '1';
  }

  // ===== Screen: first-run setup =====
  var STARTERS = ['ki-yuki', 'ki-erzaehler', 'ki-roboter'];
  var obStarter = 'ki-roboter';
  var obLevelOff = null;
  var obDemoTimer = null;
  var obDemoStarting = false;

  function obStep(n) {
    [1, 2, 3].forEach(function (i) {
      $('#ob-' + i).hidden = i !== n;
    });
    if (n !== 1 && obLevelOff) {
      obLevelOff();
      obLevelOff = null;
    }
    syncVideos();
    $$('#ob-progress .ob-dot').forEach(function (dot, i) {
      dot.classList.toggle('on', i < n);
    });
    $$('#ob-progress .ob-line').forEach(function (line, i) {
      line.classList.toggle('on', i < n - 1);
    });
    if (n === 1) obMicInit();
    else if (n === 2) obMagicInit();
    else obAppsInit();
  }

  function showOnboarding(step) {
    $('#app').hidden = true;
    $('#onboarding').hidden = false;
    obStep(step || 1);
  }

  async function obMicInit() {
    var barBox = $('#ob-bars');
    if (!barBox.children.length) for (var i = 0; i < 16; i++) barBox.appendChild(makeEl('i'));
    var bars = $$('i', barBox);
    var timer = null;
    var timeout = new Promise(function (resolve) {
      timer = setTimeout(function () {
        resolve(false);
      }, 6000);
    });
    var open = await Promise.race([AUDIO.initMic(), timeout]);
    clearTimeout(timer);
    var next = $('#ob-1-next');
    var hint = $('#ob-1-hint');
    if (!open) {
      $('#ob-mic-error').hidden = false;
      hint.textContent = 'Wir hören nichts – prüfe dein Mikrofon.';
      next.disabled = false;
      return;
    }
    $('#ob-mic-error').hidden = true;
    var signalStart = null;
    if (obLevelOff) obLevelOff();
    var db = $('#ob-db');
    obLevelOff = AUDIO.onLevel(function (level) {
      // Only what changed is written, so a silent microphone draws nothing.
      bars.forEach(function (bar, i) {
        var value = Math.max(4, 100 * (level.bars[i] || 0)) + '%';
        if (bar.style.height !== value) bar.style.height = value;
      });
      var dbText = level.db <= -60 ? '–∞' : String(Math.round(level.db));
      if (db.textContent !== dbText) db.textContent = dbText;
      if (level.db > -40) {
        var now = performance.now();
        if (signalStart === null) signalStart = now;
        if (now - signalStart > 600 && next.disabled) {
          next.disabled = false;
          hint.textContent = '✓ Signal erkannt – sieht gut aus.';
        }
      }
    });
  }

  $('#ob-sound-settings').hidden = !!SHELL;
  $('#ob-mic-retry').addEventListener('click', function () {
    window.location.reload();
  });
  $('#ob-1-next').addEventListener('click', function () {
    obStep(2);
  });

  function obStopDemo() {
    clearTimeout(obDemoTimer);
    obDemoTimer = null;
    AUDIO.stopMonitor();
    $('#ob-micbtn').classList.remove('live');
  }

  // Marks the starter of that voice id as chosen (none when the voice is no starter).
  function obChooseStarter(id) {
    obStarter = id;
    $$('#ob-starters .starter').forEach(function (button) {
      button.classList.toggle('on', button.dataset.voice === id);
    });
  }

  function obMagicInit() {
    var row = $('#ob-starters');
    row.textContent = '';
    STARTERS.forEach(function (id) {
      var voice = voiceById(id);
      if (!voice) return;
      var button = makeEl('button', 'starter' + (id === obStarter ? ' on' : ''));
      button.type = 'button';
      button.dataset.voice = id;
      button.append(makeImg(voice.img), makeEl('span', '', voice.name));
      button.addEventListener('click', function () {
        obChooseStarter(id);
        readVoiceReply(voice, AUDIO.setMonitorPreset(voice.preset), function (engineVoice) {
          if (obStarter === id) obChooseStarter(engineVoice.id);
        });
      });
      row.appendChild(button);
    });
  }

  $('#ob-micbtn').addEventListener('click', async function () {
    var button = $('#ob-micbtn');
    if (AUDIO.monitorOn) {
      obStopDemo();
      return;
    }
    if (obDemoStarting) return;
    obDemoStarting = true;
    try {
      await AUDIO.initMic();
    } finally {
      obDemoStarting = false;
    }
    var voice = voiceById(obStarter);
    var hint = $('#ob-2-hint');
    if (AUDIO.startMonitor(voice.preset)) {
      button.classList.add('live');
      hint.textContent = 'Du hörst dich jetzt als „' + voice.name + '“. Tippe erneut zum Stoppen.';
      clearTimeout(obDemoTimer);
      obDemoTimer = setTimeout(obStopDemo, 8000);
    } else {
      hint.textContent = 'Kein Mic-Signal – hier eine Hörprobe stattdessen.';
      AUDIO.preview(voice.preset);
    }
    $('#ob-2-next').hidden = false;
    $('#ob-2-retry').hidden = false;
  });

  function obToStep3(event) {
    if (event) event.preventDefault();
    obStopDemo();
    obStep(3);
  }
  $('#ob-2-next').addEventListener('click', obToStep3);
  $('#ob-2-skip').addEventListener('click', obToStep3);
  $('#ob-2-retry').addEventListener('click', function () {
    obStopDemo();
    obMagicInit();
  });

  function obAppsInit() {
    var grid = $('#ob-apps');
    grid.textContent = '';
    DATA.apps.forEach(function (app) {
      var card = makeEl('div', 'card ob-app' + (app.detected ? '' : ' off'));
      card.dataset.app = app.id;
      card.append(makeEl('span', 'ob-app-icon', app.icon), makeEl('b', 'ob-app-name', app.name));
      if (app.detected) {
        var button = makeEl('button', 'btn btn-grad sm', 'Verbinden');
        button.type = 'button';
        button.addEventListener('click', function () {
          connectGuide(app.name, function () {
            card.classList.add('done');
            button.replaceWith(makeEl('span', 'ob-done', '● Eingerichtet'));
          });
        });
        card.appendChild(button);
      } else {
        card.appendChild(makeEl('span', 'muted', 'Nicht installiert'));
      }
      grid.appendChild(card);
    });
  }

  function finishOnboarding(event) {
    if (event) event.preventDefault();
    try {
      window.localStorage.setItem('zp-onboarded', '1');
    } catch (e) {
      // Storage switched off: the setup shows again at the next start.
    }
    state.onboarded = true;
    obStopDemo();
    showMain();
    toast('Willkommen beim Zirpomat ⚡');
  }
  $('#ob-3-next').addEventListener('click', finishOnboarding);
  $('#ob-3-skip').addEventListener('click', finishOnboarding);

  // ===== Screen: account sign-in =====
  function firstName(record) {
    if (!record) return 'du';
    var name = typeof record.name === 'string' ? record.name.trim() : '';
    if (name) return name.split(/\s+/)[0];
    return String(record.email).split('@')[0];
  }

  function initials(record) {
    var name = typeof record.name === 'string' ? record.name.trim() : '';
    var words = (name || String(record.email).trim()).split(/\s+/).slice(0, 2);
    return words
      .map(function (word) {
        return Array.from(word)[0] || '';
      })
      .join('')
      .toUpperCase();
  }

  function applyAccount() {
    var record = ACCOUNT.session();
    $('#home-user').textContent = firstName(record);
    $('#chip-name').textContent = record ? firstName(record) : 'Konto';
    $('#chip-sub').textContent = record ? '' : 'Nicht angemeldet';
    $('#chip-ava').textContent = record ? initials(record) : '—';
    if (record) $('#konto-email').textContent = record.email;
  }

  function showLogin() {
    $('#onboarding').hidden = true;
    $('#app').hidden = true;
    $('#login-screen').hidden = false;
  }

  function servicePage(path) {
    if (ACCOUNT.origin) openExternal(ACCOUNT.origin + path);
  }

  var signingIn = false;
  $('#login-form').addEventListener('submit', async function (event) {
    event.preventDefault();
    if (signingIn) return;
    signingIn = true;
    var button = $('#login-btn');
    var message = $('#login-msg');
    button.disabled = true;
    button.textContent = 'Verbinde…';
    message.textContent = '';
    try {
      var record = await ACCOUNT.login($('#li-email').value, $('#li-pw').value);
      applyAccount();
      $('#login-screen').hidden = true;
      enterApp();
      toast('Willkommen zurück, ' + firstName(record) + ' ⚡');
    } catch (error) {
      var network = error && (error.network || error.message === 'Failed to fetch');
      message.textContent = network
        ? 'Keine Verbindung zum Konto-Server – prüfe dein Internet.'
        : String((error && error.message) || error);
    } finally {
      button.disabled = false;
      button.textContent = 'Anmelden';
      signingIn = false;
    }
  });

  $('#login-signup').addEventListener('click', function (event) {
    event.preventDefault();
    servicePage('/anmelden');
  });

  $('#konto-open-web').addEventListener('click', function () {
    servicePage('/konto');
  });

  $('#user-chip').addEventListener('click', function () {
    if (ACCOUNT.session()) {
      navTo('einstellungen');
      showSettingsPane('konto');
    } else {
      showLogin();
    }
  });

  $('#konto-logout').addEventListener('click', function () {
    ACCOUNT.logout().finally(function () {
      window.location.reload();
    });
  });

  // ===== Boot =====
  // A failing step must not stop the splash: its error is rethrown outside the boot, where the collector sees it.
  function bootStep(step) {
    try {
      step();
    } catch (error) {
      setTimeout(function () {
        throw error;
      });
    }
  }

  bootStep(function () {
    FLAME.start();
  });
  bootStep(readStoredLists);
  bootStep(renderChips);
  bootStep(renderGrid);
  bootStep(renderTrending);
  bootStep(renderRecent);
  bootStep(renderSoundboard);
  bootStep(renderLab);
  bootStep(renderCustomVoices);
  bootStep(wireMeter);
  bootStep(function () {
    setInterval(pollStats, 1500);
  });
  bootStep(function () {
    if (!SHELL && AUDIO) AUDIO.initMic().catch(function () {});
  });
  bootStep(applyAccount);
  bootStep(renderAppTable);
  bootStep(renderKeys);
  bootStep(renderGames);
  bootStep(initAutostartSwitch);
  runSplash(function () {
    if (!ACCOUNT.session()) showLogin();
    else enterApp();
  });
})();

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
    }, 520);
  }

  function showMain() {
    $('#onboarding').hidden = true;
    $('#app').hidden = false;
  }

  function enterApp() {
    if (!state.onboarded) showOnboarding(1);
    else showMain();
  }

  // ===== Screen: home and control bar =====

  // ===== Screen: voices =====

  // ===== Screen: soundboard =====

  // ===== Screen: voice lab =====

  // ===== Screen: game profiles =====

  // ===== Screen: settings =====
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

  // ===== Screen: first-run setup =====
  function obStep(n) {
    [1, 2, 3].forEach(function (i) {
      $('#ob-' + i).hidden = i !== n;
    });
    $$('#ob-progress .ob-dot').forEach(function (dot, i) {
      dot.classList.toggle('on', i < n);
    });
    $$('#ob-progress .ob-line').forEach(function (line, i) {
      line.classList.toggle('on', i < n - 1);
    });
  }

  function showOnboarding(step) {
    $('#app').hidden = true;
    $('#onboarding').hidden = false;
    obStep(step || 1);
  }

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
  bootStep(function () {
    if (!SHELL && AUDIO) AUDIO.initMic().catch(function () {});
  });
  bootStep(applyAccount);
  runSplash(function () {
    if (!ACCOUNT.session()) showLogin();
    else enterApp();
  });
})();

// Custom title bar: only with the shell's script interface and its window part; otherwise the bar stays hidden.
(function () {
  'use strict';
  var shell = window.__ZP_SHELL__;
  if (!shell || !shell.window || typeof shell.window.getCurrent !== 'function') return;
  var bar = document.getElementById('titlebar');
  if (!bar) return;

  document.body.classList.add('in-shell');
  var win = shell.window.getCurrent();

  // A failed window operation changes nothing on the page; the rejection is consumed so it does not surface.
  function act(name) {
    try {
      var result = win[name]();
      if (result && typeof result.catch === 'function') result.catch(function () {});
    } catch (e) {
      /* the window operation is unavailable */
    }
  }

  document.getElementById('tb-min').addEventListener('click', function () { act('minimize'); });
  document.getElementById('tb-max').addEventListener('click', function () { act('toggleMaximize'); });
  document.getElementById('tb-close').addEventListener('click', function () { act('close'); });
  bar.addEventListener('dblclick', function (event) {
    if (event.target.closest && event.target.closest('#tb-min, #tb-max, #tb-close')) return;
    act('toggleMaximize');
  });
})();

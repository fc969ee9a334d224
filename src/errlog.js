// Error collector: first script, so it sees the errors of every later one. Exports window.__errors.
(function () {
  'use strict';
  var errors = [];
  window.__errors = errors;

  function append(text) {
    errors.push(String(text));
    var mirror = document.getElementById('__errors');
    if (mirror) mirror.textContent = errors.join(' | ');
  }

  // Script errors reach the window; failed media loads do not bubble, so they are caught in the capture phase.
  window.addEventListener('error', function (event) {
    if (event.target === window || !event.target || !event.target.tagName) append(event.message);
  });
  document.addEventListener(
    'error',
    function (event) {
      var el = event.target;
      if (!el) return;
      if (el.tagName !== 'IMG' && el.tagName !== 'VIDEO') return;
      var src = el.getAttribute('src') || '';
      // In the shell a packaged video plays from a blob: address; its src property keeps the packaged path.
      if (src.indexOf('blob:') === 0 && typeof el.src === 'string' && el.src.indexOf('blob:') !== 0) src = el.src;
      append('404:' + src);
    },
    true
  );
})();

// Flame-trail cursor on its full-viewport canvas. Exports ZP_FLAME.
(function () {
  'use strict';
  var enabled = true;
  var started = false;
  var canvas = null;
  var g = null;
  var particles = [];
  var pending = false;
  var lastFrameAt = 0; // time of the frame drawn last, or 0 when no frame runs
  var x = 0;
  var y = 0;

  function fit() {
    canvas.width = window.innerWidth;
    canvas.height = window.innerHeight;
  }

  function clear() {
    g.clearRect(0, 0, canvas.width, canvas.height);
  }

  function disc(px, py, r, color) {
    g.fillStyle = color;
    g.beginPath();
    g.arc(px, py, Math.max(0, r), 0, Math.PI * 2);
    g.fill();
  }

  // Particles move and fade by the time that passed, counted in 60 Hz frames: a machine that draws few frames ends
  // the trail as soon as a fast one does, instead of drawing it for as many frames. A long pause counts as a few.
  var kFrameMs = 1000 / 60;
  var kMaxStepFrames = 6;

  function frame() {
    pending = false;
    var now = performance.now();
    var steps = lastFrameAt ? Math.min(kMaxStepFrames, (now - lastFrameAt) / kFrameMs) : 1;
    lastFrameAt = now;
    clear();
    if (enabled) {
      g.globalCompositeOperation = 'lighter';
      for (var i = particles.length - 1; i >= 0; i--) {
        var p = particles[i];
        p.x += p.vx * steps;
        p.y += p.vy * steps;
        p.life -= p.decay * steps;
        if (p.life <= 0) {
          particles.splice(i, 1);
          continue;
        }
        var hue = 182 + 86 * (1 - p.life);
        disc(p.x, p.y, 2.4 * p.r * p.life, 'hsla(' + hue + ',100%,55%,' + 0.16 * p.life + ')');
        disc(p.x, p.y, p.r * p.life, 'hsla(' + hue + ',100%,' + (56 + 18 * p.life) + '%,' + 0.7 * p.life + ')');
      }
      g.globalCompositeOperation = 'source-over';
    } else {
      particles.length = 0;
    }
    // Frames only while particles live: a resting pointer leaves nothing to draw, so nothing is drawn.
    if (particles.length > 0) {
      pending = true;
      requestAnimationFrame(frame);
    } else {
      lastFrameAt = 0;
    }
  }

  function onMove(event) {
    if (!enabled) return;
    var px = x;
    var py = y;
    x = event.clientX;
    y = event.clientY;
    var dx = x - px;
    var dy = y - py;
    var n = Math.min(8, 2 + Math.floor(Math.sqrt(dx * dx + dy * dy) / 5));
    for (var i = 0; i < n; i++) {
      particles.push({
        x: x + (Math.random() - 0.5) * 6,
        y: y + 4 + (Math.random() - 0.5) * 6,
        vx: (Math.random() - 0.5) * 0.8 - 0.06 * dx,
        vy: -0.5 - 0.9 * Math.random() - 0.012 * Math.abs(dy),
        life: 1,
        decay: 0.02 + 0.03 * Math.random(),
        r: 3 + 4 * Math.random(),
      });
    }
    if (!pending) frame();
  }

  function start() {
    if (started) return;
    started = true;
    if (!window.matchMedia || !window.matchMedia('(hover: hover) and (pointer: fine)').matches) return;
    canvas = document.getElementById('flame-cursor');
    if (!canvas || !canvas.getContext) return;
    g = canvas.getContext('2d');
    if (!g) return;
    fit();
    window.addEventListener('resize', fit);
    x = window.innerWidth / 2;
    y = window.innerHeight / 2;
    window.addEventListener('mousemove', onMove, { passive: true });
  }

  function setEnabled(on) {
    enabled = !!on;
    document.body.classList.toggle('no-flame', !enabled);
  }

  window.ZP_FLAME = Object.freeze({
    start: start,
    setEnabled: setEnabled,
    get enabled() {
      return enabled;
    },
  });
})();

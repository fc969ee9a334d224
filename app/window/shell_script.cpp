#include "window/shell_script.h"

#include <string>

namespace zp::window {

std::string_view invokeMessagesSource() {
  return R"zpjs((cmd, text, sendPiece) => {
  const kPieceLength = 1 << 20;
  let at = 0;
  while (text.length - at > kPieceLength) {
    // A piece that ended inside a surrogate pair would lose, in the shell's conversion, all text after it.
    let end = at + kPieceLength;
    const last = text.charCodeAt(end - 1);
    if (last >= 0xd800 && last <= 0xdbff) end -= 1;
    sendPiece(`{"kind":"args","length":${text.length}}\n${text.slice(at, end)}`);
    at = end;
  }
  return `${JSON.stringify({ kind: 'invoke', cmd })}\n${text.slice(at)}`;
})zpjs";
}

namespace {

// The script around the source of its invoke messages, which sits between the two.
constexpr std::string_view kScriptHead = R"zpjs((() => {
  'use strict';
  if (window.top !== window || location.protocol !== 'zp:' || location.host !== 'localhost') return;
  const channel = window.webkit.messageHandlers.zpShell;
  const postMessage = channel.postMessage.bind(channel);

  // Every message answers {ok, value} or {ok: false, error}; a failure rejects with the plain error text.
  const post = async (text) => {
    const answer = JSON.parse(await postMessage(text));
    if (!answer.ok) throw answer.error;
    return answer.value;
  };
  const call = (message) => post(JSON.stringify(message));

  // The arguments follow the message's head on a line of their own, so the shell parses the head alone. Large ones
  // go ahead in pieces: the shell's main thread takes a string in one stretch, which grows steeply with its size.
  const invokeMessages = )zpjs";
constexpr std::string_view kScriptTail = R"zpjs(;
  const invoke = (cmd, args = {}) => {
    if (typeof cmd !== 'string') return Promise.reject('Befehlsname muss ein Text sein');
    if (args === null || typeof args !== 'object' || Array.isArray(args)) {
      return Promise.reject('Argumente müssen ein Objekt sein');
    }
    return post(invokeMessages(cmd, JSON.stringify(args), (piece) => post(piece).catch(() => {})));
  };

  // Events arrive through one pending call that the shell answers with the events emitted since the last one. The
  // shell drops events of names without a listener, so it is told the names; a new document has none yet.
  call({ kind: 'document' }).catch(() => {});
  const listeners = new Map();
  const tellListened = () => call({ kind: 'listening', names: [...listeners.keys()] });
  let nextListenerId = 1;
  let pumping = false;
  const pump = async () => {
    for (;;) {
      let events;
      try {
        events = await call({ kind: 'events' });
      } catch (error) {
        pumping = false;
        return;
      }
      for (const { event, payload } of events) {
        for (const [id, handler] of [...(listeners.get(event) || new Map())]) {
          try {
            handler({ event, id, payload });
          } catch (error) {
            setTimeout(() => { throw error; });
          }
        }
      }
    }
  };
  const listen = (name, handler) => {
    if (typeof name !== 'string' || typeof handler !== 'function') {
      return Promise.reject('listen braucht einen Ereignisnamen und eine Funktion');
    }
    const id = nextListenerId++;
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, handler);
    if (!pumping) {
      pumping = true;
      pump();
    }
    const unlisten = () => {
      const handlers = listeners.get(name);
      if (!handlers || !handlers.delete(id) || handlers.size > 0) return;
      listeners.delete(name);
      tellListened().catch(() => {});
    };
    // Resolves once the shell knows the name: every event emitted from then on reaches the handler.
    return tellListened().then(() => unlisten);
  };

  const windowCall = (action) => () => call({ kind: 'window', action });
  const mainWindow = Object.freeze({
    label: 'main',
    minimize: windowCall('minimize'),
    maximize: windowCall('maximize'),
    unmaximize: windowCall('unmaximize'),
    toggleMaximize: windowCall('toggleMaximize'),
    close: windowCall('close'),
    startDragging: windowCall('startDragging'),
  });

  Object.defineProperty(window, '__ZP_SHELL__', {
    value: Object.freeze({
      invoke,
      event: Object.freeze({ listen }),
      window: Object.freeze({ getCurrent: () => mainWindow }),
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });

  // Drag region: a primary press on the very element that carries the attribute arms a move, which starts only
  // once the pointer travels a few pixels, so clicks and double-clicks still reach the page.
  const kDragThreshold = 4;
  const kControls = 'button, a, input, select, textarea, option, label, summary, [contenteditable]';
  let armed = null;
  document.addEventListener('mousedown', (e) => {
    armed = null;
    const target = e.target;
    if (e.button !== 0 || !(target instanceof Element)) return;
    if (!target.hasAttribute('data-zp-drag-region') || target.matches(kControls)) return;
    armed = { x: e.screenX, y: e.screenY };
  }, true);
  document.addEventListener('mousemove', (e) => {
    if (!armed) return;
    if ((e.buttons & 1) === 0) {
      armed = null;
      return;
    }
    if (Math.abs(e.screenX - armed.x) > kDragThreshold || Math.abs(e.screenY - armed.y) > kDragThreshold) {
      armed = null;
      call({ kind: 'window', action: 'startDragging' }).catch(() => {});
    }
  }, true);
  document.addEventListener('mouseup', () => { armed = null; }, true);

  // The window's resize zones along its border leave the drag regions' controls (the title bar's buttons) to the
  // page: their rectangles go to the shell whenever the layout may have moved them.
  let reported = null;
  let reportPending = false;
  const reportControls = () => {
    reportPending = false;
    const rects = [];
    for (const region of document.querySelectorAll('[data-zp-drag-region]')) {
      for (const control of region.querySelectorAll(kControls)) {
        const r = control.getBoundingClientRect();
        if (r.width > 0 && r.height > 0) rects.push([r.left, r.top, r.width, r.height]);
      }
    }
    const text = JSON.stringify(rects);
    if (text === reported) return;
    reported = text;
    call({ kind: 'controls', rects }).catch(() => {});
  };
  const scheduleReport = () => {
    if (reportPending) return;
    reportPending = true;
    requestAnimationFrame(reportControls);
  };
  const sizes = new ResizeObserver(scheduleReport);
  document.addEventListener('DOMContentLoaded', () => {
    sizes.observe(document.documentElement);
    for (const region of document.querySelectorAll('[data-zp-drag-region]')) {
      sizes.observe(region);
      for (const control of region.querySelectorAll(kControls)) sizes.observe(control);
    }
    scheduleReport();
  });
  window.addEventListener('resize', scheduleReport);

  // Media cannot play from the scheme itself: every audio or video source on it is fetched once into a blob: URL.
  // The element's src still reports the packaged path, so error reports name the real file.
  const mediaSrc = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, 'src');
  const sourceSrc = Object.getOwnPropertyDescriptor(HTMLSourceElement.prototype, 'src');
  const setAttribute = Element.prototype.setAttribute;
  const removeAttribute = Element.prototype.removeAttribute;
  const getAttribute = Element.prototype.getAttribute;
  const nativePlay = HTMLMediaElement.prototype.play;
  const originals = new WeakMap();
  const adopting = new WeakMap();  // element -> promise settled once its blob (or its fallback) is in place
  const blobs = new Map();

  const packagedUrl = (value) => {
    if (typeof value !== 'string' || value === '') return null;
    try {
      const url = new URL(value, document.baseURI);
      return url.protocol === 'zp:' && url.host === 'localhost' ? url : null;
    } catch (error) {
      return null;
    }
  };
  const blobFor = (url) => {
    const key = url.pathname;
    if (!blobs.has(key)) {
      const pending = fetch(url.href)
        .then((response) => {
          if (!response.ok) throw new Error(`HTTP ${response.status}`);
          // A path not in the package is answered with the page itself, which is no medium.
          if (!/^(audio|video)\//.test(response.headers.get('content-type') || '')) throw new Error('kein Medium');
          return response.blob();
        })
        .then((blob) => URL.createObjectURL(blob));
      pending.catch(() => blobs.delete(key));
      blobs.set(key, pending);
    }
    return blobs.get(key);
  };
  let empty = null;
  const emptyBlob = () => (empty ??= URL.createObjectURL(new Blob([])));
  const isMedia = (el) => el instanceof HTMLMediaElement || el instanceof HTMLSourceElement;
  const reload = (el) => {
    const media = el instanceof HTMLSourceElement ? el.parentElement : el;
    if (media instanceof HTMLMediaElement) media.load();
  };
  const adopt = (el) => {
    const url = packagedUrl(getAttribute.call(el, 'src'));
    if (!url) return;
    originals.set(el, url.href);
    removeAttribute.call(el, 'src');
    reload(el);
    const media = el instanceof HTMLSourceElement ? el.parentElement : el;
    const settled = blobFor(url).then(
      (blobUrl) => {
        if (originals.get(el) !== url.href) return;
        setAttribute.call(el, 'src', blobUrl);
        if (el instanceof HTMLSourceElement) reload(el);
      },
      () => {
        // An empty blob fails at once with the element's own error; src still names the packaged file.
        if (originals.get(el) !== url.href) return;
        setAttribute.call(el, 'src', emptyBlob());
        if (el instanceof HTMLSourceElement) reload(el);
      });
    if (media instanceof HTMLMediaElement) {
      adopting.set(media, settled);
      settled.then(() => {
        if (adopting.get(media) === settled) adopting.delete(media);
      });
    }
  };
  // A play() asked for while the blob is still on its way starts once it is in place.
  HTMLMediaElement.prototype.play = function () {
    const pending = adopting.get(this);
    return pending ? pending.then(() => nativePlay.call(this)) : nativePlay.call(this);
  };
  const forget = (el, value) => {
    if (!packagedUrl(value)) originals.delete(el);
  };

  for (const [proto, descriptor] of [[HTMLMediaElement.prototype, mediaSrc], [HTMLSourceElement.prototype, sourceSrc]]) {
    Object.defineProperty(proto, 'src', {
      configurable: true,
      enumerable: descriptor.enumerable,
      get() { return originals.get(this) ?? descriptor.get.call(this); },
      set(value) {
        forget(this, String(value));
        descriptor.set.call(this, value);
        adopt(this);
      },
    });
  }
  Element.prototype.setAttribute = function (name, value) {
    const isSrc = isMedia(this) && String(name).toLowerCase() === 'src';
    if (isSrc) forget(this, String(value));
    setAttribute.call(this, name, value);
    if (isSrc) adopt(this);
  };
  const NativeAudio = window.Audio;
  const Audio = function (src) {
    const audio = new NativeAudio();
    audio.preload = 'auto';
    if (src !== undefined) audio.src = src;
    return audio;
  };
  Audio.prototype = NativeAudio.prototype;
  window.Audio = Audio;

  const adoptTree = (node) => {
    if (!(node instanceof Element)) return;
    if (isMedia(node)) adopt(node);
    for (const el of node.querySelectorAll('audio, video, source')) adopt(el);
  };
  new MutationObserver((records) => {
    for (const record of records) {
      if (record.type === 'attributes') {
        if (isMedia(record.target)) adopt(record.target);
      } else {
        record.addedNodes.forEach(adoptTree);
      }
    }
  }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['src'] });
})();
)zpjs";

}  // namespace

std::string_view shellScriptSource() {
  static const std::string source = std::string(kScriptHead).append(invokeMessagesSource()).append(kScriptTail);
  return source;
}

}  // namespace zp::window

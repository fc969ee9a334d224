// The page's pending animation frames, tracked from before its scripts run: a page at rest asks for none.

// An init script: keeps the ids of the frames asked for and not yet run in window.__pendingFrames.
export function trackFrames() {
  const pending = new Set();
  window.__pendingFrames = pending;
  const request = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => {
    const id = request((time) => {
      pending.delete(id);
      callback(time);
    });
    pending.add(id);
    return id;
  };
}

// Waits until the page asks for no animation frame any more.
export const framesStop = (page) =>
  page.waitForFunction(() => window.__pendingFrames.size === 0, null, { polling: 100, timeout: 120000 });

// The number of frames asked for and not yet run.
export const pendingFrames = (page) => page.evaluate(() => window.__pendingFrames.size);

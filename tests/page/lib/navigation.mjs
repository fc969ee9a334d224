// Moving through the page's screens as a user does, and waiting for what has just appeared to stand still.

// Resolves once the element and what it holds have ended their one-off animations (the endless ones go on): a click
// while they rise can land where its target has just left.
export const settled = (page, id) =>
  page.evaluate(
    (elementId) =>
      Promise.all(
        document
          .getElementById(elementId)
          .getAnimations({ subtree: true })
          .filter((a) => a.effect.getComputedTiming().endTime !== Infinity)
          .map((a) => a.finished.catch(() => {}))  // a hidden element cancels its animations
      ),
    id
  );

// Opens a screen of the main window through its sidebar entry.
export async function openScreen(page, screen) {
  await page.click(`.nav-item[data-screen="${screen}"]`);
  await settled(page, `screen-${screen}`);
}

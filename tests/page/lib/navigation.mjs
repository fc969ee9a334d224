// Moving through the page's screens as a user does, and letting what has just appeared stand still at once.

// Ends the one-off animations of the element and what it holds at once, as if they had run out (the endless ones go
// on): a click while they rise can land where its target has just left, and waiting them out in real time would cost
// each case most of a second on a loaded machine.
export const settled = (page, id) =>
  page.evaluate((elementId) => {
    for (const animation of document.getElementById(elementId).getAnimations({ subtree: true })) {
      if (animation.effect.getComputedTiming().endTime !== Infinity) animation.finish();
    }
  }, id);

// Opens a screen of the main window through its sidebar entry.
export async function openScreen(page, screen) {
  await page.click(`.nav-item[data-screen="${screen}"]`);
  await settled(page, `screen-${screen}`);
}

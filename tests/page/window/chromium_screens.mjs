// Pictures of the screen tour in Chromium, to set beside the real window's pictures of the same steps:
//   node tests/page/window/chromium_screens.mjs <folder>
// writes <folder>/<width>x<height>/<step>.png at both window sizes.
import fs from 'node:fs';
import path from 'node:path';
import { startHarness, unreachableOrigin } from '../lib/harness.mjs';

const kSizes = [
  { width: 1202, height: 676 },
  { width: 1600, height: 950 },
];
const tour = JSON.parse(fs.readFileSync(new URL('./screen_tour.json', import.meta.url), 'utf8'));
const folder = process.argv[2];
if (!folder) {
  console.error('usage: chromium_screens.mjs <folder>');
  process.exit(2);
}

// Runs a step's code in the page; a reload under way counts as "not yet".
async function run(page, body) {
  try {
    return await page.evaluate(`(async () => { ${tour.prelude} ${body} })()`);
  } catch {
    return false;
  }
}

const harness = await startHarness();
const cleanups = [];
try {
  for (const viewport of kSizes) {
    const out = path.join(folder, `${viewport.width}x${viewport.height}`);
    fs.mkdirSync(out, { recursive: true });
    const { page } = await harness.open(
      { after: (cleanup) => cleanups.push(cleanup) },
      { shell: true, mic: 'granted', viewport, accountOrigin: await unreachableOrigin() }
    );
    for (const step of tour.steps) {
      if ((await run(page, step.body ?? 'return true;')) !== true) throw new Error(`${step.name}: its body failed`);
      const deadline = Date.now() + 60000;
      while (step.until && (await run(page, step.until)) !== true) {
        if (Date.now() > deadline) throw new Error(`${step.name}: never ready`);
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      await page.screenshot({ path: path.join(out, `${step.name}.png`) });
      console.log(path.join(out, `${step.name}.png`));
    }
    // The harness serves the next size from the same browser context once this one is taken off.
    for (const cleanup of cleanups.splice(0)) await cleanup();
  }
} finally {
  for (const cleanup of cleanups) await cleanup();
  await harness.close();
}

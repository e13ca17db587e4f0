// A stroke on the whole application renders App once, at the pointer-up: the live stroke stays
// inside the canvas. React's commits are watched through its developer-tools hook, which sees
// every commit and whether App's own function ran in it.
import { expect, test } from "vitest";
import { skipSetup } from "./app-page";
import { countBoardInputs } from "./board-marks";
import { BOARD_SERVER, frames, shown } from "./canvas-board";
import { openBlank, setUpBrowserPage } from "./harness";

const web = setUpBrowserPage({ server: BOARD_SERVER, blank: false });

// Installed before React loads; a commit counts for App when App's fiber did work in it.
const HOOK = `
window.__appCommits = 0;
window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
  supportsFiber: true,
  renderers: new Map(),
  inject(renderer) { this.renderers.set(1, renderer); return 1; },
  checkDCE() {},
  onScheduleFiberRoot() {},
  onCommitFiberUnmount() {},
  onPostCommitFiberRoot() {},
  onCommitFiberRoot(_id, root) {
    const PERFORMED_WORK = 1;
    const stack = [root.current];
    while (stack.length) {
      const f = stack.pop();
      if (f.type && f.type.name === "App") {
        if ((f.flags & PERFORMED_WORK) !== 0) window.__appCommits++;
        return;
      }
      if (f.sibling) stack.push(f.sibling);
      if (f.child) stack.push(f.child);
    }
  },
};`;

test("a 200-move stroke renders App exactly once, at the pointer-up", async () => {
  const { page } = web;
  await page.addInitScript(HOOK);
  await openBlank(page, web.url);
  await page.evaluate(async () => {
    const m = await window.__load("/tests/e2e/app-mount.tsx");
    (m.mount as () => void)();
  });
  await skipSetup(page);
  await page.waitForSelector(".pager");
  // The first draws and the autosave of the skipped setup settle: the document is stored, and
  // the frames after it show whatever its answer changed.
  await page.waitForFunction(
    () => JSON.parse(localStorage.getItem("inkora.doc") ?? "{}").setupSkipped === true,
  );
  await frames(page, 3);
  const commits = () =>
    page.evaluate(() => (window as unknown as { __appCommits: number }).__appCommits);
  const before = await commits();
  expect(before).toBeGreaterThan(0);

  await page.evaluate(countBoardInputs);
  await page.mouse.move(300, 300);
  await page.mouse.down();
  for (let i = 1; i <= 200; i++) await page.mouse.move(300 + i * 3, 300 + 40 * Math.sin(i / 10));
  // The frame that took in every move.
  await shown(page);
  expect(await commits()).toBe(before);
  await page.mouse.up();
  await shown(page);
  expect(await commits()).toBe(before + 1);
  expect(await page.isEnabled('button[aria-label="Undo"]')).toBe(true);
});

import { expect, test } from "vitest";
import { openBlank, setUpBrowserPage } from "./harness";

const web = setUpBrowserPage({ blank: false });

test("a source module imports and runs in the page", async () => {
  await openBlank(web.page, web.url);
  const label = await web.page.evaluate(async () => {
    const m = await window.__load("/shell/js/window.ts");
    return typeof m.setFullscreen;
  });
  expect(label).toBe("function");
});

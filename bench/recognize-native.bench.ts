// recognizeShape timed in the real host window (WebKit), one run: the page module is bundled here
// into one script and run through WebDriver in the board's page. Needs INKORA_BIN and an X display.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { rolldown } from "rolldown";
import { bench, describe } from "vitest";
import { Session } from "../tests/functional/webdriver";
import { report, type RecognizeFigures } from "./recognize-page";

// The bundle's global inside the script; the script's own scope, so the page keeps nothing.
const GLOBAL = "recognizeBench";

async function pageScript(): Promise<string> {
  const bundle = await rolldown({ input: join(import.meta.dirname, "recognize-page.ts") });
  try {
    const { output } = await bundle.generate({ format: "iife", name: GLOBAL });
    return output[0].code;
  } finally {
    await bundle.close();
  }
}

async function measure(): Promise<RecognizeFigures> {
  const code = await pageScript();
  const home = mkdtempSync(join(tmpdir(), "inkora-recognize-"));
  let session: Session | undefined;
  try {
    session = await Session.launch({ env: { XDG_DATA_HOME: home } });
    return await session.execute<RecognizeFigures>(`${code}\nreturn ${GLOBAL}.run();`);
  } finally {
    await session?.close().catch(() => {});
    rmSync(home, { recursive: true, force: true });
  }
}

const enabled = !!process.env.INKORA_BIN;

if (enabled) console.log(report("the host window (WebKit)", await measure()));

describe.skipIf(!enabled)("recognizeShape in the host window", () => {
  bench(
    "figures above were measured in the page; this times one start of the window",
    async () => {
      const home = mkdtempSync(join(tmpdir(), "inkora-recognize-"));
      const s = await Session.launch({ env: { XDG_DATA_HOME: home } });
      await s.close();
      rmSync(home, { recursive: true, force: true });
    },
    { iterations: 1, time: 0 },
  );
});

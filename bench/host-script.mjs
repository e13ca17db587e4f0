// Runs one asynchronous script in the real host window through WebKitWebDriver and answers its
// value: the window is started on a private data folder, given `settleMs` to load, then closed.
/* global process, setTimeout, fetch */
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Polls of the driver's status before giving up on it: 10 s.
const DRIVER_POLLS = 200;
// A script's own limit in the window: the slowest loop measured stays well inside it.
const SCRIPT_LIMIT_MS = 120_000;

const port = () =>
  new Promise((resolve) => {
    const s = createServer().listen(0, "127.0.0.1", () => {
      const p = s.address().port;
      s.close(() => resolve(p));
    });
  });

async function call(base, method, path, body) {
  const r = await fetch(base + path, {
    method,
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const j = await r.json().catch(() => ({}));
  if (!r.ok) throw new Error(JSON.stringify(j));
  return j.value;
}

/** `script` is a function body taking its callback last (WebDriver's asynchronous scripts). */
export async function runInHost({ bin, gpu, settleMs, script, closeWindow = false }) {
  const p = await port();
  const data = mkdtempSync(join(tmpdir(), "inkora-bench-"));
  const driver = spawn("/usr/bin/WebKitWebDriver", [`--port=${p}`], {
    env: { ...process.env, XDG_DATA_HOME: data, INKORA_GPU: gpu ? "1" : "0" },
    stdio: "ignore",
  });
  const base = `http://127.0.0.1:${p}`;
  try {
    for (let i = 0; i < DRIVER_POLLS; i++) {
      if (
        await fetch(`${base}/status`).then(
          (r) => r.ok,
          () => false,
        )
      )
        break;
      await sleep(50);
    }
    const s = await call(base, "POST", "/session", {
      capabilities: {
        alwaysMatch: { "webkitgtk:browserOptions": { binary: bin, args: ["--automation"] } },
      },
    });
    await call(base, "POST", `/session/${s.sessionId}/timeouts`, { script: SCRIPT_LIMIT_MS });
    await sleep(settleMs);
    const value = await call(base, "POST", `/session/${s.sessionId}/execute/async`, {
      script,
      args: [],
    });
    if (closeWindow) {
      await call(base, "DELETE", `/session/${s.sessionId}/window`).catch(() => {});
      await sleep(500);
    }
    await call(base, "DELETE", `/session/${s.sessionId}`).catch(() => {});
    return value;
  } finally {
    driver.kill();
    rmSync(data, { recursive: true, force: true });
  }
}

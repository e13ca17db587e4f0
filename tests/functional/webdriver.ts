// A small WebDriver client that drives the real inkora window through WebKitWebDriver.
import { spawn, type ChildProcess } from "node:child_process";
import {
  chmodSync,
  copyFileSync,
  existsSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
} from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

const DRIVER = "/usr/bin/WebKitWebDriver";
// The driver needs a moment to listen; give up after this long (a 2-core machine under load is slow).
const DRIVER_START_MS = 60_000;
// How long a wait for the window, the page or a file polls by default: sized for a small busy machine,
// since a passing wait ends as soon as its condition holds.
const WAIT_MS = 60_000;
// Poll interval for waits on the driver, the page or a file.
const POLL_MS = 50;
// The host's close waits up to 30 s for the page's last save, and as long for its own writes;
// a page that never answers takes that long. Allow for it and the exit.
const CLOSE_MS = 40_000;
// How much of what the driver and the host print is kept for a failed case's report: the end
// is what tells; an unread pipe would stop the host once full.
const LOG_TAIL_CHARS = 32_768;
// W3C element reference key.
const ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";

export type ElementRef = { [ELEMENT_KEY]: string };
export type Rect = { x: number; y: number; width: number; height: number };
export type PointerStep =
  | { type: "pointerMove"; x: number; y: number; duration?: number }
  | { type: "pointerDown"; button?: number }
  | { type: "pointerUp"; button?: number }
  | { type: "pause"; duration: number };

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      const port = typeof address === "object" && address ? address.port : 0;
      server.close(() => resolve(port));
    });
  });
}

export class WebDriverError extends Error {
  constructor(
    readonly error: string,
    message: string,
  ) {
    super(`${error}: ${message}`);
  }
}

export type LaunchOptions = {
  /** Extra environment for the driver and so for the app it starts. */
  env?: Record<string, string>;
  /** Host binary; defaults to process.env.INKORA_BIN. */
  binary?: string;
  /** Waits until the page has mounted something under #root (default true). */
  waitForMount?: boolean;
  /**
   * Presses "Skip for now" when the page opens on the setup screen, as a teacher using the board
   * unlinked would (default true; only with waitForMount).
   */
  skipSetup?: boolean;
  /** More W3C capabilities of the session (acceptInsecureCerts, proxy). */
  capabilities?: Record<string, unknown>;
  /** Runs the driver, and so the app, as this user and group instead of the test's own. */
  user?: { uid: number; gid: number };
};

/** One driver process with one session on the real host window. */
export class Session {
  private constructor(
    private readonly driver: ChildProcess,
    private readonly base: string,
    readonly id: string,
    /** The private data folder (XDG_DATA_HOME) of this run. */
    readonly dataHome: string,
    private readonly ownsDataHome: boolean,
    /** The folder of the binary's copy another user runs, removed on close. */
    private readonly copyFolder?: string,
  ) {
    driver.stderr?.setEncoding("utf8");
    driver.stderr?.on("data", (text: string) => {
      this.printed = (this.printed + text).slice(-LOG_TAIL_CHARS);
    });
  }

  private printed = "";

  /** The end of what the driver and the host it started printed. */
  log(): string {
    return this.printed;
  }

  static async launch(options: LaunchOptions = {}): Promise<Session> {
    const built = options.binary ?? process.env.INKORA_BIN;
    if (!built) throw new Error("INKORA_BIN is not set");
    // Another user may not reach the build tree (a clone in root's home is 0700): that user runs
    // a copy in a folder of its own.
    const reachable = options.user ? reachableCopy(built) : undefined;
    const binary = reachable?.binary ?? built;
    const ownsDataHome = !options.env?.XDG_DATA_HOME;
    const dataHome = options.env?.XDG_DATA_HOME ?? mkdtempSync(join(tmpdir(), "inkora-data-"));
    const port = await freePort();
    const driver = spawn(DRIVER, [`--port=${port}`], {
      // Acceleration pinned (off, unless the run sets it): a fresh data folder would otherwise
      // measure both modes and turn from one to the other in the middle of a test.
      env: {
        ...process.env,
        INKORA_GPU: process.env.INKORA_GPU || "0",
        XDG_DATA_HOME: dataHome,
        ...options.env,
      },
      stdio: ["ignore", "ignore", "pipe"],
      ...(options.user ?? {}),
      ...(reachable ? { cwd: reachable.folder } : {}),
    });
    const base = `http://127.0.0.1:${port}`;
    const deadline = Date.now() + DRIVER_START_MS;
    for (;;) {
      try {
        const r = await fetch(`${base}/status`);
        if (r.ok) break;
      } catch {
        // not listening yet
      }
      if (Date.now() > deadline) {
        driver.kill();
        if (reachable) rmSync(reachable.folder, { recursive: true, force: true });
        throw new Error("WebKitWebDriver did not start");
      }
      await sleep(POLL_MS);
    }
    const created = await call(base, "POST", "/session", {
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": { binary, args: ["--automation"] },
          ...options.capabilities,
        },
      },
    }).catch((e: unknown) => {
      driver.kill();
      if (reachable) rmSync(reachable.folder, { recursive: true, force: true });
      throw e;
    });
    const id = (created as { sessionId: string }).sessionId;
    const session = new Session(driver, base, id, dataHome, ownsDataHome, reachable?.folder);
    if (options.waitForMount ?? true) {
      await session.waitFor(() => session.execute("return !!document.querySelector('#root > *')"));
      if (options.skipSetup ?? true) await session.skipSetup();
    }
    return session;
  }

  /**
   * Waits for the loaded page (the setup screen or the board, not the loading element); on the
   * setup screen presses "Skip for now" and waits for the board.
   */
  async skipSetup(): Promise<void> {
    const board = "return !!document.querySelector('.app:not(.loading)')";
    await this.waitFor(() =>
      this.execute<boolean>(
        `return !!document.querySelector(".setup .setup-skip, .app:not(.loading)")`,
      ),
    );
    const pressed = await this.execute<boolean>(
      `const skip = document.querySelector(".setup .setup-skip"); skip?.click(); return !!skip;`,
    );
    if (pressed) await this.waitFor(() => this.execute(board));
  }

  private cmd(method: string, path: string, body?: unknown): Promise<unknown> {
    return call(this.base, method, `/session/${this.id}${path}`, body);
  }

  /** Runs `script` as a function body in the page; returns its value. */
  execute<T = unknown>(script: string, ...args: unknown[]): Promise<T> {
    return this.cmd("POST", "/execute/sync", { script, args }) as Promise<T>;
  }

  /** How long a script may run before the driver gives up on it (30 s unless set). */
  async setScriptTimeout(ms: number): Promise<void> {
    await this.cmd("POST", "/timeouts", { script: ms });
  }

  /** Runs `script` with a callback as its last argument; resolves with what it passes. */
  executeAsync<T = unknown>(script: string, ...args: unknown[]): Promise<T> {
    return this.cmd("POST", "/execute/async", { script, args }) as Promise<T>;
  }

  /** Invokes a host command through the page's bridge: {ok, value} or {ok: false, error}. */
  invoke(name: string, args?: Record<string, unknown>): Promise<InvokeOutcome> {
    return this.executeAsync<InvokeOutcome>(
      `const done = arguments[arguments.length - 1];
       window.__INKORA__.invoke(arguments[0], arguments[1]).then(
         (value) => done({ ok: true, value }),
         (error) => done({ ok: false, error: String(error) }));`,
      name,
      args ?? {},
    );
  }

  async find(css: string): Promise<ElementRef> {
    return (await this.cmd("POST", "/element", {
      using: "css selector",
      value: css,
    })) as ElementRef;
  }

  async findAll(css: string): Promise<ElementRef[]> {
    return (await this.cmd("POST", "/elements", {
      using: "css selector",
      value: css,
    })) as ElementRef[];
  }

  /** Types text into an element, as the keyboard would. */
  async type(element: ElementRef, text: string): Promise<void> {
    await this.cmd("POST", `/element/${element[ELEMENT_KEY]}/value`, { text });
  }

  async click(element: ElementRef): Promise<void> {
    await this.cmd("POST", `/element/${element[ELEMENT_KEY]}/click`, {});
  }

  /** One pointer's W3C action sequence (mouse by default; "touch" or "pen" too). */
  async pointer(steps: PointerStep[], pointerType: "mouse" | "touch" | "pen" = "mouse") {
    await this.cmd("POST", "/actions", {
      actions: [
        {
          type: "pointer",
          id: "p1",
          parameters: { pointerType },
          actions: steps.map((s) => (s.type === "pointerMove" ? { origin: "viewport", ...s } : s)),
        },
      ],
    });
    await this.cmd("DELETE", "/actions");
  }

  /** PNG screenshot of the page. */
  async screenshot(): Promise<Buffer> {
    return Buffer.from((await this.cmd("GET", "/screenshot")) as string, "base64");
  }

  async windowRect(): Promise<Rect> {
    return (await this.cmd("GET", "/window/rect")) as Rect;
  }

  /** Sets position and size; with nothing given, restores a maximized window. */
  async setWindowRect(rect: Partial<Rect> = {}): Promise<Rect> {
    return (await this.cmd("POST", "/window/rect", rect)) as Rect;
  }

  async title(): Promise<string> {
    return (await this.cmd("GET", "/title")) as string;
  }

  /** Process id of the host the driver started. */
  hostPid(): number | undefined {
    const pid = this.driver.pid;
    if (pid === undefined) return undefined;
    for (const task of readdirSync(`/proc/${pid}/task`)) {
      const children = readFileSync(`/proc/${pid}/task/${task}/children`, "utf8").trim();
      if (children) return Number(children.split(/\s+/)[0]);
    }
    return undefined;
  }

  /** Repeats `probe` until it gives a truthy value. */
  async waitFor<T>(probe: () => Promise<T> | T, timeoutMs = WAIT_MS): Promise<T> {
    return waitFor(probe, timeoutMs);
  }

  /**
   * Closes the window as a user would (the host first awaits the page's pending save), waits
   * for the host to end, then ends the session.
   */
  async close(): Promise<void> {
    const host = this.hostPid();
    try {
      await this.cmd("DELETE", "/window").catch(() => undefined);
      // Ending the session while the host still runs would make the driver kill it mid-save.
      if (host !== undefined) await waitFor(() => !processAlive(host), CLOSE_MS);
      await this.cmd("DELETE", "").catch(() => undefined);
    } finally {
      // A host that would not close fails its case, and is not left up to fail the ones after.
      if (host !== undefined && processAlive(host)) process.kill(host, "SIGKILL");
      this.driver.kill();
      if (this.ownsDataHome) rmSync(this.dataHome, { recursive: true, force: true });
      if (this.copyFolder) rmSync(this.copyFolder, { recursive: true, force: true });
    }
  }
}

/**
 * A copy of the host in a fresh folder every user may enter and run from. The host loads nothing
 * from the build tree beside it (its page is built in), so the executable alone will do.
 */
function reachableCopy(built: string): { folder: string; binary: string } {
  const folder = mkdtempSync(join(tmpdir(), "inkora-bin-"));
  chmodSync(folder, 0o755);
  const binary = join(folder, "inkora");
  copyFileSync(built, binary);
  chmodSync(binary, 0o755);
  return { folder, binary };
}

export type InvokeOutcome = { ok: true; value: unknown } | { ok: false; error: string };

async function call(base: string, method: string, path: string, body?: unknown) {
  const r = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await r.text();
  const parsed = text ? (JSON.parse(text) as { value?: unknown }) : {};
  if (!r.ok) {
    const value = parsed.value as { error?: string; message?: string } | undefined;
    throw new WebDriverError(value?.error ?? String(r.status), value?.message ?? text);
  }
  return parsed.value;
}

/** The web process the host started (WebKit names it WebKitWebProcess). */
export function webProcessOf(host: number): number | undefined {
  return childrenOf(host).find(
    (pid) => processAlive(pid) && readOr(`/proc/${pid}/comm`).startsWith("WebKitWebProces"),
  );
}

/** The host's children that have ended and that nobody has waited for. */
export function zombiesOf(host: number): number[] {
  return childrenOf(host).filter((pid) => readOr(`/proc/${pid}/stat`) !== "" && !processAlive(pid));
}

function childrenOf(pid: number): number[] {
  const tasks = (() => {
    try {
      return readdirSync(`/proc/${pid}/task`);
    } catch {
      return [];
    }
  })();
  return tasks.flatMap((task) => {
    const children = readOr(`/proc/${pid}/task/${task}/children`).trim();
    return children ? children.split(/\s+/).map(Number) : [];
  });
}

/** A /proc file's text, or "" once the process or thread has gone. */
function readOr(path: string): string {
  try {
    return readFileSync(path, "utf8");
  } catch {
    return "";
  }
}

/** False once the process has ended (a zombie counts as ended). */
export function processAlive(pid: number): boolean {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2)[0] !== "Z";
  } catch {
    return false;
  }
}

/** Polls `probe` until it gives a truthy value; `pollMs` narrower for a moment that must not pass. */
export async function waitFor<T>(
  probe: () => Promise<T> | T,
  timeoutMs = WAIT_MS,
  pollMs = POLL_MS,
): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  let last: unknown;
  for (;;) {
    try {
      const v = await probe();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    if (Date.now() > deadline)
      throw new Error(`timed out waiting${last ? `: ${String(last)}` : ""}`);
    await sleep(pollMs);
  }
}

/** Waits until `path` exists (a file the app writes). */
export function waitForFile(path: string, timeoutMs = WAIT_MS): Promise<boolean> {
  return waitFor(() => existsSync(path), timeoutMs);
}

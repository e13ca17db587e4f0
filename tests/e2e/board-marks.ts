// Which frame the board shows, read from the marks its canvas carries (`data-frame`: frames shown,
// `data-input`: the board inputs its last frame has taken in, `data-settled`: the exact frame of
// its view), so a check reads the frame its input produced, never whatever happens to be on
// screen when the test's next line runs. The functions run in the page and use nothing from
// outside: Chromium takes them as they are, WebDriver as their source text, and a page module
// imports them.

/** What the marks say of the frame on the board canvas. */
export interface FrameMarks {
  frame: number;
  input: number;
  settled: boolean;
  zoom: number;
  /** Board inputs (pointer presses, moves, releases, cancels and wheel turns) handed to it. */
  handed: number;
}

/** What a wait asks of the frame. */
export interface FrameWant {
  /** A frame that is exact and settled. */
  settled?: boolean;
  /** A frame after this one (by `data-frame`). */
  after?: number;
}

/**
 * Runs in the page, before any input: from now on counts the inputs handed to the board canvas,
 * each kind the board takes, as the board counts them (a canvas mounted afresh counts afresh).
 */
export function countBoardInputs(): void {
  const w = window as unknown as { __boardInputs?: WeakMap<EventTarget, number> };
  if (w.__boardInputs) return;
  const handed = new WeakMap<EventTarget, number>();
  w.__boardInputs = handed;
  const count = (e: Event) => {
    const t = e.target as Element | null;
    if (t && t instanceof HTMLCanvasElement && t.classList.contains("board")) {
      handed.set(t, (handed.get(t) ?? 0) + 1);
    }
  };
  for (const type of ["pointerdown", "pointermove", "pointerup", "pointercancel", "wheel"]) {
    window.addEventListener(type, count, { capture: true, passive: true });
  }
}

/**
 * Runs in the page: waits for the board's frame that has taken in every input handed to the
 * board so far (and is what `want` asks), and answers its marks as soon as that frame is drawn,
 * before anything else runs. An input that changes nothing (a move with no button held) asks for
 * no frame: once two animation frames pass without a board frame, the frame shown is the one
 * those inputs leave. Input queued for a frame is handed out at the frame's start, so the count
 * is read in an animation frame.
 */
export function boardFrame(want: FrameWant = {}): Promise<FrameMarks> {
  const marks = (): FrameMarks | null => {
    const c = document.querySelector("canvas.board") as HTMLCanvasElement | null;
    if (!c || c.dataset.frame === undefined) return null;
    const counts = (window as unknown as { __boardInputs?: WeakMap<EventTarget, number> })
      .__boardInputs;
    if (!counts) throw new Error("the board's inputs are not counted (countBoardInputs)");
    return {
      frame: Number(c.dataset.frame),
      input: Number(c.dataset.input),
      settled: c.dataset.settled === "true",
      zoom: Number(c.dataset.zoom),
      handed: counts.get(c) ?? 0,
    };
  };
  // Animation frames in a row without a board frame after which the board asked for none.
  const QUIET_FRAMES = 2;
  return new Promise((resolve, reject) => {
    let quiet = 0;
    let lastFrame = NaN;
    let done = false;
    const watch = new MutationObserver(() => check());
    const finish = (m: FrameMarks | null, e?: unknown) => {
      done = true;
      watch.disconnect();
      if (m) resolve(m);
      else reject(e);
    };
    function check() {
      if (done) return;
      try {
        const m = marks();
        if (!m) return;
        const taken = m.input >= m.handed || quiet >= QUIET_FRAMES;
        const ok =
          taken &&
          (!want.settled || m.settled) &&
          (want.after === undefined || m.frame > want.after);
        if (ok) finish(m);
      } catch (e) {
        finish(null, e);
      }
    }
    function tick() {
      if (done) return;
      let frame: number;
      try {
        frame = marks()?.frame ?? NaN;
      } catch (e) {
        return finish(null, e);
      }
      quiet = frame === lastFrame ? quiet + 1 : 0;
      lastFrame = frame;
      check();
      requestAnimationFrame(tick);
    }
    requestAnimationFrame(() => {
      watch.observe(document.body, {
        subtree: true,
        attributes: true,
        attributeFilter: ["data-frame", "data-settled"],
      });
      tick();
    });
  });
}

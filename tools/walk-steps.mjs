// The walk of tools/walk-compare.mjs: the full note it opens and the scripted steps it plays on
// it, through every tool of the rail and the dock, by mouse, finger and stylus. A step is one
// finished gesture or press; the walk waits for its settled frame before the next.

/** The window every walk runs in: a 1080p panel at 150 %. */
export const WINDOW = { viewport: { width: 1280, height: 720 }, deviceScaleFactor: 1.5 };

// The teacher's note of the opening benchmarks (bench/open-scripts.ts), a little smaller, with
// shapes on top: 3,000 distinct strokes over 3,600 × 1,900 world units.
const NOTE_STROKES = 3000;
const NOTE_SCREENS = 3600 / 1920;
const NOTE_LOWER = 820;

const FIXTURE_SHAPES = [
  { kind: "rect", color: "#2563eb", size: 6, a: [80, 80], b: [300, 220] },
  { kind: "circle", color: "#e5484d", size: 6, a: [360, 90], b: [500, 230] },
  { kind: "rightTriangle", color: "#16a34a", size: 3, a: [560, 80], b: [760, 240] },
  { kind: "ruler", color: "#8b5cf6", size: 3, a: [820, 120], b: [1140, 180] },
  { kind: "angle", color: "ink", size: 3, v: [120, 420], a: [320, 420], b: [230, 300] },
  { kind: "cube", color: "#f59e0b", size: 3, a: [420, 300], b: [560, 440] },
  { kind: "axes", color: "ink", size: 3, a: [640, 300], b: [880, 480] },
  { kind: "numberLine", color: "#2563eb", size: 3, a: [920, 420], b: [1200, 440] },
  {
    kind: "polygon",
    color: "#e5484d",
    size: 6,
    pts: [
      [1000, 250],
      [1120, 280],
      [1060, 360],
    ],
  },
];

/** The document the walk opens: the full note and a second, lighter one. */
export function walkDocument(handwriting) {
  const items = [
    ...handwriting(NOTE_STROKES / 2, { screens: NOTE_SCREENS, seed: 11, prefix: "a" }),
    ...handwriting(NOTE_STROKES / 2, {
      screens: NOTE_SCREENS,
      seed: 12,
      prefix: "b",
      top: NOTE_LOWER,
    }),
    ...FIXTURE_SHAPES.map((s, i) => ({ id: `s${i}`, ...s })),
  ];
  return {
    version: 1,
    theme: "light",
    current: 0,
    setupSkipped: true,
    measure: { show: true, unit: "cm" },
    pages: [
      { id: "walk-1", background: "grid", items },
      { id: "walk-2", background: "lines", items: handwriting(200, { seed: 13, prefix: "c" }) },
    ],
  };
}

const label = (text) => `button[aria-label="${text}"]`;
const TOOL = {
  select: "Select — tap a shape to move or delete it (A)",
  pen: "Pen (P)",
  magic: "Magic pen — shapes snap perfect (M)",
  highlighter: "Highlighter (H)",
  eraser: "Eraser (E)",
  hand: "Move & zoom (V)",
};

// ---- paths on the board (CSS px of the window) -----------------------------------------------

const range = (n) => Array.from({ length: n }, (_, i) => i);

/** A line of handwriting-like loops from (x, y), `n` samples, pressure rising and falling. */
const loops = (x, y, n = 60, step = 4) =>
  range(n).map((k) => ({
    x: x + k * step + Math.cos(k / 3) * 8,
    y: y + Math.sin(k / 3) * 16,
    force: 0.25 + 0.6 * Math.abs(Math.sin(k / 17)),
  }));

const straight = (x0, y0, x1, y1, n = 12) =>
  range(n + 1).map((k) => ({
    x: x0 + ((x1 - x0) * k) / n,
    y: y0 + ((y1 - y0) * k) / n,
    force: 0.6,
  }));

/** A hand-drawn circle: a little wobble, the end overlapping the start. */
const roughCircle = (cx, cy, r) =>
  range(70).map((k) => {
    const t = (k / 64) * Math.PI * 2;
    const w = 1 + 0.04 * Math.sin(k * 1.7);
    return { x: cx + r * w * Math.cos(t), y: cy + r * w * Math.sin(t), force: 0.5 };
  });

/** A hand-drawn rectangle, its corners a little off and its sides a little bent. */
const roughRect = (x, y, w, h) => {
  const corners = [
    [x, y],
    [x + w + 4, y + 3],
    [x + w - 2, y + h + 2],
    [x + 3, y + h - 3],
    [x + 2, y + 4],
  ];
  const pts = [];
  for (let c = 0; c < 4; c++) {
    const [ax, ay] = corners[c];
    const [bx, by] = corners[c + 1];
    for (let k = 0; k < 16; k++) {
      const t = k / 16;
      const bend = Math.sin(t * Math.PI) * 3;
      pts.push({ x: ax + (bx - ax) * t + bend, y: ay + (by - ay) * t + bend, force: 0.5 });
    }
  }
  return pts;
};

const roughTriangle = (x, y, s) => {
  const c = [
    [x, y + s],
    [x + s / 2 + 3, y],
    [x + s + 2, y + s - 2],
    [x + 2, y + s + 1],
  ];
  return c.slice(0, 3).flatMap(([ax, ay], i) =>
    range(20).map((k) => ({
      x: ax + ((c[i + 1][0] - ax) * k) / 20 + Math.sin(k) * 1.5,
      y: ay + ((c[i + 1][1] - ay) * k) / 20,
      force: 0.5,
    })),
  );
};

// ---- the steps ---------------------------------------------------------------------------------

const pick = (tool) => (d) => d.press(label(TOOL[tool]));

/** A step: its name, then what it does with the walk's driver (tools/walk-compare.mjs). */
const step = (name, ...acts) => ({
  name,
  run: async (d) => {
    for (const a of acts) await a(d);
  },
});

const colour = (c) => (d) => d.press(label(`Colour ${c}`));
const size = (s) => (d) => d.press(label(`Size ${s}`));
const draw = (how, path) => (d) => d.stroke(how, path);

/** Steps placing every shape of the catalogue, by mouse, stylus and finger in turn. */
function shapeSteps(groups) {
  const hows = ["mouse", "pen", "touch"];
  const kinds = groups.flatMap((g) => g.items);
  return kinds.map((e, i) => {
    const col = i % 8;
    const row = Math.floor(i / 8);
    const x = 170 + col * 130;
    const y = 80 + row * 120;
    const how = hows[i % hows.length];
    const choose = async (d) => {
      await d.press(label("Shapes"));
      await d.press(`.shapes-menu ${label(e.label)}`);
    };
    if (e.kind === "angle") {
      // Two drags: one arm, then the other from anywhere.
      return step(
        `shape ${e.kind} · ${how}`,
        choose,
        draw(how, straight(x, y + 80, x + 100, y + 80)),
        draw(how, straight(x + 20, y + 20, x + 70, y + 10)),
      );
    }
    return step(`shape ${e.kind} · ${how}`, choose, draw(how, straight(x, y, x + 96, y + 84)));
  });
}

/** Every step of the walk, in order. */
export function walkSteps(groups) {
  return [
    step("open the full note"),
    // Ink.
    step("pen · mouse", pick("pen"), colour("#e5484d"), draw("mouse", loops(180, 200))),
    step("pen · stylus", size(12), draw("pen", loops(200, 300))),
    step("pen · finger", colour("ink"), size(3), draw("touch", loops(220, 380))),
    step("pen · long stylus stroke", size(6), draw("pen", loops(260, 470, 300, 3))),
    step(
      "highlighter · mouse",
      pick("highlighter"),
      draw("mouse", straight(150, 205, 450, 205, 40)),
    ),
    step("highlighter · stylus", colour("#16a34a"), draw("pen", straight(150, 300, 450, 310, 40))),
    step("highlighter · finger", draw("touch", straight(160, 385, 470, 380, 40))),
    step("eraser · mouse", pick("eraser"), draw("mouse", loops(300, 210, 30, 5))),
    step("eraser · finger", draw("touch", straight(250, 470, 500, 480, 30))),
    step("eraser · stylus tip", draw("pen", straight(600, 200, 700, 320, 20))),
    step("pen tool · stylus eraser end", pick("pen"), (d) =>
      d.eraserEnd(straight(700, 380, 820, 420, 20)),
    ),
    // Magic pen.
    step("magic · circle by mouse", pick("magic"), draw("mouse", roughCircle(900, 220, 70))),
    step("magic · rectangle by stylus", draw("pen", roughRect(1000, 340, 180, 110))),
    step("magic · line by finger", draw("touch", straight(300, 560, 700, 566, 40))),
    step("magic · triangle by mouse", draw("mouse", roughTriangle(760, 420, 120))),
    step("magic · scribble stays ink", draw("pen", loops(500, 120, 50))),
    // Shapes and measuring tools.
    step("shapes menu open", (d) => d.press(label("Shapes"))),
    step("shapes menu closed", (d) => d.press(label("Shapes"))),
    ...shapeSteps(groups),
    // Select: tap, move by mouse and finger, delete by the badge and by the key.
    step("select · tap by mouse", pick("select"), (d) => d.tap("mouse", 200, 80)),
    step("select · move by mouse", draw("mouse", straight(200, 80, 260, 130, 10))),
    step("select · move by finger", draw("touch", straight(262, 130, 300, 100, 10))),
    step("select · delete badge", async (d) => d.tap("mouse", ...(await d.badge()))),
    step("select · tap by stylus", (d) => d.tap("pen", 430, 90)),
    step("select · Delete key", (d) => d.key("Delete")),
    // Hand, pans by other buttons and the wheel.
    step("hand · mouse drag", pick("hand"), draw("mouse", straight(700, 400, 560, 330, 14))),
    step("hand · finger drag", draw("touch", straight(600, 300, 700, 360, 14))),
    step("hand · pinch out", (d) => d.pinch(640, 360, 100, 220)),
    step("hand · pinch in", (d) => d.pinch(640, 360, 240, 120)),
    step("pen · right-button pan", pick("pen"), (d) => d.buttonPan("right", 500, 300, 380, 240)),
    step("pen · middle-button pan", (d) => d.buttonPan("middle", 380, 240, 520, 320)),
    step("wheel · zoom in", (d) => d.wheel(640, 360, -240, true)),
    step("wheel · zoom in more", (d) => d.wheel(400, 300, -160, true)),
    step("pen · stroke while zoomed", draw("pen", loops(420, 320, 40))),
    step("wheel · zoom out", (d) => d.wheel(640, 360, 700, true)),
    step("wheel · scroll", (d) => d.wheel(640, 360, 180, false)),
    step("zoom chip resets the view", (d) => d.press(".zoom-chip")),
    // History.
    step("undo · button", (d) => d.press(label("Undo"))),
    step("undo · button again", (d) => d.press(label("Undo"))),
    step("redo · button", (d) => d.press(label("Redo"))),
    step("undo · Ctrl+Z", (d) => d.key("Control+z")),
    step("redo · Ctrl+Y", (d) => d.key("Control+y")),
    // Measurements: the menu, another unit, hidden and shown.
    step("measurements menu", (d) => d.press(label("Measurements"))),
    step("unit mm", (d) => d.press(".measure-menu .chip:has-text('mm')")),
    step("measurements hidden", (d) => d.press(".measure-menu .switch-row")),
    step("measurements shown", (d) => d.press(".measure-menu .switch-row")),
    step("measure an angle from the menu", (d) => d.press(".measure-menu .link:has-text('angle')")),
    step(
      "angle · mouse",
      draw("mouse", straight(300, 500, 420, 500)),
      draw("mouse", straight(310, 480, 380, 420)),
    ),
    // Theme, a second note, backgrounds, clear.
    step("chalkboard", (d) => d.press(label("Toggle board colour"))),
    step("pen on the chalkboard", pick("pen"), draw("mouse", loops(640, 250))),
    step("whiteboard", (d) => d.press(label("Toggle board colour"))),
    step("next note", (d) => d.press(label("Next note"))),
    step("pen on note 2 · stylus", draw("pen", loops(300, 300))),
    step("background menu", (d) => d.press(label("Background"))),
    step("background dots", (d) => d.press(".popover .pop-item:has-text('Dots')")),
    step("new note", (d) => d.press(".dock .text-btn:has-text('New note')")),
    step("pen on the new note · finger", draw("touch", loops(400, 300))),
    step(
      "background grid",
      (d) => d.press(label("Background")),
      (d) => d.press(".popover .pop-item:has-text('Grid')"),
    ),
    step("clear the new note", (d) => d.press(label("Clear this note"))),
    step("undo the clear", (d) => d.press(label("Undo"))),
    step("previous note", (d) => d.press(label("Previous note"))),
    step("previous note again", (d) => d.press(label("Previous note"))),
    step(
      "background plain on the full note",
      (d) => d.press(label("Background")),
      (d) => d.press(".popover .pop-item:has-text('Plain')"),
    ),
  ];
}

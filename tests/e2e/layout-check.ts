// Layout as a person sees it, shared by the Chromium and the native-window tests: the boxes of the
// controls are read in the page by one self-contained function (sent as its source text to
// WebDriver) once nothing on the page is animating, and checked here against the sizes the
// stylesheet gives them.

export interface Box {
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
}

export interface Control extends Box {
  readonly label: string;
  /** `btn`, `text-btn`, `swatch`, `size`, `pager`, `shape-btn`, `pop-item`, `chip`, ... */
  readonly kind: string;
  readonly inRail: boolean;
}

export interface Layout {
  readonly width: number;
  readonly height: number;
  readonly controls: readonly Control[];
  /** The controls inside the open popover, if any. */
  readonly popoverControls: readonly Control[];
  /** The rail, the dock's panels, the product mark and any open popover, by a short name. */
  readonly regions: Readonly<Record<string, Box>>;
}

/**
 * Runs in the page: the boxes of every shown control and region, once every transition and
 * animation has ended (a pressed button shrinks and grows back, a popover or a toast slides in),
 * so sizes are compared where they stand. Uses nothing from outside.
 */
export async function readLayout(): Promise<Layout> {
  for (;;) {
    const moving = document
      .getAnimations()
      .filter(
        (a) => a.playState === "running" && a.effect?.getComputedTiming().endTime !== Infinity,
      );
    if (moving.length === 0) break;
    // One cut short (its element gone) rejects its promise; it is over all the same.
    await Promise.all(moving.map((a) => a.finished.catch(() => undefined)));
  }
  const kinds = ["btn", "text-btn", "swatch", "size", "pager", "shape-btn", "pop-item", "chip"];
  const boxOf = (el: Element) => {
    const r = el.getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  };
  const shown = (el: Element) => {
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0;
  };
  const all = [...document.querySelectorAll(".app button, .app .pager")]
    .filter(shown)
    .map((el) => ({
      ...boxOf(el),
      label: el.getAttribute("aria-label") ?? el.textContent?.trim() ?? "",
      kind: kinds.find((k) => el.classList.contains(k)) ?? el.className,
      inRail: !!el.closest(".rail"),
      inPopover: !!el.closest(".popover"),
    }));
  const strip = ({ inPopover: _, ...c }: (typeof all)[number]) => c;
  const regions: Record<string, Box> = {};
  const name = (sel: string, key: string) => {
    document.querySelectorAll(sel).forEach((el, i) => {
      if (shown(el)) regions[`${key}${i === 0 ? "" : i + 1}`] = boxOf(el);
    });
  };
  name(".rail", "rail");
  name(".dock > .panel", "dock panel");
  name(".brand", "brand");
  name(".popover", "popover");
  return {
    width: document.documentElement.clientWidth,
    height: document.documentElement.clientHeight,
    controls: all.filter((c) => !c.inPopover).map(strip),
    popoverControls: all.filter((c) => c.inPopover).map(strip),
    regions,
  };
}

/** The side of a square tool button at a viewport width, as the breakpoints set it. */
export function buttonSide(viewportWidth: number): number {
  if (viewportWidth <= 1100) return 46;
  if (viewportWidth <= 1800) return 50;
  return 56;
}

// Sub-pixel rounding of boxes that touch edge to edge must not count as overlap.
const EPSILON = 0.5;

function overlap(a: Box, b: Box): boolean {
  return (
    Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x) > EPSILON &&
    Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y) > EPSILON
  );
}

/** Every pair of boxes that overlap, by their labels. */
export function overlaps(boxes: readonly (Box & { label: string })[]): string[] {
  const out: string[] = [];
  boxes.forEach((a, i) => {
    for (const b of boxes.slice(i + 1)) if (overlap(a, b)) out.push(`${a.label} × ${b.label}`);
  });
  return out;
}

/** The named boxes that reach outside the window. */
export function outside(layout: Layout, boxes: Readonly<Record<string, Box>>): string[] {
  return Object.entries(boxes)
    .filter(
      ([, b]) =>
        b.x < -EPSILON ||
        b.y < -EPSILON ||
        b.x + b.width > layout.width + EPSILON ||
        b.y + b.height > layout.height + EPSILON,
    )
    .map(([name]) => name);
}

/** The least box the stylesheet gives a control of this kind, or null when it sets none. */
export function leastSize(c: Control, btn: number): { width: number; height: number } | null {
  // The rail's picks share the two tool columns three ways: (2 btn + 4 gap - 2 × 4 gap) / 3.
  const pick = (2 * btn + 4 - 8) / 3;
  switch (c.kind) {
    case "btn":
      return { width: btn, height: btn };
    case "text-btn":
      return { width: 0, height: btn };
    case "swatch":
    case "size":
      return c.inRail ? { width: pick, height: btn - 12 } : { width: 44, height: btn };
    case "pager":
      return { width: 96, height: 0 };
    case "shape-btn":
      return { width: 0, height: 72 };
    case "pop-item":
      return { width: 0, height: 52 };
    case "chip":
      return { width: 0, height: 40 };
    default:
      return null;
  }
}

/** The controls smaller than the stylesheet makes them, with what they measure. */
export function undersized(controls: readonly Control[], btn: number): string[] {
  return controls.flatMap((c) => {
    const least = leastSize(c, btn);
    if (!least) return [];
    const ok = c.width >= least.width - EPSILON && c.height >= least.height - EPSILON;
    return ok
      ? []
      : [`${c.label} (${c.kind}) ${c.width}×${c.height} < ${least.width}×${least.height}`];
  });
}

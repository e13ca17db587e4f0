import { describe, expect, it } from "vitest";
import {
  FramePacer,
  fillAfterInputMs,
  fillShowEveryMs,
  fillSliceMs,
  type PacedBoard,
} from "../../web/engine/input/pacer";
import type { SceneRenderer } from "../../web/engine/render/scene";

// A board whose layers take `slices` fill slices, on a clock the test moves: each slice takes
// its whole budget. Frames and tasks wait in queues until the test runs them.
function rig(slices: number, hands: { moving?: boolean; acting?: boolean } = {}) {
  let t = 1000;
  let left = slices;
  const frames: (() => void)[] = [];
  const tasks: (() => void)[] = [];
  const renderer = {
    get pending() {
      return left > 0;
    },
    fillAhead(deadline: number) {
      t = Math.max(t, deadline);
      left--;
      return left > 0;
    },
    overview: { pending: false },
  } as unknown as SceneRenderer;
  let draws = 0;
  const board: PacedBoard = {
    canvas: { dataset: {} } as HTMLCanvasElement,
    renderer,
    draw: () => {
      draws++;
      pacer.drawing();
    },
    isMoving: () => hands.moving ?? false,
    handsOn: () => hands.acting ?? false,
    acting: () => hands.acting ?? false,
    spare: { prepare: () => false },
  };
  const pacer = new FramePacer(
    board,
    { request: (cb) => frames.push(cb), cancel: () => {} },
    () => t,
    () => () => {},
    (cb) => tasks.push(cb),
  );
  return {
    pacer,
    frames,
    tasks,
    left: () => left,
    draws: () => draws,
    advance: (ms: number) => (t += ms),
    runTask: () => tasks.shift()?.(),
    runFrame: () => frames.shift()?.(),
  };
}

describe("the frame pacer's fill between frames", () => {
  it.each([
    ["the board rests", {}, fillAfterInputMs, true],
    ["input came just now", {}, fillAfterInputMs - 1, false],
    ["a gesture moves the board", { moving: true }, fillAfterInputMs, false],
    ["a hand holds an action", { acting: true }, fillAfterInputMs, false],
  ])("goes on between frames only while %s", (_name, hands, quietMs, between) => {
    const r = rig(10, hands);
    r.pacer.input();
    r.advance(quietMs);
    expect(r.pacer.fillsBetweenFrames()).toBe(between);
  });

  it("chains its tasks and asks for a frame only once the last one is old enough", () => {
    const r = rig(1000);
    r.pacer.drawing();
    r.pacer.scheduleFill();
    const perShow = Math.ceil(fillShowEveryMs / fillSliceMs);
    for (let k = 1; k < perShow; k++) {
      r.runTask();
      expect(r.frames).toHaveLength(0);
      expect(r.tasks).toHaveLength(1);
    }
    r.runTask();
    // The frame shows the progress; the fill waits for it rather than racing on.
    expect(r.frames).toHaveLength(1);
    expect(r.tasks).toHaveLength(0);
    expect(r.left()).toBe(1000 - perShow);
  });

  it("asks for the frame that shows the last slice", () => {
    const r = rig(3);
    r.pacer.drawing();
    r.pacer.scheduleFill();
    r.runTask();
    r.runTask();
    r.runTask();
    expect(r.left()).toBe(0);
    expect(r.frames).toHaveLength(1);
    expect(r.tasks).toHaveLength(0);
  });

  it("hands the fill to the frames when input comes after its task was asked for", () => {
    // Frames asked for nothing more while the board rested: without a frame here the fill would
    // stop until something else drew.
    const r = rig(10);
    r.pacer.scheduleFill();
    r.pacer.input();
    r.runTask();
    expect(r.left()).toBe(10);
    expect(r.frames).toHaveLength(1);
    r.runFrame();
    expect(r.draws()).toBe(1);
  });
});

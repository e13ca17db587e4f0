// What the tools show over the note: the items their gestures draw live (the waiting angle among
// them), and what the chosen tool and each gesture draw over each frame.
import type { AngleItem, Item, Page } from "../../document/model";
import { toolFor, type Gesture } from "./tools";
import { sceneItems } from "./moves";
import type { Scene } from "../render/draw";
import { frameOf, selectedItem } from "./selection";
import type { Bounds } from "../shapes/bounds";
import type { Tool } from "./tool";
import type { PointerAction } from "./pointerActions";
import type { PageView } from "../base/view";

export interface LiveItems {
  /** The items under way, drawn over the note. */
  live: Item[];
  /** The note's items a drag or a picture's move stands in for. */
  hidden: Set<string>;
}

export function liveItems(
  actions: Iterable<PointerAction>,
  pendingAngle: AngleItem | null,
): LiveItems {
  const live: Item[] = [];
  const hidden = new Set<string>();
  let angleRunning = false;
  for (const a of actions) {
    live.push(a.item);
    if (a.type === "drag" || a.type === "image") hidden.add(a.orig.id);
    if (a.type === "angle") angleRunning = true;
  }
  if (pendingAngle && !angleRunning) live.push(pendingAngle);
  return { live, hidden };
}

/** What the selection frame is drawn from. */
export interface Selecting {
  tool: Tool;
  page: Page;
  selectedId: string | null;
  actions: ReadonlyMap<number, PointerAction>;
  view: PageView;
}

/** The selection's frame on the screen, while the tool shows one. */
export function selectionFrame(s: Selecting): Bounds | null {
  if (toolFor(s.tool).showsSelection !== true || s.selectedId === null) return null;
  const item = selectedItem(s.selectedId, sceneItems(s.page), s.actions.values());
  return item ? frameOf(item, s.view) : null;
}

/** Draws the tools' overlays over a frame drawn of `scene`, in CSS pixels. */
export function drawOverlays(
  ctx: CanvasRenderingContext2D,
  scene: Scene,
  tool: Tool,
  gestures: ReadonlyMap<number, Gesture>,
  actions: ReadonlyMap<number, PointerAction>,
  frame: Bounds | null,
): void {
  ctx.setTransform(scene.dpr, 0, 0, scene.dpr, 0, 0);
  toolFor(tool).drawOver?.(ctx, scene, actions, frame);
  for (const g of gestures.values()) g.drawOver?.(ctx, scene);
}

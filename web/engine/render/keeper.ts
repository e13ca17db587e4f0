// The layer keeper: the layers a frame shows, the back buffer filled for the settled view, and the
// spare canvases both are made from; it draws layers on towards their items a slice at a time and
// redraws only an edit's region on complete ones. Which layers a frame uses is the renderer's call.
import type { Item } from "../../document/model";
import {
  clearLayer,
  context2d,
  drawCommittedSlice,
  fitCanvas,
  inkLayer,
  itemsMayLabel,
  labelLayer,
  labelStyleOf,
  touchCanvas,
  type AnyCanvas,
  type Scene,
} from "./draw";
import { inkExtent } from "./extent";
import {
  complete,
  isPrefix,
  keyOf,
  sameHidden,
  serves,
  type CacheKey,
  type Layers,
} from "./layers";
import { maxOverlaidItems } from "./shown";
import { drawCost, slicePointsOf } from "./slice";
import {
  editDiff,
  isPacked,
  labelReach,
  packedBoxes,
  pixelRect,
  redrawInkRegion,
  redrawLabelRegion,
  unionOf,
} from "./patch";

/**
 * Stroke points drawn after which the clock is looked at even before `every` items: a first
 * outline costs about a microsecond a point, so a slice overruns its budget by at most about a
 * millisecond.
 */
const clockEveryPoints = 1000;

const sizeOf = (c: AnyCanvas) => `${c.width}x${c.height}`;

export class LayerKeeper {
  // Canvases are reused, never dropped: a fresh one costs its size in memory first touched,
  // 50–120 ms for a 1920 × 1080 one in Chromium on a loaded machine.
  private keptLayers: Layers | null = null;
  private jobLayers: Layers | null = null;
  private spareInk: AnyCanvas | null = null;
  private readonly spareLabels: AnyCanvas[] = [];
  /** Canvases whose backing store exists at their current size. */
  private readonly touched = new WeakMap<AnyCanvas, string>();
  /** How many times layers were started afresh. */
  rebuilds = 0;
  /** How many times appended items were drawn onto complete kept layers. */
  extensions = 0;
  /** How many edits redrew only their region of complete kept layers. */
  patches = 0;

  /**
   * @param now the clock slices are timed by
   * @param every drawn items between two looks at the clock
   */
  constructor(
    private readonly now: () => number,
    private readonly every: number,
  ) {}

  /** The layers shown. */
  get kept(): Layers | null {
    return this.keptLayers;
  }

  /** The layers being filled for another view or note than the kept ones. */
  get job(): Layers | null {
    return this.jobLayers;
  }

  private retire(l: Layers): void {
    // One spare is all a settle needs; a second (made while one was being prepared) is let go.
    this.spareInk ??= l.ink;
    if (l.labels) this.spareLabels.push(l.labels);
  }

  private labelsFor(k: CacheKey): AnyCanvas {
    const labels = fitCanvas(this.spareLabels.pop() ?? null, k.pixelW, k.pixelH);
    clearLayer(context2d(labels));
    return labels;
  }

  /** Lets the job under way go. */
  dropJob(): void {
    if (this.jobLayers) this.retire(this.jobLayers);
    this.jobLayers = null;
  }

  /** The job for `k`: the one under way when it serves, else one started afresh. */
  jobFor(k: CacheKey, note: string | undefined): Layers {
    const job = this.jobLayers;
    if (job && serves(job, k) && job.note === note) return job;
    this.dropJob();
    const ink = fitCanvas(this.spareInk, k.pixelW, k.pixelH);
    this.spareInk = null;
    clearLayer(context2d(ink));
    this.rebuilds++;
    const made: Layers = {
      ink,
      scene: null,
      labels: null,
      key: k,
      note,
      drawn: 0,
      labelled: false,
      waiting: false,
      target: k.items.length,
    };
    this.jobLayers = made;
    return made;
  }

  /** A finished job becomes the kept layers, the ones it replaces retired; gives them. */
  promote(done: Layers): Layers {
    if (this.keptLayers) this.retire(this.keptLayers);
    this.keptLayers = done;
    this.jobLayers = null;
    return done;
  }

  /** Draws `l` on towards `k`'s items until `deadline` (at least one item). */
  fill(l: Layers, scene: Scene, k: CacheKey, deadline: number): void {
    if (l === this.keptLayers && complete(l) && l.key.items !== k.items) this.extensions++;
    if (complete(l)) l.target = k.items.length;
    l.key = k;
    l.scene = complete(l) ? null : scene;
    if (complete(l)) return;
    // Items before this point carried no label, so an empty layer is all of theirs.
    if (!l.labels && itemsMayLabel(scene)) l.labels = this.labelsFor(k);
    const { now, every } = this;
    let drew = 0;
    let points = 0;
    let slicePoints = 0;
    const mostPoints = slicePointsOf(deadline, now());
    const spent = (item: Item): boolean => {
      // The clock is looked at every few items, sooner after long strokes (a stroke's first
      // outline costs about its points). Nothing is read back: a read-back per look cost more
      // than the drawing it timed; the raster the clock cannot see is bounded by points instead.
      const cost = drawCost(item);
      points += cost;
      slicePoints += cost;
      if (slicePoints >= mostPoints) return true;
      if (++drew < every && points < clockEveryPoints) return false;
      drew = 0;
      points = 0;
      return now() >= deadline;
    };
    const progress = drawCommittedSlice(
      context2d(l.ink),
      l.labels ? context2d(l.labels) : null,
      scene,
      l.drawn,
      l.labelled,
      spent,
      true,
    );
    l.drawn = progress.next;
    l.labelled = progress.labelled;
    l.waiting = progress.waiting;
    if (complete(l)) l.scene = null;
  }

  /**
   * An edit of the note shown on complete layers at the same view: the region the edited items
   * cover is redrawn at once, on `target`'s own layers as scratch. Says whether it could be (else
   * the layers are drawn afresh).
   */
  patch(target: AnyCanvas, l: Layers, scene: Scene, k: CacheKey): boolean {
    const diff = editDiff(l.key.items, l.key.hidden, k.items, k.hidden);
    if (!diff) return false;
    const boxes = packedBoxes(k.items, { items: l.key.items, head: diff.head, tail: diff.tail });
    const inkRegion = pixelRect(unionOf(diff.changed.map(inkExtent)), scene, k.pixelW, k.pixelH);
    // The frame's own layers serve as scratch: they are drawn afresh after this.
    if (inkRegion) {
      redrawInkRegion(context2d(l.ink), context2d(inkLayer(target)), scene, inkRegion, boxes);
    }
    if (l.labels || itemsMayLabel(scene)) {
      const style = labelStyleOf(scene);
      const reach = labelReach(scene, style, diff.changed);
      const region = pixelRect(reach, scene, k.pixelW, k.pixelH);
      if (region) {
        // No item before this edit carried a label: every label there is is among the edited.
        l.labels ??= this.labelsFor(k);
        const scratch = context2d(labelLayer(target));
        if (redrawLabelRegion(context2d(l.labels), scratch, scene, style, region))
          l.labelled = true;
      }
    }
    l.key = k;
    l.scene = null;
    l.drawn = k.items.length;
    this.patches++;
    return true;
  }

  /**
   * An edit while layers drawn at another view stand in (a gesture, or its settle): their own
   * region is redrawn at their view, so the moved frames show the edit too, not the old state.
   */
  patchAtOwnView(target: AnyCanvas, l: Layers, scene: Scene, k: CacheKey): void {
    if (!complete(l) || (l.key.items === k.items && sameHidden(l.key, k))) return;
    // Strokes added at the end are drawn exactly over the moved layers instead: drawn into them
    // at their own view, a stroke would be cut off where they do not reach.
    const appended = sameHidden(l.key, k) && isPrefix(l.key.items, k.items);
    if (appended && k.items.length - l.drawn <= maxOverlaidItems) return;
    // The scratch the region is drawn on is the size of the target.
    if (l.ink.width !== target.width || l.ink.height !== target.height) return;
    const at: Scene = {
      ...scene,
      view: { x: l.key.x, y: l.key.y, zoom: l.key.zoom },
      width: l.key.width,
      height: l.key.height,
    };
    this.patch(target, l, at, keyOf(at, l.key.pixelW, l.key.pixelH));
  }

  private touch(c: AnyCanvas): void {
    touchCanvas(c);
    this.touched.set(c, sizeOf(c));
  }

  private ready(c: AnyCanvas | null, size: string): boolean {
    return c !== null && this.touched.get(c) === size;
  }

  /** Makes one ink layer a settle or a frame will need at `target`'s size; says whether it did. */
  prepareInk(target: AnyCanvas): boolean {
    const { width: w, height: h } = target;
    const kept = this.keptLayers;
    // A settle after the next gesture fills a second ink layer while the kept one is shown moved;
    // while layers are filled the kept ones are that second layer, unless drawn at another size
    // (the board's first frame, before it had its size).
    const keptFits = kept !== null && kept.ink.width === w && kept.ink.height === h;
    if (!(keptFits && this.jobLayers) && !this.ready(this.spareInk, `${w}x${h}`)) {
      this.spareInk = fitCanvas(this.spareInk, w, h);
      this.touch(this.spareInk);
      return true;
    }
    const scratch = inkLayer(target);
    if (this.touched.get(scratch) !== sizeOf(scratch)) {
      this.touch(scratch);
      return true;
    }
    return false;
  }

  /** Makes one thing the first edit will need ready; says whether it did. */
  prepareEdits(target: AnyCanvas): boolean {
    const kept = this.keptLayers;
    // The boxes the first edit's region redraw walks; later edits pack only what they change.
    if (kept && complete(kept) && !isPacked(kept.key.items)) {
      packedBoxes(kept.key.items);
      return true;
    }
    // A note with labels needs the same again for them.
    if (!kept?.labels) return false;
    const size = `${target.width}x${target.height}`;
    if (!this.jobLayers?.labels && !this.spareLabels.some((c) => this.ready(c, size))) {
      const labels = fitCanvas(this.spareLabels.pop() ?? null, target.width, target.height);
      this.touch(labels);
      this.spareLabels.push(labels);
      return true;
    }
    const labelScratch = labelLayer(target);
    if (this.touched.get(labelScratch) !== sizeOf(labelScratch)) {
      this.touch(labelScratch);
      return true;
    }
    return false;
  }
}

// The board's view of each note and the canvas's size, held by the application: the board pans
// and zooms them, "Save as image" frames what they show. Pure: no React, no DOM.
import {
  clampZoom,
  defaultView,
  viewportOf,
  type CanvasSize,
  type PageView,
  type Viewport,
} from "./view";

/** What a picture of a note frames: the view and visible size the board shows it at. */
export interface ViewportSource {
  viewport(noteId: string): Viewport;
}

/**
 * The size assumed until the board reports its own: a TV's frame, so a picture made before the
 * first report still frames something sensible.
 */
export const assumedSize: CanvasSize = Object.freeze({ w: 1280, h: 720, dpr: 1 });

export class NoteViews implements ViewportSource {
  private readonly views = new Map<string, PageView>();
  private canvasSize: CanvasSize = assumedSize;

  /** The note's view; a note not yet seen starts at the default one. */
  view(noteId: string): PageView {
    return this.views.get(noteId) ?? defaultView;
  }

  /** Sets the note's view, its zoom held within bounds; answers the view kept. */
  setView(noteId: string, view: PageView): PageView {
    const v = { x: view.x, y: view.y, zoom: clampZoom(view.zoom) };
    this.views.set(noteId, v);
    return v;
  }

  get size(): CanvasSize {
    return this.canvasSize;
  }

  /** The board's canvas took this size (CSS pixels, with the device pixel ratio). */
  setSize(size: CanvasSize): void {
    this.canvasSize = { w: size.w, h: size.h, dpr: size.dpr };
  }

  viewport(noteId: string): Viewport {
    return viewportOf(this.view(noteId), this.canvasSize.w, this.canvasSize.h);
  }
}

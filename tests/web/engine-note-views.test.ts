// The views of the notes the application holds: each note its own, and the picture's frame.
import { describe, expect, test } from "vitest";
import { defaultView, maxZoom, minZoom } from "../../web/engine/base/view";
import { assumedSize, NoteViews } from "../../web/engine/base/noteViews";

describe("note views", () => {
  test("each note keeps its own view; a note not yet seen has the default one", () => {
    const views = new NoteViews();
    views.setView("a", { x: 10, y: 20, zoom: 2 });
    views.setView("b", { x: -5, y: 0, zoom: 0.5 });
    expect(views.view("a")).toEqual({ x: 10, y: 20, zoom: 2 });
    expect(views.view("b")).toEqual({ x: -5, y: 0, zoom: 0.5 });
    expect(views.view("c")).toBe(defaultView);
  });

  test.each([
    { zoom: 100, kept: maxZoom },
    { zoom: 0.01, kept: minZoom },
    { zoom: 1.5, kept: 1.5 },
  ])("a zoom of $zoom is kept as $kept, and the view kept is answered", ({ zoom, kept }) => {
    const views = new NoteViews();
    const v = views.setView("a", { x: 1, y: 2, zoom });
    expect(v).toEqual({ x: 1, y: 2, zoom: kept });
    expect(views.view("a")).toBe(v);
  });

  test("a note's viewport is its view over the canvas's size in world units", () => {
    const views = new NoteViews();
    expect(views.viewport("a")).toEqual({
      view: defaultView,
      width: assumedSize.w,
      height: assumedSize.h,
    });
    views.setView("a", { x: 3, y: 4, zoom: 2 });
    views.setSize({ w: 1600, h: 0, dpr: 2 });
    expect(views.viewport("a")).toEqual({ view: { x: 3, y: 4, zoom: 2 }, width: 800, height: 0 });
    expect(views.size).toEqual({ w: 1600, h: 0, dpr: 2 });
  });
});

// Line icons of the rail and the dock, stroked in the current text colour so they follow the theme
// and the chosen state of their button; shape icons are drawn from the shape geometry itself.
import { shapeIconPaths } from "../engine/shapes/catalogue";

type IconShape =
  | { readonly kind: "path"; readonly d: string }
  | {
      readonly kind: "rect";
      readonly x: number;
      readonly y: number;
      readonly width: number;
      readonly height: number;
      readonly rx: number;
    }
  | {
      readonly kind: "ellipse";
      readonly cx: number;
      readonly cy: number;
      readonly rx: number;
      readonly ry: number;
    }
  | { readonly kind: "circle"; readonly cx: number; readonly cy: number; readonly r: number };

const path = (d: string): IconShape => ({ kind: "path", d });
const rect = (x: number, y: number, width: number, height: number, rx: number): IconShape => ({
  kind: "rect",
  x,
  y,
  width,
  height,
  rx,
});
const circle = (cx: number, cy: number, r: number): IconShape => ({ kind: "circle", cx, cy, r });

// The frame shared by the four background icons.
const frame = rect(3, 3, 18, 18, 2);
const sheet = "M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8z";
const DOT_RADIUS = 0.6;
const dotRows = [8, 12, 16].flatMap((cy) => [8, 12, 16].map((cx) => circle(cx, cy, DOT_RADIUS)));

export const icons = {
  pen: [path("M12 20h9"), path("M16.5 3.5a2.12 2.12 0 0 1 3 3L7 19l-4 1 1-4Z")],
  highlighter: [
    path("m9 11-6 6v3h9l3-3"),
    path("m22 12-4.6 4.6a2 2 0 0 1-2.8 0l-5.2-5.2a2 2 0 0 1 0-2.8L14 4"),
  ],
  eraser: [
    path("m7 21-4.3-4.3c-1-1-1-2.5 0-3.4l9.6-9.6c1-1 2.5-1 3.4 0l5.6 5.6c1 1 1 2.5 0 3.4L13 21"),
    path("M22 21H7"),
    path("m5 11 9 9"),
  ],
  hand: [path("M5 9l-3 3 3 3M9 5l3-3 3 3M15 19l-3 3-3-3M19 9l3 3-3 3M2 12h20M12 2v20")],
  line: [path("M5 19 19 5")],
  arrow: [path("M5 19 19 5"), path("M9 5h10v10")],
  rect: [rect(4, 5, 16, 14, 2)],
  ellipse: [{ kind: "ellipse", cx: 12, cy: 12, rx: 9, ry: 7 }],
  undo: [path("M9 14 4 9l5-5"), path("M4 9h10.5a5.5 5.5 0 0 1 0 11H11")],
  redo: [path("m15 14 5-5-5-5"), path("M20 9H9.5a5.5 5.5 0 0 0 0 11H13")],
  left: [path("m15 18-6-6 6-6")],
  right: [path("m9 18 6-6-6-6")],
  pagePlus: [path(sheet), path("M14 2v6h6"), path("M12 12v6M9 15h6")],
  trash: [
    path("M3 6h18"),
    path("M19 6v14a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2V6"),
    path("M8 6V4a2 2 0 0 1 2-2h4a2 2 0 0 1 2 2v2"),
    path("M10 11v6M14 11v6"),
  ],
  clear: [path(sheet), path("M14 2v6h6"), path("m9.5 12.5 5 5M14.5 12.5l-5 5")],
  download: [
    path("M21 15v4a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-4"),
    path("m7 10 5 5 5-5"),
    path("M12 15V3"),
  ],
  fullscreen: [
    path(
      "M8 3H5a2 2 0 0 0-2 2v3M21 8V5a2 2 0 0 0-2-2h-3M3 16v3a2 2 0 0 0 2 2h3M16 21h3a2 2 0 0 0 2-2v-3",
    ),
  ],
  plain: [frame],
  grid: [frame, path("M3 9h18M3 15h18M9 3v18M15 3v18")],
  lines: [frame, path("M7 8h10M7 12h10M7 16h10")],
  dots: [frame, ...dotRows],
  magic: [
    path(
      "m21.64 3.64-1.28-1.28a1.21 1.21 0 0 0-1.72 0L2.36 18.64a1.21 1.21 0 0 0 0 1.72l1.28 1.28a1.2 1.2 0 0 0 1.72 0L21.64 5.36a1.2 1.2 0 0 0 0-1.72",
    ),
    path("m14 7 3 3"),
    path("M5 6v4M19 14v4M10 2v2M7 8H3M21 16h-4M11 3H9"),
  ],
  triangle: [path("M12 4.5 21 19.5H3Z")],
  ruler: [
    path(
      "M21.3 15.3a2.4 2.4 0 0 1 0 3.4l-2.6 2.6a2.4 2.4 0 0 1-3.4 0L2.7 8.7a2.41 2.41 0 0 1 0-3.4l2.6-2.6a2.41 2.41 0 0 1 3.4 0Z",
    ),
    path("m14.5 12.5 2-2M11.5 9.5l2-2M8.5 6.5l2-2M17.5 15.5l2-2"),
  ],
  select: [
    path(
      "M4.04 4.6a.5.5 0 0 1 .56-.56l15 6a.5.5 0 0 1-.08.95l-6.13 1.6a2 2 0 0 0-1.44 1.43l-1.6 6.14a.5.5 0 0 1-.95.07z",
    ),
  ],
  sun: [
    circle(12, 12, 4),
    path(
      "M12 2v2M12 20v2M4.93 4.93l1.41 1.41M17.66 17.66l1.41 1.41M2 12h2M20 12h2M6.34 17.66l-1.41 1.41M19.07 4.93l-1.41 1.41",
    ),
  ],
  moon: [path("M12 3a6 6 0 0 0 9 9 9 9 0 1 1-9-9Z")],
} as const satisfies Record<string, readonly IconShape[]>;

type IconName = keyof typeof icons;

const ICON_STROKE = 1.8;
// Shape icons are busier than the line icons, so they are drawn a little finer.
const SHAPE_ICON_STROKE = 1.7;
// Finer than the board's own dash, so a dashed edge still reads as dashed at 24 px.
const SHAPE_ICON_DASH = "2 2.2";
const DEFAULT_SIZE = 24;

function svgAttributes(size: number, strokeWidth: number) {
  return {
    width: size,
    height: size,
    viewBox: "0 0 24 24",
    fill: "none",
    stroke: "currentColor",
    strokeWidth,
    strokeLinecap: "round",
    strokeLinejoin: "round",
    "aria-hidden": "true",
  } as const;
}

function renderShape(shape: IconShape, key: number) {
  switch (shape.kind) {
    case "path":
      return <path key={key} d={shape.d} />;
    case "rect":
      return (
        <rect
          key={key}
          x={shape.x}
          y={shape.y}
          width={shape.width}
          height={shape.height}
          rx={shape.rx}
        />
      );
    case "ellipse":
      return <ellipse key={key} cx={shape.cx} cy={shape.cy} rx={shape.rx} ry={shape.ry} />;
    case "circle":
      return <circle key={key} cx={shape.cx} cy={shape.cy} r={shape.r} />;
  }
}

function shapesOf(name: string): readonly IconShape[] {
  return Object.hasOwn(icons, name) ? icons[name as IconName] : [];
}

export interface IconProps {
  readonly name: IconName | (string & {});
  readonly size?: number;
}

/** One icon of the set; a name outside the set draws an empty box of the same size. */
export function Icon({ name, size = DEFAULT_SIZE }: IconProps) {
  return <svg {...svgAttributes(size, ICON_STROKE)}>{shapesOf(name).map(renderShape)}</svg>;
}

export interface ShapeIconProps {
  readonly kind: string;
  readonly size?: number;
}

/** The menu icon of a catalogue shape, drawn from its own geometry. */
export function ShapeIcon({ kind, size = DEFAULT_SIZE }: ShapeIconProps) {
  return (
    <svg {...svgAttributes(size, SHAPE_ICON_STROKE)}>
      {shapeIconPaths(kind).map((p, i) =>
        p.dashed ? (
          <path key={i} d={p.d} strokeDasharray={SHAPE_ICON_DASH} />
        ) : (
          <path key={i} d={p.d} />
        ),
      )}
    </svg>
  );
}

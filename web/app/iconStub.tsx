// Stand-in icons until the icon set lands: the same exports, a plain box per name, and the
// shape icons drawn from the catalogue's own paths.
import { shapeIconPaths } from "../engine/catalogue";

export function Icon({ name, size = 24 }: { name: string; size?: number }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      data-icon={name}
    >
      <rect x={4} y={4} width={16} height={16} rx={3} />
    </svg>
  );
}

export function ShapeIcon({ kind, size = 24 }: { kind: string; size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor">
      {shapeIconPaths(kind).map((p, i) => (
        <path key={i} d={p.d} strokeDasharray={p.dashed ? "2 2" : undefined} />
      ))}
    </svg>
  );
}

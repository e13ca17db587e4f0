// Drawing on the real window's board as a mouse would, shared by the window tests.
import { type Session, waitFor } from "./webdriver";

export type Box = { x: number; y: number; w: number; h: number };

/** The board canvas's box, waited for: a board that never shows its canvas fails the test. */
export async function canvasBox(session: Session, timeoutMs?: number): Promise<Box> {
  const box = await waitFor(
    () =>
      session.execute<Box | null>(
        `const c = document.querySelector("canvas.board");
         if (!c) return null;
         const r = c.getBoundingClientRect();
         return r.width > 0 && r.height > 0 ? { x: r.left, y: r.top, w: r.width, h: r.height } : null;`,
      ),
    timeoutMs,
  );
  return box as Box;
}

/** One pen stroke across the middle of `box` (the board canvas's, unless given). */
export async function drawStroke(session: Session, box?: Box): Promise<void> {
  const rect = box ?? (await canvasBox(session));
  const y = Math.round(rect.y + rect.h / 2);
  const x0 = Math.round(rect.x + rect.w / 3);
  await session.pointer([
    { type: "pointerMove", x: x0, y },
    { type: "pointerDown", button: 0 },
    ...Array.from({ length: 8 }, (_, i) => ({
      type: "pointerMove" as const,
      x: x0 + (i + 1) * 20,
      y: y + (i % 2) * 6,
      duration: 16,
    })),
    { type: "pointerUp", button: 0 },
  ]);
}

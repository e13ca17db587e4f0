// Test entry: mounts the board canvas over the whole page and hands the test a small remote
// control on `window.__board` (props to change, the items committed, the note's viewport).
import { useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import {
  storedItem,
  type Item,
  type MeasureSettings,
  type Page,
  type StoredItem,
  type Theme,
} from "../../web/document/model";
import { BoardCanvas } from "../../web/engine/BoardCanvas";
import type { Tool } from "../../web/engine/input/tool";
import type { ItemEdit } from "../../web/engine/input/pointerActions";
import type { Viewport } from "../../web/engine/base/view";
import { NoteViews } from "../../web/engine/base/noteViews";

export interface BoardRemote {
  page: Page;
  commits: number;
  pointerStarts: number;
  /** The view and visible size the board shows its note at, as "Save as image" reads them. */
  viewport: { readonly current: Viewport };
  /** Changes props; answers once the board has them (and has asked for the frame they change). */
  set(change: Partial<Settings>): Promise<void>;
}

interface Settings {
  page: Page;
  theme: Theme;
  tool: Tool;
  color: string;
  size: number;
  measure: MeasureSettings;
}

declare global {
  interface Window {
    __board: BoardRemote;
  }
}

function TestBoard({ initial }: { initial: Settings }) {
  const [s, setS] = useState(initial);
  const [views] = useState(() => new NoteViews());
  const [applied] = useState<(() => void)[]>(() => []);
  const [remote] = useState<BoardRemote>(() => ({
    page: initial.page,
    commits: 0,
    pointerStarts: 0,
    viewport: {
      get current(): Viewport {
        return views.viewport(remote.page.id);
      },
    },
    set: (change) =>
      new Promise((done) => {
        applied.push(done);
        setS((old) => ({ ...old, ...change }));
      }),
  }));
  useEffect(() => {
    remote.page = s.page;
  }, [remote, s.page]);
  // After every commit: the board's own effects, which hand it the props, ran before this one.
  useEffect(() => {
    for (const done of applied.splice(0)) done();
  });
  const onCommit = (edit: ItemEdit) => {
    remote.commits++;
    setS((old) => {
      const items = edit(old.page.items);
      const page = { ...old.page, items };
      remote.page = page;
      return { ...old, page };
    });
  };
  window.__board = remote;
  return (
    <div className="app" style={{ position: "fixed", inset: 0 }}>
      <BoardCanvas
        page={s.page}
        theme={s.theme}
        tool={s.tool}
        color={s.color}
        size={s.size}
        measure={s.measure}
        onCommit={onCommit}
        onPointerStart={() => remote.pointerStarts++}
        views={views}
      />
    </div>
  );
}

export function mount(change: Partial<Settings> = {}, stored: (StoredItem | Item)[] = []): void {
  // Items cross from the test in their stored form and are taken in as a loaded board's are,
  // those of a note given whole as well.
  const page = change.page && {
    ...change.page,
    items: (change.page.items as unknown[]).map(storedItem) as Item[],
  };
  mountItems(page ? { ...change, page } : change, stored.map(storedItem) as Item[]);
}

/** `mount` with items already taken in, as they are: none of their records is read here. */
export function mountItems(change: Partial<Settings>, items: Item[]): void {
  const initial: Settings = {
    page: { id: "p1", background: "plain", items },
    theme: "light",
    tool: "pen",
    color: "ink",
    size: 6,
    measure: { show: false, unit: "cm" },
    ...change,
  };
  const el = document.createElement("div");
  document.body.appendChild(el);
  createRoot(el).render(<TestBoard initial={initial} />);
}

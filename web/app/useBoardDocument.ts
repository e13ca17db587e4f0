// The one owner of the board document: loaded once at mount, replaced as a whole, and always
// changed from the latest value in `docRef` rather than the one of the last render.
import { useEffect, useRef, useState, type RefObject } from "react";
import type { BoardDocument } from "../document/model";

export interface DocumentHandle {
  /** The document as rendered; null while loading. */
  readonly doc: BoardDocument | null;
  /** The latest document, ahead of the render after a change. */
  readonly docRef: RefObject<BoardDocument | null>;
  replaceDoc(next: BoardDocument): void;
  /** Applies `change` to the latest document; nothing while loading. */
  updateDoc(change: (latest: BoardDocument) => BoardDocument): void;
}

/** `load` is asked once, at mount. */
export function useBoardDocument(load: () => Promise<BoardDocument>): DocumentHandle {
  const [doc, setDoc] = useState<BoardDocument | null>(null);
  const docRef = useRef<BoardDocument | null>(null);
  const [ops] = useState(() => {
    const replaceDoc = (next: BoardDocument) => {
      docRef.current = next;
      setDoc(next);
    };
    const updateDoc = (change: (latest: BoardDocument) => BoardDocument) => {
      const latest = docRef.current;
      if (latest) replaceDoc(change(latest));
    };
    return { replaceDoc, updateDoc };
  });

  const loadRef = useRef(load);
  useEffect(() => {
    let live = true;
    void loadRef.current().then((loaded) => {
      if (live) ops.replaceDoc(loaded);
    });
    return () => {
      live = false;
    };
  }, [ops]);

  return { doc, docRef, replaceDoc: ops.replaceDoc, updateDoc: ops.updateDoc };
}

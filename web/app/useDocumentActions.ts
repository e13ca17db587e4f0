// Every document operation the rail, the dock and the shortcuts offer, made once for App's life.
// Each reads the latest document through the handle, so the board canvas keeps one `onCommit`.
import { useState } from "react";
import type {
  Background,
  BoardDocument,
  BoardLink,
  MeasureSettings,
  StrokeItem,
} from "../document/model";
import { pageItems } from "../document/model";
import * as ops from "../document/ops";
import type { ItemEdit } from "../engine/input/pointerActions";
import { appendLogEntry as appendLog } from "../services/inkLog";
import { amendInSteps, Histories, recordCommit, takeStep } from "./history";
import type { DocumentHandle } from "./useBoardDocument";

export interface DocumentActions {
  readonly histories: Histories;
  commitItems(change: ItemEdit): void;
  /** A stroke of the shown note drawn again, while it is there as committed; no undo step. */
  amendStroke(committed: StrokeItem, next: StrokeItem): void;
  undoRedo(which: "undo" | "redo"): void;
  goToPage(index: number): void;
  addPage(): void;
  deletePage(): void;
  setPageBackground(bg: Background): void;
  updateMeasure(changes: Partial<MeasureSettings>): void;
  toggleTheme(): void;
  handleSetupDone(link: BoardLink): void;
  handleSetupSkip(): void;
  reopenSetup(): void;
}

/** Told to the teacher when an edit of the shown note is refused: its stored form is kept. */
export const uneditableNoteText = "This note can't be changed: it is kept as it was stored";

export function makeDocumentActions(
  handle: Pick<DocumentHandle, "docRef" | "replaceDoc" | "updateDoc">,
  histories: Histories = new Histories(),
  onRefused: (text: string) => void = () => {},
): DocumentActions {
  const { docRef, replaceDoc, updateDoc } = handle;
  const shown = (doc: BoardDocument) => ops.shownPage(doc);

  return {
    histories,
    commitItems(change) {
      const doc = docRef.current;
      const page = doc && shown(doc);
      if (!doc || !page) return;
      const before = pageItems(page);
      if (!ops.editablePage(doc)) {
        // An edit that would change something must not vanish without a word.
        if (change(before) !== before) onRefused(uneditableNoteText);
        return;
      }
      const next = ops.commitItems(doc, change, appendLog);
      if (next === doc) return;
      recordCommit(histories.historyFor(page.id), before);
      replaceDoc(next);
    },
    amendStroke(committed, next) {
      const doc = docRef.current;
      const page = doc && ops.currentPage(doc);
      if (!doc || !page || committed.id !== next.id) return;
      const items = pageItems(page);
      const at = items.lastIndexOf(committed);
      if (at < 0 || !ops.editablePage(doc)) return;
      const list = items.slice();
      list[at] = next;
      amendInSteps(histories.historyFor(page.id), committed, next);
      replaceDoc(ops.replaceCurrentItems(doc, list, appendLog));
    },
    undoRedo(which) {
      const doc = docRef.current;
      const page = doc && shown(doc);
      if (!doc || !page) return;
      const list = takeStep(histories.historyFor(page.id), which, pageItems(page));
      if (list !== undefined) replaceDoc(ops.replaceCurrentItems(doc, list, appendLog));
    },
    goToPage: (index) => updateDoc((d) => ops.goToPage(d, index)),
    addPage: () => updateDoc(ops.addPage),
    deletePage() {
      const doc = docRef.current;
      if (!doc) return;
      const page = shown(doc);
      if (page) histories.forget(page.id);
      replaceDoc(ops.deletePage(doc, appendLog));
    },
    setPageBackground(bg) {
      const doc = docRef.current;
      if (doc && !ops.currentPage(doc)) onRefused(uneditableNoteText);
      else updateDoc((d) => ops.setPageBackground(d, bg));
    },
    updateMeasure: (changes) => updateDoc((d) => ops.updateMeasure(d, changes)),
    toggleTheme: () => updateDoc(ops.toggleTheme),
    handleSetupDone: (link) => updateDoc((d) => ops.handleSetupDone(d, link)),
    handleSetupSkip: () => updateDoc(ops.handleSetupSkip),
    reopenSetup: () => updateDoc(ops.reopenSetup),
  };
}

export function useDocumentActions(
  handle: DocumentHandle,
  onRefused?: (text: string) => void,
): DocumentActions {
  const [actions] = useState(() => makeDocumentActions(handle, undefined, onRefused));
  return actions;
}

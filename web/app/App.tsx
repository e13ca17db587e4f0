// The application component: owns the document and the choices, and shows the loading element,
// the setup screen or the board view. Its parts live in hooks with one job each.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { measureSettings, drawTheme, isLinked, pageItems } from "../document/model";
import { currentIndex, shownPage } from "../document/ops";
import { BoardCanvas } from "../engine/BoardCanvas";
import { saveAsImage as exportNote } from "./saveAsImage";
import { themeColors } from "../engine/base/themes";
import { NoteViews } from "../engine/base/noteViews";
import { Dock } from "./Dock";
import { toggleFullscreen } from "./fullscreen";
import { Rail } from "./Rail";
import { isReopened, REOPENED_MESSAGE } from "./reopened";
import { guardBoardView, guardCanvas, guardSetup } from "./RenderGuard";
import { makeSyncOnce } from "../services/sync";
import { handleShortcut } from "./shortcuts";
import { loadDocumentFrom, saveDocumentTo, type Saver } from "../document/storage";
import { SetupScreen } from "../services/SetupScreen";
import { runUpdate as runUpdateFlow, type UpdateInfo } from "../services/update";
import { useAppTimers } from "./useAppTimers";
import { useBoardDocument } from "./useBoardDocument";
import { useChoices } from "./useChoices";
import { useDockRise } from "./useDockRise";
import { useDocumentActions } from "./useDocumentActions";
import { useToast } from "./useToast";
import { inShell, invoke } from "../host/bridge";

// The canvas renders only when one of its own props changes, never because App did. A note that
// fails to draw shows what failed in its place; rail and dock, and so the other notes, stay.
const Board = memo(guardCanvas(BoardCanvas));

const clearAll = () => [];
// What the window saw of the pointer's recent presses, for the positions WebKit merged away.
const pointerTrail = () => invoke("plugin:input|pointer_trail");

export interface AppProps {
  /** The loads and saves of the page's document. */
  readonly saver: Saver;
}

export function App({ saver }: AppProps) {
  const handle = useBoardDocument(() => loadDocumentFrom(saver));
  const [toastText, setToast] = useToast();
  const [dockRise, dockRef] = useDockRise();
  const actions = useDocumentActions(handle, setToast);
  const choices = useChoices();
  const [updateOffer, setUpdateOffer] = useState<UpdateInfo | null>(null);
  const [updating, setUpdatingState] = useState(false);
  // Read by runUpdate before a re-render: a press and an automatic install in one turn run once.
  const updatingRef = useRef(false);
  // Each note's view, panned and zoomed by the board and framed by "Save as image".
  const [views] = useState(() => new NoteViews());
  const syncNowRef = useRef<() => Promise<void>>(async () => {});
  // One upload run at a time over the latest document, for the timer and the update flow alike.
  const syncingRef = useRef(false);
  const [syncOnce] = useState(() =>
    makeSyncOnce(() => handle.docRef.current, handle.updateDoc, syncingRef),
  );

  const runUpdate = () =>
    void runUpdateFlow({
      offer: updateOffer,
      updating: updating || updatingRef.current,
      closePopover: choices.closePopover,
      toast: setToast,
      setUpdating: (on) => {
        updatingRef.current = on;
        setUpdatingState(on);
      },
      setOffer: setUpdateOffer,
      latest: () => handle.docRef.current,
      save: (d) => saveDocumentTo(saver, d),
      syncNow: () => syncNowRef.current(),
    });
  const runUpdateRef = useRef(runUpdate);
  useLayoutEffect(() => {
    runUpdateRef.current = runUpdate;
  });
  useAppTimers({
    doc: handle.doc,
    syncOnce,
    syncNowRef,
    runUpdateRef,
    updateOffer,
    setUpdateOffer,
    save: (d, atOnce) => saveDocumentTo(saver, d, { atOnce }),
    onSaveError: setToast,
  });

  // Told once the board is loaded, so the toast's time is not spent on the loading element.
  const loaded = handle.doc !== null;
  useEffect(() => {
    if (loaded && isReopened(window.location.search)) setToast(REOPENED_MESSAGE);
  }, [loaded, setToast]);

  const { lastShapeKind, setActiveTool } = choices;
  useEffect(() => {
    const act = {
      undoRedo: actions.undoRedo,
      toggleFullscreen,
      setTool: setActiveTool,
      lastShapeKind,
    };
    const onKey = (e: KeyboardEvent) => handleShortcut(e, act);
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [actions, setActiveTool, lastShapeKind]);

  // A press on the board closes the open popover; read through a ref so the callback stays put.
  const openRef = useRef(choices.openPopover);
  useLayoutEffect(() => {
    openRef.current = choices.openPopover;
  });
  const [onPointerStart] = useState(() => () => {
    if (openRef.current !== null) choices.closePopover();
  });

  const { doc } = handle;
  // The board's toast is the board view's: the setup screen that replaces it ("Set up board", a
  // refused key) opens without it, before its first paint; what it tells itself comes after.
  const onSetup = doc !== null && !isLinked(doc) && doc.setupSkipped !== true;
  useLayoutEffect(() => {
    if (onSetup) setToast(null);
  }, [onSetup, setToast]);
  const measure = useMemo(() => measureSettings({ measure: doc?.measure }), [doc?.measure]);
  // A stored note the board cannot read still shows, as an empty note, with its pager and dock.
  const page = doc ? shownPage(doc) : undefined;
  if (!doc || !page) return <div className="app loading" />;
  const toast = toastText !== null && <div className="toast">{toastText}</div>;
  if (onSetup) {
    // A save that fails here is told here: it is told once, and the board may never be shown.
    return (
      <>
        {guardSetup(
          actions.handleSetupSkip,
          <SetupScreen onDone={actions.handleSetupDone} onSkip={actions.handleSetupSkip} />,
        )}
        {toast}
      </>
    );
  }

  const theme = drawTheme(doc);
  const current = currentIndex(doc);
  const deleteNote = () => {
    actions.deletePage();
    choices.closePopover();
    setToast(`Note ${current + 1} deleted`);
  };
  const saveAsImage = () => void exportNote({ doc: handle.docRef.current, views, toast: setToast });

  return guardBoardView(
    theme,
    doc.board?.key,
    <div
      className="app"
      data-theme={theme}
      style={{ background: themeColors(theme).board, ...dockRise }}
    >
      <Board
        page={page}
        theme={theme}
        tool={choices.activeTool}
        color={choices.activeColor}
        size={choices.activeSize}
        onCommit={actions.commitItems}
        onAmend={actions.amendStroke}
        pointerTrail={inShell ? pointerTrail : undefined}
        onPointerStart={onPointerStart}
        views={views}
        measure={measure}
      />
      <div className="brand">
        <img src="/inkora.svg" alt="" />
        <span>inkora</span>
      </div>
      <Rail
        choices={choices}
        theme={theme}
        canClear={pageItems(page).length > 0}
        canUndo={actions.histories.canStep(page.id, "undo")}
        canRedo={actions.histories.canStep(page.id, "redo")}
        clear={() => actions.commitItems(clearAll)}
        undoRedo={actions.undoRedo}
      />
      <Dock
        doc={doc}
        page={page}
        current={current}
        measure={measure}
        choices={choices}
        actions={actions}
        updateOffer={updateOffer}
        updating={updating}
        deleteNote={deleteNote}
        runUpdate={runUpdate}
        saveAsImage={saveAsImage}
        toggleFullscreen={toggleFullscreen}
        ref={dockRef}
      />
      {toast}
    </div>,
  );
}

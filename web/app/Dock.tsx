// The dock, bottom right: note background, measurements, theme; the note pager, new and delete;
// the update offer, setup, export and fullscreen.
import type { Ref } from "react";
import type { BoardDocument, MeasureSettings, Page } from "../document/model";
import type { CatalogueKind } from "../document/model";
import { isLinked, shownBackground } from "../document/model";
import type { UpdateInfo } from "../services/update";
import { Anchor, ControlButton, Controls, type Control } from "./controls";
import { Icon } from "./icons";
import { BackgroundMenu, DeleteMenu, MeasureMenu, UpdateMenu } from "./popovers";
import type { DocumentActions } from "./useDocumentActions";
import type { Choices } from "./useChoices";

export interface DockProps {
  readonly doc: BoardDocument;
  readonly page: Page;
  /** Index of the shown note. */
  readonly current: number;
  readonly measure: MeasureSettings;
  readonly choices: Choices;
  readonly actions: DocumentActions;
  readonly updateOffer: UpdateInfo | null;
  readonly updating: boolean;
  deleteNote(): void;
  runUpdate(): void;
  saveAsImage(): void;
  toggleFullscreen(): void;
  /** The dock's own element, for what keeps clear of it. */
  readonly ref?: Ref<HTMLDivElement>;
}

export function Dock(p: DockProps) {
  const { doc, page, current, choices: c, actions: a } = p;
  const notes = doc.pages.length;
  const open = c.openPopover;
  const items = Array.isArray(page.items) ? page.items.length : 0;
  const shown = shownBackground(page.background);

  const background: Control = {
    key: "background",
    className: "btn",
    title: "Background",
    label: "Background",
    content: <Icon name={shown} />,
    onPress: () => c.togglePopover("background"),
  };
  const measurements: Control = {
    key: "measure",
    className: "btn",
    title: "Measurements",
    label: "Measurements",
    active: p.measure.show,
    content: <Icon name="ruler" />,
    onPress: () => c.togglePopover("measure"),
  };
  const light = doc.theme === "light";
  const theme: Control = {
    key: "theme",
    className: "btn",
    title: light ? "Chalkboard" : "Whiteboard",
    label: "Toggle board colour",
    content: <Icon name={light ? "moon" : "sun"} />,
    onPress: a.toggleTheme,
  };
  const previous: Control = {
    key: "previous",
    className: "btn",
    title: "Previous note",
    label: "Previous note",
    disabled: current === 0,
    content: <Icon name="left" />,
    onPress: () => a.goToPage(current - 1),
  };
  const next: Control = {
    key: "next",
    className: "btn",
    title: "Next note",
    label: "Next note",
    disabled: current >= notes - 1,
    content: <Icon name="right" />,
    onPress: () => a.goToPage(current + 1),
  };
  const newNote: Control = {
    key: "new",
    className: "text-btn",
    content: (
      <>
        <Icon name="pagePlus" /> New note
      </>
    ),
    onPress: a.addPage,
  };
  const remove: Control = {
    key: "delete",
    className: "btn",
    title: "Delete this note",
    label: "Delete this note",
    active: open === "delete",
    disabled: notes === 1 && items === 0,
    content: <Icon name="trash" />,
    onPress: () => c.togglePopover("delete"),
  };
  const update: Control = {
    key: "update",
    className: "text-btn update-btn",
    active: open === "update",
    disabled: p.updating,
    content: (
      <>
        <span className="update-dot" /> Update
      </>
    ),
    onPress: () => c.togglePopover("update"),
  };
  const last: Control[] = [
    ...(!isLinked(doc)
      ? [{ key: "setup", className: "text-btn", content: "Set up board", onPress: a.reopenSetup }]
      : []),
    {
      key: "save",
      className: "btn",
      title: "Save as image",
      label: "Save as image",
      content: <Icon name="download" />,
      onPress: p.saveAsImage,
    },
    {
      key: "fullscreen",
      className: "btn",
      title: "Fullscreen (F11)",
      label: "Fullscreen",
      content: <Icon name="fullscreen" />,
      onPress: p.toggleFullscreen,
    },
  ];
  const choose = (kind: CatalogueKind) => c.chooseShape(kind);

  return (
    <div className="dock" ref={p.ref}>
      <div className="panel">
        <Anchor control={background} open={open === "background"}>
          <BackgroundMenu
            background={shown}
            choose={(bg) => {
              a.setPageBackground(bg);
              c.closePopover();
            }}
          />
        </Anchor>
        <Anchor control={measurements} open={open === "measure"}>
          <MeasureMenu measure={p.measure} update={a.updateMeasure} choose={choose} />
        </Anchor>
        <ControlButton control={theme} />
      </div>
      <div className="panel">
        <ControlButton control={previous} />
        <span className="pager">
          Note {current + 1} of {notes}
        </span>
        <ControlButton control={next} />
        <div className="divider" />
        <ControlButton control={newNote} />
        <Anchor control={remove} open={open === "delete"}>
          <DeleteMenu
            note={current + 1}
            only={notes === 1}
            cancel={c.closePopover}
            confirm={p.deleteNote}
          />
        </Anchor>
      </div>
      <div className="panel">
        {p.updateOffer && (
          <Anchor control={update} open={open === "update"}>
            <UpdateMenu offer={p.updateOffer} later={c.closePopover} install={p.runUpdate} />
          </Anchor>
        )}
        <Controls list={last} />
      </div>
    </div>
  );
}

// The content of each popover. A choice inside closes it; switches and chips leave it open.
import type { Background, CatalogueKind, MeasureSettings } from "../document/model";
import { shapeGroups } from "../engine/shapes/catalogue";
import { unitOptions } from "../engine/shapes/measure";
import type { UpdateInfo } from "../services/update";
import { classes, keepFocus } from "./controls";
import { Icon, ShapeIcon } from "./icons";
import { backgroundOptions } from "./options";

export function ShapesMenu(p: { activeTool: string; choose(kind: CatalogueKind): void }) {
  return (
    <div className="popover shapes-menu">
      {shapeGroups.map((g) => (
        <div className="shape-group" key={g.title}>
          <div className="section-label">{g.title}</div>
          <div className="shape-grid">
            {g.items.map((e) => (
              <button
                onMouseDown={keepFocus}
                type="button"
                key={e.kind}
                className={classes("shape-btn", p.activeTool === e.kind && "active")}
                title={e.label}
                aria-label={e.label}
                onClick={() => p.choose(e.kind)}
              >
                <ShapeIcon kind={e.kind} />
                <span>{e.label}</span>
              </button>
            ))}
          </div>
        </div>
      ))}
    </div>
  );
}

export function BackgroundMenu(p: { background: string; choose(bg: Background): void }) {
  return (
    <div className="popover">
      {backgroundOptions.map((o) => (
        <button
          onMouseDown={keepFocus}
          type="button"
          key={o.bg}
          className={classes("pop-item", p.background === o.bg && "active")}
          onClick={() => p.choose(o.bg)}
        >
          <Icon name={o.bg} /> <span>{o.label}</span>
        </button>
      ))}
    </div>
  );
}

export function MeasureMenu(p: {
  measure: MeasureSettings;
  update(changes: Partial<MeasureSettings>): void;
  choose(kind: CatalogueKind): void;
}) {
  const { show, unit } = p.measure;
  return (
    <div className="popover measure-menu">
      <button
        onMouseDown={keepFocus}
        type="button"
        className="switch-row"
        aria-pressed={show}
        onClick={() => p.update({ show: !show })}
      >
        <span>
          <strong>Show measurements</strong>
          <small>Side lengths and angles on every shape</small>
        </span>
        <span className={classes("switch", show && "on")}>
          <span />
        </span>
      </button>
      <div className="section-label">Units · 1 grid square = 1 cm</div>
      <div className="chips">
        {unitOptions.map((u) => (
          <button
            onMouseDown={keepFocus}
            type="button"
            key={u.id}
            className={classes("chip", unit === u.id && "active")}
            onClick={() => p.update({ unit: u.id as MeasureSettings["unit"] })}
          >
            {u.label}
          </button>
        ))}
      </div>
      <button
        type="button"
        onMouseDown={keepFocus}
        className="link small"
        onClick={() => p.choose("angle")}
      >
        Measure an angle →
      </button>
      <button
        type="button"
        onMouseDown={keepFocus}
        className="link small"
        onClick={() => p.choose("ruler")}
      >
        Measure a length →
      </button>
    </div>
  );
}

/** A popover's closing pair: the way back, then the action it asks for. */
function ConfirmRow(p: {
  back: string;
  onBack(): void;
  go: string;
  kind: "danger" | "primary";
  onGo(): void;
}) {
  return (
    <div className="confirm-row">
      <button type="button" onMouseDown={keepFocus} className="text-btn" onClick={p.onBack}>
        {p.back}
      </button>
      <button
        type="button"
        onMouseDown={keepFocus}
        className={classes("text-btn", p.kind)}
        onClick={p.onGo}
      >
        {p.go}
      </button>
    </div>
  );
}

export function DeleteMenu(p: { note: number; only: boolean; cancel(): void; confirm(): void }) {
  return (
    <div className="popover delete-menu">
      <strong>Delete note {p.note}?</strong>
      <small>
        {p.only ? "It's the only note, so a blank one takes its place." : "This can't be undone."}
      </small>
      <ConfirmRow back="Cancel" onBack={p.cancel} go="Delete" kind="danger" onGo={p.confirm} />
    </div>
  );
}

export function UpdateMenu(p: { offer: UpdateInfo; later(): void; install(): void }) {
  const { offer } = p;
  return (
    <div className="popover update-menu">
      <strong>Inkora {offer.version} is ready</strong>
      {offer.notes ? <p className="update-notes">{offer.notes}</p> : null}
      <small>
        {offer.apk
          ? "This opens the download. Open the file when it finishes and tap Install. Your notes stay on the board."
          : "The board closes for a few seconds and opens again. Your notes are saved first."}
      </small>
      <ConfirmRow
        back="Later"
        onBack={p.later}
        go={offer.apk ? "Download" : "Update now"}
        kind="primary"
        onGo={p.install}
      />
    </div>
  );
}

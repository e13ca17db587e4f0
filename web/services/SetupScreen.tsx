// The setup screen: links the board to one class with the key from the Vanto dashboard. It only
// asks the board API and reports the link; the application component stores it.

import { useEffect, useMemo, useRef, useState } from "react";
import type { BoardLink } from "../document/model";
import {
  compareNatural,
  fetchBoardInfo,
  findClass,
  InvalidKeyError,
  linkClass,
  normalizeGrade,
  normalizeSection,
  type BoardInfo,
} from "./boardApi";

const unreachableText = "Couldn't reach Vanto. Check this board's internet and try again.";

export interface SetupScreenProps {
  onDone(link: BoardLink): void;
  onSkip(): void;
}

/** The distinct values, naturally sorted. An empty one has the value of "Choose": no choice. */
function options(values: readonly string[]): string[] {
  return [...new Set(values)].sort(compareNatural);
}

function classesOf(info: BoardInfo | undefined): BoardInfo["classes"] {
  return info && Array.isArray(info.classes) ? info.classes : [];
}

export function SetupScreen({ onDone, onSkip }: SetupScreenProps) {
  const [keyText, setKeyText] = useState("");
  const [boardInfo, setBoardInfo] = useState<BoardInfo | undefined>(undefined);
  const [chosenGrade, setChosenGrade] = useState("");
  const [chosenSection, setChosenSection] = useState("");
  const [errorText, setErrorText] = useState("");
  const [busy, setBusy] = useState(false);
  // A step that ends after the screen went changes no state.
  const live = useRef(true);
  // Once "Skip for now" is pressed, an answer still on its way is the teacher's no longer: it
  // links nothing.
  const skipped = useRef(false);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const classes = classesOf(boardInfo);
  const gradeOptions = useMemo(
    () => options(classes.map((c) => normalizeGrade(c.grade))),
    [classes],
  );
  const sectionOptions = useMemo(
    () =>
      options(
        classes
          .filter((c) => normalizeGrade(c.grade) === chosenGrade)
          .map((c) => normalizeSection(c.section)),
      ),
    [classes, chosenGrade],
  );

  const runStep = async (step: () => Promise<void>) => {
    setBusy(true);
    setErrorText("");
    try {
      await step();
    } catch (err) {
      if (live.current && !skipped.current)
        setErrorText(err instanceof InvalidKeyError ? err.message : unreachableText);
    } finally {
      if (live.current) setBusy(false);
    }
  };

  const next = () =>
    runStep(async () => {
      const key = keyText.trim();
      // Checked where it enters: an answer without a class list has failed already.
      const info = await fetchBoardInfo(key);
      const tied =
        info.classId === undefined || info.classId === null
          ? undefined
          : info.classes.find((c) => c.id === info.classId);
      if (skipped.current) return;
      if (tied) {
        onDone({
          key,
          classId: tied.id,
          label: `Standard ${normalizeGrade(tied.grade)} ${normalizeSection(tied.section)}`,
          schoolName: info.schoolName,
        });
        return;
      }
      if (live.current) setBoardInfo(info);
    });

  const finish = () =>
    runStep(async () => {
      const info = boardInfo!;
      const cls = findClass(info.classes, chosenGrade, chosenSection)!;
      const key = keyText.trim();
      await linkClass(key, cls.id);
      if (skipped.current) return;
      onDone({
        key,
        classId: cls.id,
        label: `Standard ${chosenGrade} ${chosenSection}`,
        schoolName: info.schoolName,
      });
    });

  let body;
  if (boardInfo === undefined) {
    body = (
      <>
        <p>Paste the board key from the Vanto dashboard.</p>
        <input
          className="setup-input"
          value={keyText}
          onChange={(e) => setKeyText(e.target.value)}
          placeholder="XXXX-XXXX-XXXX-XXXX"
          aria-label="Board key"
          spellCheck={false}
          autoComplete="off"
          autoCorrect="off"
          autoCapitalize="off"
          autoFocus
        />
        <button
          className="setup-next"
          disabled={busy || keyText.trim() === ""}
          onClick={() => void next()}
        >
          {busy ? "Checking…" : "Next"}
        </button>
      </>
    );
  } else if (classes.length > 0) {
    body = (
      <>
        <p>
          <span className="setup-school">{boardInfo.schoolName}</span>. Which class is in this room?
        </p>
        <label>
          Standard
          <select
            className="setup-input"
            value={chosenGrade}
            onChange={(e) => {
              setChosenGrade(e.target.value);
              setChosenSection("");
            }}
          >
            <option value="">Choose</option>
            {gradeOptions.map((g) => (
              <option key={g} value={g}>
                {g}
              </option>
            ))}
          </select>
        </label>
        <label>
          Division
          <select
            className="setup-input"
            value={chosenSection}
            disabled={chosenGrade === ""}
            onChange={(e) => setChosenSection(e.target.value)}
          >
            <option value="">Choose</option>
            {sectionOptions.map((s) => (
              <option key={s} value={s}>
                {s}
              </option>
            ))}
          </select>
        </label>
        <button
          className="setup-next"
          disabled={busy || chosenSection === ""}
          onClick={() => void finish()}
        >
          {busy ? "Saving…" : "Finish"}
        </button>
      </>
    );
  } else {
    body = (
      <p>
        <span className="setup-school">{boardInfo.schoolName}</span> has no classes yet. Add one
        first, then come back.
      </p>
    );
  }

  return (
    <div className="setup">
      <div className="setup-card">
        <h1>Set up this board</h1>
        {body}
        {errorText !== "" && <div className="setup-error">{errorText}</div>}
        <button
          className="setup-skip"
          onClick={() => {
            skipped.current = true;
            onSkip();
          }}
        >
          Skip for now
        </button>
      </div>
    </div>
  );
}

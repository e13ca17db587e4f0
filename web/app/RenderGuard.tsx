// Keeps one failed render from taking the whole window down: the part that failed shows what went
// wrong in its place, while the application component, its autosave and its timers carry on.
import { Component, type ComponentType, type ReactNode } from "react";
import { redactKey } from "../services/boardApi";

/** Longest failure text shown: React's own messages carry a long address. */
const maxFailureTextLength = 300;

interface RenderGuardProps {
  children: ReactNode;
  /** Stands in for the children once they failed; `retry` renders them anew. */
  fallback(failure: string, retry: () => void): ReactNode;
  /** A new value renders the children anew: another note gets its own try. */
  resetKey?: unknown;
  /** Takes out of the shown text what it must never show (the board key). */
  mask?: (text: string) => string;
}

interface GuardState {
  failed: boolean;
  error: unknown;
  resetKey: unknown;
}

/** The failure as a short text, whatever was thrown. */
function failureText(error: unknown): string {
  let text: string;
  try {
    text = error instanceof Error ? error.message || error.name : String(error);
  } catch {
    text = "unknown error";
  }
  return text.length > maxFailureTextLength ? `${text.slice(0, maxFailureTextLength)}…` : text;
}

// React catches a failed render only in a class component's error hooks.
class RenderGuard extends Component<RenderGuardProps, GuardState> {
  override state: GuardState = { failed: false, error: undefined, resetKey: this.props.resetKey };

  static getDerivedStateFromError(error: unknown): Partial<GuardState> {
    return { failed: true, error };
  }

  static getDerivedStateFromProps(
    props: RenderGuardProps,
    state: GuardState,
  ): Partial<GuardState> | null {
    if (Object.is(props.resetKey, state.resetKey)) return null;
    return { failed: false, error: undefined, resetKey: props.resetKey };
  }

  private retry = () => this.setState({ failed: false, error: undefined });

  // React itself reports the caught error to the console.
  override render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    const text = failureText(this.state.error);
    return this.props.fallback(this.props.mask ? this.props.mask(text) : text, this.retry);
  }
}

/** In place of a setup screen that failed: what failed, another try, and the way to the notes. */
function SetupFailed(props: { failure: string; retry(): void; onSkip(): void }) {
  return (
    <div className="setup">
      <div className="setup-card">
        <h1>Set up this board</h1>
        <p>This screen could not be shown.</p>
        <div className="setup-error">{props.failure}</div>
        <button className="setup-next" onClick={props.retry}>
          Try again
        </button>
        <button className="setup-skip" onClick={props.onSkip}>
          Skip for now
        </button>
      </div>
    </div>
  );
}

/** In place of a part of the board view that failed; the rest of the view stays. */
function BoardFailed(props: { what: string; failure: string; retry(): void }) {
  return (
    <div className="render-failed" role="alert">
      <p>{props.what}</p>
      <p className="render-failed-detail">{props.failure}</p>
      <button className="text-btn" onClick={props.retry}>
        Try again
      </button>
    </div>
  );
}

/**
 * The setup screen, guarded: one that fails shows what failed, another try, and "Skip for now",
 * the way to the notes. Keyed, so that the board view's guard never inherits its failure.
 */
export function guardSetup(onSkip: () => void, screen: ReactNode): ReactNode {
  return (
    <RenderGuard
      key="setup"
      fallback={(failure, retry) => <SetupFailed failure={failure} retry={retry} onSkip={onSkip} />}
    >
      {screen}
    </RenderGuard>
  );
}

/** The whole board view, guarded; what it shows of a failure never holds the board key. */
export function guardBoardView(theme: string, key: string | undefined, view: ReactNode): ReactNode {
  return (
    <RenderGuard
      key="board"
      mask={(text) => (typeof key === "string" ? redactKey(text, key) : text)}
      fallback={(failure, retry) => (
        <div className="app" data-theme={theme}>
          <BoardFailed what="The board could not be shown." failure={failure} retry={retry} />
        </div>
      )}
    >
      {view}
    </RenderGuard>
  );
}

/** The board canvas, guarded per note: another note gets its own try. */
export function guardCanvas<P extends { page: { id: string } }>(
  Canvas: ComponentType<P>,
): ComponentType<P> {
  return function GuardedCanvas(props: P) {
    return (
      <RenderGuard
        resetKey={props.page.id}
        fallback={(failure, retry) => (
          <BoardFailed what="This note could not be drawn." failure={failure} retry={retry} />
        )}
      >
        <Canvas {...props} />
      </RenderGuard>
    );
  };
}

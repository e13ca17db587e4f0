// Keeps one failed render from taking the whole window down: the part that failed shows what went
// wrong in its place, while the application component, its autosave and its timers carry on.
import { Component, type ReactNode } from "react";

/** Longest failure text shown: React's own messages carry a long address. */
export const maxFailureTextLength = 300;

export interface RenderGuardProps {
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
export function failureText(error: unknown): string {
  let text: string;
  try {
    text = error instanceof Error ? error.message || error.name : String(error);
  } catch {
    text = "unknown error";
  }
  return text.length > maxFailureTextLength ? `${text.slice(0, maxFailureTextLength)}…` : text;
}

// React catches a failed render only in a class component's error hooks.
export class RenderGuard extends Component<RenderGuardProps, GuardState> {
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
export function SetupFailed(props: { failure: string; retry(): void; onSkip(): void }) {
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
export function BoardFailed(props: { what: string; failure: string; retry(): void }) {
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

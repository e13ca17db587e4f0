// The stored board asked for as the page's scripts start, before the application is evaluated and
// mounted: the host's hand-over of a large board (about half a second for 45 MB) then overlaps
// them instead of following them. The entry imports this first.
import { call, type CommandName } from "../../shell/js/client";
import { shellBridge, type ShellBridge } from "./bridge";

/** The host's command that answers the stored board's text. */
export const LOAD_COMMAND = "load_boards" satisfies CommandName;

const asked = shellBridge();
let early: Promise<unknown> | undefined = asked && call(asked, LOAD_COMMAND);
// Until the load takes it, a failure is only held: the load reports it.
early?.catch(() => {});

/**
 * The answer of the load asked for at start, the first time the page's own bridge loads; after
 * that, and for any other bridge, undefined (the caller asks itself).
 */
export function takeEarlyLoad(shell: ShellBridge): Promise<unknown> | undefined {
  if (shell !== asked) return undefined;
  const taken = early;
  early = undefined;
  return taken;
}

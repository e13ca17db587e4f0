// The document store of the desktop host: the board file, through the shell's commands.
import type { DocumentStore } from "../document/storage";
import { call, callWithText } from "../../shell/js/client";
import type { ShellBridge } from "./bridge";
import { LOAD_COMMAND, takeEarlyLoad } from "./earlyLoad";

export function shellStore(shell: ShellBridge): DocumentStore {
  return {
    async read() {
      const text = await (takeEarlyLoad(shell) ?? call(shell, LOAD_COMMAND));
      return typeof text === "string" ? text : null;
    },
    async write(text) {
      await call(shell, "save_boards", { data: text });
    },
    async writeParts(parts) {
      await callWithText(shell, "save_boards", {}, "data", parts);
    },
    // The host keeps its own copy of a board file it could not read.
    async keepUnreadable() {},
  };
}

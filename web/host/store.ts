// The document store of the desktop host: the board file, through the shell's commands.
import type { DocumentStore } from "../document/storage";
import type { ShellBridge } from "./bridge";
import { LOAD_COMMAND, takeEarlyLoad } from "./earlyLoad";

export function shellStore(shell: ShellBridge): DocumentStore {
  return {
    async read() {
      const text = await (takeEarlyLoad(shell) ?? shell.invoke(LOAD_COMMAND, {}));
      return typeof text === "string" ? text : null;
    },
    async write(text) {
      await shell.invoke("save_boards", { data: text });
    },
    async writeParts(parts) {
      if (shell.invokeText) await shell.invokeText("save_boards", {}, "data", parts);
      else await shell.invoke("save_boards", { data: parts.join("") });
    },
    // The host keeps its own copy of a board file it could not read.
    async keepUnreadable() {},
  };
}

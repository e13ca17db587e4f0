// Where linked edits extend a note's ink log: commits, undo and redo, and the final entry of a
// deleted note (web/services/inkLog.ts).
import type { LogAppender } from "../document/ops";
import { appendLogEntry } from "../services/inkLog";

export const appendLog: LogAppender | null = appendLogEntry;

// Where linked edits extend a note's ink log. While no appender is set, a linked edit leaves the
// log as it was and a deleted note is not kept for sending.
import type { LogAppender } from "../document/ops";

export const appendLog: LogAppender | null = null;

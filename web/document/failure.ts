// What a failure says, for the teacher's message and the log.

/** The text of a failure, as the shell's error text or the thrown error's message gives it. */
export function failureText(err: unknown): string {
  if (err instanceof Error) return err.message || err.name;
  return String(err);
}

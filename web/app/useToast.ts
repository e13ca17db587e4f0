// The toast: one message, cleared a fixed time after its last change. Setting the text already
// shown changes nothing, so it does not lengthen its time.
import { useEffect, useState } from "react";
import { TOAST_MS } from "./options";

export function useToast(): [string | null, (text: string | null) => void] {
  const [text, setText] = useState<string | null>(null);
  useEffect(() => {
    if (text === null) return;
    const handle = setTimeout(() => setText(null), TOAST_MS);
    return () => clearTimeout(handle);
  }, [text]);
  return [text, setText];
}

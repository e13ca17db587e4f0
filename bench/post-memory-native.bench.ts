// What a long message posted to the host costs the host's memory: the rise of the host's peak
// resident memory while the page posts bodies to the app scheme, against the bytes posted. Cases:
// 256 MiB with the right key (taken whole, then refused as an unknown command), the same with a
// wrong key, 520 MiB and 1 GiB (past the host's cap), and four 256 MiB posts with a wrong key at
// once. Goals: at most 1.1× the body when taken, at most 0.1× when refused; what WebKit's own
// network and UI parts hold of a body is in the host's figure too. Needs INKORA_BIN and an X
// display.
import { readFileSync, writeFileSync } from "node:fs";
import { bench, describe } from "vitest";
import { Session } from "../tests/functional/webdriver";

const MiB = 1024 * 1024;
// The page's bodies: this many characters each, as the bridge posts them.
const BODY_CHARS = 2 * MiB;

type Case = {
  name: string;
  mib: number;
  rightKey: boolean;
  together: number;
  goal: number;
  /** Characters a body; else the whole text in one body, as a page other than the bridge may. */
  bodyChars?: number;
};
const ACCEPTED = 1.1;
const REFUSED = 0.1;
const CASES: Case[] = [
  { name: "256 MiB, right key", mib: 256, rightKey: true, together: 1, goal: ACCEPTED },
  { name: "256 MiB, wrong key", mib: 256, rightKey: false, together: 1, goal: REFUSED },
  { name: "520 MiB, past the cap", mib: 520, rightKey: true, together: 1, goal: REFUSED },
  { name: "1 GiB, past the cap", mib: 1024, rightKey: true, together: 1, goal: REFUSED },
  { name: "4 × 256 MiB at once, wrong key", mib: 256, rightKey: false, together: 4, goal: REFUSED },
].flatMap((c) => [
  { ...c, name: `${c.name}, bodies of 2 Mi characters`, bodyChars: BODY_CHARS },
  { ...c, name: `${c.name}, one body` },
]);

const statusKb = (pid: number, field: "VmRSS" | "VmHWM"): number => {
  const m = new RegExp(`^${field}:\\s+(\\d+) kB`, "m").exec(
    readFileSync(`/proc/${pid}/status`, "utf8"),
  );
  return Number(m?.[1] ?? NaN);
};

// Posts `mib` MiB of text as one message of bodies of BODY_CHARS each (all in flight at once, as
// the bridge does), `together` such messages at once; gives the replies of the last bodies.
const POST = `
const [mib, rightKey, together, chars] = arguments;
const bodyChars = chars ?? mib * 1024 * 1024;
const done = arguments[arguments.length - 1];
const h = window.webkit.messageHandlers.inkora;
const plain = h.postMessage;
let key = "00000000000000000000";
h.postMessage = function (t) { key = JSON.parse(t).key; return plain.call(this, t); };
window.__INKORA__.invoke("plugin:app|version").then(async () => {
  delete h.postMessage;
  if (!rightKey) key = "00000000000000000000";
  const body = "x".repeat(bodyChars);
  const bodies = Math.ceil(mib * 1024 * 1024 / bodyChars);
  const one = (id) => {
    const replies = [];
    for (let seq = 0; seq < bodies; seq++) {
      const end = seq === bodies - 1;
      const head = seq === 0 ? { key, id, seq, end, name: "bench_sink", args: {}, text: "data", chars: bodies * bodyChars } : { key, id, seq, end };
      replies.push(fetch("inkora://localhost/__invoke", {
        method: "POST", headers: { "X-Inkora-Invoke": encodeURIComponent(JSON.stringify(head)) }, body,
      }).then((r) => r.text()));
    }
    return Promise.all(replies).then((all) => all[all.length - 1]);
  };
  done(await Promise.all(Array.from({ length: together }, (_, i) => one(1000 + i))));
}, (e) => done(["failed " + e]));`;

describe.skipIf(!process.env.INKORA_BIN)("long messages posted to the host", () => {
  for (const c of CASES) {
    bench(
      c.name,
      async () => {
        const s = await Session.launch({});
        try {
          const host = s.hostPid()!;
          // The peak from here on.
          writeFileSync(`/proc/${host}/clear_refs`, "5");
          const before = statusKb(host, "VmRSS");
          const replies = await s.executeAsync<string[]>(
            POST,
            c.mib,
            c.rightKey,
            c.together,
            c.bodyChars ?? null,
          );
          const rise = (statusKb(host, "VmHWM") - before) * 1024;
          const posted = c.mib * MiB * c.together;
          const ratio = rise / posted;
          console.log(
            `${c.name}: host peak rise ${(rise / MiB).toFixed(0)} MiB = ${ratio.toFixed(2)}× the body` +
              ` (goal ≤ ${c.goal}×) ${ratio <= c.goal ? "met" : "MISSED"}; reply ${replies[0]?.slice(0, 60)}`,
          );
        } finally {
          await s.close();
        }
      },
      { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 },
    );
  }
});

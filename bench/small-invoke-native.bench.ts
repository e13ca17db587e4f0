// How long a small invoke takes to come back through each way the bridge has: as a script
// message (how the bridge sends it) and as one POST to the app scheme (how it sends one behind a
// posted message). A round trip of "plugin:app|version", one after another, timed in the page;
// the POST is meant to be no slower. Needs INKORA_BIN and an X display.
import { bench, describe } from "vitest";
import { Session } from "../tests/functional/webdriver";

// Round trips a way, after as many to warm up.
const ROUNDS = 400;

const TIME = `
const [rounds] = arguments;
const done = arguments[arguments.length - 1];
const h = window.webkit.messageHandlers.inkora;
const plain = h.postMessage;
let key;
h.postMessage = function (t) { key = JSON.parse(t).key; return plain.call(this, t); };
window.__INKORA__.invoke("plugin:app|version").then(async () => {
  delete h.postMessage;
  const message = () => h.postMessage(JSON.stringify({ key, name: "plugin:app|version", args: {} }));
  let id = 1;
  const post = () => fetch("inkora://localhost/__invoke", {
    method: "POST",
    headers: { "X-Inkora-Invoke": encodeURIComponent(JSON.stringify({ key, id: id++, seq: 0, end: true, name: "plugin:app|version" })) },
    body: "{}",
  }).then((r) => r.text());
  const time = async (send) => {
    for (let i = 0; i < rounds; i++) await send();
    const t0 = performance.now();
    for (let i = 0; i < rounds; i++) {
      const reply = await send();
      if (reply[0] !== "r") throw reply;
    }
    return (performance.now() - t0) / rounds;
  };
  // Alternated, so that a busy moment of the machine falls on both.
  const m1 = await time(message), p1 = await time(post), m2 = await time(message), p2 = await time(post);
  done({ message: (m1 + m2) / 2, post: (p1 + p2) / 2 });
}, (e) => done({ error: String(e) }));`;

describe.skipIf(!process.env.INKORA_BIN)("a small invoke's round trip", () => {
  bench(
    "script message vs POST",
    async () => {
      const s = await Session.launch({});
      try {
        const r = await s.executeAsync<{ message: number; post: number; error?: string }>(
          TIME,
          ROUNDS,
        );
        if (r.error) throw new Error(r.error);
        console.log(
          `small invoke: script message ${r.message.toFixed(3)} ms, POST ${r.post.toFixed(3)} ms ` +
            `(POST / message = ${(r.post / r.message).toFixed(2)}×)`,
        );
      } finally {
        await s.close();
      }
    },
    { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 },
  );
});

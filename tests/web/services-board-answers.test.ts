// What the board API client makes of answers it cannot trust, and how it keeps the key out of the
// texts it passes on.
import { describe, expect, it } from "vitest";
import {
  BoardApiError,
  boardRequest,
  fetchBoardInfo,
  linkClass,
  redactKey,
  sendPageLog,
  type BoardInfo,
} from "../../web/services/boardApi";

const KEY = "ABCD-EFGH-IJKL-MNOP";

/** A fetch that answers every request with this status and JSON text. */
const answering =
  (body: string, status = 200): typeof fetch =>
  async () =>
    new Response(body, { status });

const good = { id: 3, grade: "Std 5", section: "Div A", studentCount: 30 };

describe("fetchBoardInfo checks the answer where it enters", () => {
  it.each<{ name: string; answer: unknown; info: BoardInfo }>([
    {
      name: "a well-formed answer, as sent",
      answer: { schoolName: "Hill School", classId: 3, classes: [good] },
      info: { schoolName: "Hill School", classId: 3, classes: [good] },
    },
    {
      name: "class entries that are not records are dropped",
      answer: { schoolName: "Hill School", classes: [null, 7, "Std 5", [good], good] },
      info: { schoolName: "Hill School", classId: null, classes: [good] },
    },
    {
      name: "a class without an id that could be sent back is dropped",
      answer: {
        schoolName: "S",
        classes: [{ ...good, id: { n: 3 } }, { ...good, id: null }, good],
      },
      info: { schoolName: "S", classId: null, classes: [good] },
    },
    {
      name: "a school name that is not text counts as absent",
      answer: { schoolName: { name: "Hill School" }, classes: [good] },
      info: { schoolName: "", classId: null, classes: [good] },
    },
    {
      name: "grade, section and count that are not text or a number count as absent",
      answer: {
        schoolName: "S",
        classes: [{ id: "x", grade: { g: 5 }, section: ["A"], studentCount: "30" }],
      },
      info: {
        schoolName: "S",
        classId: null,
        classes: [{ id: "x", grade: "", section: "", studentCount: 0 }],
      },
    },
    {
      name: "a class id that is no id counts as none",
      answer: { schoolName: "S", classId: { id: 3 }, classes: [good] },
      info: { schoolName: "S", classId: null, classes: [good] },
    },
  ])("$name", async ({ answer, info }) => {
    const got = await fetchBoardInfo(KEY, { fetch: answering(JSON.stringify(answer)) });
    expect(got).toEqual(info);
  });

  it.each([
    ["classes null", { schoolName: "S", classes: null }],
    ["classes a text", { schoolName: "S", classes: "Std 5" }],
    ["classes a record", { schoolName: "S", classes: { 0: good } }],
    ["an answer that is a list", [good]],
    ["an answer that is null", null],
    ["an answer that is not JSON", undefined],
  ])("%s is refused as a general error", async (_name, answer) => {
    const body = answer === undefined ? "<html>" : JSON.stringify(answer);
    await expect(fetchBoardInfo(KEY, { fetch: answering(body) })).rejects.toBeInstanceOf(
      BoardApiError,
    );
  });
});

it("every operation asks with the cache off and no cookies", async () => {
  const inits: RequestInit[] = [];
  const opts = {
    fetch: (async (_url: string, init: RequestInit) => {
      inits.push(init);
      return new Response('{"schoolName":"S","classes":[]}');
    }) as typeof fetch,
  };
  await fetchBoardInfo(KEY, opts);
  await linkClass(KEY, 3, opts);
  await sendPageLog(KEY, { id: "n1", log: [{ t: 1, add: [], del: [] }] }, opts);
  expect(inits.map((i) => [i.method, i.cache, i.credentials])).toEqual([
    ["GET", "no-store", "omit"],
    ["POST", "no-store", "omit"],
    ["POST", "no-store", "omit"],
  ]);
});

describe("a refusal's error text", () => {
  it.each([
    ['{"error":"Database down"}', "Database down"],
    ['{"error":{"code":7}}', "Something went wrong (500)"],
    ['{"error":["a","b"]}', "Something went wrong (500)"],
    ['{"error":42}', "Something went wrong (500)"],
    ["[1,2]", "Something went wrong (500)"],
  ])("%s fails with %j", async (body, message) => {
    await expect(
      boardRequest(KEY, "/v2/board/me", undefined, { fetch: answering(body, 500) }),
    ).rejects.toThrow(new BoardApiError(message));
  });
});

describe("redactKey", () => {
  it.each([
    ["as typed", `bad key ${KEY}`, KEY, "bad key [board key]"],
    ["in lower case", `key=${KEY.toLowerCase()} refused`, KEY, "key=[board key] refused"],
    ["in mixed case", "key AbCd-eFgH-iJkL-mNoP", KEY, "key [board key]"],
    ["without its separators", "key abcdefghijklmnop", KEY, "key [board key]"],
    ["with other separators", "key ABCD EFGH_IJKL.MNOP", KEY, "key [board key]"],
    ["every time it appears", `${KEY},${KEY.replace(/-/g, "")}`, KEY, "[board key],[board key]"],
    ["a key typed without separators, echoed grouped", "k=ab-cd", "ABCD", "k=[board key]"],
    ["a key of separators only, as typed", "k=--- ok", "---", "k=[board key] ok"],
    ["nothing for an empty key", "no key here", "", "no key here"],
    ["nothing where only part of the key appears", "ABCD-EFGH-IJKL", KEY, "ABCD-EFGH-IJKL"],
    ["a key with signs that mean something in a pattern", "x A+B.C x", "a+b.c", "x [board key] x"],
  ])("masks the key %s", (_name, text, key, masked) => {
    expect(redactKey(text, key)).toBe(masked);
  });

  // The key's bytes as a server may encode them in an error text.
  const b64 = (s: string) => Buffer.from(s, "utf8").toString("base64");
  const hex = (s: string) => Buffer.from(s, "utf8").toString("hex");
  const compact = KEY.replace(/-/g, "");
  const padded = "k" + KEY; // its base64 ends in "="
  const urlUnsafe = KEY + "??"; // its base64 holds "/"
  it.each([
    ["base64", KEY, b64(KEY)],
    ["base64 without its padding", padded, b64(padded).replace(/=+$/, "")],
    ["URL-safe base64", urlUnsafe, b64(urlUnsafe).replace(/\+/g, "-").replace(/\//g, "_")],
    ["base64 in upper case", KEY, b64(KEY).toUpperCase()],
    ["base64 of the key in lower case", KEY, b64(KEY.toLowerCase())],
    ["base64 of the key without separators", KEY, b64(compact)],
    ["hex", KEY, hex(KEY)],
    ["hex in upper case", KEY, hex(KEY).toUpperCase()],
    ["hex of the key in lower case", KEY, hex(KEY.toLowerCase())],
    ["hex of the key without separators", KEY, hex(compact)],
  ])("masks the key's %s form", (_name, key, form) => {
    expect(redactKey(`bad key ${form} refused`, key)).toBe("bad key [board key] refused");
  });
});
